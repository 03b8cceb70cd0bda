// A netplay operations table of our own for the tests: lobbies, members, room
// chat and a match, every call recorded by slot name in order.
#pragma once

#include "launcher/launcher.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace qui_test {

// Stands in for a netplay backend in memory, so a test can drive code that talks through
// QuiNetplayOps and then check what it called. The test fills the public fields and lists, hands
// over the result of table(), and later reads calls, count() and index(). The static functions are
// the table's slots: they turn the user pointer back into this object, usually log their name,
// then read or change the same fields the test sees. The state moves in small steps: a join or
// create opens the room, a start may raise the launch flag, and an acknowledgement lowers it.
// Slots that take an action which should fail get their failure from the *_result fields.
struct FakeNetplay {
    // Slot names in call order. Some plain reads leave no entry: member_get, local_address_get,
    // chat_count, chat_get, the delay, rollback and prediction getters, and the sign-in queries. A
    // test cannot count those.
    std::vector<std::string> calls;
    bool connected = false, connecting = false, room = false, host = false;
    std::vector<QuiNetplayLobbyEntry> lobbies;
    std::vector<QuiNetplayMember> members;
    std::vector<QuiNetplayChatMessage> chat;
    std::vector<QuiNetplayLocalAddress> addresses;
    std::string status;
    // Returned unchanged by the matching slot. 0 is success; with any other join, create or start
    // value the call is still logged, but the room or launch flag is not raised.
    int join_result = 0, create_result = 0, start_result = 0, report_result = 0;
    int delay = 6, prediction = 10;
    bool rollback = true;
    // Raised by match_start and lowered by launch_ack; launch_take leaves it alone. A test may
    // also set it directly.
    bool launch_ready_flag = false;
    QuiNetplayMatch match{};
    std::string joined, join_password, join_bind, created_name, created_address, sent_chat, blocked, report_reason;
    // created_lan starts at -1, so a lobby created with lan 0 can be told from no lobby_create
    // call at all.
    int created_players = 0, created_lan = -1, acks = 0;
    int signin = 0;
    std::string signed_name;
    // When set, a successful start makes the match ready at once.
    bool start_makes_ready = true;
    // Runs on every poll: a test's stand-in for the other players' actions.
    std::function<void(FakeNetplay &)> on_poll;
    // Kept apart from the ready field of the members: local_ready_set does not touch the member
    // list.
    bool local_ready = false;

    // Unchecked cast: `u` must be the pointer that table() stored in user.
    static FakeNetplay *self(void *u) { return static_cast<FakeNetplay *>(u); }
    void log(const char *slot) { calls.push_back(slot); }
    int count(const char *slot) const
    {
        int n = 0;
        // Compares contents, not pointers, and the whole name: "lobby" does not count
        // "lobby_join".
        for (const std::string &c : calls)
            n += c == slot;
        return n;
    }
    // Index of the first call of that slot at or after `from`, -1 when none.
    int index(const char *slot, int from = 0) const
    {
        // With calls poll, connect, poll, index("poll", 1) gives 2. To check an order, pass the
        // previous result plus one, after checking that it was not -1: -1 plus one is 0 and would
        // search from the start again.
        for (size_t i = size_t(from); i < calls.size(); ++i)
            if (calls[i] == slot)
                return int(i);
        return -1;
    }

    void add_lobby(const char *id, const char *name, int players, int seats, bool locked = false)
    {
        QuiNetplayLobbyEntry e{};
        // snprintf cuts a long text to the field and keeps the terminator, here and in the other
        // add functions.
        std::snprintf(e.id, sizeof e.id, "%s", id);
        std::snprintf(e.name, sizeof e.name, "%s", name);
        e.players = players;
        e.max_players = seats;
        e.locked = locked;
        e.latency_ms = 30;
        lobbies.push_back(e);
    }
    // The reference points into the members vector, so a later add_member may move the storage and
    // leave it dangling. Finish changing one member before adding the next.
    QuiNetplayMember &add_member(int slot, const char *name, bool local, bool is_host, bool ready, int rtt)
    {
        QuiNetplayMember m{};
        m.slot = slot;
        std::snprintf(m.name, sizeof m.name, "%s", name);
        m.local = local;
        m.host = is_host;
        m.ready = ready;
        m.rtt_ms = rtt;
        members.push_back(m);
        return members.back();
    }
    void add_chat(const char *sender, const char *text, bool local = false, const char *account = "")
    {
        QuiNetplayChatMessage c{};
        std::snprintf(c.sender, sizeof c.sender, "%s", sender);
        std::snprintf(c.text, sizeof c.text, "%s", text);
        std::snprintf(c.account_id, sizeof c.account_id, "%s", account);
        c.from_local = local;
        // Serials start at 1 and follow the list size, so they stay unique only while messages are
        // added and none removed.
        c.serial = int(chat.size()) + 1;
        chat.push_back(c);
    }

