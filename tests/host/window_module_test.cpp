// The window module runs with the player's rights, so the program loads it only from
// beside itself, only when the player or root owns it and its folder and no one else
// can change them, and only the module this very build made. Every other file in its
// place (planted by another user, truncated, of another build, a FIFO, empty, a link)
// is refused before a byte of it is mapped: one line on the terminal and in the
// session log, the same text in the desktop's dialog when there is a display, exit 2,
// never a crash, a hang or another module in its place. The real program runs under
// Xvfb from a folder of its own.
#include "host_test_support.h"
#include "window_support.h"
#include "tests/support/hostile_files.h"
#include "tests/support/scratch.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

const std::string k_module = "vorthune_window.so";
const std::string k_refused_tail =
    "; only the module of this build beside the program, owned by you or root and writable by no one else, is "
    "loaded\n";

// The program copied into `game` with the module placed there by `place`.
struct Placed {
    std::string game, exe;
};

// A dialog program that writes the text it was asked to show into `shown`, and ends.
void install_recording_zenity(const std::string &folder, const std::string &shown)
{
    fs::create_directories(folder);
    const std::string program = folder + "/zenity";
    std::ofstream(program) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << shown << "'\n";
    chmod(program.c_str(), 0755);
}

// Copies `from` to `to` as the user nobody, so the copy is nobody's.
bool copy_as_nobody(const std::string &from, const std::string &to)
{
    const pid_t pid = fork();
    if (pid == 0) {
        if (!drop_to_nobody())
            _exit(3);
        std::error_code ec;
        fs::copy_file(from, to, ec);
        _exit(ec ? 4 : 0);
    }
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(WindowModule, OnlyTheModuleOfThisBuildBesideTheProgramIsLoaded)
{
    Xvfb x;
    ASSERT_FALSE(x.display().empty());
    TestScratch dir("vorthune-module-");
    ASSERT_FALSE(dir.path().empty());
    // Readable by everyone, so a run as nobody can plant a file in the open folder.
    chmod(dir.path().c_str(), 0755);
    const std::string built = std::string(VORTHUNE_BINARY_DIR) + "/" + k_module;
    const std::string rom = dir.path("demo.nes"), mark = dir.path("foreign-loaded");
    fs::copy_file(demo_cartridge(), rom);
    const std::string shown = dir.path("dialog.txt"), dialogs = dir.path("dialogs");
    install_recording_zenity(dialogs, shown);

    const struct Case {
        const char *what;
        std::function<bool(const std::string &game)> place;  // puts the module file (or not)
        std::string reason;  // how the reason begins ('@' stands for the folder); empty: the run plays
        mode_t folder_mode = 0755;
    } cases[] = {
        {"this build's module", [&](const std::string &g) { return fs::copy_file(built, g + "/" + k_module); }, ""},
        {"planted by nobody in a folder open to all",
         [&](const std::string &g) { return copy_as_nobody(built, g + "/" + k_module); },
         "the program's folder @ can be written by every user (mode 0777)", 0777},
        {"planted by nobody",
         [&](const std::string &g) {
             return fs::copy_file(built, g + "/" + k_module) && chown((g + "/" + k_module).c_str(), k_nobody, k_nobody) == 0;
         },
         "it belongs to user nobody (65534), not to you or root"},
        {"writable by its group",
         [&](const std::string &g) {
             const std::string m = g + "/" + k_module;
             return fs::copy_file(built, m) && chown(m.c_str(), geteuid(), k_nobody) == 0 && chmod(m.c_str(), 0664) == 0;
         },
         "it can be written by the users of its group (mode 0664)"},
        {"truncated",
         [&](const std::string &g) {
             const std::string m = g + "/" + k_module;
             return fs::copy_file(built, m) && truncate(m.c_str(), off_t(fs::file_size(built) / 2)) == 0;
         },
         "it is cut short: "},
        {"of another build",
         [&](const std::string &g) { return fs::copy_file(VORTHUNE_FOREIGN_MODULE, g + "/" + k_module); },
         "it is not the module of this build (build id "},
        {"a FIFO", [&](const std::string &g) { return mkfifo((g + "/" + k_module).c_str(), 0644) == 0; },
         "it is a FIFO, not a regular file"},
        {"empty", [&](const std::string &g) { return std::ofstream(g + "/" + k_module).good(); },
         "it is not a shared object (no ELF header)"},
        {"a link to the built one",
         [&](const std::string &g) { return symlink(built.c_str(), (g + "/" + k_module).c_str()) == 0; },
         "it is a link; the module must be a file of its own"},
    };
    int n = 0;
    for (const Case &c : cases) {
        const std::string game = dir.path("game" + std::to_string(n++));
        fs::create_directories(game);
        chmod(game.c_str(), c.folder_mode);
        const std::string exe = game + "/vorthune";
        fs::copy_file(std::string(VORTHUNE_BINARY_DIR) + "/vorthune", exe);
        ASSERT_TRUE(c.place(game)) << c.what;
        fs::remove(shown);
        const std::string diag = game + "/diagnostics";
        fs::create_directories(diag);
        const int code = run_child(exe, {rom, "--exit-after", "3", "--config", game + "/config.ini"}, game + "/run.out",
                                   game + "/run.err", 20, [&] {
                                       setenv("DISPLAY", x.display().c_str(), 1);
                                       setenv("SDL_VIDEODRIVER", "x11", 1);
                                       setenv("SDL_AUDIODRIVER", "dummy", 1);
                                       setenv("VURUDOVE_NO_LAUNCHER", "1", 1);
                                       setenv("VURUDOVE_DIAGNOSTICS_DIR", diag.c_str(), 1);
                                       setenv("VORTHUNE_FOREIGN_MODULE_MARK", mark.c_str(), 1);
                                       setenv("LSAN_OPTIONS", window_leak_options().c_str(), 1);
                                       const char *path = std::getenv("PATH");
                                       setenv("PATH", (dialogs + ":" + (path ? path : "")).c_str(), 1);
                                   });
        const std::string err = window_read_file(game + "/run.err");
        std::string log;
        for (const auto &e : fs::directory_iterator(diag))
            log += window_read_file(e.path().string());
        if (c.reason.empty()) {
            EXPECT_EQ(code, 0) << c.what << "\n" << err;
            EXPECT_FALSE(fs::exists(shown)) << c.what;
            continue;
        }
        EXPECT_EQ(code, 2) << c.what << "\n" << err;
        std::string reason = c.reason;
        if (const size_t folder = reason.find('@'); folder != std::string::npos)
            reason.replace(folder, 1, game);
        const std::string line = "cannot load the window module " + game + "/" + k_module + ": " + reason;
        const std::string printed = line_of(err, "cannot load the window module");
        EXPECT_EQ(printed.substr(0, line.size()), line) << c.what << "\n" << err;
        const std::string tail = k_refused_tail.substr(0, k_refused_tail.size() - 1);
        EXPECT_TRUE(printed.size() > tail.size() && printed.compare(printed.size() - tail.size(), tail.size(), tail) == 0)
            << c.what << "\n" << printed;
        EXPECT_NE(log.find(printed), std::string::npos) << c.what << "\n" << log;
        // The same words in the desktop's dialog, for a start that has no terminal.
        EXPECT_EQ(window_read_file(shown), "--error\n--no-markup\n--title=Vorthune\n--text\n" + printed + "\n")
            << c.what;
        EXPECT_FALSE(fs::exists(mark)) << c.what << ": the refused module was loaded";
    }
}

// A program copied alone says where the module must be: beside it.
TEST(WindowModule, AProgramCopiedAloneSaysWhereTheModuleMustBe)
{
    TestScratch dir("vorthune-alone-");
    ASSERT_FALSE(dir.path().empty());
    const std::string game = dir.path("game");
    fs::create_directories(game);
    fs::copy_file(std::string(VORTHUNE_BINARY_DIR) + "/vorthune", game + "/vorthune");
    const std::string shown = dir.path("dialog.txt");
    install_recording_zenity(dir.path("dialogs"), shown);
    // Without a display there is no dialog; with one (any name will do for the
    // dialog program) the dialog shows the line.
    for (const bool display : {false, true}) {
        fs::remove(shown);
        const int code = run_child(game + "/vorthune", {demo_cartridge(), "--config", game + "/config.ini"},
                                   dir.path("run.out"), dir.path("run.err"), 20, [&] {
                                       if (display)
                                           setenv("DISPLAY", ":0", 1);
                                       else
                                           unsetenv("DISPLAY");
                                       unsetenv("WAYLAND_DISPLAY");
                                       setenv("VURUDOVE_NO_LAUNCHER", "1", 1);
                                       setenv("VURUDOVE_DIAGNOSTICS_DIR", dir.path().c_str(), 1);
                                       const std::string path = dir.path("dialogs") + ":" + std::getenv("PATH");
                                       setenv("PATH", path.c_str(), 1);
                                   });
        EXPECT_EQ(code, 2);
        const std::string line = "cannot load the window module: " + game + "/" + k_module +
                                 " is missing; the window and the launcher are that file, which must be beside the "
                                 "program, in " + game;
        EXPECT_NE(window_read_file(dir.path("run.err")).find(line + "\n"), std::string::npos)
            << window_read_file(dir.path("run.err"));
        EXPECT_EQ(window_read_file(shown), display ? "--error\n--no-markup\n--title=Vorthune\n--text\n" + line + "\n"
                                                   : "");
    }
}

}  // namespace
