// Binding edits and gamepad assignment per console, through a launcher model whose host
// keeps its bindings in the console's own files (written in the harness's folder).
#include "launcher/input/input.h"
#include "launcher_harness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Drives binding edits through a model and checks them in the model's labels and settings, the
// console's store functions and the text of its files. console() comes first: it fills the host
// config, makes the model and loads the bindings, and calling it again plays a second launcher
// visit or switches consoles. Edit calls that take the model count players from 1, while the
// model's arrays and the genesis and psx stores count from 0.
class BindingEdits : public qui_test::ModelTest {
protected:
    // The preset goes in before the overrides, because the fields set after it have to win. The
    // config keeps only a pointer to the path, so the string lives in the fixture member and not
    // in a local.
    QuiModel *console(const char *id, const char *keybinds_name)
    {
        host.configure();
        qui_platform_preset(id, &host.config);
        // With 0 the edits go to the console's own files; HostSettingsCodes sets 1 to keep them in
        // the settings as codes.
        host.config.host_shortcuts = 0;
        host.config.players = 4;
        keybinds = host.path(keybinds_name);
        host.config.keybinds_path = keybinds.c_str();
        QuiModel *m = init();
        testing::internal::CaptureStdout();
        qui_binds_load(m, host.config_ini.c_str(), keybinds.c_str());
        testing::internal::GetCapturedStdout();
        return m;
    }
    // p counts from 0. Source 2 marks a gamepad player, and an empty guid means that no device is
    // chosen yet; a guid too long for the field is cut.
    void gamepad(QuiModel *m, int p, const char *guid)
    {
        m->settings.player_source[p] = 2;
        std::snprintf(m->settings.pad_guid[p], sizeof m->settings.pad_guid[p], "%s", guid);
    }
    std::string text(const char *name) { return qui_test::Host::read_text(host.path(name)); }
    std::string keybinds;
};

TEST_F(BindingEdits, HostSettingsCodes)
{
    host.configure();
    qui_platform_preset("wii", &host.config);
    host.config.host_shortcuts = 1;
    QuiModel *m = init();
    ASSERT_TRUE(qui_binds_uses_host_settings(m));
    // Kind 1 is a button, coded as its number plus one, so 31 gives 32 and 0 can stand for
    // unbound. Kind 2 is an axis: 3 gives 106 and 107, which fits 100 + 2 * 3 plus one for the
    // positive side.
    struct Case {
        int kind, number, direction, code;
    } cases[] = {{2, 3, 1, 107}, {2, 3, -1, 106}, {1, 31, 0, 32}, {0, 0, 0, 0}};
    for (const Case &c : cases) {
        qui_binds_set_pad_binding(m, 1, 2, c.kind, c.number, c.direction);
        EXPECT_EQ(m->settings.pad_codes[0][2], c.code);
    }
    // 55 marks the entry, so a single check after the four calls shows that none of them wrote to
    // it; player 9 is out of range as well.
    m->settings.pad_codes[0][2] = 55;
    qui_binds_set_pad_binding(m, 1, 2, 2, 3, 0);
    qui_binds_set_pad_binding(m, 1, 2, 1, 32, 0);
    qui_binds_set_pad_binding(m, 1, 2, 2, 6, 1);
    qui_binds_set_pad_binding(m, 9, 2, 1, 1, 0);
    EXPECT_EQ(m->settings.pad_codes[0][2], 55) << "direction 0, button 32 and axis 6 are ignored";
    qui_binds_set_key(m, 1, 0, 518);
    qui_binds_set_key(m, 1, 0, 44);
    EXPECT_EQ(m->settings.key_codes[0][0], 44);
}

