// The launcher window under an X server of its own: the harness configuration
// through qui_run_standalone in a child process, smoke frames, a scripted
// visit with its "[dbg]" lines and screenshot, PLAY, launcher-window.ini.
#include <gtest/gtest.h>

#include "../host/window_support.h"
#include "../host/x_keys.h"
#include "launcher/services/window.h"
#include "launcher/shell/shell.h"
#include "launcher/shell/file_request.h"
#include "launcher_harness.h"
#include "launcher_visit.h"
#include "launcher/services/emoji.h"
#include "mods/mods.h"
#include "mods/quarn_mods.h"
#include "platform/checksum.h"

#include <stb_image.h>

#include <SDL.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

std::string bright_manifest(const std::string &crc);

namespace {

bool contains(const std::string &s, const std::string &part) { return s.find(part) != std::string::npos; }

class LauncherWindow : public ::testing::Test {
protected:
    Xvfb xvfb{"1280x1024x24"};
    qui_test::Host host;
    void SetUp() override
    {
        if (xvfb.display().empty())
            GTEST_SKIP() << "no X server could be started";
    }
    std::string ini() const { return host.path("launcher-window.ini"); }
    // The bright package for the image `crc` without its linked feature, which would
    // stand in the way of PLAY.
    void install_bright_without_linked(const std::string &crc)
    {
        std::filesystem::create_directories(host.path("mods/packages/bright/1.0.0"));
        std::string manifest = bright_manifest(crc);
        const size_t linked = manifest.find("[[feature]]\nid = \"linked\"");
        manifest.erase(linked, manifest.find("[[option]]") - linked);
        host.write_text("mods/packages/bright/1.0.0/manifest.toml", manifest);
    }
    // A package of one version under mods/packages, made for the game on the image `crc`,
    // with the manifest's sections after its target.
    void add_package(const std::string &id, const std::string &name, const std::string &crc,
                     const std::string &sections)
    {
        const std::string folder = "mods/packages/" + id + "/1.0";
        std::filesystem::create_directories(host.path(folder.c_str()));
        host.write_text((folder + "/manifest.toml").c_str(),
                        "format_version = 1\nid = \"" + id + "\"\nversion = \"1.0\"\nname = \"" + name +
                            "\"\n[[target]]\ngame_id = \"vorthune-usa\"\nrom_crc32 = \"" + crc + "\"\n" + sections);
    }
    // A scripted visit with the mod catalog at `root` open for the stock image `crc`.
    Visit run_with_mods(const std::string &root, const std::string &crc, const std::string &script)
    {
        return run_child(xvfb.display(), host, {{"ZKL_SCRIPT", script}}, [&](char *out, size_t size) {
            if (!quarn_mods_open_catalog(root.c_str(), "vorthune-usa", crc.c_str()))
                return 110;
            host.config.mods = quarn_mods_provider();
            return int(qui_run_standalone("Vorthune - Launcher", &host.live, &host.config, host.dir.c_str(),
                                          host.fixture_path.c_str(), out, size));
        });
    }
};

TEST_F(LauncherWindow, SmokeFramesCloseAfterThreeFrames)
{
    Visit v = run_visit(xvfb.display(), host, {{"ZKL_SMOKE_FRAMES", "3"}, {"ZKL_BOOT_TIMING", "1"}});
    ASSERT_EQ(v.result, QUI_RUN_CLOSED) << v.err;
    EXPECT_TRUE(contains(v.err, "[launcher] SDL runtime ")) << v.err;
    // The visit's boot marks in their order, the first swap among them.
    const char *marks[] = {"qui:run_window:enter", "qui:platform_open:begin", "qui:platform_open:window+gl_ready",
                           "qui:model+binds_ready", "qui:backend_run:begin", "qui:imgui_gl_ready",
                           "qui:textures_loaded", "qui:fonts_built", "qui:first_swap", "qui:action_requested",
                           "qui:input_closed", "qui:backend_closed", "qui:platform_closed"};
    size_t at = 0;
    for (const char *m : marks) {
        size_t found = v.err.find(std::string("  ") + m + "\n", at);
        ASSERT_NE(found, std::string::npos) << m << "\n" << v.err;
        at = found;
    }
    // No flag sheet ships: the visit says so, and the flags come from the colour emoji
    // font where there is one.
    EXPECT_TRUE(contains(v.err, "[qui] no flag sheet at assets/img/flags.png; flags fall back to the emoji "
                                "provider\n"))
        << v.err;
    if (qui_emoji_available())
        EXPECT_TRUE(contains(v.err, "[qui] color emoji backend: freetype; flags: ")) << v.err;
    else
        EXPECT_TRUE(contains(v.err, "[qui] color emoji backend: none; flags: ")) << v.err;
    // The window's size in logical units, in its three lines.
    std::string text = window_read_file(ini());
    EXPECT_EQ(text.rfind("# Launcher dimensions in logical UI units.\nlogical_width=", 0), 0u) << text;
    EXPECT_TRUE(contains(text, "\nlogical_height=")) << text;
    int w = 0, h = 0;
    qui_window_ini_read(ini().c_str(), &w, &h);
    EXPECT_GE(w, 820);
    EXPECT_GE(h, 600);
}

// A game's theme_game.ini recolours the launcher: each colour is two hexadecimal digits a
// channel, with an optional alpha; a value that is not one is skipped and said so.
TEST_F(LauncherWindow, TheGamesThemeFileRecoloursPlay)
{
    const char *keep = std::getenv("VORTHUNE_KEEP_SHOT");
    const std::string shots = keep ? keep : host.dir.string();
    struct {
        const char *name;
        const char *value;
        int channel; // the channel that leads across the top of PLAY
        bool skipped;
    } cases[] = {
        {"green", "#00FF00", 1, false},
        {"blue, opaque", "#0000ffFF", 2, false},
        {"not hexadecimal", "#00FF0G", 0, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        host.write_text("theme_game.ini", std::string("[colors]\naccent = ") + c.value + "\n");
        const std::string shot = shots + "/theme-" + std::to_string(c.channel) + ".png";
        Visit v = run_visit(xvfb.display(), host, {{"ZKL_SCRIPT", "size:1000x700;wait:5;shot:" + shot + ";quit"}},
                            host.fixture_path.c_str());
        ASSERT_EQ(v.result, QUI_RUN_CLOSED) << v.err;
        EXPECT_EQ(contains(v.err, std::string("quarn-ui: theme_game.ini: skipped \"accent = ") + c.value + "\"\n"),
                  c.skipped)
            << v.err;
        int w = 0, h = 0, comp = 0;
        unsigned char *px = stbi_load(shot.c_str(), &w, &h, &comp, 3);
        ASSERT_NE(px, nullptr) << v.err;
        ASSERT_EQ(w, 1000);
        // Across the top of PLAY, where its colour is the accent's.
        long sum[3] = {0, 0, 0};
        for (int y = 620; y < 626; ++y)
            for (int x = 770; x < 830; ++x)
                for (int k = 0; k < 3; ++k)
                    sum[k] += px[(y * w + x) * 3 + k];
        stbi_image_free(px);
        for (int k = 0; k < 3; ++k) {
            if (k != c.channel) {
                EXPECT_GT(sum[c.channel], 2 * sum[k]) << "channel " << k;
            }
        }
    }
}

TEST_F(LauncherWindow, ScriptedVisitPrintsAndShootsTheMainWindow)
{
    const std::string shot = host.path("main.png");
    const std::string script = "view:settings; wait:2;view:dashboard;;click:40,40;key:escape;key:nosuchkey;bogus;"
                               "wait:2;shot:" + shot + ";quit";
    Visit v = run_visit(xvfb.display(), host, {{"ZKL_SCRIPT", script}});
    ASSERT_EQ(v.result, QUI_RUN_CLOSED) << v.err;
    EXPECT_TRUE(contains(v.err, "[dbg] script: 10 commands\n")) << v.err;
    EXPECT_TRUE(contains(v.err, "[dbg] unknown key: nosuchkey\n")) << v.err;
    EXPECT_TRUE(contains(v.err, "[dbg] unknown command: bogus\n")) << v.err;
    EXPECT_TRUE(contains(v.err, "[dbg] shot -> " + shot + " (")) << v.err;
    int w = 0, h = 0, comp = 0;
    unsigned char *px = stbi_load(shot.c_str(), &w, &h, &comp, 3);
    ASSERT_NE(px, nullptr) << v.err;
    EXPECT_GE(w, 820);
    EXPECT_GE(h, 600);
    int lw = 0, lh = 0;
    qui_window_ini_read(ini().c_str(), &lw, &lh);
    EXPECT_EQ(w, lw); // no scaling under Xvfb: the drawable is the logical size
    EXPECT_EQ(h, lh);
    // The main window, not one flat colour: backdrop, header text, scanlines.
    std::set<uint32_t> colours;
    for (int i = 0; i < w * h; ++i)
        colours.insert(uint32_t(px[i * 3]) << 16 | uint32_t(px[i * 3 + 1]) << 8 | px[i * 3 + 2]);
    stbi_image_free(px);
    EXPECT_GT(colours.size(), 8u);
}

TEST_F(LauncherWindow, SixtyFifthCommandNeverRuns)
{
    std::string script;
    for (int i = 0; i < 64; ++i)
        script += "wait:0;";
    script += "bogus65";
    Visit v = run_visit(xvfb.display(), host, {{"ZKL_SCRIPT", script}});
    ASSERT_EQ(v.result, QUI_RUN_CLOSED) << v.err; // the end of the 64 commands closes the launcher
    EXPECT_TRUE(contains(v.err, "[dbg] script: 64 commands\n")) << v.err;
    EXPECT_FALSE(contains(v.err, "bogus65")) << v.err;
}

TEST_F(LauncherWindow, RefusedSizeIsNotSaved)
{
    const char kept[] = "# Launcher dimensions in logical UI units.\nlogical_width=900\nlogical_height=700\n";
    host.write_text("launcher-window.ini", kept);
    Visit v = run_visit(xvfb.display(), host, {{"ZKL_SCRIPT", "size:150x150;wait:3;quit"}});
    ASSERT_EQ(v.result, QUI_RUN_CLOSED) << v.err;
    EXPECT_EQ(window_read_file(ini()), kept);
}

TEST_F(LauncherWindow, ScriptedPlayHandsBackTheImage)
{
    Visit v = run_visit(xvfb.display(), host, {{"ZKL_SCRIPT", "wait:2;play;wait:30;quit"}},
                        host.fixture_path.c_str());
    ASSERT_EQ(v.result, QUI_RUN_PLAY) << v.err;
    EXPECT_TRUE(contains(v.err, "[dbg] Play requested through the normal button action\n")) << v.err;
    EXPECT_EQ(v.out_path, host.fixture_path);
}

// Left alone, the launcher stops drawing; a worker's wake-up, a plugged pad and a key
// each bring frames back, and the keys reach PLAY.
TEST_F(LauncherWindow, RestsWhenLeftAloneAndWakesOnWorkDevicesAndKeys)
{
    Visit v = run_child(xvfb.display(), host, {}, [&](char *out, size_t size) {
        std::thread poke([] {
            using namespace std::chrono;
            // Frames stop: none for 0.6 s, within half a minute.
            auto rested = [] {
                uint64_t seen = qui_backend_frames_drawn();
                auto still = steady_clock::now();
                for (auto end = still + seconds(30); steady_clock::now() < end;) {
                    std::this_thread::sleep_for(milliseconds(50));
                    const uint64_t now = qui_backend_frames_drawn();
                    if (now != seen || now == 0)
                        seen = now, still = steady_clock::now();
                    else if (steady_clock::now() - still >= milliseconds(600))
                        return true;
                }
                return false;
            };
            // Frames come again soon after something happened.
            auto woke = [](uint64_t before) {
                for (auto end = steady_clock::now() + seconds(5); steady_clock::now() < end;) {
                    if (qui_backend_frames_drawn() != before)
                        return true;
                    std::this_thread::sleep_for(milliseconds(10));
                }
                return false;
            };
            auto key = [](SDL_Keycode sym, SDL_Scancode code) {
                for (Uint32 type : {Uint32(SDL_KEYDOWN), Uint32(SDL_KEYUP)}) {
                    SDL_Event e{};
                    e.type = type;
                    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
                    e.key.keysym.sym = sym;
                    e.key.keysym.scancode = code;
                    SDL_PushEvent(&e);
                    std::this_thread::sleep_for(milliseconds(100));
                }
            };
            if (!rested())
                return;
            std::fprintf(stderr, "[test] rested\n");
            const uint64_t resting = qui_backend_frames_drawn();
            qui_platform_wake();
            if (!woke(resting))
                return;
            std::fprintf(stderr, "[test] woke for a worker\n");
            if (!rested())
                return;
            const uint64_t before = qui_backend_frames_drawn();
            if (SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0) < 0 || !woke(before))
                return;
            std::fprintf(stderr, "[test] woke for a pad\n");
            if (!rested())
                return;
            // Backspace gives PLAY the focus, Space presses it.
            key(SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE);
            key(SDLK_SPACE, SDL_SCANCODE_SPACE);
        });
        poke.detach();
        return int(qui_run_standalone("Vorthune - Launcher", &host.live, &host.config, host.dir.c_str(),
                                      host.fixture_path.c_str(), out, size));
    }, 120);
    EXPECT_EQ(v.result, QUI_RUN_PLAY) << v.err;
    const size_t rested = v.err.find("[test] rested\n");
    const size_t worker = v.err.find("[test] woke for a worker\n");
    const size_t pad = v.err.find("[test] woke for a pad\n");
    EXPECT_NE(rested, std::string::npos) << v.err;
    EXPECT_NE(worker, std::string::npos) << v.err;
    EXPECT_NE(pad, std::string::npos) << v.err;
    EXPECT_LT(rested, worker);
    EXPECT_LT(worker, pad);
}

TEST_F(LauncherWindow, FailedPreparationAfterPlayEndsTheScript)
{
    host.stub.prepare_play_result = 0; // the mods plan cannot be prepared
    Visit v = run_visit(xvfb.display(), host, {{"ZKL_SCRIPT", "play;wait:30;quit"}}, host.fixture_path.c_str());
    ASSERT_EQ(v.result, QUI_RUN_CLOSED) << v.err;
    EXPECT_TRUE(contains(v.err, "[dbg] Play requested through the normal button action\n")) << v.err;
    EXPECT_TRUE(contains(v.err, "[dbg] Play preparation refused: stub provider refused\n")) << v.err;
}

TEST_F(LauncherWindow, PlayRefusedWithoutAVerifiedImage)
{
    Visit v = run_visit(xvfb.display(), host, {{"ZKL_SCRIPT", "play;quit"}});
    ASSERT_EQ(v.result, QUI_RUN_CLOSED) << v.err;
    EXPECT_TRUE(contains(v.err, "[dbg] Play refused by the normal launch gate\n")) << v.err;
}

TEST_F(LauncherWindow, ForcedScaleDoublesTheWindowNotTheLayout)
{
    host.write_text("launcher-window.ini", "logical_width=500\nlogical_height=400\n");
    const std::string shot = host.path("scaled.png");
    Visit v = run_visit(xvfb.display(), host, {{"ZKL_FORCE_SCALE", "2"}, {"ZKL_SCRIPT", "wait:2;shot:" + shot + ";quit"}});
    ASSERT_EQ(v.result, QUI_RUN_CLOSED) << v.err;
    EXPECT_TRUE(contains(v.err, "[dbg] shot -> " + shot + " (1000x800)\n")) << v.err;
    int w = 0, h = 0;
    qui_window_ini_read(ini().c_str(), &w, &h);
    EXPECT_EQ(w, 500); // logical units: the drawable divided by the forced scale
    EXPECT_EQ(h, 400);
}

TEST_F(LauncherWindow, HostWindowWithoutOpenGLIsRefused)
{
    const char kept[] = "logical_width=900\nlogical_height=700\n";
    host.write_text("launcher-window.ini", kept);
    Visit v = run_child(xvfb.display(), host, {}, [&](char *out, size_t size) {
        if (SDL_Init(SDL_INIT_VIDEO) != 0)
            return 100;
        SDL_Window *plain = SDL_CreateWindow("host", 0, 0, 320, 240, SDL_WINDOW_HIDDEN);
        if (!plain)
            return 101;
        const int r = int(qui_run_window(plain, "Launcher", &host.live, &host.config, host.dir.c_str(), nullptr, out,
                                         size));
        SDL_DestroyWindow(plain);
        return r;
    });
    EXPECT_EQ(v.result, QUI_RUN_FAILURE) << v.err;
    EXPECT_EQ(window_read_file(ini()), kept); // a host window: the size file is left alone
}

TEST_F(LauncherWindow, AttachedToAHostWindowItDrawsThereAndKeepsIt)
{
    const std::string shot = host.path("attached.png");
    Visit v = run_child(xvfb.display(), host, {{"ZKL_SCRIPT", "wait:1;shot:" + shot + ";quit"}},
                        [&](char *out, size_t size) {
                            if (SDL_Init(SDL_INIT_VIDEO) != 0)
                                return 100;
                            SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
                            SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
                            SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
                            SDL_Window *game = SDL_CreateWindow("game", 0, 0, 640, 480, SDL_WINDOW_OPENGL);
                            if (!game)
                                return 101;
                            const int r = int(qui_run_window(game, "Launcher", &host.live, &host.config,
                                                             host.dir.c_str(), nullptr, out, size));
                            // The host's window outlives the visit.
                            if (SDL_GetWindowID(game) == 0)
                                return 102;
                            SDL_DestroyWindow(game);
                            return r;
                        });
    ASSERT_EQ(v.result, QUI_RUN_CLOSED) << v.err;
    EXPECT_TRUE(contains(v.err, "[dbg] shot -> " + shot + " (640x480)\n")) << v.err;
    EXPECT_FALSE(std::filesystem::exists(ini())); // no size file for a host window
}

} // namespace

