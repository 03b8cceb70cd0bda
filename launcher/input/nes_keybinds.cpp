// keybinds.ini in its NES form: four players' keys, twelve camera keys and the two
// Zapper options, mirrored in one process-wide record. Single keys are written back
// through the line editor, so the user's own comments and lines survive.
#include "launcher/input/input.h"

#include "platform/files.h"

#include <SDL.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

// Serves key lookups and edits from one record that the first access fills. Loading puts the
// built-in defaults in first and then lets the file's lines replace them, so a partial file still
// yields a full set of bindings. Key names become SDL scancodes on the way in and names again on
// the way out, with 0 standing for unbound in between. A key setter changes the record first and
// then writes the matching line from it, so the order inside those functions matters.
QuiNesKeybinds qui_nes_keybinds;

namespace {

const char *const kButtonNames[8] = {"up", "down", "left", "right", "a", "b", "start", "select"};

const char *const kCameraNames[12] = {"look_up",        "look_down",     "look_left", "look_right",
                                      "roll_left",      "roll_right",    "zoom_in",   "zoom_out",
                                      "sprite_smaller", "sprite_larger", "reset",     "toggle"};

// Players 1 and 2 in button order; players 3 and 4 start unbound.
const int kDefaultKeys[2][8] = {
    {82, 81, 80, 79, 29, 27, 40, 49},
    {26, 22, 4, 7, 14, 15, 49, 229},
};

// The numeric keypad: 8 2 4 6 7 9 + - 1 3 5 0.
const int kDefaultCamera[12] = {96, 90, 92, 94, 95, 97, 87, 86, 89, 91, 93, 98};

// The order in which a player's lines are written with the defaults file.
const int kWriteOrder[8] = {4, 5, 7, 6, 0, 1, 2, 3};

// Code 0, negative codes and scancodes SDL has no name for come out as "None". Reading that word
// back finds neither an SDL name nor an alias and gives 0 again, so an unbound key survives a
// round trip through the file.
std::string key_text(int code)
{
    const char *name = code > 0 ? SDL_GetScancodeName(static_cast<SDL_Scancode>(code)) : "";
    return (name && *name) ? name : "None";
}

// Clears the whole key table first, which is what leaves players 3 and 4 at 0, then fills the
// first two rows. The loaded flag is not touched here; the loader sets it at the end.
void set_defaults()
{
    QuiNesKeybinds &k = qui_nes_keybinds;
    std::memset(k.keys, 0, sizeof k.keys);
    for (int p = 0; p < 2; ++p)
        for (int b = 0; b < 8; ++b)
            k.keys[p][b] = kDefaultKeys[p][b];
    for (int i = 0; i < 12; ++i)
        k.camera_keys[i] = kDefaultCamera[i];
    // Forgets which camera lines an earlier load found, so that a reload judges the file as it is
    // now.
    std::memset(k.camera_seen, 0, sizeof k.camera_seen);
    k.mouse_zapper = true;
    k.crosshair = true;
}

// Works in place: the end is cut by writing terminators and the returned pointer may lie past the
// start of the buffer. Text that is all blanks comes back as an empty string.
char *trim_both(char *s)
{
    while (*s && std::isspace(static_cast<unsigned char>(*s)))
        ++s;
    size_t n = std::strlen(s);
    while (n > 0 && std::isspace(static_cast<unsigned char>(s[n - 1])))
        s[--n] = '\0';
    return s;
}

enum Section { NONE, PLAYER, ZAPPER, CAMERA };

// Overwrites just the entries the file names, so the record must already hold the defaults.
// Unknown sections and keys are passed over without a message, and when a key appears twice the
// later line wins.
void read_file(FILE *f)
{
    QuiNesKeybinds &k = qui_nes_keybinds;
    Section section = NONE;
    int player = 0;
    char buf[256];
    // Pieces of at most 255 characters: a longer line reads as several lines.
    while (std::fgets(buf, sizeof buf, f)) {
        char *line = trim_both(buf);
        if (!*line || *line == '#' || *line == ';')
            continue;
        if (*line == '[') {
            char *name = line + 1;
            if (char *close = std::strchr(name, ']'))
                *close = '\0';
            section = NONE;
            // The name must be seven characters long and match in lower case: "player3" gives
            // index 2, while "player5" and "Player1" leave the section at NONE and their lines are
            // skipped.
            if (std::strlen(name) == 7 && std::strncmp(name, "player", 6) == 0 && name[6] >= '1' && name[6] <= '4') {
                section = PLAYER;
                player = name[6] - '1';
            } else if (std::strcmp(name, "zapper") == 0) {
                section = ZAPPER;
            } else if (std::strcmp(name, "camera") == 0) {
                section = CAMERA;
            }
            continue;
        }
        // Splitting at the first equals sign lets that key itself be a value: "a = =" gives the
        // key "a" and the value "=".
        char *eq = std::strchr(line, '=');
        if (!eq)
            continue;
        *eq = '\0';
        char *key = trim_both(line);
        for (char *c = key; *c; ++c)
            *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
        char *value = trim_both(eq + 1);
        if (section == ZAPPER) {
            char v[16] = {};
            // Copying at most 15 characters into a zeroed array of 16 keeps the text terminated,
            // whatever the length of the value.
            std::strncpy(v, value, 15);
            for (char *c = v; *c; ++c)
                *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
            // Anything other than true, 1 or yes, in any letter case, turns the option off, an
            // empty value included.
            bool on = std::strcmp(v, "true") == 0 || std::strcmp(v, "1") == 0 || std::strcmp(v, "yes") == 0;
            if (std::strcmp(key, "mouse") == 0)
                k.mouse_zapper = on;
            else if (std::strcmp(key, "crosshair") == 0)
                k.crosshair = on;
        } else if (section == CAMERA) {
            for (int i = 0; i < 12; ++i)
                if (std::strcmp(key, kCameraNames[i]) == 0) {
                    k.camera_keys[i] = qui_binds_nes_parse_key(value);
                    // Marked even when the value parses to 0. A line saying "none" is the user's
                    // choice to unbind, and the loader must not take it for a missing line.
                    k.camera_seen[i] = 1;
                }
        } else if (section == PLAYER) {
            for (int b = 0; b < 8; ++b)
                if (std::strcmp(key, kButtonNames[b]) == 0)
                    k.keys[player][b] = qui_binds_nes_parse_key(value);
        }
    }
}

// The path decides what is read just on the first access; once the record is loaded, a call with a
// different path is answered from the same record.
void ensure_loaded(const char *path)
{
    if (!qui_nes_keybinds.loaded)
        qui_binds_nes_load(path);
}

void write_player_line(const char *path, int player, int button)
{
    char section[24];
    std::snprintf(section, sizeof section, "player%d", player + 1);
    qui_ini_set(path, section, kButtonNames[button], key_text(qui_nes_keybinds.keys[player][button]).c_str());
}

// Takes the key from the record, so the record has to be updated before the call. It does not go
// through ensure_loaded, which lets the loader use it while the flag is still unset.
void write_camera_line(const char *path, int index)
{
    qui_ini_set(path, "camera", kCameraNames[index], key_text(qui_nes_keybinds.camera_keys[index]).c_str());
}

} // namespace

