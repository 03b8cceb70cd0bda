// The N64 runtime's input.cfg: two binding slots for each of the 18 N64 inputs on
// the keyboard and on the one pad layout shared by every gamepad. The runtime reads
// the same file, so it is rewritten whole on every change.
#include "launcher/input/binding_files.h"
#include "launcher/model/model.h"
#include "platform/files.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The position is the input index used by the table and by callers, and the word is what the file
// holds. A changed spelling would make parse_line drop lines already saved.
const char *const kInputs[18] = {"A",          "B",         "Z",         "START",    "DPAD_UP",  "DPAD_DOWN",
                                 "DPAD_LEFT",  "DPAD_RIGHT", "L",        "R",        "C_UP",     "C_DOWN",
                                 "C_LEFT",     "C_RIGHT",   "STICK_UP",  "STICK_DOWN", "STICK_LEFT", "STICK_RIGHT"};
const char *const kDevices[2] = {"kb", "pad"};
// The index is the kind stored in a binding. Entry 0 means unbound and has no word, so the parser
// starts at 1 and "none" is handled apart.
const char *const kKinds[8] = {"", "key", "button", "axis+", "axis-", "joybtn", "joyaxis+", "joyaxis-"};

constexpr QuiN64Binding NONE = {0, -1};

// [device][input][slot]
const QuiN64Binding kDefaults[2][18][2] = {
    {{{1, 27}, NONE},
     {{1, 29}, NONE},
     {{1, 225}, {1, 44}},
     {{1, 40}, {1, 88}},
     {{1, 82}, NONE},
     {{1, 81}, NONE},
     {{1, 80}, NONE},
     {{1, 79}, NONE},
     {{1, 20}, NONE},
     {{1, 8}, NONE},
     {{1, 12}, NONE},
     {{1, 14}, NONE},
     {{1, 13}, NONE},
     {{1, 15}, NONE},
     {{1, 26}, NONE},
     {{1, 22}, NONE},
     {{1, 4}, NONE},
     {{1, 7}, NONE}},
    {{{2, 0}, NONE},
     {{2, 1}, NONE},
     {{3, 4}, {3, 5}},
     {{2, 6}, NONE},
     {{2, 11}, NONE},
     {{2, 12}, NONE},
     {{2, 13}, NONE},
     {{2, 14}, NONE},
     {{2, 9}, NONE},
     {{2, 10}, NONE},
     {{4, 3}, NONE},
     {{3, 3}, NONE},
     {{4, 2}, NONE},
     {{3, 2}, NONE},
     {{4, 1}, NONE},
     {{3, 1}, NONE},
     {{4, 0}, NONE},
     {{3, 0}, NONE}},
};

struct Table {
    // Indexed by device, input and slot like kDefaults. The equal shape is what lets loading and
    // resetting copy with memcpy.
    QuiN64Binding b[2][18][2];
    bool loaded;
};
Table table;

bool in_range(int device, int input, int slot)
{
    return device >= 0 && device < 2 && input >= 0 && input < 18 && slot >= 0 && slot < 2;
}

const char *file_of(const char *path)
{
    return path && *path ? path : "input.cfg";
}

// Reads the file on first use only. Changes made to it by another program show up after a direct
// call to qui_n64_input_load.
void ensure_loaded(const char *path)
{
    if (!table.loaded)
        qui_n64_input_load(path);
}

