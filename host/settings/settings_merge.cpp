// Writing only what this session changed. Two programs may have config.ini open at
// once (two launchers, or a launcher and a game window), and each writes the whole
// file: a session that wrote back every value it loaded would undo what the other
// changed meanwhile. So the session remembers the values as it read them; a write
// reads the file again and changes only the keys whose value this session changed,
// and every other key keeps what is on disk by then. The file comes out in the
// writer's own layout. The two writes take turns (see lock_settings_folder).
#include "host/host.h"

#include "platform/files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <unistd.h>
#include <vector>

namespace {

// Keys and values of the game module's [Game] lines, in their order.
using GameKeys = std::vector<std::pair<std::string, std::string>>;

struct SettingsBase
{
    bool known = false;
    std::string path;
    HostSettings defaults;
    HostSettings loaded;      // the record as this session read it, then as it last wrote it
    std::string game_written; // the game module's lines as it would have written them then
    GameKeys game_in_file;    // the module's values the file stood for then, in its words
    GameKeys game_on_disk;    // the [Game] values the file held then, as written there
};

SettingsBase g_base;

const std::string *find_key(const GameKeys &keys, const std::string &key)
{
    const std::string *found = nullptr;
    for (const auto &kv : keys)
        if (kv.first == key)
            found = &kv.second; // a later line for the same key wins, as in the reader
    return found;
}

void capture_game_key(void *user, const char *key, const char *value)
{
    static_cast<GameKeys *>(user)->emplace_back(key, value);
}

// What the game module writes now.
std::string game_lines(const HostConfigOps *ops)
{
    if (!ops || !ops->write_keys)
        return "";
    char *data = nullptr;
    size_t size = 0;
    FILE *f = open_memstream(&data, &size);
    if (!f)
        return "";
    ops->write_keys(ops->user, f);
    std::fclose(f);
    std::string text(data ? data : "", size);
    std::free(data);
    return text;
}

// "key = value" split and trimmed; false for a line without "=".
bool split_line(const std::string &line, std::string *key, std::string *value)
{
    std::string copy = line;
    const size_t eq = copy.find('=');
    if (eq == std::string::npos)
        return false;
    copy[eq] = '\0';
    *key = host_trim(copy.data());
    *value = host_trim(copy.data() + eq + 1);
    return true;
}

GameKeys game_keys(const std::string &lines)
{
    GameKeys keys;
    size_t at = 0;
    while (at < lines.size()) {
        size_t end = lines.find('\n', at);
        if (end == std::string::npos)
            end = lines.size();
        std::string key, value;
        if (split_line(lines.substr(at, end - at), &key, &value))
            keys.emplace_back(key, value);
        at = end + 1;
    }
    return keys;
}

bool same_value(const std::string *a, const std::string *b)
{
    return a && b ? *a == *b : a == b;
}

// The game module's lines to write: a line whose value this session changed as it is;
// for any other key what the file stands for, which is the value on disk when another
// program changed it since, else the file's value in the module's own words (a
// "Turbo = 5" the module read as on is written "Turbo = 1", as it always was).
std::string merge_game_lines(const std::string &now, const GameKeys &disk)
{
    const GameKeys then = game_keys(g_base.game_written);
    std::string out;
    size_t at = 0;
    while (at < now.size()) {
        size_t end = now.find('\n', at);
        const bool ended = end != std::string::npos;
        if (!ended)
            end = now.size();
        const std::string line = now.substr(at, end - at);
        at = end + 1;
        std::string key, value;
        const std::string *was = nullptr;
        if (!split_line(line, &key, &value) || !(was = find_key(then, key)) || *was != value) {
            out += line;
        } else {
            const std::string *on_disk = find_key(disk, key);
            const std::string *in_file = find_key(g_base.game_in_file, key);
            if (same_value(on_disk, find_key(g_base.game_on_disk, key)))
                out += in_file ? key + " = " + *in_file : line;
            else
                out += on_disk ? key + " = " + *on_disk : line;
        }
        if (ended)
            out += "\n";
    }
    return out;
}

void write_text_lines(void *user, FILE *out)
{
    std::fputs(static_cast<const std::string *>(user)->c_str(), out);
}

// Field by field: this session's value where it changed it, else the one on disk.
template <class T> void take(T &out, const T &mine, const T &then, const T &disk)
{
    out = mine == then ? disk : mine;
}

template <size_t N> void take(char (&out)[N], const char (&mine)[N], const char (&then)[N], const char (&disk)[N])
{
    std::memcpy(out, std::strcmp(mine, then) == 0 ? disk : mine, N);
}

void take(HostBinding &out, const HostBinding &mine, const HostBinding &then, const HostBinding &disk)
{
    // The keyboard and the controller half are keys of their own sections.
    take(out.key, mine.key, then.key, disk.key);
    take(out.pad, mine.pad, then.pad, disk.pad);
}

template <class T, size_t N> void take(T (&out)[N], const T (&mine)[N], const T (&then)[N], const T (&disk)[N])
{
    for (size_t i = 0; i < N; i++)
        take(out[i], mine[i], then[i], disk[i]);
}

// Every field the file holds; the others (set_flags, fds_mode, disabled_shortcuts) stay
// this session's.
void merge(HostSettings *out, const HostSettings &mine, const HostSettings &then, const HostSettings &disk)
{
    *out = mine;
#define TAKE(field) take(out->field, mine.field, then.field, disk.field)
    TAKE(window_scale);
    TAKE(fullscreen);
    TAKE(integer_scale);
    TAKE(linear_filter);
    TAKE(sharp_filter);
    TAKE(shader);
    TAKE(vsync);
    TAKE(audio_enabled);
    TAKE(volume);
    TAKE(skip_launcher);
    TAKE(rewind_enabled);
    TAKE(rewind_depth);
    TAKE(rewind_interval);
    TAKE(player_name);
    TAKE(view_mode);
    TAKE(zapper_mouse);
    TAKE(zapper_crosshair);
    TAKE(hd_pack_enabled);
    TAKE(hd_pack_dir);
    TAKE(fds_bios);
    TAKE(bindings.player_source);
    TAKE(bindings.player_device);
    TAKE(bindings.player_deadzone);
    TAKE(bindings.buttons);
    TAKE(bindings.shortcuts);
    TAKE(bindings.extra);
    TAKE(game_profile);
    TAKE(synthesis);
#undef TAKE
}

// Two writes at the same instant would each merge over the file as it was before the
// other's replacement, and the later rename would undo the earlier write's changes. So
// a write holds a lock on the folder of the file it replaces (the folder itself, so no
// lock file is made) from the re-read to the rename. A write holds it for milliseconds;
// one that is held for 2 s is someone else's doing (anyone who may read the folder can
// take it) or a program that hangs, and the write then goes ahead without it, saying
// so: refusing would lose this session's change for certain, going ahead loses nothing
// unless another write is between its read and its rename in that very instant.
// The descriptor that holds the lock, or -1.
int lock_settings_folder(const char *path)
{
    std::string target;
    char why[256];
    if (!plat_write_target(path, target, why, sizeof why))
        return -1; // the writer refuses the file, and says why
    const size_t slash = target.rfind('/');
    const std::string folder = slash == 0 ? "/" : target.substr(0, slash);
    const int fd = plat_dir_open_locked(folder.c_str(), 2000);
    // A folder that is not there fails the write, which says so.
    if (fd < 0 && errno != ENOENT && errno != ENOTDIR)
        std::fprintf(stderr, "%s: written without its folder's lock: %s\n", path,
                     errno == EWOULDBLOCK ? "another program held it for 2 seconds" : std::strerror(errno));
    return fd;
}

bool write_changes(const HostSettings *s, const char *path, const HostConfigOps *ops)
{
    HostSettings disk = g_base.defaults;
    GameKeys disk_game;
    const HostConfigOps capture = {&disk_game, capture_game_key, nullptr};
    const HostSettingsFound found = host_settings_load(&disk, path, nullptr, &capture, nullptr, 0);
    // A file that cannot be read is refused again by the writer, which says why.
    if (found == HOST_SETTINGS_REFUSED)
        return host_settings_write(s, path, ops);
    // A file that is gone holds nothing of another program's: the whole record goes in.
    HostSettings merged = *s;
    const std::string now = game_lines(ops);
    std::string game = now;
    if (found == HOST_SETTINGS_READ) {
        merge(&merged, *s, g_base.loaded, disk);
        game = merge_game_lines(now, disk_game);
    }
    const HostConfigOps lines = {&game, nullptr, write_text_lines};
    if (!host_settings_write(&merged, path, &lines))
        return false;
    g_base.loaded = *s;
    g_base.game_written = now;
    g_base.game_in_file = game_keys(game);
    g_base.game_on_disk = g_base.game_in_file;
    return true;
}

} // namespace

void host_settings_remember(const HostSettings *defaults, const HostSettings *loaded, const char *path,
                            const HostConfigOps *ops)
{
    g_base.known = defaults && loaded && path && *path;
    if (!g_base.known)
        return;
    g_base.path = path;
    g_base.defaults = *defaults;
    g_base.loaded = *loaded;
    g_base.game_written = game_lines(ops);
    g_base.game_in_file = game_keys(g_base.game_written);
    // The [Game] values as the file holds them, read once more without the module.
    g_base.game_on_disk.clear();
    HostSettings scratch = *defaults;
    const HostConfigOps capture = {&g_base.game_on_disk, capture_game_key, nullptr};
    host_settings_load(&scratch, path, nullptr, &capture, nullptr, 0);
}

bool host_settings_write_changes(const HostSettings *s, const char *path, const HostConfigOps *ops)
{
    if (!s || !path || !g_base.known || g_base.path != path)
        return host_settings_write(s, path, ops);
    const int lock = lock_settings_folder(path);
    const bool written = write_changes(s, path, ops);
    const int cause = errno;
    if (lock >= 0)
        close(lock); // lets the other write go on
    errno = cause;   // for the caller's message
    return written;
}
