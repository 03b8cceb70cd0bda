// Keyboard profiles: one player's keys saved under a name in a folder shared by every
// game of a console, so keys made in one game can be put on any player of another.
// Everything goes through a binding descriptor; "Default" stands for the console's
// default keys and is never a file.
#include "launcher/input/binding_files.h"
#include "launcher/input/input.h"

#include "platform/files.h"

#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr char SEP = '/';

// Stamp for the cache below. Saving, renaming, deleting, applying or importing a profile raises
// it, and an entry carrying an older value is worked out again.
int change_counter = 0;

// What qui_profile_current last found for one player, with the inputs it was found from. A string
// too long for its field is stored cut, never compares equal to the full one, and so only costs a
// fresh search.
struct CacheEntry {
    // Needed because change_counter starts at 0, just like the counter of an unused, zeroed entry.
    int valid;
    int counter;
    uint32_t hash;
    char console_id[24];
    char folder[1024];
    char keybinds[1024];
    // Empty is a result too: the keys matched neither the defaults nor a listed profile.
    char name[33];
};
// Indexed by player. usable_player admits only 0 to 7, which keeps the index in range.
CacheEntry cache[8];

char lower_of(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Orders like strcmp but folds A to Z only, whatever the locale. Returns 0 once both strings end
// together.
int compare_nocase(const char *a, const char *b)
{
    for (;; ++a, ++b) {
        const unsigned char x = static_cast<unsigned char>(lower_of(*a));
        const unsigned char y = static_cast<unsigned char>(lower_of(*b));
        if (x != y || !x)
            return int(x) - int(y);
    }
}

bool equal_nocase(const char *a, const char *b)
{
    return compare_nocase(a, b) == 0;
}

// Checks the callbacks that have no substitute. The optional hooks, such as load_profile or
// is_default, are tested where they are used, with generic code as the fallback. The bounds limit
// a player's code array to 32 * 2 = 64 ints.
bool usable(const QuiBindDescriptor *d)
{
    return d && d->console_id && d->get_key && d->default_key && d->set_player_keys && d->button_names &&
           d->buttons >= 1 && d->buttons <= 32 && d->keys_per_button >= 1 && d->keys_per_button <= 2;
}

// A console with 2 players accepts 0 and 1; one with 10 would accept 0 to 7. The player count is
// read only after usable has accepted d.
bool usable_player(const QuiBindDescriptor *d, int player)
{
    return usable(d) && player >= 0 && player < std::min(d->players, 8);
}

int codes_count(const QuiBindDescriptor *d)
{
    return d->buttons * d->keys_per_button;
}

// FNV-1a over the key codes, low byte first. It lets qui_profile_current notice changed keys even
// when nothing raised change_counter. The descriptor and player must already have passed
// usable_player.
uint32_t keys_hash(const QuiBindDescriptor *d, const char *file, int player)
{
    uint32_t hash = 2166136261u;
    for (int b = 0; b < d->buttons; ++b)
        for (int s = 0; s < d->keys_per_button; ++s) {
            const uint32_t v = uint32_t(d->get_key(d, file, player, b, s));
            for (int i = 0; i < 4; ++i) {
                hash ^= (v >> (8 * i)) & 0xFFu;
                hash *= 16777619u;
            }
        }
    return hash;
}

// Finds a name in any letter case and hands back the spelling of the file itself, which a path
// needs on a case-sensitive disk: asking for "arcade" can return "Arcade".
bool find_listed(const char *folder, const char *name, char *listed, size_t size)
{
    // Successive calls share this list. The match is copied to the caller's buffer, so
    // qui_profile_rename can look up two names and keep both.
    static QuiProfileList list;
    qui_profile_list(folder, &list);
    for (int i = 0; i < list.count; ++i)
        if (equal_nocase(list.names[i], name)) {
            std::snprintf(listed, size, "%s", list.names[i]);
            return true;
        }
    return false;
}

// snprintf returns the length the full text needs, so a value of size or more means the path was
// cut and must not be used.
bool file_path(const char *folder, const char *name, char *out, size_t size)
{
    const int n = std::snprintf(out, size, "%s%c%s.ini", folder, SEP, name);
    return n >= 0 && size_t(n) < size;
}

// Works inside the caller's buffer: trailing blanks become NULs, and the result may point past the
// start of s.
char *trim(char *s)
{
    // isspace is undefined for negative values, hence the cast.
    while (*s && std::isspace(static_cast<unsigned char>(*s)))
        ++s;
    size_t n = std::strlen(s);
    while (n > 0 && std::isspace(static_cast<unsigned char>(s[n - 1])))
        s[--n] = '\0';
    return s;
}

// Stands in for a missing reset_player hook. set_player_keys takes one array laid out button by
// button: with two keys per button, the alternate of button 3 is at 3 * 2 + 1 = 7.
void generic_set_defaults(const QuiBindDescriptor *d, const char *file, int player)
{
    std::vector<int> codes(size_t(codes_count(d)));
    for (int b = 0; b < d->buttons; ++b)
        for (int s = 0; s < d->keys_per_button; ++s)
            codes[size_t(b * d->keys_per_button + s)] = d->default_key(d, player, b, s);
    d->set_player_keys(d, file, player, codes.data());
}

} // namespace

