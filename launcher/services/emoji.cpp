// Emoji clusters in UTF-8 text and their bitmaps. Flags come from a sheet of
// 26 x 26 region cells when one is loaded; everything else (and flags without
// a sheet) comes from the system's colour-bitmap emoji font, shaped with
// HarfBuzz so that joined sequences, skin tones and region pairs become the
// font's single pictures, and drawn with FreeType. Without the font the
// clusters stay plain text.
#include "launcher/services/emoji.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>
#include <stb_image.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Finds emoji clusters in UTF-8 text and turns them into RGBA bitmaps. qui_emoji_next_cluster
// walks the text with qui_emoji_length, which judges one emoji at a time, and joins neighbours
// linked by a zero-width joiner. qui_emoji_render then takes a flag from the loaded sheet if that
// has it, and otherwise uses the system font, opened on first use and kept in g_system. The sheet,
// the font and the probe result are process-wide and used without a lock. A successful render
// gives the caller pixels to release with qui_emoji_bitmap_free.
struct Range {
    uint32_t lo, hi;
};

// Code points that are emoji by default.
constexpr Range kPresentation[] = {
    {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF}, {0x1F900, 0x1F9FF}, {0x1FA70, 0x1FAFF}, {0x1F7E0, 0x1F7EB},
    {0x231A, 0x231B},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},
    {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},   {0x26D4, 0x26D4},
    {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},   {0x26FA, 0x26FA},   {0x26FD, 0x26FD},
    {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},
    {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
    {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F201, 0x1F201}, {0x1F21A, 0x1F21A}, {0x1F22F, 0x1F22F},
    {0x1F232, 0x1F236}, {0x1F238, 0x1F23A}, {0x1F250, 0x1F251},
};

// Code points that are text by default and become emoji only with U+FE0F.
constexpr Range kText[] = {
    {0x00A9, 0x00A9},   {0x00AE, 0x00AE},   {0x203C, 0x203C},   {0x2049, 0x2049},   {0x2122, 0x2122},
    {0x2139, 0x2139},   {0x2194, 0x2199},   {0x21A9, 0x21AA},   {0x2328, 0x2328},   {0x23CF, 0x23CF},
    {0x23ED, 0x23EF},   {0x23F1, 0x23F2},   {0x23F8, 0x23FA},   {0x24C2, 0x24C2},   {0x25AA, 0x25AB},
    {0x25B6, 0x25B6},   {0x25C0, 0x25C0},   {0x25FB, 0x25FC},   {0x2600, 0x2604},   {0x260E, 0x260E},
    {0x2611, 0x2611},   {0x2618, 0x2618},   {0x261D, 0x261D},   {0x2620, 0x2620},   {0x2622, 0x2623},
    {0x2626, 0x2626},   {0x262A, 0x262A},   {0x262E, 0x262F},   {0x2638, 0x263A},   {0x2640, 0x2640},
    {0x2642, 0x2642},   {0x265F, 0x2660},   {0x2663, 0x2663},   {0x2665, 0x2666},   {0x2668, 0x2668},
    {0x267B, 0x267B},   {0x267E, 0x267E},   {0x2692, 0x2692},   {0x2694, 0x2697},   {0x2699, 0x2699},
    {0x269B, 0x269C},   {0x26A0, 0x26A0},   {0x26A2, 0x26A7},   {0x26B0, 0x26B1},   {0x26C8, 0x26CD},
    {0x26CF, 0x26CF},   {0x26D1, 0x26D1},   {0x26D3, 0x26D3},   {0x26E9, 0x26E9},   {0x26EB, 0x26F1},
    {0x26F4, 0x26F4},   {0x26F7, 0x26F9},   {0x2702, 0x2704},   {0x2708, 0x2709},   {0x270C, 0x270D},
    {0x270F, 0x270F},   {0x2712, 0x2712},   {0x2714, 0x2714},   {0x2716, 0x2716},   {0x271D, 0x271D},
    {0x2721, 0x2721},   {0x2733, 0x2734},   {0x2744, 0x2744},   {0x2747, 0x2747},   {0x2763, 0x2764},
    {0x27A1, 0x27A1},   {0x2934, 0x2935},   {0x2B05, 0x2B07},   {0x3030, 0x3030},   {0x303D, 0x303D},
    {0x3297, 0x3297},   {0x3299, 0x3299},   {0x1F170, 0x1F171}, {0x1F17E, 0x1F17F}, {0x1F202, 0x1F202},
    {0x1F237, 0x1F237},
};

