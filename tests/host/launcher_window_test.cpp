// The launcher before the game, end to end with the real program under Xvfb:
// a scripted visit browses to the ROM in the built-in browser, changes the
// window scale and the volume and presses PLAY; the game window then starts
// with those settings. This build has no translated code, so its host hands
// the launcher no accepted digest and the verdict the visit sees is "ROM
// verified" by the cartridge check (any image that loads as a cartridge).
#include "host_test_support.h"
#include "window_manager.h"
#include "window_support.h"
#include "platform/checksum.h"
#include "runtime/build_target.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Where the launcher draws its controls in a 1000 x 700 window (Home, then Settings).
const char *const k_browse = "click:224,499";
const char *const k_use_file = "click:253,618";
const char *const k_settings = "click:790,47";
const char *const k_scale_combo = "click:385,206";
const char *const k_scale_2x = "click:335,266";
const char *const k_volume_down = "click:804,206";

// The demo cartridge as g.nes in the folder.
std::string demo_in(const ShortFolder &dir)
{
    const std::string rom = dir.path + "/g.nes";
    std::filesystem::copy_file(demo_cartridge(), rom);
    return rom;
}

WindowRun run_launcher(const std::string &display, const std::string &dir, const std::string &script,
                       const std::vector<std::string> &extra = {})
{
    std::vector<std::string> args = {"--config", dir + "/config.ini", "--exit-after", "30"};
    args.insert(args.end(), extra.begin(), extra.end());
    return run_window(display, dir, args,
                      {{"VURUDOVE_NO_LAUNCHER", "0"}, {"HOME", dir}, {"ZKL_SCRIPT", script}});
}

TEST(LauncherWindow, BrowseVerifyChangeSettingsAndPlay)
{
    Xvfb x("1280x1024x24");
    ASSERT_FALSE(x.display().empty());
    ShortFolder dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string rom = demo_in(dir);
    const std::string script = std::string("size:1000x700;wait:10;") + k_browse + ";wait:10;text:" + rom +
                               ";wait:10;" + k_use_file + ";wait:10;" + k_settings + ";wait:10;" + k_scale_combo +
                               ";wait:10;" + k_scale_2x + ";wait:10;" + k_volume_down + ";wait:5;" + k_volume_down +
                               ";wait:5;play";
    x_allocations_unchecked(true);
    const WindowRun r = run_launcher(x.display(), dir.path, script);
    x_allocations_unchecked(false);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("[dbg] Play requested through the normal button action"), std::string::npos) << r.err;
    // The launcher returned play (0) and the game window started with the visit's settings.
    EXPECT_NE(r.log.find("launcher returned action=0"), std::string::npos) << r.log;
    EXPECT_NE(r.log.find("launcher handoff result=0"), std::string::npos) << r.log;
    EXPECT_TRUE(like(line_of(r.log.substr(r.log.find("settings scale=")), "settings scale="),
                     "settings scale=2 fullscreen=0 integer=1 linear=0 audio=1 volume=90 skip_launcher=0 view=# "
                     "SDL=#.#.# platform=Linux"))
        << r.log;
    EXPECT_NE(r.log.find("game presentation ready"), std::string::npos) << r.log;
    const std::string config = host_read_file(dir.path + "/config.ini");
    EXPECT_NE(config.find("WindowScale = 2\n"), std::string::npos) << config;
    EXPECT_NE(config.find("Volume = 90\n"), std::string::npos) << config;
    EXPECT_EQ(host_read_file(dir.path + "/rom.cfg").substr(0, rom.size() + 1), rom + "\n");
}

