// The runtime menu overlay: the open settings menu drawn with Dear ImGui as
// a centred window over the dimmed game (title, sections, rows with their
// values, footer with the control hints and the toast, "Resume"), and the
// notice window at the top, whether the menu is open or not.
#include "launcher/shell/menu.h"
#include "launcher/shell/text_wrap.h"

#include "launcher/services/services.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// The colours and metrics the overlay takes from the console's theme: the launcher's
// own palette for the menu's theme key, with the game's theme file overrides.
struct OverlayTheme {
    ImVec4 background, panel, panel_hovered, control, control_hovered, border, accent_dim, accent2, text, text_muted;
    ImVec4 good, warn;
    // These sizes are the theme's own until qui_menu_draw_overlay multiplies its local copy by the
    // display scale, so a notice drawn with the menu open uses scaled sizes and one drawn with it
    // closed uses the theme's.
    float spacing_small, spacing, spacing_large, corner_radius, window_corner_radius, row_height;
};

ImVec4 vec4(const QuiColor &c)
{
    return ImVec4(c.r, c.g, c.b, c.a);
}

OverlayTheme overlay_theme(const char *theme_key)
{
    const QuiTheme q = qui_theme_resolve(theme_key);
    OverlayTheme t;
    t.background = vec4(q.background);
    t.panel = vec4(q.panel);
    t.panel_hovered = vec4(q.panel_hovered);
    t.control = vec4(q.control);
    t.control_hovered = vec4(q.control_hovered);
    t.border = vec4(q.border);
    t.accent_dim = vec4(q.accent_dim);
    t.accent2 = vec4(q.accent2);
    t.text = vec4(q.text);
    t.text_muted = vec4(q.text_muted);
    t.good = vec4(q.good);
    t.warn = vec4(q.warn);
    t.spacing_small = q.spacing_small;
    t.spacing = q.spacing;
    t.spacing_large = q.spacing_large;
    t.corner_radius = q.corner_radius;
    t.window_corner_radius = q.window_corner_radius;
    t.row_height = q.row_height;
    return t;
}

ImVec4 with_alpha(ImVec4 c, float scale)
{
    // The colour is taken by value, so fading it leaves the theme's entry as it was. The factor
    // multiplies the colour's own alpha: 0.8 scaled by 0.5 gives 0.4.
    c.w *= scale;
    return c;
}

// The smallest display the pad layout is drawn for at its own size.
constexpr float k_pad_room_w = 400.0f, k_pad_room_h = 320.0f;

// The colour a toast or notice is read in: success, problem, or the accent.
ImVec4 tone_colour(const OverlayTheme &t, int32_t tone)
{
    // Any tone other than good or warn falls through to the accent, so an unknown value still gets
    // a readable colour.
    return tone == QUI_MENU_TONE_GOOD ? t.good : tone == QUI_MENU_TONE_WARN ? t.warn : t.accent2;
}

bool touch_layout(const QuiMenu *m)
{
    // Only the lowest bit selects the touch layout; other bits in the flags are ignored here.
    return (m->desc.layout_flags & 1u) != 0;
}

// Scrolls the last drawn item into view when it lies outside the window.
void scroll_to_row(bool changed)
{
    // This reads the rectangle of the last submitted item, so it has to be called straight after
    // the row and before anything else is drawn. The top edge is tested first: a row sticking out
    // at both ends is aligned by its top.
    if (!changed)
        return;
    const float margin = ImGui::GetStyle().WindowPadding.y;
    const float top = ImGui::GetItemRectMin().y, bottom = ImGui::GetItemRectMax().y;
    const float win_top = ImGui::GetWindowPos().y, win_bottom = win_top + ImGui::GetWindowSize().y;
    if (top < win_top + margin)
        ImGui::SetScrollHereY(0.0f);
    else if (bottom > win_bottom - margin)
        ImGui::SetScrollHereY(1.0f);
}

// The current section and folder as one number, to tell pages apart.
int page_hash(const QuiMenu *m)
{
    // This is the 32-bit FNV-1a hash of the folder text with the section number mixed into the
    // starting value. The result is only compared with the one from the previous draw, so a
    // collision costs no more than one missed scroll.
    uint32_t h = 2166136261u ^ uint32_t(m->section);
    for (const char *c = m->folder; *c; c++)
        h = (h ^ uint8_t(*c)) * 16777619u;
    return int(h);
}

} // namespace

