// The netplay pages' logic against a fake operations table: match start and its
// automatic delay, taking the match, status codes, the "netplay:" script
// commands, joining, local addresses, the room snapshot and seat drops, chat
// sending, the player name, reports and the network settings file.
#include <gtest/gtest.h>

#include "fake_netplay.h"
#include "launcher/pages/netplay.h"
#include "launcher/services/moderation.h"
#include "launcher/services/net_probe.h"
#include "launcher/shell/shell.h"
#include "launcher_harness.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

// Drives the netplay page functions with a recording fake in place of a real network and checks
// what they leave in the model. A test calls start(), which fills ops from the fake, hangs it on
// the host configuration and builds the model. It then shapes the fake's room, members, chat or
// results, calls a page function, and compares model fields with the calls the fake noted by name,
// by count or by position. Clearing fake.calls between steps makes a later count cover one step.
// Tests that change the working folder or the moderation list put them back, since both outlive a
// single model.
class Netplay : public qui_test::ModelTest {
protected:
    qui_test::FakeNetplay fake;
    QuiNetplayOps ops{};

    // Returns the model built on the fake table. The configuration is filled in before init()
    // because the model is made from it. Passing false hands init() no image path, which gives a
    // model that cannot launch a match.
    QuiModel *start(bool with_image = true)
    {
        ops = fake.table();
        host.config.netplay = &ops;
        host.config.netplay_flag = 1;
        // Takes no model, so it acts on browser state kept outside it, which could otherwise carry
        // over from an earlier test.
        qui_netplay_browser_reset();
        return init(with_image ? host.fixture_path.c_str() : nullptr);
    }
};

TEST(NetplayDelay, AutomaticInputDelayAndPredictionFollowTheRoundTrip)
{
    struct Row {
        int rtt;
        bool rollback;
        int delay;
    };
    // The rows sit on both sides of each step: with rollback, 49 gives 4 and 50 gives 5, 79 gives
    // 5 and 80 gives 7. A negative round trip counts as the lowest band. Without rollback the
    // delay climbs higher and stops at 20, even for 99999.
    const Row rows[] = {{-5, true, 4},  {49, true, 4},  {50, true, 5},   {79, true, 5},   {80, true, 7},
                        {119, true, 7}, {120, true, 8}, {160, true, 9},  {199, true, 9},  {200, true, 10},
                        {0, false, 4},  {100, false, 9}, {283, false, 20}, {300, false, 20}, {99999, false, 20}};
    for (const Row &r : rows)
        EXPECT_EQ(qui_netplay_auto_input_delay(r.rtt, r.rollback), r.delay) << r.rtt << " " << r.rollback;
    // The expected values fit the delay plus 4, held between 6 and 16: 4 gives 8, 1 gives 6
    // instead of 5, and 20 gives 16 instead of 24.
    EXPECT_EQ(qui_netplay_auto_prediction(4), 8);
    EXPECT_EQ(qui_netplay_auto_prediction(1), 6);
    EXPECT_EQ(qui_netplay_auto_prediction(20), 16);
}

TEST_F(Netplay, StartPushesSettingsInOrderAndTakesTheMatch)
{
    QuiModel *m = start();
    fake.room = fake.host = true;
    // After the slot and name come the local, host and ready marks and then the round trip, which
    // is -1 for the local player.
    fake.add_member(0, "host", true, true, true, -1);
    // A round trip of 130 lies between the 120 and 160 rows of the rollback table, so the delay
    // becomes 8, and the prediction derived from it becomes 12.
    fake.add_member(1, "guest", false, false, true, 130);
    fake.match.enabled = 1;
    fake.match.local_slot = 0;
    fake.match.session_id = 77;
    ASSERT_TRUE(qui_lobby_start_match(m, &ops));
    // Each index is the position of the first such call in the fake's record, so comparing two of
    // them compares their order in time.
    const int rs = fake.index("rollback_set"), ds = fake.index("input_delay_set"), ps = fake.index("prediction_set"),
              mr = fake.index("set_mods_ready"), st = fake.index("match_start"), tk = fake.index("launch_take"),
              ak = fake.index("launch_ack");
    // The first position must be a real one. Each strict comparison after it then also proves that
    // the later call was made, because a larger index cannot be a "not found" value.
    ASSERT_GE(rs, 0);
    EXPECT_LT(rs, ds);
    EXPECT_LT(ds, ps);
    EXPECT_LT(ps, mr);
    EXPECT_LT(mr, st);
    EXPECT_LT(st, tk);
    EXPECT_LT(tk, ak);
    EXPECT_EQ(m->netplay_input_delay, 8);
    EXPECT_EQ(m->netplay_prediction, 12);
    // The session number set on the fake's match has been copied into the settings, which is what
    // the started game reads its match from.
    EXPECT_EQ(m->settings.netplay_match.session_id, 77u);
    EXPECT_EQ(m->run_result, 1);
}

