// The in-game menu's rows over the menu library: which rows and sections it
// has, what each value reads and stores, the two-press quit, the enabled
// rules, and the Mods rows from a provider.
#include "host/host.h"
#include "host_test_support.h"
#include "host/menu/menu_internal.h"
#include "host/states/states_internal.h"
#include "launcher/shell/menu.h"
#include "mods/mod_provider.h"
#include "mods/quarn_mods.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

HostSettings settings;
int applied, saved, quits;
uint64_t now_ms;

void count_apply() { applied++; }
void count_save() { saved++; }
void count_quit() { quits++; }
uint64_t ticks() { return now_ms; }
int frame() { return 0; }
bool serialize(uint8_t **, size_t *, char *, size_t) { return false; }
bool load(const void *, size_t, char *, size_t) { return false; }

// A provider of two features: "fx" with a boolean, a choice without choices
// and an integer option; "many" with forty-nine boolean options.
int32_t feature_count(void *) { return 2; }
int32_t feature_info(void *, int32_t index, ModFeatureInfo *out)
{
    if (index > 1)
        return 0;
    std::snprintf(out->package_id, sizeof out->package_id, "pkg");
    std::snprintf(out->feature_id, sizeof out->feature_id, index == 0 ? "fx" : "many");
    std::snprintf(out->feature_name, sizeof out->feature_name, index == 0 ? "Effects" : "Many");
    out->enabled = 1;
    return 1;
}
int32_t option_info(void *, const char *, const char *feature, int32_t index, ModOptionInfo *out)
{
    if (std::strcmp(feature, "fx") == 0) {
        if (index > 3)
            return 0;
        static const uint32_t types[] = {0, 1, 2, 1};
        std::snprintf(out->id, sizeof out->id, "opt%d", index);
        std::snprintf(out->label, sizeof out->label, "Option %d", index);
        std::snprintf(out->value, sizeof out->value, index == 2 ? "7" : index == 3 ? "blue" : "true");
        out->type = types[index];
        out->min = 0, out->max = 10, out->step = 0;
        return 1;
    }
    if (index >= 49)
        return 0;
    std::snprintf(out->id, sizeof out->id, "m%d", index);
    out->type = 0;
    return 1;
}
int32_t option_choice(void *, const char *, const char *, const char *option, int32_t index, ModChoiceInfo *out)
{
    if (std::strcmp(option, "opt3") != 0 || index > 1)
        return 0; // opt1 has no choices
    std::snprintf(out->value, sizeof out->value, index == 0 ? "red" : "green");
    std::snprintf(out->label, sizeof out->label, index == 0 ? "Red" : "Green");
    return 1;
}

// A provider that keeps one feature's switch and option and refuses the session's
// preparation, as a catalog keyed to another ROM does.
struct KeptMod {
    bool enabled = false;
    std::string value = "2";
    bool prepare_ok = false;
    std::string error;
} kept;
int32_t kept_count(void *) { return 1; }
int32_t kept_info(void *, int32_t index, ModFeatureInfo *out)
{
    if (index != 0)
        return 0;
    std::snprintf(out->package_id, sizeof out->package_id, "vurudove.developer.replay");
    std::snprintf(out->feature_id, sizeof out->feature_id, "replay-capture");
    std::snprintf(out->feature_name, sizeof out->feature_name, "Record replays");
    out->enabled = kept.enabled ? 1 : 0;
    return 1;
}
int32_t kept_option(void *, const char *, const char *, int32_t index, ModOptionInfo *out)
{
    if (index != 0)
        return 0;
    std::snprintf(out->id, sizeof out->id, "depth");
    std::snprintf(out->label, sizeof out->label, "Depth");
    std::snprintf(out->value, sizeof out->value, "%s", kept.value.c_str());
    out->type = 2, out->min = 0, out->max = 9, out->step = 1;
    return 1;
}
int32_t kept_enable(void *, const char *, const char *, int32_t on)
{
    kept.enabled = on != 0;
    kept.error.clear();
    return 1;
}
int32_t kept_set(void *, const char *, const char *, const char *, const char *value)
{
    kept.value = value;
    kept.error.clear();
    return 1;
}
int32_t kept_prepare(void *, const char *)
{
    kept.error = kept.prepare_ok ? "" : "The selected ROM does not match this mod catalog target. (The selected "
                                        "image's CRC-32 is 1a2b3c4d; the catalog expects 00000000.)";
    return kept.prepare_ok ? 1 : 0;
}
const char *kept_error(void *) { return kept.error.c_str(); }

class RuntimeMenu : public ::testing::Test {
protected:
    void SetUp() override
    {
        host_settings_defaults(&settings);
        applied = saved = quits = 0;
        now_ms = 10000;
        build(nullptr);
    }
    void TearDown() override { host_menu_destroy(); }

    void build(const QuarnModProvider *mods)
    {
        host_menu_destroy();
        HostMenuContext c = {};
        c.settings = &settings;
        c.apply = count_apply;
        c.save_settings = count_save;
        c.quit = count_quit;
        c.ticks_ms = ticks;
        c.frame_counter = frame;
        c.title = "demo";
        c.mods = mods;
        c.serialize_state = serialize;
        c.load_state = load;
        menu = host_menu_create(&c);
        ASSERT_NE(menu, nullptr);
    }

