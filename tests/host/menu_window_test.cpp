// The runtime UI in the real program on an X server of the test's own: a
// virtual pad script opens the menu or the state browser, and since the game
// stands still while they are open (no frame runs, so no later script step
// comes due), the keys that work them go in through the X server's test
// extension. The menu changes the volume and closes; the browser saves slot
// 1 and loads it, leaving the slot file and its thumbnail; a state loaded
// and saved again is the same state; Quit ends the game on its second press;
// at scale 1 the browser's and rewind's text stays readable.
#include "host_test_support.h"
#include "launcher/services/services.h"
#include "platform/checksum.h"
#include "runtime/build_target.h"
#include "window_manager.h"
#include "window_support.h"
#include "x_keys.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

class MenuWindowTest : public ::testing::Test {
protected:
    Xvfb x{"1280x1024x24"};
    HostScratch dir;
    std::string rom;

    void SetUp() override
    {
        if (x.display().empty())
            GTEST_SKIP() << "Xvfb did not start";
        if (!x_keys_available())
            GTEST_SKIP() << "no python3 with the X test extension (libXtst.so.6) to send keys with";
        // A ROM name of this test's own: the slots go to the saves folder beside the program.
        rom = dir.path("hostui-proof-" + std::to_string(getpid()) + ".nes");
        std::filesystem::copy_file(demo_cartridge(), rom);
    }
    void TearDown() override
    {
        for (const char *suffix : {".slot01.veriraze", ".slot01.veriraze.thumb", ".slot02.veriraze",
                                   ".slot02.veriraze.thumb"}) {
            std::error_code ec;
            std::filesystem::remove(saves("hostui-proof-" + std::to_string(getpid()) + suffix), ec);
        }
    }

    static std::string saves(const std::string &name)
    {
        return std::string(VORTHUNE_BINARY_DIR) + "/saves/" + name;
    }
    std::string slot(int n)
    {
        char name[64];
        std::snprintf(name, sizeof name, "hostui-proof-%d.slot%02d.veriraze", int(getpid()), n);
        return saves(name);
    }

    // Waits until the program's standard output holds `line` `count` times.
    bool wait_for(const std::string &line, int count = 1, int seconds = 60)
    {
        return window_wait_for_output(dir.path("run.out"), line, count, seconds);
    }

    // A shortcut key: the window reads its level once a pass, so it is held
    // until the program shows its effect.
    bool hold_until(XKeys &keys, KeySym sym, const std::string &line, int count = 1)
    {
        keys.press(sym, true);
        const bool seen = wait_for(line, count);
        keys.press(sym, false);
        std::this_thread::sleep_for(std::chrono::milliseconds(120));
        return seen;
    }

    // Runs the program on `args` beside the keys that `drive` sends.
    template <class Drive>
    WindowRun run_driven(std::vector<std::string> args, Drive drive,
                         const std::vector<std::pair<std::string, std::string>> &env = {})
    {
        XKeys keys(x.display());
        if (!keys.ready()) {
            ADD_FAILURE() << "cannot open " << x.display() << " to send keys";
            return {};
        }
        host_write_file(dir.path("run.out"), "");
        args.insert(args.begin(), rom);
        WindowRun r;
        std::thread program([&] { r = run_window(x.display(), dir.path(), args, env, 60); });
        keys.point_at(640, 512);
        drive(keys);
        program.join();
        return r;
    }
};

