// The netplay launch hand-over: the NES host's refusal without a window, the
// refusals of a host with a netplay table, the status file and what may be read.
#include "launcher_harness.h"

#include "launcher/services/netplay_handoff.h"
#include "../support/scratch.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using qui_test::Host;

// Replaces the file's whole content with exactly these bytes. An empty vector leaves an empty
// file, which the "empty" record case depends on.
void write_at(const std::string &path, const std::vector<uint8_t> &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void write_text_at(const std::string &path, const std::string &text)
{
    write_at(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// A host's netplay operations that answer as the test sets them.
struct StubNetplay {
    // Zero means the record was accepted; any other value is a refusal, and the tests use both 1
    // and 3.
    int accept_result = 0;
    std::string accept_error;
    bool take_result = true;
    // Starts zeroed, so enabled is 0 and the match does not count as settled until a test sets it.
    QuiNetplayMatch match{};
    const char *status = nullptr;
    std::string seen_record;
    int acks = 0;

    static StubNetplay *self(void *u) { return static_cast<StubNetplay *>(u); }
    static int32_t accept(void *u, const char *record, char *err, int32_t size)
    {
        // Keeps a copy of the text for later checks; if it is still empty after a run, the
        // hand-over refused before it asked the host.
        self(u)->seen_record = record;
        snprintf(err, static_cast<size_t>(size), "%s", self(u)->accept_error.c_str());
        return self(u)->accept_result;
    }
    // The match is handed out even when the result is false, so a test can tell whether a failed
    // take leaks into the settings.
    static bool take(void *u, QuiNetplayMatch *out)
    {
        *out = self(u)->match;
        return self(u)->take_result;
    }
    static void ack(void *u) { ++self(u)->acks; }
    static const char *status_code(void *u) { return self(u)->status; }

    QuiNetplayOps table(bool with_status)
    {
        QuiNetplayOps t{};
        t.user = this;
        t.launch_record_accept = accept;
        t.launch_take = take;
        t.launch_ack = ack;
        // Without this the slot stays null, like that of a host that reports no status codes.
        if (with_status)
            t.status_code = status_code;
        return t;
    }
};

// Returning 0 is the refusal that leads to the "mods could not be cleared" reason.
int32_t online_refused(void *, const char *) { return 0; }

class HandoffTest : public ::testing::Test {
protected:
    Host host;
    TestScratch scratch{"qui_handoff_"};
    // Members are initialised in the order they are declared, so `scratch` must stay above this
    // line.
    std::string record = scratch.path("match.rec");

    // The environment belongs to the whole process, so a variable left set would send later tests
    // into the hand-over.
    void TearDown() override { unsetenv("QUARN_NETPLAY_LAUNCH"); }

    std::string status() const { return Host::read_text(record + ".status"); }

    // Runs the hand-over as the launcher entry does; returns the handled flag.
    bool run(int *result, std::string *err_text = nullptr, char *out = nullptr, size_t out_size = 0)
    {
        // Set anew on each run, so that a test which loops over cases does not depend on what the
        // last hand-over left in the variable.
        setenv("QUARN_NETPLAY_LAUNCH", record.c_str(), 1);
        testing::internal::CaptureStderr();
        const bool handled = qui_netplay_handoff(&host.live, &host.config, "/games/x.nes", out, out_size, result);
        const std::string e = testing::internal::GetCapturedStderr();
        if (err_text)
            *err_text = e;
        return handled;
    }
};

TEST_F(HandoffTest, WithoutTheVariableTheVisitGoesOn)
{
    unsetenv("QUARN_NETPLAY_LAUNCH");
    // The value 7 is neither of the results a hand-over gives, 0 or 1, so finding it unchanged
    // shows that nothing was written. An empty variable has to behave like a missing one.
    int result = 7;
    EXPECT_FALSE(qui_netplay_handoff(&host.live, &host.config, nullptr, nullptr, 0, &result));
    setenv("QUARN_NETPLAY_LAUNCH", "", 1);
    EXPECT_FALSE(qui_netplay_handoff(&host.live, &host.config, nullptr, nullptr, 0, &result));
    EXPECT_EQ(result, 7);
}

TEST_F(HandoffTest, NesLauncherEntryRefusesWithoutAWindow)
{
    write_text_at(record, "{\"lobby\":1}");
    setenv("QUARN_NETPLAY_LAUNCH", record.c_str(), 1);
    // Any window would need a display: with none the refusal must come first.
    unsetenv("DISPLAY");
    char out[64] = "untouched";
    testing::internal::CaptureStderr();
    const QuiRunResult r =
        qui_run_standalone("Vorthune", &host.live, &host.config, host.dir.c_str(), nullptr, out, sizeof out);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r, QUI_RUN_CLOSED);
    const std::string why = "this build of the game cannot start a match it did not negotiate itself; update the game";
    EXPECT_NE(err.find("netplay handoff: " + why + "\n"), std::string::npos) << err;
    EXPECT_EQ(status(), "{\"ok\":false,\"why\":\"" + why + "\"}\n");
    EXPECT_STREQ(out, "untouched");
    // The variable is spent: the next visit is an ordinary one.
    const char *env = getenv("QUARN_NETPLAY_LAUNCH");
    // Spent means set to an empty text, not removed; the hand-over treats that as no launch at
    // all.
    ASSERT_NE(env, nullptr);
    EXPECT_STREQ(env, "");
}

TEST_F(HandoffTest, RecordThatIsNoRegularFileIsRefused)
{
    StubNetplay stub;
    QuiNetplayOps ops = stub.table(true);
    host.config.netplay = &ops;
    // The link case points at this perfectly good record, so its refusal can only come from the
    // link and not from the content.
    const std::string target = scratch.path("real.rec");
    write_text_at(target, "{\"lobby\":1}");
    struct Case {
        const char *what;
        std::function<void()> make;
        std::string reason;
    } cases[] = {
        {"missing", [] {}, "cannot read the launch record " + record},
        {"folder", [&] { std::filesystem::create_directory(record); }, "cannot read the launch record " + record},
        {"link", [&] { ASSERT_EQ(symlink(target.c_str(), record.c_str()), 0); },
         "cannot read the launch record " + record},
        {"fifo", [&] { ASSERT_EQ(mkfifo(record.c_str(), 0600), 0); }, "cannot read the launch record " + record},
        {"empty", [&] { write_text_at(record, ""); }, "the launch record " + record + " is empty or too large"},
        {"too large", [&] { write_at(record, std::vector<uint8_t>(4194305, 'x')); },
         "the launch record " + record + " is empty or too large"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ec;
        // Each case needs the path vacant, because creating a folder, link or pipe fails where
        // something exists. For a link, remove_all deletes the link and not its target.
        std::filesystem::remove_all(record, ec);
        // The old status goes too, so the text checked below must come from this run.
        std::filesystem::remove(record + ".status", ec);
        c.make();
        int result = 0;
        std::string err;
        EXPECT_TRUE(run(&result, &err));
        EXPECT_EQ(result, 1);
        EXPECT_EQ(err, "netplay handoff: " + c.reason + "\n");
        EXPECT_EQ(status(), "{\"ok\":false,\"why\":\"" + c.reason + "\"}\n");
        EXPECT_TRUE(stub.seen_record.empty());
        EXPECT_EQ(stub.acks, 0);
    }
    // The link's target was never touched.
    EXPECT_EQ(Host::read_text(target), "{\"lobby\":1}");
}

TEST_F(HandoffTest, RefusalsOfTheNetplayOperations)
{
    // The cases follow the hand-over through its stages: accept, take, the enabled flag, then the
    // mods. In the reason, quotes and backslashes are escaped and the line break becomes a space,
    // which keeps the status a single line of JSON. A missing slot or an empty code drops the ":
    // code" ending.
    struct Case {
        const char *what;
        int accept_result;
        const char *accept_error;
        bool take_result;
        int enabled;
        bool with_status;
        const char *status;
        bool mods_refuse;
        const char *reason;
    } cases[] = {
        {"refused with text", 1, "bad \"key\" \\ here\nnext", true, 1, true, nullptr, false,
         "bad \\\"key\\\" \\\\ here next"},
        {"refused silently", 3, "", true, 1, true, nullptr, false, "the game refused the launch record"},
        {"take fails with code", 0, "", false, 1, true, "relay_unavailable", false,
         "the game could not settle the match: relay_unavailable"},
        {"not enabled, no status slot", 0, "", true, 0, false, nullptr, false, "the game could not settle the match"},
        {"empty status code", 0, "", false, 1, true, "", false, "the game could not settle the match"},
        {"mods not cleared", 0, "", true, 1, true, nullptr, true, "the game's mods could not be cleared for the match"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        StubNetplay stub;
        stub.accept_result = c.accept_result;
        stub.accept_error = c.accept_error;
        stub.take_result = c.take_result;
        stub.match.enabled = c.enabled;
        stub.status = c.status;
        QuiNetplayOps ops = stub.table(c.with_status);
        host.config.netplay = &ops;
        host.provider.prepare_online = c.mods_refuse ? online_refused : nullptr;
        write_text_at(record, "launch-record");
        // Cleared for each case, so an enabled match found afterwards could only have come from
        // this run.
        memset(&host.live.netplay_match, 0, sizeof host.live.netplay_match);
        int result = 0;
        EXPECT_TRUE(run(&result));
        EXPECT_EQ(result, 1);
        EXPECT_EQ(stub.seen_record, "launch-record");
        EXPECT_EQ(status(), std::string("{\"ok\":false,\"why\":\"") + c.reason + "\"}\n");
        // Matters most where take fails or the mods refuse: the stub did hand out an enabled
        // match, and it must not reach the settings.
        EXPECT_EQ(host.live.netplay_match.enabled, 0);
        EXPECT_EQ(stub.acks, 0);
    }
}

TEST_F(HandoffTest, AcceptedMatchGoesIntoTheSettings)
{
    StubNetplay stub;
    stub.match.enabled = 1;
    stub.match.local_slot = 2;
    stub.match.session_id = 4242;
    stub.match.input_delay_frames = 3;
    snprintf(reinterpret_cast<char *>(stub.match.host_data), sizeof stub.match.host_data, "peer");
    QuiNetplayOps ops = stub.table(true);
    host.config.netplay = &ops;
    write_text_at(record, "rec");
    // A stale status file is replaced, not appended to.
    write_text_at(record + ".status", "old old old old old old old");
    // Starts at the refusal value, so the 0 below must have been written by the hand-over.
    int result = 1;
    std::string err;
    char out[256] = "";
    EXPECT_TRUE(run(&result, &err, out, sizeof out));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(err, "netplay handoff: " + record + " -> session 4242, slot 2\n");
    EXPECT_EQ(status(), "{\"ok\":true}\n");
    EXPECT_EQ(stub.acks, 1);
    // Compares the whole structure byte for byte, so the input delay and the host data must arrive
    // too, not just the session and slot named in the message.
    EXPECT_EQ(memcmp(&host.live.netplay_match, &stub.match, sizeof stub.match), 0);
    EXPECT_STREQ(out, "/games/x.nes");
}

TEST_F(HandoffTest, StatusIsNotWrittenThroughALinkOrIntoAFolder)
{
    const std::string victim = scratch.path("victim.txt");
    write_text_at(victim, "keep");
    // A writer that followed the link would overwrite the victim file; its text must survive.
    ASSERT_EQ(symlink(victim.c_str(), (record + ".status").c_str()), 0);
    qui_netplay_write_status(record.c_str(), true, nullptr);
    EXPECT_EQ(Host::read_text(victim), "keep");
    const std::string other = scratch.path("other.rec");
    std::filesystem::create_directory(other + ".status");
    qui_netplay_write_status(other.c_str(), false, "x");
    EXPECT_TRUE(std::filesystem::is_directory(other + ".status"));
    // With no record name there is no place for a status, so these two calls only have to return.
    qui_netplay_write_status(nullptr, true, nullptr);
    qui_netplay_write_status("", true, nullptr);
}

} // namespace
