// The launcher's shared widgets: the big accent button, the tab strip, the
// section header, a path fitter and two colour helpers.
#include "launcher/shell/shell.h"
#include "launcher/services/services.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

ImU32 u32(const ImVec4 &c) { return ImGui::ColorConvertFloat4ToU32(c); }

} // namespace

// Turns null into an empty string so callers can measure or draw the result directly. Otherwise
// the same pointer comes back, so it lives only as long as the argument.
const char *qui_text(const char *text) { return text ? text : ""; }

// The colour is passed by value, so the caller's copy keeps its alpha. An alpha of 0.8 with a
// factor of 0.5 becomes 0.4, packed as 102.
ImU32 qui_color_scale_alpha(ImVec4 color, float factor)
{
    color.w *= factor;
    return ImGui::ColorConvertFloat4ToU32(color);
}

// Converts the theme's colours once into the packed form that qui_tab_strip draws with, and sets
// the strip's fixed sizes. Without a theme, out comes back unchanged, so it must already hold
// usable values.
QuiTabColors *qui_theme_pack_colors(QuiTabColors *out, const QuiTheme *theme)
{
    if (!out || !theme)
        return out;
    out->tab = u32(qui_theme_vec4(theme->control));
    out->tab_hovered = u32(qui_theme_vec4(theme->control_hovered));
    out->tab_selected = u32(qui_theme_vec4(theme->panel));
    out->tab_border = u32(qui_theme_vec4(theme->border));
    out->label = u32(qui_theme_vec4(theme->text_muted));
    out->label_selected = u32(qui_theme_vec4(theme->text));
    out->underline = u32(qui_theme_vec4(theme->accent));
    out->ready = u32(qui_theme_vec4(theme->good));
    out->not_ready = u32(qui_theme_vec4(theme->text_muted));
    out->height = 34.0f;
    out->gap = 4.0f;
    out->corner = theme->corner_radius;
    return out;
}

// An invisible ImGui button handles input and navigation, and the visible button is painted over
// the same rectangle through the draw list. Without an active theme nothing is painted, but clicks
// still count.
bool qui_big_button(const char *id, const char *label, ImVec2 size, bool enabled, bool with_icon)
{
    const QuiTheme *t = qui_active_theme;
    ImDrawList *dl = ImGui::GetWindowDrawList();
    // Read before the button is submitted, because submitting it moves the cursor on.
    const ImVec2 a = ImGui::GetCursorScreenPos();
    const ImVec2 b(a.x + size.x, a.y + size.y);
    if (!enabled)
        ImGui::BeginDisabled();
    // Invisible buttons of this ImGui take keyboard and gamepad navigation by default.
    bool clicked = ImGui::InvisibleButton(id, size, ImGuiButtonFlags_None);
    const bool hovered = enabled && ImGui::IsItemHovered();
    const bool focused = ImGui::IsItemFocused();
    if (t) {
        const float r = t->corner_radius;
        // The glow goes down first so that the fill covers its inner part.
        if (enabled)
            qui_glow_rect(dl, a, b, r, qui_theme_vec4(t->accent), hovered ? 1.6f : 1.0f, 6);
        const ImVec4 base = qui_theme_vec4(enabled ? t->accent_dim : t->panel);
        const ImVec4 top = qui_theme_vec4(enabled ? t->accent : t->panel_hovered);
        dl->AddRectFilled(a, b, u32(base), r);
        dl->PushClipRect(a, b, true);
        dl->AddRectFilledMultiColor(a, b, u32(top), u32(top), u32(base), u32(base));
        dl->PopClipRect();
        const ImU32 outline = enabled ? qui_color_scale_alpha(qui_theme_vec4(t->accent), hovered ? 0.9f : 0.5f)
                                      : u32(qui_theme_vec4(t->border));
        dl->AddRect(a, b, outline, r, 0, 1.0f);
        // The focus ring sits 2 pixels outside the button, and its radius grows by the same 2 so
        // the corners stay parallel.
        if (focused)
            dl->AddRect(ImVec2(a.x - 2, a.y - 2), ImVec2(b.x + 2, b.y + 2), u32(qui_theme_vec4(t->focus_ring)),
                        r + 2, 0, t->focus_ring_width);
        const ImU32 ink = u32(qui_theme_vec4(enabled ? t->accent_text : t->text_muted));
        const char *text = qui_text(label);
        // Measuring stops at a "##" suffix, and the drawing below ends at the same point, so
        // "Play##main" is centred and shown as "Play".
        const ImVec2 ts = ImGui::CalcTextSize(text, nullptr, true);
        const float icon = with_icon ? 11.0f + 10.0f : 0.0f;
        const float cy = a.y + size.y / 2;
        // Icon and text are centred as one block. With a width of 200, text 60 wide and the icon's
        // 21, the triangle starts at 59.5 and the text at 80.5.
        float x = a.x + (size.x - (icon + ts.x)) / 2;
        if (with_icon) {
            dl->AddTriangleFilled(ImVec2(x, cy - 0.55f * 11), ImVec2(x, cy + 0.55f * 11), ImVec2(x + 11, cy), ink);
            x += icon;
        }
        dl->AddText(ImVec2(x, cy - ImGui::GetFontSize() / 2), ink, text, ImGui::FindRenderedTextEnd(text));
    }
    if (!enabled)
        ImGui::EndDisabled();
    return enabled && clicked;
}