// Takes "kb.C_UP.0=key:12" apart at the first and last dot into device, input and slot. A line
// with an unknown part or a bad value is dropped, leaving that binding as it was.
void parse_line(const char *line)
{
    const char *eq = std::strchr(line, '=');
    if (!eq)
        return;
    std::string key(line, eq);
    const size_t first = key.find('.');
    const size_t last = key.rfind('.');
    // Equal positions mean a single dot, so one of the three parts is absent.
    if (first == std::string::npos || first == last)
        return;
    const std::string dev = key.substr(0, first);
    const std::string input = key.substr(first + 1, last - first - 1);
    const std::string slot = key.substr(last + 1);
    int d = -1, i = -1;
    for (int k = 0; k < 2; ++k)
        if (dev == kDevices[k])
            d = k;
    for (int k = 0; k < 18; ++k)
        if (input == kInputs[k])
            i = k;
    if (d < 0 || i < 0 || (slot != "0" && slot != "1"))
        return;
    const int s = slot[0] - '0';
    // Starts as unbound, which is already the right result for "none".
    QuiN64Binding b{0, -1};
    if (std::strcmp(eq + 1, "none") != 0 && !qui_n64_parse_binding(eq + 1, &b.kind, &b.number))
        return;
    table.b[d][i][s] = b;
    // A slot 0 line replaces the input's whole default pair. Without this, a file giving Z just
    // one key would keep the default alternate. A slot 1 line therefore has to come after its slot
    // 0 line.
    if (s == 0)
        table.b[d][i][1] = NONE;
}

} // namespace

const char *qui_n64_input_name(int input)
{
    return input >= 0 && input < 18 ? kInputs[input] : "";
}

// Splits at the first colon: "axis+:5" gives kind 3 and number 5. Either output may be null, and
// both stay untouched on failure.
bool qui_n64_parse_binding(const char *value, int *kind, int *number)
{
    if (!value)
        return false;
    const char *colon = std::strchr(value, ':');
    if (!colon)
        return false;
    const std::string name(value, colon);
    for (int k = 1; k < 8; ++k) {
        if (name != kKinds[k])
            continue;
        const char *digits = colon + 1;
        if (*digits == '-')
            ++digits;
        // strtol would accept leading blanks or a plus sign and return 0 for no digits at all, so
        // the first character after an optional minus is checked here.
        if (*digits < '0' || *digits > '9')
            return false;
        char *end = nullptr;
        long n = std::strtol(colon + 1, &end, 10);
        // Refuses trailing text, as in "key:12x".
        if (!end || *end)
            return false;
        if (kind)
            *kind = k;
        if (number)
            *number = int(n);
        return true;
    }
    return false;
}

// Lays the file over a fresh copy of the defaults, so inputs it does not mention get their default
// binding. When the file cannot be opened, the defaults stand.
void qui_n64_input_load(const char *path)
{
    std::memcpy(table.b, kDefaults, sizeof table.b);
    if (FILE *f = plat_open_regular_file(file_of(path), QUI_TEXT_FILE_MAX, nullptr, nullptr, 0)) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, f)) {
            size_t n = std::strlen(buf);
            // parse_line compares values exactly: a line end left on would make "none" unknown and
            // fail the number check.
            while (n > 0 && (buf[n - 1] == '\r' || buf[n - 1] == '\n'))
                buf[--n] = '\0';
            if (!*buf || *buf == '#')
                continue;
            parse_line(buf);
        }
        std::fclose(f);
    }
    // Set even when there was no file, so later calls do not try to open it again.
    table.loaded = true;
}

// Slot 0 goes out before slot 1, the order parse_line depends on.
bool qui_n64_input_write(const char *path)
{
    std::string out = "# TumblevaleQuarn input bindings - managed by the launcher's\n"
                      "# per-controller rebinding menu. Format: <dev>.<input>.<idx>=<field>\n"
                      "#   dev:   kb (keyboard) | pad (controller, shared by all gamepads)\n"
                      "#   field: key:<scancode> | button:<n> | axis+:<n> | axis-:<n> | none\n";
    for (int d = 0; d < 2; ++d)
        for (int i = 0; i < 18; ++i)
            for (int s = 0; s < 2; ++s) {
                const QuiN64Binding &b = table.b[d][i][s];
                if (b.kind == 0)
                    continue;
                char line[96];
                if (b.kind > 0 && b.kind < 8)
                    std::snprintf(line, sizeof line, "%s.%s.%d=%s:%d\n", kDevices[d], kInputs[i], s, kKinds[b.kind],
                                  b.number);
                else
                    std::snprintf(line, sizeof line, "%s.%s.%d=none\n", kDevices[d], kInputs[i], s);
                out += line;
            }
    return qui_bind_write_text(file_of(path), out);
}

