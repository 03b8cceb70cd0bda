// The presentation stage's composition callback and its sprite renderer, as
// the game module uses them.
#pragma once
#include <cstdint>

// Composes a frame into `pixels` (already filled with opaque black); non-zero
// when it did, 0 when it declined.
typedef int (*CycPresentComposeFn)(uint32_t *pixels, int width, int height, int picture_left,
                                   const uint32_t *picture, void *user);
// Asked per sprite: non-zero draws it (and may move its x); 0 skips it.
typedef int (*CycSpriteFilterFn)(int sprite, int oam_x, int top_line, int *x, void *user);

void cyc_present_set_compose_callback(CycPresentComposeFn fn, void *user);
void cyc_present_compose_native(bool on);
void cyc_present_draw_sprites(uint32_t *pixels, int width, int height, int x0, const uint8_t *bg_mask,
                              CycSpriteFilterFn filter, void *user);
