// The launcher hand-off: the settings mapping both ways with its clamps, the
// action list, the accepted digests, the launch config the host fills, the
// results turned into start-up's answer, and start-up running it.
#include "host_test_support.h"
#include "host/menu/launcher_handoff.h"
#include "host/window/startup_internal.h"

#include "launcher/launcher.h"
#include "mods/quarn_mods.h"
#include "runtime/build_target.h"
#include "runtime/runtime.h"
#include "platform/checksum.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Exercises the host's side of the launcher hand-off with no real launcher. The settings mapping,
// the digest parser and the BIOS check are called directly; the fixture tests point
// host_launcher_run at scripted_run and then go through host_launcher_handoff or host_startup. The
// fake takes its answers from the global `scripted` and records there what it was given, so a test
// sets the answers first, makes the call, then reads the record. The fixture clears that record
// before each test and puts the real function back afterwards. The array here fixes which launcher
// slot carries which shortcut, and both directions of the mapping must be given the same one.
const int k_order[6] = {HOST_SHORTCUT_MENU,       HOST_SHORTCUT_FAST_FORWARD, HOST_SHORTCUT_SCREENSHOT,
                        HOST_SHORTCUT_FULLSCREEN, HOST_SHORTCUT_STATE_MENU,   HOST_SHORTCUT_REWIND};

TEST(LauncherSettings, MappingBothWays)
{
    HostSettings h;
    host_settings_defaults(&h);
    h.vsync = 1;
    h.zapper_mouse = 0;
    h.window_scale = 7; // set in the game: the launcher must see it as it is
    std::snprintf(h.shader, sizeof h.shader, "assets/shaders/crt.glslp");
    h.bindings.buttons[1][HOST_BUTTON_START].key = 40;
    h.bindings.shortcuts[HOST_SHORTCUT_REWIND].pad = 1005;
    h.bindings.extra[1][HOST_EXTRA_R].key = 77;
    QuiGameSettings q{};
    host_settings_to_launcher(&h, &q, k_order, 6);
    EXPECT_EQ(q.window_scale, 7);
    EXPECT_EQ(q.vsync_mode, 1);
    // Off goes over as -1, not 0, because the way back reads a 0 as set, as the second half of
    // this test shows.
    EXPECT_EQ(q.zapper_mouse, -1);
    EXPECT_EQ(q.zapper_crosshair, h.zapper_crosshair ? 1 : -1);
    EXPECT_STREQ(q.custom_shader, "assets/shaders/crt.glslp");
    EXPECT_EQ(q.key_codes[1][6], 40);        // slot 6 is Start
    EXPECT_EQ(q.shortcut_pads[5], 1005);     // action 5 is rewind
    // The extras lie in pairs, L then R for each player, so player 2's R is at offset 1 * 2 + 1 =
    // 3 and lands in slot 9.
    EXPECT_EQ(q.shortcut_keys[6 + 3], 77);   // player 2's R after the six shortcuts
    EXPECT_EQ(q.volume, h.volume);

    // Only modes 1 and 3 switch vsync on. Unlike the zapper flags, an unset 0 here comes back as
    // off.
    struct Case {
        int32_t vsync_mode;
        bool vsync;
    } modes[] = {{1, true}, {3, true}, {2, false}, {4, false}, {0, false}};
    for (const Case &c : modes) {
        q.vsync_mode = c.vsync_mode;
        host_settings_from_launcher(&q, &h, k_order, 6);
        EXPECT_EQ(h.vsync != 0, c.vsync) << c.vsync_mode;
    }
    // One call shows every clamp, since each number lies outside its range: the upper ends are 8,
    // 100, 60 and 2, the lower ends 4 and 0. The -1 flags come back as off.
    q.window_scale = 9;
    q.fullscreen = -1;
    q.volume = 130;
    q.rewind_depth = 1;
    q.rewind_interval = 99;
    q.player_source[0] = 5;
    q.pad_deadzone[1] = -3;
    q.zapper_mouse = 0;
    q.zapper_crosshair = -1;
    q.linear_filter = 1;
    q.sharp_filter = 1;
    host_settings_from_launcher(&q, &h, k_order, 6);
    EXPECT_EQ(h.window_scale, 8);
    EXPECT_EQ(h.fullscreen, 0);
    EXPECT_EQ(h.volume, 100);
    EXPECT_EQ(h.rewind_depth, 4);
    EXPECT_EQ(h.rewind_interval, 60);
    EXPECT_EQ(h.bindings.player_source[0], 2);
    EXPECT_EQ(h.bindings.player_deadzone[1], 0);
    EXPECT_TRUE(h.zapper_mouse);      // 0 counts as set
    EXPECT_FALSE(h.zapper_crosshair);
    EXPECT_FALSE(h.linear_filter);    // the sharp filter wins
    EXPECT_TRUE(h.sharp_filter);
    // The bindings in `q` were not edited after the outward mapping, so they must come through all
    // six calls back unchanged.
    EXPECT_EQ(h.bindings.buttons[1][HOST_BUTTON_START].key, 40);
    EXPECT_EQ(h.bindings.extra[1][HOST_EXTRA_R].key, 77);
}