// A build without translated code keys the mod catalog to the image the launcher
// verified: a package for the demo's CRC-32 (the file after its 16-byte header) is
// committed at PLAY, and the game starts with it.
TEST(LauncherWindow, APackageForTheVerifiedImagePlays)
{
    if (cyc_build_target.program_name)
        GTEST_SKIP() << "a translated build's own target keys its catalog";
    Xvfb x("1280x1024x24");
    ASSERT_FALSE(x.display().empty());
    ShortFolder dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string image = host_read_file(demo_cartridge());
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08x", unsigned(plat_crc32(0, image.data() + 16, image.size() - 16)));
    const std::string folder = dir.path + "/mods/packages/looks/1.0";
    std::filesystem::create_directories(folder);
    host_write_file(folder + "/manifest.toml",
                    std::string("format_version = 1\nid = \"looks\"\nversion = \"1.0\"\nname = \"Looks\"\n"
                                "[[target]]\ngame_id = \"vorthune-usa\"\nrom_crc32 = \"") +
                        crc + "\"\n[[feature]]\nid = \"mono\"\nname = \"Monochrome\"\ndefault_enabled = true\n");
    x_allocations_unchecked(true);
    const WindowRun r =
        run_launcher(x.display(), dir.path, "size:1000x700;wait:5;play", {demo_cartridge(), "--mods-root", dir.path + "/mods"});
    x_allocations_unchecked(false);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.log.find(std::string("mod catalog keyed to the selected image game=vorthune-usa target_crc32=") + crc),
              std::string::npos)
        << r.log;
    EXPECT_NE(r.log.find("PLAY commit result=1"), std::string::npos) << r.log;
    EXPECT_NE(r.log.find("game presentation ready"), std::string::npos) << r.log;
    const std::string state = host_read_file(dir.path + "/mods/state.toml");
    EXPECT_NE(state.find("id = \"mono\"\nenabled = true"), std::string::npos) << state;
}

// A package whose manifest is cut short stops nothing: the launcher opens, its mods
// page lists the package with the reason, Remove takes it away after asking, and the
// game starts.
TEST(LauncherWindow, ADamagedPackageIsListedRemovedAndTheGameStarts)
{
    Xvfb x("1280x1024x24");
    ASSERT_FALSE(x.display().empty());
    ShortFolder dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string folder = dir.path + "/mods/packages/cut/1.0";
    std::filesystem::create_directories(folder);
    host_write_file(folder + "/manifest.toml", "format_version = 1\nid = \"cut\"\nversion = \"1.");
    // The mods page's Remove under the one damaged package, then the question's Remove.
    const std::string script = "size:1000x700;wait:10;view:mods;wait:10;click:66,268;wait:10;click:482,390;wait:10;"
                               "shot:" + dir.path + "/after.png;play";
    x_allocations_unchecked(true);
    const WindowRun r =
        run_launcher(x.display(), dir.path, script, {demo_cartridge(), "--mods-root", dir.path + "/mods"});
    x_allocations_unchecked(false);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("[Mods] mod package " + folder +
                         " cannot be used and is left out: invalid or unsupported manifest field 'version' on line 3\n"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir.path + "/mods/packages/cut"));
    EXPECT_NE(r.log.find("PLAY commit result=1"), std::string::npos) << r.log;
    EXPECT_NE(r.log.find("game presentation ready"), std::string::npos) << r.log;
}

// A copy of the program with its module and assets in `folder`, so that its saves/
// folder (beside the executable) is the test's own.
std::string program_in(const std::string &folder)
{
    const std::string built = VORTHUNE_BINARY_DIR;
    for (const char *name : {"vorthune", "vorthune_window.so"})
        std::filesystem::copy_file(built + "/" + name, folder + "/" + name);
    std::filesystem::copy(built + "/assets", folder + "/assets", std::filesystem::copy_options::recursive);
    return folder + "/vorthune";
}

// The demo cartridge with 8 KB of battery-backed PRG-RAM (NES 2.0 header bytes 6 and 10).
std::string battery_demo_in(const std::string &folder)
{
    std::string image = host_read_file(demo_cartridge());
    image[6] = char(image[6] | 0x02);
    image[10] = char(0x70);
    host_write_file(folder + "/g.nes", image);
    return folder + "/g.nes";
}

