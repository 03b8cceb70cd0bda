// The gamepad binding store input.ini of the PlayStation, N64 and Game Boy Advance
// runtimes: a default mapping for all pads and up to sixteen per-device mappings keyed
// by SDL joystick GUID, with each device's name and deadzone. The store owns its three
// kinds of section and keeps every other section of the file.
#include "launcher/input/binding_files.h"
#include "launcher/model/model.h"
#include "platform/files.h"

#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Loads, repairs, edits and rewrites pad mappings for several formats, each described by a
// QuiPadFormat and held in one slot of the stores array. Calls that take a format and a path reach
// their data through qui_padstore_open, which returns the loaded store or reads the file. An edit
// changes the record in memory and then has qui_padstore_write rebuild the store's sections. Input
// names and default sources are parallel tables, so one index names the same input in both and in
// every map. An empty source means unbound in memory and is spelled "none" in the file.
const char *const kPsxInputs[24] = {"up",     "down",    "left",    "right",    "triangle", "circle",
                                    "cross",  "square",  "l1",      "l2",       "r1",       "r2",
                                    "l3",     "r3",      "start",   "select",   "ls_up",    "ls_down",
                                    "ls_left", "ls_right", "rs_up", "rs_down",  "rs_left",  "rs_right"};
const char *const kPsxSources[24] = {"dpup",         "dpdown",      "dpleft",        "dpright",       "y",
                                     "b",            "a",           "x",             "leftshoulder",  "lefttrigger",
                                     "rightshoulder", "righttrigger", "leftstick",   "rightstick",    "start",
                                     "back",         "lefty-",      "lefty+",        "leftx-",        "leftx+",
                                     "righty-",      "righty+",     "rightx-",       "rightx+"};
// The list ends with a null pointer. A file in which no line starts with one of these has no stick
// lines yet, so opening it leads to a rewrite that adds them.
const char *const kPsxMarkers[] = {"ls_", "rs_", nullptr};

const char *const kN64Inputs[18] = {"a",        "b",          "z",         "start",     "dpad_up",   "dpad_down",
                                    "dpad_left", "dpad_right", "l",        "r",         "c_up",      "c_down",
                                    "c_left",   "c_right",    "stick_up",  "stick_down", "stick_left", "stick_right"};
const char *const kN64Sources[18] = {"a",       "b",       "lefttrigger+", "start",   "dpup",    "dpdown",
                                     "dpleft",  "dpright", "leftshoulder", "rightshoulder", "righty-", "righty+",
                                     "rightx-", "rightx+", "lefty-",       "lefty+",  "leftx-",  "leftx+"};

// The second half repeats the first ten inputs as alternatives. Their default sources are empty,
// so they start unbound and are written as "none".
const char *const kGbaInputs[20] = {"up",     "down",     "left",     "right",     "a",     "b",     "l",
                                    "r",      "start",    "select",   "up_alt",    "down_alt", "left_alt", "right_alt",
                                    "a_alt",  "b_alt",    "l_alt",    "r_alt",     "start_alt", "select_alt"};
const char *const kGbaSources[20] = {"dpup", "dpdown", "dpleft", "dpright", "a", "b", "leftshoulder", "rightshoulder",
                                     "start", "back", "", "", "", "", "", "", "", "", "", ""};

// Goes out when nothing from an existing file was kept. After that its comment lines and the
// [controller] section are ordinary lines of the file, which the writer keeps like any others.
const char kPsxHeader[] = "; REDIvaze input mapping. PSX buttons are active when any listed\n"
                          "; source is pressed. Per-device overrides live in [mapping.<guid>].\n"
                          "; [gamepads] lists previously used pads (guid = display name).\n"
                          "\n"
                          "[controller]\n"
                          "enabled = true\n"
                          "device = 0\n"
                          "deadzone = 3277\n"
                          "\n";
const char kN64Header[] = "; orbrine input mapping. An N64 input is active when its listed source is\n"
                          "; pressed. Per-device overrides live in [mapping.<guid>], keyed by SDL\n"
                          "; joystick GUID so each controller keeps its own layout.\n"
                          "; [gamepads] lists previously used pads (guid = display name).\n"
                          "; Keyboard binds are NOT here \xE2\x80\x94 they stay in the runners' own input.cfg.\n"
                          "\n";