TEST(LauncherSettings, AShortcutLeftUnboundStaysUnboundThroughTheLauncher)
{
    // The launcher puts its default back for a 0; an unbound half goes over as -1.
    HostSettings h;
    host_settings_defaults(&h);
    h.bindings.shortcuts[HOST_SHORTCUT_FAST_FORWARD] = HostBinding{0, 0};
    // 600 is a key the mapping does not pass on. It leaves as -1, like an unbound half, and
    // therefore comes back as 0: the hand-off clears it.
    h.bindings.shortcuts[HOST_SHORTCUT_SCREENSHOT].key = 600;
    QuiGameSettings q{};
    host_settings_to_launcher(&h, &q, k_order, 6);
    EXPECT_EQ(q.shortcut_keys[1], -1);
    EXPECT_EQ(q.shortcut_pads[1], -1);
    EXPECT_EQ(q.shortcut_keys[2], -1);
    // A bound key must still pass unchanged, or a mapping that sent -1 for everything would
    // satisfy the checks above.
    EXPECT_EQ(q.shortcut_keys[0], h.bindings.shortcuts[HOST_SHORTCUT_MENU].key);
    EXPECT_EQ(q.shortcut_keys[6], -1); // player 1's L, unbound by default
    // The way back turns -1 into 0, the host's own value for unbound.
    host_settings_from_launcher(&q, &h, k_order, 6);
    EXPECT_EQ(h.bindings.shortcuts[HOST_SHORTCUT_FAST_FORWARD].key, 0);
    EXPECT_EQ(h.bindings.shortcuts[HOST_SHORTCUT_FAST_FORWARD].pad, 0);
    EXPECT_EQ(h.bindings.shortcuts[HOST_SHORTCUT_SCREENSHOT].key, 0);
}

TEST(LauncherSettings, DigestList)
{
    // Room for eight digests of 32 bytes; the last argument of each call is this capacity, counted
    // in digests.
    uint8_t out[8][32];
    // Both strings have 64 hex digits, and `b` mixes upper and lower case. Its byte 10 comes from
    // digits 20 and 21, "AA", hence the 0xAA below.
    const std::string a(64, 'a'), b = "00112233445566778899AABBCCDDEEFF00112233445566778899aabbccddeeff";
    EXPECT_EQ(host_parse_sha256_list(nullptr, out, 8), 0);
    EXPECT_EQ(host_parse_sha256_list("", out, 8), 0);
    EXPECT_EQ(host_parse_sha256_list((a + ", " + b).c_str(), out, 8), 2);
    EXPECT_EQ(out[1][0], 0x00);
    EXPECT_EQ(out[1][10], 0xAA);
    EXPECT_EQ(host_parse_sha256_list((a + "," + a.substr(1)).c_str(), out, 8), 1); // 63 digits stop the walk
    // Here the length is right but the last character is not a hex digit. The digest before it
    // still counts, so the answer is 1 and not 0.
    EXPECT_EQ(host_parse_sha256_list((a + " " + std::string(63, 'b') + "g").c_str(), out, 8), 1);
    // Nine valid digests against a capacity of eight: the ninth must be dropped, not written past
    // the end of `out`.
    std::string nine;
    for (int i = 0; i < 9; ++i)
        nine += a + " ";
    EXPECT_EQ(host_parse_sha256_list(nine.c_str(), out, 8), 8);
}

