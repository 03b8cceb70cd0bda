// The open game controllers and the per-frame input snapshot: keyboard state
// with the Alt+Enter latch, and every controller's buttons and axes.
#include "host/host.h"
#include "host/input/input_internal.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>

uint8_t host_keys[HOST_KEY_COUNT];
bool host_alt_enter_latch;
SDL_GameController *host_controllers[HOST_MAX_CONTROLLERS];
int32_t host_controller_count;
char host_controller_guids[HOST_MAX_CONTROLLERS][40];

void host_close_controllers()
{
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
    host_close_controllers();
    // SDL's joystick count is asked again each step: opening can change it.
    for (int index = 0; index < SDL_NumJoysticks() && host_controller_count < HOST_MAX_CONTROLLERS; index++) {
        if (!SDL_IsGameController(index))
            continue;
        SDL_GameController *gc = SDL_GameControllerOpen(index);
        if (!gc)
            continue;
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

void host_alt_enter_filter(uint8_t keys[HOST_KEY_COUNT])
{
    bool alt = keys[HOST_KEY_LALT] || keys[HOST_KEY_RALT];
    bool enter = keys[HOST_KEY_RETURN] || keys[HOST_KEY_KP_ENTER];
    if (!enter)
        host_alt_enter_latch = false;
    else if (alt)
        host_alt_enter_latch = true;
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
    for (int k = 0; k < HOST_KEY_COUNT; k++)
        host_keys[k] = (state && k < count && state[k]) ? 1 : 0;
    host_alt_enter_filter(host_keys);

    snap->keys = host_keys;
    snap->key_count = HOST_KEY_COUNT;
    snap->controller_count = host_controller_count;
    for (int i = 0; i < host_controller_count && i < HOST_MAX_CONTROLLERS; i++) {
        SDL_GameController *gc = host_controllers[i];
        for (int b = 0; b < HOST_PAD_BUTTONS; b++) {
            if (SDL_GameControllerGetButton(gc, SDL_GameControllerButton(b)))
                snap->buttons[i] |= 1u << b;
        }
        for (int a = 0; a < HOST_PAD_AXES; a++)
            snap->axes[i][a] = SDL_GameControllerGetAxis(gc, SDL_GameControllerAxis(a));
        snap->guid[i] = host_controller_guids[i];
    }
}
