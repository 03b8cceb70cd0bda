// The WAD installer page of the Wii family (a game WAD with its DLC and key, or
// the console's system data), the console-keys block and the drawn picture
// used when there is no cover. Validating files and storing keys is the model's.
#include "launcher/pages/content_pages.h"
#include "launcher/model/image_preparation.h"

#include "launcher/pages/game_section.h"
#include "launcher/shell/file_request.h"
#include "launcher/shell/shell.h"
#include "launcher/model/model.h"
#include "launcher/services/services.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>

namespace {

ImVec4 col(const QuiColor &c) { return qui_theme_vec4(c); }

// One flag or any one of three callbacks is enough. qui_page_wad greys its import buttons when
// none of the four is set.
bool prepare_offered(const QuiModel *m)
{
    return m->prepare_available || m->prepare_fn || m->prepare_progress_fn || m->prepare_cancellable_fn;
}

// Shows only the file name and keeps the full path for the tooltip. IsItemHovered asks about the
// last item submitted, so nothing may be drawn between the text and that test.
void path_line(const QuiTheme *t, const char *path, float W)
{
    qui_content_wrapped(qui_path_file_name(path), col(t->text), W);
    if (ImGui::IsItemHovered())
        qui_tooltip("%s", path);
}

ImU32 rgb(int r, int g, int b) { return IM_COL32(r, g, b, 255); }

} // namespace

// Builds one of three file requests; folder wins when both flags are set. The answer arrives
// through on_path, and each kind ends in the same qui_model_prepare_image call, so a folder is
// handed over as a path just like a file.
void qui_pick_system_source(QuiModel *m, bool folder, bool nand_backup)
{
    if (!m)
        return;
    QuiFileRequest r;
    if (folder) {
        r.kind = QUI_FILE_FOLDER;
        r.title = "Select extracted system folder";
    } else if (nand_backup) {
        r.kind = QUI_FILE_OPEN;
        r.title = "Select original system NAND backup";
        r.patterns = {"*.bin"};
        r.filter_label = "Original BootMii NAND backup (nand.bin)";
    } else {
        r.kind = QUI_FILE_OPEN;
        r.title = m->common_key_required ? "Select original game WAD" : "Select system NAND backup";
        // A null list or null entries are skipped, so the request can go out with no pattern at
        // all; unlike the key request below, nothing is filled in here.
        for (int i = 0; m->image_patterns && i < m->image_pattern_count; ++i)
            if (m->image_patterns[i])
                r.patterns.push_back(m->image_patterns[i]);
        r.filter_label = m->image_filter_text && *m->image_filter_text ? m->image_filter_text : "System backup";
    }
    // The callback keeps the bare model pointer, so the model must outlive the request. A null
    // path leaves the model as it was.
    r.on_path = [m](const char *p) {
        if (p)
            qui_model_prepare_image(m, p);
    };
    qui_file_request_run(m, std::move(r));
}

// The console keys are the host's system source: its buffer holds the chosen key file,
// its validator's refusal stays in the model's system-source error text.
void qui_console_keys(QuiModel *m, const QuiTheme *t)
{
    if (!m || !t || !m->system_source_path_buf || !m->system_source_path_size)
        return;
    const char *key_path = m->system_source_path_buf;
    const char *key_error = m->system_source_texts;
    const char *title = m->key_title && *m->key_title ? m->key_title : "Console keys (optional)";
    const bool required = m->common_key_required;
    // A required key is drawn without a tree node, so it can't be folded away. A closed node has
    // pushed nothing, and PushID comes later, so this return leaves ImGui's stacks balanced.
    if (!required && !ImGui::TreeNode(title))
        return;
    ImGui::PushID("system_media_keys");
    ImGui::TextColored(col(t->accent), "%s", qui_text(title));
    qui_help_marker(m->key_help && *m->key_help
                        ? m->key_help
                        : "Select matching keys.bin for an encrypted NAND backup without embedded keys. Extracted "
                          "folders do not need it.");
    if (key_path[0]) {
        path_line(t, key_path, 0);
    } else {
        ImGui::TextColored(col(t->text_muted), "%s", qui_text("Not selected"));
    }
    if (ImGui::Button(qui_text(required ? "Select key file..." : "Select keys backup..."))) {
        QuiFileRequest r;
        r.kind = QUI_FILE_OPEN;
        r.title = required ? "Wii common key" : "Console keys";
        for (int i = 0; m->key_patterns && i < m->key_pattern_count; ++i)
            if (m->key_patterns[i])
                r.patterns.push_back(m->key_patterns[i]);
        // Reached when the host gives no list or only null entries.
        if (r.patterns.empty())
            r.patterns.push_back("*.bin");
        r.filter_label =
            m->key_filter_label && *m->key_filter_label ? m->key_filter_label : "Console keys backup (keys.bin)";
        r.on_path = [m](const char *p) {
            if (p)
                qui_model_prepare_from_system_source(m, p);
        };
        qui_file_request_run(m, std::move(r));
    }
    // key_path points at the model's own buffer, not at a copy, so this test sees a change made by
    // the button above. Clear goes through the same model call as a choice, with an empty path
    // instead of a file.
    if (key_path[0]) {
        ImGui::SameLine();
        if (ImGui::Button(qui_text("Clear")))
            qui_model_prepare_from_system_source(m, "");
    }
    if (required) {
        ImGui::SameLine();
        // The state comes from the model's ready flag and not from the path, so a chosen file can
        // still read "Required".
        if (m->system_source_ready)
            ImGui::TextColored(col(t->good), "%s", qui_text("Ready"));
        else
            ImGui::TextColored(col(t->warn), "%s", qui_text("Required"));
    }
    if (key_error[0]) {
        ImGui::TextColored(col(t->warn), "%s", qui_text("File rejected"));
        qui_help_marker(key_error);
    }
    // Undone in reverse order: the ID was pushed inside the tree node. TreePop may run only in the
    // optional case, since the required one never opened a node.
    ImGui::PopID();
    if (!required)
        ImGui::TreePop();
}

