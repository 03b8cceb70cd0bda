// Start-up and the window options: option parsing, the first start writing
// the defaults, reading an existing file, rom.cfg, the path limits of
// --config and --mods-root, the launcher switches, keybinds.ini's Zapper keys
// and the error message box.
#include "default_config.h"
#include "host_test_support.h"
#include "host/window/startup_internal.h"

#include "runtime/runtime.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/wait.h>

namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// Back to the state of a fresh process.
void reset_host()
{
    // Clearing host_config_path is not enough: a --config that was too long leaves that path alone
    // but makes later starts fail until one that fits is given. The empty value ends that state.
    host_parse_option("--config", "");
    host_config_path[0] = '\0';
    host_rom_path[0] = '\0';
    host_virtual_pad_path = nullptr;
    host_mods_root = nullptr;
    host_exit_after = -1;
    host_hidden = host_uncapped = host_pause_unfocused = host_paused = false;
    // --launcher sets this for the rest of the process, so one test would otherwise change the
    // launcher's behaviour in the next.
    host_force_launcher = false;
    host_capture_path = nullptr;
    host_capture_every = 0;
    unsetenv("VURUDOVE_NO_LAUNCHER");
}

class Startup : public ::testing::Test {
protected:
    // Declared before config and mods because their initialisers call it, and members are built in
    // the order of declaration.
    HostScratch dir;
    std::string config = dir.path("config.ini");
    std::string mods = dir.path("mods");

    void SetUp() override
    {
        // The reset has to come first, since it would wipe the options and the environment
        // variable set below.
        reset_host();
        host_parse_option("--config", config.c_str());
        host_parse_option("--mods-root", mods.c_str());
        host_parse_option("--hidden", "");
        setenv("VURUDOVE_NO_LAUNCHER", "1", 1); // these start-ups run without the launcher
        // No display is needed, and asking for the invisible driver says so.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
    }
    void TearDown() override
    {
        // Options and environment belong to the whole process and would reach the tests that
        // follow. reset_host leaves SDL_VIDEODRIVER alone, so it is removed separately.
        reset_host();
        unsetenv("SDL_VIDEODRIVER");
    }

    int start(const char **rom, int16_t *mode = nullptr, const char **bios = nullptr)
    {
        int16_t m = 7;
        const char *b = "unset";
        return host_startup(rom, nullptr, mode ? mode : &m, bios ? bios : &b);
    }
};

TEST(HostOptions, ParseTable)
{
    reset_host();
    EXPECT_EQ(host_exit_after, -1);
    // Leading blanks and a sign are accepted and reading stops at the first character that is no
    // digit, so 12x gives 12. Text without a number gives 0, and a value too large for 32 bits
    // ends at INT32_MAX.
    const std::pair<const char *, int32_t> exit_after[] = {
        {"120", 120}, {"  -5", -5}, {"+7", 7}, {"12x", 12}, {"abc", 0}, {"", 0}, {"99999999999", INT32_MAX},
    };
    for (const auto &c : exit_after) {
        host_parse_option("--exit-after", c.first);
        EXPECT_EQ(host_exit_after, c.second) << c.first;
    }
    host_parse_option("--virtual-pad", "pad.txt");
    host_parse_option("--mods-root", "/m");
    host_parse_option("--config", "a.ini");
    host_parse_option("--config", "b.ini");
    host_parse_option("--hidden", "");
    host_parse_option("--uncapped", "");
    host_parse_option("--pause-unfocused", "");
    host_parse_option("--paused", "");
    host_parse_option("--Hidden", "");
    host_parse_option("--scale", "4");
    EXPECT_STREQ(host_virtual_pad_path, "pad.txt");
    EXPECT_STREQ(host_mods_root, "/m");
    EXPECT_STREQ(host_config_path, "b.ini"); // the last --config wins
    EXPECT_TRUE(host_hidden && host_uncapped && host_pause_unfocused && host_paused);

    // An overlong ROM path is cut to 1023 characters, unlike an overlong --config, which is
    // refused.
    host_set_rom_path(std::string(2000, 'r').c_str());
    EXPECT_EQ(std::string(host_rom_path), std::string(1023, 'r'));
    // Null is a valid argument and empties the path.
    host_set_rom_path(nullptr);
    EXPECT_STREQ(host_rom_path, "");
    host_set_present_capture("cap", 5);
    EXPECT_STREQ(host_capture_path, "cap");
    EXPECT_EQ(host_capture_every, 5);
    reset_host();
}

