// The UDP port probe and the address texts.
#include "launcher/services/net_probe.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// Reads and rewrites "host:port" texts and tests local UDP ports with a real bind. Both port
// searches walk upward and take the first port that qui_net_udp_port_free accepts. The probe
// socket is closed before the answer is returned, so nothing is reserved and the port still has to
// be bound by whoever uses it.
int qui_net_addr_port(const char *text)
{
    if (!text || !*text)
        return QUI_NET_DEFAULT_PORT;
    const char *colon = strrchr(text, ':');
    if (!colon || !colon[1])
        return QUI_NET_DEFAULT_PORT;
    // As atoi reads it (leading blanks and a sign), without its overflow.
    const long v = strtol(colon + 1, nullptr, 10);
    return v >= 1 && v <= 65535 ? static_cast<int>(v) : QUI_NET_DEFAULT_PORT;
}

int qui_net_addr_set_port(char *buffer, size_t size, int port)
{
    if (!buffer || size < 4 || port < 1 || port > 65535)
        return -1;
    char host[64];
    const char *colon = strrchr(buffer, ':');
    const size_t len = colon ? static_cast<size_t>(colon - buffer) : strlen(buffer);
    snprintf(host, sizeof host, "%.*s", static_cast<int>(len < 63 ? len : 63), buffer);
    if (!host[0])
        snprintf(host, sizeof host, "0.0.0.0");
    char out[96];
    const int n = snprintf(out, sizeof out, "%s:%d", host, port);
    if (n < 0 || static_cast<size_t>(n) >= size)
        return -1;
    memcpy(buffer, out, static_cast<size_t>(n) + 1);
    return 0;
}

bool qui_net_udp_port_free(int port)
{
    if (port < 1 || port > 65535)
        return false;
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // A bind to all interfaces also fails when the port is taken on just one of them.
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
}

int qui_net_find_free_udp_port(int start, int count)
{
    if (start < 1 || start > 65535)
        start = QUI_NET_DEFAULT_PORT;
    if (count <= 0)
        count = 32;
    // Comparing start + i with the limit, instead of working out start + count, keeps a huge count
    // from overflowing.
    for (int i = 0; i < count && start + i <= 65535; ++i)
        if (qui_net_udp_port_free(start + i))
            return start + i;
    return -1;
}

int qui_net_lan_bind_addr(char *buffer, size_t size)
{
    for (int port = 7778; port <= 7809; ++port) {
        if (!qui_net_udp_port_free(port))
            continue;
        // The first free port decides: a null or too small buffer fails here without further ports
        // being tried.
        if (!buffer || size < 16)
            return -1;
        const int n = snprintf(buffer, size, "0.0.0.0:%d", port);
        return n > 0 && static_cast<size_t>(n) < size ? 0 : -1;
    }
    return -1;
}