const char *qui_binds_nes_button_name(int button)
{
    return button >= 0 && button < 8 ? kButtonNames[button] : "";
}

const char *qui_binds_nes_camera_name(int index)
{
    return index >= 0 && index < 12 ? kCameraNames[index] : "";
}

// Players 3 and 4 have no row in the table, so they get 0 like any out-of-range argument.
// Resetting one of them therefore unbinds its buttons.
int qui_binds_nes_default_key(int player, int button)
{
    return player >= 0 && player < 2 && button >= 0 && button < 8 ? kDefaultKeys[player][button] : 0;
}

// SDL's own names are tried first and the short spellings after that. "LShift" is not an SDL name,
// so it is lowered to "lshift" and found in the table as 225. Text that neither knows gives 0, the
// same result as an empty value.
int qui_binds_nes_parse_key(const char *value)
{
    if (!value || !*value)
        return 0;
    SDL_Scancode code = SDL_GetScancodeFromName(value);
    if (code != SDL_SCANCODE_UNKNOWN)
        return int(code);
    char low[32] = {};
    std::strncpy(low, value, 31);
    for (char *c = low; *c; ++c)
        *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    static const struct {
        const char *name;
        int code;
    } aliases[] = {{"enter", 40},  {"return", 40},    {"tab", 43},     {"space", 44},  {"lshift", 225},
                   {"rshift", 229}, {"lctrl", 224},    {"rctrl", 228},  {"backslash", 49},
                   {"escape", 41}, {"esc", 41},        {"backspace", 42}};
    for (const auto &a : aliases)
        if (std::strcmp(low, a.name) == 0)
            return a.code;
    return 0;
}

