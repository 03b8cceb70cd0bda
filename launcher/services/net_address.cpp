// Address texts and the UDP port probe: the launcher itself sends nothing; it only
// needs a free local port to hand to the host's netplay operations.
#include "launcher/services/net_address.h"

#include "platform/net.h"

#include <cctype>
#include <cstdio>
#include <cstring>

// Parses and rewrites "host:port" texts and looks for a bindable local UDP port. A port that is
// missing, negative or outside 1 to 65535 reads as 7777. Both searches go through
// qui_net_udp_port_free, which asks the platform layer; they return the first hit and do not hold
// it for the caller.
int qui_net_addr_port(const char *text)
{
    if (!text || !*text)
        return kQuiNetDefaultPort;
    const char *colon = std::strrchr(text, ':');
    if (!colon || !colon[1])
        return kQuiNetDefaultPort;
    const char *p = colon + 1;
    while (*p == ' ' || *p == '\t')
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    long value = 0;
    bool digits = false;
    // Stopping above 65535 keeps value from overflowing: 70000 ends the loop and falls back to
    // 7777, however many digits follow.
    while (std::isdigit(static_cast<unsigned char>(*p)) && value <= 65535) {
        value = value * 10 + (*p++ - '0');
        digits = true;
    }
    if (!digits || negative || value < 1 || value > 65535)
        return kQuiNetDefaultPort;
    return int(value);
}

int qui_net_addr_set_port(char *buffer, size_t size, int port)
{
    // Four bytes hold the shortest result, such as "a:1" with its terminator.
    if (!buffer || size < 4 || port < 1 || port > 65535)
        return -1;
    char host[64];
    const char *colon = std::strrchr(buffer, ':');
    const size_t len = colon ? size_t(colon - buffer) : std::strlen(buffer);
    std::snprintf(host, sizeof host, "%.*s", int(len < 63 ? len : 63), buffer);
    if (!host[0])
        std::snprintf(host, sizeof host, "0.0.0.0");
    char out[96];
    const int n = std::snprintf(out, sizeof out, "%s:%d", host, port);
    // The text is built in out first, so buffer is unchanged when the result does not fit.
    if (n < 0 || size_t(n) >= size)
        return -1;
    std::memcpy(buffer, out, size_t(n) + 1);
    return 0;
}

bool qui_net_udp_port_free(int port) { return plat_udp_port_bindable(port); }

int qui_net_find_free_udp_port(int start, int count)
{
    if (start < 1 || start > 65535)
        start = kQuiNetDefaultPort;
    if (count <= 0)
        count = 32;
    for (int port = start; port < start + count && port < 65536; ++port)
        if (qui_net_udp_port_free(port))
            return port;
    return -1;
}

int qui_net_lan_bind_addr(char *buffer, size_t size)
{
    if (!buffer || size < 16)
        return -1;
    for (int port = 7778; port <= 7809; ++port)
        if (qui_net_udp_port_free(port)) {
            const int n = std::snprintf(buffer, size, "0.0.0.0:%d", port);
            return n > 0 && size_t(n) < size ? 0 : -1;
        }
    return -1;
}
