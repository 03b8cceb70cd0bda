// The achievements link against a companion of the test's own: the hello, a
// list with broken definitions, unlocks, progress and leaderboards from the
// rules evaluated on test memory, peeks, framing of incoming lines, the ring
// across a reconnect, refused companions, and the test mode.
#include "companion.h"
#include "test_files.h"

#include "runtime/achievements.h"
#include "runtime/achievements_internal.h"

#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

// Stands in for the console's memory. The tests write to it directly and the link sees the change
// through read_memory when a frame evaluates its rules or a peek arrives. It is global, so SetUp
// zeroes it to keep one test's values from meeting another test's conditions.
uint8_t g_memory[0x100];

// The reader handed to ql_ach_init. It stops at the end of g_memory and returns how many bytes it
// copied, so a request for 4 bytes at $FE gives 2 and one that starts at $100 gives 0.
uint32_t read_memory(uint32_t address, uint8_t *buffer, uint32_t count, void *)
{
    uint32_t n = 0;
    for (; n < count && address + n < sizeof g_memory; ++n)
        buffer[n] = g_memory[address + n];
    return n;
}

// Gives each test a private folder with a socket path in it and a link set up through the
// environment. The ql_ach functions take no handle, so the link is one per process and each test
// has to leave it shut down for the next.
class AchievementsLink : public ::testing::Test {
  protected:
    PrivateFolder folder;
    // Built from folder.path, so it must stay declared after folder: members are initialised in
    // declaration order.
    std::string socket_path = folder.path + "/session";

    // The variables must be in place before a test calls ql_ach_init. QL_ACH_TEST is removed so
    // that a value from the caller's shell cannot switch on the test mode, and the game set here
    // is the "g" and "v" that the hello lines carry.
    void SetUp() override
    {
        std::memset(g_memory, 0, sizeof g_memory);
        unsetenv("QL_ACH_TEST");
        setenv("QL_SESSION", socket_path.c_str(), 1);
        ql_ach_set_game("g", "v");
    }
    // Runs after the test body has returned, so a Companion local to the test is already destroyed
    // when the link shuts down. The variables are cleared because the environment outlives the
    // test within the process.
    void TearDown() override
    {
        ql_ach_shutdown();
        unsetenv("QL_SESSION");
        unsetenv("QL_ACH_TEST");
        unsetenv("QL_ACH_TEST_LOG");
    }
    // Sends in pieces with a frame after each, as a companion's writes meet the game's reads.
    static void send_pumping(Companion &c, const std::string &text)
    {
        // The last piece is simply shorter, since substr stops at the end of the text: 200000
        // bytes go out as 24 pieces of 8192 and one of 3392.
        for (size_t at = 0; at < text.size(); at += 8192) {
            c.send(text.substr(at, 8192));
            ql_ach_frame();
        }
    }
    // Runs frames until the companion has a line, at most `frames` of them.
    static std::string frames_until_line(Companion &c, int frames)
    {
        for (int i = 0; i < frames; ++i) {
            ql_ach_frame();
            std::string l = c.line(20);
            if (!l.empty())
                return l;
        }
        return "";
    }
};

// Each entry takes a different path through the list parser. Rules 1 and 4 and boards 7 and 8 are
// the ones that end up running. Board 7 packs its four parts into one "mem" string, while board 8
// gives them as separate fields. The trailing newline is part of the message, as the link reads
// line by line.
const char k_list[] =
    R"({"t":"list","achievements":[)"
    R"({"id":1,"trigger":"0xH0010=5"},)"
    R"({"id":2,"trigger":"this is no rule"},)"
    R"({"id":3,"trigger":"0xH0010=6"},)"
    R"({"id":4,"trigger":"M:0xH0011=10"},)"
    R"({"id":5,"trigger":""},{"trigger":"0xH0010=1"}],)"
    R"("unlocked":[3],)"
    R"("leaderboards":[)"
    R"({"id":7,"mem":"STA:0xH0012=1::CAN:0xH0012=3::SUB:0xH0012=2::VAL:0xH0013"},)"
    R"({"id":8,"start":"0xH0014=1","cancel":"0=1","submit":"0xH0014=2","value":"0xH0015"},)"
    R"({"id":9,"mem":"nonsense"},)"
    R"({"id":10,"start":"0=1","cancel":"0=1"}],)"
    R"("rich_presence":"Display:\nIn the test"})"
    "\n";

}  // namespace