// Returns 0 for a usable name, 1 for an unusable one and 2 for "Default" in any letter case. The
// listing applies the same check, so a file whose name fails it does not appear.
int qui_profile_name_check(const char *name)
{
    if (!name)
        return 1;
    // 32 characters and the NUL fill the 33-byte name buffers.
    const size_t n = std::strlen(name);
    if (n < 1 || n > 32)
        return 1;
    for (size_t i = 0; i < n; ++i) {
        // Neither slash is in the set, so a name cannot lead into another folder.
        const char c = name[i];
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
                        c == '(' || c == ')' || c == '+' || c == '-' || c == '.' || c == '_';
        if (!ok)
            return 1;
    }
    // A leading dot hides a file on Unix, and Windows drops trailing dots and spaces from file
    // names.
    if (name[0] == ' ' || name[0] == '.' || name[n - 1] == ' ' || name[n - 1] == '.')
        return 1;
    // Windows reserves device names even with an extension, so only the part before the first dot
    // is compared: "Con.v2" becomes "con" and is refused. The zero fill ends the string and gives
    // stem[3] and stem[4] a value for short names.
    char stem[33] = {};
    for (size_t i = 0; i < n && name[i] != '.'; ++i)
        stem[i] = lower_of(name[i]);
    static const char *const devices[] = {"con", "prn", "aux", "nul"};
    for (const char *dev : devices)
        if (std::strcmp(stem, dev) == 0)
            return 1;
    // Exactly one digit must follow: "com1" is refused, while "com10" and "combo" pass.
    if ((std::strncmp(stem, "com", 3) == 0 || std::strncmp(stem, "lpt", 3) == 0) && stem[3] >= '0' &&
        stem[3] <= '9' && stem[4] == '\0')
        return 1;
    if (equal_nocase(name, "Default"))
        return 2;
    return 0;
}

int qui_profile_validate_name(const char *name)
{
    return qui_profile_name_check(name);
}

// The console's own variable names the folder as it stands; the shared one gets a subfolder for
// each console_id. Empty variables count as unset. With only HOME=/home/me set, the id "snes" and
// no profile_subdir, the result is /home/me/.config/quarn-ui/keyboard-profiles/snes.
int qui_profile_folder(const QuiBindDescriptor *d, char *out, size_t size)
{
    if (!out || size < 1)
        return 0;
    out[0] = '\0';
    if (!d || !d->console_id || !*d->console_id)
        return 0;
    std::string folder;
    const char *own = d->profile_dir_env ? std::getenv(d->profile_dir_env) : nullptr;
    const char *shared = std::getenv("QUARN_UI_KEYBOARD_PROFILES_DIR");
    if (own && *own) {
        folder = own;
    } else if (shared && *shared) {
        folder = std::string(shared) + SEP + d->console_id;
    } else {
        char rel[300];
        if (d->profile_subdir && *d->profile_subdir)
            std::snprintf(rel, sizeof rel, "%s", d->profile_subdir);
        else
            std::snprintf(rel, sizeof rel, "quarn-ui/keyboard-profiles/%s", d->console_id);
        // The per-user configuration folder holds the profiles on this platform.
        const char *config = std::getenv("XDG_CONFIG_HOME");
        std::string base;
        if (config && *config) {
            base = config;
        } else {
            const char *home = std::getenv("HOME");
            if (!home || !*home)
                return 0;
            base = std::string(home) + "/.config";
        }
        folder = base + SEP + rel;
    }
    // A cut path would name a different folder, so one that does not fit is a failure and out
    // stays empty.
    if (folder.size() >= size)
        return 0;
    std::snprintf(out, size, "%s", folder.c_str());
    return 1;
}

