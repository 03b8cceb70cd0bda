// What a PlayStation player's port holds: a pad type (DualShock, digital pad, neGcon)
// or a mouse-type device (PS1 Mouse, GunCon) driven by the one host mouse; moving a
// one-player game's mouse between ports 1 and 2; and the multitap switches.
#include "launcher/launcher.h"
#include "launcher/model/model.h"

#include "launcher/model/text_util.h"

#include <cstdio>
#include <cstring>

namespace {

// Size of the local entry arrays. It must not be smaller than QUI_PAD_TYPE_ENTRIES_MAX, since
// catalogue() may report that many entries.
constexpr int kCatalogueMax = 16;

const char *const kDash = "\xE2\x80\x94";   // an entry without a label

const char *const kNegconLabel = "NeGcon";
const char *const kNegconText = "Namco neGcon racing pad; twist with the left stick.";

// The pads a PlayStation game may fix for every player.
const QuiPadTypeInfo kPsxFixedPads[] = {
    {1, "DualShock (Analog)", 0, "Locked by this game: DualShock in analog mode."},
    {2, "Digital Pad", 0, "Locked by this game: digital pad, no sticks."},
};

bool on_psx(const QuiModel *m) { return m->console && m->console->id && strcmp(m->console->id, "psx") == 0; }

// catalogue_entry and build read m->console and its pad_types on the strength of this test alone,
// so it must stay in front of those reads.
bool has_catalogue(const QuiModel *m) { return !qui_model_lacks_pad_catalogue(m); }

const QuiPadTypeInfo *catalogue_entry(const QuiModel *m, int id)
{
    if (!has_catalogue(m))
        return nullptr;
    for (int i = 0; i < m->console->pad_type_count; ++i)
        if (m->console->pad_types[i].id == id)
            return &m->console->pad_types[i];
    return nullptr;
}

// Lists what a port can hold and returns the full number of entries, even when only the first n
// fit. The order is pad types, then mouse, then GunCon. Positions in this list are the entry
// numbers the other functions exchange.
int build(const QuiModel *m, QuiPadTypeEntry *out, int n)
{
    int count = 0;
    // Counting goes on after the array is full, and with n = 0 out is never touched, so a null out
    // is fine for a pure count.
    auto add = [&](int id, int mouse, const char *label, const char *text) {
        if (count < n)
            out[count] = QuiPadTypeEntry{id, mouse, label, text};
        ++count;
    };
    const bool psx = on_psx(m);
    if (m->has_pad_types) {
        // A game with one fixed type gets a single pad entry. Its label comes from the PlayStation
        // table first, then the neGcon text, then the console's catalogue, then the generic names;
        // an id found in none keeps a null label.
        if (!m->pad_types_per_player) {
            int id = m->default_pad_type;
            const char *label = nullptr;
            const char *text = nullptr;
            const QuiPadTypeInfo *fixed = nullptr;
            if (psx)
                for (const QuiPadTypeInfo &f : kPsxFixedPads)
                    if (f.id == id)
                        fixed = &f;
            if (fixed) {
                label = fixed->label;
                text = fixed->description;
            } else if (id == 3 && m->psx_pad_flag_a && psx) {
                label = kNegconLabel;
                text = kNegconText;
            } else if (has_catalogue(m)) {
                if (const QuiPadTypeInfo *e = catalogue_entry(m, id)) {
                    label = e->label;
                    text = e->description;
                }
            } else {
                label = id == 1 ? "Analog" : (id == 2 ? "D-Pad" : nullptr);
            }
            add(id, 0, label, text);
        } else {
            if (has_catalogue(m)) {
                for (int i = 0; i < m->console->pad_type_count; ++i) {
                    const QuiPadTypeInfo &e = m->console->pad_types[i];
                    add(e.id, 0, e.label, e.description);
                }
            } else {
                add(1, 0, "Analog", nullptr);
                add(2, 0, "D-Pad", nullptr);
            }
            // These two are appended after the regular types under the same flags that
            // qui_model_set_pad_type checks, so an offered type can also be stored.
            if (psx && m->psx_pad_flag_b)
                add(4, 0, "DualShock (Analog)", "DualShock held in analog mode; F3 does not switch it.");
            if (psx && m->psx_pad_flag_a)
                add(3, 0, kNegconLabel, kNegconText);
        }
    }
    // Mouse entries carry no pad type, hence -1. Their mouse_kind uses the same numbers as
    // player_source, 3 and 4, which lets the setter pass it on as the source.
    if (psx && m->has_mouse)
        add(-1, 3, "PS1 Mouse", "Sony PS1 Mouse, driven by your mouse.");
    if (psx && m->has_guncon)
        add(-1, 4, "GunCon", "Namco GunCon, aimed and fired with your mouse.");
    return count;
}

// The offered entries, at most 12.
int catalogue(const QuiModel *m, QuiPadTypeEntry (&out)[kCatalogueMax])
{
    int n = build(m, out, kCatalogueMax);
    return n < QUI_PAD_TYPE_ENTRIES_MAX ? n : QUI_PAD_TYPE_ENTRIES_MAX;
}

// Applies only to the generic Analog and D-Pad pair. A console with its own catalogue may give id
// 1 another meaning, so it is exempt.
bool keyboard_without_sticks(const QuiModel *m, int p, int id)
{
    return m->pad_types_per_player && !has_catalogue(m) && m->settings.player_source[p] == 1 && id == 1;
}

// One buffer shared by all calls: a returned message is overwritten by the next mouse refusal, so
// callers must show or copy it first.
char g_refusal[96];

// Null means the entry may be chosen; any text is the reason it may not. The range check comes
// first because entry is used as an index below.
const char *refusal(const QuiModel *m, int p, const QuiPadTypeEntry *entries, int count, int entry)
{
    if (entry < 0 || entry >= count)
        return "Not offered for this game.";
    const QuiPadTypeEntry &e = entries[entry];
    if (e.mouse_kind == 0)
        return keyboard_without_sticks(m, p, e.pad_type) ? "A keyboard has no analog sticks." : nullptr;
    // There is one host mouse, so a mouse entry is refused while another player holds it. A
    // negative result means it is free; otherwise index 0 is shown as "Player 1".
    int user = qui_model_mouse_user(m, p);
    if (user < 0)
        return nullptr;
    snprintf(g_refusal, sizeof g_refusal, "Player %d's %s already uses the mouse.", user + 1,
             m->settings.player_source[user] == 4 ? "GunCon" : "PS1 Mouse");
    return g_refusal;
}

} // namespace

