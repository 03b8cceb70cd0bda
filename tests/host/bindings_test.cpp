// Binding defaults, the name tables, and what a game module's defaults and
// binding profile change.
#include "host/host.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Checks the stock bindings, then what a game module may lay over them. Codes are those of the
// binding texts: SDL scancodes for keys, and button, axis or chord numbers for pads. Game defaults
// are applied straight onto a set of bindings, while a game profile works on loaded settings,
// moves shortcut pads that still hold their stock value, and records its name so that it runs
// once.
TEST(Bindings, Defaults)
{
    HostBindings b;
    // Fills the struct with junk first, so a field the defaults forget to set shows up instead of
    // passing as zero.
    std::memset(&b, 0x5A, sizeof b);
    host_bindings_defaults(&b);
    EXPECT_EQ(b.player_source[0], 1);
    EXPECT_EQ(b.player_source[1], 2);
    EXPECT_EQ(b.player_deadzone[0], 30);
    EXPECT_EQ(b.player_deadzone[1], 30);
    EXPECT_STREQ(b.player_device[0], "");
    EXPECT_STREQ(b.player_device[1], "");
    // Both arrays follow the button name table: a, b, select, start, up, down, left, right. Player
    // 2 gets the same pad codes but no keys.
    const int keys[8] = {29, 27, 49, 40, 82, 81, 80, 79};
    const int pads[8] = {1, 3, 5, 7, 12, 13, 14, 15};
    for (int k = 0; k < 8; k++) {
        EXPECT_EQ(b.buttons[0][k].key, keys[k]) << k;
        EXPECT_EQ(b.buttons[1][k].key, 0) << k;
        EXPECT_EQ(b.buttons[0][k].pad, pads[k]) << k;
        EXPECT_EQ(b.buttons[1][k].pad, pads[k]) << k;
    }
    // Key and pad pairs in shortcut order. 111 is the right trigger's positive side, and 1272 is
    // 1000 + 16 + 256, back with rightstick.
    const HostBinding shortcuts[7] = {{7, 10}, {41, 11}, {43, 111}, {69, 0}, {68, 0}, {64, 1144}, {65, 1272}};
    for (int k = 0; k < 7; k++) {
        EXPECT_EQ(b.shortcuts[k].key, shortcuts[k].key) << k;
        EXPECT_EQ(b.shortcuts[k].pad, shortcuts[k].pad) << k;
    }
    for (int p = 0; p < 2; p++) {
        for (int k = 0; k < 2; k++) {
            EXPECT_EQ(b.extra[p][k].key, 0);
            EXPECT_EQ(b.extra[p][k].pad, 0);
        }
    }
    EXPECT_EQ(b.disabled_shortcuts, 0u);
}

TEST(Bindings, NameTables)
{
    const char *buttons[] = {"a", "b", "select", "start", "up", "down", "left", "right"};
    for (int i = 0; i < 8; i++)
        EXPECT_STREQ(host_button_name(i), buttons[i]);
    const char *shortcuts[] = {"disk", "menu", "fast_forward", "screenshot", "fullscreen", "state_menu", "rewind"};
    for (int i = 0; i < 7; i++)
        EXPECT_STREQ(host_shortcut_name(i), shortcuts[i]);
    EXPECT_STREQ(host_shortcut_label(0), "Disk (show / swap side)");
    EXPECT_STREQ(host_shortcut_label(2), "Fast-forward (hold)");
    EXPECT_STREQ(host_shortcut_label(5), "Save-state menu");
    EXPECT_STREQ(host_extra_button_name(1), "r");
    EXPECT_STREQ(host_extra_button_label(0), "Game L");
    // Indexes just outside either end give an empty string, not null, so callers can print the
    // result directly.
    for (int bad : {-1, 8, 100})
        EXPECT_STREQ(host_button_name(bad), "");
    for (int bad : {-1, 7})
        EXPECT_STREQ(host_shortcut_name(bad), "");
    for (int bad : {-1, 7})
        EXPECT_STREQ(host_shortcut_label(bad), "");
    for (int bad : {-1, 2}) {
        EXPECT_STREQ(host_extra_button_name(bad), "");
        EXPECT_STREQ(host_extra_button_label(bad), "");
    }
}