    static void poll(void *u)
    {
        // Logged before the hook runs, so whatever the hook logs comes after this "poll".
        self(u)->log("poll");
        if (self(u)->on_poll)
            self(u)->on_poll(*self(u));
    }
    static void connect(void *u)
    {
        self(u)->log("connect");
        // Connects at once and leaves connecting alone; a test that wants the waiting phase sets
        // that flag itself.
        self(u)->connected = true;
    }
    static bool is_connected(void *u)
    {
        self(u)->log("is_connected");
        return self(u)->connected;
    }
    static bool is_connecting(void *u)
    {
        self(u)->log("is_connecting");
        return self(u)->connecting;
    }
    static void player_name_set(void *u, const char *) { self(u)->log("player_name_set"); }
    static void lobby_list_refresh(void *u) { self(u)->log("lobby_list_refresh"); }
    static void lobby_source_set(void *u, int32_t) { self(u)->log("lobby_source_set"); }
    static int32_t lobby_count(void *u)
    {
        self(u)->log("lobby_count");
        return int32_t(self(u)->lobbies.size());
    }
    static bool lobby_get(void *u, int32_t i, QuiNetplayLobbyEntry *out)
    {
        FakeNetplay *f = self(u);
        f->log("lobby_get");
        // A bad index returns false and leaves *out as it was; the other indexed getters do the
        // same.
        if (i < 0 || i >= int(f->lobbies.size()))
            return false;
        *out = f->lobbies[size_t(i)];
        return true;
    }
    static int32_t lobby_join(void *u, const void *id, const char *password, const char *bind)
    {
        FakeNetplay *f = self(u);
        f->log("lobby_join");
        // The opaque id is read as a C string, so it must be non-null and terminated. Password and
        // bind may be null and are then kept as empty strings.
        f->joined = static_cast<const char *>(id);
        f->join_password = password ? password : "";
        f->join_bind = bind ? bind : "";
        // The arguments above are recorded even for a refused join; only the room depends on the
        // result.
        if (f->join_result == 0)
            f->room = true;
        return f->join_result;
    }
    static int32_t lobby_create(void *u, const char *name, char *address, const char *, QuiGameSettings *,
                                int32_t lan, int32_t players)
    {
        FakeNetplay *f = self(u);
        f->log("lobby_create");
        // Name and address go straight into std::string, so neither may be null.
        f->created_name = name;
        f->created_address = address;
        f->created_lan = lan;
        f->created_players = players;
        // Success makes the local side host, but adds no member; a test fills the list with
        // add_member.
        if (f->create_result == 0) {
            f->room = true;
            f->host = true;
        }
        return f->create_result;
    }
    static void lobby_leave(void *u)
    {
        self(u)->log("lobby_leave");
        // Only the room flag changes; members and chat keep their entries.
        self(u)->room = false;
    }
    static bool in_room(void *u)
    {
        self(u)->log("in_room");
        return self(u)->room;
    }
    static bool is_host(void *u)
    {
        self(u)->log("is_host");
        return self(u)->host;
    }
    static int32_t member_count(void *u)
    {
        self(u)->log("member_count");
        return int32_t(self(u)->members.size());
    }
    static bool member_get(void *u, int32_t i, QuiNetplayMember *out)
    {
        FakeNetplay *f = self(u);
        if (i < 0 || i >= int(f->members.size()))
            return false;
        *out = f->members[size_t(i)];
        return true;
    }
    static int32_t member_move(void *u, int32_t, int32_t)
    {
        // Reports success without reordering members. The seat slots below likewise only log.
        self(u)->log("member_move");
        return 0;
    }
    static int32_t seat_take(void *u, int32_t)
    {
        self(u)->log("seat_take");
        return 0;
    }
    static int32_t seat_swap_request(void *u, int32_t, int32_t)
    {
        self(u)->log("seat_swap_request");
        return 0;
    }
    static void set_mods_ready(void *u, bool) { self(u)->log("set_mods_ready"); }
    static int32_t match_start(void *u, QuiGameSettings *)
    {
        FakeNetplay *f = self(u);
        f->log("match_start");
        // With start_makes_ready false, a successful start leaves the launch pending until the
        // test raises the flag, for instance from on_poll.
        if (f->start_result == 0 && f->start_makes_ready)
            f->launch_ready_flag = true;
        return f->start_result;
    }
    static bool launch_ready(void *u)
    {
        self(u)->log("launch_ready");
        return self(u)->launch_ready_flag;
    }
    static void launch_ack(void *u)
    {
        FakeNetplay *f = self(u);
        f->log("launch_ack");
        ++f->acks;
        // Without this the next launch_ready would report the same match again.
        f->launch_ready_flag = false;
    }
    static bool launch_take(void *u, QuiNetplayMatch *out)
    {
        self(u)->log("launch_take");
        *out = self(u)->match;
        // Succeeds whatever the launch flag says, and may be repeated: match is copied, not
        // consumed.
        return true;
    }
    static bool local_address_get(void *u, int32_t i, QuiNetplayLocalAddress *out)
    {
        FakeNetplay *f = self(u);
        if (i < 0 || i >= int(f->addresses.size()))
            return false;
        *out = f->addresses[size_t(i)];
        return true;
    }
    static void member_kick(void *u, int32_t) { self(u)->log("member_kick"); }
    static const char *status_code(void *u)
    {
        self(u)->log("status_code");
        // The pointer refers to the string inside status, so it is good only until status changes,
        // status_clear included.
        return self(u)->status.c_str();
    }
    static void status_clear(void *u)
    {
        self(u)->log("status_clear");
        self(u)->status.clear();
    }
    static int32_t input_delay_get(void *u) { return self(u)->delay; }
    static void input_delay_set(void *u, int32_t d)
    {
        self(u)->log("input_delay_set");
        // Stored as given, with no range check, so a test sees the exact value the caller sent.
        self(u)->delay = d;
    }
    static bool rollback_get(void *u) { return self(u)->rollback; }
    static void rollback_set(void *u, bool on)
    {
        self(u)->log("rollback_set");
        self(u)->rollback = on;
    }
    static int32_t prediction_get(void *u) { return self(u)->prediction; }
    static void prediction_set(void *u, int32_t p)
    {
        self(u)->log("prediction_set");
        self(u)->prediction = p;
    }
    static void local_ready_set(void *u, bool ready)
    {
        self(u)->log("local_ready_set");
        self(u)->local_ready = ready;
    }
    static int32_t chat_send(void *u, const char *text)
    {
        FakeNetplay *f = self(u);
        f->log("chat_send");
        f->sent_chat = text;
        // The sent message shows up in the chat at once as a local one from "me", so chat_count
        // grows by one per send.
        f->add_chat("me", text, true);
        return 0;
    }
    static int32_t chat_count(void *u) { return int32_t(self(u)->chat.size()); }
    static bool chat_get(void *u, int32_t i, QuiNetplayChatMessage *out)
    {
        FakeNetplay *f = self(u);
        if (i < 0 || i >= int(f->chat.size()))
            return false;
        *out = f->chat[size_t(i)];
        return true;
    }
    static void blocked_ids_set(void *u, const char *ids)
    {
        self(u)->log("blocked_ids_set");
        // Replaces the earlier list as a whole and keeps the text unparsed; `ids` must not be
        // null.
        self(u)->blocked = ids;
    }
    static int32_t report_message(void *u, const char *, int32_t, const char *reason, const char *)
    {
        self(u)->log("report_message");
        // The reason is the only argument kept, and it is stored even when report_result is a
        // failure.
        self(u)->report_reason = reason;
        return self(u)->report_result;
    }
    static int32_t signin_state(void *u) { return self(u)->signin; }
    static const char *signed_in_name(void *u) { return self(u)->signed_name.c_str(); }
    static bool signin_available(void *) { return true; }
    static int32_t signin_start(void *u)
    {
        // Leaves signin and signed_name unchanged; the test moves them to play out the sign-in.
        self(u)->log("signin_start");
        return 0;
    }
    static void browser_switch(void *u, int32_t) { self(u)->log("browser_switch"); }

