// The hotkeys page, the input options section and the keyboard-profile controls that
// the controller page shows under a keyboard binding table.
#include "launcher/model/model.h"
#include "launcher/services/services.h"
#include "launcher/input/input.h"
#include "launcher/pages/input_pages.h"
#include "launcher/pages/page_style.h"
#include "launcher/shell/file_request.h"
#include "launcher/shell/shell.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Draws the hotkeys page, the input option checkboxes and the keyboard-profile controls, with all
// profile state in the one `panel`. `qui_profile_row` refreshes that state when it is stale, then
// draws the combo and buttons. The Save as, Rename and Delete buttons only raise a flag, which the
// matching dialog consumes later in the same frame. Each dialog calls a profile service and hands
// the result code to `qui_profile_message`, which sets the notice and marks the list for reload on
// the next row. Player indices are zero-based here, and the bind services take them plus one.
struct ProfilePanelState {
    QuiProfileList list; // at most 64 names, "Default" first
    // Zero-based player the selection belongs to; -1 matches no player.
    int player = -1;
    // The key hash at the last refresh; a different value means the player's keys changed, so
    // `matching` must be worked out again.
    uint32_t hash;
    bool reload = true;
    // Name buffers hold 32 bytes and a terminator, the size `copy_name` assumes.
    char selected[33];
    // Empty when the player's keys equal no listed profile.
    char matching[33];
    char dialog_name[33];
    // One-shot requests: a button sets one, and its dialog clears it on opening the popup.
    bool save_open, rename_open, delete_open;
    char status[200];
    bool error;
    // Deadline on the ImGui clock, in seconds.
    double status_until;
    bool import_ok;
    double import_until;
};
// Static storage zeroes the members without an initialiser, so names start empty, flags false and
// deadlines at 0.
ProfilePanelState panel;

// Falls back to 0 without an ImGui context, so notices can be posted before the UI exists.
double now()
{
    return ImGui::GetCurrentContext() ? ImGui::GetTime() : 0.0;
}

bool equal_nocase(const char *a, const char *b)
{
    return qui_text_equal_nocase(a, std::strlen(a), b) != 0;
}

// `out` must have room for 33 bytes. Null becomes an empty name and longer text is cut at 32
// bytes.
void copy_name(char *out, const char *text)
{
    std::snprintf(out, 33, "%s", text ? text : "");
}

// Builds a mask with bit i set when action i is offered. Without a console the base is 0x7FF,
// actions 0 to 10; the solar sensor adds 0x3800, actions 11 to 13.
uint32_t offered_hotkeys(const QuiModel *m)
{
    uint32_t mask = m->console ? m->console->hotkey_mask : 0x7FFu;
    if (m->has_solar_sensor)
        mask |= 0x3800u;
    if (m->has_launcher_hotkey)
        mask |= 1u << 16;
    if (m->has_screenshot_hotkey)
        mask |= 1u << 20;
    // Keeps bits 0 to 20, the 21 actions the page's loops walk.
    return mask & 0x1FFFFFu;
}

// Returns the untranslated text of a failure code; `qui_profile_message` translates it and handles
// 0, success, itself.
const char *code_text(int code)
{
    switch (code) {
    case 1:
        return "Not a profile name.";
    case 2:
        return "Default is built in. It cannot be replaced, renamed or deleted.";
    case 3:
        return "A profile of that name exists.";
    case 4:
        return "That profile is no longer in the folder.";
    case 5:
        return "That file holds no keys; keys unchanged.";
    default:
        return "The profile could not be read or written.";
    }
}

// The typed name without its outer spaces.
void trimmed(const char *typed, char *out)
{
    // Only spaces are removed, so "  My pad " gives "My pad". A name of spaces alone becomes
    // empty, which `verdict` refuses.
    while (*typed == ' ')
        ++typed;
    copy_name(out, typed);
    size_t n = std::strlen(out);
    while (n > 0 && out[n - 1] == ' ')
        out[--n] = '\0';
}

