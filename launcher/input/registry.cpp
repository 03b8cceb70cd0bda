// The binding registry: one descriptor per console naming its players, buttons and
// the operations that read and write its keyboard file, and the start-of-launcher
// load of all binding state.
#include "launcher/model/model.h"
#include "launcher/input/input.h"
#include "launcher/input/binding_files.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Chooses, for the console of the current model, a descriptor whose function pointers read and
// write that console's keyboard bindings, and routes the key hash and the profile operations
// through it. qui_binds_load runs first: it stores the two paths kept here and reads the console's
// binding files, and the path getters and qui_binds_lookup then work from those stored paths. An
// entry that touches keys looks up the descriptor and its file together, checks the player, and
// passes a zero-based player on. Import and apply finish by refreshing the model. Paths,
// descriptors and name caches are shared file-level state without locking.
std::string remembered_config;
std::string remembered_keybinds;

const char *const kNesButtonNames[8] = {"up", "down", "left", "right", "a", "b", "start", "select"};

// The slot argument is ignored, which fits the single key per button declared in kNesDescriptor.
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
    // Codes holds one entry per button here, so the caller must supply at least d->buttons of
    // them.
    for (int b = 0; b < d->buttons; ++b)
        qui_binds_nes_set_key(file, player, b, codes[b]);
}

const QuiBindDescriptor kNesDescriptor = {
    "nes", nullptr, nullptr, nullptr, 4, 8, 1, kNesButtonNames, nes_get_key, nes_default_key, nes_set_player_keys,
    nullptr, nullptr, nullptr, nullptr, nullptr};

const char *const kGenesisButtonNames[12] = {"up", "down", "left", "right", "a", "b", "c", "start", "x", "y", "z", "mode"};

int genesis_get_key(const QuiBindDescriptor *, const char *file, int player, int button, int)
{
    return qui_genesis_key(file, player, button);
}

int genesis_default_key(const QuiBindDescriptor *, int player, int button, int)
{
    return qui_genesis_default_key(player, button);
}

void genesis_set_player_keys(const QuiBindDescriptor *d, const char *file, int player, const int *codes)
{
    for (int b = 0; b < d->buttons; ++b)
        qui_genesis_set_key(file, player, b, codes[b]);
}

const QuiBindDescriptor kGenesisDescriptor = {
    "genesis", nullptr, nullptr, nullptr, 2, 12, 1, kGenesisButtonNames, genesis_get_key, genesis_default_key,
    genesis_set_player_keys, nullptr, nullptr, nullptr, nullptr, nullptr};

// The player is ignored because both descriptors using this function declare a single player; the
// slot picks one of the two keys a button may have.
int gb_get_key(const QuiBindDescriptor *, const char *file, int, int button, int slot)
{
    return qui_gb_key(file, button, slot);
}

int gb_default_key(const QuiBindDescriptor *, int, int button, int slot)
{
    return qui_gb_default_key(button, slot);
}

void gb_set_player_keys(const QuiBindDescriptor *d, const char *file, int, const int *codes)
{
    // Cleared first, so a key moving between buttons is never released from its new place.
    for (int b = 0; b < d->buttons; ++b)
        for (int s = 0; s < 2; ++s)
            qui_gb_set_key(file, b, s, 0);
    // Codes are laid out in pairs, two slots per button: button 3, slot 1 is codes[7], and eight
    // buttons need 16 entries. Zero or negative entries are skipped, leaving the slot as the first
    // pass cleared it.
    for (int b = 0; b < d->buttons; ++b)
        for (int s = 0; s < 2; ++s)
            if (codes[b * 2 + s] > 0)
                qui_gb_set_key(file, b, s, codes[b * 2 + s]);
}

// Reuses the NES names, since the eight buttons and their order are the same.
const QuiBindDescriptor kGbDescriptor = {"gb", nullptr, nullptr, nullptr, 1, 8, 2, kNesButtonNames, gb_get_key,
                                         gb_default_key, gb_set_player_keys, nullptr, nullptr, nullptr, nullptr,
                                         nullptr};
const QuiBindDescriptor kGbcDescriptor = {"gbc", nullptr, nullptr, nullptr, 1, 8, 2, kNesButtonNames, gb_get_key,
                                          gb_default_key, gb_set_player_keys, nullptr, nullptr, nullptr, nullptr,
                                          nullptr};

