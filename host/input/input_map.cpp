// From one input snapshot to what the machine sees: the two pad bytes, the
// extra input words and the held shortcuts. Shortcuts come first and take
// their keys and controller buttons away from the pads for that pass.
#include "host/host.h"
#include "host/input/input_internal.h"

#include <cstring>

namespace {

// Per controller: what the held shortcuts use, so no NES button fires from it too.
struct ShortcutUse
{
    uint32_t buttons;
    // Kept apart from the button mask because an axis direction has no bit in it.
    int32_t axis_code; // 0 none
};

// The controller buttons a pad code names: one bit, a chord's mask, or none.
uint32_t code_buttons(int code)
{
    // Code 5 gives 1 << 4 = 0x10, and the chord 1144 below gives 144 = 0x90, so both kinds can be
    // compared as masks.
    if (code >= 1 && code <= 32)
        return 1u << (code - 1);
    if (code >= 1000)
        return uint32_t(code - 1000);
    return 0;
}

bool is_axis_code(int code)
{
    return code >= 100 && code <= 999;
}

// What binding_held needs to judge one player's bindings, with the keys and buttons that shortcuts
// have already taken.
struct PlayerContext
{
    const HostInputSnapshot *snap;
    const uint8_t *consumed;
    const HostPadState *pads;
    const ShortcutUse *use;
    int32_t source;
    int32_t controller;
    int threshold;
};

// Key 0 means unbound, so valid keys start at 1. A key a shortcut has used counts as up.
bool key_held(const PlayerContext &p, int key)
{
    return key >= 1 && key < p.snap->key_count && p.snap->keys[key] && !p.consumed[key];
}

// A keyboard player is also served by the assigned controller, while a gamepad player's key
// bindings are ignored.
bool binding_held(const PlayerContext &p, const HostBinding &binding)
{
    if (p.source == HOST_SOURCE_NONE)
        return false;
    if (p.source == HOST_SOURCE_KEYBOARD && key_held(p, binding.key))
        return true;
    int c = p.controller;
    if (c < 0 || binding.pad <= 0)
        return false;
    if (!host_binding_active(&p.pads[c], binding.pad, p.threshold))
        return false;
    // One shared button is enough to block the binding: while a shortcut on Back plus left stick
    // (0x90) is held, Select on Back (0x10) does not fire.
    return !(code_buttons(binding.pad) & p.use[c].buttons) && binding.pad != p.use[c].axis_code;
}

} // namespace

bool host_binding_active(const HostPadState *pad, int code, int threshold)
{
    if (!pad || code <= 0)
        return false;
    if (code <= 32)
        return (pad->buttons >> (code - 1)) & 1;
    if (code < 100)
        return false;
    if (code <= 111) {
        // Codes 100 and 101 both give axis 0, and the odd one asks for positive travel; 111 is the
        // positive side of axis 5.
        int value = pad->axes[(code - 100) / 2];
        return (code & 1) ? value > threshold : value < -threshold;
    }
    if (code <= 1000)
        return false;
    uint32_t mask = uint32_t(code - 1000);
    // A chord needs all its buttons down, but further buttons may be held with it.
    return (pad->buttons & mask) == mask;
}

// Gives each player a slot in the snapshot or -1, and no slot to both. A player 2 set to keyboard
// gets none.
void host_assign_controllers(const HostBindings *b, const HostInputSnapshot *snap, int out[2])
{
    int n = snap->controller_count < HOST_MAX_CONTROLLERS ? snap->controller_count : HOST_MAX_CONTROLLERS;
    if (n < 0)
        n = 0;
    bool taken[HOST_MAX_CONTROLLERS] = {};
    out[0] = out[1] = -1;

    auto first_free = [&](const char *guid) {
        for (int i = 0; i < n; i++) {
            if (taken[i])
                continue;
            // With a GUID given, a slot that has no GUID cannot match; a null GUID accepts any
            // free slot.
            if (guid && (!snap->guid[i] || std::strcmp(snap->guid[i], guid) != 0))
                continue;
            taken[i] = true;
            return i;
        }
        return -1;
    };

    // A preferred controller is claimed before any player takes the first free one.
    for (int p = 0; p < 2; p++) {
        if (b->player_source[p] == HOST_SOURCE_GAMEPAD && b->player_device[p][0])
            out[p] = first_free(b->player_device[p]);
    }
    // Player 1 on the keyboard picks before the gamepad fallback: with the stock sources and a
    // single controller, player 1 gets it and player 2 gets -1.
    if (b->player_source[0] == HOST_SOURCE_KEYBOARD)
        out[0] = first_free(nullptr);
    for (int p = 0; p < 2; p++) {
        if (b->player_source[p] == HOST_SOURCE_GAMEPAD && out[p] < 0)
            out[p] = first_free(nullptr);
    }
}