template <size_t N> bool in_set(const Range (&set)[N], uint32_t c)
{
    for (const Range &r : set)
        if (c >= r.lo && c <= r.hi)
            return true;
    return false;
}

// 26 code points, one for each letter A to Z; two in a row make a flag.
bool is_regional(uint32_t c) { return c >= 0x1F1E6 && c <= 0x1F1FF; }
bool is_skin_tone(uint32_t c) { return c >= 0x1F3FB && c <= 0x1F3FF; }
// Stops short of the cancel tag E007F, which qui_emoji_length looks for separately at the end of a
// run.
bool is_tag(uint32_t c) { return c >= 0xE0020 && c <= 0xE007E; }

// Decodes at pos; n receives the byte length (0 at the end).
uint32_t peek(const char *s, size_t len, size_t pos, size_t *n)
{
    uint32_t c = 0;
    *n = pos < len ? qui_utf8_decode(s + pos, len - pos, &c) : 0;
    return c;
}

// An optional skin-tone modifier at pos (not after a modifier itself).
size_t take_skin_tone(const char *s, size_t len, size_t pos, uint32_t first)
{
    size_t n = 0;
    uint32_t c = peek(s, len, pos, &n);
    if (n && is_skin_tone(c) && !is_skin_tone(first))
        return n;
    return 0;
}

// The row is the first letter and the column the second. present marks cells with at least one
// pixel of nonzero alpha; an empty cell counts as a flag the sheet lacks.
struct FlagSheet {
    std::vector<unsigned char> rgba;
    int width = 0, height = 0, cell_w = 0, cell_h = 0;
    bool present[26][26] = {};
    bool loaded = false;
} g_sheet;

// Caches whether a test emoji could be rendered, until qui_emoji_system_reset sets it back to
// not_yet.
enum class Probe { not_yet, available, none };
Probe g_probe = Probe::not_yet;

// Debian's colour emoji font: one strike of colour bitmaps (CBDT).
const char *const kSystemEmojiFont = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";

// The system renderer: FreeType's face at its bitmap strike and HarfBuzz's font over it.
struct SystemFont {
    std::string path = kSystemEmojiFont;
    bool tried = false, usable = false;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    hb_font_t *font = nullptr;
    double strike_ppem = 0;        // pixels per em of the strike
    double ascender = 0, line = 0; // in strike pixels
} g_system;

// Releases in reverse order of creation: the HarfBuzz font uses the face, and the face belongs to
// the library. Clearing the pointers makes a repeated call harmless. tried stays set, so closing
// alone does not lead to a new attempt.
void system_close()
{
    if (g_system.font)
        hb_font_destroy(g_system.font);
    if (g_system.face)
        FT_Done_Face(g_system.face);
    if (g_system.library)
        FT_Done_FreeType(g_system.library);
    g_system.font = nullptr;
    g_system.face = nullptr;
    g_system.library = nullptr;
    g_system.usable = false;
}

// Once per process: any failure disables the renderer for good.
bool system_open()
{
    if (g_system.tried)
        return g_system.usable;
    g_system.tried = true;
    if (FT_Init_FreeType(&g_system.library) != 0) {
        g_system.library = nullptr;
        return false;
    }
    if (FT_New_Face(g_system.library, g_system.path.c_str(), 0, &g_system.face) != 0) {
        g_system.face = nullptr;
        system_close();
        return false;
    }
    FT_Face f = g_system.face;
    // Only a colour font with bitmap strikes draws colour emoji; pick its largest strike.
    if (!FT_HAS_COLOR(f) || f->num_fixed_sizes < 1) {
        system_close();
        return false;
    }
    int best = 0;
    for (int i = 1; i < f->num_fixed_sizes; ++i)
        if (f->available_sizes[i].y_ppem > f->available_sizes[best].y_ppem)
            best = i;
    if (FT_Select_Size(f, best) != 0 || f->size->metrics.y_ppem == 0) {
        system_close();
        return false;
    }
    // FreeType gives this in 1/64 pixel: 6976 means 109 pixels per em.
    g_system.strike_ppem = double(f->available_sizes[best].y_ppem) / 64.0;
    if (g_system.strike_ppem <= 0)
        g_system.strike_ppem = f->size->metrics.y_ppem;
    g_system.ascender = double(f->size->metrics.ascender) / 64.0;
    // The descender is negative below the baseline, so subtracting it adds: 100 and -25 give a
    // line of 125 pixels.
    g_system.line = double(f->size->metrics.ascender - f->size->metrics.descender) / 64.0;
    // The referenced variant holds its own reference to the face, which hb_font_destroy drops
    // before system_close releases ours.
    g_system.font = hb_ft_font_create_referenced(f);
    if (!g_system.font || g_system.line <= 0) {
        system_close();
        return false;
    }
    g_system.usable = true;
    return true;
}

