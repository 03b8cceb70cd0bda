// Host configuration import and export. One table of rows maps the host's INI keys
// to fields of the settings block with a value kind, a range and a condition; both
// directions walk it, and a row applies only when the host offers what it stores.
#include "launcher/services/host_config.h"

#include "launcher/input/input.h"
#include "launcher/launcher.h"
#include "platform/files.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace {

// Import reads the INI file line by line, finds the table row with the same section and key,
// converts the value by the row's kind and stores it at the row's byte offset in the settings
// block. Export walks the same table the other way, compares the live block with a snapshot and
// writes only rows whose value changed, so untouched keys keep their text in the file. Both ask
// applies() before using a row and check values against the row's limits. The snapshot must
// therefore hold the settings as they stood before the user's edits, or changes go unnoticed.
enum Kind { K_NUMBER, K_BOOL, K_TEXT, K_OUTPUT, K_VSYNC, K_ASPECT, K_VIEW_MODE, K_RESOLUTION };

// A row's condition: always, Wii only, or a config flag that must be set.
enum Cond {
    C_ALWAYS,
    C_WII,
    C_HOST_SHORTCUTS,
    C_SHORTCUT_COUNT,
    C_CUSTOM_SHADER,
    C_DISPLAY_ASPECT,
    C_ASPECT_COUNT,
    C_RESOLUTION_LIST,
    C_FRAME_BLEND,
    C_VSYNC,
    C_RENDERER,
    C_MSU1,
    C_RUN_AHEAD,
    C_REWIND,
};

// Fields are reached by raw byte offset, so offset and size must describe the real member exactly:
// nothing checks them against its type. Rows that are not K_TEXT are read and written as four-byte
// integers; min and max have no meaning for text.
struct Row {
    std::string section;
    std::string key;
    size_t offset; // of the field in QuiGameSettings
    size_t size;   // text capacity, 4 for numbers
    Cond cond;
    Kind kind;
    int min, max;
};

#define FIELD(f) offsetof(QuiGameSettings, f)