    const QuiMenuItem *item(const char *key)
    {
        for (uint64_t i = 0; i < menu->desc.item_count; i++)
            if (std::strcmp(menu->desc.items[i].key, key) == 0)
                return &menu->desc.items[i];
        return nullptr;
    }
    int64_t get(const char *key)
    {
        int64_t v = -999;
        EXPECT_TRUE(host_menu_get_value(nullptr, item(key), &v)) << key;
        return v;
    }
    // Puts the cursor on a row and sends one action, as the window's keys do.
    void press(const char *key, int action)
    {
        if (!qui_menu_is_open(menu))
            qui_menu_open(menu);
        for (size_t s = 0; s < menu->section_count; s++) {
            qui_menu_select_section(menu, int(s));
            for (int r = 0; r < qui_menu_row_count(menu); r++) {
                const QuiMenuItem *it = qui_menu_row_info(menu, r, nullptr, 0);
                if (it && std::strcmp(it->key, key) == 0) {
                    menu->row = r;
                    qui_menu_input(menu, action, 1, 0);
                    return;
                }
            }
        }
        ADD_FAILURE() << "no row " << key;
    }

    QuiMenu *menu = nullptr;
};

TEST_F(RuntimeMenu, RowsAndSectionsOfTheNesHost)
{
    std::vector<std::string> sections(menu->sections, menu->sections + menu->section_count);
    // No disk system, no Zapper and no game module in this program: no
    // Disk Drive, Zapper or game sections, and no row for shortcut 0.
    EXPECT_EQ(sections, (std::vector<std::string>{"Display", "Graphics", "Audio", "System", "Controls"}));
    EXPECT_STREQ(menu->desc.subtitle, "NES");
    EXPECT_STREQ(menu->desc.select_label, "Enter / A");
    EXPECT_EQ(item("display.view_mode"), nullptr);
    EXPECT_EQ(item("cyc.shortcut.0"), nullptr);
    ASSERT_NE(item("cyc.shortcut.6"), nullptr);
    // A shortcut's row names the shortcut and its binding; it is always disabled.
    struct {
        const char *key, *label;
    } rows[] = {{"cyc.shortcut.1", "Menu: ESCAPE / R1"},
                {"cyc.shortcut.3", "Screenshot: F12"},
                {"cyc.shortcut.5", "Save-state menu: F7 / SELECT + L3"}};
    for (const auto &row : rows) {
        ASSERT_NE(item(row.key), nullptr) << row.key;
        EXPECT_STREQ(item(row.key)->label, row.label);
        EXPECT_EQ(item(row.key)->kind, QUI_MENU_ACTION) << row.key;
        EXPECT_STREQ(item(row.key)->help, "Change bindings in the launcher's Controls page.");
        EXPECT_FALSE(qui_menu_row_enabled(menu, item(row.key))) << row.key;
        // Accepted through the menu's own input: nothing runs, nothing is said.
        const uint32_t toasts = menu->toast_serial;
        press(row.key, QUI_MENU_INPUT_ACCEPT);
        EXPECT_EQ(menu->toast_serial, toasts) << row.key << ": " << menu->toast;
        EXPECT_EQ(saved, 0);
        EXPECT_EQ(quits, 0);
    }
    qui_menu_select_section(menu, 3);
    std::vector<std::string> system;
    for (int r = 0; r < qui_menu_row_count(menu); r++)
        system.push_back(qui_menu_row_info(menu, r, nullptr, 0)->key);
    EXPECT_EQ(system, (std::vector<std::string>{"system.resume", "cyc.quit", "cyc.states", "cyc.rewind"}));

    settings.bindings.shortcuts[HOST_SHORTCUT_SCREENSHOT] = {0, 0};
    host_menu_on_open(nullptr, true);
    EXPECT_STREQ(item("cyc.shortcut.3")->label, "Screenshot: unbound");
}

TEST_F(RuntimeMenu, StoredValuesAreClampedAppliedAndSaved)
{
    struct {
        const char *key;
        int value;
        int32_t HostSettings::*field;
        int32_t want;
    } cases[] = {
        {"audio.volume", 105, &HostSettings::volume, 100},
        {"audio.volume", -5, &HostSettings::volume, 0},
        {"display.window_scale", 0, &HostSettings::window_scale, 1},
        {"display.window_scale", 9, &HostSettings::window_scale, 8},
        {"display.fullscreen", -1, &HostSettings::fullscreen, 0},
        {"display.fullscreen", 7, &HostSettings::fullscreen, 2},
        {"graphics.integer_scale", 5, &HostSettings::integer_scale, 1},
        {"cyc.vsync", 0, &HostSettings::vsync, 0},
        {"audio.synthesis", 1, &HostSettings::synthesis, 1},
    };
    for (auto c : cases) {
        applied = 0;
        EXPECT_TRUE(host_menu_set_value(nullptr, item(c.key), c.value)) << c.key;
        EXPECT_EQ(settings.*c.field, c.want) << c.key << " " << c.value;
        EXPECT_EQ(applied, 1) << c.key;
    }
    applied = 0;
    settings.synthesis = 0;
    EXPECT_FALSE(host_menu_set_value(nullptr, item("audio.synthesis"), 2));
    EXPECT_EQ(settings.synthesis, 0);
    EXPECT_EQ(applied, 0);

    // Through the menu: the library's toast, then config.ini.
    settings.volume = 50;
    press("audio.volume", QUI_MENU_INPUT_RIGHT);
    EXPECT_EQ(settings.volume, 55);
    EXPECT_EQ(saved, 1);
    EXPECT_STREQ(menu->toast, "Saved");
    press("audio.synthesis", QUI_MENU_INPUT_RIGHT);
    EXPECT_EQ(settings.synthesis, 1);
    EXPECT_EQ(saved, 2);
}