// A battery save that cannot be used (here: empty) sends PLAY back to the launcher,
// which shows the refusal and its reason; PLAY then asks, and only "Start without it"
// starts the game, with the damaged file kept under a free .bad name (never over an
// older one, never deleted). Cancel leaves everything as it was.
TEST(LauncherWindow, ADamagedBatterySaveIsShownAndKeptAsideOnlyWhenAsked)
{
    Xvfb x("1280x1024x24");
    ASSERT_FALSE(x.display().empty());
    // The launcher's PLAY, then in the question Cancel or "Start without it".
    const char *const play = "click:857,638", *const cancel = "click:329,424",
               *const start_without = "click:485,424";
    for (const bool start : {false, true}) {
        ShortFolder dir;
        ASSERT_FALSE(dir.path.empty());
        const std::string exe = program_in(dir.path), rom = battery_demo_in(dir.path);
        const std::string saves = dir.path + "/saves";
        std::filesystem::create_directories(saves);
        host_write_file(saves + "/g.sav", "");
        host_write_file(saves + "/g.sav.bad", "an older damaged save");
        const std::string script = std::string("size:1000x700;wait:10;play;wait:30;") + play + ";wait:10;shot:" +
                                   dir.path + "/question.png;" + (start ? start_without : cancel) + ";wait:10" +
                                   (start ? "" : ";quit");
        const std::string out = dir.path + "/run.out", err = dir.path + "/run.err", diag = dir.path + "/diag";
        std::filesystem::create_directories(diag);
        x_allocations_unchecked(true);
        const int code =
            run_child(exe, {rom, "--config", dir.path + "/config.ini", "--exit-after", "30"}, out, err, 120, [&] {
                if (chdir(dir.path.c_str()) != 0)
                    _exit(127);
                setenv("DISPLAY", x.display().c_str(), 1);
                setenv("SDL_VIDEODRIVER", "x11", 1);
                setenv("SDL_AUDIODRIVER", "dummy", 1);
                setenv("VURUDOVE_NO_LAUNCHER", "0", 1);
                setenv("VURUDOVE_DIAGNOSTICS_DIR", diag.c_str(), 1);
                setenv("HOME", dir.path.c_str(), 1);
                setenv("ZKL_SCRIPT", script.c_str(), 1);
                setenv("LSAN_OPTIONS", window_leak_options().c_str(), 1);
            });
        x_allocations_unchecked(false);
        const std::string text = window_read_file(err);
        window_fail_on_own_leaks(text);
        std::string log;
        for (const auto &e : std::filesystem::directory_iterator(diag))
            log += window_read_file(e.path().string());
        EXPECT_EQ(code, 0) << text;
        const std::string refusal = "invalid save " + saves + "/g.sav: expected exactly 8192 bytes\n";
        EXPECT_NE(text.find(refusal), std::string::npos) << text;
        // The launcher came back after the refused save, and did not vanish.
        const size_t first = log.find("launcher returned action=0");
        ASSERT_NE(first, std::string::npos) << log;
        EXPECT_NE(log.find("entering launcher", first), std::string::npos) << log;
        EXPECT_EQ(host_read_file(saves + "/g.sav.bad"), "an older damaged save");
        if (!start) {
            EXPECT_EQ(host_read_file(saves + "/g.sav"), "");
            EXPECT_FALSE(std::filesystem::exists(saves + "/g.sav.bad.2"));
            EXPECT_EQ(log.find("game presentation ready"), std::string::npos) << log;
            continue;
        }
        EXPECT_NE(text.find("kept the battery save " + saves + "/g.sav as " + saves +
                            "/g.sav.bad.2; the game starts without it\n"),
                  std::string::npos)
            << text;
        EXPECT_TRUE(std::filesystem::exists(saves + "/g.sav.bad.2"));
        EXPECT_EQ(host_read_file(saves + "/g.sav.bad.2"), "");
        EXPECT_NE(log.find("game presentation ready"), std::string::npos) << log;
        EXPECT_EQ(std::filesystem::file_size(saves + "/g.sav"), 8192u) << "the new save is written at the end";
    }
}

