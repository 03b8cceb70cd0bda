// The section registry and the Settings page. Every page draws a section only
// when the console descriptor lists its id for that page, the registry has a
// row for it and the row's test holds.
#include "launcher/shell/settings_pages.h"

#include "launcher/pages/game_section.h"
#include "launcher/pages/save_section.h"
#include "launcher/pages/system_section.h"
#include "launcher/shell/shell.h"
#include "launcher/pages/controller_pages.h"
#include "launcher/pages/input_pages.h"
#include "launcher/shell/picture_presets.h"
#include "launcher/model/model.h"
#include "launcher/services/services.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

// Draws the Settings page and decides, for any page, whether a section may appear. One registry
// table maps a section id to a visibility test and a draw function; a lookup accepts an id when
// the console's list names it and the test passes. The page then lays out video and audio, stacks
// further sections under audio and ends with hotkeys, while the PlayStation console gets a tab bar
// instead. The page stores its column decision in the flag below before drawing, because the video
// and audio sections read it to choose between growing and a fixed box.
bool qui_settings_two_columns = true;
// Frame number of the tab bar's last draw. The negative start cannot be the frame just before a
// real one (-10 + 1 is -9), so the first draw counts as a fresh opening.
int qui_settings_tabs_last_frame = -10;

// A null model, console or id compares as false, so callers may pass a model that has no console
// yet. The match is exact and case-sensitive.
static bool console_is(const QuiModel *m, const char *id)
{
    return m && m->console && m->console->id && std::strcmp(m->console->id, id) == 0;
}

int qui_tab_identity_visible(const QuiModel *m)
{
    return m && m->has_player_name;
}

int qui_tab_save_visible(const QuiModel *m)
{
    if (!m || !m->console)
        return 0;
    // Mode 1 needs some sign of a save: the flag, a non-empty path or a path callback. Mode 2
    // shows the section unconditionally, mode 3 needs at least one host card, and any other value
    // hides it.
    switch (m->console->card_mode) {
    case 1:
        return m->has_save_file || (m->save_path && *m->save_path) || m->save_path_fn;
    case 2:
        return 1;
    case 3:
        return qui_model_host_card_count(m) > 0;
    default:
        return 0;
    }
}

// A slot whose pak kind has a panel: the Transfer Pak, cartridge or not, since the
// panel is where the cartridge is attached.
static bool pak_has_panel(const QuiModel *m, int slot)
{
    // The kind's entry is dereferenced without a test, so every kind the model can report needs an
    // entry; a kind without a panel is expressed by a null panel in it.
    return qui_pak_kind_entry(qui_model_pak_kind(m, slot))->panel != nullptr;
}

// The slot test and the limit of four match tab_tpak_draw, whose slot array has four places. Keep
// the two in step, or the section could be offered with nothing to draw.
int qui_tab_tpak_visible(const QuiModel *m)
{
    if (!m || !m->controller_page_minimal)
        return 0;
    const int slots = qui_model_pak_slot_count(m);
    for (int i = 0; i < slots && i < 4; ++i)
        if (pak_has_panel(m, i))
            return 1;
    return 0;
}

int qui_tab_input_visible(const QuiModel *m)
{
    // For "psx" the section depends on the player count: two players leave it hidden and three
    // show it, unless a virtual stylus already does.
    return m && (qui_model_has_virtual_stylus(m) || (console_is(m, "psx") && m->players > 2));
}

int qui_tab_system_visible(const QuiModel *m)
{
    return m && (m->system_file_ops || m->standalone_media ||
                 (qui_host_folder_table && qui_host_folder_table->entries && qui_host_folder_table->entry_count > 0) ||
                 qui_model_bios_choice_shown(m));
}

int qui_tab_solar_visible(const QuiModel *m)
{
    return m && m->has_solar_sensor;
}

// Wrappers: a child around the inner page; the child always ends.
static void bordered_child(const char *id, QuiModel *m, const QuiTheme *t, void (*inner)(QuiModel *, const QuiTheme *))
{
    if (ImGui::BeginChild(id, ImVec2(0, 0), true, ImGuiWindowFlags_AlwaysAutoResize))
        inner(m, t);
    ImGui::EndChild();
}

static void tab_game_draw(QuiModel *m, const QuiTheme *t)
{
    qui_page_game(m, t, qui_home_game_fills_column);
}