// Without a sound device the Audio row reads off, what is in effect, while the setting
// keeps what the player chose; switching it on asks for the device again and, with
// none, stays off with the reason.
TEST_F(RuntimeMenu, WithoutASoundDeviceAudioReadsOff)
{
    settings.audio_enabled = 1;
    std::snprintf(host_audio_problem, sizeof host_audio_problem, "No sound device: none found");
    EXPECT_EQ(get("audio.enabled"), 0);
    saved = 0;
    EXPECT_FALSE(host_menu_set_value(nullptr, item("audio.enabled"), 1));
    EXPECT_EQ(std::string(menu->toast).rfind("No sound device: ", 0), 0u) << menu->toast;
    EXPECT_EQ(get("audio.enabled"), 0);
    EXPECT_EQ(settings.audio_enabled, 1);
    EXPECT_TRUE(host_menu_set_value(nullptr, item("audio.enabled"), 0));
    EXPECT_EQ(settings.audio_enabled, 0);
    host_audio_problem[0] = '\0';
    settings.audio_enabled = 1;
    EXPECT_EQ(get("audio.enabled"), 1);
}

TEST_F(RuntimeMenu, TheScalingFilterIsOneChoiceOverTwoFlags)
{
    settings.linear_filter = 1;
    settings.sharp_filter = 1;
    EXPECT_EQ(get("cyc.scaling_filter"), 2);
    host_menu_set_value(nullptr, item("cyc.scaling_filter"), 1);
    EXPECT_EQ(settings.linear_filter, 1);
    EXPECT_EQ(settings.sharp_filter, 0);
    EXPECT_EQ(get("cyc.scaling_filter"), 1);
    host_menu_set_value(nullptr, item("cyc.scaling_filter"), 0);
    EXPECT_EQ(get("cyc.scaling_filter"), 0);
}

TEST_F(RuntimeMenu, WindowScaleOnlyInAWindowAndBindingsNever)
{
    settings.fullscreen = 0;
    EXPECT_TRUE(host_menu_is_enabled(nullptr, item("display.window_scale")));
    for (int f : {1, 2}) {
        settings.fullscreen = f;
        EXPECT_FALSE(host_menu_is_enabled(nullptr, item("display.window_scale")));
        EXPECT_FALSE(qui_menu_row_enabled(menu, item("display.window_scale")));
    }
    EXPECT_FALSE(host_menu_is_enabled(nullptr, item("cyc.shortcut.2")));
    EXPECT_TRUE(host_menu_is_enabled(nullptr, item("cyc.states"))); // allowed when no check is given
}

TEST_F(RuntimeMenu, QuitNeedsTwoPressesWithinThreeSecondsOfOneOpening)
{
    struct {
        uint64_t at_ms;
        bool reopen_first;
        int quits;
        const char *toast;
    } presses[] = {
        {10000, false, 0, "Press again to quit"},
        {12999, false, 1, "Done"},          // second press inside 3000 ms
        {20000, false, 1, "Press again to quit"},
        {23000, false, 1, "Press again to quit"}, // 3000 ms later: asks again
        {23500, true, 1, "Press again to quit"},  // the menu closed and opened in between
        {24000, false, 2, "Done"},
    };
    for (auto p : presses) {
        if (p.reopen_first) {
            qui_menu_close(menu);
            qui_menu_open(menu);
        }
        now_ms = p.at_ms;
        press("cyc.quit", QUI_MENU_INPUT_ACCEPT);
        EXPECT_EQ(quits, p.quits) << p.at_ms;
        EXPECT_STREQ(menu->toast, p.toast) << p.at_ms;
    }
}

TEST_F(RuntimeMenu, ResumeClosesTheMenu)
{
    press("system.resume", QUI_MENU_INPUT_ACCEPT);
    EXPECT_FALSE(qui_menu_is_open(menu));
}

TEST_F(RuntimeMenu, ModsRowsFromTheProvider)
{
    QuarnModProvider p = {};
    p.feature_count = feature_count;
    p.feature_info = feature_info;
    p.option_info = option_info;
    p.option_choice = option_choice;
    build(&p);
    // Effects, its boolean, integer and two-choice options (the choiceless
    // one has no row), then Many and as many of its options as fit in 48.
    ASSERT_EQ(host_mod_row_count, 48);
    EXPECT_STREQ(host_mod_rows[0].label, "Effects");
    EXPECT_EQ(host_mod_rows[0].kind, -1);
    EXPECT_STREQ(host_mod_rows[1].option_id, "opt0");
    EXPECT_STREQ(host_mod_rows[2].option_id, "opt2");
    EXPECT_EQ(host_mod_rows[2].kind, 2);
    EXPECT_STREQ(host_mod_rows[3].option_id, "opt3");
    EXPECT_EQ(host_mod_rows[3].choice_count, 2);
    EXPECT_STREQ(host_mod_rows[4].label, "Many");
    EXPECT_STREQ(host_mod_rows[1].help, "Effects");
    const QuiMenuItem *integer = item("cyc.mod.2");
    ASSERT_NE(integer, nullptr);
    EXPECT_EQ(integer->kind, QUI_MENU_RANGE);
    EXPECT_EQ(integer->max, 10);
    EXPECT_EQ(integer->step, 1);
    EXPECT_EQ(get("cyc.mod.0"), 1);
    EXPECT_EQ(get("cyc.mod.1"), 1);
    EXPECT_EQ(get("cyc.mod.2"), 7);
    EXPECT_EQ(get("cyc.mod.3"), 0); // "blue" is not a choice: the first one shows
    // Without set or prepare slots a change is refused with the fallback text.
    EXPECT_FALSE(host_menu_set_value(nullptr, item("cyc.mod.1"), 0));
    EXPECT_STREQ(menu->toast, "The mod setting was not applied");
    EXPECT_FALSE(host_menu_set_value(nullptr, item("cyc.mod.3"), 5));
    std::vector<std::string> sections(menu->sections, menu->sections + menu->section_count);
    EXPECT_EQ(sections.back(), "Mods");
    EXPECT_EQ(host_menu_mod_row("cyc.mod.48"), nullptr);
    EXPECT_EQ(host_menu_mod_row("cyc.mod.x"), nullptr);
}

