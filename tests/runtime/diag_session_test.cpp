// The diagnostics session. Each case runs in a child process (a death test), since a
// session copies the standard streams into its log, installs signal handlers and ends
// with the process; the parent then reads what the child left in its folder.
// GCC 12 sees uninitialised members inside <regex> itself under the sanitizers.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "platform/files.h"
#include "runtime/diag_session.h"
#include "runtime/diag_state.h"
#include "mods/mods.h"

#include "diag_test_support.h"
#include "tests/support/terminal.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace diag_test;

namespace {

// Everything a child needs before its session starts: the log folder, its own stdout
// (a disk file unless the case gives it a terminal) and no core file when it crashes.
void child_setup(const Scratch &dir, bool stdout_to_file = true)
{
    // Set in the child only, so the parent's environment stays as it was. It has to come before
    // the session starts, because that is when the folder is used.
    setenv("VURUDOVE_DIAGNOSTICS_DIR", dir.path("diag").c_str(), 1);
    struct rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    if (stdout_to_file) {
        int fd = open(dir.path("stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // From here descriptor 1 is the file, so text written through stdio and text written
        // directly both land in it.
        dup2(fd, 1);
        close(fd);
    }
}

// What a child left on a terminal whose master side is `master`, once it ended.
std::string drain_terminal(int master)
{
    std::string screen;
    for (;;) {
        struct pollfd p = {master, POLLIN, 0};
        // Silence for 200 ms also ends the loop, so a terminal that is still held open somewhere
        // cannot hang the test.
        if (poll(&p, 1, 200) <= 0)
            break;
        char buf[4096];
        const ssize_t n = read(master, buf, sizeof buf);
        // On Linux, reading a master whose other side is fully closed fails with EIO instead of
        // returning 0, so an error here is a normal end of output.
        if (n <= 0)
            break;
        screen.append(buf, size_t(n));
    }
    return screen;
}

// The name must be longer than the suffix: "a.log" counts for ".log", a file called just ".log"
// does not.
std::vector<std::string> files_ending(const Scratch &dir, const std::string &suffix)
{
    std::vector<std::string> out;
    for (const std::string &name : dir.names("diag"))
        if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            out.push_back(name);
    return out;
}

// The single log the child wrote, as lines.
std::vector<std::string> the_log(const Scratch &dir, std::string *name = nullptr)
{
    std::vector<std::string> logs = files_ending(dir, ".log");
    EXPECT_EQ(logs.size(), 1u);
    // An ASSERT macro cannot be used in a function that returns a value, so a wrong count is
    // recorded as a failure and an empty list goes back. Callers that index into the result check
    // its size first.
    if (logs.size() != 1)
        return {};
    if (name)
        *name = logs[0];
    return lines_of(read_file(dir.path("diag/" + logs[0])));
}

// The lines that do not describe the machine it ran on.
std::vector<std::string> without_facts(const std::vector<std::string> &lines)
{
    // The pattern has to match the whole line, hence the trailing wildcard. A line where program
    // text runs into a session line is therefore kept.
    static const std::regex facts(
        "\\[diagnostics\\] (Linux pid=|CPU=|executable=|Linux kernel=|memory total_mib=).*");
    std::vector<std::string> out;
    for (const std::string &l : lines)
        if (!std::regex_match(l, facts))
            out.push_back(l);
    return out;
}

// Exit predicate for a death test, given the raw wait status. Death by a signal and an exit code
// such as 1 both count; only a normal exit with 0 does not.
bool died_abnormally(int status)
{
    return !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A page the child writes to: a fault with a known address.
struct GuardPage {
    // No access is allowed to the page, so the first write faults. It is mapped in the parent, and
    // a forked child has it at the same address, which lets the parent compare the address the
    // child logged.
    void *page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ~GuardPage() { munmap(page, 4096); }
    std::string address() const
    {
        char buf[32];
        // Same form as in the crash line: 16 upper-case digits padded with zeros, so 0x7f12a000
        // becomes 0x000000007F12A000.
        std::snprintf(buf, sizeof buf, "0x%016llX", (unsigned long long)(uintptr_t)page);
        return buf;
    }
    // The value is never read back; volatile keeps the compiler from dropping the write.
    void touch() const { *static_cast<volatile int *>(page) = 1; }
};

}  // namespace

TEST(DiagSession, FeatureIsRegisteredBeforeMain)
{
    // Nothing in this case registers the feature, so the entry must come from static
    // initialisation. A missing entry makes at() throw, which fails the test.
    EXPECT_EQ(trusted_plugin_registry().at("vurudove.diagnostics"), &cyc_diag_feature_on);
}

TEST(DiagSession, RunLeavesItsLinesInOrder)
{
    Scratch dir;
    EXPECT_EXIT(
        {
            child_setup(dir);
            cyc_diag_begin_main();
            for (uint64_t frame = 0; frame <= 600; frame++)
                cyc_diag_heartbeat(frame, frame * 29781, 0xC000 + unsigned(frame));
            std::printf("program output\n");
            cyc_diag_exit_record(0);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");

    std::string name;
    std::vector<std::string> lines = the_log(dir, &name);
    std::smatch m;
    // The captured digits are the process id, which is checked against the one in the log's first
    // fact line below.
    ASSERT_TRUE(std::regex_match(name, m, std::regex("vurudove-\\d{8}-\\d{6}-\\d{3}-(\\d+)-1\\.log"))) << name;
    const std::string pid = m[1];
    // Of the 601 heartbeats only frames 0, 1, 300 and 600 leave a line. The last one gives 600 *
    // 29781 = 17868600 cycles and C000 + 258 hex = C258, and the exit and stop lines repeat these
    // values.
    const std::vector<std::string> expected = {
        "[diagnostics] session version=1 revision=unknown pointer_bits=64 time=UTC backend=cycle",
        "[diagnostics] startup: entered main; initializing host",
        "[diagnostics] heartbeat frame=0 cycles=0 pc=C000",
        "[diagnostics] heartbeat frame=1 cycles=29781 pc=C001",
        "[diagnostics] heartbeat frame=300 cycles=8934300 pc=C12C",
        "[diagnostics] heartbeat frame=600 cycles=17868600 pc=C258",
        "[diagnostics] exit code=0 frame=600 cycles=17868600 pc=C258",
        "[diagnostics] diagnostics stopped frame=600 cycles=17868600 pc=C258",
    };
    // The program's own printed line is missing from the expected list on purpose: standard output
    // is a disk file here, and such output is not copied to the log.
    EXPECT_EQ(without_facts(lines), expected);

    // The facts follow the session line, before main's first line.
    ASSERT_GE(lines.size(), 5u);
    EXPECT_TRUE(std::regex_match(lines[1], std::regex("\\[diagnostics\\] Linux pid=" + pid +
                                                      " minidump_handler=ready backtrace=ready processors=\\d+")))
        << lines[1];
    // Looks for the pattern anywhere in the log, so the order of the remaining facts is not
    // checked, but a line has to match in full.
    auto has = [&](const std::string &pattern) {
        for (const std::string &l : lines)
            if (std::regex_match(l, std::regex(pattern)))
                return true;
        return false;
    };
    EXPECT_TRUE(has("\\[diagnostics\\] executable=test_runtime module_base=0x[0-9a-f]+"));
    EXPECT_TRUE(has("\\[diagnostics\\] Linux kernel=\\S+ version=.+ machine=\\S+"));
    EXPECT_TRUE(has("\\[diagnostics\\] memory total_mib=\\d+ available_mib=\\d+"));
    EXPECT_EQ(read_file(dir.path("stdout.txt")), "program output\n") << "a disk file keeps the program's output";
    // A normal exit leaves no crash report behind.
    EXPECT_TRUE(files_ending(dir, ".dmp").empty());
}

TEST(DiagSession, ExitWithoutARecordedCode)
{
    Scratch dir;
    EXPECT_EXIT(
        {
            child_setup(dir);
            cyc_diag_begin_main();
            cyc_diag_heartbeat(299, 1000, 0x8000);
            cyc_diag_heartbeat(2, 2000, 0x8001);
            std::exit(3);
        },
        ::testing::ExitedWithCode(3), "");
    // Neither heartbeat is logged, as 299 and 2 are not reporting frames, yet the stop line shows
    // the latest one given, frame 2, and not the highest. Since no code was recorded, the session
    // closes with its own remark and the process still ends with 3.
    const std::vector<std::string> expected = {
        "[diagnostics] session version=1 revision=unknown pointer_bits=64 time=UTC backend=cycle",
        "[diagnostics] startup: entered main; initializing host",
        "[diagnostics] process exit without recorded return code",
        "[diagnostics] diagnostics stopped frame=2 cycles=2000 pc=8001",
    };
    EXPECT_EQ(without_facts(the_log(dir)), expected);
}

// What a child printed on its terminals reaches them as it would without a session, and
// the log keeps a copy in the order it was printed, with the session's own lines where
// they were written. Each case is one child; its terminals are read after it ended.
TEST(DiagSession, TerminalOutputReachesTheTerminalAndTheLog)
{
    const std::vector<std::string> start = {
        "[diagnostics] session version=1 revision=unknown pointer_bits=64 time=UTC backend=cycle",
        "[diagnostics] startup: entered main; initializing host",
    };
    // No case here sends a heartbeat, so frame, cycles and pc are all still zero.
    const std::string stop = "[diagnostics] diagnostics stopped frame=0 cycles=0 pc=0000";
    struct Case {
        const char *what;
        bool stderr_own_terminal;  // else stderr goes with stdout
        bool stderr_to_file;
        bool started_closed;  // standard input and error were closed when the program started
        std::function<void()> body;  // runs after the session started; ends the child
        std::string out_terminal, err_terminal, err_file;
        std::vector<std::string> log;  // after the start lines
    };
    // The three flags follow the order of the struct: standard error on its own terminal, standard
    // error to a file, descriptors closed at the start.
    const Case cases[] = {
        {"both streams on one terminal, then a stop",
         false, false, false,
         [] {
             std::printf("printed on stdout\n");
             std::fprintf(stderr, "printed on stderr\n");
             cyc_diag_log("a line of the session");
             // There is no newline here, so the message printed next must join this text on one
             // line, both on the terminal and in the log.
             std::printf("partial ");
             cyc_diag_print("user message %d\n", 7);
             cyc_diag_exit_record(0);
             cyc_diag_stop();
             // The stop has to give the terminal back: this line is shown there but must not
             // appear in the log.
             std::printf("after the stop\n");
             std::exit(0);
         },
         "printed on stdout\nprinted on stderr\npartial user message 7\nafter the stop\n", "", "",
         {"printed on stdout", "printed on stderr", "[diagnostics] a line of the session",
          "partial user message 7",  // once: standard error is copied already
          "[diagnostics] exit code=0 frame=0 cycles=0 pc=0000", stop}},
        {"the last words before exit, without a stop",
         false, false, false,
         [] {
             std::printf("summary line\n");
             // The log adds no newline of its own, so the session's next line is attached directly
             // to this text. The text must also not be lost, although nothing flushes it before
             // exit.
             std::fputs("no newline at the end", stdout);
             std::exit(0);
         },
         "summary line\nno newline at the end", "", "",
         {"summary line", "no newline at the end[diagnostics] process exit without recorded return code", stop}},
        {"two terminals",
         true, false, false,
         [] {
             // Each stream must return to its own terminal, while the one log holds both in the
             // order they were printed.
             std::printf("to the first\n");
             std::fprintf(stderr, "to the second\n");
             cyc_diag_exit_record(0);
             std::exit(0);
         },
         "to the first\n", "to the second\n", "",
         {"to the first", "to the second", "[diagnostics] exit code=0 frame=0 cycles=0 pc=0000", stop}},
        {"standard input and error closed",
         false, false, true,
         [] {
             std::printf("still shown\n");
             // Standard error leads nowhere in this case, so the text must not turn up on the
             // terminal, but the log still takes its copy.
             std::fprintf(stderr, "dropped\n");
             cyc_diag_exit_record(0);
             std::exit(0);
         },
         "still shown\n", "", "",
         {"still shown", "dropped", "[diagnostics] exit code=0 frame=0 cycles=0 pc=0000", stop}},
        {"standard error to a file",
         false, true, false,
         [] {
             std::printf("on the terminal\n");
             std::fprintf(stderr, "in the file only\n");
             // Output to a file is not copied to the log, unlike output to a terminal, so this
             // call has to write to both places itself. The line before it, printed directly,
             // stays in the file only.
             cyc_diag_print("in the file and the log\n");
             cyc_diag_exit_record(0);
             std::exit(0);
         },
         "on the terminal\n", "", "in the file only\nin the file and the log\n",
         {"on the terminal", "in the file and the log", "[diagnostics] exit code=0 frame=0 cycles=0 pc=0000", stop}},
    };
    for (const Case &c : cases) {
        // A new folder for each case, because the log reader expects to find exactly one log.
        Scratch dir;
        std::string out_name, err_name;
        // The parent opens the masters before the child starts and keeps them, so output is still
        // there to read after the child has ended.
        const int out_master = terminal_open_master(&out_name);
        // Without a second terminal the value is -1, which the checks below use to skip reading
        // and closing it.
        const int err_master = c.stderr_own_terminal ? terminal_open_master(&err_name) : -1;
        ASSERT_GE(out_master, 0);
        ASSERT_TRUE(!c.stderr_own_terminal || err_master >= 0);
        EXPECT_EXIT(
            {
                child_setup(dir, false);
                const int out = open(out_name.c_str(), O_RDWR | O_NOCTTY);
                const int err = c.stderr_to_file ? open(dir.path("stderr.txt").c_str(), O_WRONLY | O_CREAT, 0644)
                                : c.stderr_own_terminal ? open(err_name.c_str(), O_RDWR | O_NOCTTY)
                                                        : out;
                if (out < 0 || err < 0)
                    std::exit(2);
                dup2(out, 1);
                dup2(err, 2);
                if (c.started_closed) {
                    // A newly opened file gets the lowest free descriptor, so 0 and then 2 are
                    // what the session's own files could be given. Standard error text must not
                    // end up in one of them by accident.
                    close(0);
                    close(2);
                }
                cyc_diag_begin_main();
                c.body();
            },
            ::testing::ExitedWithCode(0), "")
            << c.what;
        EXPECT_EQ(terminal_lines(drain_terminal(out_master)), c.out_terminal) << c.what;
        if (err_master >= 0) {
            EXPECT_EQ(terminal_lines(drain_terminal(err_master)), c.err_terminal) << c.what;
        }
        if (c.stderr_to_file) {
            EXPECT_EQ(read_file(dir.path("stderr.txt")), c.err_file) << c.what;
        }
        // Each case lists only what follows the two start lines, so the full log is put together
        // here.
        std::vector<std::string> expected = start;
        expected.insert(expected.end(), c.log.begin(), c.log.end());
        EXPECT_EQ(without_facts(the_log(dir)), expected) << c.what;
        close(out_master);
        if (err_master >= 0)
            close(err_master);
    }
}

// A crash: what was printed just before it is on the terminal and in the log, ahead of
// the CRASH line and the report's line.
TEST(DiagSession, CrashKeepsWhatWasPrintedLast)
{
    struct Case {
        const char *what;
        int sig;
        bool other_thread;
    };
    const Case cases[] = {{"a fault", SIGSEGV, false}, {"an abort", SIGABRT, false}, {"a fault on a thread", SIGSEGV, true}};
    for (const Case &c : cases) {
        Scratch dir;
        // Created before the child, so that the page exists in the child when it is touched.
        GuardPage guard;
        std::string name;
        const int master = terminal_open_master(&name);
        ASSERT_GE(master, 0);
        EXPECT_EXIT(
            {
                child_setup(dir, false);
                const int tty = open(name.c_str(), O_RDWR | O_NOCTTY);
                if (tty < 0)
                    std::exit(2);
                dup2(tty, 1);
                dup2(tty, 2);
                cyc_diag_begin_main();
                std::printf("frame 12 done\n");
                std::fprintf(stderr, "last words");
                auto fault = [&] {
                    // The signal number chooses the way to crash: abort for SIGABRT, a write to
                    // the guarded page for SIGSEGV.
                    if (c.sig == SIGABRT)
                        std::abort();
                    guard.touch();
                };
                if (c.other_thread) {
                    // In the threaded case the fault on the worker ends the whole process, so the
                    // join does not return and the call after it is not reached.
                    std::thread worker(fault);
                    worker.join();
                }
                fault();
                std::exit(0);
            },
            ::testing::KilledBySignal(c.sig), "")
            << c.what;
        EXPECT_EQ(terminal_lines(drain_terminal(master)), "frame 12 done\nlast words") << c.what;
        std::vector<std::string> lines = without_facts(the_log(dir));
        // The two start lines, the line from stdout, the unfinished stderr text joined to the
        // CRASH line, and the report's line make five.
        ASSERT_EQ(lines.size(), 5u) << c.what << "\n" << testing::PrintToString(lines);
        EXPECT_EQ(lines[2], "frame 12 done") << c.what;
        // Searching backwards from position 0 can only match at the start, so this is a prefix
        // test. The rest of the line holds addresses and a thread id that change from run to run.
        EXPECT_EQ(lines[3].rfind(std::string("last words[diagnostics] CRASH signal=") + cyc_diag_signal_name(c.sig) + " ", 0), 0u)
            << c.what << ": " << lines[3];
        EXPECT_EQ(lines[4], "[diagnostics] minidump=written errno=0") << c.what;
        close(master);
    }
}

TEST(DiagSession, PrintGoesToTheLogAndStandardError)
{
    Scratch dir;
    // The pattern for standard error covers the whole text, so it also proves that plain log
    // lines, and the one sent before the session began, are not shown there.
    EXPECT_EXIT(
        {
            child_setup(dir);
            cyc_diag_log("no session: dropped");
            cyc_diag_begin_main();
            cyc_diag_print("must be seen %s\n", "here");
            cyc_diag_log("only in the log %d", 5);
            cyc_diag_log("%s", std::string(3000, 'L').c_str());
            cyc_diag_exit_record(0);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "^must be seen here\n$");
    // A printed message goes in as it is, whereas a log line gets the prefix and a newline. The
    // line of 3000 letters has to arrive in one piece.
    const std::vector<std::string> expected = {
        "[diagnostics] session version=1 revision=unknown pointer_bits=64 time=UTC backend=cycle",
        "[diagnostics] startup: entered main; initializing host",
        "must be seen here",
        "[diagnostics] only in the log 5",
        "[diagnostics] " + std::string(3000, 'L'),
        "[diagnostics] exit code=0 frame=0 cycles=0 pc=0000",
        "[diagnostics] diagnostics stopped frame=0 cycles=0 pc=0000",
    };
    EXPECT_EQ(without_facts(the_log(dir)), expected);
}

TEST(DiagSession, UnusableFolderFromTheEnvironmentHasNoFallback)
{
    Scratch dir;
    // A plain file in the place of a parent folder makes it impossible to create "file/sub" below
    // it.
    write_file(dir.path("file"), "x");
    struct Case {
        std::string folder;
        const char *errno_text;
    };
    // On Linux 20 is ENOTDIR, for a path that goes through a plain file, and 84 is EILSEQ, here
    // for a name with the byte FF, which is not valid UTF-8.
    const Case cases[] = {{dir.path("file/sub"), "20"}, {dir.path("bad\xff"), "84"}};
    for (const Case &c : cases) {
        // The second setenv replaces the usable folder from the setup. Exit code 1 means that a
        // session became active or that a diagnostics folder newly appeared beside the program;
        // one that was there before is not held against it. Logging and heartbeats without a
        // session must do nothing, and the pattern allows the one message only.
        EXPECT_EXIT(
            {
                child_setup(dir);
                setenv("VURUDOVE_DIAGNOSTICS_DIR", c.folder.c_str(), 1);
                char exe_dir[4096];
                if (!plat_exe_dir(exe_dir, sizeof exe_dir))
                    std::exit(2);
                std::string beside = std::string(exe_dir) + "/diagnostics";
                bool existed = exists(beside);
                cyc_diag_begin_main();
                cyc_diag_log("dropped");
                cyc_diag_heartbeat(1, 1, 1);
                std::exit(cyc_diag_active() || (!existed && exists(beside)) ? 1 : 0);
            },
            ::testing::ExitedWithCode(0),
            std::string("^\\[diagnostics\\] Cannot create a session log \\(errno=") + c.errno_text + "\\)\n$");
    }
}

TEST(DiagSession, TwoSessionsGetTwoNames)
{
    Scratch dir;
    // Starting twice in a row must succeed without opening a second log, and stopping twice must
    // do no harm. Three successful starts therefore leave two logs, since only the one after the
    // stops is a new session.
    EXPECT_EXIT(
        {
            child_setup(dir);
            if (!cyc_diag_start() || !cyc_diag_start())
                std::exit(1);
            cyc_diag_stop();
            cyc_diag_stop();
            if (cyc_diag_active() || !cyc_diag_start())
                std::exit(1);
            cyc_diag_log("second");
            cyc_diag_stop();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    std::vector<std::string> logs = files_ending(dir, ".log");
    ASSERT_EQ(logs.size(), 2u);
    std::smatch a, b;
    const std::regex form("vurudove-\\d{8}-\\d{6}-\\d{3}-\\d+-(\\d)\\.log");
    ASSERT_TRUE(std::regex_match(logs[0], a, form));
    ASSERT_TRUE(std::regex_match(logs[1], b, form));
    // Both sessions share a process id and may begin within the same moment, so the last number is
    // what keeps their names apart.
    EXPECT_NE(a[1], b[1]);
    for (const std::string &name : logs) {
        std::vector<std::string> lines = without_facts(lines_of(read_file(dir.path("diag/" + name))));
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines.back(), "[diagnostics] diagnostics stopped frame=0 cycles=0 pc=0000");
        // The first log holds the session line and the stop line, the second also the line
        // "second". A handler that still found a session at exit would add a line and upset these
        // counts.
        EXPECT_EQ(lines.size(), name == logs[0] ? 2u : 3u) << "the at-exit handler finds no session";
    }
}

TEST(DiagSession, FeatureSyncFollowsTheForceAndTheFeature)
{
    Scratch dir;
    // The order matters: a set folder alone does not make a sync start anything, turning the
    // feature on starts a session, and the next sync ends it. After begin_main the session is
    // forced, so a sync leaves it running. The parent cannot see the child's variables, so the
    // four answers are folded into the exit code.
    EXPECT_EXIT(
        {
            child_setup(dir);
            cyc_diag_sync_feature();  // neither forced nor enabled
            bool off_before = !cyc_diag_active();
            cyc_diag_feature_on();
            bool on_by_plugin = cyc_diag_active();
            cyc_diag_sync_feature();
            bool off_by_sync = !cyc_diag_active();
            cyc_diag_begin_main();
            cyc_diag_sync_feature();
            bool forced_stays = cyc_diag_active();
            std::exit(off_before && on_by_plugin && off_by_sync && forced_stays ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // One log from turning the feature on and one from begin_main; the syncs open none.
    EXPECT_EQ(files_ending(dir, ".log").size(), 2u);
}

TEST(DiagSession, CrashLeavesTheCrashLineAndAReport)
{
    Scratch dir;
    GuardPage guard;
    // A failed mapping would make the write fault at some other address and the comparison below
    // misleading.
    ASSERT_NE(guard.page, MAP_FAILED);
    EXPECT_EXIT(
        {
            child_setup(dir);
            cyc_diag_begin_main();
            cyc_diag_heartbeat(300, 8934300, 0xC123);
            cyc_diag_heartbeat(301, 8964081, 0xC124);  // not logged, but the crash line shows it
            guard.touch();
            std::exit(0);
        },
        ::testing::KilledBySignal(SIGSEGV), "");

    std::string name;
    std::vector<std::string> lines = the_log(dir, &name);
    ASSERT_GE(lines.size(), 2u);
    // Code 2 is SEGV_ACCERR: the page is mapped but may not be accessed. An unmapped address would
    // give 1. The frame is 301, which shows that the state is taken from the last heartbeat and
    // not from the last one logged.
    EXPECT_TRUE(std::regex_match(lines[lines.size() - 2],
                                 std::regex("\\[diagnostics\\] CRASH signal=SIGSEGV code=2 address=0x[0-9A-F]{16} "
                                            "fault=" + guard.address() +
                                            " thread=\\d+ frame=301 cycles=8964081 pc=C124")))
        << lines[lines.size() - 2];
    EXPECT_EQ(lines.back(), "[diagnostics] minidump=written errno=0");

    // Cuts the four characters of ".log". The report has the same stem, which is how a log and its
    // report are paired.
    std::string stem = name.substr(0, name.size() - 4);
    EXPECT_EQ(files_ending(dir, ".dmp"), std::vector<std::string>{stem + ".dmp"});
    std::string report = read_file(dir.path("diag/" + stem + ".dmp"));
    // Each part is searched for separately, so the order of the sections is not checked. The
    // newlines at both ends make sure that a full line is matched.
    for (const std::string &part : {std::string("VURUDOVE CRASH REPORT\n"), std::string("\nsignal=11 SIGSEGV code=2\n"),
                                    "\nfault_address=" + guard.address() + "\n",
                                    std::string("\nmachine frame=301 cycles=8964081 pc=C124\n"),
                                    std::string("\nregisters:\n"), std::string("\nbacktrace ("),
                                    std::string("\nmemory map:\n"), std::string("\nend\n")})
        EXPECT_NE(report.find(part), std::string::npos) << part;
#if defined(__x86_64__)
    // The rip register exists only on x86-64, so other machines skip this check.
    EXPECT_TRUE(std::regex_search(report, std::regex("\n  rip=0x[0-9A-F]{16}\n")));
#endif
    // The parentheses may be empty, so a frame without a known function name is accepted as well.
    EXPECT_TRUE(std::regex_search(report, std::regex("test_runtime\\([^)]*\\)\\[0x[0-9a-f]+\\]\n")))
        << "the backtrace names the module of each frame";
}

// Log lines stop at the log's limit, where one line says so; what ends the session
// (here a crash's two lines) still goes in after it, and the log stays within 8 MiB.
TEST(DiagSession, ALogAtItsLimitStillTakesTheCrashLines)
{
    Scratch dir;
    GuardPage guard;
    ASSERT_NE(guard.page, MAP_FAILED);
    // With prefix, number, space and newline a line takes at most 1020 bytes, so 9000 of them come
    // to about 9.1 million, well past the limit of 8388608.
    const std::string filler(1000, 'L');
    EXPECT_EXIT(
        {
            child_setup(dir);
            cyc_diag_begin_main();
            for (int i = 0; i < 9000; i++)
                cyc_diag_log("%d %s", i, filler.c_str());
            cyc_diag_print("after the cut %d\n", 1);
            guard.touch();
            std::exit(0);
        },
        ::testing::KilledBySignal(SIGSEGV), "^after the cut 1\n$");

    std::string name;
    std::vector<std::string> lines = the_log(dir, &name);
    // 8 << 20 is 8388608, the limit named in the cut line. The crash lines count towards it too,
    // so the cut has to come early enough to leave room for them.
    EXPECT_LE(read_file(dir.path("diag/" + name)).size(), 8u << 20);
    size_t cut = 0;
    // If there is no such line the index stops at the size of the list, which the next check
    // reports.
    while (cut < lines.size() && lines[cut].rfind("[diagnostics] log cut at ", 0) != 0)
        cut++;
    ASSERT_LT(cut, lines.size());
    // 8000 lines of at most 1020 bytes need 8160000 bytes, which is below the limit, so a cut
    // before that would waste space.
    ASSERT_GE(cut, 8000u);
    EXPECT_TRUE(std::regex_match(lines[cut - 1], std::regex("\\[diagnostics\\] \\d+ " + filler)))
        << "whole lines up to the cut: " << lines[cut - 1].substr(0, 40);
    EXPECT_TRUE(std::regex_match(lines[cut], std::regex("\\[diagnostics\\] log cut at (\\d+) bytes \\(limit 8388608\\) "
                                                        "frame=0: the rest of this session's output and log "
                                                        "lines are left out")))
        << lines[cut];
    // Only the cut line, the CRASH line and the report's line may be left. The message printed
    // after the cut is missing here, though it did reach standard error.
    ASSERT_EQ(lines.size(), cut + 3) << testing::PrintToString(std::vector<std::string>(lines.begin() + long(cut), lines.end()));
    EXPECT_EQ(lines[cut + 1].rfind("[diagnostics] CRASH signal=SIGSEGV ", 0), 0u) << lines[cut + 1];
    EXPECT_EQ(lines[cut + 2], "[diagnostics] minidump=written errno=0");
}

TEST(DiagSession, AbortIsACrash)
{
    Scratch dir;
    // The process must still end by SIGABRT, so after writing its lines the session's handler has
    // to let the signal take its usual effect.
    EXPECT_EXIT(
        {
            child_setup(dir);
            cyc_diag_begin_main();
            std::abort();
        },
        ::testing::KilledBySignal(SIGABRT), "");
    std::vector<std::string> lines = the_log(dir);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2].rfind("[diagnostics] CRASH signal=SIGABRT ", 0), 0u) << lines[lines.size() - 2];
    EXPECT_EQ(lines.back(), "[diagnostics] minidump=written errno=0");
    // An abort leaves a report just as a fault does.
    EXPECT_EQ(files_ending(dir, ".dmp").size(), 1u);
}

TEST(DiagSession, CrashOnAnotherThreadNamesThatThread)
{
    Scratch dir;
    GuardPage guard;
    // The fault happens while the main thread waits in join, so the handler runs on the worker.
    EXPECT_EXIT(
        {
            child_setup(dir);
            cyc_diag_begin_main();
            std::thread worker([&] { guard.touch(); });
            worker.join();
            std::exit(0);
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    std::string name;
    std::vector<std::string> lines = the_log(dir, &name);
    std::smatch pid, tid;
    ASSERT_TRUE(std::regex_search(name, pid, std::regex("-(\\d+)-1\\.log$")));
    ASSERT_GE(lines.size(), 2u);
    ASSERT_TRUE(std::regex_search(lines[lines.size() - 2], tid, std::regex(" thread=(\\d+) ")));
    // On Linux the main thread's id equals the process id, so a different number shows that the
    // line names the worker.
    EXPECT_NE(pid[1], tid[1]);
    EXPECT_EQ(lines.back(), "[diagnostics] minidump=written errno=0");
}

TEST(DiagSession, ReportThatCannotBeCreatedIsLoggedAsFailed)
{
    Scratch dir;
    GuardPage guard;
    // The folder is made after the session starts, because the report's name comes from the log's
    // name, which is not known earlier. The child still has to die by the signal although its
    // report fails.
    EXPECT_EXIT(
        {
            child_setup(dir);
            cyc_diag_begin_main();
            // Something already holds the report's name.
            for (const std::string &n : dir.names("diag"))
                if (n.size() > 4 && n.compare(n.size() - 4, 4, ".log") == 0)
                    mkdir(dir.path("diag/" + n.substr(0, n.size() - 4) + ".dmp").c_str(), 0700);
            guard.touch();
            std::exit(0);
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    std::vector<std::string> lines = the_log(dir);
    ASSERT_FALSE(lines.empty());
    // On Linux 17 is EEXIST: the report is only ever created new, and whatever already has its
    // name is left alone. The log still gets its closing line, with the reason.
    EXPECT_EQ(lines.back(), "[diagnostics] minidump=failed errno=17");
}

TEST(DiagSession, StopRemovesTheCrashFilter)
{
    Scratch dir;
    // The predicate accepts any ending but a clean exit, so the test fails if the raised signal is
    // swallowed and the child goes on to exit with 0.
    EXPECT_EXIT(
        {
            child_setup(dir);
            cyc_diag_begin_main();
            cyc_diag_stop();
            raise(SIGSEGV);
            std::exit(0);
        },
        died_abnormally, "");
    std::vector<std::string> lines = the_log(dir);
    ASSERT_FALSE(lines.empty());
    // The stop line is still the last one, so no crash line was added after the session ended.
    EXPECT_EQ(lines.back(), "[diagnostics] diagnostics stopped frame=0 cycles=0 pc=0000");
    EXPECT_TRUE(files_ending(dir, ".dmp").empty());
}

TEST(DiagSession, EarlierSessionLogsAreBounded)
{
    Scratch dir;
    std::filesystem::create_directories(dir.path("diag"));
    // 360 earlier sessions, the first with a report: with this one, one too many.
    for (int i = 0; i < 360; i++) {
        char stem[64];
        // The counter sits in the time field, so the names sort from oldest to newest: 7 becomes
        // 000007. The values need not be real times, only fit the shape of a session's name.
        std::snprintf(stem, sizeof stem, "vurudove-20200101-%06d-000-42-1", i);
        write_file(dir.path("diag/" + std::string(stem) + ".log"), "old\n");
        if (i == 0)
            write_file(dir.path("diag/" + std::string(stem) + ".dmp"), "old report\n");
    }
    // This name begins like a session log but lacks the rest of the form, so it must neither be
    // counted nor removed.
    write_file(dir.path("diag/vurudove-notes.log"), "not a session log");
    write_file(dir.path("diag/other.log"), "mine");
    EXPECT_EXIT(
        {
            child_setup(dir);
            cyc_diag_begin_main();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    // The session that starts brings the number to 361, so just the oldest has to go, and its
    // report with it. The next oldest must survive.
    EXPECT_FALSE(exists(dir.path("diag/vurudove-20200101-000000-000-42-1.log")));
    EXPECT_FALSE(exists(dir.path("diag/vurudove-20200101-000000-000-42-1.dmp")));
    EXPECT_TRUE(exists(dir.path("diag/vurudove-20200101-000001-000-42-1.log")));
    EXPECT_TRUE(exists(dir.path("diag/vurudove-notes.log")));
    EXPECT_TRUE(exists(dir.path("diag/other.log")));
    EXPECT_EQ(files_ending(dir, ".log").size(), 362u);  // 359 earlier, this one, two others
}

TEST(DiagSession, EarlierSessionLogsAreBoundedInBytes)
{
    Scratch dir;
    std::filesystem::create_directories(dir.path("diag"));
    std::string big = dir.path("diag/vurudove-20200101-000000-000-42-1.log");
    write_file(big, "");
    // One byte over 256 MiB, so this log breaks the limit by itself. With only two old logs in the
    // folder, the limit on their number cannot be what removes it.
    std::filesystem::resize_file(big, (256ull << 20) + 1);  // sparse: no disk used
    write_file(dir.path("diag/vurudove-20200101-000001-000-42-1.log"), "newer\n");
    EXPECT_EXIT(
        {
            child_setup(dir);
            cyc_diag_begin_main();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    // Removing the older log leaves only a few bytes, so clearing has to stop there and keep the
    // newer one.
    EXPECT_FALSE(exists(big));
    EXPECT_TRUE(exists(dir.path("diag/vurudove-20200101-000001-000-42-1.log")));
}
