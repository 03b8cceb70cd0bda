// A windowed start with no display: SDL would fall back on its invisible drivers
// and the launcher or game would spin unseen. The run ends at once with one line
// that names the headless options, and nothing is written beside the executable.
// A driver asked for by SDL_VIDEODRIVER still starts (the window tests use it).
#include "host_test_support.h"
#include "window_support.h"

#include "tests/support/child_process.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const char k_no_display[] =
    "no display for the window (SDL found only its \"offscreen\" driver); run without a window with --headless or "
    "an output option such as --frames, --screenshot, --hash-out or --wav-out\n";

TEST(NoDisplay, AWindowedStartWithoutADisplayEndsAtOnce)
{
    HostScratch dir;
    const std::string exe_dir = dir.path("game"), diag = dir.path("diagnostics");
    std::filesystem::create_directories(exe_dir);
    std::filesystem::create_directories(diag);
    const std::string exe = exe_dir + "/vorthune";
    std::filesystem::copy_file(std::string(VORTHUNE_BINARY_DIR) + "/vorthune", exe);
    // The window module goes with it: it is loaded from beside the program only.
    std::filesystem::copy_file(std::string(VORTHUNE_BINARY_DIR) + "/vorthune_window.so",
                               exe_dir + "/vorthune_window.so");
    const std::string rom = dir.path("demo.nes");
    std::filesystem::copy_file(demo_cartridge(), rom);

    const struct {
        const char *what;
        std::vector<std::string> args;
        const char *no_launcher, *driver, *display;  // null: unset
        int code;
    } cases[] = {
        {"the launcher", {}, "0", nullptr, nullptr, 2},
        {"the launcher, DISPLAY empty", {}, "0", nullptr, "", 2},
        {"the game without the launcher", {rom}, "1", nullptr, nullptr, 2},
        {"offscreen asked for", {rom, "--exit-after", "3", "--hidden"}, "1", "offscreen", nullptr, 0},
        // A window that cannot start is the window's failure, exit 1, not a refusal.
        {"a driver SDL does not have", {rom, "--exit-after", "3", "--hidden"}, "1", "nosuchdriver", nullptr, 1},
    };
    for (const auto &c : cases) {
        const std::string out = dir.path("run.out"), err = dir.path("run.err");
        const int code = run_child(exe, c.args, out, err, 10, [&] {
            if (c.display)
                setenv("DISPLAY", c.display, 1);
            else
                unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            if (c.driver)
                setenv("SDL_VIDEODRIVER", c.driver, 1);
            else
                unsetenv("SDL_VIDEODRIVER");
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            setenv("VURUDOVE_NO_LAUNCHER", c.no_launcher, 1);
            setenv("VURUDOVE_DIAGNOSTICS_DIR", diag.c_str(), 1);
            setenv("LSAN_OPTIONS", window_leak_options().c_str(), 1);
        });
        const std::string text = window_read_file(err);
        EXPECT_EQ(code, c.code) << c.what << "\n" << text;
        if (c.code == 1)
            EXPECT_NE(text.find("SDL initialization failed: "), std::string::npos) << c.what << "\n" << text;
        if (c.code != 2)
            continue;
        EXPECT_NE(text.find(k_no_display), std::string::npos) << c.what << "\n" << text;
        std::vector<std::string> beside;
        for (const auto &e : std::filesystem::directory_iterator(exe_dir))
            beside.push_back(e.path().filename().string());
        std::sort(beside.begin(), beside.end());
        EXPECT_EQ(beside, (std::vector<std::string>{"vorthune", "vorthune_window.so"})) << c.what;
        std::string logs;
        for (const auto &e : std::filesystem::directory_iterator(diag))
            logs += window_read_file(e.path().string());
        EXPECT_NE(logs.find(k_no_display), std::string::npos) << c.what;
    }
}

// The window and the launcher are a module the program loads only for a window: a
// headless run maps none of the window's libraries, a windowed one loads the module
// (through the descriptor it checked, so the loader names it by that descriptor).
TEST(NoDisplay, OnlyAWindowedRunLoadsTheWindowModule)
{
    HostScratch dir;
    const std::string exe = std::string(VORTHUNE_BINARY_DIR) + "/vorthune";
    const std::string diag = dir.path("diagnostics");
    std::filesystem::create_directories(diag);
    const struct {
        const char *what;
        std::vector<std::string> args;
        bool window;
    } cases[] = {
        {"headless", {demo_cartridge(), "--frames", "2"}, false},
        {"headless, window options given", {demo_cartridge(), "--headless", "--frames", "2", "--hidden",
                                            "--config", dir.path("config.ini")}, false},
        {"windowed", {demo_cartridge(), "--exit-after", "2", "--hidden", "--config", dir.path("config.ini")}, true},
    };
    for (const auto &c : cases) {
        const std::string out = dir.path("run.out"), err = dir.path("run.err");
        const int code = run_child(exe, c.args, out, err, 20, [&] {
            setenv("LD_DEBUG", "files", 1);
            setenv("SDL_VIDEODRIVER", "offscreen", 1);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            setenv("VURUDOVE_NO_LAUNCHER", "1", 1);
            setenv("VURUDOVE_DIAGNOSTICS_DIR", diag.c_str(), 1);
            setenv("LSAN_OPTIONS", window_leak_options().c_str(), 1);
        });
        const std::string text = window_read_file(err);
        EXPECT_EQ(code, 0) << c.what << "\n" << text;
        for (const char *library :
             {"calling init: /proc/self/fd/", "libSDL2", "libOpenGL", "libfreetype", "libharfbuzz"})
            EXPECT_EQ(text.find(library) != std::string::npos, c.window)
                << c.what << ": " << library;
    }
}

}  // namespace