// Built once on the first call and constant from then on, so references to its rows stay valid for
// the whole run.
const std::vector<Row> &rows()
{
    static const std::vector<Row> table = [] {
        std::vector<Row> t;
        auto num = [&](const std::string &s, const std::string &k, size_t off, Cond c, Kind kind, int lo, int hi) {
            t.push_back({s, k, off, 4, c, kind, lo, hi});
        };
        auto text = [&](const std::string &s, const std::string &k, size_t off, size_t size, Cond c) {
            t.push_back({s, k, off, size, c, K_TEXT, 0, 0});
        };
        // Player and button form one flat index with 24 codes per player: section BindingsP2, key
        // Key3 is p = 1, b = 3, which lands 4 * 27 = 108 bytes into key_codes.
        for (int p = 0; p < 8; ++p) {
            const std::string sec = "BindingsP" + std::to_string(p + 1);
            for (int b = 0; b < 24; ++b) {
                num(sec, "Key" + std::to_string(b), FIELD(key_codes) + sizeof(int32_t) * (p * 24 + b),
                    C_HOST_SHORTCUTS, K_NUMBER, 0, 517);
                num(sec, "Pad" + std::to_string(b), FIELD(pad_codes) + sizeof(int32_t) * (p * 24 + b),
                    C_HOST_SHORTCUTS, K_NUMBER, 0, INT_MAX);
            }
        }
        for (int i = 0; i < 2; ++i) {
            num("HostShortcuts", "Key" + std::to_string(i), FIELD(shortcut_keys) + sizeof(int32_t) * i,
                C_SHORTCUT_COUNT, K_NUMBER, 0, 517);
            num("HostShortcuts", "Pad" + std::to_string(i), FIELD(shortcut_pads) + sizeof(int32_t) * i,
                C_SHORTCUT_COUNT, K_NUMBER, 0, INT_MAX);
        }
        num("Graphics", "WindowScale", FIELD(window_scale), C_ALWAYS, K_NUMBER, 1, 8);
        num("Graphics", "Fullscreen", FIELD(fullscreen), C_ALWAYS, K_NUMBER, 0, 2);
        num("Graphics", "IgnoreAspectRatio", FIELD(ignore_aspect_ratio), C_ALWAYS, K_BOOL, 0, 1);
        num("Graphics", "LinearFiltering", FIELD(linear_filter), C_ALWAYS, K_BOOL, 0, 1);
        num("Graphics", "OutputMethod", FIELD(output_method), C_ALWAYS, K_OUTPUT, 0, 2);
        text("Graphics", "Shader", FIELD(custom_shader), 512, C_CUSTOM_SHADER);
        // DisplayAspect and ViewMode share the field aspect_index. applies() makes them exclusive,
        // since ViewMode needs display_aspect_mode to be zero and DisplayAspect needs it set, so
        // the two keys cannot overwrite each other.
        num("Graphics", "DisplayAspect", FIELD(aspect_index), C_DISPLAY_ASPECT, K_ASPECT, 0, 2);
        num("Graphics", "ViewMode", FIELD(aspect_index), C_ASPECT_COUNT, K_VIEW_MODE, 0, 0);
        // The range is left fully open because valid values are those in the host's own list,
        // which is_resolution() checks in both directions.
        num("Graphics", "InternalResolution", FIELD(internal_resolution), C_RESOLUTION_LIST, K_RESOLUTION, INT_MIN,
            INT_MAX);
        num("Graphics", "FrameBlend", FIELD(frame_blend), C_FRAME_BLEND, K_BOOL, 0, 1);
        num("Graphics", "VSync", FIELD(vsync_mode), C_VSYNC, K_VSYNC, 1, 3);
        text("Graphics", "Renderer", FIELD(renderer_id), 64, C_RENDERER);
        num("Sound", "EnableAudio", FIELD(sound_enabled), C_ALWAYS, K_BOOL, 0, 1);
        num("Sound", "AudioFreq", FIELD(sample_rate), C_ALWAYS, K_NUMBER, 8000, 96000);
        num("Sound", "Volume", FIELD(volume), C_ALWAYS, K_NUMBER, 0, 100);
        num("Sound", "Msu1Enabled", FIELD(msu1_enabled), C_MSU1, K_BOOL, 0, 1);
        text("Sound", "Msu1Dir", FIELD(msu1_path), 512, C_MSU1);
        num("General", "SkipLauncher", FIELD(skip_launcher), C_ALWAYS, K_BOOL, 0, 1);
        num("General", "RunAhead", FIELD(run_ahead), C_RUN_AHEAD, K_NUMBER, 0, 4);
        num("Rewind", "Enabled", FIELD(rewind_enabled), C_REWIND, K_BOOL, 0, 1);
        num("Rewind", "Depth", FIELD(rewind_depth), C_REWIND, K_NUMBER, 1, 600);
        num("Rewind", "Interval", FIELD(rewind_interval), C_REWIND, K_NUMBER, 1, 60);
        num("Controller", "SourceP1", FIELD(player_source), C_ALWAYS, K_NUMBER, 0, 2);
        num("Controller", "SourceP2", FIELD(player_source) + sizeof(int32_t), C_ALWAYS, K_NUMBER, 0, 2);
        num("GamepadMap", "Deadzone", FIELD(pad_deadzone), C_ALWAYS, K_NUMBER, 0, 100);
        num("GamepadMap", "DeadzoneP2", FIELD(pad_deadzone) + sizeof(int32_t), C_ALWAYS, K_NUMBER, 0, 100);
        // Text arrays are stepped by their capacity: 40 bytes per player here, 65 and 64 for the
        // identity and name rows below. Those strides must follow the array sizes in
        // QuiGameSettings.
        text("Controller", "GuidP1", FIELD(pad_guid), 40, C_ALWAYS);
        text("Controller", "GuidP2", FIELD(pad_guid) + 40, 40, C_ALWAYS);
        // Players 1 and 2 have unconditional rows above; players 3 to 8 exist only for the Wii
        // host.
        for (int p = 2; p < 8; ++p) {
            const std::string n = std::to_string(p + 1);
            num("Controller", "SourceP" + n, FIELD(player_source) + sizeof(int32_t) * p, C_WII, K_NUMBER, 0, 2);
            num("GamepadMap", "DeadzoneP" + n, FIELD(pad_deadzone) + sizeof(int32_t) * p, C_WII, K_NUMBER, 0, 100);
            text("Controller", "GuidP" + n, FIELD(pad_guid) + 40 * p, 40, C_WII);
        }
        for (int p = 0; p < 8; ++p) {
            const std::string n = std::to_string(p + 1);
            text("Controller", "IdentityP" + n, FIELD(pad_stable_id) + 65 * p, 65, C_WII);
            text("Controller", "NameP" + n, FIELD(pad_name) + 64 * p, 64, C_WII);
        }
        return t;
    }();
    return table;
}