TEST_F(Startup, FirstStartWritesTheDefaults)
{
    const char *rom = nullptr;
    // 7 and "unset" are there to be overwritten: the -1 and the null checked below can only come
    // from the start-up.
    int16_t mode = 7;
    const char *bios = "unset";
    ASSERT_EQ(start(&rom, &mode, &bios), 0);
    // The game module appends its own keys to the [Game] section.
    EXPECT_EQ(host_read_file(config),
              std::string(k_default_file) + "NoFlicker = 1\nInfiniteLives = 0\nInfinitePow = 0\nTurboB = 0\n");
    EXPECT_EQ(rom, nullptr); // no rom.cfg: the runner prints its usage
    EXPECT_EQ(mode, -1);
    EXPECT_EQ(bios, nullptr);
    EXPECT_EQ(host_settings.window_scale, 3);
    EXPECT_FALSE(host_disk_system);
}

TEST_F(Startup, ExistingFileIsReadWithMessagesAndKeptAsItIs)
{
    const std::string text = "# mine\n[Display]\nWindowScale = 5\nFullscreen = wide\n[FDS]\nBios = disksys.rom\n";
    host_write_file(config, text);
    const char *rom = "game.nes";
    const char *bios = nullptr;
    CaptureStderr();
    ASSERT_EQ(start(&rom, nullptr, &bios), 0);
    EXPECT_EQ(GetCapturedStderr(), config + ":4: cannot read Fullscreen = wide (kept the default)\n");
    // Keys missing from the file are not added to it; the defaults are written only when there is
    // no file at all.
    EXPECT_EQ(host_read_file(config), text);
    EXPECT_EQ(host_settings.window_scale, 5);
    EXPECT_STREQ(rom, "game.nes");
    EXPECT_STREQ(bios, "disksys.rom");
}

TEST_F(Startup, UnwritableSettingsFileOnlyPrints)
{
    // The folder "no" does not exist, so the file can be neither read nor created. That costs two
    // messages but the start still returns 0.
    std::string missing = dir.path("no/config.ini");
    host_parse_option("--config", missing.c_str());
    const char *rom = "game.nes";
    CaptureStderr();
    EXPECT_EQ(start(&rom), 0);
    EXPECT_EQ(GetCapturedStderr(),
              missing + ": No such file or directory\ncannot write the settings file " + missing + "\n");
}

TEST_F(Startup, RomPathFromRomCfgOnlyWithoutOne)
{
    // rom.cfg is looked for beside the settings file, and its line break is not part of the path.
    host_write_file(dir.path("rom.cfg"), "/games/last.nes\n");
    const char *rom = nullptr;
    ASSERT_EQ(start(&rom), 0);
    EXPECT_STREQ(rom, "/games/last.nes");
    // An empty path counts as none, just like null; only a path with text in it keeps rom.cfg out.
    const char *empty = "";
    ASSERT_EQ(start(&empty), 0);
    EXPECT_STREQ(empty, "/games/last.nes");
    const char *given = "mine.nes";
    ASSERT_EQ(start(&given), 0);
    EXPECT_STREQ(given, "mine.nes");
}

