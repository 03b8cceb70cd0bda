// Players, tabs and input sources.
#include "launcher_harness.h"

#include <string>

namespace {

using qui_test::ModelTest;

// Builds a pad record for the tests. The record starts zeroed, and snprintf cuts long text and
// always terminates it.
QuiPadInfo pad(int id, const char *name, const char *guid, const char *stable)
{
    QuiPadInfo p{};
    p.instance_id = id;
    snprintf(p.name, sizeof p.name, "%s", name);
    snprintf(p.guid, sizeof p.guid, "%s", guid);
    snprintf(p.stable_id, sizeof p.stable_id, "%s", stable);
    return p;
}

// On the PlayStation the count depends on what is plugged in. A mouse on the second port raises 1
// player to 2, and without a multitap the host's 4 is held to 2. Settings are read by init, so
// each change needs a new model.
TEST_F(ModelTest, PlayerCountFollowsMouseAndMultitap)
{
    host.config.system_name = "PLAYSTATION";
    host.config.players = 1;
    host.config.has_mouse = 1;
    host.live.player_source[1] = 3;
    EXPECT_EQ(qui_model_player_count(init()), 2);
    host.config.players = 4;
    // Source 2 is a gamepad, so the mouse no longer affects the next two counts.
    host.live.player_source[1] = 2;
    EXPECT_EQ(qui_model_player_count(init()), 2);
    host.live.multitap_on = 1;
    EXPECT_EQ(qui_model_player_count(init()), 4);
    EXPECT_EQ(qui_model_player_count(nullptr), 1);
}

// Each bit of the mask stands for a player with a tab. A single tab leaves nothing to choose
// between, so the count is then 0, not 1.
TEST_F(ModelTest, TabsFollowTheMask)
{
    QuiModel *m = init();
    EXPECT_EQ(qui_model_player_tab_count(m), 2);
    m->player_tab_mask = 0b1;
    EXPECT_EQ(qui_model_player_tab_count(m), 0);
    // Bits 1 and 3 are set, so tab 0 belongs to player 1 and tab 1 to player 3. Tab numbers and
    // player numbers must not be mixed up.
    m->player_tab_mask = 0b1010;
    EXPECT_EQ(qui_model_player_tab_count(m), 2);
    EXPECT_EQ(qui_model_tab_player(m, 0), 1);
    EXPECT_EQ(qui_model_tab_player(m, 1), 3);
    EXPECT_EQ(qui_model_tab_player(m, 2), -1);
    EXPECT_EQ(qui_model_tab_player(m, -1), -1);
    // The stored tab is clamped only to 7. Reading it limits it again to the tabs that exist, here
    // two, which gives 1.
    qui_model_set_player_tab(m, 9);
    EXPECT_EQ(m->player_tab, 7);
    EXPECT_EQ(qui_model_player_tab(m), 1);
    m->single_player_tab = true;
    EXPECT_EQ(qui_model_player_tab_count(m), 0);
    EXPECT_EQ(qui_model_player_tab(m), 0);
}

// Sources are 0 none, 1 keyboard and 2 gamepad, with mouse kinds from 3. Setting one also updates
// the pad's identity and the label.
TEST_F(ModelTest, SourcesAndLabels)
{
    QuiModel *m = init();
    qui_model_set_player_source(m, 1, 2, 4, "Pad Pro", "0300abcd");
    EXPECT_EQ(m->settings.player_source[1], 2);
    // The settings store the instance plus one, 4 as 5, so that 0 can mean no pad.
    EXPECT_EQ(m->settings.pad_instance_plus1[1], 5);
    EXPECT_EQ(m->pad_instance[1], 4);
    EXPECT_STREQ(m->settings.pad_guid[1], "0300abcd");
    EXPECT_STREQ(qui_model_player_source_label(m, 1), "Pad Pro");
    // Without a name the device is called "Gamepad", but the label shows the GUID, which says more
    // about the pad.
    qui_model_set_player_source(m, 1, 2, 4, nullptr, "0300abcd");
    EXPECT_STREQ(m->device_names[1], "Gamepad");
    EXPECT_STREQ(qui_model_player_source_label(m, 1), "0300abcd");
    qui_model_set_player_source(m, 1, 1, 0, nullptr, nullptr);
    EXPECT_STREQ(qui_model_player_source_label(m, 1), "Keyboard");
    EXPECT_EQ(m->settings.pad_instance_plus1[1], 0);
    // Mouse kinds only on the PlayStation.
    qui_model_set_player_source(m, 0, 3, 0, nullptr, nullptr);
    EXPECT_EQ(m->settings.player_source[0], 0);
    EXPECT_STREQ(qui_model_player_source_label(m, 0), "None");
    qui_model_set_player_source(m, -4, -1, 0, nullptr, nullptr);
    EXPECT_EQ(m->settings.player_source[0], 0);
}

// Switching a mouse off keeps its kind, so it can be restored. Choosing the keyboard is a real
// change of device and clears it.
TEST_F(ModelTest, MouseKindIsRememberedWhenSwitchedOff)
{
    host.config.system_name = "PLAYSTATION";
    host.config.has_mouse = 1;
    QuiModel *m = init();
    qui_model_set_player_source(m, 1, 3, 0, nullptr, nullptr);
    EXPECT_EQ(m->settings.player_source[1], 3);
    qui_model_set_player_source(m, 1, 0, 0, nullptr, nullptr);
    EXPECT_EQ(m->player_mouse_device[1], 3);
    qui_model_set_player_source(m, 1, 3, 0, nullptr, nullptr);
    qui_model_set_player_source(m, 1, 1, 0, nullptr, nullptr);
    EXPECT_EQ(m->player_mouse_device[1], 0);
}

// On the SNES a pad given to a second player is taken from the first, who falls back to none. The
// NES lets both players keep it.
TEST_F(ModelTest, OneSnesPadFeedsOnePlayer)
{
    host.config.system_name = "SUPER NINTENDO";
    QuiModel *m = init();
    qui_model_set_player_source(m, 0, 2, 3, "Pad", "g");
    qui_model_set_player_source(m, 1, 2, 3, "Pad", "g");
    EXPECT_EQ(m->settings.player_source[0], 0);
    EXPECT_EQ(m->settings.player_source[1], 2);

    // Brings back the NES configuration, so the same two calls can be compared on the other
    // console.
    host.configure();
    QuiModel *nes = init();
    qui_model_set_player_source(nes, 0, 2, 3, "Pad", "g");
    qui_model_set_player_source(nes, 1, 2, 3, "Pad", "g");
    EXPECT_EQ(nes->settings.player_source[0], 2);
    EXPECT_EQ(nes->settings.player_source[1], 2);
}

// A pad without a stable id is stored as "manual", which marks a choice that cannot be recognized
// by id later.
TEST_F(ModelTest, AssignGamepadStoresTheStableIdOrManual)
{
    QuiModel *m = init();
    QuiPadInfo a = pad(7, "Stick", "guid-a", "");
    qui_model_assign_gamepad(m, 0, &a);
    EXPECT_STREQ(m->settings.pad_stable_id[0], "manual");
    QuiPadInfo b = pad(8, "Stick", "guid-b", "ab12");
    qui_model_assign_gamepad(m, 1, &b);
    EXPECT_STREQ(m->settings.pad_stable_id[1], "ab12");
    EXPECT_EQ(m->settings.pad_instance_plus1[1], 9);
    // Player 8 is one past the last slot, and the next call passes no pad. Both calls only have to
    // return.
    qui_model_assign_gamepad(m, 8, &b);
    qui_model_assign_gamepad(m, 0, nullptr);
}

// Player 12 is clamped to slot 7 and the deadzone 150 to 100.
TEST_F(ModelTest, DeadzoneAndKeyboardMouse)
{
    QuiModel *m = init();
    qui_model_set_player_deadzone(m, 12, 150);
    EXPECT_EQ(m->settings.pad_deadzone[7], 100);
    qui_model_set_keyboard_mouse(m, 1);
    EXPECT_EQ(m->settings.keyboard_mouse, 0);  // not offered by the NES host
    // Set directly on the model to stand for a host that offers the option.
    m->has_keyboard_mouse = true;
    qui_model_set_keyboard_mouse(m, 1);
    EXPECT_STREQ(qui_model_player_source_label(m, 0), "Keyboard + Mouse");
}

// The pads are assigned crosswise, so matching by position would fail. The number in the name
// follows the pad: player 0 holds the second one and shows "Remote (2)".
TEST_F(ModelTest, WiiMatchingFindsRememberedPadsAndNumbersTwins)
{
    host.config.system_name = "NINTENDO WII";
    host.live.player_source[0] = 2;
    host.live.player_source[1] = 2;
    QuiModel *m = init();
    ASSERT_STREQ(m->console->id, "wii");
    QuiPadInfo pads[2] = {pad(1, "Remote", "g1", "s1"), pad(2, "Remote", "g2", "s2")};
    qui_model_assign_gamepad(m, 0, &pads[1]);
    qui_model_assign_gamepad(m, 1, &pads[0]);
    qui_model_match_gamepads(m, pads, 2);
    EXPECT_EQ(m->pad_instance[0], 2);
    EXPECT_EQ(m->pad_instance[1], 1);
    EXPECT_STREQ(m->device_names[0], "Remote (2)");
    EXPECT_STREQ(m->device_names[1], "Remote (1)");
    // The remembered pad is gone: the player waits for a choice.
    qui_model_match_gamepads(m, pads, 1);
    // Player 0 is not given the remaining pad. With only one pad of that name left, the number
    // disappears too.
    EXPECT_EQ(m->pad_instance[0], 0);
    EXPECT_STREQ(m->device_names[0], "Remote");
    qui_model_match_gamepads(m, pads, 9);
}

// The pad now reports the stable id "zz", but the manual choice still matches by its instance, 4,
// and is not replaced by the new id.
TEST_F(ModelTest, ManualPadMatchesAnyDeviceOfItsInstance)
{
    host.config.system_name = "NINTENDO GAMECUBE";
    QuiModel *m = init();
    QuiPadInfo a = pad(4, "Pad", "ga", "");
    qui_model_assign_gamepad(m, 0, &a);
    QuiPadInfo now = pad(4, "Pad", "ga", "zz");
    qui_model_match_gamepads(m, &now, 1);
    EXPECT_EQ(m->pad_instance[0], 4);
    EXPECT_STREQ(m->settings.pad_stable_id[0], "manual");
}

} // namespace
