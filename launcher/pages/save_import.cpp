// Bringing an existing save into the game: the native-save row under a game
// image entry with its "Import save?" modal, and the battery-save section with
// the password row. The copying, checks and preview jobs are the model's.
#include "launcher/pages/content_pages.h"

#include "launcher/services/jobs.h"
#include "launcher/shell/file_request.h"
#include "launcher/shell/launch_job.h"
#include "launcher/shell/shell.h"
#include "launcher/launcher.h"
#include "launcher/model/model.h"
#include "launcher/services/services.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

// Draws the widgets that pick a save file, ask for confirmation and edit a password, and passes
// the choices to the model. A native save goes through three steps: the row opens a file request,
// its callback hands the path to the model, and once the model sets save_import_review the modal
// opens and confirms or cancels. The battery section works without the modal, sending its chosen
// file straight to the model. The two globals here hold a password edit between frames. File
// callbacks keep the raw model pointer, so the model must outlive a pending request.
bool qui_password_editing = false;
// A working copy apart from the model's text, so Cancel can drop the typing. It holds 127 bytes
// and the terminator.
char qui_password_edit[128] = "";

namespace {

ImVec4 col(const QuiColor &c) { return qui_theme_vec4(c); }

// The struct is zeroed first, so a field the model leaves unset reads as an empty string, a null
// pointer or 0. Callers still test the result before they use it.
bool fetch_save(const QuiModel *m, int i, QuiNativeSaveInfo *out)
{
    std::memset(out, 0, sizeof *out);
    return qui_model_native_save_info(m, i, out);
}

// Either job pointer may be null, which counts as not busy.
bool jobs_busy()
{
    return (qui_active_launch_job && qui_active_launch_job->busy) || (qui_active_save_job && qui_active_save_job->busy);
}

} // namespace

// Builds the request from the model's description of entry i, then sends it to the built-in
// browser or to the general file request. It does nothing while a launch or save job is busy.
void qui_pick_native_save(QuiModel *m, int i, bool built_in)
{
    QuiNativeSaveInfo info;
    if (!m || jobs_busy() || !fetch_save(m, i, &info))
        return;
    QuiFileRequest r;
    r.kind = QUI_FILE_OPEN;
    r.title = "Choose a native save";
    // The pattern array and its single entries may be null; the loop condition covers the first
    // case and the test inside it the second.
    for (int k = 0; info.patterns && k < info.pattern_count; ++k)
        if (info.patterns[k])
            r.patterns.push_back(info.patterns[k]);
    r.filter_label = info.filter_label ? info.filter_label : "";
    r.start_path = info.path;
    // The job test is repeated because a job may have started while the user was choosing. The
    // index and pointer are captured by value, since this function may have returned by then.
    r.on_path = [m, i](const char *p) {
        if (p && !jobs_busy())
            qui_model_save_import_set_source(m, i, p);
    };
    if (built_in)
        qui_browser_open(m, std::move(r));
    else
        qui_file_request_run(m, std::move(r));
}