TEST_F(Netplay, ManualFlagsKeepTheChosenValues)
{
    QuiModel *m = start();
    fake.add_member(1, "guest", false, false, true, 300);
    // The fake now accepts the start without making a launch ready, so the function returns true
    // with nothing to take and the status stays at "Starting match…".
    fake.start_makes_ready = false;
    m->manual_input_delay = true;
    m->netplay_input_delay = 3;
    ASSERT_TRUE(qui_lobby_start_match(m, &ops));
    EXPECT_EQ(fake.count("input_delay_set"), 0);
    EXPECT_EQ(m->netplay_prediction, 7); // only the prediction is computed, from the manual delay
    EXPECT_STREQ(m->lobby_status, "Starting match…");
    // With both manual flags set, neither value is computed or pushed. The record is cleared first
    // so that the prediction push of the first start is not counted.
    m->manual_input_prediction = true;
    fake.calls.clear();
    ASSERT_TRUE(qui_lobby_start_match(m, &ops));
    EXPECT_EQ(fake.count("prediction_set"), 0);
    // A nonzero result from the table means the start was rejected, which turns into a false
    // return and a message.
    fake.start_result = 3;
    EXPECT_FALSE(qui_lobby_start_match(m, &ops));
    EXPECT_STREQ(m->lobby_status, "Could not start lobby (need at least two players, or server rejected start).");
}

TEST_F(Netplay, LaunchIsRefusedWithoutAVerifiedImageAndIgnoredWhenNotEnabled)
{
    QuiModel *m = start(false);
    fake.launch_ready_flag = true;
    // A ready launch whose match is not enabled is passed over: no acknowledgement, no run result.
    fake.match.enabled = 0;
    qui_netplay_take_launch(m);
    EXPECT_EQ(fake.acks, 0);
    EXPECT_EQ(m->run_result, 0);
    fake.match.enabled = 1;
    qui_netplay_take_launch(m);
    // The refused launch is acknowledged all the same, though run_result stays 0 and the match is
    // not copied into the settings.
    EXPECT_EQ(fake.acks, 1);
    EXPECT_EQ(m->run_result, 0);
    EXPECT_STREQ(m->lobby_status, "Cannot start: select your ROM first.");
    EXPECT_EQ(m->settings.netplay_match.enabled, 0);
}

TEST_F(Netplay, StatusCodesBecomeMessagesAndAreCleared)
{
    QuiModel *m = start();
    struct Row {
        const char *code, *text;
    };
    // Known codes have their own text, and other codes are shown after "Lobby error: ". The row of
    // percent signs checks that a code coming from outside is printed as text and never used as a
    // format string.
    const Row rows[] = {{"need_players", "Need two players before starting."},
                        {"game_mismatch", "This lobby is for a different game."},
                        {"cooldown", "Matchmaking: Cooldown For Declining"},
                        {"%s%n%x", "Lobby error: %s%n%x"},
                        {"brand_new", "Lobby error: brand_new"}};
    for (const Row &r : rows) {
        fake.status = r.code;
        fake.calls.clear();
        qui_netplay_status_message(m, &ops);
        EXPECT_STREQ(m->lobby_status, r.text);
        EXPECT_EQ(fake.count("status_clear"), 1);
        EXPECT_TRUE(fake.status.empty());
    }
    // This code does more than set a message: it empties the stored name and raises the name
    // request again. The name is filled in first so that the emptying can be seen.
    fake.status = "name_rejected";
    std::snprintf(m->settings.player_name, sizeof m->settings.player_name, "bad");
    qui_netplay_status_message(m, &ops);
    EXPECT_STREQ(m->player_name_error, "That name can't be used. Please pick another one.");
    EXPECT_EQ(m->settings.player_name[0], '\0');
    EXPECT_TRUE(m->player_name_request && m->player_name_asked);
    fake.calls.clear();
    qui_netplay_status_message(m, &ops); // empty code: nothing
    EXPECT_EQ(fake.count("status_clear"), 0);
}

TEST_F(Netplay, ScriptCommandsNeedTheGateAndCheckTheirNumbers)
{
    // A host without the netplay table and flag refuses even a known command. Script commands
    // answer -1 for refused, 0 for not yet, to be tried again, and 1 for done.
    qui_test::Host bare;
    std::unique_ptr<QuiModel> off = bare.model();
    EXPECT_EQ(qui_netplay_script_command(off.get(), "leave"), -1);
    qui_model_destroy(off.get());

    QuiModel *m = start();
    // The numbers lie just outside the accepted ranges, such as 1 and 5 players, 60001 for the
    // round trip and 65 chat lines, or carry a trailing letter. The "leave" and "chat=" commands
    // are refused here because no room has been joined; the next test runs both with success.
    const char *refused[] = {"wait-players=5", "wait-players=1", "wait-rtt=-1", "wait-rtt=60001", "wait-rtt=12x",
                             "wait-chat=0", "wait-chat=65", "leave", "chat=hi", "join=,0.0.0.0:1", "bogus",
                             "panel=chat"};
    for (const char *c : refused)
        EXPECT_EQ(qui_netplay_script_command(m, c), -1) << c;
    EXPECT_EQ(qui_netplay_script_command(m, "wait-players=2"), 0); // not in a room yet
    // Outside a room "play" is merely not possible yet, so it gives 0. A guest inside a room gets
    // -1 from the same command.
    EXPECT_EQ(qui_netplay_script_command(m, "play"), 0);
    EXPECT_EQ(qui_netplay_script_command(m, "wait-start"), 0);
    EXPECT_GE(fake.count("poll"), 1);
}

