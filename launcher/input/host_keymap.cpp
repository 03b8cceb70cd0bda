// Bindings kept in the host's own configuration file: the [KeyMap] hotkeys, the
// PlayStation assist keys inside it, and the SNES per-player [GamepadMap] entries with
// the per-device [Controller.<guid>] sections.
#include "launcher/model/model.h"
#include "launcher/input/input.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Moves bindings between the model and the host's text file, which is parsed afresh for every
// read; no parsed copy is held between calls. The keymap and map readers fill in defaults first,
// then walk the trimmed lines while tracking whether the wanted section is open. Writers change
// one key at a time through qui_ini_set. For SNES pads the player's map is the working copy and
// the device section a saved one: apply copies device to player, save copies player to device, so
// a map edit must be written before it is saved. Map functions count players from 0, device
// functions from 1.
const char *const kShortcutNames[21] = {
    "Fullscreen",   "Reset",         "Pause",         "PauseDimmed",  "Turbo",      "WindowBigger", "WindowSmaller",
    "VolumeUp",     "VolumeDown",    "DisplayPerf",   "ToggleRenderer", "SolarBrighter", "SolarDimmer", "SolarLive",
    "Rewind",       "SaveStateMenu", "OpenLauncher",  "TurboToggle",  "QuickSave",  "QuickLoad",    "Screenshot"};

// Entry i is the default for kShortcutNames[i], so both tables must keep the same order. An empty
// entry has no default key and gives an empty label, unlike the "(unbound)" shown for a key that
// the file clears.
const char *const kShortcutDefaults[21] = {"Alt+Return", "Ctrl+R", "Shift+P", "P",  "Tab",       "",        "",
                                           "Keypad +",   "Keypad -", "F",     "R",  "",          "",        "",
                                           "F8",         "F7",     "Ctrl+L",  "F9", "F5",        "Shift+F5", "PrintScreen"};

// These have their own numbering, used for settings.shortcut_keys: Turbo is 2 here but 4 in
// kShortcutNames. The names must match that table, because both are looked up in the same [KeyMap]
// lines.
const char *const kAssistNames[4] = {"Rewind", "SaveStateMenu", "Turbo", "TurboToggle"};
// SDL scancodes, in the order of kAssistNames. They name the same keys as the texts in
// kShortcutDefaults, so a changed default has to be changed in both.
const int kAssistDefaults[4] = {65, 64, 43, 66}; // F8, F7, Tab, F9

// This is the order of the names in the file's comma-separated value, with Back and Start at
// positions 4 and 5, before the face buttons.
const char *const kSnesDefaults[QUI_SNES_MAP_BUTTONS] = {"DpadUp", "DpadDown", "DpadLeft", "DpadRight", "Back", "Start",
                                                         "B",      "A",        "Y",        "X",         "Lb",   "Rb"};
// Display order Up, Down, Left, Right, B, A, Y, X, L, R, Start, Select as map positions.
const int kDisplayToMap[QUI_SNES_MAP_BUTTONS] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4};

// Size must be at least 1, since size - 1 would wrap at 0. The result is terminated even when cut:
// a 48-byte cell keeps 47 characters. Null text gives an empty string.
void copy_cut(char *out, size_t size, const char *text)
{
    size_t n = text ? std::strlen(text) : 0;
    if (n > size - 1)
        n = size - 1;
    if (n)
        std::memcpy(out, text, n);
    out[n] = '\0';
}

bool equal_nocase(const char *a, const char *b)
{
    size_t n = std::strlen(a);
    return std::strlen(b) == n && qui_text_equal_nocase(a, n, b);
}

bool is_playstation(const QuiModel *m)
{
    return m->console && m->console->id && (!std::strcmp(m->console->id, "psx") || !std::strcmp(m->console->id, "ps2"));
}

bool is_snes(const QuiModel *m)
{
    return m->console && m->console->id && !std::strcmp(m->console->id, "snes");
}