int qui_profile_list(const char *folder, QuiProfileList *list)
{
    if (!list)
        return 0;
    // Reset before the other checks, because callers here ignore the return value and read only
    // the count.
    list->count = 0;
    if (!folder || !*folder)
        return 0;
    // Leaves room for the separator and the shortest file name, such as "x.ini", in a 1024-byte
    // path. The longest folder accepted has 1017 characters.
    if (std::strlen(folder) + 1 + 5 >= 1024)
        return 0;
    std::vector<std::string> files, names;
    plat_list_files(folder, files);
    for (const std::string &f : files) {
        if (names.size() >= size_t(QUI_PROFILE_MAX))
            break;
        // A name of 1 to 32 characters plus the 4 of ".ini".
        if (f.size() < 5 || f.size() > 36)
            continue;
        std::string ext = f.substr(f.size() - 4);
        for (char &c : ext)
            c = lower_of(c);
        if (ext != ".ini")
            continue;
        const std::string stem = f.substr(0, f.size() - 4);
        // "default.ini" gets 2 here and stays out of the list, so that name keeps meaning the
        // built-in keys.
        if (qui_profile_name_check(stem.c_str()) != 0)
            continue;
        names.push_back(stem);
    }
    // Names differing only in letter case are ordered by their bytes, so their order does not
    // depend on how the folder was read.
    std::sort(names.begin(), names.end(), [](const std::string &a, const std::string &b) {
        const int c = compare_nocase(a.c_str(), b.c_str());
        return c != 0 ? c < 0 : a < b;
    });
    for (const std::string &n : names)
        std::snprintf(list->names[list->count++], 33, "%s", n.c_str());
    return list->count;
}

// The capacity includes the "Default" row: with a capacity of 1, that row is all the caller gets.
int qui_profile_list_with_default(const char *folder, char (*names)[33], int capacity)
{
    if (!names || capacity < 1)
        return 0;
    std::snprintf(names[0], 33, "Default");
    int count = 1;
    static QuiProfileList list;
    qui_profile_list(folder, &list);
    for (int i = 0; i < list.count && count < capacity; ++i)
        std::snprintf(names[count++], 33, "%s", list.names[i]);
    return count;
}

// Gives a path only for a profile the listing finds. qui_profile_save has to build the path of a
// new one itself.
int qui_profile_path_of(const char *folder, const char *name, char *out, size_t size)
{
    if (out && size)
        out[0] = '\0';
    char listed[33];
    if (!folder || !name || !find_listed(folder, name, listed, sizeof listed))
        return 0;
    return out && file_path(folder, listed, out, size) ? 1 : 0;
}

// On the SNES, codes 513 to 517 become "Mouse1" to "Mouse5". For another console they read "None",
// as 0 does.
std::string qui_profile_key_name(const QuiBindDescriptor *d, int code)
{
    const bool snes = d && d->console_id && std::strcmp(d->console_id, "snes") == 0;
    if (snes && code >= 513 && code <= 517)
        return "Mouse" + std::to_string(code - 512);
    if (code >= 1 && code <= 511)
        return qui_bind_key_text(code, false);
    return "None";
}

int qui_profile_parse_key(const QuiBindDescriptor *d, const char *name)
{
    const bool snes = d && d->console_id && std::strcmp(d->console_id, "snes") == 0;
    return qui_bind_parse_key_name(name, QUI_KEYNAME_ALT | (snes ? QUI_KEYNAME_MOUSE : 0u));
}

// The keys go under [player1] whichever player they come from. qui_profile_parse falls back to
// that section, so keys saved from one player load for another.
int qui_profile_write(const QuiBindDescriptor *d, const char *file, int player, const char *path)
{
    if (!usable_player(d, player) || !path || !*path)
        return 0;
    const bool two = d->keys_per_button == 2;
    char head[512];
    std::snprintf(head, sizeof head,
                  "# %s keyboard profile: one player's keys. The file name is the\n# profile's name. Values are SDL "
                  "key names, which name a key by its\n# place on the keyboard; \"None\" leaves an input unbound%s.\n"
                  "\n[player1]\n",
                  d->console_id, two ? "; a second name after a comma is the alternate key" : "");
    std::string out = head;
    for (int b = 0; b < d->buttons; ++b) {
        char line[160];
        const int first = d->get_key(d, file, player, b, 0);
        const int second = two ? d->get_key(d, file, player, b, 1) : 0;
        // An unset alternate is left out and read back as 0. An unset first key is still written,
        // as in "None, X", or the alternate would take its place.
        if (!two || second == 0)
            std::snprintf(line, sizeof line, "%-9s = %s\n", d->button_names[b], qui_profile_key_name(d, first).c_str());
        else
            std::snprintf(line, sizeof line, "%-9s = %s, %s\n", d->button_names[b],
                          qui_profile_key_name(d, first).c_str(), qui_profile_key_name(d, second).c_str());
        out += line;
    }
    return qui_bind_write_text(path, out) ? 1 : 0;
}

