// Reading config.ini (and keybinds.ini) over a settings record: sections and
// keys by the table below, values clamped into their ranges, and a line for
// every value that cannot be read.
#include "host/host.h"

#include "platform/files.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

enum Section
{
    SEC_NONE, // before the first header, or a header that names no section
    SEC_DISPLAY,
    SEC_AUDIO,
    SEC_INPUT,
    SEC_LAUNCHER,
    SEC_REWIND,
    SEC_NETPLAY,
    SEC_ZAPPER,
    SEC_FDS,
    SEC_GAME,
    SEC_KEYBOARD_PLAYER,
    SEC_GAMEPAD_PLAYER,
    SEC_KEYBOARD_SHORTCUTS,
    SEC_GAMEPAD_SHORTCUTS,
};

struct Reader
{
    HostSettings *s;
    const char *path;
    FILE *messages;
    const HostConfigOps *ops;
    int line;
    Section section;
    int player; // 0 or 1 in a player section, -1 elsewhere
};

struct NamedSection
{
    const char *name;
    Section section;
};

const NamedSection k_plain_sections[] = {
    {"Display", SEC_DISPLAY}, {"Audio", SEC_AUDIO},     {"Input", SEC_INPUT},
    {"Launcher", SEC_LAUNCHER}, {"Rewind", SEC_REWIND}, {"Netplay", SEC_NETPLAY},
    {"Zapper", SEC_ZAPPER},   {"FDS", SEC_FDS},         {"Game", SEC_GAME},
};

// "Player1" or "Player2" in exactly this case and nothing after: 0 or 1, else -1.
int player_suffix(const char *s)
{
    if (std::strncmp(s, "Player", 6) != 0)
        return -1;
    if ((s[6] == '1' || s[6] == '2') && s[7] == '\0')
        return s[6] - '1';
    return -1;
}

void enter_section(Reader *r, const char *name)
{
    r->player = -1;
    r->section = SEC_NONE;
    for (const NamedSection &n : k_plain_sections) {
        if (strcasecmp(name, n.name) == 0) {
            r->section = n.section;
            return;
        }
    }
    // The device part is case-sensitive; launchers write it exactly so.
    const char *rest = nullptr;
    bool keyboard = false;
    if (std::strncmp(name, "Keyboard.", 9) == 0) {
        rest = name + 9;
        keyboard = true;
    } else if (std::strncmp(name, "Gamepad.", 8) == 0) {
        rest = name + 8;
    }
    if (!rest)
        return;
    int player = player_suffix(rest);
    if (player >= 0) {
        r->player = player;
        r->section = keyboard ? SEC_KEYBOARD_PLAYER : SEC_GAMEPAD_PLAYER;
    } else if (strcasecmp(rest, "Shortcuts") == 0) {
        r->section = keyboard ? SEC_KEYBOARD_SHORTCUTS : SEC_GAMEPAD_SHORTCUTS;
    }
}

void report(const Reader *r, const char *key, const char *value)
{
    if (r->messages)
        std::fprintf(r->messages, "%s:%d: cannot read %s = %s (kept the default)\n", r->path, r->line,
                     key, value);
}

// A decimal number with an optional sign and nothing after it but blanks;
// numbers past the 32-bit range read as the nearest limit.
bool read_integer(const char *value, int32_t *out)
{
    const char *p = value;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    if (!std::isdigit(static_cast<unsigned char>(*p)))
        return false;
    int64_t n = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
        if (n <= int64_t(INT32_MAX) + 1)
            n = n * 10 + (*p - '0');
        p++;
    }
    while (*p && std::isspace(static_cast<unsigned char>(*p)))
        p++;
    if (*p)
        return false;
    if (negative)
        n = -n;
    *out = n > INT32_MAX ? INT32_MAX : n < INT32_MIN ? INT32_MIN : int32_t(n);
    return true;
}

bool read_clamped(const char *value, int32_t lo, int32_t hi, int32_t *field)
{
    int32_t n;
    if (!read_integer(value, &n))
        return false;
    *field = n < lo ? lo : n > hi ? hi : n;
    return true;
}

bool read_flag(const char *value, int32_t *field)
{
    int32_t n;
    if (!read_integer(value, &n))
        return false;
    *field = n != 0;
    return true;
}

bool read_zapper_flag(const char *value, int32_t *out)
{
    if (strcasecmp(value, "true") == 0 || strcasecmp(value, "on") == 0) {
        *out = 1;
        return true;
    }
    if (strcasecmp(value, "false") == 0 || strcasecmp(value, "off") == 0) {
        *out = 0;
        return true;
    }
    int32_t n;
    if (!read_integer(value, &n))
        return false;
    *out = n != 0;
    return true;
}