void qui_page_wad(QuiModel *m, const QuiTheme *t, float W)
{
    if (!m || !t)
        return;
    const bool game_wad = m->common_key_required;
    // With the picture switched on, the drawn illustration stands in for a missing cover. With it
    // off, only the game WAD mode shows a cover, and a missing one takes no space.
    if (m->wad_show_picture) {
        if (qui_cover_texture.id)
            qui_cover_picture(&qui_cover_texture, 120, W);
        else
            qui_wad_illustration(W, 120);
        ImGui::Dummy(ImVec2(0, 16));
    } else if (game_wad && qui_cover_texture.id) {
        qui_cover_picture(&qui_cover_texture, 120, W);
        ImGui::Dummy(ImVec2(0, 16));
    }
    if (game_wad) {
        ImGui::TextColored(col(t->accent), "%s",
                           qui_text(m->prepare_step_title && *m->prepare_step_title ? m->prepare_step_title : "Game WAD"));
        qui_help_marker(m->wad_help && *m->wad_help ? m->wad_help : "Select your original game file.");
        // A file still waiting for its key takes precedence over the stored path. With both empty,
        // a verified image still reads "Ready".
        const char *wad = m->wad_pending_path[0] ? m->wad_pending_path : m->wad_path;
        if (wad[0])
            path_line(t, wad, W);
        else if (qui_model_image_verified(m))
            ImGui::TextColored(col(t->good), "%s", qui_text("Ready"));
        else
            ImGui::TextColored(col(t->text_muted), "%s", qui_text("Not selected"));
        if (m->wad_pending_path[0])
            qui_help_marker("Select the common key in Settings to finish importing this WAD.");
    } else {
        ImGui::TextColored(col(t->accent), "%s", qui_text(m->wad_title ? m->wad_title : ""));
        qui_content_wrapped(m->wad_status[0] ? m->wad_status : "System files have not been imported.", col(t->text), W);
        if (m->wad_help && *m->wad_help)
            qui_content_wrapped(m->wad_help, col(t->text), W);
    }
    // Held in a local because the buttons below can change the model before EndDisabled; testing
    // the model again there could leave the Begin/End pair unmatched.
    const bool disabled = m->job_running || m->game_running || !prepare_offered(m);
    if (disabled)
        ImGui::BeginDisabled();
    // The host's label counts only in game WAD mode; the system-data mode keeps the fixed text
    // even when a label is set.
    const char *label = game_wad && m->prepare_button_label && *m->prepare_button_label ? m->prepare_button_label
                                                                                        : "Import NAND backup...";
    if (ImGui::Button(qui_text(label), ImVec2(W, 34)))
        qui_pick_system_source(m, false, false);
    if (game_wad) {
        qui_dlc_block(m, t, W);
        if (m->system_import_offered && m->system_data_present) {
            ImGui::Dummy(ImVec2(0, 16));
            ImGui::Separator();
            ImGui::TextColored(col(t->accent), "%s", qui_text("Original system data"));
            qui_help_marker("Use an original console backup or extracted system folder. Matching console keys must be "
                            "beside nand.bin or in its footer. Existing profiles and saves are preserved.");
            if (ImGui::Button(qui_text("Import system backup..."), ImVec2(W, 34)))
                qui_pick_system_source(m, false, true);
            if (ImGui::Button(qui_text("Import extracted folder..."), ImVec2(W, 34)))
                qui_pick_system_source(m, true, false);
            // The game branch above doesn't print this status, so it appears here, under the
            // imports it belongs to.
            if (m->wad_status[0])
                qui_content_wrapped(m->wad_status, col(t->text), W);
        }
    } else {
        // The offer is tested first, so the button isn't even drawn without it. The keys block
        // sits inside the disabled span and is greyed along with the imports.
        if (m->system_import_offered && ImGui::Button(qui_text("Import extracted folder..."), ImVec2(W, 34)))
            qui_pick_system_source(m, true, false);
        qui_console_keys(m, t);
    }
    if (disabled)
        ImGui::EndDisabled();
    if (m->job_error[0]) {
        ImGui::TextColored(col(t->warn), "%s", qui_text("Import failed"));
        qui_help_marker(m->job_error);
    }
    // Repeats the condition of the system-data block above: without that block, a game WAD page
    // ends here and shows no file details.
    if (game_wad && !(m->system_import_offered && m->system_data_present))
        return;
    if (!game_wad && m->job_status[0])
        qui_content_wrapped(m->job_status, col(t->text), W);
    if (m->image_selected && ImGui::TreeNode(qui_text("System file details"))) {
        qui_content_wrapped(m->image_path, col(t->text), W);
        ImGui::TreePop();
    }
}

