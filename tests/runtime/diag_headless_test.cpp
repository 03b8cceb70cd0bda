// The program itself: a headless run of the demo cartridge leaves one session log with
// the session's lines in their order, output sent to a file or /dev/null stays there,
// terminal output is copied into a log of bounded size, and a log folder that cannot
// be used is reported once.
// GCC 12 sees uninitialised members inside <regex> itself under the sanitizers.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "diag_test_support.h"
#include "tests/support/child_process.h"
#include "tests/support/terminal.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <vector>

using namespace diag_test;

namespace {

// Index of the first line at or after `from` that starts with `prefix`, or -1.
long find_line(const std::vector<std::string> &lines, size_t from, const std::string &prefix)
{
    for (size_t i = from; i < lines.size(); i++)
        if (lines[i].rfind(prefix, 0) == 0)
            return long(i);
    return -1;
}

const std::string k_program = VORTHUNE_BINARY_DIR "/vorthune";
const std::string k_demo = VORTHUNE_BINARY_DIR "/cartridges/demo.nes";

// "[diagnostics] log cut at N bytes (limit 8388608) frame=F: ..."
bool like_cut_line(const std::string &line)
{
    static const std::regex form("\\[diagnostics\\] log cut at \\d+ bytes \\(limit 8388608\\) frame=\\d+: "
                                 "the rest of this session's output and log lines are left out");
    return std::regex_match(line, form);
}

size_t count_of(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        n++;
    return n;
}

}  // namespace

TEST(DiagHeadless, RunLeavesOneSessionLogInOrder)
{
    Scratch dir;
    std::string command = "VURUDOVE_DIAGNOSTICS_DIR='" + dir.path("diag") + "' '" VORTHUNE_BINARY_DIR
                          "/vorthune' '" VORTHUNE_BINARY_DIR "/cartridges/demo.nes' --headless --frames 601 >'" +
                          dir.path("out.txt") + "' 2>'" + dir.path("err.txt") + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << read_file(dir.path("err.txt"));

    std::vector<std::string> logs = dir.names("diag");
    ASSERT_EQ(logs.size(), 1u);
    std::vector<std::string> lines = lines_of(read_file(dir.path("diag/" + logs[0])));
    const std::vector<std::string> in_order = {
        "[diagnostics] session version=1 revision=unknown pointer_bits=64 time=UTC backend=cycle",
        "[diagnostics] Linux pid=",
        "[diagnostics] executable=vorthune module_base=",
        "[diagnostics] startup: entered main; initializing host",
        "[diagnostics] heartbeat frame=1 cycles=",
        "[diagnostics] heartbeat frame=300 cycles=",
        "[diagnostics] heartbeat frame=600 cycles=",
        "[diagnostics] exit code=0 frame=601 cycles=",
        "[diagnostics] diagnostics stopped frame=601 cycles=",
    };
    long at = 0;
    for (const std::string &prefix : in_order) {
        long found = find_line(lines, size_t(at), prefix);
        ASSERT_GE(found, at) << "missing or out of order: " << prefix;
        at = found + 1;
    }
    EXPECT_EQ(size_t(at), lines.size()) << "the stop line is the last";
    int heartbeats = 0;
    for (const std::string &l : lines) {
        heartbeats += l.rfind("[diagnostics] heartbeat ", 0) == 0;
        EXPECT_EQ(l.rfind("[diagnostics] ", 0), 0u) << "only the session's own lines: " << l;
    }
    EXPECT_EQ(heartbeats, 3);
    EXPECT_EQ(find_line(lines, 0, "[diagnostics] process exit without recorded return code"), -1);
    EXPECT_NE(read_file(dir.path("out.txt")).find("[path] report"), std::string::npos)
        << "output sent to a file stays there";
}

