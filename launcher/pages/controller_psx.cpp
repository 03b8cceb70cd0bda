// Pieces of the controller configuration page beyond the shared binding table: the
// PlayStation layout of the binding panel (a gamepad table and a two-key keyboard
// table), and the mouse, motion and camera panels.
#include "launcher/launcher.h"
#include "launcher/model/model.h"
#include "launcher/services/services.h"
#include "launcher/input/input.h"
#include "launcher/pages/input_pages.h"
#include "launcher/pages/page_style.h"
#include "launcher/shell/shell.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Three columns of eight: d-pad and left stick | face buttons and right stick |
// shoulders, start, select and the stick clicks.
const int kOrder[24] = {0, 1, 2, 3, 16, 17, 18, 19, 6, 5, 7, 4, 20, 21, 22, 23, 8, 9, 10, 11, 14, 15, 12, 13};
// Indexed by button number, the values kOrder holds. kOrder[8] is 6, so the middle column starts
// with "Cross"; kOrder[20] is 14, so "Start" follows the four shoulder buttons. The order of this
// table must match the button numbers used for the label arrays and captures, while display order
// is changed in kOrder alone.
const char *const kNames[24] = {"Up",          "Down",         "Left",         "Right",        "Triangle",
                                "Circle",      "Cross",        "Square",       "L1",           "L2",
                                "R1",          "R2",           "L3",           "R3",           "Start",
                                "Select",      "L-Stick Up",   "L-Stick Down", "L-Stick Left", "L-Stick Right",
                                "R-Stick Up",  "R-Stick Down", "R-Stick Left", "R-Stick Right"};

// Row i here, kCameraPads[i], m->nes_hotkey_labels[i] and the action number given to
// qui_model_capture_camera_key all belong together, so a new or moved action has to change in
// every one of them.
const char *const kCameraActions[12] = {"Look up",   "Look down",       "Look left",      "Look right",
                                        "Roll left", "Roll right",      "Zoom in",        "Zoom out",
                                        "Sprites smaller", "Sprites larger", "Reset view", "Toggle Voxel 3D"};
// The first four actions have a pad default; the other eight show a dash.
const char *const kCameraPads[12] = {"Right stick up", "Right stick down", "Right stick left", "Right stick right",
                                     "-", "-", "-", "-", "-", "-", "-", "-"};

// ImGui time, in seconds, at which the "Input Profile Saved!" notice ends. At 0 no notice shows.
// It is shared by all players, so a save for one stays visible after switching to another.
double saved_until = 0;

// Asking ImGui for the time needs a context, so without one the clock reads 0.
double now()
{
    return ImGui::GetCurrentContext() ? ImGui::GetTime() : 0.0;
}

// The console's own label wins over the PlayStation name, and "?" covers numbers beyond both
// tables. With a console table only the upper bound is tested, so i must not be negative; callers
// that start from a stored number check that first.
const char *button_name(const QuiModel *m, int i)
{
    if (m->console && m->console->buttons && i < m->console->button_count && m->console->buttons[i].label)
        return m->console->buttons[i].label;
    return i >= 0 && i < 24 ? kNames[i] : "?";
}

// Measures the translated labels on each draw, so the column follows a change of language or
// console. A widest label of 100 pixels gives 120, one of 60 gives the minimum of 90.
float label_width(const QuiModel *m)
{
    float w = 0;
    for (int i = 0; i < 24; ++i)
        w = std::max(w, ImGui::CalcTextSize(qui_text(button_name(m, i))).x);
    return std::max(90.0f, w + 20);
}

// A zero instance means no opened pad, which counts as idle: there is nothing whose release could
// be awaited.
bool pad_idle(const QuiModel *m, int p)
{
    return !m->pad_instance[p] || qui_pad_all_released(m->pad_instance[p]);
}

// True for the cell that the running capture will fill. A pad binding has one slot per button, so
// the slot is compared for keys alone. Shortcut captures share the same capture fields and are
// excluded, or a shortcut's number would light up an unrelated button here.
bool capturing(const QuiModel *m, int button, int slot, bool gamepad)
{
    return m->capture_active && !m->capture_shortcut_mode && m->capture_target == button &&
           (gamepad || m->capture_slot == slot) && m->capture_gamepad == gamepad;
}

// Starts with its own space, so it can be appended straight to a prompt and leaves nothing behind
// when a single binding is captured.
const char *map_all_suffix(const QuiModel *m)
{
    return m->map_all_active ? " \xE2\x80\x94 Map All" : "";
}

