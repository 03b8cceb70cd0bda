// The binding and shortcut capture state: arming a capture for a player button, a host
// shortcut, a camera action or a hotkey, ending it, the "Map All Bindings" walk, and
// the two stores that put a captured code into the live settings on the host path.
#include "launcher/model/model.h"
#include "launcher/input/input.h"

#include <cstdio>
#include <cstring>

namespace {

const char *const kHotkeyNames[21] = {
    "Fullscreen", "Reset",           "Pause",         "Pause (dimmed)",      "Fast-forward",
    "Window bigger", "Window smaller", "Volume up",   "Volume down",         "FPS readout",
    "Toggle renderer", "Solar level up", "Solar level down", "Resume live solar", "Rewind",
    "Save states menu", "Open launcher", "Fast-forward toggle", "Quick save", "Quick load",
    "Screenshot"};

// Up, Down, Left, Right, the left stick, the face buttons, the right stick, shoulders,
// Start, Select and the stick clicks.
const int kMapAllOrder[24] = {0, 1, 2, 3, 16, 17, 18, 19, 6, 5, 7, 4, 20, 21, 22, 23, 8, 9, 10, 11, 14, 15, 12, 13};

int clamp(int v, int lo, int hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

// Buttons a capture may target: the descriptor's (12 without one) and the extras.
int armable_count(const QuiModel *m)
{
    int n = m->console ? m->console->button_count : 12;
    return clamp(n + m->extra_button_count, 0, 24);
}

bool player_uses_gamepad(const QuiModel *m)
{
    return m->settings.player_source[clamp(m->current_player, 0, 7)] == 2;
}

bool shortcut_locked(const QuiModel *m, int shortcut)
{
    return shortcut >= 0 && shortcut < 32 && (m->shortcut_locked_mask & (1u << shortcut)) != 0;
}

bool arm_button(QuiModel *m, int button, int slot)
{
    if (button < 0 || button >= armable_count(m))
        return false;
    m->capture_shortcut_mode = false;
    m->hotkey_capture_active = false;
    m->capture_accepts_mouse = true;
    m->camera_capture_active = false;
    m->capture_active = true;
    m->capture_target = button;
    m->capture_slot = slot == 1 ? 1 : 0;
    m->capture_gamepad = false;
    return true;
}

} // namespace

int qui_model_player_button_count(const QuiModel *m, int player)
{
    if (!m)
        return 0;
    int n = m->console ? m->console->button_count : 12;
    if (m->console && m->console->pad_types && m->console->pad_type_count > 0) {
        int type = m->settings.pad_type[clamp(player, 0, 7)];
        for (int i = 0; i < m->console->pad_type_count; ++i)
            if (m->console->pad_types[i].id == type) {
                n = m->console->pad_types[i].buttons;
                break;
            }
    }
    return clamp(n + m->extra_button_count, 0, 24);
}

const char *qui_model_button_name(const QuiModel *m, int index)
{
    if (!m || !m->console || index < 0)
        return "?";
    const char *name = nullptr;
    if (index < m->console->button_count)
        name = m->console->buttons[index].label;
    else if (index - m->console->button_count < m->extra_button_count && m->extra_buttons)
        name = m->extra_buttons[index - m->console->button_count].label;
    return name ? name : "?";
}

const char *qui_hotkey_action_name(int index)
{
    return index >= 0 && index <= 20 ? kHotkeyNames[index] : "?";
}

int qui_model_shortcut_pad_code(const QuiModel *m, int shortcut, int button)
{
    if (button < 0 || button >= 32)
        return 0;
    // The one shortcut that may take a single button stores it as a one-button chord.
    if (m && shortcut == m->shortcut_pad_index)
        return 1000 + int(1u << button);
    return button + 1;
}

int qui_model_capture_key(QuiModel *m, int button)
{
    if (!m)
        return 0;
    arm_button(m, button, 0);
    return armable_count(m);
}

int qui_model_capture_pad(QuiModel *m, int button)
{
    if (!m)
        return 0;
    if (arm_button(m, button, 0))
        m->capture_gamepad = true;
    return armable_count(m);
}

void qui_model_capture_key_slot(QuiModel *m, int button, int slot)
{
    if (m)
        arm_button(m, button, slot);
}

void qui_model_capture_shortcut(QuiModel *m, int shortcut, bool gamepad)
{
    if (!m || shortcut < 0 || shortcut >= m->shortcut_count)
        return;
    if (!gamepad && (m->shortcut_keys_fixed || shortcut_locked(m, shortcut)))
        return;
    m->capture_shortcut_mode = true;
    m->hotkey_capture_active = false;
    m->capture_active = true;
    m->capture_accepts_mouse = true;
    m->capture_gamepad = gamepad;
    m->capture_target = shortcut;
    m->capture_slot = 0;
}

void qui_model_capture_camera_key(QuiModel *m, int action)
{
    if (!m || unsigned(action) > 11)
        return;
    m->capture_active = false;
    m->capture_gamepad = false;
    m->hotkey_capture_active = false;
    m->camera_capture_active = true;
    m->camera_capture_action = action;
}

void qui_model_capture_hotkey(QuiModel *m, int action)
{
    if (!m || unsigned(action) > 20)
        return;
    m->capture_active = false;
    m->camera_capture_active = false;
    m->hotkey_capture_active = true;
    m->hotkey_capture_action = action;
}

void qui_model_capture_map_all(QuiModel *m)
{
    if (!m || !m->console || !m->console->id)
        return;
    bool psx = std::strcmp(m->console->id, "psx") == 0;
    // The "ps2" descriptor of this edition does not offer the sequence.
    if (!psx)
        return;
    m->map_all_active = true;
    m->capture_wait_release = false;
    m->map_all_step = 0;
    if (player_uses_gamepad(m))
        qui_model_capture_pad(m, 0);
    else if (armable_count(m) > 0)
        qui_model_capture_key(m, 0);
}

void qui_model_capture_map_all_next(QuiModel *m)
{
    if (!m || !m->map_all_active)
        return;
    if (++m->map_all_step >= 24) {
        m->map_all_active = false;
        m->capture_wait_release = false;
        m->capture_active = false;
        m->capture_gamepad = false;
        m->map_all_step = 0;
        return;
    }
    int button = kMapAllOrder[m->map_all_step];
    bool fits = button < armable_count(m);
    if (player_uses_gamepad(m)) {
        m->capture_wait_release = true;
        if (fits)
            arm_button(m, button, 0);
        if (m->capture_active)
            m->capture_gamepad = true;
    } else {
        m->capture_wait_release = false;
        if (fits) {
            arm_button(m, button, 0);
            m->capture_gamepad = false;
        }
    }
}

void qui_model_capture_cancel(QuiModel *m)
{
    if (!m)
        return;
    m->capture_active = false;
    m->capture_gamepad = false;
    m->map_all_active = false;
    m->capture_shortcut_mode = false;
    m->capture_wait_release = false;
    m->map_all_step = 0;
}

void qui_model_capture_camera_end(QuiModel *m)
{
    if (m)
        m->camera_capture_active = false;
}

void qui_model_capture_hotkey_end(QuiModel *m)
{
    if (m)
        m->hotkey_capture_active = false;
}

namespace {

// The settings entry a binding lives in, null for one that does not exist.
int32_t *binding_entry(QuiModel *m, bool pad, bool shortcut, int player, int index)
{
    if (shortcut)
        return index >= 0 && index < 16 ? (pad ? &m->settings.shortcut_pads[index] : &m->settings.shortcut_keys[index])
                                         : nullptr;
    if (player < 0 || player > 7 || index < 0 || index >= 24)
        return nullptr;
    return pad ? &m->settings.pad_codes[player][index] : &m->settings.key_codes[player][index];
}

// The entry the armed capture stores into, null when the store is refused.
int32_t *capture_entry(QuiModel *m, bool pad)
{
    if (!m->capture_active || m->capture_gamepad != pad || m->capture_target < 0)
        return nullptr;
    const int t = m->capture_target;
    if (m->capture_shortcut_mode) {
        if (t >= m->shortcut_count || t >= 16 || (!pad && (m->shortcut_keys_fixed || shortcut_locked(m, t))))
            return nullptr;
        return binding_entry(m, pad, true, 0, t);
    }
    const int p = clamp(m->current_player, 0, 7);
    return t < qui_model_player_button_count(m, p) ? binding_entry(m, pad, false, p, t) : nullptr;
}

// Another binding that one input also reaches and that holds `code`: every
// player's keys and the shortcut keys share the keyboard; a player's pad codes
// meet the shortcuts', which answer on every controller, but not another
// player's, which is another controller. Shortcut keys that cannot change are
// left out.
bool find_holder(const QuiModel *m, QuiBindConflict *c)
{
    const int shortcuts = m->shortcut_count < 16 ? m->shortcut_count : 16;
    for (int i = 0; i < shortcuts; ++i) {
        if (c->shortcut && i == c->index)
            continue;
        if (!c->pad && (m->shortcut_keys_fixed || shortcut_locked(m, i)))
            continue;
        if ((c->pad ? m->settings.shortcut_pads[i] : m->settings.shortcut_keys[i]) == c->code) {
            c->holder_shortcut = true;
            c->holder_player = 0;
            c->holder_index = i;
            return true;
        }
    }
    const int players = clamp(m->players, 1, 8);
    for (int p = 0; p < players; ++p) {
        if (c->pad && !c->shortcut && p != c->player)
            continue;
        const int n = qui_model_player_button_count(m, p);
        for (int t = 0; t < n; ++t) {
            if (!c->shortcut && p == c->player && t == c->index)
                continue;
            if ((c->pad ? m->settings.pad_codes[p][t] : m->settings.key_codes[p][t]) == c->code) {
                c->holder_shortcut = false;
                c->holder_player = p;
                c->holder_index = t;
                return true;
            }
        }
    }
    return false;
}

// On the host path, a code another binding holds is kept back for the question.
bool ask_first(QuiModel *m, bool pad, int code)
{
    if (!m->host_shortcuts || code <= 0)
        return false;
    QuiBindConflict c{};
    c.pad = pad;
    c.code = code;
    c.shortcut = m->capture_shortcut_mode;
    c.player = c.shortcut ? 0 : clamp(m->current_player, 0, 7);
    c.index = m->capture_target;
    if (!find_holder(m, &c))
        return false;
    c.active = true;
    m->bind_conflict = c;
    return true;
}

// "Player 1 B" or the shortcut's action name.
void binding_name(const QuiModel *m, bool shortcut, int player, int index, char *out, size_t size)
{
    if (shortcut) {
        const char *name = m->shortcut_names && index < m->shortcut_count ? m->shortcut_names[index] : nullptr;
        std::snprintf(out, size, "%s", name && *name ? name : "?");
    } else {
        std::snprintf(out, size, "Player %d %s", player + 1, qui_model_button_name(m, index));
    }
}

} // namespace

void qui_model_bind_conflict_text(const QuiModel *m, char *out, size_t size)
{
    if (!out || size == 0)
        return;
    out[0] = '\0';
    if (!m || !m->bind_conflict.active)
        return;
    const QuiBindConflict &c = m->bind_conflict;
    char input[96], holder[96], target[96];
    if (c.pad)
        qui_pad_binding_label(c.code, input, sizeof input);
    else
        qui_binds_key_name(c.code, input, sizeof input);
    binding_name(m, c.holder_shortcut, c.holder_player, c.holder_index, holder, sizeof holder);
    binding_name(m, c.shortcut, c.player, c.index, target, sizeof target);
    std::snprintf(out, size, "%s is already bound to %s.\nSwap the two bindings, or give %s to %s and leave %s unbound?",
                  input, holder, input, target, holder);
}

void qui_model_bind_conflict_resolve(QuiModel *m, int answer)
{
    if (!m || !m->bind_conflict.active)
        return;
    const QuiBindConflict c = m->bind_conflict;
    m->bind_conflict = QuiBindConflict{};
    if (answer != 1 && answer != 2)
        return;
    int32_t *target = binding_entry(m, c.pad, c.shortcut, c.player, c.index);
    int32_t *holder = binding_entry(m, c.pad, c.holder_shortcut, c.holder_player, c.holder_index);
    if (!target || !holder || *holder != c.code)
        return;
    // Unbound as Backspace leaves it: a fixed or locked shortcut's pad stays -1.
    const bool locked = c.holder_shortcut && (m->shortcut_keys_fixed || shortcut_locked(m, c.holder_index));
    *holder = answer == 1 ? *target : (c.pad && locked ? -1 : 0);
    *target = c.code;
}

void qui_model_capture_store_key(QuiModel *m, int code)
{
    if (!m)
        return;
    int32_t *entry = capture_entry(m, false);
    if (entry && !ask_first(m, false, code))
        *entry = code;
}

void qui_model_capture_store_pad(QuiModel *m, int code)
{
    if (!m)
        return;
    int32_t *entry = capture_entry(m, true);
    if (!entry)
        return;
    // A fixed or locked shortcut has no default to come back to: cleared stays -1.
    const int t = m->capture_target;
    if (code == 0 && m->capture_shortcut_mode && (m->shortcut_keys_fixed || shortcut_locked(m, t)))
        code = -1;
    if (!ask_first(m, true, code))
        *entry = code;
}
