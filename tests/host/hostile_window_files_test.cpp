// The files a windowed run takes from outside, handed over as a FIFO, as /dev/zero,
// as a sparse gigabyte and as a file the player may not read: the settings file
// (--config) and the game image the launcher reads. Each is refused at once with its
// reason; the run goes on with the defaults (the settings) or shows the image as
// unreadable (the launcher), never blocks, still ends on SIGTERM, and leaves the
// file exactly as it was. Every run has 10 seconds.
#include "host_test_support.h"
#include "window_support.h"
#include "tests/support/hostile_files.h"

#include "host/menu/launcher_handoff.h"
#include "machine/rom.h"

#include <algorithm>

#include <chrono>
#include <thread>

namespace {

// A folder that every user may write: runs as nobody need it.
struct OpenFolder : ShortFolder {
    OpenFolder() : ShortFolder(true) {}
};

// run_window with the choice of running as nobody (the unreadable cases as root).
WindowRun run_hostile(const std::string &display, const std::string &cwd, const std::vector<std::string> &args,
                      const std::vector<std::pair<std::string, std::string>> &env, bool as_nobody)
{
    const std::string exe = std::string(VORTHUNE_BINARY_DIR) + "/vorthune";
    const std::string diag = cwd + "/diagnostics";
    std::filesystem::create_directories(diag);
    open_to_everyone(diag);
    const std::string out_path = cwd + "/run.out", err_path = cwd + "/run.err";
    // A mods folder of the run's own: the one beside the executable is not nobody's to write.
    const std::string mods = cwd + "/mods";
    std::filesystem::create_directories(mods);
    open_to_everyone(mods);
    std::vector<std::string> all = args;
    all.push_back("--mods-root");
    all.push_back(mods);
    WindowRun r;
    r.code = run_child(exe, all, out_path, err_path, 10, [&] {
        if (chdir(cwd.c_str()) != 0)
            _exit(127);
        setenv("DISPLAY", display.c_str(), 1);
        setenv("SDL_VIDEODRIVER", display.empty() ? "dummy" : "x11", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("VURUDOVE_NO_LAUNCHER", "1", 1);
        setenv("VURUDOVE_DIAGNOSTICS_DIR", diag.c_str(), 1);
        setenv("HOME", cwd.c_str(), 1);
        setenv("LSAN_OPTIONS", window_leak_options().c_str(), 1);
        for (const auto &[name, value] : env)
            setenv(name.c_str(), value.c_str(), 1);
        if (as_nobody && !drop_to_nobody())
            _exit(126);
    });
    r.out = window_read_file(out_path);
    r.err = window_read_file(err_path);
    for (const auto &entry : std::filesystem::directory_iterator(diag))
        if (entry.path().extension() == ".log")
            r.log += window_read_file(entry.path().string());
    return r;
}

// The names in `folder` besides the run's own files.
std::vector<std::string> left_in(const std::string &folder)
{
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (name != "run.out" && name != "run.err" && name != "diagnostics" && name != "mods")
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(HostileWindowFiles, ASettingsFileThatCannotBeReadGivesTheDefaultsAndIsLeftAlone)
{
    for (Hostile h : all_hostile()) {
        OpenFolder dir;
        ASSERT_FALSE(dir.path.empty());
        const std::string config = dir.path + "/config.ini";
        ASSERT_TRUE(make_hostile(h, config)) << hostile_name(h);
        const std::string before = hostile_fingerprint(config);
        x_allocations_unchecked(true);
        const WindowRun r = run_hostile("", dir.path, {demo_cartridge(), "--config", config, "--exit-after", "3"}, {},
                                        h == Hostile::unreadable);
        x_allocations_unchecked(false);
        EXPECT_EQ(r.code, 0) << hostile_name(h) << ": " << r.err;
        EXPECT_NE(r.err.find("cannot read the settings file " + config + ": " +
                             hostile_reason(h, HOST_SETTINGS_FILE_MAX) +
                             "; this run uses the defaults and leaves the file alone\n"),
                  std::string::npos)
            << hostile_name(h) << ": " << r.err;
        EXPECT_TRUE(like(line_of(r.log.substr(std::min(r.log.find("settings scale="), r.log.size())), "settings scale="),
                         "settings scale=3 fullscreen=0 integer=1 linear=0 audio=1 volume=100 skip_launcher=0 view=# "
                         "SDL=#.#.# platform=Linux"))
            << r.log;
        EXPECT_EQ(hostile_fingerprint(config), before) << hostile_name(h);
        EXPECT_EQ(left_in(dir.path), std::vector<std::string>{"config.ini"}) << hostile_name(h);
    }
}

// The player's settings of another owner (a file kept at mode 600 by its owner):
// unreadable for this run, so its bytes are the same after the run, the launcher
// and its closing write included.
TEST(HostileWindowFiles, AnotherOwnersSettingsFileKeepsItsBytesThroughTheLauncher)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to keep a file of another owner";
    Xvfb x("1280x1024x24");
    ASSERT_FALSE(x.display().empty());
    OpenFolder dir;
    const std::string config = dir.path + "/config.ini";
    host_write_file(config, "# mine\n[Display]\nWindowScale = 5\n[Audio]\nVolume = 40\n");
    ASSERT_EQ(chmod(config.c_str(), 0600), 0);
    const std::string before = hostile_fingerprint(config);
    x_allocations_unchecked(true);
    const WindowRun r = run_hostile(x.display(), dir.path, {"--config", config, "--exit-after", "3"},
                                    {{"VURUDOVE_NO_LAUNCHER", "0"}, {"ZKL_SCRIPT", "wait:5;quit"}}, true);
    x_allocations_unchecked(false);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.log.find("entering launcher"), std::string::npos) << r.log;
    EXPECT_NE(r.err.find("cannot read the settings file " + config +
                         ": Permission denied; this run uses the defaults and leaves the file alone\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(hostile_fingerprint(config), before);
}

// The image the launcher reads, given on the command line: a FIFO is never opened
// (its open would hold the launcher and its window's close for ever), the others are
// refused from what they are; the launcher shows the file and ends when told to.
TEST(HostileWindowFiles, TheLauncherReadsNoHostileImage)
{
    Xvfb x("1280x1024x24");
    ASSERT_FALSE(x.display().empty());
    for (Hostile h : all_hostile()) {
        OpenFolder dir;
        const std::string image = dir.path + "/game.nes";
        ASSERT_TRUE(make_hostile(h, image, "NES\x1a"));
        const std::string before = hostile_fingerprint(image);
        const auto start = std::chrono::steady_clock::now();
        x_allocations_unchecked(true);
        const WindowRun r = run_hostile(x.display(), dir.path, {image, "--config", dir.path + "/config.ini"},
                                        {{"VURUDOVE_NO_LAUNCHER", "0"}, {"ZKL_SCRIPT", "wait:5;play"}},
                                        h == Hostile::unreadable);
        x_allocations_unchecked(false);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Not verified, so PLAY is refused and the launcher closes: no game starts.
        EXPECT_EQ(r.code, 0) << hostile_name(h) << " after " << seconds << " s: " << r.err;
        EXPECT_NE(r.err.find("[dbg] Play refused by the normal launch gate"), std::string::npos)
            << hostile_name(h) << ": " << r.err;
        EXPECT_EQ(r.log.find("game presentation ready"), std::string::npos) << hostile_name(h);
        EXPECT_EQ(hostile_fingerprint(image), before) << hostile_name(h);
    }
}

TEST(HostileWindowFiles, SigtermEndsTheLauncherShowingAFifo)
{
    Xvfb x("1280x1024x24");
    ASSERT_FALSE(x.display().empty());
    OpenFolder dir;
    const std::string image = dir.path + "/game.nes";
    ASSERT_TRUE(make_hostile(Hostile::fifo, image));
    const std::string diag = dir.path + "/diagnostics";
    std::filesystem::create_directories(diag);
    const std::string exe = std::string(VORTHUNE_BINARY_DIR) + "/vorthune";
    x_allocations_unchecked(true);
    const pid_t pid = fork();
    if (pid == 0) {
        const int out = open((dir.path + "/run.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(out, 2);
        setenv("DISPLAY", x.display().c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("VURUDOVE_DIAGNOSTICS_DIR", diag.c_str(), 1);
        setenv("HOME", dir.path.c_str(), 1);
        setenv("ZKL_SCRIPT", "wait:1000000", 1);
        setenv("LSAN_OPTIONS", window_leak_options().c_str(), 1);
        execl(exe.c_str(), exe.c_str(), image.c_str(), "--config", (dir.path + "/config.ini").c_str(),
              static_cast<char *>(nullptr));
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    // Wait for the launcher's window, then a little longer: it has read the image by then.
    auto log_has = [&](const char *text) {
        for (const auto &e : std::filesystem::directory_iterator(diag))
            if (window_read_file(e.path().string()).find(text) != std::string::npos)
                return true;
        return false;
    };
    bool entered = false;
    for (int i = 0; i < 100 && !entered; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        entered = log_has("entering launcher");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    kill(pid, SIGTERM);
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 100 && !ended; ++i) {
        ended = waitpid(pid, &status, WNOHANG) == pid;
        if (!ended)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    x_allocations_unchecked(false);
    EXPECT_TRUE(entered) << window_read_file(dir.path + "/run.err");
    EXPECT_TRUE(ended) << "SIGTERM did not end the launcher";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(log_has("launcher returned action=1"));
    struct stat st;
    ASSERT_EQ(lstat(image.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// The host's read of an image for the launcher says why a file is refused.
TEST(HostileWindowFiles, TheHostsImageReadSaysWhyAFileIsRefused)
{
    OpenFolder dir;
    for (Hostile h : all_hostile()) {
        if (h == Hostile::unreadable && geteuid() == 0)
            continue;  // root reads it; the launcher run above covers this as nobody
        const std::string path = dir.path + "/" + hostile_name(h) + ".nes";
        ASSERT_TRUE(make_hostile(h, path));
        uint8_t *data = reinterpret_cast<uint8_t *>(1);
        size_t size = 1;
        char error[1024] = "";
        EXPECT_EQ(host_image_read(nullptr, path.c_str(), &data, &size, error, sizeof error), 0);
        EXPECT_EQ(data, nullptr);
        EXPECT_EQ(size, 0u);
        EXPECT_EQ(std::string(error), "This file could not be read: " + hostile_reason(h, CYC_ROM_FILE_MAX) + ".");
    }
    char error[1024] = "";
    uint8_t *data = nullptr;
    size_t size = 0;
    EXPECT_EQ(host_image_read(nullptr, (dir.path + "/none.nes").c_str(), &data, &size, error, sizeof error), 0);
    EXPECT_STREQ(error, "This file could not be opened. It may have been moved or deleted.");
    host_write_file(dir.path + "/empty.nes", "");
    EXPECT_EQ(host_image_read(nullptr, (dir.path + "/empty.nes").c_str(), &data, &size, error, sizeof error), 0);
    EXPECT_STREQ(error, "This file is empty.");
    host_write_file(dir.path + "/ok.nes", "NES\x1a");
    ASSERT_EQ(host_image_read(nullptr, (dir.path + "/ok.nes").c_str(), &data, &size, error, sizeof error), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(data), size), "NES\x1a");
    host_image_release(nullptr, data);
}

}  // namespace