#undef FIELD

bool is_wii(const QuiLaunchConfig *c) { return c->system_name && strcasecmp(c->system_name, "NINTENDO WII") == 0; }

bool has_resolution_list(const QuiLaunchConfig *c)
{
    return c->has_resolution_list && c->resolution_labels && c->resolution_values && c->resolution_count > 0;
}

bool flag(const QuiLaunchConfig *c, Cond cond)
{
    switch (cond) {
    case C_ALWAYS: return true;
    case C_WII: return is_wii(c);
    case C_HOST_SHORTCUTS: return c->host_shortcuts != 0;
    case C_SHORTCUT_COUNT: return c->shortcut_count != 0;
    case C_CUSTOM_SHADER: return c->has_custom_shader != 0;
    case C_DISPLAY_ASPECT: return c->display_aspect_mode != 0;
    case C_ASPECT_COUNT: return c->aspect_count != 0;
    case C_RESOLUTION_LIST: return has_resolution_list(c);
    case C_FRAME_BLEND: return c->has_frame_blend != 0;
    case C_VSYNC: return c->has_vsync != 0;
    case C_RENDERER: return c->has_renderer_choice != 0;
    case C_MSU1: return c->has_msu1 != 0;
    case C_RUN_AHEAD: return c->has_run_ahead != 0;
    case C_REWIND: return c->has_rewind != 0;
    }
    return false;
}

// Decides whether a row counts for this host. Most rows need just their flag, but the shortcut
// rows and ViewMode need the Wii host as well as their flag.
bool applies(const Row &r, const QuiLaunchConfig *c)
{
    if (r.cond == C_WII)
        return is_wii(c);
    if (r.section == "HostShortcuts" || r.kind == K_VIEW_MODE) {
        if (!is_wii(c) || !flag(c, r.cond))
            return false;
        if (r.kind == K_VIEW_MODE)
            return !c->display_aspect_mode && c->aspect_count > 0;
        return true;
    }
    if (r.kind == K_RESOLUTION)
        return has_resolution_list(c);
    return flag(c, r.cond);
}

// The view mode's upper limit depends on the host, so the 0 in its table row is replaced: an
// aspect_count of 3 allows 0 to 2.
int max_of(const Row &r, const QuiLaunchConfig *c) { return r.kind == K_VIEW_MODE ? c->aspect_count - 1 : r.max; }

bool is_resolution(const QuiLaunchConfig *c, int v)
{
    for (int i = 0; i < c->resolution_count; ++i)
        if (c->resolution_values[i] == v)
            return true;
    return false;
}

// A whole decimal number that fits an int.
bool parse_int(const char *text, int *out)
{
    if (!*text)
        return false;
    errno = 0;
    char *end = nullptr;
    const long v = strtol(text, &end, 10);
    if (errno || end == text || *end || v < INT_MIN || v > INT_MAX)
        return false;
    *out = static_cast<int>(v);
    return true;
}

// Turns the file's text into the field's number and writes *out only on success, so an unknown
// word or an out-of-range number leaves the setting as it was.
bool read_value(const Row &r, const QuiLaunchConfig *c, const char *v, int *out)
{
    int n = 0;
    switch (r.kind) {
    case K_BOOL:
        if (strcasecmp(v, "true") == 0) {
            *out = 1;
            return true;
        }
        if (strcasecmp(v, "false") == 0) {
            *out = 0;
            return true;
        }
        // A boolean may also be written as a number; the row's range of 0 to 1 then rejects
        // anything else, such as "2".
        [[fallthrough]];
    case K_NUMBER:
        if (!parse_int(v, &n) || n < r.min || n > r.max)
            return false;
        *out = n;
        return true;
    case K_OUTPUT:
        if (strcasecmp(v, "SDL") == 0)
            n = 0;
        else if (strcasecmp(v, "SDL-Software") == 0)
            n = 1;
        else if (strcasecmp(v, "OpenGL") == 0)
            n = 2;
        else
            return false;
        *out = n;
        return true;
    // The file's numbers are not the field's: "1" is stored as 1, "0" as 2 and "adaptive" as 3.
    // The field's 0 has no spelling here, and the row's minimum of 1 keeps export from writing it.
    case K_VSYNC:
        if (strcasecmp(v, "adaptive") == 0)
            n = 3;
        else if (strcmp(v, "0") == 0 || strcasecmp(v, "false") == 0)
            n = 2;
        else if (strcmp(v, "1") == 0 || strcasecmp(v, "true") == 0)
            n = 1;
        else
            return false;
        *out = n;
        return true;
    case K_ASPECT:
        if (strcmp(v, "4:3") == 0 || strcasecmp(v, "CRT") == 0 || strcmp(v, "0") == 0)
            n = 0;
        else if (strcmp(v, "8:7") == 0 || strcasecmp(v, "SquarePixels") == 0 || strcmp(v, "1") == 0)
            n = 1;
        else if (strcmp(v, "1:1") == 0 || strcasecmp(v, "SquareFrame") == 0 || strcmp(v, "2") == 0)
            n = 2;
        else
            return false;
        *out = n;
        return true;
    case K_VIEW_MODE:
        if (!parse_int(v, &n) || n < r.min || n > max_of(r, c))
            return false;
        *out = n;
        return true;
    case K_RESOLUTION:
        if (!parse_int(v, &n) || !is_resolution(c, n))
            return false;
        *out = n;
        return true;
    // Text never passes through here; import copies it directly into the field.
    case K_TEXT:
        break;
    }
    return false;
}