TEST_F(MenuWindowTest, ThePadOpensTheMenuAndTheKeysChangeTheVolume)
{
    const std::string config = dir.path("config.ini");
    host_write_file(config, "[Audio]\nVolume = 80\n");
    // The pad holds its menu button while the game stands still, so that
    // opening closes through the menu's own Back; once the game runs again
    // and the pad lets go, the keyboard's menu key opens and closes it.
    host_write_file(dir.path("menu.pad"), "30 rightshoulder\n45\n");
    WindowRun r = run_driven({"--config", config, "--virtual-pad", dir.path("menu.pad"), "--exit-after", "240"},
                             [&](XKeys &keys) {
                                 ASSERT_TRUE(wait_for("[cyc ui] f=30 menu open\n"));
                                 // Sections Display, Graphics, Audio; into Audio; onto Volume; up a
                                 // step; back to the sections, and closed.
                                 for (KeySym k : {XK_Down, XK_Down, XK_Return, XK_Down, XK_Right, XK_BackSpace,
                                                  XK_BackSpace})
                                     keys.tap(k);
                                 ASSERT_TRUE(wait_for("[cyc input] f=45 virtual controller step 2\n"));
                                 ASSERT_TRUE(hold_until(keys, XK_Escape, " menu open\n", 2));
                                 ASSERT_TRUE(hold_until(keys, XK_Escape, " menu closed\n"));
                             });
    ASSERT_EQ(r.code, 0) << r.err << r.out;
    EXPECT_NE(r.out.find("[cyc input] f=30 virtual controller step 1\n"), std::string::npos) << r.out;
    const size_t open = r.out.find("[cyc ui] f=30 menu open\n");
    ASSERT_NE(open, std::string::npos) << r.out;
    // The game ran on after the menu closed: the pad's next step came due.
    const size_t ran = r.out.find("[cyc input] f=45 virtual controller step 2\n");
    ASSERT_NE(ran, std::string::npos) << r.out;
    EXPECT_LT(open, ran);
    const std::string reopened = line_of(r.out.substr(ran), "[cyc ui] f=");
    EXPECT_TRUE(like(reopened, "[cyc ui] f=# menu open")) << r.out;
    const std::string frame = reopened.substr(11, reopened.find(' ', 11) - 11);
    EXPECT_NE(r.out.find("[cyc ui] f=" + frame + " menu closed\n"), std::string::npos) << r.out;
    const std::string written = window_read_file(config);
    EXPECT_NE(written.find("\nVolume = 85\n"), std::string::npos) << written;
    EXPECT_EQ(r.err.find("cyc ui:"), std::string::npos) << r.err;
}

// Pixels within reach of `rgb` (as bright or up to a third darker: antialiased text)
// in the box x0..x1, y0..y1 of a capture.
int pixels_near(const PngPicture &p, int x0, int y0, int x1, int y1, const QuiColor &c)
{
    const double ref[3] = {c.r * 255.0, c.g * 255.0, c.b * 255.0};
    int n = 0;
    for (int y = y0; y < y1 && y < p.height; y++)
        for (int x = x0; x < x1 && x < p.width; x++) {
            const uint32_t v = p.at(x, y);
            const double px[3] = {double((v >> 16) & 0xFF), double((v >> 8) & 0xFF), double(v & 0xFF)};
            const double k = (px[0] + px[1] + px[2]) / (ref[0] + ref[1] + ref[2] + 1);
            n += k >= 0.7 && std::abs(px[0] - k * ref[0]) < 20 && std::abs(px[1] - k * ref[1]) < 20 &&
                 std::abs(px[2] - k * ref[2]) < 20;
        }
    return n;
}

// A value in mods/state.toml that its option refuses (Warmth 9 of 0 to 4, with Palette
// off): the menu's Warmth row shows it in the warning colour with why, and switching
// Palette on is refused with a warning. The row takes a value with Palette still off;
// once set, nothing is marked and the file holds the new value.
TEST_F(MenuWindowTest, ARefusedModValueIsMarkedInTheMenuAndTakesANewValue)
{
    const std::string mods = dir.path("mods");
    write_package_for(mods, "looks", "Looks",
                      "[[feature]]\nid = \"palette\"\nname = \"Palette\"\n"
                      "[[feature]]\nid = \"glow\"\nname = \"Warm glow\"\nrequires = [\"looks/palette\"]\n"
                      "[[option]]\nfeature = \"palette\"\nid = \"warmth\"\nlabel = \"Warmth\"\ntype = \"integer\"\n"
                      "default = 2\nmin = 0\nmax = 4\n",
                      rom);
    host_write_file(mods + "/state.toml", "format_version = 1\n\n[[feature]]\npackage_id = \"looks\"\nid = "
                                          "\"palette\"\nenabled = false\n\n[feature.values]\nwarmth = \"9\"\n");
    host_write_file(dir.path("menu.pad"), "30 rightshoulder\n45\n");
    std::string reopened;
    WindowRun r = run_driven(
        {"--config", dir.path("config.ini"), "--mods-root", mods, "--virtual-pad", dir.path("menu.pad"),
         "--exit-after", "240", "--present-out", dir.path("shown.png"), "--present-every", "2"},
        [&](XKeys &keys) {
            ASSERT_TRUE(wait_for("[cyc ui] f=30 menu open\n"));
            // Down to the Mods section (Display, Graphics, Audio, System, Controls, the
            // game's, Mods), into it; Palette on (refused), down onto Warmth; a look.
            for (KeySym k : {XK_Down, XK_Down, XK_Down, XK_Down, XK_Down, XK_Down, XK_Return, XK_Return, XK_Down})
                keys.tap(k);
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
            keys.tap(XK_BackSpace);
            keys.tap(XK_BackSpace);
            ASSERT_TRUE(wait_for("[cyc input] f=45 virtual controller step 2\n"));
            // Open again: into Mods, onto Warmth, one step down (9 becomes the highest, 4).
            ASSERT_TRUE(hold_until(keys, XK_Escape, " menu open\n", 2));
            for (KeySym k : {XK_Return, XK_Down, XK_Left})
                keys.tap(k);
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
            const std::string out = window_read_file(dir.path("run.out"));
            reopened = line_of(out.substr(out.find("step 2")), "[cyc ui] f=");
            ASSERT_TRUE(hold_until(keys, XK_Escape, " menu closed\n"));
        });
    ASSERT_EQ(r.code, 0) << r.err << r.out;
    ASSERT_TRUE(like(reopened, "[cyc ui] f=# menu open")) << r.out;
    const QuiTheme theme = qui_theme_resolve("nes");
    // The menu's rows (right of the sections) and its footer, where the toast is, in
    // the 768 x 720 window.
    PngPicture marked, mended;
    ASSERT_TRUE(png_read(dir.path("shown_00030.png"), &marked));
    ASSERT_EQ(marked.width, 768);
    EXPECT_GT(pixels_near(marked, 250, 70, 740, 600, theme.warn), 300) << "the refused value is not marked";
    EXPECT_GT(pixels_near(marked, 40, 600, 600, 700, theme.warn), 100) << "no warning for Palette switched on";
    char name[32];
    std::snprintf(name, sizeof name, "shown_%05d.png", std::atoi(reopened.c_str() + 11));
    ASSERT_TRUE(png_read(dir.path(name), &mended)) << name;
    EXPECT_EQ(pixels_near(mended, 250, 70, 740, 600, theme.warn), 0) << "a value the option takes is still marked";
    EXPECT_GT(pixels_near(mended, 40, 600, 600, 700, theme.good), 100) << "the change was not applied";
    const std::string state = window_read_file(mods + "/state.toml");
    EXPECT_NE(state.find("id = \"palette\"\nenabled = false\n"), std::string::npos) << state;
    EXPECT_NE(state.find("warmth = \"4\""), std::string::npos) << state;
}

