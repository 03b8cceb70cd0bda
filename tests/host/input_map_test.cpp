// The input mapping on constructed snapshots: keys and controllers onto the
// two pads, shortcuts and their blocking, dead zones, controller assignment,
// opposite directions and the Alt+Enter rules.
#include "host/host.h"
#include "host/input/input_internal.h"

#include <SDL_gamecontroller.h>
#include <SDL_scancode.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

constexpr uint8_t PAD_A = 0x80, PAD_B = 0x40, PAD_SELECT = 0x20, PAD_START = 0x10;
constexpr uint8_t PAD_UP = 0x08, PAD_DOWN = 0x04, PAD_LEFT = 0x02, PAD_RIGHT = 0x01;

uint32_t bit(SDL_GameControllerButton b)
{
    return 1u << int(b);
}

class InputMap : public ::testing::Test {
protected:
    uint8_t keys[HOST_KEY_COUNT] = {};
    HostInputSnapshot snap = {};
    HostBindings b;
    char guids[HOST_MAX_CONTROLLERS][40] = {};

    void SetUp() override
    {
        host_bindings_defaults(&b);
        snap.keys = keys;
        snap.key_count = HOST_KEY_COUNT;
        host_alt_enter_latch = false;
    }

    void controllers(int n)
    {
        snap.controller_count = n;
        for (int i = 0; i < n; i++) {
            std::snprintf(guids[i], sizeof guids[i], "guid-%d", i);
            snap.guid[i] = guids[i];
        }
    }

    HostInputFrame map()
    {
        HostInputFrame f;
        std::memset(&f, 0xEE, sizeof f);
        host_map_input(&b, &snap, &f);
        return f;
    }
};

TEST_F(InputMap, KeyboardAndFirstControllerServePlayerOne)
{
    controllers(1);
    keys[SDL_SCANCODE_Z] = 1;
    HostInputFrame f = map();
    EXPECT_EQ(f.pads[0], PAD_A);
    EXPECT_EQ(f.pads[1], 0);
    EXPECT_EQ(f.player_controller[0], 0);
    EXPECT_EQ(f.player_controller[1], -1);
    for (uint8_t s : f.shortcuts)
        EXPECT_EQ(s, 0);
    EXPECT_EQ(f.extra[0], 0u);
    EXPECT_EQ(f.extra[1], 0u);

    keys[SDL_SCANCODE_Z] = 0;
    snap.buttons[0] = bit(SDL_CONTROLLER_BUTTON_A) | bit(SDL_CONTROLLER_BUTTON_START);
    f = map();
    EXPECT_EQ(f.pads[0], PAD_A | PAD_START);
    EXPECT_EQ(f.pads[1], 0); // one controller: player 2 has none

    controllers(2);
    snap.buttons[1] = bit(SDL_CONTROLLER_BUTTON_X) | bit(SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
    f = map();
    EXPECT_EQ(f.player_controller[1], 1);
    EXPECT_EQ(f.pads[1], PAD_B | PAD_RIGHT);
}

TEST_F(InputMap, EveryButtonInPadBitOrder)
{
    const SDL_Scancode order[8] = {SDL_SCANCODE_Z,  SDL_SCANCODE_X,    SDL_SCANCODE_BACKSLASH, SDL_SCANCODE_RETURN,
                                   SDL_SCANCODE_UP, SDL_SCANCODE_DOWN, SDL_SCANCODE_LEFT,      SDL_SCANCODE_RIGHT};
    for (int k = 0; k < 8; k++) {
        std::memset(keys, 0, sizeof keys);
        keys[order[k]] = 1;
        EXPECT_EQ(map().pads[0], 0x80 >> k) << k;
    }
}

TEST_F(InputMap, ControllerAssignment)
{
    struct Case
    {
        int32_t source[2];
        const char *device[2];
        int controllers;
        int expected[2];
    };
    const Case cases[] = {
        {{1, 2}, {"", ""}, 0, {-1, -1}},
        {{1, 2}, {"", ""}, 1, {0, -1}},
        {{1, 2}, {"", ""}, 2, {0, 1}},
        {{1, 1}, {"", ""}, 2, {0, -1}},          // keyboard player 2 takes no controller
        {{0, 2}, {"", ""}, 2, {-1, 0}},          // player 1 off
        {{2, 2}, {"missing", ""}, 2, {0, 1}},    // stored controller absent: first free
        {{2, 2}, {"guid-1", ""}, 2, {1, 0}},     // stored controller second: player 2 takes the first
        {{2, 2}, {"guid-1", "guid-1"}, 2, {1, 0}},
        {{2, 2}, {"", "guid-0"}, 2, {1, 0}},
        {{1, 2}, {"guid-0", "guid-0"}, 2, {1, 0}}, // a keyboard player's device is not looked up
        {{2, 0}, {"", "guid-0"}, 2, {0, -1}},
    };
    for (const Case &c : cases) {
        host_bindings_defaults(&b);
        for (int p = 0; p < 2; p++) {
            b.player_source[p] = c.source[p];
            std::snprintf(b.player_device[p], sizeof b.player_device[p], "%s", c.device[p]);
        }
        controllers(c.controllers);
        int out[2] = {7, 7};
        host_assign_controllers(&b, &snap, out);
        EXPECT_EQ(out[0], c.expected[0]) << c.source[0] << c.source[1] << c.device[0] << "/" << c.device[1];
        EXPECT_EQ(out[1], c.expected[1]) << c.source[0] << c.source[1] << c.device[0] << "/" << c.device[1];
    }
    // A ninth entry of the snapshot is never assigned.
    snap.controller_count = 12;
    host_bindings_defaults(&b);
    int out[2];
    host_assign_controllers(&b, &snap, out);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 1);
}