TEST(Bindings, GameDefaultsSetWhatTheyNameAndSkipRefusedTexts)
{
    GameBindingDefaults d = {};
    d.l_key = "Q";
    d.r_key = "no such key";
    d.l_pad = "leftshoulder";
    d.r_pad = "righttrigger+";
    d.shortcut_pad[HOST_SHORTCUT_REWIND] = "y";
    d.shortcut_pad[HOST_SHORTCUT_MENU] = "bogus";
    HostBindings b;
    host_bindings_defaults(&b);
    host_bindings_apply_game_defaults(&b, &d);
    EXPECT_EQ(b.extra[0][0].key, 20); // Q
    EXPECT_EQ(b.extra[0][1].key, 0);  // refused: unchanged
    EXPECT_EQ(b.extra[1][0].key, 0);  // keys only for player 1
    // Unlike the keys, the extra buttons' pad codes go to both players.
    for (int p = 0; p < 2; p++) {
        EXPECT_EQ(b.extra[p][0].pad, 10);
        EXPECT_EQ(b.extra[p][1].pad, 111);
    }
    EXPECT_EQ(b.shortcuts[HOST_SHORTCUT_REWIND].pad, 4);
    // "bogus" does not parse, so the menu keeps its stock pad, 11.
    EXPECT_EQ(b.shortcuts[HOST_SHORTCUT_MENU].pad, 11);

    HostBindings before = b;
    host_bindings_apply_game_defaults(&b, nullptr);
    EXPECT_EQ(std::memcmp(&before, &b, sizeof b), 0);
}

TEST(Bindings, GameProfileMovesOnlyUntouchedShortcutPadsOnce)
{
    GameBindingDefaults d = {};
    d.profile = "vorthune-1";
    d.shortcut_pad[HOST_SHORTCUT_REWIND] = "y"; // code 4
    d.l_pad = "x";

    // The file still holds the stock rewind pad: it moves to the game's.
    HostSettings s;
    host_settings_defaults(&s);
    // A recorded name other than the module's is what lets the profile run.
    std::strcpy(s.game_profile, "older");
    // A changed key does not make the pad count as touched: the pad still moves and the key
    // survives.
    s.bindings.shortcuts[HOST_SHORTCUT_REWIND].key = 12;
    host_settings_apply_game_profile(&s, &d);
    EXPECT_EQ(s.bindings.shortcuts[HOST_SHORTCUT_REWIND].pad, 4);
    EXPECT_EQ(s.bindings.shortcuts[HOST_SHORTCUT_REWIND].key, 12);
    // The module's "x" would have been code 3 here; a profile leaves the extra buttons alone.
    EXPECT_EQ(s.bindings.extra[0][0].pad, 0); // extras keep what the file said
    EXPECT_STREQ(s.game_profile, "vorthune-1");

    // The user chose 9 for rewind: it stays.
    HostSettings u;
    host_settings_defaults(&u);
    u.bindings.shortcuts[HOST_SHORTCUT_REWIND].pad = 9;
    host_settings_apply_game_profile(&u, &d);
    EXPECT_EQ(u.bindings.shortcuts[HOST_SHORTCUT_REWIND].pad, 9);
    // The name is recorded even though no pad moved, so a later start will not try again.
    EXPECT_STREQ(u.game_profile, "vorthune-1");

    // A second start with the profile recorded changes nothing, even a stock pad.
    s.bindings.shortcuts[HOST_SHORTCUT_REWIND].pad = 1272;
    // The pad is back at its stock 1272, which would move to 4 if the recorded name did not stop
    // it.
    host_settings_apply_game_profile(&s, &d);
    EXPECT_EQ(s.bindings.shortcuts[HOST_SHORTCUT_REWIND].pad, 1272);

    HostSettings n;
    host_settings_defaults(&n);
    // Without a profile name the "y" for rewind is still set but is not applied, and nothing is
    // recorded.
    d.profile = nullptr;
    host_settings_apply_game_profile(&n, &d);
    EXPECT_EQ(n.bindings.shortcuts[HOST_SHORTCUT_REWIND].pad, 1272);
    EXPECT_STREQ(n.game_profile, "");
    // Null defaults must simply return; this call has no result to compare.
    host_settings_apply_game_profile(&n, nullptr);
}

} // namespace
