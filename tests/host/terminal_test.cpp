// The program typed at a terminal: what it prints (the usage text, a refusal, a headless
// run's summary, the line of a windowed start without a display) reaches the terminal,
// and the run's session log holds the same text in the same order, with the session's
// own lines, which stay off the terminal.
#include "host_test_support.h"
#include "window_support.h"

#include "tests/support/terminal.h"

#include <filesystem>
#include <string>
#include <vector>

namespace {

// Whether `parts` appear in `text` one after the other; the first one missing, else "".
std::string missing_in_order(const std::string &text, const std::vector<std::string> &parts)
{
    size_t at = 0;
    for (const std::string &part : parts) {
        const size_t found = text.find(part, at);
        if (found == std::string::npos)
            return part;
        at = found + part.size();
    }
    return "";
}

std::string logs_in(const std::string &folder)
{
    std::string logs;
    for (const auto &e : std::filesystem::directory_iterator(folder))
        if (e.path().extension() == ".log")
            logs += window_read_file(e.path().string());
    return logs;
}

TEST(Terminal, WhatTheProgramPrintsReachesTheTerminalAndTheLog)
{
    HostScratch dir;
    const std::string exe = std::string(VORTHUNE_BINARY_DIR) + "/vorthune";
    const std::string rom = demo_cartridge();
    const std::string usage = "usage: " + exe + " <rom.nes | disk.fds> [--interp-only] [--align N] [--scale N]\n"
                                                "       [--save-file FILE] (raw battery RAM/EEPROM, loaded and "
                                                "atomically saved)\n";
    const std::string no_display =
        "no display for the window (SDL found only its \"offscreen\" driver); run without a window with --headless "
        "or an output option such as --frames, --screenshot, --hash-out or --wav-out\n";
    const struct {
        const char *what;
        std::vector<std::string> args;
        int code;
        std::vector<std::string> shown;  // on the terminal and in the log, in this order
        std::vector<std::string> log;    // in the log, in this order, with the session's lines
    } cases[] = {
        {"--help", {"--help"}, 0,
         {usage, "       [--help | -h] this text on standard output\n",
          "  --turbo-b VALUE  on|off: holding B attacks repeatedly\n"},
         {"[diagnostics] startup: entered main; initializing host\n" + usage,
          "on|off: holding B attacks repeatedly\n[diagnostics] exit code=0 "}},
        {"no ROM", {"--headless"}, 2, {usage, "       game options:\n"}, {}},
        {"a ROM that is not there", {"no-such.nes", "--headless", "--frames", "1"}, 2,
         {"ROM no-such.nes: No such file or directory\n"
          "cannot load selected ROM (invalid or unsupported cartridge)\n"},
         {"[diagnostics] reading selected ROM\nROM no-such.nes: No such file or directory\n",
          "cannot load selected ROM (invalid or unsupported cartridge)\n[diagnostics] exit code=2 "}},
        {"an unknown argument", {rom, "--bogus"}, 2, {"unknown argument: --bogus\n"}, {}},
        {"a headless run", {rom, "--headless", "--frames", "3"}, 0,
         {"ppu: implementation=NATIVE (build-fixed)\n", "[path] report startup\n", "mode=", " frames=3 cycles=",
          "[path] report exit\n", "[path] fallbacks none\n", "HR_"},
         {"[diagnostics] game presentation ready\n[path] report startup\n", "[diagnostics] exit code=0 frame=3 ",
          "HR_", "[diagnostics] diagnostics stopped frame=3 "}},
        {"a windowed start without a display", {}, 2, {no_display},
         {no_display + "[diagnostics] exit code=2 "}},
    };
    int n = 0;
    for (const auto &c : cases) {
        const std::string diag = dir.path("diag" + std::to_string(n++));
        std::filesystem::create_directories(diag);
        TerminalRun run = run_on_terminal(exe, c.args, 60, [&] {
            if (chdir(dir.path().c_str()) != 0)
                _exit(125);
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            unsetenv("SDL_VIDEODRIVER");
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            setenv("VURUDOVE_NO_LAUNCHER", "0", 1);
            setenv("VURUDOVE_DIAGNOSTICS_DIR", diag.c_str(), 1);
            setenv("LSAN_OPTIONS", window_leak_options().c_str(), 1);
        });
        EXPECT_EQ(run.code, c.code) << c.what << "\n" << run.screen;
        EXPECT_EQ(missing_in_order(run.screen, c.shown), "") << c.what << "\n" << run.screen;
        EXPECT_EQ(run.screen.find("[diagnostics]"), std::string::npos) << c.what << ": the log's own lines stay there";
        const std::string log = logs_in(diag);
        EXPECT_EQ(missing_in_order(log, c.shown), "") << c.what << "\n" << log;
        EXPECT_EQ(missing_in_order(log, c.log), "") << c.what << "\n" << log;
    }
}

}  // namespace