// One axis of a box-filtered resample: for destination pixel d, the source
// pixels it covers and how much of each (source pixels of size 1, the
// destination's footprint starts at (d - origin) / scale).
struct Tap {
    int src;
    double weight;
};

// At origin 0 and scale 0.4, destination pixel 0 covers source 0 to 2.5 and gets weights 1, 1 and
// 0.5. A destination pixel outside the bitmap gets an empty list, which the renderer uses to skip
// it.
std::vector<std::vector<Tap>> axis_taps(int dest_count, double origin, double scale, int src_count)
{
    std::vector<std::vector<Tap>> taps(static_cast<size_t>(dest_count));
    for (int d = 0; d < dest_count; ++d) {
        const double a = (d - origin) / scale, b = (d + 1 - origin) / scale;
        for (int s = std::max(0, int(std::floor(a))); s < src_count && s < b; ++s) {
            const double w = std::min(b, double(s + 1)) - std::max(a, double(s));
            if (w > 0)
                taps[size_t(d)].push_back({s, w});
        }
    }
    return taps;
}

bool letter_index(char c, int *out)
{
    if (c >= 'a' && c <= 'z')
        c = char(c - 'a' + 'A');
    if (c < 'A' || c > 'Z')
        return false;
    *out = c - 'A';
    return true;
}

} // namespace

// Returns 0 only for null or empty input. Malformed input yields U+FFFD and a length of 1, so a
// scanning caller always moves forward. out may be null when just the length is wanted.
size_t qui_utf8_decode(const char *bytes, size_t length, uint32_t *out)
{
    if (!bytes || length == 0)
        return 0;
    const unsigned char *b = reinterpret_cast<const unsigned char *>(bytes);
    uint32_t c = 0xFFFD;
    size_t n = 0;
    if (b[0] < 0x80) {
        c = b[0];
        n = 1;
    } else if ((b[0] & 0xE0) == 0xC0) {
        c = b[0] & 0x1F;
        n = 2;
    } else if ((b[0] & 0xF0) == 0xE0) {
        c = b[0] & 0x0F;
        n = 3;
    } else if ((b[0] & 0xF8) == 0xF0) {
        c = b[0] & 0x07;
        n = 4;
    }
    // Catches a byte that cannot start a sequence and a sequence cut off by the end of the text.
    if (n == 0 || n > length) {
        if (out)
            *out = 0xFFFD;
        return 1;
    }
    for (size_t i = 1; i < n; ++i) {
        if ((b[i] & 0xC0) != 0x80) {
            if (out)
                *out = 0xFFFD;
            return 1;
        }
        // Each continuation byte adds six bits: F0 9F 98 80 goes through 0, 1F and 7D8 to 1F600.
        c = (c << 6) | (b[i] & 0x3F);
    }
    if (out)
        *out = c;
    return n;
}