// Returns false and draws nothing when the model has no native-save info for entry i. The info is
// read once at the top, so a change made by a button below shows on the next frame.
bool qui_native_save_row(QuiModel *m, const QuiTheme *t, int i, float W)
{
    QuiNativeSaveInfo info;
    if (!m || !t || !fetch_save(m, i, &info))
        return false;
    // Taken before anything is drawn, because the scroll request at the end needs the row's top
    // after the cursor has moved on.
    const float row_top = ImGui::GetCursorScreenPos().y;
    ImGui::PushID("native_save_import");
    ImGui::Separator();
    const ImVec4 name_color = info.state == 1 ? col(t->warn) : info.state == 3 ? col(t->good) : col(t->text_muted);
    ImGui::TextColored(name_color, "%s", info.path[0] ? qui_path_file_name(info.path) : qui_text("No file selected"));
    if (info.path[0] && ImGui::IsItemHovered())
        qui_tooltip("%s", info.path);
    ImGui::Dummy(ImVec2(0, 10));
    // Kept in a const so that EndDisabled matches BeginDisabled even if a click in between changes
    // the model. The same goes for no_source below, which nests a second disabled range around
    // Clear.
    const bool locked = m->game_running || m->job_running || m->save_import_state != 0;
    if (locked)
        ImGui::BeginDisabled();
    // 78 is the 70 wide Clear button and the gap of 8. At a W of 300 this button is 222 wide, and
    // 222 + 8 + 70 fills the row; it does not shrink below 80.
    if (ImGui::Button(qui_text("Choose Save"), ImVec2(std::max(W - 78, 80.0f), 34)))
        qui_pick_native_save(m, i, false);
    ImGui::SameLine(0, 8);
    const bool no_source = !info.path[0];
    if (no_source)
        ImGui::BeginDisabled();
    if (ImGui::Button(qui_text("Clear"), ImVec2(70, 34)))
        qui_model_save_import_set_source(m, i, "");
    if (no_source)
        ImGui::EndDisabled();
    if (qui_desktop_picker_missing && ImGui::Button(qui_text("Browse (built-in)"), ImVec2(W, 28)))
        qui_pick_native_save(m, i, true);
    if (locked)
        ImGui::EndDisabled();
    if (info.state == 1 && info.message[0])
        qui_content_wrapped(info.message, col(t->warn), W);
    // save_message wins over save_import_error. The text appears in the row of the image it
    // belongs to, and is left out when it equals info.message, which state 1 has already drawn.
    const char *status = m->save_message[0] ? m->save_message : m->save_import_error;
    if (status[0] && i == m->save_import_image && std::strcmp(status, info.message) != 0)
        qui_content_wrapped(status, col(t->warn), W);
    // A one-shot request: it waits until no job is busy and the import state is back to 0, then is
    // cleared so that the user can scroll freely afterwards.
    if (m->save_import_scroll != 0 && i == m->save_import_image && !jobs_busy() && m->save_import_state == 0) {
        qui_content_scroll_to_top(row_top);
        m->save_import_scroll = 0;
    }
    ImGui::PopID();
    return true;
}