// An input script whose every line names a button that does not exist makes one line
// on standard error per script line: far more than a session log may hold. Where
// standard error goes decides what the log gets: a terminal still shows every line and
// the log keeps the first ones up to its limit, then says where it was cut; /dev/null
// and a file keep what the caller sent there, and the log none of it.
TEST(DiagHeadless, TheLogCopiesOnlyATerminalAndStaysBounded)
{
    constexpr int k_lines = 100000;
    constexpr uint64_t k_limit = 8u << 20;
    Scratch dir;
    const std::string script = dir.path("unknown.txt");
    {
        std::string text;
        for (int i = 0; i < k_lines; i++)
            text += "0 1:NOSUCHBUTTON\n";
        write_file(script, text);
    }
    const std::string warning = ": unknown button NOSUCHBUTTON, left out of the step";
    const std::vector<std::string> args = {k_demo, "--frames", "2", "--input", script};
    enum class Err { terminal, null, file };
    struct Case {
        const char *what;
        Err err;
    };
    const Case cases[] = {{"/dev/null", Err::null}, {"a file", Err::file}, {"a terminal", Err::terminal}};
    for (const Case &c : cases) {
        const std::string diag_name = "diag-" + std::to_string(int(c.err));
        const std::string diag = dir.path(diag_name);
        std::filesystem::create_directories(diag);
        const auto prepare = [&] { setenv("VURUDOVE_DIAGNOSTICS_DIR", diag.c_str(), 1); };
        std::string shown;  // what the terminal or the file received
        int code;
        if (c.err == Err::terminal) {
            TerminalRun run = run_on_terminal(k_program, args, 300, prepare);
            code = run.code;
            shown = run.screen;
        } else {
            const std::string err_path = c.err == Err::null ? "/dev/null" : dir.path("err.txt");
            code = run_child(k_program, args, dir.path("out.txt"), err_path, 300, prepare);
            if (c.err == Err::file)
                shown = read_file(err_path);
        }
        ASSERT_EQ(code, 0) << c.what;
        if (c.err != Err::null) {
            EXPECT_EQ(count_of(shown, warning), size_t(k_lines)) << c.what << ": every line reaches its reader";
        }

        const std::vector<std::string> logs = dir.names(diag_name);
        ASSERT_EQ(logs.size(), 1u) << c.what;
        const std::string log = read_file(diag + "/" + logs[0]);
        const std::vector<std::string> lines = lines_of(log);
        ASSERT_GE(lines.size(), 2u) << c.what;
        EXPECT_EQ(lines[lines.size() - 2].rfind("[diagnostics] exit code=0 ", 0), 0u) << c.what;
        EXPECT_EQ(lines.back().rfind("[diagnostics] diagnostics stopped ", 0), 0u) << c.what;
        const size_t cuts = count_of(log, "[diagnostics] log cut at ");
        if (c.err != Err::terminal) {
            EXPECT_EQ(count_of(log, warning), 0u) << c.what << ": the log copies a terminal only";
            EXPECT_EQ(cuts, 0u) << c.what;
            EXPECT_LT(log.size(), 64u << 10) << c.what;
            continue;
        }
        EXPECT_LE(log.size(), k_limit);
        EXPECT_GT(log.size(), k_limit - (64u << 10)) << "the log is filled up to its limit";
        ASSERT_EQ(cuts, 1u);
        // The first script lines in order, whole, then the cut line, then only the closing lines.
        size_t cut_at = 0, kept = 0;
        for (size_t i = 0; i < lines.size(); i++) {
            if (lines[i].rfind("[diagnostics] log cut at ", 0) == 0) {
                cut_at = i;
                break;
            }
            if (lines[i].find(warning) != std::string::npos) {
                kept++;
                EXPECT_EQ(lines[i], script + ":" + std::to_string(kept) + warning) << "line " << i;
            }
        }
        EXPECT_GT(kept, size_t(k_lines) / 2);
        EXPECT_LT(kept, size_t(k_lines));
        EXPECT_TRUE(like_cut_line(lines[cut_at])) << lines[cut_at];
        EXPECT_EQ(cut_at + 3, lines.size()) << "after the cut only the exit and stop lines";
    }
}

// A folder where no log can be made: one line on standard error, however many times
// the run starts or syncs the session (a mods root syncs it when the catalog opens and
// when the plugins start).
TEST(DiagHeadless, AnUnusableLogFolderIsReportedOnce)
{
    Scratch dir;
    write_file(dir.path("file"), "x");
    std::filesystem::create_directories(dir.path("mods"));
    const std::string folder = dir.path("file/diagnostics");
    struct Case {
        const char *what;
        std::vector<std::string> extra;
    };
    const Case cases[] = {{"headless", {}}, {"headless with a mods root", {"--mods-root", dir.path("mods")}}};
    for (const Case &c : cases) {
        std::vector<std::string> args = {k_demo, "--frames", "2"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const int code = run_child(k_program, args, dir.path("out.txt"), dir.path("err.txt"), 120,
                                   [&] { setenv("VURUDOVE_DIAGNOSTICS_DIR", folder.c_str(), 1); });
        EXPECT_EQ(code, 0) << c.what;
        EXPECT_EQ(read_file(dir.path("err.txt")), "[diagnostics] Cannot create a session log (errno=20)\n") << c.what;
        EXPECT_NE(read_file(dir.path("out.txt")).find("[path] report"), std::string::npos) << c.what;
    }
}
