// The input-source chooser: the items of every "what drives this player" combo, with
// the per-console rules for which gamepads are offered, which are taken, how they are
// labelled and what is refreshed after a choice; and the host's own controller choice
// for player 1 when a host supplies that table.
#include "launcher/launcher.h"
#include "launcher/model/model.h"
#include "launcher/input/input.h"
#include "launcher/pages/controller_pages.h"
#include "launcher/pages/input_pages.h"
#include "launcher/pages/page_style.h"
#include "launcher/shell/shell.h"

#include <SDL.h>
#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <string>

// Draws the input-source rows for one player slot and applies the row that is clicked.
// qui_source_list routes the slot to the host's choices, a mouse-type device's two rows, a direct
// pad list or a GUID-based list; a click then changes the model and, on some consoles, refreshes
// the bindings. The player sources here are 0 for none, 1 for keyboard and 2 for gamepad, plus a
// device's own number for mouse types. The host table uses separate kinds, 1 for keyboard, 3 for
// none and 4 for a named controller, and the host must accept a choice before the model follows
// it.
const QuiHostControllerOps *qui_host_controller_ops = nullptr;

namespace {

// A model without a console, or a console without an id, matches nothing, so callers can ask
// before a console is set.
bool id_is(const QuiModel *m, const char *id)
{
    return m->console && m->console->id && std::strcmp(m->console->id, id) == 0;
}

bool wii_or_gamecube(const QuiModel *m)
{
    const char *id = m->console ? m->console->id : nullptr;
    return qui_is_wii(id) || qui_is_gamecube(id);
}

// Both callbacks are required. A table that can report a selection but not store one counts as
// absent, and the ordinary chooser is used instead.
bool host_table_present()
{
    return qui_host_controller_ops && qui_host_controller_ops->get_selection && qui_host_controller_ops->set_selection;
}

// Copies at most size - 1 bytes and always terminates; null text gives an empty string. With size
// 4, "abcdef" becomes "abc". The size must be at least 1, because size - 1 would wrap around for
// 0.
void copy_cut(char *out, size_t size, const char *text)
{
    size_t n = text ? std::strlen(text) : 0;
    if (n > size - 1)
        n = size - 1;
    if (n)
        std::memcpy(out, text, n);
    out[n] = '\0';
}

// The model keeps the pad in use as an SDL instance id with 0 for none, yet SDL numbers
// its first joystick 0: instance 0 counts only when the settings' plus-one form agrees.
bool uses_instance(const QuiModel *m, int player, int id)
{
    return m->pad_instance[player] == id && (id != 0 || m->settings.pad_instance_plus1[player] == 1);
}

// Pads listed directly, in the order SDL lists them (nes, ps2, Wii, GameCube).
void direct_list(QuiModel *m, int p, const QuiPadInfo *pads, int count)
{
    // Both flags are worked out once because they pick the model call made on a click; a console
    // that is neither, such as nes, takes the last branch.
    const bool ps2 = id_is(m, "ps2");
    const bool wg = wii_or_gamecube(m);
    for (int i = 0; i < count; ++i) {
        const QuiPadInfo &pad = pads[i];
        bool selected = false, taken = false;
        char label[96];
        qui_source_pad_row(m, p, pads, count, i, &selected, &taken, label, sizeof label);
        // The row index goes on the ID stack so that two pads with the same label stay separate
        // widgets. The "##pad" suffix is not drawn, but it keeps the widget ID from being empty
        // when the pad has no name.
        ImGui::PushID(i);
        std::string item = std::string(label) + "##pad";
        if (ImGui::Selectable(item.c_str(), selected, taken ? ImGuiSelectableFlags_Disabled : 0)) {
            if (wg) {
                qui_model_assign_gamepad(m, p, &pads[i]);
            } else if (ps2) {
                // The bindings are refreshed after the source is set, so the refresh already sees
                // the new pad.
                qui_model_set_player_source(m, p, 2, pad.instance_id, pad.name, pad.guid);
                qui_binds_refresh(m);
            } else {
                qui_model_select_player_source(m, p, 2, pad.instance_id, pad.name, pad.guid);
            }
        }
        ImGui::PopID();
    }
    if (count == 0)
        ImGui::TextDisabled("%s", qui_text("(no gamepad connected)"));
}

// Appends one device unless its GUID is already listed (the list is its own exclusion list).
void add_device(QuiPadList *list, const char *guid, const char *name, int instance_id, bool connected)
{
    // Both exclusion fields are set again on each call, since the count has grown with every entry
    // added before; a stale count would let the newest entries be listed twice.
    list->exclude = list->entries;
    list->exclude_count = list->count;
    qui_pad_list_add(list, guid, name, instance_id, connected ? 1 : 0);
}

// The connected pad with this GUID, or null.
const QuiPadInfo *connected_pad(const QuiPadInfo *pads, int count, const char *guid)
{
    // An empty GUID matches nothing, so a pad that reports none is not taken for a remembered
    // device. When several pads share a GUID, the first in the list is returned.
    for (int i = 0; i < count; ++i)
        if (guid && guid[0] && std::strcmp(pads[i].guid, guid) == 0)
            return &pads[i];
    return nullptr;
}

// The PlayStation list: the pads its store remembers, plugged in or not, then the
// player's own device, then any other connected pad.
void psx_devices(const QuiModel *m, int p, const QuiPadInfo *pads, int count, QuiPadList *list)
{
    // The order of the three passes decides which details survive a repeated GUID: add_device
    // skips one already listed, so a remembered device keeps the name given to it in this first
    // pass.
    const int stored = qui_binds_psx_store_device_count();
    for (int i = 0; i < stored && list->count < list->capacity; ++i) {
        char guid[40] = "", name[64] = "";
        // The store may fail to return an entry or return one without a GUID. Such an entry is
        // passed over, since the GUID is what the later passes and the selection test compare.
        if (!qui_binds_psx_store_device(i, guid, sizeof guid, name, sizeof name) || !guid[0])
            continue;
        const QuiPadInfo *pad = connected_pad(pads, count, guid);
        // The pad's own name stands in for a name the store made up, not for the user's.
        if (pad && !qui_binds_psx_store_knows(guid) && pad->name[0] && std::strcmp(pad->name, "Gamepad") != 0)
            copy_cut(name, sizeof name, pad->name);
        // A remembered device that is not plugged in is listed with instance -1 and the connected
        // flag off, which remembered_list turns into the "(disconnected)" label.
        add_device(list, guid, name, pad ? pad->instance_id : -1, pad != nullptr);
    }
    const QuiGameSettings &s = m->settings;
    // Keeps the player's current device in the list even if the store does not know it and it is
    // unplugged; in that case the instance id last held by the model is used.
    if (s.player_source[p] == 2 && s.pad_guid[p][0]) {
        const QuiPadInfo *pad = connected_pad(pads, count, s.pad_guid[p]);
        add_device(list, s.pad_guid[p], m->device_names[p], pad ? pad->instance_id : m->pad_instance[p],
                   pad != nullptr);
    }
    for (int i = 0; i < count; ++i)
        if (pads[i].guid[0])
            add_device(list, pads[i].guid, pads[i].name, pads[i].instance_id, true);
}

// Every other console: the connected pads with a GUID, a repeated GUID told apart by its rank.
void connected_devices(const QuiPadInfo *pads, int count, QuiPadList *list)
{
    for (int i = 0; i < count && list->count < list->capacity; ++i) {
        if (!pads[i].guid[0])
            continue;
        // The rank counts this pad and the earlier ones with the same GUID. For pads with GUIDs A,
        // B, A the ranks are 1, 1 and 2, so only the third gets a suffix, "(2)".
        int rank = 1;
        for (int k = 0; k < i; ++k)
            if (std::strcmp(pads[k].guid, pads[i].guid) == 0)
                ++rank;
        // Entries are written directly rather than through add_device, which would drop the second
        // of two identical pads. The loop condition has already made sure there is room.
        QuiPadListEntry &e = list->entries[list->count++];
        copy_cut(e.guid, sizeof e.guid, pads[i].guid);
        char name[96];
        if (rank > 1)
            std::snprintf(name, sizeof name, "%s (%d)", pads[i].name, rank);
        else
            std::snprintf(name, sizeof name, "%s", pads[i].name);
        copy_cut(e.name, sizeof e.name, name);
        e.instance_id = pads[i].instance_id;
        // Each entry made here is marked as connected, so the disconnected label can only come up
        // in the PlayStation list.
        e.flag = 1;
    }
}

// Pads remembered by GUID (every console not listed directly).
void remembered_list(QuiModel *m, int p, const QuiPadInfo *pads, int count)
{
    // This is a reference to the live settings, not a copy, so rows drawn after a click are tested
    // against whatever the model holds by then.
    const QuiGameSettings &s = m->settings;
    const bool snes = id_is(m, "snes");
    const bool psx = id_is(m, "psx");
    // The array is left uninitialised; only the first list.count entries have been filled and may
    // be read.
    QuiPadListEntry entries[32];
    QuiPadList list{0, nullptr, 0, 32, entries};
    if (psx)
        psx_devices(m, p, pads, count, &list);
    else
        connected_devices(pads, count, &list);
    // Tells whether player j is using entry e. On snes a connected pad is matched by instance
    // alone, on psx by GUID alone, and elsewhere by instance when one is recorded and by GUID
    // otherwise. The recorded number is the instance plus one, so instance 3 matches a stored 4
    // and 0 means nothing is recorded.
    auto holds = [&](int j, const QuiPadListEntry &e) {
        if (s.player_source[j] != 2)
            return false;
        const bool connected = e.flag != 0;
        if (snes && connected)
            return s.pad_instance_plus1[j] == e.instance_id + 1;
        if (!psx && connected && s.pad_instance_plus1[j] != 0)
            return s.pad_instance_plus1[j] == e.instance_id + 1;
        return s.pad_guid[j][0] && std::strcmp(s.pad_guid[j], e.guid) == 0;
    };
    for (int i = 0; i < list.count; ++i) {
        const QuiPadListEntry &e = entries[i];
        const bool connected = e.flag != 0;
        bool taken = false;
        // All eight player slots are checked, whatever number of players the console has.
        for (int j = 0; j < 8; ++j)
            if (j != p && holds(j, e))
                taken = true;
        bool selected = holds(p, e);
        // On snes a connected pad held by another player stays clickable, because picking it moves
        // it here; the tooltip below tells the user so. On the other consoles handled here a taken
        // pad is greyed out.
        bool disabled = taken && !(snes && connected);
        char label[96];
        if (connected)
            std::snprintf(label, sizeof label, "%s", e.name);
        else
            std::snprintf(label, sizeof label, "%s %s", e.name, qui_text("(disconnected)"));
        ImGui::PushID(i);
        std::string item = std::string(label) + "##dev";
        if (ImGui::Selectable(item.c_str(), selected, disabled ? ImGuiSelectableFlags_Disabled : 0)) {
            // The GUID and name go along with the instance id, since for an unplugged device the
            // instance does not identify anything.
            qui_model_select_player_source(m, p, 2, e.instance_id, e.name, e.guid);
            if (psx) {
                // The device is synced to the store before the refresh, so that the refresh comes
                // after the change. The snes branch keeps the same order and passes a player
                // number that starts at 1, hence p + 1.
                qui_binds_psx_sync_device(m, p);
                qui_binds_refresh(m);
            } else if (id_is(m, "n64")) {
                qui_binds_refresh(m);
            } else if (snes) {
                qui_binds_snes_apply_device(m, p + 1);
                qui_binds_refresh(m);
            }
        }
        if (taken && snes && connected && ImGui::IsItemHovered())
            qui_tooltip("%s", qui_text("Move this controller to this player. Its current player will be unassigned."));
        ImGui::PopID();
    }
    if (list.count == 0)
        ImGui::TextDisabled("%s", qui_text("(no gamepad connected)"));
}

// A port that holds a mouse-type device offers no pads: it is that device or nothing.
void mouse_device_list(QuiModel *m, int p, int device)
{
    // The device number doubles as the player source that selects it, so the Mouse row is marked
    // when the source equals the device, and a click stores that same number.
    const int source = m->settings.player_source[p];
    if (ImGui::Selectable(qui_text("None"), source == 0)) {
        qui_model_select_player_source(m, p, 0, 0, nullptr, nullptr);
        qui_binds_refresh(m);
    }
    // One mouse can feed one player's device, so the row is greyed out while another player has
    // it.
    const bool free = qui_model_mouse_free_for_player(m, p);
    if (ImGui::Selectable(qui_text("Mouse"), source == device, free ? 0 : ImGuiSelectableFlags_Disabled)) {
        qui_model_select_player_source(m, p, device, 0, nullptr, nullptr);
        qui_binds_refresh(m);
    }
    const char *tip = free ? "Your mouse drives this device." : "Another player's device already uses the mouse.";
    // Hovering must also count on a disabled row, as that is exactly when the user needs to read
    // why it cannot be picked.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        qui_tooltip("%s", qui_text(tip));
    ImGui::TextDisabled("%s", qui_text(device == 4 ? "A GunCon is aimed with the mouse only."
                                                   : "A PS1 Mouse is driven by the mouse only."));
}

} // namespace

