// Panels for accessories a console attaches beside its controllers: host-described
// peripherals with optional storage images, a player's accessory pak, and the solar
// sensor's light source.
#include "launcher/launcher.h"
#include "launcher/model/model.h"
#include "launcher/services/services.h"
#include "launcher/pages/input_pages.h"
#include "launcher/pages/page_style.h"
#include "launcher/shell/file_request.h"
#include "launcher/shell/settings_pages.h"
#include "launcher/shell/shell.h"

#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

// Draws accessory panels as immediate-mode widgets: the functions read the model while drawing,
// and a click passes a changed value back through a model call. Peripheral edits go out as a
// modified copy of the row's request, either directly or by way of the image picker. The pak panel
// and the pak combo both find their entry in this table through qui_pak_kind_entry, which indexes
// by kind number, so an entry's position must equal its number. The solar rows keep their
// unfinished text in file-level variables until it is saved.
const QuiPakKind qui_pak_kinds[3] = {{0, "None", nullptr}, {1, "Transfer Pak", qui_tpak_panel}, {2, "Rumble Pak", nullptr}};

namespace {

// The edit state must outlive a frame, so it sits outside the drawing function. There is one set
// for the process, not one per model. The buffers limit typed text to 15 and 7 bytes plus the
// terminator.
bool editing_zip = false, editing_country = false;
char zip_buffer[16], country_buffer[8];

void attach(QuiModel *m, int row, const QuiPeripheralRequest &request)
{
    qui_model_attach_peripheral(m, row, &request);
}

// Right-aligns the next item of the given width, one spacing from the right edge.
void right_align(float width, float gap)
{
    const float x = ImGui::GetWindowContentRegionMax().x - width - gap;
    ImGui::SameLine();
    // The cursor only moves right: with a right edge of 600, width 200 and gap 16, x is 384, but a
    // label already reaching past 384 keeps the item beside it instead of underneath it.
    if (x > ImGui::GetCursorPosX())
        ImGui::SetCursorPosX(x);
}

} // namespace

void qui_page_peripherals(QuiModel *m, const QuiTheme *t)
{
    if (!m || !m->peripherals || !m->peripheral_attach_fn || m->peripheral_count <= 0)
        return;
    ImGui::Dummy(ImVec2(0, t ? t->spacing : 16.0f));
    qui_panel_begin("peripherals", ImGui::GetContentRegionAvail().x);
    ImGui::TextColored(qui_page_color(t, QUI_COLOR_ACCENT), "%s",
                       qui_text(m->peripherals_title ? m->peripherals_title : "Peripherals"));
    for (int r = 0; r < m->peripheral_count; ++r) {
        QuiPeripheralRow &row = m->peripherals[r];
        // Skipping before PushID keeps the ID stack balanced, and it guarantees that kinds[0]
        // exists for the fallback below.
        if (!row.kinds || row.kind_count < 1)
            continue;
        // Rows repeat the same widget labels, such as "##kind" and "Eject"; the row index keeps
        // their IDs apart.
        ImGui::PushID(r);
        ImGui::Separator();
        int kind = row.request.kind_index;
        // An index outside the list is displayed as kind 0. The stored request is not corrected
        // here; requests built below carry the kind they need.
        if (kind < 0 || kind >= row.kind_count)
            kind = 0;
        if (m->system_source_service) {
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(row.name ? row.name : "Device");
            ImGui::SameLine(0, 64);
        } else {
            ImGui::TextUnformatted(row.name ? row.name : "Device");
        }
        ImGui::SetNextItemWidth(-1);
        if (qui_combo_begin("##kind", qui_text(row.kinds[kind].label ? row.kinds[kind].label : ""))) {
            for (int j = 0; j < row.kind_count; ++j) {
                if (!ImGui::Selectable(qui_text(row.kinds[j].label ? row.kinds[j].label : ""), j == kind))
                    continue;
                QuiPeripheralRequest request = row.request;
                request.kind_index = j;
                // Three cases: a kind without an image drops the old path, a kind with an image
                // reuses the path already set, and with no path the picker opens instead of
                // attaching, with read-only preset.
                if (!row.kinds[j].needs_image) {
                    request.path[0] = '\0';
                    attach(m, r, request);
                } else if (request.path[0]) {
                    attach(m, r, request);
                } else {
                    request.read_only = 1;
                    qui_peripheral_choose_image(m, r, &request);
                }
            }
            ImGui::EndCombo();
        }
        if (row.kinds[kind].needs_image) {
            ImGui::TextUnformatted(row.request.path);
            bool read_only = row.request.read_only != 0;
            if (ImGui::Checkbox(qui_text("Read only"), &read_only)) {
                QuiPeripheralRequest request = row.request;
                // The displayed kind is sent, not the stored index, which may have been out of
                // range.
                request.kind_index = kind;
                request.read_only = read_only ? 1 : 0;
                attach(m, r, request);
            }
            if (ImGui::Button(qui_text("Change image..."))) {
                QuiPeripheralRequest request = row.request;
                request.kind_index = kind;
                qui_peripheral_choose_image(m, r, &request);
            }
            ImGui::SameLine();
            if (ImGui::Button(qui_text("Eject"))) {
                QuiPeripheralRequest request = row.request;
                // Ejecting selects kind 0 and clears the path, while the read-only choice stays in
                // the request.
                request.kind_index = 0;
                request.path[0] = '\0';
                attach(m, r, request);
            }
        }
        // With a system source service, the status is hidden for kind 0 and for any text
        // containing this exact phrase, so rewording the host's status makes it visible again.
        // Errors are shown regardless.
        const bool quiet_status =
            m->system_source_service && (kind == 0 || std::strstr(row.status, "connects at launch") != nullptr);
        if (row.status[0] && !quiet_status) {
            ImGui::PushStyleColor(ImGuiCol_Text, qui_page_color(t, QUI_COLOR_DIM));
            qui_text_wrapped(row.status);
            ImGui::PopStyleColor();
        }
        if (row.error[0]) {
            ImGui::PushStyleColor(ImGuiCol_Text, qui_page_color(t, QUI_COLOR_WARN));
            qui_text_wrapped(row.error);
            ImGui::PopStyleColor();
        }
        ImGui::PopID();
    }
    qui_panel_end(t);
}