// A slot belongs to a format once its format pointer is set and is not given back; the slots start
// zeroed, so a null format marks a free one.
QuiPadStore stores[QUI_PAD_MAX_STORES];

// Caps the count at the size of the map arrays, so loops over a format's inputs stay inside them.
int used_inputs(const QuiPadFormat *format)
{
    return format->inputs < QUI_PAD_MAX_INPUTS ? format->inputs : QUI_PAD_MAX_INPUTS;
}

void copy_cut(char *out, size_t size, const char *text)
{
    if (!out || size == 0)
        return;
    std::snprintf(out, size, "%s", text ? text : "");
}

void lower(char *s)
{
    for (; *s; ++s)
        *s = static_cast<char>(std::tolower(static_cast<unsigned char>(*s)));
}

char *trim(char *s)
{
    while (*s && std::isspace(static_cast<unsigned char>(*s)))
        ++s;
    size_t n = std::strlen(s);
    while (n > 0 && std::isspace(static_cast<unsigned char>(s[n - 1])))
        s[--n] = '\0';
    return s;
}

// Entries past the format's own inputs are emptied as well, so no map carries text left from
// before.
void set_defaults(QuiPadStore *store)
{
    for (int i = 0; i < QUI_PAD_MAX_INPUTS; ++i)
        copy_cut(store->default_map[i], sizeof store->default_map[i],
                 i < used_inputs(store->format) ? store->format->default_sources[i] : "");
}

// Finds the record for a GUID or makes one, and gives null when no slot is free. A new record
// starts from the store's default map as it stands at that moment, so while a file is being read,
// lines of [mapping] that come later do not reach devices already made.
QuiPadDevice *device_of(QuiPadStore *store, const char *guid)
{
    for (QuiPadDevice &d : store->devices)
        if (d.in_use && std::strcmp(d.guid, guid) == 0)
            return &d;
    for (QuiPadDevice &d : store->devices)
        if (!d.in_use) {
            std::memset(&d, 0, sizeof d);
            copy_cut(d.guid, sizeof d.guid, guid);
            d.deadzone = store->format->default_deadzone;
            std::memcpy(d.map, store->default_map, sizeof d.map);
            d.in_use = 1;
            return &d;
        }
    return nullptr;
}

// The lookup for plain questions: unlike device_of it makes nothing, so asking about an unknown
// pad does not use up a slot.
QuiPadDevice *find_device(QuiPadStore *store, const char *guid)
{
    if (!store || !guid || !*guid)
        return nullptr;
    for (QuiPadDevice &d : store->devices)
        if (d.in_use && std::strcmp(d.guid, guid) == 0)
            return &d;
    return nullptr;
}

// Changes key and value in place and ignores a key that is not an input of the format. Of a comma
// list the first source is kept, so "a, b" is stored as "a"; "none" and "disabled" become the
// empty text for unbound.
void set_line(const QuiPadFormat *format, char (*map)[48], char *key, char *value)
{
    lower(key);
    for (int i = 0; i < used_inputs(format); ++i) {
        if (std::strcmp(key, format->input_names[i]) != 0)
            continue;
        if (char *comma = std::strchr(value, ','))
            *comma = '\0';
        value = trim(value);
        lower(value);
        if (std::strcmp(value, "none") == 0 || std::strcmp(value, "disabled") == 0)
            value[0] = '\0';
        copy_cut(map[i], sizeof map[i], value);
        return;
    }
}