// A text longer than its field keeps what fits: the field's size less one byte, backed
// up to the start of a character that would not fit whole (half a character is no
// text), and without the blanks the cut leaves at its end (the next read would drop
// them, so the value would change again on its next rewrite). It never fails.
bool read_text(const char *value, char *field, size_t size)
{
    size_t n = std::strlen(value);
    if (n >= size) {
        n = size - 1;
        // Continuation bytes (10xxxxxx) at the cut: their character began before it.
        size_t start = n;
        while (start > 0 && n - start < 3 && (static_cast<unsigned char>(value[start]) & 0xC0) == 0x80)
            start--;
        if (start < n && (static_cast<unsigned char>(value[start]) & 0xC0) == 0xC0)
            n = start;
        while (n > 0 && std::isspace(static_cast<unsigned char>(value[n - 1])))
            n--;
    }
    std::memcpy(field, value, n);
    field[n] = '\0';
    return true;
}

// The shader preset path is taken whole or not at all: a cut path names another file.
bool read_whole_text(const char *value, char *field, size_t size)
{
    if (std::strlen(value) >= size)
        return false;
    std::snprintf(field, size, "%s", value);
    return true;
}

bool is_key(const char *key, const char *name)
{
    return strcasecmp(key, name) == 0;
}

// Returns false when the value cannot be read; unknown keys are ignored.
bool read_display(HostSettings *s, const char *key, const char *value)
{
    if (is_key(key, "WindowScale"))
        return read_clamped(value, 1, 8, &s->window_scale);
    if (is_key(key, "Fullscreen"))
        return read_clamped(value, 0, 2, &s->fullscreen);
    if (is_key(key, "IntegerScale"))
        return read_flag(value, &s->integer_scale);
    if (is_key(key, "LinearFilter"))
        return read_flag(value, &s->linear_filter);
    if (is_key(key, "SharpFilter"))
        return read_flag(value, &s->sharp_filter);
    if (is_key(key, "Shader"))
        return read_whole_text(value, s->shader, sizeof s->shader);
    if (is_key(key, "VSync"))
        return read_flag(value, &s->vsync);
    if (is_key(key, "HdPackEnabled"))
        return read_flag(value, &s->hd_pack_enabled);
    if (is_key(key, "HdPackDir"))
        return read_text(value, s->hd_pack_dir, sizeof s->hd_pack_dir);
    return true;
}

bool read_audio(HostSettings *s, const char *key, const char *value)
{
    if (is_key(key, "Volume"))
        return read_clamped(value, 0, 100, &s->volume);
    if (is_key(key, "Enabled"))
        return read_flag(value, &s->audio_enabled);
    if (is_key(key, "Synthesis")) {
        if (strcasecmp(value, "legacy") == 0)
            s->synthesis = 0;
        else if (strcasecmp(value, "band-limited") == 0)
            s->synthesis = 1;
        else
            return false;
    }
    return true;
}

bool read_input(HostSettings *s, const char *key, const char *value)
{
    if (is_key(key, "GameProfile"))
        return read_text(value, s->game_profile, sizeof s->game_profile);
    // "Player" and its digit are case-sensitive, the field name is not.
    if (std::strncmp(key, "Player", 6) != 0 || (key[6] != '1' && key[6] != '2'))
        return true;
    int p = key[6] - '1';
    const char *field = key + 7;
    HostBindings *b = &s->bindings;
    if (is_key(field, "Source"))
        return read_clamped(value, 0, 2, &b->player_source[p]);
    if (is_key(field, "Deadzone"))
        return read_clamped(value, 0, 100, &b->player_deadzone[p]);
    if (is_key(field, "Device"))
        return read_text(value, b->player_device[p], sizeof b->player_device[p]);
    return true;
}

bool read_rewind(HostSettings *s, const char *key, const char *value)
{
    if (is_key(key, "Enabled"))
        return read_flag(value, &s->rewind_enabled);
    if (is_key(key, "Depth"))
        return read_clamped(value, 4, 240, &s->rewind_depth);
    if (is_key(key, "Interval"))
        return read_clamped(value, 1, 60, &s->rewind_interval);
    return true;
}

bool read_zapper(HostSettings *s, const char *key, const char *value)
{
    // The value is read first, so a bad one is reported on any key.
    int32_t flag;
    if (!read_zapper_flag(value, &flag))
        return false;
    if (is_key(key, "Mouse")) {
        s->zapper_mouse = flag;
        s->set_flags |= HOST_SET_ZAPPER_MOUSE;
    } else if (is_key(key, "Crosshair")) {
        s->zapper_crosshair = flag;
        s->set_flags |= HOST_SET_ZAPPER_CROSSHAIR;
    }
    return true;
}

