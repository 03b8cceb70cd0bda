// Binding edits per console: a captured key or pad input, or a player reset, stored at
// once where the running console keeps it (its binding file, its gamepad binding store,
// the host config or the host's settings block), with the label the pages show.
#include "launcher/input/input.h"
#include "launcher/launcher.h"
#include "launcher/model/model.h"

#include <cstring>

namespace {

// Applies a binding change or a player reset to the storage of the running console, then brings
// the model's label texts in line with it. The console id picks the branch, and each branch checks
// its own ranges and drops a bad player or button silently. Players arrive counted from 1 and
// become p = player - 1 for the model's arrays. Labels are either formatted from the new value or
// read back from storage, so the store must be changed before they are rebuilt.
bool id_is(const QuiModel *m, const char *id)
{
    return m && m->console && m->console->id && std::strcmp(m->console->id, id) == 0;
}

// An empty remembered path selects the fallback name. The same fallbacks appear where the labels
// are built, and they have to stay equal or an edit would go to one file while the page reads
// another.
const char *remembered_or(const char *fallback)
{
    const char *r = qui_binds_remembered_keybinds();
    return *r ? r : fallback;
}

const char *n64_file()
{
    return remembered_or("input.cfg");
}

const char *genesis_file()
{
    return remembered_or("settings.ini");
}

const char *gb_file()
{
    return remembered_or("runtime_prefs.ini");
}

// The generic descriptor's button count and map for the running console.
const int *generic_map(const QuiModel *m, int *count)
{
    // Each position is a button on the page and each value an action in the generic keybinds. On
    // the 3do, button 7 is action 4, because action 3 is left out; the gba leaves out 2 and 3. The
    // label code holds the same tables, and a change to one needs the same change in the other.
    static const int generic[12] = {8, 9, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7};
    static const int map_3do[11] = {8, 9, 10, 11, 0, 1, 2, 4, 5, 6, 7};
    static const int map_gba[10] = {8, 9, 10, 11, 0, 1, 4, 5, 6, 7};
    if (id_is(m, "3do")) {
        *count = 11;
        return map_3do;
    }
    if (id_is(m, "gba")) {
        *count = 10;
        return map_gba;
    }
    *count = 12;
    return generic;
}

// Indexes the player arrays without a check, so p must already be in range.
bool gamepad_with_guid(const QuiModel *m, int p)
{
    return m->settings.player_source[p] == 2 && m->settings.pad_guid[p][0];
}

} // namespace

void qui_binds_set_key(QuiModel *m, int player, int button, int code)
{
    if (!m)
        return;
    const int p = player - 1;
    // This comes before the console tests, so a console that uses the host's settings gets its
    // code in the model and no binding file is written.
    if (qui_binds_uses_host_settings(m)) {
        if (p >= 0 && p <= 7 && button >= 0 && button < qui_model_player_button_count(m, p) && code <= 517)
            m->settings.key_codes[p][button] = code;
        return;
    }
    if (id_is(m, "n64")) {
        if (p < 0 || p > 7 || button < 0 || button > 17)
            return;
        // The player is not passed on: the file keeps keys per device, and device 0 is the
        // keyboard. One edit therefore changes the key shown for all players, which is why every
        // player's labels are refreshed.
        qui_n64_set_binding(n64_file(), 0, button, 0, 1, code);
        qui_binds_refresh(m);
        return;
    }
    if (qui_console_is_playstation(m) || qui_console_is_gb(m)) {
        // These consoles keep two keys per input. The plain call edits slot 0, and the slot
        // function rebuilds the labels itself.
        qui_binds_set_key_slot(m, player, button, 0, code);
        return;
    }
    if (id_is(m, "nes")) {
        if (p < 0 || p > 7 || button < 0 || button > 7)
            return;
        qui_binds_nes_set_key(qui_binds_keybinds_path(), p, button, code);
    } else if (id_is(m, "genesis")) {
        if (p < 0 || p > 5 || button < 0 || button > 11)
            return;
        qui_genesis_set_key(genesis_file(), p, button, code);
    } else {
        int count = 0;
        const int *map = generic_map(m, &count);
        if (p < 0 || p > 7 || button < 0 || button >= count)
            return;
        // The generic functions take the player counted from 1, unlike the NES and Genesis calls
        // above, which take p.
        qui_keybinds_set_key(player, map[button], code);
        qui_keybinds_save();
    }
    // Reached by the NES, Genesis and generic branches, whose range checks have already bounded p
    // and button for this array.
    qui_binds_key_name(code, m->key_labels[p][button], sizeof m->key_labels[p][button]);
}