TEST_F(InputMap, BindingTestTable)
{
    HostPadState pad = {};
    pad.buttons = bit(SDL_CONTROLLER_BUTTON_BACK) | bit(SDL_CONTROLLER_BUTTON_LEFTSTICK) | (1u << 31);
    pad.axes[SDL_CONTROLLER_AXIS_LEFTY] = -20000;
    pad.axes[SDL_CONTROLLER_AXIS_TRIGGERRIGHT] = 16384;
    struct Case
    {
        int code;
        int threshold;
        bool active;
    };
    const Case cases[] = {
        {0, 0, false},      {-5, 0, false},   {5, 0, true},      {8, 0, true},       {1, 0, false},
        {32, 0, true},      {33, 0, false},   {99, 0, false},    {102, 19999, true}, {102, 20000, false},
        {103, 0, false},    {111, 16383, true}, {111, 16384, false}, {112, 0, false}, {999, 0, false},
        {1000, 0, false},   {1144, 0, true},  {1272, 0, false},  {1016, 0, true},    {1001, 0, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(host_binding_active(&pad, c.code, c.threshold), c.active) << c.code << " " << c.threshold;
    EXPECT_FALSE(host_binding_active(nullptr, 5, 0));
}

TEST_F(InputMap, DeadZoneOfTheStickAndOfAxisBindings)
{
    controllers(1);
    struct Case
    {
        int deadzone;
        int16_t y;
        uint8_t pad;
    };
    const Case cases[] = {
        {30, -9830, PAD_UP},  {30, -9829, 0},     {30, 9830, PAD_DOWN}, {30, 9829, 0},
        {0, -1638, PAD_UP},   {0, -1637, 0},      {100, -31128, PAD_UP}, {100, -31127, 0},
        {-7, 1638, PAD_DOWN}, {250, 31127, 0},
    };
    for (const Case &c : cases) {
        b.player_deadzone[0] = c.deadzone;
        snap.axes[0][SDL_CONTROLLER_AXIS_LEFTY] = c.y;
        EXPECT_EQ(map().pads[0], c.pad) << c.deadzone << " " << c.y;
    }
    // A button bound to an axis code needs the same travel as the stick.
    snap.axes[0][SDL_CONTROLLER_AXIS_LEFTY] = 0;
    b.player_deadzone[0] = 30;
    b.buttons[0][HOST_BUTTON_A].pad = 100 + 2 * SDL_CONTROLLER_AXIS_RIGHTX + 1;
    snap.axes[0][SDL_CONTROLLER_AXIS_RIGHTX] = 9830;
    EXPECT_EQ(map().pads[0], PAD_A);
    snap.axes[0][SDL_CONTROLLER_AXIS_RIGHTX] = 9829;
    EXPECT_EQ(map().pads[0], 0);
}

TEST_F(InputMap, ShortcutOnAnAxisNeedsHalfTravel)
{
    controllers(1);
    b.player_deadzone[0] = 5;
    snap.axes[0][SDL_CONTROLLER_AXIS_TRIGGERRIGHT] = 16383;
    EXPECT_EQ(map().shortcuts[HOST_SHORTCUT_FAST_FORWARD], 0);
    snap.axes[0][SDL_CONTROLLER_AXIS_TRIGGERRIGHT] = 16384;
    EXPECT_EQ(map().shortcuts[HOST_SHORTCUT_FAST_FORWARD], 1);

    // The axis direction a shortcut uses presses no NES button bound to the same code.
    b.buttons[0][HOST_BUTTON_B].pad = 111;
    HostInputFrame f = map();
    EXPECT_EQ(f.shortcuts[HOST_SHORTCUT_FAST_FORWARD], 1);
    EXPECT_EQ(f.pads[0], 0);
    snap.axes[0][SDL_CONTROLLER_AXIS_TRIGGERRIGHT] = 10000; // past the dead zone, short of half travel
    f = map();
    EXPECT_EQ(f.shortcuts[HOST_SHORTCUT_FAST_FORWARD], 0);
    EXPECT_EQ(f.pads[0], PAD_B);
}

TEST_F(InputMap, ShortcutChordBlocksTheButtonsItUses)
{
    controllers(2);
    snap.buttons[0] = bit(SDL_CONTROLLER_BUTTON_BACK) | bit(SDL_CONTROLLER_BUTTON_LEFTSTICK);
    snap.buttons[1] = bit(SDL_CONTROLLER_BUTTON_BACK);
    HostInputFrame f = map();
    EXPECT_EQ(f.shortcuts[HOST_SHORTCUT_STATE_MENU], 1);
    EXPECT_EQ(f.pads[0], 0);          // Select (Back) kept off on that controller
    EXPECT_EQ(f.pads[1], PAD_SELECT); // the other controller's Back still presses Select

    snap.buttons[0] = bit(SDL_CONTROLLER_BUTTON_BACK);
    f = map();
    EXPECT_EQ(f.shortcuts[HOST_SHORTCUT_STATE_MENU], 0);
    EXPECT_EQ(f.pads[0], PAD_SELECT);

    // Shortcuts answer on any controller, also one no player holds.
    controllers(3);
    snap.buttons[0] = snap.buttons[1] = 0;
    snap.buttons[2] = bit(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
    EXPECT_EQ(map().shortcuts[HOST_SHORTCUT_MENU], 1);
}

TEST_F(InputMap, ShortcutKeysAreConsumedWhileHeld)
{
    b.buttons[0][HOST_BUTTON_B].key = SDL_SCANCODE_ESCAPE;
    keys[SDL_SCANCODE_ESCAPE] = 1;
    keys[SDL_SCANCODE_F12] = 1;
    keys[SDL_SCANCODE_TAB] = 1;
    HostInputFrame f = map();
    EXPECT_EQ(f.shortcuts[HOST_SHORTCUT_MENU], 1);
    EXPECT_EQ(f.shortcuts[HOST_SHORTCUT_SCREENSHOT], 1);
    EXPECT_EQ(f.shortcuts[HOST_SHORTCUT_FAST_FORWARD], 1);
    EXPECT_EQ(f.pads[0], 0);
}

TEST_F(InputMap, DisabledShortcutFreesItsBindings)
{
    controllers(1);
    b.buttons[0][HOST_BUTTON_A].key = SDL_SCANCODE_D;
    b.buttons[0][HOST_BUTTON_B].pad = SDL_CONTROLLER_BUTTON_LEFTSHOULDER + 1;
    keys[SDL_SCANCODE_D] = 1;
    snap.buttons[0] = bit(SDL_CONTROLLER_BUTTON_LEFTSHOULDER);
    HostInputFrame f = map();
    EXPECT_EQ(f.shortcuts[HOST_SHORTCUT_DISK], 1);
    EXPECT_EQ(f.pads[0], 0);

    b.disabled_shortcuts = 1;
    f = map();
    EXPECT_EQ(f.shortcuts[HOST_SHORTCUT_DISK], 0);
    EXPECT_EQ(f.pads[0], PAD_A | PAD_B);
}

TEST_F(InputMap, OppositeDirectionsCancel)
{
    controllers(1);
    keys[SDL_SCANCODE_UP] = 1;
    keys[SDL_SCANCODE_DOWN] = 1;
    EXPECT_EQ(map().pads[0], 0);
    keys[SDL_SCANCODE_DOWN] = 0;
    keys[SDL_SCANCODE_LEFT] = 1;
    EXPECT_EQ(map().pads[0], PAD_UP | PAD_LEFT);

    // Key left with the stick right, and the d-pad up with the stick down.
    snap.axes[0][SDL_CONTROLLER_AXIS_LEFTX] = 32767;
    EXPECT_EQ(map().pads[0], PAD_UP);
    std::memset(keys, 0, sizeof keys);
    snap.axes[0][SDL_CONTROLLER_AXIS_LEFTX] = 0;
    snap.buttons[0] = bit(SDL_CONTROLLER_BUTTON_DPAD_UP);
    snap.axes[0][SDL_CONTROLLER_AXIS_LEFTY] = 32767;
    EXPECT_EQ(map().pads[0], 0);
}

TEST_F(InputMap, SourcesNoneAndGamepadIgnoreTheKeyboard)
{
    controllers(2);
    keys[SDL_SCANCODE_Z] = 1;
    b.buttons[1][HOST_BUTTON_A].key = SDL_SCANCODE_Z;
    snap.buttons[1] = bit(SDL_CONTROLLER_BUTTON_A);
    b.player_source[0] = HOST_SOURCE_NONE;
    snap.axes[0][SDL_CONTROLLER_AXIS_LEFTX] = -32768;
    HostInputFrame f = map();
    EXPECT_EQ(f.pads[0], 0);
    EXPECT_EQ(f.player_controller[0], -1);
    EXPECT_EQ(f.player_controller[1], 0);
    EXPECT_EQ(f.pads[1], PAD_LEFT); // player 2 has the first controller, its key Z does nothing
}

TEST_F(InputMap, ExtraInputs)
{
    controllers(2);
    b.extra[0][HOST_EXTRA_L] = {SDL_SCANCODE_Q, 0};
    b.extra[0][HOST_EXTRA_R] = {0, SDL_CONTROLLER_BUTTON_Y + 1};
    b.extra[1][HOST_EXTRA_R] = {SDL_SCANCODE_W, SDL_CONTROLLER_BUTTON_Y + 1};
    keys[SDL_SCANCODE_Q] = 1;
    keys[SDL_SCANCODE_W] = 1; // player 2 is on the gamepad: its key is not read
    snap.buttons[0] = bit(SDL_CONTROLLER_BUTTON_Y);
    HostInputFrame f = map();
    EXPECT_EQ(f.extra[0], 3u);
    EXPECT_EQ(f.extra[1], 0u);
    snap.buttons[1] = bit(SDL_CONTROLLER_BUTTON_Y);
    EXPECT_EQ(map().extra[1], 2u);
}

TEST_F(InputMap, AltEnterRaisesFullscreenAndNeverStart)
{
    // Alt+Return: fullscreen, and neither key presses anything else.
    b.buttons[0][HOST_BUTTON_B].key = SDL_SCANCODE_LALT;
    keys[SDL_SCANCODE_LALT] = 1;
    keys[SDL_SCANCODE_RETURN] = 1;
    host_alt_enter_filter(keys);
    HostInputFrame f = map();
    EXPECT_EQ(f.shortcuts[HOST_SHORTCUT_FULLSCREEN], 1);
    EXPECT_EQ(f.pads[0], 0);

    // Alt let go first: Return stays hidden from the pads.
    keys[SDL_SCANCODE_LALT] = 0;
    host_alt_enter_filter(keys);
    EXPECT_EQ(keys[SDL_SCANCODE_RETURN], 0);
    f = map();
    EXPECT_EQ(f.shortcuts[HOST_SHORTCUT_FULLSCREEN], 0);
    EXPECT_EQ(f.pads[0], 0);

    // Both Enter keys up ends the latch; the next Return presses Start.
    keys[SDL_SCANCODE_RETURN] = 0;
    host_alt_enter_filter(keys);
    EXPECT_FALSE(host_alt_enter_latch);
    keys[SDL_SCANCODE_RETURN] = 1;
    host_alt_enter_filter(keys);
    EXPECT_EQ(map().pads[0], PAD_START);

    // Keypad Enter with right Alt counts the same, and holds the latch while Return is down.
    std::memset(keys, 0, sizeof keys);
    host_alt_enter_filter(keys);
    keys[SDL_SCANCODE_RALT] = 1;
    keys[SDL_SCANCODE_KP_ENTER] = 1;
    host_alt_enter_filter(keys);
    EXPECT_EQ(map().shortcuts[HOST_SHORTCUT_FULLSCREEN], 1);
    keys[SDL_SCANCODE_RALT] = 0;
    keys[SDL_SCANCODE_KP_ENTER] = 0;
    keys[SDL_SCANCODE_RETURN] = 1;
    host_alt_enter_filter(keys);
    EXPECT_TRUE(host_alt_enter_latch);
    EXPECT_EQ(map().pads[0], 0);
}

TEST_F(InputMap, ShortKeyTableSkipsTheAltRule)
{
    keys[SDL_SCANCODE_LALT] = 1;
    keys[SDL_SCANCODE_RETURN] = 1;
    snap.key_count = 200;
    HostInputFrame f = map();
    EXPECT_EQ(f.shortcuts[HOST_SHORTCUT_FULLSCREEN], 0);
    EXPECT_EQ(f.pads[0], PAD_START);
}

} // namespace