// The file's lines split at line feeds, each with blanks cut at both ends.
std::vector<std::string> read_lines(const char *path, bool *found)
{
    // Splitting relies on the zero byte that qui_file_read_all puts after the contents. A missing
    // or unreadable file gives no lines and found = false, while an empty file gives one empty
    // line and found = true.
    std::vector<std::string> lines;
    size_t size = 0;
    char *bytes = qui_file_read_all(path, &size);
    *found = bytes != nullptr;
    if (!bytes)
        return lines;
    char *start = bytes;
    for (;;) {
        char *lf = std::strchr(start, '\n');
        if (lf)
            *lf = '\0';
        lines.emplace_back(qui_text_trim(start));
        if (!lf)
            break;
        start = lf + 1;
    }
    std::free(bytes);
    return lines;
}

// The line must start with '['. For "[KeyMap]" the bracket is found at 7, so 6 characters from
// position 1 give "KeyMap". Without a ']' the rest of the line is the name. Blanks inside the
// brackets are kept and would prevent a match.
std::string header_name(const std::string &line)
{
    size_t end = line.find(']');
    return line.substr(1, end == std::string::npos ? std::string::npos : end - 1);
}

// qui_text_trim cuts in place and may return a pointer past the start, so it gets a writable,
// terminated buffer. The returned string is built before that buffer goes away.
std::string trim_copy(std::string s)
{
    std::vector<char> buf(s.begin(), s.end());
    buf.push_back('\0');
    return qui_text_trim(buf.data());
}

// Key and value of an assignment line; the value is cut at a '#'.
bool split_assignment(const std::string &line, std::string *key, std::string *value)
{
    // The first '=' separates, so later ones belong to the value. "Rewind = F8 # back" gives
    // "Rewind" and "F8". A line without '=' leaves both outputs untouched.
    size_t eq = line.find('=');
    if (eq == std::string::npos)
        return false;
    *key = trim_copy(line.substr(0, eq));
    std::string v = line.substr(eq + 1);
    size_t hash = v.find('#');
    if (hash != std::string::npos)
        v.resize(hash);
    *value = trim_copy(v);
    return true;
}

std::string join_names(char names[QUI_SNES_MAP_BUTTONS][48])
{
    std::string joined;
    for (int i = 0; i < QUI_SNES_MAP_BUTTONS; ++i) {
        if (i)
            joined += ", ";
        joined += names[i];
    }
    // Twelve names of at most 47 characters with eleven two-character separators come to 586, so
    // this cap takes effect only if the cells or the button count grow. It matches the 768-byte
    // buffer that reads the value back.
    if (joined.size() > 767)
        joined.resize(767);
    return joined;
}

// Takes players 1 to 8 and returns an empty string for the others. Callers that stop on an empty
// guid may therefore index the per-player arrays with player - 1 without a further range check.
const char *player_guid(QuiModel *m, int player)
{
    if (!m || player < 1 || player > 8)
        return "";
    return m->settings.pad_guid[player - 1];
}

std::string device_section(const char *guid)
{
    return std::string("Controller.") + guid;
}

} // namespace

// Text needs no terminator within length, but other does. Only A to Z are folded, so the result
// doesn't depend on the locale, and bytes outside ASCII must match exactly.
int qui_text_equal_nocase(const char *text, size_t length, const char *other)
{
    if (!text || !other || std::strlen(other) != length)
        return 0;
    for (size_t i = 0; i < length; ++i) {
        char a = text[i] >= 'A' && text[i] <= 'Z' ? char(text[i] - 'A' + 'a') : text[i];
        char b = other[i] >= 'A' && other[i] <= 'Z' ? char(other[i] - 'A' + 'a') : other[i];
        if (a != b)
            return 0;
    }
    return 1;
}

const char *qui_binds_shortcut_name(int index)
{
    return index >= 0 && index < 21 ? kShortcutNames[index] : "";
}