// Works out how pad i appears for player p without drawing or changing anything: whether it is the
// player's choice, whether another player has it, and its label. The caller must pass a valid
// index and a label buffer of at least one byte.
void qui_source_pad_row(const QuiModel *m, int p, const QuiPadInfo *pads, int count, int i, bool *selected,
                        bool *taken, char *label, size_t size)
{
    const QuiGameSettings &s = m->settings;
    const QuiPadInfo &pad = pads[i];
    const bool ps2 = id_is(m, "ps2");
    const bool wg = wii_or_gamecube(m);
    *selected = false;
    // A player whose source is not a gamepad has no selected row, even if old pad details remain
    // in the settings. Outside ps2, Wii and GameCube the GUID is compared only when no instance is
    // recorded; a recorded instance that matches no pad does not fall back to it.
    if (s.player_source[p] == 2) {
        if (ps2 || wg)
            *selected = uses_instance(m, p, pad.instance_id);
        else if (s.pad_instance_plus1[p] != 0)
            *selected = pad.instance_id + 1 == s.pad_instance_plus1[p];
        else
            *selected = s.pad_guid[p][0] && std::strcmp(pad.guid, s.pad_guid[p]) == 0;
    }
    // Two NES players may share one pad; elsewhere a pad feeds one player.
    *taken = false;
    if (ps2) {
        // Only the first two player slots are looked at on ps2, while Wii and GameCube go by the
        // model's player count, held to the eight slots of the settings arrays.
        for (int j = 0; j < 2; ++j)
            if (j != p && s.player_source[j] == 2 && uses_instance(m, j, pad.instance_id))
                *taken = true;
    } else if (wg) {
        int players = qui_model_player_count(m);
        for (int j = 0; j < players && j < 8; ++j)
            if (j != p && s.player_source[j] == 2 && s.pad_instance_plus1[j] == pad.instance_id + 1)
                *taken = true;
    }
    if (wg) {
        const char *name = pad.name[0] ? pad.name : "Gamepad";
        // Counts the pads that share this display name and the position of pad i among them. For
        // names X, Y, X the labels are "X (1)", "Y" and "X (2)": unlike connected_devices, the
        // first of a group is numbered too. Nameless pads all count as "Gamepad".
        int same = 0, rank = 0;
        for (int k = 0; k < count; ++k) {
            const char *other = pads[k].name[0] ? pads[k].name : "Gamepad";
            if (std::strcmp(other, name) == 0) {
                ++same;
                if (k <= i)
                    ++rank;
            }
        }
        if (same > 1)
            std::snprintf(label, size, "%s (%d)", name, rank);
        else
            std::snprintf(label, size, "%s", name);
    } else {
        std::snprintf(label, size, "%s", pad.name);
    }
}