// Reduces a kind and number pair to a plain key code. Only kind 1 with a positive number counts as
// a key: (1, 44) gives 44, while (2, 5) and (1, -1) give 0, so a binding of another kind shows as
// no key.
int n64_key_of(int kind, int number)
{
    return kind == 1 && number > 0 ? number : 0;
}

int n64_get_key(const QuiBindDescriptor *, const char *file, int, int button, int slot)
{
    // Preset to the unbound pair, so the result is 0 if the call leaves them untouched.
    int kind = 0, number = -1;
    qui_n64_binding(file, 0, button, slot, &kind, &number);
    return n64_key_of(kind, number);
}

int n64_default_key(const QuiBindDescriptor *, int, int button, int slot)
{
    int kind = 0, number = -1;
    qui_n64_default_binding(0, button, slot, &kind, &number);
    return n64_key_of(kind, number);
}

void n64_set_player_keys(const QuiBindDescriptor *d, const char *file, int, const int *codes)
{
    for (int b = 0; b < d->buttons; ++b)
        for (int s = 0; s < 2; ++s) {
            const int code = codes[b * 2 + s];
            // An empty slot is written as kind 0 with number -1, the same pair n64_key_of turns
            // back into 0.
            qui_n64_set_binding(file, 0, b, s, code > 0 ? 1 : 0, code > 0 ? code : -1);
        }
}

// Each map turns a descriptor's button position into the button index used by the shared keybinds
// store. The 3DO map leaves out index 3 and the GBA map leaves out 2 and 3, so GBA button 6 is
// stored under 4. A map's length must match the limit set for it in qui_binds_lookup.
const int kGenericMap[12] = {8, 9, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7};
const int k3doMap[11] = {8, 9, 10, 11, 0, 1, 2, 4, 5, 6, 7};
const int kGbaMap[10] = {8, 9, 10, 11, 0, 1, 4, 5, 6, 7};

int generic_get_key(const QuiBindDescriptor *d, const char *, int player, int button, int)
{
    // The range check guards the map read. Descriptor players count from 0 and the keybinds
    // store's from 1, hence the player + 1 here and in the two functions below.
    return button >= 0 && button < d->buttons ? qui_keybinds_key(player + 1, d->button_map[button]) : 0;
}

int generic_default_key(const QuiBindDescriptor *d, int player, int button, int)
{
    return button >= 0 && button < d->buttons ? qui_keybinds_default_key(player + 1, d->button_map[button]) : 0;
}

void generic_set_player_keys(const QuiBindDescriptor *d, const char *, int player, const int *codes)
{
    for (int b = 0; b < d->buttons; ++b)
        qui_keybinds_set_key(player + 1, d->button_map[b], codes[b]);
    // Saved once after the loop, so a whole player's change costs one save instead of one per
    // button.
    qui_keybinds_save();
}

// These two records are refilled in place on each matching lookup, so a descriptor pointer from an
// earlier lookup shows the latest console's data. Use it before looking up another model.
QuiBindDescriptor n64_record;
QuiBindDescriptor generic_record;
QuiBindNameCache n64_names;
QuiBindNameCache generic_names;

const char *console_id(const QuiModel *m)
{
    // Null for a missing model, console or id, so callers test one pointer instead of three.
    return m && m->console && m->console->id ? m->console->id : nullptr;
}

bool id_is(const QuiModel *m, const char *id)
{
    const char *c = console_id(m);
    return c && std::strcmp(c, id) == 0;
}

// A null first argument compares unequal, which lets callers pass console_id unchecked; the second
// must be a real string because its length is taken.
bool equal_nocase(const char *a, const char *b)
{
    return a && qui_text_equal_nocase(b, std::strlen(b), a);
}

} // namespace

const char *qui_binds_host_config_path()
{
    return remembered_config.empty() ? "config.ini" : remembered_config.c_str();
}

// The pointer belongs to the remembered string or to a literal, and the next qui_binds_load may
// invalidate it. Consoles whose default file has another name choose their own fallback instead of
// calling this.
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
    // These ids match in any letter case, unlike the exact comparison in id_is.
    return equal_nocase(id, "wii") || equal_nocase(id, "nintendowii") || equal_nocase(id, "gamecube") ||
           equal_nocase(id, "gcn");
}