TEST_F(RuntimeMenu, AChangeTheSessionRefusesGoesBackWithItsWholeReason)
{
    QuarnModProvider p = {};
    p.feature_count = kept_count;
    p.feature_info = kept_info;
    p.option_info = kept_option;
    p.set_feature_enabled = kept_enable;
    p.set_option = kept_set;
    p.prepare_play = kept_prepare;
    p.last_error = kept_error;
    kept = KeptMod();
    build(&p);
    const std::string reason = "The selected ROM does not match this mod catalog target. (The selected image's "
                               "CRC-32 is 1a2b3c4d; the catalog expects 00000000.)";
    // Switching on and changing the option are both refused: each row reads its real value again.
    struct {
        const char *key;
        int wanted, before;
    } cases[] = {{"cyc.mod.0", 1, 0}, {"cyc.mod.1", 5, 2}};
    for (const auto &c : cases) {
        EXPECT_FALSE(host_menu_set_value(nullptr, item(c.key), c.wanted)) << c.key;
        EXPECT_EQ(get(c.key), c.before) << c.key;
        EXPECT_EQ(std::string(menu->toast), reason) << c.key;
    }
    EXPECT_FALSE(kept.enabled);
    EXPECT_EQ(kept.value, "2");
    // Once the session takes it, the change stays.
    kept.prepare_ok = true;
    EXPECT_TRUE(host_menu_set_value(nullptr, item("cyc.mod.0"), 1));
    EXPECT_EQ(get("cyc.mod.0"), 1);
    EXPECT_STREQ(menu->toast, "Mod setting applied");
}

// Through the menu's own input, a toast reads in the colour of its kind: a change taken
// as "Saved" does, a refusal as a problem, the Quit prompt in the menu's accent.
TEST_F(RuntimeMenu, ToastsReadInTheColourOfTheirKind)
{
    QuarnModProvider p = {};
    p.feature_count = kept_count;
    p.feature_info = kept_info;
    p.option_info = kept_option;
    p.set_feature_enabled = kept_enable;
    p.set_option = kept_set;
    p.prepare_play = kept_prepare;
    p.last_error = kept_error;
    kept = KeptMod();
    build(&p);
    struct {
        const char *key;
        int action;
        bool session_takes;
        const char *toast;
        int32_t tone;
    } cases[] = {
        {"cyc.mod.0", QUI_MENU_INPUT_RIGHT, false, nullptr, QUI_MENU_TONE_WARN},
        {"cyc.mod.0", QUI_MENU_INPUT_RIGHT, true, "Mod setting applied", QUI_MENU_TONE_GOOD},
        {"audio.volume", QUI_MENU_INPUT_RIGHT, true, "Saved", QUI_MENU_TONE_GOOD},
        {"cyc.quit", QUI_MENU_INPUT_ACCEPT, true, "Press again to quit", QUI_MENU_TONE_PLAIN},
    };
    settings.volume = 50;
    for (const auto &c : cases) {
        kept.prepare_ok = c.session_takes;
        press(c.key, c.action);
        if (c.toast)
            EXPECT_STREQ(menu->toast, c.toast) << c.key;
        else
            EXPECT_EQ(std::string(menu->toast).rfind("The selected ROM does not match", 0), 0u) << menu->toast;
        EXPECT_EQ(menu->toast_tone, c.tone) << c.key << ": " << menu->toast;
    }
}