void qui_binds_set_key_slot(QuiModel *m, int player, int button, int slot, int code)
{
    if (!m || slot < 0 || slot > 1)
        return;
    if (qui_console_is_gb(m)) {
        // The Game Boy has a single player, so any other number is ignored.
        if (player != 1 || button < 0 || button > 7)
            return;
        qui_gb_set_key(gb_file(), button, slot, code);
        qui_binds_player_labels(m, 1);
    } else if (qui_console_is_playstation(m)) {
        if (player < 1 || player > 8 || button < 0 || button > 23)
            return;
        qui_binds_psx_set_key(qui_binds_keybinds_path(), player - 1, button, slot, code);
        // Rebuilds the player's whole row from storage, covering both slots and the pad texts.
        qui_binds_player_labels(m, player);
    }
}

void qui_binds_reset_player(QuiModel *m, int player)
{
    if (!m)
        return;
    const int p = player - 1;
    // A gba player on a gamepad gets that device's stored map reset and keeps the keyboard keys.
    // The test stands ahead of the host-settings branch, so it applies in that mode as well.
    if (id_is(m, "gba") && player == 1 && m->settings.player_source[0] == 2) {
        qui_padstore_reset_device(&qui_pad_format_gba, qui_binds_gba_store_path(), m->settings.pad_guid[0]);
        qui_binds_refresh(m);
        return;
    }
    if (qui_binds_uses_host_settings(m)) {
        if (p >= 0 && p <= 7)
            qui_model_reset_player_bindings(m, p);
        return;
    }
    if (id_is(m, "n64")) {
        if (p < 0 || p > 7)
            return;
        // With a gamepad chosen, both places that hold its bindings are reset, the store entry for
        // this GUID and device 1 of the input file. Otherwise only the keyboard, device 0, is
        // reset.
        if (gamepad_with_guid(m, p)) {
            qui_padstore_reset_device(&qui_pad_format_n64, qui_binds_n64_store_path(), m->settings.pad_guid[p]);
            qui_n64_reset_device(n64_file(), 1);
        } else {
            qui_n64_reset_device(n64_file(), 0);
        }
        qui_binds_refresh(m);
        return;
    }
    if (qui_console_is_playstation(m)) {
        if (p < 0 || p > 7)
            return;
        // Here a stored GUID alone decides between pad and keyboard; the player's source is not
        // consulted.
        if (m->settings.pad_guid[p][0])
            qui_padstore_reset_device(&qui_pad_format_psx, qui_binds_psx_store_path(), m->settings.pad_guid[p]);
        else
            qui_binds_psx_reset_player(qui_binds_keybinds_path(), p);
        qui_binds_player_labels(m, player);
        return;
    }
    if (id_is(m, "nes")) {
        if (p < 0 || p > 7)
            return;
        qui_binds_nes_reset_player(qui_binds_keybinds_path(), p);
    } else if (id_is(m, "genesis")) {
        if (p < 0 || p > 5)
            return;
        qui_genesis_reset_player(genesis_file(), p);
    } else if (qui_console_is_gb(m)) {
        if (player != 1)
            return;
        qui_gb_reset(gb_file());
    } else {
        if (p < 0 || p > 7)
            return;
        qui_keybinds_reset_player(player);
        qui_keybinds_save();
        // The snes keeps a button map apart from the generic keys, so the reset has to cover it
        // too.
        if (id_is(m, "snes"))
            qui_binds_snes_reset_map(p);
    }
    // Runs after the stores above have changed, because the labels are read back from them.
    qui_binds_player_labels(m, player);
}