// ---------------------------------------------------------------------------
// The mods page with the real mod system over a mods root of the test's own.

// A ZIP archive of stored entries, enough for a package file.
std::vector<uint8_t> stored_zip(const std::vector<std::pair<std::string, std::string>> &entries)
{
    std::vector<uint8_t> out, central;
    auto put16 = [](std::vector<uint8_t> &v, uint32_t x) {
        v.push_back(uint8_t(x));
        v.push_back(uint8_t(x >> 8));
    };
    auto put32 = [&](std::vector<uint8_t> &v, uint32_t x) {
        put16(v, x & 0xFFFF);
        put16(v, x >> 16);
    };
    for (const auto &[name, data] : entries) {
        const uint32_t crc = plat_crc32(0, data.data(), data.size());
        const uint32_t offset = uint32_t(out.size());
        put32(out, 0x04034b50);
        put16(out, 20);
        put16(out, 0);
        put16(out, 0); // stored
        put32(out, 0);
        put32(out, crc);
        put32(out, uint32_t(data.size()));
        put32(out, uint32_t(data.size()));
        put16(out, uint32_t(name.size()));
        put16(out, 0);
        out.insert(out.end(), name.begin(), name.end());
        out.insert(out.end(), data.begin(), data.end());
        put32(central, 0x02014b50);
        put16(central, 20);
        put16(central, 20);
        put16(central, 0);
        put16(central, 0);
        put32(central, 0);
        put32(central, crc);
        put32(central, uint32_t(data.size()));
        put32(central, uint32_t(data.size()));
        put16(central, uint32_t(name.size()));
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put32(central, 0);
        put32(central, offset);
        central.insert(central.end(), name.begin(), name.end());
    }
    const uint32_t directory = uint32_t(out.size());
    out.insert(out.end(), central.begin(), central.end());
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, uint32_t(entries.size()));
    put16(out, uint32_t(entries.size()));
    put32(out, uint32_t(central.size()));
    put32(out, directory);
    put16(out, 0);
    return out;
}