// The real mod system: Monochrome on, and Palette in its exclusive group with a plugin
// this program lacks, so the session refuses it. The refusal leaves both as they were,
// in the menu and in state.toml.
TEST_F(RuntimeMenu, ARefusedChangeLeavesEveryFeatureOfItsGroupAsItWas)
{
    HostScratch dir;
    const std::string rom = dir.path("game.nes");
    host_write_file(rom, std::string("NES\x1a", 4) + std::string(12, '\0') + "the image");
    ASSERT_EQ(quarn_mods_open_catalog(dir.path("mods").c_str(), "vorthune-usa", "00000000"), 1)
        << quarn_mods_last_error();
    ASSERT_EQ(quarn_mods_key_to_image(rom.c_str()), 1) << quarn_mods_last_error();
    const std::string folder = dir.path("mods/packages/looks/1.0");
    std::filesystem::create_directories(folder);
    host_write_file(folder + "/manifest.toml",
                    std::string("format_version = 1\nid = \"looks\"\nversion = \"1.0\"\nname = \"Looks\"\n"
                                "[[target]]\ngame_id = \"vorthune-usa\"\nrom_crc32 = \"") +
                        quarn_mods_target_crc32() +
                        "\"\n[[feature]]\nid = \"mono\"\nname = \"Monochrome\"\nexclusive_group = \"tint\"\n"
                        "default_enabled = true\n[[feature]]\nid = \"palette\"\nname = \"Palette\"\n"
                        "exclusive_group = \"tint\"\n[[plugin]]\nfeature = \"palette\"\nid = \"test.nobody\"\n");
    const std::string crc = quarn_mods_target_crc32();
    ASSERT_EQ(quarn_mods_open_catalog(dir.path("mods").c_str(), "vorthune-usa", crc.c_str()), 1)
        << quarn_mods_last_error();
    ASSERT_EQ(quarn_mods_prepare_play(rom.c_str()), 1) << quarn_mods_last_error();
    const std::string state = host_read_file(dir.path("mods/state.toml"));
    ASSERT_NE(state.find("id = \"mono\"\nenabled = true"), std::string::npos) << state;

    const QuarnModProvider *p = quarn_mods_provider();
    ASSERT_NE(p, nullptr);
    host_menu_destroy();
    HostMenuContext c = {};
    c.settings = &settings;
    c.title = "demo";
    c.mods = p;
    c.rom_path = rom.c_str();
    menu = host_menu_create(&c);
    ASSERT_NE(menu, nullptr);
    // Each row names its package too, so rows of two packages can be told apart.
    EXPECT_STREQ(item("cyc.mod.0")->label, "Monochrome (Looks)");
    EXPECT_STREQ(item("cyc.mod.1")->label, "Palette (Looks)");
    ASSERT_EQ(get("cyc.mod.0"), 1);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(host_menu_set_value(nullptr, item("cyc.mod.1"), 1));
    ::testing::internal::GetCapturedStderr();
    // What is wrong and with which plugin, without PLAY's words for the launcher.
    EXPECT_STREQ(menu->toast, "Palette: The executable does not provide this trusted plugin. Plugin: test.nobody.");
    EXPECT_EQ(get("cyc.mod.0"), 1);
    EXPECT_EQ(get("cyc.mod.1"), 0);
    EXPECT_EQ(host_read_file(dir.path("mods/state.toml")), state);
    // And again: the second click is refused the same way, and Monochrome is still on.
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(host_menu_set_value(nullptr, item("cyc.mod.1"), 1));
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(get("cyc.mod.0"), 1);
    EXPECT_EQ(host_read_file(dir.path("mods/state.toml")), state);
    // Monochrome off is a change the session takes.
    EXPECT_TRUE(host_menu_set_value(nullptr, item("cyc.mod.0"), 0));
    EXPECT_EQ(get("cyc.mod.0"), 0);
    host_menu_destroy();
    menu = nullptr;
    quarn_mods_open_catalog(dir.path("none").c_str(), "vorthune-usa", "00000000");
}

// A catalog of one package for the image `rom`, keyed as the window keys it; the
// session is committed and its plugins started, as when the game runs.
void open_running_catalog(HostScratch &dir, const std::string &rom, const std::string &body)
{
    ASSERT_EQ(quarn_mods_open_catalog(dir.path("mods").c_str(), "vorthune-usa", "00000000"), 1)
        << quarn_mods_last_error();
    ASSERT_EQ(quarn_mods_key_to_image(rom.c_str()), 1) << quarn_mods_last_error();
    const std::string crc = quarn_mods_target_crc32();
    const std::string folder = dir.path("mods/packages/wide/1.0");
    std::filesystem::create_directories(folder);
    host_write_file(folder + "/manifest.toml",
                    "format_version = 1\nid = \"wide\"\nversion = \"1.0\"\nname = \"Wide\"\n[[target]]\n"
                    "game_id = \"vorthune-usa\"\nrom_crc32 = \"" + crc + "\"\n" + body);
    ASSERT_EQ(quarn_mods_open_catalog(dir.path("mods").c_str(), "vorthune-usa", crc.c_str()), 1)
        << quarn_mods_last_error();
    ASSERT_EQ(quarn_mods_prepare_play(rom.c_str()), 1) << quarn_mods_last_error();
    quarn_mods_start_plugins();
}

// An option of the feature "big" whose id is its label in lower case.
std::string integer_option(const std::string &label, const char *min, const char *max, const char *step,
                           const char *initial)
{
    std::string id = label;
    for (char &c : id)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return "[[option]]\nfeature = \"big\"\nid = \"" + id + "\"\nlabel = \"" + label +
           "\"\ntype = \"integer\"\nmin = " + min + "\nmax = " + max + "\nstep = " + step + "\ndefault = " +
           initial + "\n";
}

