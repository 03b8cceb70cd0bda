// Presentation width and the wide frame. A frame is composed at most once per
// picture generation and width; the window host takes width changes only
// between frames, so no frame is composed at a width that changed inside it.
#include "runtime/present.h"

#include "machine/cart.h"
#include "machine/machine.h"
#include "runtime/runtime.h"
#include "units/ppu.h"

#include <cmath>
#include <cstring>

namespace {

// Decides how wide the shown frame is and builds it from the console's picture. Mode and drawable
// size give a width, applied at once or held until cyc_present_take_width_change. Composing
// returns either the console picture itself or g_frame, filled by the callback or by the
// pillarbox. These steps share g_present. The sprite renderer works apart from them: it reads the
// PPU's registers and line snapshots and draws into the caller's buffer.
constexpr uint32_t k_black = 0xFF000000u;

struct Presentation {
    int mode = CYC_PRESENT_STOCK;
    int width = CYC_PRESENT_MIN_WIDTH;
    int pending_width = CYC_PRESENT_MIN_WIDTH;
    bool pending = false;
    bool deferred = false;
    int drawable_w = 0, drawable_h = 0;
    uint64_t generation = 1;
    CycComposeFn callback = nullptr;
    void *user = nullptr;
    bool compose_native = false;
    // Starts unequal to generation, so the first compose is not taken for a cached one.
    uint64_t cached_generation = 0;
    int cached_width = 0;
    int picture_left = 0;
    bool native_result = false;
    uint64_t composed = 0, pillarboxed = 0, passed = 0;
    int refresh = 120;
    // Sub-frame presentation: nothing in this system switches reporting on or
    // registers a receiver.
    bool reporting = false;
    GameHooks *receiver = nullptr;
};

Presentation g_present;
// Rows are packed at the current width, not the maximum: pixel (x, y) is at y * width + x.
uint32_t g_frame[CYC_PRESENT_MAX_WIDTH * CYC_PRESENT_HEIGHT];

int clamp_width(int w)
{
    if (w < CYC_PRESENT_MIN_WIDTH)
        w = CYC_PRESENT_MIN_WIDTH;
    if (w > CYC_PRESENT_MAX_WIDTH)
        w = CYC_PRESENT_MAX_WIDTH;
    // Clearing the lowest bit keeps the width even, so the two side bars are equal.
    return w & ~1;
}

void fill_black(int width)
{
    for (size_t i = 0; i < size_t(width) * CYC_PRESENT_HEIGHT; i++)
        g_frame[i] = k_black;
}

}  // namespace

int cyc_present_mode()
{
    return g_present.mode;
}

int cyc_present_width()
{
    return g_present.width;
}

void cyc_present_drawable_size(int *w, int *h)
{
    if (w)
        *w = g_present.drawable_w;
    if (h)
        *h = g_present.drawable_h;
}

bool cyc_present_set_replay_video(unsigned mode, int width, int drawable_w, int drawable_h)
{
    // A refused call changes nothing. The drawable sizes must be zero together: 0 x 0 passes, 0 x
    // 720 does not.
    if (mode > CYC_PRESENT_FIT || (width & 1) || width < CYC_PRESENT_MIN_WIDTH || width > CYC_PRESENT_MAX_WIDTH ||
        drawable_w < 0 || drawable_h < 0 || ((drawable_w == 0) != (drawable_h == 0)))
        return false;
    // A replay gives the width it was recorded at; it is used as it is.
    g_present.mode = int(mode);
    g_present.drawable_w = drawable_w;
    g_present.drawable_h = drawable_h;
    // A width still waiting would otherwise replace the replay's width at the next take.
    g_present.pending = false;
    g_present.width = width;
    return true;
}

void cyc_present_defer_width_changes()
{
    g_present.deferred = true;
}

int cyc_present_width_for_mode(int mode, int w, int h)
{
    double c;
    switch (mode) {
    case CYC_PRESENT_16_9: c = 16.0 / 9.0; break;
    case CYC_PRESENT_21_9: c = 21.0 / 9.0; break;
    case CYC_PRESENT_32_9: c = 32.0 / 9.0; break;
    case CYC_PRESENT_FIT:
        if (w <= 0 || h <= 0) {
            c = 16.0 / 15.0;
        } else {
            c = double(w) / double(h);
            // The limits of 16:15 and 32:9 stand for 256 and 854 columns at 240 lines.
            c = c < 16.0 / 15.0 ? 16.0 / 15.0 : c > 32.0 / 9.0 ? 32.0 / 9.0 : c;
        }
        break;
    default:
        return CYC_PRESENT_MIN_WIDTH;
    }
    if (!(c > 0))
        return CYC_PRESENT_MIN_WIDTH;
    // Half the width is rounded and then doubled, which keeps it even: 16:9 gives 426.67, half is
    // 213.33, rounded 213, so 426.
    int width = 2 * int(std::floor(c * 240.0 * 0.5 + 0.5));
    return width < CYC_PRESENT_MIN_WIDTH ? CYC_PRESENT_MIN_WIDTH
                                         : width > CYC_PRESENT_MAX_WIDTH ? CYC_PRESENT_MAX_WIDTH : width;
}

