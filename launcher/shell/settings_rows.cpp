// Settings rows: a muted label on the left, the control right-aligned (or,
// in the compact layout, right after a fixed label column).
#include "launcher/shell/settings_pages.h"

#include "launcher/shell/shell.h"
#include "launcher/services/services.h"

#include <imgui.h>

#include <algorithm>
#include <cstring>

// Lays out one settings row: label first, then the control's width and position, and for choices
// the combo itself. The flag below switches the label and width functions together between a fixed
// label column and a right-aligned control, so it must not change between the two calls for one
// row. The width is computed before the label is drawn, because it measures the full row and
// subtracts the label itself. Labels arrive untranslated, since the built-in help is found by
// their exact text.
bool qui_settings_compact_rows = false;

// The returned help is untranslated too, so the caller passes it through qui_text. A null or
// unknown label gives null, which means the row has no tooltip.
const char *qui_row_label_help(const char *label)
{
    static const struct {
        const char *label, *help;
    } k_help[] = {
        {"Volume", "Adjust output volume without changing game speed."},
        {"Sample rate", "Choose the host audio output sample rate; game speed is unchanged."},
        {"High-quality SPU", "Enhanced audio processing where supported; audible differences can be subtle."},
        {"VSync", "Synchronize presentation with the display to reduce tearing. This does not increase game "
                  "simulation speed."},
        {"Renderer", "Choose the graphics backend. OpenGL is needed for external texture replacements."},
        {"Internal resolution", "Choose the resolution used to draw the game; higher settings require more GPU work."},
        {"Dynamic resolution", "Allow internal resolution to decrease when the GPU cannot keep up."},
        {"Lowest resolution", "Lowest resolution permitted by dynamic resolution."},
        {"Antialiasing", "Smooth polygon edges; higher quality can require more GPU work."},
        {"FMV filtering", "Choose how original video frames are scaled. This does not add video detail."},
        {"Language", "Select the launcher interface language. The game's own language may be selected separately."},
    };
    if (!label)
        return nullptr;
    for (const auto &h : k_help)
        if (std::strcmp(label, h.label) == 0)
            return h.help;
    return nullptr;
}

void qui_row_label(const char *label, const QuiTheme *theme, float x)
{
    // Saved before the text moves the cursor, because x counts from the label's start. A start of
    // 20 and an x of 180 put the control at 200 whatever the label's length; an x of zero or less
    // places it one spacing after the text.
    const float x0 = ImGui::GetCursorPosX();
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(qui_theme_vec4(theme->text_muted), "%s", qui_text(label));
    if (x > 0) {
        ImGui::SameLine(0, 0);
        ImGui::SetCursorPosX(x0 + x);
    } else {
        ImGui::SameLine(0, theme->spacing);
    }
}

void qui_row_label_hint(const char *label, const QuiTheme *theme, float control_width)
{
    if (qui_settings_compact_rows) {
        const ImVec2 p0 = ImGui::GetCursorPos();
        const float W = ImGui::GetContentRegionAvail().x;
        ImGui::AlignTextToFramePadding();
        // The label column takes 48 percent of the row up to 190: a row of 300 gives 144, a row of
        // 500 gives 190.
        const float c = p0.x + std::min(0.48f * W, 190.0f);
        ImGui::PushTextWrapPos(c - theme->spacing_small);
        qui_text_wrapped_colored(qui_theme_vec4(theme->text_muted), qui_text(label));
        ImGui::PopTextWrapPos();
        ImGui::SameLine();
        // A wrapped label may cover several lines, so the y position is restored to put the
        // control beside the first one.
        ImGui::SetCursorPos(ImVec2(c, p0.y));
        return;
    }
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(qui_theme_vec4(theme->text_muted), "%s", qui_text(label));
    if (const char *help = qui_row_label_help(label))
        if (ImGui::IsItemHovered()) {
            // The help explains the row: the label and the control at the region's edge.
            qui_tooltip("%s", qui_text(help));
            qui_tooltip_explains(ImGui::GetItemRectMin(),
                                 ImVec2(ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x,
                                        ImGui::GetItemRectMax().y));
        }
    ImGui::SameLine(0, 0);
    const float A = ImGui::GetContentRegionAvail().x;
    // Pushes the control to the right edge: with 300 left and a control of 230, it moves by 70. If
    // the control does not fit, one spacing still separates it from the label.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(theme->spacing, A - control_width));
}

float qui_row_control_width(const char *label, const QuiTheme *theme, float content_width, bool has_arrow)
{
    if (qui_settings_compact_rows) {
        // Uses the same label column as qui_row_label_hint, so the two formulas must change
        // together. A row of 300 leaves 156 for the control; a row of 500 would leave 310 and is
        // capped at 230.
        const float W = ImGui::GetContentRegionAvail().x;
        return std::min(W - std::min(0.48f * W, 190.0f), 230.0f);
    }
    const ImGuiStyle &style = ImGui::GetStyle();
    const float wanted =
        std::max(150.0f, 2 * style.FramePadding.x + content_width + (has_arrow ? ImGui::GetFrameHeight() : 0.0f));
    const float room = ImGui::GetContentRegionAvail().x - ImGui::CalcTextSize(qui_text(label)).x - theme->spacing;
    // A control too wide for the row shrinks to the room left, but not below 150: a wanted 220
    // becomes 180 when 180 is free, and 150 when only 100 is.
    return wanted > room ? std::max(room, 150.0f) : wanted;
}

// Returns the picked value, or current when nothing was picked, and leaves storing it to the
// caller. If no item has the current value, the preview stays empty and current comes back
// unchanged.
int qui_row_choice_combo(const char *label, const QuiTheme *theme, const char *id, const QuiChoiceItem *items,
                         int count, int current)
{
    const char *preview = "";
    float widest = 0;
    for (int i = 0; i < count; ++i) {
        if (items[i].value == current && !*preview)
            preview = items[i].label;
        if (items[i].label && *items[i].label)
            widest = std::max(widest, ImGui::CalcTextSize(qui_text(items[i].label)).x);
    }
    const float w = qui_row_control_width(label, theme, widest, true);
    qui_row_label_hint(label, theme, w);
    ImGui::SetNextItemWidth(w);
    int result = current;
    if (qui_combo_begin(id, *preview ? qui_text(preview) : "")) {
        for (int i = 0; i < count; ++i) {
            // The index serves as the ID, so items with equal labels remain separate entries.
            ImGui::PushID(i);
            if (ImGui::Selectable(qui_text(items[i].label), items[i].value == current))
                result = items[i].value;
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    return result;
}

// Raises the caller's float to this label's translated width if that is larger. The caller sets
// the starting value and can call this for several labels in turn; null text measures as empty.
void qui_measure_label_width(const char *text, void *widest)
{
    float *w = static_cast<float *>(widest);
    *w = std::max(*w, ImGui::CalcTextSize(qui_text(text ? text : "")).x);
}