static void tab_controller_draw(QuiModel *m, const QuiTheme *t)
{
    qui_page_controller_tab(m, t);
    qui_page_peripherals(m, t);
}

static void tab_identity_draw(QuiModel *m, const QuiTheme *t)
{
    if (ImGui::BeginChild("identity", ImVec2(0, 0), true, ImGuiWindowFlags_AlwaysAutoResize)) {
        qui_section_header(qui_text("ONLINE"));
        ImGui::TextUnformatted(qui_text("Player name"));
        ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
        // Edits the model's buffer in place. The sizeof gives the capacity only while
        // identity_name is an array; turning it into a pointer would shrink the limit to the
        // pointer's size.
        ImGui::InputTextWithHint("##identity_name", qui_text("console default"), m->settings.identity_name,
                                 sizeof m->settings.identity_name);
        if (ImGui::IsItemHovered())
            qui_tooltip("%s", qui_text("The name other players see online (the console nickname). Leave empty "
                                             "for the default."));
        if (m->identity_note && *m->identity_note) {
            ImGui::Dummy(ImVec2(0, 4));
            ImGui::PushStyleColor(ImGuiCol_Text, qui_theme_vec4(t->text_muted));
            qui_text_wrapped(m->identity_note);
            ImGui::PopStyleColor();
        }
    }
    ImGui::EndChild();
}

static void tab_tpak_draw(QuiModel *m, const QuiTheme *t)
{
    int slots[4], n = 0;
    for (int i = 0; i < qui_model_pak_slot_count(m) && i < 4 && n < 4; ++i)
        if (pak_has_panel(m, i))
            slots[n++] = i;
    // Beyond saving work, this return keeps the clamp below valid, since its upper bound n must
    // not be less than 1.
    if (n == 0)
        return;
    const float gap = t->spacing, W = ImGui::GetContentRegionAvail().x;
    // Counts how many panels of at least 300 fit, with one gap added to W because n panels need
    // only n - 1 gaps. With W 620 and gap 10, 630 / 310 gives 2 columns, each (620 - 10) / 2 = 305
    // wide.
    int columns = int((W + gap) / (gap + 300));
    columns = std::clamp(columns, 1, n);
    float width = (W - (columns - 1) * gap) / columns;
    if (width < 1)
        width = W;
    for (int k = 0; k < n; ++k) {
        // Panels fill row by row. With three panels in two columns, the second joins the first's
        // line, and the third starts a new row after a vertical gap.
        if (k % columns != 0)
            ImGui::SameLine(0, gap);
        else if (k > 0)
            ImGui::Dummy(ImVec2(0, gap));
        qui_page_pak_panel(m, t, slots[k], width);
    }
}

static void tab_video_draw(QuiModel *m, const QuiTheme *t)
{
    // The child grows with its content when there are optional rows or a single column. Otherwise
    // it fills the fixed-height column that qui_page_settings made, and scrolling is turned off so
    // that a slight overflow shows no scrollbar. Both branches share the one EndChild, which ImGui
    // requires even when BeginChild returns false.
    if (qui_display_has_options(m) || !qui_settings_two_columns) {
        if (ImGui::BeginChild("disp", ImVec2(0, 0), true, ImGuiWindowFlags_AlwaysAutoResize))
            qui_page_display(m, t);
    } else if (ImGui::BeginChild("disp", ImVec2(0, 0), true,
                                 ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse)) {
        qui_page_display(m, t);
    }
    ImGui::EndChild();
}

static void tab_audio_draw(QuiModel *m, const QuiTheme *t)
{
    if (qui_audio_has_optional_rows(m) || !qui_settings_two_columns) {
        if (ImGui::BeginChild("audio", ImVec2(0, 0), true, ImGuiWindowFlags_AlwaysAutoResize))
            qui_page_audio(m, t);
    } else if (ImGui::BeginChild("audio", ImVec2(0, 0), true,
                                 ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse)) {
        qui_page_audio(m, t);
    }
    ImGui::EndChild();
}

static void tab_input_draw(QuiModel *m, const QuiTheme *t) { bordered_child("input", m, t, qui_page_input); }
static void tab_system_draw(QuiModel *m, const QuiTheme *t) { bordered_child("system", m, t, qui_page_system); }
static void tab_solar_draw(QuiModel *m, const QuiTheme *t) { bordered_child("solar", m, t, qui_page_solar_sensor); }
static void tab_hotkeys_draw(QuiModel *m, const QuiTheme *t) { bordered_child("hotkeys", m, t, qui_page_hotkeys); }