// Rows that cannot be used offer nothing they cannot do. The Controls rows only show the
// bindings: no "OPEN" stands beside them. A range row that is disabled (a mod's option
// while its feature is off) has no step buttons, so its value stands at the right edge
// where the other rows' values stand, not where the buttons would be.
TEST_F(MenuWindowTest, ADisabledRowOffersNoActionAndShowsItsValueAtTheRightEdge)
{
    const std::string mods = dir.path("mods");
    write_package_for(mods, "looks", "Looks",
                      "[[feature]]\nid = \"palette\"\nname = \"Palette\"\n"
                      "[[option]]\nfeature = \"palette\"\nid = \"warmth\"\nlabel = \"Warmth\"\ntype = \"integer\"\n"
                      "default = 2\nmin = 0\nmax = 4\n",
                      rom);
    host_write_file(dir.path("menu.pad"), "30 rightshoulder\n45\n");
    const char *keep = std::getenv("VORTHUNE_KEEP_SHOT");
    const std::string shots = keep ? keep : dir.path("");
    const std::string controls = shots + "/disabled-controls.png", looks = shots + "/disabled-mods.png";
    const std::string shown = dir.path("shown_00030.png");
    WindowRun r = run_driven(
        {"--config", dir.path("config.ini"), "--mods-root", mods, "--virtual-pad", dir.path("menu.pad"),
         "--exit-after", "120", "--present-out", dir.path("shown.png"), "--present-every", "2"},
        [&](XKeys &keys) {
            keys.point_at(1, 1); // off the window: no row is current by the pointer
            ASSERT_TRUE(wait_for("[cyc ui] f=30 menu open\n"));
            // Display, Graphics, Audio, System, Controls: into its rows; a look.
            for (KeySym k : {XK_Down, XK_Down, XK_Down, XK_Down, XK_Return})
                keys.tap(k);
            // Presents go on while the game stands still; each one writes frame 30's file.
            std::this_thread::sleep_for(std::chrono::milliseconds(800));
            std::filesystem::copy_file(shown, controls, std::filesystem::copy_options::overwrite_existing);
            // Back to the sections; past the game's own to Mods, into it; a look.
            for (KeySym k : {XK_BackSpace, XK_Down, XK_Down, XK_Return})
                keys.tap(k);
            std::this_thread::sleep_for(std::chrono::milliseconds(800));
            std::filesystem::copy_file(shown, looks, std::filesystem::copy_options::overwrite_existing);
            keys.tap(XK_BackSpace);
            keys.tap(XK_BackSpace);
            ASSERT_TRUE(wait_for("[cyc input] f=45 virtual controller step 2\n"));
        });
    ASSERT_EQ(r.code, 0) << r.err << r.out;
    const QuiTheme theme = qui_theme_resolve("nes");
    // A value's text, in the 768 x 720 window: the current row's accent or the others' muted colour.
    auto value_pixels = [&](const PngPicture &p, int x0, int y0, int x1, int y1) {
        return pixels_near(p, x0, y0, x1, y1, theme.text_muted) + pixels_near(p, x0, y0, x1, y1, theme.accent2);
    };
    PngPicture bindings, options;
    ASSERT_TRUE(png_read(controls, &bindings));
    ASSERT_EQ(bindings.width, 768);
    // The rows' help is there ("Change bindings in the launcher's Controls page."), and
    // right of it, where a value stands, nothing.
    EXPECT_GT(pixels_near(bindings, 280, 100, 610, 600, theme.text_muted), 300) << "no Controls rows shown";
    EXPECT_EQ(value_pixels(bindings, 615, 100, 705, 600), 0) << "a disabled Controls row offers an action";

    // The Mods rows: Palette (off, its value "Off") and Warmth (disabled, "2"). Each line
    // of text in the right part of the list is a value; they all end at one edge.
    ASSERT_TRUE(png_read(looks, &options));
    ASSERT_EQ(options.width, 768);
    std::vector<int> ends;
    bool in_line = false;
    for (int y = 100; y < 600; y++) {
        int end = -1;
        for (int x = 450; x < 705; x++)
            if (value_pixels(options, x, y, x + 1, y + 1) > 0)
                end = x;
        if (end >= 0 && !in_line)
            ends.push_back(end);
        else if (end >= 0)
            ends.back() = std::max(ends.back(), end);
        in_line = end >= 0;
    }
    ASSERT_EQ(ends.size(), 2u) << "not the two values of Palette and Warmth";
    EXPECT_NEAR(ends[0], ends[1], 3) << "the disabled range row's value stands apart from the others";
}