// Finds how many columns let the widest tab fit, going straight from three or more to two and then
// to one, so that rows stay even. With 5 tabs, at most 4 columns, a widest tab of 120, a width of
// 400 and a gap of 4, four columns give 97 each, which is too narrow; two give 198, so the answer
// is 2. One column is accepted even if the tab does not fit.
int qui_tab_strip_columns(int shown, int max_columns, float widest, float width, float gap)
{
    int columns = std::max(1, std::min(shown, max_columns));
    while (columns > 1 && widest > (width - float(columns - 1) * gap) / float(columns))
        columns = columns > 2 ? 2 : 1;
    return columns;
}

// Brings the index into range, then applies the step with wrap-around over at most 8 tabs. With 8
// shown, tab 7 and step 1 gives 0, and tab 0 and step -1 gives 7.
int qui_tab_strip_current(int count, int current, int step)
{
    if (count < 1)
        return 0;
    const int shown = std::min(count, 8);
    current = std::clamp(current, 0, shown - 1);
    if (step != 0)
        current = ((current + shown + step) % shown + shown) % shown;
    return current;
}

// Returns the tab to use next: the current one after the step, or the one clicked. The strip keeps
// no state, so the caller stores the answer and passes it back; a clicked tab is therefore drawn
// as selected from the next call on. Labels, ready, badges and marks may be null, but an array
// that is given needs an element for each tab shown.
int qui_tab_strip(const char *id, int count, int current, const char *const *labels, const bool *ready, float width,
                  const QuiTabColors *colors, int max_columns, int step, const int *badges, const ImU32 *marks)
{
    if (count < 1 || !colors)
        return 0;
    const int shown = std::min(count, 8);
    current = qui_tab_strip_current(count, current, step);
    int answer = current;
    float widest = 0;
    for (int j = 0; j < shown; ++j) {
        const int kind = badges ? badges[j] : 0;
        // Kind 1 has no badge, kind 2 a pad outline 16 wide, and other kinds a dot 10 wide, with a
        // gap of 6. These widths must agree with badge_w and badge_gap in the drawing loop, or the
        // column choice will not fit what is drawn.
        const float badge = kind == 1 ? 0.0f : kind == 2 ? 16.0f + 6.0f : 10.0f + 6.0f;
        const char *label = (labels && labels[j]) ? labels[j] : "";
        widest = std::max(widest, ImGui::CalcTextSize(label, nullptr, true).x + 16.0f + badge);
    }
    const int columns = qui_tab_strip_columns(shown, max_columns, widest, width, colors->gap);
    const float tab_w = (width - float(columns - 1) * colors->gap) / float(columns);
    ImDrawList *dl = ImGui::GetWindowDrawList();
    ImGui::PushID(id);
    const ImVec2 start = ImGui::GetCursorScreenPos();
    for (int j = 0; j < shown; ++j) {
        // Tabs fill row by row: with 2 columns, tab 3 lands in row 1, column 1.
        const int row = j / columns, col = j % columns;
        const ImVec2 a(start.x + float(col) * (tab_w + colors->gap), start.y + float(row) * (colors->height + colors->gap));
        const ImVec2 b(a.x + tab_w, a.y + colors->height);
        ImGui::SetCursorScreenPos(a);
        ImGui::PushID(j);
        if (ImGui::InvisibleButton("##tab", ImVec2(tab_w, colors->height)))
            answer = j;
        const bool hovered = ImGui::IsItemHovered();
        // An offset of -1 means the item just submitted, so this has to follow the tab's button
        // before any other item. It moves keyboard focus along with the step.
        if (step != 0 && j == current)
            ImGui::SetKeyboardFocusHere(-1);
        ImGui::PopID();
        const bool selected = j == current;
        if (selected) {
            dl->AddRectFilled(a, b, colors->tab_selected, colors->corner);
            dl->AddRect(a, b, colors->tab_border, colors->corner, 0, 1.0f);
            dl->AddRectFilled(ImVec2(a.x + colors->corner, b.y - 3), ImVec2(b.x - colors->corner, b.y),
                              colors->underline, 1.5f);
        } else {
            dl->AddRectFilled(a, b, hovered ? colors->tab_hovered : colors->tab, colors->corner);
        }
        const int kind = badges ? badges[j] : 0;
        const bool is_ready = ready && ready[j];
        const char *label = (labels && labels[j]) ? labels[j] : "";
        const ImVec2 ts = ImGui::CalcTextSize(label, nullptr, true);
        const float badge_w = kind == 1 ? 0.0f : kind == 2 ? 16.0f : 10.0f;
        const float badge_gap = kind == 1 ? 0.0f : 6.0f;
        const float content = badge_w + badge_gap + ts.x;
        float x = a.x + (tab_w - content) / 2;
        const float cy = a.y + colors->height / 2;
        if (kind == 2) {
            const ImVec2 c(x + badge_w / 2, cy);
            const ImU32 ink = is_ready ? colors->ready : colors->not_ready;
            // Offsets from the badge centre; x runs from -8 to 8, which is the 16 reserved for
            // this badge.
            static const float outline[8][2] = {{-5, -4}, {5, -4}, {8, 3}, {6, 5}, {2, 2}, {-2, 2}, {-6, 5}, {-8, 3}};
            ImVec2 pts[8];
            for (int k = 0; k < 8; ++k)
                pts[k] = ImVec2(c.x + outline[k][0], c.y + outline[k][1]);
            dl->AddPolyline(pts, 8, ink, ImDrawFlags_Closed, 1.5f);
            dl->AddLine(ImVec2(c.x - 5.5f, c.y), ImVec2(c.x - 1.5f, c.y), ink, 1.3f);
            dl->AddLine(ImVec2(c.x - 3.5f, c.y - 2), ImVec2(c.x - 3.5f, c.y + 2), ink, 1.3f);
            dl->AddCircleFilled(ImVec2(c.x + 3, c.y - 1), 1.1f, ink);
            dl->AddCircleFilled(ImVec2(c.x + 5, c.y + 1), 1.1f, ink);
        } else if (kind != 1) {
            const ImVec2 c(x + badge_w / 2, cy);
            // A mark replaces only the colour; ready still decides between a filled dot and a
            // ring.
            const ImU32 ink = marks ? marks[j] : (is_ready ? colors->ready : colors->not_ready);
            if (is_ready)
                dl->AddCircleFilled(c, 5.0f, ink);
            else
                dl->AddCircle(c, 5.0f, ink, 0, 1.5f);
        }
        x += badge_w + badge_gap;
        dl->AddText(ImVec2(x, cy - ts.y / 2), selected ? colors->label_selected : colors->label, label,
                    ImGui::FindRenderedTextEnd(label));
    }
    // Rounds up so that a part-filled last row counts: 5 tabs in 2 columns make 3 rows, which at
    // height 34 and gap 4 take 110.
    const int rows = (shown + columns - 1) / columns;
    // Tabs were placed by hand, so the cursor returns to the start and one dummy item reserves the
    // whole grid; what follows is then laid out below the last row.
    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy(ImVec2(width, float(rows) * colors->height + float(rows - 1) * colors->gap));
    ImGui::PopID();
    return answer;
}

