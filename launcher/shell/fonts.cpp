// The launcher's merged font (Latin, Japanese, symbols, monochrome emoji),
// the colour-emoji registry of private-use glyphs, and ImGui's style from the theme.
#include "launcher/shell/shell.h"

#include "launcher/services/emoji.h"

#include <backends/imgui_impl_opengl3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Builds the ImGui font atlas and lets colour emoji appear in ordinary text. ImGui draws one glyph
// per character, so qui_emoji_encode_text replaces an emoji sequence with a single private-use
// character, qui_emoji_glyph registers and renders it on first use, and qui_emoji_decode_text
// turns it back. A new glyph sets qui_emoji_dirty and reaches the texture only with the next
// qui_fonts_build, which reserves rectangles, builds the atlas, copies the pixels in and uploads
// it. A character's value is tied to its entry's place in g_glyphs, so entries are only appended
// until a full reset.
constexpr size_t kMaxGlyphs = 1024;
// Counted in bytes of RGBA data, not pixels: a 64 by 64 emoji takes 16384, so 512 of them use it
// up.
constexpr size_t kPixelBudget = 8388608;
// Emoji glyphs take private-use characters: plane 15 where the atlas holds
// characters past 16 bits, else the BMP's private-use area (which none of the
// merged fonts' ranges reaches; 6400 characters hold the 1024 entries).
constexpr uint32_t kFirstPrivate = IM_UNICODE_CODEPOINT_MAX >= 0xF0000 ? 0xF0000 : 0xE000;
constexpr size_t kPrivateBytes = kFirstPrivate >= 0x10000 ? 4 : 3; // its UTF-8 length
static_assert(kFirstPrivate + kMaxGlyphs - 1 <= IM_UNICODE_CODEPOINT_MAX);

struct Fnv64 {
    size_t operator()(const std::string &s) const
    {
        uint64_t h = 1469598103934665603ull;
        for (unsigned char c : s) {
            h ^= c;
            h *= 1099511628211ull;
        }
        return size_t(h);
    }
};

std::vector<QuiEmojiGlyph> g_glyphs;
std::unordered_map<std::string, size_t, Fnv64> g_glyph_index;
size_t g_budget = 0;
ImFont *g_emoji_font = nullptr;

// Pairs of first and last character, closed by a zero. ImGui keeps the pointer until the atlas is
// built, so a range table must live at least that long.
const ImWchar kBaseRanges[] = {0x0020, 0x00FF, 0x2010, 0x2027, 0};
const ImWchar kSymbolRanges[] = {0x2000, 0x206F, 0x2190, 0x21FF, 0x2300, 0x23FF, 0x2460, 0x24FF, 0x25A0, 0x25FF,
                                 0x2600, 0x26FF, 0x2700, 0x27BF, 0x2B00, 0x2BFF, 0};

bool file_exists(const char *path)
{
    if (!path || !*path)
        return false;
    FILE *f = std::fopen(path, "rb");
    if (!f)
        return false;
    std::fclose(f);
    return true;
}

// Code points the atlas can hold: ImGui here keeps characters in 16 bits.
bool encodable(uint32_t cp) { return cp <= IM_UNICODE_CODEPOINT_MAX; }

// Clears the entry first, so a failure leaves it registered but not rendered, and qui_emoji_glyph
// then answers 0 for it. The budget is tested before the bitmap's size is known, so the last
// render may go past the limit.
void render_entry(QuiEmojiGlyph &g, int px)
{
    QuiEmojiBitmap b{};
    g.rendered = false;
    g.width = g.height = 0;
    g.pixels.clear();
    if (g_budget >= kPixelBudget)
        return;
    if (!qui_emoji_render(g.text.data(), g.text.size(), px, &b))
        return;
    const size_t bytes = size_t(b.width) * size_t(b.height) * 4;
    g.pixels.assign(b.pixels, b.pixels + bytes);
    g.width = b.width;
    g.height = b.height;
    g.rendered = true;
    g_budget += bytes;
    qui_emoji_bitmap_free(&b);
}

} // namespace

int qui_emoji_px = 0;
bool qui_emoji_dirty = false;
bool qui_emoji_backend_reported = false;

size_t qui_emoji_registry_size() { return g_glyphs.size(); }

// Afterwards private-use characters made earlier no longer decode to their emoji, so text still
// holding them must be decoded first. With qui_emoji_px at zero, nothing new is registered until
// the next font build.
void qui_emoji_registry_reset()
{
    g_glyphs.clear();
    g_glyph_index.clear();
    g_budget = 0;
    qui_emoji_px = 0;
    qui_emoji_dirty = false;
}