void qui_menu_value_text(QuiMenu *m, const QuiMenuItem *item, char *out, size_t size)
{
    // Once there is room for the terminator, out is emptied before any other test, so every later
    // return leaves a valid string, even with a null menu or item.
    if (!out || size == 0)
        return;
    out[0] = '\0';
    if (!m || !item)
        return;
    if (item->kind == QUI_MENU_ACTION) {
        // A disabled action cannot be opened, so it offers nothing: its label and help
        // say what the row is (a shortcut's binding, and where it is changed).
        if (qui_menu_row_enabled(m, item))
            std::snprintf(out, size, "OPEN");
        return;
    }
    if (item->kind == QUI_MENU_TEXT) {
        char text[QUI_MENU_TEXT_SIZE];
        qui_menu_item_text(m, item, text, sizeof text);
        std::snprintf(out, size, "%s", text[0] ? text : "(not set)");
        return;
    }
    // A refused value is shown as it is stored, not as the nearest one the row takes.
    char stored[QUI_MENU_TEXT_SIZE];
    // This test comes before the value is read and formatted, so a refused row never reaches the
    // On/Off, choice or number cases below. The reason is not asked for here; qui_menu_draw_items
    // fetches it with its own call.
    if (qui_menu_item_refusal(m, item, stored, sizeof stored, nullptr, 0)) {
        std::snprintf(out, size, "%s", stored);
        return;
    }
    int64_t v = 0;
    if (!qui_menu_item_value(m, item, &v)) {
        std::snprintf(out, size, "Unavailable");
        return;
    }
    if (item->kind == QUI_MENU_TOGGLE) {
        std::snprintf(out, size, "%s", v ? "On" : "Off");
        return;
    }
    // A choice row without a label table skips this block and is printed as a plain number at the
    // end.
    if (item->kind == QUI_MENU_CHOICE && item->choices) {
        // The 128-bit type keeps max - min + 1 and the offset below from overflowing when the
        // limits lie near the ends of the 64-bit range. A zero choice_count means the length is
        // taken from the range: min 0 and max 3 give 4 entries.
        const __int128 n = item->choice_count ? __int128(item->choice_count) : __int128(item->max) - item->min + 1;
        if (item->choice_values) {
            // With explicit values the label is found by searching, and the first match wins if a
            // value occurs twice. A null label is shown as an empty string.
            for (__int128 i = 0; i < n; i++)
                if (item->choice_values[size_t(i)] == v) {
                    std::snprintf(out, size, "%s", item->choices[size_t(i)] ? item->choices[size_t(i)] : "");
                    return;
                }
            std::snprintf(out, size, "Unavailable");
            return;
        }
        // Without explicit values the labels run upwards from min, so min 2 and a value of 4 pick
        // the label at index 2. A value below min or past the last label reads as unavailable.
        const __int128 at = __int128(v) - item->min;
        if (at >= 0 && at < __int128(item->choice_count))
            std::snprintf(out, size, "%s", item->choices[size_t(at)] ? item->choices[size_t(at)] : "");
        else
            std::snprintf(out, size, "Unavailable");
        return;
    }
    // This one setting is held in hundredths and shown as a factor: 125 becomes "1.25x".
    if (item->key && std::strcmp(item->key, "input.gyro_sensitivity") == 0)
        std::snprintf(out, size, "%.2fx", double(v) / 100.0);
    else
        std::snprintf(out, size, "%lld", static_cast<long long>(v));
}

// The overlay's eleven colours.
static void push_colors(const OverlayTheme &t, float opacity)
{
    // The number of pushes here is relied on in two places: the PopStyleColor(11) in
    // qui_menu_draw_overlay and the count of 21 returned by qui_menu_push_window_colors. Adding or
    // removing a colour means changing both.
    ImGui::PushStyleColor(ImGuiCol_Text, t.text);
    ImGui::PushStyleColor(ImGuiCol_TextDisabled, t.text_muted);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, with_alpha(t.background, opacity * 0.98f));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, with_alpha(t.panel, opacity * 0.96f));
    ImGui::PushStyleColor(ImGuiCol_Border, t.border);
    ImGui::PushStyleColor(ImGuiCol_Header, t.control_hovered);
    ImGui::PushStyleColor(ImGuiCol_HeaderHovered, t.panel_hovered);
    ImGui::PushStyleColor(ImGuiCol_HeaderActive, t.accent_dim);
    ImGui::PushStyleColor(ImGuiCol_Button, t.control);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, t.control_hovered);
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, t.accent_dim);
}