// Pass a null out to learn the number of entries. The result can exceed n, so a caller must not
// read past the smaller of the two.
int qui_model_psx_pad_types(const QuiModel *m, QuiPadTypeEntry *out, int n)
{
    if (!m)
        return 0;
    return build(m, out, out ? n : 0);
}

// Finds the entry that describes the port now, or -1 if none does. A mouse device is looked up
// first, because while it holds the port the stored pad type is not in effect.
int qui_model_psx_pad_type_index(const QuiModel *m, int player)
{
    if (!m)
        return -1;
    int p = qui_clamp_int(player, 0, 7);
    QuiPadTypeEntry e[kCatalogueMax];
    int n = catalogue(m, e);
    int device = qui_model_player_mouse_device(m, p);
    if (device) {
        for (int i = 0; i < n; ++i)
            if (e[i].mouse_kind == device)
                return i;
        return -1;
    }
    if (m->pad_types_per_player) {
        // A keyboard player with a stored type 1 is shown as D-Pad, entry type 2; the stored value
        // itself is not changed.
        int want = m->settings.pad_type[p];
        if (keyboard_without_sticks(m, p, want))
            want = 2;
        for (int i = 0; i < n; ++i)
            if (e[i].mouse_kind == 0 && e[i].pad_type == want)
                return i;
        return -1;
    }
    // A fixed pad is always the first entry. The mouse_kind test matters when the game has no pad
    // types, because entry 0 may then be the mouse.
    return (n > 0 && e[0].mouse_kind == 0) ? 0 : -1;
}

const char *qui_model_psx_pad_type_label(const QuiModel *m, int player)
{
    int i = qui_model_psx_pad_type_index(m, player);
    if (i < 0)
        return kDash;
    // The index stays valid for this second list, since both are built from the same unchanged
    // model with the same limits.
    QuiPadTypeEntry e[kCatalogueMax];
    catalogue(m, e);
    return e[i].label ? e[i].label : kDash;
}

