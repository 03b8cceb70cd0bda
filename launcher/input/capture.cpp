// The controller capture: while a binding, shortcut, camera or hotkey capture is armed,
// every SDL event comes here before the UI sees it, and the next usable key, click,
// button, chord or stick push becomes the stored binding.
#include "launcher/model/model.h"
#include "launcher/input/input.h"

#include <SDL.h>

#include <cstring>

namespace {

// Routes each SDL event to one handler, picked by the capture flags in the model.
// qui_binds_capture_event deals with Escape and Backspace first, then the camera and hotkey
// captures, and hands the rest to the keyboard, shortcut-pad or player-pad handler. These turn the
// event into one integer code or into a kind, number and direction, and pass it to the model's own
// store or to a registry setter. after_store then either moves a map-all run to its next button or
// disarms the capture. qui_pad_current_player tells the player-pad handler which controller may
// answer.
int clamp(int v, int lo, int hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

const char *console_id(const QuiModel *m)
{
    return m->console && m->console->id ? m->console->id : "";
}

bool console_is(const QuiModel *m, const char *id)
{
    return std::strcmp(console_id(m), id) == 0;
}

// Zero without a console, which sends registry_store_key down the single-key path.
int key_slots(const QuiModel *m)
{
    return m->console ? m->console->key_slots : 0;
}

// On the host path the launcher edits the host's own settings block; the PlayStation
// keeps its own binding files even then.
bool host_path(const QuiModel *m)
{
    return m->host_shortcuts && !console_is(m, "psx");
}

// About 61 percent of the SDL axis range of 32767. The tests against it are strict, so exactly
// 20000 or -20000 already counts as a push.
constexpr int kStickThreshold = 20000;

// Gives each axis two neighbouring codes from 100 up, the even one for the negative side: axis 0
// gives 100 and 101, axis 1 pushed positive gives 103, axis 5 pushed positive gives 111.
int axis_code(int axis, int value)
{
    return 100 + 2 * axis + (value > 0 ? 1 : 0);
}

void after_store(QuiModel *m)
{
    if (m->map_all_active)
        qui_model_capture_map_all_next(m);
    else
        qui_model_capture_cancel(m);
}

// Key or mouse code of a player button through the console's registry setters.
void registry_store_key(QuiModel *m, int code)
{
    // The model counts players from 0 and the setters from 1. The clamp turns a stray index into a
    // real player: -1 becomes player 1, 9 becomes player 8.
    int player = clamp(m->current_player, 0, 7) + 1;
    if (key_slots(m) >= 2) {
        // The N64 setter also wants a kind before the code: 1 for a binding, 0 when the code is 0
        // and the entry is being cleared.
        if (console_is(m, "n64"))
            qui_binds_n64_set_entry(m, player, m->capture_target, m->capture_slot, code > 0 ? 1 : 0, code);
        else
            qui_binds_set_key_slot(m, player, m->capture_target, m->capture_slot, code);
    } else {
        qui_binds_set_key(m, player, m->capture_target, code);
    }
}

// A shortcut key goes to two places, the model's capture store and the assist key setter, so
// storing and clearing both pass through here to keep them in step.
void store_shortcut_key(QuiModel *m, int code)
{
    qui_model_capture_store_key(m, code);
    qui_binds_set_assist_key(m, m->capture_target, code);
}

// Clears the binding being captured instead of setting it. The camera and hotkey captures have
// their own end calls and return early; the button captures write a zero through the same setters
// a normal press uses.
bool backspace(QuiModel *m)
{
    if (m->camera_capture_active) {
        qui_binds_nes_set_hotkey(m, m->camera_capture_action, 0);
        qui_model_capture_camera_end(m);
        return true;
    }
    if (m->hotkey_capture_active) {
        qui_binds_set_shortcut_key(m, m->hotkey_capture_action, 0, 0);
        qui_model_capture_hotkey_end(m);
        return true;
    }
    if (m->capture_gamepad) {
        // For qui_model_capture_store_pad a plain 0 means no binding, while the registry setter
        // takes kind 0 for the same thing.
        if (host_path(m) || m->capture_shortcut_mode)
            qui_model_capture_store_pad(m, 0);
        else
            qui_binds_set_pad_binding_set(m, clamp(m->current_player, 0, 7) + 1, m->capture_target, m->capture_slot,
                                          0, 0, 0);
    } else if (m->capture_shortcut_mode) {
        store_shortcut_key(m, 0);
    } else if (host_path(m)) {
        qui_model_capture_store_key(m, 0);
    } else {
        registry_store_key(m, 0);
    }
    // A cleared button counts as answered, so a map-all run goes on to the next one.
    after_store(m);
    return true;
}

void keyboard_capture(QuiModel *m, const SDL_Event *e)
{
    if (e->type == SDL_KEYDOWN) {
        // A map-all run stays armed after each key, so without this test the repeats of one held
        // key would fill the buttons that follow.
        if (m->map_all_active && e->key.repeat)
            return;
        // The scancode names the physical key, so the binding does not shift with the keyboard
        // layout.
        int code = int(e->key.keysym.scancode);
        if (m->capture_shortcut_mode)
            store_shortcut_key(m, code);
        else if (host_path(m))
            qui_model_capture_store_key(m, code);
        else
            registry_store_key(m, code);
        after_store(m);
        return;
    }
    if (e->type == SDL_MOUSEBUTTONDOWN) {
        // Clicks count when the console has two or more key slots or mouse binding is switched on,
        // and in both cases only if this capture accepts the mouse.
        if (!(key_slots(m) >= 2 || m->mouse_button_binding) || !m->capture_accepts_mouse)
            return;
        // A click a touch screen made up is not a mouse button the player can press.
        if (m->mouse_button_binding && e->button.which == SDL_TOUCH_MOUSEID)
            return;
        if (e->button.button < 1 || e->button.button > 5)
            return;
        // SDL has 512 scancodes, 0 to 511, so the five mouse buttons become 513 to 517 and cannot
        // collide with a key.
        int code = 512 + int(e->button.button);
        if (m->capture_shortcut_mode) {
            store_shortcut_key(m, code);
        } else {
            // A player's mouse button always goes through the registry setters.
            int player = clamp(m->current_player, 0, 7) + 1;
            if (key_slots(m) >= 2)
                qui_binds_set_key_slot(m, player, m->capture_target, m->capture_slot, code);
            else
                qui_binds_set_key(m, player, m->capture_target, code);
        }
        after_store(m);
    }
}

// Stores a single button, a chord or an axis push for a shortcut. The code is decided at the
// moment of a press, from the buttons held on that pad at the time.
void shortcut_pad_capture(QuiModel *m, const SDL_Event *e)
{
    int code = 0;
    if (e->type == SDL_CONTROLLERBUTTONDOWN) {
        int button = e->cbutton.button;
        unsigned mask = qui_pad_buttons(e->cbutton.which);
        // The new button is added by hand, so the result does not depend on whether the held mask
        // already counts it. The bound matters because shifting a 32-bit value by 32 or more is
        // undefined.
        if (button < 32)
            mask |= 1u << button;
        // Clearing the lowest set bit leaves something only if two or more buttons are down. With
        // buttons 0 and 4 held the mask is 17, 17 & 16 is 16, and the chord is stored as 1017;
        // button 4 alone gives 16 & 15 = 0.
        if ((mask & (mask - 1)) != 0) {
            code = 1000 + int(mask);
        } else {
            // Select alone belongs to the one shortcut that may take it.
            if (std::strcmp(qui_pad_button_name(button), "select") == 0 && m->capture_target != m->shortcut_pad_index)
                return;
            code = qui_model_shortcut_pad_code(m, m->capture_target, button);
        }
    } else if (e->type == SDL_CONTROLLERAXISMOTION) {
        int v = e->caxis.value;
        if (v > -kStickThreshold && v < kStickThreshold)
            return;
        code = axis_code(e->caxis.axis, v);
    } else {
        return;
    }
    qui_model_capture_store_pad(m, code);
    // Ends the capture directly and not through after_store, so a pad shortcut does not advance a
    // map-all run.
    qui_model_capture_cancel(m);
}

// Returns the SDL instance id of the pad behind the event, or -1 for events that are not from a
// controller. Button releases are included because player_pad_capture needs them to notice that
// the pad has become idle.
int event_pad(const SDL_Event *e)
{
    switch (e->type) {
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
        return e->cbutton.which;
    case SDL_CONTROLLERAXISMOTION:
        return e->caxis.which;
    default:
        return -1;
    }
}

void player_pad_capture(QuiModel *m, const SDL_Event *e)
{
    int which = event_pad(e);
    if (which < 0)
        return;
    // This is the instance id plus one, hence the plus one in the comparison below. With no pad
    // assigned, the consoles listed refuse the event and the others accept any controller.
    int p = qui_pad_current_player(m);
    if (p != 0) {
        if (which + 1 != p)
            return;
    } else if (console_is(m, "psx") || console_is(m, "n64") || console_is(m, "gba") || qui_is_wii(console_id(m)) ||
               qui_is_gamecube(console_id(m))) {
        return;
    }
    if (m->capture_wait_release) {
        // The press that opened the capture is not the binding: wait for an idle pad.
        if (qui_pad_all_released(which))
            m->capture_wait_release = false;
        // The event that finds the pad idle is used up as well; the next press is the first that
        // can be stored.
        return;
    }
    int player = clamp(m->current_player, 0, 7) + 1;
    if (e->type == SDL_CONTROLLERBUTTONDOWN) {
        int button = e->cbutton.button;
        if (console_is(m, "psx")) {
            bool dpad = button >= SDL_CONTROLLER_BUTTON_DPAD_UP && button <= SDL_CONTROLLER_BUTTON_DPAD_RIGHT;
            // On the PlayStation, targets 0 to 3 accept just their own D-pad button, in SDL's
            // order up, down, left, right: target 2 takes left and nothing else. The other targets
            // turn the D-pad away.
            if (m->capture_target >= 0 && m->capture_target <= 3) {
                if (button != SDL_CONTROLLER_BUTTON_DPAD_UP + m->capture_target)
                    return;
            } else if (dpad) {
                return;
            }
        }
        // The host code is the button plus one, since button 0 would otherwise read as no binding.
        // The registry keeps the number as it is and marks it with kind 1.
        if (host_path(m))
            qui_model_capture_store_pad(m, button + 1);
        else
            qui_binds_set_pad_binding_set(m, player, m->capture_target, m->capture_slot, 1, button, 0);
        after_store(m);
    } else if (e->type == SDL_CONTROLLERAXISMOTION) {
        int v = e->caxis.value;
        int axis = e->caxis.axis;
        if (v > -kStickThreshold && v < kStickThreshold)
            return;
        // Axes 0 to 3 are the two sticks, which PlayStation targets 16 to 23 alone may take. The
        // triggers, axes 4 and 5, get past this test for any target.
        if (console_is(m, "psx") && axis <= 3 && !(m->capture_target >= 16 && m->capture_target <= 23))
            return;
        // Axis 0 at -25000 becomes code 100 on the host path, and kind 2, number 0, direction -1
        // in the registry.
        if (host_path(m))
            qui_model_capture_store_pad(m, axis_code(axis, v));
        else
            qui_binds_set_pad_binding_set(m, player, m->capture_target, m->capture_slot, 2, axis, v < 0 ? -1 : 1);
        after_store(m);
    }
}

} // namespace

// Returns the current player's pad as instance id plus one, or 0 for none. It tries the live pad
// first, then the saved instance, then the saved GUID.
int qui_pad_current_player(QuiModel *m)
{
    if (!m)
        return 0;
    int p = clamp(m->current_player, 0, 7);
    if (m->pad_instance[p] != 0)
        return m->pad_instance[p] + 1;
    // Only a player whose source is 2 falls back to the saved pad.
    if (m->settings.player_source[p] != 2)
        return 0;
    int saved = m->settings.pad_instance_plus1[p];
    // SDL numbers joysticks from 0, so the model's 0 cannot say "instance 0"; the
    // settings' plus-one form can: that pad is in use as surely as any other.
    if (saved == 1 && m->pad_instance[p] == 0)
        return 1;
    int count = 0;
    const QuiPadInfo *pads = qui_pad_list(&count);
    // SDL gives a pad a new instance id when it is plugged in again, so a saved id counts only
    // while a listed pad still has it.
    if (saved != 0)
        for (int i = 0; i < count; ++i)
            if (pads[i].instance_id + 1 == saved)
                return saved;
    const char *guid = m->settings.pad_guid[p];
    // The GUID describes a model of controller, not one unit; of two identical pads the first in
    // the list is taken.
    if (guid[0])
        for (int i = 0; i < count; ++i)
            if (std::strcmp(pads[i].guid, guid) == 0)
                return pads[i].instance_id + 1;
    return 0;
}

// Returns true when the event is used up. While a capture is armed that includes events the
// handlers ignore, which keeps them from also working the UI.
bool qui_binds_capture_event(QuiModel *m, const SDL_Event *e)
{
    if (!m || !e || !(m->capture_active || m->hotkey_capture_active || m->camera_capture_active))
        return false;

    // Tested before the handlers, so Escape always leaves and can never be bound. All three
    // captures are ended, whichever was armed.
    if (e->type == SDL_KEYDOWN && e->key.keysym.sym == SDLK_ESCAPE) {
        qui_model_capture_cancel(m);
        qui_model_capture_hotkey_end(m);
        qui_model_capture_camera_end(m);
        return true;
    }
    // Repeats are left out so that a held Backspace does not clear one button after another in a
    // map-all run.
    if (e->type == SDL_KEYDOWN && e->key.keysym.sym == SDLK_BACKSPACE && !e->key.repeat)
        return backspace(m);

    if (m->camera_capture_active) {
        if (e->type == SDL_KEYDOWN) {
            qui_binds_nes_set_hotkey(m, m->camera_capture_action, int(e->key.keysym.scancode));
            qui_model_capture_camera_end(m);
        }
        return true;
    }
    if (m->hotkey_capture_active && !m->capture_active) {
        if (e->type == SDL_KEYDOWN) {
            int sc = int(e->key.keysym.scancode);
            if (sc >= SDL_SCANCODE_LCTRL && sc <= SDL_SCANCODE_RGUI)
                return true; // a modifier alone is part of the coming combination
            // Unlike the button bindings, a hotkey keeps the key symbol, which follows the
            // keyboard layout, together with the modifiers held at that moment.
            qui_binds_set_shortcut_key(m, m->hotkey_capture_action, int(e->key.keysym.sym), int(e->key.keysym.mod));
            qui_model_capture_hotkey_end(m);
        }
        return true;
    }
    if (!m->capture_active)
        return true;
    if (!m->capture_gamepad)
        keyboard_capture(m, e);
    else if (m->capture_shortcut_mode)
        shortcut_pad_capture(m, e);
    else
        player_pad_capture(m, e);
    return true;
}