// Fills codes, which must hold buttons * keys_per_button ints, and leaves it untouched on failure.
// A player out of range is allowed and gets the first section.
int qui_profile_parse(const QuiBindDescriptor *d, int player, const char *path, int *codes)
{
    if (!usable(d) || !path || !codes)
        return 0;
    const int per = d->keys_per_button;
    const int n = codes_count(d);
    // One block of n codes for each of 8 sections. With 12 buttons and two keys each, n is 24, and
    // the alternate of button 3 under [player2] is at 24 + 6 + 1 = 31. The blocks start as
    // defaults, so a button the file does not mention keeps its default key.
    std::vector<int> table(size_t(8 * n));
    for (int s = 0; s < 8; ++s) {
        // Sections past the console's player count borrow player 0's defaults, so default_key is
        // not asked about a player the console lacks.
        const int from = s < d->players ? s : 0;
        for (int b = 0; b < d->buttons; ++b)
            for (int k = 0; k < per; ++k)
                table[size_t(s * n + b * per + k)] = d->default_key(d, from, b, k);
    }
    int matched[8] = {};
    bool seen[8] = {};
    FILE *f = plat_open_regular_file(path, QUI_TEXT_FILE_MAX, nullptr, nullptr, 0);
    if (!f)
        return 0;
    int section = -1;
    char buf[256];
    while (std::fgets(buf, sizeof buf, f)) {
        char *line = trim(buf);
        if (!*line || *line == '#' || *line == ';')
            continue;
        if (*line == '[') {
            // Closes the section above first, so lines under a header that is not understood are
            // skipped instead of being credited to the wrong player.
            section = -1;
            char *close = std::strchr(line, ']');
            if (!close)
                continue;
            *close = '\0';
            if (std::strncmp(line + 1, "player", 6) == 0) {
                // "[player2]" gives 1. Without a number atoi returns 0, which becomes -1 and is
                // refused.
                const int num = std::atoi(line + 7) - 1;
                if (num >= 0 && num < 8) {
                    section = num;
                    seen[num] = true;
                }
            }
            continue;
        }
        char *eq = std::strchr(line, '=');
        if (!eq || section < 0)
            continue;
        *eq = '\0';
        char *key = trim(line);
        char *value = trim(eq + 1);
        char *second = nullptr;
        if (char *comma = std::strchr(value, ',')) {
            *comma = '\0';
            second = trim(comma + 1);
            // Splitting "Z , X" at the comma leaves a blank after the Z, so the first name is
            // trimmed again.
            value = trim(value);
        }
        for (int b = 0; b < d->buttons; ++b) {
            if (!equal_nocase(key, d->button_names[b]))
                continue;
            table[size_t(section * n + b * per)] = qui_profile_parse_key(d, value);
            // A line with one name clears the alternate; only a button without a line keeps its
            // default alternate.
            if (per == 2)
                table[size_t(section * n + b * per + 1)] = second ? qui_profile_parse_key(d, second) : 0;
            ++matched[section];
            break;
        }
    }
    std::fclose(f);
    // The player's own section wins when its header is present, otherwise [player1] is used. There
    // is no second fallback: an own section without a known button fails the load.
    int chosen = player >= 0 && player < 8 && seen[player] ? player : 0;
    if (!seen[chosen] || matched[chosen] == 0)
        return 0;
    std::memcpy(codes, &table[size_t(chosen * n)], sizeof(int) * size_t(n));
    return 1;
}

// Makes the next qui_profile_current search again, which is needed when profile files change by a
// route that does not raise the counter itself.
void qui_profile_touch()
{
    ++change_counter;
}

