// The Transfer Pak body of a pak slot (a Game Boy cartridge image and its battery save,
// browsed for or chosen from the host's cartridge table), and the result callbacks of
// the controller pages' file requests.
#include "launcher/launcher.h"
#include "launcher/model/model.h"
#include "launcher/services/services.h"
#include "launcher/input/input.h"
#include "launcher/pages/input_pages.h"
#include "launcher/pages/page_style.h"
#include "launcher/shell/file_request.h"
#include "launcher/shell/shell.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Whichever separator comes last in the path wins, so a mix such as "roms\gb/red.gb" still gives
// "red.gb". The result points into the argument and lives no longer than it.
const char *last_component(const char *path)
{
    const char *slash = std::strrchr(path, '/');
    const char *back = std::strrchr(path, '\\');
    const char *sep = slash > back ? slash : back;
    return sep ? sep + 1 : path;
}

// Presence is set after the clear, so the slot ends up marked as holding a pak with no cartridge,
// whatever the clear did to that flag.
void empty_slot(QuiModel *m, int slot)
{
    qui_model_clear_pak_cartridge(m, slot);
    qui_model_set_pak_present(m, slot, true);
}

// Text that is too wide loses its start, not its end, which keeps the file name and extension
// readable. Drawing through "%s" matters because a percent sign in a file name would otherwise be
// read as a format.
void fitted_text(const char *text, float width, ImVec4 color)
{
    char cut[160];
    qui_fit_text_start(text, width, cut, sizeof cut);
    ImGui::TextColored(color, "%s", cut);
}

} // namespace

