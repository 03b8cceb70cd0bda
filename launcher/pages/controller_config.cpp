// The controller configuration page (launcher page 2): one player's input source and
// deadzone, the binding table with Auto Map and reset, the Zapper options and the host
// shortcut block, each in a bordered panel shown only when it applies.
#include "launcher/launcher.h"
#include "launcher/model/model.h"
#include "launcher/services/services.h"
#include "launcher/input/input.h"
#include "launcher/pages/controller_pages.h"
#include "launcher/pages/input_pages.h"
#include "launcher/pages/page_style.h"
#include "launcher/shell/shell.h"

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Counts the captures already started, so while a capture runs it is also the one-based number
// shown in the prompt. It lives outside the functions because the sequence spans many frames.
int auto_map_step = -1;   // -1: Auto Map is off
// A step is taken only while this player's page is drawn. Showing another player's page pauses the
// sequence without losing the step.
int auto_map_player = -1; // the player the sequence was started for

// Answers false when no console or no id is set, so callers need no null test of their own.
bool id_is(const QuiModel *m, const char *id)
{
    return m->console && m->console->id && std::strcmp(m->console->id, id) == 0;
}

int clampi(int v, int lo, int hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

// Both selection callbacks must be set. A table with just one of them counts as absent, and the
// page then draws the panels of this file.
bool host_table_present()
{
    return qui_host_controller_ops && qui_host_controller_ops->get_selection && qui_host_controller_ops->set_selection;
}

// The N64 and PlayStation rows of a gamepad player's device record: save (N64), rename
// and forget.
void gamepad_device_rows(QuiModel *m, const QuiTheme *t, int p, bool n64)
{
    // Static because the popup stays open over many frames. The one buffer serves all players, and
    // it is refilled each time the rename button is pressed.
    static char rename_text[64];
    static double saved_until = 0;
    const QuiGameSettings &s = m->settings;
    // The device actions need a gamepad source (2) and a non-empty GUID. Without both, the whole
    // row is greyed out.
    const bool usable = s.player_source[p] == 2 && s.pad_guid[p][0];
    ImGui::BeginDisabled(!usable);
    if (n64) {
        if (ImGui::Button(qui_text("Save Profile"))) {
            // Players count from 0 here, while the qui_binds functions take a number from 1, hence
            // p + 1 in these calls.
            qui_binds_n64_save_device(m, p + 1);
            saved_until = ImGui::GetTime() + 2.5;
        }
        ImGui::SameLine();
    }
    if (ImGui::Button(qui_text("Rename Gamepad"))) {
        // Copies the present name at the click, so editing starts from it. Names longer than 63
        // characters are cut to fit the buffer.
        std::snprintf(rename_text, sizeof rename_text, "%s", m->device_names[p]);
        ImGui::OpenPopup("Rename Gamepad");
    }
    // Starts the button 130 pixels left of the right content edge. The lower bound of 0 makes
    // SameLine place it right after the previous item when the window is too narrow.
    ImGui::SameLine(std::max(ImGui::GetWindowContentRegionMax().x - 130.0f, 0.0f));
    if (ImGui::Button(qui_text("Delete Gamepad"))) {
        if (n64)
            qui_binds_n64_forget_device(m, p + 1);
        else
            qui_binds_psx_forget_device(m, p + 1);
    }
    // IsItemHovered asks about the last item drawn, so this test has to stay directly behind the
    // delete button.
    if (n64 && usable && ImGui::IsItemHovered())
        qui_tooltip("%s", qui_text("Forget this controller's saved mapping, name and deadzone."));
    // The disabled scope ends before the message and the popup, so neither is greyed out along
    // with the row.
    ImGui::EndDisabled();
    if (n64 && ImGui::GetTime() < saved_until) {
        qui_redraw_until(saved_until);
        ImGui::PushStyleColor(ImGuiCol_Text, qui_page_color(t, QUI_COLOR_TITLE));
        ImGui::TextUnformatted(qui_text("Input Profile Saved!"));
        ImGui::PopStyleColor();
    }
    if (ImGui::IsPopupOpen("Rename Gamepad"))
        ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    // The title doubles as the popup's ID and must match the one given to OpenPopup, at the same
    // level of the ID stack.
    if (ImGui::BeginPopupModal("Rename Gamepad", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        ImGui::TextUnformatted(qui_text("Display name for this gamepad:"));
        ImGui::SetNextItemWidth(320);
        const bool enter = ImGui::InputText(n64 ? "##n64_rename_pad" : "##rename_pad", rename_text, sizeof rename_text,
                                            ImGuiInputTextFlags_EnterReturnsTrue);
        if (ImGui::Button(qui_text("Cancel"), ImVec2(120, 0)))
            ImGui::CloseCurrentPopup();
        ImGui::SameLine();
        ImGui::BeginDisabled(rename_text[0] == '\0');
        const bool ok = ImGui::Button(qui_text("OK"), ImVec2(120, 0));
        ImGui::EndDisabled();
        // Enter bypasses the greyed-out OK button, so the empty name is tested again here. Enter
        // on an empty field leaves the popup open.
        if ((ok || enter) && rename_text[0]) {
            if (n64)
                qui_binds_n64_rename_device(m, p + 1, rename_text);
            else
                qui_binds_psx_rename_device(m, p + 1, rename_text);
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
}

// Draws the source panel from top to bottom: the pad type if the console offers a choice, the
// input source, the device record actions of SNES, N64 or PlayStation, and the deadzone slider.
// Changes go through model and binding calls, and the settings are only read here.
void source_panel(QuiModel *m, const QuiTheme *t, int p)
{
    qui_panel_begin("cfg_src", ImGui::GetContentRegionAvail().x);
    ImGui::PushStyleColor(ImGuiCol_Text, qui_page_color(t, QUI_COLOR_TITLE));
    ImGui::Text("%s %d", qui_text("CONTROLLER - PLAYER"), p + 1);
    ImGui::PopStyleColor();

    // Measured from one label but used as the control column of the type, source and deadzone
    // rows, which keeps their controls aligned.
    const float label_w = ImGui::CalcTextSize(qui_text("Input source")).x + 12.0f;
    // What the port holds: a pad type, or a device driven by the mouse.
    if (qui_model_has_ps1_mouse(m) || qui_model_has_guncon(m)) {
        ImGui::AlignTextToFramePadding();
        ImGui::PushStyleColor(ImGuiCol_Text, qui_page_color(t, QUI_COLOR_DIM));
        ImGui::TextUnformatted(qui_text("Type"));
        ImGui::PopStyleColor();
        ImGui::SameLine(label_w);
        qui_pad_type_combo(m, p, 200);
    }
    ImGui::AlignTextToFramePadding();
    ImGui::PushStyleColor(ImGuiCol_Text, qui_page_color(t, QUI_COLOR_DIM));
    ImGui::TextUnformatted(qui_text("Input source"));
    ImGui::PopStyleColor();
    ImGui::SameLine(label_w);
    ImGui::SetNextItemWidth(200);
    const char *preview = (p == 0 && host_table_present()) ? qui_host_controller_label()
                                                           : qui_text(qui_model_player_source_label(m, p));
    if (qui_combo_begin("##csrc", preview)) {
        qui_source_list(m, p);
        ImGui::EndCombo();
    }

    const QuiGameSettings &s = m->settings;
    // The SNES row has its own button texts, tooltips and popup title, so it is drawn here and not
    // by gamepad_device_rows.
    if (id_is(m, "snes")) {
        bool usable = s.player_source[p] == 2 && s.pad_guid[p][0];
        ImGui::BeginDisabled(!usable);
        if (ImGui::Button(qui_text("Save Profile")))
            qui_binds_snes_save_device(m, p + 1);
        if (usable && ImGui::IsItemHovered())
            qui_tooltip("%s", qui_text("Store this controller's mapping, name and deadzone so it comes back next "
                                             "time it is selected"));
        ImGui::SameLine();
        // Kept between frames while the popup is open, and shared by all players like the buffer
        // in gamepad_device_rows.
        static char rename_text[64];
        if (ImGui::Button(qui_text("Rename"))) {
            std::snprintf(rename_text, sizeof rename_text, "%s", m->device_names[p]);
            ImGui::OpenPopup("Rename Controller");
        }
        ImGui::SameLine(std::max(ImGui::GetWindowContentRegionMax().x - 130.0f, 0.0f));
        if (ImGui::Button(qui_text("Delete Profile")))
            qui_binds_snes_forget_device(m, p + 1);
        if (usable && ImGui::IsItemHovered())
            qui_tooltip("%s", qui_text("Forget this controller's saved profile. The mapping in use is not changed."));
        ImGui::EndDisabled();
        if (ImGui::IsPopupOpen("Rename Controller"))
            ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
        if (ImGui::BeginPopupModal("Rename Controller", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
            ImGui::TextUnformatted(qui_text("Display name for this controller:"));
            ImGui::SetNextItemWidth(320);
            bool enter = ImGui::InputText("##snes_rename_pad", rename_text, sizeof rename_text,
                                          ImGuiInputTextFlags_EnterReturnsTrue);
            if (ImGui::Button(qui_text("Cancel"), ImVec2(120, 0)))
                ImGui::CloseCurrentPopup();
            ImGui::SameLine();
            ImGui::BeginDisabled(rename_text[0] == '\0');
            bool ok = ImGui::Button(qui_text("OK"), ImVec2(120, 0));
            ImGui::EndDisabled();
            // The same rule as in the other rename popup: an empty name is refused for both OK and
            // Enter.
            if ((ok || enter) && rename_text[0]) {
                qui_binds_snes_rename_device(m, p + 1, rename_text);
                ImGui::CloseCurrentPopup();
            }
            ImGui::EndPopup();
        }
    }

    if (id_is(m, "n64") || id_is(m, "psx"))
        gamepad_device_rows(m, t, p, id_is(m, "n64"));

    ImGui::AlignTextToFramePadding();
    ImGui::PushStyleColor(ImGuiCol_Text, qui_page_color(t, QUI_COLOR_DIM));
    ImGui::TextUnformatted(qui_text("Deadzone"));
    ImGui::PopStyleColor();
    ImGui::SameLine(label_w);
    ImGui::SetNextItemWidth(240);
    int stored = s.pad_deadzone[p];
    // The range follows the stored value, so a large one is not cut down: 30 gives a slider from 0
    // to 50, 60 one from 0 to 100. Once the value is dragged to 50 or below, the next frame shows
    // the short range again.
    int top = stored > 50 ? 100 : 50;
    // Clamps a copy for display. A stored 120 shows as 100, but the setting itself is not written
    // until the slider is moved.
    int dz = clampi(stored, 0, top);
    if (ImGui::SliderInt("##dz", &dz, 0, top, "%d%%", ImGuiSliderFlags_AlwaysClamp))
        qui_model_set_player_deadzone(m, p, dz);
    qui_panel_end(t);
}

// The text of one binding cell.
void key_text(const QuiModel *m, int p, int button, int slot, bool host, char *out, size_t size)
{
    // Host bindings hold one key code per button, so the slot plays no part and the name is made
    // from the code.
    if (host) {
        qui_binds_key_name(m->settings.key_codes[p][button], out, size);
        return;
    }
    // Slot 0 is the primary label and any other slot the alternate one. An empty label is shown as
    // "(unbound)", so the cell keeps a visible text.
    const char *label = slot == 0 ? m->key_labels[p][button] : m->key_labels_alt[p][button];
    std::snprintf(out, size, "%s", label[0] ? label : "(unbound)");
}

// The gamepad counterpart of key_text, with the same split between host codes and stored labels.
void pad_text(const QuiModel *m, int p, int button, int slot, bool host, char *out, size_t size)
{
    if (host) {
        qui_pad_binding_label(m->settings.pad_codes[p][button], out, size);
        return;
    }
    // Alternate labels are read only for buttons 0 to 9. Slot 1 of button 12 therefore gives an
    // empty label and shows "(unbound)".
    const char *label = slot == 0 ? m->pad_labels[p][button] : (button < 10 ? m->pad_labels_extra[0][button] : "");
    std::snprintf(out, size, "%s", label[0] ? label : "(unbound)");
}

// Tells whether the running capture belongs to this very cell: button, slot and device kind must
// all match. Shortcut captures are left out, since their target is not one of these cells.
bool captured(const QuiModel *m, int button, int slot, bool gamepad)
{
    return m->capture_active && !m->capture_shortcut_mode && m->capture_target == button && m->capture_slot == slot &&
           m->capture_gamepad == gamepad;
}

// Draws the binding table for one player and then runs Auto Map, in that order within a frame. A
// click on a cell only starts a capture in the model; later frames recognise it through captured()
// and change the text of the cell.
void binds_panel(QuiModel *m, const QuiTheme *t, int p)
{
    qui_panel_begin("cfg_binds", ImGui::GetContentRegionAvail().x);
    if (id_is(m, "ps2"))
        qui_text_wrapped(qui_text("Escape opens settings. While rebinding, Escape cancels and Backspace clears "
                                          "the binding."));
    // Comes before any label is read, so the cells below show the state it leaves in the model.
    qui_binds_refresh(m);
    const bool host = m->host_shortcuts;
    const bool shared = m->console && m->console->shared_bindings;
    // Never below 1: a missing console or a slot count of 0 still gives one key cell per button.
    // Host bindings have exactly one.
    const int key_slots = host ? 1 : std::max(1, m->console ? m->console->key_slots : 1);
    const bool input_title = host || shared;
    // Gamepad cells appear only with host or shared bindings. Otherwise the table shows keyboard
    // bindings even when the player's source is a gamepad.
    const bool gamepad = input_title && m->settings.player_source[p] == 2;
    const char *suffix = gamepad ? qui_text(" on the controller") : "";

    ImGui::PushStyleColor(ImGuiCol_Text, qui_page_color(t, QUI_COLOR_TITLE));
    ImGui::Text(input_title ? "INPUT BINDINGS - PLAYER %d" : "KEYBOARD BINDINGS - PLAYER %d", p + 1);
    ImGui::PopStyleColor();

    const int n = qui_model_player_button_count(m, p);
    float label_w = 70.0f;
    // Widens the label column to the longest button name plus a 20 pixel gap, with 70 pixels as
    // the minimum.
    for (int i = 0; i < n; ++i)
        label_w = std::max(label_w, ImGui::CalcTextSize(qui_model_button_name(m, i)).x + 20.0f);
    const int pad_slots = (id_is(m, "gba") && gamepad && !host) ? 2 : 1;
    const bool two = gamepad ? pad_slots == 2 : key_slots >= 2;
    const float button_w = two ? 118.0f : 160.0f;
    // Adds up what a cell draws: the label, the buttons, the 6 pixel gap between two of them and
    // 16 pixels of margin. With a 70 pixel label that is 328 for two buttons and 246 for one.
    // Changing a button width or the gap below means changing it here too.
    const float cell_w = (two ? label_w + 118 + 6 + 118 : label_w + 160) + 16;

    int columns, rows;
    const int *grid = nullptr;
    // The console's own layout is used only if its columns times rows equal the button count, for
    // example 2 by 4 for 8 buttons. Otherwise the buttons flow in index order.
    if (m->console && m->console->binding_grid &&
        m->console->binding_grid_columns * m->console->binding_grid_rows == n && n > 0) {
        grid = m->console->binding_grid;
        columns = m->console->binding_grid_columns;
        rows = m->console->binding_grid_rows;
    } else {
        // Fits as many columns as the width allows, from 1 to 4; at least 1 also keeps the
        // division below valid. With 800 pixels and cells of 246 there are 3 columns, and 8
        // buttons then need (8 + 2) / 3 = 3 rows.
        columns = clampi(int(ImGui::GetContentRegionAvail().x / cell_w), 1, 4);
        rows = (n + columns - 1) / columns;
    }

    if (n > 0 && ImGui::BeginTable("binds", columns, ImGuiTableFlags_SizingFixedFit)) {
        for (int c = 0; c < columns; ++c)
            ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, cell_w);
        for (int r = 0; r < rows; ++r) {
            ImGui::TableNextRow();
            for (int c = 0; c < columns; ++c) {
                ImGui::TableSetColumnIndex(c);
                // The grid is stored column by column: with 4 rows, row 1 of column 2 is entry 1 +
                // 4 * 2 = 9. Without a grid the numbering runs along the rows: with 3 columns the
                // same place is button 5.
                int button = grid ? grid[r + rows * c] : r * columns + c;
                // Leaves the cell blank for a grid entry that names no button of this player, and
                // for the unused places at the end of the last row.
                if (button < 0 || button >= n || (!grid && r * columns + c >= n))
                    continue;
                // ImGui derives a button's ID from its text, and several cells can read
                // "(unbound)". The button number, and the slot where there are two, keep them
                // apart.
                ImGui::PushID(button);
                ImGui::AlignTextToFramePadding();
                ImGui::PushStyleColor(ImGuiCol_Text, qui_page_color(t, QUI_COLOR_DIM));
                ImGui::TextUnformatted(qui_model_button_name(m, button));
                ImGui::PopStyleColor();
                ImGui::SameLine(label_w);
                char text[96];
                if (gamepad) {
                    for (int slot = 0; slot < pad_slots; ++slot) {
                        if (slot)
                            ImGui::SameLine(0, 6);
                        ImGui::PushID(slot);
                        // Taken once before the button is drawn. The click can start a capture and
                        // change the answer, and the colour push and pop must see the same value.
                        bool now = captured(m, button, slot, true);
                        if (now)
                            ImGui::PushStyleColor(ImGuiCol_Text, qui_page_color(t, QUI_COLOR_ACCENT));
                        pad_text(m, p, button, slot, host, text, sizeof text);
                        if (ImGui::Button(now ? qui_text("[ press a button... ]") : text, ImVec2(button_w, 0))) {
                            qui_model_capture_pad(m, button);
                            // The capture call takes no slot, so the slot is stored separately;
                            // captured() compares it to find the right cell.
                            m->capture_slot = slot;
                        }
                        if (now)
                            ImGui::PopStyleColor();
                        if (pad_slots == 2 && ImGui::IsItemHovered())
                            qui_tooltip("%s binding. Both inputs can be used independently.",
                                              slot == 0 ? "Primary" : "Alternate");
                        ImGui::PopID();
                    }
                } else if (key_slots >= 2) {
                    // Draws two cells even if the console reports more slots, which matches the
                    // cell width worked out above.
                    for (int slot = 0; slot < 2; ++slot) {
                        if (slot)
                            ImGui::SameLine(0, 6);
                        ImGui::PushID(slot);
                        bool now = captured(m, button, slot, false);
                        key_text(m, p, button, slot, host, text, sizeof text);
                        if (ImGui::Button(now ? qui_text("[ press a key... ]") : text, ImVec2(button_w, 0)))
                            qui_model_capture_key_slot(m, button, slot);
                        ImGui::PopID();
                    }
                } else {
                    bool now = captured(m, button, 0, false);
                    key_text(m, p, button, 0, host, text, sizeof text);
                    // The prompt mentions clicking only when mouse buttons can be bound too. The
                    // two-slot cells have no such variant.
                    const char *listening = m->mouse_button_binding ? qui_text("Press key or click")
                                                                    : qui_text("[ press a key... ]");
                    if (ImGui::Button(now ? listening : text, ImVec2(button_w, 0)))
                        qui_model_capture_key(m, button);
                }
                ImGui::PopID();
            }
        }
        ImGui::EndTable();
    }

    // Auto Map: one button after the other, in grid order when the grid is used.
    const bool running = auto_map_step >= 0 && auto_map_player == p;
    const int pad_id = qui_pad_current_player(m) - 1;
    // A gamepad must be fully released before the next capture starts, or the button still held
    // from the last step could be taken for the next one. Keyboard mapping does not wait.
    const bool pad_idle = !gamepad || qui_pad_all_released(pad_id);
    if (running) {
        // Handles Escape only between captures, such as while waiting for a release. It ends the
        // whole sequence.
        if (!m->capture_active && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) {
            auto_map_step = -1;
        } else if (!m->capture_active && pad_idle) {
            // The step reaches n when the last capture has started, so the sequence ends on the
            // first idle frame after that one. With no buttons it ends at once.
            if (auto_map_step >= n) {
                auto_map_step = -1;
            } else {
                int k = auto_map_step;
                // Walks down each column before moving to the next. With 4 rows, step 5 is row 1
                // of column 1, which is entry 1 + 4 * 1 = 5.
                int button = grid ? grid[(k % rows) + rows * (k / rows)] : k;
                if (gamepad)
                    qui_model_capture_pad(m, button);
                else
                    qui_model_capture_key(m, button);
                // Advances as soon as the capture starts, not when it ends. The capture_active
                // test above then holds the next step back until this one is over.
                ++auto_map_step;
            }
        }
    }
    // Worked out again because the block above may just have ended the sequence, and the button
    // must offer the right action.
    const bool active = auto_map_step >= 0 && auto_map_player == p;
    if (ImGui::Button(active ? qui_text("Cancel Auto Map") : qui_text("Auto Map All"))) {
        if (active) {
            auto_map_step = -1;
            // Clearing the step alone would leave the current capture listening, so that is
            // cancelled as well.
            qui_model_capture_cancel(m);
        } else {
            // Only sets up the sequence. The first capture starts on the next frame, since the
            // block that advances it has already run in this one.
            auto_map_step = 0;
            auto_map_player = p;
        }
    }
    ImGui::SameLine();
    if (ImGui::Button(qui_text("Reset to Defaults"))) {
        if (host)
            qui_model_reset_player_bindings(m, p);
        else
            qui_binds_reset_player(m, p + 1);
    }
    // The profile row belongs to keyboard bindings, so it is hidden for gamepad cells. The same
    // flag decides about the status line at the end of the panel.
    const bool profiles = !gamepad && qui_binds_player_valid(m, p + 1);
    if (profiles) {
        qui_profile_row(m, t, p);
        qui_profile_load_file(m, p);
    }

    // At most one message is shown. The Auto Map prompt comes first, then the request to release
    // the controller, then the general listening text for a single capture.
    if (active && m->capture_active) {
        ImGui::PushStyleColor(ImGuiCol_Text, qui_page_color(t, QUI_COLOR_ACCENT));
        ImGui::Text("Auto Map %d/%d - press %s%s", auto_map_step, n, qui_model_button_name(m, m->capture_target), suffix);
        ImGui::PopStyleColor();
    } else if (active && gamepad && !pad_idle) {
        ImGui::PushStyleColor(ImGuiCol_Text, qui_page_color(t, QUI_COLOR_WARN));
        ImGui::TextUnformatted(qui_text("Auto Map - release the controller to continue"));
        ImGui::PopStyleColor();
    } else if (m->capture_active && !m->capture_shortcut_mode) {
        ImGui::PushStyleColor(ImGuiCol_Text, qui_page_color(t, QUI_COLOR_WARN));
        ImGui::TextUnformatted(qui_text("Listening... (Esc cancels, Backspace unbinds)"));
        ImGui::PopStyleColor();
    }
    if (profiles)
        qui_profile_status(t);
    qui_panel_end(t);
}

// Looks for the first mod feature that is both enabled and has camera controls. No provider, or
// one lacking either callback, counts as no such feature.
bool camera_feature(const QuiModel *m)
{
    const QuarnModProvider *mods = m->mods;
    if (!mods || !mods->feature_count || !mods->feature_info)
        return false;
    const int count = mods->feature_count(mods->context);
    for (int i = 0; i < count; ++i) {
        // Zeroed for each feature, so nothing carries over from the one before.
        ModFeatureInfo f{};
        if (mods->feature_info(mods->context, i, &f) && f.enabled && f.camera_controls)
            return true;
    }
    return false;
}

// Each panel has its own condition, and several can appear together. The pak panel depends on the
// player's slot, the mouse panel on input source 1, and the motion and camera panels are kept to
// the first player.
void accessory_panels(QuiModel *m, const QuiTheme *t, int p)
{
    if (p < qui_model_pak_slot_count(m)) {
        qui_panel_begin("cfg_pak", ImGui::GetContentRegionAvail().x);
        qui_section_header(qui_text("CONTROLLER PAK"));
        qui_pak_kind_combo(m, p, ImGui::GetContentRegionAvail().x);
        const QuiPakKind *kind = qui_pak_kind_entry(qui_model_pak_kind(m, p));
        // A pak kind may have no settings of its own; then the panel holds just the kind selector.
        if (kind->panel) {
            ImGui::Dummy(ImVec2(0, 8));
            kind->panel(m, t, p);
        }
        qui_panel_end(t);
    }
    if (m->has_keyboard_mouse && m->settings.player_source[p] == 1) {
        qui_panel_begin("cfg_mouse", ImGui::GetContentRegionAvail().x);
        qui_controller_mouse_panel(m, t);
        qui_panel_end(t);
    }
    if (p == 0 && m->has_gyro) {
        qui_panel_begin("cfg_motion", ImGui::GetContentRegionAvail().x);
        qui_controller_motion_panel(m, t);
        qui_panel_end(t);
    }
    if (p == 0 && camera_feature(m)) {
        qui_panel_begin("cfg_camera", ImGui::GetContentRegionAvail().x);
        qui_controller_camera_panel(m, t);
        qui_panel_end(t);
    }
}

void zapper_panel(QuiModel *m, const QuiTheme *t)
{
    qui_panel_begin("cfg_zapper", ImGui::GetContentRegionAvail().x);
    ImGui::PushStyleColor(ImGuiCol_Text, qui_page_color(t, QUI_COLOR_ACCENT));
    ImGui::TextUnformatted(qui_text("ZAPPER (LIGHT GUN)"));
    ImGui::PopStyleColor();
    ImGui::PushStyleColor(ImGuiCol_Text, qui_page_color(t, QUI_COLOR_DIM));
    ImGui::TextUnformatted(qui_text("The mouse is the Zapper: move to aim, left-click to fire."));
    ImGui::PopStyleColor();
    ImGui::Dummy(ImVec2(0, 4));
    // The checkbox flips this local copy. The model is changed only through the toggle call, which
    // runs when a click is reported.
    bool mouse = m->zapper_mouse;
    if (ImGui::Checkbox(qui_text("Mouse acts as the Zapper"), &mouse))
        qui_model_toggle_zapper_mouse(m);
    bool crosshair = m->zapper_crosshair;
    if (ImGui::Checkbox(qui_text("Show crosshair (hides the OS cursor)"), &crosshair))
        qui_model_toggle_zapper_crosshair(m);
    qui_panel_end(t);
}

} // namespace

// Draws the panels in a fixed order, source and accessories first. The early returns below cut the
// page short, so a panel added at the end will not show for every console.
void qui_page_controller_config(QuiModel *m, const QuiTheme *t)
{
    if (!m)
        return;
    // With a host table the whole page is handed over, and none of the panels below are drawn.
    if (host_table_present()) {
        qui_page_host_controller(m);
        return;
    }
    // The player number indexes the per-player arrays, so it is brought into 0 to 7 first; a value
    // of 9 shows player 7.
    const int p = clampi(m->current_player, 0, 7);
    // Runs before the source panel, whose rename popup copies the device name. It is asked for
    // only while a gamepad is chosen and its name is still empty.
    if (id_is(m, "psx") && m->settings.player_source[p] == 2 && m->settings.pad_guid[p][0] && !m->device_names[p][0])
        qui_binds_psx_fill_device_names(m);
    source_panel(m, t, p);
    accessory_panels(m, t, p);
    // The minimal page ends after the source and accessory panels, without bindings, Zapper or
    // shortcuts.
    if (m->controller_page_minimal)
        return;
    const bool shared = m->console && m->console->shared_bindings;
    // Returning here also leaves out the Zapper and shortcut panels, not just the binding table.
    if (id_is(m, "ps2") && !shared && m->settings.player_source[p] == 2)
        return;
    // These consoles use a separate binding view that needs a panel around it. binds_panel opens
    // its own, so it is called bare.
    if (id_is(m, "psx") || (id_is(m, "ps2") && shared)) {
        qui_panel_begin("cfg_binds", ImGui::GetContentRegionAvail().x);
        qui_controller_psx_binds(m, t, p);
        qui_panel_end(t);
    } else {
        binds_panel(m, t, p);
    }
    if (m->has_zapper)
        zapper_panel(m, t);
    if (m->shortcut_count > 0 && m->shortcut_names) {
        qui_panel_begin("cfg_assist_binds", ImGui::GetContentRegionAvail().x);
        qui_page_assist_shortcuts(m, t);
        qui_panel_end(t);
    }
}

// A key or button that another binding holds: swap, move or keep.
void qui_binding_conflict_modal(QuiModel *m)
{
    // ImGui shows only the part before "##", but the whole string makes up the ID. All three popup
    // calls have to use the same one.
    const char *name = "Binding already in use##bind_conflict";
    // The popup is opened by the model's state and not by a click. The second test keeps it from
    // being opened again on every frame.
    if (m->bind_conflict.active && !ImGui::IsPopupOpen(name))
        ImGui::OpenPopup(name);
    const ImGuiViewport *vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    if (!ImGui::BeginPopupModal(name, nullptr, ImGuiWindowFlags_AlwaysAutoResize))
        return;
    // The conflict can end while the popup is still open. It then closes without an answer, and
    // EndPopup is still due because BeginPopupModal succeeded.
    if (!m->bind_conflict.active) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    char text[512];
    qui_model_bind_conflict_text(m, text, sizeof text);
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 460);
    qui_text_wrapped(text);
    ImGui::PopTextWrapPos();
    ImGui::Spacing();
    // -1 means nothing was chosen in this frame. Cancel is 0 and a real answer, which is why the
    // test below is >= 0 and not a plain truth test.
    int answer = -1;
    if (ImGui::Button(qui_text("Swap"), ImVec2(120, 32)))
        answer = 1;
    ImGui::SameLine();
    if (ImGui::Button(qui_text("Move here"), ImVec2(120, 32)))
        answer = 2;
    ImGui::SameLine();
    // Escape counts as Cancel only while this popup has the focus, so a key press meant for
    // another window does not answer it.
    if (ImGui::Button(qui_text("Cancel"), ImVec2(120, 32)) ||
        (ImGui::IsWindowFocused() && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))))
        answer = 0;
    if (answer >= 0) {
        // Cancel is passed on as well, so the model hears of each choice made here, and not only
        // of swap and move.
        qui_model_bind_conflict_resolve(m, answer);
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}