// The lookup goes by id, so row order does not set the drawing order; the descriptor's list does
// that for the extra sections. The last row's null id stops the scan and must stay last. The
// column value matters to qui_page_settings, which stacks extra sections only when it is 1.
const QuiSettingsTab qui_settings_tabs[] = {
    {"game", 0, 0, nullptr, tab_game_draw},
    {"controller", 0, 1, nullptr, tab_controller_draw},
    {"identity", 0, 1, qui_tab_identity_visible, tab_identity_draw},
    {"save", 0, 2, qui_tab_save_visible, qui_page_save},
    {"tpak", 0, 1, qui_tab_tpak_visible, tab_tpak_draw},
    {"video", 1, 0, nullptr, tab_video_draw},
    {"audio", 1, 1, nullptr, tab_audio_draw},
    {"input", 1, 1, qui_tab_input_visible, tab_input_draw},
    {"system", 1, 1, qui_tab_system_visible, tab_system_draw},
    {"solar", 1, 1, qui_tab_solar_visible, tab_solar_draw},
    {"hotkeys", 1, 2, nullptr, tab_hotkeys_draw},
    {"controller_config", 2, 2, nullptr, qui_page_controller_config},
    {nullptr, 0, 0, nullptr, nullptr},
};

// Returns null for a null list, an unlisted id, an id without a row, or a row whose test fails.
// Callers can therefore treat any non-null result as ready to draw without testing visibility
// again.
const QuiSettingsTab *qui_settings_tab_find(const char *const *list, const char *id, const QuiModel *model)
{
    if (!list || !id)
        return nullptr;
    bool listed = false;
    for (const char *const *p = list; *p && !listed; ++p)
        listed = std::strcmp(*p, id) == 0;
    if (!listed)
        return nullptr;
    for (const QuiSettingsTab *row = qui_settings_tabs; row->id; ++row)
        if (std::strcmp(row->id, id) == 0)
            return (!row->visible || row->visible(model)) ? row : nullptr;
    return nullptr;
}

void qui_settings_tab_draw(QuiModel *m, const QuiTheme *t, const char *id)
{
    if (!m || !m->console || !id)
        return;
    const QuiConsoleDescriptor *d = m->console;
    const char *const *lists[3] = {d->home_sections, d->settings_sections, d->controller_sections};
    // The lists are tried in the order Home, Settings, controller page, and the return after the
    // first hit keeps an id named by several lists from being drawn twice.
    for (const char *const *list : lists)
        if (const QuiSettingsTab *row = qui_settings_tab_find(list, id, m)) {
            row->draw(m, t);
            return;
        }
}

static void psx_tab_bar(QuiModel *m, const QuiTheme *t)
{
    const int frame = ImGui::GetFrameCount();
    // A gap in the frame numbers means the tabs were not drawn last frame, so the page was just
    // opened and General is selected. After frame 100, frame 101 keeps the user's tab while frame
    // 150 resets it. Forcing it on every frame would make the other tabs unreachable.
    const bool force_first = qui_settings_tabs_last_frame + 1 != frame;
    qui_settings_tabs_last_frame = frame;
    if (!ImGui::BeginTabBar("Settings tabs"))
        return;
    if (ImGui::BeginTabItem(qui_text("General"), nullptr, force_first ? ImGuiTabItemFlags_SetSelected : 0)) {
        qui_psx_settings_tab(m, t, 0);
        ImGui::EndTabItem();
    }
    if (ImGui::BeginTabItem(qui_text("Display"))) {
        qui_psx_settings_tab(m, t, 1);
        ImGui::EndTabItem();
    }
    if (qui_psx_pgxp_offered(m) && ImGui::BeginTabItem(qui_text("PGXP"))) {
        qui_psx_settings_tab(m, t, 2);
        ImGui::EndTabItem();
    }
    if (ImGui::BeginTabItem(qui_text("Hotkeys"))) {
        bordered_child("hotkeys", m, t, qui_page_hotkeys);
        ImGui::EndTabItem();
    }
    ImGui::EndTabBar();
}