TEST_F(BindingEdits, GenesisAndGameBoyLimits)
{
    QuiModel *m = console("genesis", "settings.ini");
    qui_binds_set_key(m, 2, 6, 9);
    EXPECT_EQ(qui_genesis_key(keybinds.c_str(), 1, 6), 9);
    EXPECT_STREQ(m->key_labels[1][6], "F");
    EXPECT_TRUE(text("settings.ini").find("[input.p2]\n") != std::string::npos);
    // Player 7 has no bindings here: both calls must pass without adding an [input.p7] section,
    // which the last check before the switch to gb confirms.
    qui_binds_set_key(m, 7, 0, 9);
    qui_binds_set_pad_binding(m, 7, 0, 1, 2, 0);
    qui_binds_set_pad_binding(m, 1, 4, 2, 4, -1);
    EXPECT_STREQ(m->pad_labels[0][4], "lefttrigger-");
    qui_binds_reset_player(m, 2);
    EXPECT_EQ(qui_genesis_key(keybinds.c_str(), 1, 6), 54);
    EXPECT_EQ(text("settings.ini").find("[input.p7]"), std::string::npos);

    m = console("gb", "runtime_prefs.ini");
    qui_binds_set_key(m, 2, 0, 9);
    qui_binds_set_key(m, 1, 0, 9);
    // This store has no player argument: 0, 0 is the first slot of up.
    EXPECT_EQ(qui_gb_key(keybinds.c_str(), 0, 0), 9);
    EXPECT_STREQ(m->key_labels[0][0], "F");
    qui_binds_set_key_slot(m, 1, 0, 1, 10);
    EXPECT_STREQ(m->key_labels_alt[0][0], "G");
    EXPECT_NE(text("runtime_prefs.ini").find("keyboard.up.1=key:10\n"), std::string::npos);
    qui_binds_reset_player(m, 1);
    EXPECT_EQ(qui_gb_key(keybinds.c_str(), 0, 0), 82);
}

TEST_F(BindingEdits, PlayStationKeysAndPads)
{
    QuiModel *m = console("psx", "keybinds.ini");
    EXPECT_NE(text("input.ini").find("[mapping]\n"), std::string::npos) << "the store beside the keybinds file";
    qui_binds_set_key(m, 1, 6, 44);
    qui_binds_set_key_slot(m, 1, 6, 1, 27);
    EXPECT_STREQ(m->key_labels[0][6], "Space");
    EXPECT_STREQ(m->key_labels_alt[0][6], "X");
    // A pad mapping is stored under the device's guid, so without one the edit has nowhere to go.
    qui_binds_set_pad_binding(m, 1, 6, 1, 1, 0);
    EXPECT_EQ(std::string(m->pad_labels[0][6]), "a") << "no GUID: the default mapping stays";
    gamepad(m, 0, "0300000000001111");
    std::snprintf(m->device_names[0], sizeof m->device_names[0], "My Pad");
    qui_binds_set_pad_binding(m, 1, 6, 1, 1, 0);
    EXPECT_STREQ(m->pad_labels[0][6], "b");
    EXPECT_NE(text("input.ini").find("0300000000001111 = My Pad\n"), std::string::npos);
    // With a guid set the reset reaches only that device's mapping; once the guid is emptied the
    // same call resets the keys, and cross goes from 44 back to 27.
    qui_binds_reset_player(m, 1);
    EXPECT_STREQ(m->pad_labels[0][6], "a");
    EXPECT_EQ(qui_binds_psx_key(keybinds.c_str(), 0, 6, 0), 44) << "a pad reset leaves the keys";
    m->settings.pad_guid[0][0] = '\0';
    qui_binds_reset_player(m, 1);
    EXPECT_EQ(qui_binds_psx_key(keybinds.c_str(), 0, 6, 0), 27);
}

TEST_F(BindingEdits, GenericConsolesAndSnes)
{
    QuiModel *m = console("gba", "keybinds.ini");
    qui_binds_set_key(m, 1, 4, 44);
    EXPECT_EQ(qui_keybinds_key(1, 0), 44) << "GBA button 4 is generic action a";
    const std::string saved = text("keybinds.ini");
    qui_binds_set_key(m, 1, 10, 45);
    EXPECT_EQ(text("keybinds.ini"), saved) << "the GBA map has 10 buttons";
    EXPECT_NE(text("keybinds.ini").find("a       = Space\n"), std::string::npos);
    gamepad(m, 0, "gbaguid");
    qui_binds_set_pad_binding_set(m, 1, 2, 1, 1, 3, 0);
    EXPECT_STREQ(m->pad_labels_extra[0][2], "y");
    qui_binds_reset_player(m, 1);
    EXPECT_STREQ(m->pad_labels_extra[0][2], "(unbound)");

    m = console("snes", "keybinds.ini");
    // Keys and pads go to different files here: the key to the generic keybinds, the pad map to
    // ControlsP2 in config.ini. The copy is taken after the pad edit so that the reset has
    // something to undo.
    qui_binds_set_key(m, 2, 4, 44);
    qui_binds_set_pad_binding(m, 2, 0, 1, 0, 0);
    const std::string before = text("config.ini");
    EXPECT_NE(before.find("ControlsP2"), std::string::npos);
    qui_binds_reset_player(m, 2);
    EXPECT_EQ(qui_keybinds_key(2, 0), 27);
    EXPECT_NE(text("config.ini"), before) << "the gamepad map line returns to its defaults";
}

