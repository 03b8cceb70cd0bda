// The background layer: a second picture of each frame in which every pixel
// shows only what the background produced (the backdrop where it is
// transparent or hidden). Sprites are drawn over it without the console's
// eight-per-line limit; it travels in save states as the "BG01" record.
#include "runtime/states.h"

#include "units/ppu.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

CycBackgroundLayer cyc_background;

namespace {

const char k_name[] = "cyc.background";
const uint8_t k_magic[4] = {'B', 'G', '0', '1'};

uint16_t pixel_at(const uint8_t *record, size_t i)
{
    const uint8_t *p = record + 8 + 2 * i;
    return uint16_t(p[0] | p[1] << 8);
}

bool record_valid(const void *data, int len)
{
    if (!data || len != CYC_BACKGROUND_RECORD_SIZE)
        return false;
    const uint8_t *b = static_cast<const uint8_t *>(data);
    if (std::memcmp(b, k_magic, 4) != 0)
        return false;
    for (int i = 0; i < 4; i++)
        if (b[4 + i] >= 64)
            return false;
    // At most emphasis 7 over colour 63: every value indexes the 512-entry palette.
    for (size_t i = 0; i < 61440; i++)
        if (pixel_at(b, i) > 511)
            return false;
    return true;
}

}  // namespace

void cyc_background_enable(bool on)
{
    if (on && !cyc_background.registered) {
        if (!cyc_state_register(k_name, cyc_background_state_save, cyc_background_state_load) ||
            !cyc_state_set_validator(k_name, cyc_background_state_check)) {
            std::fputs("[cyc presentation] cannot register background state\n", stderr);
            std::abort();
        }
        cyc_background.registered = 1;
    }
    cyc_background.enabled = on ? 1 : 0;
    cyc_background_sink = on ? &cyc_background : nullptr;
    cyc_background.complete = 0;
    std::memset(cyc_background.pipeline, 0, sizeof cyc_background.pipeline);
    std::memset(cyc_background.pixels, 0, sizeof cyc_background.pixels);
    cyc_ppu_forget_drawn_lines();
}

bool cyc_background_to_rgb(uint32_t *out)
{
    if (!cyc_background.enabled || !cyc_background.complete || !out)
        return false;
    const uint32_t *palette = cyc_ppu_rgb_palette();
    for (size_t i = 0; i < 61440; i++)
        out[i] = palette[cyc_background.pixels[i] & 0x1FF];
    return true;
}

int cyc_background_state_save(void *buf, int size)
{
    if (!cyc_background.enabled)
        return 0;
    if (!buf || size < CYC_BACKGROUND_RECORD_SIZE)
        return -1;
    uint8_t *b = static_cast<uint8_t *>(buf);
    std::memcpy(b, k_magic, 4);
    std::memcpy(b + 4, cyc_background.pipeline, 4);
    for (size_t i = 0; i < 61440; i++) {
        b[8 + 2 * i] = uint8_t(cyc_background.pixels[i]);
        b[9 + 2 * i] = uint8_t(cyc_background.pixels[i] >> 8);
    }
    return CYC_BACKGROUND_RECORD_SIZE;
}

int cyc_background_state_check(const void *data, int len)
{
    // A switched-off layer takes whatever a state brings, and ignores it.
    if (!cyc_background.enabled || len == 0)
        return 1;
    return record_valid(data, len) ? 1 : 0;
}

int cyc_background_state_load(const void *data, int len)
{
    if (!cyc_background.enabled)
        return 1;
    if (len == 0) {
        cyc_background.complete = 0;
        return 1;
    }
    if (!record_valid(data, len))
        return 0;
    const uint8_t *b = static_cast<const uint8_t *>(data);
    std::memcpy(cyc_background.pipeline, b + 4, 4);
    for (size_t i = 0; i < 61440; i++)
        cyc_background.pixels[i] = pixel_at(b, i);
    cyc_background.complete = 1;
    cyc_ppu_forget_drawn_lines();
    return 1;
}