// Whether the box of a screenshot holds the theme's colour `c` (the scan lines darken
// every other row: a darker copy of it, at 70% of its brightness or more, counts).
bool shows_colour(const std::string &shot, const QuiColor &c, int x0, int y0, int x1, int y1)
{
    int w = 0, h = 0, comp = 0;
    unsigned char *px = stbi_load(shot.c_str(), &w, &h, &comp, 3);
    if (!px || w <= x1 || h <= y1) {
        stbi_image_free(px);
        return false;
    }
    const double ref[3] = {c.r * 255.0, c.g * 255.0, c.b * 255.0};
    bool found = false;
    for (int y = y0; y <= y1 && !found; ++y)
        for (int x = x0; x <= x1 && !found; ++x) {
            const unsigned char *p = px + (size_t(y) * size_t(w) + size_t(x)) * 3;
            const double k = double(p[0] + p[1] + p[2]) / (ref[0] + ref[1] + ref[2] + 1);
            found = k >= 0.7 && std::abs(p[0] - k * ref[0]) < 20 && std::abs(p[1] - k * ref[1]) < 20 &&
                    std::abs(p[2] - k * ref[2]) < 20;
        }
    stbi_image_free(px);
    return found;
}

// The warning and success colours of the launcher's theme.
const QuiColor k_warn = qui_theme_resolve("nes").warn, k_good = qui_theme_resolve("nes").good;

// Pixels that differ between two screenshots of one size in the box x0 <= x < x1,
// y0 <= y < y1; -1 when either cannot be read or is smaller than the box.
int pixels_differing(const std::string &a, const std::string &b, int x0, int y0, int x1, int y1)
{
    int w = 0, h = 0, wb = 0, hb = 0, comp = 0, count = -1;
    unsigned char *pa = stbi_load(a.c_str(), &w, &h, &comp, 3);
    unsigned char *pb = stbi_load(b.c_str(), &wb, &hb, &comp, 3);
    if (pa && pb && w == wb && h == hb && w >= x1 && h >= y1) {
        count = 0;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++)
                count += std::memcmp(pa + (size_t(y) * w + x) * 3, pb + (size_t(y) * w + x) * 3, 3) != 0;
    }
    stbi_image_free(pa);
    stbi_image_free(pb);
    return count;
}

std::string bright_manifest(const std::string &crc)
{
    return "format_version = 1\nid = \"bright\"\nversion = \"1.0.0\"\nname = \"Bright Pack\"\n"
           "[[target]]\ngame_id = \"vorthune-usa\"\nrom_crc32 = \"" + crc + "\"\n"
           "[[feature]]\nid = \"glow\"\nname = \"Glow\"\ngroup = \"Looks\"\n"
           "[[feature]]\nid = \"linked\"\nname = \"Linked Sounds\"\ndefault_enabled = true\n"
           "requires = [\"ghost/sounds\"]\n"
           "[[option]]\nfeature = \"glow\"\nid = \"look\"\nlabel = \"Look\"\ntype = \"choice\"\ndefault = \"soft\"\n"
           "[[option.choice]]\nvalue = \"soft\"\nlabel = \"Soft\"\n"
           "[[option.choice]]\nvalue = \"sharp\"\nlabel = \"Sharp\"\n"
           "[[option]]\nfeature = \"glow\"\nid = \"level\"\nlabel = \"Level\"\ntype = \"integer\"\ndefault = 2\n"
           "min = 0\nmax = 10\nstep = 2\n";
}