TEST_F(BindingEdits, N64EntriesGoToTheirSection)
{
    QuiModel *m = console("n64", "input.cfg");
    qui_binds_set_key(m, 1, 0, 44);
    EXPECT_STREQ(m->key_labels[2][0], "Space") << "the keyboard section is shared by every player";
    // The arguments after the player are input, slot, kind and number. The player's source picks
    // the section: device 0 is the keyboard, device 1 the pad.
    qui_binds_n64_set_entry(m, 1, 1, 1, 2, 3);
    int kind = 0, number = 0;
    qui_n64_binding(keybinds.c_str(), 0, 1, 1, &kind, &number);
    EXPECT_EQ(kind, 2) << "keyboard player: keyboard section";
    gamepad(m, 0, "n64guid");
    qui_binds_n64_set_entry(m, 1, 1, 1, 3, 4);
    qui_n64_binding(keybinds.c_str(), 1, 1, 1, &kind, &number);
    EXPECT_EQ(kind, 3);
    // The launcher's kind 2 with a direction becomes one of two store kinds, here axis 5 with -1
    // as kind 4, number 5; the reset brings back button 0, which is kind 2 in the store.
    qui_binds_set_pad_binding(m, 1, 0, 2, 5, -1);
    qui_n64_binding(keybinds.c_str(), 1, 0, 0, &kind, &number);
    EXPECT_EQ(kind, 4);
    EXPECT_EQ(number, 5);
    EXPECT_STREQ(m->pad_labels[0][0], "righttrigger-");
    qui_binds_reset_player(m, 1);
    qui_n64_binding(keybinds.c_str(), 1, 0, 0, &kind, &number);
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(number, 0);
}

// ---------------------------------------------------------------------------
// Gamepad assignment

QuiPadInfo pad(int id, const char *guid, const char *name)
{
    QuiPadInfo p{};
    p.instance_id = id;
    std::snprintf(p.guid, sizeof p.guid, "%s", guid);
    std::snprintf(p.name, sizeof p.name, "%s", name);
    return p;
}

TEST_F(BindingEdits, SnesPlayersSharingAGuid)
{
    QuiModel *m = console("snes", "keybinds.ini");
    m->players = 2;
    gamepad(m, 0, "snesguid");
    gamepad(m, 1, "snesguid");
    // The field holds the instance id plus one, so that 0 means none: 6 asks for pad 5. Both
    // players want it, the first gets it and the second is left at 0.
    m->settings.pad_instance_plus1[0] = 6;
    m->settings.pad_instance_plus1[1] = 6;
    QuiPadInfo pads[1] = {pad(5, "snesguid", "Pad")};
    qui_binds_snes_refresh_pads(m, pads, 1);
    EXPECT_EQ(m->pad_instance[0], 5);
    EXPECT_EQ(m->pad_instance[1], 0);
    EXPECT_EQ(m->settings.pad_instance_plus1[1], 0);
    EXPECT_STREQ(m->device_names[0], "Pad");
}

TEST_F(BindingEdits, SnesPlayerWithoutGuidTakesAFreePadAndItsSection)
{
    QuiModel *m = console("snes", "keybinds.ini");
    m->players = 2;
    gamepad(m, 0, "snesguid");
    m->settings.pad_instance_plus1[0] = 8;
    gamepad(m, 1, "");
    // Written after console() has loaded the bindings, so the refresh itself has to read this
    // section.
    host.write_text("config.ini", "[Controller.otherguid]\nName = Saved Name\nDeadzone = 33\n");
    // Player 2 passes over Pad A, held by player 1 as 8 - 1 = 7, and the pad with no guid, and
    // takes the third. Its saved name beats the reported one.
    QuiPadInfo pads[3] = {pad(7, "snesguid", "Pad A"), pad(9, "", "No Guid"), pad(11, "otherguid", "Pad B")};
    qui_binds_snes_refresh_pads(m, pads, 3);
    EXPECT_EQ(m->pad_instance[0], 7);
    EXPECT_STREQ(m->settings.pad_guid[1], "otherguid");
    EXPECT_EQ(m->settings.pad_deadzone[1], 33) << "the device section is applied at once";
    EXPECT_STREQ(m->device_names[1], "Saved Name");
}

