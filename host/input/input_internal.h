// Helpers of the input mapping shared by its files and its tests.
#pragma once
#include "host/host.h"

// Scancodes the Alt+Enter rules look at.
constexpr int HOST_KEY_RETURN = 40;
constexpr int HOST_KEY_KP_ENTER = 88;
constexpr int HOST_KEY_LALT = 226;
constexpr int HOST_KEY_RALT = 230;

// Applies the Alt+Enter latch to a fresh keyboard state: an Enter that was
// pressed together with Alt is hidden from the pads until both Enter keys
// are up, even when Alt is let go first.
void host_alt_enter_filter(uint8_t keys[HOST_KEY_COUNT]);

// The Zapper's aim and crosshair from a mouse position in the renderer's
// logical coordinates and the presented frame's size.
struct HostZapperAim
{
    int32_t crosshair_x, crosshair_y; // -1 outside the frame
    int32_t aim_x, aim_y;             // -1 outside the picture
};
HostZapperAim host_zapper_aim(float x, float y, int frame_w, int frame_h, int picture_left);

// The trigger as the game sees it: released while the wait flag is up, which
// drops once the left button has been let go.
bool host_zapper_trigger(bool left_button);

// Entries the virtual pad's step array has room for.
extern int32_t host_vpad_capacity;