// The reverse of read_value(), giving one spelling where several are read. The last choice of each
// chain also catches unexpected numbers, so export checks the range before calling it.
std::string write_value(const Row &r, int v)
{
    switch (r.kind) {
    case K_OUTPUT: return v == 0 ? "SDL" : v == 1 ? "SDL-Software" : "OpenGL";
    case K_VSYNC: return v == 2 ? "0" : v == 3 ? "adaptive" : "1";
    case K_ASPECT: return v == 0 ? "4:3" : v == 1 ? "8:7" : "1:1";
    default: return std::to_string(v);
    }
}

const char *file_of(const QuiLaunchConfig *c)
{
    // The fallback is a relative name, so it is looked up in the current working directory.
    return c->host_config_path && c->host_config_path[0] ? c->host_config_path : "config.ini";
}

char *field(QuiGameSettings *s, const Row &r) { return reinterpret_cast<char *>(s) + r.offset; }
const char *field(const QuiGameSettings *s, const Row &r) { return reinterpret_cast<const char *>(s) + r.offset; }

// Copies the bytes instead of casting the pointer, which keeps the read valid whatever the
// alignment of the computed address.
int number_at(const QuiGameSettings *s, const Row &r)
{
    int v;
    memcpy(&v, field(s, r), sizeof v);
    return v;
}

} // namespace

// Despite its name this accepts the Wii host too; it is the gate for both import and export. A
// null config or system name gives false.
bool qui_config_is_snes(const QuiLaunchConfig *config)
{
    const char *name = config ? config->system_name : nullptr;
    return name && (strcasecmp(name, "SUPER NINTENDO") == 0 || strcasecmp(name, "NINTENDO WII") == 0);
}

// Counts all rows, including those that do not apply to the current host.
size_t qui_host_config_row_count() { return rows().size(); }

