// The netplay pages in the launcher window under an X server of its own, driven
// by ZKL_SCRIPT "netplay:" commands against a fake operations table: browse the
// lobby list, host or join, chat, get ready and start; the run ends with the
// match record handed to the game.
#include <gtest/gtest.h>

#include "fake_netplay.h"
#include "launcher/services/net_probe.h"
#include "launcher_harness.h"
#include "launcher_visit.h"

#include <cstdio>
#include <string>

namespace {

bool has(const std::string &s, const std::string &part) { return s.find(part) != std::string::npos; }

class NetplayWindow : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so each one starts its own X server and its
    // own host. The skip in SetUp keeps the test body from running when no display came up.
    Xvfb xvfb{"1280x1024x24"};
    qui_test::Host host;
    void SetUp() override
    {
        if (xvfb.display().empty())
            GTEST_SKIP() << "no X server could be started";
    }

    // One visit with the fake table; the child reports what the table saw on standard error.
    Visit visit(const std::string &script, const std::function<void(qui_test::FakeNetplay &)> &setup)
    {
        // The fake exists only inside this callback, in the child, so the parent test cannot read
        // its fields. What it recorded travels back as the text printed below, which the tests
        // search in v.err.
        return run_child(xvfb.display(), host, {{"ZKL_SCRIPT", script}}, [&](char *out, size_t size) {
            qui_test::FakeNetplay fake;
            setup(fake);
            QuiNetplayOps ops = fake.table();
            // The config keeps a pointer to the local table, so ops and the fake behind it have to
            // stay alive until qui_run_standalone returns.
            host.config.netplay = &ops;
            host.config.netplay_flag = 1;
            const int r = int(qui_run_standalone("Vorthune - Launcher", &host.live, &host.config, host.dir.c_str(),
                                                 host.fixture_path.c_str(), out, size));
            // Printed after the run has ended, so the counts are final. The tests match several
            // neighbouring fields in one search, such as "match_start=1 acks=1 session=99", so the
            // order and spacing of the fields matter to them.
            std::fprintf(stderr, "fake: lobby_source_set=%d lobby_join=%d joined=%s chat=%s local_ready=%d "
                                 "match_start=%d acks=%d session=%u created=%s\n",
                         fake.count("lobby_source_set"), fake.count("lobby_join"), fake.joined.c_str(),
                         fake.sent_chat.c_str(), fake.local_ready ? 1 : 0, fake.count("match_start"), fake.acks,
                         host.live.netplay_match.session_id, fake.created_name.c_str());
            return r;
        });
    }
};