// The binding a key of a player section names: buttons a..right, extras l, r.
HostBinding *player_binding(HostBindings *b, int player, const char *key)
{
    for (int k = 0; k < HOST_BUTTON_COUNT; k++) {
        if (is_key(key, host_button_name(k)))
            return &b->buttons[player][k];
    }
    for (int k = 0; k < HOST_EXTRA_COUNT; k++) {
        if (is_key(key, host_extra_button_name(k)))
            return &b->extra[player][k];
    }
    return nullptr;
}

HostBinding *shortcut_binding(HostBindings *b, const char *key)
{
    for (int k = 0; k < HOST_SHORTCUT_COUNT; k++) {
        if (is_key(key, host_shortcut_name(k)))
            return &b->shortcuts[k];
    }
    return nullptr;
}

bool read_binding(HostBinding *binding, bool keyboard, const char *value)
{
    if (!binding)
        return true;
    if (keyboard)
        return host_parse_key_binding(value, &binding->key);
    return host_parse_pad_binding(value, &binding->pad);
}

bool read_key(Reader *r, const char *key, const char *value)
{
    HostSettings *s = r->s;
    switch (r->section) {
    case SEC_NONE:
        return true;
    case SEC_DISPLAY:
        return read_display(s, key, value);
    case SEC_AUDIO:
        return read_audio(s, key, value);
    case SEC_INPUT:
        return read_input(s, key, value);
    case SEC_LAUNCHER:
        return is_key(key, "SkipLauncher") ? read_flag(value, &s->skip_launcher) : true;
    case SEC_REWIND:
        return read_rewind(s, key, value);
    case SEC_NETPLAY:
        return is_key(key, "PlayerName") ? read_text(value, s->player_name, sizeof s->player_name) : true;
    case SEC_ZAPPER:
        return read_zapper(s, key, value);
    case SEC_FDS:
        return is_key(key, "Bios") ? read_text(value, s->fds_bios, sizeof s->fds_bios) : true;
    case SEC_GAME:
        if (is_key(key, "ViewMode"))
            return read_clamped(value, 0, 2, &s->view_mode);
        if (r->ops && r->ops->read_key)
            r->ops->read_key(r->ops->user, key, value);
        return true;
    case SEC_KEYBOARD_PLAYER:
        return read_binding(player_binding(&s->bindings, r->player, key), true, value);
    case SEC_GAMEPAD_PLAYER:
        return read_binding(player_binding(&s->bindings, r->player, key), false, value);
    case SEC_KEYBOARD_SHORTCUTS:
        return read_binding(shortcut_binding(&s->bindings, key), true, value);
    case SEC_GAMEPAD_SHORTCUTS:
        return read_binding(shortcut_binding(&s->bindings, key), false, value);
    }
    return true;
}

void read_line(Reader *r, char *raw)
{
    char *line = host_trim(raw);
    if (!*line || *line == '#' || *line == ';')
        return;
    if (*line == '[') {
        char *name = line + 1;
        if (char *end = std::strchr(name, ']'))
            *end = '\0';
        enter_section(r, name);
        return;
    }
    char *eq = std::strchr(line, '=');
    if (!eq)
        return;
    *eq = '\0';
    char *key = host_trim(line);
    char *value = host_trim(eq + 1);
    if (!read_key(r, key, value))
        report(r, key, value);
}

} // namespace

HostSettingsFound host_settings_load(HostSettings *s, const char *path, FILE *messages, const HostConfigOps *ops,
                                     char *why, size_t why_size)
{
    if (why && why_size)
        why[0] = '\0';
    if (!s || !path)
        return HOST_SETTINGS_MISSING;
    PlatReadResult found;
    FILE *f = plat_open_regular_file(path, HOST_SETTINGS_FILE_MAX, &found, why, why_size);
    if (!f)
        return found == PLAT_READ_MISSING ? HOST_SETTINGS_MISSING : HOST_SETTINGS_REFUSED;
    Reader r = {s, path, messages, ops, 0, SEC_NONE, -1};
    // A longer line is read in pieces of 1023 characters, each piece a line of its own.
    char buf[1024];
    while (std::fgets(buf, sizeof buf, f)) {
        r.line++;
        read_line(&r, buf);
    }
    std::fclose(f);
    return HOST_SETTINGS_READ;
}

bool host_settings_read(HostSettings *s, const char *path, FILE *messages, const HostConfigOps *ops)
{
    return host_settings_load(s, path, messages, ops, nullptr, 0) == HOST_SETTINGS_READ;
}
