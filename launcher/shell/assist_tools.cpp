// The assist and host-shortcut controls: the "ASSIST TOOLS / CHEATS" page, the table
// that gives each host shortcut a key and a controller button or chord, the block the
// controller page shows, and the fast-forward speed controls.
#include "launcher/model/model.h"
#include "launcher/services/services.h"
#include "launcher/input/input.h"
#include "launcher/pages/controller_pages.h"
#include "launcher/pages/page_style.h"
#include "launcher/shell/shell.h"

#include <imgui.h>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Draws the host-shortcut tables and the fast-forward controls with ImGui, editing the model's
// settings directly. Pressing a button in a row starts a capture in the model, and that button
// shows a prompt for as long as the capture aims at its row and device. Both table layouts share
// the row drawing, the notes below the table and the listening line. Fast-forward speed is stored
// as a whole number of units, with ff_speed_step units to 1x: a step of 1 brings up the slider on
// the tools page, a larger step the block with decimals.
bool psx(const QuiModel *m)
{
    return m->console && m->console->id && std::strcmp(m->console->id, "psx") == 0;
}

// At most 16 rows are shown, however many shortcuts the model reports.
int shortcut_rows(const QuiModel *m)
{
    return m->shortcut_count < 16 ? m->shortcut_count : 16;
}

// An action whose key a launcher hotkey already stands for shows "See Hotkeys"
// instead of a key button.
bool hotkey_covered(const QuiModel *m, int i)
{
    // The range is tested first because shifting a 32-bit value by 32 or more is undefined.
    return i >= 0 && i < 32 && (m->shortcut_locked_mask & (1u << i)) != 0;
}

// The host fixes the shortcuts' keys: only controller buttons and chords are set here.
bool controller_only(const QuiModel *m)
{
    return m->shortcut_keys_fixed;
}

// All four conditions must hold, so a row waiting for a key doesn't show the prompt on its
// controller button as well.
bool capturing(const QuiModel *m, int i, bool gamepad)
{
    return m->capture_active && m->capture_shortcut_mode && m->capture_target == i && m->capture_gamepad == gamepad;
}

void muted(const QuiTheme *t, const char *text, bool wrapped = true)
{
    ImGui::PushStyleColor(ImGuiCol_Text, qui_page_color(t, QUI_COLOR_DIM));
    if (wrapped)
        qui_text_wrapped(text);
    else
        ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
}

void title(const QuiTheme *t, const char *text)
{
    ImGui::PushStyleColor(ImGuiCol_Text, qui_page_color(t, QUI_COLOR_TITLE));
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
}

// On psx, codes 1 to 999 are single buttons that work with Select held, so the caption says so:
// code 12 reads "select + " and its label. Other codes, and other consoles, show the plain label.
void pad_caption(const QuiModel *m, int code, char *out, size_t size)
{
    char label[96];
    qui_pad_binding_label(code, label, sizeof label);
    if (psx(m) && code >= 1 && code <= 999)
        std::snprintf(out, size, "select + %s", label);
    else
        std::snprintf(out, size, "%s", label);
}

// One shortcut row: the name, then the key and controller buttons.
void shortcut_row(QuiModel *m, int i, float key_w, float pad_w, bool fill, bool show_keys, bool show_pad)
{
    ImGui::TableNextRow();
    // Each row reuses the ids "key" and "pad", and captions can repeat, so the row number is what
    // keeps the buttons apart for ImGui.
    ImGui::PushID(i);
    ImGui::TableSetColumnIndex(0);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(m->shortcut_names[i] ? m->shortcut_names[i] : "");
    // Counts the columns in use: the controller button lands in column 2 beside a key column and
    // in column 1 without one.
    int col = 1;
    if (show_keys) {
        ImGui::TableSetColumnIndex(col++);
        if (hotkey_covered(m, i)) {
            ImGui::TextUnformatted(qui_text("See Hotkeys"));
        } else {
            ImGui::PushID("key");
            char name[64];
            // Negative key values are looked up as 0.
            qui_binds_key_name(m->settings.shortcut_keys[i] > 0 ? m->settings.shortcut_keys[i] : 0, name, sizeof name);
            const char *caption = capturing(m, i, false) ? (fill ? "[ key... ]" : "[ press a key... ]") : name;
            // In the stretching layout a width of -1 fills the cell, and the prompts above are the
            // shorter ones.
            if (ImGui::Button(qui_text(caption), ImVec2(fill ? -1.0f : key_w, 0)))
                qui_model_capture_shortcut(m, i, 0);
            ImGui::PopID();
        }
    }
    if (show_pad) {
        ImGui::TableSetColumnIndex(col);
        ImGui::PushID("pad");
        char caption[112];
        pad_caption(m, m->settings.shortcut_pads[i], caption, sizeof caption);
        const char *text = capturing(m, i, true) ? (fill ? "[ button... ]" : "[ press a button... ]") : caption;
        if (ImGui::Button(qui_text(text), ImVec2(fill ? -1.0f : pad_w, 0)))
            qui_model_capture_shortcut(m, i, 1);
        ImGui::PopID();
    }
    ImGui::PopID();
}

