// The little of the socket layer the launcher needs: whether a UDP port is free.
#pragma once

// True when an IPv4 UDP socket could be bound to `port` on any local address
// (the socket is closed again at once). Ports outside 1..65535 are never free.
bool plat_udp_port_bindable(int port);