// A scripted launcher: what it saw, and what it answers.
struct Scripted {
    // Play is the default, so a test that only sets `choose` gets a normal start.
    int result = QUI_RUN_PLAY;
    std::string choose;
    // A negative value leaves the settings alone; 0 or more is written into them as the player's
    // edit.
    int volume = -1;
    int calls = 0;
    QuiLaunchConfig config{};
    std::string title, initial, asset;
    std::vector<std::string> action_names;
    std::string verify;       // an image the launcher verifies during the run
    std::string keyed_after;  // the mod catalog's key after it did
};
// The run function has no context argument, so the fake can reach its script only through a
// global.
Scripted scripted;

// Records its arguments first, then acts out the visit in order: edit the settings, report a
// verified image, write the chosen path, return the result.
QuiRunResult scripted_run(const char *title, QuiGameSettings *settings, const QuiLaunchConfig *config, const char *asset,
                 const char *initial, char *out, size_t size)
{
    ++scripted.calls;
    // Copies the struct but not what its pointers lead to. Tests read it after the hand-off has
    // returned, so that data has to outlive the call.
    scripted.config = *config;
    scripted.title = title;
    // A std::string cannot be assigned from null, so the hand-off must pass an empty string when
    // there is no ROM yet. The same holds for the title and the asset.
    scripted.initial = initial;
    scripted.asset = asset;
    // One test hands off three times; without this the names would pile up and its count of 11
    // would fail.
    scripted.action_names.clear();
    for (int i = 0; i < config->shortcut_count; ++i)
        scripted.action_names.push_back(config->shortcut_names[i]);
    if (scripted.volume >= 0)
        settings->volume = scripted.volume;
    // The key is read straight after the callback, while the launcher is still running, so a key
    // set only after the launcher returned would not pass.
    if (!scripted.verify.empty() && config->image_chosen_fn) {
        config->image_chosen_fn(scripted.verify.c_str());
        scripted.keyed_after = quarn_mods_target_crc32();
    }
    // An empty `choose` writes an empty string, which the hand-off takes as no choice and keeps
    // the caller's ROM.
    std::snprintf(out, size, "%s", scripted.choose.c_str());
    return QuiRunResult(scripted.result);
}

class Handoff : public ::testing::Test {
protected:
    void SetUp() override
    {
        scripted = Scripted();
        saved = host_launcher_run;
        host_launcher_run = scripted_run;
        host_settings_defaults(&settings);
    }
    // The pointer is global to the process, so leaving the fake in place would reach later tests
    // that do not use this fixture.
    void TearDown() override { host_launcher_run = saved; }
    HostLauncherRunFn saved = nullptr;
    HostSettings settings;
    HostScratch dir;
};

