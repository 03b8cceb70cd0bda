// Drawing helpers shared by the controller pages: theme colours by role, panels that
// grow with their content, the player tab strip and the pad pictures.
#include "launcher/pages/page_style.h"

#include "launcher/model/model.h"
#include "launcher/services/services.h"
#include "launcher/shell/shell.h"

#include <imgui.h>

#include <algorithm>
#include <chrono>

// Turns theme roles into ImGui colours, draws bordered panels and places pictures and coloured
// text. A panel is a begin and end pair sharing a small stack of widths: begin insets the cursor
// and opens a group, and end measures that group, draws the frame and moves the cursor below it.
// The pairs must therefore match and close in reverse order. The pad picture goes from choosing a
// texture to scaling and centring it.
ImVec4 qui_page_color(const QuiTheme *t, QuiPageColor role)
{
    // Without a theme each role gets ImGui's current text colour, so callers may pass null.
    if (!t)
        return ImGui::GetStyleColorVec4(ImGuiCol_Text);
    switch (role) {
    case QUI_COLOR_TITLE:
        return qui_theme_vec4(t->accent2);
    case QUI_COLOR_DIM:
        return qui_theme_vec4(t->text_muted);
    case QUI_COLOR_ACCENT:
        return qui_theme_vec4(t->accent);
    case QUI_COLOR_GOOD:
        return qui_theme_vec4(t->good);
    case QUI_COLOR_WARN:
        return qui_theme_vec4(t->warn);
    case QUI_COLOR_BORDER:
        return qui_theme_vec4(t->border);
    case QUI_COLOR_TEXT:
    default:
        return qui_theme_vec4(t->text);
    }
}

unsigned qui_page_packed(const QuiTheme *t, QuiPageColor role)
{
    // Draw lists take packed 32-bit colours, whereas the style stack takes the four-float form.
    return ImGui::ColorConvertFloat4ToU32(qui_page_color(t, role));
}

float qui_page_spacing(const QuiTheme *t)
{
    // A null theme or a spacing of zero or less falls back to 16.
    return t && t->spacing > 0 ? t->spacing : 16.0f;
}

namespace {
constexpr float kPanelPadding = 10.0f;
// One width per nesting level, because the end call is not given the width; the depth counts the
// open panels.
float panel_width[16];
int panel_depth = 0;
} // namespace

// This ImGui has no auto-height child regions: a group inside an id scope, with the
// frame drawn around it once its height is known.
void qui_panel_begin(const char *id, float width)
{
    ImGui::PushID(id);
    // Levels deeper than 16 share the last slot, so the array is not overrun, while the depth
    // itself keeps counting to stay balanced.
    int d = std::min(panel_depth, 15);
    // A width of zero or less means the rest of the current region.
    panel_width[d] = width > 0 ? width : ImGui::GetContentRegionAvail().x;
    ++panel_depth;
    ImVec2 start = ImGui::GetCursorPos();
    ImGui::SetCursorPos(ImVec2(start.x + kPanelPadding, start.y + kPanelPadding));
    ImGui::BeginGroup();
    // Gives widgets that set no width of their own the inner width, the panel less its padding on
    // both sides.
    ImGui::PushItemWidth(panel_width[d] - 2 * kPanelPadding);
}

float qui_panel_inner_width(float width)
{
    return width - 2 * kPanelPadding;
}

void qui_panel_end(const QuiTheme *t)
{
    ImGui::PopItemWidth();
    ImGui::EndGroup();
    // Lowered before the slot is computed, so it picks the one the matching begin filled; the
    // clamp also covers an unmatched end.
    --panel_depth;
    int d = std::min(std::max(panel_depth, 0), 15);
    // The group is the last item at this point, so its rectangle must be read before anything else
    // is submitted.
    ImVec2 min = ImGui::GetItemRectMin();
    ImVec2 max = ImGui::GetItemRectMax();
    min.x -= kPanelPadding;
    min.y -= kPanelPadding;
    // The right edge comes from the panel's width, not from the content. Content starting at x 110
    // in a panel 300 wide gives a frame from 100 to 400.
    max.x = min.x + panel_width[d];
    max.y += kPanelPadding;
    float radius = t ? t->corner_radius : 6.0f;
    ImGui::GetWindowDrawList()->AddRect(min, max, qui_page_packed(t, QUI_COLOR_BORDER), radius);
    // Drawing the frame moves no cursor. It is set to the frame's lower left, and an empty item of
    // the full width makes the layout count the border and padding.
    ImGui::SetCursorScreenPos(ImVec2(min.x, max.y));
    ImGui::Dummy(ImVec2(panel_width[d], ImGui::GetStyle().ItemSpacing.y));
    ImGui::PopID();
}