const QuiBindDescriptor *qui_binds_lookup(const QuiModel *m, const char **file)
{
    // Set before any early return, so the caller gets a path even when the result is null.
    // Branches with another default file name overwrite it below.
    if (file)
        *file = qui_binds_keybinds_path();
    // The host's own settings block holds the bindings: there is no file to describe.
    if (!console_id(m) || m->host_shortcuts)
        return nullptr;
    const char *id = console_id(m);
    // Tried before the other consoles; a match keeps the keybinds path set above.
    if (const QuiBindDescriptor *psx = qui_binds_psx_descriptor(id))
        return psx;
    if (id_is(m, "nes"))
        return &kNesDescriptor;
    if (id_is(m, "genesis")) {
        // This fallback name must stay the same as the one qui_binds_load uses for this console,
        // or keys would be read from one file and loaded from another. The same holds for the two
        // branches below.
        if (file)
            *file = remembered_keybinds.empty() ? "settings.ini" : remembered_keybinds.c_str();
        return &kGenesisDescriptor;
    }
    if (id_is(m, "gb") || id_is(m, "gbc")) {
        if (file)
            *file = remembered_keybinds.empty() ? "runtime_prefs.ini" : remembered_keybinds.c_str();
        return id_is(m, "gbc") ? &kGbcDescriptor : &kGbDescriptor;
    }
    if (id_is(m, "n64")) {
        n64_record = QuiBindDescriptor{"n64",        nullptr, nullptr, nullptr, 4, 18, 2, nullptr, n64_get_key,
                                       n64_default_key, n64_set_player_keys, nullptr, nullptr, nullptr, nullptr,
                                       nullptr};
        // The names derive from the console's own labels, and the pointers stay inside n64_names,
        // which lives as long as the program.
        n64_record.button_names = qui_binds_button_names(&n64_names, m->console);
        if (file)
            *file = remembered_keybinds.empty() ? "input.cfg" : remembered_keybinds.c_str();
        return &n64_record;
    }
    int limit = 12;
    const int *map = kGenericMap;
    if (id_is(m, "3do")) {
        limit = 11;
        map = k3doMap;
    } else if (id_is(m, "gba")) {
        limit = 10;
        map = kGbaMap;
    }
    // The smaller of the console's button count and the map length, so the map is never read past
    // its end: a GBA console listing 12 buttons gets 10. A count below 1 yields no descriptor.
    const int count = m->console->button_count < limit ? m->console->button_count : limit;
    if (count < 1)
        return nullptr;
    // The id and the map are borrowed, so the console's id string must outlive the use of this
    // record.
    generic_record = QuiBindDescriptor{id,      nullptr, nullptr, map, 8, count, 1, nullptr, generic_get_key,
                                       generic_default_key, generic_set_player_keys, nullptr, nullptr, nullptr,
                                       nullptr, nullptr};
    generic_record.button_names = qui_binds_button_names(&generic_names, m->console);
    return &generic_record;
}

int qui_binds_player_valid(const QuiModel *m, int player)
{
    const QuiBindDescriptor *d = qui_binds_lookup(m, nullptr);
    // Players count from 1 here and are capped at 8 even if a descriptor declares more; without a
    // descriptor no player is valid.
    int limit = d ? (d->players < 8 ? d->players : 8) : 0;
    return d && player >= 1 && player <= limit ? 1 : 0;
}

