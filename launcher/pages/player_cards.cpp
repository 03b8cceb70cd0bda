// The Home page's controller section: the player tabs and one card per player with its
// pad picture, what drives it, "Configure" and whether its device is there; a host's
// own fixed controller gets a panel of its own instead.
#include "launcher/launcher.h"
#include "launcher/model/model.h"
#include "launcher/services/services.h"
#include "launcher/input/input.h"
#include "launcher/pages/controller_pages.h"
#include "launcher/pages/input_pages.h"
#include "launcher/pages/netplay.h"
#include "launcher/pages/page_style.h"
#include "launcher/shell/shell.h"

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Turns the selected player tab into a card and writes choices made there back to the model. The
// tab page asks the strip for a player, then draws the host's fixed controller, the side layout
// for consoles with memory cards, or the plain card with an optional pak panel. Tabs and cards
// share one status function, so a lit mark and the card's text rest on the same test. The strip
// also polls the shoulder buttons, whose previous state lives in statics, so it has to run on each
// frame.
int clampi(int v, int lo, int hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

bool host_table_present()
{
    // The table counts as present only with both selection callbacks; a partial one is treated as
    // none, and player one falls back to the model's own source.
    return qui_host_controller_ops && qui_host_controller_ops->get_selection && qui_host_controller_ops->set_selection;
}

const char *console_id(const QuiModel *m)
{
    // Gives an empty string instead of null, so the result can go straight into string
    // comparisons.
    return m->console && m->console->id ? m->console->id : "";
}

bool gamepad_face_button_held()
{
    int count = 0;
    const QuiPadInfo *pads = qui_pad_list(&count);
    // Looks at each connected pad, not just the one assigned to the player; each button is the bit
    // of its SDL number.
    for (int i = 0; i < count; ++i)
        if (qui_pad_buttons(pads[i].instance_id) & (1u << SDL_CONTROLLER_BUTTON_X))
            return true;
    return false;
}

// Reports the moment of pressing, not the holding: the button is down now and was up at the
// previous call. The buttons of the connected pads are merged, so a second pad pressing it while
// the first still holds it gives no new press.
bool shoulder_pressed(int button)
{
    static unsigned last[2];
    int count = 0;
    const QuiPadInfo *pads = qui_pad_list(&count);
    unsigned now = 0;
    for (int i = 0; i < count; ++i)
        now |= qui_pad_buttons(pads[i].instance_id);
    // Each shoulder button has its own remembered state. With a shared one, the first call in a
    // frame would overwrite it and the second would miss its press.
    int k = button == SDL_CONTROLLER_BUTTON_RIGHTSHOULDER ? 0 : 1;
    bool pressed = (now & (1u << button)) && !(last[k] & (1u << button));
    last[k] = now;
    return pressed;
}

void source_combo(QuiModel *m, int player, float width)
{
    ImGui::SetNextItemWidth(width);
    // Player one shows the host's own label when the host table is present; other players show the
    // model's source label, translated.
    const char *preview = (player == 0 && host_table_present()) ? qui_host_controller_label()
                                                                : qui_text(qui_model_player_source_label(m, player));
    if (qui_combo_begin("##src", preview)) {
        qui_source_list(m, player);
        ImGui::EndCombo();
    }
}

void status(QuiModel *m, const QuiTheme *t, int player, bool allow_disconnected)
{
    bool on = false;
    // Must come first, since it sets the flag that picks the colour of both the dot and the text.
    const char *text = qui_player_card_status(m, player, allow_disconnected, &on);
    qui_status_dot(on, qui_page_packed(t, QUI_COLOR_GOOD), qui_page_packed(t, QUI_COLOR_DIM));
    ImGui::PushStyleColor(ImGuiCol_Text, qui_page_color(t, on ? QUI_COLOR_GOOD : QUI_COLOR_DIM));
    ImGui::TextUnformatted(qui_text(text));
    ImGui::PopStyleColor();
}

void card_title(QuiModel *m, int player)
{
    char title[96];
    // In netplay the local player may sit in another slot, so card one names that slot: slot index
    // 2 gives "PLAYER 3 / NETPLAY".
    if (player == 0 && m->netplay_enabled)
        std::snprintf(title, sizeof title, "%s %d / %s", qui_text("PLAYER"), qui_netplay_local_slot(m) + 1,
                      qui_text("NETPLAY"));
    else
        std::snprintf(title, sizeof title, "%s %d", qui_text("PLAYER"), player + 1);
    qui_section_header(title);
}

// SDL numbers its first joystick 0, which the model's pad_instance cannot tell from
// none: the settings' plus-one form and the connected list can.
bool instance_zero_in_use(const QuiModel *m, int p)
{
    // The plus-one form stores 1 for instance 0. The list is then searched as well, since the
    // stored number may outlive the pad.
    if (m->settings.pad_instance_plus1[p] != 1)
        return false;
    int count = 0;
    const QuiPadInfo *pads = qui_pad_list(&count);
    for (int i = 0; i < count; ++i)
        if (pads[i].instance_id == 0)
            return true;
    return false;
}

bool has_pak_slot(const QuiModel *m, int player)
{
    return player >= 0 && player < qui_model_pak_slot_count(m);
}

// The player's pad-type catalogue, at most the entries a row can offer.
int pad_types(const QuiModel *m, QuiPadTypeEntry (&out)[QUI_PAD_TYPE_ENTRIES_MAX])
{
    // Limits the count to the array's size, so callers can loop up to it without running past the
    // end.
    return std::min(qui_model_psx_pad_types(m, out, QUI_PAD_TYPE_ENTRIES_MAX), int(QUI_PAD_TYPE_ENTRIES_MAX));
}

const char *entry_label(const QuiPadTypeEntry &e)
{
    // An entry without a label gets a placeholder, so its button or list row is not blank.
    return e.label ? e.label : "\xE2\x80\x94";
}

// "Mouse in port 1" or "Mouse in port 2": where a one-player game's mouse sits.
void mouse_port_combo(QuiModel *m, float width)
{
    const int port = qui_model_mouse_port(m);
    // Port 0 means there is no mouse to place, so no combo is drawn; the lookup below relies on
    // the port being 1 or 2.
    if (port == 0)
        return;
    static const char *const kPorts[2] = {"Mouse in port 1", "Mouse in port 2"};
    ImGui::SetNextItemWidth(width);
    if (qui_combo_begin("##mouse_port", qui_text(kPorts[port - 1]))) {
        for (int i = 0; i < 2; ++i) {
            ImGui::PushID(i);
            if (ImGui::Selectable(qui_text(kPorts[i]), port == i + 1))
                qui_model_set_mouse_port(m, i + 1);
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
}

// The pak-kind combo under a card, for a player whose port takes a pak.
void pak_row(QuiModel *m, int player, float width)
{
    if (!has_pak_slot(m, player))
        return;
    ImGui::Dummy(ImVec2(0, 6));
    qui_pak_kind_combo(m, player, width);
}

// Whether the gamepad a player's source names is plugged in now: the pad in use,
// else the chosen pad by GUID, else (no pad chosen) any pad at all.
bool chosen_pad_present(const QuiModel *m, int p)
{
    int count = 0;
    const QuiPadInfo *pads = qui_pad_list(&count);
    const int plus1 = m->settings.pad_instance_plus1[p];
    const char *guid = m->settings.pad_guid[p];
    for (int i = 0; i < count; ++i) {
        // The stored form is one higher than the instance, so 3 matches the pad with instance 2,
        // and 0 means none is stored. A GUID match is enough on its own, which still finds the pad
        // after it comes back under a new instance number.
        if (plus1 > 0 && pads[i].instance_id == plus1 - 1)
            return true;
        if (guid[0] && std::strcmp(pads[i].guid, guid) == 0)
            return true;
    }
    // Any pad will do only when neither a GUID nor an instance is stored; a stored instance that
    // is gone counts as absent even if other pads are connected.
    return !guid[0] && plus1 == 0 && count > 0;
}

} // namespace

// "connected", "not assigned" or "disconnected": a gamepad source counts as
// connected only while its pad is plugged in.
const char *qui_player_card_status(QuiModel *m, int player, bool allow_disconnected, bool *on)
{
    const char *id = console_id(m);
    const int p = clampi(player, 0, 7);
    // Comes before the host table test, so on these consoles an unresolved gamepad source reads
    // "disconnected" even for player one. An instance of 0 is ambiguous, hence the extra check for
    // a real pad numbered 0.
    if (allow_disconnected && (qui_is_saturn(id) || qui_is_wii(id) || qui_is_gamecube(id)) &&
        m->settings.player_source[p] == 2 && m->pad_instance[p] == 0 && !instance_zero_in_use(m, p)) {
        *on = false;
        return "disconnected";
    }
    // For player one the host's answer replaces the checks on the stored source below.
    if (p == 0 && host_table_present()) {
        *on = qui_host_controller_connected();
        return *on ? "connected" : "not assigned";
    }
    if (m->settings.player_source[p] == 2 && !chosen_pad_present(m, p)) {
        *on = false;
        return "disconnected";
    }
    *on = m->settings.player_source[p] != 0;
    return *on ? "connected" : "not assigned";
}

void qui_status_dot(bool on, unsigned on_color, unsigned off_color)
{
    ImDrawList *dl = ImGui::GetWindowDrawList();
    ImVec2 pos = ImGui::GetCursorScreenPos();
    // The centre is half a text line down and one radius in, so the dot sits level with the text
    // that follows.
    ImVec2 centre(pos.x + 5.0f, pos.y + ImGui::GetTextLineHeight() * 0.5f);
    if (on)
        dl->AddCircleFilled(centre, 5.0f, on_color);
    else
        dl->AddCircle(centre, 5.0f, off_color, 0, 1.5f);
    // Draw list shapes take no layout space, so an empty item of the dot's width reserves it; the
    // label then starts on the same line after a gap of 8.
    ImGui::Dummy(ImVec2(10.0f, ImGui::GetTextLineHeight()));
    ImGui::SameLine(0, 8.0f);
}

int qui_player_tabs(QuiModel *m, const QuiTheme *t)
{
    int n = qui_model_player_tab_count(m);
    // Without tabs nothing is drawn and the model names the player for tab 0. The result may be
    // negative, which the tab page checks.
    if (n == 0)
        return qui_model_tab_player(m, 0);
    // The arrays below hold eight tabs, so a larger count is cut.
    n = std::min(n, 8);
    char texts[8][32];
    const char *labels[8];
    bool marks[8];
    for (int i = 0; i < n; ++i) {
        int player = qui_model_tab_player(m, i);
        std::snprintf(texts[i], sizeof texts[i], "%s %d", qui_text("Player"), player + 1);
        labels[i] = texts[i];
        // The tab's mark agrees with the card's status: lit only for a device that is there.
        bool on = false;
        // A tab with a host controller is lit without a status check, and a negative player leaves
        // it unlit.
        if (player >= 0 && qui_model_host_controller(m, player) == nullptr)
            qui_player_card_status(m, player, true, &on);
        marks[i] = player >= 0 && (qui_model_host_controller(m, player) != nullptr || on);
    }
    int step = 0;
    ImGuiIO &io = ImGui::GetIO();
    // Tab switching is held back while a widget is active, a popup is open, text is being typed or
    // the pad's X button is held, so the shoulder buttons do not change the page during another
    // action.
    bool busy = ImGui::IsAnyItemActive() || ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId) || io.WantTextInput ||
                gamepad_face_button_held();
    // Both are polled even when the result is dropped, to keep their remembered state current.
    // Otherwise a button pressed under a popup and still held would count as a new press once the
    // popup closes.
    bool r1 = shoulder_pressed(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
    bool l1 = shoulder_pressed(SDL_CONTROLLER_BUTTON_LEFTSHOULDER);
    if (!busy)
        step = (r1 ? 1 : 0) - (l1 ? 1 : 0);
    int current = qui_model_player_tab(m);
    int chosen = qui_page_tab_strip(t, "player_tabs", n, current, labels, marks, ImGui::GetContentRegionAvail().x, 4, step);
    // The model is written on a change only. The strip returns a tab index, which the return below
    // maps to a player number.
    if (chosen != current)
        qui_model_set_player_tab(m, chosen);
    return qui_model_tab_player(m, chosen);
}

void qui_pad_type_set(QuiModel *m, int player, int entry)
{
    if (!m)
        return;
    // Taken before the change, because afterwards the old device can no longer be asked for. Rows
    // are refreshed if there was a mouse before or there is one now.
    const bool had_mouse = qui_model_player_mouse_device(m, player) != 0;
    qui_model_set_psx_pad_type(m, player, entry);
    // A mouse device taken or given up changes which binding rows the port has.
    if (std::strcmp(console_id(m), "psx") == 0 && (had_mouse || qui_model_player_mouse_device(m, player) != 0))
        qui_binds_refresh(m);
}

void qui_pad_type_combo(QuiModel *m, int player, float width)
{
    if (!m)
        return;
    QuiPadTypeEntry e[QUI_PAD_TYPE_ENTRIES_MAX];
    const int n = pad_types(m, e);
    const int current = qui_model_psx_pad_type_index(m, player);
    // One type or none leaves nothing to choose, so the combo is greyed but still shows its label.
    ImGui::BeginDisabled(n <= 1);
    ImGui::SetNextItemWidth(width);
    if (qui_combo_begin("##padtype", qui_text(qui_model_psx_pad_type_label(m, player)))) {
        for (int i = 0; i < n; ++i) {
            ImGui::PushID(i);
            // A reason text means the type cannot be chosen now, and null means it can. The entry
            // stays visible but disabled, with the reason as its tip in place of the description.
            const char *refusal = qui_model_psx_pad_type_refusal(m, player, i);
            ImGui::BeginDisabled(refusal != nullptr);
            if (ImGui::Selectable(qui_text(entry_label(e[i])), i == current) && !refusal)
                qui_pad_type_set(m, player, i);
            ImGui::EndDisabled();
            const char *tip = refusal ? refusal : e[i].description;
            if (tip && *tip && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
                qui_tooltip("%s", qui_text(tip));
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    ImGui::EndDisabled();
    // With nothing to choose, the combo still tells what the port holds.
    if (n <= 1 && current >= 0 && current < n && e[current].description && *e[current].description &&
        ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        qui_tooltip("%s", qui_text(e[current].description));
}

void qui_pad_type_buttons(QuiModel *m, const QuiTheme *t, int player, float width)
{
    if (!m)
        return;
    QuiPadTypeEntry e[QUI_PAD_TYPE_ENTRIES_MAX];
    const int n = pad_types(m, e);
    if (n <= 0)
        return;
    const int current = qui_model_psx_pad_type_index(m, player);
    // The buttons share the row after the gaps of 4: a width of 308 with three buttons gives 100
    // each. The floor of 1 keeps the size positive, since ImGui reads zero and negative sizes as
    // automatic.
    const float w = std::max(1.0f, (width - 4.0f * float(n - 1)) / float(n));
    ImGui::PushID("padtypes");
    for (int i = 0; i < n; ++i) {
        ImGui::PushID(i);
        if (i)
            ImGui::SameLine(0, 4);
        const char *refusal = qui_model_psx_pad_type_refusal(m, player, i);
        // A refused type is not highlighted even if it is the stored one, so the accent marks a
        // type that can be used.
        const bool chosen = !refusal && i == current;
        const QuiColor idle = t ? t->control : QuiColor{0.2f, 0.2f, 0.2f, 1};
        const QuiColor hover = t ? t->control_hovered : idle;
        const QuiColor accent = t ? t->accent : idle;
        // The chosen button keeps the accent when hovered or pressed, while the others change to
        // the hover colour.
        ImGui::PushStyleColor(ImGuiCol_Button, qui_theme_vec4(chosen ? accent : idle));
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, qui_theme_vec4(chosen ? accent : hover));
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, qui_theme_vec4(chosen ? accent : hover));
        ImGui::PushStyleColor(ImGuiCol_Text, chosen && t ? qui_theme_vec4(t->accent_text)
                                                         : ImGui::GetStyleColorVec4(ImGuiCol_Text));
        ImGui::BeginDisabled(refusal != nullptr);
        if (ImGui::Button(qui_text(entry_label(e[i])), ImVec2(w, 28)) && !refusal)
            qui_pad_type_set(m, player, i);
        ImGui::EndDisabled();
        // Matches the four pushes above; leaving the loop body early would unbalance the stack.
        ImGui::PopStyleColor(4);
        const char *tip = refusal ? refusal : e[i].description;
        if (tip && *tip && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            qui_tooltip("%s", qui_text(tip));
        ImGui::PopID();
    }
    ImGui::PopID();
}

// The stacked layout: picture, type buttons, source, then "Configure" beside the status. From the
// second step on, the width is the inner one, so the pieces fit within the border.
void qui_player_card(QuiModel *m, const QuiTheme *t, int player, float width)
{
    char id[24];
    std::snprintf(id, sizeof id, "player%d", player + 1);
    qui_panel_begin(id, width);
    width = qui_panel_inner_width(width);
    card_title(m, player);
    // A host whose system data brings the pad picture has none to show before it is read.
    const QuiTexture picture = qui_player_pad_picture(m, player);
    if (!m->system_source_service || (picture.id && picture.width > 0 && picture.height > 0)) {
        qui_page_pad_picture(m, player, 120, 78, width);
        ImGui::Dummy(ImVec2(0, 6));
    }
    QuiPadTypeEntry types[QUI_PAD_TYPE_ENTRIES_MAX];
    // A single type needs no buttons here, as there is nothing to pick.
    if (pad_types(m, types) > 1) {
        qui_pad_type_buttons(m, t, player, width);
        ImGui::Dummy(ImVec2(0, 6));
    }
    source_combo(m, player, width);
    if (player == 0)
        mouse_port_combo(m, width);
    ImGui::Dummy(ImVec2(0, 4));
    const float spacing = qui_page_spacing(t);
    const float half = (width - spacing) / 2;
    if (ImGui::Button(qui_text("Configure"), ImVec2(half, 32)))
        qui_model_configure_player(m, player);
    ImGui::SameLine();
    // Centres on the "not assigned" text whatever the status is, so the line does not shift when a
    // pad comes or goes. The 18 is the dot's 10 plus the gap of 8.
    float text_w = ImGui::CalcTextSize(qui_text("not assigned")).x + 18;
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (half - text_w) / 2));
    // Centres the line on the 32-high button. The frame padding is taken off because ImGui already
    // lowers text that shares a line with a framed item by that much.
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (32 - ImGui::GetTextLineHeight()) / 2 - ImGui::GetStyle().FramePadding.y);
    status(m, t, player, true);
    pak_row(m, player, width);
    qui_panel_end(t);
}

// The wide layout sets the picture left of the controls, the narrow one stacks them. Unlike the
// stacked card it passes false to the status, which skips the extra console check and leaves the
// later presence test in charge.
void qui_player_card_side(QuiModel *m, const QuiTheme *t, int player, float width)
{
    char id[24];
    std::snprintf(id, sizeof id, "player%d", player + 1);
    qui_panel_begin(id, width);
    width = qui_panel_inner_width(width);
    card_title(m, player);
    QuiPadTypeEntry types[QUI_PAD_TYPE_ENTRIES_MAX];
    const int type_count = pad_types(m, types);
    // Measured after the panel has moved the cursor in, so it is the space left in the region and
    // not the width passed in.
    const bool narrow = ImGui::GetContentRegionAvail().x < 480;
    const float gap = ImGui::GetStyle().ItemSpacing.x;
    // The type and source combos side by side under their dim labels.
    auto type_and_source = [&](float row_w) {
        float type_w = 0;
        if (type_count > 0) {
            if (narrow) {
                // With a row of 400 and a gap of 8, the type combo takes 160 and the source combo
                // 232.
                type_w = 0.4f * row_w;
            } else {
                float widest = 0;
                for (int i = 0; i < type_count; ++i)
                    widest = std::max(widest, ImGui::CalcTextSize(qui_text(entry_label(types[i]))).x);
                // The widest label plus padding on both sides and a frame height for the arrow, so
                // no entry is cut off if the row allows it.
                const float fit = widest + 2 * ImGui::GetStyle().FramePadding.x + ImGui::GetFrameHeight();
                // Holds the combo to half the row, but the minimum of 150 wins when half the row
                // is less.
                type_w = std::max(150.0f, std::min(row_w / 2, fit));
            }
        }
        float source_w = type_count > 0 ? row_w - type_w - gap : row_w;
        if (!narrow)
            source_w = std::min(300.0f, source_w);
        const float x = ImGui::GetCursorPosX();
        ImGui::PushStyleColor(ImGuiCol_Text, qui_page_color(t, QUI_COLOR_DIM));
        if (type_count > 0) {
            ImGui::TextUnformatted(qui_text("Type"));
            ImGui::SameLine(x + type_w + gap);
        }
        ImGui::TextUnformatted(qui_text("Input"));
        ImGui::PopStyleColor();
        if (type_count > 0) {
            qui_pad_type_combo(m, player, type_w);
            ImGui::SameLine(0, gap);
        }
        source_combo(m, player, source_w);
    };
    if (narrow) {
        qui_page_pad_picture(m, player, 120, 78, width);
        ImGui::Dummy(ImVec2(0, 6));
        type_and_source(width);
        ImGui::Dummy(ImVec2(0, 6));
        if (ImGui::Button(qui_text("Configure"), ImVec2(width / 2, 32)))
            qui_model_configure_player(m, player);
        ImGui::SameLine();
        status(m, t, player, false);
    } else {
        float top = ImGui::GetCursorPosY();
        qui_page_pad_picture(m, player, 132, 86, 132);
        // The picture's box is 132 wide, so starting the controls at 150 leaves a gap of 18.
        ImGui::SameLine(150);
        // The group keeps the rows that follow aligned beside the picture; without it they would
        // return to the panel's left edge.
        ImGui::BeginGroup();
        type_and_source(width - 150);
        ImGui::Dummy(ImVec2(0, 6));
        if (ImGui::Button(qui_text("Configure"), ImVec2(150, 32)))
            qui_model_configure_player(m, player);
        ImGui::SameLine(0, 16);
        status(m, t, player, false);
        ImGui::EndGroup();
        // When the controls are shorter than the picture, the cursor moves below its 86-high box
        // so the pak row does not overlap it.
        if (ImGui::GetCursorPosY() < top + 86)
            ImGui::SetCursorPosY(top + 86);
    }
    pak_row(m, player, width);
    qui_panel_end(t);
}

// Draws what the host's description provides and skips the parts whose pointers are null. Choice
// and gain are written straight through the host's pointers, so their owner sees a change at once.
void qui_page_fixed_controller(const QuiFixedController *fc, const QuiTheme *t, float width)
{
    if (!fc)
        return;
    qui_panel_begin("fixed_controller", width);
    width = qui_panel_inner_width(width);
    qui_section_header(fc->title ? fc->title : "");
    if (qui_fixed_controller_texture.id) {
        qui_image_fit_centered(qui_fixed_controller_texture, 120, 78, width);
        ImGui::Dummy(ImVec2(0, 6));
    }
    // The combo needs names, a positive count and an index to write to; the clamp below relies on
    // the count being at least 1.
    if (fc->choice_names && fc->choice_count > 0 && fc->chosen_index) {
        if (fc->choice_label && *fc->choice_label) {
            ImGui::PushStyleColor(ImGuiCol_Text, qui_page_color(t, QUI_COLOR_DIM));
            ImGui::TextUnformatted(fc->choice_label);
            ImGui::PopStyleColor();
        }
        // A host index outside the list is clamped before it is shown.
        int chosen = clampi(*fc->chosen_index, 0, fc->choice_count - 1);
        *fc->chosen_index = chosen;
        ImGui::SetNextItemWidth(width);
        const char *preview = fc->choice_names[chosen] ? fc->choice_names[chosen] : "";
        if (qui_combo_begin("##fixed_device_choice", preview)) {
            for (int i = 0; i < fc->choice_count; ++i) {
                ImGui::PushID(i);
                if (ImGui::Selectable(fc->choice_names[i] ? fc->choice_names[i] : "", i == chosen))
                    *fc->chosen_index = i;
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
    }
    if (fc->description && *fc->description) {
        ImGui::PushStyleColor(ImGuiCol_Text, qui_page_color(t, QUI_COLOR_DIM));
        qui_text_wrapped(fc->description);
        ImGui::PopStyleColor();
    }
    if (fc->help && *fc->help)
        qui_text_wrapped(fc->help);
    if (fc->input_gain_db) {
        ImGui::PushStyleColor(ImGuiCol_Text, qui_page_color(t, QUI_COLOR_DIM));
        ImGui::TextUnformatted(qui_text("Microphone boost"));
        ImGui::PopStyleColor();
        // The slider edits a copy and the clamped result is written back on each draw. ImGui lets
        // a typed value leave the slider's range, so 45 would be stored as 30.
        int gain = *fc->input_gain_db;
        ImGui::SetNextItemWidth(width);
        ImGui::SliderInt("##fixed_input_gain", &gain, 0, 30, "+%d dB");
        *fc->input_gain_db = clampi(gain, 0, 30);
    }
    if (fc->mic_test) {
        int chosen = fc->chosen_index ? *fc->chosen_index : 0;
        QuiMicTestStatus status;
        std::memset(&status, 0, sizeof status);
        // Asks for the current state on each draw with command 0. The button below then sends 2 to
        // stop a running test or 1 to start one.
        fc->mic_test(fc->user, 0, chosen, &status);
        if (ImGui::Button(qui_text(status.active ? "Stop microphone test" : "Test microphone"))) {
            // The reply goes to a separate struct, so the rest of this frame still draws from the
            // state fetched above, and the new one shows on the next draw.
            QuiMicTestStatus ignored;
            std::memset(&ignored, 0, sizeof ignored);
            fc->mic_test(fc->user, status.active ? 2 : 1, chosen, &ignored);
        }
        if (status.active) {
            // Held to 0 through 1, the range the progress bar expects.
            float level = status.level < 0 ? 0 : status.level > 1 ? 1 : status.level;
            qui_redraw_until(ImGui::GetTime() + 0.05); // the level moves while the test runs
            ImGui::ProgressBar(level, ImVec2(width, 10), "");
        }
        // Both texts come from the callback, so they are ended within their arrays before being
        // read as strings.
        status.status[sizeof status.status - 1] = '\0';
        status.message[sizeof status.message - 1] = '\0';
        if (status.status[0]) {
            ImGui::PushStyleColor(ImGuiCol_Text, qui_page_color(t, QUI_COLOR_DIM));
            ImGui::TextUnformatted(status.status);
            ImGui::PopStyleColor();
        }
        if (status.message[0])
            qui_text_wrapped(status.message);
    }
    qui_panel_end(t);
}

// Picks the layout in order of priority: a host controller first, then the side card, then the
// plain card with its pak panel. The first two return early, so no pak panel is drawn beside them.
void qui_page_controller_tab(QuiModel *m, const QuiTheme *t)
{
    if (!m || m->single_player_tab)
        return;
    const bool tabs = qui_model_player_tab_count(m) > 0;
    int p = qui_player_tabs(m, t);
    // A negative player means the tab has no one to show, so nothing is drawn below the strip.
    if (p < 0)
        return;
    const float width = ImGui::GetContentRegionAvail().x;
    const float spacing = qui_page_spacing(t);
    const bool cards = m->console && m->console->has_memory_cards;
    // A port with a pak puts its panel beside the card when both fit.
    const bool halved = has_pak_slot(m, p) && width >= spacing + 600;
    if (const QuiFixedController *fc = qui_model_host_controller(m, p)) {
        ImGui::Dummy(ImVec2(0, spacing));
        // Follows the width of the plain card for the same port, so the panel keeps its size when
        // switching between tabs.
        qui_page_fixed_controller(fc, t, !cards && halved ? (width - spacing) / 2 : width);
        return;
    }
    if (tabs)
        ImGui::Dummy(ImVec2(0, spacing));
    if (cards) {
        qui_player_card_side(m, t, p, width);
        return;
    }
    const float card_w = halved ? (width - spacing) / 2 : width;
    // Makes the card a single item, so the pak panel can be set beside the whole card and not
    // beside the last thing drawn in it.
    ImGui::BeginGroup();
    qui_player_card(m, t, p, card_w);
    ImGui::EndGroup();
    // A port with a slot still gets no panel if the chosen pak kind has none. The card then keeps
    // its half width, so it does not resize when the kind changes.
    if (has_pak_slot(m, p) && qui_pak_kind_entry(qui_model_pak_kind(m, p))->panel) {
        if (halved)
            ImGui::SameLine(0, spacing);
        else
            ImGui::Dummy(ImVec2(0, spacing));
        qui_page_pak_panel(m, t, p, card_w);
    }
}