TEST_F(Netplay, ScriptedJoinChatAndPlay)
{
    QuiModel *m = start();
    // The part before the comma is the address to join and the part after it the local address to
    // bind. The join adds the "lan:" prefix for the table, while room_address keeps the plain
    // form.
    ASSERT_EQ(qui_netplay_script_command(m, "join=192.168.1.20:7777,0.0.0.0:7790"), 1);
    EXPECT_EQ(fake.joined, "lan:192.168.1.20:7777");
    EXPECT_EQ(fake.join_bind, "0.0.0.0:7790");
    EXPECT_TRUE(m->lobby_lan_room);
    EXPECT_STREQ(m->room_address, "192.168.1.20:7777");
    EXPECT_EQ(m->page, QUI_PAGE_NETPLAY_LOBBIES);

    ASSERT_EQ(qui_netplay_script_command(m, "chat=hello there"), 1);
    EXPECT_EQ(fake.sent_chat, "hello there");
    // The line just sent is not enough for a wait of 2; the line added next completes it.
    EXPECT_EQ(qui_netplay_script_command(m, "wait-chat=2"), 0);
    fake.add_chat("host", "hi");
    EXPECT_EQ(qui_netplay_script_command(m, "wait-chat=2"), 1);

    fake.add_member(0, "host", false, true, true, 40);
    EXPECT_EQ(qui_netplay_script_command(m, "wait-players=2"), 0);
    fake.add_member(1, "me", true, false, true, -1);
    EXPECT_EQ(qui_netplay_script_command(m, "wait-players=2"), 1);
    // The command waits for a round trip of at least the given number. The host's 40 does not meet
    // 50 but meets 40, and the local player's -1 plays no part.
    EXPECT_EQ(qui_netplay_script_command(m, "wait-rtt=50"), 0);
    EXPECT_EQ(qui_netplay_script_command(m, "wait-rtt=40"), 1);
    EXPECT_EQ(qui_netplay_script_command(m, "play"), -1); // a guest cannot start

    // Leaving also takes back the LAN mark that the join had set.
    ASSERT_EQ(qui_netplay_script_command(m, "leave"), 1);
    EXPECT_EQ(fake.count("lobby_leave"), 1);
    EXPECT_FALSE(m->lobby_lan_room);
    EXPECT_FALSE(m->lobby_list_requested);
}

TEST_F(Netplay, ScriptedHostWaitsForReadyGuestsBeforePlay)
{
    QuiModel *m = start();
    // Looks for a port that is free right now, since hosting on a LAN is refused when the port is
    // taken.
    const int port = qui_net_find_free_udp_port(7900, 64);
    ASSERT_GT(port, 0);
    char host_cmd[64];
    std::snprintf(host_cmd, sizeof host_cmd, "host=127.0.0.1:%d", port);
    ASSERT_EQ(qui_netplay_script_command(m, host_cmd), 1);
    EXPECT_EQ(fake.created_name, "Native LAN check");
    EXPECT_EQ(fake.created_lan, 1);
    EXPECT_EQ(fake.created_players, 2);
    EXPECT_LT(fake.index("rollback_set"), fake.index("lobby_create"));
    fake.add_member(0, "host", true, true, true, -1);
    EXPECT_EQ(qui_netplay_script_command(m, "play"), 0); // alone
    QuiNetplayMember &guest = fake.add_member(1, "guest", false, false, false, 20);
    EXPECT_EQ(qui_netplay_script_command(m, "play"), 0); // guest not ready
    // The guest is a reference to the fake's own member, so this change is seen by the next
    // command without adding anyone.
    guest.ready = 1;
    // A launch with a match that is not enabled is ignored, so without this "play" could not end
    // with run_result 1.
    fake.match.enabled = 1;
    EXPECT_EQ(qui_netplay_script_command(m, "play"), 1);
    EXPECT_EQ(m->run_result, 1);
}

TEST_F(Netplay, JoiningASelectedRow)
{
    QuiModel *m = start();
    // The numbers are the players present and the seats, and the last argument marks a password.
    // The 0 seats here are below the least room size of 2, so the join falls back to the model's
    // own player limit.
    fake.add_lobby("abc", "Open room", 1, 0);
    fake.add_lobby("lan:10.0.0.2:7777", "Locked", 1, 4, true);
    qui_netplay_join_selected(m);
    EXPECT_STREQ(m->lobby_status, "Select a lobby from the server list.");
    // A row with a password is not joined at once. The join request is raised so that the password
    // can be asked for, and the table sees no call.
    m->lobby_selected = 1;
    qui_netplay_join_selected(m);
    EXPECT_TRUE(m->join_lobby_request);
    EXPECT_EQ(fake.count("lobby_join"), 0);
    // Index 5 is past the two rows, as when the list shrinks after a row was picked.
    m->lobby_selected = 5;
    qui_netplay_join_selected(m);
    EXPECT_STREQ(m->lobby_status, "Selected lobby is no longer available.");
    m->lobby_selected = 0;
    // A LAN mark left from an earlier room must be cleared by joining an id without the "lan:"
    // prefix.
    m->lobby_lan_room = true;
    qui_netplay_join_selected(m);
    EXPECT_EQ(fake.joined, "abc");
    EXPECT_FALSE(m->lobby_lan_room);
    EXPECT_EQ(m->netplay_room_size, qui_model_netplay_max_players(m, false)); // seats below 2
    fake.join_result = -3;
    qui_netplay_join_selected(m);
    EXPECT_STREQ(m->lobby_status,
                 "No LAN/Direct IP lobby at that address. If the host is online, join from the server list.");
    m->lobby_selected = 1;
    std::snprintf(m->join_password, sizeof m->join_password, "pw");
    // The join results are told apart: -2 is a wrong password, -3 means no lobby answered at that
    // address, and 0 is success.
    fake.join_result = -2;
    EXPECT_FALSE(qui_netplay_join_with_password(m));
    EXPECT_STREQ(m->lobby_status, "Incorrect password.");
    fake.join_result = 0;
    EXPECT_TRUE(qui_netplay_join_with_password(m));
    EXPECT_EQ(fake.join_password, "pw");
    // The LAN mark and the room address both come from the "lan:" id of the row, and the room size
    // of 4 from its seat count.
    EXPECT_TRUE(m->lobby_lan_room);
    EXPECT_STREQ(m->room_address, "10.0.0.2:7777");
    EXPECT_EQ(m->netplay_room_size, 4);
}

