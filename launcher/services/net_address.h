// Address texts of the netplay pages ("host:port") and the local UDP port probe.
#pragma once
#include <cstddef>

constexpr int kQuiNetDefaultPort = 7777;

// The port after the last ':' (1..65535), else 7777.
int qui_net_addr_port(const char *text);
// Rewrites "host:port" in place with a new port; 0, or -1 when refused or cut.
int qui_net_addr_set_port(char *buffer, size_t size, int port);
bool qui_net_udp_port_free(int port);
// The first free port of start .. start + count - 1 (32 when count <= 0), or -1.
int qui_net_find_free_udp_port(int start, int count);
// "0.0.0.0:%d" with the first bindable port of 7778..7809; 0, or -1.
int qui_net_lan_bind_addr(char *buffer, size_t size);
