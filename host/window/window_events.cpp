// One pass's SDL events and shortcut actions: quit, render resets, window
// size and focus, controllers coming and going, menu navigation while the
// menu holds the input, and the game's own event hook.
#include "host/host.h"
#include "host/window/window_internal.h"

#include "runtime/present.h"
#include "runtime/runtime.h"

#include <SDL.h>

#include <cstdio>

bool host_unfocused_pause()
{
    return host_pause_unfocused && !host_hidden && host_window &&
           !(SDL_GetWindowFlags(host_window) & SDL_WINDOW_INPUT_FOCUS);
}

// The menu action of a key, -1 for keys the menu does not take.
static int key_action(SDL_Scancode key)
{
    switch (key) {
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_SPACE:
    case SDL_SCANCODE_KP_ENTER:
        return 6;
    case SDL_SCANCODE_ESCAPE:
        // Escape as the menu's own shortcut closes it through the toggle instead.
        return host_settings.bindings.shortcuts[HOST_SHORTCUT_MENU].key == SDL_SCANCODE_ESCAPE ? -1 : 1;
    case SDL_SCANCODE_BACKSPACE:
        return 1;
    case SDL_SCANCODE_UP:
        return 2;
    case SDL_SCANCODE_DOWN:
        return 3;
    case SDL_SCANCODE_LEFT:
        return 4;
    case SDL_SCANCODE_RIGHT:
        return 5;
    default:
        return -1;
    }
}

static int button_action(uint8_t button)
{
    const int menu_code = host_settings.bindings.shortcuts[HOST_SHORTCUT_MENU].pad;
    if (menu_code >= 1 && menu_code <= 99 && button == menu_code - 1)
        return -1;
    switch (button) {
    case SDL_CONTROLLER_BUTTON_A:
        return 6;
    case SDL_CONTROLLER_BUTTON_B:
        return 1;
    case SDL_CONTROLLER_BUTTON_DPAD_UP:
        return 2;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
        return 3;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
        return 4;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
        return 5;
    default:
        return -1;
    }
}

static bool is_player_controller(int index, SDL_JoystickID which)
{
    if (index < 0 || index >= host_controller_count || !host_controllers[index])
        return false;
    return SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(host_controllers[index])) == which;
}

// The port a controller axis event belongs to: 1 for player 2's controller,
// 0 for player 1's, else -1.
static int axis_port(const SDL_Event &e)
{
    HostInputSnapshot snap;
    host_input_snapshot(&snap);
    HostInputFrame in;
    host_map_input(&host_settings.bindings, &snap, &in);
    if (is_player_controller(in.player_controller[1], e.caxis.which))
        return 1;
    if (is_player_controller(in.player_controller[0], e.caxis.which))
        return 0;
    return -1;
}

static void handle_window_event(const SDL_WindowEvent &w)
{
    if (w.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
        int ow = 0, oh = 0;
        if (host_renderer)
            SDL_GetRendererOutputSize(host_renderer, &ow, &oh);
        host_update_integer_scale();
        cyc_present_set_drawable_size(ow, oh);
        if (host_keep_on_display_pending) {
            host_keep_on_display_pending = false;
            host_keep_window_on_display();
        }
    } else if (w.event == SDL_WINDOWEVENT_RESTORED) {
        // A size chosen while the window was maximized.
        if (host_resize_on_restore && host_window && !(SDL_GetWindowFlags(host_window) & SDL_WINDOW_MAXIMIZED) &&
            host_settings.fullscreen == 0)
            SDL_SetWindowSize(host_window, host_window_w, host_window_h);
        host_resize_on_restore = false;
    } else if (w.event == SDL_WINDOWEVENT_LEAVE || w.event == SDL_WINDOWEVENT_FOCUS_LOST) {
        if (host_cursor_hidden) {
            SDL_ShowCursor(SDL_ENABLE);
            host_cursor_hidden = false;
        }
    }
}

void host_window_events(bool menu_at_start)
{
    // The presses of this drain join the snapshot taken after it, so a key let
    // go again before the pass looks still counts once.
    host_input_taps_clear();
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        if ((e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) &&
            (e.key.keysym.scancode == SDL_SCANCODE_RETURN || e.key.keysym.scancode == SDL_SCANCODE_KP_ENTER) &&
            ((e.key.keysym.mod & KMOD_ALT) || host_alt_enter_latch))
            continue; // Alt+Enter is the fullscreen shortcut's, for no one else
        host_input_note_event(&e);
        host_ui_handle_event(&e);
        switch (e.type) {
        case SDL_QUIT:
            host_running = false;
            break;
        case SDL_RENDER_TARGETS_RESET:
        case SDL_RENDER_DEVICE_RESET:
            host_shader_destroy(host_shader, e.type == SDL_RENDER_DEVICE_RESET);
            host_shader = nullptr;
            host_shader_tried = false;
            break;
        case SDL_WINDOWEVENT:
            handle_window_event(e.window);
            break;
        case SDL_CONTROLLERDEVICEADDED:
        case SDL_CONTROLLERDEVICEREMOVED:
            host_open_controllers();
            break;
        case SDL_KEYDOWN:
            if (menu_at_start) {
                int action = key_action(e.key.keysym.scancode);
                if (action >= 0)
                    host_menu_input(action, e.key.repeat != 0);
            }
            break;
        case SDL_CONTROLLERBUTTONDOWN:
            if (menu_at_start) {
                int action = button_action(e.cbutton.button);
                if (action >= 0)
                    host_menu_input(action, false);
            }
            break;
        default:
            break;
        }
        if (e.type == SDL_CONTROLLERDEVICEREMOVED || (!menu_at_start && !host_paused && !host_unfocused_pause()))
            cyc_game_host_event(&e, e.type == SDL_CONTROLLERAXISMOTION ? axis_port(e) : -1);
    }
}

void host_window_shortcuts(HostLoop *loop, const uint8_t rising[HOST_SHORTCUT_COUNT], bool menu_at_start,
                           uint64_t ticks)
{
    if (rising[HOST_SHORTCUT_MENU] && host_menu_ready && (!menu_at_start || host_menu_ui_active())) {
        host_menu_toggle();
        std::printf("[cyc ui] f=%ld menu %s\n", long(host_frame), host_menu_ui_active() ? "open" : "closed");
        std::fflush(stdout);
    }
    if (rising[HOST_SHORTCUT_DISK] && host_disk_system)
        cyc_disk_run_action(ticks, host_frame);
    if (rising[HOST_SHORTCUT_FULLSCREEN]) {
        // Exclusive fullscreen goes back to a window as well.
        host_settings.fullscreen = host_settings.fullscreen == 0 ? 1 : 0;
        host_apply_display_settings();
        host_save_settings();
    }
    if ((rising[HOST_SHORTCUT_STATE_MENU] || rising[HOST_SHORTCUT_REWIND]) && host_menu_ready) {
        int w = 0, h = 0;
        const uint32_t *pixels = host_current_picture(&w, &h);
        host_thumbnail_capture(pixels, w, h);
        host_menu_open_browser(rising[HOST_SHORTCUT_REWIND] != 0);
    }
    if (rising[HOST_SHORTCUT_SCREENSHOT])
        host_save_screenshot(&loop->screenshot_count);
}