// With the launcher skipped there is no launcher to come back to: the error box says
// why and how to go on, the run ends with exit 2, and the save is left as it was.
TEST(LauncherWindow, ADamagedBatterySaveWithTheLauncherSkippedSaysWhy)
{
    ShortFolder dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string exe = program_in(dir.path), rom = battery_demo_in(dir.path);
    std::filesystem::create_directories(dir.path + "/saves");
    host_write_file(dir.path + "/saves/g.sav", "short");
    const std::string diag = dir.path + "/diag";
    std::filesystem::create_directories(diag);
    const int code = run_child(exe, {rom, "--config", dir.path + "/config.ini", "--exit-after", "3", "--hidden"},
                               dir.path + "/run.out", dir.path + "/run.err", 60, [&] {
                                   setenv("SDL_VIDEODRIVER", "offscreen", 1);
                                   setenv("SDL_AUDIODRIVER", "dummy", 1);
                                   setenv("VURUDOVE_NO_LAUNCHER", "1", 1);
                                   setenv("VURUDOVE_DIAGNOSTICS_DIR", diag.c_str(), 1);
                                   setenv("LSAN_OPTIONS", window_leak_options().c_str(), 1);
                               });
    EXPECT_EQ(code, 2);
    std::string log;
    for (const auto &e : std::filesystem::directory_iterator(diag))
        log += window_read_file(e.path().string());
    EXPECT_NE(log.find("error title=Cannot start game text=The battery save cannot be used: invalid save " + dir.path +
                       "/saves/g.sav: expected exactly 8192 bytes."),
              std::string::npos)
        << log;
    EXPECT_EQ(host_read_file(dir.path + "/saves/g.sav"), "short");
    EXPECT_FALSE(std::filesystem::exists(dir.path + "/saves/g.sav.bad"));
}

// With the launcher skipped, a stored mod option its option refuses stops the run with
// the "Mods" error box; its long reason is broken into lines, so that the box fits a
// small screen. The session log keeps the text in one line.
TEST(LauncherWindow, WithTheLauncherSkippedTheModsErrorBoxFitsTheScreen)
{
    if (cyc_build_target.program_name)
        GTEST_SKIP() << "a translated build's own target keys its catalog";
    const int screen_w = 800;
    Xvfb x("800x600x24");
    ASSERT_FALSE(x.display().empty());
    ShortFolder dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string image = host_read_file(demo_cartridge());
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08x", unsigned(plat_crc32(0, image.data() + 16, image.size() - 16)));
    const std::string folder = dir.path + "/mods/packages/demo/1.0";
    std::filesystem::create_directories(folder);
    host_write_file(folder + "/manifest.toml",
                    std::string("format_version = 1\nid = \"demo\"\nversion = \"1.0\"\nname = \"Demo\"\n"
                                "[[target]]\ngame_id = \"vorthune-usa\"\nrom_crc32 = \"") +
                        crc + "\"\n[[feature]]\nid = \"main\"\nname = \"Main\"\ndefault_enabled = true\n"
                              "[[option]]\nfeature = \"main\"\nid = \"warmth\"\nlabel = \"Warmth\"\ntype = \"integer\"\n"
                              "default = 2\nmin = 0\nmax = 4\n");
    host_write_file(dir.path + "/mods/state.toml", "format_version = 1\n\n[[feature]]\npackage_id = \"demo\"\n"
                                                   "id = \"main\"\nenabled = true\n\n[feature.values]\nwarmth = \"9\"\n");
    const std::string out = dir.path + "/run.out", err = dir.path + "/run.err", diag = dir.path + "/diag",
                      pid_file = dir.path + "/pid";
    std::filesystem::create_directories(diag);
    int code = -3;
    std::thread run([&] {
        code = run_child(std::string(VORTHUNE_BINARY_DIR) + "/vorthune",
                         {demo_cartridge(), "--config", dir.path + "/config.ini", "--mods-root", dir.path + "/mods"},
                         out, err, 60, [&] {
                             host_write_file(pid_file, std::to_string(getpid()));
                             setenv("DISPLAY", x.display().c_str(), 1);
                             setenv("SDL_VIDEODRIVER", "x11", 1);
                             setenv("SDL_AUDIODRIVER", "dummy", 1);
                             setenv("VURUDOVE_NO_LAUNCHER", "1", 1);
                             setenv("VURUDOVE_DIAGNOSTICS_DIR", diag.c_str(), 1);
                             setenv("LSAN_OPTIONS", window_leak_options().c_str(), 1);
                         });
    });
    XWindows windows(x.display());
    XWindowPlace box;
    for (int i = 0; i < 1500 && !box.found; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        box = windows.place("Mods");
    }
    // The box waits for someone; the run has shown what it had to.
    const pid_t pid = pid_t(std::atoi(window_read_file(pid_file).c_str()));
    if (pid > 0)
        kill(pid, SIGKILL);
    run.join();
    ASSERT_TRUE(box.found) << window_read_file(err);
    EXPECT_GE(box.x, 0) << box.w;
    EXPECT_LE(box.x + box.w, screen_w) << box.x << " " << box.w;
    std::string log;
    for (const auto &e : std::filesystem::directory_iterator(diag))
        log += window_read_file(e.path().string());
    EXPECT_NE(log.find("error title=Mods text=mods: Set the highlighted mod options to values they allow before "
                       "Play. (demo/main: Warmth is outside its allowed range)\n"),
              std::string::npos)
        << log;
}