void cyc_present_set_drawable_size(int w, int h)
{
    g_present.drawable_w = w;
    g_present.drawable_h = h;
    if (g_present.mode != CYC_PRESENT_FIT)
        return;
    int next = clamp_width(cyc_present_width_for_mode(CYC_PRESENT_FIT, w, h));
    if (g_present.deferred) {
        g_present.pending_width = next;
        // Returning to the current width before the change is taken cancels it.
        g_present.pending = next != g_present.width;
    } else {
        g_present.width = next;
        g_present.pending = false;
    }
}

bool cyc_present_take_width_change()
{
    if (!g_present.pending)
        return false;
    g_present.pending = false;
    if (g_present.pending_width == g_present.width)
        return false;
    g_present.width = g_present.pending_width;
    return true;
}

int cyc_present_picture_left(int width)
{
    // A width of 426 leaves (426 - 256) / 2 = 85 columns on the left.
    return width <= CYC_PRESENT_MIN_WIDTH ? 0 : (width - CYC_PRESENT_MIN_WIDTH) / 2;
}

void cyc_present_invalidate()
{
    g_present.generation++;
}

void cyc_present_set_compose_callback(CycComposeFn callback, void *user)
{
    // Another callback may draw the same picture differently, so the cached frame must not be
    // reused.
    g_present.generation++;
    g_present.callback = callback;
    g_present.user = user;
}

void cyc_present_compose_native(bool on)
{
    if (g_present.compose_native != on)
        g_present.generation++;
    g_present.compose_native = on;
}

const uint32_t *cyc_present_compose(int *w, int *h)
{
    Presentation &p = g_present;
    if (h)
        *h = CYC_PRESENT_HEIGHT;
    const bool cached = p.cached_generation == p.generation;
    if (p.width <= CYC_PRESENT_MIN_WIDTH) {
        if (w)
            *w = CYC_PRESENT_MIN_WIDTH;
        const uint32_t *picture = cyc_frame_rgb();
        // At 256 columns the callback is asked only when compose_native is on; otherwise the
        // console picture is returned without a copy.
        if (p.compose_native && p.callback) {
            // native_result remembers the callback's answer, so a declined frame gives the console
            // picture again without a second call.
            if (cached && p.cached_width == CYC_PRESENT_MIN_WIDTH)
                return p.native_result ? g_frame : picture;
            fill_black(CYC_PRESENT_MIN_WIDTH);
            p.picture_left = 0;
            p.native_result = p.callback(g_frame, CYC_PRESENT_MIN_WIDTH, CYC_PRESENT_HEIGHT, 0, picture, p.user) != 0;
            if (p.native_result)
                p.composed++;
            else
                p.passed++;
            p.cached_width = CYC_PRESENT_MIN_WIDTH;
            p.cached_generation = p.generation;
            return p.native_result ? g_frame : picture;
        }
        // Repeated calls for one generation count as a single pass.
        if (!(cached && p.cached_width == CYC_PRESENT_MIN_WIDTH)) {
            p.passed++;
            p.cached_width = CYC_PRESENT_MIN_WIDTH;
            p.cached_generation = p.generation;
        }
        p.native_result = false;
        return picture;
    }

    if (w)
        *w = p.width;
    if (cached && p.cached_width == p.width)
        return g_frame;
    const uint32_t *picture = cyc_frame_rgb();
    // The pillarbox copies only the middle 256 columns of each row, so its bars come from this
    // fill.
    fill_black(p.width);
    int left = cyc_present_picture_left(p.width);
    p.picture_left = left;
    bool done = p.callback && p.callback(g_frame, p.width, CYC_PRESENT_HEIGHT, left, picture, p.user) != 0;
    if (done) {
        p.composed++;
    } else {
        // Pillarbox: the console picture centred between opaque black bars.
        for (int y = 0; y < CYC_PRESENT_HEIGHT; y++)
            std::memcpy(&g_frame[size_t(y) * size_t(p.width) + size_t(left)], &picture[y * CYC_PRESENT_MIN_WIDTH],
                        CYC_PRESENT_MIN_WIDTH * sizeof(uint32_t));
        p.pillarboxed++;
    }
    p.native_result = false;
    p.cached_width = p.width;
    p.cached_generation = p.generation;
    return g_frame;
}

void cyc_present_stats(uint64_t out[3])
{
    out[0] = g_present.composed;
    out[1] = g_present.pillarboxed;
    out[2] = g_present.passed;
}

