// The game module and the achievements link in the real program: its switches
// on the command line, the link's test mode, and a companion of the test's own
// talking the JSON protocol with the running game. The module acts on the game's
// image only: these runs use the runner translated from the game's fixture image,
// which knows that image as the game's; the demo on the plain program feeds nothing.
#include "companion.h"
#include "run_program.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

const std::string k_game_runner = VORTHUNE_GAME_RUNNER;
const std::string k_game_image = VORTHUNE_GAME_IMAGE;

// Runs the program with the given environment on top of the test's own.
ProgramRun run_with_env(const std::vector<std::pair<std::string, std::string>> &env,
                        const std::vector<std::string> &args, const std::string &program = k_game_runner)
{
    for (const auto &[k, v] : env)
        setenv(k.c_str(), v.c_str(), 1);
    ProgramRun r = run_program(args, "", 120, program);
    for (const auto &kv : env)
        unsetenv(kv.first.c_str());
    return r;
}

}  // namespace

TEST(GameRun, SwitchesAreCheckedBeforeTheStart)
{
    ProgramRun bad = run_program({demo_rom(), "--frames", "1", "--infinite-lives", "yes"});
    EXPECT_EQ(bad.code, 2);
    EXPECT_EQ(bad.err, "--infinite-lives: invalid value yes\n");
    ProgramRun last = run_program({demo_rom(), "--frames", "1", "--turbo-b"});
    EXPECT_EQ(last.code, 2);
    EXPECT_EQ(last.err, "--turbo-b needs a value\n");
    ProgramRun ok = run_program({demo_rom(), "--frames", "1", "--turbo-b", "on", "--no-flicker", "off"});
    EXPECT_EQ(ok.code, 0) << ok.err;
}