TEST(LauncherWindow, PlayWithoutARomIsRefusedAndTheRunEnds)
{
    Xvfb x("1280x1024x24");
    ASSERT_FALSE(x.display().empty());
    ShortFolder dir;
    ASSERT_FALSE(dir.path.empty());
    x_allocations_unchecked(true);
    const WindowRun r = run_launcher(x.display(), dir.path, "size:1000x700;wait:5;play");
    x_allocations_unchecked(false);
    // Refused by the launch gate: the launcher closes, the program ends without a game (exit 0).
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("[dbg] Play refused by the normal launch gate"), std::string::npos) << r.err;
    EXPECT_NE(r.log.find("launcher returned action=1"), std::string::npos) << r.log;
    EXPECT_EQ(r.log.find("game presentation ready"), std::string::npos);
}

TEST(LauncherWindow, PlayAfterTheRomWasDeletedStaysInTheLauncher)
{
    Xvfb x("1280x1024x24");
    ASSERT_FALSE(x.display().empty());
    ShortFolder dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string rom = demo_in(dir);
    // The ROM goes while the launcher shows it verified; PLAY some frames later finds it gone.
    x_allocations_unchecked(true);
    WindowRun r;
    std::thread visit([&] { r = run_launcher(x.display(), dir.path, "wait:90;play", {rom}); });
    XWindows windows(x.display());
    bool seen = false;
    for (int i = 0; i < 200 && !seen; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        seen = windows.place("Vorthune - Launcher").found;
    }
    std::filesystem::remove(rom);
    visit.join();
    x_allocations_unchecked(false);
    ASSERT_TRUE(seen) << "no launcher window";
    // PLAY is refused, so the scripted visit ends and closes the launcher; the
    // game was never started, and no error box is raised.
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("[dbg] Play refused by the normal launch gate"), std::string::npos) << r.err;
    EXPECT_EQ(r.log.find("launcher returned action=0"), std::string::npos) << r.log;
    EXPECT_EQ(r.log.find("reading selected ROM"), std::string::npos) << r.log;
    EXPECT_EQ(r.log.find("Cannot start game"), std::string::npos) << r.log;
}

// The launcher's Shader row marks a preset whose shader does not compile, not only
// one whose files are missing: it builds the program as the game window would, in a
// hidden window of its own, and goes on drawing in its own afterwards. A preset that
// builds is not marked.
TEST(LauncherWindow, TheShaderRowTriesThePresetTheGameWouldBuild)
{
    Xvfb x("1280x1024x24");
    ASSERT_FALSE(x.display().empty());
    ShortFolder dir;
    ASSERT_FALSE(dir.path.empty());
    host_write_file(dir.path + "/bad.glslp", "shaders = 1\nshader0 = bad.glsl\n");
    host_write_file(dir.path + "/bad.glsl", "#ifdef VERTEX\nvoid main() { gl_Position = vec4(0.0); }\n#else\n"
                                            "void main() { this is not glsl; }\n#endif\n");
    const char *keep = std::getenv("VORTHUNE_KEEP_SHOT");
    const std::string shots = keep ? keep : dir.path;
    struct {
        const char *name;
        std::string shader;
        bool marked;
    } cases[] = {
        {"bad", dir.path + "/bad.glslp", true},
        {"shipped", "assets/shaders/scanlines.glslp", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        host_write_file(dir.path + "/config.ini", "[Display]\nShader = " + c.shader + "\n");
        const std::string shot = shots + "/shader-" + c.name + ".png";
        x_allocations_unchecked(true);
        const WindowRun r = run_launcher(x.display(), dir.path,
                                         std::string("size:1000x700;wait:5;") + k_settings + ";wait:10;shot:" + shot +
                                             ";quit");
        x_allocations_unchecked(false);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.err.find("[Video shader] compile: ") != std::string::npos, c.marked) << r.err;
        EXPECT_NE(r.err.find("[dbg] shot -> " + shot), std::string::npos) << r.err;
        EXPECT_EQ(r.log.find("game presentation ready"), std::string::npos) << r.log;
    }
}