// Returns the byte length of one emoji at the start of s, with its variation selector, skin tone
// or tags, or 0 for plain text. Joiners are left to qui_emoji_next_cluster.
size_t qui_emoji_length(const char *s, size_t len)
{
    size_t n = 0;
    uint32_t c = peek(s, len, 0, &n);
    if (n == 0)
        return 0;
    // A pair takes 8 bytes; a lone regional indicator still counts as an emoji of 4.
    if (is_regional(c)) {
        size_t m = 0;
        uint32_t d = peek(s, len, n, &m);
        return (m && is_regional(d)) ? n + m : n;
    }
    // Keycaps: "1", U+FE0F and U+20E3 take 1 + 3 + 3 = 7 bytes. The selector may be absent, but
    // without U+20E3 the character is ordinary text.
    if (c == '#' || c == '*' || (c >= '0' && c <= '9')) {
        size_t pos = n, m = 0;
        uint32_t d = peek(s, len, pos, &m);
        if (m && d == 0xFE0F) {
            pos += m;
            d = peek(s, len, pos, &m);
        }
        return (m && d == 0x20E3) ? pos + m : 0;
    }
    if (in_set(kPresentation, c)) {
        size_t pos = n, m = 0;
        uint32_t d = peek(s, len, pos, &m);
        if (m && d == 0xFE0F)
            pos += m;
        pos += take_skin_tone(s, len, pos, c);
        d = peek(s, len, pos, &m);
        if (m && is_tag(d)) {
            // A tag run counts only with its cancel tag after it.
            size_t t = pos;
            // t runs ahead while pos stays put, so a run without its cancel tag leaves the cluster
            // ending before the tags.
            while (m && is_tag(d)) {
                t += m;
                d = peek(s, len, t, &m);
            }
            if (m && d == 0xE007F)
                pos = t + m;
        }
        return pos;
    }
    if (in_set(kText, c)) {
        size_t m = 0;
        uint32_t d = peek(s, len, n, &m);
        if (!m || d != 0xFE0F)
            return 0;
        size_t pos = n + m;
        return pos + take_skin_tone(s, len, pos, c);
    }
    return 0;
}

// Finds the first cluster at or after from, which must lie on a character boundary. The outputs
// are written only when one is found, and out_start counts from the start of text, not from from.
bool qui_emoji_next_cluster(const char *text, size_t length, size_t from, size_t *out_start, size_t *out_length)
{
    if (!text)
        return false;
    size_t pos = from;
    while (pos < length) {
        size_t e = qui_emoji_length(text + pos, length - pos);
        if (e == 0) {
            // Steps over a whole character, so the next test does not begin inside a multi-byte
            // sequence.
            size_t n = qui_utf8_decode(text + pos, length - pos, nullptr);
            pos += n ? n : 1;
            continue;
        }
        size_t end = pos + e;
        for (;;) {
            size_t m = 0;
            uint32_t j = peek(text, length, end, &m);
            if (!m || j != 0x200D)
                break;
            // A joiner belongs to the cluster only with an emoji after it; a trailing one is left
            // out. Two 4-byte emoji with a joiner between them make 4 + 3 + 4 = 11 bytes.
            size_t next = qui_emoji_length(text + end + m, length - end - m);
            if (next == 0)
                break;
            end += m + next;
        }
        if (out_start)
            *out_start = pos;
        if (out_length)
            *out_length = end - pos;
        return true;
    }
    return false;
}

// Regional indicators share their first three bytes, and the last runs from A6 for A to BF for Z.
// Last bytes A9 and AA therefore give D and E.
bool qui_emoji_flag_letters(const char *cluster, size_t length, char *first, char *second)
{
    if (!cluster || length != 8)
        return false;
    const unsigned char *b = reinterpret_cast<const unsigned char *>(cluster);
    for (int i = 0; i < 2; ++i) {
        const unsigned char *p = b + i * 4;
        if (p[0] != 0xF0 || p[1] != 0x9F || p[2] != 0x87 || p[3] < 0xA6 || p[3] > 0xBF)
            return false;
    }
    if (first)
        *first = char('A' + (b[3] - 0xA6));
    if (second)
        *second = char('A' + (b[7] - 0xA6));
    return true;
}

void qui_emoji_bitmap_free(QuiEmojiBitmap *bitmap)
{
    if (!bitmap)
        return;
    // Both renderers allocate with malloc or calloc, so free is the match. Resetting the struct
    // lets a second call pass harmlessly.
    std::free(bitmap->pixels);
    *bitmap = QuiEmojiBitmap{};
}