int qui_menu_push_window_colors(const char *theme_key, float opacity)
{
    // Returns how many colours were pushed, so that the caller can pop exactly that many. Without
    // a Dear ImGui context nothing is pushed and the answer is 0.
    if (!ImGui::GetCurrentContext())
        return 0;
    const OverlayTheme t = overlay_theme(theme_key);
    push_colors(t, opacity);
    // The widgets the menu itself does not have, in the same roles.
    ImGui::PushStyleColor(ImGuiCol_FrameBg, t.control);
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, t.control_hovered);
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, t.accent_dim);
    ImGui::PushStyleColor(ImGuiCol_SliderGrab, t.accent2);
    ImGui::PushStyleColor(ImGuiCol_SliderGrabActive, t.accent2);
    ImGui::PushStyleColor(ImGuiCol_TitleBg, t.panel);
    ImGui::PushStyleColor(ImGuiCol_TitleBgActive, t.panel_hovered);
    ImGui::PushStyleColor(ImGuiCol_TitleBgCollapsed, t.panel);
    ImGui::PushStyleColor(ImGuiCol_Separator, t.border);
    ImGui::PushStyleColor(ImGuiCol_NavHighlight, t.accent2);
    // Eleven from push_colors and the ten above.
    return 21;
}

static void qui_menu_push_style(const OverlayTheme &t, bool touch, float opacity, float l)
{
    ImGuiStyle &style = ImGui::GetStyle();
    // The style's own sizes are read before anything is pushed, so the scale is applied once and
    // does not build up from frame to frame. On touch the scrollbar and grab are at least 30
    // pixels wide, and l is 1, which leaves the frame padding unscaled.
    const float scroll = touch ? std::max(1.5f * t.spacing_large, 30.0f) : style.ScrollbarSize * l;
    const float grab = touch ? std::max(1.5f * t.spacing_large, 30.0f) : style.GrabMinSize * l;
    const ImVec2 frame(style.FramePadding.x * l, style.FramePadding.y * l);
    // These eight style variables are popped by the PopStyleVar(8) at the end of
    // qui_menu_draw_overlay, so the two counts have to change together.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, t.window_corner_radius);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, t.corner_radius);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, t.corner_radius);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(t.spacing_large, t.spacing_large));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(t.spacing_small, t.spacing_small));
    ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, scroll);
    ImGui::PushStyleVar(ImGuiStyleVar_GrabMinSize, grab);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, frame);
    push_colors(t, opacity);
}