// Explains a missing controller column. Source 2 means Player 1 is set to a gamepad, so the column
// can then be hidden only because that gamepad wasn't found.
void below_table(QuiModel *m, const QuiTheme *t)
{
    if (qui_assist_pad_column_shown(m))
        qui_assist_chord_note(m, t);
    else if (m->settings.player_source[0] == 2)
        muted(t, qui_text("Controller shortcuts hidden: Player 1's gamepad is not connected."));
    else
        muted(t, qui_text("Controller shortcuts hidden: set Player 1's input source to a gamepad."));
}

// Appears during a shortcut capture alone; other captures leave it out.
void listening(QuiModel *m, const QuiTheme *t)
{
    if (m->capture_active && m->capture_shortcut_mode) {
        ImGui::PushStyleColor(ImGuiCol_Text, qui_page_color(t, QUI_COLOR_WARN));
        ImGui::TextUnformatted(qui_text("Listening... (Esc cancels, Backspace unbinds)"));
        ImGui::PopStyleColor();
    }
}

// A step outside 1 to 1000 is treated as 1, which also keeps the divisions by it valid.
int ff_unit(const QuiModel *m)
{
    return m->ff_speed_step >= 1 && m->ff_speed_step <= 1000 ? m->ff_speed_step : 1;
}

// An unset or negative minimum becomes 2.
int ff_min(const QuiModel *m)
{
    return m->ff_speed_min >= 1 ? m->ff_speed_min : 2;
}

// A maximum that isn't above the minimum collapses the range to the minimum, so the upper bound is
// never below the lower one.
int ff_max(const QuiModel *m)
{
    return m->ff_speed_max > ff_min(m) ? m->ff_speed_max : ff_min(m);
}

} // namespace

// Only psx can hide the column. There Player 1 must use a gamepad, and one of the connected pads
// must match the one chosen for that player.
bool qui_assist_pad_column_shown(QuiModel *m)
{
    if (!m || !m->console || !m->console->key || std::strcmp(m->console->key, "psx") != 0)
        return true;
    if (m->settings.player_source[0] != 2)
        return false;
    int count = 0;
    const QuiPadInfo *pads = qui_pad_list(&count);
    const char *name = m->settings.pad_name[0];
    for (int i = 0; i < count; ++i) {
        // Instance 0 stands for no pad chosen. The name is tried as well, so a pad that comes back
        // under a new instance number still matches.
        if (m->pad_instance[0] != 0 && pads[i].instance_id == m->pad_instance[0])
            return true;
        // Empty names are ruled out, or two nameless entries would count as the same pad.
        if (name[0] && pads[i].name[0] && std::strcmp(pads[i].name, name) == 0)
            return true;
    }
    return false;
}

void qui_assist_chord_note(QuiModel *m, const QuiTheme *t)
{
    if (!m || !psx(m))
        return;
    // The first single-button shortcut is enough to show the note, and returning there keeps it
    // from repeating.
    for (int i = 0; i < shortcut_rows(m); ++i) {
        int code = m->settings.shortcut_pads[i];
        if (code >= 1 && code <= 999) {
            muted(t, qui_text("Single-button shortcuts fire with Select held; capture two buttons together for a "
                              "chord without Select."));
            return;
        }
    }
}