// `stored`, when given, receives the list's own spelling or null. It points into `panel.list`, so
// a refresh can overwrite it.
bool listed(const char *name, const char **stored)
{
    const char *found = qui_profile_find(&panel.list, name);
    if (stored)
        *stored = found;
    return found != nullptr;
}

// The position applies to the next window begun, so the caller must begin the modal straight
// after. It is set only on appearing, which leaves the user free to move the dialog.
void open_centered(const char *id)
{
    ImGui::OpenPopup(id);
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
}

// The verdict line and whether the name may be submitted; `own` is the profile being
// renamed (null for a save).
bool verdict(const QuiTheme *t, const char *name, const char *own, bool *exists)
{
    *exists = false;
    if (!*name) {
        // A blank line stands in for the message so the dialog keeps its height as the user types.
        ImGui::TextColored(qui_page_color(t, QUI_COLOR_WARN), " ");
        return false;
    }
    const int code = qui_profile_validate_name(name);
    if (code == 2) {
        ImGui::TextColored(qui_page_color(t, QUI_COLOR_WARN), "%s", qui_text("Default is built in and cannot be replaced."));
        return false;
    }
    if (code != 0) {
        ImGui::TextColored(qui_page_color(t, QUI_COLOR_WARN), "%s",
                           qui_text("Use letters, digits, spaces and - _ . ( ) +  (32 at most)."));
        return false;
    }
    const char *stored = nullptr;
    // A rename may match its own profile, which allows a change of letter case: "pad" to "PAD"
    // finds "pad", equal to `own`, and passes.
    if (listed(name, &stored) && !(own && equal_nocase(stored, own))) {
        *exists = true;
        if (own) {
            ImGui::TextColored(qui_page_color(t, QUI_COLOR_WARN), "%s", qui_text("A profile of that name exists."));
            return false;
        }
        ImGui::TextColored(qui_page_color(t, QUI_COLOR_DIM), "%s",
                           qui_text("A profile of that name exists. Saving replaces its keys."));
        // For a save a taken name is allowed; `exists` turns the button into Replace.
        return true;
    }
    ImGui::TextColored(qui_page_color(t, QUI_COLOR_DIM), " ");
    return true;
}

