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

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stb_image.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <utility>
#include <vector>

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

// In a launcher run's child, just before the program starts: the folder `dir` as the
// working folder and HOME, the display, silent sound, the launcher shown, the session
// logs into `diag` and `script` for the launcher to follow.
void launcher_child_env(const std::string &display, const std::string &dir, const std::string &diag,
                        const std::string &script)
{
    if (chdir(dir.c_str()) != 0)
        _exit(127);
    setenv("DISPLAY", display.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("VURUDOVE_NO_LAUNCHER", "0", 1);
    setenv("VURUDOVE_DIAGNOSTICS_DIR", diag.c_str(), 1);
    setenv("HOME", dir.c_str(), 1);
    setenv("ZKL_SCRIPT", script.c_str(), 1);
    setenv("LSAN_OPTIONS", window_leak_options().c_str(), 1);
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
    const std::string crc = cartridge_body_crc32();
    write_package_for(dir.path + "/mods", "looks", "Looks",
                      "[[feature]]\nid = \"mono\"\nname = \"Monochrome\"\ndefault_enabled = true\n");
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
// older one, never deleted, however many older ones there are). Cancel leaves
// everything as it was.
TEST(LauncherWindow, ADamagedBatterySaveIsShownAndKeptAsideOnlyWhenAsked)
{
    Xvfb x("1280x1024x24");
    ASSERT_FALSE(x.display().empty());
    // The launcher's PLAY, then in the question Cancel or "Start without it".
    const char *const play = "click:857,638", *const cancel = "click:329,424",
               *const start_without = "click:485,424";
    const struct {
        bool start;
        int older;  // damaged saves kept earlier: g.sav.bad, then .2, .3, ...
    } cases[] = {{false, 1}, {true, 1}, {true, 99}};
    for (const auto &c : cases) {
        const bool start = c.start;
        ShortFolder dir;
        ASSERT_FALSE(dir.path.empty());
        const std::string exe = program_in(dir.path), rom = battery_demo_in(dir.path);
        const std::string saves = dir.path + "/saves";
        std::filesystem::create_directories(saves);
        host_write_file(saves + "/g.sav", "");
        host_write_file(saves + "/g.sav.bad", "an older damaged save");
        for (int n = 2; n <= c.older; ++n)
            host_write_file(saves + "/g.sav.bad." + std::to_string(n), "an older damaged save");
        const std::string kept = saves + "/g.sav.bad." + std::to_string(c.older + 1);
        const char *keep = std::getenv("VORTHUNE_KEEP_SHOT");  // a folder to look at the question in
        const std::string shot = (keep ? std::string(keep) : dir.path) + "/question-" + std::to_string(c.older) + ".png";
        const std::string script = std::string("size:1000x700;wait:10;play;wait:30;") + play + ";wait:10;shot:" +
                                   shot + ";" + (start ? start_without : cancel) + ";wait:10" + (start ? "" : ";quit");
        const std::string out = dir.path + "/run.out", err = dir.path + "/run.err", diag = dir.path + "/diag";
        std::filesystem::create_directories(diag);
        x_allocations_unchecked(true);
        const int code =
            run_child(exe, {rom, "--config", dir.path + "/config.ini", "--exit-after", "30"}, out, err, 120, [&] {
                launcher_child_env(x.display(), dir.path, diag, script);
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
        EXPECT_NE(text.find("kept the battery save " + saves + "/g.sav as " + kept + "; the game starts without it\n"),
                  std::string::npos)
            << text;
        EXPECT_TRUE(std::filesystem::exists(kept));
        EXPECT_EQ(host_read_file(kept), "");
        if (c.older > 1) {
            EXPECT_EQ(host_read_file(saves + "/g.sav.bad." + std::to_string(c.older)), "an older damaged save");
        }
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

// Pixels of `rgb` (or a darker copy of it: the scan lines darken every other row) in
// the rectangle of a launcher screenshot; -1 when the picture cannot be read.
int pixels_of_colour(const std::string &shot, int x0, int y0, int x1, int y1, const int (&rgb)[3])
{
    int w = 0, h = 0, comp = 0;
    unsigned char *px = stbi_load(shot.c_str(), &w, &h, &comp, 3);
    if (!px || w < x1 || h < y1) {
        stbi_image_free(px);
        return -1;
    }
    int count = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const unsigned char *c = px + (size_t(y) * size_t(w) + size_t(x)) * 3;
            const double k = double(c[0] + c[1] + c[2]) / double(rgb[0] + rgb[1] + rgb[2]);
            count += k >= 0.7 && std::abs(c[0] - k * rgb[0]) < 20 && std::abs(c[1] - k * rgb[1]) < 20 &&
                     std::abs(c[2] - k * rgb[2]) < 20;
        }
    stbi_image_free(px);
    return count;
}

// Every path under `folder`, sorted.
std::vector<std::string> names_below(const std::string &folder)
{
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::recursive_directory_iterator(folder))
        names.push_back(e.path().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A program folder of root's that the player cannot write (an install for every user,
// which the window module's rule allows) has no mods folder the player can use. A
// window start goes on without mods and says why in one line; Home keeps its Mods
// button, and the page shows the reason; PLAY starts the game. The launcher skipped,
// the game starts all the same; a headless run from there needs no mods folder at all.
// Nothing is written into the program's folder. A --mods-root the player names is
// refused, as a headless run refuses it. The player is another user, by setpriv.
TEST(LauncherWindow, AProgramFolderThePlayerCannotWriteStartsWithoutMods)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a program folder of root's and a run as another user need root";
    Xvfb x("1280x1024x24");
    ASSERT_FALSE(x.display().empty());
    ShortFolder dir;
    ASSERT_FALSE(dir.path.empty());
    chmod(dir.path.c_str(), 0755);
    const std::string home = dir.path + "/h";
    std::filesystem::create_directories(home);
    chmod(home.c_str(), 0777);
    const std::string rom = home + "/g.nes";
    std::filesystem::copy_file(demo_cartridge(), rom);
    chmod(rom.c_str(), 0644);
    const int warn[3] = {245, 178, 60};  // the theme's warning colour: the reason's line
    // Home's Mods button, then PLAY from the Mods page.
    const std::string home_shot = home + "/home.png", mods_shot = home + "/mods.png";
    const std::string script =
        "size:1000x700;wait:10;shot:" + home_shot + ";click:906,47;wait:10;shot:" + mods_shot + ";play";

    const struct Case {
        const char *what;
        bool mods_folder;                 // an empty mods folder of root's beside the program
        bool launcher;                    // the launcher is shown
        std::vector<std::string> args;    // besides the ROM and --config
        int code;
        bool without_mods;                // the run says it starts without mods
    } cases[] = {
        {"no mods folder beside the program", false, true, {"--exit-after", "30"}, 0, true},
        {"a mods folder of root's without its packages folder", true, true, {"--exit-after", "30"}, 0, true},
        {"the launcher skipped", false, false, {"--exit-after", "5"}, 0, true},
        {"a headless run", false, false, {"--headless", "--frames", "5"}, 0, false},
        {"a --mods-root the player cannot write", true, false, {"--exit-after", "5", "--hidden", "--mods-root", "@/mods"},
         2, false},
    };
    int n = 0;
    for (const Case &c : cases) {
        const std::string sys = dir.path + "/s" + std::to_string(n++);
        std::filesystem::create_directories(sys);
        chmod(sys.c_str(), 0755);
        const std::string exe = program_in(sys);
        if (c.mods_folder)
            std::filesystem::create_directories(sys + "/mods");
        const std::vector<std::string> before = names_below(sys);
        std::filesystem::remove(home_shot);
        std::filesystem::remove(mods_shot);
        const std::string diag = home + "/diag" + std::to_string(n);
        std::filesystem::create_directories(diag);
        chmod(diag.c_str(), 0777);
        std::vector<std::string> args = {"--reuid=65534", "--regid=65534", "--clear-groups", exe, rom,
                                         "--config", home + "/config" + std::to_string(n) + ".ini"};
        for (std::string a : c.args) {
            if (a.rfind("@", 0) == 0)
                a = sys + a.substr(1);
            args.push_back(a);
        }
        x_allocations_unchecked(true);
        const int code = run_child("/usr/bin/setpriv", args, home + "/run.out", home + "/run.err", 120, [&] {
            if (chdir(home.c_str()) != 0)
                _exit(127);
            setenv("DISPLAY", x.display().c_str(), 1);
            setenv("SDL_VIDEODRIVER", "x11", 1);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            setenv("VURUDOVE_NO_LAUNCHER", c.launcher ? "0" : "1", 1);
            setenv("VURUDOVE_DIAGNOSTICS_DIR", diag.c_str(), 1);
            setenv("HOME", home.c_str(), 1);
            setenv("ZKL_SCRIPT", script.c_str(), 1);
            setenv("LSAN_OPTIONS", window_leak_options().c_str(), 1);
        });
        x_allocations_unchecked(false);
        const std::string err = window_read_file(home + "/run.err");
        window_fail_on_own_leaks(err);
        std::string log;
        for (const auto &e : std::filesystem::directory_iterator(diag))
            log += window_read_file(e.path().string());
        EXPECT_EQ(code, c.code) << c.what << "\n" << err;
        const std::string reason = "cannot read the mod catalog " + sys + "/mods: cannot create mods directory: "
                                   "Permission denied";
        const std::string line = "[Mods] " + reason + "; the game starts without mods\n";
        EXPECT_EQ(err.find(line) != std::string::npos, c.without_mods) << c.what << "\n" << err;
        EXPECT_EQ(log.find(line) != std::string::npos, c.without_mods) << c.what << "\n" << log;
        if (c.code == 0 && !c.args.empty() && c.args[0] != "--headless") {
            EXPECT_NE(log.find("game presentation ready"), std::string::npos) << c.what << "\n" << log;
        }
        if (c.code == 2) {
            EXPECT_NE(log.find("error title=Mods text=" + reason), std::string::npos) << c.what << "\n" << log;
        } else {
            EXPECT_EQ(log.find("error title=Mods"), std::string::npos) << c.what << "\n" << log;
        }
        if (c.launcher) {
            EXPECT_NE(log.find("launcher handoff result=0"), std::string::npos) << c.what << "\n" << log;
            // The reason's line in the warning colour on the Mods page, where Home has none.
            EXPECT_EQ(pixels_of_colour(home_shot, 24, 160, 720, 190, warn), 0) << c.what;
            EXPECT_GT(pixels_of_colour(mods_shot, 24, 160, 720, 190, warn), 200) << c.what;
        }
        EXPECT_EQ(names_below(sys), before) << c.what << ": something was written into the program's folder";
    }
}

// With the launcher skipped, a stored mod option its option refuses stops the run with
// the "Mods" error box, which says what is refused (the feature, the stored value and
// the range) and how to reach the launcher for this way of skipping it; its long
// reason is broken into lines, so that the box fits a small screen. The terminal and
// the session log get the same text.
TEST(LauncherWindow, WithTheLauncherSkippedTheModsBoxSaysWhatIsRefusedAndHowToOpenTheLauncher)
{
    if (cyc_build_target.program_name)
        GTEST_SKIP() << "a translated build's own target keys its catalog";
    const int screen_w = 800;
    Xvfb x("800x600x24");
    ASSERT_FALSE(x.display().empty());
    const std::string refused = "The game cannot start with the selected mods:\nMain's Warmth is \"9\", outside its "
                                "allowed range 0 to 4\n\nMods are set in the launcher, which this start skipped ";
    const struct {
        const char *what, *no_launcher, *settings;
        std::string how; // after `refused`; the settings path is CONFIG
    } cases[] = {
        {"SkipLauncher", "", "[Launcher]\nSkipLauncher = 1\n",
         "(\"Skip launcher on boot\": SkipLauncher = 1 under [Launcher] in CONFIG). Start the program with "
         "--launcher to open it; untick \"Skip launcher on boot\" there, or set SkipLauncher = 0 in that file, to "
         "have it at every start."},
        {"VURUDOVE_NO_LAUNCHER", "1", "",
         "because VURUDOVE_NO_LAUNCHER is set. Start the program without it (or with VURUDOVE_NO_LAUNCHER=0) to "
         "open the launcher."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ShortFolder dir;
        ASSERT_FALSE(dir.path.empty());
        write_package_for(dir.path + "/mods", "demo", "Demo",
                          "[[feature]]\nid = \"main\"\nname = \"Main\"\ndefault_enabled = true\n"
                          "[[option]]\nfeature = \"main\"\nid = \"warmth\"\nlabel = \"Warmth\"\ntype = \"integer\"\n"
                          "default = 2\nmin = 0\nmax = 4\n");
        host_write_file(dir.path + "/mods/state.toml",
                        "format_version = 1\n\n[[feature]]\npackage_id = \"demo\"\n"
                        "id = \"main\"\nenabled = true\n\n[feature.values]\nwarmth = \"9\"\n");
        const std::string config = dir.path + "/config.ini";
        host_write_file(config, c.settings);
        const std::string out = dir.path + "/run.out", err = dir.path + "/run.err", diag = dir.path + "/diag",
                          pid_file = dir.path + "/pid";
        std::filesystem::create_directories(diag);
        int code = -3;
        std::thread run([&] {
            code = run_child(std::string(VORTHUNE_BINARY_DIR) + "/vorthune",
                             {demo_cartridge(), "--config", config, "--mods-root", dir.path + "/mods"}, out, err, 60,
                             [&] {
                                 host_write_file(pid_file, std::to_string(getpid()));
                                 setenv("DISPLAY", x.display().c_str(), 1);
                                 setenv("SDL_VIDEODRIVER", "x11", 1);
                                 setenv("SDL_AUDIODRIVER", "dummy", 1);
                                 if (*c.no_launcher)
                                     setenv("VURUDOVE_NO_LAUNCHER", c.no_launcher, 1);
                                 else
                                     unsetenv("VURUDOVE_NO_LAUNCHER");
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
        std::string how = c.how;
        const size_t at = how.find("CONFIG");
        if (at != std::string::npos)
            how.replace(at, 6, config);
        const std::string text = refused + how;
        std::string log;
        for (const auto &e : std::filesystem::directory_iterator(diag))
            log += window_read_file(e.path().string());
        EXPECT_NE(log.find("error title=Mods text=" + text + "\n"), std::string::npos) << log;
        EXPECT_NE(window_read_file(err).find(text + "\n"), std::string::npos) << window_read_file(err);
        // Nothing of PLAY's words, which only make sense in the launcher.
        EXPECT_EQ(log.find("highlighted"), std::string::npos) << log;
    }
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
        write_package_for(dir.path + "/mods", "looks", "Looks", "[[feature]]\nid = \"mono\"\nname = \"Monochrome\"\n");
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
                                 launcher_child_env(x.display(), dir.path, diag, c.script);
                                 setenv("PATH", search.c_str(), 1);
                                 setenv("DIALOG_OPEN", open_mark.c_str(), 1);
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

// Bright pixels (a channel of 0x80 or more: text, controls) of a screenshot in the box
// x0 <= x < x1, y0 <= y < y1; -1 when it cannot be read or is smaller than the box.
int bright_pixels(const std::string &shot, int x0, int y0, int x1, int y1)
{
    int w = 0, h = 0, comp = 0, count = -1;
    unsigned char *px = stbi_load(shot.c_str(), &w, &h, &comp, 3);
    if (px && w >= x1 && h >= y1) {
        count = 0;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) {
                const unsigned char *p = px + (size_t(y) * size_t(w) + size_t(x)) * 3;
                count += p[0] >= 0x80 || p[1] >= 0x80 || p[2] >= 0x80;
            }
    }
    stbi_image_free(px);
    return count;
}

// The netplay pages only the launcher script reaches: this program's host gives the
// launcher no netplay table, so the lobby list, the mode choice and the room show
// nothing but "< Back" in the header; Home has its controls in the same place.
TEST(LauncherWindow, ScriptOnlyNetplayPagesShowOnlyBack)
{
    Xvfb x("1280x1024x24");
    ASSERT_FALSE(x.display().empty());
    ShortFolder dir;
    ASSERT_FALSE(dir.path.empty());
    const struct {
        const char *view;
        bool content;  // anything drawn between the header's and the footer's rules
    } cases[] = {{"dashboard", true}, {"netplay", false}, {"netplay_mode", false}, {"lobby", false}};
    std::string script = "size:1000x700;wait:10";
    for (const auto &c : cases)
        script += std::string(";view:") + c.view + ";wait:10;shot:" + dir.path + "/" + c.view + ".png";
    x_allocations_unchecked(true);
    const WindowRun r = run_launcher(x.display(), dir.path, script + ";quit");
    x_allocations_unchecked(false);
    ASSERT_EQ(r.code, 0) << r.err;
    for (const auto &c : cases) {
        const std::string shot = dir.path + "/" + c.view + ".png";
        const int inside = bright_pixels(shot, 24, 110, 976, 585);
        ASSERT_GE(inside, 0) << c.view;
        EXPECT_EQ(inside > 0, c.content) << c.view << ": " << inside << " bright pixels";
        if (!c.content) {
            EXPECT_GT(bright_pixels(shot, 852, 30, 962, 64), 0) << c.view << ": the Back button";
        }
    }
}

// The launcher offers the players' extra buttons after the shortcuts, "Game L" and "Game R"
// for a game that names none: a key captured for one of them reaches config.ini.
TEST(LauncherWindow, TheExtraButtonsOfBothPlayersAreBoundInTheLauncher)
{
    Xvfb x("1280x1024x24");
    ASSERT_FALSE(x.display().empty());
    ShortFolder dir;
    ASSERT_FALSE(dir.path.empty());
    // Actions 6 and 9: player 1's L and player 2's R, after the six shortcuts.
    x_allocations_unchecked(true);
    const WindowRun r = run_launcher(x.display(), dir.path,
                                     "size:1000x700;wait:5;capassist:6,0;wait:2;key:j;wait:3;capassist:9,0;wait:2;"
                                     "key:k;wait:3;quit");
    x_allocations_unchecked(false);
    EXPECT_EQ(r.code, 0) << r.err;
    const std::string config = host_read_file(dir.path + "/config.ini");
    struct {
        const char *section;
        const char *l, *r;
    } cases[] = {{"[Keyboard.Player1]", "J", "None"}, {"[Keyboard.Player2]", "None", "K"}};
    for (const auto &c : cases) {
        const size_t at = config.find(std::string(c.section) + "\n");
        ASSERT_NE(at, std::string::npos) << config;
        const std::string section = config.substr(at, config.find("\n[", at + 1) + 1 - at);
        EXPECT_NE(section.find(std::string("\nl = ") + c.l + "\nr = " + c.r + "\n"), std::string::npos)
            << section;
    }
}

// `s` quoted for sh.
std::string sh_quoted(const std::string &s)
{
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The saves folder beside the program as a small disk with no inode left: it holds
// `files` (name, bytes) and is filled with empty files until no file more fits. The
// program runs inside a mount namespace of its own (unshare -rm) with `args`; what the
// folder holds afterwards is copied to dir/after. -3 when this machine has no such
// namespace for the test.
int run_out_of_inodes(const std::string &dir, const std::vector<std::pair<std::string, std::string>> &files,
                      const std::vector<std::string> &args, const std::function<void()> &prepare)
{
    const std::string saves = dir + "/saves", after = dir + "/after";
    std::filesystem::create_directories(saves);
    std::filesystem::create_directories(after);
    std::filesystem::create_directories(dir + "/earlier");
    for (const auto &[name, bytes] : files)
        host_write_file(dir + "/earlier/" + name, bytes);
    if (run_child("/usr/bin/unshare", {"-rm", "sh", "-c", "mount -t tmpfs tmpfs " + sh_quoted(saves)},
                  dir + "/ns.out", dir + "/ns.err", 30) != 0)
        return -3;
    std::string command = sh_quoted(dir + "/vorthune");
    for (const std::string &a : args)
        command += " " + sh_quoted(a);
    const std::string folder = sh_quoted(saves);
    const std::string script = "set -e; mount -t tmpfs -o size=1m,nr_inodes=16 tmpfs " + folder + "; cp -a " +
                               sh_quoted(dir + "/earlier") + "/. " + folder + "/; i=0; while touch " + folder +
                               "/fill$i 2>/dev/null; do i=$((i+1)); done; set +e; " + command + "; code=$?; rm -f " +
                               folder + "/fill*; cp -a " + folder + "/. " + sh_quoted(after) + "/; exit $code";
    return run_child("/usr/bin/unshare", {"-rm", "sh", "-c", script}, dir + "/run.out", dir + "/run.err", 120, prepare);
}

// After "Start without it" the save that cannot be used is kept aside (here as
// g.sav.bad.2, beside an older g.sav.bad) and the game plays; when its new save then
// cannot be written for want of an inode, the line says what is on disk: no save file
// at its name, and where the one that could not be used was kept. The question
// beforehand names that same file.
TEST(LauncherWindow, ASaveThatCannotBeWrittenAfterStartingWithoutItSaysWhatIsOnDisk)
{
    Xvfb x("1280x1024x24");
    ASSERT_FALSE(x.display().empty());
    const char *const play = "click:857,638", *const start_without = "click:485,424";
    ShortFolder dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string exe = program_in(dir.path), rom = battery_demo_in(dir.path);
    const std::string saves = dir.path + "/saves", diag = dir.path + "/diag";
    std::filesystem::create_directories(diag);
    const std::string script = std::string("size:1000x700;wait:10;play;wait:30;") + play + ";wait:10;shot:" +
                               dir.path + "/question.png;" + start_without + ";wait:10";
    x_allocations_unchecked(true);
    const int code = run_out_of_inodes(dir.path, {{"g.sav", ""}, {"g.sav.bad", "an older damaged save"}},
                                       {rom, "--config", dir.path + "/config.ini", "--exit-after", "30"}, [&] {
                                           launcher_child_env(x.display(), dir.path, diag, script);
                                       });
    x_allocations_unchecked(false);
    if (code == -3)
        GTEST_SKIP() << "no mount namespace for a small tmpfs here: " << window_read_file(dir.path + "/ns.err");
    const std::string err = window_read_file(dir.path + "/run.err");
    window_fail_on_own_leaks(err);
    EXPECT_EQ(code, 2) << err;
    EXPECT_NE(err.find("kept the battery save " + saves + "/g.sav as " + saves + "/g.sav.bad.2; the game starts "
                       "without it\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("save " + saves + "/g.sav: No space left on device\ncannot write save " + saves +
                       "/g.sav; no save file is there (the one that could not be used is kept as " + saves +
                       "/g.sav.bad.2)\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find("previous file retained"), std::string::npos) << err;
    EXPECT_FALSE(std::filesystem::exists(dir.path + "/after/g.sav"));
    EXPECT_EQ(host_read_file(dir.path + "/after/g.sav.bad"), "an older damaged save");
    EXPECT_EQ(host_read_file(dir.path + "/after/g.sav.bad.2"), "");
    EXPECT_TRUE(std::filesystem::exists(dir.path + "/question.png"));
}

// With the launcher skipped, the error box names the file the save would be kept as:
// the first free name beside it, not always ".bad".
TEST(LauncherWindow, TheErrorBoxNamesTheFileTheSaveWouldBeKeptAs)
{
    const struct {
        std::vector<std::string> kept;  // files already beside the save
        const char *name;               // the one the box names
    } cases[] = {
        {{}, "g.sav.bad"},
        {{"g.sav.bad"}, "g.sav.bad.2"},
        {{"g.sav.bad", "g.sav.bad.2"}, "g.sav.bad.3"},
    };
    for (const auto &c : cases) {
        ShortFolder dir;
        ASSERT_FALSE(dir.path.empty());
        const std::string exe = program_in(dir.path), rom = battery_demo_in(dir.path);
        const std::string saves = dir.path + "/saves", diag = dir.path + "/diag";
        std::filesystem::create_directories(saves);
        std::filesystem::create_directories(diag);
        host_write_file(saves + "/g.sav", "short");
        for (const std::string &k : c.kept)
            host_write_file(saves + "/" + k, "older");
        const int code = run_child(exe, {rom, "--config", dir.path + "/config.ini", "--exit-after", "3", "--hidden"},
                                   dir.path + "/run.out", dir.path + "/run.err", 60, [&] {
                                       setenv("SDL_VIDEODRIVER", "offscreen", 1);
                                       setenv("SDL_AUDIODRIVER", "dummy", 1);
                                       setenv("VURUDOVE_NO_LAUNCHER", "1", 1);
                                       setenv("VURUDOVE_DIAGNOSTICS_DIR", diag.c_str(), 1);
                                       setenv("LSAN_OPTIONS", window_leak_options().c_str(), 1);
                                   });
        EXPECT_EQ(code, 2) << c.name;
        std::string log;
        for (const auto &e : std::filesystem::directory_iterator(diag))
            log += window_read_file(e.path().string());
        EXPECT_NE(log.find("(it is then kept as " + saves + "/" + c.name + ")"), std::string::npos) << c.name << log;
        EXPECT_EQ(host_read_file(saves + "/g.sav"), "short") << c.name;
    }
}

// A game image named with 78 katakana (238 bytes with its extension) gets its battery
// save beside the program, saves/ and the same 78 katakana with ".sav": the temporary
// file of the write has a shorter name of its own, and none is left.
TEST(LauncherWindow, AGameImageWithALongNameGetsItsBatterySave)
{
    Xvfb x("640x480x24");
    ASSERT_FALSE(x.display().empty());
    ShortFolder dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string exe = program_in(dir.path);
    std::string stem;
    for (int i = 0; i < 78; ++i)
        stem += "\xE3\x82\xA2";  // ア
    const std::string rom = dir.path + "/" + stem + ".nes";
    std::filesystem::rename(battery_demo_in(dir.path), rom);
    const std::string diag = dir.path + "/diag";
    std::filesystem::create_directories(diag);
    x_allocations_unchecked(true);
    const int code = run_child(exe, {rom, "--config", dir.path + "/config.ini", "--exit-after", "3"},
                               dir.path + "/run.out", dir.path + "/run.err", 60, [&] {
                                   setenv("DISPLAY", x.display().c_str(), 1);
                                   setenv("SDL_VIDEODRIVER", "x11", 1);
                                   setenv("SDL_AUDIODRIVER", "dummy", 1);
                                   setenv("VURUDOVE_NO_LAUNCHER", "1", 1);
                                   setenv("VURUDOVE_DIAGNOSTICS_DIR", diag.c_str(), 1);
                                   setenv("LSAN_OPTIONS", window_leak_options().c_str(), 1);
                               });
    x_allocations_unchecked(false);
    const std::string err = window_read_file(dir.path + "/run.err");
    window_fail_on_own_leaks(err);
    EXPECT_EQ(code, 0) << err;
    const std::string save = dir.path + "/saves/" + stem + ".sav";
    ASSERT_EQ((stem + ".sav").size(), 238u);
    EXPECT_TRUE(std::filesystem::is_regular_file(save)) << err;
    EXPECT_EQ(std::filesystem::file_size(save), 8192u);
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(dir.path + "/saves"))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{stem + ".sav"});
}

// Two programs on the same settings at once. The second is a launcher that binds
// player 1's Up to J, plays another copy of the game image from the command line and
// is closed; then the first is closed without a change. config.ini keeps up = J and
// rom.cfg the image the second one chose: the first writes only what it changed (here
// nothing). The first is a launcher, then a game window, which writes the same file.
TEST(LauncherWindow, TwoAtOnceEachKeepsWhatTheOtherChanged)
{
    Xvfb x("1280x1024x24");
    ASSERT_FALSE(x.display().empty());
    Openbox wm(x.display());
    if (!wm.running())
        GTEST_SKIP() << "no openbox to close the first window with";
    XWindows windows(x.display());
    const struct {
        const char *name;
        bool first_is_launcher;
        const char *window; // the first program's window
    } cases[] = {{"a launcher first", true, "Vorthune - Launcher"}, {"a game window first", false, "Vorthune"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ShortFolder dir;
        ASSERT_FALSE(dir.path.empty());
        const std::string first = dir.path + "/first.nes", second = dir.path + "/second.nes",
                          config = dir.path + "/config.ini";
        std::filesystem::copy_file(demo_cartridge(), first);
        std::filesystem::copy_file(demo_cartridge(), second);
        host_write_file(dir.path + "/rom.cfg", first + "\n");
        const std::string diag = dir.path + "/diag";
        std::filesystem::create_directories(diag);
        x_allocations_unchecked(true);
        int first_code = -3;
        // The first: the launcher on the remembered image, waiting; or the game window.
        std::thread first_run([&] {
            std::vector<std::string> args = {"--config", config};
            if (!c.first_is_launcher)
                args.insert(args.begin(), first);
            first_code = run_child(std::string(VORTHUNE_BINARY_DIR) + "/vorthune", args, dir.path + "/first.out",
                                   dir.path + "/first.err", 90, [&] {
                                       launcher_child_env(x.display(), dir.path, diag,
                                                          "size:1000x700;wait:5;status;wait:100000");
                                       if (!c.first_is_launcher)
                                           setenv("VURUDOVE_NO_LAUNCHER", "1", 1);
                                   });
        });
        bool up = false;
        for (int i = 0; i < 600 && !up; i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            up = windows.place(c.window).found &&
                 (!c.first_is_launcher || window_read_file(dir.path + "/first.err").find("[dbg] status:") !=
                                              std::string::npos);
        }
        WindowRun later;
        if (up) {
            later = run_window(x.display(), dir.path, {second, "--config", config},
                               {{"VURUDOVE_NO_LAUNCHER", "0"},
                                {"HOME", dir.path},
                                {"ZKL_SCRIPT", "size:1000x700;wait:5;capbtn:0;wait:2;key:j;wait:3;quit"}},
                               60);
        }
        const std::string after_second = window_read_file(config), rom_after_second =
                                                                          window_read_file(dir.path + "/rom.cfg");
        windows.close_window(c.window);
        first_run.join();
        x_allocations_unchecked(false);
        ASSERT_TRUE(up) << window_read_file(dir.path + "/first.err");
        EXPECT_EQ(later.code, 0) << later.err;
        EXPECT_EQ(first_code, 0) << window_read_file(dir.path + "/first.err");
        for (const std::string &text : {after_second, window_read_file(config)})
            EXPECT_NE(text.find("[Keyboard.Player1]\na = Z\nb = X\nselect = \\\nstart = Return\nup = J\n"),
                      std::string::npos)
                << text;
        EXPECT_EQ(rom_after_second, second + "\n");
        EXPECT_EQ(window_read_file(dir.path + "/rom.cfg"), second + "\n");
    }
}

} // namespace
