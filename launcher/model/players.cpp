// Players and their input sources: how many players and tabs there are, which source
// feeds each player, how a gamepad is given to a player and found again next visit,
// and the per-player stick deadzone.
#include "launcher/launcher.h"
#include "launcher/model/model.h"
#include "launcher/input/input.h"

#include "launcher/model/text_util.h"

#include <cstring>

namespace {

// False while no console descriptor is set, so the console-specific rules in this file stay off
// until one is attached. It reads m without a check, so callers must rule out null first.
bool descriptor_is(const QuiModel *m, const char *id) { return m->console && qui_text_ieq(m->console->id, id); }

bool has_pad_type_list(const QuiModel *m) { return m->console && m->console->pad_types && m->console->pad_type_count > 0; }

// Looks at the low eight bits alone, one for each player slot: 0x105 gives 2, because bit 8 is not
// counted.
int bit_count(uint32_t v)
{
    int n = 0;
    for (int i = 0; i < 8; ++i)
        n += (v >> i) & 1u;
    return n;
}

} // namespace

// The result stays within 1 to 8, and a null model counts as one player, so callers can use it
// directly as a loop limit over the per-player arrays.
int qui_model_player_count(const QuiModel *m)
{
    if (!m)
        return 1;
    int n = m->players < 1 ? 1 : m->players;
    // A one-player game can have its mouse on port 2. The second slot is then in use and must be
    // counted, or loops over the players would pass it by.
    if (n == 1 && m->has_mouse && m->settings.player_source[1] == 3)
        n = 2;
    if (n > 8)
        n = 8;
    // Without the multitap a PlayStation has two ports, so a five-player game reports 2 until
    // multitap_on is set and 5 afterwards.
    if (m->players > 2 && descriptor_is(m, "psx") && !m->settings.multitap_on && n > 2)
        n = 2;
    return n;
}

// A mask, when present, overrides the player count. A single tab offers no choice, so the answer
// is 0 or at least 2, never 1.
int qui_model_player_tab_count(const QuiModel *m)
{
    if (!m || m->single_player_tab)
        return 0;
    int n = m->player_tab_mask ? bit_count(m->player_tab_mask) : qui_model_player_count(m);
    return n < 2 ? 0 : n;
}

int qui_model_player_tab(const QuiModel *m)
{
    if (!m || m->single_player_tab)
        return 0;
    int n = qui_model_player_tab_count(m);
    if (n <= 1)
        return 0;
    // The stored tab may lie beyond the present count, since the setter limits it to 0 to 7 only.
    // A stored 5 with two tabs reads as 1, and the 5 takes effect again if more tabs return.
    return qui_clamp_int(m->player_tab, 0, n - 1);
}

void qui_model_set_player_tab(QuiModel *m, int tab)
{
    if (m)
        m->player_tab = qui_clamp_int(tab, 0, 7);
}

// With a mask, tabs number the set bits from the lowest up: mask 0b1010 maps tab 0 to player 1,
// tab 1 to player 3 and tab 2 to -1. Without one, tab and player are the same number.
int qui_model_tab_player(const QuiModel *m, int tab)
{
    if (tab < 0)
        return -1;
    if (m && m->player_tab_mask) {
        int seen = 0;
        for (int i = 0; i < 8; ++i)
            if (m->player_tab_mask & (1u << i)) {
                if (seen == tab)
                    return i;
                ++seen;
            }
        return -1;
    }
    return tab < qui_model_player_count(m) ? tab : -1;
}

