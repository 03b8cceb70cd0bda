// A 3 x 5 pixel font for status labels drawn onto captured pictures.
#include "runtime/runtime.h"

#include <cstring>

// A character's position here is its row in k_glyph_rows, so the two tables must keep the same
// order and the same 48 entries.
static const char k_glyph_chars[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-.:/()=+!?,'";

// Five rows per glyph, top first; bit 2 is the left column.
static const uint8_t k_glyph_rows[48][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7},
    {2, 5, 7, 5, 5}, {6, 5, 6, 5, 6}, {3, 4, 4, 4, 3}, {6, 5, 5, 5, 6}, {7, 4, 6, 4, 7},
    {7, 4, 6, 4, 4}, {3, 4, 5, 5, 3}, {5, 5, 7, 5, 5}, {7, 2, 2, 2, 7}, {1, 1, 1, 5, 2},
    {5, 5, 6, 5, 5}, {4, 4, 4, 4, 7}, {5, 7, 7, 5, 5}, {6, 5, 5, 5, 5}, {2, 5, 5, 5, 2},
    {6, 5, 6, 4, 4}, {2, 5, 5, 6, 3}, {6, 5, 6, 5, 5}, {3, 4, 2, 1, 6}, {7, 2, 2, 2, 2},
    {5, 5, 5, 5, 7}, {5, 5, 5, 5, 2}, {5, 5, 7, 7, 5}, {5, 5, 2, 5, 5}, {5, 5, 2, 2, 2},
    {7, 1, 2, 4, 7}, {0, 0, 7, 0, 0}, {0, 0, 0, 0, 2}, {0, 2, 0, 2, 0}, {1, 1, 2, 4, 4},
    {1, 2, 2, 2, 1}, {4, 2, 2, 2, 4}, {0, 7, 0, 7, 0}, {0, 2, 7, 2, 0}, {2, 2, 2, 0, 2},
    {7, 1, 3, 0, 2}, {0, 0, 0, 2, 4}, {2, 2, 0, 0, 0},
};

// Clips pixel by pixel, so a square that hangs over an edge is drawn where it overlaps the picture
// and coordinates may be negative.
static void fill_square(uint32_t *pixels, int width, int height, int x0, int y0, int size,
                        uint32_t argb)
{
    for (int y = y0; y < y0 + size; ++y) {
        if (y < 0 || y >= height)
            continue;
        for (int x = x0; x < x0 + size; ++x)
            if (x >= 0 && x < width)
                pixels[size_t(y) * size_t(width) + size_t(x)] = argb;
    }
}

int cyc_text3x5_draw(uint32_t *pixels, int width, int height, int x, int y, int scale,
                     uint32_t rgb, const char *text)
{
    uint32_t argb = rgb | 0xFF000000u;
    for (const char *p = text; *p; ++p) {
        char c = *p;
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
        // A space or a character without a glyph draws nothing but still takes its cell, so the
        // later text keeps its place.
        const char *hit = c != ' ' ? std::strchr(k_glyph_chars, c) : nullptr;
        if (hit) {
            // In a row, 4 >> col tests the columns from the left: 6 is binary 110 and fills
            // columns 0 and 1.
            const uint8_t *rows = k_glyph_rows[hit - k_glyph_chars];
            for (int r = 0; r < 5; ++r)
                for (int col = 0; col < 3; ++col)
                    if (rows[r] & (4 >> col))
                        fill_square(pixels, width, height, x + col * scale, y + r * scale, scale,
                                    argb);
        }
        // Three glyph columns and a blank one: at scale 2 each character advances 8 pixels. The
        // returned x includes that last gap.
        x += 4 * scale;
    }
    return x;
}

void cyc_text3x5_label(uint32_t *pixels, int width, int height, const char *title,
                       const char *hint)
{
    // Up to 8 lines: the title, then the hint split at line feeds.
    const char *line_start[8];
    size_t line_len[8];
    int lines = 0;
    if (title && *title) {
        line_start[lines] = title;
        line_len[lines] = std::strlen(title);
        ++lines;
    }
    if (hint && *hint) {
        const char *p = hint;
        // An empty line between two feeds still takes a row. Lines beyond the eighth are dropped,
        // so a title leaves seven for the hint.
        while (lines < 8) {
            const char *nl = std::strchr(p, '\n');
            size_t n = nl ? size_t(nl - p) : std::strlen(p);
            line_start[lines] = p;
            line_len[lines] = n;
            ++lines;
            if (!nl)
                break;
            p = nl + 1;
        }
    }
    if (lines == 0)
        return;
    size_t longest = 0;
    for (int i = 0; i < lines; ++i)
        if (line_len[i] > longest)
            longest = line_len[i];

    // Ten characters take 39 pixels without the last gap; 4 pixels of padding on both sides make
    // 47.
    long w = long(4 * longest + 7);
    if (w > long(width) - 4)
        w = long(width) - 4;
    long left = (long(width) - w) / 2;
    long x0 = left < 0 ? 0 : left;
    long x1 = left + w > width ? width : left + w;
    // The end is exclusive. Two lines give rows 6 to 26, with text on rows 10 to 14 and 18 to 22.
    long bottom = 8L * lines + 11;
    long y_end = bottom < height ? bottom : height;
    for (long y = 6; y < y_end; ++y)
        for (long x = x0; x < x1; ++x) {
            uint32_t &px = pixels[size_t(y) * size_t(width) + size_t(x)];
            uint32_t r = (px >> 16) & 0xFF, g = (px >> 8) & 0xFF, b = px & 0xFF;
            // Keeps 27/255 of the picture and mixes in 228/255 of a dark blue-grey, so a red of
            // 255 becomes 48 and a red of 0 becomes 21.
            r = (27 * r + 228 * 24) / 255;
            g = (27 * g + 228 * 24) / 255;
            b = (27 * b + 228 * 32) / 255;
            px = 0xFF000000u | r << 16 | g << 8 | b;
        }
    // Drawn after the shading, which would otherwise darken them; they cover the first and last
    // rows of the box.
    const long rules[2] = {6, 8L * lines + 10};
    for (long y : rules)
        if (y >= 0 && y < height)
            for (long x = x0; x < x1; ++x)
                pixels[size_t(y) * size_t(width) + size_t(x)] = 0xFFFFD25Au;

    for (int k = 0; k < lines; ++k) {
        char text[96];
        // The drawing call needs a terminated string, but a hint line may end at a feed, hence the
        // copy. It cuts at 95 characters, while the box width came from the full length.
        size_t n = line_len[k] < 95 ? line_len[k] : 95;
        std::memcpy(text, line_start[k], n);
        text[n] = 0;
        uint32_t colour = (k == 0 && title && *title) ? 0xFFD25Au : 0xE6E6E6u;
        cyc_text3x5_draw(pixels, width, height, int(left + 4), 10 + 8 * k, 1, colour, text);
    }
}