TEST_F(Netplay, LocalAddressesAreCutAtEightWithoutDuplicates)
{
    QuiModel *m = start();
    qui_netplay_refresh_local_addresses(m);
    EXPECT_STREQ(m->lobby_public_address_text, "Unavailable");
    for (int i = 0; i < 10; ++i) {
        QuiNetplayLocalAddress a{};
        // The first two entries both end in 1 and the rest run from 2 to 9. The eight that are
        // fetched therefore end in 1, 1, 2, 3, 4, 5, 6 and 7, which leaves seven different ones.
        std::snprintf(a.address, sizeof a.address, "10.0.0.%d", i < 2 ? 1 : i);
        fake.addresses.push_back(a);
    }
    std::snprintf(m->preferred_ip, sizeof m->preferred_ip, "10.0.0.5");
    qui_netplay_refresh_local_addresses(m);
    EXPECT_EQ(m->local_address_count, 7); // eight asked, one a duplicate
    EXPECT_STREQ(m->lobby_public_address_text, "10.0.0.5");
    // A preferred address that is not among the local ones is replaced by the first in the list.
    std::snprintf(m->preferred_ip, sizeof m->preferred_ip, "192.0.2.1");
    qui_netplay_refresh_local_addresses(m);
    EXPECT_STREQ(m->preferred_ip, "10.0.0.1");
}

TEST_F(Netplay, BlockedListIsSentOncePerConnection)
{
    QuiModel *m = start();
    qui_netplay_push_blocked_ids(m);
    EXPECT_EQ(fake.count("blocked_ids_set"), 0);
    fake.connected = true;
    qui_netplay_push_blocked_ids(m);
    // The second push on the same connection sends nothing, because the list has not changed since
    // the first.
    qui_netplay_push_blocked_ids(m);
    EXPECT_EQ(fake.count("blocked_ids_set"), 1);
    fake.connected = false;
    // This push sends nothing, but it lets the function see that the connection was lost, so the
    // next one sends the list again.
    qui_netplay_push_blocked_ids(m);
    fake.connected = true;
    qui_netplay_push_blocked_ids(m);
    EXPECT_EQ(fake.count("blocked_ids_set"), 2);
}

TEST_F(Netplay, RoomSnapshotSeatsAndReadiness)
{
    QuiModel *m = start();
    fake.room = true;
    fake.host = true;
    fake.add_member(0, "host", true, true, true, -1);
    fake.add_member(1, "slow", false, false, false, 20);
    QuiNetplayMember &modless = fake.add_member(2, "modless", false, false, true, 20);
    // This member is marked ready but lacks two mods, so the snapshot counts it among those not
    // ready, next to "slow".
    modless.mods_known = 1;
    modless.missing_mods = 2;
    // Slot 9 is outside the seats and the next member has an empty name, so neither is seated:
    // five members give three taken seats.
    fake.add_member(9, "nowhere", false, false, true, 20);
    fake.add_member(3, "", false, false, false, 0);
    QuiLobbyRoom r;
    // Twelve is more than the snapshot's eight seats and is cut to 8. A size of 0 further down
    // means unknown and gives the model's player limit, but at least 2.
    m->netplay_room_size = 12;
    qui_lobby_room_snapshot(m, &ops, &r);
    EXPECT_EQ(r.seat_count, 8);
    EXPECT_EQ(r.seated, 3);
    EXPECT_EQ(r.not_ready, 2);
    EXPECT_STREQ(r.not_ready_names, "slow, modless");
    EXPECT_FALSE(r.seat_taken[3]);
    EXPECT_EQ(r.spectator_capacity, 0);
    EXPECT_TRUE(r.local_is_host);
    EXPECT_FALSE(r.local_needs_game);
    m->netplay_room_size = 0;
    qui_lobby_room_snapshot(m, &ops, &r);
    EXPECT_EQ(r.seat_count, std::max(2, qui_model_netplay_max_players(m, false)));
}

