// The binding registry: one descriptor per console naming its players, buttons and
// the operations that read and write its keyboard file, and the start-of-launcher
// load of all binding state.
#include "launcher/launcher.h"
#include "launcher/input/input.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::string remembered_config;
std::string remembered_keybinds;

const char *const kNesButtonNames[8] = {"up", "down", "left", "right", "a", "b", "start", "select"};

int nes_get_key(const QuiBindDescriptor *, const char *file, int player, int button, int)
{
    return qui_binds_nes_key(file, player, button);
}

int nes_default_key(const QuiBindDescriptor *, int player, int button, int)
{
    return qui_binds_nes_default_key(player, button);
}

void nes_set_player_keys(const QuiBindDescriptor *d, const char *file, int player, const int *codes)
{
    for (int b = 0; b < d->buttons; ++b)
        qui_binds_nes_set_key(file, player, b, codes[b]);
}

const QuiBindDescriptor kNesDescriptor = {
    "nes", nullptr, nullptr, nullptr, 4, 8, 1, kNesButtonNames, nes_get_key, nes_default_key, nes_set_player_keys,
    nullptr, nullptr, nullptr, nullptr, nullptr};

const char *console_id(const QuiModel *m)
{
    return m && m->console && m->console->id ? m->console->id : nullptr;
}

bool id_is(const QuiModel *m, const char *id)
{
    const char *c = console_id(m);
    return c && std::strcmp(c, id) == 0;
}

bool equal_nocase(const char *a, const char *b)
{
    return a && qui_text_equal_nocase(b, std::strlen(b), a);
}

} // namespace

const char *qui_binds_host_config_path()
{
    return remembered_config.empty() ? "config.ini" : remembered_config.c_str();
}

const char *qui_binds_keybinds_path()
{
    return remembered_keybinds.empty() ? "keybinds.ini" : remembered_keybinds.c_str();
}

int qui_console_is_playstation(const QuiModel *m)
{
    return id_is(m, "psx") || id_is(m, "ps2");
}

int qui_console_is_gb(const QuiModel *m)
{
    return id_is(m, "gb") || id_is(m, "gbc");
}

int qui_binds_uses_host_settings(const QuiModel *m)
{
    if (!m || !m->host_shortcuts)
        return 0;
    const char *id = console_id(m);
    return equal_nocase(id, "wii") || equal_nocase(id, "nintendowii") || equal_nocase(id, "gamecube") ||
           equal_nocase(id, "gcn");
}

const QuiBindDescriptor *qui_binds_lookup(const QuiModel *m, const char **file)
{
    if (file)
        *file = qui_binds_keybinds_path();
    // The host's own settings block holds the bindings: there is no file to describe.
    if (!console_id(m) || m->host_shortcuts)
        return nullptr;
    if (id_is(m, "nes"))
        return &kNesDescriptor;
    // The other consoles' binding files are not part of this edition.
    return nullptr;
}

int qui_binds_player_valid(const QuiModel *m, int player)
{
    const QuiBindDescriptor *d = qui_binds_lookup(m, nullptr);
    int limit = d ? (d->players < 8 ? d->players : 8) : 0;
    return d && player >= 1 && player <= limit ? 1 : 0;
}

uint32_t qui_binds_keys_hash(const QuiModel *m, int player)
{
    const char *file = nullptr;
    const QuiBindDescriptor *d = qui_binds_lookup(m, &file);
    if (!d || player < 1 || player > d->players)
        return 0;
    uint32_t hash = 2166136261u;
    for (int b = 0; b < d->buttons; ++b)
        for (int s = 0; s < d->keys_per_button; ++s) {
            uint32_t v = uint32_t(d->get_key(d, file, player - 1, b, s));
            for (int i = 0; i < 4; ++i) {
                hash ^= (v >> (8 * i)) & 0xFFu;
                hash *= 16777619u;
            }
        }
    return hash;
}

const char *const *qui_binds_button_names(QuiBindNameCache *cache, const QuiConsoleDescriptor *console)
{
    if (!cache)
        return nullptr;
    if (cache->console == console && cache->filled)
        return cache->pointers;
    for (int i = 0; i < 32; ++i) {
        const char *label = console && i < console->button_count && console->buttons ? console->buttons[i].label : "";
        char *name = cache->names[i];
        size_t n = 0;
        // Profile keys: letters and digits lower-cased, anything else '_'.
        for (; label && label[n] && n < sizeof cache->names[i] - 1; ++n) {
            char c = label[n];
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
            else if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
                c = '_';
            name[n] = c;
        }
        name[n] = '\0';
        if (n == 0)
            std::snprintf(name, sizeof cache->names[i], "button%d", i);
        cache->pointers[i] = name;
    }
    cache->console = console;
    cache->filled = true;
    return cache->pointers;
}

int qui_binds_import_profile(QuiModel *m, int player, const char *path)
{
    // The host's settings block has no binding descriptor, so there is nothing a keyboard
    // profile could be read into; the other consoles' profile files are not part of
    // this edition either.
    if (!qui_binds_player_valid(m, player) || !path || !*path)
        return 0;
    return 0;
}

void qui_binds_load(QuiModel *m, const char *host_config_path, const char *keybinds_path)
{
    remembered_config = host_config_path ? host_config_path : "";
    remembered_keybinds = keybinds_path ? keybinds_path : "";
    if (!m)
        return;
    const char *id = console_id(m);
    if ((equal_nocase(id, "saturn") || equal_nocase(id, "sega saturn")) && (m->host_shortcuts || m->single_player_tab))
        return;
    const bool host_settings = qui_binds_uses_host_settings(m);
    if (!host_settings && id_is(m, "nes")) {
        if (m->host_shortcuts) {
            m->zapper_mouse = m->settings.zapper_mouse >= 0;
            m->zapper_crosshair = m->settings.zapper_crosshair >= 0;
        } else {
            int mouse = 1, crosshair = 1;
            qui_binds_nes_load(qui_binds_keybinds_path());
            qui_binds_nes_zapper(qui_binds_keybinds_path(), &mouse, &crosshair);
            m->zapper_mouse = mouse != 0;
            m->zapper_crosshair = crosshair != 0;
        }
    }
    if (!host_settings)
        for (int p = 1; p <= 8; ++p)
            qui_binds_player_labels(m, p);
    qui_binds_nes_hotkey_labels(m);
    qui_binds_read_keymap(m);
}