// Each launcher visit reads the console's gamepad store afresh: a device the game recorded
// in input.ini between two visits is there in the second, and the store's next write
// keeps it.
TEST_F(BindingEdits, EachVisitReadsThePadStoreAfresh)
{
    struct {
        const char *id, *file;
        void (*save_device)(QuiModel *, int);
    } cases[] = {{"psx", "keybinds.ini", qui_binds_psx_save_device}, {"n64", "input.cfg", qui_binds_n64_save_device}};
    // A save writes the whole store back, so if the second visit still used the first one's copy,
    // guid-b would vanish from the file.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        QuiModel *m = console(c.id, c.file);
        gamepad(m, 0, "guid-a");
        c.save_device(m, 1);
        ASSERT_NE(text("input.ini").find("[mapping.guid-a]"), std::string::npos) << text("input.ini");
        // The game, between two visits.
        host.write_text("input.ini", text("input.ini") + "\n[gamepads]\nguid-b = Played Pad\n");
        m = console(c.id, c.file);
        gamepad(m, 0, "guid-a");
        c.save_device(m, 1);
        const std::string after = text("input.ini");
        EXPECT_NE(after.find("guid-b = Played Pad"), std::string::npos) << after;
        EXPECT_NE(after.find("[mapping.guid-b]"), std::string::npos) << after;
        std::remove(host.path("input.ini").c_str());
    }
    // The second visit's PlayStation page lists the device by the game's name.
    QuiModel *m = console("psx", "keybinds.ini");
    host.write_text("input.ini", text("input.ini") + "\n[gamepads]\nguid-c = Game Named\n");
    m = console("psx", "keybinds.ini");
    char guid[40], name[64];
    bool found = false;
    for (int i = 0; i < qui_binds_psx_store_device_count(); ++i)
        found = found || (qui_binds_psx_store_device(i, guid, sizeof guid, name, sizeof name) &&
                          std::string(guid) == "guid-c" && std::string(name) == "Game Named");
    EXPECT_TRUE(found);
    (void)m;
}

TEST_F(BindingEdits, ProfileFrontEnds)
{
    setenv("REDIVAZE_KEYBOARD_PROFILES_DIR", host.path("profiles").c_str(), 1);
    QuiModel *m = console("psx", "keybinds.ini");
    // The limit is the five players of this console's store and not the 4 set in the config.
    EXPECT_EQ(qui_binds_player_valid(m, 5), 1);
    EXPECT_EQ(qui_binds_player_valid(m, 6), 0);
    EXPECT_STREQ(qui_binds_profile_folder(m), host.path("profiles").c_str());
    qui_binds_set_key_slot(m, 2, 6, 1, 44);
    EXPECT_EQ(qui_binds_profile_save(m, 2, "Spacey", 0), 0);
    char names[4][33];
    EXPECT_EQ(qui_binds_profile_list(m, names, 4), 2);
    EXPECT_STREQ(names[1], "Spacey");
    char current[33];
    EXPECT_EQ(qui_binds_profile_current(m, 2, current, sizeof current), 1);
    EXPECT_STREQ(current, "Spacey");
    // Profile names are matched without regard to case, here and in the delete further down.
    EXPECT_EQ(qui_binds_profile_apply(m, 1, "spacey"), 0);
    EXPECT_STREQ(m->key_labels_alt[0][6], "Space") << "labels rebuilt after applying";
    EXPECT_EQ(qui_binds_profile_apply(m, 1, "Default"), 0);
    EXPECT_STREQ(m->key_labels_alt[0][6], "(unbound)");
    const std::string outside = host.write_text("other.ini", "[player1]\ncross = Q\n");
    // The import answers 1 for success, while save, apply, rename and delete answer 0.
    EXPECT_EQ(qui_binds_import_profile(m, 1, outside.c_str()), 1);
    EXPECT_STREQ(m->key_labels[0][6], "Q");
    EXPECT_EQ(qui_binds_profile_rename(m, "Spacey", "Roomy"), 0);
    EXPECT_EQ(qui_binds_profile_delete(m, "roomy"), 0);

    // From here the bindings belong to the host's settings, which have no profiles: queries give 0
    // or an empty string, changes are refused with 6, and the import with 0.
    m->host_shortcuts = true;
    EXPECT_EQ(qui_binds_player_valid(m, 1), 0);
    EXPECT_EQ(qui_binds_keys_hash(m, 1), 0u);
    EXPECT_STREQ(qui_binds_profile_folder(m), "");
    EXPECT_EQ(qui_binds_profile_list(m, names, 4), 0);
    EXPECT_EQ(qui_binds_profile_current(m, 1, current, sizeof current), 0);
    EXPECT_EQ(qui_binds_profile_apply(m, 1, "Default"), 6);
    EXPECT_EQ(qui_binds_profile_save(m, 1, "x", 0), 6);
    EXPECT_EQ(qui_binds_profile_rename(m, "a", "b"), 6);
    EXPECT_EQ(qui_binds_profile_delete(m, "a"), 6);
    EXPECT_EQ(qui_binds_import_profile(m, 1, outside.c_str()), 0);
    unsetenv("REDIVAZE_KEYBOARD_PROFILES_DIR");
}

