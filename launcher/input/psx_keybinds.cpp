// keybinds.ini in its PlayStation form: five players' keys for the 24 DualShock
// inputs, a first and an alternate key each. The PlayStation runtime reads and
// regenerates the same file, so every change rewrites it whole in that fixed form.
#include "launcher/input/binding_files.h"
#include "launcher/input/input.h"
#include "launcher/model/model.h"
#include "platform/files.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

// Keeps the players' key bindings in one global table, loaded from its text file on first use and
// written back after each change. Parsing fills a separate set of rows, which are checked before
// they reach the table; profiles use the same line format and the same parser for a single player.
// Once the table is loaded, the path passed to a call no longer selects what is read, only where a
// change is written. Two descriptors offer these operations to callers by console id.
QuiPsxKeybinds qui_psx_keybinds;

namespace {

const char *const kInputs[24] = {"up",     "down",    "left",    "right",    "triangle", "circle",
                                 "cross",  "square",  "l1",      "l2",       "r1",       "r2",
                                 "l3",     "r3",      "start",   "select",   "ls_up",    "ls_down",
                                 "ls_left", "ls_right", "rs_up", "rs_down",  "rs_left",  "rs_right"};
// In the order of kInputs, with 0 for unbound. The left stick repeats the direction keys 82, 81,
// 80 and 79, and the right stick starts unbound.
const int kDefaults[24] = {82, 81, 80, 79, 4, 22, 27, 29, 20, 8, 26, 21, 23, 28, 40, 229, 82, 81, 80, 79, 0, 0, 0, 0};

// Inputs whose lines mark a file as holding PlayStation keys: the face buttons, L1, R1
// and the sticks, which no other console's keybinds.ini names.
bool counted(int input)
{
    return (input >= 4 && input <= 8) || input == 10 || input >= 16;
}

bool in_range(int player, int input, int slot)
{
    return player >= 0 && player < 5 && input >= 0 && input < 24 && slot >= 0 && slot < 2;
}

// The result of one parse, kept apart from the live table so a file can be judged before it is
// used. Bit p of players_seen is set when the section of player p + 1 was met.
struct Rows {
    int primary[5][24];
    int alternate[5][24];
    int players_seen;
};

// Called before parsing, so an input the file doesn't name keeps its default key.
void defaults_into(Rows &r)
{
    for (int p = 0; p < 5; ++p)
        for (int i = 0; i < 24; ++i) {
            r.primary[p][i] = kDefaults[i];
            r.alternate[p][i] = 0;
        }
    r.players_seen = 0;
}

// Shortens the string in place, which also removes the newline that fgets keeps. The cast matters
// because isspace is undefined for negative char values.
char *rtrim(char *s)
{
    size_t n = std::strlen(s);
    while (n > 0 && std::isspace(static_cast<unsigned char>(s[n - 1])))
        s[--n] = '\0';
    return s;
}

char *ltrim(char *s)
{
    while (*s && std::isspace(static_cast<unsigned char>(*s)))
        ++s;
    return s;
}

// Reads a keybinds file into the rows; the count of lines that name a counted input,
// or -1 when the file cannot be opened.
int read_rows(const char *path, Rows &r)
{
    FILE *f = path && *path ? plat_open_regular_file(path, QUI_TEXT_FILE_MAX, nullptr, nullptr, 0) : nullptr;
    if (!f)
        return -1;
    int player = -1, count = 0;
    char buf[256];
    while (std::fgets(buf, sizeof buf, f)) {
        char *line = ltrim(rtrim(buf));
        if (!*line || *line == '#' || *line == ';')
            continue;
        if (*line == '[') {
            // A header ends the section before it. If it names no player from 1 to 5, player stays
            // -1 and the lines below it are skipped.
            player = -1;
            if (std::strncmp(line + 1, "player", 6) == 0 && std::isdigit(static_cast<unsigned char>(line[7]))) {
                int n = 0;
                // Stopping at 100 prevents overflow on long digit runs. "[player2]" gives n = 2
                // and index 1; "[player1234]" stops at 123 and fails the range check.
                for (const char *c = line + 7; std::isdigit(static_cast<unsigned char>(*c)) && n < 100; ++c)
                    n = n * 10 + (*c - '0');
                if (n >= 1 && n <= 5) {
                    player = n - 1;
                    r.players_seen |= 1 << player;
                }
            }
            continue;
        }
        char *eq = std::strchr(line, '=');
        if (!eq || player < 0)
            continue;
        *eq = '\0';
        char *key = rtrim(line);
        // Lower case to match kInputs, so "Cross" and "cross" name the same input.
        for (char *c = key; *c; ++c)
            *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
        char *value = ltrim(rtrim(eq + 1));
        char *alt = nullptr;
        // Splits at the first comma, so "Z, X" gives Z as the first key and X as the alternate.
        // The first part is trimmed again because a space may stand before the comma.
        if (char *comma = std::strchr(value, ',')) {
            *comma = '\0';
            alt = ltrim(rtrim(comma + 1));
            value = rtrim(value);
        }
        for (int i = 0; i < 24; ++i)
            if (std::strcmp(key, kInputs[i]) == 0) {
                r.primary[player][i] = qui_binds_psx_parse_key(value);
                // A line without a comma clears the alternate, and a later line for the same input
                // replaces both keys.
                r.alternate[player][i] = alt ? qui_binds_psx_parse_key(alt) : 0;
                if (counted(i))
                    ++count;
                break;
            }
    }
    std::fclose(f);
    return count;
}

std::string key_text(int code)
{
    return qui_bind_key_text(code, true);
}

// Pads names to nine characters so the equals signs line up. An alternate of 0 is left out, which
// the parser reads back as 0.
void player_lines(std::string &out, const int *primary, const int *alternate)
{
    char line[128];
    for (int i = 0; i < 24; ++i) {
        if (alternate[i])
            std::snprintf(line, sizeof line, "%-9s = %s, %s\n", kInputs[i], key_text(primary[i]).c_str(),
                          key_text(alternate[i]).c_str());
        else
            std::snprintf(line, sizeof line, "%-9s = %s\n", kInputs[i], key_text(primary[i]).c_str());
        out += line;
    }
}

const char *file_of(const char *path)
{
    return path && *path ? path : "keybinds.ini";
}

// The loaded flag is set even when the file could not be read, so later edits on disk go unseen
// until qui_binds_psx_load is called directly.
void ensure_loaded(const char *path)
{
    if (!qui_psx_keybinds.loaded)
        qui_binds_psx_load(path);
}

// Resets the keys alone; players_seen and loaded keep their values.
void set_defaults()
{
    Rows r;
    defaults_into(r);
    std::memcpy(qui_psx_keybinds.primary, r.primary, sizeof r.primary);
    std::memcpy(qui_psx_keybinds.alternate, r.alternate, sizeof r.alternate);
}

// Descriptor operations.
int d_get_key(const QuiBindDescriptor *, const char *file, int player, int button, int slot)
{
    return qui_binds_psx_key(file, player, button, slot);
}
int d_default_key(const QuiBindDescriptor *, int player, int button, int slot)
{
    return qui_binds_psx_default_key(player, button, slot);
}
// codes holds 48 values, the first and alternate key of each input in turn. If a pair repeats one
// code, the last call clears the first key: 4, 4 ends as first 0, alternate 4.
void d_set_player_keys(const QuiBindDescriptor *, const char *file, int player, const int *codes)
{
    for (int i = 0; i < 24; ++i) {
        qui_binds_psx_set_key(file, player, i, 1, 0);
        qui_binds_psx_set_key(file, player, i, 0, codes[i * 2]);
        qui_binds_psx_set_key(file, player, i, 1, codes[i * 2 + 1]);
    }
}
void d_reset_player(const QuiBindDescriptor *, const char *file, int player)
{
    qui_binds_psx_reset_player(file, player);
}
int d_write_profile(const QuiBindDescriptor *, const char *file, int player, const char *path)
{
    return qui_binds_psx_write_profile(file, player, path);
}
int d_load_profile(const QuiBindDescriptor *, const char *file, int player, const char *path)
{
    return qui_binds_psx_load_profile(file, player, path);
}
int d_profile_matches(const QuiBindDescriptor *, const char *file, int player, const char *path)
{
    return qui_binds_psx_profile_matches(file, player, path);
}
int d_is_default(const QuiBindDescriptor *, const char *file, int player)
{
    return qui_binds_psx_is_default(file, player);
}

// The values are positional and must follow the field order of QuiBindDescriptor; 5, 24 and 2
// match the limits in in_range. Both descriptors use the same functions, so psx and ps2 share one
// set of keys.
const QuiBindDescriptor kPsx = {"psx", "REDIVAZE_KEYBOARD_PROFILES_DIR", "redivaze/keyboard-profiles", nullptr, 5, 24, 2,
                                kInputs, d_get_key, d_default_key, d_set_player_keys, d_reset_player, d_write_profile,
                                d_load_profile, d_profile_matches, d_is_default};
const QuiBindDescriptor kPs2 = {"ps2", "REDIVAZE_KEYBOARD_PROFILES_DIR", "redivaze/keyboard-profiles", nullptr, 5, 24, 2,
                                kInputs, d_get_key, d_default_key, d_set_player_keys, d_reset_player, d_write_profile,
                                d_load_profile, d_profile_matches, d_is_default};

} // namespace