// Reads the file into the store; false when it could not be opened. `marked` tells
// whether some line begins with one of the description's markers.
bool read_store(QuiPadStore *store, bool *marked)
{
    const QuiPadFormat *format = store->format;
    // Defaults go in and old devices go out before the file is opened, so a file that cannot be
    // opened still leaves a usable store.
    set_defaults(store);
    std::memset(store->devices, 0, sizeof store->devices);
    *marked = false;
    // The call asks for neither a result code nor a message; a null handle is reported to the
    // caller simply as false.
    FILE *f = plat_open_regular_file(store->path, QUI_TEXT_FILE_MAX, nullptr, nullptr, 0);
    if (!f)
        return false;
    enum { OTHER, MAPPING, DEVICE, GAMEPADS } section = OTHER;
    QuiPadDevice *device = nullptr;
    char buf[256];
    while (std::fgets(buf, sizeof buf, f)) {
        char *line = trim(buf);
        // This runs before comments are skipped and in whatever section the line stands, so it
        // tests just how the trimmed line begins.
        if (format->markers)
            for (const char *const *m = format->markers; *m; ++m)
                if (std::strncmp(line, *m, std::strlen(*m)) == 0)
                    *marked = true;
        if (!*line || *line == '#' || *line == ';')
            continue;
        if (*line == '[') {
            char name[96];
            copy_cut(name, sizeof name, line + 1);
            if (char *close = std::strchr(name, ']'))
                *close = '\0';
            // SDL writes GUIDs in lower-case hex and records are compared exactly, so lowering
            // lets a section typed in capitals find the right device.
            lower(name);
            section = OTHER;
            device = nullptr;
            if (std::strcmp(name, "mapping") == 0) {
                section = MAPPING;
            } else if (std::strcmp(name, "gamepads") == 0) {
                // Reached for "[gamepads]", whose keys are GUIDs; an entry there can create a
                // device that has no mapping section of its own.
                section = GAMEPADS;
            } else if (std::strncmp(name, "mapping.", 8) == 0 && name[8]) {
                // A header with nothing after the dot is not taken as a device and its lines are
                // skipped. When the slots are full the device is null, which makes the lines below
                // it skipped too.
                section = DEVICE;
                device = device_of(store, name + 8);
            }
            continue;
        }
        char *eq = std::strchr(line, '=');
        if (!eq)
            continue;
        *eq = '\0';
        char *key = trim(line);
        char *value = trim(eq + 1);
        if (section == MAPPING) {
            set_line(format, store->default_map, key, value);
        } else if (section == DEVICE && device) {
            lower(key);
            if (std::strcmp(key, "deadzone") == 0) {
                // Text that is not a number reads as 0, and the result is held to 0-100: 250
                // becomes 100 and -5 becomes 0.
                int dz = std::atoi(value);
                device->deadzone = dz < 0 ? 0 : dz > 100 ? 100 : dz;
            } else if (std::strcmp(key, "name_custom") == 0) {
                device->name_custom = std::atoi(value) != 0 ? 1 : 0;
            } else if (std::strcmp(key, "name") == 0) {
                // A name line fills in just a missing name. Entries in [gamepads] overwrite
                // without asking, so that section wins whichever of the two comes first.
                if (!device->name[0])
                    copy_cut(device->name, sizeof device->name, value);
            } else {
                set_line(format, device->map, key, value);
            }
        } else if (section == GAMEPADS) {
            lower(key);
            if (QuiPadDevice *d = *key ? device_of(store, key) : nullptr)
                copy_cut(d->name, sizeof d->name, value);
        }
    }
    std::fclose(f);
    return true;
}

// Repairs a direction that doubles another one. With up and down both on "dpdown", down holds its
// own default, so up goes back to "dpup". A plain swap, up on "dpdown" and down on "dpup", is left
// alone because neither source is shared.
bool fix_dpad_map(const QuiPadFormat *format, char (*map)[48])
{
    bool changed = false;
    const int end = format->dpad_first + format->dpad_count < used_inputs(format) ? format->dpad_first + format->dpad_count
                                                                             : used_inputs(format);
    for (int i = format->dpad_first; i < end; ++i) {
        const char *own = format->default_sources[i];
        // An unbound direction is the user's choice and one on its own default needs no repair.
        if (!map[i][0] || std::strcmp(map[i], own) == 0)
            continue;
        for (int j = format->dpad_first; j < end; ++j) {
            if (j == i)
                continue;
            const char *other = format->default_sources[j];
            if (std::strcmp(map[j], other) == 0 && std::strcmp(map[i], other) == 0) {
                copy_cut(map[i], sizeof map[i], own);
                changed = true;
                break;
            }
        }
    }
    return changed;
}