// The popup takes its padding when it begins, so the tighter vertical value is pushed around
// BeginCombo alone and popped whether or not it opened. The caller calls EndCombo only after a
// true result.
bool qui_combo_begin(const char *id, const char *preview, ImGuiComboFlags flags)
{
    const ImGuiStyle &style = ImGui::GetStyle();
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(style.WindowPadding.x, style.FramePadding.y));
    const bool open = ImGui::BeginCombo(id, preview, flags);
    ImGui::PopStyleVar();
    return open;
}

bool qui_cycle_button(const char *label, ImVec2 size)
{
    const bool pressed = ImGui::Button(label, size);
    // The rectangle is that of the last item, so it must be read right after the button. It gives
    // the real size even when ImGui chose it.
    const ImVec2 lo = ImGui::GetItemRectMin(), hi = ImGui::GetItemRectMax();
    // The arrow scales with the button: a height of 32 gives a radius of 4.48, and 3 is the least.
    const float h = hi.y - lo.y, r = std::max(3.0f, h * 0.14f);
    const float cx = hi.x - ImGui::GetStyle().FramePadding.x - r, cy = lo.y + h * 0.5f;
    const ImU32 colour = ImGui::GetColorU32(ImGuiCol_Text); // dimmed with the button while disabled
    ImGui::GetWindowDrawList()->AddTriangleFilled(ImVec2(cx - r * 0.6f, cy - r), ImVec2(cx - r * 0.6f, cy + r),
                                                  ImVec2(cx + r * 0.9f, cy), colour);
    if (ImGui::IsItemHovered())
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    return pressed;
}

