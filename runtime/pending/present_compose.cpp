// Presentation composition stand-in: the stock presentation never asks a
// composition callback, so the callback and the native switch are only kept,
// and the sprite renderer draws nothing. Weak, so that the presentation
// stage's own definitions take over as soon as they are linked in.
#include "runtime/pending/present_compose.h"

static CycPresentComposeFn g_callback;
static void *g_user;
static bool g_native;

__attribute__((weak)) void cyc_present_set_compose_callback(CycPresentComposeFn fn, void *user)
{
    g_callback = fn;
    g_user = user;
}

__attribute__((weak)) void cyc_present_compose_native(bool on)
{
    g_native = on;
}

__attribute__((weak)) void cyc_present_draw_sprites(uint32_t *, int, int, int, const uint8_t *,
                                                    CycSpriteFilterFn, void *)
{
}