void qui_host_config_import(QuiGameSettings *settings, const QuiLaunchConfig *config)
{
    if (!settings || !qui_config_is_snes(config))
        return;
    // If no file can be opened, the settings keep the values they came in with.
    FILE *f = plat_open_regular_file(file_of(config), QUI_TEXT_FILE_MAX, nullptr, nullptr, 0);
    if (!f)
        return;
    char section[64] = "";
    char line[2048];
    while (fgets(line, sizeof line, f)) {
        const size_t len = strlen(line);
        // A full buffer without a newline is either a longer line or a last line that just fits.
        // Reading one more character tells them apart: at end of file the line is still used,
        // otherwise the rest is consumed so that its tail is not parsed as a new line.
        if (len == sizeof line - 1 && line[len - 1] != '\n') {
            int ch = fgetc(f);
            if (ch != EOF) {
                // Too long for a settings line: skipped whole.
                while (ch != EOF && ch != '\n')
                    ch = fgetc(f);
                continue;
            }
        }
        char *t = qui_str_trim(line);
        if (!*t || *t == '#' || *t == ';')
            continue;
        if (*t == '[') {
            char *close = strchr(t, ']');
            if (!close) {
                // A header without a closing bracket clears the section, so the keys below it are
                // ignored instead of being credited to the previous section.
                section[0] = '\0';
                continue;
            }
            *close = '\0';
            snprintf(section, sizeof section, "%s", qui_str_trim(t + 1));
            continue;
        }
        // Only the first equals sign splits the line, so a value such as a path may contain more
        // of them. Keys before any section header are dropped.
        char *eq = strchr(t, '=');
        if (!eq || !section[0])
            continue;
        *eq = '\0';
        const char *key = qui_str_trim(t);
        char *value = qui_str_trim(eq + 1);
        for (const Row &r : rows()) {
            if (!qui_str_iequal(r.section.c_str(), section) || !qui_str_iequal(r.key.c_str(), key) ||
                !applies(r, config))
                continue;
            if (r.kind == K_TEXT) {
                // Text that does not fit with its terminator is ignored, not cut, since a
                // shortened path or id would name something else. An empty value does clear the
                // field.
                if (strlen(value) < r.size)
                    memcpy(field(settings, r), value, strlen(value) + 1);
                break;
            }
            // Trailing comments are cut for non-text values only: "3 ; note" becomes "3", while
            // text returned to the block above keeps # and ; because a path may contain them.
            value[strcspn(value, "#;")] = '\0';
            value = qui_str_trim(value);
            int n;
            if (read_value(r, config, value, &n))
                memcpy(field(settings, r), &n, sizeof n);
            // The first matching row ends the search even if its value was refused. When a key
            // appears twice in the file, the later valid line wins.
            break;
        }
    }
    fclose(f);
}

void qui_host_config_export(const QuiGameSettings *live, const QuiGameSettings *snapshot,
                            const QuiLaunchConfig *config)
{
    if (!live || !snapshot || !qui_config_is_snes(config))
        return;
    const char *path = file_of(config);
    for (const Row &r : rows()) {
        if (!applies(r, config))
            continue;
        if (r.kind == K_TEXT) {
            const char *a = field(live, r), *b = field(snapshot, r);
            // Both texts must end within their capacity before strcmp may read them. A line break
            // in the value is refused because it would split the INI line and could add keys of
            // its own.
            if (!memchr(a, '\0', r.size) || !memchr(b, '\0', r.size) || strcmp(a, b) == 0 || strpbrk(a, "\r\n"))
                continue;
            qui_ini_set(path, r.section.c_str(), r.key.c_str(), a);
            continue;
        }
        const int v = number_at(live, r);
        // A live value outside the row's range is not written, so the file keeps its earlier
        // entry.
        if (v == number_at(snapshot, r) || v < r.min || v > max_of(r, config))
            continue;
        if (r.kind == K_RESOLUTION && !is_resolution(config, v))
            continue;
        qui_ini_set(path, r.section.c_str(), r.key.c_str(), write_value(r, v).c_str());
    }
    // These two switches are derived from the source of players 1 and 2 and have no table row, so
    // import never reads them. Source 2 writes "true", any other source "false", and only when the
    // source changed.
    for (int p = 0; p < 2; ++p) {
        if (live->player_source[p] == snapshot->player_source[p])
            continue;
        qui_ini_set(path, "GamepadMap", p == 0 ? "EnableGamepad1" : "EnableGamepad2",
                    live->player_source[p] == 2 ? "true" : "false");
    }
}

// The end is cut in place but the start is only skipped, so callers must go on with the returned
// pointer: "  ab \n" yields a pointer to "ab" inside the same buffer. The casts matter because
// isspace is undefined for negative char values.
char *qui_str_trim(char *text)
{
    if (!text)
        return text;
    while (isspace(static_cast<unsigned char>(*text)))
        ++text;
    size_t n = strlen(text);
    while (n && isspace(static_cast<unsigned char>(text[n - 1])))
        text[--n] = '\0';
    return text;
}

// Null equals nothing here, not even another null.
bool qui_str_iequal(const char *a, const char *b) { return a && b && strcasecmp(a, b) == 0; }

// Looks at the first two characters only and ignores what follows; "80" gives 128 / 255, about
// 0.502. With a null out it merely tests the digits. A one-character text fails at its terminator.
bool qui_hex_byte(const char *two, float *out)
{
    if (!two || !isxdigit(static_cast<unsigned char>(two[0])) || !isxdigit(static_cast<unsigned char>(two[1])))
        return false;
    const char digits[3] = {two[0], two[1], '\0'};
    if (out)
        *out = static_cast<float>(strtoul(digits, nullptr, 16) / 255.0);
    return true;
}