void qui_page_settings(QuiModel *m, const QuiTheme *t)
{
    if (!m || !t)
        return;
    // This console leaves here, so neither its section list nor the column flag is touched below.
    if (console_is(m, "psx")) {
        psx_tab_bar(m, t);
        return;
    }
    if (m->config_is_snes) {
        ImGui::TextDisabled("%s", qui_text("Changes are saved when you press Play or close the launcher."));
        ImGui::Spacing();
    }
    const float gap = t->spacing, W = ImGui::GetContentRegionAvail().x;
    float half = (W - gap) / 2;
    // Two columns need room for the sample label, a control of 150 and three gaps in each half.
    // With W 810 and gap 10, half is 400, so a label up to 220 wide still allows them.
    const bool two = ImGui::CalcTextSize("Affine background smoothing").x + 150 + 3 * gap <= half;
    qui_settings_two_columns = two;
    if (!two)
        half = W;
    const bool video_tall = qui_display_has_options(m);
    const bool audio_tall = qui_audio_has_optional_rows(m);
    const char *const *list = m->console ? m->console->settings_sections : nullptr;
    const QuiSettingsTab *video = qui_settings_tab_find(list, "video", m);
    const QuiSettingsTab *audio = qui_settings_tab_find(list, "audio", m);
    const QuiSettingsTab *hotkeys = qui_settings_tab_find(list, "hotkeys", m);

    const float x0 = ImGui::GetCursorScreenPos().x;
    float left_bottom = 0, right_bottom = 0;
    // Draws one section in a transparent child and returns its bottom edge in screen coordinates.
    // A short section beside another gets a fixed height of 240 so that the pair lines up; a tall
    // or single-column one sizes itself. The colour is popped before the section draws, so its own
    // children keep their normal background, and the rectangle is read after EndChild because the
    // child itself is then the last item.
    auto column = [&](const char *id, const QuiSettingsTab *row, bool tall) {
        const float h = (!tall && two) ? 240.0f : 0.0f;
        ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
        const bool shown = ImGui::BeginChild(id, ImVec2(half, h), false, h == 0 ? ImGuiWindowFlags_AlwaysAutoResize : 0);
        ImGui::PopStyleColor();
        if (shown)
            row->draw(m, t);
        ImGui::EndChild();
        return ImGui::GetItemRectMax().y;
    };
    if (video) {
        left_bottom = column("set_l", video, video_tall);
        if (audio) {
            if (two)
                ImGui::SameLine(0, gap);
            else
                ImGui::SetCursorScreenPos(ImVec2(x0, left_bottom + gap));
        }
    }
    // Taken after the cursor was placed for audio, so this is the right column's edge with two
    // columns and the left edge otherwise. The extra sections reuse it.
    const float right_x = ImGui::GetCursorScreenPos().x;
    if (audio)
        right_bottom = column("set_r", audio, audio_tall);

    bool drew = false;
    for (const char *const *p = list; p && *p; ++p) {
        const char *id = *p;
        // Empty ids are skipped, and these three sections have fixed places of their own on the
        // page.
        if (!*id || !std::strcmp(id, "video") || !std::strcmp(id, "audio") || !std::strcmp(id, "hotkeys"))
            continue;
        const QuiSettingsTab *row = qui_settings_tab_find(list, id, m);
        if (!row || row->column != 1)
            continue;
        drew = true;
        // With audio present, each extra section goes below the previous bottom edge in audio's
        // column, and its id goes into the child name to keep the children distinct, as in
        // "set_r_system". Without audio, the section follows the normal flow, and the group exists
        // to give one rectangle to measure.
        if (audio) {
            ImGui::SetCursorScreenPos(ImVec2(right_x, right_bottom + gap));
            char name[48];
            std::snprintf(name, sizeof name, "set_r_%s", id);
            ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
            const bool shown = ImGui::BeginChild(name, ImVec2(half, 0), false, ImGuiWindowFlags_AlwaysAutoResize);
            ImGui::PopStyleColor();
            if (shown)
                row->draw(m, t);
            ImGui::EndChild();
        } else {
            ImGui::BeginGroup();
            row->draw(m, t);
            ImGui::EndGroup();
        }
        right_bottom = ImGui::GetItemRectMax().y;
    }
    // The cursor was moved by hand, so it now sits under the right column. It goes back to the
    // left edge below the taller column, or hotkeys could overlap a longer video section.
    if (drew && audio)
        ImGui::SetCursorScreenPos(ImVec2(x0, std::max(left_bottom, right_bottom) + gap));
    if (hotkeys)
        hotkeys->draw(m, t);
}