TEST_F(MenuWindowTest, TheBrowserSavesSlotOneAndLoadsItBack)
{
    host_write_file(dir.path("states.pad"), "40 back+leftstick\n50\n");
    WindowRun r = run_driven({"--config", dir.path("config.ini"), "--virtual-pad", dir.path("states.pad"),
                              "--exit-after", "70"},
                             [&](XKeys &keys) {
                                 ASSERT_TRUE(wait_for("[cyc states] f=40 Save-state browser opened\n"));
                                 keys.tap(XK_s);
                                 ASSERT_TRUE(wait_for("[cyc states] f=40 State saved\n"));
                                 keys.tap(XK_Return);
                             });
    ASSERT_EQ(r.code, 0) << r.err;
    const char *lines[] = {"[cyc states] f=40 Save-state browser opened\n", "[cyc states] f=40 State saved\n",
                           "[cyc states] f=40 State loaded\n", "[cyc input] f=50 virtual controller step 2\n"};
    size_t at = 0;
    for (const char *line : lines) {
        const size_t found = r.out.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << r.out;
        at = found;
    }

    // The slot file is a whole state; its thumbnail belongs to it.
    const std::string state = window_read_file(slot(1));
    ASSERT_GT(state.size(), 8u);
    EXPECT_EQ(state.compare(0, 8, "VERIRAZE"), 0);
    const std::string thumb = window_read_file(slot(1) + ".thumb");
    ASSERT_EQ(thumb.size(), 82964u);
    uint8_t digest[20];
    host_sha1(state.data(), state.size(), digest);
    EXPECT_EQ(std::memcmp(thumb.data(), digest, 20), 0);
    auto pixel = [&](int x, int y) {
        const size_t p = 20 + (size_t(y) * 192 + size_t(x)) * 4;
        return uint32_t(uint8_t(thumb[p])) | uint32_t(uint8_t(thumb[p + 1])) << 8 |
               uint32_t(uint8_t(thumb[p + 2])) << 16 | uint32_t(uint8_t(thumb[p + 3])) << 24;
    };
    // The letterbox bands beside the 115 x 108 picture at columns 38..152,
    // whose pixels are the picture of frame 40 sampled nearest.
    const std::string shot = dir.path("frame40.png");
    WindowRun headless = run_window(x.display(), dir.path(), {rom, "--frames", "40", "--present-out", shot});
    ASSERT_EQ(headless.code, 0) << headless.err;
    PngPicture picture;
    ASSERT_TRUE(png_read(shot, &picture));
    ASSERT_EQ(picture.width, 256);
    int wrong = 0;
    for (int y = 0; y < 108 && wrong < 5; y++)
        for (int x = 0; x < 192 && wrong < 5; x++) {
            const bool inside = x >= 38 && x < 153;
            const uint32_t want = inside ? (picture.at((x - 38) * 256 / 115, y * 240 / 108) | 0xFF000000u)
                                         : 0xFF111722u;
            if (pixel(x, y) != want) {
                ADD_FAILURE() << "thumbnail pixel " << x << "," << y << ": " << std::hex << pixel(x, y)
                              << " instead of " << want;
                wrong++;
            }
        }
}