// The BIOS check the launcher calls: without a disk-system provider no file is a usable
// BIOS, and an NES run needs none.
TEST(LauncherBiosCheck, AnswersWithoutADiskSystem)
{
    // Mode 0 needs no BIOS, so it counts as usable and fixed by the host. In mode 1 a file chosen
    // in the launcher goes before the command line's: with both given, the text is about the
    // chosen file.
    struct Case {
        const char *what;
        const char *bios_path;
        uint32_t mode;
        const char *chosen;
        int32_t usable, host_fixed;
        const char *text;
    };
    const Case cases[] = {
        {"no BIOS needed", nullptr, 0, "bios.rom", 1, 1, ""},
        {"a chosen file", nullptr, 1, "bios.rom", 0, 0, "FDS BIOS not usable"},
        {"nothing chosen", nullptr, 1, "", 0, 0, "FDS BIOS not usable"},
        {"a chosen file beside --fds-bios", "cli.rom", 1, "bios.rom", 0, 0, "That file is not a usable FDS BIOS."},
        {"--fds-bios alone", "cli.rom", 1, "", 0, 0, "FDS BIOS not usable (--fds-bios, this run)"},
    };
    for (const Case &c : cases) {
        HostFdsOptions o{};
        o.bios_path = c.bios_path;
        o.mode = c.mode;
        QuiBiosCheck result;
        // The fill makes a field the check forgets to write show up as garbage instead of passing
        // as a lucky 0.
        std::memset(&result, 0x55, sizeof result);
        // The return value says only that the question was answered; whether the BIOS can be used
        // is in `usable`.
        EXPECT_EQ(host_fds_bios_verify(&o, c.chosen, "game.nes", &result), 1) << c.what;
        EXPECT_EQ(result.usable, c.usable) << c.what;
        EXPECT_EQ(result.host_fixed, c.host_fixed) << c.what;
        EXPECT_STREQ(result.text, c.text) << c.what;
        EXPECT_EQ(o.chosen_path, nullptr) << c.what << ": the caller's options stay as they were";
    }
    // Left uninitialised on purpose of the check below: even when it answers 0 for missing
    // options, the function must set `usable`.
    QuiBiosCheck result;
    EXPECT_EQ(host_fds_bios_verify(nullptr, "bios.rom", "game.nes", &result), 0);
    EXPECT_EQ(result.usable, 0);
}

TEST_F(Handoff, FillsTheLaunchConfig)
{
    const std::string config = dir.path("config.ini");
    const char *rom = "/roms/game.nes";
    ASSERT_EQ(host_launcher_handoff(&settings, config.c_str(), nullptr, &rom, false, nullptr, nullptr), 0);
    // A reference to the global record, so the later hand-offs in this test change what it shows.
    const QuiLaunchConfig &c = scripted.config;
    EXPECT_STREQ(c.title, "Vorthune");
    EXPECT_EQ(scripted.title, "Vorthune - Launcher");
    EXPECT_EQ(scripted.initial, "/roms/game.nes");
    EXPECT_STREQ(c.console_key, "nes");
    EXPECT_STREQ(c.system_name, "NINTENDO ENTERTAINMENT SYSTEM");
    EXPECT_STREQ(c.media_noun, "ROM");
    EXPECT_EQ(c.players, 2);
    // rom.cfg goes beside the config file. Without a config path, as in the last call of this
    // test, it is the bare name.
    EXPECT_EQ(std::string(c.rom_cfg_path), dir.path("rom.cfg"));
    EXPECT_EQ(c.has_renderer_choice, 0u);
    EXPECT_EQ(c.has_hd_textures, 0u);
    EXPECT_EQ(c.has_integer_scaling, 1u);
    EXPECT_EQ(c.has_scaling_filter, 1u);
    EXPECT_EQ(c.has_custom_shader, 1u);
    EXPECT_EQ(c.has_rewind, 1u);
    EXPECT_EQ(c.has_vsync, 1u);
    EXPECT_NE(c.defaults, nullptr);
    EXPECT_EQ(c.cartridge_check_fn, host_cartridge_check); // the host's machine answers the cartridge check
    // Without translated code no digest is accepted, so the launcher takes any cartridge.
    if (!cyc_build_target.sha256_list) {
        EXPECT_EQ(c.target_sha256_count, 0u);
        EXPECT_EQ(c.target_sha256, nullptr);
    } else {
        EXPECT_GE(c.target_sha256_count, 1u);
    }
    // A game without binding defaults of its own: the extra buttons as "Game L" and "Game R".
    EXPECT_EQ(scripted.action_names,
              (std::vector<std::string>{"Menu", "Fast-forward (hold)", "Screenshot", "Fullscreen", "Save-state menu",
                                        "Rewind", "Player 1: Game L", "Player 1: Game R", "Player 2: Game L",
                                        "Player 2: Game R"}));
    EXPECT_EQ(std::string(rom), "/roms/game.nes"); // play without a choice keeps the ROM path

    // A game that has them names them, or gets "Game L" and "Game R".
    GameBindingDefaults own{};
    // Only L is named, so R falls back to "Game R"; one label serves both players.
    own.l_label = "Jump";
    GameHooks hooks{};
    hooks.default_bindings = &own;
    ASSERT_EQ(host_launcher_handoff(&settings, config.c_str(), &hooks, &rom, false, nullptr, nullptr), 0);
    EXPECT_EQ(scripted.action_names,
              (std::vector<std::string>{"Menu", "Fast-forward (hold)", "Screenshot", "Fullscreen", "Save-state menu",
                                        "Rewind", "Player 1: Jump", "Player 1: Game R", "Player 2: Jump",
                                        "Player 2: Game R"}));

    // With a disk system the disk comes first and the media are disks.
    HostFdsOptions fds{};
    ASSERT_EQ(host_launcher_handoff(&settings, nullptr, nullptr, &rom, true, &fds, nullptr), 0);
    // One disk action, six shortcuts and four extras make 11, and the extras now begin at slot 7
    // instead of 6.
    EXPECT_EQ(scripted.action_names.size(), 11u);
    EXPECT_EQ(scripted.action_names[0], "Disk (show / swap side)");
    EXPECT_EQ(scripted.action_names[7], "Player 1: Game L");
    EXPECT_STREQ(scripted.config.media_noun, "Disk");
    EXPECT_STREQ(scripted.config.bios_noun, "FDS BIOS");
    EXPECT_STREQ(scripted.config.rom_cfg_path, "rom.cfg");
}