void qui_source_list(QuiModel *m, int player)
{
    if (!m)
        return;
    // Out-of-range players are pulled to the nearest slot, so -1 becomes 0 and 9 becomes 7, which
    // keeps every array index below valid.
    const int p = player < 0 ? 0 : player > 7 ? 7 : player;
    // When the host supplies a table, it owns the choice for the first player alone; the other
    // players still get the ordinary list.
    if (host_table_present() && p == 0) {
        qui_host_controller_choices(m);
        return;
    }
    const QuiGameSettings &s = m->settings;
    const bool psx = id_is(m, "psx");
    // Checked before the ordinary rows because a port with such a device must not offer the
    // keyboard or a gamepad.
    if (const int device = qui_model_player_mouse_device(m, p)) {
        mouse_device_list(m, p, device);
        return;
    }
    if (ImGui::Selectable(qui_text("None"), s.player_source[p] == 0)) {
        qui_model_select_player_source(m, p, 0, 0, nullptr, nullptr);
        if (psx)
            qui_binds_refresh(m);
    }
    // The combined keyboard and mouse mode exists for the first player only. Both rows mean source
    // 1 and differ by the keyboard_mouse flag, so the flag is tested along with the source.
    if (m->has_keyboard_mouse && p == 0) {
        if (ImGui::Selectable(qui_text("Keyboard + Mouse"), s.player_source[p] == 1 && s.keyboard_mouse))
            qui_model_set_keyboard_mouse(m, 1);
        if (ImGui::Selectable(qui_text("Keyboard"), s.player_source[p] == 1 && !s.keyboard_mouse))
            qui_model_set_keyboard_mouse(m, 0);
    } else if (ImGui::Selectable(qui_text("Keyboard"), s.player_source[p] == 1)) {
        qui_model_select_player_source(m, p, 1, 0, nullptr, nullptr);
        if (psx)
            qui_binds_refresh(m);
    }
    int count = 0;
    const QuiPadInfo *pads = qui_pad_list(&count);
    if (id_is(m, "nes") || id_is(m, "ps2") || wii_or_gamecube(m))
        direct_list(m, p, pads, count);
    else
        remembered_list(m, p, pads, count);
}

