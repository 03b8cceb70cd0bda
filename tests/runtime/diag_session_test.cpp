// The diagnostics session. Each case runs in a child process (a death test), since a
// session points the standard streams at its log, installs signal handlers and ends
// with the process; the parent then reads what the child left in its folder.
// GCC 12 sees uninitialised members inside <regex> itself under the sanitizers.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "platform/files.h"
#include "runtime/diag_session.h"
#include "mods/mods.h"

#include "diag_test_support.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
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
    setenv("VURUDOVE_DIAGNOSTICS_DIR", dir.path("diag").c_str(), 1);
    struct rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    if (stdout_to_file) {
        int fd = open(dir.path("stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        close(fd);
    }
}

// A pseudo-terminal's slave side: what a console is to the session.
int open_terminal()
{
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        return -1;
    return open(ptsname(master), O_RDWR | O_NOCTTY);
}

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
    if (logs.size() != 1)
        return {};
    if (name)
        *name = logs[0];
    return lines_of(read_file(dir.path("diag/" + logs[0])));
}

// The lines that do not describe the machine it ran on.
std::vector<std::string> without_facts(const std::vector<std::string> &lines)
{
    static const std::regex facts(
        "\\[diagnostics\\] (Linux pid=|CPU=|executable=|Linux kernel=|memory total_mib=).*");
    std::vector<std::string> out;
    for (const std::string &l : lines)
        if (!std::regex_match(l, facts))
            out.push_back(l);
    return out;
}

bool died_abnormally(int status)
{
    return !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A page the child writes to: a fault with a known address.
struct GuardPage {
    void *page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ~GuardPage() { munmap(page, 4096); }
    std::string address() const
    {
        char buf[32];
        std::snprintf(buf, sizeof buf, "0x%016llX", (unsigned long long)(uintptr_t)page);
        return buf;
    }
    void touch() const { *static_cast<volatile int *>(page) = 1; }
};

}  // namespace

TEST(DiagSession, FeatureIsRegisteredBeforeMain)
{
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
    ASSERT_TRUE(std::regex_match(name, m, std::regex("vurudove-\\d{8}-\\d{6}-\\d{3}-(\\d+)-1\\.log"))) << name;
    const std::string pid = m[1];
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
    EXPECT_EQ(without_facts(lines), expected);

    // The facts follow the session line, before main's first line.
    ASSERT_GE(lines.size(), 5u);
    EXPECT_TRUE(std::regex_match(lines[1], std::regex("\\[diagnostics\\] Linux pid=" + pid +
                                                      " minidump_handler=ready backtrace=ready processors=\\d+")))
        << lines[1];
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
    const std::vector<std::string> expected = {
        "[diagnostics] session version=1 revision=unknown pointer_bits=64 time=UTC backend=cycle",
        "[diagnostics] startup: entered main; initializing host",
        "[diagnostics] process exit without recorded return code",
        "[diagnostics] diagnostics stopped frame=2 cycles=2000 pc=8001",
    };
    EXPECT_EQ(without_facts(the_log(dir)), expected);
}

