// The launcher before the game, end to end with the real program under Xvfb:
// a scripted visit browses to the ROM in the built-in browser, changes the
// window scale and the volume and presses PLAY; the game window then starts
// with those settings. This build has no translated code, so its host hands
// the launcher no accepted digest and the verdict the visit sees is "ROM
// verified" by the cartridge check (any image that loads as a cartridge).
#include "host_test_support.h"
#include "window_support.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Where the launcher draws its controls in a 1000 x 700 window (Home, then Settings).
const char *const k_browse = "click:224,499";
const char *const k_use_file = "click:253,618";
const char *const k_settings = "click:790,47";
const char *const k_scale_combo = "click:385,206";
const char *const k_scale_2x = "click:335,282";
const char *const k_volume_down = "click:804,206";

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
    const std::string rom = dir.path + "/g.nes";
    std::filesystem::copy_file(demo_cartridge(), rom);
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