TEST_F(Netplay, SeatDropsFollowTheRules)
{
    QuiModel *m = start();
    QuiNetplayMember seats[8]{}, spect[4]{};
    bool seat_taken[8]{}, spect_taken[4]{};
    seats[0].host = 1;
    std::snprintf(seats[0].name, sizeof seats[0].name, "host");
    seat_taken[0] = true;
    seats[1].local = 1;
    std::snprintf(seats[1].name, sizeof seats[1].name, "me");
    seat_taken[1] = true;
    // Each group gives its rows, their taken marks, the number of rows, the first slot number,
    // whether it holds spectators, and a label prefix. Slots 0 to 3 are thus players and slots 10
    // and 11 spectators.
    const QuiLobbySeatGroup groups[2] = {{seats, seat_taken, 4, 0, false, "P"}, {spect, spect_taken, 2, 10, true, "S"}};
    qui_lobby_drop(m, &ops, groups, 2, 1, 1, false); // same slot
    qui_lobby_drop(m, &ops, groups, 2, 0, 2, false); // not the local row
    EXPECT_TRUE(fake.calls.empty());
    // The local player takes an empty seat directly, but a drop on a taken seat only asks its
    // holder for a swap. The last argument says whether the local player is the host, who moves
    // members instead.
    qui_lobby_drop(m, &ops, groups, 2, 1, 2, false);
    EXPECT_EQ(fake.count("seat_take"), 1);
    qui_lobby_drop(m, &ops, groups, 2, 1, 0, false);
    EXPECT_EQ(fake.count("seat_swap_request"), 1);
    qui_lobby_drop(m, &ops, groups, 2, 2, 3, true); // the host moves anybody
    EXPECT_EQ(fake.count("member_move"), 1);
    // The local mark passes from seat 1 to the host in seat 0, so that the next drop is the host
    // moving its own row.
    seats[1] = QuiNetplayMember{};
    seat_taken[1] = false;
    seats[0].local = 1;
    fake.calls.clear();
    qui_lobby_drop(m, &ops, groups, 2, 0, 10, true); // the host's own row to the spectators, room cannot
    EXPECT_EQ(fake.count("member_move"), 0);
    EXPECT_STREQ(m->lobby_status, "This room cannot run the match with the host in the spectator table.");
}

TEST_F(Netplay, ChatSendTrimsAndKeepsBlankInput)
{
    QuiModel *m = start();
    // The lambda captures nothing, so it can serve as a plain function pointer. The channel's user
    // value carries the operations table, and the table's own user value leads on to the fake.
    QuiNetplayChatChannel ch{&ops, [](void *u, const char *t) {
                                 const QuiNetplayOps *o = static_cast<const QuiNetplayOps *>(u);
                                 return o->chat_send(o->user, t);
                             },
                             nullptr, nullptr};
    char edit[256] = "   \t  ";
    // Input of nothing but blanks gives false, and the edit buffer ends up empty.
    EXPECT_FALSE(qui_netplay_chat_send(m, &ch, "fail", edit, sizeof edit));
    EXPECT_STREQ(edit, "");
    // The doubled percent sign leaves "%s" in the buffer. It must arrive unchanged in the sent
    // text, with only the blanks at both ends removed.
    std::snprintf(edit, sizeof edit, "  hi %%s  ");
    EXPECT_TRUE(qui_netplay_chat_send(m, &ch, "fail", edit, sizeof edit));
    EXPECT_EQ(fake.sent_chat, "hi %s");
    EXPECT_STREQ(edit, "");
}

TEST_F(Netplay, UnreadBadgeFollowsOtherPlayersLines)
{
    QuiModel *m = start();
    EXPECT_FALSE(qui_lobby_chat_unread(m, &ops));
    fake.add_chat("me", "mine", true);
    EXPECT_FALSE(qui_lobby_chat_unread(m, &ops));
    fake.add_chat("them", "theirs");
    EXPECT_TRUE(qui_lobby_chat_unread(m, &ops));
    // The marker holds the serial of the last line read, so 2 covers both lines.
    m->lobby_chat_seen = 2;
    EXPECT_FALSE(qui_lobby_chat_unread(m, &ops));
    // Serials start at 1 again after this, below the 2 remembered before. The function takes that
    // for another room and sets the marker back to 0, since otherwise the new line would count as
    // read.
    fake.chat.clear();
    fake.add_chat("new room", "hello"); // serial 1 < last: a new room
    EXPECT_TRUE(qui_lobby_chat_unread(m, &ops));
    EXPECT_EQ(m->lobby_chat_seen, 0);
}