static void qui_menu_draw_items(QuiMenu *m, const OverlayTheme &t, bool touch, float l)
{
    // The window's state storage lasts between frames and remembers which row and page were drawn
    // last. The addresses of the two fields serve only as distinct keys; the values are stored
    // separately below.
    ImGuiStorage *storage = ImGui::GetStateStorage();
    const ImGuiID row_id = ImGui::GetID(static_cast<const void *>(&m->row));
    const ImGuiID page_id = ImGui::GetID(static_cast<const void *>(&m->folder));
    const int current_row = m->in_items ? m->row : -1;
    const int page = page_hash(m);
    // The list scrolls only when the row or page differs from the last draw, so the user can
    // scroll freely while the mark stays put. The default of -2 can't equal a row or the -1 for
    // "no row marked", so the first draw always counts as a change.
    const bool changed = storage->GetInt(row_id, -2) != current_row || storage->GetInt(page_id, 0) != page;
    // Stored before the loop, which may itself move the mark by a click or hover. Such a move
    // therefore shows up as a change on the next draw.
    storage->SetInt(row_id, current_row);
    storage->SetInt(page_id, page);

    const int n = qui_menu_row_count(m);
    for (int i = 0; i < n; i++) {
        char name[96];
        const QuiMenuItem *item = qui_menu_row_info(m, i, name, sizeof name);
        ImGui::PushID(i);
        const bool marked = m->in_items && m->row == i;
        // A null item stands for a folder: it has only the name filled in by qui_menu_row_info,
        // and choosing it opens the folder.
        if (!item) {
            char label[112];
            std::snprintf(label, sizeof label, "%s  >", name);
            if (ImGui::Selectable(label, marked, 0, ImVec2(0, t.row_height))) {
                m->row = i;
                m->in_items = 1;
                // The mark is set before the folder is entered. If entering succeeds, the row
                // count n and the remaining indices belong to the old list, so the loop is left at
                // once, after popping the ID pushed for this row.
                if (qui_menu_enter_folder(m, name, std::strlen(name))) {
                    ImGui::PopID();
                    return; // the list changed under us
                }
            } else if (ImGui::IsItemHovered()) {
                m->row = i;
                m->in_items = 1;
            }
            if (changed && i == m->row)
                scroll_to_row(true);
            ImGui::PopID();
            continue;
        }
        const bool enabled = qui_menu_row_enabled(m, item) != 0;
        char value[128];
        qui_menu_value_text(m, item, value, sizeof value);
        // A refused stored value reads in the warning colour, and why takes the help's place.
        char why[QUI_MENU_NOTICE_BODY_SIZE];
        // The same check as in qui_menu_value_text, this time asking only for the reason. If the
        // reason is empty, the row keeps its normal help text.
        const bool refused = qui_menu_item_refusal(m, item, nullptr, 0, why, sizeof why) != 0;
        const char *help = refused && why[0] ? why : item->help;
        // Drawn smaller than its own size, the menu keeps room for rows: only the
        // current row shows its help.
        const bool has_help = help && help[0] && (l >= 1.0f || marked);
        const float width = ImGui::GetContentRegionAvail().x;
        const bool range = item->kind == QUI_MENU_RANGE;
        // The help of a row with step buttons wraps before them, not under them.
        const float buttons = range && enabled ? 2.0f * (touch ? std::max(0.9f * t.row_height, 76.0f) : 38.0f * l) +
                                                     (touch ? 12.0f : 6.0f * l) + t.spacing_small
                                               : 0.0f;
        // The floor of 1 matters because Dear ImGui takes a wrap width of zero or less as no
        // wrapping at all, which would let the help run out of a very narrow row.
        const float wrap = std::max(width - 2.0f * t.spacing - buttons, 1.0f);
        const float font = ImGui::GetFontSize();
        const float help_h = has_help ? ImGui::CalcTextSize(help, nullptr, false, wrap).y : 0.0f;
        // The row height already covers the first line of help, so only the further lines add to
        // it. With a 16 pixel font, a row height of 40, small spacing of 6 and two lines of help
        // (32 pixels), the row is 6 + 40 + 16 = 62 pixels high.
        const float base_height =
            has_help ? t.spacing_small + t.row_height + std::max(help_h - font, 0.0f) : t.row_height;
        const float f = touch ? 12.0f : 6.0f * l;
        const bool editing = item->kind == QUI_MENU_TEXT && enabled && marked && m->text_active;
        // A label that would run into the row's value (a long binding in a small window)
        // wraps before it, and the row grows by the label's extra lines.
        const char *label = item->label ? item->label : "";
        // On touch the button width follows the row height, the row height follows the label's
        // wrapping, and the wrapping needs the button width. Taking the width from the height
        // before label lines are added breaks that circle.
        const float g_base = touch ? std::max(0.9f * base_height, 76.0f) : 38.0f * l;
        const float value_w = editing ? 0.0f : ImGui::CalcTextSize(value).x;
        // The value stands left of the step buttons; a disabled range row has none, so
        // its value stands at the right edge as every other row's does.
        const float value_reserve = range && enabled ? 2.0f * g_base + f + t.spacing_small : 0.0f;
        // Three spacings are kept free: left of the label, between label and value, and right of
        // the value. While the text is being edited no value is drawn, so its width counts as
        // zero.
        const float label_wrap = std::max(width - 3.0f * t.spacing - value_w - value_reserve, 1.0f);
        const float label_extra = std::max(ImGui::CalcTextSize(label, nullptr, false, label_wrap).y - font, 0.0f);
        const float height = base_height + label_extra;
        const float g = touch ? std::max(0.9f * height, 76.0f) : 38.0f * l;
        if (!enabled)
            ImGui::BeginDisabled();
        const ImVec2 top_left = ImGui::GetCursorScreenPos();
        // The step buttons and the text field are placed on top of the selectable row. Without
        // this flag the row would take the mouse and they could not be clicked.
        const ImGuiSelectableFlags flags =
            range || item->kind == QUI_MENU_TEXT ? ImGuiSelectableFlags_AllowItemOverlap : 0;
        // The selectable has no visible label and spans the full row height; the texts are painted
        // over it afterwards. PushID(i) is what keeps the identical "##setting" names of the rows
        // apart.
        if (ImGui::Selectable("##setting", marked, flags, ImVec2(0, height))) {
            m->row = i;
            m->in_items = 1;
            // qui_menu_activate is given no item, so the row has to be marked first. A click on a
            // range row only marks it, because its value is stepped by the - and + buttons.
            if (!range)
                qui_menu_activate(m, 1, 1, 0);
        } else if (ImGui::IsItemHovered()) {
            m->row = i;
            m->in_items = 1;
        }
        // Read now, since the widgets placed later in the row replace the last item's rectangle.
        const ImVec2 item_max = ImGui::GetItemRectMax();
        const float right = item_max.x;
        ImDrawList *draw = ImGui::GetWindowDrawList();
        // The fading from BeginDisabled does not reach text painted through the draw list with a
        // converted colour, so a disabled label is faded by hand.
        const ImVec4 label_colour = enabled ? t.text : with_alpha(t.text_muted, 0.65f);
        draw->AddText(nullptr, 0.0f, ImVec2(top_left.x + t.spacing, top_left.y + t.spacing_small),
                      ImGui::ColorConvertFloat4ToU32(label_colour), label, nullptr, label_wrap);
        if (!editing) {
            const float reserve = range && enabled ? 2.0f * g + f + t.spacing_small : 0.0f;
            const float vw = ImGui::CalcTextSize(value).x;
            // The warning colour wins over the accent, so a refused value stays recognisable even
            // on the marked row.
            const ImVec4 vc = refused ? t.warn : m->row == i && m->in_items && enabled ? t.accent2 : t.text_muted;
            draw->AddText(ImVec2(right - t.spacing - vw - reserve, top_left.y + t.spacing_small),
                          ImGui::ColorConvertFloat4ToU32(vc), value);
        }
        if (has_help)
            draw->AddText(nullptr, 0.0f,
                          ImVec2(top_left.x + t.spacing, top_left.y + t.spacing_small + font + label_extra + 2.0f * l),
                          ImGui::ColorConvertFloat4ToU32(refused ? t.warn : t.text_muted), help, nullptr, wrap);
        // The editor and the buttons move the cursor to absolute positions inside the row. This is
        // where the layout continues, and both branches put the cursor back here.
        const ImVec2 after = ImGui::GetCursorScreenPos();
        if (editing) {
            const float fw = touch ? std::clamp(0.42f * width, 240.0f, 520.0f) : 200.0f * l;
            const float fh = touch ? std::max(0.72f * height, ImGui::GetFrameHeight()) : ImGui::GetFrameHeight();
            ImGui::SetCursorScreenPos(ImVec2(right - t.spacing - fw, top_left.y + (height - fh) * 0.5f));
            ImGui::SetNextItemWidth(fw);
            // Focus is requested only while no item is active. Asking on every frame would keep
            // restarting the field and would take the focus back from whatever the user clicked
            // next.
            if (!ImGui::IsAnyItemActive())
                ImGui::SetKeyboardFocusHere();
            // With EnterReturnsTrue the call reports true only on Enter, so that is the one path
            // that commits the text. Escape, or another item becoming active, ends the editing
            // without a commit.
            if (ImGui::InputText("##edit", m->text, sizeof m->text,
                                 ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll)) {
                qui_menu_commit_text(m, item, m->text);
                m->text_active = 0;
            } else if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) {
                m->text_active = 0;
            } else if (!ImGui::IsItemActive() && ImGui::IsAnyItemActive()) {
                m->text_active = 0;
            }
            ImGui::SetCursorScreenPos(after);
        }
        if (range && enabled) {
            const float bh = touch ? std::max(0.72f * height, ImGui::GetFrameHeight()) : ImGui::GetFrameHeight();
            const float x = right - t.spacing_small - 2.0f * g - f;
            const float y = top_left.y + (height - bh) * 0.5f;
            ImGui::SetCursorScreenPos(ImVec2(x, y));
            if (ImGui::Button("-", ImVec2(g, bh))) {
                m->row = i;
                m->in_items = 1;
                // The direction is the second argument: -1 steps down here, and 1 steps up below.
                // As with a click on the row, the mark is set first so that the step applies to
                // this row.
                qui_menu_activate(m, -1, 1, 0);
            }
            ImGui::SetCursorScreenPos(ImVec2(x + g + f, y));
            if (ImGui::Button("+", ImVec2(g, bh))) {
                m->row = i;
                m->in_items = 1;
                qui_menu_activate(m, 1, 1, 0);
            }
            ImGui::SetCursorScreenPos(after);
        }
        if (!enabled)
            ImGui::EndDisabled();
        // The row as one item again, for scrolling it into view.
        ImGui::SetCursorScreenPos(top_left);
        ImGui::Dummy(ImVec2(std::max(width, 1.0f), height));
        if (changed && i == m->row)
            scroll_to_row(true);
        ImGui::PopID();
    }
}