// ---------------------------------------------------------------------------
// The host's controller choice

QuiHostControllerChoice *qui_host_controller_get(QuiHostControllerChoice *out)
{
    // The result is cleared first, so without a host table the caller gets kind 0 and empty
    // strings.
    std::memset(out, 0, sizeof *out);
    if (!host_table_present())
        return out;
    qui_host_controller_ops->get_selection(qui_host_controller_ops->user, out);
    // Kinds 0 and 2 are turned into 1, the keyboard, and the host is asked to store that. The
    // change is made on a copy, so if the host refuses, the caller still sees the kind the host
    // reported.
    if (out->kind == 0 || out->kind == 2) {
        QuiHostControllerChoice copy = *out;
        copy.kind = 1;
        if (qui_host_controller_ops->set_selection(qui_host_controller_ops->user, &copy))
            *out = copy;
    }
    return out;
}

const char *qui_host_controller_label()
{
    // Static because the returned pointer may point at the name inside it. The next call
    // overwrites that text, so a caller that keeps the label must copy it.
    static QuiHostControllerChoice choice;
    qui_host_controller_get(&choice);
    if (choice.kind == 4)
        return choice.name[0] ? choice.name : "Selected controller";
    if (choice.kind == 3)
        return "None";
    return "Keyboard";
}