const char *qui_model_psx_pad_type_refusal(const QuiModel *m, int player, int entry)
{
    if (!m)
        return "Not offered for this game.";
    QuiPadTypeEntry e[kCatalogueMax];
    int n = catalogue(m, e);
    return refusal(m, qui_clamp_int(player, 0, 7), e, n, entry);
}

// Applies a choice from the list. It repeats the refusal test itself, so a call that skipped
// qui_model_psx_pad_type_refusal still cannot give the mouse to two players.
void qui_model_set_psx_pad_type(QuiModel *m, int player, int entry)
{
    if (!m)
        return;
    int p = qui_clamp_int(player, 0, 7);
    QuiPadTypeEntry e[kCatalogueMax];
    int n = catalogue(m, e);
    if (entry < 0 || entry >= n || refusal(m, p, e, n, entry))
        return;
    QuiGameSettings &s = m->settings;
    const QuiPadTypeEntry &chosen = e[entry];
    if (chosen.mouse_kind != 0) {
        int d = chosen.mouse_kind;
        if (s.player_source[p] != d) {
            // A one-player game's mouse moves from port 2 to player 1.
            if (p == 0 && qui_model_mouse_port_choice(m) && (s.player_source[1] == 3 || s.player_source[1] == 4)) {
                s.player_source[1] = 0;
                // Both fields must be cleared: source 0 with a remembered 3 or 4 would still count
                // as a mouse on port 2.
                m->player_mouse_device[1] = 0;
            }
            qui_model_set_player_source(m, p, d, 0, nullptr, nullptr);
        }
        m->player_mouse_device[p] = d;
        return;
    }
    // Going from a mouse device to a pad type first forgets the device. A player whose source was
    // the mouse moves to the keyboard; one whose source was already none stays at none.
    if (qui_model_player_mouse_device(m, p) != 0) {
        m->player_mouse_device[p] = 0;
        if (s.player_source[p] == 3 || s.player_source[p] == 4)
            qui_model_set_player_source(m, p, 1, 0, nullptr, nullptr);
    }
    // Runs after the source change because it depends on it: with the generic types, a player just
    // moved from mouse to keyboard who picks Analog ends up with 2.
    qui_model_set_pad_type(m, p, chosen.pad_type);
}

// Works only where players choose their own type. The PlayStation extras 3 and 4 are tested first,
// then the console's catalogue, then the generic pair.
void qui_model_set_pad_type(QuiModel *m, int player, int id)
{
    if (!m || !m->has_pad_types || !m->pad_types_per_player)
        return;
    int p = qui_clamp_int(player, 0, 7);
    int &t = m->settings.pad_type[p];
    if ((id == 3 && m->psx_pad_flag_a && on_psx(m)) || (id == 4 && m->psx_pad_flag_b && on_psx(m))) {
        t = id;
        return;
    }
    if (has_catalogue(m)) {
        // An id missing from the catalogue is ignored and the previous type stays.
        if (catalogue_entry(m, id))
            t = id;
        return;
    }
    // Without this the clamp below would turn an unavailable neGcon into a D-Pad.
    if (id == 3)
        return;
    if (m->settings.player_source[p] == 1) {
        t = 2;   // a keyboard has no sticks
        return;
    }
    // Zero and negative ids become 1, larger ones end at 2: -1 gives 1, 7 gives 2.
    int v = qui_clamp_int(id, 0, 2);
    t = v == 0 ? 1 : v;
}

// Returns 3, 4 or 0 for no mouse device. A player with source 0 still reports the remembered
// device, while a keyboard or gamepad source hides it. The game must also still offer the device.
int qui_model_player_mouse_device(const QuiModel *m, int player)
{
    if (!m || !on_psx(m))
        return 0;
    int p = qui_clamp_int(player, 0, 7);
    int src = m->settings.player_source[p];
    int remembered = m->player_mouse_device[p];
    if ((src == 3 || (src == 0 && remembered == 3)) && m->has_mouse)
        return 3;
    if ((src == 4 || (src == 0 && remembered == 4)) && m->has_guncon)
        return 4;
    return 0;
}

bool qui_model_mouse_free_for_player(const QuiModel *m, int player)
{
    return m && qui_model_mouse_user(m, qui_clamp_int(player, 0, 7)) < 0;
}