void qui_binds_read_keymap(QuiModel *m)
{
    if (!m)
        return;
    // Defaults go in before the file is read, so a key the file lacks keeps its default, and a
    // missing file leaves them all in place.
    for (int i = 0; i < 21; ++i)
        copy_cut(m->shortcut_labels[i], sizeof m->shortcut_labels[i], kShortcutDefaults[i]);
    const bool ps = is_playstation(m);
    if (ps)
        for (int i = 0; i < 4 && i < m->shortcut_count; ++i) {
            m->settings.shortcut_keys[i] = kAssistDefaults[i];
            m->shortcut_default_keys[i] = kAssistDefaults[i];
        }
    bool found = false;
    std::vector<std::string> lines = read_lines(qui_binds_host_config_path(), &found);
    bool inside = false;
    for (const std::string &line : lines) {
        if (line.empty() || line[0] == '#')
            continue;
        if (line[0] == '[') {
            // Each header sets this anew, so a [KeyMap] section that appears twice is read in both
            // places. As the loops below don't stop at a match, the last entry for a key wins.
            inside = equal_nocase(header_name(line).c_str(), "KeyMap");
            continue;
        }
        std::string key, value;
        if (!inside || !split_assignment(line, &key, &value))
            continue;
        for (int i = 0; i < 21; ++i)
            if (equal_nocase(key.c_str(), kShortcutNames[i])) {
                // A key present with no value counts as unbound, whereas an absent key keeps its
                // default.
                bool unbound = value.empty() || equal_nocase(value.c_str(), "None") || equal_nocase(value.c_str(), "(unbound)");
                copy_cut(m->shortcut_labels[i], sizeof m->shortcut_labels[i], unbound ? "(unbound)" : value.c_str());
            }
        if (ps)
            for (int i = 0; i < 4 && i < m->shortcut_count; ++i)
                if (equal_nocase(key.c_str(), kAssistNames[i])) {
                    // A combination with a modifier is a hotkey text, not one key.
                    bool combo = value.find('+') != std::string::npos || value.find(',') != std::string::npos;
                    // SDL gives scancode 0 for a name it doesn't know, so "None" and an empty
                    // value also end up as no key.
                    m->settings.shortcut_keys[i] = combo ? 0 : int(SDL_GetScancodeFromName(value.c_str()));
                }
    }
}

// Builds the text in the fixed order Ctrl, Alt, Shift, key, so R with Ctrl held becomes "Ctrl+R".
// Keycode 0, or a key SDL has no name for, is written as "None" and shown as "(unbound)", the pair
// that qui_binds_read_keymap also produces.
void qui_binds_set_shortcut_key(QuiModel *m, int shortcut, int keycode, int modifiers)
{
    if (!m || shortcut < 0 || shortcut > 20)
        return;
    std::string text;
    if (keycode != 0) {
        const char *name = SDL_GetKeyName(SDL_Keycode(keycode));
        if (name && *name) {
            if (modifiers & KMOD_CTRL)
                text += "Ctrl+";
            if (modifiers & KMOD_ALT)
                text += "Alt+";
            if (modifiers & KMOD_SHIFT)
                text += "Shift+";
            text += name;
            if (text.size() > 63)
                text.resize(63);
        }
    }
    qui_ini_set(qui_binds_host_config_path(), "KeyMap", kShortcutNames[shortcut], text.empty() ? "None" : text.c_str());
    copy_cut(m->shortcut_labels[shortcut], sizeof m->shortcut_labels[shortcut], text.empty() ? "(unbound)" : text.c_str());
}

void qui_binds_set_assist_key(QuiModel *m, int index, int scancode)
{
    if (!m || !is_playstation(m) || index < 0 || index > 3 || index >= m->shortcut_count)
        return;
    // The scancode name is stored, not the keycode name, because qui_binds_read_keymap turns it
    // back with SDL_GetScancodeFromName.
    const char *name = scancode > 0 && scancode < SDL_NUM_SCANCODES ? SDL_GetScancodeName(SDL_Scancode(scancode)) : "";
    qui_ini_set(qui_binds_host_config_path(), "KeyMap", kAssistNames[index], name && *name ? name : "None");
    m->settings.shortcut_keys[index] = scancode;
}

// ---------------------------------------------------------------------------
// SNES gamepad map and devices

const char *qui_binds_snes_map_key(int player)
{
    // Each player has a cell of its own, so the returned pointer stays valid and a call for
    // another player doesn't overwrite it. Player 0 gives "Controls", 1 gives "ControlsP2" and 7
    // gives "ControlsP8".
    static char cells[8][16];
    if (player < 1 || player > 7)
        return "Controls";
    std::snprintf(cells[player], sizeof cells[player], "ControlsP%d", player + 1);
    return cells[player];
}