// Draws the gamepad grid and its action row. A click does not read the pad here: it puts the model
// into capture state, and the cell text and the prompt below report that state until the capture
// ends.
void pad_table(QuiModel *m, const QuiTheme *t, int p, float lw)
{
    if (ImGui::BeginTable("psx_pad_binds", 3, ImGuiTableFlags_SizingFixedFit)) {
        // Room for the label (lw), the 140 pixel button and 16 pixels to spare.
        for (int c = 0; c < 3; ++c)
            ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, lw + 156);
        for (int r = 0; r < 8; ++r) {
            ImGui::TableNextRow();
            for (int c = 0; c < 3; ++c) {
                ImGui::TableSetColumnIndex(c);
                // The table fills row by row while kOrder is stored column by column, hence c * 8
                // + r. Row 1 of column 1 reads kOrder[9], which is 5, "Circle".
                const int b = kOrder[c * 8 + r];
                // Many cells share a text such as "(unbound)", and ImGui derives a button's
                // identity from its text, so the button number has to be part of the ID.
                ImGui::PushID(b);
                ImGui::AlignTextToFramePadding();
                ImGui::TextUnformatted(qui_text(button_name(m, b)));
                ImGui::SameLine(lw);
                // Kept in a local because the click below can change the capture state between the
                // push and the pop of the text colour; asking again at the pop could unbalance the
                // style stack.
                const bool cap = capturing(m, b, 0, true);
                if (cap)
                    ImGui::PushStyleColor(ImGuiCol_Text, qui_page_color(t, QUI_COLOR_ACCENT));
                const char *label = m->pad_labels[p][b][0] ? m->pad_labels[p][b] : "(unbound)";
                if (cap)
                    label = m->capture_wait_release ? "[ release button... ]" : "[ press a button... ]";
                if (ImGui::Button(label, ImVec2(140, 0))) {
                    // Clicking a single cell ends a running Map All, so the capture does not walk
                    // on to the next button.
                    m->map_all_active = false;
                    m->capture_wait_release = false;
                    qui_model_capture_pad(m, b);
                    // If something on the pad is still held when the capture starts, it must be
                    // let go first, or that press could be taken as the new binding. Set after the
                    // capture call so that it applies to the capture just started.
                    if (!pad_idle(m, p))
                        m->capture_wait_release = true;
                }
                if (cap)
                    ImGui::PopStyleColor();
                ImGui::PopID();
            }
        }
        ImGui::EndTable();
    }
    if (ImGui::Button(qui_text("Map All Bindings"))) {
        qui_model_capture_map_all(m);
        // Same wait as for a single cell: a held button must not land in the first binding of the
        // walk.
        if (!pad_idle(m, p))
            m->capture_wait_release = true;
    }
    ImGui::SameLine();
    // The qui_binds functions take players counted from 1, while the model's arrays and p count
    // from 0.
    if (ImGui::Button(qui_text("Reset to Defaults")))
        qui_binds_reset_player(m, p + 1);
    ImGui::SameLine();
    const float x = ImGui::GetWindowContentRegionMax().x - 120;
    // Moves the 120 pixel button to the right edge, but only forwards: in a narrow window it stays
    // beside Reset instead of being drawn over it.
    if (x > ImGui::GetCursorPosX())
        ImGui::SetCursorPosX(x);
    if (ImGui::Button(qui_text("Save Profile"), ImVec2(120, 0))) {
        qui_binds_psx_save_device(m, p + 1);
        saved_until = now() + 2.5;
    }
    if (now() < saved_until) {
        // Asks for redraws up to the deadline, so the notice can disappear without any input from
        // the user.
        qui_redraw_until(saved_until);
        ImGui::TextColored(qui_page_color(t, QUI_COLOR_TITLE), "%s", qui_text("Input Profile Saved!"));
    }
    if (m->capture_active && m->capture_gamepad && !m->capture_shortcut_mode) {
        ImGui::PushStyleColor(ImGuiCol_Text, qui_page_color(t, QUI_COLOR_WARN));
        // The translated text is itself the format string, so a translation must keep the same %s
        // placeholders in the same order.
        if (m->capture_wait_release)
            ImGui::Text(qui_text("Release Button (Esc cancels, Backspace unbinds)%s"), map_all_suffix(m));
        else
            ImGui::Text(qui_text("Map an input to %s (Esc cancels, Backspace unbinds)%s"),
                        m->capture_target >= 0 && m->capture_target <= 23 ? qui_text(button_name(m, m->capture_target))
                                                                          : "?",
                        map_all_suffix(m));
        ImGui::PopStyleColor();
    }
}