void host_map_input(const HostBindings *b, const HostInputSnapshot *snap, HostInputFrame *out)
{
    std::memset(out, 0, sizeof *out);
    int n = snap->controller_count < HOST_MAX_CONTROLLERS ? snap->controller_count : HOST_MAX_CONTROLLERS;
    if (n < 0)
        n = 0;
    HostPadState pads[HOST_MAX_CONTROLLERS] = {};
    for (int i = 0; i < n; i++) {
        pads[i].buttons = snap->buttons[i];
        std::memcpy(pads[i].axes, snap->axes[i], sizeof pads[i].axes);
    }

    // Marks keys used by shortcuts. It hides them from the players only; the shortcut loop reads
    // the raw keys, so two shortcuts on one key both fire.
    uint8_t consumed[HOST_KEY_COUNT] = {};
    const uint8_t *keys = snap->keys;
    int key_count = keys ? snap->key_count : 0;
    if (key_count > HOST_KEY_COUNT)
        key_count = HOST_KEY_COUNT;
    // Left Alt's scancode, 226, is above both Enter codes, so this one check covers those three
    // reads; right Alt, 230, needs its own.
    if (key_count > HOST_KEY_LALT) {
        bool alt = keys[HOST_KEY_LALT] || (key_count > HOST_KEY_RALT && keys[HOST_KEY_RALT]);
        bool enter = keys[HOST_KEY_RETURN] || keys[HOST_KEY_KP_ENTER];
        if (alt && enter) {
            out->shortcuts[HOST_SHORTCUT_FULLSCREEN] = 1;
            consumed[HOST_KEY_RETURN] = consumed[HOST_KEY_KP_ENTER] = 1;
            consumed[HOST_KEY_LALT] = 1;
            if (key_count > HOST_KEY_RALT)
                consumed[HOST_KEY_RALT] = 1;
        }
    }

    ShortcutUse use[HOST_MAX_CONTROLLERS] = {};
    for (int i = 0; i < HOST_SHORTCUT_COUNT; i++) {
        // A disabled shortcut is skipped before it can claim anything, so its key and buttons stay
        // available to the players.
        if (b->disabled_shortcuts & (1u << i))
            continue;
        const HostBinding &s = b->shortcuts[i];
        if (s.key >= 1 && s.key < key_count && keys[s.key]) {
            out->shortcuts[i] = 1;
            consumed[s.key] = 1;
        }
        if (s.pad <= 0)
            continue;
        // Shortcuts answer on every controller, whoever it belongs to, and only
        // past half travel on an axis, whatever the players' dead zones.
        for (int j = 0; j < n; j++) {
            if (!host_binding_active(&pads[j], s.pad, 16383))
                continue;
            out->shortcuts[i] = 1;
            use[j].buttons |= code_buttons(s.pad);
            if (is_axis_code(s.pad))
                use[j].axis_code = s.pad;
        }
    }

    int assigned[2];
    host_assign_controllers(b, snap, assigned);
    out->player_controller[0] = assigned[0];
    out->player_controller[1] = assigned[1];

    // The copy carries the clamped key count, which keeps key_held inside both the key array and
    // consumed. With null keys the count is 0 and nothing is read.
    HostInputSnapshot keys_view = *snap;
    keys_view.key_count = key_count;
    for (int p = 0; p < 2; p++) {
        int deadzone = b->player_deadzone[p];
        // With a dead zone of 0, a centred stick would satisfy both comparisons on each axis, so 5
        // is the floor.
        deadzone = deadzone < 5 ? 5 : deadzone > 95 ? 95 : deadzone;
        int full = deadzone * 32767 / 100;
        // binding_held compares with a strict greater-than, so full - 1 makes it agree with the
        // stick test below: 30 percent gives full = 9830 and a threshold of 9829.
        PlayerContext ctx = {&keys_view, consumed, pads, use, b->player_source[p], assigned[p], full - 1};

        uint8_t byte = 0;
        for (int k = 0; k < HOST_BUTTON_COUNT; k++) {
            if (binding_held(ctx, b->buttons[p][k]))
                byte |= uint8_t(0x80 >> k);
        }
        // The left stick works as a direction pad whatever the bindings say, for a keyboard player
        // with a controller too. SDL's y axis grows downward, so negative y is up.
        int c = assigned[p];
        if (ctx.source != HOST_SOURCE_NONE && c >= 0) {
            int x = pads[c].axes[0];
            int y = pads[c].axes[1];
            if (y <= -full)
                byte |= 0x08;
            if (y >= full)
                byte |= 0x04;
            if (x <= -full)
                byte |= 0x02;
            if (x >= full)
                byte |= 0x01;
        }
        // The NES pad cannot report both directions of one axis; games misbehave on it.
        if ((byte & 0x0C) == 0x0C)
            byte &= uint8_t(~0x0C);
        if ((byte & 0x03) == 0x03)
            byte &= uint8_t(~0x03);
        out->pads[p] = byte;

        for (int k = 0; k < HOST_EXTRA_COUNT; k++) {
            if (binding_held(ctx, b->extra[p][k]))
                out->extra[p] |= 1u << k;
        }
    }
}
