// Presentation width and the wide frame: the picture the host shows, saves
// as a screenshot or records, 256 to 864 pixels wide (always 240 lines),
// composed by the game's callback or pillarboxed, cached per picture
// generation; and a renderer that draws all 64 sprites without the console's
// eight-per-line limit.
#pragma once
#include <cstdint>

struct SDL_Window;

enum {
    CYC_PRESENT_STOCK = 0,
    CYC_PRESENT_16_9 = 1,
    CYC_PRESENT_21_9 = 2,
    CYC_PRESENT_32_9 = 3,
    CYC_PRESENT_FIT = 4,
    CYC_PRESENT_MIN_WIDTH = 256,
    CYC_PRESENT_MAX_WIDTH = 864,
    CYC_PRESENT_HEIGHT = 240,
};

// The game's composition: pixels is the frame already filled with opaque
// black, picture the console's 256 x 240 frame that belongs at picture_left.
// Non-zero: the callback composed the frame; 0: it declined.
typedef int (*CycComposeFn)(uint32_t *pixels, int width, int height, int picture_left, const uint32_t *picture,
                            void *user);
// The sprite renderer's filter: 0 skips the sprite; it may move the sprite's left column *x.
typedef int (*CycSpriteFilterFn)(int sprite, int oam_x, int top_line, int *x, void *user);

int cyc_present_mode();
int cyc_present_width();
void cyc_present_drawable_size(int *w, int *h);
bool cyc_present_set_replay_video(unsigned mode, int width, int drawable_w, int drawable_h);
void cyc_present_defer_width_changes();
void cyc_present_set_drawable_size(int w, int h);
bool cyc_present_take_width_change();
int cyc_present_width_for_mode(int mode, int w, int h);
int cyc_present_picture_left(int width);
void cyc_present_invalidate();
void cyc_present_set_compose_callback(CycComposeFn callback, void *user);
void cyc_present_compose_native(bool on);
const uint32_t *cyc_present_compose(int *w, int *h);
void cyc_present_stats(uint64_t out[3]);  // composed, pillarboxed, passed through
uint8_t cyc_present_chr_byte(uint16_t ppu_addr);
void cyc_present_draw_sprites(uint32_t *pixels, int width, int height, int x0, const uint8_t *bg_mask,
                              CycSpriteFilterFn filter, void *user);
// The window's display rate, taken from SDL by the host; the note clamps it to
// 60..360 Hz and passes a change on.
void cyc_present_update_refresh(SDL_Window *window);
bool cyc_present_refresh_wanted();
void cyc_present_note_refresh(int refresh_rate);
void cyc_present_push_refresh();