void qui_binds_set_pad_binding(QuiModel *m, int player, int input, int kind, int number, int direction)
{
    if (!m)
        return;
    if (id_is(m, "gba")) {
        // The gba goes to the two-set function with set 0. That function calls back here only for
        // other consoles, so the two cannot call each other without end.
        qui_binds_set_pad_binding_set(m, player, input, 0, kind, number, direction);
        return;
    }
    if (player < 1 || player > 8)
        return;
    const int p = player - 1;
    if (qui_binds_uses_host_settings(m)) {
        if (input < 0 || input >= qui_model_player_button_count(m, p))
            return;
        QuiPadBindingCode code;
        // Packs the input into one integer, as the host settings store it. Button 4 becomes 5;
        // axis 1 becomes 102 when pushed negative and 103 when positive; kind 0 stores 0, which is
        // unbound.
        if (kind == 1) {
            if (number < 0 || number >= 32)
                return;
            code = number + 1;
        } else if (kind == 2) {
            if (number < 0 || number > 5 || (direction != -1 && direction != 1))
                return;
            code = 100 + 2 * number + (direction > 0 ? 1 : 0);
        } else if (kind == 0) {
            code = 0;
        } else {
            return;
        }
        m->settings.pad_codes[p][input] = code;
        return;
    }
    const char *guid = m->settings.pad_guid[p];
    if (qui_console_is_playstation(m)) {
        // The store is keyed by GUID, so without one there is no entry to change.
        if (input < 0 || input > 23 || !guid[0])
            return;
        const char *store = qui_binds_psx_store_path();
        qui_padstore_set_binding(&qui_pad_format_psx, store, guid, input, kind, number, direction);
        qui_padstore_note_device(&qui_pad_format_psx, store, guid, m->device_names[p], -1);
        qui_padstore_binding_text(&qui_pad_format_psx, store, guid, input, m->pad_labels[p][input],
                                  sizeof m->pad_labels[p][input]);
    } else if (id_is(m, "snes")) {
        qui_binds_snes_set_button(m, p, input, kind, number, direction);
    } else if (id_is(m, "genesis")) {
        if (p > 5 || input < 0 || input > 11)
            return;
        qui_genesis_set_pad_binding(genesis_file(), p, input, kind, number, direction);
        int k = 0, n = 0, d = 0;
        // Reads the binding back after storing it, so the label shows what the settings record
        // holds and not merely what was asked for.
        qui_genesis_pad_binding(genesis_file(), p, input, &k, &n, &d);
        qui_binds_pad_input_label(k, n, d, m->pad_labels[p][input], sizeof m->pad_labels[p][input]);
    } else if (id_is(m, "n64")) {
        if (input < 0 || input > 17 || !guid[0])
            return;
        const char *store = qui_binds_n64_store_path();
        qui_padstore_set_binding(&qui_pad_format_n64, store, guid, input, kind, number, direction);
        qui_padstore_note_device(&qui_pad_format_n64, store, guid, m->device_names[p], -1);
        // The binding also goes to device 1 of the input file, whose kinds are numbered
        // differently: 2 is a button, 3 a positive axis and 4 a negative one. Axis 1 with
        // direction -1 is thus stored as kind 4, number 1. Passing kind through unchanged would
        // turn a button into a key.
        if (kind == 1)
            qui_n64_set_binding(n64_file(), 1, input, 0, 2, number);
        else if (kind == 2)
            qui_n64_set_binding(n64_file(), 1, input, 0, direction >= 0 ? 3 : 4, number);
        else
            qui_n64_set_binding(n64_file(), 1, input, 0, 0, -1);
        qui_padstore_binding_text(&qui_pad_format_n64, store, guid, input, m->pad_labels[p][input],
                                  sizeof m->pad_labels[p][input]);
    }
}

void qui_binds_set_pad_binding_set(QuiModel *m, int player, int input, int set, int kind, int number, int direction)
{
    if (!m || set < 0 || set > 1)
        return;
    if (id_is(m, "gba")) {
        const char *guid = m->settings.pad_guid[0];
        if (player != 1 || input < 0 || input > 9 || !guid[0])
            return;
        const char *store = qui_binds_gba_store_path();
        // Both sets share one device map, ten inputs each: input 3 of set 1 is stored at 3 + 10 =
        // 13. The label code reads the second set at the same offset.
        qui_padstore_set_binding(&qui_pad_format_gba, store, guid, input + 10 * set, kind, number, direction);
        qui_padstore_note_device(&qui_pad_format_gba, store, guid, m->device_names[0], -1);
        qui_binds_refresh(m);
        return;
    }
    // Other consoles have one set, so set 1 is ignored for them.
    if (set == 0)
        qui_binds_set_pad_binding(m, player, input, kind, number, direction);
}

void qui_binds_n64_set_entry(QuiModel *m, int player, int input, int slot, int kind, int value)
{
    if (!id_is(m, "n64") || player < 1 || player > 8 || input < 0 || input > 17 || slot < 0 || slot > 1 || kind < 0 ||
        kind > 7)
        return;
    // A key always goes to the keyboard device. The other kinds, including 0 for clearing, go to
    // the device that the player currently uses, so clearing on a gamepad leaves the keyboard
    // entry alone.
    const bool pad = kind != 1 && m->settings.player_source[player - 1] == 2;
    qui_n64_set_binding(n64_file(), pad ? 1 : 0, input, slot, kind, value);
    qui_binds_refresh(m);
}