// The steps share one link and one memory, so their order matters: each starts from the rules
// already unlocked and the bytes left by the step before.
TEST_F(AchievementsLink, HelloListRulesAndPeeks)
{
    // The companion must be listening before ql_ach_init, which returns true only when it finds
    // one at once; LinesWaitForACompanionThatComesLater shows the false case.
    Companion c(socket_path);
    ASSERT_TRUE(ql_ach_init("NES", read_memory, nullptr));
    ASSERT_TRUE(c.accept_within(1000));
    // "memory" is true because a reader was passed to ql_ach_init; with a null reader the hello
    // says false.
    EXPECT_EQ(c.line(), R"({"t":"hello","sdk":1,"console":"NES","memory":true,"game":"g","version":"v"})");

    c.send(k_list);
    // The list is read during a frame, so the first reply needs frames to run. The replies after
    // it come from the same list and are read without further frames.
    EXPECT_EQ(frames_until_line(c, 50), R"({"t":"broken","id":2,"why":"rule didn't parse"})");
    EXPECT_EQ(c.line(), R"({"t":"broken","board":9,"why":"leaderboard didn't parse"})");
    // Achievement 3 is unlocked already, 5 has no trigger, the last no id; board 10 lacks two parts.
    EXPECT_EQ(c.line(), R"({"t":"list_ok","rules":2,"boards":2,"presence":true})");

    // The rules ran on the frames above with the memory at 0; now one holds.
    g_memory[0x10] = 5;
    ql_ach_frame();
    std::string unlock = c.line();
    // Only the start of the line is compared, because the frame number that follows depends on how
    // many frames the waits above took.
    EXPECT_EQ(unlock.rfind(R"({"t":"unlock","id":1,"frame":)", 0), 0u) << unlock;
    // The value goes from 5 to 0 and back to 5, so the condition becomes true afresh. A rule that
    // was still active would unlock a second time here.
    g_memory[0x10] = 0;
    ql_ach_frame();
    g_memory[0x10] = 5;
    ql_ach_frame();
    EXPECT_EQ(c.line(50), "") << "an unlocked achievement is no longer evaluated";

    // The M: prefix makes the condition a measured one, so 4 out of a target of 10 is reported as
    // progress while the achievement stays locked.
    g_memory[0x11] = 4;
    ql_ach_frame();
    EXPECT_EQ(c.line(), R"({"t":"progress","id":4,"value":4,"target":10})");

    g_memory[0x12] = 1;
    ql_ach_frame();
    std::string start = c.line();
    EXPECT_EQ(start.rfind(R"({"t":"lboard_start","id":7,"frame":)", 0), 0u) << start;
    // The score is stored before the submit byte and both before the frame, so the frame that sees
    // $12 = 2 reads 42 from $13. The byte goes straight from 1 to 2 and never holds 3, which would
    // cancel the attempt.
    g_memory[0x13] = 42;
    g_memory[0x12] = 2;
    ql_ach_frame();
    std::string board = c.line();
    EXPECT_EQ(board.rfind(R"({"t":"lboard","id":7,"value":42,"frame":)", 0), 0u) << board;

    // Peeks: the size is capped at 256, the seq goes before the hex.
    for (int i = 0; i < 0x100; ++i)
        g_memory[i] = uint8_t(i);
    // After the fill each byte equals its own address, so 3 bytes from address 16 read 10 11 12.
    // The fill also meets none of the conditions still active ($11 holds 17, not 10, and $14 holds
    // 20, not 1), so only peek answers are expected from here.
    c.send(R"({"t":"peek","address":16,"size":3})" "\n");
    EXPECT_EQ(frames_until_line(c, 20), R"({"t":"mem","hex":"101112"})");
    c.send(R"({"t":"peek","address":0,"size":1000,"seq":7})" "\n");
    std::string mem = frames_until_line(c, 20);
    std::string hex;
    // The 1000 bytes asked for are cut to 256, which is 512 hex digits. The buffer of 3 holds two
    // digits and the terminator.
    for (int i = 0; i < 256; ++i) {
        char b[3];
        std::snprintf(b, sizeof b, "%02x", i);
        hex += b;
    }
    EXPECT_EQ(mem, R"({"t":"mem","seq":7,"hex":")" + hex + R"("})");
    // An address that is not a number still gets an answer, with empty hex, so the companion is
    // not left waiting.
    c.send(R"({"t":"peek","address":"x"})" "\n");
    EXPECT_EQ(frames_until_line(c, 20), R"({"t":"mem","hex":""})");

    // Two messages in one read, one message over two reads, and lines that are
    // not messages: each message is handled exactly once.
    c.send(R"({"t":"peek","address":1,"size":1,"seq":1})" "\n" R"({"t":"peek","address":2,"size":1,"seq":2})" "\n"
           "not json\n[1,2]\n" R"({"t":5})" "\n" R"({"t":"quiet"})" "\n" R"({"t":"peek","addr)");
    EXPECT_EQ(frames_until_line(c, 20), R"({"t":"mem","seq":1,"hex":"01"})");
    EXPECT_EQ(c.line(), R"({"t":"mem","seq":2,"hex":"02"})");
    // Completes the peek whose first half ended the previous send. The link must have kept that
    // half across the frames in between for the answer with seq 3 to appear.
    c.send(R"(ess":3,"size":1,"seq":3})" "\n");
    EXPECT_EQ(frames_until_line(c, 20), R"({"t":"mem","seq":3,"hex":"03"})");
    EXPECT_EQ(c.line(50), "");

    // The game's own messages.
    ql_ach_event("stage1_clear");
    // No frame runs between these calls and the reads, so the calls themselves must write to a
    // connected companion.
    std::string event = c.line();
    EXPECT_EQ(event.rfind(R"({"t":"event","name":"stage1_clear","frame":)", 0), 0u) << event;
    ql_ach_leaderboard(1, 123450);
    EXPECT_EQ(c.line().rfind(R"({"t":"lboard","id":1,"value":123450,"frame":)", 0), 0u);
    ql_ach_presence("At the title screen");
    ql_ach_presence("At the title screen");  // unchanged: not sent again
    ql_ach_casual(nullptr);
    // Had the repeated presence been sent, it would arrive here in place of the casual line. A
    // null reason is sent as an empty string.
    EXPECT_EQ(c.line(), R"({"t":"presence","text":"At the title screen"})");
    EXPECT_EQ(c.line(), R"({"t":"casual","reason":""})");
}

TEST_F(AchievementsLink, OverlongLineIsDroppedWithAMessage)
{
    Companion c(socket_path);
    ASSERT_TRUE(ql_ach_init("NES", read_memory, nullptr));
    ASSERT_TRUE(c.accept_within(1000));
    // Takes the hello off the socket so that the next line read is the peek's answer.
    c.line();
    g_memory[4] = 0xAB;
    CapturedStream err(stderr);
    // A peek padded with blanks past the receive buffer, then one that fits.
    std::string huge = R"({"t":"peek","address":4,"size":1,)" + std::string(300000, ' ') + R"("seq":1})" "\n";
    // The first 200000 bytes still fit under the limit of 262144; the line passes it during the
    // second call. Its remainder, up to the newline, must be discarded as well, and the peek
    // behind that newline must still be answered.
    send_pumping(c, huge.substr(0, 200000));
    send_pumping(c, huge.substr(200000) + R"({"t":"peek","address":4,"size":1,"seq":2})" "\n");
    std::string answer = frames_until_line(c, 50);
    // One message is expected for the whole line, not one for each read that brought more of it.
    EXPECT_EQ(err.finish(), "[Quarn Achievements] dropped a received line longer than 262144 bytes\n");
    EXPECT_EQ(answer, R"({"t":"mem","seq":2,"hex":"ab"})");
}

// A companion that is away: transient lines are dropped, the rest wait (at
// most 4096), and the first line a returning companion reads is the hello.
TEST_F(AchievementsLink, LinesWaitForACompanionThatComesLater)
{
    // The result is false because nobody is listening, but the link stays active: it queues what
    // follows and keeps trying to connect.
    EXPECT_FALSE(ql_ach_init("", nullptr, nullptr));
    ql_ach_presence("lost");  // transient
    for (int i = 0; i < 5000; ++i) {
        std::string name = std::to_string(i);
        name.insert(name.begin(), 'e');
        ql_ach_event(name.c_str());
    }
    ql_ach_frame();

    Companion c(socket_path);
    std::string first;
    // The loop has to outlast the reconnect interval. It accepts until there is a connection and
    // only then starts reading lines.
    for (int i = 0; i < 300 && first.empty(); ++i) {  // reconnects every 2 s
        ql_ach_frame();
        if (c.conn < 0)
            c.accept_within(10);
        if (c.conn >= 0)
            first = c.line(10);
    }
    EXPECT_EQ(first, R"({"t":"hello","sdk":1,"console":"","memory":false,"game":"g","version":"v"})");
    // The ring held 4096 lines; the hello took the newest one's place. The
    // pump writes what the socket takes and the rest on later frames.
    auto next = [&] {
        for (int k = 0; k < 200; ++k) {
            std::string l = c.line(5);
            if (!l.empty())
                return l;
            ql_ach_frame();
        }
        return std::string();
    };
    // Events e0 to e4095 fill the 4096 places and the later ones are refused. The hello then
    // replaces e4095, so e0 to e4094 arrive, which is 4095 lines.
    for (int i = 0; i < 4095; ++i) {
        std::string l = next();
        // The closing quote belongs to the prefix; without it the check for e1 would also accept
        // e10.
        ASSERT_EQ(l.rfind(R"({"t":"event","name":"e)" + std::to_string(i) + "\"", 0), 0u) << i << ": " << l;
    }
    ql_ach_frame();
    EXPECT_EQ(c.line(100), "") << "the 4096th event and later ones were dropped";

    // The companion goes away and the pipe is noticed closed; it returns.
    c.hang_up();
    for (int i = 0; i < 5; ++i)
        ql_ach_frame();
    ql_ach_event("while away");
    ql_ach_presence("away");
    // The link reconnects only while frames run, so the wait has to drive them itself.
    ASSERT_TRUE([&] {
        for (int i = 0; i < 300; ++i) {
            ql_ach_frame();
            if (c.accept_within(10))
                return true;
        }
        return false;
    }());
    EXPECT_EQ(c.line(), R"({"t":"hello","sdk":1,"console":"","memory":false,"game":"g","version":"v"})");
    // The event sent while the companion was away was kept and follows the hello. The presence
    // "away" was dropped, as the next line read is already "back".
    EXPECT_EQ(c.line().rfind(R"({"t":"event","name":"while away")", 0), 0u);
    ql_ach_presence("back");
    EXPECT_EQ(c.line(), R"({"t":"presence","text":"back"})");
}

