// The binding texts the controller pages draw, built into the model's label blocks
// whenever bindings are loaded or changed rather than while drawing.
#include "launcher/launcher.h"
#include "launcher/input/input.h"

#include <cstring>

namespace {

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
    const int b = player - 1;
    if (id_is(m, "nes")) {
        // With the host's settings block the bindings are its codes, drawn directly.
        if (m->host_shortcuts)
            return;
        for (int j = 0; j < 8; ++j)
            qui_binds_key_name(qui_binds_nes_key(qui_binds_keybinds_path(), b, j), m->key_labels[b][j],
                               sizeof m->key_labels[b][j]);
        return;
    }
    if (id_is(m, "snes")) {
        char names[QUI_SNES_MAP_BUTTONS][48];
        qui_binds_snes_player_names(b, names);
        for (int j = 0; j < QUI_SNES_MAP_BUTTONS; ++j)
            qui_binds_snes_button_label(names[j], m->pad_labels[b][j], sizeof m->pad_labels[b][j]);
    }
    // The other consoles' binding files are not part of this edition; their cells keep
    // the texts the model was built with.
}

void qui_binds_refresh(QuiModel *m)
{
    if (!m || qui_binds_uses_host_settings(m))
        return;
    for (int p = 1; p <= 8; ++p)
        qui_binds_player_labels(m, p);
}

void qui_binds_nes_hotkey_labels(QuiModel *m)
{
    if (!nes_file_path(m))
        return;
    for (int i = 0; i < 12; ++i)
        qui_binds_key_name(qui_binds_nes_camera_key(qui_binds_keybinds_path(), i), m->nes_hotkey_labels[i],
                           sizeof m->nes_hotkey_labels[i]);
}

void qui_binds_nes_set_hotkey(QuiModel *m, int index, int code)
{
    if (!nes_file_path(m) || index < 0 || index > 11)
        return;
    qui_binds_nes_set_camera_key(qui_binds_keybinds_path(), index, code);
    qui_binds_key_name(code, m->nes_hotkey_labels[index], sizeof m->nes_hotkey_labels[index]);
}

void qui_binds_nes_reset_hotkeys(QuiModel *m)
{
    if (!nes_file_path(m))
        return;
    qui_binds_nes_reset_camera(qui_binds_keybinds_path());
    qui_binds_nes_hotkey_labels(m);
}