// Without translated code the mod catalog follows the image the launcher verifies; a
// translated build's own target stays the key.
TEST_F(Handoff, TheVerifiedImageKeysTheModCatalog)
{
    char err[600] = "";
    ASSERT_TRUE(cyc_mods_open_catalog(dir.path("mods").c_str(), err, sizeof err)) << err;
    // The key a translated build must still have after the launcher verified another image.
    const std::string before = quarn_mods_target_crc32();
    const std::string rom = dir.path("chosen.nes");
    // The header is 4 + 12 = 16 bytes, and the key is the CRC-32 of what follows it, here the four
    // bytes "body".
    host_write_file(rom, std::string("NES\x1a", 4) + std::string(12, '\0') + "body");
    scripted.verify = rom;
    scripted.choose = rom;
    const char *path = nullptr;
    ASSERT_EQ(host_launcher_handoff(&settings, nullptr, nullptr, &path, false, nullptr, cyc_mods_host_api()), 0);
    char body[9];
    std::snprintf(body, sizeof body, "%08x", unsigned(plat_crc32(0, "body", 4)));
    EXPECT_EQ(scripted.keyed_after, cyc_build_target.program_name ? before : std::string(body));
    EXPECT_EQ(scripted.config.image_chosen_fn(nullptr), 1); // nothing verified: nothing to key to
}

TEST_F(Handoff, ResultsBecomeStartupAnswers)
{
    // Answer 0 goes on to the game, 1 is a closed launcher and 2 stops the start. The chosen path
    // is taken over only with answer 0; otherwise the caller's ROM stays, even if the launcher
    // wrote one.
    struct Case {
        int result;
        const char *choose;
        int answer;
        const char *rom_after;
    } cases[] = {
        {QUI_RUN_PLAY, "/roms/chosen.nes", 0, "/roms/chosen.nes"},
        {QUI_RUN_PLAY, "", 0, "/roms/old.nes"},
        {QUI_RUN_CLOSED, "/roms/chosen.nes", 1, "/roms/old.nes"},
        {QUI_RUN_FAILURE, "", 2, "/roms/old.nes"},
        {QUI_RUN_PLAY_AFTER_BUILD, "/roms/built.nes", 2, "/roms/old.nes"}, // a rebuild ends the run
        {QUI_RUN_DISC_FLAGGED, "", 2, "/roms/old.nes"},
    };
    for (const Case &c : cases) {
        scripted.result = c.result;
        scripted.choose = c.choose;
        scripted.volume = 35;
        // Set back each round, because the round before left 35 here and the check would pass
        // without any edit coming back.
        settings.volume = 90;
        const char *rom = "/roms/old.nes";
        EXPECT_EQ(host_launcher_handoff(&settings, nullptr, nullptr, &rom, false, nullptr, nullptr), c.answer)
            << c.result;
        EXPECT_STREQ(rom, c.rom_after) << c.result;
        EXPECT_EQ(settings.volume, 35) << "the edits come back whatever the result";
    }
}