TEST_F(NetplayWindow, GuestBrowsesJoinsChatsAndIsStartedByTheHost)
{
    const std::string shot = host.path("lobbies.png"), room_shot = host.path("room.png");
    // The %s in the chat line and the %n in the lobby name below would be consumed if either were
    // ever used as a format string; the chat has to come back letter for letter.
    const std::string script = "view:netplay;wait:3;shot:" + shot +
                               ";netplay:join=127.0.0.1:7777,0.0.0.0:7790;netplay:wait-players=2;netplay:chat=hello "
                               "%s there;netplay:wait-chat=2;wait:2;shot:" + room_shot +
                               ";netplay:wait-start;wait:200;quit";
    Visit v = visit(script, [](qui_test::FakeNetplay &f) {
        f.add_lobby("lan:127.0.0.1:7777", "Friday %n night", 1, 2);
        f.match.enabled = 1;
        f.match.local_slot = 1;
        f.match.session_id = 4242;
        // Plays the other side of the session from inside the poll. Each step tests the state it
        // changes, so repeated polls do not seat the members or send the welcome twice.
        f.on_poll = [](qui_test::FakeNetplay &g) {
            if (g.room && g.members.empty()) {
                g.add_member(0, "host", false, true, true, 35);
                g.add_member(1, "me", true, false, false, -1);
            }
            if (!g.sent_chat.empty() && g.chat.size() == 1)
                g.add_chat("host", "welcome");
            // The host starts once the guest's copy of the game is ready.
            if (g.local_ready && g.chat.size() >= 2 && g.acks == 0 && g.count("poll") > 40)
                g.launch_ready_flag = true;
        };
    });
    ASSERT_EQ(v.result, int(QUI_RUN_PLAY)) << v.err;
    EXPECT_TRUE(has(v.err, "lobby_join=1 joined=lan:127.0.0.1:7777")) << v.err;
    EXPECT_TRUE(has(v.err, "chat=hello %s there")) << v.err;
    EXPECT_TRUE(has(v.err, "local_ready=1")) << v.err;
    EXPECT_TRUE(has(v.err, "acks=1 session=4242")) << v.err;
    EXPECT_TRUE(has(v.err, "[dbg] netplay-launch delay=0 slot=1 enabled=1")) << v.err;
    // Rules out a count of zero without fixing how often the lobby source is set.
    EXPECT_FALSE(has(v.err, "lobby_source_set=0")) << v.err;
    EXPECT_FALSE(has(v.err, "netplay command refused")) << v.err;
    EXPECT_EQ(v.out_path, host.fixture_path);
    for (const std::string &p : {shot, room_shot}) {
        FILE *f = std::fopen(p.c_str(), "rb");
        EXPECT_NE(f, nullptr) << p << " was not taken";
        if (f)
            std::fclose(f);
    }
}

TEST_F(NetplayWindow, HostWaitsForTheGuestThenStartsTheMatch)
{
    // The port is looked up at run time, so a fixed port held by another process does not fail the
    // test.
    const int port = qui_net_find_free_udp_port(7840, 40);
    ASSERT_GT(port, 0);
    const std::string script = "view:netplay_mode;wait:2;netplay:host=127.0.0.1:" + std::to_string(port) +
                               ";netplay:wait-players=2;netplay:wait-rtt=10;netplay:play;wait:200;quit";
    Visit v = visit(script, [](qui_test::FakeNetplay &f) {
        f.match.enabled = 1;
        f.match.session_id = 99;
        f.on_poll = [](qui_test::FakeNetplay &g) {
            // The host is seated first and the guest only on a poll past the 20th, so
            // wait-players=2 really has to wait.
            if (g.room && g.members.empty())
                g.add_member(0, "me", true, true, true, -1);
            else if (g.room && g.members.size() == 1 && g.count("poll") > 20)
                g.add_member(1, "guest", false, false, true, 25);
        };
    });
    ASSERT_EQ(v.result, int(QUI_RUN_PLAY)) << v.err;
    EXPECT_TRUE(has(v.err, "[dbg] netplay-host seated=1 auto=1")) << v.err;
    // The 25 is the value given to the guest in add_member. The host's own entry carries -1 and is
    // not counted among the peers.
    EXPECT_TRUE(has(v.err, "[dbg] netplay-room peers=1 rtt_ms=25")) << v.err;
    EXPECT_TRUE(has(v.err, "[dbg] netplay-start rtt_ms=25 auto=1 delay=4")) << v.err;
    EXPECT_TRUE(has(v.err, "match_start=1 acks=1 session=99 created=Native LAN check")) << v.err;
}

TEST_F(NetplayWindow, WithoutATableNetplayCommandsAreRefused)
{
    // Uses run_visit rather than visit, so no table is put in the config. The refused command does
    // not end the run; the script goes on to quit, hence the closed result.
    Visit v = run_visit(xvfb.display(), host, {{"ZKL_SCRIPT", "netplay:leave;wait:2;quit"}});
    EXPECT_EQ(v.result, int(QUI_RUN_CLOSED)) << v.err;
    EXPECT_TRUE(has(v.err, "netplay command refused: netplay:leave")) << v.err;
}

} // namespace