void qui_peripheral_choose_image(QuiModel *m, int row, const QuiPeripheralRequest *request)
{
    if (!m || !request || row < 0 || row >= m->peripheral_count)
        return;
    // Callers pass the address of a local variable, so the callback captures this copy by value
    // and stays valid after they return. The model is captured as a bare pointer and must still
    // exist when the callback runs.
    QuiPeripheralRequest copy = *request;
    QuiFileRequest r;
    r.kind = QUI_FILE_OPEN;
    r.title = "Mount storage image";
    r.patterns = {"*.img", "*.raw", "*.bin", "*.sd"};
    r.filter_label = "Raw storage image (.img, .raw, .bin, .sd)";
    r.start_path = copy.path;
    r.on_path = [m, row, copy](const char *path) { qui_storage_image_picked(m, row, &copy, path); };
    qui_file_request_run(m, std::move(r));
}

const QuiPakKind *qui_pak_kind_entry(int kind)
{
    // Any other number, such as -1 or 5, falls back to "None", so callers get a non-null entry.
    // The upper bound must follow the table's size.
    return kind >= 1 && kind <= 2 ? &qui_pak_kinds[kind] : &qui_pak_kinds[0];
}

void qui_pak_header(int player, const char *kind_label)
{
    char text[128];
    // `player` is 0-based: player 0 with "Transfer Pak" ends up as "PLAYER 1 - TRANSFER PAK".
    // Longer text is cut at 127 bytes.
    std::snprintf(text, sizeof text, "%s %d - %s", qui_text("PLAYER"), player + 1, qui_text(kind_label ? kind_label : ""));
    // Only ASCII letters are raised, which leaves the bytes of multi-byte UTF-8 characters in
    // translated labels intact.
    for (char *c = text; *c; ++c)
        if (*c >= 'a' && *c <= 'z')
            *c = char(*c - 'a' + 'A');
    qui_section_header(text);
}

void qui_page_pak_panel(QuiModel *m, const QuiTheme *t, int player, float width)
{
    if (!m)
        return;
    const QuiPakKind *kind = qui_pak_kind_entry(qui_model_pak_kind(m, player));
    char outer[16], inner[16];
    std::snprintf(outer, sizeof outer, "pk%d", player);
    std::snprintf(inner, sizeof inner, "pak%d", player);
    ImGui::PushID(outer);
    // The group makes the whole panel a single layout item, so a caller can place something beside
    // it.
    ImGui::BeginGroup();
    qui_panel_begin(inner, width);
    ImGui::PushID(player);
    qui_pak_header(player, kind->label);
    // A kind without a panel function shows just its header.
    if (kind->panel)
        kind->panel(m, t, player);
    ImGui::PopID();
    qui_panel_end(t);
    ImGui::EndGroup();
    ImGui::PopID();
}

void qui_pak_kind_combo(QuiModel *m, int player, float width)
{
    if (!m)
        return;
    ImGui::PushID("pak");
    const QuiPakKind *current = qui_pak_kind_entry(qui_model_pak_kind(m, player));
    const unsigned offered = unsigned(qui_model_pak_kinds_offered());
    ImGui::SetNextItemWidth(width);
    if (qui_combo_begin("##pakkind", qui_text(current->label))) {
        // Iterating by reference matters: `current` points into this same table, and the selection
        // test compares addresses, which a copied row would never match.
        for (const QuiPakKind &row : qui_pak_kinds) {
            // Bit kind - 1 marks a kind as offered: a mask of 2 lists "None" and "Rumble Pak" but
            // not "Transfer Pak". "None" needs no bit.
            if (row.kind != 0 && !(offered & (1u << (row.kind - 1))))
                continue;
            if (ImGui::Selectable(qui_text(row.label), &row == current))
                qui_model_set_pak_present(m, player, row.kind != 0);
        }
        ImGui::EndCombo();
    }
    ImGui::PopID();
}