// Paints an accent bar and the title through the draw list, which does not move the layout cursor;
// the dummy at the end reserves the space used. Titles need to be plain ASCII, since they are
// drawn byte by byte.
void qui_section_header(const char *title)
{
    const QuiTheme *t = qui_active_theme;
    ImDrawList *dl = ImGui::GetWindowDrawList();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float fs = ImGui::GetFontSize();
    const ImU32 ink = t ? u32(qui_theme_vec4(t->accent2)) : ImGui::GetColorU32(ImGuiCol_Text);
    dl->AddRectFilled(ImVec2(p.x, p.y + 0.12f * fs), ImVec2(p.x + 3, p.y + 0.9f * fs), ink, 1.5f);
    const char *text = qui_text(title);
    float x = p.x + 10;
    // Letter-spaced titles: each byte drawn alone with 2.2 of extra room.
    for (const char *c = text; *c; ++c) {
        dl->AddText(ImVec2(x, p.y), ink, c, c + 1);
        x += ImGui::CalcTextSize(c, c + 1).x + 2.2f;
    }
    ImGui::Dummy(ImVec2(x - p.x, fs));
    ImGui::Spacing();
}

// Drops bytes from the front, one more per pass, until an ellipsis plus the rest fits. Measuring
// is left to the callback, so the search itself needs no font. At 10 per character and a width of
// 40, "abcdef" becomes an ellipsis and "def".
char *qui_fit_text_start_measured(const char *text, float width, char *out, size_t size,
                                  float (*measure)(const char *, void *), void *user)
{
    if (!out || size == 0)
        return out;
    const char *t = text ? text : "";
    if (measure(t, user) <= width) {
        std::snprintf(out, size, "%s", t);
        return out;
    }
    const size_t len = std::strlen(t);
    // Room for the 3 bytes of the ellipsis, 319 of text and the terminator.
    char trial[324];
    for (size_t i = 1; i < len; ++i) {
        // The ellipsis, then at most 319 bytes of the tail.
        std::snprintf(trial, sizeof trial, "\xE2\x80\xA6%.319s", t + i);
        if (measure(trial, user) <= width) {
            std::snprintf(out, size, "%s", trial);
            return out;
        }
    }
    // If no tail fits, the ellipsis is returned alone, even when it is wider than the space.
    std::snprintf(out, size, "%s", "\xE2\x80\xA6");
    return out;
}

// Measures with ImGui's current font, so it must be called while that font is active. The lambda
// captures nothing, which lets it pass as a plain function pointer.
char *qui_fit_text_start(const char *text, float width, char *out, size_t size)
{
    return qui_fit_text_start_measured(
        text, width, out, size, [](const char *s, void *) { return ImGui::CalcTextSize(s).x; }, nullptr);
}
