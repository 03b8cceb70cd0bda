// The generic keybinds.ini of consoles without a binding format of their own: eight
// players, sixteen generic actions, one key each. The game runtime reads it at its
// own start, so every save rewrites the whole file.
#include "launcher/input/binding_files.h"
#include "launcher/model/model.h"
#include "platform/files.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

// Holds the key table of all players in qui_keybinds and moves it to and from the ini text.
// qui_keybinds_open picks the path and reads the file, or writes one if it cannot be opened.
// Setting or resetting keys changes memory alone; nothing reaches the disk until
// qui_keybinds_save, which does nothing before a successful open. Callers count players from 1,
// the table from 0.
const char *const kActions[16] = {"a", "b", "x", "y", "l", "r", "start", "select",
                                  "up", "down", "left", "right", "l2", "r2", "l3", "r3"};

// In the order of kActions, shared by players 1 and 2. The last two actions have no default key.
const int kDefaults[16] = {27, 29, 22, 4, 6, 25, 40, 229, 82, 81, 80, 79, 20, 8, 0, 0};

// A player number outside 1 to 8 falls back to player 1 instead of failing, so a setter called
// with 0 or 9 edits player 1's row.
int index_of(int player)
{
    return player >= 1 && player <= 8 ? player - 1 : 0;
}

// Players 3 to 8 start with no keys, because the braces zero the whole structure and just the
// first two rows are filled.
QuiKeybinds initial_keybinds()
{
    QuiKeybinds k{};
    for (int p = 0; p < 2; ++p)
        for (int a = 0; a < 16; ++a)
            k.keys[p][a] = kDefaults[a];
    return k;
}

// Works in place: it cuts the tail off the buffer and returns a pointer past the leading blanks,
// so the result lives only as long as the buffer.
char *trim(char *s)
{
    while (*s && std::isspace(static_cast<unsigned char>(*s)))
        ++s;
    size_t n = std::strlen(s);
    while (n > 0 && std::isspace(static_cast<unsigned char>(s[n - 1])))
        s[--n] = '\0';
    return s;
}

// Lays the file over the table. An action the file does not name keeps the key it already had.
void read_file(FILE *f)
{
    QuiKeybinds &k = qui_keybinds;
    int player = -1;
    char buf[256];
    while (std::fgets(buf, sizeof buf, f)) {
        char *line = trim(buf);
        if (!*line || *line == '#' || *line == ';')
            continue;
        if (*line == '[') {
            char *name = line + 1;
            if (char *close = std::strchr(name, ']'))
                *close = '\0';
            // Reset at each header, so lines under a section with an unknown name are skipped
            // until a known one follows.
            player = -1;
            if (std::strcmp(name, "player1") == 0)
                player = 0;
            else if (std::strcmp(name, "player2") == 0)
                player = 1;
            else if (std::strncmp(name, "player", 6) == 0 && name[6] >= '3' && name[6] <= '8' && name[7] == '\0') {
                player = name[6] - '1';
                // Remembers which optional sections the file had, with player 3 on bit 0 and
                // player 8 on bit 5. For [player3] the index is 2, so the shift is 0.
                k.players_seen |= 1 << (player - 2);
            }
            continue;
        }
        char *eq = std::strchr(line, '=');
        if (!eq || player < 0)
            continue;
        *eq = '\0';
        char *key = trim(line);
        // Action names match in any letter case, unlike the section names above.
        for (char *c = key; *c; ++c)
            *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
        char *value = trim(eq + 1);
        for (int a = 0; a < 16; ++a)
            if (std::strcmp(key, kActions[a]) == 0)
                k.keys[player][a] = qui_keybinds_parse_key(value);
    }
}