TEST(GameRun, TestModeLinesOfTheGamesMessages)
{
    const std::string log = scratch_path("ach.log");
    ProgramRun r = run_with_env({{"QL_ACH_TEST", "1"}, {"QL_ACH_TEST_LOG", log}},
                                {k_game_image, "--frames", "10", "--infinite-pow", "on"});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string lines =
        "Test Mode: no launcher, every unlock is written here (console \"\", no memory reader)\n"
        "From now on unlocks count as Casual (cheats)\n"
        "Now playing: At the title screen\n"
        "Test Mode: game closed\n";
    EXPECT_EQ(read_file(log), lines);
    EXPECT_NE(r.err.find("[Quarn Achievements] From now on unlocks count as Casual (cheats)\n"), std::string::npos)
        << r.err;

    ProgramRun quiet = run_with_env({{"QL_ACH_TEST", "0"}, {"QL_ACH_TEST_LOG", log + ".0"}},
                                    {k_game_image, "--frames", "10", "--infinite-pow", "on"});
    EXPECT_EQ(quiet.code, 0);
    EXPECT_EQ(quiet.err.find("[Quarn Achievements]"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(log + ".0"));
}

// A RAM byte of a memory dump ("ram 0020: 00 01 ..." lines of 32 bytes).
int ram_byte(const std::string &dump, unsigned address)
{
    char head[16];
    std::snprintf(head, sizeof head, "ram %04X:", address & ~0x1Fu);
    const size_t at = dump.find(head);
    if (at == std::string::npos)
        return -1;
    return int(std::strtol(dump.c_str() + at + std::strlen(head) + 3 * (address & 0x1F), nullptr, 16));
}

// Another cartridge: no link opens and no feed goes out, whatever the options say,
// and the play aids leave its memory alone. The cheat holds put the values there that
// the aids would change: the game's mode 5, one life, four shots.
TEST(GameRun, AnotherCartridgeFeedsNothing)
{
    const std::string log = scratch_path("other.log");
    const std::string mem = scratch_path("other.mem");
    const std::string script = write_text_file("other.input", "0 hold $0000 05\n0 hold $0022 01\n0 hold $051C 04\n");
    const std::vector<std::string> args = {"--frames", "30", "--infinite-pow", "on", "--infinite-lives", "on",
                                           "--input", script, "--mem-frame", "29", "--mem-out", mem};
    std::vector<std::string> demo = {demo_rom()};
    demo.insert(demo.end(), args.begin(), args.end());
    ProgramRun r = run_with_env({{"QL_ACH_TEST", "1"}, {"QL_ACH_TEST_LOG", log}}, demo, program_path());
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_FALSE(std::filesystem::exists(log));
    EXPECT_EQ(r.err.find("[Quarn Achievements]"), std::string::npos) << r.err;
    const std::string dump = read_file(mem);
    EXPECT_EQ(ram_byte(dump, 0x0022), 1) << dump.substr(0, 200);
    EXPECT_EQ(ram_byte(dump, 0x051C), 4);

    // The game's image with the same holds: the aids act.
    std::vector<std::string> game = {k_game_image};
    game.insert(game.end(), args.begin(), args.end());
    ProgramRun g = run_with_env({}, game);
    ASSERT_EQ(g.code, 0) << g.err;
    const std::string game_dump = read_file(mem);
    EXPECT_EQ(ram_byte(game_dump, 0x0022), 3);
    EXPECT_EQ(ram_byte(game_dump, 0x051C), 9);
}

// A test list that cannot be read fails a run of the game's image (exit 2 after its
// PROBLEM line) and lets the run go on in test mode; another cartridge opens no
// achievements link, so the list is never read and the run succeeds.
TEST(GameRun, AnUnreadableTestListCountsOnlyOnTheGamesImage)
{
    const std::string missing = scratch_path("no-such-list.json");
    const struct {
        const char *what;
        std::string program, rom;
        int code;
        bool read;
    } cases[] = {
        {"the game's image", k_game_runner, k_game_image, 2, true},
        {"another cartridge", program_path(), demo_rom(), 0, false},
    };
    for (const auto &c : cases) {
        const std::string log = scratch_path(std::string("unreadable-") + (c.read ? "game" : "other") + ".log");
        ProgramRun r = run_with_env({{"QL_ACH_TEST", missing}, {"QL_ACH_TEST_LOG", log}}, {c.rom, "--frames", "10"},
                                    c.program);
        EXPECT_EQ(r.code, c.code) << c.what << "\n" << r.err;
        EXPECT_EQ(r.err.find("[Quarn Achievements] PROBLEM: couldn't read the list at " + missing +
                             ": No such file or directory\n") != std::string::npos,
                  c.read)
            << c.what << "\n" << r.err;
        EXPECT_EQ(std::filesystem::exists(log), c.read) << c.what;
        EXPECT_NE(r.out.find("[path] report exit"), std::string::npos) << c.what << ": the run went on";
    }
}

// The companion listens before the game starts; the game's hello names it,
// a list is answered with its counts and broken definitions, and the game's
// presence reaches the companion while it listens.
namespace {

// What a companion heard from 120 frames of the demo game: the game's hello, then
// every line after the companion's own `sends` (each sent as one line).
struct CompanionRun {
    ProgramRun run;
    std::string hello;
    std::vector<std::string> heard;
};

CompanionRun run_with_companion(const std::vector<std::string> &sends)
{
    PrivateFolder folder;
    const std::string socket = folder.path + "/session";
    Companion c(socket);
    CompanionRun out;
    std::thread companion([&] {
        if (!c.accept_within(10000))
            return;
        out.hello = c.line(10000);
        for (const std::string &line : sends)
            c.send(line + "\n");
        for (std::string l; !(l = c.line(10000)).empty();)
            out.heard.push_back(l);
    });
    out.run = run_with_env({{"QL_SESSION", socket}}, {k_game_image, "--frames", "120"});
    companion.join();
    return out;
}

}  // namespace

TEST(GameRun, CompanionTalksWithTheRunningGame)
{
    CompanionRun talk = run_with_companion(
        {R"({"t":"list","achievements":[{"id":1,"trigger":"0xH0000=1"},{"id":2,"trigger":"?"}],)"
         R"("leaderboards":[{"id":5,"mem":"?"}],"rich_presence":"Display:\nPlaying"})"});
    const ProgramRun &r = talk.run;
    ASSERT_EQ(r.code, 0) << r.err;
    ASSERT_FALSE(talk.hello.empty());
    EXPECT_EQ(talk.hello, R"({"t":"hello","sdk":1,"console":"","memory":false,"game":"vorthunequarn","version":"1"})");
    std::vector<std::string> &heard = talk.heard;
    // The presence goes out on the second frame, whenever the list arrived.
    const std::string presence = R"({"t":"presence","text":"At the title screen"})";
    auto at = std::find(heard.begin(), heard.end(), presence);
    ASSERT_NE(at, heard.end());
    heard.erase(at);
    const std::vector<std::string> answers = {
        R"({"t":"broken","id":2,"why":"rule didn't parse"})",
        R"({"t":"broken","board":5,"why":"leaderboard didn't parse"})",
        R"({"t":"list_ok","rules":1,"boards":0,"presence":true})",
    };
    EXPECT_EQ(heard, answers);
}

// Definitions whose value terms would overrun the rules library's parser are
// refused by the link with its own messages; the game keeps running and ends
// normally. The first line is a reproducer that used to smash the stack.
namespace {

const std::string k_term_too_long = "0xH0001*" + std::string(25, '1');  // 33 characters
const std::string k_term_longest = "0xH0001*" + std::string(24, '1');   // 32 characters
const std::string k_presence_crash = "Lookup:L\\n\\nDisplay:\\n@L(" + std::string(100, 'x') + ")";

std::string board_list()
{
    const std::string sta = "STA:0xH0000=1::CAN:0xH0000=2::SUB:0xH0000=3::VAL:";
    return R"({"t":"list","leaderboards":[)"
           R"({"id":1,"mem":")" + sta + "0xH0001*" + std::string(72, '1') + R"("},)"
           R"({"id":2,"mem":")" + sta + k_term_too_long + R"("},)"
           R"({"id":3,"mem":")" + sta + "0xH0002_" + k_term_longest + R"("},)"
           R"({"id":4,"start":"0=1","cancel":"0=1","submit":"0=1","value":")" + k_term_too_long + R"("}],)"
           R"("rich_presence":"Lookup:L\n0=a\n\nDisplay:\n@L()" + k_term_longest + ")\"}";
}

}  // namespace

