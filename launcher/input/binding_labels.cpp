// The binding texts the controller pages draw, built into the model's label blocks
// whenever bindings are loaded or changed rather than while drawing.
#include "launcher/model/model.h"
#include "launcher/input/input.h"

#include <cstring>

namespace {

// Fills the label arrays in the model from the binding files and gamepad stores, so that drawing
// needs no file or SDL lookups. qui_binds_player_labels does one player and is the base for
// qui_binds_refresh, which repeats it for all eight. It reads the keybinds first by console,
// falling through to the generic file when no special case returns. The NES hotkey functions below
// work the same way, but apply only while the NES bindings live in a file and not in the host's
// settings block.
bool id_is(const QuiModel *m, const char *id)
{
    return m && m->console && m->console->id && std::strcmp(m->console->id, id) == 0;
}

bool nes_file_path(const QuiModel *m)
{
    return id_is(m, "nes") && !m->host_shortcuts;
}

} // namespace

void qui_binds_player_labels(QuiModel *m, int player)
{
    if (!m || player < 1 || player > 8)
        return;
    // The parameter counts players from 1 and the label arrays from 0.
    const int b = player - 1;
    if (qui_console_is_playstation(m)) {
        const char *file = qui_binds_keybinds_path();
        const char *guid = m->settings.pad_guid[b];
        // Each input gets three texts: the key in slot 0, the alternate in slot 1 and the pad
        // binding stored under the player's GUID.
        for (int j = 0; j < 24; ++j) {
            qui_binds_key_name(qui_binds_psx_key(file, b, j, 0), m->key_labels[b][j], sizeof m->key_labels[b][j]);
            qui_binds_key_name(qui_binds_psx_key(file, b, j, 1), m->key_labels_alt[b][j],
                               sizeof m->key_labels_alt[b][j]);
            qui_padstore_binding_text(&qui_pad_format_psx, qui_binds_psx_store_path(), guid, j, m->pad_labels[b][j],
                                      sizeof m->pad_labels[b][j]);
        }
        return;
    }
    if (id_is(m, "nes")) {
        // With the host's settings block the bindings are its codes, drawn directly.
        if (m->host_shortcuts)
            return;
        for (int j = 0; j < 8; ++j)
            qui_binds_key_name(qui_binds_nes_key(qui_binds_keybinds_path(), b, j), m->key_labels[b][j],
                               sizeof m->key_labels[b][j]);
        return;
    }
    const char *remembered = qui_binds_remembered_keybinds();
    if (id_is(m, "genesis")) {
        // An empty remembered path means the default name, which must match the one the edit
        // functions write to.
        const char *file = *remembered ? remembered : "settings.ini";
        for (int j = 0; j < 12; ++j) {
            qui_binds_key_name(qui_genesis_key(file, b, j), m->key_labels[b][j], sizeof m->key_labels[b][j]);
            int kind = 0, number = 0, direction = 0;
            qui_genesis_pad_binding(file, b, j, &kind, &number, &direction);
            qui_binds_pad_input_label(kind, number, direction, m->pad_labels[b][j], sizeof m->pad_labels[b][j]);
        }
        return;
    }
    if (qui_console_is_gb(m)) {
        // The Game Boy file has no player index, so only the first row of labels is filled.
        if (b != 0)
            return;
        const char *file = *remembered ? remembered : "runtime_prefs.ini";
        for (int j = 0; j < 8; ++j) {
            qui_binds_key_name(qui_gb_key(file, j, 0), m->key_labels[0][j], sizeof m->key_labels[0][j]);
            qui_binds_key_name(qui_gb_key(file, j, 1), m->key_labels_alt[0][j], sizeof m->key_labels_alt[0][j]);
        }
        return;
    }
    if (id_is(m, "n64")) {
        const char *file = *remembered ? remembered : "input.cfg";
        const char *guid = b <= 7 ? m->settings.pad_guid[b] : "";
        for (int j = 0; j < 18; ++j) {
            int kind = 0, number = -1;
            // Reads the keyboard, device 0, in slot 0. The player is not part of the lookup, so
            // all players show the same keys; the pad text below differs by GUID.
            qui_n64_binding(file, 0, j, 0, &kind, &number);
            qui_n64_binding_label(kind, number, m->key_labels[b][j], sizeof m->key_labels[b][j]);
            qui_padstore_binding_text(&qui_pad_format_n64, qui_binds_n64_store_path(), guid, j, m->pad_labels[b][j],
                                      sizeof m->pad_labels[b][j]);
        }
        return;
    }
    // Every other console: the generic keybinds file through the generic button map.
    static const int generic_map[12] = {8, 9, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7};
    static const int map_3do[11] = {8, 9, 10, 11, 0, 1, 2, 4, 5, 6, 7};
    static const int map_gba[10] = {8, 9, 10, 11, 0, 1, 4, 5, 6, 7};
    // Starts with the twelve-button layout; the 3do and gba replace both the table and its length.
    // The two must change together, since the loop below reads count entries. Button 6 of the gba,
    // for instance, is action 4.
    const int *map = generic_map;
    int count = 12;
    if (id_is(m, "3do")) {
        map = map_3do;
        count = 11;
    } else if (id_is(m, "gba")) {
        map = map_gba;
        count = 10;
    }
    // The generic lookup takes the player counted from 1 while the label row uses b. Rows past
    // count keep their old text.
    for (int i = 0; i < count; ++i)
        qui_binds_key_name(qui_keybinds_key(player, map[i]), m->key_labels[b][i], sizeof m->key_labels[b][i]);
    if (id_is(m, "gba") && b == 0) {
        const char *guid = m->settings.pad_guid[0];
        // The ten inputs are stored twice in one device map. Input 3 has its first binding at 3
        // and its second at 13, which goes to the extra labels.
        for (int k = 0; k < 10; ++k) {
            qui_padstore_binding_text(&qui_pad_format_gba, qui_binds_gba_store_path(), guid, k, m->pad_labels[0][k],
                                      sizeof m->pad_labels[0][k]);
            qui_padstore_binding_text(&qui_pad_format_gba, qui_binds_gba_store_path(), guid, k + 10,
                                      m->pad_labels_extra[0][k], sizeof m->pad_labels_extra[0][k]);
        }
    }
    // Adds pad texts to the key labels already built above. Names come from the player's button
    // map and are turned into readable labels.
    if (id_is(m, "snes")) {
        char names[QUI_SNES_MAP_BUTTONS][48];
        qui_binds_snes_player_names(b, names);
        for (int j = 0; j < QUI_SNES_MAP_BUTTONS; ++j)
            qui_binds_snes_button_label(names[j], m->pad_labels[b][j], sizeof m->pad_labels[b][j]);
    }
}