// Redrawn from the model on each call, in one of two modes. With a cartridge table (ops) the
// cartridge comes from a combo, and the battery save part is drawn only once the slot matches a
// table entry. Without a table, Browse and Clear buttons choose the cartridge file and the save
// part is always drawn.
void qui_tpak_panel(QuiModel *m, const QuiTheme *t, int slot)
{
    // The slot number indexes the per-slot arrays below, so it has to be checked before the first
    // access.
    if (!m || slot < 0 || slot > 3)
        return;
    const float small = t ? t->spacing_small : 8.0f;
    const float w = std::min(ImGui::GetContentRegionAvail().x, 340.0f);
    // Two buttons and the gap between them fill the column exactly: at a width of 340 with a gap
    // of 8, each button is 166 wide.
    const ImVec2 button((w - small) / 2, 32);
    const QuiGameSettings &s = m->settings;
    const QuiPakSlotState &rec = m->pak_records[slot];
    const char *cart = s.pak_cartridge_path[slot];
    const char *save = s.pak_save_path[slot];
    const bool has_cart = cart[0] != '\0', has_save = save[0] != '\0';
    // A path that has not been checked yet counts as usable; only a finished check that found no
    // file rules it out.
    const bool usable = has_cart && !(rec.presence_checked && !rec.cartridge_exists);
    const ImVec4 name_color = qui_page_color(t, usable ? QUI_COLOR_TEXT : QUI_COLOR_DIM);
    // The picture number indexes the cartridge textures, so it is held to 0 to 4, with 0 standing
    // in until the info is valid.
    const int picture = rec.info_valid ? std::clamp(rec.info.picture, 0, 4) : 0;
    const QuiCartridgeOps *ops = m->cartridge_ops;

    if (ops) {
        const int count = ops->count ? ops->count(ops->user) : 0;
        char preview[96];
        std::snprintf(preview, sizeof preview, "%s", qui_text("No Cartridge"));
        bool matched = false;
        const size_t label_len = std::strlen(rec.info.label);
        // An empty label must not get this far, because comparing zero characters would match the
        // first entry name. Only a usable cartridge whose info is valid and free of problems can
        // match.
        if (usable && rec.info_valid && rec.info.problem == 0 && label_len > 0 && count > 0 && ops->get)
            for (int i = 0; i < count; ++i) {
                char name[96] = "", path[4096] = "";
                int32_t verified = 0;
                // Only the length of the label is compared, so an entry name that starts with the
                // label and carries on still matches.
                if (ops->get(ops->user, i, name, path, &verified) && std::strncmp(name, rec.info.label, label_len) == 0) {
                    std::snprintf(preview, sizeof preview, "%s", rec.info.label);
                    matched = true;
                }
            }
        // A cartridge that matches no entry is removed while drawing, before the combo shows "No
        // Cartridge". A missing file or info that is not valid counts as no match too.
        if (has_cart && !matched)
            empty_slot(m, slot);
        ImGui::SetNextItemWidth(w);
        if (qui_combo_begin("##cartridge", preview)) {
            if (ImGui::Selectable(qui_text("No Cartridge"), !matched))
                empty_slot(m, slot);
            for (int i = 0; i < count && ops->get; ++i) {
                char name[96] = "", path[4096] = "";
                int32_t verified = 0;
                if (!ops->get(ops->user, i, name, path, &verified))
                    continue;
                // The index as ID keeps two entries with the same name apart for ImGui.
                ImGui::PushID(i);
                const bool selected = matched && std::strncmp(name, preview, std::strlen(preview)) == 0;
                if (ImGui::Selectable(name, selected)) {
                    // A verified entry already has a path that can go into the slot. For any other
                    // entry the user is asked for the file, and the slot stays as it is until the
                    // answer arrives.
                    if (verified) {
                        qui_model_set_pak_cartridge(m, slot, path);
                    } else {
                        char title[160];
                        std::snprintf(title, sizeof title, "Locate %.127s", name);
                        const int entry = i;
                        // The callback holds copies of the slot and entry numbers, so it does not
                        // depend on this loop; the model is held by pointer and has to outlive the
                        // request.
                        qui_file_request_open(m, title, {"*.gb", "*.gbc"}, "Game Boy cartridge (.gb .gbc)",
                                              [m, slot, entry](const char *picked) {
                                                  qui_tpak_locate_picked(m, slot, entry, picked);
                                              });
                    }
                }
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        // Without a match there is nothing to pair a save with, so the panel ends here with the
        // blank picture and any message, such as the one left by qui_tpak_locate_picked.
        if (!matched) {
            qui_image_fit_centered(qui_cart_textures[0], 120, 78, w);
            if (rec.message[0]) {
                ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + w);
                qui_text_wrapped_colored(qui_page_color(t, QUI_COLOR_WARN), rec.message);
                ImGui::PopTextWrapPos();
            }
            return;
        }
        qui_image_fit_centered(qui_cart_textures[picture], 120, 78, w);
    } else {
        qui_image_fit_centered(qui_cart_textures[picture], 120, 78, w);
        // The name falls back from the label to the file name and then to a fixed text, so the
        // line is filled before the info has been read.
        const char *name = rec.info_valid && rec.info.label[0] ? rec.info.label
                           : has_cart                          ? last_component(cart)
                                                               : qui_text("No cartridge");
        fitted_text(name, w, name_color);
    }
    if (rec.info_valid && rec.info.game_title[0]) {
        char line[96];
        if (rec.info.game_id[0])
            std::snprintf(line, sizeof line, "%s  \xC2\xB7  ID %s", rec.info.game_title, rec.info.game_id);
        else
            std::snprintf(line, sizeof line, "%s", rec.info.game_title);
        fitted_text(line, w, qui_page_color(t, QUI_COLOR_DIM));
    }
    // Seen only without a cartridge table, since a table match already requires a usable file.
    if (has_cart && !usable)
        ImGui::TextColored(qui_page_color(t, QUI_COLOR_DIM), "%s", qui_text("Cartridge file unavailable"));
    if (!ops) {
        // Browse and Clear appear twice in this panel with the same labels; the two ID scopes keep
        // their ImGui IDs from clashing.
        ImGui::PushID("cartridge");
        if (ImGui::Button(qui_text("Browse"), button))
            qui_file_request_open(m, "Select Game Boy cartridge", {"*.gb", "*.gbc"}, "Game Boy cartridge (.gb .gbc)",
                                  [m, slot](const char *picked) { qui_tpak_cartridge_picked(m, slot, picked); });
        ImGui::SameLine(0, small);
        ImGui::BeginDisabled(!has_cart && !has_save);
        if (ImGui::Button(qui_text("Clear"), button))
            empty_slot(m, slot);
        ImGui::EndDisabled();
        ImGui::PopID();
    }
    ImGui::Dummy(ImVec2(0, 6));
    ImGui::TextUnformatted(qui_text("Battery save"));
    fitted_text(has_save ? last_component(save) : qui_text("No save selected"), w, qui_page_color(t, QUI_COLOR_DIM));
    if (has_save && rec.presence_checked && !rec.save_exists)
        ImGui::TextColored(qui_page_color(t, QUI_COLOR_DIM), "%s", qui_text("Battery save file unavailable"));
    // A message on the slot takes precedence over the note in the cartridge info, and that note
    // shows only when a problem or warning is flagged with it.
    const char *note = rec.message[0] ? rec.message
                       : (rec.info_valid && (rec.info.problem || rec.info.warning) && rec.info.note[0]) ? rec.info.note
                                                                                                      : nullptr;
    if (note) {
        // The wrap position is an x coordinate within the window, not a width, so the cursor
        // position has to be added.
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + w);
        qui_text_wrapped_colored(qui_page_color(t, QUI_COLOR_WARN), note);
        ImGui::PopTextWrapPos();
    }
    ImGui::PushID("battery-save");
    // Picking a save needs a usable cartridge, but Clear below needs only a save, so one can still
    // be dropped after its cartridge file has gone.
    ImGui::BeginDisabled(!usable);
    if (ImGui::Button(qui_text("Browse"), button))
        qui_file_request_open(m, "Select battery save", {"*.sav", "*.srm"}, "Game Boy battery save (.sav .srm)",
                              [m, slot](const char *picked) { qui_tpak_save_picked(m, slot, picked); });
    ImGui::EndDisabled();
    ImGui::SameLine(0, small);
    ImGui::BeginDisabled(!has_save);
    if (ImGui::Button(qui_text("Clear"), button))
        qui_model_set_pak_save(m, slot, "");
    ImGui::EndDisabled();
    ImGui::PopID();
}