// Tells the writer which sections it is about to replace. The closing bracket or the dot is part
// of the comparison, so a section such as [mapping2] is not mistaken for the store's own and is
// kept.
bool header_of_store(const std::string &line)
{
    size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
        ++i;
    if (i >= line.size() || line[i] != '[')
        return false;
    std::string rest = line.substr(i + 1);
    for (char &c : rest)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return rest.compare(0, 8, "mapping]") == 0 || rest.compare(0, 8, "mapping.") == 0 ||
           rest.compare(0, 9, "gamepads]") == 0;
}

bool is_header(const std::string &line)
{
    size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
        ++i;
    return i < line.size() && line[i] == '[';
}

// Pads names to the given width so the equals signs line up; a name longer than the width is
// written whole. "none" for an empty entry is what set_line turns back into empty text.
void map_lines(std::string &out, const QuiPadFormat *format, const char (*map)[48], int width)
{
    char line[160];
    for (int i = 0; i < used_inputs(format); ++i) {
        std::snprintf(line, sizeof line, "%-*s = %s\n", width, format->input_names[i], map[i][0] ? map[i] : "none");
        out += line;
    }
}

QuiPadStore *open_store(const QuiPadFormat *format, const char *path)
{
    QuiPadStore *store = qui_padstore_open(format, path);
    return store;
}

} // namespace

const QuiPadFormat qui_pad_format_psx = {kPsxInputs, kPsxSources, 24, 4, 10, 9, kPsxHeader, kPsxMarkers, 0};
// The d-pad starts at index 4 here, after a, b, z and start, whereas the other two formats have it
// at the front; fix_dpad_map depends on that position.
const QuiPadFormat qui_pad_format_n64 = {kN64Inputs, kN64Sources, 18, 4, 15, 0, kN64Header, nullptr, 4};
const QuiPadFormat qui_pad_format_gba = {kGbaInputs, kGbaSources, 20, 4, 20, 0, nullptr, nullptr, 0};

// Formats are told apart by address and not by content, so callers must pass the same object each
// time to reach the same store. The first request for a format takes a free slot and zeroes it,
// which also leaves it marked as not loaded.
QuiPadStore *qui_padstore_for_format(const QuiPadFormat *format)
{
    if (!format)
        return nullptr;
    for (QuiPadStore &s : stores)
        if (s.format == format)
            return &s;
    for (QuiPadStore &s : stores)
        if (!s.format) {
            std::memset(&s, 0, sizeof s);
            s.format = format;
            return &s;
        }
    std::fprintf(stderr, "[pad_binds] no free store for format %p \xE2\x80\x94 raise QUI_PAD_MAX_STORES\n",
                 static_cast<const void *>(format));
    return nullptr;
}