// Writes a player's source together with the fields that depend on it, in both the saved settings
// and the live model. Kinds are 0 none, 1 keyboard, 2 gamepad, 3 mouse and 4 GunCon; the pad
// fields are emptied for kinds other than 2.
void qui_model_set_player_source(QuiModel *m, int player, int kind, int device_index, const char *name,
                                 const char *guid)
{
    if (!m)
        return;
    int p = qui_clamp_int(player, 0, 7);
    QuiGameSettings &s = m->settings;
    bool psx = descriptor_is(m, "psx");
    // A mouse or GunCon the game does not offer becomes "none" here, so the request continues
    // through the kind <= 0 branch.
    if ((kind == 3 && !(m->has_mouse && psx)) || (kind == 4 && !(m->has_guncon && psx)))
        kind = 0;

    int old = s.player_source[p];
    if (kind <= 0) {
        s.player_source[p] = 0;
        // Switching a mouse device off remembers which one it was. qui_model_player_mouse_device
        // then still reports it for a player whose source is 0.
        if (old == 3 || old == 4)
            m->player_mouse_device[p] = old;
    } else if (kind == 1 || kind == 2) {
        s.player_source[p] = kind;
        m->player_mouse_device[p] = 0;
    } else {
        s.player_source[p] = kind > 4 ? 4 : kind;
        m->player_mouse_device[p] = s.player_source[p];
    }

    // The stable id belongs to the previous pad, so it is dropped for every kind.
    // qui_model_assign_gamepad relies on this and writes the new id after the call.
    s.pad_stable_id[p][0] = '\0';
    qui_copy_into(s.pad_name[p], (kind == 2 && name) ? name : "");

    if (kind == 2) {
        // Stored one higher than the device number so that 0 can mean "no pad recorded": device 0
        // is saved as 1. The nested calls below pass kind 0 and never reach this block, so the
        // recursion ends after one level.
        int g = device_index + 1;
        // On the SNES one pad feeds one player.
        if (descriptor_is(m, "snes"))
            for (int o = 0; o < 8; ++o)
                if (o != p && s.player_source[o] == 2 && s.pad_instance_plus1[o] == g)
                    qui_model_set_player_source(m, o, 0, 0, nullptr, nullptr);
        m->pad_instance[p] = device_index;
        s.pad_instance_plus1[p] = g;
        qui_copy_into(m->device_names[p], (name && *name) ? name : "Gamepad");
        qui_copy_into(s.pad_guid[p], guid ? guid : "");
    } else {
        m->pad_instance[p] = 0;
        s.pad_instance_plus1[p] = 0;
        m->device_names[p][0] = '\0';
        s.pad_guid[p][0] = '\0';
    }
    // Must come last, because it derives the pad type from the player_source written above.
    qui_model_sync_pad_type(m, p);
}

void qui_model_select_player_source(QuiModel *m, int player, int kind, int device_index, const char *name,
                                    const char *guid)
{
    qui_model_set_player_source(m, player, kind, device_index, name, guid);
}

// An out-of-range player is ignored here, whereas qui_model_set_player_source would clamp it and
// overwrite another player's pad.
void qui_model_assign_gamepad(QuiModel *m, int player, const QuiPadInfo *pad)
{
    if (!m || !pad || player < 0 || player > 7)
        return;
    qui_model_set_player_source(m, player, 2, pad->instance_id, pad->name, pad->guid);
    // "manual" marks a pad that has no stable id. qui_model_match_gamepads then finds it by its
    // instance number only and does not search for a replacement.
    qui_copy_into(m->settings.pad_stable_id[player], pad->stable_id[0] ? pad->stable_id : "manual");
}

void qui_model_set_player_deadzone(QuiModel *m, int player, int value)
{
    if (m)
        m->settings.pad_deadzone[qui_clamp_int(player, 0, 7)] = qui_clamp_int(value, 0, 100);
}

// Player 1 goes onto the keyboard for either value of the flag; the flag decides only whether the
// mouse is added to it.
void qui_model_set_keyboard_mouse(QuiModel *m, int flag)
{
    if (!m || !m->has_keyboard_mouse)
        return;
    m->settings.player_source[0] = 1;
    m->settings.keyboard_mouse = flag != 0;
}

// The text may point into the model itself, so it holds only until that player's names or GUID are
// next written.
const char *qui_model_player_source_label(const QuiModel *m, int player)
{
    static const char *const kNames[] = {"None", "Keyboard", "Gamepad", "Mouse", "Mouse"};
    if (!m)
        return kNames[0];
    int p = qui_clamp_int(player, 0, 7);
    const QuiGameSettings &s = m->settings;
    int k = qui_clamp_int(s.player_source[p], 0, 4);
    bool psx = descriptor_is(m, "psx");
    // Applies the same fallback as the setter, but for display only: a saved mouse source reads
    // "None" in a game without one, and the setting is kept.
    if ((k == 3 && !(m->has_mouse && psx)) || (k == 4 && !(m->has_guncon && psx)))
        k = 0;
    if (k == 2) {
        // "Gamepad" is the placeholder stored for a nameless device. It is passed over in favour
        // of the saved name on Wii and GameCube, or the GUID elsewhere.
        if (m->device_names[p][0] && strcmp(m->device_names[p], "Gamepad") != 0)
            return m->device_names[p];
        if (descriptor_is(m, "wii") || descriptor_is(m, "gamecube"))
            return s.pad_name[p][0] ? s.pad_name[p] : "Gamepad (choose device)";
        if (s.pad_guid[p][0])
            return s.pad_guid[p];
    }
    if (k == 1 && m->has_keyboard_mouse && p == 0)
        return s.keyboard_mouse ? "Keyboard + Mouse" : "Keyboard";
    return kNames[k];
}

