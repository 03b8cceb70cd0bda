// Presentation stand-in: stock presentation only. The picture is the console's
// 256 x 240 frame; wide modes and the game's composition are not in this build.
#include "machine/machine.h"
#include "runtime/pending/present.h"

static uint64_t g_generation = 1;
static uint64_t g_cached_generation;
static uint64_t g_passed_through;
static int g_drawable_w, g_drawable_h;

int cyc_present_mode()
{
    return 0;
}

int cyc_present_width()
{
    return 256;
}

void cyc_present_invalidate()
{
    g_generation += 1;
}

void cyc_present_set_drawable_size(int w, int h)
{
    // Only the fit mode derives a width from the drawable; stock keeps 256.
    g_drawable_w = w;
    g_drawable_h = h;
}

bool cyc_present_set_replay_video(unsigned, int, int, int)
{
    return false;
}

const uint32_t *cyc_present_compose(int *w, int *h)
{
    *w = 256;
    *h = 240;
    if (g_cached_generation != g_generation) {
        g_passed_through += 1;
        g_cached_generation = g_generation;
    }
    return cyc_frame_rgb();
}

void cyc_present_stats(uint64_t out[3])
{
    out[0] = 0;
    out[1] = 0;
    out[2] = g_passed_through;
}

int cyc_present_picture_left(int width)
{
    // Without the game's composition a wider frame centres the picture.
    return width <= 256 ? 0 : (width - 256) / 2;
}