uint8_t cyc_present_chr_byte(uint16_t a)
{
    const CycCartState &c = cyc_cart;
    a &= 0x1FFF;
    // Outside mapper 5, the bits above the low ten pick a 1 KB bank: 0x1404 reads byte 4 of bank
    // 5.
    uint32_t offset = c.mapper == 5 ? cyc_cart_mmc5_chr_addr(a) : ((a & 0x3FFu) | c.chr_off[a >> 10]);
    if (!c.chr)
        return 0;
    if (c.chr_is_ram) {
        // CHR-RAM wraps at its size; an empty one has nothing to read.
        if (!c.chr_data_size)
            return 0;
        return c.chr[offset % c.chr_data_size];
    }
    return offset < c.chr_data_size ? c.chr[offset] : 0;
}

void cyc_present_draw_sprites(uint32_t *pixels, int width, int height, int x0, const uint8_t *bg_mask,
                              CycSpriteFilterFn filter, void *user)
{
    if (!pixels || width <= 0)
        return;
    const uint8_t *oam = cyc_ppu.regs.oam;
    const uint8_t *palette_ram = cyc_ppu.regs.palette_ram;
    const CycPpuLineSnapshot *lines = cyc_ppu.line_snapshot;
    const uint32_t *rgb = cyc_ppu_rgb_palette();
    const unsigned emphasis = lines[239].mask >> 5;
    // From sprite 63 down, so that lower-numbered sprites end on top.
    for (int n = 63; n >= 0; n--) {
        const int y = oam[4 * n];
        if (y >= 239)
            continue;
        // The first line's snapshot settles visibility, height and pattern table for the whole
        // sprite; only the left clipping is looked up line by line.
        const CycPpuLineSnapshot &top = lines[y + 1];
        if (!(top.mask & 0x10))
            continue;
        const int oam_x = oam[4 * n + 3];
        int x = x0 + oam_x;
        if (filter && !filter(n, oam_x, y + 1, &x, user))
            continue;
        // A sprite the filter moved is exempt from the left-edge clipping below.
        const bool unmoved = x == x0 + oam_x;
        const int h = (top.control & 0x20) ? 16 : 8;
        const uint8_t attr = oam[4 * n + 2];
        const uint8_t tile = oam[4 * n + 1];
        for (int j = 0; j < h; j++) {
            const int i = y + 1 + j;
            if (i < 0 || i >= height || i >= CYC_PRESENT_HEIGHT)
                continue;
            // Vertical flip mirrors the full height, so in a 16-line sprite the two tiles also
            // change places.
            const int r = (attr & 0x80) ? h - 1 - j : j;
            unsigned addr;
            // In 8 x 16 mode bit 0 of the tile picks the table, and rows 8 to 15 come from the
            // next tile. Tile 0x03 at row 9 gives 0x1000 + 0x20 + 16 + 1 = 0x1031.
            if (h == 16)
                addr = (tile & 1) * 0x1000u + (tile & 0xFEu) * 16 + (r >= 8 ? 16 : 0) + (r & 7);
            else
                addr = ((top.control & 0x08) ? 0x1000u : 0) + tile * 16u + (r & 7);
            const uint8_t lo = cyc_present_chr_byte(uint16_t(addr));
            // The high bit plane of a tile lies eight bytes after the low one.
            const uint8_t hi = cyc_present_chr_byte(uint16_t(addr + 8));
            for (int k = 0; k < 8; k++) {
                const int X = x + k;
                if (X < 0 || X >= width)
                    continue;
                // The console clips the left eight columns when show_spr8 is off.
                if (oam_x + k < 8 && !(lines[i].mask & 0x04) && unmoved)
                    continue;
                const int bit = (attr & 0x40) ? k : 7 - k;
                // Each plane gives one bit of the value; 0 is transparent.
                const unsigned value = ((hi >> bit) & 1) * 2 + ((lo >> bit) & 1);
                if (!value)
                    continue;
                // A sprite behind the background yields where bg_mask is set; with a null mask it
                // is drawn in front.
                if ((attr & 0x20) && bg_mask && bg_mask[size_t(i) * size_t(width) + size_t(X)])
                    continue;
                // Sprite palettes start at 0x10, four entries each: palette 2 with value 3 reads
                // entry 0x1B.
                const unsigned colour = palette_ram[0x10 + 4 * (attr & 3) + value] & 0x3F;
                pixels[size_t(i) * size_t(width) + size_t(X)] = rgb[emphasis << 6 | colour];
            }
        }
    }
}

void cyc_present_push_refresh()
{
    if (!g_present.receiver)
        return;
    // With reporting off, both fields are pushed as 0, whatever rate is stored.
    g_present.receiver->refresh_hz = g_present.reporting ? uint32_t(g_present.refresh) : 0;
    g_present.receiver->subframe_on = g_present.reporting ? 1 : 0;
}

bool cyc_present_refresh_wanted()
{
    return g_present.reporting && g_present.receiver;
}

void cyc_present_note_refresh(int refresh_rate)
{
    // A rate of 0 or less keeps the last one noted.
    if (!cyc_present_refresh_wanted() || refresh_rate <= 0)
        return;
    int hz = refresh_rate < 60 ? 60 : refresh_rate > 360 ? 360 : refresh_rate;
    if (hz != g_present.refresh) {
        g_present.refresh = hz;
        cyc_present_push_refresh();
    }
}