bool qui_host_controller_connected()
{
    QuiHostControllerChoice choice;
    qui_host_controller_get(&choice);
    if (choice.kind == 3)
        return false;
    // Kinds other than 4 name no particular controller, so there is nothing to look for and they
    // count as connected.
    if (choice.kind != 4)
        return true;
    int count = 0;
    const QuiPadInfo *pads = qui_pad_list(&count);
    for (int i = 0; i < count; ++i) {
        // SDL finds a controller by instance id only while it is open, and it may have no path;
        // either case means no match. Path and GUID must both agree, so a different pad on the
        // same path is not accepted.
        SDL_GameController *c = SDL_GameControllerFromInstanceID(pads[i].instance_id);
        const char *path = c ? SDL_GameControllerPath(c) : nullptr;
        if (path && std::strcmp(path, choice.device_path) == 0 && std::strcmp(pads[i].guid, choice.guid) == 0)
            return true;
    }
    return false;
}

void qui_host_controller_set_kind(QuiModel *m, int kind)
{
    if (!host_table_present())
        return;
    QuiHostControllerChoice choice;
    // The current selection is read first so that only its kind changes and the other fields go
    // back to the host as they were.
    qui_host_controller_get(&choice);
    choice.kind = kind;
    if (!qui_host_controller_ops->set_selection(qui_host_controller_ops->user, &choice))
        return;
    // Translates the host's kind to a player source: 3 gives 0, 1 gives 1, and the rest give 2.
    // This is reached only after the host has accepted, so a refusal leaves the model unchanged.
    int source = kind == 3 ? 0 : kind == 1 ? 1 : 2;
    qui_model_set_player_source(m, 0, source, 0, nullptr, nullptr);
}