// An index out of range gives an empty string, not null, so the result can be printed directly.
const char *qui_binds_psx_input_name(int input)
{
    return input >= 0 && input < 24 ? kInputs[input] : "";
}

int qui_binds_psx_parse_key(const char *value)
{
    return qui_bind_parse_key_name(value, QUI_KEYNAME_ALT | QUI_KEYNAME_MOUSE | QUI_KEYNAME_MOUSE_ABBR);
}

// Writes the live table as it stands, so callers load it first. It must not call ensure_loaded
// itself: loading calls this function before it sets the flag, and the two would recurse.
bool qui_binds_psx_write(const char *path)
{
    std::string out = "# REDIvaze Keyboard Keybinds (keyboard -> DualShock).\n"
                      "# Written by quarn-ui's launcher (the format the PlayStation runtime reads);\n"
                      "# also read/regenerated by the game's own runtime. Edit values and\n"
                      "# restart, or rebind live in the launcher's Controls page.\n"
                      "# Use SDL key names, or \"None\" to leave an input unbound.\n"
                      "\n";
    for (int p = 0; p < 5; ++p) {
        out += "[player" + std::to_string(p + 1) + "]\n";
        player_lines(out, qui_psx_keybinds.primary[p], qui_psx_keybinds.alternate[p]);
        out += "\n";
    }
    return qui_bind_write_text(file_of(path), out);
}