// Reads the present file again to collect the lines that are not the store's, then puts the
// store's sections after them and replaces the file. It works on the record it is given and does
// not open the store, so qui_padstore_open can call it before the loaded flag is set.
bool qui_padstore_write(QuiPadStore *store)
{
    if (!store || !store->format)
        return false;
    const QuiPadFormat *format = store->format;
    int width = format->key_width;
    // With no width given, the longest input name decides, but at least 11, which is the length of
    // "name_custom".
    if (width <= 0) {
        width = 11;
        for (int i = 0; i < used_inputs(format); ++i)
            width = std::max(width, int(std::strlen(format->input_names[i])));
    }
    std::vector<std::string> kept;
    if (FILE *f = plat_open_regular_file(store->path, QUI_TEXT_FILE_MAX, nullptr, nullptr, 0)) {
        std::string text;
        char chunk[4096];
        size_t got;
        while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0)
            text.append(chunk, got);
        std::fclose(f);
        bool dropping = false;
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            // Line endings are normalised here: a trailing carriage return is cut, and the output
            // uses plain newlines.
            std::string line = text.substr(start, end - start);
            start = end + 1;
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            // Blank lines are dropped, or the ones written after each section below would pile up
            // with every save.
            if (line.empty())
                continue;
            // The decision holds until the next header, so comments and unknown keys inside a
            // store section go with it, while lines ahead of the first header are kept.
            if (is_header(line))
                dropping = header_of_store(line);
            if (!dropping)
                kept.push_back(line);
        }
    }
    std::string out;
    for (const std::string &l : kept)
        out += l + "\n";
    // The header belongs to a fresh file; adding it when lines were kept would repeat its text at
    // every write.
    if (kept.empty() && format->header)
        out += format->header;
    // The [gamepads] section is left out when no device has a name. Devices without one still get
    // their own mapping section below.
    bool named = false;
    for (const QuiPadDevice &d : store->devices)
        named = named || (d.in_use && d.name[0]);
    char line[160];
    if (named) {
        out += "[gamepads]\n";
        for (const QuiPadDevice &d : store->devices)
            if (d.in_use && d.name[0]) {
                std::snprintf(line, sizeof line, "%s = %s\n", d.guid, d.name);
                out += line;
            }
        out += "\n";
    }
    out += "[mapping]\n";
    map_lines(out, format, store->default_map, width);
    out += "\n";
    for (const QuiPadDevice &d : store->devices) {
        if (!d.in_use)
            continue;
        out += "[mapping." + std::string(d.guid) + "]\n";
        std::snprintf(line, sizeof line, "%-*s = %d\n", width, "deadzone", d.deadzone);
        out += line;
        std::snprintf(line, sizeof line, "%-*s = %d\n", width, "name_custom", d.name_custom ? 1 : 0);
        out += line;
        map_lines(out, format, d.map, width);
        out += "\n";
    }
    return qui_bind_write_text(store->path, out);
}

// Returns the loaded store when the path is missing or unchanged; a different path makes the same
// slot read the other file. After reading, the maps are repaired, and the file is written back if
// it could not be opened, was repaired or lacks the marker lines.
QuiPadStore *qui_padstore_open(const QuiPadFormat *format, const char *path)
{
    QuiPadStore *store = qui_padstore_for_format(format);
    if (!store)
        return nullptr;
    // A call without a path reuses whatever is loaded.
    if (store->loaded && (!path || !*path || std::strcmp(path, store->path) == 0))
        return store;
    copy_cut(store->path, sizeof store->path, path && *path ? path : "input.ini");
    bool marked = false;
    const bool exists = read_store(store, &marked);
    bool repaired = fix_dpad_map(format, store->default_map);
    // The repair call stands on the left of the or on purpose: the other way round, one repaired
    // map would stop the remaining devices from being checked.
    for (QuiPadDevice &d : store->devices)
        if (d.in_use)
            repaired = fix_dpad_map(format, d.map) || repaired;
    if (!exists || repaired || (format->markers && !marked))
        qui_padstore_write(store);
    store->loaded = 1;
    return store;
}

// Clearing the flag makes the open read the file again even for the same path.
QuiPadStore *qui_padstore_reload(const QuiPadFormat *format, const char *path)
{
    QuiPadStore *store = qui_padstore_for_format(format);
    if (!store)
        return nullptr;
    char remembered[1024];
    // Kept so that a call without a path rereads the file in use; qui_padstore_open itself would
    // fall back to input.ini once the store counts as not loaded.
    copy_cut(remembered, sizeof remembered, store->path);
    store->loaded = 0;
    return qui_padstore_open(format, path && *path ? path : (remembered[0] ? remembered : nullptr));
}

// A pad without a record gets the format's default. With no store to be had the default is still
// returned, or 0 when there is no format either.
int qui_padstore_deadzone(const QuiPadFormat *format, const char *path, const char *guid)
{
    QuiPadStore *store = open_store(format, path);
    if (!store)
        return format ? format->default_deadzone : 0;
    if (QuiPadDevice *d = find_device(store, guid))
        return d->deadzone < 0 ? 0 : d->deadzone > 100 ? 100 : d->deadzone;
    return format->default_deadzone;
}