// Without the hook, both the first and the alternate keys must equal the defaults. An unusable
// descriptor or player also gives 0.
int qui_profile_keys_are_default(const QuiBindDescriptor *d, const char *file, int player)
{
    if (!usable_player(d, player))
        return 0;
    if (d->is_default)
        return d->is_default(d, file, player) ? 1 : 0;
    for (int b = 0; b < d->buttons; ++b)
        for (int s = 0; s < d->keys_per_button; ++s)
            if (d->get_key(d, file, player, b, s) != d->default_key(d, player, b, s))
                return 0;
    return 1;
}

int qui_profile_read_into_player(const QuiBindDescriptor *d, const char *file, int player, const char *path)
{
    if (!usable_player(d, player))
        return 0;
    if (d->load_profile)
        return d->load_profile(d, file, player, path) ? 1 : 0;
    // The file is parsed in full before set_player_keys runs, so one that fails to parse leaves
    // the player's keys as they were.
    std::vector<int> codes(size_t(codes_count(d)));
    if (!qui_profile_parse(d, player, path, codes.data()))
        return 0;
    d->set_player_keys(d, file, player, codes.data());
    return 1;
}

// Finds the profile by comparing keys, not by remembering a choice, so keys set by hand that equal
// a saved profile show its name. Returns 0 with an empty out when nothing matches.
int qui_profile_current(const QuiBindDescriptor *d, const char *folder, const char *file, int player, char *out,
                        size_t size)
{
    if (out && size)
        out[0] = '\0';
    if (!usable_player(d, player))
        return 0;
    if (!folder)
        folder = "";
    if (!file)
        file = "";
    const uint32_t hash = keys_hash(d, file, player);
    CacheEntry &e = cache[player];
    if (!(e.valid && e.counter == change_counter && e.hash == hash && std::strcmp(e.console_id, d->console_id) == 0 &&
          std::strcmp(e.folder, folder) == 0 && std::strcmp(e.keybinds, file) == 0)) {
        char name[33] = "";
        // Tested before the files, so a profile that holds the default keys shows as "Default".
        if (qui_profile_keys_are_default(d, file, player)) {
            std::snprintf(name, sizeof name, "Default");
        } else {
            static QuiProfileList list;
            qui_profile_list(folder, &list);
            std::vector<int> codes(size_t(codes_count(d)));
            // When two profiles hold the same keys, the first in list order gives the name.
            for (int i = 0; i < list.count && !name[0]; ++i) {
                char path[1024];
                if (!file_path(folder, list.names[i], path, sizeof path))
                    continue;
                bool same = false;
                if (d->profile_matches) {
                    same = d->profile_matches(d, file, player, path) != 0;
                } else if (qui_profile_parse(d, player, path, codes.data())) {
                    same = true;
                    for (int b = 0; b < d->buttons && same; ++b)
                        for (int s = 0; s < d->keys_per_button && same; ++s)
                            same = codes[size_t(b * d->keys_per_button + s)] == d->get_key(d, file, player, b, s);
                }
                if (same)
                    std::snprintf(name, sizeof name, "%s", list.names[i]);
            }
        }
        // Stored even when no name was found; otherwise keys that match no profile would have the
        // files read again on each call.
        e.valid = 1;
        e.counter = change_counter;
        e.hash = hash;
        std::snprintf(e.console_id, sizeof e.console_id, "%s", d->console_id);
        std::snprintf(e.folder, sizeof e.folder, "%s", folder);
        std::snprintf(e.keybinds, sizeof e.keybinds, "%s", file);
        std::snprintf(e.name, sizeof e.name, "%s", name);
    }
    if (out && size)
        std::snprintf(out, size, "%s", e.name);
    return e.name[0] ? 1 : 0;
}

// Returns 0 when done, 1 for a bad name, 4 for a profile not listed, 5 for a file that did not
// load, and 6 for an unusable descriptor or player or defaults that did not take.
int qui_profile_apply(const QuiBindDescriptor *d, const char *folder, const char *name, const char *file, int player)
{
    if (!usable_player(d, player))
        return 6;
    if (name && equal_nocase(name, "Default")) {
        if (d->reset_player)
            d->reset_player(d, file, player);
        else
            generic_set_defaults(d, file, player);
        ++change_counter;
        // Reads the keys back, since the reset itself reports nothing used here.
        return qui_profile_keys_are_default(d, file, player) ? 0 : 6;
    }
    if (qui_profile_name_check(name) != 0)
        return 1;
    char path[1024];
    if (!qui_profile_path_of(folder, name, path, sizeof path))
        return 4;
    int loaded;
    if (d->load_profile) {
        loaded = d->load_profile(d, file, player, path);
    } else {
        std::vector<int> codes(size_t(codes_count(d)));
        loaded = qui_profile_parse(d, player, path, codes.data());
        if (loaded)
            d->set_player_keys(d, file, player, codes.data());
    }
    ++change_counter;
    return loaded ? 0 : 5;
}