TEST_F(Handoff, ASecondHandOffKeepsTheChosenPath)
{
    scripted.choose = "/roms/first.nes";
    const char *rom = nullptr;
    ASSERT_EQ(host_launcher_handoff(&settings, nullptr, nullptr, &rom, false, nullptr, nullptr), 0);
    ASSERT_STREQ(rom, "/roms/first.nes");
    scripted.result = QUI_RUN_CLOSED;
    scripted.choose = "";
    // The pointer the first call handed out goes in again as the current path, so this call must
    // not overwrite the text behind it.
    EXPECT_EQ(host_launcher_handoff(&settings, nullptr, nullptr, &rom, false, nullptr, nullptr), 1);
    EXPECT_STREQ(rom, "/roms/first.nes");
}

// Start-up with the scripted launcher.
class StartupLauncher : public Handoff {
protected:
    void SetUp() override
    {
        // Comes first, so the scripted launcher is in place before any start-up runs.
        Handoff::SetUp();
        unsetenv("VURUDOVE_NO_LAUNCHER");
        host_force_launcher = false;
        host_parse_option("--config", config.c_str());
        host_parse_option("--mods-root", mods.c_str()); // the host keeps the pointer
        host_parse_option("--hidden", "");
        setenv("SDL_VIDEODRIVER", "dummy", 1);  // the scripted launcher needs no display
    }
    void TearDown() override
    {
        unsetenv("SDL_VIDEODRIVER");
        host_parse_option("--config", "");
        host_config_path[0] = '\0';
        // The host holds a pointer into `mods`, which is destroyed with the fixture; left set, it
        // would dangle in the next test.
        host_mods_root = nullptr;
        host_hidden = false;
        host_force_launcher = false;
        Handoff::TearDown();
    }
    int start(const char **rom)
    {
        int16_t mode = 0;
        const char *bios = nullptr;
        return host_startup(rom, nullptr, &mode, &bios);
    }
    // The base class is built first, so `dir` already exists when these two initialisers use it.
    std::string config = dir.path("config.ini");
    std::string mods = dir.path("mods");
};

TEST_F(StartupLauncher, RunsTheLauncherAndSavesItsSettings)
{
    // This file is never created: start-up passes the chosen path on without opening it.
    scripted.choose = dir.path("chosen.nes");
    scripted.volume = 45;
    const char *rom = nullptr;
    ASSERT_EQ(start(&rom), 0);
    EXPECT_EQ(scripted.calls, 1);
    EXPECT_EQ(std::string(rom ? rom : ""), dir.path("chosen.nes"));
    EXPECT_NE(host_read_file(config).find("Volume = 45\n"), std::string::npos);

    // Closed: start-up answers 1 (the process then exits with 0); a rebuild answers 2.
    scripted.result = QUI_RUN_CLOSED;
    EXPECT_EQ(start(&rom), 1);
    scripted.result = QUI_RUN_PLAY_AFTER_BUILD;
    EXPECT_EQ(start(&rom), 2);
}

TEST_F(StartupLauncher, SkipLauncherUnlessAskedBack)
{
    host_write_file(config, "[Launcher]\nSkipLauncher = 1\n");
    const char *rom = nullptr;
    ASSERT_EQ(start(&rom), 0);
    EXPECT_EQ(scripted.calls, 0);
    // The config file still says to skip; the option overrides it, and the call count goes from 0
    // to 1.
    host_parse_option("--launcher", "");
    ASSERT_EQ(start(&rom), 0);
    EXPECT_EQ(scripted.calls, 1);
}

} // namespace