TEST_F(MenuWindowTest, TheRewindPreviewShowsThePictureAtAWholeScaleCentred)
{
    // A snapshot every frame; the pad's rewind button at frame 60 opens the
    // browser on the newest entry, frame 60's picture.
    const std::string config = dir.path("config.ini");
    host_write_file(config, "[Rewind]\nInterval = 1\n[Gamepad.Shortcuts]\nrewind = leftstick\n");
    host_write_file(dir.path("rewind.pad"), "60 leftstick\n61\n");
    const std::string shots = dir.path("shown.png");
    WindowRun r = run_driven({"--config", config, "--virtual-pad", dir.path("rewind.pad"), "--scale", "3",
                              "--exit-after", "80", "--present-out", shots, "--present-every", "3"},
                             [&](XKeys &keys) {
                                 ASSERT_TRUE(wait_for("[cyc states] f=60 Rewind opened\n"));
                                 // Presents go on while the game stands still.
                                 std::this_thread::sleep_for(std::chrono::milliseconds(600));
                                 keys.tap(XK_Escape);
                             });
    ASSERT_EQ(r.code, 0) << r.err;
    ASSERT_NE(r.out.find("[cyc states] f=60 Closed without loading a state\n"), std::string::npos) << r.out;
    PngPicture shown, picture;
    ASSERT_TRUE(png_read(dir.path("shown_00060.png"), &shown));
    const std::string frame60 = dir.path("frame60.png");
    WindowRun headless = run_window(x.display(), dir.path(), {rom, "--frames", "60", "--present-out", frame60});
    ASSERT_EQ(headless.code, 0) << headless.err;
    ASSERT_TRUE(png_read(frame60, &picture));
    ASSERT_EQ(picture.width, 256);
    ASSERT_EQ(picture.height, 240);
    ASSERT_EQ(shown.width, 768);

    // The whole picture appears pixel for pixel (the 3x window leaves room for 1x only).
    auto same_at = [&](int x0, int y0) {
        for (int y = 0; y < 240; y++)
            for (int x = 0; x < 256; x++)
                if ((shown.at(x0 + x, y0 + y) & 0xFFFFFFu) != (picture.at(x, y) & 0xFFFFFFu))
                    return false;
        return true;
    };
    int found_x = -1, found_y = -1;
    for (int y0 = 0; y0 + 240 <= shown.height && found_x < 0; y0++)
        for (int x0 = 0; x0 + 256 <= shown.width && found_x < 0; x0++)
            if ((shown.at(x0, y0) & 0xFFFFFFu) == (picture.at(0, 0) & 0xFFFFFFu) && same_at(x0, y0))
                found_x = x0, found_y = y0;
    ASSERT_GE(found_x, 0) << "the preview is not the picture at 1x";
    // Centred in its box: as much of the box's letterbox colour on either side (the box's
    // edges fall between output pixels).
    const uint32_t box = shown.at(found_x - 1, found_y + 120) & 0xFFFFFFu;
    auto run_of = [&](int x, int y, int dx, int dy) {
        int n = 0;
        while (x >= 0 && y >= 0 && x < shown.width && y < shown.height && (shown.at(x, y) & 0xFFFFFFu) == box)
            n++, x += dx, y += dy;
        return n;
    };
    const int left = run_of(found_x - 1, found_y + 120, -1, 0), right = run_of(found_x + 256, found_y + 120, 1, 0);
    const int above = run_of(found_x + 128, found_y - 1, 0, -1), below = run_of(found_x + 128, found_y + 240, 0, 1);
    EXPECT_GT(left, 20);
    EXPECT_LE(std::abs(left - right), 2) << left << " " << right;
    EXPECT_GT(above, 20);
    EXPECT_LE(std::abs(above - below), 2) << above << " " << below;
}

// The heights of the runs of rows that hold light (text) pixels in columns 8..129,
// from the top of the picture down.
std::vector<int> text_runs(const PngPicture &p)
{
    std::vector<int> runs;
    int run = 0;
    for (int y = 0; y < p.height; y++) {
        bool light = false;
        for (int x = 8; x < 130 && x < p.width && !light; x++) {
            const uint32_t c = p.at(x, y);
            light = ((c >> 16) & 0xFF) + ((c >> 8) & 0xFF) + (c & 0xFF) > 450;
        }
        if (light) {
            run++;
        } else if (run) {
            runs.push_back(run);
            run = 0;
        }
    }
    if (run)
        runs.push_back(run);
    return runs;
}