void qui_binds_psx_load(const char *path)
{
    path = file_of(path);
    // The defaults go into the live table first because both writing branches below save that
    // table.
    set_defaults();
    Rows r;
    defaults_into(r);
    const int count = read_rows(path, r);
    if (count < 0) {
        qui_binds_psx_write(path);
    } else if (count == 0) {
        // Not a PlayStation file (another console's keybinds.ini): start from the defaults.
        qui_binds_psx_write(path);
    } else {
        for (int p = 0; p < 5; ++p) {
            // A player whose first keys are all unbound gets the default first keys back, while
            // alternates stay as read. One bound first key is enough to keep that player's row
            // unchanged.
            bool any = false;
            for (int i = 0; i < 24; ++i)
                any = any || r.primary[p][i] != 0;
            if (!any)
                for (int i = 0; i < 24; ++i)
                    r.primary[p][i] = kDefaults[i];
        }
        std::memcpy(qui_psx_keybinds.primary, r.primary, sizeof r.primary);
        std::memcpy(qui_psx_keybinds.alternate, r.alternate, sizeof r.alternate);
        qui_psx_keybinds.players_seen = r.players_seen;
    }
    qui_psx_keybinds.loaded = true;
}

// An index out of range reads as 0, the same as an unbound slot.
int qui_binds_psx_key(const char *path, int player, int input, int slot)
{
    ensure_loaded(path);
    if (!in_range(player, input, slot))
        return 0;
    return slot == 0 ? qui_psx_keybinds.primary[player][input] : qui_psx_keybinds.alternate[player][input];
}

void qui_binds_psx_set_key(const char *path, int player, int input, int slot, int code)
{
    ensure_loaded(path);
    if (!in_range(player, input, slot))
        return;
    int &mine = slot == 0 ? qui_psx_keybinds.primary[player][input] : qui_psx_keybinds.alternate[player][input];
    int &other = slot == 0 ? qui_psx_keybinds.alternate[player][input] : qui_psx_keybinds.primary[player][input];
    // One input does not hold the same key twice. With first key 4 and alternate 22, setting the
    // first to 22 leaves 22 and 0. Other inputs aren't checked, so a key may serve several, as 82
    // does for up and ls_up in the defaults.
    if (code != 0 && other == code)
        other = 0;
    mine = code;
    qui_binds_psx_write(path);
}