// With the ROM named by its bare name on the command line, the desktop dialog of a
// file request still opens in the ROM's folder given as an absolute path: one given no
// folder opens on a view of its own ("Recent").
TEST(LauncherWindow, AFileRequestAfterABareRomNameStartsInAnAbsoluteFolder)
{
    Xvfb x("1280x1024x24");
    ASSERT_FALSE(x.display().empty());
    ShortFolder dir;
    ASSERT_FALSE(dir.path.empty());
    demo_in(dir);
    // A dialog program that writes down what it was given and answers "cancelled".
    const std::string bin = dir.path + "/bin";
    std::filesystem::create_directories(bin);
    host_write_file(bin + "/zenity", "#!/bin/sh\ncase \"$*\" in *--file-selection*) ;; *) exit 0 ;; esac\n"
                                     "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$FAKE_LOG\"\nexit 1\n");
    chmod((bin + "/zenity").c_str(), 0755);
    const char *path = std::getenv("PATH");
    // The mods page's Install .zevovu.
    x_allocations_unchecked(true);
    const WindowRun r = run_window(x.display(), dir.path,
                                   {"g.nes", "--config", dir.path + "/config.ini", "--mods-root", dir.path + "/mods"},
                                   {{"VURUDOVE_NO_LAUNCHER", "0"},
                                    {"HOME", dir.path + "/bin"},
                                    {"PATH", bin + ":" + (path ? path : "/usr/bin:/bin")},
                                    {"FAKE_LOG", dir.path + "/args.txt"},
                                    {"ZKL_SCRIPT", "size:1000x700;wait:5;view:mods;wait:5;click:86,198;wait:5;quit"}});
    x_allocations_unchecked(false);
    EXPECT_EQ(r.code, 0) << r.err;
    const std::string args = host_read_file(dir.path + "/args.txt");
    EXPECT_NE(args.find("--title=Install Mod Package\n--filename=" + dir.path + "/\n"), std::string::npos) << args;
}