TEST_F(AchievementsLink, SessionNameWithoutAFolderLivesInTheRuntimeFolder)
{
    setenv("XDG_RUNTIME_DIR", folder.path.c_str(), 1);
    // Without a slash the value is a bare name, which the link looks up under XDG_RUNTIME_DIR,
    // here the test's own folder.
    setenv("QL_SESSION", "abc", 1);
    Companion c(folder.path + "/abc");
    EXPECT_TRUE(ql_ach_init("", nullptr, nullptr));
    EXPECT_TRUE(c.accept_within(1000));
    // TearDown does not clear this variable. The checks above are EXPECT, which carry on after a
    // failure, so this line is reached either way.
    unsetenv("XDG_RUNTIME_DIR");
}

TEST_F(AchievementsLink, CompanionInAFolderOthersCanWriteIsRefused)
{
    chmod(folder.path.c_str(), 0777);
    Companion c(socket_path);
    CapturedStream err(stderr);
    EXPECT_FALSE(ql_ach_init("", nullptr, nullptr));
    EXPECT_EQ(err.finish(), "[Quarn Achievements] refused the companion at " + socket_path + ": its folder " +
                                folder.path + " can be written by other users (mode 0777)\n");
    // Nothing reached the listening socket, so the folder was judged before a connection was made.
    EXPECT_FALSE(c.accept_within(50));
}