// Draws the fixed-width table with its title, help text and notes. A `row_limit` of 0 or less
// shows every available row, and `reset` adds the button that restores the defaults.
void qui_assist_binds_table(QuiModel *m, const QuiTheme *t, const char *table_id, int row_limit, bool reset)
{
    if (!m || !m->shortcut_names || m->shortcut_count <= 0)
        return;
    const bool keys_fixed = controller_only(m);
    title(t, qui_text(m->assist_controls ? "ASSIST CONTROLS" : keys_fixed ? "CONTROLLER SHORTCUTS" : "HOST SHORTCUTS"));
    if (m->assist_controls)
        muted(t, qui_text("Global controls; they only operate while Assist Tools is enabled."));
    else
        muted(t, m->assist_help && *m->assist_help ? m->assist_help : qui_text("Press a controller button or chord."));
    const bool show_pad = qui_assist_pad_column_shown(m);
    // The count must match the columns set up below and those shortcut_row fills. With fixed keys
    // and no controller column, only the action name is left.
    const int columns = 1 + (keys_fixed ? 0 : 1) + (show_pad ? 1 : 0);
    int rows = shortcut_rows(m);
    if (row_limit > 0 && row_limit < rows)
        rows = row_limit;
    if (ImGui::BeginTable(table_id, columns, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit)) {
        ImGui::TableSetupColumn(qui_text("Action"), ImGuiTableColumnFlags_WidthFixed, 150);
        if (!keys_fixed)
            ImGui::TableSetupColumn(qui_text("Keyboard"), ImGuiTableColumnFlags_WidthFixed, 180);
        if (show_pad)
            ImGui::TableSetupColumn(qui_text("Controller"), ImGuiTableColumnFlags_WidthFixed, 180);
        ImGui::TableHeadersRow();
        for (int i = 0; i < rows; ++i)
            shortcut_row(m, i, 170, 170, false, !keys_fixed, show_pad);
        ImGui::EndTable();
    }
    below_table(m, t);
    if (reset && ImGui::Button(qui_text(m->assist_controls ? "Reset Assist Controls" : "Reset Host Shortcuts"))) {
        // After the reset, each row's key as the settings now hold it is handed to the key
        // bindings, including rows hidden by `row_limit`. With fixed keys there is nothing to hand
        // over.
        qui_model_reset_shortcuts(m);
        if (!keys_fixed)
            for (int i = 0; i < shortcut_rows(m); ++i)
                qui_binds_set_assist_key(m, i, m->settings.shortcut_keys[i]);
    }
    listening(m, t);
}