int qui_page_tab_strip(const QuiTheme *t, const char *id, int count, int current, const char *const *labels,
                       const bool *marks, float width, int per_row, int step)
{
    QuiTabColors colors;
    qui_theme_pack_colors(&colors, t);
    return qui_tab_strip(id, count, current, labels, marks, width, &colors, per_row, step, nullptr, nullptr);
}

QuiTexture qui_player_pad_picture(const QuiModel *m, int player)
{
    const QuiConsoleDescriptor *d = m ? m->console : nullptr;
    // Players outside 0 to 7 use the nearest valid entry of the settings arrays.
    int p = player < 0 ? 0 : player > 7 ? 7 : player;
    if (d && d->pad_image_analog && *d->pad_image_analog) {
        // Source 1 on a console that lists no pad types gets picture 2 whatever pad type is
        // stored; otherwise pad type 2 is what selects it.
        bool keyboard_without_types = m->settings.player_source[p] == 1 && (!d->pad_types || d->pad_type_count == 0);
        return (m->settings.pad_type[p] == 2 || keyboard_without_types) ? qui_pad_textures[2] : qui_pad_textures[1];
    }
    return qui_pad_textures[0];
}

void qui_page_pad_picture(QuiModel *m, int player, float box_w, float box_h, float row_w)
{
    qui_image_fit_centered(qui_player_pad_picture(m, player), box_w, box_h, row_w);
}

void qui_image_fit_centered(QuiTexture texture, float box_w, float box_h, float row_w)
{
    const QuiTexture *tex = &texture;
    float w = box_w, h = box_h;
    if (tex->id && tex->width > 0 && tex->height > 0) {
        // The smaller ratio makes both sides fit: a 200 by 100 picture in a 120 by 78 box is
        // scaled by 0.6 to 120 by 60.
        float scale = std::min(box_w / float(tex->width), box_h / float(tex->height));
        w = float(tex->width) * scale;
        h = float(tex->height) * scale;
    }
    float shift = (row_w - w) / 2;
    // A picture wider than the row stays at the left edge instead of being moved out of it.
    if (shift > 0)
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + shift);
    if (tex->id && tex->width > 0 && tex->height > 0)
        ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(tex->id)), ImVec2(w, h), ImVec2(0, 0),
                     ImVec2(1, 1));
    else
        ImGui::Dummy(ImVec2(w, h));
}

void qui_text_colored(const QuiColor &c, const char *text)
{
    ImGui::PushStyleColor(ImGuiCol_Text, qui_theme_vec4(c));
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
}

// Reads the theme directly, so unlike the colour lookup by role it needs a non-null theme.
void qui_text_muted(const QuiTheme *t, const char *text) { qui_text_colored(t->text_muted, text); }

void qui_text_wrapped_at(const QuiColor &c, const char *text, float width)
{
    // ImGui expects a position within the window here, not a width, so the cursor's x is added.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    qui_text_wrapped_colored(c, text);
    ImGui::PopTextWrapPos();
}

void qui_status_line(const QuiModel *m, const QuiTheme *t)
{
    if (!m || !t || !m->status_line[0])
        return;
    qui_text_wrapped_colored(m->status_kind == QUI_STATUS_SUCCESS ? t->good : t->warn, m->status_line);
    // Uses the rectangle of the text just drawn, so nothing may be submitted in between.
    qui_tooltip_keep_clear(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
}

double qui_now_seconds()
{
    using namespace std::chrono;
    // A steady clock does not jump when the system time is changed. Its starting point is
    // arbitrary, so only differences between two readings mean something.
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}