// Shapes the text, lays the glyph bitmaps on one canvas at the target size and hands the caller a
// new pixel block. out is emptied first and filled in last, so a failure leaves it empty.
bool qui_emoji_render_system(const char *text, size_t length, int pixel_size, QuiEmojiBitmap *out)
{
    if (out)
        *out = QuiEmojiBitmap{};
    if (!text || length == 0 || pixel_size <= 0 || !out)
        return false;
    if (!system_open())
        return false;

    // Shape the text: the font's ligatures turn a whole cluster into one picture.
    hb_buffer_t *buf = hb_buffer_create();
    hb_buffer_add_utf8(buf, text, int(length), 0, int(length));
    // hb_shape needs the buffer's direction and script, which are derived here from the text.
    hb_buffer_guess_segment_properties(buf);
    hb_shape(g_system.font, buf, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t *info = hb_buffer_get_glyph_infos(buf, &count);
    const hb_glyph_position_t *pos = hb_buffer_get_glyph_positions(buf, &count);
    struct Placed {
        unsigned glyph;
        double x, y; // pen position and offsets, strike pixels
    };
    std::vector<Placed> glyphs;
    double pen = 0;
    bool missing = count == 0;
    for (unsigned i = 0; i < count; ++i) {
        // A glyph the font lacks would draw as an empty box: better plain text.
        if (info[i].codepoint == 0)
            missing = true;
        // Positions are in 1/64 pixel. They are copied because info and pos belong to the buffer,
        // which is destroyed after the loop.
        glyphs.push_back({info[i].codepoint, pen + pos[i].x_offset / 64.0, pos[i].y_offset / 64.0});
        pen += pos[i].x_advance / 64.0;
    }
    hb_buffer_destroy(buf);
    if (missing)
        return false;

    // The em is the pixel size over 1.33 (points at 96 DPI); the strike scales to it.
    const double scale = (double(pixel_size) / 1.33) / g_system.strike_ppem;
    // The tiny subtraction keeps rounding noise from adding a pixel: 20.0000000001 still gives 20,
    // not 21.
    const int width = int(std::ceil(pen * scale - 1e-9)), height = int(std::ceil(g_system.line * scale - 1e-9));
    if (width < 1 || width > 1024 || height < 1 || height > 1024)
        return false;

    // Premultiplied RGBA, composited glyph over glyph.
    std::vector<double> canvas(size_t(width) * size_t(height) * 4, 0.0);
    FT_Face f = g_system.face;
    for (const Placed &g : glyphs) {
        if (FT_Load_Glyph(f, g.glyph, FT_LOAD_COLOR) != 0)
            return false;
        const FT_Bitmap &bm = f->glyph->bitmap;
        // Glyphs without a colour bitmap, such as blanks, draw nothing; their advance is already
        // part of the width.
        if (bm.pixel_mode != FT_PIXEL_MODE_BGRA || bm.width == 0 || bm.rows == 0)
            continue;
        const double ox = (g.x + f->glyph->bitmap_left) * scale;
        // bitmap_top is measured up from the baseline while rows count down: with an ascender of
        // 100 and a top of 95, the bitmap starts 5 strike pixels below the canvas top.
        const double oy = (g_system.ascender - f->glyph->bitmap_top - g.y) * scale;
        const auto cols = axis_taps(width, ox, scale, int(bm.width));
        const auto rows = axis_taps(height, oy, scale, int(bm.rows));
        // At scale 0.5 this is 4. The sums are divided by the full area even at the bitmap's edge,
        // so partly covered pixels come out more transparent.
        const double area = 1.0 / (scale * scale); // source pixels under one destination pixel
        for (int y = 0; y < height; ++y) {
            if (rows[size_t(y)].empty())
                continue;
            for (int x = 0; x < width; ++x) {
                if (cols[size_t(x)].empty())
                    continue;
                double sum[4] = {0, 0, 0, 0};
                for (const Tap &r : rows[size_t(y)]) {
                    // pitch is the byte step from one row to the next and can differ from width *
                    // 4.
                    const unsigned char *line = bm.buffer + ptrdiff_t(r.src) * bm.pitch;
                    for (const Tap &c : cols[size_t(x)]) {
                        const unsigned char *p = line + size_t(c.src) * 4; // B, G, R, A premultiplied
                        const double w = r.weight * c.weight;
                        // Swaps the font's blue-first order into the canvas's red-first order.
                        sum[0] += p[2] * w;
                        sum[1] += p[1] * w;
                        sum[2] += p[0] * w;
                        sum[3] += p[3] * w;
                    }
                }
                double *d = &canvas[(size_t(y) * width + x) * 4];
                const double a = std::min(255.0, sum[3] / area);
                // The glyph goes over what is already there. Its colours carry their alpha
                // already, so just the old value is scaled by the remaining transparency.
                for (int k = 0; k < 3; ++k)
                    d[k] = std::min(255.0, sum[k] / area) + d[k] * (1.0 - a / 255.0);
                d[3] = a + d[3] * (1.0 - a / 255.0);
            }
        }
    }

    unsigned char *pixels = static_cast<unsigned char *>(std::malloc(size_t(width) * size_t(height) * 4));
    if (!pixels)
        return false;
    for (size_t i = 0; i < size_t(width) * size_t(height); ++i) {
        const int a = int(std::lround(std::min(255.0, canvas[i * 4 + 3])));
        for (int k = 0; k < 3; ++k) {
            // A premultiplied 64 at alpha 128 becomes 64 * 255 / 128 = 127. Alpha 0 is left out to
            // avoid dividing by zero, and at 255 nothing would change.
            int c = int(std::lround(std::min(255.0, canvas[i * 4 + size_t(k)])));
            // Undo the premultiplication where the pixel is partly covered.
            if (a >= 1 && a <= 254)
                c = std::min(255, c * 255 / a);
            pixels[i * 4 + size_t(k)] = (unsigned char)c;
        }
        pixels[i * 4 + 3] = (unsigned char)a;
    }
    out->width = width;
    out->height = height;
    out->pixels = pixels;
    return true;
}

// Also forgets the probe result, so the next query opens the given font, or the default one for
// null.
void qui_emoji_system_reset(const char *font_path)
{
    system_close();
    g_system.tried = false;
    g_system.path = font_path ? font_path : kSystemEmojiFont;
    g_probe = Probe::not_yet;
}

void qui_emoji_probe()
{
    if (g_probe != Probe::not_yet)
        return;
    QuiEmojiBitmap b{};
    // Tests the whole path, from opening the font to compositing, with a single emoji at a small
    // size.
    const char grin[] = "\xF0\x9F\x98\x80";
    if (qui_emoji_render_system(grin, 4, 16, &b)) {
        qui_emoji_bitmap_free(&b);
        g_probe = Probe::available;
    } else {
        g_probe = Probe::none;
    }
}

bool qui_emoji_available()
{
    qui_emoji_probe();
    return g_probe == Probe::available;
}

const char *qui_emoji_backend_name()
{
    qui_emoji_probe();
    return g_probe == Probe::available ? "freetype" : "none";
}

bool qui_emoji_render(const char *cluster, size_t length, int pixel_size, QuiEmojiBitmap *out)
{
    if (out)
        *out = QuiEmojiBitmap{};
    if (!cluster || length == 0 || pixel_size <= 0 || !out)
        return false;
    char a = 0, b = 0;
    // Once the sheet has the flag its answer is final; the font is not tried if drawing the cell
    // fails.
    if (qui_emoji_flag_letters(cluster, length, &a, &b) && qui_flag_sheet_has(a, b))
        return qui_flag_sheet_cell(a, b, pixel_size, out);
    if (!qui_emoji_available())
        return false;
    return qui_emoji_render_system(cluster, length, pixel_size, out);
}

// Takes 4 bytes per pixel and copies them, so the caller keeps its buffer. Both sides must be
// multiples of 26; a refused sheet leaves the current one in place.
bool qui_flag_sheet_set(const unsigned char *rgba, int width, int height)
{
    if (!rgba || width <= 25 || height <= 25 || width % 26 || height % 26)
        return false;
    g_sheet = FlagSheet{};
    g_sheet.rgba.assign(rgba, rgba + size_t(width) * size_t(height) * 4);
    g_sheet.width = width;
    g_sheet.height = height;
    g_sheet.cell_w = width / 26;
    g_sheet.cell_h = height / 26;
    for (int r = 0; r < 26; ++r)
        for (int c = 0; c < 26; ++c) {
            bool any = false;
            for (int y = 0; y < g_sheet.cell_h && !any; ++y) {
                // First pixel of line y in the cell: whole sheet rows above it, plus the cells to
                // its left, times 4 bytes.
                const unsigned char *row = &g_sheet.rgba[(size_t(r * g_sheet.cell_h + y) * width + size_t(c) * g_sheet.cell_w) * 4];
                for (int x = 0; x < g_sheet.cell_w; ++x)
                    if (row[x * 4 + 3]) {
                        any = true;
                        break;
                    }
            }
            g_sheet.present[r][c] = any;
        }
    g_sheet.loaded = true;
    return true;
}

bool qui_flag_sheet_load(const char *path)
{
    if (!path || !*path)
        return false;
    FILE *f = std::fopen(path, "rb");
    if (!f)
        return false;
    int w = 0, h = 0, comp = 0;
    // The last argument forces four channels, whatever the file has, as qui_flag_sheet_set
    // expects.
    unsigned char *pixels = stbi_load_from_file(f, &w, &h, &comp, 4);
    std::fclose(f);
    if (!pixels)
        return false;
    bool ok = qui_flag_sheet_set(pixels, w, h);
    // The sheet made its own copy, so the decoded pixels are freed on success and on refusal.
    stbi_image_free(pixels);
    return ok;
}

bool qui_flag_sheet_loaded() { return g_sheet.loaded; }

bool qui_flag_sheet_has(char a, char b)
{
    int r = 0, c = 0;
    if (!letter_index(a, &r) || !letter_index(b, &c))
        return false;
    return g_sheet.loaded && g_sheet.present[r][c];
}

// Scales one cell to height h and keeps its proportions: a 60 by 40 cell at height 20 becomes 30
// wide.
bool qui_flag_sheet_cell(char a, char b, int h, QuiEmojiBitmap *out)
{
    if (out)
        *out = QuiEmojiBitmap{};
    if (!out || h <= 0 || !qui_flag_sheet_has(a, b))
        return false;
    int r = 0, c = 0;
    letter_index(a, &r);
    letter_index(b, &c);
    const int cw = g_sheet.cell_w, ch = g_sheet.cell_h;
    int w = int(std::lround(double(h) * cw / ch));
    if (w <= 0)
        return false;
    // Zeroed memory matters: pixels skipped below must stay transparent black.
    unsigned char *pixels = static_cast<unsigned char *>(std::calloc(size_t(w) * size_t(h), 4));
    if (!pixels)
        return false;
    const int x0 = c * cw, y0 = r * ch;
    for (int y = 0; y < h; ++y) {
        int sy0 = int(long(y) * ch / h);
        int sy1 = int(long(y + 1) * ch / h);
        if (sy1 < sy0 + 1)
            sy1 = sy0 + 1;
        if (sy1 > ch)
            sy1 = ch;
        for (int x = 0; x < w; ++x) {
            int sx0 = int(long(x) * cw / w);
            int sx1 = int(long(x + 1) * cw / w);
            if (sx1 < sx0 + 1)
                sx1 = sx0 + 1;
            if (sx1 > cw)
                sx1 = cw;
            double sum[3] = {0, 0, 0}, alpha = 0;
            int count = 0;
            for (int sy = sy0; sy < sy1; ++sy)
                for (int sx = sx0; sx < sx1; ++sx) {
                    const unsigned char *p =
                        &g_sheet.rgba[(size_t(y0 + sy) * g_sheet.width + size_t(x0 + sx)) * 4];
                    // Colours are weighted by alpha so that hidden colours in transparent pixels
                    // do not bleed into a flag's edge.
                    double al = p[3] / 255.0;
                    sum[0] += p[0] * al;
                    sum[1] += p[1] * al;
                    sum[2] += p[2] * al;
                    alpha += al;
                    ++count;
                }
            unsigned char *o = pixels + (size_t(y) * w + x) * 4;
            if (alpha <= 0.0 || count == 0)
                continue; // transparent black
            // An opaque red of 200 beside a transparent pixel stays 200 / 1 = 200, while alpha,
            // averaged over both, becomes 255 * 1 / 2, rounded to 128.
            for (int k = 0; k < 3; ++k)
                o[k] = (unsigned char)std::lround(std::min(255.0, sum[k] / alpha));
            o[3] = (unsigned char)std::lround(255.0 * alpha / count);
        }
    }
    out->width = w;
    out->height = h;
    out->pixels = pixels;
    return true;
}