int qui_padstore_device_count(const QuiPadFormat *format, const char *path)
{
    QuiPadStore *store = open_store(format, path);
    int n = 0;
    if (store)
        for (const QuiPadDevice &d : store->devices)
            n += d.in_use ? 1 : 0;
    return n;
}

// Counts used slots, so n runs without gaps from 0 to the device count less one. With slots 0, 1
// and 3 in use, n = 2 passes two of them, skips the free one and ends at slot 3. Forgetting a
// device shifts the numbers after it.
int qui_padstore_device_at(const QuiPadFormat *format, const char *path, int n, char *guid, size_t guid_size, char *name,
                           size_t name_size)
{
    QuiPadStore *store = open_store(format, path);
    if (!store || n < 0)
        return 0;
    for (const QuiPadDevice &d : store->devices) {
        if (!d.in_use || n-- > 0)
            continue;
        copy_cut(guid, guid_size, d.guid);
        // A missing or placeholder name is replaced in the answer by one made from the GUID's last
        // eight characters; the record itself stays as it is.
        if (d.name[0] && std::strcmp(d.name, "Gamepad") != 0) {
            copy_cut(name, name_size, d.name);
        } else {
            const size_t len = std::strlen(d.guid);
            char text[64];
            if (len < 8)
                std::snprintf(text, sizeof text, "Controller");
            else
                std::snprintf(text, sizeof text, "Controller \xE2\x80\xA6%s", d.guid + len - 8);
            copy_cut(name, name_size, text);
        }
        return 1;
    }
    return 0;
}

void qui_padstore_device_name(const QuiPadFormat *format, const char *path, const char *guid, char *out, size_t size)
{
    // Emptied first, so a caller sees empty text for an unknown device and not what its buffer
    // held before.
    copy_cut(out, size, "");
    QuiPadDevice *d = find_device(open_store(format, path), guid);
    if (d)
        copy_cut(out, size, d->name);
}

int qui_padstore_name_is_custom(const QuiPadFormat *format, const char *path, const char *guid)
{
    QuiPadDevice *d = find_device(open_store(format, path), guid);
    return d && d->name_custom ? 1 : 0;
}

// A pad without a record shows the default mapping, which is also what its record would start
// from. An unbound input and an index out of range both read "(unbound)".
void qui_padstore_binding_text(const QuiPadFormat *format, const char *path, const char *guid, int input, char *out,
                               size_t size)
{
    QuiPadStore *store = open_store(format, path);
    if (!store || input < 0 || input >= used_inputs(format)) {
        copy_cut(out, size, "(unbound)");
        return;
    }
    QuiPadDevice *d = find_device(store, guid);
    const char *text = d ? d->map[input] : store->default_map[input];
    copy_cut(out, size, text[0] ? text : "(unbound)");
}

// Records what was learned about a pad without undoing the user's choices: a custom name stays
// unless it is blank, the placeholder "Gamepad" is ignored, and a negative deadzone keeps the
// stored one. The file is rewritten even if nothing changed, so callers should have something to
// report.
void qui_padstore_note_device(const QuiPadFormat *format, const char *path, const char *guid, const char *name,
                              int deadzone)
{
    QuiPadStore *store = open_store(format, path);
    if (!store || !guid || !*guid)
        return;
    QuiPadDevice *d = device_of(store, guid);
    if (!d)
        return;
    if (name && *name && std::strcmp(name, "Gamepad") != 0 && (!d->name_custom || !d->name[0]))
        copy_cut(d->name, sizeof d->name, name);
    if (deadzone >= 0)
        d->deadzone = deadzone > 100 ? 100 : deadzone;
    qui_padstore_write(store);
}

// The custom mark is what later stops qui_padstore_note_device from replacing this name with the
// one the pad reports.
void qui_padstore_rename_device(const QuiPadFormat *format, const char *path, const char *guid, const char *name)
{
    if (!guid || !*guid || !name || !*name)
        return;
    QuiPadStore *store = open_store(format, path);
    QuiPadDevice *d = store ? device_of(store, guid) : nullptr;
    if (!d)
        return;
    copy_cut(d->name, sizeof d->name, name);
    d->name_custom = 1;
    qui_padstore_write(store);
}