// The names of the other places holding a key, comma-separated, at most 160 characters.
std::string others_with(const QuiModel *m, int p, const char *label, int self_button, int self_slot)
{
    // Searches both key slots of all 24 buttons of this one player. Places are matched by label
    // text, not by key code, so two bindings count as the same when they are shown the same.
    std::string out;
    for (int b = 0; b < 24; ++b)
        for (int s = 0; s < 2; ++s) {
            if (b == self_button && s == self_slot)
                continue;
            const char *other = s == 0 ? m->key_labels[p][b] : m->key_labels_alt[p][b];
            if (std::strcmp(other, label) != 0)
                continue;
            std::string name = qui_text(button_name(m, b));
            if (s == 1)
                name += " (alt)";
            // Two characters are set aside for the separator, even before the first name. With 150
            // characters collected, a 9 character name makes 161 and the list ends there: names
            // are left out whole, and later shorter ones are not tried.
            if (out.size() + name.size() + 2 > 160)
                return out;
            if (!out.empty())
                out += ", ";
            out += name;
        }
    return out;
}

// An empty label and the literal "(unbound)" both mean no binding. Without the second test, all
// unbound cells would count as duplicates of each other.
bool bound(const char *label)
{
    return label[0] && std::strcmp(label, "(unbound)") != 0;
}

// The keyboard counterpart of pad_table: each button has a primary slot 0 and an alternate slot 1,
// read from key_labels and key_labels_alt. It also marks keys bound more than once and lets a
// right-click clear a slot.
void key_table(QuiModel *m, const QuiTheme *t, int p, float lw)
{
    ImGui::TextColored(qui_page_color(t, QUI_COLOR_DIM), "%s",
                       qui_text("  (click to rebind, right-click to clear; yellow = bound more than once)"));
    if (ImGui::BeginTable("psx_key_binds", 3, ImGuiTableFlags_SizingFixedFit)) {
        // Room for the label, two 112 pixel buttons (224) and 22 pixels for the gap between them
        // and the margin.
        for (int c = 0; c < 3; ++c)
            ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, lw + 246);
        for (int r = 0; r < 8; ++r) {
            ImGui::TableNextRow();
            for (int c = 0; c < 3; ++c) {
                ImGui::TableSetColumnIndex(c);
                const int b = kOrder[c * 8 + r];
                ImGui::PushID(b);
                ImGui::AlignTextToFramePadding();
                ImGui::TextUnformatted(qui_text(button_name(m, b)));
                ImGui::SameLine(lw);
                for (int s = 0; s < 2; ++s) {
                    // Both slots of a button can show the same text, so the slot number joins the
                    // button number in the ID.
                    ImGui::PushID(s);
                    if (s == 1)
                        ImGui::SameLine();
                    const char *label = s == 0 ? m->key_labels[p][b] : m->key_labels_alt[p][b];
                    const bool is_bound = bound(label);
                    const bool cap = capturing(m, b, s, false);
                    // An empty result means the key is bound once. Unbound slots are not looked
                    // up, since their shared text would match everywhere.
                    const std::string twins = is_bound ? others_with(m, p, label, b, s) : std::string();
                    // Counts the colours pushed so that the pop matches whichever branch ran. The
                    // order sets the priority: a running capture hides the duplicate warning, and
                    // an empty alternate slot is dimmed last.
                    int colors = 0;
                    if (cap) {
                        ImGui::PushStyleColor(ImGuiCol_Text, qui_page_color(t, QUI_COLOR_ACCENT));
                        ++colors;
                    } else if (!twins.empty()) {
                        ImGui::PushStyleColor(ImGuiCol_Text, qui_page_color(t, QUI_COLOR_WARN));
                        ++colors;
                    } else if (s == 1 && !is_bound) {
                        ImGui::PushStyleColor(ImGuiCol_Text, qui_page_color(t, QUI_COLOR_DIM));
                        ++colors;
                    }
                    const char *text = cap ? "[ press... ]" : is_bound ? label : (s == 1 ? "-" : "(unbound)");
                    if (ImGui::Button(text, ImVec2(112, 0))) {
                        m->map_all_active = false;
                        qui_model_capture_key_slot(m, b, s);
                    }
                    ImGui::PopStyleColor(colors);
                    // Refers to the last item, so it has to stay directly after the button.
                    // Right-clicks are ignored during a capture, because a mouse button may be the
                    // very input being bound. Key 0 clears the slot.
                    if (is_bound && !m->capture_active && ImGui::IsItemClicked(ImGuiMouseButton_Right))
                        qui_binds_set_key_slot(m, p + 1, b, s, 0);
                    // The cell being captured shows no tooltip, as its old binding is about to be
                    // replaced.
                    if (is_bound && !cap && ImGui::IsItemHovered()) {
                        const char *which = s == 0 ? qui_text("Primary") : qui_text("Alternate");
                        if (!twins.empty())
                            qui_tooltip(qui_text("%s bind: %s\nAlso bound to: %s\nClick to rebind (key or mouse "
                                                       "button), right-click to clear"),
                                              which, label, twins.c_str());
                        else
                            qui_tooltip(
                                qui_text("%s bind: %s\nClick to rebind (key or mouse button), right-click to clear"),
                                which, label);
                    }
                    ImGui::PopID();
                }
                ImGui::PopID();
            }
        }
        ImGui::EndTable();
    }
    if (ImGui::Button(qui_text("Map All Bindings")))
        qui_model_capture_map_all(m);
    ImGui::SameLine();
    if (ImGui::Button(qui_text("Reset to Defaults")))
        qui_binds_reset_player(m, p + 1);
    // Profile controls appear just for players that the binding service accepts. The check counts
    // from 1, the two calls inside take the index from 0.
    if (qui_binds_player_valid(m, p + 1)) {
        qui_profile_row(m, t, p);
        qui_profile_load_file(m, p);
    }
    if (m->capture_active && !m->capture_gamepad && !m->capture_shortcut_mode) {
        const int b = m->capture_target;
        ImGui::PushStyleColor(ImGuiCol_Text, qui_page_color(t, QUI_COLOR_WARN));
        // The target is range-checked before it is looked up, because it comes from the model and
        // button_name does not reject negative numbers itself.
        ImGui::Text(qui_text("Map %s to %s (Esc cancels, Backspace unbinds)%s"),
                    m->capture_slot == 1 ? qui_text("an alternate key / mouse button") : qui_text("a key"),
                    b >= 0 && b <= 23 ? qui_text(button_name(m, b)) : "?", map_all_suffix(m));
        ImGui::PopStyleColor();
    }
    qui_profile_status(t);
}

} // namespace

