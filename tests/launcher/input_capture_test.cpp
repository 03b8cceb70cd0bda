// The binding capture on an NES launcher model: constructed SDL events in, binding
// codes out in the live settings block that goes back to the host.
#include "launcher/input/input.h"
#include "launcher_harness.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>

namespace {

SDL_Event key_down(SDL_Keycode sym, int repeat = 0)
{
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = sym;
    // SDL's key map is filled by the video subsystem; these tests build events without it.
    if (sym >= 'a' && sym <= 'z')
        e.key.keysym.scancode = SDL_Scancode(SDL_SCANCODE_A + (sym - 'a'));
    else if (sym == SDLK_ESCAPE)
        e.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
    else if (sym == SDLK_BACKSPACE)
        e.key.keysym.scancode = SDL_SCANCODE_BACKSPACE;
    else if (sym == SDLK_TAB)
        e.key.keysym.scancode = SDL_SCANCODE_TAB;
    e.key.repeat = Uint8(repeat);
    return e;
}

SDL_Event pad_button(int which, int button)
{
    SDL_Event e{};
    e.type = SDL_CONTROLLERBUTTONDOWN;
    e.cbutton.which = which;
    e.cbutton.button = Uint8(button);
    e.cbutton.state = SDL_PRESSED;
    return e;
}

SDL_Event pad_axis(int which, int axis, int value)
{
    SDL_Event e{};
    e.type = SDL_CONTROLLERAXISMOTION;
    e.caxis.which = which;
    e.caxis.axis = Uint8(axis);
    e.caxis.value = Sint16(value);
    return e;
}

SDL_Event mouse_down(int button, Uint32 which = 0)
{
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = Uint8(button);
    e.button.which = which;
    return e;
}

class Capture : public qui_test::ModelTest {
protected:
    void SetUp() override
    {
        host.config.shortcut_pad_index = 2; // shortcut 1 (fast forward) may take one button alone
        m = init();
        ASSERT_TRUE(m->host_shortcuts);
        ASSERT_STREQ(m->console->id, "nes");
    }
    bool feed(const SDL_Event &e) { return qui_binds_capture_event(m, &e); }
    QuiModel *m = nullptr;
};

TEST_F(Capture, NothingArmedTouchesNothing)
{
    QuiGameSettings before = m->settings;
    EXPECT_FALSE(feed(key_down(SDLK_a)));
    EXPECT_FALSE(feed(pad_button(0, 0)));
    EXPECT_EQ(std::memcmp(&before, &m->settings, sizeof before), 0);
}

TEST_F(Capture, ShortcutAxisCodesAndSmallPushesIgnored)
{
    struct {
        int axis, value, code; // code 0: ignored, the capture stays armed
    } cases[] = {{1, -20000, 102}, {1, 20000, 103}, {1, 19999, 0}, {1, -19999, 0}, {0, -32768, 100}, {5, 32767, 111}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        m->settings.shortcut_pads[3] = 77;
        qui_model_capture_shortcut(m, 3, 1);
        ASSERT_TRUE(m->capture_active);
        EXPECT_TRUE(feed(pad_axis(5, c.axis, c.value)));
        if (c.code) {
            EXPECT_EQ(m->settings.shortcut_pads[3], c.code);
            EXPECT_FALSE(m->capture_active);
        } else {
            EXPECT_EQ(m->settings.shortcut_pads[3], 77);
            EXPECT_TRUE(m->capture_active);
        }
        qui_model_capture_cancel(m);
    }
}

TEST_F(Capture, ShortcutSingleButtonsAndSelect)
{
    qui_model_capture_shortcut(m, 0, 1);
    EXPECT_TRUE(feed(pad_button(3, SDL_CONTROLLER_BUTTON_A)));
    EXPECT_EQ(m->settings.shortcut_pads[0], 1);

    // The chord shortcut keeps a single button as a one-button chord.
    qui_model_capture_shortcut(m, 1, 1);
    EXPECT_TRUE(feed(pad_button(3, SDL_CONTROLLER_BUTTON_A)));
    EXPECT_EQ(m->settings.shortcut_pads[1], 1001);

    // Select alone is only for the chord shortcut: elsewhere the capture keeps waiting.
    qui_model_capture_shortcut(m, 4, 1);
    EXPECT_TRUE(feed(pad_button(3, SDL_CONTROLLER_BUTTON_BACK)));
    EXPECT_TRUE(m->capture_active);
    EXPECT_TRUE(feed(pad_button(3, SDL_CONTROLLER_BUTTON_START)));
    EXPECT_EQ(m->settings.shortcut_pads[4], 7);
    qui_model_capture_shortcut(m, 1, 1);
    EXPECT_TRUE(feed(pad_button(3, SDL_CONTROLLER_BUTTON_BACK)));
    EXPECT_EQ(m->settings.shortcut_pads[1], 1000 + (1 << 4));
}

TEST_F(Capture, EscapeCancelsEveryCaptureAndBackspaceUnbinds)
{
    m->settings.shortcut_keys[2] = 69;
    qui_model_capture_shortcut(m, 2, 0);
    EXPECT_TRUE(feed(key_down(SDLK_ESCAPE)));
    EXPECT_FALSE(m->capture_active);
    EXPECT_EQ(m->settings.shortcut_keys[2], 69);

    qui_model_capture_shortcut(m, 2, 0);
    EXPECT_TRUE(feed(key_down(SDLK_BACKSPACE)));
    EXPECT_FALSE(m->capture_active);
    EXPECT_EQ(m->settings.shortcut_keys[2], 0);

    m->settings.shortcut_pads[2] = 5;
    qui_model_capture_shortcut(m, 2, 1);
    EXPECT_TRUE(feed(key_down(SDLK_BACKSPACE)));
    EXPECT_EQ(m->settings.shortcut_pads[2], 0);

    // A locked shortcut cleared stays unbound (-1) instead of taking its default back.
    m->shortcut_locked_mask = 1u << 2;
    qui_model_capture_shortcut(m, 2, 0);
    EXPECT_FALSE(m->capture_active); // its key cannot be changed
    qui_model_capture_shortcut(m, 2, 1);
    EXPECT_TRUE(feed(key_down(SDLK_BACKSPACE)));
    EXPECT_EQ(m->settings.shortcut_pads[2], -1);

    // Keyboard keys other than Escape and Backspace do nothing to a gamepad capture.
    qui_model_capture_shortcut(m, 5, 1);
    EXPECT_TRUE(feed(key_down(SDLK_q)));
    EXPECT_TRUE(m->capture_active);
    qui_model_capture_hotkey(m, 3);
    EXPECT_FALSE(m->capture_active);
    EXPECT_TRUE(feed(key_down(SDLK_ESCAPE)));
    EXPECT_FALSE(m->hotkey_capture_active);
}

TEST_F(Capture, PlayerKeysLandInTheSettingsBlockOfThatPlayer)
{
    m->current_player = 1;
    EXPECT_EQ(qui_model_capture_key(m, 4), 8); // the NES pad has eight buttons
    EXPECT_TRUE(feed(key_down(SDLK_j)));
    EXPECT_EQ(m->settings.key_codes[1][4], int(SDL_SCANCODE_J));
    EXPECT_FALSE(m->capture_active);

    // A repeat binds outside Map All; Backspace clears.
    qui_model_capture_key(m, 5);
    EXPECT_TRUE(feed(key_down(SDLK_k, 1)));
    EXPECT_EQ(m->settings.key_codes[1][5], int(SDL_SCANCODE_K));
    qui_model_capture_key(m, 5);
    EXPECT_TRUE(feed(key_down(SDLK_BACKSPACE)));
    EXPECT_EQ(m->settings.key_codes[1][5], 0);

    // Beyond the pad's buttons nothing is armed.
    qui_model_capture_key(m, 8);
    EXPECT_FALSE(m->capture_active);

    // Mouse buttons are for consoles with two key slots or hosts that ask for them.
    qui_model_capture_key(m, 6);
    EXPECT_TRUE(feed(mouse_down(1)));
    EXPECT_TRUE(m->capture_active);
    qui_model_capture_cancel(m);

    // The block goes back to the host whole.
    qui_model_write_back(m, &host.live);
    EXPECT_EQ(host.live.key_codes[1][4], int(SDL_SCANCODE_J));
}

TEST_F(Capture, AnInputAnotherBindingHoldsIsAskedAboutFirst)
{
    const int K = SDL_SCANCODE_K, J = SDL_SCANCODE_J, TAB = SDL_SCANCODE_TAB;
    char text[512];
    // Player 1: A = K, B = J; player 2: A = J on its own keys.
    m->settings.key_codes[0][4] = K;
    m->settings.key_codes[0][5] = J;

    // B = K: nothing changes until the user answers; the question names A.
    qui_model_capture_key(m, 5);
    EXPECT_TRUE(feed(key_down(SDLK_k)));
    EXPECT_FALSE(m->capture_active);
    ASSERT_TRUE(m->bind_conflict.active);
    EXPECT_EQ(m->settings.key_codes[0][5], J);
    qui_model_bind_conflict_text(m, text, sizeof text);
    EXPECT_STREQ(text, "K is already bound to Player 1 A.\nSwap the two bindings, or give K to Player 1 B and "
                       "leave Player 1 A unbound?");
    // Swap: A takes B's J.
    qui_model_bind_conflict_resolve(m, 1);
    EXPECT_FALSE(m->bind_conflict.active);
    EXPECT_EQ(m->settings.key_codes[0][4], J);
    EXPECT_EQ(m->settings.key_codes[0][5], K);

    // B = Tab, the fast-forward key: moved, fast forward is left unbound.
    qui_model_capture_key(m, 5);
    feed(key_down(SDLK_TAB));
    qui_model_bind_conflict_text(m, text, sizeof text);
    EXPECT_EQ(std::string(text).find("Tab is already bound to Fast forward."), 0u) << text;
    qui_model_bind_conflict_resolve(m, 2);
    EXPECT_EQ(m->settings.key_codes[0][5], TAB);
    EXPECT_EQ(m->settings.shortcut_keys[1], 0);

    // Cancel keeps both; player 2's keys share the keyboard with player 1's.
    m->current_player = 1;
    qui_model_capture_key(m, 4);
    feed(key_down(SDLK_j));
    qui_model_bind_conflict_text(m, text, sizeof text);
    EXPECT_EQ(std::string(text).find("J is already bound to Player 1 A."), 0u) << text;
    qui_model_bind_conflict_resolve(m, 0);
    EXPECT_EQ(m->settings.key_codes[1][4], 0);
    EXPECT_EQ(m->settings.key_codes[0][4], J);

    // A shortcut's key that a player button holds; Backspace and the binding's own
    // input never ask.
    qui_model_capture_shortcut(m, 2, false);
    feed(key_down(SDLK_j));
    ASSERT_TRUE(m->bind_conflict.active);
    qui_model_bind_conflict_text(m, text, sizeof text);
    EXPECT_EQ(std::string(text).find("J is already bound to Player 1 A."), 0u) << text;
    qui_model_bind_conflict_resolve(m, 1);
    EXPECT_EQ(m->settings.shortcut_keys[2], J);
    EXPECT_EQ(m->settings.key_codes[0][4], 69); // F12, the screenshot key it had
    m->current_player = 0;
    qui_model_capture_key(m, 5);
    feed(key_down(SDLK_TAB));
    EXPECT_FALSE(m->bind_conflict.active);
    qui_model_capture_key(m, 5);
    feed(key_down(SDLK_BACKSPACE));
    EXPECT_FALSE(m->bind_conflict.active);
    EXPECT_EQ(m->settings.key_codes[0][5], 0);

    // Pad codes: a player's own buttons and the shortcuts meet; another player's
    // pad is another controller.
    m->settings.pad_codes[0][4] = 1;
    m->settings.shortcut_pads[0] = 11;
    m->current_player = 1;
    qui_model_capture_pad(m, 4);
    feed(pad_button(0, 0));
    EXPECT_FALSE(m->bind_conflict.active);
    EXPECT_EQ(m->settings.pad_codes[1][4], 1);
    qui_model_capture_pad(m, 5);
    feed(pad_button(0, 10));
    ASSERT_TRUE(m->bind_conflict.active);
    qui_model_bind_conflict_text(m, text, sizeof text);
    EXPECT_EQ(std::string(text).find("r1 is already bound to Menu."), 0u) << text;
    qui_model_bind_conflict_resolve(m, 2);
    EXPECT_EQ(m->settings.pad_codes[1][5], 11);
    EXPECT_EQ(m->settings.shortcut_pads[0], 0);
}

TEST_F(Capture, PlayerPadCodesFromAnyPadWhileNoneIsAssigned)
{
    m->current_player = 0;
    m->settings.player_source[0] = 1;
    ASSERT_EQ(qui_pad_current_player(m), 0);
    qui_model_capture_pad(m, 2);
    EXPECT_TRUE(feed(pad_button(9, SDL_CONTROLLER_BUTTON_DPAD_LEFT)));
    EXPECT_EQ(m->settings.pad_codes[0][2], SDL_CONTROLLER_BUTTON_DPAD_LEFT + 1);
    qui_model_capture_pad(m, 3);
    EXPECT_TRUE(feed(pad_axis(9, 0, 25000)));
    EXPECT_EQ(m->settings.pad_codes[0][3], 101);

    // With a pad given to the player only that pad counts; instance 0 is a pad.
    m->settings.player_source[0] = 2;
    m->pad_instance[0] = 0;
    m->settings.pad_instance_plus1[0] = 1;
    EXPECT_EQ(qui_pad_current_player(m), 1);
    qui_model_capture_pad(m, 4);
    EXPECT_TRUE(feed(pad_button(9, SDL_CONTROLLER_BUTTON_A)));
    EXPECT_TRUE(m->capture_active);
    EXPECT_TRUE(feed(pad_button(0, SDL_CONTROLLER_BUTTON_B)));
    EXPECT_EQ(m->settings.pad_codes[0][4], 2);

    // Storing the wrong kind does nothing.
    qui_model_capture_key(m, 4);
    qui_model_capture_store_pad(m, 55);
    EXPECT_EQ(m->settings.pad_codes[0][4], 2);
    qui_model_capture_pad(m, 4);
    qui_model_capture_store_key(m, 55);
    EXPECT_NE(m->settings.key_codes[0][4], 55);
}

TEST_F(Capture, WaitForReleaseSwallowsTheOpeningPress)
{
    qui_model_capture_pad(m, 1);
    m->capture_wait_release = true;
    EXPECT_TRUE(feed(pad_button(4, SDL_CONTROLLER_BUTTON_A)));
    EXPECT_FALSE(m->capture_wait_release); // no slot holds pad 4: it reads as idle
    EXPECT_TRUE(m->capture_active);
    EXPECT_TRUE(feed(pad_button(4, SDL_CONTROLLER_BUTTON_Y)));
    EXPECT_EQ(m->settings.pad_codes[0][1], SDL_CONTROLLER_BUTTON_Y + 1);
}

TEST_F(Capture, CaptureStateRules)
{
    EXPECT_EQ(qui_model_shortcut_pad_code(m, 1, 4), 1016);
    EXPECT_EQ(qui_model_shortcut_pad_code(m, 0, 4), 5);
    EXPECT_EQ(qui_model_shortcut_pad_code(m, 1, 40), 0);
    EXPECT_STREQ(qui_hotkey_action_name(16), "Open launcher");
    EXPECT_STREQ(qui_hotkey_action_name(21), "?");
    EXPECT_STREQ(qui_hotkey_action_name(-1), "?");
    EXPECT_STREQ(qui_model_button_name(m, 7), "Select");
    EXPECT_STREQ(qui_model_button_name(m, 8), "?");
    EXPECT_EQ(qui_model_player_button_count(m, 1), 8);

    // Shortcut index bounds and the keyboard lock.
    qui_model_capture_shortcut(m, 10, 1);
    EXPECT_FALSE(m->capture_active);
    m->shortcut_locked_mask = 1u << 3;
    qui_model_capture_shortcut(m, 3, 0);
    EXPECT_FALSE(m->capture_active);
    qui_model_capture_shortcut(m, 3, 1);
    EXPECT_TRUE(m->capture_active);
    EXPECT_TRUE(m->capture_gamepad);

    // One kind of capture at a time; a shortcut capture leaves the camera flag alone.
    qui_model_capture_camera_key(m, 4);
    EXPECT_FALSE(m->capture_active);
    EXPECT_TRUE(m->camera_capture_active);
    qui_model_capture_camera_key(m, 12);
    EXPECT_EQ(m->camera_capture_action, 4);
    qui_model_capture_shortcut(m, 0, 1);
    EXPECT_TRUE(m->camera_capture_active);
    qui_model_capture_hotkey(m, 20);
    EXPECT_FALSE(m->camera_capture_active);
    EXPECT_FALSE(m->capture_active);
    qui_model_capture_key(m, 0);
    EXPECT_FALSE(m->hotkey_capture_active);

    // Map All belongs to the PlayStation descriptor; the NES starts nothing.
    qui_model_capture_cancel(m);
    qui_model_capture_map_all(m);
    EXPECT_FALSE(m->map_all_active);
    m->map_all_active = true;
    for (int i = 0; i < 24; ++i)
        qui_model_capture_map_all_next(m);
    EXPECT_FALSE(m->map_all_active);
    EXPECT_FALSE(m->capture_active);
    EXPECT_EQ(m->map_all_step, 0);
}

// Shortcut chords read the other buttons held on a real pad.
class CaptureWithPad : public Capture {
protected:
    void SetUp() override
    {
        Capture::SetUp();
        SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
        ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
        int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                              SDL_CONTROLLER_BUTTON_MAX, 0);
        ASSERT_GE(index, 0) << SDL_GetError();
        id = SDL_JoystickGetDeviceInstanceID(index);
        QuiPadInfo pads[8];
        ASSERT_EQ(qui_pad_refresh(pads, 8, 0), 1);
        joystick = SDL_JoystickFromInstanceID(id);
        ASSERT_NE(joystick, nullptr);
    }
    void TearDown() override
    {
        qui_pad_close_all();
        for (int k = 0; k < SDL_NumJoysticks(); ++k)
            if (SDL_JoystickIsVirtual(k))
                SDL_JoystickDetachVirtual(k--);
        SDL_Quit();
        Capture::TearDown();
    }
    void hold(int button, bool down)
    {
        SDL_JoystickSetVirtualButton(joystick, button, down ? 1 : 0);
        SDL_JoystickUpdate();
    }
    SDL_JoystickID id = -1;
    SDL_Joystick *joystick = nullptr;
};