// The defaults are the same for each player, and the alternate slot has none, so it gives 0.
int qui_binds_psx_default_key(int player, int input, int slot)
{
    return player >= 0 && player < 5 && input >= 0 && input < 24 && slot == 0 ? kDefaults[input] : 0;
}

void qui_binds_psx_reset_player(const char *path, int player)
{
    ensure_loaded(path);
    if (player < 0 || player > 4)
        return;
    for (int i = 0; i < 24; ++i) {
        qui_psx_keybinds.primary[player][i] = kDefaults[i];
        qui_psx_keybinds.alternate[player][i] = 0;
    }
    qui_binds_psx_write(path);
}

// Tests for the state that qui_binds_psx_reset_player leaves, so one added alternate key is enough
// to return 0.
int qui_binds_psx_is_default(const char *path, int player)
{
    ensure_loaded(path);
    if (player < 0 || player > 4)
        return 0;
    for (int i = 0; i < 24; ++i)
        if (qui_psx_keybinds.primary[player][i] != kDefaults[i] || qui_psx_keybinds.alternate[player][i] != 0)
            return 0;
    return 1;
}

int qui_binds_psx_write_profile(const char *path, int player, const char *profile_path)
{
    ensure_loaded(path);
    if (!profile_path || !*profile_path || player < 0 || player > 4)
        return 0;
    // The section is named player1 whichever player is saved, which lets the parser load the
    // profile for any of the five.
    std::string out = "# psxquarn keyboard profile: one player's keys (keyboard -> DualShock).\n"
                      "# The file name is the profile's name. Values are SDL key names, which\n"
                      "# name a key by its place on the keyboard; \"None\" leaves an input\n"
                      "# unbound; a second name after a comma is the alternate key.\n"
                      "\n[player1]\n";
    player_lines(out, qui_psx_keybinds.primary[player], qui_psx_keybinds.alternate[player]);
    return qui_bind_write_text(profile_path, out) ? 1 : 0;
}

// Either output may be null; otherwise it must have room for 24 codes. On failure both are left
// untouched.
int qui_binds_psx_parse_profile(const char *profile_path, int player, int *first, int *alternate)
{
    if (player < 0 || player > 4)
        return 0;
    Rows r;
    defaults_into(r);
    // An unreadable file (-1) and one without a counted input (0) are both refused.
    if (read_rows(profile_path, r) <= 0)
        return 0;
    int section = player;
    // Prefers the player's own section and falls back to the first. For player 2 the bit is 4: a
    // file with only [player1] has players_seen 1 and uses section 0, while one with only
    // [player2] has 2 and is refused.
    if (!(r.players_seen & (1 << player))) {
        if (!(r.players_seen & 1))
            return 0;
        section = 0;
    }
    for (int i = 0; i < 24; ++i) {
        if (first)
            first[i] = r.primary[section][i];
        if (alternate)
            alternate[i] = r.alternate[section][i];
    }
    return 1;
}

// Parses into local arrays first, so a refused profile changes neither the table nor the file.
int qui_binds_psx_load_profile(const char *path, int player, const char *profile_path)
{
    ensure_loaded(path);
    int first[24], alt[24];
    if (!qui_binds_psx_parse_profile(profile_path, player, first, alt))
        return 0;
    std::memcpy(qui_psx_keybinds.primary[player], first, sizeof first);
    std::memcpy(qui_psx_keybinds.alternate[player], alt, sizeof alt);
    qui_binds_psx_write(path);
    return 1;
}

// Compares with what loading the profile would give, so inputs it doesn't name are compared with
// their defaults. An unreadable profile counts as no match.
int qui_binds_psx_profile_matches(const char *path, int player, const char *profile_path)
{
    ensure_loaded(path);
    int first[24], alt[24];
    if (!qui_binds_psx_parse_profile(profile_path, player, first, alt))
        return 0;
    return std::memcmp(qui_psx_keybinds.primary[player], first, sizeof first) == 0 &&
                   std::memcmp(qui_psx_keybinds.alternate[player], alt, sizeof alt) == 0
               ? 1
               : 0;
}

// The result points to a static table that the caller must not free. Ids must match exactly, and
// null or any other id gives null.
const QuiBindDescriptor *qui_binds_psx_descriptor(const char *console_id)
{
    if (console_id && std::strcmp(console_id, "psx") == 0)
        return &kPsx;
    if (console_id && std::strcmp(console_id, "ps2") == 0)
        return &kPs2;
    return nullptr;
}