// A mod's integer option keeps its 64-bit range, value and step in the menu's rows:
// the value shows whole, + and - step it and the session takes it, and a step past the
// top of the grid or of the signed range stays where it is.
TEST_F(RuntimeMenu, ModIntegerRowsKeepSixtyFourBits)
{
    HostScratch dir;
    const std::string rom = dir.path("game.nes");
    host_write_file(rom, std::string("NES\x1a", 4) + std::string(12, '\0') + "the image");
    open_running_catalog(dir, rom,
                         "[[feature]]\nid = \"big\"\nname = \"Big\"\ndefault_enabled = true\n" +
                             integer_option("Huge", "0", "4000000000", "1000000000", "3000000000") +
                             integer_option("Whole", "-9223372036854775808", "9223372036854775807", "1",
                                            "9223372036854775807") +
                             integer_option("Quarters", "-9223372036854775808", "9223372036854775807",
                                            "4611686018427387904", "-9223372036854775808") +
                             integer_option("Ragged", "-9223372036854775808", "9223372036854775807", "10",
                                            "9223372036854775792"));
    if (HasFatalFailure())
        return;
    build(quarn_mods_provider());
    const struct {
        const char *row;
        int64_t min, max, step;
    } rows[] = {
        {"cyc.mod.1", 0, 4000000000, 1000000000},
        {"cyc.mod.2", INT64_MIN, INT64_MAX, 1},
        {"cyc.mod.3", INT64_MIN, int64_t(1) << 62, int64_t(1) << 62}, // min + 3 steps
        {"cyc.mod.4", INT64_MIN, INT64_MAX - 5, 10}, // the top of its grid
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.row);
        ASSERT_NE(item(r.row), nullptr);
        EXPECT_EQ(item(r.row)->kind, QUI_MENU_RANGE);
        EXPECT_EQ(item(r.row)->min, r.min);
        EXPECT_EQ(item(r.row)->max, r.max);
        EXPECT_EQ(item(r.row)->step, r.step);
    }
    char shown[64];
    qui_menu_value_text(menu, item("cyc.mod.1"), shown, sizeof shown);
    EXPECT_STREQ(shown, "3000000000");

    const char *unchanged = "(unchanged)";
    const struct {
        const char *row;
        int action;
        int64_t want;
        const char *text;
        const char *toast;
        const char *stored; // in state.toml after the press, or null
    } presses[] = {
        {"cyc.mod.1", QUI_MENU_INPUT_RIGHT, 4000000000, "4000000000", "Mod setting applied", "huge = \"4000000000\""},
        {"cyc.mod.1", QUI_MENU_INPUT_RIGHT, 4000000000, "4000000000", unchanged, nullptr},
        {"cyc.mod.1", QUI_MENU_INPUT_LEFT, 3000000000, "3000000000", "Mod setting applied", "huge = \"3000000000\""},
        {"cyc.mod.2", QUI_MENU_INPUT_RIGHT, INT64_MAX, "9223372036854775807", unchanged, nullptr},
        {"cyc.mod.2", QUI_MENU_INPUT_LEFT, INT64_MAX - 1, "9223372036854775806", "Mod setting applied",
         "whole = \"9223372036854775806\""},
        {"cyc.mod.3", QUI_MENU_INPUT_LEFT, INT64_MIN, "-9223372036854775808", unchanged, nullptr},
        {"cyc.mod.3", QUI_MENU_INPUT_RIGHT, -(int64_t(1) << 62), "-4611686018427387904", "Mod setting applied",
         "quarters = \"-4611686018427387904\""},
        {"cyc.mod.4", QUI_MENU_INPUT_RIGHT, INT64_MAX - 5, "9223372036854775802", "Mod setting applied",
         "ragged = \"9223372036854775802\""},
        // Ten more would pass the signed range and the grid's top: nothing is asked.
        {"cyc.mod.4", QUI_MENU_INPUT_RIGHT, INT64_MAX - 5, "9223372036854775802", unchanged, nullptr},
    };
    for (const auto &k : presses) {
        SCOPED_TRACE(std::string(k.row) + (k.action == QUI_MENU_INPUT_RIGHT ? " +" : " -"));
        qui_menu_toast(menu, unchanged);
        press(k.row, k.action);
        EXPECT_EQ(get(k.row), k.want);
        qui_menu_value_text(menu, item(k.row), shown, sizeof shown);
        EXPECT_STREQ(shown, k.text);
        EXPECT_STREQ(menu->toast, k.toast);
        if (k.stored) {
            const std::string state = host_read_file(dir.path("mods/state.toml"));
            EXPECT_NE(state.find(k.stored), std::string::npos) << state;
        }
    }
    host_menu_destroy();
    menu = nullptr;
    quarn_mods_open_catalog(dir.path("none").c_str(), "vorthune-usa", "00000000");
}

void count_pinned_start() {}

// The menu shows a fixed feature's option rows disabled; a change asked for all the
// same (the row's own set path) is refused by the mod system with the option's name,
// and nothing of it reaches state.toml.
TEST_F(RuntimeMenu, AFixedFeaturesOptionIsRefusedWhateverAsksForIt)
{
    HostScratch dir;
    const std::string rom = dir.path("game.nes");
    host_write_file(rom, std::string("NES\x1a", 4) + std::string(12, '\0') + "the image");
    ASSERT_EQ(quarn_mods_register_plugin("test.pinned", count_pinned_start), 1);
    open_running_catalog(dir, rom,
                         "[[feature]]\nid = \"big\"\nname = \"Big\"\ndefault_enabled = true\n"
                         "[[plugin]]\nfeature = \"big\"\nid = \"test.pinned\"\n" +
                             integer_option("Huge", "0", "4000000000", "1000000000", "3000000000"));
    if (HasFatalFailure())
        return;
    ASSERT_EQ(quarn_mods_feature_pinned("wide", "big"), 1);
    const std::string state = host_read_file(dir.path("mods/state.toml"));
    build(quarn_mods_provider());
    EXPECT_FALSE(host_menu_is_enabled(nullptr, item("cyc.mod.1")));
    EXPECT_FALSE(host_menu_set_value(nullptr, item("cyc.mod.1"), 4000000000));
    EXPECT_STREQ(menu->toast,
                 "Huge cannot change while the game runs. Change it in the launcher, then restart the game.");
    EXPECT_EQ(get("cyc.mod.1"), 3000000000);
    EXPECT_EQ(host_read_file(dir.path("mods/state.toml")), state);
    host_menu_destroy();
    menu = nullptr;
    quarn_mods_open_catalog(dir.path("none").c_str(), "vorthune-usa", "00000000");
}