TEST(DiagSession, TerminalOutputGoesIntoTheLog)
{
    Scratch dir;
    EXPECT_EXIT(
        {
            child_setup(dir, false);
            int tty = open_terminal();
            if (tty < 0)
                std::exit(2);
            dup2(tty, 1);
            dup2(tty, 2);
            cyc_diag_begin_main();
            std::printf("printed on stdout\n");
            std::fprintf(stderr, "printed on stderr\n");
            cyc_diag_print("user message %d\n", 7);
            cyc_diag_exit_record(0);
            cyc_diag_stop();
            std::printf("after the stop\n");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    const std::vector<std::string> expected = {
        "[diagnostics] session version=1 revision=unknown pointer_bits=64 time=UTC backend=cycle",
        "[diagnostics] startup: entered main; initializing host",
        "printed on stdout",
        "printed on stderr",
        "user message 7",  // once: standard error already is the log
        "[diagnostics] exit code=0 frame=0 cycles=0 pc=0000",
        "[diagnostics] diagnostics stopped frame=0 cycles=0 pc=0000",
    };
    EXPECT_EQ(without_facts(the_log(dir)), expected);
}

TEST(DiagSession, PrintGoesToTheLogAndStandardError)
{
    Scratch dir;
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
    write_file(dir.path("file"), "x");
    struct Case {
        std::string folder;
        const char *errno_text;
    };
    const Case cases[] = {{dir.path("file/sub"), "20"}, {dir.path("bad\xff"), "84"}};
    for (const Case &c : cases) {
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
    EXPECT_NE(a[1], b[1]);
    for (const std::string &name : logs) {
        std::vector<std::string> lines = without_facts(lines_of(read_file(dir.path("diag/" + name))));
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines.back(), "[diagnostics] diagnostics stopped frame=0 cycles=0 pc=0000");
        EXPECT_EQ(lines.size(), name == logs[0] ? 2u : 3u) << "the at-exit handler finds no session";
    }
}

TEST(DiagSession, FeatureSyncFollowsTheForceAndTheFeature)
{
    Scratch dir;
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
    EXPECT_EQ(files_ending(dir, ".log").size(), 2u);
}

TEST(DiagSession, CrashLeavesTheCrashLineAndAReport)
{
    Scratch dir;
    GuardPage guard;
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
    EXPECT_TRUE(std::regex_match(lines[lines.size() - 2],
                                 std::regex("\\[diagnostics\\] CRASH signal=SIGSEGV code=2 address=0x[0-9A-F]{16} "
                                            "fault=" + guard.address() +
                                            " thread=\\d+ frame=301 cycles=8964081 pc=C124")))
        << lines[lines.size() - 2];
    EXPECT_EQ(lines.back(), "[diagnostics] minidump=written errno=0");

    std::string stem = name.substr(0, name.size() - 4);
    EXPECT_EQ(files_ending(dir, ".dmp"), std::vector<std::string>{stem + ".dmp"});
    std::string report = read_file(dir.path("diag/" + stem + ".dmp"));
    for (const std::string &part : {std::string("VURUDOVE CRASH REPORT\n"), std::string("\nsignal=11 SIGSEGV code=2\n"),
                                    "\nfault_address=" + guard.address() + "\n",
                                    std::string("\nmachine frame=301 cycles=8964081 pc=C124\n"),
                                    std::string("\nregisters:\n"), std::string("\nbacktrace ("),
                                    std::string("\nmemory map:\n"), std::string("\nend\n")})
        EXPECT_NE(report.find(part), std::string::npos) << part;
#if defined(__x86_64__)
    EXPECT_TRUE(std::regex_search(report, std::regex("\n  rip=0x[0-9A-F]{16}\n")));
#endif
    EXPECT_TRUE(std::regex_search(report, std::regex("test_runtime\\([^)]*\\)\\[0x[0-9a-f]+\\]\n")))
        << "the backtrace names the module of each frame";
}

TEST(DiagSession, AbortIsACrash)
{
    Scratch dir;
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
    EXPECT_EQ(files_ending(dir, ".dmp").size(), 1u);
}

TEST(DiagSession, CrashOnAnotherThreadNamesThatThread)
{
    Scratch dir;
    GuardPage guard;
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
    EXPECT_NE(pid[1], tid[1]);
    EXPECT_EQ(lines.back(), "[diagnostics] minidump=written errno=0");
}

TEST(DiagSession, ReportThatCannotBeCreatedIsLoggedAsFailed)
{
    Scratch dir;
    GuardPage guard;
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
    EXPECT_EQ(lines.back(), "[diagnostics] minidump=failed errno=17");
}

TEST(DiagSession, StopRemovesTheCrashFilter)
{
    Scratch dir;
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
        std::snprintf(stem, sizeof stem, "vurudove-20200101-%06d-000-42-1", i);
        write_file(dir.path("diag/" + std::string(stem) + ".log"), "old\n");
        if (i == 0)
            write_file(dir.path("diag/" + std::string(stem) + ".dmp"), "old report\n");
    }
    write_file(dir.path("diag/vurudove-notes.log"), "not a session log");
    write_file(dir.path("diag/other.log"), "mine");
    EXPECT_EXIT(
        {
            child_setup(dir);
            cyc_diag_begin_main();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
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
    std::filesystem::resize_file(big, (256ull << 20) + 1);  // sparse: no disk used
    write_file(dir.path("diag/vurudove-20200101-000001-000-42-1.log"), "newer\n");
    EXPECT_EXIT(
        {
            child_setup(dir);
            cyc_diag_begin_main();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_FALSE(exists(big));
    EXPECT_TRUE(exists(dir.path("diag/vurudove-20200101-000001-000-42-1.log")));
}