TEST_F(Netplay, IgnoredPlayersAreHiddenFromChatButMoveTheMarkerAndBlockedIdsReachTheServer)
{
    QuiModel *m = start();
    qui_moderation_load(host.dir.c_str());
    // Level 1 hides a player's lines here, level 2 also puts the account on the list sent to the
    // server, and 0 takes the entry away.
    qui_moderation_set("acc-troll", "Troll", 1);
    qui_moderation_set("acc-spam", "Spam", 2);
    fake.add_chat("friend", "hello", false, "acc-friend");
    fake.add_chat("Troll", "%s%s%s ##x", false, "acc-troll");
    EXPECT_TRUE(qui_lobby_chat_unread(m, &ops));
    m->lobby_chat_seen = 1;
    EXPECT_FALSE(qui_lobby_chat_unread(m, &ops)); // the only newer line is an ignored one

    // Drawn in a frame of its own: the ignored line still moves the scroll marker.
    ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    // ImGui needs a display size and a built font atlas before NewFrame(), even if nothing reaches
    // a screen. Asking for the texture data further down builds the atlas, and the null ini name
    // keeps ImGui from writing a settings file.
    io.DisplaySize = ImVec2(800, 600);
    io.IniFilename = nullptr;
    unsigned char *px = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
    ImGui::NewFrame();
    ImGui::Begin("chat");
    QuiTheme theme{};
    // The send function is null because this frame only draws and no text is entered; counting and
    // fetching lines are enough.
    QuiNetplayChatChannel ch{&ops, nullptr,
                             [](void *u) {
                                 const QuiNetplayOps *o = static_cast<const QuiNetplayOps *>(u);
                                 return o->chat_count(o->user);
                             },
                             [](void *u, int32_t i, QuiNetplayChatMessage *out) {
                                 const QuiNetplayOps *o = static_cast<const QuiNetplayOps *>(u);
                                 return o->chat_get(o->user, i, out);
                             }};
    char edit[256] = "";
    int32_t seen = 0;
    bool focus = false;
    qui_netplay_chat_box(m, &theme, &ch, "t", "CHAT", "empty", "hint", "fail", edit, sizeof edit, &seen, &focus);
    ImGui::End();
    ImGui::EndFrame();
    ImGui::DestroyContext();
    // The marker reached the second line although that line is hidden. If hidden lines did not
    // move it, it would stay at 1.
    EXPECT_EQ(seen, 2);

    fake.connected = true;
    qui_netplay_push_blocked_ids(m);
    EXPECT_EQ(fake.blocked, "acc-spam");
    // Changing the list makes it go out again on the same connection, even when it is now empty,
    // so the server drops the old entry.
    qui_moderation_set("acc-spam", "Spam", 0);
    qui_netplay_push_blocked_ids(m);
    EXPECT_EQ(fake.blocked, "");
    EXPECT_EQ(fake.count("blocked_ids_set"), 2);
    std::filesystem::remove(host.dir / "moderation.ini");
    qui_moderation_load(host.dir.c_str()); // later tests see an empty list
}

TEST_F(Netplay, LocalSeatByMarkOrElseByName)
{
    QuiModel *m = start();
    EXPECT_EQ(qui_netplay_local_slot(m), 0);
    std::snprintf(m->settings.player_name, sizeof m->settings.player_name, "Dee");
    fake.add_member(0, "Ann", false, true, true, 10);
    // A slot of -1 stands for unknown. The mark for the local player is missing too, which leaves
    // the name as the way to find the seat.
    QuiNetplayMember &odd = fake.add_member(-1, "", false, false, true, 10);
    std::memset(odd.name, 'D', sizeof odd.name); // unterminated: never matches past its width
    fake.add_member(-1, "Dee", false, false, true, 10);
    EXPECT_EQ(qui_netplay_local_slot(m), 2); // by name, the index for an unknown slot
    // A member marked as local wins over a matching name, so the result moves from 2 to this
    // member's slot 5.
    fake.add_member(5, "Me", true, false, true, -1);
    EXPECT_EQ(qui_netplay_local_slot(m), 5);
}

TEST_F(Netplay, PlayerNameSaveRenamesTheDefaultLobbyOnly)
{
    QuiModel *m = start();
    std::snprintf(m->settings.player_name, sizeof m->settings.player_name, "Ann");
    // The lobby name is the old player name followed by "'s Lobby", which is how the save
    // recognises a default name that may follow the new one. "Speedruns" does not have that form
    // and stays.
    std::snprintf(m->lobby_name, sizeof m->lobby_name, "Ann's Lobby");
    std::snprintf(m->lobby_player_name, sizeof m->lobby_player_name, "Bea");
    m->player_name_request = true;
    ASSERT_TRUE(qui_netplay_player_name_save(m));
    EXPECT_STREQ(m->settings.player_name, "Bea");
    EXPECT_STREQ(m->lobby_name, "Bea's Lobby");
    EXPECT_FALSE(m->player_name_request);
    std::snprintf(m->lobby_name, sizeof m->lobby_name, "Speedruns");
    std::snprintf(m->lobby_player_name, sizeof m->lobby_player_name, "Cy");
    ASSERT_TRUE(qui_netplay_player_name_save(m));
    EXPECT_STREQ(m->lobby_name, "Speedruns");
    EXPECT_EQ(fake.count("player_name_set"), 2);
}

TEST_F(Netplay, ReportSendsAValidReasonKey)
{
    QuiModel *m = start();
    std::snprintf(m->report_line_id, sizeof m->report_line_id, "line-1");
    // The index 9 is out of range and must not be used to look up a key; the report goes out with
    // "harassment" instead.
    m->report_reason = 9;
    m->report_request = true;
    ASSERT_TRUE(qui_netplay_report_send(m));
    EXPECT_EQ(fake.report_reason, "harassment");
    EXPECT_STREQ(m->lobby_status, "Report sent to the moderation queue.");
    // A nonzero result is a failed send. The request stays raised, so the report is not lost and
    // can be sent again.
    fake.report_result = 1;
    m->report_request = true;
    EXPECT_FALSE(qui_netplay_report_send(m));
    EXPECT_TRUE(m->report_request);
    EXPECT_STREQ(m->report_status, "Could not send the report. Are you still connected?");
}