// At scale 1 the browser and rewind keep text that can be read: the title and the
// status line, the first and last lines of text, are at least 7 pixels tall (a cap
// height of a 12-pixel font), and the status line still lies in the window.
TEST_F(MenuWindowTest, AtScaleOneTheBrowsersTextStaysReadable)
{
    const struct {
        const char *config, *pad, *opened;
    } cases[] = {{"", "40 back+leftstick\n41\n", "[cyc states] f=40 Save-state browser opened\n"},
                 {"[Rewind]\nInterval = 1\n[Gamepad.Shortcuts]\nrewind = leftstick\n", "40 leftstick\n41\n",
                  "[cyc states] f=40 Rewind opened\n"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.opened);
        const std::string config = dir.path("config.ini");
        host_write_file(config, c.config);
        host_write_file(dir.path("open.pad"), c.pad);
        std::filesystem::remove(dir.path("shown_00040.png"));
        WindowRun r = run_driven({"--config", config, "--virtual-pad", dir.path("open.pad"), "--scale", "1",
                                  "--exit-after", "60", "--present-out", dir.path("shown.png"), "--present-every", "4"},
                                 [&](XKeys &keys) {
                                     ASSERT_TRUE(wait_for(c.opened));
                                     // Presents go on while the game stands still.
                                     std::this_thread::sleep_for(std::chrono::milliseconds(600));
                                     keys.tap(XK_Escape);
                                 });
        ASSERT_EQ(r.code, 0) << r.err;
        PngPicture shown;
        ASSERT_TRUE(png_read(dir.path("shown_00040.png"), &shown));
        ASSERT_EQ(shown.width, 256);
        const std::vector<int> runs = text_runs(shown);
        ASSERT_GE(runs.size(), 3u);
        EXPECT_GE(runs.front(), 7) << "the title";
        EXPECT_GE(runs.back(), 7) << "the status line";
    }
}

TEST_F(MenuWindowTest, PressesShorterThanAFrameAreNeverLost)
{
    // Each key goes down and up again within 12 ms, often between two passes
    // of the loop: every press still acts once. The keys start once the window
    // has run for half a second, so that it is surely there to take them, and
    // come far enough apart that even a slow pass sees them one at a time.
    host_write_file(dir.path("idle.pad"), "0 none\n30 none\n");
    WindowRun r = run_driven({"--config", dir.path("config.ini"), "--virtual-pad", dir.path("idle.pad")},
                             [&](XKeys &keys) {
                                 ASSERT_TRUE(wait_for("f=30 virtual controller step 2\n"));
                                 for (int i = 0; i < 10; i++) {
                                     keys.quick_tap(XK_F12, 12);
                                     std::this_thread::sleep_for(std::chrono::milliseconds(400));
                                 }
                                 ASSERT_TRUE(wait_for("saved cyc_shot_0009.png\n", 1, 10))
                                     << window_read_file(dir.path("run.out"));
                                 // The key, the line its press prints and how often that line shows by then.
                                 const struct {
                                     KeySym key;
                                     const char *line;
                                     int count;
                                 } steps[] = {
                                     {XK_F7, "Save-state browser opened\n", 1},
                                     {XK_Escape, "Closed without loading a state\n", 1},
                                     {XK_F8, "Rewind opened\n", 1},
                                     {XK_Escape, "Closed without loading a state\n", 2},
                                     {XK_Escape, " menu open\n", 1},
                                     {XK_Escape, " menu closed\n", 1},
                                     {XK_Escape, " menu open\n", 2},
                                 };
                                 for (const auto &step : steps) {
                                     keys.quick_tap(step.key, 12);
                                     ASSERT_TRUE(wait_for(step.line, step.count, 10))
                                         << step.line << window_read_file(dir.path("run.out"));
                                     std::this_thread::sleep_for(std::chrono::milliseconds(400));
                                 }
                                 // Sections Display, Graphics, Audio, System; Quit is its second row.
                                 for (KeySym k : {XK_Down, XK_Down, XK_Down, XK_Return, XK_Down, XK_Return, XK_Return})
                                     keys.tap(k);
                             });
    ASSERT_EQ(r.code, 0) << r.err;
    for (int i = 0; i < 10; i++) {
        char name[32];
        std::snprintf(name, sizeof name, "cyc_shot_%04d.png", i);
        EXPECT_NE(r.out.find(std::string("saved ") + name + "\n"), std::string::npos) << name << r.out;
        EXPECT_TRUE(std::filesystem::exists(dir.path(name))) << name;
    }
    EXPECT_EQ(r.out.find("saved cyc_shot_0010.png"), std::string::npos) << r.out;
}

