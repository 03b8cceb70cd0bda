// Address texts of the netplay pages ("host:port") and a free local UDP port, found
// by binding a throw-away socket. The launcher itself sends nothing.
#pragma once

#include <stddef.h>

enum { QUI_NET_DEFAULT_PORT = 7777 };

int qui_net_addr_port(const char *text);
int qui_net_addr_set_port(char *buffer, size_t size, int port);
bool qui_net_udp_port_free(int port);
int qui_net_find_free_udp_port(int start, int count);
int qui_net_lan_bind_addr(char *buffer, size_t size);