TEST_F(Netplay, NetworkSettingsFileRoundTrip)
{
    QuiModel *m = start();
    const std::filesystem::path old = std::filesystem::current_path();
    // The settings path is relative, so the working folder decides where the file lands. It
    // belongs to the whole process and is put back at the end.
    std::filesystem::current_path(host.dir);
    std::filesystem::create_directories("saves/netplay");
    {
        // The inner block closes the stream, so the whole text is on disk before it is read.
        std::ofstream f(kQuiNetplaySettingsPath, std::ios::binary);
        // The lines cover an empty value, a carriage return that must not end up in the port, a
        // line without an equals sign, a repeated key whose later value wins, and a value too long
        // for its line.
        f << "lobby_url=\npreferred_port=8123\r\nnonsense\nlobby_url=wss://a.example\npreferred_ip=10.1.1.1\n"
          << "lobby_url=" << std::string(400, 'x') << "\n";
    }
    std::snprintf(m->lobby_url, sizeof m->lobby_url, "wss://keep");
    qui_netplay_settings_read(m);
    EXPECT_STREQ(m->lobby_port_text, "8123");
    EXPECT_STREQ(m->lobby_url, "wss://a.example"); // the overlong line is lost, not cut
    EXPECT_STREQ(m->preferred_ip, "10.1.1.1");
    EXPECT_STREQ(m->lobby_public_address_text, "10.1.1.1");
    // With no preferred address the writer falls back to the address on display.
    m->preferred_ip[0] = '\0';
    std::snprintf(m->lobby_public_address_text, sizeof m->lobby_public_address_text, "10.2.2.2");
    // The value is cut at the line break. Written whole, it would add a second lobby_url line, and
    // that one would win at the next read.
    std::snprintf(m->lobby_url, sizeof m->lobby_url, "wss://b\nlobby_url=evil");
    qui_netplay_settings_write(m);
    EXPECT_EQ(qui_test::Host::read_text(kQuiNetplaySettingsPath),
              "lobby_url=wss://b\npreferred_ip=10.2.2.2\npreferred_port=8123\n");
    std::vector<std::string> left;
    for (const auto &e : std::filesystem::directory_iterator("saves/netplay"))
        left.push_back(e.path().filename().string());
    EXPECT_EQ(left.size(), 1u); // no temporary file stays behind
    std::filesystem::current_path(old);
}

// A UDP socket holding a port for the length of a test.
struct HeldPort {
    int fd = -1;
    explicit HeldPort(int port)
    {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        // The zeroed address means any local interface, so the port is held on all of them.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
            close(fd);
            // A failed bind leaves fd at -1, which the caller checks and the destructor skips.
            fd = -1;
        }
    }
    ~HeldPort()
    {
        if (fd >= 0)
            close(fd);
    }
};

TEST_F(Netplay, HostingMovesAnOnlineRoomOffABusyPortButNeverALanRoom)
{
    QuiModel *m = start();
    const int port = qui_net_find_free_udp_port(8100, 200);
    ASSERT_GT(port, 0);
    HeldPort held(port);
    ASSERT_GE(held.fd, 0);
    const std::filesystem::path old = std::filesystem::current_path();
    std::filesystem::current_path(host.dir); // the settings file lands in the scratch folder
    std::snprintf(m->lobby_port_text, sizeof m->lobby_port_text, "%d", port);
    std::snprintf(m->lobby_public_address_text, sizeof m->lobby_public_address_text, "10.0.0.9");
    m->host_lan_only = true;
    // For a LAN room the busy port is an error that names the port, and no lobby is created.
    EXPECT_FALSE(qui_netplay_host_lobby_create(m));
    char expected[160];
    std::snprintf(expected, sizeof expected,
                  "Port %d is already in use. Choose a different port for this LAN lobby.", port);
    EXPECT_STREQ(qui_netplay_host_lobby_error(), expected);
    EXPECT_EQ(fake.count("lobby_create"), 0);

    m->host_lan_only = false;
    m->host_lobby_request = true;
    // An online room moves to another port, and the new number must be the same in the created
    // address, the port field and room_address, or guests would be told a port nobody listens on.
    ASSERT_TRUE(qui_netplay_host_lobby_create(m));
    EXPECT_NE(fake.created_address, "10.0.0.9:" + std::to_string(port));
    EXPECT_EQ(fake.created_address.rfind("10.0.0.9:", 0), 0u);
    // The address and its colon take nine characters, so the rest of the string is the port.
    EXPECT_EQ(std::string(m->lobby_port_text), fake.created_address.substr(9));
    EXPECT_STREQ(m->room_address, fake.created_address.c_str());
    EXPECT_FALSE(m->host_lobby_request);
    EXPECT_FALSE(m->lobby_lan_room); // connect() brought the lobby server up
    EXPECT_STREQ(qui_netplay_host_lobby_error(), "");
    EXPECT_NE(qui_test::Host::read_text(kQuiNetplaySettingsPath).find("preferred_ip=10.0.0.9\n"), std::string::npos);
    std::filesystem::current_path(old);
}

