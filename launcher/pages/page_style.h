// Small drawing helpers the controller pages share: theme colours by role, bordered
// panels that grow with their content, and the pieces of the shell they draw through.
#pragma once

#include <imgui.h>

struct QuiColor;
struct QuiModel;
struct QuiTheme;

enum QuiPageColor {
    QUI_COLOR_TITLE,  // section titles
    QUI_COLOR_DIM,    // labels and secondary text
    QUI_COLOR_TEXT,   // values
    QUI_COLOR_ACCENT, // the accent
    QUI_COLOR_GOOD,   // connected, success
    QUI_COLOR_WARN,   // problems, listening
    QUI_COLOR_BORDER, // frames
};

ImVec4 qui_page_color(const QuiTheme *t, QuiPageColor role);
unsigned qui_page_packed(const QuiTheme *t, QuiPageColor role);
float qui_page_spacing(const QuiTheme *t);

// A bordered region as wide as given and as high as what is drawn inside it.
void qui_panel_begin(const char *id, float width);
void qui_panel_end(const QuiTheme *t);
// The width left for content inside a panel of the given width.
float qui_panel_inner_width(float width);

// The player tab strip through the shell's widget.
int qui_page_tab_strip(const QuiTheme *t, const char *id, int count, int current, const char *const *labels,
                       const bool *marks, float width, int per_row, int step);

// A texture fitted into a box keeping its aspect and centred in a row; an empty box of
// the same size without a texture.
struct QuiTexture;
void qui_image_fit_centered(QuiTexture texture, float box_w, float box_h, float row_w);

// The player's pad picture: the digital or analog one of a console that has both, as
// the player's pad type and source ask, else the console's one picture.
QuiTexture qui_player_pad_picture(const QuiModel *m, int player);
// The player's pad picture fitted into a box and centred in a row of the given width.
void qui_page_pad_picture(QuiModel *m, int player, float box_w, float box_h, float row_w);

// Text in a theme colour, and the seconds of a steady clock for the pages' timers.
void qui_text_colored(const QuiColor &c, const char *text);
void qui_text_muted(const QuiTheme *t, const char *text);
// Coloured text wrapped at the given width from the cursor, at blanks.
void qui_text_wrapped_at(const QuiColor &c, const char *text, float width);
// The status line of mod and launch actions (nothing while it is empty): wrapped at
// blanks under the current wrap position (the region's edge when none is pushed), in
// `good` for a success and `warn` for a warning or an error; no tooltip covers it.
void qui_status_line(const QuiModel *m, const QuiTheme *t);
double qui_now_seconds();