// The review flag opens this popup, not a click in it. Leaving by Cancel, by confirming or because
// the data is gone goes through qui_model_save_import_cancel before the popup closes.
void qui_save_import_modal(QuiModel *m, const QuiTheme *t)
{
    if (!m || !t)
        return;
    const char *name = "Import save?";
    if (m->save_import_review && !ImGui::IsPopupOpen(name)) {
        ImGui::OpenPopup(name);
        // Position and size apply to the next window begun, so they must be set before
        // BeginPopupModal. The 0.5 pivot centres the window, and height 0 leaves the height to its
        // content.
        const ImGuiViewport *vp = ImGui::GetMainViewport();
        ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
        ImGui::SetNextWindowSize(ImVec2(430, 0), ImGuiCond_Always);
    }
    if (!ImGui::BeginPopupModal(name, nullptr, ImGuiWindowFlags_AlwaysAutoResize))
        return;
    const int entry = m->save_import_image;
    QuiGameImageEntry image{};
    QuiNativeSaveInfo info;
    // The review or its entry can vanish while the popup is open. EndPopup is still needed on this
    // path because BeginPopupModal returned true.
    if (!m->save_import_review || !qui_model_game_image_get(m, entry, &image) || !fetch_save(m, entry, &info)) {
        qui_model_save_import_cancel(m);
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    // The table is indexed from 0 to 7; an entry outside that range reads as slot 0 instead of
    // reading past the array.
    const int chosen = entry >= 0 && entry < 8 ? m->save_import_slot_by_image[entry] : 0;
    // A choice is offered when there is more than one slot. The slot id is pushed as the widget
    // id, so two slots with the same label stay separate radio buttons.
    if (info.slot_count > 1 && info.slots) {
        for (int s = 0; s < info.slot_count; ++s) {
            const QuiNativeSaveSlot &slot = info.slots[s];
            ImGui::PushID(slot.id);
            char label[160];
            if (slot.slot_label[0])
                std::snprintf(label, sizeof label, "%s", slot.slot_label);
            else
                std::snprintf(label, sizeof label, "Save %d", slot.id);
            if (!slot.enabled)
                ImGui::BeginDisabled();
            if (ImGui::RadioButton(label, slot.id == chosen))
                qui_model_save_import_select_slot(m, entry, slot.id);
            if (!slot.enabled)
                ImGui::EndDisabled();
            if (slot.slot_text[0])
                qui_content_wrapped(slot.slot_text, col(t->text), 0);
            ImGui::PopID();
        }
        ImGui::Spacing();
    }
    const char *game = image.label[0] ? image.label : "this game";
    char question[256];
    // Slot 0 means that nothing is chosen yet: the question asks for a choice, and the import
    // button below is disabled.
    if (m->save_import_slot != 0)
        std::snprintf(question, sizeof question, "Use this save for %s?", game);
    else
        std::snprintf(question, sizeof question, "Choose a saved file for %s.", game);
    qui_content_wrapped(question, col(t->text), 0);
    qui_content_wrapped(info.replaces ? "This replaces the selected destination save. Other saved progress is preserved."
                                      : "Other saved progress is preserved.",
                        col(t->text), 0);
    ImGui::Spacing();
    if (ImGui::Button(qui_text("Cancel"), ImVec2(120, 0))) {
        qui_model_save_import_cancel(m);
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    const bool no_slot = m->save_import_slot == 0;
    if (no_slot)
        ImGui::BeginDisabled();
    if (ImGui::Button(qui_text(info.replaces ? "Replace Save" : "Import Save"), ImVec2(150, 0))) {
        // A refused confirm leaves its reason in save_message, the text qui_native_save_row
        // prefers for its status line. The cancel call follows whether or not the confirm
        // succeeded.
        if (!qui_model_save_import_confirm(m, entry))
            std::snprintf(m->save_message, sizeof m->save_message, "%s",
                          "The save preview changed. Choose the source file again.");
        qui_model_save_import_cancel(m);
        ImGui::CloseCurrentPopup();
    }
    if (no_slot)
        ImGui::EndDisabled();
    ImGui::EndPopup();
}

// Returns the name unchanged if it fits in room, or a shorter one ending in an ellipsis. The width
// comes from the measure callback, so the function itself needs no ImGui context. A null name
// counts as empty, and a room of 0 or less turns fitting off.
std::string qui_save_name_fit(const char *name, float room, float (*measure)(const char *, void *), void *user)
{
    std::string s = name ? name : "";
    if (s.size() > 127)
        s.resize(127);
    if (room <= 0 || measure(s.c_str(), user) <= room)
        return s;
    while (!s.empty()) {
        // Drop whole characters from the end.
        do
            s.pop_back();
        while (!s.empty() && (static_cast<unsigned char>(s.back()) & 0xC0) == 0x80);
        if (!s.empty() && (static_cast<unsigned char>(s.back()) & 0xC0) == 0xC0)
            s.pop_back();
        // The ellipsis, three bytes in UTF-8, is measured together with the text, so the whole
        // result fits.
        const std::string candidate = s + "\xE2\x80\xA6";
        if (measure(candidate.c_str(), user) <= room)
            return candidate;
    }
    // Reached when even the ellipsis is too wide; it is returned anyway, so the row is not blank.
    return "\xE2\x80\xA6";
}

// The password row appears when either password path is set, the battery row when there is battery
// data or a save file. Either can appear without the other.
void qui_page_save_battery(QuiModel *m, const QuiTheme *t)
{
    if (!m || !t)
        return;
    const float small = t->spacing_small > 0 ? t->spacing_small : 8.0f;
    const float large = t->spacing_large > 0 ? t->spacing_large : 24.0f;
    const float normal = t->spacing > 0 ? t->spacing : 16.0f;
    const bool battery = m->battery_save[0] || m->has_save_file;
    if ((m->password_text_path && *m->password_text_path) || (m->password_save_path && *m->password_save_path)) {
        const char *label = m->password_label_alt && *m->password_label_alt ? m->password_label_alt
                            : m->password_label && *m->password_label   ? m->password_label
                                                                        : "Password";
        ImGui::AlignTextToFramePadding();
        ImGui::TextColored(col(t->text_muted), "%s", qui_text(label));
        ImGui::SameLine(0, large);
        if (qui_password_editing) {
            // The field leaves room for two buttons of 84 and two gaps: with 600 free and a gap of
            // 8 it is 416 wide.
            ImGui::SetNextItemWidth(std::max(80.0f, ImGui::GetContentRegionAvail().x - 168 - 2 * small));
            ImGui::InputText("##pwedit", qui_password_edit, sizeof qui_password_edit);
            ImGui::SameLine(0, small);
            if (ImGui::Button(qui_text("Save"), ImVec2(84, 30))) {
                qui_model_save_password(m, qui_password_edit);
                qui_password_editing = false;
            }
            ImGui::SameLine(0, small);
            if (ImGui::Button(qui_text("Cancel"), ImVec2(84, 30)))
                qui_password_editing = false;
        } else {
            if (m->password_text[0])
                ImGui::TextUnformatted(m->password_text);
            else
                ImGui::TextColored(col(t->text_muted), "%s", qui_text("(Not set)"));
            // The text before has ended its line, so the cursor is back at the line start and this
            // sum puts the button against the right edge.
            ImGui::SameLine(ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x - 84);
            if (ImGui::Button(qui_text("Edit"), ImVec2(84, 30))) {
                // Filled once when Edit is pressed; doing it every frame would overwrite the
                // typing.
                std::snprintf(qui_password_edit, sizeof qui_password_edit, "%s", m->password_text);
                qui_password_editing = true;
            }
        }
        if (!battery)
            return;
        ImGui::Dummy(ImVec2(0, 4));
    }
    if (!battery)
        return;
    const char *path = qui_model_save_path(m);
    if (!path)
        path = "";
    // -1 stands for no path, so an empty path and a negative size take the same branch: the "no
    // save yet" text and a disabled Clear.
    const int64_t size = *path ? qui_file_size(path) : -1;
    // Both values are taken at the start of the line, so that the later SameLine offsets count
    // from the same point.
    const float x0 = ImGui::GetCursorPosX();
    const float avail = ImGui::GetContentRegionAvail().x;
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(col(t->text_muted), "%s", qui_text("Save"));
    ImGui::SameLine(x0 + 76);
    if (size < 0) {
        ImGui::TextColored(col(t->text_muted), "%s", qui_text("no save yet"));
    } else {
        // Room for the name is what remains after the two buttons, their gap and a normal gap.
        // With gaps of 8 and 16 that takes 192, so 500 free leaves 308.
        const float room = ImGui::GetContentRegionAvail().x - (small + 168) - normal;
        const std::string shown = qui_save_name_fit(
            qui_path_file_name(path), room, [](const char *s, void *) { return ImGui::CalcTextSize(s).x; }, nullptr);
        ImGui::TextUnformatted(shown.c_str());
    }
    ImGui::SameLine(x0 + avail - 168 - small);
    const bool no_path = !*path;
    if (no_path)
        ImGui::BeginDisabled();
    if (ImGui::Button(qui_text("Import"), ImVec2(84, 30)))
        qui_file_request_open(m, "Import SRAM save", {"*.srm", "*.sav"}, "Battery save (.srm .sav)",
                              [m](const char *p) {
                                  if (p)
                                      qui_model_import_save_file(m, p);
                              });
    if (no_path)
        ImGui::EndDisabled();
    ImGui::SameLine(0, small);
    // Clear needs an existing file, while Import needs just a path to write to, hence two
    // conditions. The size is from before the click, so the Begin and End calls stay paired after
    // a clear.
    if (size < 0)
        ImGui::BeginDisabled();
    if (ImGui::Button(qui_text("Clear"), ImVec2(84, 30)))
        qui_model_clear_save(m);
    if (size < 0)
        ImGui::EndDisabled();
    if (m->save_status[0])
        qui_content_wrapped(m->save_status, col(t->text), 0);
}