void qui_n64_binding(const char *path, int device, int input, int slot, int *kind, int *number)
{
    ensure_loaded(path);
    // Indexes out of range read as unbound.
    QuiN64Binding b = in_range(device, input, slot) ? table.b[device][input][slot] : NONE;
    if (kind)
        *kind = b.kind;
    if (number)
        *number = b.number;
}

// Answers from the constant table, so no file has to be loaded first.
void qui_n64_default_binding(int device, int input, int slot, int *kind, int *number)
{
    QuiN64Binding b = in_range(device, input, slot) ? kDefaults[device][input][slot] : NONE;
    if (kind)
        *kind = b.kind;
    if (number)
        *number = b.number;
}

void qui_n64_set_binding(const char *path, int device, int input, int slot, int kind, int number)
{
    if (!in_range(device, input, slot))
        return;
    // The file is rewritten from the table, so without loading first this one change would wipe
    // the player's other bindings.
    ensure_loaded(path);
    table.b[device][input][slot] = {kind, number};
    qui_n64_input_write(path);
}

void qui_n64_reset_device(const char *path, int device)
{
    if (device < 0 || device > 1)
        return;
    ensure_loaded(path);
    // Copies one device's half only: resetting the pad leaves the keyboard bindings alone.
    std::memcpy(table.b[device], kDefaults[device], sizeof table.b[device]);
    qui_n64_input_write(path);
}

// Turns a binding into text for display, cut to fit size. Numbers beyond the name tables get a
// general word such as "Button".
void qui_n64_binding_label(int kind, int number, char *out, size_t size)
{
    if (!out || size == 0)
        return;
    static const char *const buttons[15] = {"A",  "B",  "X",        "Y",          "Back",       "Guide",
                                            "Start", "L3", "R3",     "LB",         "RB",         "D-Pad Up",
                                            "D-Pad Down", "D-Pad Left", "D-Pad Right"};
    // Indexed by SDL's controller axis number, where a stick's vertical axis grows downwards: axis
    // 1 is "L-Stick Down" here and "L-Stick Up" in the table below. Triggers read the same in
    // both.
    static const char *const plus[6] = {"L-Stick Right", "L-Stick Down", "R-Stick Right", "R-Stick Down", "LT", "RT"};
    static const char *const minus[6] = {"L-Stick Left", "L-Stick Up", "R-Stick Left", "R-Stick Up", "LT", "RT"};
    char text[64];
    switch (kind) {
    case 1: {
        // The range is checked before the cast to SDL_Scancode. SDL gives an empty name for a
        // scancode it has no word for, and "Key" with the number is shown instead.
        const char *name =
            number > 0 && number < SDL_NUM_SCANCODES ? SDL_GetScancodeName(static_cast<SDL_Scancode>(number)) : "";
        if (name && *name)
            std::snprintf(text, sizeof text, "%s", name);
        else
            std::snprintf(text, sizeof text, "Key %d", number);
        break;
    }
    case 2:
        std::snprintf(text, sizeof text, "%s", number >= 0 && number < 15 ? buttons[number] : "Button");
        break;
    case 3:
        std::snprintf(text, sizeof text, "%s", number >= 0 && number < 6 ? plus[number] : "Axis+");
        break;
    case 4:
        std::snprintf(text, sizeof text, "%s", number >= 0 && number < 6 ? minus[number] : "Axis-");
        break;
    // Kinds 5 to 7 have no name table, so the raw number is shown.
    case 5:
        std::snprintf(text, sizeof text, "Btn %d", number);
        break;
    case 6:
        std::snprintf(text, sizeof text, "Axis %d+", number);
        break;
    case 7:
        std::snprintf(text, sizeof text, "Axis %d-", number);
        break;
    // Reached by kind 0, the unbound binding, and by kinds outside the list.
    default:
        std::snprintf(text, sizeof text, "\xE2\x80\x94");
        break;
    }
    std::snprintf(out, size, "%s", text);
}