bool qui_model_has_ps1_mouse(const QuiModel *m) { return m && m->has_mouse && on_psx(m); }

bool qui_model_has_guncon(const QuiModel *m) { return m && m->has_guncon && on_psx(m); }

bool qui_model_mouse_port_choice(const QuiModel *m) { return qui_model_has_ps1_mouse(m) && m->players == 1; }

// Ports are numbered from 1, and 0 means there is no choice or neither port has the mouse. A
// GunCon does not count here.
int qui_model_mouse_port(const QuiModel *m)
{
    if (!qui_model_mouse_port_choice(m))
        return 0;
    if (m->settings.player_source[0] == 3)
        return 1;
    if (m->settings.player_source[1] == 3)
        return 2;
    return 0;
}

void qui_model_set_mouse_port(QuiModel *m, int port)
{
    if (!qui_model_mouse_port_choice(m) || (port != 1 && port != 2))
        return;
    int current = qui_model_mouse_port(m);
    // With no mouse placed, or the mouse already on the wanted port, a swap would only disturb the
    // settings.
    if (current == 0 || current == port)
        return;
    // The two ports trade what they hold; bindings and names stay with their player.
    QuiGameSettings &s = m->settings;
    auto swap_int = [](int32_t &a, int32_t &b) {
        int32_t t = a;
        a = b;
        b = t;
    };
    // Sources {3, 2} become {2, 3}. qui_model_mouse_port then answers 2, and
    // qui_model_player_count reports two players because slot 1 holds the mouse.
    swap_int(s.player_source[0], s.player_source[1]);
    swap_int(s.pad_deadzone[0], s.pad_deadzone[1]);
    swap_int(s.pad_type[0], s.pad_type[1]);
    // The instance number and its plus-one copy are swapped together so that they keep describing
    // the same pad.
    swap_int(s.pad_instance_plus1[0], s.pad_instance_plus1[1]);
    swap_int(m->pad_instance[0], m->pad_instance[1]);
    // The remembered device has to move too. Otherwise a port left with source 0 would go on
    // reporting the mouse that was just taken away.
    swap_int(m->player_mouse_device[0], m->player_mouse_device[1]);
    char guid[sizeof s.pad_guid[0]];
    memcpy(guid, s.pad_guid[0], sizeof guid);
    memcpy(s.pad_guid[0], s.pad_guid[1], sizeof guid);
    memcpy(s.pad_guid[1], guid, sizeof guid);
    char name[sizeof m->device_names[0]];
    memcpy(name, m->device_names[0], sizeof name);
    memcpy(m->device_names[0], m->device_names[1], sizeof name);
    memcpy(m->device_names[1], name, sizeof name);
}

bool qui_model_has_multitap(const QuiModel *m) { return m && m->players > 2 && on_psx(m); }

// A saved switch has no effect in a game that cannot use the multitap.
bool qui_model_multitap_on(const QuiModel *m) { return qui_model_has_multitap(m) && m->settings.multitap_on; }

// Not offered when the game fixes the pad to type 2, the digital pad, as there are no sticks to
// enable.
bool qui_model_has_multitap_analog(const QuiModel *m)
{
    return qui_model_has_multitap(m) && (m->pad_types_per_player || m->default_pad_type != 2);
}

bool qui_model_multitap_analog_on(const QuiModel *m)
{
    return qui_model_has_multitap_analog(m) && m->settings.multitap_analog_on;
}

void qui_model_toggle_multitap(QuiModel *m)
{
    if (!qui_model_has_multitap(m))
        return;
    // Switched before the count is taken, because qui_model_player_count reads it. Turning it off
    // in a four-player game with current_player at 3 gives a limit of 2 and moves the selection to
    // 1.
    m->settings.multitap_on = m->settings.multitap_on ? 0 : 1;
    int limit = qui_model_player_count(m);
    if (limit > 8)
        limit = 8;
    if (!m->settings.multitap_on && limit > 2)
        limit = 2;
    if (m->current_player >= limit)
        m->current_player = limit - 1;
}

void qui_model_toggle_multitap_analog(QuiModel *m)
{
    if (qui_model_has_multitap_analog(m))
        m->settings.multitap_analog_on = m->settings.multitap_analog_on ? 0 : 1;
}
