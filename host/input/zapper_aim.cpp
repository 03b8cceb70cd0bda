// The Zapper mouse's geometry and trigger: where the pointer is in the
// presented frame and in the 256-pixel picture, and when the left button
// counts as the trigger.
#include "host/host.h"
#include "host/input/input_internal.h"

int32_t host_crosshair_x = -1;
int32_t host_crosshair_y = -1;
bool host_zapper_wait_release;

HostZapperAim host_zapper_aim(float x, float y, int frame_w, int frame_h, int picture_left)
{
    HostZapperAim aim = {-1, -1, -1, -1};
    if (x >= 0 && x < float(frame_w) && y >= 0 && y < float(frame_h)) {
        aim.crosshair_x = int32_t(x);
        aim.crosshair_y = int32_t(y);
    }
    float px = x - float(picture_left);
    if (px >= 0 && px < 256 && y >= 0 && y < 240) {
        aim.aim_x = int32_t(px);
        aim.aim_y = int32_t(y);
    }
    return aim;
}

bool host_zapper_trigger(bool left_button)
{
    // The click that closed the menu must not fire: wait for the button to come up.
    if (host_zapper_wait_release) {
        if (!left_button)
            host_zapper_wait_release = false;
        return false;
    }
    return left_button;
}
