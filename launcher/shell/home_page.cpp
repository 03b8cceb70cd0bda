// Home: the sections the console descriptor lists for it, one column on
// narrow windows, two on wide ones.
#include "launcher/shell/settings_pages.h"

#include "launcher/shell/shell.h"

#include <imgui.h>

#include <algorithm>

// Lays out the Home sections by looking each one up by name and drawing those found: stacked below
// a width of 820, otherwise with the game on the left and the rest on the right. The wide form has
// three variants, chosen by whether there is a save section and whether the console has memory
// cards. These three globals carry layout hints to the section drawers, which take only the model
// and theme, so each must be set before the draw call it is meant for.
float qui_home_body_height = 0;
bool qui_home_game_fills_column = false;
bool qui_home_save_compact = false;

// Opens a child window with a transparent background. The colour is needed only while the child
// begins, so it is popped at once and does not reach children nested inside. The caller must call
// EndChild whatever is returned.
bool qui_begin_clear_child(const char *id, ImVec2 size, int child_flags, int window_flags)
{
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    const bool shown = ImGui::BeginChild(id, size, child_flags != 0, window_flags);
    ImGui::PopStyleColor();
    return shown;
}

void qui_page_home(QuiModel *m, const QuiTheme *t, float width)
{
    if (!m || !t)
        return;
    qui_home_body_height = ImGui::GetWindowHeight();
    const char *const *list = m->console ? m->console->home_sections : nullptr;
    const QuiSettingsTab *game = qui_settings_tab_find(list, "game", m);
    const QuiSettingsTab *controller = qui_settings_tab_find(list, "controller", m);
    const QuiSettingsTab *save = qui_settings_tab_find(list, "save", m);
    const QuiSettingsTab *tpak = qui_settings_tab_find(list, "tpak", m);
    const QuiSettingsTab *identity = qui_settings_tab_find(list, "identity", m);
    const float gap = t->spacing;

    if (width < 820) {
        qui_home_game_fills_column = false;
        bool first = true;
        // Stacks the sections in a fixed order, whatever order the console lists them in. Absent
        // ones are skipped without using up the first flag, so spacing appears only between drawn
        // rows.
        for (const QuiSettingsTab *row : {game, controller, tpak, identity, save}) {
            if (!row)
                continue;
            if (!first)
                ImGui::Spacing();
            first = false;
            row->draw(m, t);
        }
        return;
    }
    // Draws a row with a gap above it unless it is the first. With the controller absent, the next
    // row present becomes the first and starts flush at the top.
    auto gapped = [&](const QuiSettingsTab *row, bool *first) {
        if (!row)
            return;
        if (!*first)
            ImGui::Dummy(ImVec2(0, gap));
        *first = false;
        row->draw(m, t);
    };
    // Measured before the left column is drawn, so the right column's height does not depend on
    // where the game section leaves the cursor.
    const float avail_before = ImGui::GetContentRegionAvail().y;
    if (save && m->console && m->console->has_memory_cards) {
        if (game) {
            qui_begin_clear_child("dash_l", ImVec2(400, 0), 0, ImGuiWindowFlags_AlwaysAutoResize);
            qui_home_game_fills_column = false;
            game->draw(m, t);
            ImGui::EndChild();
            ImGui::SameLine(0, gap);
        }
        // Caps the right column at 608 so that it does not stretch on wide windows; with 784 left
        // it takes 608, with 408 left it takes 408.
        if (qui_begin_clear_child("dash_r", ImVec2(std::min(608.0f, ImGui::GetContentRegionAvail().x), 0), 0,
                                  ImGuiWindowFlags_AlwaysAutoResize)) {
            bool first = true;
            if (!m->controller_hidden)
                gapped(controller, &first);
            gapped(tpak, &first);
            gapped(identity, &first);
            gapped(save, &first);
        }
        ImGui::EndChild();
        return;
    }
    if (save) {
        if (game) {
            qui_begin_clear_child("dash_l", ImVec2(400, 0), 0, ImGuiWindowFlags_AlwaysAutoResize);
            qui_home_game_fills_column = false;
            game->draw(m, t);
            ImGui::EndChild();
            ImGui::SameLine(0, gap);
        }
        if (!controller)
            return;
        if (qui_model_player_count(m) > 2) {
            if (qui_begin_clear_child("dash_r", ImVec2(0, std::max(80.0f, avail_before)), 0,
                                      ImGuiWindowFlags_NoScrollbar)) {
                // Keeps 300 plus the gap free for the rows below and gives the controllers the
                // rest, never under 100. With 700 available and a gap of 12 they get 388. More
                // players then scroll inside this child instead of pushing the save section down.
                ImGui::BeginChild("dash_ctrl",
                                  ImVec2(0, std::max(100.0f, ImGui::GetContentRegionAvail().y - 300 - gap)));
                controller->draw(m, t);
                ImGui::EndChild();
                // Starts as false because the controllers are already drawn, so the next row gets
                // its gap.
                bool first = false;
                gapped(tpak, &first);
                gapped(identity, &first);
                // Set only around this draw and reset right after, so other layouts get the
                // full-size save section.
                qui_home_save_compact = true;
                gapped(save, &first);
                qui_home_save_compact = false;
            }
            ImGui::EndChild();
        } else {
            if (qui_begin_clear_child("dash_r", ImVec2(0, 0), 0, ImGuiWindowFlags_AlwaysAutoResize)) {
                controller->draw(m, t);
                bool first = false;
                gapped(tpak, &first);
                gapped(identity, &first);
                gapped(save, &first);
            }
            ImGui::EndChild();
        }
        return;
    }
    if (game) {
        qui_begin_clear_child("dash_l", ImVec2(400, 0), 0, 0);
        // This column has no auto-resize and runs to the bottom of the page, so the game section
        // is told it may fill it; the flag is cleared again after the draw.
        qui_home_game_fills_column = true;
        game->draw(m, t);
        qui_home_game_fills_column = false;
        ImGui::EndChild();
        ImGui::SameLine(0, gap);
    }
    if (controller) {
        if (qui_begin_clear_child("dash_r", ImVec2(0, 0), 0, 0)) {
            controller->draw(m, t);
            bool first = false;
            gapped(tpak, &first);
            gapped(identity, &first);
        }
        ImGui::EndChild();
    }
}