TEST(GameRun, DefinitionsTheRulesCannotParseSafelyAreRefused)
{
    CompanionRun talk = run_with_companion({R"({"t":"list","rich_presence":")" + k_presence_crash + "\"}", board_list()});
    EXPECT_EQ(talk.run.code, 0) << talk.run.err;
    std::vector<std::string> heard;
    for (const std::string &l : talk.heard)
        if (l.find(R"("t":"presence")") == std::string::npos)
            heard.push_back(l);
    const std::vector<std::string> answers = {
        R"({"t":"broken","why":"rich presence didn't parse"})",
        R"({"t":"list_ok","rules":0,"boards":0,"presence":false})",
        R"({"t":"broken","board":1,"why":"leaderboard didn't parse"})",
        R"({"t":"broken","board":2,"why":"leaderboard didn't parse"})",
        R"({"t":"broken","board":4,"why":"leaderboard didn't parse"})",
        R"({"t":"list_ok","rules":0,"boards":1,"presence":true})",
    };
    EXPECT_EQ(heard, answers);
}

// The same definitions from a test list file.
TEST(GameRun, TestListDefinitionsTheRulesCannotParseSafelyAreRefused)
{
    const std::string log = scratch_path("refused-definitions.log");
    const struct {
        std::string list, lines;
    } cases[] = {
        {R"({"rich_presence":")" + k_presence_crash + "\"}",
         "PROBLEM: achievement #0: rich presence didn't parse\n"
         "List: 0 achievements, memory rules running: 0, leaderboards: 0\n"},
        {board_list(),
         "PROBLEM: leaderboard #1: leaderboard didn't parse\n"
         "PROBLEM: leaderboard #2: leaderboard didn't parse\n"
         "PROBLEM: leaderboard #4: leaderboard didn't parse\n"
         "List: 0 achievements, memory rules running: 0, leaderboards: 1\n"},
    };
    for (const auto &c : cases) {
        const std::string file = write_text_file("refused-definitions.json", c.list);
        ProgramRun r = run_with_env({{"QL_ACH_TEST", file}, {"QL_ACH_TEST_LOG", log}}, {k_game_image, "--frames", "10"});
        EXPECT_EQ(r.code, 0) << r.err;
        const std::string text = read_file(log);
        EXPECT_NE(text.find(c.lines), std::string::npos) << text;
        EXPECT_NE(text.find("Test Mode: game closed\n"), std::string::npos) << text;
    }
}