// A private folder (mode 0700) of another user is refused for what it is: its owner.
TEST_F(AchievementsLink, CompanionInAnotherUsersFolderIsRefusedNamingTheOwner)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give the folder to another user";
    Companion c(socket_path);
    // Mode 0700 passes the check on other users' write access, which leaves the owner as the only
    // ground for refusal.
    ASSERT_EQ(chmod(folder.path.c_str(), 0700), 0);
    ASSERT_EQ(chown(folder.path.c_str(), 65534, 65534), 0);
    CapturedStream err(stderr);
    EXPECT_FALSE(ql_ach_init("", nullptr, nullptr));
    EXPECT_EQ(err.finish(), "[Quarn Achievements] refused the companion at " + socket_path + ": its folder " +
                                folder.path + " belongs to user 65534, not to user 0\n");
    EXPECT_FALSE(c.accept_within(50));
    ASSERT_EQ(chown(folder.path.c_str(), 0, 0), 0);
}

// The listening socket is made here and handed to a child that drops to
// another user before it listens: the kernel then names that user as the peer.
TEST_F(AchievementsLink, CompanionOfAnotherUserIsRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run a companion as another user";
    Companion c(socket_path, false);
    // The child writes a byte here once it is listening. Without that wait ql_ach_init could run
    // too early and fail because nobody listens, instead of refusing the user.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t pid = fork();
    if (pid == 0) {
        // The group is changed first, because a process that has given up root may no longer
        // change it. The child leaves through _exit so that it does not run the test program's
        // exit handlers.
        if (setgid(65534) != 0 || setuid(65534) != 0 || listen(c.listen_fd, 4) != 0)
            _exit(1);
        char b = 1;
        (void)!write(ready[1], &b, 1);
        // Accepts whatever comes, then waits to be ended.
        int conn = accept(c.listen_fd, nullptr, nullptr);
        sleep(10);
        if (conn >= 0)
            close(conn);
        _exit(0);
    }
    char b = 0;
    ASSERT_EQ(read(ready[0], &b, 1), 1);
    CapturedStream err(stderr);
    EXPECT_FALSE(ql_ach_init("", nullptr, nullptr));
    // Sent after the refusal to check that the link stays quiet: the captured text must hold the
    // refusal and nothing more.
    ql_ach_event("not for them");
    // The text is saved now and compared only after the child is ended and the pipe closed, so a
    // mismatch leaves no process behind.
    std::string text = err.finish();
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
    EXPECT_EQ(text, "[Quarn Achievements] refused the companion at " + socket_path +
                        ": it runs as user 65534, not as user 0\n");
}

