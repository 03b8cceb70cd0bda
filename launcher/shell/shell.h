// The launcher shell's own records and functions: the frame loop, the main
// window, fonts and emoji glyphs, style, shared widgets and the backdrop.
#pragma once
#include "launcher/model/model.h"
#include "launcher/services/services.h"
#include "launcher/services/window.h"
#include "launcher/shell/text_wrap.h"
#include "launcher/shell/tooltip.h"

#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct QuiLaunchJob;
struct QuiSaveJob;

inline ImVec4 qui_theme_vec4(const QuiColor &c) { return ImVec4(c.r, c.g, c.b, c.a); }

// Process-wide state of the running loop.
extern const QuiTheme *qui_active_theme;

// The UTF-8 bytes of a code point (1 to 4) written at out.
int qui_utf8_encode(unsigned code_point, char *out);
extern QuiLaunchJob *qui_active_launch_job;
extern QuiSaveJob *qui_active_save_job;
extern bool qui_gamepad_used;
extern char qui_version_text[128];
extern char qui_asset_folder[1024]; // set by qui_set_asset_root; empty = none
void qui_set_asset_root(const char *folder); // the shell's asset folder (null clears it)

// The launcher's pictures, loaded by the loop (id 0 = not loaded).
extern QuiTexture qui_cover_texture;
extern QuiTexture qui_fixed_controller_texture;
extern QuiTexture qui_pad_textures[3];
extern QuiTexture qui_brand_texture;
extern QuiTexture qui_wordmark_texture;
extern QuiTexture qui_cart_textures[5];
extern QuiTexture qui_verdict_textures[4];
extern QuiTexture qui_memcard_texture;

// Asset files: "assets/..." under the asset root, else beside the executable.
const char *qui_asset_path(const char *path);
std::string qui_asset_path_string(const char *path);

int qui_backend_run(QuiPlatformWindow *window, QuiModel *model, const QuiTheme *theme);
void qui_backend_sync_display(QuiPlatformWindow *window);
// The loop draws at the display's rate while something changes and for a settle time
// after the last event, then rests until an event comes. A frame that shows something
// that changes by itself (a notice that goes after a while, an animation) asks for
// frames until that moment of the UI clock (ImGui::GetTime()).
void qui_redraw_until(double ui_time);
constexpr uint64_t QUI_SETTLE_MS = 2000;
// When the loop draws next without an event (SDL ticks; UINT64_MAX: not until one
// comes): at the frame's turn while something animates or the last event is less than
// a settle time ago, else at the moment a frame asked for, else never. frame_ms and
// frame_time are the ticks and the UI clock of the last frame drawn.
uint64_t qui_backend_next_draw(uint64_t last_event_ms, bool animating, uint64_t next_frame_ms, uint64_t frame_ms,
                               double frame_time, double redraw_until);
// Frames the loop has presented in this process (safe to read from any thread).
uint64_t qui_backend_frames_drawn();
// A file dropped on the lobby room: a battery save (".sav", ".srm") goes to the host's
// cartridge table as the chosen cartridge's save. True when the table took it.
bool qui_drop_battery_save(QuiModel *model, const char *path);
void qui_main_window(QuiModel *model, const QuiTheme *theme, float logical_width, float logical_height);

// A page's request to scroll the body so that a span shows (set during the frame).
struct QuiScrollRequest {
    bool pending;
    float top, bottom;
};
extern QuiScrollRequest qui_scroll_request;

// Fonts, colour-emoji glyphs and style.
struct QuiEmojiGlyph {
    std::string text;        // the cluster as UTF-8
    uint32_t codepoint;      // U+F0000 + index
    int width, height;
    std::vector<unsigned char> pixels; // RGBA
    bool rendered;
    int rect;                // atlas custom rectangle, -1 none
};
extern int qui_emoji_px;
extern bool qui_emoji_dirty;
extern bool qui_emoji_backend_reported; // the first font build of the process printed the emoji backend
size_t qui_emoji_registry_size();
void qui_emoji_registry_reset();
void qui_fonts_build(const QuiTheme *theme, float scale, const char *base_path, const char *japanese_path,
                     const char *symbols_path, const char *emoji_path);
void qui_style_apply(const QuiTheme *theme);
uint32_t qui_emoji_glyph(const char *cluster, size_t length);
void qui_emoji_glyphs_add(ImFontAtlas *atlas, ImFont *font, float pixel_size);
void qui_emoji_encode_text(const char *text, char *out, size_t size);
void qui_emoji_decode_text(const char *text, char *out, size_t size);
int qui_emoji_input_callback(ImGuiInputTextCallbackData *data);
void qui_font_merge_file(const char *path, float size, float scale, const ImWchar *ranges);

// Shared widgets.
struct QuiTabColors {
    ImU32 tab, tab_hovered, tab_selected, tab_border, label, label_selected, underline, ready, not_ready;
    float height; // 34
    float gap;    // 4
    float corner;
};
const char *qui_text(const char *text);
bool qui_big_button(const char *id, const char *label, ImVec2 size, bool enabled, bool with_icon);
int qui_tab_strip(const char *id, int count, int current, const char *const *labels, const bool *ready, float width,
                  const QuiTabColors *colors, int max_columns, int step, const int *badges, const ImU32 *marks);
int qui_tab_strip_columns(int shown, int max_columns, float widest, float width, float gap);
int qui_tab_strip_current(int count, int current, int step);
void qui_section_header(const char *title);
// ImGui::BeginCombo whose list keeps the frame's own vertical padding: with the
// launcher's large window padding a list began with a row's height of empty space.
bool qui_combo_begin(const char *id, const char *preview, ImGuiComboFlags flags = 0);
// A button that steps a setting to its next value on each click: the button with a
// right-pointing mark at its right end and the hand pointer, so it is not taken for a
// field to type in.
bool qui_cycle_button(const char *label, ImVec2 size);
char *qui_fit_text_start(const char *text, float width, char *out, size_t size);
char *qui_fit_text_start_measured(const char *text, float width, char *out, size_t size,
                                  float (*measure)(const char *text, void *user), void *user);
QuiTabColors *qui_theme_pack_colors(QuiTabColors *out, const QuiTheme *theme);
ImU32 qui_color_scale_alpha(ImVec4 color, float factor);

// Backdrop.
struct QuiBackdropTile {
    float x, z, width, depth, height;
    uint32_t seed;
};
struct QuiBackdropFaces;
void qui_backdrop_draw(ImVec2 origin, ImVec2 size);
void qui_backdrop_draw_on(ImDrawList *back, ImDrawList *front, const QuiTheme *theme, ImVec2 origin, ImVec2 size,
                          float t);
void qui_backdrop_block_field(ImDrawList *dl, ImVec2 origin, ImVec2 size, float t);
void qui_backdrop_gem(ImDrawList *dl, ImVec2 origin, ImVec2 size, float t);
const QuiBackdropTile *qui_backdrop_tiles();
void qui_backdrop_build_tiles(QuiBackdropTile *out);
bool qui_backdrop_push_face(QuiBackdropFaces *faces, const float vertices[12], ImU32 color, int block, bool fade);
void qui_backdrop_block_top(ImDrawList *dl, const void *camera, int block);
void qui_gem_octagon(ImVec2 out[8], ImVec2 centre, float s, float k);
void qui_fill_octagon_gradient(ImDrawList *dl, const ImVec2 p[8], ImU32 a, ImU32 b);
void qui_glow_rect(ImDrawList *dl, ImVec2 min, ImVec2 max, float radius, ImVec4 color, float strength, int layers);