static void qui_menu_draw_notice(QuiMenu *m, const OverlayTheme &t)
{
    const ImGuiIO &io = ImGui::GetIO();
    ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, t.spacing_large), ImGuiCond_Always, ImVec2(0.5f, 0.0f));
    // A long body wraps inside the display instead of running off its edges.
    const float max_w = std::max(io.DisplaySize.x - 2.0f * t.spacing, 2.0f * t.spacing_large + 1.0f);
    ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), ImVec2(max_w, FLT_MAX));
    // This replaces the alpha of the window background, so the panel colour pushed below supplies
    // only the red, green and blue.
    ImGui::SetNextWindowBgAlpha(m->opacity * 0.92f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, t.window_corner_radius);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(t.spacing_large, t.spacing));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, t.panel);
    ImGui::PushStyleColor(ImGuiCol_Border, with_alpha(tone_colour(t, m->notice_tone), 0.85f));
    ImGui::PushStyleColor(ImGuiCol_Text, t.text);
    // The notice takes no mouse, focus or navigation, so it can lie over the open menu without
    // blocking it. Its size follows its content, up to the limit set above.
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoInputs |
                                   ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav |
                                   ImGuiWindowFlags_AlwaysAutoResize;
    if (ImGui::Begin("##quarn-runtime-ui-toast", nullptr, flags)) {
        if (m->notice_title[0])
            ImGui::TextColored(tone_colour(t, m->notice_tone), "%s", m->notice_title);
        if (m->notice_title[0] && m->notice_body[0])
            ImGui::Separator();
        if (m->notice_body[0]) {
            const float room = max_w - 2.0f * t.spacing_large;
            // Wrapping is turned on only for a body that does not fit, so a short one keeps the
            // window narrow. For a display of 400 with spacing 12 and large spacing 20, the limit
            // is 376, the room is 336 and the wrap position, counted from the window's edge, is
            // 356.
            if (ImGui::CalcTextSize(m->notice_body).x > room) {
                ImGui::PushTextWrapPos(t.spacing_large + room);
                qui_text_wrapped(m->notice_body);
                ImGui::PopTextWrapPos();
            } else {
                ImGui::TextUnformatted(m->notice_body);
            }
        }
    }
    ImGui::End();
    ImGui::PopStyleColor(3);
    ImGui::PopStyleVar(3);
}