    QuiNetplayOps table()
    {
        QuiNetplayOps t{};
        // The table refers to this object, so the fake must outlive it and stay in place. A copy
        // of the fake needs its own table() call, or the slots keep working on the original.
        t.user = this;
        t.poll = poll;
        t.connect = connect;
        t.is_connected = is_connected;
        t.is_connecting = is_connecting;
        t.player_name_set = player_name_set;
        t.lobby_list_refresh = lobby_list_refresh;
        t.lobby_source_set = lobby_source_set;
        t.lobby_count = lobby_count;
        t.lobby_get = lobby_get;
        t.lobby_join = lobby_join;
        t.lobby_create = lobby_create;
        t.lobby_leave = lobby_leave;
        t.in_room = in_room;
        t.is_host = is_host;
        t.member_count = member_count;
        t.member_get = member_get;
        t.member_move = member_move;
        t.seat_take = seat_take;
        t.seat_swap_request = seat_swap_request;
        t.set_mods_ready = set_mods_ready;
        t.match_start = match_start;
        t.launch_ready = launch_ready;
        t.launch_ack = launch_ack;
        t.launch_take = launch_take;
        t.local_address_get = local_address_get;
        t.member_kick = member_kick;
        t.status_code = status_code;
        t.status_clear = status_clear;
        t.input_delay_get = input_delay_get;
        t.input_delay_set = input_delay_set;
        t.rollback_get = rollback_get;
        t.rollback_set = rollback_set;
        t.prediction_get = prediction_get;
        t.prediction_set = prediction_set;
        t.local_ready_set = local_ready_set;
        t.chat_send = chat_send;
        t.chat_count = chat_count;
        t.chat_get = chat_get;
        t.blocked_ids_set = blocked_ids_set;
        t.report_message = report_message;
        t.signin_state = signin_state;
        t.signed_in_name = signed_in_name;
        t.signin_available = signin_available;
        t.signin_start = signin_start;
        // Both slots share one function, so the log shows "browser_switch" for either and cannot
        // tell them apart.
        t.browser_switch_a = browser_switch;
        t.browser_switch_b = browser_switch;
        return t;
    }
};

} // namespace qui_test