// A tooltip goes with the pointer that leaves its item, however the pointer moved: here
// by a warp that SDL's global pointer record does not hear of (as xdotool moves it), so
// only the window's own motion event says where the pointer is.
TEST_F(LauncherWindow, ATooltipGoesWhenThePointerLeavesItsItem)
{
    if (!x_keys_available())
        GTEST_SKIP() << "no X test helper";
    XKeys keys(xvfb.display());
    ASSERT_TRUE(keys.ready());
    const char *keep = std::getenv("VORTHUNE_KEEP_SHOT");
    const std::string shots = keep ? keep : host.dir.string();
    const std::string plain = shots + "/tip-plain.png", shown = shots + "/tip-shown.png", left = shots + "/tip-left.png";
    std::filesystem::remove(shown);
    // An empty spot, then the Rewind box with its help; the pointer then leaves by a warp.
    const std::string script = "size:1000x700;wait:5;view:settings;wait:5;move:300,680;wait:10;shot:" + plain +
                               ";move:444,458;wait:20;shot:" + shown + ";wait:150;shot:" + left + ";quit";
    Visit v;
    std::thread visit([&] { v = run_visit(xvfb.display(), host, {{"ZKL_SCRIPT", script}}); });
    for (int i = 0; i < 500 && !std::filesystem::exists(shown); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    keys.warp_by(0, 200); // to a blank spot of the footer
    visit.join();
    ASSERT_EQ(v.result, QUI_RUN_CLOSED) << v.err;
    // Where the tooltip shows, right of and below the box.
    auto differing = [](const std::string &a, const std::string &b) {
        return pixels_differing(a, b, 470, 440, 1000, 600);
    };
    EXPECT_GT(differing(plain, shown), 2000) << "no tooltip on the box";
    EXPECT_EQ(differing(plain, left), 0) << "the tooltip stayed";
}

// A tooltip stands beside its item, level with the hovered row, not under the pointer
// over the rows below it and the footer's status line.
TEST_F(LauncherWindow, ATooltipStandsBesideTheHoveredRow)
{
    const char *keep = std::getenv("VORTHUNE_KEEP_SHOT");
    const std::string shots = keep ? keep : host.dir.string();
    const std::string plain = shots + "/beside-plain.png", shown = shots + "/beside-shown.png";
    // The Rewind box with its help, the pointer on the box's lower half.
    const std::string script = "size:1000x700;wait:5;view:settings;wait:5;move:300,680;wait:10;shot:" + plain +
                               ";move:444,464;wait:20;shot:" + shown + ";quit";
    Visit v = run_visit(xvfb.display(), host, {{"ZKL_SCRIPT", script}});
    ASSERT_EQ(v.result, QUI_RUN_CLOSED) << v.err;
    const struct {
        const char *where;
        int x0, y0, x1, y1;
        bool tooltip;
    } regions[] = {
        {"right of the box, level with the row's top", 470, 444, 1000, 460, true},
        {"the rows below the hovered one", 24, 480, 466, 600, false},
        {"the footer", 0, 560, 1000, 700, false},
    };
    for (const auto &r : regions) {
        const int n = pixels_differing(plain, shown, r.x0, r.y0, r.x1, r.y1);
        if (r.tooltip)
            EXPECT_GT(n, 500) << r.where;
        else
            EXPECT_EQ(n, 0) << r.where;
    }
}

// The host's BIOS check, as a file that must be there: each call says what it found.
int32_t bios_file_there(void *, const char *path, const char *, QuiBiosCheck *out)
{
    out->usable = path && *path && access(path, R_OK) == 0 ? 1 : 0;
    std::snprintf(out->text, sizeof out->text, "%s", out->usable ? "BIOS verified." : "BIOS file missing.");
    if (path && *path) // not the probe for a BIOS of the host's own
        std::fprintf(stderr, "[test] BIOS check usable=%d\n", out->usable);
    return 1;
}

// Closing the launcher that was opened from the running game resumes it, after checking
// the BIOS once more: here the file has gone since the launcher opened.
TEST_F(LauncherWindow, ClosingOverARunningGameChecksTheBiosAgain)
{
    const std::string bios = host.write_text("retail.bin", "BIOS");
    std::snprintf(host.live.bios_path, sizeof host.live.bios_path, "%s", bios.c_str());
    host.config.needs_bios = 1;
    host.config.bios_verify_fn = bios_file_there;
    host.config.game_running = 1;
    const std::string shown = host.path("open.png");
    Visit v;
    std::thread visit([&] {
        const std::string script = "size:1000x700;wait:10;shot:" + shown + ";wait:30;close;wait:30";
        v = run_visit(xvfb.display(), host, {{"ZKL_SCRIPT", script}}, host.fixture_path.c_str());
    });
    for (int i = 0; i < 1000 && !std::filesystem::exists(shown); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::filesystem::remove(bios);
    visit.join();
    ASSERT_EQ(v.result, QUI_RUN_PLAY) << v.err;
    // Found at the start; the last check, at the close, finds it gone.
    const size_t found = v.err.find("[test] BIOS check usable=1\n"), last = v.err.rfind("[test] BIOS check ");
    ASSERT_NE(found, std::string::npos) << v.err;
    EXPECT_EQ(v.err.compare(last, 28, "[test] BIOS check usable=0\n"), 0) << "no check at the close\n" << v.err;
}

// On the Mods page a feature's box explains its row: its tooltip stands beside the whole
// row, the feature's name left readable; "Disable all" writes its result in the success
// colour, and its tooltip stays off that line while the pointer rests on the button.
TEST_F(LauncherWindow, ModsTooltipsStandBesideTheirRowAndOffTheStatusLine)
{
    std::string crc, error;
    ASSERT_TRUE(stock_rom_identity(host.fixture_path, crc, &error)) << error;
    const std::string root = host.path("mods");
    add_package("looks", "Looks", crc,
                "[[feature]]\nid = \"glow\"\nname = \"Warm glow\"\ndescription = \"A soft warm light over the whole "
                "picture, as an old television gave.\"\ndefault_enabled = true\n"
                "[[feature]]\nid = \"numbers\"\nname = \"Big numbers\"\n");
    const char *keep = std::getenv("VORTHUNE_KEEP_SHOT");
    const std::string shots = keep ? keep : host.dir.string();
    const std::string plain = shots + "/mods-plain.png", box = shots + "/mods-box.png",
                      clicked = shots + "/mods-disabled.png", left = shots + "/mods-left.png";
    // The places of a 1000 x 700 window: a blank spot, Warm glow's box, Disable all.
    const std::string script = "size:1000x700;wait:5;view:mods;wait:5;move:700,660;wait:10;shot:" + plain +
                               ";move:65,400;wait:10;shot:" + box + ";click:215,198;wait:10;shot:" + clicked +
                               ";move:700,660;wait:10;shot:" + left + ";status;quit";
    Visit v = run_with_mods(root, crc, script);
    ASSERT_EQ(v.result, QUI_RUN_CLOSED) << v.err;
    EXPECT_TRUE(contains(v.err, "[dbg] status: All mod features disabled. Changes apply on PLAY.\n")) << v.err;
    // The box's tooltip stands right of the row, over the details; the name stays as it was.
    EXPECT_EQ(pixels_differing(plain, box, 92, 390, 336, 436), 0) << "over the feature's name";
    EXPECT_GT(pixels_differing(plain, box, 346, 380, 1000, 580), 2000) << "no tooltip beside the row";
    // After the click the line says it in the success colour, and the tooltip that shows
    // while the pointer stays on the button leaves the line as it is once the pointer goes.
    EXPECT_TRUE(shows_colour(clicked, k_good, 24, 225, 400, 240));
    EXPECT_FALSE(shows_colour(clicked, k_warn, 24, 225, 400, 240));
    EXPECT_GT(pixels_differing(clicked, left, 270, 140, 600, 222), 1000) << "no tooltip on Disable all";
    EXPECT_EQ(pixels_differing(clicked, left, 24, 224, 980, 244), 0) << "over the status line";
}

// "Copy details" says that it copied, beside itself, for a moment.
TEST_F(LauncherWindow, CopyDetailsSaysItCopied)
{
    const std::string junk = host.write("junk.nes", std::vector<unsigned char>(4096, 0x6a)); // no game: a note
    const char *keep = std::getenv("VORTHUNE_KEEP_SHOT");
    const std::string shots = keep ? keep : host.dir.string();
    const std::string before = shots + "/copy-before.png", after = shots + "/copy-after.png",
                      later = shots + "/copy-later.png";
    // The frames run at most at the display's rate: 150 of them outlast the notice.
    Visit v = run_visit(xvfb.display(), host,
                        {{"ZKL_SCRIPT", "size:1000x700;wait:5;move:600,650;wait:5;shot:" + before +
                                            ";click:104,318;move:600,650;wait:5;shot:" + after + ";wait:150;shot:" +
                                            later + ";quit"}},
                        junk.c_str());
    ASSERT_EQ(v.result, QUI_RUN_CLOSED) << v.err;
    // Right of the button.
    auto differing = [](const std::string &a, const std::string &b) {
        return pixels_differing(a, b, 170, 308, 410, 330);
    };
    EXPECT_GT(differing(before, after), 300) << "no notice";
    EXPECT_EQ(differing(before, later), 0) << "the notice stayed";
}

TEST_F(LauncherWindow, ModsPageInstallsConfiguresAndCommitsThePlan)
{
    std::string crc, error;
    ASSERT_TRUE(stock_rom_identity(host.fixture_path, crc, &error)) << error;
    const std::string root = host.path("mods");
    std::filesystem::create_directories(root);
    const std::string package = host.write("p.zevovu", stored_zip({{"manifest.toml", bright_manifest(crc)}}));
    ASSERT_LT(package.size(), 31u); // one text event carries it
    const char *keep = std::getenv("VORTHUNE_KEEP_SHOT");
    const std::string shots = keep ? keep : host.dir.string();
    // Where the page draws in a 1000 x 700 window once the package is in; the status line
    // keeps its place when a change that works takes its message away.
    const std::string script =
        "size:1000x700;wait:5;view:mods;wait:5;click:86,198;wait:5;text:" + package +
        ";wait:3;click:253,618;wait:5;status;"                     // Install .zevovu, then "Use selected file"
        "click:166,350;wait:3;shot:" + shots + "/attention.png;"  // select Linked Sounds
        "click:214,452;wait:3;click:768,366;wait:3;click:688,426;wait:3;status;click:866,408;wait:3;" // Glow: Sharp, Level +
        "shot:" + shots + "/options.png;click:215,198;wait:3;status;click:700,540;wait:3;shot:" + shots + "/disabled.png;" // Disable all
        "click:65,442;wait:3;status;shot:" + shots + "/enabled.png;play;wait:30;quit";
    Visit v = run_with_mods(root, crc, script);
    ASSERT_EQ(v.result, QUI_RUN_PLAY) << v.err;
    EXPECT_EQ(v.out_path, host.fixture_path);
    EXPECT_TRUE(contains(v.err, "[dbg] status: Package installed. Changes apply when you press PLAY. Bright Pack "
                                "1.0.0 is the active version.\n"))
        << v.err;
    EXPECT_TRUE(contains(v.err, "[dbg] status: All mod features disabled. Changes apply on PLAY.\n")) << v.err;
    // The line goes with the next change that works: after Sharp, and after switching Glow on.
    const size_t installed = v.err.find("[dbg] status: Package installed.");
    const size_t after_sharp = v.err.find("[dbg] status: \n", installed);
    const size_t disabled = v.err.find("[dbg] status: All mod features disabled.", after_sharp);
    EXPECT_NE(disabled, std::string::npos) << v.err;
    EXPECT_NE(v.err.find("[dbg] status: \n", disabled), std::string::npos) << v.err;
    EXPECT_TRUE(std::filesystem::exists(root + "/packages/bright/1.0.0/manifest.toml"));

    // The feature whose requirement is missing carries the warning mark and its status
    // in the warning colour; once "Disable all" has switched it off the mark is gone.
    EXPECT_TRUE(shows_colour(shots + "/attention.png", k_warn, 94, 332, 108, 350)) << "no mark";
    EXPECT_TRUE(shows_colour(shots + "/attention.png", k_warn, 394, 343, 500, 358)) << "no status";
    EXPECT_FALSE(shows_colour(shots + "/disabled.png", k_warn, 94, 332, 108, 350)) << "mark stays";
    // The status line under the search box says what worked in the success colour:
    // "Package installed..." and "All mod features disabled...".
    for (const char *shot : {"/attention.png", "/disabled.png"}) {
        EXPECT_TRUE(shows_colour(shots + shot, k_good, 24, 225, 400, 240)) << shot;
        EXPECT_FALSE(shows_colour(shots + shot, k_warn, 24, 225, 400, 240)) << shot;
    }

    // PLAY committed the plan: Glow on with the chosen values, the broken feature off.
    const std::string state = window_read_file(root + "/state.toml");
    EXPECT_TRUE(contains(state, "id = \"glow\"\nenabled = true\n\n[feature.values]\nlevel = \"4\"\nlook = \"sharp\"\n"))
        << state;
    EXPECT_TRUE(contains(state, "id = \"linked\"\nenabled = false\n")) << state;
}

// Every kind of field on the mods page takes typing and lets go of it in each way a
// player ends an edit: the integer field (typed and Return, emptied and Tab, typed and
// a click away) and the search box (typed, emptied, Return, Tab). An integer edit
// stops at the end of the edit, on the option's grid; an emptied field keeps the value.
TEST_F(LauncherWindow, ModFieldsTakeTypingAndEveryWayOfEndingAnEdit)
{
    std::string crc, error;
    ASSERT_TRUE(stock_rom_identity(host.fixture_path, crc, &error)) << error;
    const std::string root = host.path("mods");
    install_bright_without_linked(crc);
    const char *keep = std::getenv("VORTHUNE_KEEP_SHOT");
    const std::string shots = keep ? keep : host.dir.string();
    // Glow's row, its Level field, a blank spot of the details pane, the search box.
    const std::string glow = "click:214,350;", level = "click:740,408;", away = "click:700,600;",
                      search = "click:600,198;";
    const std::string script = "size:1000x700;wait:5;view:mods;wait:5;" + glow + "wait:3;shot:" + shots +
                               "/fields.png;" + level + "wait:2;text:6;wait:2;key:return;wait:3;status;" + level +
                               "wait:2;key:backspace;wait:2;key:tab;wait:3;" + level + "wait:2;text:9;wait:2;" +
                               away + "wait:3;shot:" + shots + "/typed.png;" + search + "wait:2;text:glo;wait:2;" +
                               "key:return;wait:2;key:backspace;key:backspace;key:backspace;wait:2;key:tab;wait:2;" +
                               search + "text:x;" + away + "wait:3;play;wait:30;quit";
    Visit v = run_with_mods(root, crc, script);
    ASSERT_EQ(v.result, QUI_RUN_PLAY) << v.err;
    EXPECT_TRUE(contains(v.err, "[dbg] status: \n")) << v.err; // the typed 6 was taken
    // 6 after Return; kept when emptied; 9 after the click away, on the grid of 2: 8.
    const std::string state = window_read_file(root + "/state.toml");
    EXPECT_TRUE(contains(state, "[feature.values]\nlevel = \"8\"\n")) << state;
}

// Closing the window with mod changes that no play has saved asks first; a change
// taken back, or none, closes at once. "Keep Editing" keeps the launcher and the
// changes; "Close Without Saving" closes and state.toml stays as it was.
TEST_F(LauncherWindow, ClosingWithUnsavedModChangesAsksFirst)
{
    std::string crc, error;
    ASSERT_TRUE(stock_rom_identity(host.fixture_path, crc, &error)) << error;
    const std::string root = host.path("mods");
    install_bright_without_linked(crc);
    const char *keep = std::getenv("VORTHUNE_KEEP_SHOT");
    const std::string shots = keep ? keep : host.dir.string();
    // Glow's box; the question's two buttons.
    const std::string glow = "click:65,350;wait:3;", keep_editing = "click:350,402;", discard = "click:536,402;";
    const std::string start = "size:1000x700;wait:5;view:mods;wait:5;";
    struct {
        const char *name;
        std::string script;
        size_t asked; // "status" lines printed: each one ran while the launcher stayed open
    } cases[] = {
        {"switched on: asked twice, kept once, then closed",
         start + glow + "close;wait:5;shot:" + shots + "/asked.png;status;" + keep_editing +
             "wait:3;status;close;wait:5;" + discard + "wait:5;status;quit",
         2},
        {"switched on and off again: closed at once", start + glow + glow + "close;wait:5;status;quit", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Visit v = run_with_mods(root, crc, c.script);
        ASSERT_EQ(v.result, QUI_RUN_CLOSED) << v.err;
        size_t lines = 0;
        for (size_t at = v.err.find("[dbg] status:"); at != std::string::npos; at = v.err.find("[dbg] status:", at + 1))
            ++lines;
        EXPECT_EQ(lines, c.asked) << v.err;
        EXPECT_FALSE(std::filesystem::exists(root + "/state.toml"));
    }
}

// A switch that switches another feature says so on the status line: Session logging
// comes on with the feature that requires it.
TEST_F(LauncherWindow, ASwitchNamesTheFeaturesItSwitchedToo)
{
    std::string crc, error;
    ASSERT_TRUE(stock_rom_identity(host.fixture_path, crc, &error)) << error;
    const std::string root = host.path("mods");
    add_package("logs", "Logs", crc,
                "[[feature]]\nid = \"needs\"\nname = \"Needs logging\"\nrequires = [\"logs/log\"]\n"
                "[[feature]]\nid = \"log\"\nname = \"Session logging\"\n");
    const char *keep = std::getenv("VORTHUNE_KEEP_SHOT");
    const std::string shots = keep ? keep : host.dir.string();
    // The box of the first row, Needs logging.
    Visit v = run_with_mods(root, crc,
                            "size:1000x700;wait:5;view:mods;wait:5;click:65,350;wait:3;shot:" + shots +
                                "/cascade.png;status;quit");
    ASSERT_EQ(v.result, QUI_RUN_CLOSED) << v.err;
    EXPECT_TRUE(contains(v.err, "[dbg] status: Switching on Needs logging also switched on Session logging.\n"))
        << v.err;
}

// PLAY with a feature on that another ROM's package brings: the refusal says so (not a
// "conflict") and names the feature.
TEST_F(LauncherWindow, PlayRefusedOverAFeatureForAnotherRomNamesTheTarget)
{
    std::string crc, error;
    ASSERT_TRUE(stock_rom_identity(host.fixture_path, crc, &error)) << error;
    const std::string root = host.path("mods");
    add_package("tweaks", "Demo tweaks", "ffffffff",
                "[[feature]]\nid = \"big-ball\"\nname = \"Big ball\"\ndefault_enabled = true\n");
    Visit v = run_with_mods(root, crc, "size:1000x700;wait:5;play;wait:30;quit");
    ASSERT_EQ(v.result, QUI_RUN_CLOSED) << v.err;
    EXPECT_TRUE(contains(v.err, "[dbg] Play preparation refused: Turn off the highlighted mod features this ROM does "
                                "not support before Play. (tweaks/big-ball: This feature does not support the "
                                "selected stock ROM. (the package targets vorthune-usa ffffffff; this build's "
                                "catalog expects vorthune-usa " + crc + "))\n"))
        << v.err;
    EXPECT_FALSE(std::filesystem::exists(root + "/state.toml"));
}

TEST_F(LauncherWindow, InstalledPackagesRollBackAndRemoveAVersion)
{
    std::string crc, error;
    ASSERT_TRUE(stock_rom_identity(host.fixture_path, crc, &error)) << error;
    const std::string root = host.path("mods");
    for (const char *version : {"1.0.0", "2.0.0"}) {
        std::filesystem::create_directories(root + "/packages/bright/" + version);
        host.write_text(("mods/packages/bright/" + std::string(version) + "/manifest.toml").c_str(),
                        "format_version = 1\nid = \"bright\"\nversion = \"" + std::string(version) +
                            "\"\nname = \"Bright Pack\"\nlicense = \"MIT\"\n[[target]]\ngame_id = \"vorthune-usa\"\n"
                            "rom_crc32 = \"" + crc + "\"\n[[feature]]\nid = \"glow\"\nname = \"Glow\"\n");
    }
    const char *keep = std::getenv("VORTHUNE_KEEP_SHOT");
    const std::string shots = keep ? keep : host.dir.string();
    // Installed packages; the version combo, its "1.0.0"; "Remove" and the prompt's "Remove".
    const std::string script = "size:1000x700;wait:5;view:mods;wait:5;click:152,148;wait:5;click:436,332;wait:3;"
                               "click:396,366;wait:3;click:592,332;wait:3;shot:" + shots +
                               "/remove.png;click:522,381;wait:3;status;quit";
    Visit v = run_with_mods(root, crc, script);
    ASSERT_EQ(v.result, QUI_RUN_CLOSED) << v.err;
    // Nothing refused; the removal says which version the package has now.
    EXPECT_TRUE(contains(v.err, "[dbg] status: Removed Bright Pack 1.0.0. Bright Pack 2.0.0 is the active version.\n"))
        << v.err;
    // The version chosen in the combo became the active one, and that one was removed.
    EXPECT_FALSE(std::filesystem::exists(root + "/packages/bright/1.0.0"));
    EXPECT_TRUE(std::filesystem::exists(root + "/packages/bright/2.0.0/manifest.toml"));
}

// The built-in browser as two requests open it: each with its own title, one list of
// patterns, and its own start folder (the game image's folder without the image in
// the name field; the presets folder for a shader).
TEST_F(LauncherWindow, FileRequestsOpenWithTheirOwnTitleFilterAndFolder)
{
    std::string crc, error;
    ASSERT_TRUE(stock_rom_identity(host.fixture_path, crc, &error)) << error;
    const std::string root = host.path("mods");
    std::filesystem::create_directories(root);
    const char *keep = std::getenv("VORTHUNE_KEEP_SHOT");
    const std::string shots = keep ? keep : host.dir.string();
    const std::string presets = std::string(VORTHUNE_BINARY_DIR) + "/assets/shaders";
    struct {
        const char *name;
        std::string script;
        std::string title, filter, folder;
    } cases[] = {
        {"install", "size:1000x700;wait:5;view:mods;wait:5;click:86,198;wait:5;shot:" + shots + "/install.png;quit",
         "Install Mod Package", "VURUdove mod package (.zevovu)", host.dir.string()},
        {"shader", "size:1000x700;wait:5;view:settings;wait:5;click:278,374;wait:5;shot:" + shots + "/shader.png;quit",
         "Select GLSL shader", "GLSL shader (.glsl .glslp)", presets},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Visit v = run_child(xvfb.display(), host, {{"ZKL_SCRIPT", c.script}}, [&](char *out, size_t size) {
            if (!quarn_mods_open_catalog(root.c_str(), "vorthune-usa", crc.c_str()))
                return 110;
            host.config.mods = quarn_mods_provider();
            const int r = int(qui_run_standalone("Vorthune - Launcher", &host.live, &host.config, VORTHUNE_BINARY_DIR,
                                                 host.fixture_path.c_str(), out, size));
            // The request the visit left open.
            std::fprintf(stderr, "browser open=%d title=[%s] filter=[%s] folder=[%s] name=[%s]\n",
                         int(qui_browser.open), qui_browser.title, qui_browser.filter_text.c_str(), qui_browser.folder,
                         qui_browser.name);
            return r;
        });
        ASSERT_EQ(v.result, QUI_RUN_CLOSED) << v.err;
        EXPECT_TRUE(contains(v.err, "browser open=1 title=[" + c.title + "] filter=[" + c.filter + "] folder=[" +
                                        c.folder + "] name=[]\n"))
            << v.err;
    }
}

// "Disable this package's features before removing it." speaks of the package shown: it
// goes once another package is chosen, and stays while the same one is.
TEST_F(LauncherWindow, TheRemovalRefusalGoesWithItsPackage)
{
    std::string crc, error;
    ASSERT_TRUE(stock_rom_identity(host.fixture_path, crc, &error)) << error;
    add_package("bright", "Bright Pack", crc,
                "[[feature]]\nid = \"glow\"\nname = \"Glow\"\ndefault_enabled = true\n");
    add_package("calm", "Calm Pack", crc, "[[feature]]\nid = \"still\"\nname = \"Still\"\n");
    const char *keep = std::getenv("VORTHUNE_KEEP_SHOT");
    const std::string shots = keep ? keep : host.dir.string();
    // Installed packages; "Remove" of the first package; the list's first and second rows.
    const std::string packages = "click:152,148;wait:5;", remove = "click:406,306;wait:3;",
                      first = "click:150,280;wait:3;", second = "click:150,335;wait:3;";
    Visit v = run_with_mods(host.path("mods"), crc,
                            "size:1000x700;wait:5;view:mods;wait:5;" + packages + "shot:" + shots + "/packages.png;" +
                                remove + "status;" + first + "status;" + second + "status;shot:" + shots +
                                "/other.png;quit");
    ASSERT_EQ(v.result, QUI_RUN_CLOSED) << v.err;
    const std::string refusal = "[dbg] status: Disable this package's features before removing it.\n";
    const size_t said = v.err.find(refusal);
    ASSERT_NE(said, std::string::npos) << v.err;
    const size_t kept = v.err.find(refusal, said + 1); // the same package chosen again
    ASSERT_NE(kept, std::string::npos) << v.err;
    EXPECT_NE(v.err.find("[dbg] status: \n", kept), std::string::npos) << v.err;
    EXPECT_TRUE(std::filesystem::exists(host.path("mods/packages/bright/1.0/manifest.toml")));
}

// The built-in browser opens a folder on a double click or on Return, one level at a
// time; one click only marks it. A typed name is the one in the listed folder, not in
// the working folder (here an empty one). The folder "0pk" holds the package and, on
// the row where "0pk" itself was listed, a folder of its own: a double click that went
// one level too deep would list that one.
TEST_F(LauncherWindow, TheBuiltInBrowserOpensAFolderOnDoubleClickOrReturn)
{
    std::string crc, error;
    ASSERT_TRUE(stock_rom_identity(host.fixture_path, crc, &error)) << error;
    std::filesystem::create_directories(host.path("0pk/0in"));
    host.write("0pk/p.zevovu", stored_zip({{"manifest.toml", bright_manifest(crc)}}));
    const char *keep = std::getenv("VORTHUNE_KEEP_SHOT");
    const std::string shots = keep ? keep : host.dir.string();
    // Install .zevovu; the first row of the list; the "File" field; "Use selected file".
    const std::string install = "click:86,198;wait:40;", row = "click:230,270;", file = "click:500,562;wait:3;",
                      use = "click:253,618;wait:5;";
    struct {
        const char *name;
        std::string open, typed;
    } cases[] = {
        {"double click", row + row, "p.zevovu"},
        {"click and Return", row + "wait:3;key:return;", "p.zevovu"},
        {"one click marks only", row, "0pk/p.zevovu"},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string root = host.path(("mods" + std::to_string(n)).c_str());
        std::filesystem::create_directories(root);
        const std::string shot = shots + "/browser" + std::to_string(n++) + ".png";
        const std::string script = "size:1000x700;wait:5;view:mods;wait:5;" + install + c.open + "wait:40;shot:" +
                                   shot + ";" + file + "text:" + c.typed + ";wait:3;" + use + "status;quit";
        // The working folder is another one, empty.
        Visit v = run_child(xvfb.display(), host, {{"ZKL_SCRIPT", script}}, [&](char *out, size_t size) {
            if (chdir(host.path("0pk/0in").c_str()) != 0 ||
                !quarn_mods_open_catalog(root.c_str(), "vorthune-usa", crc.c_str()))
                return 110;
            host.config.mods = quarn_mods_provider();
            return int(qui_run_standalone("Vorthune - Launcher", &host.live, &host.config, host.dir.c_str(),
                                          host.fixture_path.c_str(), out, size));
        });
        ASSERT_EQ(v.result, QUI_RUN_CLOSED) << v.err;
        EXPECT_TRUE(contains(v.err, "[dbg] status: Package installed.")) << v.err;
        EXPECT_TRUE(std::filesystem::exists(root + "/packages/bright/1.0.0/manifest.toml"));
    }
}

// Switching on a feature that claims a plugin this program lacks (an HD pack's among
// them) says which feature and which plugin, and shows that feature's details: switched
// on where nothing requires anything (PLAY refuses it later), refused where the catalog
// has requirements. The details after the switch are those a click on Sepia's row shows.
TEST_F(LauncherWindow, AFeatureThatCannotRunIsNamedWithItsPluginAndShown)
{
    std::string crc, error;
    ASSERT_TRUE(stock_rom_identity(host.fixture_path, crc, &error)) << error;
    const char *keep = std::getenv("VORTHUNE_KEEP_SHOT");
    const std::string shots = keep ? keep : host.dir.string();
    // Sepia's box and its row, where nothing is drawn, in a 1000 x 700 window.
    const std::string sepia_box = "click:65,460;wait:5;", sepia_row = "click:214,470;wait:5;", away = "move:700,660;wait:5;";
    const char *plugin = "[[plugin]]\nfeature = \"sepia\"\nid = \"demo.sepia-filter\"\n";
    // An HD pack claims a plugin of its own.
    const char *hd_pack = "[[hd_pack]]\nfeature = \"sepia\"\ndirectory = \"art\"\n";
    struct {
        const char *name;
        const char *glow;  // the manifest's Glow feature beyond its id and name
        const char *claim; // what Sepia claims
        const char *status;
    } cases[] = {
        {"nothing requires anything", "", plugin,
         "[dbg] status: Sepia (demo-rival/sepia) cannot run: The executable does not provide this trusted plugin. "
         "Plugin: demo.sepia-filter.\n"},
        {"a requirement in the catalog", "requires = [\"demo/palette\"]\n", plugin,
         "[dbg] status: demo-rival/sepia: The executable does not provide this trusted plugin. Plugin: "
         "demo.sepia-filter.\n"},
        {"an HD pack", "", hd_pack,
         "[dbg] status: Sepia (demo-rival/sepia) cannot run: The executable does not provide this trusted plugin. "
         "Plugin: vurudove.hd-pack.\n"},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string root = host.path(("mods" + std::to_string(n)).c_str());
        std::filesystem::remove_all(host.path("mods"));
        add_package("demo", "Demo", crc,
                    "[[feature]]\nid = \"palette\"\nname = \"Palette\"\n[[feature]]\nid = \"glow\"\nname = \"Glow\"\n" +
                        std::string(c.glow));
        add_package("demo-rival", "Rival", crc, "[[feature]]\nid = \"sepia\"\nname = \"Sepia\"\n" + std::string(c.claim));
        std::filesystem::create_directories(host.path("mods/packages/demo-rival/1.0/art"));
        host.write_text("mods/packages/demo-rival/1.0/art/hires.txt", "<ver>106\n");
        std::filesystem::rename(host.path("mods"), root);
        const std::string switched = shots + "/switched" + std::to_string(n) + ".png",
                          clicked = shots + "/clicked" + std::to_string(n) + ".png";
        ++n;
        Visit v = run_with_mods(root, crc,
                                "size:1000x700;wait:5;view:mods;wait:5;" + sepia_box + away + "status;shot:" +
                                    switched + ";" + sepia_row + away + "shot:" + clicked + ";quit");
        ASSERT_EQ(v.result, QUI_RUN_CLOSED) << v.err;
        EXPECT_TRUE(contains(v.err, c.status)) << v.err;
        // The details pane, right of the list.
        EXPECT_EQ(pixels_differing(switched, clicked, 372, 260, 960, 580), 0);
        EXPECT_FALSE(std::filesystem::exists(root + "/state.toml"));
    }
}

// PLAY refused over two features in one exclusive group names the first of them, and
// that is the one shown, not the first of the list: the details are those a click on
// its row shows.
TEST_F(LauncherWindow, PlayRefusedOverAConflictShowsTheFeatureItNames)
{
    std::string crc, error;
    ASSERT_TRUE(stock_rom_identity(host.fixture_path, crc, &error)) << error;
    add_package("demo", "Demo", crc,
                "[[feature]]\nid = \"palette\"\nname = \"Palette\"\nexclusive_group = \"tint\"\n"
                "[[feature]]\nid = \"glow\"\nname = \"Glow\"\n");
    add_package("demo-rival", "Rival", crc,
                "[[feature]]\nid = \"sepia\"\nname = \"Sepia\"\nexclusive_group = \"tint\"\n");
    const std::string state = "format_version = 1\n\n[[feature]]\npackage_id = \"demo\"\nid = \"palette\"\n"
                              "enabled = true\n\n[[feature]]\npackage_id = \"demo-rival\"\nid = \"sepia\"\n"
                              "enabled = true\n";
    host.write_text("mods/state.toml", state);
    const char *keep = std::getenv("VORTHUNE_KEEP_SHOT");
    const std::string shots = keep ? keep : host.dir.string();
    // PLAY; Sepia's row; a spot where nothing is drawn.
    const std::string play = "click:857,638;wait:30;", sepia_row = "click:214,470;wait:5;", away = "move:700,660;wait:5;";
    Visit v = run_with_mods(host.path("mods"), crc,
                            "size:1000x700;wait:5;view:mods;wait:5;" + play + away + "status;shot:" + shots +
                                "/refused.png;" + sepia_row + away + "shot:" + shots + "/sepia.png;quit");
    ASSERT_EQ(v.result, QUI_RUN_CLOSED) << v.err;
    EXPECT_TRUE(contains(v.err, "[dbg] status: Resolve the highlighted mod conflicts before Play. (demo-rival/sepia: "
                                "Only one feature in this exclusive group may be enabled. With demo/palette.)\n"))
        << v.err;
    EXPECT_EQ(pixels_differing(shots + "/refused.png", shots + "/sepia.png", 372, 260, 960, 580), 0);
    EXPECT_EQ(window_read_file(host.path("mods/state.toml")), state);
}

// A package whose feature is on is refused at "Remove" itself: no question is asked,
// so the place of the question's "Remove" button removes nothing.
TEST_F(LauncherWindow, RemoveRefusesAPackageWithAFeatureOnBeforeAsking)
{
    std::string crc, error;
    ASSERT_TRUE(stock_rom_identity(host.fixture_path, crc, &error)) << error;
    const std::string root = host.path("mods");
    std::filesystem::create_directories(root + "/packages/bright/1.0.0");
    host.write_text("mods/packages/bright/1.0.0/manifest.toml",
                    "format_version = 1\nid = \"bright\"\nversion = \"1.0.0\"\nname = \"Bright Pack\"\nlicense = \"MIT\"\n"
                    "[[target]]\ngame_id = \"vorthune-usa\"\nrom_crc32 = \"" + crc + "\"\n"
                    "[[feature]]\nid = \"glow\"\nname = \"Glow\"\ndefault_enabled = true\n");
    const char *keep = std::getenv("VORTHUNE_KEEP_SHOT");
    const std::string shots = keep ? keep : host.dir.string();
    // Installed packages; "Remove"; where the question's "Remove" would be.
    const std::string script = "size:1000x700;wait:5;view:mods;wait:5;click:152,148;wait:5;click:406,332;wait:3;"
                               "shot:" + shots + "/refused.png;click:522,381;wait:3;status;quit";
    Visit v = run_with_mods(root, crc, script);
    ASSERT_EQ(v.result, QUI_RUN_CLOSED) << v.err;
    EXPECT_TRUE(contains(v.err, "[dbg] status: Disable this package's features before removing it.\n")) << v.err;
    EXPECT_TRUE(std::filesystem::exists(root + "/packages/bright/1.0.0/manifest.toml"));
}

// A player's evening with a hand-edited state.toml: values the Warmth and Glow options
// refuse, a line the reader leaves out, and a feature whose cartridge file has gone.
// The mods page says what opening the catalog did (what was left out, where the
// original is kept, which feature was switched off and why) and shows each refused
// value as it is, marked; PLAY's refusal keeps its parts apart. Once both are set,
// PLAY commits them, and the original is kept beside the mended file.
TEST_F(LauncherWindow, AnEveningWithAHandEditedStateFile)
{
    std::string crc, error;
    ASSERT_TRUE(stock_rom_identity(host.fixture_path, crc, &error)) << error;
    const std::string root = host.path("mods");
    add_package("test.pkg", "Test Pack", crc,
                "[[feature]]\nid = \"feat\"\nname = \"Warm look\"\n"
                "[[feature]]\nid = \"cart\"\nname = \"Cart sounds\"\n"
                "[[option]]\nfeature = \"feat\"\nid = \"warmth\"\nlabel = \"Warmth\"\ntype = \"integer\"\n"
                "default = 2\nmin = 0\nmax = 4\n"
                "[[option]]\nfeature = \"feat\"\nid = \"glow\"\nlabel = \"Glow\"\ntype = \"integer\"\n"
                "default = 1\nmin = 0\nmax = 2\n"
                "[[external_rom]]\nfeature = \"cart\"\nid = \"disk\"\nlabel = \"Original cart\"\nformat = \"raw\"\n"
                "identity = \"Cart\"\nsize = 4\nnormalized_sha1 = \"" + std::string(40, 'a') + "\"\n");
    const std::string edited = "format_version = 1\n\n[[package]]\nid = \"test.pkg\"\nversion = 1.0\n"
                               "\n[[feature]]\npackage_id = \"test.pkg\"\nid = \"feat\"\nenabled = true\n"
                               "\n[feature.values]\nwarmth = \"9\"\nglow = \"7\"\n"
                               "\n[[feature]]\npackage_id = \"test.pkg\"\nid = \"cart\"\nenabled = true\n"
                               "\n[[resource]]\npackage_id = \"test.pkg\"\nid = \"disk\"\npath = \"" + root +
                               "/gone.bin\"\n";
    host.write_text("mods/state.toml", edited);
    const char *keep = std::getenv("VORTHUNE_KEEP_SHOT");
    const std::string shots = keep ? keep : host.dir.string();
    const QuiTheme theme = qui_theme_resolve("nes");

    // The first look, then PLAY.
    Visit v = run_with_mods(root, crc,
                            "size:1000x700;wait:5;view:mods;wait:5;shot:" + shots + "/evening-mods.png;play;wait:30");
    ASSERT_EQ(v.result, QUI_RUN_CLOSED) << v.err;
    const std::string mods = shots + "/evening-mods.png";
    EXPECT_TRUE(shows_colour(mods, theme.warn, 24, 176, 900, 190)) << "no line on the damaged state.toml";
    EXPECT_TRUE(shows_colour(mods, theme.warn, 24, 220, 700, 234)) << "no line on the feature switched off";
    EXPECT_TRUE(shows_colour(mods, theme.warn, 664, 494, 690, 510)) << "Warmth's value is not marked";
    EXPECT_TRUE(shows_colour(mods, theme.warn, 394, 530, 900, 544)) << "no line under Warmth";
    EXPECT_TRUE(shows_colour(mods, theme.warn, 664, 562, 690, 578)) << "Glow's value is not marked";
    EXPECT_TRUE(contains(v.err, "[dbg] Play preparation refused: Set the highlighted mod options to values they "
                                "allow before Play. (test.pkg/feat: Warm look's Warmth is \"9\", outside its "
                                "allowed range 0 to 4. 1 more.)\n"))
        << v.err;
    EXPECT_EQ(window_read_file(root + "/state.toml"), edited);

    // Glow set to 1 and Warmth to 3 in their fields (Glow first: the line under Warmth
    // goes once Warmth is set), then PLAY.
    v = run_with_mods(root, crc,
                      "size:1000x700;wait:5;view:mods;wait:5;click:730,570;wait:2;text:1;wait:2;key:return;wait:3;"
                      "click:730,502;wait:2;text:3;wait:2;key:return;wait:3;shot:" + shots +
                          "/evening-set.png;play;wait:30;quit");
    ASSERT_EQ(v.result, QUI_RUN_PLAY) << v.err;
    const std::string set = shots + "/evening-set.png";
    EXPECT_FALSE(shows_colour(set, theme.warn, 664, 494, 690, 510)) << "Warmth's value is still marked";
    EXPECT_FALSE(shows_colour(set, theme.warn, 394, 530, 900, 544)) << "the line under Warmth stays";
    const std::string state = window_read_file(root + "/state.toml");
    EXPECT_TRUE(contains(state, "id = \"feat\"\nenabled = true\n\n[feature.values]\nglow = \"1\"\nwarmth = \"3\"\n"))
        << state;
    EXPECT_TRUE(contains(state, "id = \"cart\"\nenabled = false\n")) << state;
    EXPECT_EQ(window_read_file(root + "/state.toml.bad"), edited);
    EXPECT_TRUE(contains(v.err, "[Mods] " + root + "/state.toml: line 5 cannot be used: version = 1.0 (and 1 more); "
                                "the original is kept as " + root + "/state.toml.bad and a mended one is written\n"))
        << v.err;
}

namespace {

// Installing a row of archives through the Install button: each refusal names its file,
// a package made for another game image installs with a line that says so, and one for
// the chosen image installs as ever.
TEST_F(LauncherWindow, InstallNamesEachArchiveAndAPackageForAnotherImage)
{
    std::string crc, error;
    ASSERT_TRUE(stock_rom_identity(host.fixture_path, crc, &error)) << error;
    const std::string root = host.path("mods");
    std::filesystem::create_directories(root);
    auto manifest = [](const std::string &id, const std::string &name, const std::string &target,
                       const std::string &rest) {
        return "format_version = 1\nid = \"" + id + "\"\nversion = \"1.0\"\nname = \"" + name +
               "\"\n[[target]]\ngame_id = \"vorthune-usa\"\nrom_crc32 = \"" + target + "\"\n" + rest;
    };
    const std::string feature = "[[feature]]\nid = \"main\"\nname = \"Main\"\n";
    const struct {
        std::string file;
        std::vector<uint8_t> bytes;
        std::string line;
    } archives[] = {
        {"n.zevovu", {'n', 'o', 't', 'e', 's'}, "Cannot install n.zevovu: not a ZIP archive"},
        {"r.zevovu", stored_zip({{"readme.txt", "hello"}}), "Cannot install r.zevovu: archive has no root manifest.toml"},
        {"f.zevovu", stored_zip({{"manifest.toml", "format_version = 1\nid = \"f\"\nversion = \"1\"\n"}}),
         "Cannot install f.zevovu: manifest is missing required package fields: name, [[target]], [[feature]]"},
        {"t.zevovu",
         stored_zip({{"manifest.toml", manifest("t", "Typed", crc,
                                                feature + "[[option]]\nfeature = \"main\"\nid = \"o\"\nlabel = "
                                                          "\"O\"\ntype = \"float\"\n")}}),
         "Cannot install t.zevovu: invalid or unsupported manifest field 'type' on line 15"},
        {"o.zevovu", stored_zip({{"manifest.toml", manifest("other", "Other Pack", "ffffffff", feature)}}),
         "Package installed. Other Pack 1.0 is the active version. Made for another game image (it targets "
         "vorthune-usa ffffffff, the chosen image is vorthune-usa " + crc +
             "): its features cannot be switched on with this one."},
        {"g.zevovu", stored_zip({{"manifest.toml", manifest("good", "Good Pack", crc, feature)}}),
         "Package installed. Changes apply when you press PLAY. Good Pack 1.0 is the active version."},
    };
    const char *keep = std::getenv("VORTHUNE_KEEP_SHOT");
    const std::string shots = keep ? keep : host.dir.string();
    // "Install .zevovu", the file's path in the browser's name field, "Use selected file".
    std::string script = "size:1000x700;wait:5;view:mods;wait:5;";
    for (const auto &a : archives) {
        const std::string path = host.write(a.file.c_str(), a.bytes);
        ASSERT_LT(path.size(), 31u); // one text event carries it
        script += "click:86,198;wait:5;text:" + path + ";wait:3;click:253,618;wait:5;status;shot:" + shots +
                  "/install-" + a.file + ".png;";
    }
    script += "shot:" + shots + "/installs.png;click:152,148;wait:5;click:160,330;wait:5;shot:" + shots +
              "/other-details.png;quit";
    Visit v = run_with_mods(root, crc, script);
    ASSERT_EQ(v.result, QUI_RUN_CLOSED) << v.err;
    size_t at = 0;
    for (const auto &a : archives) {
        const size_t line = v.err.find("[dbg] status: " + a.line + "\n", at);
        EXPECT_NE(line, std::string::npos) << a.file << "\n" << v.err;
        at = line == std::string::npos ? at : line + 1;
    }
    EXPECT_TRUE(std::filesystem::exists(root + "/packages/other/1.0/manifest.toml"));
    EXPECT_TRUE(std::filesystem::exists(root + "/packages/good/1.0/manifest.toml"));
    // Its details under Installed packages say so too, in the warning colour.
    EXPECT_TRUE(shows_colour(shots + "/other-details.png", qui_theme_resolve("nes").warn, 364, 294, 900, 326))
        << "the other image's package has no line";
}

// Choices state.toml keeps for packages whose folders are not there are listed on the
// Mods page; "Remove" on one asks, and after PLAY the file holds the other's choices
// and not its own.
TEST_F(LauncherWindow, SavedChoicesOfAMissingPackageAreListedAndRemoved)
{
    std::string crc, error;
    ASSERT_TRUE(stock_rom_identity(host.fixture_path, crc, &error)) << error;
    const std::string root = host.path("mods");
    install_bright_without_linked(crc);
    host.write_text("mods/state.toml",
                    "format_version = 1\n\n[[package]]\nid = \"demo-big\"\nversion = \"1.0\"\n"
                    "\n[[package]]\nid = \"old-sounds\"\nversion = \"2.1\"\n"
                    "\n[[feature]]\npackage_id = \"demo-big\"\nid = \"main\"\nenabled = true\n"
                    "\n[feature.values]\nhuge = \"4000000000\"\n"
                    "\n[[feature]]\npackage_id = \"old-sounds\"\nid = \"chime\"\nenabled = false\n");
    const char *keep = std::getenv("VORTHUNE_KEEP_SHOT");
    const std::string shots = keep ? keep : host.dir.string();
    // The first row's "Remove", then the question's "Remove".
    Visit v = run_with_mods(root, crc,
                            "size:1000x700;wait:5;view:mods;wait:5;shot:" + shots + "/saved.png;click:67,216;wait:4;"
                            "shot:" + shots + "/asked.png;click:482,399;wait:4;status;shot:" + shots +
                                "/removed.png;play;wait:30;quit");
    ASSERT_EQ(v.result, QUI_RUN_PLAY) << v.err;
    EXPECT_TRUE(contains(v.err, "[dbg] status: The choices saved for demo-big are removed. Changes apply on PLAY.\n"))
        << v.err;
    const QuiTheme theme = qui_theme_resolve("nes");
    // Both packages are named in the warning colour; once one is removed, one row is left.
    EXPECT_TRUE(shows_colour(shots + "/saved.png", theme.warn, 120, 208, 220, 224)) << "demo-big is not named";
    EXPECT_TRUE(shows_colour(shots + "/saved.png", theme.warn, 120, 250, 220, 266)) << "old-sounds is not named";
    EXPECT_TRUE(shows_colour(shots + "/removed.png", theme.warn, 120, 208, 220, 224)) << "old-sounds is not named";
    EXPECT_FALSE(shows_colour(shots + "/removed.png", theme.warn, 120, 250, 220, 266)) << "two rows are left";
    const std::string state = window_read_file(root + "/state.toml");
    EXPECT_EQ(state.find("demo-big"), std::string::npos) << state;
    EXPECT_TRUE(contains(state, "\n[[package]]\nid = \"old-sounds\"\nversion = \"2.1\"\n")) << state;
    EXPECT_TRUE(contains(state, "package_id = \"old-sounds\"\nid = \"chime\"\nenabled = false\n")) << state;
}

} // namespace