void qui_binds_refresh(QuiModel *m)
{
    // With the host's settings block the codes are kept in the model itself, so there are no file
    // labels to rebuild.
    if (!m || qui_binds_uses_host_settings(m))
        return;
    for (int p = 1; p <= 8; ++p)
        qui_binds_player_labels(m, p);
}

void qui_binds_nes_hotkey_labels(QuiModel *m)
{
    if (!nes_file_path(m))
        return;
    // Twelve hotkeys, the same range that qui_binds_nes_set_hotkey accepts as 0 to 11.
    for (int i = 0; i < 12; ++i)
        qui_binds_key_name(qui_binds_nes_camera_key(qui_binds_keybinds_path(), i), m->nes_hotkey_labels[i],
                           sizeof m->nes_hotkey_labels[i]);
}

void qui_binds_nes_set_hotkey(QuiModel *m, int index, int code)
{
    if (!nes_file_path(m) || index < 0 || index > 11)
        return;
    qui_binds_nes_set_camera_key(qui_binds_keybinds_path(), index, code);
    // The label is made from the code just passed, without reading the file again.
    qui_binds_key_name(code, m->nes_hotkey_labels[index], sizeof m->nes_hotkey_labels[index]);
}

void qui_binds_nes_reset_hotkeys(QuiModel *m)
{
    if (!nes_file_path(m))
        return;
    // The reset has to come first, because the labels are then read back from the restored keys.
    qui_binds_nes_reset_camera(qui_binds_keybinds_path());
    qui_binds_nes_hotkey_labels(m);
}
