// Address texts and the UDP port probe; the ports the tests hold are bound on loopback.
#include "launcher/services/net_probe.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// The port counts only when it lies in 1 to 65535; otherwise the answer is 7777, also for null,
// empty and negative input. Digits are read leniently: "h: 42" skips the blank and gives 42, and
// "h:+43x" takes the plus sign and stops at the x, giving 43.
TEST(NetProbe, PortOfAnAddressText)
{
    struct Case {
        const char *text;
        int port;
    } cases[] = {
        {nullptr, 7777}, {"", 7777},           {"host:0", 7777},       {"host:70000", 7777},
        {"host:", 7777}, {"192.168.1.5", 7777}, {"[::1]:9000", 9000},   {"10.0.0.1:8000", 8000},
        {"h: 42", 42},   {"h:+43x", 43},        {"h:-5", 7777},         {"h:99999999999999999999", 7777},
    };
    for (const Case &c : cases)
        EXPECT_EQ(qui_net_addr_port(c.text), c.port) << (c.text ? c.text : "(null)");
}

TEST(NetProbe, RewritingThePort)
{
    struct Case {
        const char *in;
        size_t size;
        int port;
        int result;
        const char *out;
    } cases[] = {
        {"10.0.0.1:7777", 32, 8000, 0, "10.0.0.1:8000"},
        {":7777", 32, 8000, 0, "0.0.0.0:8000"},
        {"lanhost", 32, 9001, 0, "lanhost:9001"},
        {"[::1]:1", 32, 2, 0, "[::1]:2"},
        {"10.0.0.1:7777", 13, 8000, -1, "10.0.0.1:7777"}, // "10.0.0.1:8000" needs 14 bytes
        {"10.0.0.1:7777", 32, 0, -1, "10.0.0.1:7777"},
        {"10.0.0.1:7777", 32, 65536, -1, "10.0.0.1:7777"},
        {"abc", 3, 80, -1, "abc"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        char buf[64];
        snprintf(buf, sizeof buf, "%s", c.in);
        // The real buffer has 64 bytes while c.size is only the capacity the function is told, so
        // a too small size can be tried without overrunning anything. A refusal must leave the
        // text as it was.
        EXPECT_EQ(qui_net_addr_set_port(buf, c.size, c.port), c.result);
        EXPECT_STREQ(buf, c.out);
    }
    char buf[128];
    // The host part is cut to 63 characters: 100 letters go in, and 63 plus ":2" come out with
    // result 0, although the 128 bytes could hold all of them.
    snprintf(buf, sizeof buf, "%s:1", std::string(100, 'h').c_str());
    EXPECT_EQ(qui_net_addr_set_port(buf, sizeof buf, 2), 0);
    EXPECT_EQ(std::string(buf), std::string(63, 'h') + ":2");
    EXPECT_EQ(qui_net_addr_set_port(nullptr, 10, 1), -1);
}

// Holds a UDP port on loopback until destroyed; -1 when it could not be bound.
struct HeldPort {
    int fd = -1;
    explicit HeldPort(int port)
    {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
            // Resetting fd to -1 after the close keeps the destructor from closing the same number
            // a second time.
            close(fd);
            fd = -1;
        }
    }
    ~HeldPort()
    {
        if (fd >= 0)
            close(fd);
    }
};

// A start port whose next `n` ports are all free now.
int free_window(int n)
{
    // Windows do not overlap: for n = 4 the starts are 41000, 41004 and so on, and the inner loop
    // leaves a window at its first taken port.
    for (int start = 41000; start < 60000; start += n) {
        bool all = true;
        for (int p = start; p < start + n && all; ++p)
            all = qui_net_udp_port_free(p);
        if (all)
            return start;
    }
    return -1;
}

TEST(NetProbe, FindsTheFirstFreePortOfTheWindow)
{
    const int start = free_window(4);
    ASSERT_GT(start, 0);
    EXPECT_EQ(qui_net_find_free_udp_port(start, 4), start);
    std::vector<std::unique_ptr<HeldPort>> held;
    for (int p = start; p < start + 4; ++p) {
        held.push_back(std::make_unique<HeldPort>(p));
        // Another process may take a port between the probe and this bind; the test then stops
        // here instead of misjudging the search.
        ASSERT_GE(held.back()->fd, 0);
    }
    EXPECT_FALSE(qui_net_udp_port_free(start));
    EXPECT_EQ(qui_net_find_free_udp_port(start, 4), -1);
    // Only the third port is released, so the search has to step over two held ports to reach
    // start + 2.
    held[2].reset();
    EXPECT_EQ(qui_net_find_free_udp_port(start, 4), start + 2);
    EXPECT_FALSE(qui_net_udp_port_free(0));
    EXPECT_FALSE(qui_net_udp_port_free(65536));
    // Never past the last port.
    EXPECT_EQ(qui_net_find_free_udp_port(65535, 10), qui_net_udp_port_free(65535) ? 65535 : -1);
}

TEST(NetProbe, LanBindAddress)
{
    char buf[32];
    ASSERT_EQ(qui_net_lan_bind_addr(buf, sizeof buf), 0);
    const int port = qui_net_addr_port(buf);
    EXPECT_GE(port, 7778);
    EXPECT_LE(port, 7809);
    EXPECT_EQ(std::string(buf), "0.0.0.0:" + std::to_string(port));
    char small[15];
    EXPECT_EQ(qui_net_lan_bind_addr(small, sizeof small), -1);
    HeldPort first(port);
    char again[32];
    // The comparison means something only while this test holds the port and another one could be
    // found.
    if (first.fd >= 0 && qui_net_lan_bind_addr(again, sizeof again) == 0) {
        EXPECT_NE(qui_net_addr_port(again), port);
    }
}

} // namespace