// Builds the whole file from the table and the fixed header, so comments or extra lines a user
// added are not carried over.
void write_file()
{
    const QuiKeybinds &k = qui_keybinds;
    std::string out =
        "# Controller Keybinds\n"
        "# Edit values to customize. Restart the game to apply.\n"
        "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
        "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
        "# Backspace, Escape, Backslash. Use \"None\" to leave a button unbound.\n"
        "#\n"
        "# l2/r2/l3/r3 are only used by systems with a deeper button set than\n"
        "# SNES (e.g. PSX L2/R2 shoulders, L3/R3 stick clicks); harmless if unused.\n"
        "#\n"
        "# Both players default to the same keys. Only a player whose Input\n"
        "# source is Keyboard reads them, so this is not a conflict unless you\n"
        "# put BOTH players on the keyboard -- rebind one if you do.\n"
        "\n";
    for (int p = 0; p < 8; ++p) {
        if (p >= 2) {
            bool bound = false;
            for (int a = 0; a < 16; ++a)
                bound = bound || k.keys[p][a] != 0;
            // Players 3 to 8 get a section only if they have a key or the file already had one.
            // The second test keeps a section whose keys were all cleared from vanishing.
            if (!bound && !(k.players_seen & (1 << (p - 2))))
                continue;
        }
        char line[96];
        std::snprintf(line, sizeof line, "[player%d]\n", p + 1);
        out += line;
        for (int a = 0; a < 16; ++a) {
            std::snprintf(line, sizeof line, "%-7s = %s\n", kActions[a], qui_bind_key_text(k.keys[p][a], true).c_str());
            out += line;
        }
        out += "\n";
    }
    const char *path = k.path[0] ? k.path : "keybinds.ini";
    if (qui_bind_write_text(path, out))
        std::printf("[Keybinds] Wrote %s\n", path);
}

} // namespace

// Filled at program start, so the getters return the default keys even before a file is opened.
QuiKeybinds qui_keybinds = initial_keybinds();

const char *qui_keybinds_action_name(int action)
{
    return action >= 0 && action < 16 ? kActions[action] : "";
}

int qui_keybinds_parse_key(const char *value)
{
    return qui_bind_parse_key_name(value, QUI_KEYNAME_MOUSE);
}

// Sets the path and reads the file into the table, falling back to keybinds.ini in the working
// directory when no path is given.
void qui_keybinds_open(const char *path)
{
    QuiKeybinds &k = qui_keybinds;
    if (path && *path) {
        // Refused and not cut short, since a shortened path would name some other file. With ready
        // off, a later save writes nothing; the keys in memory stay usable.
        if (std::strlen(path) > sizeof k.path - 1) {
            std::fprintf(stderr, "[Keybinds] Host keyboard-bind path is too long\n");
            k.path[0] = '\0';
            k.ready = false;
            return;
        }
        std::snprintf(k.path, sizeof k.path, "%s", path);
        k.wide_path = true;
    } else {
        std::snprintf(k.path, sizeof k.path, "keybinds.ini");
        k.wide_path = false;
    }
    k.ready = true;
    // Sections seen in a file opened earlier must not decide what is written to this one. The keys
    // themselves are not reset here.
    k.players_seen = 0;
    if (FILE *f = plat_open_regular_file(k.path, QUI_TEXT_FILE_MAX, nullptr, nullptr, 0)) {
        read_file(f);
        std::fclose(f);
        std::printf("[Keybinds] Loaded %s\n", k.path);
    } else {
        // Without a readable file, the current table is written out, which gives the user a file
        // to edit.
        write_file();
    }
}

int qui_keybinds_key(int player, int action)
{
    return action >= 0 && action < 16 ? qui_keybinds.keys[index_of(player)][action] : 0;
}

// Players 3 to 8 have no default keys and get 0 for every action; an invalid player number counts
// as player 1.
int qui_keybinds_default_key(int player, int action)
{
    return action >= 0 && action < 16 && index_of(player) < 2 ? kDefaults[action] : 0;
}

// Takes the code as given, without a range test or a search for doubles: the same key may sit on
// several actions or players.
void qui_keybinds_set_key(int player, int action, int code)
{
    if (action >= 0 && action < 16)
        qui_keybinds.keys[index_of(player)][action] = code;
}

// For players 3 to 8 this empties the row. Their section is still written if the file had one when
// it was opened.
void qui_keybinds_reset_player(int player)
{
    for (int a = 0; a < 16; ++a)
        qui_keybinds.keys[index_of(player)][a] = qui_keybinds_default_key(player, a);
}

void qui_keybinds_save()
{
    if (qui_keybinds.ready)
        write_file();
}
