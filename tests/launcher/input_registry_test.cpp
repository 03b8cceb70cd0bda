// Bindings kept in files: the host configuration's [KeyMap] and SNES sections, the
// registry's NES descriptor and the labels built from the keybinds file.
#include "launcher/input/input.h"
#include "launcher_harness.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <string>

namespace {

// Checks how bindings in ini files turn into labels and key codes on the model, and how changes
// are written back with the other lines left alone. The HostConfig fixture loads a model that uses
// the host settings, while the NES keybinds test turns those off before it builds one. A test
// usually writes a file, has it read, changes a binding and compares the label or the whole text.
// The SNES map functions take a player number but no path, so they rely on the file the fixture
// set up beforehand. Some functions count players from 0 and others from 1.
class HostConfig : public qui_test::ModelTest {
protected:
    void SetUp() override
    {
        m = init();
        qui_binds_load(m, host.config_ini.c_str(), host.path("keybinds.ini").c_str());
    }
    // Reads the file from disk at each call, so the tests see what was really written and not the
    // model's copy.
    std::string config() const { return qui_test::Host::read_text(host.config_ini); }
    QuiModel *m = nullptr;
};

TEST_F(HostConfig, NesOnTheHostSettingsHasNoDescriptorAndWritesNoKeybindsFile)
{
    EXPECT_EQ(qui_binds_lookup(m, nullptr), nullptr);
    // With no descriptor, no player number is valid and the hash is 0, so these can be called
    // without asking qui_binds_lookup first.
    EXPECT_EQ(qui_binds_player_valid(m, 1), 0);
    EXPECT_EQ(qui_binds_keys_hash(m, 1), 0u);
    EXPECT_FALSE(std::filesystem::exists(host.path("keybinds.ini")));
    // The Zapper flags come from the settings block (+1 on, -1 off, 0 unset reads on).
    host.live.zapper_mouse = -1;
    host.live.zapper_crosshair = 0;
    QuiModel *again = init();
    // The keybinds path may be null here, because the flags come from host.live.
    qui_binds_load(again, host.config_ini.c_str(), nullptr);
    EXPECT_FALSE(again->zapper_mouse);
    EXPECT_TRUE(again->zapper_crosshair);
    // Labels of the NES players stay as the model made them: the pages draw the codes.
    char before[32];
    // The label is copied, as comparing the array with itself after the refresh would prove
    // nothing.
    std::memcpy(before, again->key_labels[0][0], sizeof before);
    qui_binds_refresh(again);
    EXPECT_STREQ(again->key_labels[0][0], before);
}

TEST_F(HostConfig, KeyMapLabelsAndWrites)
{
    EXPECT_STREQ(m->shortcut_labels[0], "Alt+Return");
    // An empty label is not the same as "(unbound)", which marks a shortcut that was set to None.
    EXPECT_STREQ(m->shortcut_labels[5], "");
    EXPECT_STREQ(m->shortcut_labels[20], "PrintScreen");
    // The section name differs in letter case, one Reset line is commented out and Pause has
    // leading spaces and a trailing comment. The reader must take Ctrl+T for Reset and Shift+Q for
    // Pause, and pass over the unknown name.
    host.write_text("config.ini", "[Display]\nWindowScale = 3\n\n[keymap]\n# Reset = F1\nturbo = None\n"
                                  "  Pause = Shift+Q # mine\nReset = Ctrl+T\nUnknown = X\n");
    qui_binds_read_keymap(m);
    EXPECT_STREQ(m->shortcut_labels[4], "(unbound)");
    EXPECT_STREQ(m->shortcut_labels[2], "Shift+Q");
    EXPECT_STREQ(m->shortcut_labels[1], "Ctrl+T");
    // PauseDimmed is not in the file, so shortcut 3 keeps its default.
    EXPECT_STREQ(m->shortcut_labels[3], "P");

    // Left and right modifiers are not told apart in the label: left Ctrl with right Shift gives
    // "Ctrl+Shift+R".
    qui_binds_set_shortcut_key(m, 3, SDLK_r, KMOD_LCTRL | KMOD_RSHIFT);
    EXPECT_STREQ(m->shortcut_labels[3], "Ctrl+Shift+R");
    // Key 0 removes the binding, which the label shows as "(unbound)" and the file as None.
    qui_binds_set_shortcut_key(m, 0, 0, 0);
    EXPECT_STREQ(m->shortcut_labels[0], "(unbound)");
    qui_binds_set_shortcut_key(m, 21, SDLK_a, 0); // no such shortcut
    // The old lines stay as they were, comments and spacing included. The two new keys follow them
    // in the order they were set, and index 21 adds nothing.
    EXPECT_EQ(config(), "[Display]\nWindowScale = 3\n\n[keymap]\n# Reset = F1\nturbo = None\n"
                        "  Pause = Shift+Q # mine\nReset = Ctrl+T\nUnknown = X\nPauseDimmed = Ctrl+Shift+R\n"
                        "Fullscreen = None\n");

    // The assist keys belong to the PlayStation consoles only.
    qui_binds_set_assist_key(m, 0, 60);
    EXPECT_EQ(config().find("Rewind"), std::string::npos);
}

TEST_F(HostConfig, PlayStationAssistKeys)
{
    // SetUp has already built a default model, so the config is made again for the PlayStation and
    // a second model is built from it.
    host.configure();
    qui_platform_preset("psx", &host.config);
    host.config.host_config_path = host.config_ini.c_str();
    host.config.shortcut_count = 4;
    host.write_text("config.ini", "[KeyMap]\nRewind = Ctrl+F8\nTurbo = Q\n");
    QuiModel *ps = init();
    ASSERT_STREQ(ps->console->id, "psx");
    qui_binds_load(ps, host.config_ini.c_str(), host.path("keybinds.ini").c_str());
    EXPECT_EQ(ps->settings.shortcut_keys[0], 0); // a combination is not one key
    EXPECT_STREQ(ps->shortcut_labels[14], "Ctrl+F8");
    // SaveStateMenu is not in the file, so key 1 keeps its default of 64. These settings hold SDL
    // scancodes, as the check for Q shows.
    EXPECT_EQ(ps->settings.shortcut_keys[1], 64);
    EXPECT_EQ(ps->settings.shortcut_keys[2], int(SDL_SCANCODE_Q));
    EXPECT_EQ(ps->shortcut_default_keys[3], 66);
    qui_binds_set_assist_key(ps, 1, int(SDL_SCANCODE_F6));
    qui_binds_set_assist_key(ps, 3, 0);
    EXPECT_EQ(ps->settings.shortcut_keys[1], int(SDL_SCANCODE_F6));
    // The Rewind combination survives in the file although its setting reads 0. Clearing key 3
    // writes None.
    EXPECT_EQ(config(), "[KeyMap]\nRewind = Ctrl+F8\nTurbo = Q\nSaveStateMenu = F6\nTurboToggle = None\n");
}

TEST_F(HostConfig, SnesGamepadMapAndDevices)
{
    // The five pieces fill positions 0 to 4, without the spaces around them and the trailing
    // comment. Position 5 has Start as its default, so Start shows up twice.
    host.write_text("config.ini", "[GamepadMap]\nControlsP2 = A, B ,X,Y, Start # five\n");
    char names[QUI_SNES_MAP_BUTTONS][48];
    qui_binds_snes_read_map(1, names);
    EXPECT_STREQ(names[1], "B");
    EXPECT_STREQ(names[4], "Start");
    EXPECT_STREQ(names[5], "Start"); // positions after the last piece keep their defaults
    EXPECT_STREQ(names[11], "Rb");
    qui_binds_snes_read_map(0, names);
    EXPECT_STREQ(names[0], "DpadUp");
    EXPECT_STREQ(qui_binds_snes_map_key(0), "Controls");
    EXPECT_STREQ(qui_binds_snes_map_key(7), "ControlsP8");
    // Index 7 gives the last player's key, and an index beyond it falls back to the first
    // player's.
    EXPECT_STREQ(qui_binds_snes_map_key(9), "Controls");

    // Display button 10 is Start, map position 5.
    EXPECT_EQ(qui_binds_snes_set_button(m, 0, 10, 2, 5, 1), 1);
    qui_binds_snes_read_map(0, names);
    EXPECT_STREQ(names[5], "R2");
    EXPECT_STREQ(m->pad_labels[0][10], "R2");
    // Each refusal returns 0. Kind 2 with number 5 was accepted with sign 1 but is not with -1,
    // and number 0 is not accepted either. Button 12 and player 8 lie just past the ends of their
    // ranges.
    EXPECT_EQ(qui_binds_snes_set_button(m, 0, 10, 2, 5, -1), 0);
    EXPECT_EQ(qui_binds_snes_set_button(m, 0, 10, 2, 0, 1), 0);
    EXPECT_EQ(qui_binds_snes_set_button(m, 0, 12, 1, 0, 0), 0);
    EXPECT_EQ(qui_binds_snes_set_button(m, 8, 0, 1, 0, 0), 0);
    EXPECT_EQ(qui_binds_snes_set_button(m, 0, 4, 1, 15, 0), 0);
    EXPECT_EQ(qui_binds_snes_set_button(m, 0, 4, 1, 9, 0), 1);
    // This call lists the names in display order, while qui_binds_snes_read_map uses file order.
    // R2, at map position 5, is therefore at index 10 here.
    qui_binds_snes_player_names(0, names);
    EXPECT_STREQ(names[4], "Lb");
    EXPECT_STREQ(names[10], "R2");

    host.write_text("config.ini", "[controller.ABC]\n; note\nName = My Pad\nDeadzone = 250\n");
    char value[64];
    // The key is found whatever its letter case, and the space inside the value is kept. A key
    // that is not in the section returns 0.
    EXPECT_EQ(qui_binds_snes_device_value("ABC", "name", value, sizeof value), 1);
    EXPECT_STREQ(value, "My Pad");
    EXPECT_EQ(qui_binds_snes_device_value("ABC", "Controls", value, sizeof value), 0);
}

// Derives straight from ModelTest, because HostConfig::SetUp would build and load a model before
// the test could turn the host settings off.
class NesKeybindsLabels : public qui_test::ModelTest {};

TEST_F(NesKeybindsLabels, WithoutHostSettingsTheKeybindsFileIsTheSource)
{
    // Has to come before init(), which builds the model from this config.
    host.config.host_shortcuts = 0;
    QuiModel *m = init();
    std::string keybinds = host.path("keybinds.ini");
    // The file names one key per section. What it leaves out falls back to defaults, such as Z for
    // the first player's button 4.
    host.write_text("keybinds.ini", "[player2]\nup = I\n[zapper]\nmouse = false\n[camera]\nlook_up = F2\n");
    qui_binds_load(m, host.config_ini.c_str(), keybinds.c_str());
    const char *file = nullptr;
    const QuiBindDescriptor *d = qui_binds_lookup(m, &file);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(file, keybinds.c_str());
    EXPECT_EQ(d->players, 4);
    EXPECT_EQ(d->buttons, 8);
    EXPECT_STREQ(d->button_names[7], "select");
    EXPECT_EQ(d->default_key(d, 1, 7, 0), 229);
    // Players count from 1 here, so 4 is the last valid one, while default_key and key_labels
    // count from 0.
    EXPECT_EQ(qui_binds_player_valid(m, 4), 1);
    EXPECT_EQ(qui_binds_player_valid(m, 5), 0);
    EXPECT_FALSE(m->zapper_mouse);
    EXPECT_TRUE(m->zapper_crosshair);
    EXPECT_STREQ(m->key_labels[1][0], "I");
    EXPECT_STREQ(m->key_labels[0][4], "Z");
    EXPECT_STREQ(m->key_labels[2][0], "(unbound)");
    EXPECT_STREQ(m->nes_hotkey_labels[0], "F2");
    EXPECT_STREQ(m->nes_hotkey_labels[11], "Keypad 0");

    uint32_t before = qui_binds_keys_hash(m, 2);
    // This writes to the file by its path, so the new hash shows that the hash follows the file.
    // Index 1 here and player 2 in the hash are the same player.
    qui_binds_nes_set_key(file, 1, 0, int(SDL_SCANCODE_O));
    EXPECT_NE(qui_binds_keys_hash(m, 2), before);
    EXPECT_EQ(qui_binds_keys_hash(m, 9), 0u);

    qui_binds_nes_set_hotkey(m, 3, int(SDL_SCANCODE_H));
    EXPECT_STREQ(m->nes_hotkey_labels[3], "H");
    qui_binds_nes_reset_hotkeys(m);
    EXPECT_STREQ(m->nes_hotkey_labels[0], "Keypad 8");
    // The reset writes the defaults out as lines of their own, so they can be found in the file.
    EXPECT_NE(qui_test::Host::read_text(keybinds).find("look_right = Keypad 6"), std::string::npos);
}

TEST(ButtonNames, ProfileKeysFromButtonLabels)
{
    QuiButtonInfo buttons[3] = {{"L/R Shoulder", 0}, {"", 1}, {"A Thirty Character Label Here!", 2}};
    QuiConsoleDescriptor d{};
    d.buttons = buttons;
    d.button_count = 3;
    QuiBindNameCache cache{};
    // Labels become lower case with other characters turned into underscores, cut to 23
    // characters. An empty label gives "button" and its index, and so does an index past
    // button_count, such as 31.
    const char *const *names = qui_binds_button_names(&cache, &d);
    EXPECT_STREQ(names[0], "l_r_shoulder");
    EXPECT_STREQ(names[1], "button1");
    EXPECT_STREQ(names[2], "a_thirty_character_labe");
    EXPECT_STREQ(names[31], "button31");
    buttons[0].label = "Changed";
    EXPECT_STREQ(qui_binds_button_names(&cache, &d)[0], "l_r_shoulder"); // made once per descriptor
}

TEST_F(HostConfig, ProfilesHaveNothingToImportIntoOnTheHostSettings)
{
    // The import needs a descriptor to match the names against, and on the host settings there is
    // none.
    std::string profile = host.write_text("p.ini", "[keyboard]\nup = W\n");
    EXPECT_EQ(qui_binds_import_profile(m, 1, profile.c_str()), 0);
}

TEST(ConsoleTests, NamesComparedAsTheRegistryDoes)
{
    EXPECT_EQ(qui_text_equal_nocase("KeyMap", 6, "keymap"), 1);
    // The length cuts the first text to "Key", which is a prefix of "keymap" but not equal to it.
    EXPECT_EQ(qui_text_equal_nocase("KeyMap", 3, "keymap"), 0);
    EXPECT_EQ(qui_text_equal_nocase("Key", 3, "KEY"), 1);
    EXPECT_EQ(qui_console_is_playstation(nullptr), 0);
}

} // namespace