// Passes on 1 or 2 from the name check. A listed name without replace gives 3, and other failures
// give 6.
int qui_profile_save(const QuiBindDescriptor *d, const char *folder, const char *name, const char *file, int player,
                     int replace)
{
    const int check = qui_profile_name_check(name);
    if (check != 0)
        return check;
    if (!usable_player(d, player) || !folder || !*folder)
        return 6;
    char target[1024];
    char listed[33];
    if (find_listed(folder, name, listed, sizeof listed)) {
        if (!replace)
            return 3;
        // Replaces the file under its present spelling. Saving "arcade" over "Arcade" would
        // otherwise leave two files on a case-sensitive disk.
        if (!file_path(folder, listed, target, sizeof target))
            return 6;
    } else {
        if (!file_path(folder, name, target, sizeof target))
            return 6;
        plat_make_dirs(folder);
    }
    // Written under a second name and then renamed over the target, so a failed write leaves the
    // existing profile alone. The listing passes over ".tmp" files.
    char temp[1032];
    const int n = std::snprintf(temp, sizeof temp, "%s.tmp", target);
    if (n < 0 || size_t(n) >= sizeof temp)
        return 6;
    const int written = d->write_profile ? d->write_profile(d, file, player, temp) : qui_profile_write(d, file, player, temp);
    if (written && plat_file_rename(temp, target, true)) {
        plat_sync_parent_dir(target);
        ++change_counter;
        return 0;
    }
    plat_file_remove(temp);
    return 6;
}

int qui_profile_rename(const char *folder, const char *old_name, const char *new_name)
{
    if (old_name && equal_nocase(old_name, "Default"))
        return 2;
    const int check = qui_profile_name_check(new_name);
    if (check != 0)
        return check;
    if (qui_profile_name_check(old_name) != 0)
        return 1;
    char listed_old[33], listed_new[33];
    if (!folder || !find_listed(folder, old_name, listed_old, sizeof listed_old))
        return 4;
    // A change of letter case alone skips this test, because the lookup would find the profile
    // being renamed.
    if (!equal_nocase(old_name, new_name) && find_listed(folder, new_name, listed_new, sizeof listed_new))
        return 3;
    char old_path[1024], new_path[1024];
    if (!file_path(folder, listed_old, old_path, sizeof old_path) || !file_path(folder, new_name, new_path, sizeof new_path))
        return 6;
    // Must come before lstat, which would find the profile's own file and report the name as
    // taken.
    if (std::strcmp(old_path, new_path) == 0)
        return 0;
    // A file of the new name that the listing skipped (or another letter case of it on a
    // case-sensitive disk) is never overwritten by the rename.
    struct stat taken;
    // lstat does not follow links, so a link to nowhere also counts as taken.
    if (lstat(new_path, &taken) == 0)
        return 3;
    const bool ok = plat_file_rename(old_path, new_path, false);
    ++change_counter;
    return ok ? 0 : 6;
}

int qui_profile_delete(const char *folder, const char *name)
{
    if (name && equal_nocase(name, "Default"))
        return 2;
    if (qui_profile_name_check(name) != 0)
        return 1;
    char path[1024];
    if (!qui_profile_path_of(folder, name, path, sizeof path))
        return 4;
    char why[1400];
    const bool ok = plat_file_remove_existing(path, why, sizeof why);
    if (!ok && why[0])
        std::fprintf(stderr, "[launcher] %s\n", why);
    // Raised even after a failure, which costs at most one more search per player.
    ++change_counter;
    return ok ? 0 : 6;
}

// Takes a file from a path the caller gives, so no name or folder is checked, and the keys are not
// saved as a profile here.
int qui_profile_import(const QuiBindDescriptor *d, const char *file, int player, const char *path)
{
    if (!usable_player(d, player) || !path || !*path)
        return 0;
    const int result = qui_profile_read_into_player(d, file, player, path);
    ++change_counter;
    return result;
}