// Builds the whole file from the current record and not from the default tables, so the loader
// fills the record before calling it. The gamepad sections at the end are fixed text: read_file
// recognises no such section and skips those lines when the file is loaded.
bool qui_binds_nes_write_defaults(const char *path)
{
    const QuiNesKeybinds &k = qui_nes_keybinds;
    std::string out;
    auto line = [&out](const std::string &text) {
        out += text;
        out += '\n';
    };
    line("# NES Controller Keybinds");
    line("# Edit key names to customize. Use SDL key names.");
    line("# Common keys: Z, X, Tab, Return, Up, Down, Left, Right");
    line("# A, B, C, ..., W, S, D, K, L, Space, Left Shift, Right Shift");
    line("");
    for (int p = 0; p < 2; ++p) {
        line("[player" + std::to_string(p + 1) + "]");
        for (int b : kWriteOrder)
            line(std::string(kButtonNames[b]) + " = " + key_text(k.keys[p][b]));
        line("");
    }
    line("[zapper]");
    line("# Mouse as the Zapper light gun (default on for Zapper games):");
    line("# left click = trigger, mouse position = aim.  Set false to disable.");
    line(std::string("mouse = ") + (k.mouse_zapper ? "true" : "false"));
    line("# Show a crosshair at the aim point (and hide the OS cursor).");
    line(std::string("crosshair = ") + (k.crosshair ? "true" : "false"));
    line("");
    line("[camera]");
    line("# Optional Voxel/3D camera keys. Gamepad look defaults to the right stick.");
    for (int i = 0; i < 12; ++i)
        line(std::string(kCameraNames[i]) + " = " + key_text(k.camera_keys[i]));
    line("");
    line("# Gamepad bindings (SDL game-controller button names).");
    line("# Values may list multiple buttons separated by commas, e.g. \"a, b\".");
    line("# Valid names: a b x y back start guide leftshoulder rightshoulder");
    line("#   leftstick rightstick dpup dpdown dpleft dpright (use \"none\" to unbind).");
    line("# deadzone: left-stick threshold 0-32767.  analog: stick also moves the d-pad.");
    line("# Names are positional (a=bottom, b=right, x=left, y=top on an Xbox pad).");
    line("");
    for (int p = 1; p <= 2; ++p) {
        line("[gamepad" + std::to_string(p) + "]");
        line("a = a,b");
        line("b = x,y");
        line("select = back");
        line("start = start");
        line("up = dpup");
        line("down = dpdown");
        line("left = dpleft");
        line("right = dpright");
        line("deadzone = 16000");
        line("analog = true");
        line("");
    }
    char err[512];
    return plat_file_rewrite(path, QUI_TEXT_FILE_MAX, out.data(), out.size(), err, sizeof err);
}