// A null path leaves the slot as it was. The slot number is passed on unchecked.
void qui_tpak_cartridge_picked(QuiModel *m, int slot, const char *path)
{
    if (m && path)
        qui_model_set_pak_cartridge(m, slot, path);
}

void qui_tpak_save_picked(QuiModel *m, int slot, const char *path)
{
    if (m && path)
        qui_model_set_pak_save(m, slot, path);
}

// The table judges the file first through set_path, and the slot receives the path only if it is
// accepted. A refused file empties the slot and leaves a reason; a null path empties it without
// one.
void qui_tpak_locate_picked(QuiModel *m, int slot, int entry, const char *path)
{
    if (!m || slot < 0 || slot > 3)
        return;
    const QuiCartridgeOps *ops = m->cartridge_ops;
    if (path && ops && ops->set_path && ops->set_path(ops->user, entry, path)) {
        qui_model_set_pak_cartridge(m, slot, path);
        return;
    }
    empty_slot(m, slot);
    // Written after the slot is emptied, so that the clear cannot remove the message. The table's
    // own status text is preferred when it has one.
    if (path) {
        const char *status = ops && ops->status_text ? ops->status_text(ops->user) : nullptr;
        std::snprintf(m->pak_records[slot].message, sizeof m->pak_records[slot].message, "%s",
                      status && *status ? status : qui_text("That file is not this cartridge."));
    }
}

// Unlike the pak callbacks, this one hands a null path on to the import and reports whatever
// result comes back.
void qui_keyboard_profile_picked(QuiModel *m, int player, const char *path)
{
    qui_profile_import_result(qui_binds_import_profile(m, player, path) != 0);
}

void qui_storage_image_picked(QuiModel *m, int row, const QuiPeripheralRequest *bound, const char *path)
{
    if (!m || !path || !bound || row < 0 || row >= m->peripheral_count || !m->peripherals)
        return;
    QuiPeripheralRow &r = m->peripherals[row];
    // Working on a copy keeps the rest of the bound request and changes only the path, leaving the
    // caller's request untouched.
    QuiPeripheralRequest request = *bound;
    // Equal length is refused too, because the terminator needs a byte. Cutting the path short
    // could name a different file.
    if (std::strlen(path) >= sizeof request.path) {
        std::snprintf(r.error, sizeof r.error, "%s", qui_text("The image path is too long."));
        return;
    }
    std::snprintf(request.path, sizeof request.path, "%s", path);
    qui_model_attach_peripheral(m, row, &request);
}

// Only the exclude list is compared by guid, so two pads sharing a guid both get an entry and
// differ by instance id. When the list is full, further pads are dropped silently.
void qui_pad_list_add(QuiPadList *list, const char *guid, const char *name, int instance_id, unsigned char flag)
{
    if (!list || !guid || !*guid || !list->entries)
        return;
    for (int i = 0; i < list->exclude_count && list->exclude; ++i)
        if (std::strcmp(list->exclude[i].guid, guid) == 0)
            return;
    if (list->count >= list->capacity)
        return;
    QuiPadListEntry &e = list->entries[list->count];
    std::snprintf(e.guid, sizeof e.guid, "%s", guid);
    // A missing, empty or plain "Gamepad" name is shown as "Controller".
    std::snprintf(e.name, sizeof e.name, "%s", name && *name && std::strcmp(name, "Gamepad") != 0 ? name : "Controller");
    e.instance_id = instance_id;
    e.flag = flag;
    // Counted last, once the entry is completely filled in.
    ++list->count;
}
