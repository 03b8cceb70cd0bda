// The mouse as the Zapper: the pointer in the presented frame's pixels for
// the crosshair, the aim inside the 256-pixel picture, and the left button as
// the trigger.
#include "host/host.h"
#include "host/input/input_internal.h"

#include "machine/machine.h"
#include "runtime/present.h"
#include "runtime/runtime.h"

#include <SDL.h>

void host_zapper_update()
{
    CycZapperState state;
    cyc_zapper_state(&state);
    if (state.port == 0)
        return;
    int mx = 0, my = 0;
    uint32_t buttons = SDL_GetMouseState(&mx, &my);
    bool trigger = host_zapper_trigger((buttons & SDL_BUTTON_LMASK) != 0);
    HostZapperAim aim = {-1, -1, -1, -1};
    bool focus = host_window && (SDL_GetWindowFlags(host_window) & SDL_WINDOW_MOUSE_FOCUS);
    if (host_settings.zapper_mouse && focus) {
        // The renderer's logical size is the presented frame, so this takes off
        // the window's scaling and borders.
        float lx = float(mx), ly = float(my);
        if (host_renderer)
            SDL_RenderWindowToLogical(host_renderer, mx, my, &lx, &ly);
        int w = 0, h = 0;
        bool composed = false;
        const GameHooks *hooks = host_game_hooks;
        const uint32_t *picture = hooks && hooks->picture ? hooks->picture(hooks->user, &w, &h) : nullptr;
        if (!picture || w < 1 || w > 8192 || h < 1 || h > 8192) {
            cyc_present_compose(&w, &h);
            composed = true;
        }
        int left = w <= 256 ? 0 : composed ? cyc_present_picture_left(w) : (w - 256) / 2;
        aim = host_zapper_aim(lx, ly, w, h, left);
    } else {
        trigger = false;
    }
    host_crosshair_x = aim.crosshair_x;
    host_crosshair_y = aim.crosshair_y;
    // -1 becomes a coordinate past the picture, which the machine takes as off-screen.
    cyc_zapper_set(unsigned(aim.aim_x), unsigned(aim.aim_y), trigger);
}