void qui_menu_draw_overlay(QuiMenu *m)
{
    if (!m || !ImGui::GetCurrentContext())
        return;
    OverlayTheme t = overlay_theme(m->desc.theme_key);
    const ImGuiIO &io = ImGui::GetIO();
    const float w = io.DisplaySize.x, h = io.DisplaySize.y;
    // A display with no area would make the scale zero and leave nothing to draw on, so it is
    // skipped, notice included.
    if (w <= 0.0f || h <= 0.0f)
        return;
    if (!m->open) {
        if (qui_menu_has_notice(m))
            qui_menu_draw_notice(m, t);
        return;
    }
    const bool touch = touch_layout(m);
    // The background list lies behind all Dear ImGui windows, so the dimming covers the game but
    // not the menu. A dim of 0.5 gives an alpha of 128.
    ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(0, 0), ImVec2(w, h),
                                                  IM_COL32(0, 0, 0, int(std::lround(m->dim * 255.0f))));
    const float mn = std::min(w, h);
    float s, l;
    if (!touch) {
        // A display smaller than the room the pad layout needs gets the whole menu
        // drawn smaller, text included, instead of a menu cut to a strip.
        const float fit = std::min(w / k_pad_room_w, h / k_pad_room_h);
        // A 320 x 240 display gives min(0.8, 0.75) = 0.75, so everything shrinks. When the pad
        // layout fits, the shorter side decides and the menu only grows: 720 gives 1, 1080 gives
        // 1.5, and the scale stops at 3.
        s = fit < 1.0f ? fit : std::clamp(mn / 720.0f, 1.0f, 3.0f);
        l = s;
    } else {
        // The aim is a row between 92 and 124 pixels high; dividing by the theme's row height
        // turns that into a factor for all the metrics. A shorter side of 1200 gives rows of 102
        // pixels. l stays 1 because the touch branches use pixel sizes of their own.
        s = std::clamp(mn * 0.085f, 92.0f, 124.0f) / t.row_height;
        l = 1.0f;
    }
    if (s != 1.0f) {
        // The metrics must be scaled before qui_menu_push_style, which passes them on to Dear
        // ImGui, and before any row is measured.
        t.spacing_small *= s, t.spacing *= s, t.spacing_large *= s;
        t.corner_radius *= s, t.window_corner_radius *= s, t.row_height *= s;
    }
    float W, H;
    bool wide;
    if (!touch) {
        W = std::min(w - 48.0f * s, 780.0f * s);
        H = std::min(h - 48.0f * s, 680.0f * s);
        // Wide shows sections and rows side by side, otherwise one of them at a time. At 1280 x
        // 720 the window is 780 x 672 and wide; at 320 x 240 it is 284 x 204, below the 480 needed
        // at scale 0.75, so it is narrow.
        wide = W >= 640.0f * s;
    } else {
        const float margin = 2.0f * std::max(mn * 0.025f, 20.0f);
        W = std::min(w - margin, w);
        H = std::min(h - margin, h);
        wide = W >= 900.0f;
    }
    ImGui::SetNextWindowPos(ImVec2(w * 0.5f, h * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(W, H), ImGuiCond_Always);
    qui_menu_push_style(t, touch, m->opacity, l);
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                             ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                             ImGuiWindowFlags_NoSavedSettings;
    // The marked row is kept in the menu's own state, so Dear ImGui's keyboard and pad navigation
    // stays off. It is allowed only while a text row is being edited.
    if (!m->text_active)
        flags |= ImGuiWindowFlags_NoNav;
    if (ImGui::Begin("##quarn-runtime-ui", nullptr, flags)) {
        const float io_scale = io.FontGlobalScale > 0.0f ? io.FontGlobalScale : 1.0f;
        if (!touch) {
            // The window scale is multiplied by the global font scale, so that is divided out
            // first. A scale of 1.5 with a global scale of 1.5 gives 1. Only a menu drawn smaller
            // than its own size may go below 1.
            ImGui::SetWindowFontScale(s < 1.0f ? s / io_scale : std::max(s / io_scale, 1.0f));
        } else {
            const float effective = ImGui::GetFontSize() * io_scale;
            ImGui::SetWindowFontScale(std::clamp(std::clamp(mn * 0.036f, 34.0f, 48.0f) / effective, 1.0f, 4.0f));
        }
        ImGui::TextColored(t.accent2, "%s", m->desc.title ? m->desc.title : "Settings");
        if (m->desc.subtitle && m->desc.subtitle[0]) {
            const float sw = ImGui::CalcTextSize(m->desc.subtitle).x;
            ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - sw);
            ImGui::TextDisabled("%s", m->desc.subtitle);
        }
        ImGui::Separator();

        const ImGuiStyle &style = ImGui::GetStyle();
        const float avail_w = ImGui::GetContentRegionAvail().x;
        // Resume never takes more than 40% of the width, so the footer text keeps its share. On
        // touch it is widened to 320 pixels, but under the same cap: 600 available pixels give
        // 240.
        float resume_w = std::min(0.4f * avail_w, ImGui::CalcTextSize("Resume").x + 2.0f * t.spacing_large);
        if (touch)
            resume_w = std::min(0.4f * avail_w, std::max(resume_w, 320.0f));
        const float ftw = std::max(avail_w - resume_w - style.ItemSpacing.x, 1.0f);
        char footer[384];
        if (!touch)
            std::snprintf(footer, sizeof footer, "%s  Select    %s  Back    D-pad / Arrows  Navigate",
                          m->desc.select_label ? m->desc.select_label : "Select",
                          m->desc.back_label ? m->desc.back_label : "Back");
        else
            std::snprintf(footer, sizeof footer, "Tap a section or setting");
        // The footer is measured at the width it will be wrapped to. A toast adds its own wrapped
        // height and one gap, so the list above gets shorter while a toast is showing.
        float th = ImGui::CalcTextSize(footer, nullptr, false, ftw).y;
        if (m->toast_frames > 0)
            th += ImGui::CalcTextSize(m->toast, nullptr, false, ftw).y + style.ItemSpacing.y;
        const float F = std::max(th, touch ? std::max(0.82f * t.row_height, ImGui::GetFrameHeight())
                                           : ImGui::GetFrameHeight());
        // What remains above the footer goes to the list. It is kept at 1 or more because
        // BeginChild reads a height of zero or less as "use the remaining space", which would push
        // the footer out of the window.
        const float Hc = std::max(ImGui::GetContentRegionAvail().y - (F + t.spacing_large + 2.0f), 1.0f);

        if (wide) {
            const float sections_w = touch ? std::clamp(0.2f * W, 280.0f, 520.0f) : 190.0f * l;
            ImGui::BeginChild("##sections", ImVec2(sections_w, Hc), true);
            for (size_t i = 0; i < m->section_count; i++) {
                ImGui::PushID(int(i));
                const bool current = int(i) == m->section;
                if (ImGui::Selectable(m->sections[i], current, 0, ImVec2(0, t.row_height)) ||
                    (ImGui::IsItemHovered() && !current)) {
                    // Pointing previews a section's rows without moving the keyboard focus.
                    const uint8_t in_items = m->in_items;
                    qui_menu_select_section(m, int(i));
                    m->in_items = in_items;
                }
                ImGui::PopID();
            }
            ImGui::EndChild();
            ImGui::SameLine();
            ImGui::BeginChild("##items", ImVec2(0, Hc), true);
            if (m->depth > 0) {
                if (ImGui::SmallButton("< Back"))
                    qui_menu_folder_up(m);
                ImGui::SameLine();
                char crumb[256];
                qui_menu_breadcrumb(m, crumb, sizeof crumb);
                ImGui::TextColored(t.accent2, "%s", crumb);
            }
            ImGui::Separator();
            qui_menu_draw_items(m, t, touch, l);
            ImGui::EndChild();
        } else {
            ImGui::BeginChild("##content", ImVec2(0, Hc), true);
            // The narrow layout has one pane, and in_items decides whether it shows the rows or
            // the section list. Back climbs one folder at a time and returns to the section list
            // only from the top level.
            if (m->in_items) {
                if (ImGui::SmallButton("< Back")) {
                    if (m->depth > 0)
                        qui_menu_folder_up(m);
                    else
                        qui_menu_leave_items(m);
                }
                ImGui::SameLine();
                char crumb[256];
                qui_menu_breadcrumb(m, crumb, sizeof crumb);
                ImGui::TextUnformatted(crumb);
                ImGui::Separator();
                qui_menu_draw_items(m, t, touch, l);
            } else {
                for (size_t i = 0; i < m->section_count; i++) {
                    ImGui::PushID(int(i));
                    if (ImGui::Selectable(m->sections[i], int(i) == m->section, 0, ImVec2(0, t.row_height)))
                        qui_menu_select_section(m, int(i));
                    else if (ImGui::IsItemHovered())
                        m->section = int(i);
                    ImGui::PopID();
                }
            }
            ImGui::EndChild();
        }

        ImGui::Separator();
        ImGui::BeginChild("##footer", ImVec2(ftw, F), false,
                          ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextDisabled("%s", footer);
        if (m->toast_frames > 0)
            ImGui::TextColored(tone_colour(t, m->toast_tone), "%s", m->toast);
        ImGui::PopTextWrapPos();
        // The toast's time advances after it has been drawn, by the frame's duration. In this
        // function that happens only with the menu open, so a closed menu does not use it up.
        qui_menu_toast_advance(m, io.DeltaTime);
        ImGui::EndChild();
        ImGui::SameLine();
        // A height of zero lets Dear ImGui size the button from its text and frame padding.
        const float bh = touch ? std::max(0.82f * t.row_height, ImGui::GetFrameHeight()) : 0.0f;
        if (ImGui::Button("Resume", ImVec2(resume_w, bh)))
            qui_menu_close(m);
    }
    // Dear ImGui requires End whatever Begin returned, and the two pops match pushes made before
    // Begin, so all three stay outside the block. They also run in the frame in which Resume
    // closes the menu.
    ImGui::End();
    ImGui::PopStyleColor(11);
    ImGui::PopStyleVar(8);
    // Drawn after the pops, so the notice uses only the styles it pushes itself and not the
    // menu's.
    if (qui_menu_has_notice(m))
        qui_menu_draw_notice(m, t);
}