uint32_t qui_binds_keys_hash(const QuiModel *m, int player)
{
    const char *file = nullptr;
    const QuiBindDescriptor *d = qui_binds_lookup(m, &file);
    if (!d || player < 1 || player > d->players)
        return 0;
    // FNV-1a over every key code of the player, in button then slot order, so swapping two
    // different keys changes the input. A return of 0 stands for no descriptor or a player out of
    // range.
    uint32_t hash = 2166136261u;
    for (int b = 0; b < d->buttons; ++b)
        for (int s = 0; s < d->keys_per_button; ++s) {
            // Made unsigned so the shifts are well defined for negative codes; the four bytes go
            // in lowest first, which gives the same hash on any byte order.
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
    // A hit depends on the console's address alone, so labels edited in place under the same
    // pointer are not picked up until another console has been cached.
    if (cache->console == console && cache->filled)
        return cache->pointers;
    // All 32 entries are filled whatever the button count, so each pointer is usable; positions
    // past the count take the numbered fallback name.
    for (int i = 0; i < 32; ++i) {
        const char *label = console && i < console->button_count && console->buttons ? console->buttons[i].label : "";
        char *name = cache->names[i];
        size_t n = 0;
        // Profile keys: letters and digits lower-cased, anything else '_'.
        for (; label && label[n] && n < sizeof cache->names[i] - 1; ++n) {
            // Works byte by byte: "C-Up" becomes "c_up", and a multi-byte UTF-8 letter becomes one
            // underscore per byte. Labels too long for the field are cut, leaving room for the
            // terminator.
            char c = label[n];
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
            else if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
                c = '_';
            name[n] = c;
        }
        name[n] = '\0';
        // An empty label at position 5 becomes "button5", so no entry has an empty name.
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
    const char *file = nullptr;
    const QuiBindDescriptor *d = qui_binds_lookup(m, &file);
    if (!d || !qui_binds_player_valid(m, player) || !path || !*path)
        return 0;
    const int result = qui_profile_import(d, file, player - 1, path);
    // Refreshed whatever the import returned, so the model follows the file even after a failure.
    qui_binds_refresh(m);
    return result;
}

const char *qui_binds_profile_folder(const QuiModel *m)
{
    // One static buffer serves all callers: the next call overwrites it, and it is an empty string
    // when the console has no descriptor.
    static char folder[1024];
    folder[0] = '\0';
    if (const QuiBindDescriptor *d = qui_binds_lookup(m, nullptr))
        qui_profile_folder(d, folder, sizeof folder);
    return folder;
}

int qui_binds_profile_list(const QuiModel *m, char (*names)[33], int capacity)
{
    const QuiBindDescriptor *d = qui_binds_lookup(m, nullptr);
    if (!d || d->players < 1)
        return 0;
    return qui_profile_list_with_default(qui_binds_profile_folder(m), names, capacity);
}

int qui_binds_profile_current(const QuiModel *m, int player, char *out, size_t size)
{
    // Emptied first, so a caller that ignores the return value still finds a terminated string
    // after an early exit.
    if (out && size)
        out[0] = '\0';
    const char *file = nullptr;
    const QuiBindDescriptor *d = qui_binds_lookup(m, &file);
    if (!d || !qui_binds_player_valid(m, player))
        return 0;
    char folder[1024];
    qui_profile_folder(d, folder, sizeof folder);
    return qui_profile_current(d, folder, file, player - 1, out, size);
}

int qui_binds_profile_apply(QuiModel *m, int player, const char *name)
{
    const char *file = nullptr;
    const QuiBindDescriptor *d = qui_binds_lookup(m, &file);
    // The same code 6 is returned for a console without a descriptor and for an invalid player,
    // here and in the save below; rename and delete use it when there is no descriptor or no
    // player.
    if (!d || !qui_binds_player_valid(m, player))
        return 6;
    char folder[1024];
    qui_profile_folder(d, folder, sizeof folder);
    // The folder is a local copy, so this does not disturb a pointer handed out by
    // qui_binds_profile_folder.
    const int result = qui_profile_apply(d, folder, name, file, player - 1);
    qui_binds_refresh(m);
    return result;
}

int qui_binds_profile_save(QuiModel *m, int player, const char *name, int overwrite)
{
    const char *file = nullptr;
    const QuiBindDescriptor *d = qui_binds_lookup(m, &file);
    if (!d || !qui_binds_player_valid(m, player))
        return 6;
    char folder[1024];
    qui_profile_folder(d, folder, sizeof folder);
    return qui_profile_save(d, folder, name, file, player - 1, overwrite);
}

int qui_binds_profile_rename(QuiModel *m, const char *old_name, const char *new_name)
{
    const QuiBindDescriptor *d = qui_binds_lookup(m, nullptr);
    if (!d || d->players < 1)
        return 6;
    char folder[1024];
    qui_profile_folder(d, folder, sizeof folder);
    // Takes only the folder, with no player or binding file: profiles are shared by the console's
    // players. Deleting works the same way.
    return qui_profile_rename(folder, old_name, new_name);
}

int qui_binds_profile_delete(QuiModel *m, const char *name)
{
    const QuiBindDescriptor *d = qui_binds_lookup(m, nullptr);
    if (!d || d->players < 1)
        return 6;
    char folder[1024];
    qui_profile_folder(d, folder, sizeof folder);
    return qui_profile_delete(folder, name);
}

const char *qui_binds_remembered_keybinds()
{
    // Gives the path exactly as remembered, so an empty string tells the caller that the host
    // named no file; qui_binds_keybinds_path would hide that behind its default.
    return remembered_keybinds.c_str();
}

const char *qui_binds_psx_store_path()
{
    static char path[1024];
    // Recomputed at each call from the current keybinds path into a static buffer that the next
    // call overwrites.
    qui_path_beside(qui_binds_keybinds_path(), "input.ini", path, sizeof path);
    return path;
}

const char *qui_binds_n64_store_path()
{
    static char path[1024];
    // Starts from this console's own default file name, the one qui_binds_load reads, not from the
    // general keybinds default.
    qui_path_beside(remembered_keybinds.empty() ? "input.cfg" : remembered_keybinds.c_str(), "input.ini", path,
                    sizeof path);
    return path;
}

const char *qui_binds_gba_store_path()
{
    static char path[1024];
    qui_path_beside(remembered_keybinds.c_str(), "input.ini", path, sizeof path);
    return path;
}

void qui_binds_load(QuiModel *m, const char *host_config_path, const char *keybinds_path)
{
    // Copied before the model is checked, so the paths are remembered even for a null model and
    // the host's strings need not outlive the call. A null path is kept as empty, which selects
    // the defaults.
    remembered_config = host_config_path ? host_config_path : "";
    remembered_keybinds = keybinds_path ? keybinds_path : "";
    if (!m)
        return;
    const char *id = console_id(m);
    // Leaves before any file is read and before labels or the keymap are touched.
    if ((equal_nocase(id, "saturn") || equal_nocase(id, "sega saturn")) && (m->host_shortcuts || m->single_player_tab))
        return;
    const bool host_settings = qui_binds_uses_host_settings(m);
    // At most one branch of this chain runs. With host settings in charge none does, and no
    // binding file is opened here.
    if (!host_settings && qui_console_is_playstation(m)) {
        qui_binds_psx_load(qui_binds_keybinds_path());
        // Read afresh at every visit: the store outlives a visit, and the game may have
        // changed the file since the last one.
        qui_padstore_reload(&qui_pad_format_psx, qui_binds_psx_store_path());
        qui_binds_psx_fill_device_names(m);
    } else if (!host_settings && id_is(m, "n64")) {
        qui_n64_input_load(remembered_keybinds.empty() ? "input.cfg" : remembered_keybinds.c_str());
        qui_padstore_reload(&qui_pad_format_n64, qui_binds_n64_store_path());
    } else if (!host_settings && id_is(m, "genesis")) {
        qui_genesis_settings_load(remembered_keybinds.empty() ? "settings.ini" : remembered_keybinds.c_str());
    } else if (!host_settings && qui_console_is_gb(m)) {
        qui_gb_prefs_load(remembered_keybinds.empty() ? "runtime_prefs.ini" : remembered_keybinds.c_str());
    } else if (!host_settings && id && !id_is(m, "nes")) {
        qui_keybinds_open(remembered_keybinds.c_str());
    }
    // Kept out of the chain above because the zapper switches are needed in both cases; only their
    // source differs.
    if (!host_settings && id_is(m, "nes")) {
        if (m->host_shortcuts) {
            // The setting has three states, +1 on, -1 off and 0 never set, so testing for 0 or
            // more makes an unset switch count as on.
            m->zapper_mouse = m->settings.zapper_mouse >= 0;
            m->zapper_crosshair = m->settings.zapper_crosshair >= 0;
        } else {
            // Both start as on, so a value the call does not change stays on.
            int mouse = 1, crosshair = 1;
            qui_binds_nes_load(qui_binds_keybinds_path());
            qui_binds_nes_zapper(qui_binds_keybinds_path(), &mouse, &crosshair);
            m->zapper_mouse = mouse != 0;
            m->zapper_crosshair = crosshair != 0;
        }
    }
    // Comes after the loading above so the labels are built from the bindings just read. All eight
    // players are labelled, whatever number the console supports.
    if (!host_settings)
        for (int p = 1; p <= 8; ++p)
            qui_binds_player_labels(m, p);
    qui_binds_nes_hotkey_labels(m);
    qui_binds_read_keymap(m);
}
