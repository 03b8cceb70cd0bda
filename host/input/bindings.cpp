// The binding record: built-in defaults, the names of buttons and shortcuts,
// and the defaults and profile a game module may bring.
#include "host/host.h"

#include <SDL_gamecontroller.h>
#include <SDL_scancode.h>

#include <cstdio>
#include <cstring>

// Builds a HostBindings record in layers: host_bindings_defaults writes the stock bindings,
// host_bindings_apply_game_defaults lays a game's choices over them, and
// host_settings_apply_game_profile carries a game's shortcut pads into existing settings. A
// controller input is one int, with 0 for unbound: button n is n + 1, an axis direction starts at
// 100, and a chord is 1000 plus a bit mask. The name tables are read through getters that return
// an empty string for an index out of range.
static const char *const k_button_names[HOST_BUTTON_COUNT] = {
    "a", "b", "select", "start", "up", "down", "left", "right",
};
static const char *const k_extra_names[HOST_EXTRA_COUNT] = {"l", "r"};
static const char *const k_extra_labels[HOST_EXTRA_COUNT] = {"Game L", "Game R"};
static const char *const k_shortcut_names[HOST_SHORTCUT_COUNT] = {
    "disk", "menu", "fast_forward", "screenshot", "fullscreen", "state_menu", "rewind",
};
static const char *const k_shortcut_labels[HOST_SHORTCUT_COUNT] = {
    "Disk (show / swap side)", "Menu", "Fast-forward (hold)", "Screenshot",
    "Fullscreen", "Save-state menu", "Rewind",
};

// One is added so that SDL's button 0 does not collide with 0, which means unbound.
static int pad_button(int button)
{
    return button + 1;
}

// An axis takes two codes, even for negative and odd for positive travel: the right trigger, axis
// 5, gives 100 + 10 + 1 = 111.
static int pad_axis_plus(int axis)
{
    return 100 + 2 * axis + 1;
}

// The buttons must differ, since adding one bit twice would carry into the next button's bit. Back
// (4) with the left stick (7) gives 1000 + 16 + 128 = 1144.
static int pad_chord(int b0, int b1)
{
    return 1000 + (1 << b0) + (1 << b1);
}

void host_bindings_defaults(HostBindings *b)
{
    // Whatever is not set below stays 0, so player 2 has no keys and the extra buttons start
    // unbound.
    std::memset(b, 0, sizeof *b);
    b->player_source[0] = HOST_SOURCE_KEYBOARD;
    b->player_source[1] = HOST_SOURCE_GAMEPAD;
    b->player_deadzone[0] = 30;
    b->player_deadzone[1] = 30;

    // Entry k belongs to k_button_names[k], and host_map_input turns k into bit 0x80 >> k, so the
    // order here must not change on its own.
    static const int32_t keys[HOST_BUTTON_COUNT] = {
        SDL_SCANCODE_Z, SDL_SCANCODE_X, SDL_SCANCODE_BACKSLASH, SDL_SCANCODE_RETURN,
        SDL_SCANCODE_UP, SDL_SCANCODE_DOWN, SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT,
    };
    // A and B sit on the controller's south and west face buttons, as on the NES pad.
    static const int32_t pads[HOST_BUTTON_COUNT] = {
        pad_button(SDL_CONTROLLER_BUTTON_A), pad_button(SDL_CONTROLLER_BUTTON_X),
        pad_button(SDL_CONTROLLER_BUTTON_BACK), pad_button(SDL_CONTROLLER_BUTTON_START),
        pad_button(SDL_CONTROLLER_BUTTON_DPAD_UP), pad_button(SDL_CONTROLLER_BUTTON_DPAD_DOWN),
        pad_button(SDL_CONTROLLER_BUTTON_DPAD_LEFT), pad_button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT),
    };
    for (int k = 0; k < HOST_BUTTON_COUNT; k++) {
        b->buttons[0][k].key = keys[k];
        b->buttons[0][k].pad = pads[k];
        b->buttons[1][k].pad = pads[k];
    }

    static const HostBinding shortcuts[HOST_SHORTCUT_COUNT] = {
        {SDL_SCANCODE_D, pad_button(SDL_CONTROLLER_BUTTON_LEFTSHOULDER)},
        {SDL_SCANCODE_ESCAPE, pad_button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER)},
        {SDL_SCANCODE_TAB, pad_axis_plus(SDL_CONTROLLER_AXIS_TRIGGERRIGHT)},
        {SDL_SCANCODE_F12, 0},
        {SDL_SCANCODE_F11, 0},
        // Back is Select, so the state menu and rewind need a stick click with it.
        {SDL_SCANCODE_F7, pad_chord(SDL_CONTROLLER_BUTTON_BACK, SDL_CONTROLLER_BUTTON_LEFTSTICK)},
        {SDL_SCANCODE_F8, pad_chord(SDL_CONTROLLER_BUTTON_BACK, SDL_CONTROLLER_BUTTON_RIGHTSTICK)},
    };
    std::memcpy(b->shortcuts, shortcuts, sizeof shortcuts);
}