// This test does not use the fixture, so it sets and clears its environment itself. Every line is
// expected twice: plain in the log file, and with a prefix on stderr.
TEST(AchievementsTestMode, LinesForEveryMessage)
{
    unsetenv("QL_SESSION");
    std::string log = scratch_path("ach.log");
    // Achievement 11 has both an event and a memory rule, 12 has a broken rule and board 3 a
    // broken definition. The summary therefore counts 2 achievements, since a broken one stays on
    // the list, but 1 running rule and 0 boards.
    std::string list = write_text_file(
        "list.json", R"({"achievements":[{"id":11,"title":"First blood","event":"stage1_clear","trigger":"0xH0001=1"},)"
                     R"({"id":12,"title":"Broken","trigger":"no rule"}],"leaderboards":[{"id":3,"mem":"bad"}]})");
    setenv("QL_ACH_TEST", list.c_str(), 1);
    setenv("QL_ACH_TEST_LOG", log.c_str(), 1);
    CapturedStream err(stderr);
    EXPECT_FALSE(ql_ach_init("NES", nullptr, nullptr));
    ql_ach_event("stage1_clear");
    ql_ach_event("stage9_clear");
    ql_ach_leaderboard(1, 5000);
    ql_ach_presence("Stage 1 of 6, 3 lives left");
    ql_ach_save_loaded();
    ql_ach_casual("save_state");
    ql_ach_shutdown();
    const std::string expected =
        "Test Mode: no launcher, every unlock is written here (console \"NES\", no memory reader)\n"
        "PROBLEM: achievement #12: rule didn't parse\n"
        "PROBLEM: leaderboard #3: leaderboard didn't parse\n"
        "List: 2 achievements, memory rules running: 1, leaderboards: 0\n"
        "Unlocked #11 \"First blood\" from event \"stage1_clear\"\n"
        "PROBLEM: event \"stage9_clear\" isn't on your list, so it unlocks nothing. Check the spelling.\n"
        "Leaderboard #1: 5000\n"
        "Now playing: Stage 1 of 6, 3 lives left\n"
        "Save loaded: unlocks in the next few seconds count as Casual\n"
        "From now on unlocks count as Casual (save_state)\n"
        "Test Mode: game closed\n";
    EXPECT_EQ(read_file(log), expected);
    std::string prefixed, rest = expected;
    // Builds the stderr text from the log text by taking one line at a time off the front of rest,
    // newline included, and putting the prefix before it.
    for (size_t nl; (nl = rest.find('\n')) != std::string::npos; rest.erase(0, nl + 1))
        prefixed += "[Quarn Achievements] " + rest.substr(0, nl + 1);
    EXPECT_EQ(err.finish(), prefixed);

    // A list that cannot be read, and the plain switch.
    setenv("QL_ACH_TEST", (list + ".missing").c_str(), 1);
    EXPECT_FALSE(ql_ach_init("", nullptr, nullptr));
    ql_ach_event("stage1_clear");
    ql_ach_shutdown();
    // The log starts afresh with each ql_ach_init, so only this run's lines are in it. With no
    // list loaded there is nothing to check a name against, and the event is written without a
    // PROBLEM line.
    EXPECT_EQ(read_file(log), "Test Mode: no launcher, every unlock is written here (console \"\", no memory reader)\n"
                              "PROBLEM: couldn't read the list at " + list + ".missing: No such file or directory\n"
                              "Event \"stage1_clear\"\n"
                              "Test Mode: game closed\n");
    // "1" is a plain switch and not the path of a list, so no complaint about an unreadable file
    // appears.
    setenv("QL_ACH_TEST", "1", 1);
    ql_ach_init("", nullptr, nullptr);
    ql_ach_event("stage1_clear");
    ql_ach_shutdown();
    EXPECT_EQ(read_file(log), "Test Mode: no launcher, every unlock is written here (console \"\", no memory reader)\n"
                              "Event \"stage1_clear\"\n"
                              "Test Mode: game closed\n");
    // "0" turns the test mode off, and with no session set either, the same calls must print
    // nothing.
    setenv("QL_ACH_TEST", "0", 1);
    CapturedStream quiet(stderr);
    ql_ach_init("", nullptr, nullptr);
    ql_ach_event("stage1_clear");
    ql_ach_shutdown();
    EXPECT_EQ(quiet.finish(), "");
    unsetenv("QL_ACH_TEST");
    unsetenv("QL_ACH_TEST_LOG");
}