void count_logger_start() {}

// A switch that would switch another feature is judged as that feature's change too:
// one the running game holds fixed (its plugin runs) refuses it, whether the other
// would go off as a dependant or as the switch's group partner. A cascade the session
// takes is applied and named in the toast.
TEST_F(RuntimeMenu, ASwitchThatSwitchesAFixedFeatureIsRefusedAndCascadesAreNamed)
{
    HostScratch dir;
    const std::string rom = dir.path("game.nes");
    host_write_file(rom, std::string("NES\x1a", 4) + std::string(12, '\0') + "the image");
    ASSERT_EQ(quarn_mods_register_plugin("test.logger", count_logger_start), 1);
    ASSERT_EQ(quarn_mods_open_catalog(dir.path("mods").c_str(), "vorthune-usa", "00000000"), 1)
        << quarn_mods_last_error();
    ASSERT_EQ(quarn_mods_key_to_image(rom.c_str()), 1) << quarn_mods_last_error();
    const std::string crc = quarn_mods_target_crc32();
    const std::string folder = dir.path("mods/packages/logs/1.0");
    std::filesystem::create_directories(folder);
    host_write_file(folder + "/manifest.toml",
                    "format_version = 1\nid = \"logs\"\nversion = \"1.0\"\nname = \"Logs\"\n[[target]]\n"
                    "game_id = \"vorthune-usa\"\nrom_crc32 = \"" + crc + "\"\n"
                    "[[feature]]\nid = \"base\"\nname = \"Base\"\ndefault_enabled = true\n"
                    "[[feature]]\nid = \"logging\"\nname = \"Session logging\"\ndefault_enabled = true\n"
                    "requires = [\"logs/base\"]\nexclusive_group = \"lamp\"\n"
                    "[[plugin]]\nfeature = \"logging\"\nid = \"test.logger\"\n"
                    "[[feature]]\nid = \"torch\"\nname = \"Torch\"\nexclusive_group = \"lamp\"\n"
                    "[[feature]]\nid = \"helper\"\nname = \"Helper\"\n"
                    "[[feature]]\nid = \"extra\"\nname = \"Extra\"\nrequires = [\"logs/helper\"]\n");
    ASSERT_EQ(quarn_mods_open_catalog(dir.path("mods").c_str(), "vorthune-usa", crc.c_str()), 1)
        << quarn_mods_last_error();
    ASSERT_EQ(quarn_mods_prepare_play(rom.c_str()), 1) << quarn_mods_last_error();
    quarn_mods_start_plugins(); // the game runs with Session logging
    ASSERT_EQ(quarn_mods_feature_pinned("logs", "logging"), 1);
    const std::string state = host_read_file(dir.path("mods/state.toml"));

    host_menu_destroy();
    HostMenuContext c = {};
    c.settings = &settings;
    c.title = "demo";
    c.mods = quarn_mods_provider();
    c.rom_path = rom.c_str();
    menu = host_menu_create(&c);
    ASSERT_NE(menu, nullptr);
    const struct {
        const char *row;
        int value;
        bool taken;
        const char *toast;
    } cases[] = {
        {"cyc.mod.0", 0, false,
         "Switching off Base would also switch off Session logging. Change this mod in the launcher, then restart "
         "the game."},
        {"cyc.mod.2", 1, false,
         "Switching on Torch would also switch off Session logging. Change this mod in the launcher, then restart "
         "the game."},
        {"cyc.mod.4", 1, true, "Mod setting applied. Switching on Extra also switched on Helper."},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.row);
        const int before = get(k.row);
        EXPECT_EQ(host_menu_set_value(nullptr, item(k.row), k.value), k.taken);
        EXPECT_STREQ(menu->toast, k.toast);
        EXPECT_EQ(get(k.row), k.taken ? k.value : before);
        EXPECT_EQ(get("cyc.mod.1"), 1); // Session logging stays on
        if (!k.taken) {
            EXPECT_EQ(host_read_file(dir.path("mods/state.toml")), state);
        }
    }
    EXPECT_EQ(get("cyc.mod.3"), 1); // Helper came with Extra
    host_menu_destroy();
    menu = nullptr;
    quarn_mods_open_catalog(dir.path("none").c_str(), "vorthune-usa", "00000000");
}

} // namespace