TEST_F(Startup, OverlongConfigPathIsRefusedNotCut)
{
    // 1023 characters are the longest path taken.
    std::string fits(1023, 'c');
    host_parse_option("--config", fits.c_str());
    EXPECT_EQ(std::string(host_config_path), fits);

    std::string too_long = dir.path("sub");
    // Built from folder names of 100 characters, because common file systems refuse a single name
    // over 255. Each round adds 101, so the path ends between 1100 and 1200 characters.
    while (too_long.size() < 1100) {
        too_long.push_back('/');
        too_long.append(100, 'x');
    }
    host_parse_option("--config", too_long.c_str());
    EXPECT_EQ(std::string(host_config_path), fits); // not replaced by a cut copy
    const char *rom = "game.nes";
    CaptureStderr();
    // The refused option is remembered until the start, which fails with 2 although
    // host_config_path still holds a usable path. Falling back to that path would read or write a
    // file the user did not ask for.
    EXPECT_EQ(start(&rom), 2);
    EXPECT_EQ(GetCapturedStderr(), "Settings file path is too long\n");
    // Nothing was written anywhere.
    EXPECT_TRUE(dir.names().empty());

    // A later --config that fits is taken again.
    host_parse_option("--config", config.c_str());
    EXPECT_EQ(start(&rom), 0);
}

TEST_F(Startup, ModsRootLengthLimit)
{
    // 1099 characters with the terminator fill the 1100-byte buffer: accepted.
    std::string root = dir.path("m");
    // Adds folders of 200 characters while the result stays below 1099. What is left then holds a
    // separator and a last name of at most 200 characters, so no single name passes the usual
    // limit of 255.
    while (root.size() + 201 < 1099) {
        root.push_back('/');
        root.append(200, 'd');
    }
    root.push_back('/');
    root.resize(1099, 'e');
    ASSERT_EQ(root.size(), 1099u);
    // The folder really exists, so the first start can fail only over the length.
    std::filesystem::create_directories(root);
    host_parse_option("--mods-root", root.c_str());
    const char *rom = "game.nes";
    EXPECT_EQ(start(&rom), 0);

    // 1100 characters leave no room for the terminator, and the path is refused instead of cut.
    std::string longer = root + "f";
    host_parse_option("--mods-root", longer.c_str());
    CaptureStderr();
    EXPECT_EQ(start(&rom), 2);
    EXPECT_EQ(GetCapturedStderr(), "Mods catalog path is too long\n");
}

TEST_F(Startup, CatalogThatCannotOpenFailsTheStart)
{
    // A plain file blocks the path, so no folder can be opened or made there.
    host_write_file(mods, "a file where the mods folder should be");
    const char *rom = "game.nes";
    CaptureStderr();
    EXPECT_EQ(start(&rom), 2);
    // The wording is left open; only a message that ends its line is required.
    std::string err = GetCapturedStderr();
    EXPECT_FALSE(err.empty());
    EXPECT_EQ(err.back(), '\n');
}

TEST(HostLauncher, SkipSwitches)
{
    HostSettings s;
    host_settings_defaults(&s);
    // The first character decides: an empty value or one starting with 0 does not skip the
    // launcher, anything else does. So 0x counts as off, while a blank before the 1 counts as on.
    const std::pair<const char *, bool> env[] = {
        {"0", false}, {"0x", false}, {"", false}, {"1", true}, {"yes", true}, {" 1", true},
    };
    unsetenv("VURUDOVE_NO_LAUNCHER");
    EXPECT_FALSE(host_launcher_skipped(&s));
    for (const auto &c : env) {
        setenv("VURUDOVE_NO_LAUNCHER", c.first, 1);
        EXPECT_EQ(host_launcher_skipped(&s), c.second) << '"' << c.first << '"';
    }
    unsetenv("VURUDOVE_NO_LAUNCHER");
    // With the variable gone, the setting alone is enough to skip.
    s.skip_launcher = 1;
    EXPECT_TRUE(host_launcher_skipped(&s));
    // --launcher brings it back for this run; the environment still skips it.
    host_parse_option("--launcher", "");
    EXPECT_TRUE(host_force_launcher);
    EXPECT_FALSE(host_launcher_skipped(&s));
    // The order of strength is the environment, then --launcher, then the setting; here all three
    // are given and the environment wins.
    setenv("VURUDOVE_NO_LAUNCHER", "1", 1);
    EXPECT_TRUE(host_launcher_skipped(&s));
    unsetenv("VURUDOVE_NO_LAUNCHER");
    host_force_launcher = false;
}