// Returns the private-use character for an emoji sequence, or 0 when the caller should keep the
// original text. A sequence that failed to render is registered too, so it is not tried again
// until the pixel size changes.
uint32_t qui_emoji_glyph(const char *cluster, size_t length)
{
    if (qui_emoji_px <= 0 || !cluster || length == 0)
        return 0;
    std::string key(cluster, length);
    auto it = g_glyph_index.find(key);
    if (it != g_glyph_index.end()) {
        const QuiEmojiGlyph &g = g_glyphs[it->second];
        return (g.rendered && encodable(g.codepoint)) ? g.codepoint : 0;
    }
    if (g_glyphs.size() >= kMaxGlyphs || g_budget >= kPixelBudget)
        return 0;
    QuiEmojiGlyph g;
    g.text = key;
    // The third entry, at index 2, becomes 0xE002 when private use starts at 0xE000;
    // qui_emoji_decode_text subtracts the same base to find it.
    g.codepoint = kFirstPrivate + uint32_t(g_glyphs.size());
    g.rect = -1;
    render_entry(g, qui_emoji_px);
    if (g.rendered)
        qui_emoji_dirty = true;
    const bool ok = g.rendered && encodable(g.codepoint);
    g_glyph_index.emplace(key, g_glyphs.size());
    g_glyphs.push_back(std::move(g));
    return ok ? g_glyphs.back().codepoint : 0;
}

// Call after the base font is added and before the atlas is built: rectangles are only reserved
// here, and qui_fonts_build fills them later.
void qui_emoji_glyphs_add(ImFontAtlas *atlas, ImFont *font, float pixel_size)
{
    g_emoji_font = font;
    const int px = int(std::lround(pixel_size));
    // A new size makes every stored bitmap stale. They are rendered again in registration order
    // with the budget back at zero, so at a larger size the later ones may be left out.
    if (px != qui_emoji_px) {
        qui_emoji_px = px;
        g_budget = 0;
        for (QuiEmojiGlyph &g : g_glyphs)
            render_entry(g, px);
    }
    for (QuiEmojiGlyph &g : g_glyphs) {
        g.rect = -1;
        if (!font || !atlas || !g.rendered || !encodable(g.codepoint))
            continue;
        // The glyph is centred within px and advances one pixel more than its width: at px 24 a
        // bitmap 20 high is moved down by 2.
        g.rect = atlas->AddCustomRectFontGlyph(font, ImWchar(g.codepoint), g.width, g.height, float(g.width + 1),
                                               ImVec2(0, float(px - g.height) / 2));
    }
}

void qui_emoji_encode_text(const char *text, char *out, size_t size)
{
    if (!out || size == 0)
        return;
    out[0] = '\0';
    if (!text)
        return;
    const size_t len = std::strlen(text);
    size_t pos = 0, o = 0;
    // Copies a piece whole or not at all, keeping a byte for the terminator: in a buffer of 8 with
    // 5 used, 3 more are refused because 8 > 7.
    auto put = [&](const char *bytes, size_t n) {
        if (o + n > size - 1)
            return false;
        std::memcpy(out + o, bytes, n);
        o += n;
        return true;
    };
    while (pos < len) {
        size_t start = 0, clen = 0;
        const bool found = qui_emoji_next_cluster(text, len, pos, &start, &clen);
        const size_t plain_end = found ? start : len;
        if (!put(text + pos, plain_end - pos)) {
            // Plain text is cut at the buffer's end, never mid-sequence of an encoded glyph.
            const size_t room = size - 1 - o;
            std::memcpy(out + o, text + pos, room);
            o += room;
            break;
        }
        pos = plain_end;
        if (!found)
            break;
        // Without a glyph the sequence keeps its original bytes, so the text still means the same.
        const uint32_t cp = qui_emoji_glyph(text + start, clen);
        bool ok;
        if (cp) {
            char enc[4];
            ok = put(enc, size_t(qui_utf8_encode(cp, enc)));
        } else {
            ok = put(text + start, clen);
        }
        if (!ok)
            break;
        pos = start + clen;
    }
    out[o] = '\0';
}

void qui_emoji_decode_text(const char *text, char *out, size_t size)
{
    if (!out || size == 0)
        return;
    out[0] = '\0';
    if (!text)
        return;
    const size_t len = std::strlen(text);
    size_t pos = 0, o = 0;
    while (pos < len) {
        uint32_t cp = 0;
        size_t n = qui_utf8_decode(text + pos, len - pos, &cp);
        if (n == 0)
            break;
        const char *piece = text + pos;
        size_t piece_len = n;
        // A private-use character outside the registered range is copied unchanged. The length
        // test accepts only the normal encoding of the character.
        if (cp >= kFirstPrivate && cp < kFirstPrivate + g_glyphs.size() && n == kPrivateBytes) {
            const std::string &t = g_glyphs[cp - kFirstPrivate].text;
            piece = t.data();
            piece_len = t.size();
        }
        if (o + piece_len > size - 1)
            break;
        std::memcpy(out + o, piece, piece_len);
        o += piece_len;
        pos += n;
    }
    out[o] = '\0';
}