// A null or empty path falls back to keybinds.ini in the working directory. Calling this directly
// reads the file again and drops what the record held, since the defaults are put back first.
void qui_binds_nes_load(const char *path)
{
    if (!path || !*path)
        path = "keybinds.ini";
    set_defaults();
    PlatReadResult found;
    char why[256];
    if (FILE *f = plat_open_regular_file(path, QUI_TEXT_FILE_MAX, &found, why, sizeof why)) {
        read_file(f);
        std::fclose(f);
        // A file without some of the camera keys gets those lines added with their defaults, while
        // lines it already has are not rewritten. The test relies on read_file having marked every
        // key it met.
        for (int i = 0; i < 12; ++i)
            if (!qui_nes_keybinds.camera_seen[i])
                write_camera_line(path, i);
    } else if (found == PLAT_READ_MISSING) {
        qui_binds_nes_write_defaults(path);
    } else {
        // The user's file is left alone; its keys are the defaults for this run.
        std::fprintf(stderr, "[launcher] cannot read %s: %s; using the default keys and leaving the file alone\n",
                     path, why);
    }
    qui_nes_keybinds.loaded = true;
}

// Players and buttons count from 0. An index out of range gives 0, which a caller cannot tell from
// an unbound key.
int qui_binds_nes_key(const char *path, int player, int button)
{
    ensure_loaded(path);
    if (player < 0 || player > 3 || button < 0 || button > 7)
        return 0;
    return qui_nes_keybinds.keys[player][button];
}

void qui_binds_nes_set_key(const char *path, int player, int button, int scancode)
{
    ensure_loaded(path);
    if (player < 0 || player > 3 || button < 0 || button > 7)
        return;
    qui_nes_keybinds.keys[player][button] = scancode;
    write_player_line(path, player, button);
}

// All eight entries are put back before any line is written, because write_player_line takes its
// text from the record.
void qui_binds_nes_reset_player(const char *path, int player)
{
    ensure_loaded(path);
    if (player < 0 || player > 3)
        return;
    for (int b = 0; b < 8; ++b)
        qui_nes_keybinds.keys[player][b] = qui_binds_nes_default_key(player, b);
    for (int b = 0; b < 8; ++b)
        write_player_line(path, player, b);
}

int qui_binds_nes_camera_key(const char *path, int index)
{
    ensure_loaded(path);
    if (index < 0 || index > 11)
        return 0;
    return qui_nes_keybinds.camera_keys[index];
}

void qui_binds_nes_set_camera_key(const char *path, int index, int scancode)
{
    ensure_loaded(path);
    if (index < 0 || index > 11)
        return;
    qui_nes_keybinds.camera_keys[index] = scancode;
    write_camera_line(path, index);
}

void qui_binds_nes_reset_camera(const char *path)
{
    ensure_loaded(path);
    for (int i = 0; i < 12; ++i)
        qui_nes_keybinds.camera_keys[i] = kDefaultCamera[i];
    for (int i = 0; i < 12; ++i)
        write_camera_line(path, i);
}

// Either pointer may be null when the caller wants just the other option; the values handed out
// are 0 or 1.
void qui_binds_nes_zapper(const char *path, int *mouse, int *crosshair)
{
    ensure_loaded(path);
    if (mouse)
        *mouse = qui_nes_keybinds.mouse_zapper ? 1 : 0;
    if (crosshair)
        *crosshair = qui_nes_keybinds.crosshair ? 1 : 0;
}

void qui_binds_nes_set_zapper(const char *path, int mouse, int crosshair)
{
    qui_nes_keybinds.mouse_zapper = mouse != 0;
    qui_nes_keybinds.crosshair = crosshair != 0;
    qui_ini_set(path, "zapper", "mouse", mouse ? "true" : "false");
    qui_ini_set(path, "zapper", "crosshair", crosshair ? "true" : "false");
}
