// The no-flicker picture: the frame's background layer with all 64 sprites
// drawn over it, without the console's limit of eight sprites per line.
#include "runtime/game/game.h"

#include "runtime/present.h"
#include "runtime/states.h"
#include "units/ppu.h"

#include <cstring>

namespace {

uint32_t g_scratch[256 * 240];

}  // namespace

int vrt_compose_no_flicker(uint32_t *pixels, int width, int height, int picture_left, const uint32_t *,
                           void *)
{
    if (!vrt_module.options[VRT_NO_FLICKER] || !vrt_is_game() || width != 256 || height != 240 || picture_left != 0 ||
        !cyc_background_to_rgb(g_scratch))
        return 0;
    std::memcpy(pixels, g_scratch, sizeof g_scratch);
    // Sprites behind the background stay hidden where the console drew it opaque.
    cyc_present_draw_sprites(pixels, 256, 240, 0, cyc_ppu_background_mask(), nullptr, nullptr);
    return 1;
}

void vrt_apply_no_flicker()
{
    // Another cartridge keeps the console's own picture.
    const bool on = vrt_module.options[VRT_NO_FLICKER] != 0 && vrt_is_game();
    cyc_background_enable(on);
    cyc_present_set_compose_callback(on ? vrt_compose_no_flicker : nullptr, nullptr);
    cyc_present_compose_native(on);
}