// Chooses between two layouts. The stretching one with short prompts needs keys that can be set
// here and no row covered by a launcher hotkey; otherwise the fixed-width table is drawn, without
// the fast-forward block.
void qui_page_assist_shortcuts(QuiModel *m, const QuiTheme *t)
{
    if (!m)
        return;
    bool covered = false;
    for (int i = 0; i < shortcut_rows(m); ++i)
        covered = covered || hotkey_covered(m, i);
    if (controller_only(m) || covered) {
        qui_assist_binds_table(m, t, "controller_shortcuts", 0, true);
        return;
    }
    title(t, qui_text(m->assist_controls ? "ASSIST SHORTCUTS" : "HOST SHORTCUTS"));
    ImGui::SameLine();
    muted(t, qui_text(m->assist_controls ? "(global; requires Assist Tools)" : "(keyboard and controller)"), false);
    qui_fast_forward_block(m);
    const bool show_pad = qui_assist_pad_column_shown(m);
    // The controller column is left out of the count and the setup alike, so the remaining two
    // share the full width.
    if (ImGui::BeginTable("controller_assist_binds", show_pad ? 3 : 2,
                          ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp)) {
        ImGui::TableSetupColumn(qui_text("Action"), ImGuiTableColumnFlags_WidthStretch, 1.1f);
        ImGui::TableSetupColumn(qui_text("Keyboard"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
        if (show_pad)
            ImGui::TableSetupColumn(qui_text("Controller"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
        ImGui::TableHeadersRow();
        for (int i = 0; i < shortcut_rows(m); ++i)
            shortcut_row(m, i, 0, 0, true, true, show_pad);
        ImGui::EndTable();
    }
    below_table(m, t);
    listening(m, t);
}

void qui_fast_forward_store(QuiModel *m, float v)
{
    // NaN would pass through the clamp below, since its comparisons are false, and can't be
    // rounded to a usable integer.
    if (!m || !std::isfinite(v))
        return;
    const int unit = ff_unit(m);
    // The limits are stored in units too. With a step of 10 and limits 10 and 50 the range is 1.0
    // to 5.0: 2.34 is stored as 23, and 7 is clamped to 5 and stored as 50.
    const float lo = float(ff_min(m)) / float(unit), hi = float(ff_max(m)) / float(unit);
    v = v < lo ? lo : v > hi ? hi : v;
    // To the nearest unit, halves away from zero.
    m->settings.ff_speed = int(std::lround(double(v) * unit));
}

// Draws the speed controls for a step above 1, where fractions of 1x can be stored. A step of 1 is
// left to the slider in qui_page_assist_tools.
void qui_fast_forward_block(QuiModel *m)
{
    if (!m)
        return;
    const int unit = ff_unit(m);
    if (unit <= 1)
        return;
    const float lo = float(ff_min(m)) / float(unit), hi = float(ff_max(m)) / float(unit);
    float v = float(m->settings.ff_speed) / float(unit);
    ImGui::Separator();
    ImGui::TextUnformatted(qui_text("FAST FORWARD"));
    bool changed = false;
    ImGui::SetNextItemWidth(220);
    // The slider and the number field edit the same `v`, and either one marks it as changed.
    changed |= ImGui::SliderFloat("##ff_slider", &v, lo, hi, "%.1fx");
    if (ImGui::IsItemHovered())
        qui_tooltip("%s", qui_text("Set fast-forward speed in 0.1 steps. Music and sound also speed up. Normal play "
                                         "remains at the original speed."));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(120);
    changed |= ImGui::InputFloat(qui_text("Speed"), &v, 0.1f, 1.0f, "%.1f");
    if (ImGui::IsItemHovered())
        qui_tooltip("%s", qui_text("Enter a target speed from 1.0x to 5.0x. Actual speed depends on your PC."));
    // Stored only after an edit, so merely drawing the block doesn't round or clamp the saved
    // speed.
    if (changed)
        qui_fast_forward_store(m, v);
    for (int n = 2; n <= 5; ++n) {
        char caption[8];
        std::snprintf(caption, sizeof caption, "%dx", n);
        if (n > 2)
            ImGui::SameLine();
        // With a step of 10 the 3x button stores 30.
        if (ImGui::Button(caption))
            m->settings.ff_speed = unit * n;
        if (ImGui::IsItemHovered())
            qui_tooltip("%s", qui_text("Select this fast-forward speed preset."));
    }
    const char *modes[2] = {qui_text("Hold"), qui_text("Toggle")};
    // Any nonzero setting selects Toggle, as the combo box needs an index of 0 or 1.
    int mode = m->settings.ff_toggle_mode ? 1 : 0;
    if (ImGui::Combo(qui_text("Shortcut mode"), &mode, modes, 2))
        m->settings.ff_toggle_mode = mode;
    if (ImGui::IsItemHovered())
        qui_tooltip("%s", qui_text("Hold: fast-forward while pressed. Toggle: press once to start and again to stop."));
    qui_text_wrapped(qui_text("Target speed: 1.0x to 5.0x in 0.1 steps. Actual speed depends on hardware. "
                                      "Fast-forward Toggle always switches on/off independently."));
}

// Draws the whole page inside one panel. After qui_panel_begin there is no early return, because
// qui_panel_end has to close it.
void qui_page_assist_tools(QuiModel *m, const QuiTheme *t)
{
    if (!m)
        return;
    qui_panel_begin("assist_tools_page", ImGui::GetContentRegionAvail().x);
    qui_section_header(qui_text("ASSIST TOOLS / CHEATS"));
    // The setting is an integer while the checkbox edits a bool, so it goes through a copy and is
    // written back as 0 or 1 on a click.
    bool enabled = m->settings.assist_enabled != 0;
    if (ImGui::Checkbox(qui_text("Enable Assist Tools / Cheats"), &enabled))
        m->settings.assist_enabled = enabled ? 1 : 0;
    ImGui::Dummy(ImVec2(0, 6));
    muted(t, m->assist_help && *m->assist_help
                 ? m->assist_help
                 : qui_text("This optional host mode enables game-specific convenience features. The game window should "
                            "disclose when it is active."));
    // Whole-number speeds fit a step of 1, and without a real range between the limits there would
    // be nothing to slide.
    if (ff_unit(m) == 1 && ff_min(m) < ff_max(m)) {
        ImGui::Dummy(ImVec2(0, 8));
        title(t, qui_text("FAST-FORWARD SPEED"));
        muted(t, qui_text("Target emulation speed while Fast-forward is held or latched."));
        ImGui::SetNextItemWidth(360);
        int speed = m->settings.ff_speed;
        if (ImGui::SliderInt("##assist_fast_forward_speed", &speed, ff_min(m), ff_max(m), "%dx"))
            m->settings.ff_speed = speed;
    }
    // Shortcuts that aren't assist controls are left off this page.
    if (m->assist_controls) {
        ImGui::Dummy(ImVec2(0, 8));
        qui_assist_binds_table(m, t, "assist_binds", 0, true);
    }
    qui_panel_end(t);
}