// A terminate signal ends the launcher at once, whatever it shows: the question about
// unsaved mod changes, or a desktop dialog waiting for someone. Nothing is committed
// (no state.toml), no game starts, and the session log says whether mod changes were
// dropped. Each run waits at the end of its script; only the terminate ends it.
TEST(LauncherWindow, ATerminateEndsTheLauncherWithoutCommittingAndSaysWhatItDropped)
{
    if (cyc_build_target.program_name)
        GTEST_SKIP() << "a translated build's own target keys its catalog";
    Xvfb x("1280x1024x24");
    ASSERT_FALSE(x.display().empty());
    const std::string image = host_read_file(demo_cartridge());
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08x", unsigned(plat_crc32(0, image.data() + 16, image.size() - 16)));
    // The mods page in a 1000 x 700 window; the box of its one feature; Install .zevovu.
    const std::string mods = "size:1000x700;wait:5;view:mods;wait:5;", feature = "click:65,350;wait:5;",
                      install = "click:86,198;";
    struct {
        const char *name;
        std::string script;
        bool dialog; // a desktop dialog that never answers is open
        const char *logged;
    } cases[] = {
        {"the close question open", mods + feature + "close;wait:5;status;wait:100000", false,
         "the mod changes no PLAY committed were dropped"},
        {"nothing changed", mods + "status;wait:100000", false, "no mod changes were waiting"},
        {"a desktop dialog open", mods + feature + install + "wait:100000", true,
         "the mod changes no PLAY committed were dropped"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ShortFolder dir;
        ASSERT_FALSE(dir.path.empty());
        const std::string folder = dir.path + "/mods/packages/looks/1.0";
        std::filesystem::create_directories(folder);
        host_write_file(folder + "/manifest.toml",
                        std::string("format_version = 1\nid = \"looks\"\nversion = \"1.0\"\nname = \"Looks\"\n"
                                    "[[target]]\ngame_id = \"vorthune-usa\"\nrom_crc32 = \"") +
                            crc + "\"\n[[feature]]\nid = \"mono\"\nname = \"Monochrome\"\n");
        // A dialog program that says it is open and then waits (as itself, so that
        // ending it ends the wait).
        const std::string bin = dir.path + "/bin";
        std::filesystem::create_directories(bin);
        host_write_file(bin + "/zenity", "#!/bin/sh\ncase \"$*\" in *--file-selection*) ;; *) exit 0 ;; esac\n"
                                         ": > \"$DIALOG_OPEN\"\nexec sleep 120\n");
        chmod((bin + "/zenity").c_str(), 0755);
        const char *path = std::getenv("PATH");
        const std::string search = c.dialog ? bin + ":" + (path ? path : "/usr/bin:/bin") : (path ? path : "");
        const std::string out = dir.path + "/run.out", err = dir.path + "/run.err", diag = dir.path + "/diag",
                          pid_file = dir.path + "/pid", open_mark = dir.path + "/dialog-open";
        std::filesystem::create_directories(diag);
        x_allocations_unchecked(true);
        int code = -3;
        std::thread run([&] {
            code = run_child(std::string(VORTHUNE_BINARY_DIR) + "/vorthune",
                             {demo_cartridge(), "--config", dir.path + "/config.ini", "--mods-root", dir.path + "/mods"},
                             out, err, 60, [&] {
                                 host_write_file(pid_file, std::to_string(getpid()));
                                 if (chdir(dir.path.c_str()) != 0)
                                     _exit(127);
                                 setenv("DISPLAY", x.display().c_str(), 1);
                                 setenv("SDL_VIDEODRIVER", "x11", 1);
                                 setenv("SDL_AUDIODRIVER", "dummy", 1);
                                 setenv("VURUDOVE_NO_LAUNCHER", "0", 1);
                                 setenv("VURUDOVE_DIAGNOSTICS_DIR", diag.c_str(), 1);
                                 setenv("HOME", dir.path.c_str(), 1);
                                 setenv("PATH", search.c_str(), 1);
                                 setenv("DIALOG_OPEN", open_mark.c_str(), 1);
                                 setenv("ZKL_SCRIPT", c.script.c_str(), 1);
                                 setenv("LSAN_OPTIONS", window_leak_options().c_str(), 1);
                             });
        });
        // Until the launcher shows what the case is about.
        bool ready = false;
        for (int i = 0; i < 3000 && !ready; i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ready = c.dialog ? std::filesystem::exists(open_mark)
                             : window_read_file(err).find("[dbg] status:") != std::string::npos;
        }
        const pid_t pid = pid_t(std::atoi(window_read_file(pid_file).c_str()));
        if (ready && pid > 0)
            kill(pid, SIGTERM);
        run.join();
        x_allocations_unchecked(false);
        ASSERT_TRUE(ready) << window_read_file(err);
        const std::string text = window_read_file(err);
        window_fail_on_own_leaks(text);
        std::string log;
        for (const auto &e : std::filesystem::directory_iterator(diag))
            log += window_read_file(e.path().string());
        EXPECT_EQ(code, 0) << text;
        EXPECT_NE(log.find(std::string("launcher ended by a terminate signal; ") + c.logged), std::string::npos) << log;
        EXPECT_EQ(log.find("game presentation ready"), std::string::npos) << log;
        EXPECT_FALSE(std::filesystem::exists(dir.path + "/mods/state.toml"));
    }
}

TEST(LauncherWindow, SkipLauncherIsUndoneForOneRunByTheLauncherOption)
{
    Xvfb x("1280x1024x24");
    ASSERT_FALSE(x.display().empty());
    ShortFolder dir;
    ASSERT_FALSE(dir.path.empty());
    host_write_file(dir.path + "/config.ini", "[Launcher]\nSkipLauncher = 1\n");
    x_allocations_unchecked(true);
    const WindowRun skipped = run_launcher(x.display(), dir.path, "quit");
    const WindowRun shown = run_launcher(x.display(), dir.path, "quit", {"--launcher"});
    x_allocations_unchecked(false);
    EXPECT_EQ(skipped.log.find("entering launcher"), std::string::npos) << skipped.log;
    EXPECT_NE(shown.log.find("entering launcher"), std::string::npos) << shown.log;
    EXPECT_EQ(shown.code, 0) << shown.err; // closed without playing
}

} // namespace
