// Colour emoji for the launcher's text: cluster rules over UTF-8, the flag
// sheet for region pairs, and the system colour-emoji renderer (the colour
// bitmap emoji font through FreeType; "none" without the font).
#pragma once
#include <cstddef>
#include <cstdint>

struct QuiEmojiBitmap {
    int width;
    int height;
    unsigned char *pixels; // RGBA, not premultiplied, rows top to bottom; freed with qui_emoji_bitmap_free
};

size_t qui_utf8_decode(const char *bytes, size_t length, uint32_t *out_codepoint);
size_t qui_emoji_length(const char *bytes, size_t length);
bool qui_emoji_next_cluster(const char *text, size_t length, size_t from, size_t *out_start, size_t *out_length);
bool qui_emoji_render(const char *cluster, size_t length, int pixel_size, QuiEmojiBitmap *out);
bool qui_emoji_render_system(const char *text, size_t length, int pixel_size, QuiEmojiBitmap *out);
void qui_emoji_probe();
bool qui_emoji_available();
// "freetype" when the colour emoji font draws, else "none".
const char *qui_emoji_backend_name();
// Forgets the renderer and its probe and takes another font file (null: the
// system's); tests use it to try a machine without the font.
void qui_emoji_system_reset(const char *font_path);
void qui_emoji_bitmap_free(QuiEmojiBitmap *bitmap);
bool qui_emoji_flag_letters(const char *cluster, size_t length, char *out_first, char *out_second);

bool qui_flag_sheet_load(const char *path);
bool qui_flag_sheet_loaded();
bool qui_flag_sheet_has(char a, char b);
bool qui_flag_sheet_cell(char a, char b, int pixel_height, QuiEmojiBitmap *out);
// Takes a decoded RGBA sheet (copied); false when its sides are not multiples of 26 above 25.
bool qui_flag_sheet_set(const unsigned char *rgba, int width, int height);