// The message box's text in lines a screen can show: broken at blanks, a word longer
// than a line after a folder separator or at the limit, its own line breaks kept.
TEST(HostError, TheBoxTextIsBrokenIntoLinesAtBlanks)
{
    // columns counts the characters of a line without its break, so a line of exactly 20 stays
    // whole. The blank at a break is dropped, but two blanks inside a line are kept. A word too
    // long for a line starts on a new one: /home/player/games/ takes 19 characters and ends at a
    // separator, and the remaining vorthune/saves/g.sav fits with exactly 20.
    struct {
        const char *text;
        size_t columns;
        const char *lines;
    } cases[] = {
        {"short", 20, "short"},
        {"mods: Set the highlighted mod options to values", 20, "mods: Set the\nhighlighted mod\noptions to values"},
        {"exactly twenty chars", 20, "exactly twenty chars"},
        {"one\n\ntwo  words here and there", 10, "one\n\ntwo  words\nhere and\nthere"},
        {"see /home/player/games/vorthune/saves/g.sav now", 20,
         "see\n/home/player/games/\nvorthune/saves/g.sav\nnow"},
        {"abcdefghijklmnopqrstuvwxyz", 10, "abcdefghij\nklmnopqrst\nuvwxyz"},
        {"", 10, ""},
    };
    for (const auto &c : cases) {
        char out[256];
        host_wrap_lines(c.text, c.columns, out, sizeof out);
        EXPECT_STREQ(out, c.lines) << c.text;
    }
}

TEST(HostError, NoMessageBoxWhenHiddenOrWithoutADisplay)
{
    reset_host();
    host_hidden = true;
    EXPECT_FALSE(host_show_error("Cannot start game", "text"));
    host_hidden = false;
    const char *old = std::getenv("SDL_VIDEODRIVER");
    // Copied, because the setenv calls below may invalidate the text that getenv returned.
    std::string saved = old ? old : "";
    for (const char *driver : {"dummy", "offscreen"}) {
        setenv("SDL_VIDEODRIVER", driver, 1);
        EXPECT_FALSE(host_show_error("Cannot start game", "text")) << driver;
    }
    // A variable that was not set is removed again, since an empty one is not the same thing.
    if (old)
        setenv("SDL_VIDEODRIVER", saved.c_str(), 1);
    else
        unsetenv("SDL_VIDEODRIVER");
}

TEST(HostGameConfig, GameKeysGoToTheHooks)
{
    struct Seen
    {
        std::string keys;
        int writes = 0;
    } seen;
    GameHooks hooks = {};
    hooks.user = &seen;
    // A lambda without captures converts to the plain function pointer the hook needs, so it can
    // reach `seen` only through user.
    hooks.config_read = [](void *user, const char *key, const char *value) {
        static_cast<Seen *>(user)->keys += std::string(key) + "=" + value + ";";
        return 1;
    };
    hooks.config_write = [](void *user, FILE *out) {
        static_cast<Seen *>(user)->writes++;
        std::fputs("Turbo = 1\n", out);
        return 1;
    };
    HostScratch dir;
    std::string path = dir.path("config.ini");
    host_write_file(path, "[Game]\nViewMode = 2\nTurbo = 1\n");
    // hooks lives on this function's stack, so the old pointer must be back before the test
    // returns.
    const GameHooks *before = host_game_hooks;
    host_game_hooks = &hooks;
    HostSettings s;
    host_settings_defaults(&s);
    ASSERT_TRUE(host_settings_read(&s, path.c_str(), nullptr, &host_game_config_ops));
    ASSERT_TRUE(host_settings_write(&s, path.c_str(), &host_game_config_ops));
    host_game_hooks = nullptr;
    host_config_read_game_key(nullptr, "Ignored", "1"); // without hooks: nothing
    host_game_hooks = before;
    // ViewMode stands in the same section but is missing here: the host keeps that key for itself.
    // "Ignored" would show up too if the call without hooks had reached them.
    EXPECT_EQ(seen.keys, "Turbo=1;");
    EXPECT_EQ(seen.writes, 1);
    std::string text = host_read_file(path);
    // The last 30 characters are 7 for the section line, 13 for ViewMode and 10 for Turbo. The
    // host's own key comes first and the hook's line follows in the same section.
    EXPECT_EQ(text.substr(text.size() - 30), "[Game]\nViewMode = 2\nTurbo = 1\n");
}