// The pointer works where the menu is drawn at any window scale: at 3x the picture's
// logical units are a third of the window's pixels, and the menu is in pixels. The
// pointer rests on the Audio section, which the keys then enter to raise the volume;
// a pointer read in the picture's units would rest on Display, where the same keys
// change the window scale.
TEST_F(MenuWindowTest, ThePointerPointsWhereTheMenuIsDrawnAtThreeTimes)
{
    const std::string config = dir.path("config.ini");
    host_write_file(config, "[Audio]\nVolume = 80\n");
    host_write_file(dir.path("idle.pad"), "30\n");
    XWindows windows(x.display());
    WindowRun r = run_driven({"--config", config, "--scale", "3", "--virtual-pad", dir.path("idle.pad")},
                             [&](XKeys &keys) {
                                 ASSERT_TRUE(wait_for("virtual controller step 1\n"));
                                 XWindowPlace p;
                                 for (int i = 0; i < 100 && !(p.found && p.w == 768); i++) {
                                     std::this_thread::sleep_for(std::chrono::milliseconds(50));
                                     p = windows.place("Vorthune");
                                 }
                                 ASSERT_EQ(p.w, 768);
                                 ASSERT_EQ(p.h, 720);
                                 ASSERT_TRUE(hold_until(keys, XK_Escape, " menu open\n"));
                                 // The Audio section's label, at 3x: 91, 219 in the window.
                                 for (int dx : {0, 2, 1}) {
                                     keys.point_at(p.x + 90 + dx, p.y + 219);
                                     std::this_thread::sleep_for(std::chrono::milliseconds(150));
                                 }
                                 // Into the section under the pointer; onto Volume; up a step;
                                 // out; then System, Quit, twice.
                                 keys.point_at(p.x + 4, p.y + p.h - 4); // off the sections
                                 std::this_thread::sleep_for(std::chrono::milliseconds(150));
                                 for (KeySym k : {XK_Return, XK_Down, XK_Right, XK_BackSpace})
                                     keys.tap(k);
                                 for (KeySym k : {XK_Up, XK_Up, XK_Down, XK_Down, XK_Down, XK_Return, XK_Down,
                                                  XK_Return, XK_Return})
                                     keys.tap(k);
                             });
    ASSERT_EQ(r.code, 0) << r.err << r.out;
    const std::string written = window_read_file(config);
    EXPECT_NE(written.find("\nVolume = 85\n"), std::string::npos) << written;
    EXPECT_NE(written.find("\nWindowScale = 3\n"), std::string::npos) << written;
}

TEST_F(MenuWindowTest, TheStateLoadedIsTheStateSavedAndQuitTakesTwoPresses)
{
    // Paused, the machine stands still between the two saves: a second slot
    // saved right after loading the first holds the same bytes.
    host_write_file(dir.path("idle.pad"), "0 none\n");
    WindowRun r = run_driven({"--config", dir.path("config.ini"), "--virtual-pad", dir.path("idle.pad"), "--paused"},
                             [&](XKeys &keys) {
                                 ASSERT_TRUE(wait_for("[cyc input] f=0 virtual controller step 1\n"));
                                 ASSERT_TRUE(hold_until(keys, XK_F7, "Save-state browser opened\n"));
                                 keys.tap(XK_s);
                                 ASSERT_TRUE(wait_for("State saved\n"));
                                 keys.tap(XK_Return);
                                 ASSERT_TRUE(wait_for("State loaded\n"));
                                 ASSERT_TRUE(hold_until(keys, XK_F7, "Save-state browser opened\n", 2));
                                 keys.tap(XK_Right);
                                 keys.tap(XK_s);
                                 ASSERT_TRUE(wait_for("State saved\n", 2));
                                 keys.tap(XK_Escape); // closes the browser only
                                 ASSERT_TRUE(wait_for("Closed without loading a state\n"));
                                 ASSERT_TRUE(hold_until(keys, XK_Escape, "[cyc ui] f=0 menu open\n"));
                                 // Sections Display, Graphics, Audio, System; Quit is its second row.
                                 for (KeySym k : {XK_Down, XK_Down, XK_Down, XK_Return, XK_Down, XK_Return, XK_Return})
                                     keys.tap(k);
                             });
    ASSERT_EQ(r.code, 0) << r.err;
    const char *lines[] = {"[cyc states] f=0 Save-state browser opened\n", "[cyc states] f=0 State saved\n",
                           "[cyc states] f=0 State loaded\n", "[cyc states] f=0 Save-state browser opened\n",
                           "[cyc states] f=0 State saved\n", "[cyc states] f=0 Closed without loading a state\n",
                           "[cyc ui] f=0 menu open\n"};
    size_t at = 0;
    for (const char *line : lines) {
        const size_t found = r.out.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << r.out;
        at = found + 1;
    }
    const std::string first = window_read_file(slot(1)), second = window_read_file(slot(2));
    ASSERT_GT(first.size(), 8u);
    EXPECT_TRUE(first == second);
}