// Replaces a binding only when the game names one and the name parses; the rest keep the caller's
// values, so the record must be filled in beforehand.
void host_bindings_apply_game_defaults(HostBindings *b, const GameBindingDefaults *d)
{
    if (!d)
        return;
    // Read only after a parse has succeeded, which is why it needs no starting value.
    int code;
    if (d->l_key && host_parse_key_binding(d->l_key, &code))
        b->extra[0][HOST_EXTRA_L].key = code;
    if (d->r_key && host_parse_key_binding(d->r_key, &code))
        b->extra[0][HOST_EXTRA_R].key = code;
    // The game's L and R pads go to both players, while its keys above go to player 1 alone.
    for (int p = 0; p < 2; p++) {
        if (d->l_pad && host_parse_pad_binding(d->l_pad, &code))
            b->extra[p][HOST_EXTRA_L].pad = code;
        if (d->r_pad && host_parse_pad_binding(d->r_pad, &code))
            b->extra[p][HOST_EXTRA_R].pad = code;
    }
    for (int k = 0; k < HOST_SHORTCUT_COUNT; k++) {
        if (d->shortcut_pad[k] && host_parse_pad_binding(d->shortcut_pad[k], &code))
            b->shortcuts[k].pad = code;
    }
}

void host_settings_apply_game_profile(HostSettings *s, const GameBindingDefaults *d)
{
    if (!d || !d->profile || std::strcmp(d->profile, s->game_profile) == 0)
        return;
    HostBindings stock;
    host_bindings_defaults(&stock);
    // Starting from the stock record means a pad name that does not parse leaves the stock code
    // here, and the loop below then changes nothing.
    HostBindings game = stock;
    host_bindings_apply_game_defaults(&game, d);
    // Only shortcut pads the user never changed move to the game's choice.
    for (int k = 0; k < HOST_SHORTCUT_COUNT; k++) {
        // Menu's stock pad code is 11: settings that still hold 11 take the game's code, and
        // settings that hold 5 keep it.
        if (d->shortcut_pad[k] && s->bindings.shortcuts[k].pad == stock.shortcuts[k].pad)
            s->bindings.shortcuts[k].pad = game.shortcuts[k].pad;
    }
    // Recording the name makes the step run once per profile.
    std::snprintf(s->game_profile, sizeof s->game_profile, "%s", d->profile);
}

const char *host_button_name(int i)
{
    return i >= 0 && i < HOST_BUTTON_COUNT ? k_button_names[i] : "";
}

const char *host_extra_button_name(int i)
{
    return i >= 0 && i < HOST_EXTRA_COUNT ? k_extra_names[i] : "";
}

const char *host_extra_button_label(int i)
{
    return i >= 0 && i < HOST_EXTRA_COUNT ? k_extra_labels[i] : "";
}

const char *host_shortcut_name(int i)
{
    return i >= 0 && i < HOST_SHORTCUT_COUNT ? k_shortcut_names[i] : "";
}

const char *host_shortcut_label(int i)
{
    return i >= 0 && i < HOST_SHORTCUT_COUNT ? k_shortcut_labels[i] : "";
}