// Fits a 1.6:1 panel into W by H and centres it. With W 300 and H 120, w is 192, h is 120 and the
// left margin 54; with W 160 the width limits it to 160 by 100.
void qui_wad_illustration(float W, float H)
{
    const float w = std::min(W, 1.6f * H), h = w / 1.6f;
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (W - w) / 2);
    // Read after the cursor has moved, because the draw list works in screen coordinates and needs
    // the centred origin.
    const ImVec2 o = ImGui::GetCursorScreenPos();
    ImDrawList *dl = ImGui::GetWindowDrawList();
    const ImU32 blue = rgb(54, 183, 221), tile = rgb(239, 246, 249);
    dl->AddRectFilled(o, ImVec2(o.x + w, o.y + h), rgb(207, 221, 228), 0.045f * w);
    // Four tiles and five gaps fill the width exactly: for w 192, e is 4.8 and f is 42, and 4 * 42
    // + 5 * 4.8 gives 192. Three rows of d 26.4 end at 93.6 of 120, leaving room for the button
    // and bar below.
    const float e = 0.025f * w, f = (w - 5 * e) / 4, d = 0.22f * h;
    // Small panels would give a hairline (0.576 at w 192), so the width is held at one pixel or
    // more.
    const float line = std::max(1.0f, 0.003f * w);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 4; ++j) {
            const ImVec2 a(o.x + e + float(j) * (f + e), o.y + e + float(i) * (d + e));
            const ImVec2 b(a.x + f, a.y + d);
            dl->AddRectFilled(a, b, tile, 0.018f * w);
            dl->AddRect(a, b, blue, 0.018f * w, 0, line);
            if (i == 0 && j == 0) {
                const ImVec2 c((a.x + b.x) / 2, (a.y + b.y) / 2);
                dl->AddCircle(c, 0.31f * d, blue, 0, std::max(1.0f, 0.005f * w));
                dl->AddCircleFilled(c, 0.08f * d, blue);
            } else {
                // The insets leave a bar 60% as wide and 44% as high as its tile. The tint shifts
                // with column and row and peaks at 186, 210, 232, within the byte range.
                dl->AddRectFilled(ImVec2(a.x + 0.2f * f, a.y + 0.28f * d), ImVec2(b.x - 0.2f * f, b.y - 0.28f * d),
                                  rgb(126 + 20 * j, 180 + 15 * i, 208 + 8 * j), 0.015f * w);
            }
        }
    }
    const ImVec2 button(o.x + 0.08f * w, o.y + 0.9f * h);
    dl->AddCircleFilled(button, 0.045f * h, tile);
    dl->AddCircle(button, 0.045f * h, blue);
    dl->AddRectFilled(ImVec2(o.x + 0.76f * w, o.y + 0.87f * h), ImVec2(o.x + 0.94f * w, o.y + 0.93f * h), tile);
    // Draw list shapes take no layout space; this reserves the panel's area so that later widgets
    // start below it.
    ImGui::Dummy(ImVec2(w, h));
}
