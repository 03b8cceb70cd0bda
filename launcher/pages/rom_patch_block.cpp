// The ROM patch block at the top of the mods page: switch an IPS or BPS patch
// on or off and choose or clear its file, for hosts that offer a patch.
#include "launcher/pages/mods_page.h"

#include "launcher/shell/file_request.h"
#include "launcher/shell/shell.h"
#include "launcher/model/model.h"
#include "launcher/services/services.h"

#include <imgui.h>

// Draws one bordered panel of fixed height with a checkbox, two file buttons, the patch path and
// two optional lines of text. It keeps no state of its own: every frame it reads the model's
// settings, and a click goes to a model call whose result shows when the panel is next drawn. The
// Browse callback leaves the current patch alone when it gets a null path. Without a model, a
// theme or a host that offers a patch, nothing is drawn.
void qui_rom_patch_block(QuiModel *m, const QuiTheme *t)
{
    if (!m || !t || !m->has_rom_patch)
        return;
    ImGui::BeginChild("##rom_patch", ImVec2(0, 170), true);
    qui_section_header(qui_text("ROM PATCH"));
    const float right = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
    bool on = m->settings.rom_patch_enabled != 0;
    if (ImGui::Checkbox(qui_text("Enable ROM patch"), &on))
        qui_model_toggle_rom_patch(m);
    // 95 and 70 are the button widths and 8 the gap: with right at 600, Browse starts at 427 and
    // Clear ends at 600.
    ImGui::SameLine(right - 95 - 70 - 8); // both buttons end at the right edge
    if (ImGui::Button(qui_text("Browse..."), ImVec2(95, 28)))
        qui_file_request_open(m, "Select ROM patch", {"*.ips", "*.ips32", "*.bps"}, "ROM patches",
                              [m](const char *path) {
                                  if (path)
                                      qui_model_set_rom_patch(m, path);
                              });
    ImGui::SameLine(0, 8);
    const bool chosen = m->settings.rom_patch_path[0] != '\0';
    ImGui::BeginDisabled(!chosen);
    if (ImGui::Button(qui_text("Clear"), ImVec2(70, 28)))
        qui_model_clear_rom_patch(m);
    ImGui::EndDisabled();
    char shown[384];
    qui_fit_text_start(chosen ? m->settings.rom_patch_path : qui_text("No patch selected"),
                       ImGui::GetContentRegionAvail().x, shown, sizeof shown);
    ImGui::PushStyleColor(ImGuiCol_Text, qui_theme_vec4(t->text_muted));
    ImGui::TextUnformatted(shown);
    ImGui::PopStyleColor();
    // The line above may be cut to the width, so hovering gives the path in full.
    if (chosen && ImGui::IsItemHovered())
        qui_tooltip("%s", m->settings.rom_patch_path);
    if (m->rom_patch_note && *m->rom_patch_note) {
        ImGui::PushTextWrapPos(0.0f);
        qui_text_wrapped(m->rom_patch_note);
        ImGui::PopTextWrapPos();
    }
    if (m->rom_patch_status[0]) {
        ImGui::PushStyleColor(ImGuiCol_Text, qui_theme_vec4(t->accent));
        ImGui::TextUnformatted(m->rom_patch_status);
        ImGui::PopStyleColor();
    }
    ImGui::EndChild();
}