// A modder's integer option past 32 bits, from the launcher into the game: the launcher
// lists it at 3000000000 and PLAY commits it; in the game the menu's Mods row shows the
// same 3000000000, and Right makes it 4000000000, which the session takes and saves.
TEST_F(MenuWindowTest, AModsIntegerPastThirtyTwoBitsShowsAndStepsInTheGame)
{
    if (cyc_build_target.program_name)
        GTEST_SKIP() << "a translated build's own target keys its catalog";
    write_package_for(dir.path("mods"), "wide", "Wide",
                      "[[feature]]\nid = \"big\"\nname = \"Big\"\ndefault_enabled = true\n"
                      "[[option]]\nfeature = \"big\"\nid = \"huge\"\nlabel = \"Huge\"\ntype = \"integer\"\n"
                      "min = 0\nmax = 4000000000\nstep = 1000000000\ndefault = 3000000000\n",
                      rom);
    const char *keep = std::getenv("VORTHUNE_KEEP_SHOT");
    const std::string shots = keep ? keep : dir.path("");
    const std::string launcher_shot = shots + "/wide-launcher.png", before = shots + "/wide-before.png",
                      after = shots + "/wide-after.png";
    host_write_file(dir.path("menu.pad"), "30 rightshoulder\n31\n");
    const std::string present = dir.path("present.png"), shown = dir.path("present_00030.png");
    // The mods page with Big selected, its Huge field on the right; then PLAY.
    const std::string script =
        "size:1000x700;wait:5;view:mods;wait:5;click:214,350;wait:5;shot:" + launcher_shot + ";play";
    x_allocations_unchecked(true);
    WindowRun r = run_driven(
        {"--config", dir.path("config.ini"), "--mods-root", dir.path("mods"), "--virtual-pad", dir.path("menu.pad"),
         "--exit-after", "60", "--present-out", present, "--present-every", "3"},
        [&](XKeys &keys) {
            ASSERT_TRUE(wait_for("[cyc ui] f=30 menu open\n"));
            // Sections Display, Graphics, Audio, System, Controls, the game's own, Mods;
            // into Mods; past the feature's own row onto Huge.
            for (KeySym k : {XK_Down, XK_Down, XK_Down, XK_Down, XK_Down, XK_Down, XK_Return, XK_Down})
                keys.tap(k);
            // Presents go on while the game stands still; each one writes frame 30's file.
            std::this_thread::sleep_for(std::chrono::milliseconds(800));
            std::filesystem::copy_file(shown, before, std::filesystem::copy_options::overwrite_existing);
            keys.tap(XK_Right);
            std::this_thread::sleep_for(std::chrono::milliseconds(800));
            std::filesystem::copy_file(shown, after, std::filesystem::copy_options::overwrite_existing);
            keys.tap(XK_BackSpace);
            keys.tap(XK_BackSpace);
        },
        {{"VURUDOVE_NO_LAUNCHER", "0"}, {"HOME", dir.path("")}, {"ZKL_SCRIPT", script}});
    x_allocations_unchecked(false);
    ASSERT_EQ(r.code, 0) << r.err << r.out;
    EXPECT_NE(r.log.find("PLAY commit result=1"), std::string::npos) << r.log;
    // The game's menu saved its step (PLAY saved no value: Huge had its default).
    const std::string state = host_read_file(dir.path("mods/state.toml"));
    EXPECT_NE(state.find("[feature.values]\nhuge = \"4000000000\"\n"), std::string::npos) << state;
    // The row's value changed on the screen, and the menu said the session took it.
    PngPicture a, b;
    ASSERT_TRUE(png_read(before, &a));
    ASSERT_TRUE(png_read(after, &b));
    ASSERT_EQ(a.width, b.width);
    ASSERT_EQ(a.height, b.height);
    int differing = 0;
    for (int y = 0; y < a.height; y++)
        for (int px = 0; px < a.width; px++)
            differing += (a.at(px, y) & 0xFFFFFFu) != (b.at(px, y) & 0xFFFFFFu);
    EXPECT_GT(differing, 50) << "the menu looks the same after Right";
}

} // namespace