// Runs every frame and draws nothing until the popup is open. The dialog closes after a submit
// even on failure, since the notice carries the error.
void save_dialog(QuiModel *m, const QuiTheme *t, int p)
{
    if (panel.save_open) {
        open_centered("Save keyboard profile");
        panel.save_open = false;
    }
    if (!ImGui::BeginPopupModal("Save keyboard profile", nullptr, ImGuiWindowFlags_AlwaysAutoResize))
        return;
    ImGui::Text(qui_text("Save Player %d's keys as a profile. Every game lists it."), p + 1);
    // Focus is taken on the first frame only; doing it each frame would keep pulling it back from
    // the buttons.
    if (ImGui::IsWindowAppearing())
        ImGui::SetKeyboardFocusHere();
    ImGui::SetNextItemWidth(320);
    ImGui::InputText("##kb_profile_save", panel.dialog_name, sizeof panel.dialog_name);
    char name[33];
    trimmed(panel.dialog_name, name);
    bool exists = false;
    const bool ok = verdict(t, name, nullptr, &exists);
    if (ImGui::Button(qui_text("Cancel"), ImVec2(120, 0)))
        ImGui::CloseCurrentPopup();
    ImGui::SameLine();
    ImGui::BeginDisabled(!ok);
    if (ImGui::Button(exists ? qui_text("Replace") : qui_text("Save"), ImVec2(120, 0))) {
        // The last argument allows replacing, and is 1 only when the user was shown that the name
        // is taken.
        const int code = qui_binds_profile_save(m, p + 1, name, exists ? 1 : 0);
        if (code == 0) {
            const char *stored = nullptr;
            // The list still dates from before the save. Replacing "Pad" by typing "pad" selects
            // the stored "Pad", while a new name is not listed yet and is used as typed.
            copy_name(panel.selected, listed(name, &stored) ? stored : name);
        }
        qui_profile_message(code, "Profile saved", name);
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndDisabled();
    ImGui::EndPopup();
}

void rename_dialog(QuiModel *m, const QuiTheme *t)
{
    if (panel.rename_open) {
        open_centered("Rename keyboard profile");
        panel.rename_open = false;
    }
    if (!ImGui::BeginPopupModal("Rename keyboard profile", nullptr, ImGuiWindowFlags_AlwaysAutoResize))
        return;
    ImGui::Text(qui_text("New name for the profile \"%s\":"), panel.selected);
    if (ImGui::IsWindowAppearing())
        ImGui::SetKeyboardFocusHere();
    ImGui::SetNextItemWidth(320);
    ImGui::InputText("##kb_profile_rename", panel.dialog_name, sizeof panel.dialog_name);
    char name[33];
    trimmed(panel.dialog_name, name);
    bool exists = false;
    // Passing the selected profile as `own` makes a clash with any other profile block the rename.
    const bool ok = verdict(t, name, panel.selected, &exists);
    if (ImGui::Button(qui_text("Cancel"), ImVec2(120, 0)))
        ImGui::CloseCurrentPopup();
    ImGui::SameLine();
    ImGui::BeginDisabled(!ok);
    if (ImGui::Button(qui_text("Rename"), ImVec2(120, 0))) {
        const int code = qui_binds_profile_rename(m, panel.selected, name);
        // The selection must follow the new name, or the coming refresh would not find it and
        // would fall back to the matching profile or Default.
        if (code == 0)
            copy_name(panel.selected, name);
        qui_profile_message(code, "Profile renamed", name);
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndDisabled();
    ImGui::EndPopup();
}

// The selection keeps the deleted name until the next refresh finds it gone and picks another.
void delete_dialog(QuiModel *m, const QuiTheme *t)
{
    if (panel.delete_open) {
        open_centered("Delete keyboard profile?");
        panel.delete_open = false;
    }
    if (!ImGui::BeginPopupModal("Delete keyboard profile?", nullptr, ImGuiWindowFlags_AlwaysAutoResize))
        return;
    ImGui::Text(qui_text("Delete the profile \"%s\"? Every game loses it."), panel.selected);
    ImGui::TextColored(qui_page_color(t, QUI_COLOR_DIM), "%s", qui_text("The keys in use do not change."));
    if (ImGui::Button(qui_text("Cancel"), ImVec2(120, 0)))
        ImGui::CloseCurrentPopup();
    ImGui::SameLine();
    if (ImGui::Button(qui_text("Delete"), ImVec2(120, 0))) {
        char name[33];
        copy_name(name, panel.selected);
        qui_profile_message(qui_binds_profile_delete(m, name), "Profile deleted", name);
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// Same line when the next piece fits, else a new line.
void same_line_if_fits(float gap, float width)
{
    // `SameLine` comes first so the remaining width is measured from where the piece would start;
    // `NewLine` then undoes it when the room is too small.
    ImGui::SameLine(0, gap);
    if (ImGui::GetContentRegionAvail().x < width)
        ImGui::NewLine();
}

} // namespace

// Shows a button for each offered action, and a click starts a capture for it. An action whose
// label another offered action also has is drawn in the warning colour.
void qui_page_hotkeys(QuiModel *m, const QuiTheme *t)
{
    if (!m)
        return;
    qui_section_header(qui_text("HOTKEYS"));
    const uint32_t mask = offered_hotkeys(m);
    float label_w = 0;
    for (int i = 0; i < 21; ++i)
        if (mask & (1u << i))
            label_w = std::max(label_w, ImGui::CalcTextSize(qui_text(qui_hotkey_action_name(i))).x);
    // One column per 280 units of width, from 1 to 3: 600 gives 2, 200 gives 0 and is raised to 1.
    const int columns = std::clamp(int(std::floor(ImGui::GetContentRegionAvail().x / 280.0f)), 1, 3);
    if (!ImGui::BeginTable("hk", columns))
        return;
    for (int i = 0; i < 21; ++i) {
        if (!(mask & (1u << i)))
            continue;
        ImGui::TableNextColumn();
        // Buttons can share a label, such as "(unbound)", so the action index keeps their IDs
        // apart.
        ImGui::PushID(i);
        const float x = ImGui::GetCursorPosX();
        ImGui::TextColored(qui_page_color(t, QUI_COLOR_DIM), "%s", qui_text(qui_hotkey_action_name(i)));
        ImGui::SameLine(x + label_w + 16);
        const bool capturing = m->hotkey_capture_active && m->hotkey_capture_action == i;
        const char *label = m->shortcut_labels[i][0] ? m->shortcut_labels[i] : "(unbound)";
        int twin = -1;
        // Finds the first other offered action with the same label; if actions 2 and 5 are both
        // "F5", each names the other. Unbound actions are left out, or they would all count as
        // duplicates of one another.
        if (!capturing && m->shortcut_labels[i][0] && std::strcmp(m->shortcut_labels[i], "(unbound)") != 0)
            for (int j = 0; j < 21 && twin < 0; ++j)
                if (j != i && (mask & (1u << j)) && std::strcmp(m->shortcut_labels[j], m->shortcut_labels[i]) == 0)
                    twin = j;
        int colors = 0;
        if (capturing) {
            ImGui::PushStyleColor(ImGuiCol_Text, qui_page_color(t, QUI_COLOR_ACCENT));
            ++colors;
        } else if (twin >= 0) {
            ImGui::PushStyleColor(ImGuiCol_Text, qui_page_color(t, QUI_COLOR_WARN));
            ++colors;
        }
        if (ImGui::Button(capturing ? "[ press... ]" : label, ImVec2(130, 0)))
            qui_model_capture_hotkey(m, i);
        // Pops exactly what was pushed, which may be nothing.
        ImGui::PopStyleColor(colors);
        if (twin >= 0 && ImGui::IsItemHovered())
            qui_tooltip(qui_text("Also assigned to %s"), qui_text(qui_hotkey_action_name(twin)));
        ImGui::PopID();
    }
    ImGui::EndTable();
}

// Shows a checkbox only for options the model reports as present.
void qui_page_input(QuiModel *m, const QuiTheme *t)
{
    if (!m)
        return;
    qui_section_header(qui_text("INPUT"));
    const float gap = t ? t->spacing : 16.0f;
    // Tests the last item drawn, so it must be called right after its checkbox.
    auto help = [](const char *text) {
        // The UI's normal hover delay before the help shows.
        if (ImGui::IsItemHovered() && ImGui::GetCurrentContext()->HoveredIdTimer >= 0.5f) {
            qui_tooltip_wrapped(320 - 2 * ImGui::GetStyle().WindowPadding.x, qui_text(text));
        }
    };
    if (qui_model_has_multitap(m)) {
        ImGui::Dummy(ImVec2(0, gap));
        bool on = qui_model_multitap_on(m);
        // The model offers a toggle rather than a setter, so it is called only when the box
        // differs from the model's present state.
        if (ImGui::Checkbox(qui_text("Multitap"), &on) && on != qui_model_multitap_on(m))
            qui_model_toggle_multitap(m);
        help("Enable SCPH-1070 multitap for 3+ player seats. Off limits Play Local to two native controller ports. "
             "Netplay lobbies with 3 or more players always use multitap.");
    }
    if (qui_model_has_multitap_analog(m)) {
        ImGui::Dummy(ImVec2(0, gap));
        bool on = qui_model_multitap_analog_on(m);
        if (ImGui::Checkbox(qui_text("Multitap analog (hack)"), &on) && on != qui_model_multitap_analog_on(m))
            qui_model_toggle_multitap_analog(m);
        help("Allow DualShock sticks on multitap tap seats (not faithful \xE2\x80\x94 many titles expect digital taps). "
             "Saved to game.toml / settings. Netplay hosts can enforce this for the lobby.");
    }
    if (qui_model_has_virtual_stylus(m)) {
        ImGui::Dummy(ImVec2(0, gap));
        bool on = qui_model_virtual_stylus_on(m);
        if (ImGui::Checkbox(qui_text("Virtual Stylus"), &on) && on != qui_model_virtual_stylus_on(m))
            qui_model_toggle_virtual_stylus(m);
    }
}

// Ignores letter case and returns the first match as a pointer into `list`, in its stored
// spelling, or null.
const char *qui_profile_find(QuiProfileList *list, const char *name)
{
    if (!list || !name)
        return nullptr;
    for (int i = 0; i < list->count; ++i)
        if (equal_nocase(list->names[i], name))
            return list->names[i];
    return nullptr;
}

// Reads the profile names and the player's matching profile again, then settles the selection. A
// change of player drops the old selection for that player's matching profile, or "Default" when
// none matches.
void qui_profile_refresh(QuiModel *m, int p)
{
    panel.list.count = qui_binds_profile_list(m, panel.list.names, 64);
    qui_binds_profile_current(m, p + 1, panel.matching, sizeof panel.matching);
    // The selection stays while the list still has it, in the letter case stored there.
    const char *kept = panel.player == p ? qui_profile_find(&panel.list, panel.selected) : nullptr;
    if (kept)
        copy_name(panel.selected, kept);
    else
        copy_name(panel.selected, panel.matching[0] ? panel.matching : "Default");
    panel.player = p;
    // Recorded so that `qui_profile_row` can tell when the keys change again.
    panel.hash = qui_binds_keys_hash(m, p + 1);
    panel.reload = false;
}

// Takes a service's result code, with `action` untranslated; `name` is used only on success and
// may be null.
void qui_profile_message(int code, const char *action, const char *name)
{
    if (code == 0)
        std::snprintf(panel.status, sizeof panel.status, "%s: %s", qui_text(action), name ? name : "");
    else
        std::snprintf(panel.status, sizeof panel.status, "%s", qui_text(code_text(code)));
    panel.error = code != 0;
    // Failures reload too, since one such as code 4, a profile no longer in the folder, means the
    // list is out of date.
    panel.reload = true;
    panel.status_until = now() + 3.0;
}

// Kept apart from the profile notice, so both can show at once.
void qui_profile_import_result(bool ok)
{
    panel.import_ok = ok;
    panel.import_until = now() + 3.0;
}

void qui_profile_row(QuiModel *m, const QuiTheme *t, int p)
{
    if (!m)
        return;
    // The hash check also catches keys changed outside this row, such as a rebind in the binding
    // table.
    if (panel.reload || panel.player != p || qui_binds_keys_hash(m, p + 1) != panel.hash)
        qui_profile_refresh(m, p);
    const bool builtin = equal_nocase(panel.selected, "Default");
    ImGui::PushID("kb_profile_row");
    const ImGuiStyle &style = ImGui::GetStyle();
    // The same strings are measured and drawn, so the width test holds in every language.
    const char *buttons[4] = {qui_text("Load"), qui_text("Save as..."), qui_text("Rename"), qui_text("Delete")};
    float row_w = ImGui::CalcTextSize(qui_text("Profile")).x + 220 + 5 * style.ItemSpacing.x;
    for (const char *b : buttons)
        row_w += ImGui::CalcTextSize(b).x + 2 * style.FramePadding.x + style.ItemSpacing.x;
    same_line_if_fits(18, row_w);
    ImGui::TextColored(qui_page_color(t, QUI_COLOR_DIM), "%s", qui_text("Profile"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(220);
    if (qui_combo_begin("##kb_profile", panel.selected)) {
        // The folder is listed again once as the combo opens, not on every frame it stays open.
        if (ImGui::IsWindowAppearing()) {
            qui_profile_touch();
            qui_profile_refresh(m, p);
        }
        // Picking a name only moves the selection; the player's keys change when Load is pressed.
        // The exact comparison works because a refresh stores the list's own spelling.
        for (int i = 0; i < panel.list.count; ++i)
            if (ImGui::Selectable(panel.list.names[i], std::strcmp(panel.list.names[i], panel.selected) == 0))
                copy_name(panel.selected, panel.list.names[i]);
        ImGui::EndCombo();
    }
    ImGui::SameLine();
    if (ImGui::Button(buttons[0]))
        qui_profile_message(qui_binds_profile_apply(m, p + 1, panel.selected), "Profile loaded", panel.selected);
    if (ImGui::IsItemHovered())
        qui_tooltip(qui_text("Put the keys of \"%s\" on Player %d."), panel.selected, p + 1);
    ImGui::SameLine();
    if (ImGui::Button(buttons[1])) {
        // Default cannot be saved over, so the dialog then starts with an empty name.
        copy_name(panel.dialog_name, builtin ? "" : panel.selected);
        panel.save_open = true;
    }
    if (ImGui::IsItemHovered())
        qui_tooltip(qui_text("Save Player %d's keys under a name. Every game lists it.\n%s"), p + 1,
                          qui_binds_profile_folder(m));
    ImGui::SameLine();
    ImGui::BeginDisabled(builtin);
    if (ImGui::Button(buttons[2])) {
        copy_name(panel.dialog_name, panel.selected);
        panel.rename_open = true;
    }
    // A disabled item reports no hover without this flag, and the tooltip explains why it is
    // disabled.
    if (builtin && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        qui_tooltip("%s", qui_text("Default is built in. It cannot be renamed or deleted."));
    ImGui::SameLine();
    if (ImGui::Button(buttons[3]))
        panel.delete_open = true;
    if (builtin && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        qui_tooltip("%s", qui_text("Default is built in. It cannot be renamed or deleted."));
    ImGui::EndDisabled();
    char in_use[96];
    if (panel.matching[0])
        std::snprintf(in_use, sizeof in_use, qui_text("Keys in use: %s"), panel.matching);
    else
        std::snprintf(in_use, sizeof in_use, "%s", qui_text("Keys in use: not saved as a profile"));
    same_line_if_fits(18, ImGui::CalcTextSize(in_use).x);
    ImGui::TextColored(qui_page_color(t, QUI_COLOR_DIM), "%s", in_use);
    // The dialogs run inside the pushed ID and after the buttons, so a popup opens and begins
    // under the same ID, in the frame of the click.
    save_dialog(m, t, p);
    rename_dialog(m, t);
    delete_dialog(m, t);
    ImGui::PopID();
}

void qui_profile_load_file(QuiModel *m, int p)
{
    if (!m)
        return;
    // Right-aligns the 140-wide button: with a content edge of 800 it starts at 660. If the line
    // already reaches past that, the button goes to the start of a new line.
    const float right = ImGui::GetWindowContentRegionMax().x - 140;
    ImGui::SameLine();
    if (ImGui::GetCursorPosX() > right)
        ImGui::NewLine();
    else
        ImGui::SetCursorPosX(right);
    if (ImGui::Button(qui_text("Load from file"), ImVec2(140, 0))) {
        QuiModel *model = m;
        const int player = p + 1;
        // The callback holds copies of the model pointer and the one-based player, so it does not
        // rely on this call's locals. The model must still exist when it runs.
        qui_file_request_open(m, "Load keyboard profile", {"*.ini"}, "Keybinds profile (*.ini)",
                              [model, player](const char *path) { qui_keyboard_profile_picked(model, player, path); });
    }
}

void qui_profile_status(const QuiTheme *t)
{
    // Read once, so the redraw requests and the drawing below agree on which notices are live. A
    // notice posted at 10.0 shows until 13.0.
    const double time = now();
    // Each notice goes after its time, and a frame comes to take it away.
    if (panel.status[0] && time < panel.status_until)
        qui_redraw_until(panel.status_until);
    if (time < panel.import_until)
        qui_redraw_until(panel.import_until);
    if (panel.status[0] && time < panel.status_until)
        ImGui::TextColored(qui_page_color(t, panel.error ? QUI_COLOR_WARN : QUI_COLOR_TITLE), "%s", panel.status);
    if (time < panel.import_until) {
        if (panel.import_ok)
            ImGui::TextColored(qui_page_color(t, QUI_COLOR_TITLE), "%s", qui_text("Input Profile Loaded!"));
        else
            ImGui::TextColored(qui_page_color(t, QUI_COLOR_WARN), "%s",
                               qui_text("Not a keybinds profile; keys unchanged."));
    }
}