void qui_page_solar_sensor(QuiModel *m, const QuiTheme *t)
{
    if (!m)
        return;
    const float gap = t ? t->spacing : 16.0f;
    const QuiGameSettings &s = m->settings;
    qui_section_header(qui_text("SOLAR SENSOR"));
    qui_row_label(qui_text("Light source"), t, 0);
    right_align(192, gap);
    // Read once before the buttons, so both labels and the branch below agree within a frame even
    // if a click changes the setting.
    const bool fixed = s.solar_fixed != 0;
    if (ImGui::Button(fixed ? qui_text("Live") : qui_text("Live \xE2\x9C\x93"), ImVec2(96, 28)))
        qui_model_set_solar_fixed(m, 0);
    if (ImGui::IsItemHovered())
        qui_tooltip("%s", qui_text("Read the current sunlight where you are."));
    ImGui::SameLine(0, 0);
    if (ImGui::Button(fixed ? qui_text("Fixed \xE2\x9C\x93") : qui_text("Fixed"), ImVec2(96, 28)))
        qui_model_set_solar_fixed(m, 1);
    if (ImGui::IsItemHovered())
        qui_tooltip("%s", qui_text("Hold a chosen level. Makes no network request."));
    // A fixed level needs no location or full-sun value, so those rows are left out. An edit open
    // at that moment is not cancelled and reappears on return to live mode.
    if (fixed) {
        ImGui::Dummy(ImVec2(0, 4));
        qui_row_label(qui_text("Level"), t, 0);
        right_align(200, gap);
        int level = s.solar_level;
        ImGui::SetNextItemWidth(200);
        if (ImGui::SliderInt("##solarlevel", &level, 0, 8, "%d / 8"))
            qui_model_set_solar_level(m, level);
        return;
    }
    // Draws one editable text row. `editing` and `buffer` refer to that row's file-level state,
    // and the setting is written through `store` only on Save or Enter; Cancel just leaves edit
    // mode.
    auto edit_row = [&](const char *label, bool &editing, char *buffer, size_t size, const char *stored,
                        const char *input_id, float min_width, const char *save, const char *cancel, const char *edit,
                        const char *empty_text, bool empty_dim_value, void (*store)(QuiModel *, const char *)) {
        ImGui::Dummy(ImVec2(0, 4));
        qui_row_label(qui_text(label), t, 0);
        ImGui::SameLine();
        if (editing) {
            // Leaves room for two 78-wide buttons and two gaps. With 400 available and a gap of 16
            // the field gets 212; with 250 it would get 62, so the postal code's minimum of 80
            // applies.
            ImGui::SetNextItemWidth(std::max(min_width, ImGui::GetContentRegionAvail().x - 156 - 2 * gap));
            const bool enter = ImGui::InputText(input_id, buffer, size, ImGuiInputTextFlags_EnterReturnsTrue);
            ImGui::SameLine();
            // The button comes first in the condition because `||` short-circuits: the other way
            // round, pressing Enter would skip drawing Save for that frame.
            if (ImGui::Button(save, ImVec2(78, 28)) || enter) {
                store(m, buffer);
                editing = false;
            }
            ImGui::SameLine();
            if (ImGui::Button(cancel, ImVec2(78, 28)))
                editing = false;
        } else {
            if (stored[0])
                ImGui::TextColored(qui_page_color(t, QUI_COLOR_TEXT), "%s", stored);
            else
                ImGui::TextColored(qui_page_color(t, QUI_COLOR_DIM), "%s", empty_dim_value ? empty_text : qui_text(empty_text));
            right_align(78, gap);
            if (ImGui::Button(edit, ImVec2(78, 28))) {
                // Refilling from the stored value discards text left by a cancelled edit.
                std::snprintf(buffer, size, "%s", stored);
                editing = true;
            }
        }
    };
    edit_row("Postal code", editing_zip, zip_buffer, sizeof zip_buffer, s.solar_postal_code, "##solarzip", 80,
             qui_text("Save"), qui_text("Cancel"), qui_text("Edit"), "(not set \xE2\x80\x94 sensor stays dark)", false,
             qui_model_set_solar_postal_code);
    // Both rows share one ID scope, so the "##cc" suffix, which ImGui does not display, keeps
    // these buttons distinct from the postal code's.
    edit_row("Country", editing_country, country_buffer, sizeof country_buffer, s.solar_country, "##solarcc", 60,
             "Save##cc", "Cancel##cc", "Edit##cc", "us", true, qui_model_set_solar_country);
    ImGui::Dummy(ImVec2(0, 4));
    qui_row_label(qui_text("Full sun"), t, 0);
    right_align(200, gap);
    // An unset or negative value is displayed as 900, and nothing is stored until the slider is
    // moved.
    int full = s.solar_full_sun > 0 ? s.solar_full_sun : 900;
    ImGui::SetNextItemWidth(200);
    if (ImGui::SliderInt("##solarfullsun", &full, 300, 1200, "%d W/m\xC2\xB2"))
        qui_model_set_solar_full_sun(m, full);
    if (ImGui::IsItemHovered())
        qui_tooltip("%s", qui_text("Irradiance that reads as a full gauge. Lower it in winter or at high latitude."));
}