void qui_binds_snes_read_map(int player, char names[QUI_SNES_MAP_BUTTONS][48])
{
    for (int i = 0; i < QUI_SNES_MAP_BUTTONS; ++i)
        copy_cut(names[i], 48, kSnesDefaults[i]);
    bool found = false;
    std::vector<std::string> lines = read_lines(qui_binds_host_config_path(), &found);
    const char *wanted = qui_binds_snes_map_key(player);
    bool inside = false;
    for (const std::string &line : lines) {
        if (line.empty() || line[0] == '#')
            continue;
        if (line[0] == '[') {
            inside = equal_nocase(header_name(line).c_str(), "GamepadMap");
            continue;
        }
        std::string key, value;
        if (!inside || !split_assignment(line, &key, &value) || !equal_nocase(key.c_str(), wanted))
            continue;
        int n = 0;
        size_t start = 0;
        // Names replace the defaults from left to right: a list of four leaves positions 4 to 11
        // at their defaults, and names past the twelfth are ignored. An empty piece still takes
        // its position, so in "DpadUp, , DpadLeft" the second button is cleared and the third
        // stays in place.
        while (n < QUI_SNES_MAP_BUTTONS) {
            size_t comma = value.find(',', start);
            std::string piece = trim_copy(value.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
            copy_cut(names[n++], 48, piece.c_str());
            if (comma == std::string::npos)
                break;
            start = comma + 1;
        }
        // The first matching line decides; later duplicates are not read.
        return;
    }
}

void qui_binds_snes_player_names(int player, char names[QUI_SNES_MAP_BUTTONS][48])
{
    char map[QUI_SNES_MAP_BUTTONS][48];
    qui_binds_snes_read_map(player, map);
    // The file's order becomes the display order: display 10, Start, takes map position 5, and
    // display 11, Select, takes position 4, "Back".
    for (int i = 0; i < QUI_SNES_MAP_BUTTONS; ++i)
        copy_cut(names[i], 48, map[kDisplayToMap[i]]);
}

void qui_binds_snes_write_map(int player, char names[QUI_SNES_MAP_BUTTONS][48])
{
    qui_ini_set(qui_binds_host_config_path(), "GamepadMap", qui_binds_snes_map_key(player), join_names(names).c_str());
}

void qui_binds_snes_reset_map(int player)
{
    char names[QUI_SNES_MAP_BUTTONS][48];
    for (int i = 0; i < QUI_SNES_MAP_BUTTONS; ++i)
        copy_cut(names[i], 48, kSnesDefaults[i]);
    qui_binds_snes_write_map(player, names);
}

int qui_binds_snes_set_button(QuiModel *m, int player, int display_index, int kind, int number, int direction)
{
    if (player < 0 || player > 7 || display_index < 0 || display_index > 11)
        return 0;
    static const char *const buttons[15] = {"A",  "B",  "X",  "Y",      "Back",     "Guide",    "Start",    "L3",
                                            "R3", "Lb", "Rb", "DpadUp", "DpadDown", "DpadLeft", "DpadRight"};
    // Null means the input can't be stored, and the call returns 0 before touching the file. An
    // empty name is a valid choice that clears the button.
    const char *name = nullptr;
    if (kind == 0)
        name = "";
    else if (kind == 1 && number >= 0 && number < 15)
        name = buttons[number];
    else if (kind == 2 && direction >= 0 && number == 4)
        name = "L2";
    else if (kind == 2 && direction >= 0 && number == 5)
        name = "R2";
    if (!name)
        return 0;
    char map[QUI_SNES_MAP_BUTTONS][48];
    // The file holds all twelve names on one line, so the whole map is read, one cell replaced and
    // the line written back. The model is optional and only receives the new label.
    qui_binds_snes_read_map(player, map);
    copy_cut(map[kDisplayToMap[display_index]], 48, name);
    qui_binds_snes_write_map(player, map);
    if (m)
        qui_binds_snes_button_label(name, m->pad_labels[player][display_index], sizeof m->pad_labels[player][display_index]);
    return 1;
}

// Unlike split_assignment this keeps a '#' inside the value, and it also skips lines starting with
// ';'. Out is emptied first, so it is a valid string on failure too. An empty stored value returns
// 0, just like an absent key.
int qui_binds_snes_device_value(const char *guid, const char *key, char *out, size_t size)
{
    if (out && size)
        out[0] = '\0';
    if (!guid || !*guid || !key || !out || !size)
        return 0;
    std::string section = device_section(guid);
    bool found = false;
    std::vector<std::string> lines = read_lines(qui_binds_host_config_path(), &found);
    bool inside = false;
    for (const std::string &line : lines) {
        if (line.empty() || line[0] == '#' || line[0] == ';')
            continue;
        if (line[0] == '[') {
            inside = equal_nocase(header_name(line).c_str(), section.c_str());
            continue;
        }
        size_t eq = line.find('=');
        if (!inside || eq == std::string::npos)
            continue;
        if (!equal_nocase(trim_copy(line.substr(0, eq)).c_str(), key))
            continue;
        std::string value = trim_copy(line.substr(eq + 1));
        copy_cut(out, size, value.c_str());
        return out[0] != '\0';
    }
    return 0;
}

void qui_binds_snes_apply_device(QuiModel *m, int player)
{
    if (!m || !is_snes(m))
        return;
    const char *guid = player_guid(m, player);
    if (!*guid)
        return;
    char value[768];
    // Without a stored map the player's current one stays as it is. The device functions count
    // from 1 and the map keys from 0, hence player - 1.
    if (qui_binds_snes_device_value(guid, "Controls", value, sizeof value))
        qui_ini_set(qui_binds_host_config_path(), "GamepadMap", qui_binds_snes_map_key(player - 1), value);
    // A device without a stored value gets 10. Stored values are held to 0..100, so "150" becomes
    // 100, and text that isn't a number becomes 0.
    int deadzone = 10;
    if (qui_binds_snes_device_value(guid, "Deadzone", value, sizeof value)) {
        deadzone = std::atoi(value);
        deadzone = deadzone < 0 ? 0 : deadzone > 100 ? 100 : deadzone;
    }
    m->settings.pad_deadzone[player - 1] = deadzone;
    if (qui_binds_snes_device_value(guid, "Name", value, sizeof value))
        copy_cut(m->device_names[player - 1], sizeof m->device_names[player - 1], value);
    qui_binds_player_labels(m, player);
}

void qui_binds_snes_forget_device(QuiModel *m, int player)
{
    if (!m || !is_snes(m))
        return;
    const char *guid = player_guid(m, player);
    if (!*guid)
        return;
    std::string section = device_section(guid);
    const char *path = qui_binds_host_config_path();
    // qui_ini_set can't remove a line, so the entries are emptied instead.
    // qui_binds_snes_device_value then reports them as not stored, and the section header stays in
    // the file.
    qui_ini_set(path, section.c_str(), "Controls", "");
    qui_ini_set(path, section.c_str(), "Name", "");
    qui_ini_set(path, section.c_str(), "NameCustom", "0");
    qui_ini_set(path, section.c_str(), "Deadzone", "");
}

void qui_binds_snes_rename_device(QuiModel *m, int player, const char *name)
{
    if (!m || !is_snes(m) || !name || !*name)
        return;
    const char *guid = player_guid(m, player);
    if (!*guid)
        return;
    std::string section = device_section(guid);
    qui_ini_set(qui_binds_host_config_path(), section.c_str(), "Name", name);
    qui_ini_set(qui_binds_host_config_path(), section.c_str(), "NameCustom", "1");
    copy_cut(m->device_names[player - 1], sizeof m->device_names[player - 1], name);
}

void qui_binds_snes_save_device(QuiModel *m, int player)
{
    if (!m || !is_snes(m))
        return;
    const char *guid = player_guid(m, player);
    if (!*guid)
        return;
    std::string section = device_section(guid);
    const char *path = qui_binds_host_config_path();
    char map[QUI_SNES_MAP_BUTTONS][48];
    // The map comes from the file, not from the labels in the model, so it holds whatever
    // qui_binds_snes_write_map last stored for this player.
    qui_binds_snes_read_map(player - 1, map);
    qui_ini_set(path, section.c_str(), "Controls", join_names(map).c_str());
    int dz = m->settings.pad_deadzone[player - 1];
    char text[16];
    std::snprintf(text, sizeof text, "%d", dz < 0 ? 0 : dz > 100 ? 100 : dz);
    qui_ini_set(path, section.c_str(), "Deadzone", text);
    // An empty name in the model is not written, so a name already stored for the device survives.
    if (m->device_names[player - 1][0])
        qui_ini_set(path, section.c_str(), "Name", m->device_names[player - 1]);
}
