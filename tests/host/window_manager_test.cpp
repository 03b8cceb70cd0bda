// The game window and the launcher under a window manager on an X server of the
// test's own: the launcher fits a screen 800 pixels tall with its title bar, and
// a window scale chosen while the game window is maximized leaves the picture
// centred in the maximized window.
#include "host_test_support.h"
#include "window_manager.h"
#include "window_support.h"
#include "x_keys.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

namespace {

class WindowManagerTest : public ::testing::Test {
protected:
    HostScratch dir;

    // Waits until the program's standard output holds `line` `count` times.
    bool wait_for(const std::string &line, int count = 1, int seconds = 30)
    {
        return window_wait_for_output(dir.path("run.out"), line, count, seconds);
    }

    // Starts openbox on the test's X server; why the desktop cannot be had (no server,
    // no keys to send when `keys`, no manager), or empty. The demo cartridge is then
    // copied to demo.nes and the program's output file started empty.
    std::string desktop(const Xvfb &x, std::optional<Openbox> &wm, bool keys)
    {
        if (x.display().empty())
            return "Xvfb did not start";
        if (keys && !x_keys_available())
            return "no python3 with the X test extension (libXtst.so.6) to send keys with";
        wm.emplace(x.display());
        if (!wm->running())
            return "no openbox to manage the windows";
        std::filesystem::copy_file(demo_cartridge(), dir.path("demo.nes"));
        host_write_file(dir.path("run.out"), "");
        return "";
    }
};

TEST_F(WindowManagerTest, TheLauncherFitsAScreenEightHundredPixelsTall)
{
    Xvfb x("1280x800x24");
    std::optional<Openbox> wm;
    if (const std::string why = desktop(x, wm, false); !why.empty())
        GTEST_SKIP() << why;
    // The size an earlier visit kept: taller than the screen once the title bar is on.
    host_write_file(dir.path("launcher-window.ini"), "logical_width=1100\nlogical_height=768\n");
    const std::string rom = dir.path("demo.nes");
    XWindowPlace seen;
    WindowRun r;
    std::thread program([&] {
        r = run_window(x.display(), dir.path(), {rom, "--config", dir.path("config.ini")},
                       {{"VURUDOVE_NO_LAUNCHER", ""}, {"ZKL_SCRIPT", "wait:90;quit"}}, 60);
    });
    XWindows windows(x.display());
    // The place once the manager has settled it: the same twice in a row.
    XWindowPlace last;
    for (int i = 0; i < 300; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const XWindowPlace now = windows.place("Vorthune - Launcher");
        if (now.found && last.found && now.top > 0 && now.x == last.x && now.y == last.y && now.w == last.w &&
            now.h == last.h) {
            seen = now;
            break;
        }
        last = now;
    }
    program.join();
    ASSERT_EQ(r.code, 0) << r.err;
    ASSERT_TRUE(seen.found) << "the launcher window was not seen decorated";
    EXPECT_GE(seen.x - seen.left, 0);
    EXPECT_GE(seen.y - seen.top, 0);
    EXPECT_LE(seen.x + seen.w + seen.right, 1280);
    EXPECT_LE(seen.y + seen.h + seen.bottom, 800) << seen.y << " + " << seen.h << " + " << seen.bottom;
}

TEST_F(WindowManagerTest, AScaleChosenWhileMaximizedLeavesThePictureCentred)
{
    Xvfb x("800x600x24");
    std::optional<Openbox> wm;
    if (const std::string why = desktop(x, wm, true); !why.empty())
        GTEST_SKIP() << why;
    const std::string rom = dir.path("demo.nes");
    host_write_file(dir.path("idle.pad"), "0 none\n30 none\n");
    const std::string shots = dir.path("shown.png");
    WindowRun r;
    std::thread program([&] {
        r = run_window(x.display(), dir.path(),
                       {rom, "--config", dir.path("config.ini"), "--scale", "2", "--virtual-pad", dir.path("idle.pad"),
                        "--present-out", shots, "--present-every", "10"},
                       {}, 60);
    });
    XKeys keys(x.display());
    XWindows windows(x.display());
    auto hold_until = [&](KeySym sym, const std::string &line, int count) {
        keys.press(sym, true);
        const bool seen = wait_for(line, count);
        keys.press(sym, false);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        return seen;
    };
    [&] {
        ASSERT_TRUE(wait_for("f=30 virtual controller step 2\n"));
        windows.maximize("Vorthune");
        XWindowPlace p;
        for (int i = 0; i < 100 && !(p.found && p.w >= 780); i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            p = windows.place("Vorthune");
        }
        ASSERT_GE(p.w, 780) << "the window was not maximized";
        keys.point_at(p.x + p.w / 2, p.y + p.h / 2);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        // Escape opens the menu; Display, Window scale, one step down; Escape closes it.
        ASSERT_TRUE(hold_until(XK_Escape, " menu open\n", 1));
        keys.point_at(p.x + 6, p.y + p.h - 6); // in the window, off the rows, which follow it
        for (KeySym k : {XK_Return, XK_Down, XK_Left})
            keys.tap(k);
        ASSERT_TRUE(hold_until(XK_Escape, " menu closed\n", 1));
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        ASSERT_TRUE(hold_until(XK_Escape, " menu open\n", 2));
    }();
    // Quit: System is the fourth section, Quit its second row, pressed twice.
    for (KeySym k : {XK_Down, XK_Down, XK_Down, XK_Return, XK_Down, XK_Return, XK_Return})
        keys.tap(k);
    program.join();
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(window_read_file(dir.path("config.ini")).find("\nWindowScale = 1\n"), std::string::npos)
        << window_read_file(dir.path("config.ini"));

    // The frames the game ran between closing the menu and opening it again.
    const size_t first_close = r.out.find(" menu closed\n");
    ASSERT_NE(first_close, std::string::npos) << r.out;
    const size_t line_start = r.out.rfind("[cyc ui] f=", first_close);
    const long from = std::atol(r.out.c_str() + line_start + 11);
    const size_t reopen = r.out.find(" menu open\n", first_close);
    ASSERT_NE(reopen, std::string::npos);
    const long to = std::atol(r.out.c_str() + r.out.rfind("[cyc ui] f=", reopen) + 11);
    ASSERT_GT(to, from + 30) << r.out;
    char name[64];
    std::snprintf(name, sizeof name, "shown_%05ld.png", to - 1);
    std::string path;
    for (long f = to - 1; f > from && path.empty(); f--) {
        std::snprintf(name, sizeof name, "shown_%05ld.png", f);
        if (std::filesystem::exists(dir.path(name)))
            path = dir.path(name);
    }
    ASSERT_FALSE(path.empty()) << "no picture shown between frames " << from << " and " << to;
    PngPicture shown;
    ASSERT_TRUE(png_read(path, &shown)) << path;
    EXPECT_GE(shown.width, 780) << "the picture was drawn for a window that is not there";
    // The picture's box: every column and row that holds anything but black.
    int left = shown.width, right = -1, top = shown.height, bottom = -1;
    for (int yy = 0; yy < shown.height; yy++)
        for (int xx = 0; xx < shown.width; xx++)
            if ((shown.at(xx, yy) & 0xFFFFFFu) != 0) {
                left = std::min(left, xx), right = std::max(right, xx);
                top = std::min(top, yy), bottom = std::max(bottom, yy);
            }
    ASSERT_GE(right, 0) << "nothing shown";
    // Centred, give or take the rounding of the bars and the picture's own dark edge.
    EXPECT_LE(std::abs(left - (shown.width - 1 - right)), 4) << left << " " << right << " of " << shown.width;
    EXPECT_LE(std::abs(top - (shown.height - 1 - bottom)), 4) << top << " " << bottom << " of " << shown.height;
}

// On a 1600 x 1000 screen a 4x window (1024 x 960) does not fit the 952 pixels of height
// left after the 48 kept for the title bar and the task bar:
// the window opens at 3x, on the screen, with a line and a notice over the picture
// that say why, while the setting (so config.ini) keeps 4 for a larger screen. The
// menu's + then refuses 5 and says why in the menu.
TEST_F(WindowManagerTest, AScaleTooLargeForTheScreenIsNamedAndKeptForALargerOne)
{
    Xvfb x("1600x1000x24");
    std::optional<Openbox> wm;
    if (const std::string why = desktop(x, wm, true); !why.empty())
        GTEST_SKIP() << why;
    const std::string rom = dir.path("demo.nes");
    host_write_file(dir.path("config.ini"), "[Display]\nWindowScale = 4\n");
    WindowRun r;
    std::thread program([&] {
        r = run_window(x.display(), dir.path(), {rom, "--config", dir.path("config.ini")}, {}, 60);
    });
    XWindows windows(x.display());
    XKeys keys(x.display());
    XWindowPlace seen;
    const bool named =
        wait_for("[cyc ui] window scale 4 does not fit the 1600x952 the display 1600x1000 leaves; using 3\n");
    for (int i = 0; i < 100 && !(seen.found && seen.top > 0); i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        seen = windows.place("Vorthune");
    }
    bool refused = false;
    if (seen.found) {
        keys.point_at(seen.x + 6, seen.y + seen.h - 6);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // Escape opens the menu; Display, Window scale, one step up; then Quit, twice.
        keys.tap(XK_Escape);
        if (wait_for(" menu open\n")) {
            for (KeySym k : {XK_Return, XK_Down, XK_Right})
                keys.tap(k);
            refused = wait_for("[cyc ui] window scale 5 not taken: 5x (1280 x 1200) does not fit the 1600 x 952 this "
                               "display leaves after 48 pixels for title and task bars; the window is 3x.\n");
            for (KeySym k : {XK_BackSpace, XK_Down, XK_Down, XK_Down, XK_Return, XK_Down, XK_Return, XK_Return})
                keys.tap(k);
        }
    }
    program.join();
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(named) << r.out;
    EXPECT_TRUE(refused) << r.out;
    ASSERT_TRUE(seen.found);
    EXPECT_EQ(seen.w, 768);
    EXPECT_EQ(seen.h, 720);
    EXPECT_GE(seen.y - seen.top, 0);
    EXPECT_LE(seen.y + seen.h + seen.bottom, 1000) << seen.y << " + " << seen.h << " + " << seen.bottom;
    EXPECT_NE(window_read_file(dir.path("config.ini")).find("\nWindowScale = 4\n"), std::string::npos)
        << window_read_file(dir.path("config.ini"));
}

} // namespace
