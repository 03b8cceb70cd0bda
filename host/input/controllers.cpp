// The open game controllers and the per-frame input snapshot: keyboard state
// with the Alt+Enter latch, and every controller's buttons and axes.
#include "host/host.h"
#include "host/input/input_internal.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>

// Keeps the open controllers packed in slots from 0 and builds the input snapshot that
// host_map_input reads. host_input_note_event records presses as they arrive, and
// host_input_snapshot merges them with SDL's live state, so a press and release between two
// snapshots is still seen. Taps last until host_input_taps_clear, so they must be cleared after a
// snapshot has used them or the press repeats. The snapshot points into the key and GUID arrays
// here rather than copying them.
uint8_t host_keys[HOST_KEY_COUNT];
bool host_alt_enter_latch;
SDL_GameController *host_controllers[HOST_MAX_CONTROLLERS];
int32_t host_controller_count;
char host_controller_guids[HOST_MAX_CONTROLLERS][40];

// Keys and controller buttons that went down since the taps were last cleared.
static uint8_t g_tapped_keys[HOST_KEY_COUNT];
// Bit b of entry i stands for button b of the controller in slot i.
static uint32_t g_tapped_buttons[HOST_MAX_CONTROLLERS];

void host_close_controllers()
{
    // Indices change with the list; a key tap stays.
    std::memset(g_tapped_buttons, 0, sizeof g_tapped_buttons);
    for (int i = 0; i < host_controller_count; i++) {
        if (host_controllers[i])
            SDL_GameControllerClose(host_controllers[i]);
        host_controllers[i] = nullptr;
        host_controller_guids[i][0] = '\0';
    }
    host_controller_count = 0;
}

void host_open_controllers()
{
    // Closing first empties the list, so opening again does not leave a second handle in another
    // slot.
    host_close_controllers();
    // SDL's joystick count is asked again each step: opening can change it.
    for (int index = 0; index < SDL_NumJoysticks() && host_controller_count < HOST_MAX_CONTROLLERS; index++) {
        if (!SDL_IsGameController(index))
            continue;
        SDL_GameController *gc = SDL_GameControllerOpen(index);
        if (!gc)
            continue;
        // Slots count opened controllers, not SDL devices: if device 0 is a plain joystick and
        // device 1 a controller, device 1 lands in slot 0.
        int slot = host_controller_count;
        SDL_JoystickGUID guid = SDL_JoystickGetGUID(SDL_GameControllerGetJoystick(gc));
        SDL_JoystickGetGUIDString(guid, host_controller_guids[slot], sizeof host_controller_guids[slot]);
        const char *name = SDL_GameControllerName(gc);
        std::printf("[cyc input] controller %d: %s (%s)\n", slot, name ? name : "", host_controller_guids[slot]);
        host_controllers[slot] = gc;
        host_controller_count++;
    }
    std::fflush(stdout);
}

void host_input_taps_clear()
{
    std::memset(g_tapped_keys, 0, sizeof g_tapped_keys);
    std::memset(g_tapped_buttons, 0, sizeof g_tapped_buttons);
}

void host_input_note_event(const SDL_Event *e)
{
    if (!e)
        return;
    // Auto-repeat is skipped, or a key held down would count as a new tap after the taps were
    // cleared.
    if (e->type == SDL_KEYDOWN && !e->key.repeat) {
        const int k = e->key.keysym.scancode;
        if (k > 0 && k < HOST_KEY_COUNT)
            g_tapped_keys[k] = 1;
    } else if (e->type == SDL_CONTROLLERBUTTONDOWN && e->cbutton.button < HOST_PAD_BUTTONS) {
        for (int i = 0; i < host_controller_count && i < HOST_MAX_CONTROLLERS; i++) {
            SDL_Joystick *j = host_controllers[i] ? SDL_GameControllerGetJoystick(host_controllers[i]) : nullptr;
            // The event carries SDL's instance id, which is neither the slot nor the device index,
            // so the slot has to be searched for.
            if (j && SDL_JoystickInstanceID(j) == e->cbutton.which)
                g_tapped_buttons[i] |= 1u << e->cbutton.button;
        }
    }
}

void host_alt_enter_filter(uint8_t keys[HOST_KEY_COUNT])
{
    bool alt = keys[HOST_KEY_LALT] || keys[HOST_KEY_RALT];
    bool enter = keys[HOST_KEY_RETURN] || keys[HOST_KEY_KP_ENTER];
    if (!enter)
        host_alt_enter_latch = false;
    else if (alt)
        host_alt_enter_latch = true;
    // While Alt is still down Enter stays visible, because host_map_input needs to see both keys
    // to raise the fullscreen shortcut.
    if (host_alt_enter_latch && !alt) {
        keys[HOST_KEY_RETURN] = 0;
        keys[HOST_KEY_KP_ENTER] = 0;
    }
}

void host_input_snapshot(HostInputSnapshot *snap)
{
    std::memset(snap, 0, sizeof *snap);
    int count = 0;
    const Uint8 *state = SDL_GetKeyboardState(&count);
    // The bound on count keeps the read inside SDL's array, and keys past its end can still come
    // from a tap.
    for (int k = 0; k < HOST_KEY_COUNT; k++)
        host_keys[k] = ((state && k < count && state[k]) || g_tapped_keys[k]) ? 1 : 0;
    // Must run after the taps are merged, so that a tapped Enter goes through the latch too.
    host_alt_enter_filter(host_keys);

    // The caller must use the snapshot before the next one overwrites this array.
    snap->keys = host_keys;
    snap->key_count = HOST_KEY_COUNT;
    snap->controller_count = host_controller_count;
    for (int i = 0; i < host_controller_count && i < HOST_MAX_CONTROLLERS; i++) {
        SDL_GameController *gc = host_controllers[i];
        for (int b = 0; b < HOST_PAD_BUTTONS; b++) {
            if (SDL_GameControllerGetButton(gc, SDL_GameControllerButton(b)))
                snap->buttons[i] |= 1u << b;
        }
        snap->buttons[i] |= g_tapped_buttons[i];
        for (int a = 0; a < HOST_PAD_AXES; a++)
            snap->axes[i][a] = SDL_GameControllerGetAxis(gc, SDL_GameControllerAxis(a));
        snap->guid[i] = host_controller_guids[i];
    }
}