void qui_host_controller_choices(QuiModel *m)
{
    if (!host_table_present())
        return;
    // Read once before any row is drawn, so a click shows in the row marks from the next frame on.
    QuiHostControllerChoice current;
    qui_host_controller_get(&current);
    if (ImGui::Selectable(qui_text("None"), current.kind == 3))
        qui_host_controller_set_kind(m, 3);
    if (ImGui::Selectable(qui_text("Keyboard"), current.kind == 1))
        qui_host_controller_set_kind(m, 1);
    int count = 0;
    const QuiPadInfo *pads = qui_pad_list(&count);
    bool drawn = false;
    for (int i = 0; i < count; ++i) {
        SDL_GameController *c = SDL_GameControllerFromInstanceID(pads[i].instance_id);
        const char *path = c ? SDL_GameControllerPath(c) : nullptr;
        // A pad is offered only if its identity can be stored whole: a path of 1 to 1024 bytes, a
        // GUID of exactly 32 characters and a name under 256 bytes. A shortened path or GUID would
        // not match in qui_host_controller_connected later.
        if (!path || !*path || std::strlen(path) > 1024 || std::strlen(pads[i].guid) != 32 || std::strlen(pads[i].name) >= 256)
            continue;
        // Set only after the filter, so the "no gamepad" text also appears when pads are present
        // but none can be offered.
        drawn = true;
        bool selected = current.kind == 4 && std::strcmp(path, current.device_path) == 0 &&
                        std::strcmp(pads[i].guid, current.guid) == 0;
        // The device path serves as the widget ID, so two pads with equal names stay apart and a
        // row keeps its identity when the list order changes.
        ImGui::PushID(path);
        std::string item = std::string(pads[i].name) + "##host_pad";
        if (ImGui::Selectable(item.c_str(), selected)) {
            QuiHostControllerChoice choice{};
            choice.kind = 4;
            copy_cut(choice.guid, sizeof choice.guid, pads[i].guid);
            copy_cut(choice.device_path, sizeof choice.device_path, path);
            copy_cut(choice.name, sizeof choice.name, pads[i].name);
            if (qui_host_controller_ops->set_selection(qui_host_controller_ops->user, &choice))
                qui_model_set_player_source(m, 0, 2, pads[i].instance_id, pads[i].name, pads[i].guid);
        }
        ImGui::PopID();
    }
    if (!drawn)
        ImGui::TextDisabled("%s", qui_text("(no gamepad connected)"));
}

void qui_page_host_controller(QuiModel *m)
{
    if (!host_table_present())
        return;
    qui_panel_begin("host_controller", ImGui::GetContentRegionAvail().x);
    ImGui::TextUnformatted(qui_text("Gameplay controller"));
    ImGui::SetNextItemWidth(320);
    if (qui_combo_begin("##host_controller_source", qui_host_controller_label())) {
        qui_host_controller_choices(m);
        ImGui::EndCombo();
    }
    // Read after the combo, so that a choice made in it this frame already decides whether the
    // warning below is shown.
    QuiHostControllerChoice choice;
    qui_host_controller_get(&choice);
    if (choice.kind == 4 && !qui_host_controller_connected())
        qui_text_wrapped(qui_text("Selected controller is disconnected. Another controller will not replace it."));
    qui_text_wrapped(qui_text("Choose None, Keyboard, or a connected controller by name. Only the selected device "
                                      "controls gameplay."));
    if (qui_host_controller_ops->help && *qui_host_controller_ops->help)
        qui_text_wrapped(qui_host_controller_ops->help);
    if (id_is(m, "psp")) {
        ImDrawList *dl = ImGui::GetWindowDrawList();
        ImVec2 o = ImGui::GetCursorScreenPos();
        // Draw-list shapes take no layout space, so this reserves 140 by 28 pixels for them. The
        // shapes are centred on y + 14, half of that height, and the last one ends at x + 130,
        // inside the reserved width.
        ImGui::Dummy(ImVec2(140, 28));
        const float cy = o.y + 14;
        dl->AddTriangle(ImVec2(o.x + 17, cy - 9), ImVec2(o.x + 8, cy + 8), ImVec2(o.x + 26, cy + 8),
                        IM_COL32(110, 230, 210, 255), 2.0f);
        dl->AddCircle(ImVec2(o.x + 52, cy), 9, IM_COL32(255, 150, 170, 255), 0, 2.0f);
        dl->AddLine(ImVec2(o.x + 79, cy - 8), ImVec2(o.x + 95, cy + 8), IM_COL32(140, 190, 255, 255), 2.0f);
        dl->AddLine(ImVec2(o.x + 95, cy - 8), ImVec2(o.x + 79, cy + 8), IM_COL32(140, 190, 255, 255), 2.0f);
        dl->AddRect(ImVec2(o.x + 114, cy - 8), ImVec2(o.x + 130, cy + 8), IM_COL32(220, 160, 235, 255), 0, 0, 2.0f);
    }
    qui_panel_end(qui_active_theme);
}