// Sets the values outright, custom mark included. A null name keeps the stored one, but a negative
// deadzone means the format's default here, not "leave as it is" as in qui_padstore_note_device.
void qui_padstore_set_device(const QuiPadFormat *format, const char *path, const char *guid, const char *name, int custom,
                             int deadzone)
{
    if (!guid || !*guid)
        return;
    QuiPadStore *store = open_store(format, path);
    QuiPadDevice *d = store ? device_of(store, guid) : nullptr;
    if (!d)
        return;
    if (name)
        copy_cut(d->name, sizeof d->name, name);
    d->name_custom = custom ? 1 : 0;
    if (deadzone < 0)
        deadzone = format->default_deadzone < 0 ? 0 : format->default_deadzone;
    d->deadzone = deadzone > 100 ? 100 : deadzone;
    qui_padstore_write(store);
}

// Goes back to the format's built-in sources and not to the [mapping] section of the file. Name,
// custom mark and deadzone stay, and an unknown GUID gets a record.
void qui_padstore_reset_device(const QuiPadFormat *format, const char *path, const char *guid)
{
    if (!guid || !*guid)
        return;
    QuiPadStore *store = open_store(format, path);
    QuiPadDevice *d = store ? device_of(store, guid) : nullptr;
    if (!d)
        return;
    for (int i = 0; i < QUI_PAD_MAX_INPUTS; ++i)
        copy_cut(d->map[i], sizeof d->map[i], i < used_inputs(format) ? format->default_sources[i] : "");
    qui_padstore_write(store);
}

// Zeroing the record frees its slot for another pad. The writer rebuilds the device sections from
// used slots, so the pad's lines disappear from the file as well; an unknown GUID causes no write.
void qui_padstore_forget(const QuiPadFormat *format, const char *path, const char *guid)
{
    if (!guid || !*guid)
        return;
    QuiPadStore *store = open_store(format, path);
    QuiPadDevice *d = find_device(store, guid);
    if (!d)
        return;
    std::memset(d, 0, sizeof *d);
    qui_padstore_write(store);
}

// Replaces one input's source by SDL's name for the button (kind 1) or axis (kind 2). The left
// stick's horizontal axis with direction -1 gives "leftx-", and zero or a positive direction gives
// "leftx+". Any other kind leaves the text empty, which unbinds the input.
void qui_padstore_set_binding(const QuiPadFormat *format, const char *path, const char *guid, int input, int kind,
                              int number, int direction)
{
    if (!guid || !*guid || !format || input < 0 || input >= used_inputs(format))
        return;
    QuiPadStore *store = open_store(format, path);
    QuiPadDevice *d = store ? device_of(store, guid) : nullptr;
    if (!d)
        return;
    char text[48] = "";
    if (kind == 1) {
        const char *name = SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(number));
        copy_cut(text, sizeof text, name ? name : "");
    } else if (kind == 2) {
        const char *name = SDL_GameControllerGetStringForAxis(static_cast<SDL_GameControllerAxis>(number));
        std::snprintf(text, sizeof text, "%s%c", name && *name ? name : "axis", direction < 0 ? '-' : '+');
    }
    copy_cut(d->map[input], sizeof d->map[input], text);
    qui_padstore_write(store);
}

// Puts name into the folder of base: "cfg/game.ini" and "input.ini" give "cfg/input.ini". A base
// that is null or has no separator gives the bare name. The output is cleared before base is read,
// so it must not be the same buffer as either input.
void qui_path_beside(const char *base, const char *name, char *out, size_t size)
{
    if (!out || size == 0)
        return;
    out[0] = '\0';
    if (!name || !*name)
        return;
    const char *slash = base ? std::strrchr(base, '/') : nullptr;
    const char *back = base ? std::strrchr(base, '\\') : nullptr;
    // Both kinds of separator may occur in one path, and the later one marks the end of the
    // folder.
    const char *sep = slash > back ? slash : back;
    if (!sep) {
        copy_cut(out, size, name);
        return;
    }
    std::string text(base, size_t(sep - base + 1));
    text += name;
    copy_cut(out, size, text.c_str());
}