TEST_F(BindingEdits, PlayStationPadsComeAndGo)
{
    QuiModel *m = console("psx", "keybinds.ini");
    m->players = 3;
    for (int p = 0; p < 3; ++p)
        gamepad(m, p, "");
    QuiPadInfo pads[2] = {pad(1, "guidaaaa00000001", "Left Pad"), pad(2, "guidbbbb00000002", "Gamepad")};
    // Pads are handed out in order, and player 3 shares pad 0 once both are taken; the store still
    // lists each device once.
    qui_binds_psx_save_pads(m, pads, 2);
    EXPECT_STREQ(m->settings.pad_guid[0], "guidaaaa00000001");
    EXPECT_STREQ(m->settings.pad_guid[1], "guidbbbb00000002");
    EXPECT_STREQ(m->settings.pad_guid[2], "guidaaaa00000001") << "all used: pad 0";
    EXPECT_EQ(qui_binds_psx_store_device_count(), 2);

    QuiModel *fresh = console("psx", "keybinds.ini");
    fresh->players = 1;
    gamepad(fresh, 0, "");
    qui_binds_psx_refresh_pads(fresh, nullptr, 0);
    EXPECT_STREQ(fresh->settings.pad_guid[0], "guidaaaa00000001") << "the first remembered device";
    EXPECT_EQ(fresh->pad_instance[0], 0);
    EXPECT_STREQ(fresh->device_names[0], "Left Pad");

    fresh->players = 3;
    gamepad(fresh, 2, "guidaaaa00000001");
    // Players 1 and 3 hold the same guid, so forgetting it by way of player 1 moves both of them
    // to source 1.
    qui_binds_psx_forget_device(fresh, 1);
    EXPECT_EQ(fresh->settings.player_source[0], 1);
    EXPECT_EQ(fresh->settings.player_source[2], 1);
    EXPECT_EQ(qui_binds_psx_store_device_count(), 1);

    char name[64];
    qui_binds_default_device_name("abc", name, sizeof name);
    EXPECT_STREQ(name, "Controller abc");
    qui_binds_default_device_name("030000005e0400008e02000000007200", name, sizeof name);
    // A long guid is cut to its last eight characters behind an ellipsis. The literal is split
    // because a hex escape takes in every hex digit that follows.
    EXPECT_STREQ(name, "Controller \xE2\x80\xA6" "00007200");

    QuiModel *ps2 = console("ps2", "keybinds.ini");
    gamepad(ps2, 0, "");
    qui_binds_psx_refresh_pads(ps2, pads, 2);
    qui_binds_psx_save_pads(ps2, pads, 2);
    EXPECT_STREQ(ps2->settings.pad_guid[0], "") << "ps2 takes neither";
}

} // namespace