// The whole text is decoded before it is encoded, so an emoji already replaced can join with a
// modifier typed after it into one longer sequence.
int qui_emoji_input_callback(ImGuiInputTextCallbackData *data)
{
    if (!data || data->EventFlag != ImGuiInputTextFlags_CallbackEdit)
        return 0;
    char decoded[1024], encoded[1024];
    qui_emoji_decode_text(data->Buf, decoded, sizeof decoded);
    qui_emoji_encode_text(decoded, encoded, sizeof encoded);
    const size_t n = std::strlen(encoded);
    if (std::strcmp(encoded, data->Buf) == 0 || int(n) >= data->BufSize)
        return 0;
    // The new cursor is the encoded length of the text before the old one: after "a" and a 4-byte
    // emoji it stood at 5, and with a 3-byte private-use character it moves to 4.
    int cursor = std::clamp(data->CursorPos, 0, data->BufTextLen);
    char before[1024];
    const size_t take = std::min<size_t>(size_t(cursor), sizeof before - 1);
    std::memcpy(before, data->Buf, take);
    before[take] = '\0';
    char before_decoded[1024], before_encoded[1024];
    qui_emoji_decode_text(before, before_decoded, sizeof before_decoded);
    qui_emoji_encode_text(before_decoded, before_encoded, sizeof before_encoded);
    const int new_cursor = int(std::strlen(before_encoded));
    // The edits go through ImGui's own calls so that its text length and dirty flag stay right.
    // InsertChars moves the cursor, so the cursor is set last.
    data->DeleteChars(0, data->BufTextLen);
    data->InsertChars(0, encoded);
    data->CursorPos = data->SelectionStart = data->SelectionEnd = new_cursor;
    return 0;
}

// MergeMode adds the glyphs to the font added before, so a base font must be in the atlas first. A
// file that cannot be opened is skipped.
void qui_font_merge_file(const char *path, float size, float scale, const ImWchar *ranges)
{
    if (!file_exists(path))
        return;
    ImFontConfig cfg;
    cfg.MergeMode = true;
    cfg.PixelSnapH = true;
    cfg.OversampleH = 2;
    cfg.OversampleV = 2;
    ImGui::GetIO().Fonts->AddFontFromFileTTF(path, size * scale, &cfg, ranges);
}

void qui_fonts_build(const QuiTheme *theme, float scale, const char *base_path, const char *japanese_path,
                     const char *symbols_path, const char *emoji_path)
{
    ImGuiIO &io = ImGui::GetIO();
    ImFontAtlas *atlas = io.Fonts;
    atlas->Clear();
    // Written this way so that NaN also falls back to 1; the scale is a divisor further down.
    if (!(scale > 0))
        scale = 1;
    const float size = (theme && theme->font_size > 0) ? float(theme->font_size) : 18.0f;
    // This ImGui has no rasterizer density: the atlas is drawn at size x scale
    // and the global font scale brings layout back to logical units.
    ImFontConfig cfg;
    cfg.OversampleH = 2;
    cfg.OversampleV = 2;
    ImFont *base = nullptr;
    if (file_exists(base_path))
        base = atlas->AddFontFromFileTTF(base_path, size * scale, &cfg, kBaseRanges);
    // The merges below need a font to join, so ImGui's default takes the place of a missing or
    // unusable base file.
    if (!base) {
        ImFontConfig def;
        def.SizePixels = size * scale;
        base = atlas->AddFontDefault(&def);
    }
    if (file_exists(japanese_path)) {
        ImFontConfig jp = cfg;
        jp.MergeMode = true;
        atlas->AddFontFromFileTTF(japanese_path, size * scale, &jp, atlas->GetGlyphRangesJapanese());
    }
    qui_font_merge_file(symbols_path, size, scale, kSymbolRanges);
    // The monochrome emoji live above U+FFFF, which this ImGui's 16-bit characters cannot name.
    if (sizeof(ImWchar) > 2) {
        static const ImWchar emoji_ranges[] = {ImWchar(0x1F300), ImWchar(0x1F5FF), ImWchar(0x1F600), ImWchar(0x1F64F),
                                               ImWchar(0x1F680), ImWchar(0x1F6FF), ImWchar(0x1F900), ImWchar(0x1F9FF),
                                               0};
        qui_font_merge_file(emoji_path, size, scale, emoji_ranges);
    }
    qui_emoji_glyphs_add(atlas, base, size);
    atlas->Build();
    unsigned char *pixels = nullptr;
    int tw = 0, th = 0;
    // The pointer is the atlas's own buffer, so pixels written into it are what the renderer
    // uploads further down.
    atlas->GetTexDataAsRGBA32(&pixels, &tw, &th);
    for (const QuiEmojiGlyph &g : g_glyphs) {
        if (g.rect < 0 || !pixels)
            continue;
        const ImFontAtlasCustomRect *r = atlas->GetCustomRectByIndex(g.rect);
        if (!r)
            continue;
        const int w = std::min<int>(r->Width, g.width), h = std::min<int>(r->Height, g.height);
        // With a texture 512 wide and a rectangle at X 10, Y 4, the first row goes to byte (4 *
        // 512 + 10) * 4 = 8232.
        for (int y = 0; y < h; ++y)
            std::memcpy(pixels + (size_t(r->Y + y) * tw + r->X) * 4, g.pixels.data() + size_t(y) * g.width * 4,
                        size_t(w) * 4);
    }
    // Size 18 at scale 1.5 is drawn at 27 pixels, and a global scale of 1 / 1.5 brings it back to
    // 18.
    io.FontGlobalScale = 1.0f / scale;
    qui_emoji_dirty = false;
    if (!qui_emoji_backend_reported) {
        qui_emoji_backend_reported = true;
        std::fprintf(stderr, "[qui] color emoji backend: %s; flags: %s\n", qui_emoji_backend_name(),
                     qui_flag_sheet_loaded() ? "bundled sheet" : "provider");
    }
    // The renderer's font texture exists only once its back end runs.
    if (io.BackendRendererUserData) {
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        ImGui_ImplOpenGL3_CreateFontsTexture();
    }
    qui_style_apply(theme);
}