const QuiFixedController *qui_model_host_controller(const QuiModel *m, int player)
{
    if (!m || !m->host_controller)
        return nullptr;
    const QuiFixedController *c = m->host_controller;
    return (c->player == player && c->title && *c->title) ? c : nullptr;
}

void qui_model_match_gamepads(QuiModel *m, const QuiPadInfo *pads, int count)
{
    // The taken array has eight places, so a longer pad list is refused outright and nothing
    // changes.
    if (!m || !pads || count > 8)
        return;
    if (!descriptor_is(m, "wii") && !descriptor_is(m, "gamecube"))
        return;
    QuiGameSettings &s = m->settings;
    int n = qui_model_player_count(m);
    bool taken[8] = {};
    for (int i = 0; i < n; ++i)
        m->pad_instance[i] = 0;
    for (int i = 0; i < n; ++i) {
        if (s.player_source[i] != 2)
            continue;
        int c = s.pad_instance_plus1[i];
        const char *id = s.pad_stable_id[i];
        const char *guid = s.pad_guid[i];
        bool manual = strcmp(id, "manual") == 0;
        int match = -1;
        if (c != 0) {
            // First try the saved instance number. A GUID or stable id, where recorded, must agree
            // as well, so a number that now belongs to a different pad is not accepted.
            for (int d = 0; d < count && match < 0; ++d)
                if (pads[d].instance_id + 1 == c && (!*guid || strcmp(pads[d].guid, guid) == 0) &&
                    (!*id || manual || strcmp(pads[d].stable_id, id) == 0))
                    match = d;
        }
        // Otherwise search by GUID and stable id, and accept only a single candidate. Two
        // identical pads sharing a GUID, with no stable id saved, give two candidates and no
        // match.
        if (match < 0 && !manual && (c == 0 || *id)) {
            int candidates = 0, candidate = -1;
            for (int d = 0; d < count; ++d)
                if ((!*guid || strcmp(pads[d].guid, guid) == 0) && (!*id || strcmp(pads[d].stable_id, id) == 0)) {
                    ++candidates;
                    candidate = d;
                }
            if (candidates == 1)
                match = candidate;
        }
        // With only a GUID to go on, another gamepad player holding the same GUID makes the choice
        // ambiguous, so the match is dropped.
        if (match >= 0 && c == 0 && !*id) {
            for (int o = 0; o < n; ++o)
                if (o != i && s.player_source[o] == 2 && strcmp(s.pad_guid[o], guid) == 0) {
                    match = -1;
                    break;
                }
        }
        // Lower-numbered players are served first and a pad is never shared. An unmatched player
        // keeps the saved identity, so a later call can try again.
        if (match < 0 || taken[match]) {
            qui_copy_into(m->device_names[i], s.pad_name[i][0] ? s.pad_name[i] : "Gamepad (choose device)");
            continue;
        }
        taken[match] = true;
        const QuiPadInfo &d = pads[match];
        m->pad_instance[i] = d.instance_id;
        // Saving the current number lets the next call succeed in the first search.
        s.pad_instance_plus1[i] = d.instance_id + 1;
        if (!s.pad_stable_id[i][0])
            qui_copy_into(s.pad_stable_id[i], d.stable_id[0] ? d.stable_id : "manual");
        qui_copy_into(s.pad_name[i], d.name);
        // Pads with equal names are told apart by their place in the pad list, not by player: the
        // second of two called "Pad" is shown as "Pad (2)".
        int same = 0, ordinal = 0;
        for (int k = 0; k < count; ++k)
            if (strcmp(pads[k].name, d.name) == 0) {
                ++same;
                if (k == match)
                    ordinal = same;
            }
        if (same >= 2)
            snprintf(m->device_names[i], sizeof m->device_names[i], "%.50s (%d)", d.name, ordinal);
        else
            qui_copy_into(m->device_names[i], d.name[0] ? d.name : "Gamepad");
    }
}

// Keeps the generic types in step with the source: a keyboard gives 2 (D-Pad), a gamepad 1
// (Analog), other sources no change. Consoles with their own type list are left alone.
void qui_model_sync_pad_type(QuiModel *m, int player)
{
    if (!m || !m->has_pad_types || !m->pad_types_per_player || has_pad_type_list(m))
        return;
    int p = qui_clamp_int(player, 0, 7);
    int &t = m->settings.pad_type[p];
    // Type 3, the neGcon, is a deliberate choice and survives a change of source.
    if (t == 3)
        return;
    if (m->settings.player_source[p] == 1)
        t = 2;
    else if (m->settings.player_source[p] == 2)
        t = 1;
}