// keybinds.ini lives beside the executable, so the Zapper merge runs in a copy
// of this test program placed in a scratch folder.
TEST(StartupKeybinds, Child)
{
    // Set only by the test below when it starts this program again; in an ordinary run this test
    // skips itself.
    const char *config = std::getenv("HOST_TEST_KEYBINDS_CONFIG");
    if (!config)
        GTEST_SKIP() << "runs as the child of StartupKeybinds.ZapperKeysMergeOnlyWhereTheSettingsFileIsSilent";
    reset_host();
    host_parse_option("--config", config);
    host_parse_option("--mods-root", std::getenv("HOST_TEST_KEYBINDS_MODS"));
    host_parse_option("--hidden", "");
    setenv("VURUDOVE_NO_LAUNCHER", "1", 1);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    const char *rom = "game.nes";
    int16_t mode;
    const char *bios;
    ASSERT_EQ(host_startup(&rom, nullptr, &mode, &bios), 0);
    // The parent sees nothing of this process but its output and exit status, so the merged
    // settings are printed for it to search.
    std::printf("zapper mouse=%d crosshair=%d\n", host_settings.zapper_mouse, host_settings.zapper_crosshair);
}

TEST(StartupKeybinds, ZapperKeysMergeOnlyWhereTheSettingsFileIsSilent)
{
    HostScratch dir;
    std::string exe = dir.path("test_host");
    // On Linux this link leads to the running program. The copy makes the scratch folder the
    // executable's own folder, where keybinds.ini is then looked for.
    std::filesystem::copy_file("/proc/self/exe", exe);
    std::string config = dir.path("config.ini");
    std::string keybinds = dir.path("keybinds.ini");
    struct Case
    {
        const char *config;   // null: no settings file
        const char *keybinds; // null: no keybinds.ini
        const char *expected;
    };
    // Each key is settled on its own. In the second case Mouse comes from the settings file as 0,
    // although keybinds.ini says 1, and Crosshair, missing there, comes from keybinds.ini as 0. A
    // key in neither file stays at 1. The third case also shows that lower case names and the word
    // off are understood.
    const Case cases[] = {
        {nullptr, nullptr, "zapper mouse=1 crosshair=1"},
        {"[Zapper]\nMouse = 0\n", "[Zapper]\nMouse = 1\nCrosshair = 0\n", "zapper mouse=0 crosshair=0"},
        {"[Display]\n", "[zapper]\nmouse = off\n", "zapper mouse=0 crosshair=1"},
        {"[Zapper]\nCrosshair = 1\n", "[Zapper]\nCrosshair = 0\n[Keyboard.Player1]\na = Q\n",
         "zapper mouse=1 crosshair=1"},
    };
    for (const Case &c : cases) {
        // A child that finds no settings file writes one with the defaults, which would then speak
        // for the Zapper keys in the next case.
        std::filesystem::remove(config);
        std::filesystem::remove(keybinds);
        if (c.config)
            host_write_file(config, c.config);
        if (c.keybinds)
            host_write_file(keybinds, c.keybinds);
        // The variables are set for this one command only, and the quotes keep paths with blanks
        // in one piece. Error output joins the pipe so that a failure can be shown in full.
        std::string command = "HOST_TEST_KEYBINDS_CONFIG='" + config + "' HOST_TEST_KEYBINDS_MODS='" +
                              dir.path("mods") + "' '" + exe +
                              "' --gtest_filter=StartupKeybinds.Child 2>&1";
        FILE *p = popen(command.c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::string out;
        char buf[512];
        while (std::fgets(buf, sizeof buf, p))
            out += buf;
        int status = pclose(p);
        EXPECT_EQ(WEXITSTATUS(status), 0) << out;
        EXPECT_NE(out.find(std::string(c.expected) + "\n"), std::string::npos) << out;
        // A skipped child also exits with 0, so the status alone does not show that the start-up
        // ran.
        EXPECT_EQ(out.find("[  SKIPPED ]"), std::string::npos) << out;
    }
}

} // namespace
