// The checked walk: a path followed element by element with openat and O_NOFOLLOW, so
// that no link is ever followed by the kernel on the program's behalf, and the steps of
// a write made relative to the folder the walk opened. With the rule for links in shared
// folders applied at every link, a link another user planted in /tmp can neither aim a
// write at a file of the player's nor make a new name in a folder only the player may
// enter, wherever in the path it stands.
#include "platform/files.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <stdio.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// As many links as the kernel follows in one path.
constexpr int k_max_links = 40;

// Temporary names differ per call in this process.
std::atomic<unsigned> temp_sequence{0};

void say(char *why, size_t why_size, const char *format, ...) __attribute__((format(printf, 3, 4)));
void say(char *why, size_t why_size, const char *format, ...)
{
    if (!why || !why_size)
        return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(why, why_size, format, args);
    va_end(args);
}

std::deque<std::string> elements_of(const std::string &path)
{
    std::deque<std::string> out;
    size_t at = 0;
    while (at < path.size()) {
        size_t end = path.find('/', at);
        if (end == std::string::npos)
            end = path.size();
        if (end > at)
            out.push_back(path.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

int open_start(bool absolute)
{
    return open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// Goes on along the link text `to` in place of the link: its elements come next, and
// an absolute link starts again at "/" (then `cur` is that folder). False, with errno
// set, when "/" cannot be opened.
bool go_along_link(const std::string &to, std::deque<std::string> &todo, int &cur)
{
    std::deque<std::string> more = elements_of(to);
    todo.insert(todo.begin(), more.begin(), more.end());
    if (to[0] != '/')
        return true;
    const int root = open_start(true);
    if (root < 0)
        return false;
    close(cur);
    cur = root;
    return true;
}

// The text of the link `fd` (opened with O_PATH | O_NOFOLLOW) itself: the very link
// that was looked at, not whatever has its name by now.
bool read_link(int fd, const struct stat &st, std::string &out)
{
    std::string text(size_t(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    for (;;) {
        const ssize_t n = readlinkat(fd, "", text.data(), text.size());
        if (n <= 0)
            return false;
        if (size_t(n) < text.size()) {
            text.resize(size_t(n));
            out = std::move(text);
            return true;
        }
        if (text.size() >= 65536)
            return false;
        text.resize(text.size() * 2);
    }
}

// The kernel's rule for links in shared folders, applied to every link followed here:
// in a folder anyone may write that has the sticky bit (/tmp), a link is followed only
// when it is the player's own or the folder owner's. Anyone else's could aim the write
// at any file the player may write, or make a name in a folder only the player may enter.
bool may_follow(int folder, const struct stat &link, char *text, size_t text_size)
{
    struct stat dir;
    if (fstat(folder, &dir) != 0) {
        say(text, text_size, "the folder of a link cannot be looked at: %s", std::strerror(errno));
        return false;
    }
    const bool shared = (dir.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH);
    if (!shared || link.st_uid == geteuid() || link.st_uid == dir.st_uid)
        return true;
    say(text, text_size,
        "a link owned by another user (uid %lu) in a folder anyone may write (sticky); such a link is not followed",
        static_cast<unsigned long>(link.st_uid));
    return false;
}

// Walks `path` into `place` (whose `path` the caller has set to the absolute text);
// false only for a refusal.
bool walk(const char *path, bool follow_last, PlatPlace &place, char *why, size_t why_size)
{
    std::deque<std::string> todo = elements_of(path);
    // "NAME/" names a folder, in whose place no file is made (as the kernel refuses it).
    const size_t length = std::strlen(path);
    if (length > 1 && path[length - 1] == '/') {
        place.error = EISDIR;
        return true;
    }
    int cur = open_start(path[0] == '/');
    if (cur < 0) {
        place.error = errno;
        return true;
    }
    auto unreached = [&](int code) {
        close(cur);
        place.error = code;
        return true;
    };
    auto refuse = [&](int code, const char *text) {
        close(cur);
        say(why, why_size, "%s", text);
        errno = code;
        return false;
    };
    int links = 0;
    while (!todo.empty()) {
        const std::string e = std::move(todo.front());
        todo.pop_front();
        const bool last = todo.empty();
        if (e == "." || e == "..") {
            if (last)
                return unreached(EISDIR);
            if (e == ".")
                continue;
            // The folder above the one reached, as the kernel takes ".." after a link.
            const int up = openat(cur, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (up < 0)
                return unreached(errno);
            close(cur);
            cur = up;
            continue;
        }
        int next = openat(cur, e.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        struct stat st;
        if (next >= 0 && fstat(next, &st) != 0) {
            const int code = errno;
            close(next);
            next = -1;
            errno = code;
        }
        if (next < 0) {
            if (!last)
                return unreached(errno);
            // Nothing there yet, or nothing that may be looked at: the step that makes
            // the file reports why it cannot.
            place.dir = cur;
            place.name = e;
            return true;
        }
        if (S_ISLNK(st.st_mode) && (!last || follow_last)) {
            char text[200];
            if (++links > k_max_links) {
                close(next);
                return refuse(ELOOP, "a chain of links that loops or never ends");
            }
            if (!may_follow(cur, st, text, sizeof text)) {
                close(next);
                return refuse(EACCES, text);
            }
            std::string to;
            const bool read = read_link(next, st, to);
            close(next);
            if (!read)
                return refuse(EIO, "a link that cannot be read");
            if (last) {
                // The player's link keeps pointing at the file that gets the new bytes.
                if (to[0] == '/') {
                    place.path = to;
                } else {
                    const size_t slash = place.path.rfind('/');
                    place.path = place.path.substr(0, slash == 0 ? 1 : slash) + (slash == 0 ? "" : "/") + to;
                }
            }
            if (!go_along_link(to, todo, cur))
                return unreached(errno);
            if (todo.empty())
                return unreached(EISDIR);  // a link to "/"
            continue;
        }
        if (last) {
            close(next);
            place.dir = cur;
            place.name = e;
            place.exists = true;
            place.st = st;
            return true;
        }
        if (!S_ISDIR(st.st_mode)) {
            close(next);
            return unreached(ENOTDIR);
        }
        // The folder looked at is the one the walk goes on from.
        close(cur);
        cur = next;
    }
    return unreached(EISDIR);
}

void reset(PlatPlace &place)
{
    if (place.dir >= 0)
        close(place.dir);
    place.dir = -1;
    place.error = 0;
    place.name.clear();
    place.path.clear();
    place.exists = false;
    place.st = {};
}

int unreached(const PlatPlace &place)
{
    errno = place.error ? place.error : ENOENT;
    return -1;
}

const char *name_in(const PlatPlace &place, const char *name)
{
    return name ? name : place.name.c_str();
}

// The file name part of a full path.
const char *leaf_of(const std::string &path)
{
    const size_t slash = path.rfind('/');
    return path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
}

bool rename_in(int from_dir, const char *from, int to_dir, const char *to, bool replace)
{
    if (replace)
        return renameat(from_dir, from, to_dir, to) == 0;
    if (renameat2(from_dir, from, to_dir, to, RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without the no-replace rename: a hard link also refuses an
    // existing name in one step; the old name is dropped afterwards.
    if (linkat(from_dir, from, to_dir, to, 0) != 0)
        return false;
    unlinkat(from_dir, from, 0);
    return true;
}

}  // namespace

bool plat_place_find_name(const char *path, PlatPlace &place)
{
    char why[200];
    if (!path || !*path) {
        errno = ENOENT;
        return false;
    }
    if (!plat_place_find(path, PLAT_WALK_LAST, place, why, sizeof why))
        return false;
    if (place.dir < 0) {
        errno = place.error ? place.error : ENOENT;
        return false;
    }
    return true;
}

PlatPlace::PlatPlace(PlatPlace &&other) noexcept
    : dir(other.dir), error(other.error), name(std::move(other.name)), path(std::move(other.path)),
      exists(other.exists), st(other.st)
{
    other.dir = -1;
}

PlatPlace &PlatPlace::operator=(PlatPlace &&other) noexcept
{
    if (this != &other) {
        reset(*this);
        dir = other.dir;
        error = other.error;
        name = std::move(other.name);
        path = std::move(other.path);
        exists = other.exists;
        st = other.st;
        other.dir = -1;
    }
    return *this;
}

PlatPlace::~PlatPlace()
{
    if (dir >= 0)
        close(dir);
}

bool plat_place_find(const char *path, int walk_how, PlatPlace &place, char *why, size_t why_size)
{
    reset(place);
    if (!path || !*path) {
        say(why, why_size, "%s", std::strerror(ENOENT));
        errno = ENOENT;
        return false;
    }
    std::string absolute(std::strlen(path) + 4096, '\0');
    if (!plat_absolute_path(path, absolute.data(), absolute.size())) {
        say(why, why_size, "%s", std::strerror(ENAMETOOLONG));
        errno = ENAMETOOLONG;
        return false;
    }
    absolute.resize(std::strlen(absolute.c_str()));
    place.path = std::move(absolute);
    return walk(path, walk_how == PLAT_WALK_FOLLOW, place, why, why_size);
}

bool plat_write_place(const char *path, PlatPlace &place, char *why, size_t why_size)
{
    if (!plat_place_find(path, PLAT_WALK_FOLLOW, place, why, why_size))
        return false;
    if (!place.exists)
        return true;
    const mode_t mode = place.st.st_mode;
    // Nothing is written in place of a FIFO (the open would wait for a reader for
    // ever) or a socket; a device gets the bytes (/dev/null), and a folder refuses
    // the rename over it by itself.
    if (S_ISFIFO(mode) || S_ISSOCK(mode)) {
        say(why, why_size, "%s", plat_not_regular_text(mode));
        errno = EINVAL;
        return false;
    }
    if (S_ISREG(mode) && !(mode & S_IWUSR)) {
        say(why, why_size, "the file is read-only (mode %04o); a file its owner made read-only is not replaced",
            unsigned(mode & 07777));
        errno = EACCES;
        return false;
    }
    return true;
}

int plat_place_create(const PlatPlace &place, const char *name, unsigned mode)
{
    if (place.dir < 0)
        return unreached(place);
    // O_EXCL: any file or link under the name fails the create; none is followed.
    return openat(place.dir, name_in(place, name), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode_t(mode));
}

void plat_file_keep_mode_of(int fd, const struct stat &st)
{
    if (fd < 0 || !S_ISREG(st.st_mode))
        return;
    // Only a privileged process may give a file away; for anyone else the group alone
    // may still be kept; failing both, the new file belongs to whoever writes it.
    if (fchown(fd, st.st_uid, st.st_gid) != 0)
        (void)!fchown(fd, uid_t(-1), st.st_gid);
    // The permission bits only: a set-id bit carried over would let bytes another user
    // chose run with the owner's rights, and the sticky bit means nothing on a file.
    (void)!fchmod(fd, st.st_mode & 0777);
}

// A temporary beside the place's name with `mode`, given what a replacement keeps of
// the checked file `keep` (none when null).
static int temp_in(const PlatPlace &place, unsigned mode, const struct stat *keep, std::string &temp)
{
    if (place.dir < 0)
        return unreached(place);
    plat_remove_stale_temps_at(place);
    char number[64];
    const std::string prefix = plat_temp_prefix(place.path.c_str());
    for (int attempt = 0; attempt < 16; attempt++) {
        std::snprintf(number, sizeof number, "%ld-%u", long(getpid()),
                      temp_sequence.fetch_add(1, std::memory_order_relaxed));
        const std::string name = prefix + number;
        const int fd = plat_place_create(place, leaf_of(name), mode);
        if (fd >= 0) {
            if (keep)
                plat_file_keep_mode_of(fd, *keep);
            temp = name;
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    errno = EEXIST;
    return -1;
}

int plat_place_create_temp(const PlatPlace &place, std::string &temp)
{
    // Born no more open than the file it replaces, before its mode is set exactly.
    const bool keep = place.exists && S_ISREG(place.st.st_mode);
    return temp_in(place, keep ? unsigned(place.st.st_mode & 0777) : 0666, keep ? &place.st : nullptr, temp);
}

// A new empty file takes the place's name in one step; what had it (a file, or a link
// planted since the look) is replaced, never followed or truncated. With `keep` it keeps
// what a replacement keeps of the file the place found.
static int replace_at(const PlatPlace &place, unsigned mode, bool keep)
{
    std::string temp;
    const int fd = keep ? plat_place_create_temp(place, temp) : temp_in(place, mode, nullptr, temp);
    if (fd < 0)
        return -1;
    if (!plat_place_rename(place, leaf_of(temp), true)) {
        const int e = errno;
        close(fd);
        plat_place_remove(place, leaf_of(temp));
        errno = e;
        return -1;
    }
    return fd;
}

bool plat_place_rename(const PlatPlace &place, const char *from, bool replace)
{
    if (place.dir < 0) {
        unreached(place);
        return false;
    }
    return rename_in(place.dir, from, place.dir, place.name.c_str(), replace);
}

bool plat_place_remove(const PlatPlace &place, const char *name)
{
    if (place.dir < 0)
        return place.error == ENOENT;
    return unlinkat(place.dir, name_in(place, name), 0) == 0 || errno == ENOENT;
}

bool plat_place_sync(const PlatPlace &place)
{
    if (place.dir < 0) {
        unreached(place);
        return false;
    }
    const int fd = openat(place.dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = plat_file_sync(fd);
    close(fd);
    return ok;
}

bool plat_place_is_device(const PlatPlace &place)
{
    return place.dir >= 0 && place.exists && (S_ISCHR(place.st.st_mode) || S_ISBLK(place.st.st_mode));
}

int plat_place_open_device(const PlatPlace &place)
{
    if (!plat_place_is_device(place)) {
        errno = EINVAL;
        return -1;
    }
    // Without blocking, and checked again once open: a FIFO put under the name since
    // the look above would hold the open until some reader came.
    const int fd = openat(place.dir, place.name.c_str(), O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !(S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))) {
        close(fd);
        errno = EINVAL;
        return -1;
    }
    // The writes themselves wait for the device as usual.
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int e = errno;
        close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

int plat_file_open_write(const char *path, int how, unsigned mode, char *why, size_t why_size)
{
    PlatPlace place;
    auto failed = [&]() {
        const int e = errno;
        say(why, why_size, "%s", std::strerror(e));
        errno = e;
        return -1;
    };
    if (how == PLAT_OPEN_NEW || how == PLAT_OPEN_FRESH) {
        if (!plat_place_find(path, PLAT_WALK_LAST, place, why, why_size))
            return -1;
        const int fd = plat_place_create(place, nullptr, mode);
        if (fd >= 0 || how == PLAT_OPEN_NEW || errno != EEXIST)
            return fd >= 0 ? fd : failed();
        // Nothing of what had the name is kept or followed: the new file is the program's.
        const int fresh = replace_at(place, mode, false);
        return fresh >= 0 ? fresh : failed();
    }
    if (how != PLAT_OPEN_REPLACE) {
        errno = EINVAL;
        return failed();
    }
    if (!plat_write_place(path, place, why, why_size))
        return -1;
    if (plat_place_is_device(place)) {
        const int fd = plat_place_open_device(place);
        return fd >= 0 ? fd : failed();
    }
    if (!place.exists) {
        const int fd = plat_place_create(place, nullptr, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd >= 0 ? fd : failed();
        // Made by someone else meanwhile: replaced like any file that is there.
        char text[200];
        if (!plat_write_place(path, place, text, sizeof text)) {
            say(why, why_size, "%s", text);
            return -1;
        }
    }
    const int fd = replace_at(place, mode, true);
    return fd >= 0 ? fd : failed();
}

FILE *plat_file_fopen_write(const char *path, int how, unsigned mode, char *why, size_t why_size)
{
    const int fd = plat_file_open_write(path, how, mode, why, why_size);
    return fd >= 0 ? plat_file_stream(fd) : nullptr;
}

bool plat_file_copy_new(const char *from, const char *to, unsigned mode)
{
    std::vector<uint8_t> bytes;
    char why[256];
    if (!from || plat_read_file(from, bytes, why, sizeof why) == false) {
        if (errno == 0)
            errno = EIO;
        return false;
    }
    PlatPlace place;
    if (!plat_place_find_name(to, place))
        return false;
    const int fd = plat_place_create(place, nullptr, mode);
    if (fd < 0)
        return false;
    bool ok = plat_file_write_all(fd, bytes.data(), bytes.size());
    int e = errno;
    if (!plat_file_close(fd) && ok) {
        ok = false;
        e = errno;
    }
    if (!ok) {
        plat_place_remove(place, nullptr);
        errno = e;
    }
    return ok;
}

bool plat_file_link_new(const char *from, const char *to)
{
    PlatPlace a, b;
    if (!plat_place_find_name(from, a) || !plat_place_find_name(to, b))
        return false;
    return linkat(a.dir, a.name.c_str(), b.dir, b.name.c_str(), 0) == 0;
}

bool plat_file_symlink_new(const char *text, const char *to)
{
    PlatPlace place;
    if (!text || !plat_place_find_name(to, place))
        return false;
    return symlinkat(text, place.dir, place.name.c_str()) == 0;
}

// The folder `path` reached by the walk, opened with `flags` in the folder the walk
// reached, and the very folder that was checked there.
static int open_reached_folder(const char *path, int flags, char *why, size_t why_size)
{
    PlatPlace place;
    std::string folder(path ? path : "");
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (!plat_place_find(folder.c_str(), PLAT_WALK_FOLLOW, place, why, why_size))
        return -1;
    if (place.dir < 0 || !place.exists || !S_ISDIR(place.st.st_mode)) {
        errno = place.dir < 0 ? (place.error ? place.error : ENOENT) : place.exists ? ENOTDIR : ENOENT;
        say(why, why_size, "%s", std::strerror(errno));
        return -1;
    }
    const int fd = openat(place.dir, place.name.c_str(), flags | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (fd < 0) {
        say(why, why_size, "%s", std::strerror(errno));
        return -1;
    }
    if (fstat(fd, &st) != 0 || st.st_ino != place.st.st_ino || st.st_dev != place.st.st_dev) {
        close(fd);
        errno = EAGAIN;
        say(why, why_size, "%s", std::strerror(errno));
        return -1;
    }
    return fd;
}

int plat_dir_open(const char *path, char *why, size_t why_size)
{
    return open_reached_folder(path, O_PATH, why, why_size);
}

int plat_dir_open_read(const char *path, char *why, size_t why_size)
{
    return open_reached_folder(path, O_RDONLY, why, why_size);
}

int plat_file_create_in(int dir, const char *name, unsigned mode)
{
    return openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode_t(mode));
}

bool plat_file_remove_in(int dir, const char *name)
{
    return unlinkat(dir, name, 0) == 0 || errno == ENOENT;
}

bool plat_make_dirs(const char *path)
{
    if (!path || !*path) {
        errno = ENOENT;
        return false;
    }
    std::deque<std::string> todo = elements_of(path);
    int cur = open_start(path[0] == '/');
    if (cur < 0)
        return false;
    auto fail = [&](int code) {
        close(cur);
        errno = code;
        return false;
    };
    int links = 0;
    while (!todo.empty()) {
        const std::string e = std::move(todo.front());
        todo.pop_front();
        if (e == ".")
            continue;
        int next = openat(cur, e.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT && e != "..") {
            if (mkdirat(cur, e.c_str(), 0777) != 0 && errno != EEXIST)
                return fail(errno);
            next = openat(cur, e.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        }
        if (next < 0)
            return fail(errno);
        struct stat st;
        if (fstat(next, &st) != 0) {
            const int code = errno;
            close(next);
            return fail(code);
        }
        if (S_ISLNK(st.st_mode)) {
            std::string to;
            const bool followed = ++links <= k_max_links && may_follow(cur, st, nullptr, 0) && read_link(next, st, to);
            close(next);
            if (!followed)
                return fail(links > k_max_links ? ELOOP : EACCES);
            if (!go_along_link(to, todo, cur))
                return fail(errno);
            continue;
        }
        if (!S_ISDIR(st.st_mode)) {
            close(next);
            return fail(ENOTDIR);
        }
        close(cur);
        cur = next;
    }
    close(cur);
    return true;
}

bool plat_make_dir(const char *path)
{
    return plat_make_dir_new(path, 0777) || errno == EEXIST;
}

bool plat_make_dir_new(const char *path, unsigned mode)
{
    PlatPlace place;
    std::string folder(path ? path : "");
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();  // "NAME/" is that folder
    if (!plat_place_find_name(folder.c_str(), place))
        return false;
    return mkdirat(place.dir, place.name.c_str(), mode_t(mode)) == 0;
}