TEST_F(CaptureWithPad, TwoButtonsTogetherMakeAChord)
{
    hold(SDL_CONTROLLER_BUTTON_B, true);
    qui_model_capture_shortcut(m, 2, 1);
    EXPECT_TRUE(feed(pad_button(id, SDL_CONTROLLER_BUTTON_A)));
    EXPECT_EQ(m->settings.shortcut_pads[2], 1003);
    char label[96];
    qui_pad_binding_label(m->settings.shortcut_pads[2], label, sizeof label);
    EXPECT_STREQ(label, "a + b");

    // Select held with another button is a chord even for an ordinary shortcut.
    hold(SDL_CONTROLLER_BUTTON_B, false);
    hold(SDL_CONTROLLER_BUTTON_BACK, true);
    qui_model_capture_shortcut(m, 3, 1);
    EXPECT_TRUE(feed(pad_button(id, SDL_CONTROLLER_BUTTON_X)));
    EXPECT_EQ(m->settings.shortcut_pads[3], 1000 + (1 << 4) + (1 << 2));

    qui_model_write_back(m, &host.live);
    EXPECT_EQ(host.live.shortcut_pads[2], 1003);
}

TEST_F(CaptureWithPad, CurrentPlayerPadFoundBySavedInstanceOrGuid)
{
    m->current_player = 1;
    m->settings.player_source[1] = 2;
    m->pad_instance[1] = 0;
    m->settings.pad_instance_plus1[1] = id + 1;
    EXPECT_EQ(qui_pad_current_player(m), id + 1);
    m->settings.pad_instance_plus1[1] = id + 50;
    int count = 0;
    const QuiPadInfo *pads = qui_pad_list(&count);
    ASSERT_EQ(count, 1);
    std::snprintf(m->settings.pad_guid[1], sizeof m->settings.pad_guid[1], "%s", pads[0].guid);
    EXPECT_EQ(qui_pad_current_player(m), id + 1);
    m->settings.pad_guid[1][0] = '\0';
    EXPECT_EQ(qui_pad_current_player(m), 0);
    m->settings.player_source[1] = 1;
    EXPECT_EQ(qui_pad_current_player(m), 0);
}

} // namespace
