#include "platform/process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string read_file(const std::string &p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string temp_name(const char *what)
{
    return ::testing::TempDir() + "plat_process_" + what + "_" + std::to_string(getpid());
}

TEST(PlatformProcess, OutputExitCodeAndNoShell)
{
    const std::string out = temp_name("out");
    // Every argument reaches the program as it is: nothing is split or expanded.
    const char *argv[] = {"/bin/echo", "a;b", "$(id)", "x y", nullptr};
    int code = -1;
    EXPECT_EQ(plat_process_run(argv, out.c_str(), 10000, 1000, &code), PLAT_PROCESS_EXITED);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(read_file(out), "a;b $(id) x y\n");
    const char *fails[] = {"/bin/sh", "-c", "exit 7", nullptr};
    EXPECT_EQ(plat_process_run(fails, nullptr, 10000, 1000, &code), PLAT_PROCESS_EXITED);
    EXPECT_EQ(code, 7);
    unlink(out.c_str());
}

TEST(PlatformProcess, MissingProgramAndTimeLimit)
{
    int code = 0;
    const char *missing[] = {"/nonexistent/program", nullptr};
    EXPECT_EQ(plat_process_run(missing, nullptr, 1000, 1000, &code), PLAT_PROCESS_FAILED);
    EXPECT_EQ(code, -1);
    const char *none[] = {nullptr};
    EXPECT_EQ(plat_process_run(none, nullptr, 1000, 1000, &code), PLAT_PROCESS_FAILED);
    const char *slow[] = {"/bin/sleep", "30", nullptr};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(plat_process_run(slow, nullptr, 200, 5000, &code), PLAT_PROCESS_TIMED_OUT);
    // Killed at the limit, not waited out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

// A program still running when the caller's stop test answers true is ended as at the
// limit; one that ends first is not disturbed by a stop test that never answers.
bool g_stop_now = false;
bool stop_test() { return g_stop_now; }

TEST(PlatformProcess, EndedEarlyWhenTheCallerStops)
{
    struct {
        const char *name;
        std::vector<const char *> argv;
        bool stop;
        PlatProcessResult result;
        int code;
    } cases[] = {
        {"stopped", {"/bin/sleep", "600", nullptr}, true, PLAT_PROCESS_TIMED_OUT, -1},
        {"ends first", {"/bin/sh", "-c", "exit 3", nullptr}, false, PLAT_PROCESS_EXITED, 3},
    };
    for (auto &c : cases) {
        g_stop_now = c.stop;
        int code = -1;
        // The limit is far beyond the test's own; only the stop can end the sleep.
        EXPECT_EQ(plat_process_run_until(c.argv.data(), nullptr, 30u * 60u * 1000u, 5000, &code, stop_test), c.result)
            << c.name;
        EXPECT_EQ(code, c.code) << c.name;
    }
    g_stop_now = false;
}

} // namespace