void qui_style_apply(const QuiTheme *theme)
{
    ImGuiStyle &s = ImGui::GetStyle();
    // Starting from a fresh style keeps values of an earlier theme from showing through; without a
    // theme the dark defaults stay.
    s = ImGuiStyle();
    ImGui::StyleColorsDark(&s);
    if (!theme)
        return;
    s.WindowPadding = ImVec2(theme->spacing_large, theme->spacing_large);
    s.WindowRounding = s.ChildRounding = theme->window_corner_radius;
    s.ChildBorderSize = 1;
    s.FramePadding = ImVec2(theme->spacing, theme->spacing_small);
    s.FrameRounding = s.GrabRounding = theme->corner_radius;
    s.FrameBorderSize = 1;
    s.ItemSpacing = ImVec2(theme->spacing, theme->spacing_small);
    ImVec4 *c = s.Colors;
    c[ImGuiCol_Text] = qui_theme_vec4(theme->text);
    c[ImGuiCol_TextDisabled] = qui_theme_vec4(theme->text_muted);
    c[ImGuiCol_WindowBg] = qui_theme_vec4(theme->background);
    c[ImGuiCol_ChildBg] = c[ImGuiCol_PopupBg] = c[ImGuiCol_ScrollbarBg] = qui_theme_vec4(theme->panel);
    c[ImGuiCol_Border] = c[ImGuiCol_ScrollbarGrab] = c[ImGuiCol_Separator] = qui_theme_vec4(theme->border);
    c[ImGuiCol_FrameBg] = qui_theme_vec4(theme->control);
    const ImVec4 hover = qui_theme_vec4(theme->control_hovered);
    c[ImGuiCol_FrameBgHovered] = c[ImGuiCol_FrameBgActive] = c[ImGuiCol_ScrollbarGrabHovered] = hover;
    c[ImGuiCol_ButtonHovered] = c[ImGuiCol_Header] = c[ImGuiCol_HeaderHovered] = hover;
    const ImVec4 accent = qui_theme_vec4(theme->accent);
    c[ImGuiCol_CheckMark] = c[ImGuiCol_ButtonActive] = c[ImGuiCol_HeaderActive] = accent;
    c[ImGuiCol_Button] = qui_theme_vec4(theme->control);
    // This ImGui has no link colour; the navigation cursor is its nav highlight.
    c[ImGuiCol_NavHighlight] = qui_theme_vec4(theme->focus_ring);
}

// Writes one to four bytes with no terminator and returns how many, so out needs room for four and
// the caller must use the returned length.
int qui_utf8_encode(unsigned cp, char *out)
{
    if (cp < 0x80) {
        out[0] = char(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = char(0xC0 | (cp >> 6));
        out[1] = char(0x80 | (cp & 0x3F));
        return 2;
    }
    // 0xE002 becomes EE 80 82, the three bytes that kPrivateBytes expects for the BMP's
    // private-use area.
    if (cp < 0x10000) {
        out[0] = char(0xE0 | (cp >> 12));
        out[1] = char(0x80 | ((cp >> 6) & 0x3F));
        out[2] = char(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = char(0xF0 | (cp >> 18));
    out[1] = char(0x80 | ((cp >> 12) & 0x3F));
    out[2] = char(0x80 | ((cp >> 6) & 0x3F));
    out[3] = char(0x80 | (cp & 0x3F));
    return 4;
}