void qui_controller_psx_binds(QuiModel *m, const QuiTheme *t, int p)
{
    // p indexes the model's per-player arrays, so it is checked before the first access.
    if (!m || p < 0 || p > 7)
        return;
    // Source 2 is a gamepad, but it counts only with a device chosen: with an empty GUID the panel
    // falls back to the keyboard table.
    const bool gamepad = m->settings.player_source[p] == 2 && m->settings.pad_guid[p][0];
    ImGui::TextColored(qui_page_color(t, QUI_COLOR_TITLE),
                       gamepad ? "GAMEPAD BINDINGS - PLAYER %d" : "KEYBOARD BINDINGS - PLAYER %d", p + 1);
    const float lw = label_width(m);
    if (gamepad)
        pad_table(m, t, p, lw);
    else
        key_table(m, t, p, lw);
}

void qui_controller_mouse_panel(QuiModel *m, const QuiTheme *t)
{
    if (!m)
        return;
    qui_section_header(qui_text("MOUSE"));
    QuiGameSettings &s = m->settings;
    // ImGui edits this copy, and the change reaches the settings through the model's setter. The
    // copy is taken afresh on each draw, so the slider also follows changes made elsewhere.
    float sensitivity = s.mouse_sensitivity;
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(qui_text("Sensitivity"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(200);
    if (ImGui::SliderFloat("##msens", &sensitivity, 0.01f, 0.5f, "%.2f"))
        qui_model_set_mouse_sensitivity(m, sensitivity);
    // The checkboxes flip these copies and the model flips its own value. The two agree because
    // each copy starts from the model's state on every draw.
    bool invert_x = s.mouse_invert_x != 0, invert_y = s.mouse_invert_y != 0;
    if (ImGui::Checkbox(qui_text("Invert X"), &invert_x))
        qui_model_toggle_mouse_invert_x(m);
    if (ImGui::Checkbox(qui_text("Invert Y"), &invert_y))
        qui_model_toggle_mouse_invert_y(m);
    const char *rows[3] = {"Left click", "Right click", "Middle click"};
    // Without a console there are no buttons to offer, so each row shows "None" as its sole
    // choice.
    const int count = m->console ? m->console->button_count : 0;
    for (int r = 0; r < 3; ++r) {
        ImGui::PushID(r);
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(qui_text(rows[r]));
        ImGui::SameLine(140);
        const int current = s.mouse_buttons[r];
        ImGui::SetNextItemWidth(200);
        // A stored number outside the current console's range is shown as "None" but left as it
        // is: with 8 buttons, a stored 9 reads "None" until the user picks something.
        const char *preview = current < 0 || current >= count ? qui_text("None") : qui_text(button_name(m, current));
        if (qui_combo_begin("##mbtn", preview)) {
            if (ImGui::Selectable(qui_text("None"), current < 0))
                qui_model_set_mouse_button(m, r, -1);
            for (int i = 0; i < count; ++i) {
                ImGui::PushID(i);
                if (ImGui::Selectable(qui_text(button_name(m, i)), current == i))
                    qui_model_set_mouse_button(m, r, i);
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        ImGui::PopID();
    }
}

// Turns a turn rate in rad/s into output units, with the sign reversed. A rate of 1.5 at
// sensitivity 2 gives -384; at sensitivity 4 a rate of 3 already reaches the limit of 1536. The
// meter below relies on this clamp.
float qui_gyro_output(float reading, float sensitivity)
{
    const float out = -(reading * 128.0f * sensitivity);
    return std::clamp(out, -1536.0f, 1536.0f);
}

void qui_controller_motion_panel(QuiModel *m, const QuiTheme *t)
{
    if (!m)
        return;
    qui_section_header(qui_text("MOTION"));
    QuiGameSettings &s = m->settings;
    float sensitivity = s.gyro_sensitivity;
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(qui_text("Gyro sensitivity"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(200);
    if (ImGui::SliderFloat("##gyrosens", &sensitivity, 0.25f, 4.0f, "%.2fx"))
        qui_model_set_gyro_sensitivity(m, sensitivity);
    // Only player 1's pad is examined. The pointer leads into the pad list and is used within this
    // draw, not stored.
    const QuiPadInfo *pad = nullptr;
    if (s.player_source[0] == 2) {
        int count = 0;
        const QuiPadInfo *pads = qui_pad_list(&count);
        // The first pad that matches by open instance or by GUID wins. A zero instance and an
        // empty GUID are ruled out first, or they could match a pad that has none.
        for (int i = 0; pads && i < count && !pad; ++i)
            if ((m->pad_instance[0] && pads[i].instance_id == m->pad_instance[0]) ||
                (s.pad_guid[0][0] && std::strcmp(pads[i].guid, s.pad_guid[0]) == 0))
                pad = &pads[i];
    }
    // Without a valid reading both numbers stay 0, so the meter rests at its centre in the warning
    // colour.
    const bool reading = pad && pad->gyro_valid;
    const float rate = reading ? pad->gyro_rate : 0.0f;
    const float output = reading ? qui_gyro_output(rate, s.gyro_sensitivity) : 0.0f;
    if (pad && reading)
        ImGui::TextUnformatted(pad->name);
    else if (pad)
        ImGui::TextUnformatted(qui_text("Selected controller has no gyro sensor"));
    else
        ImGui::TextUnformatted(qui_text("No gyro controller detected"));
    const float w = std::min(ImGui::GetContentRegionAvail().x, 360.0f), h = 26;
    // The meter is painted through the draw list, which does not move the layout cursor; the Dummy
    // after it claims the space, or the text would land on top.
    const ImVec2 p0 = ImGui::GetCursorScreenPos();
    ImDrawList *dl = ImGui::GetWindowDrawList();
    const float radius = t ? t->corner_radius : 4.0f;
    dl->AddRectFilled(p0, ImVec2(p0.x + w, p0.y + h), t ? ImGui::GetColorU32(qui_theme_vec4(t->control)) : ImGui::GetColorU32(ImGuiCol_FrameBg), radius);
    dl->AddRect(p0, ImVec2(p0.x + w, p0.y + h), qui_page_packed(t, QUI_COLOR_BORDER), radius);
    const float cx = p0.x + w / 2;
    const unsigned dim = qui_page_packed(t, QUI_COLOR_DIM);
    // Tick offsets are fractions of the full width, while half the width stands for 1536. The
    // ticks at 0.2 and 0.4 therefore mark outputs of about 614 and 1229. The centre line is drawn
    // thicker.
    for (float f : {-0.4f, -0.2f, 0.0f, 0.2f, 0.4f})
        dl->AddLine(ImVec2(cx + f * w, p0.y + 2), ImVec2(cx + f * w, p0.y + h - 2), dim, f == 0.0f ? 2.0f : 1.0f);
    // The clamped output keeps the needle inside the frame. At a width of 360, an output of -384
    // is a quarter of the half width, 45 pixels left of the centre.
    const float x = cx + output / 1536.0f * (w / 2);
    const unsigned ink = qui_page_packed(t, reading ? QUI_COLOR_GOOD : QUI_COLOR_WARN);
    // The bar grows from the centre to either side, so min and max put its corners in order for
    // negative outputs too.
    dl->AddRectFilled(ImVec2(std::min(cx, x), p0.y + h / 2 - 4), ImVec2(std::max(cx, x), p0.y + h / 2 + 4), ink);
    dl->AddLine(ImVec2(x, p0.y), ImVec2(x, p0.y + h), ink, 3.0f);
    ImGui::Dummy(ImVec2(w, h));
    ImGui::Text("Output %+.0f / 1536   Sensor %+.2f rad/s", double(output), double(rate));
    ImGui::PushStyleColor(ImGuiCol_Text, qui_page_color(t, QUI_COLOR_DIM));
    qui_text_wrapped(qui_text("A compatible controller motion sensor is used automatically. Mouse drag remains "
                                      "available as a fallback."));
    ImGui::PopStyleColor();
}

void qui_controller_camera_panel(QuiModel *m, const QuiTheme *t)
{
    if (!m)
        return;
    // Has to come before the table, whose rows read m->nes_hotkey_labels.
    qui_binds_nes_hotkey_labels(m);
    qui_section_header(qui_text("3D CAMERA"));
    ImGui::PushStyleColor(ImGuiCol_Text, qui_page_color(t, QUI_COLOR_DIM));
    ImGui::TextWrapped("%s", qui_text("Active while the enabled Voxel mod is running. Right-stick look is the gamepad "
                                      "default; keyboard actions use the numpad."));
    ImGui::PopStyleColor();
    if (ImGui::BeginTable("camera_binds", 3, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp)) {
        ImGui::TableSetupColumn(qui_text("Action"), ImGuiTableColumnFlags_WidthStretch, 1.2f);
        ImGui::TableSetupColumn(qui_text("Keyboard"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
        ImGui::TableSetupColumn(qui_text("Gamepad default"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
        ImGui::TableHeadersRow();
        for (int i = 0; i < 12; ++i) {
            ImGui::PushID(i);
            ImGui::TableNextRow();
            ImGui::TableSetColumnIndex(0);
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(qui_text(kCameraActions[i]));
            ImGui::TableSetColumnIndex(1);
            const bool cap = m->camera_capture_active && m->camera_capture_action == i;
            if (cap)
                ImGui::PushStyleColor(ImGuiCol_Text, qui_page_color(t, QUI_COLOR_ACCENT));
            const char *label = cap ? "[ press a key... ]" : m->nes_hotkey_labels[i];
            char id[48];
            // ImGui hides what follows "##" but includes it in the ID, so a row with an empty
            // label still has a usable button. Rows with equal labels are told apart by the PushID
            // above.
            std::snprintf(id, sizeof id, "%s##cam", label);
            if (ImGui::Button(id))
                qui_model_capture_camera_key(m, i);
            if (cap)
                ImGui::PopStyleColor();
            ImGui::TableSetColumnIndex(2);
            ImGui::TextColored(qui_page_color(t, QUI_COLOR_DIM), "%s", qui_text(kCameraPads[i]));
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    if (ImGui::Button(qui_text("Reset Camera Bindings")))
        qui_binds_nes_reset_hotkeys(m);
    if (m->camera_capture_active) {
        ImGui::PushStyleColor(ImGuiCol_Text, qui_page_color(t, QUI_COLOR_WARN));
        ImGui::TextUnformatted(qui_text("Listening... (Esc cancels, Backspace unbinds)"));
        ImGui::PopStyleColor();
    }
}