// Where the link finds value terms, and the longest one it lets through.
TEST(AchievementsDefinitions, ValueTermsLongerThanTheBoundAreRefused)
{
    // One text exactly at the bound and one a single character past it, so the cases fix the limit
    // as inclusive.
    const std::string ok(k_ach_value_term_max, '1'), over(k_ach_value_term_max + 1, '1');
    // Three short valid triggers, so that in the cases that use it only the value part can decide
    // the result.
    const std::string sta = "STA:0=1::CAN:0=1::SUB:0=1::";
    // The bound applies to each term, not to the whole value: three terms at the bound joined by _
    // and $ pass although together they are over three times as long. A carriage return does not
    // split, so two such texts around it count as one term of twice the bound plus one and are
    // refused.
    const struct {
        const char *what;
        std::string text;
        bool presence, safe;
    } cases[] = {
        {"value at the bound", sta + "VAL:" + ok, false, true},
        {"value past the bound", sta + "VAL:" + over, false, false},
        {"lower-case key", sta + "val:" + over, false, false},
        {"progress value", sta + "PRO:" + over + "::VAL:0xH01", false, false},
        {"value before the triggers", "VAL:" + over + "::" + sta, false, false},
        {"terms split at _ and $", sta + "VAL:" + ok + "_" + ok + "$" + ok, false, true},
        {"long term after a short one", sta + "VAL:0xH01_" + over, false, false},
        {"the value ends at ::", sta + "VAL:" + ok + "::" + ok, false, true},
        {"long triggers are not values", "STA:" + over + "::CAN:0=1::SUB:0=1::VAL:0xH01", false, true},
        {"macro argument at the bound", "Lookup:L\n0=a\n\nDisplay:\n@L(" + ok + ")", true, true},
        {"macro argument past the bound", "Lookup:L\n0=a\n\nDisplay:\n@L(" + over + ")", true, false},
        {"unclosed argument", "Display:\n@L(" + over, true, false},
        {"argument ends at the line", "Display:\n@L(" + ok + "\n" + over, true, true},
        {"second macro of a line", "Display:\n@L(0xH01) and @F(" + over + ")", true, false},
        {"carriage return is no end", "Display:\n@L(" + ok + "\r" + ok + ")", true, false},
        {"terms of an argument", "Display:\n@L(" + ok + "_" + ok + ")", true, true},
        {"plain display text", "Display:\n" + over + over, true, true},
    };
    // presence selects the check: rich presence text is searched for macro arguments, leaderboard
    // text for its value parts.
    for (const auto &c : cases) {
        bool safe = c.presence ? ql_ach_presence_safe(c.text.c_str()) : ql_ach_leaderboard_safe(c.text.c_str());
        EXPECT_EQ(safe, c.safe) << c.what;
    }
}