// A mods service whose installed features need resources.
struct ResourceProvider {
    struct Res {
        std::string package, feature, label;
        bool required, ready;
    };
    std::vector<Res> resources;
    static ResourceProvider *self(void *c) { return static_cast<ResourceProvider *>(c); }
    // Returns pointers into resources, which stay valid as long as that list is not changed.
    std::vector<const Res *> of(const char *p, const char *f) const
    {
        std::vector<const Res *> out;
        for (const Res &r : resources)
            if (r.package == p && r.feature == f)
                out.push_back(&r);
        return out;
    }
    // Count and info use the same filter, so an index counts the matches of one feature and not
    // the whole list: for "b" and "snd", index 1 is "Present file".
    static int32_t count(void *c, const char *p, const char *f) { return int32_t(self(c)->of(p, f).size()); }
    static int32_t info(void *c, const char *p, const char *f, int32_t i, ModResourceInfo *out)
    {
        const auto list = self(c)->of(p, f);
        if (i < 0 || i >= int(list.size()))
            return 0;
        std::snprintf(out->id, sizeof out->id, "r%d", i);
        std::snprintf(out->label, sizeof out->label, "%s", list[size_t(i)]->label.c_str());
        out->required = list[size_t(i)]->required;
        out->ready = list[size_t(i)]->ready;
        return 1;
    }
};

// Adds a mod list to the fake. The test puts mod_count and mod_get into the table after table()
// has filled it; both get the object back through the user pointer.
struct PlanNetplay : qui_test::FakeNetplay {
    std::vector<QuiNetplayLobbyMod> plan;
    static int32_t mod_count(void *u) { return int32_t(static_cast<PlanNetplay *>(u)->plan.size()); }
    static bool mod_get(void *u, int32_t i, QuiNetplayLobbyMod *out)
    {
        PlanNetplay *f = static_cast<PlanNetplay *>(u);
        if (i < 0 || i >= int(f->plan.size()))
            return false;
        *out = f->plan[size_t(i)];
        return true;
    }
    void add(const char *package, const char *name, bool installed, const char *features)
    {
        QuiNetplayLobbyMod mod{};
        std::snprintf(mod.package_id, sizeof mod.package_id, "%s", package);
        std::snprintf(mod.name, sizeof mod.name, "%s", name);
        mod.installed = installed;
        std::snprintf(mod.features, sizeof mod.features, "%s", features);
        plan.push_back(mod);
    }
};

TEST_F(Netplay, NeededResourcesAreListedOnceAndNamedForOtherMembers)
{
    ResourceProvider res;
    // A resource is needed when it is required, not ready and belongs to an installed mod of the
    // plan. Of these five, the two "Other game ROM" entries qualify, and the shared label makes
    // them one, credited to the first mod.
    res.resources = {{"a", "gfx", "Other game ROM", true, false},
                     {"a", "gfx", "Optional music", false, false},
                     {"b", "snd", "Other game ROM", true, false},
                     {"b", "snd", "Present file", true, true},
                     {"c", "lvl", "Never asked", true, false}};
    host.provider.resource_count = ResourceProvider::count;
    host.provider.resource_info = ResourceProvider::info;
    host.provider.context = &res;
    PlanNetplay plan;
    plan.add("a", "Mod A", true, "a/gfx");
    // The feature list is split at commas, and the empty pieces at both ends must be skipped.
    plan.add("b", "Mod B", true, ",b/snd,");
    plan.add("c", "Mod C", false, "c/lvl"); // not installed here: nothing to select
    QuiNetplayOps t = plan.table();
    t.lobby_mod_count = PlanNetplay::mod_count;
    t.lobby_mod_get = PlanNetplay::mod_get;
    host.config.netplay = &t;
    host.config.netplay_flag = 1;
    QuiModel *m = init(host.fixture_path.c_str());
    std::vector<QuiLobbyNeededResource> need;
    qui_lobby_needed_resources(&need, m, &t);
    ASSERT_EQ(need.size(), 1u);
    EXPECT_STREQ(need[0].resource.label, "Other game ROM");
    EXPECT_EQ(need[0].mod_name, "Mod A");
    // Here readiness on this machine does not count, so "Present file" is listed while the
    // optional music is not. A repeated label appears once, pieces that are empty or lack a slash
    // are dropped, and a feature without known resources is shown by its own name.
    EXPECT_EQ(qui_lobby_needed_files_text(m, "a/gfx;b/snd;;nokey;c/none"), "Other game ROM, Present file, none");
    // The snapshot counts them against the local player.
    plan.room = true;
    QuiLobbyRoom r;
    qui_lobby_room_snapshot(m, &t, &r);
    EXPECT_EQ(r.local_mod_files_needed, 1);
    EXPECT_STREQ(r.local_mod_files_text, "Other game ROM");
    // The provider is a local that ends with this body while the host lives on in the fixture, so
    // the pointer goes back to the host's own stub.
    host.provider.context = &host.stub;
}

TEST(NetplayPorts, PortTextMustBeDigitsInRange)
{
    // The accepted range is 1 to 65535, tested just outside at 0 and 65536. A letter between
    // digits refuses the whole text instead of ending the number early.
    EXPECT_FALSE(qui_netplay_port_text_valid("0"));
    EXPECT_FALSE(qui_netplay_port_text_valid("65536"));
    EXPECT_FALSE(qui_netplay_port_text_valid("77a7"));
    EXPECT_FALSE(qui_netplay_port_text_valid(""));
    EXPECT_TRUE(qui_netplay_port_text_valid("65535"));
    EXPECT_TRUE(qui_netplay_port_text_valid("7777"));
}

} // namespace