namespace {

// A value in state.toml that its option refuses, with the feature off: the row says so
// (the value as stored, why, in the launcher's words) and takes a value, while the
// feature and the one that requires it are refused with the feature, the value and the
// range named. A step from the refused value lands on the option's grid.
TEST_F(RuntimeMenu, ARefusedStoredValueIsShownAndTakesANewValueWithItsFeatureOff)
{
    const struct {
        const char *stored, *step;
        int action;
        const char *why, *toast, *now;
    } cases[] = {
        {"9", "1", QUI_MENU_INPUT_LEFT, "the option takes 0 to 4", "range 0 to 4", "4"},
        {"9", "1", QUI_MENU_INPUT_RIGHT, "the option takes 0 to 4", "range 0 to 4", "4"},
        {"3", "2", QUI_MENU_INPUT_LEFT, "the option takes 0 to 4 in steps of 2", "range 0 to 4 in steps of 2", "0"},
        {"3", "2", QUI_MENU_INPUT_RIGHT, "the option takes 0 to 4 in steps of 2", "range 0 to 4 in steps of 2", "4"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.stored) + " step " + c.step + (c.action == QUI_MENU_INPUT_LEFT ? " left" : " right"));
        HostScratch dir;
        const std::string rom = dir.path("game.nes");
        host_write_file(rom, std::string("NES\x1a", 4) + std::string(12, '\0') + "the image");
        ASSERT_EQ(quarn_mods_open_catalog(dir.path("mods").c_str(), "vorthune-usa", "00000000"), 1);
        ASSERT_EQ(quarn_mods_key_to_image(rom.c_str()), 1) << quarn_mods_last_error();
        const std::string crc = quarn_mods_target_crc32();
        const std::string folder = dir.path("mods/packages/looks/1.0");
        std::filesystem::create_directories(folder);
        host_write_file(folder + "/manifest.toml",
                        "format_version = 1\nid = \"looks\"\nversion = \"1.0\"\nname = \"Looks\"\n[[target]]\n"
                        "game_id = \"vorthune-usa\"\nrom_crc32 = \"" + crc + "\"\n"
                        "[[feature]]\nid = \"palette\"\nname = \"Palette\"\n"
                        "[[feature]]\nid = \"glow\"\nname = \"Warm glow\"\nrequires = [\"looks/palette\"]\n"
                        "[[option]]\nfeature = \"palette\"\nid = \"warmth\"\nlabel = \"Warmth\"\ntype = \"integer\"\n"
                        "default = 2\nmin = 0\nmax = 4\nstep = " + c.step + "\n");
        const std::string state = std::string("format_version = 1\n\n[[feature]]\npackage_id = \"looks\"\nid = "
                                              "\"palette\"\nenabled = false\n\n[feature.values]\nwarmth = \"") +
                                  c.stored + "\"\n";
        host_write_file(dir.path("mods/state.toml"), state);
        ASSERT_EQ(quarn_mods_open_catalog(dir.path("mods").c_str(), "vorthune-usa", crc.c_str()), 1)
            << quarn_mods_last_error();
        host_menu_destroy();
        HostMenuContext ctx = {};
        ctx.settings = &settings;
        ctx.title = "demo";
        ctx.mods = quarn_mods_provider();
        ctx.rom_path = rom.c_str();
        menu = host_menu_create(&ctx);
        ASSERT_NE(menu, nullptr);
        ASSERT_STREQ(item("cyc.mod.0")->label, "Palette (Looks)");
        ASSERT_STREQ(item("cyc.mod.1")->label, "Warmth");
        ASSERT_STREQ(item("cyc.mod.2")->label, "Warm glow (Looks)");

        // The row as it is stored, why, and open to a new value with Palette off.
        char value[QUI_MENU_TEXT_SIZE], why[QUI_MENU_NOTICE_BODY_SIZE];
        ASSERT_TRUE(qui_menu_item_refusal(menu, item("cyc.mod.1"), value, sizeof value, why, sizeof why));
        EXPECT_STREQ(value, c.stored);
        EXPECT_EQ(std::string(why), std::string("Palette: The saved value \"") + c.stored + "\" is refused: " + c.why +
                                        ". Set a value to replace it.");
        qui_menu_value_text(menu, item("cyc.mod.1"), value, sizeof value);
        EXPECT_STREQ(value, c.stored);
        EXPECT_TRUE(qui_menu_row_enabled(menu, item("cyc.mod.1")));
        EXPECT_FALSE(qui_menu_item_refusal(menu, item("cyc.mod.0"), nullptr, 0, nullptr, 0));

        // Palette on, or Warm glow that requires it: refused, with what and why.
        const std::string refused = std::string("Palette's Warmth is \"") + c.stored + "\", outside its allowed " +
                                    c.toast;
        for (const char *key : {"cyc.mod.0", "cyc.mod.2"}) {
            SCOPED_TRACE(key);
            ::testing::internal::CaptureStderr();
            press(key, QUI_MENU_INPUT_ACCEPT);
            ::testing::internal::GetCapturedStderr();
            EXPECT_EQ(std::string(menu->toast), refused);
            EXPECT_EQ(get("cyc.mod.0"), 0);
            EXPECT_EQ(get("cyc.mod.2"), 0);
            EXPECT_EQ(host_read_file(dir.path("mods/state.toml")), state);
        }

        // A step from the stored value sets one the option takes; the mark goes, and the
        // row follows Palette again.
        press("cyc.mod.1", c.action);
        EXPECT_STREQ(menu->toast, "Mod setting applied");
        EXPECT_EQ(get("cyc.mod.1"), std::atoi(c.now));
        EXPECT_NE(host_read_file(dir.path("mods/state.toml")).find(std::string("warmth = \"") + c.now + "\""),
                  std::string::npos)
            << host_read_file(dir.path("mods/state.toml"));
        EXPECT_FALSE(qui_menu_item_refusal(menu, item("cyc.mod.1"), nullptr, 0, nullptr, 0));
        EXPECT_FALSE(qui_menu_row_enabled(menu, item("cyc.mod.1")));
        press("cyc.mod.0", QUI_MENU_INPUT_ACCEPT);
        EXPECT_EQ(get("cyc.mod.0"), 1) << menu->toast;
        EXPECT_TRUE(qui_menu_row_enabled(menu, item("cyc.mod.1")));
        host_menu_destroy();
        menu = nullptr;
        quarn_mods_open_catalog(dir.path("none").c_str(), "vorthune-usa", "00000000");
    }
}

} // namespace
