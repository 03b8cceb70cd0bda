#include "platform/files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdio.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// What a name that is no regular file is, for a refusal (shared with the reads).
const char *plat_not_regular_text(unsigned mode)
{
    if (S_ISDIR(mode))
        return "a folder, not a regular file";
    if (S_ISFIFO(mode))
        return "a FIFO, not a regular file";
    if (S_ISCHR(mode))
        return "a character device, not a regular file";
    if (S_ISBLK(mode))
        return "a block device, not a regular file";
    if (S_ISSOCK(mode))
        return "a socket, not a regular file";
    return "not a regular file";
}

// The file name part of a full path.
static const char *leaf_of(const std::string &path)
{
    const size_t slash = path.rfind('/');
    return path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
}

bool plat_write_target(const char *path, std::string &target, char *why, size_t why_size)
{
    PlatPlace place;
    if (!plat_write_place(path, place, why, why_size))
        return false;
    target = place.path;
    return true;
}

int plat_file_create_new(const char *path)
{
    PlatPlace place;
    if (!plat_place_find_name(path, place))
        return -1;
    // O_EXCL makes the create fail when any file (or dangling link) has the name, so
    // two writers never share a temporary file.
    return plat_place_create(place, nullptr, 0666);
}

void plat_file_keep_mode(int fd, const char *target)
{
    PlatPlace place;
    if (fd >= 0 && plat_place_find_name(target, place) && place.exists)
        plat_file_keep_mode_of(fd, place.st);
}

bool plat_output_is_device(const char *path)
{
    PlatPlace place;
    char why[200];
    return path && plat_place_find(path, PLAT_WALK_FOLLOW, place, why, sizeof why) && plat_place_is_device(place);
}

int plat_file_open_device(const char *path)
{
    PlatPlace place;
    char why[200];
    if (!path || !plat_place_find(path, PLAT_WALK_FOLLOW, place, why, sizeof why))
        return -1;
    return plat_place_open_device(place);
}

int plat_file_create_temp(const char *target, char *temp_path, size_t temp_size)
{
    if (!target || !*target || !temp_path) {
        errno = EINVAL;
        return -1;
    }
    PlatPlace place;
    if (!plat_place_find_name(target, place))
        return -1;
    place.path = target;  // the temporary's name is the target's as the caller wrote it
    std::string temp;
    const int fd = plat_place_create_temp(place, temp);
    if (fd < 0)
        return -1;
    if (temp.size() >= temp_size) {
        close(fd);
        plat_place_remove(place, leaf_of(temp));
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(temp_path, temp.c_str(), temp.size() + 1);
    return fd;
}

FILE *plat_file_stream(int fd)
{
    FILE *f = fdopen(fd, "wb");
    if (!f) {
        int e = errno;
        close(fd);
        errno = e;
    }
    return f;
}

bool plat_file_write_all(int fd, const void *data, size_t size)
{
    const uint8_t *p = static_cast<const uint8_t *>(data);
    while (size > 0) {
        ssize_t n = write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        p += n;
        size -= size_t(n);
    }
    return true;
}

bool plat_file_sync(int fd)
{
    while (fsync(fd) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

bool plat_file_close(int fd)
{
    // After EINTR the descriptor is already released on Linux; closing again could
    // hit another thread's new file, so it is not retried.
    return close(fd) == 0 || errno == EINTR;
}

bool plat_file_rename(const char *from, const char *to, bool replace)
{
    PlatPlace a, b;
    if (!plat_place_find_name(from, a) || !plat_place_find_name(to, b))
        return false;
    if (replace)
        return renameat(a.dir, a.name.c_str(), b.dir, b.name.c_str()) == 0;
    if (renameat2(a.dir, a.name.c_str(), b.dir, b.name.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without the no-replace rename: a hard link also refuses an
    // existing name in one step; the old name is dropped afterwards.
    if (linkat(a.dir, a.name.c_str(), b.dir, b.name.c_str(), 0) != 0)
        return false;
    unlinkat(a.dir, a.name.c_str(), 0);
    return true;
}

bool plat_sync_parent_dir(const char *path)
{
    PlatPlace place;
    return plat_place_find_name(path, place) && plat_place_sync(place);
}

static bool replace_fail(char *err, size_t err_size, const char *what, const char *path, int code)
{
    if (err && err_size)
        std::snprintf(err, err_size, "cannot %s %s: %s", what, path, std::strerror(code));
    errno = code;
    return false;
}

bool plat_file_replace(const char *path, const void *data, size_t size, char *err, size_t err_size)
{
    if (!path || !*path)
        return replace_fail(err, err_size, "write", "(no path)", ENOENT);
    if (!data && size)
        return replace_fail(err, err_size, "write", path, EINVAL);

    // Through a link to its target (only as far as links may be followed), never over
    // a file its owner made read-only, nor in place of a FIFO or a folder.
    PlatPlace place;
    char why[200];
    if (!plat_write_place(path, place, why, sizeof why)) {
        if (err && err_size)
            std::snprintf(err, err_size, "cannot write %s: %s", path, why);
        return false;
    }

    // A device (/dev/null) has no file to replace: it gets the bytes.
    if (plat_place_is_device(place)) {
        int fd = plat_place_open_device(place);
        if (fd < 0)
            return replace_fail(err, err_size, "write", path, errno);
        bool ok = plat_file_write_all(fd, data, size);
        int e = errno;
        if (!plat_file_close(fd) && ok) {
            ok = false;
            e = errno;
        }
        return ok || replace_fail(err, err_size, "write", path, e);
    }

    std::string temp;
    int fd = plat_place_create_temp(place, temp);
    if (fd < 0)
        return replace_fail(err, err_size, "create a temporary file for", path, errno);
    const char *temp_name = leaf_of(temp);

    bool ok = plat_file_write_all(fd, data, size) && plat_file_sync(fd);
    int e = errno;
    if (!plat_file_close(fd) && ok) {
        ok = false;
        e = errno;
    }
    if (ok && !plat_place_rename(place, temp_name, true)) {
        ok = false;
        e = errno;
    }
    if (!ok) {
        plat_place_remove(place, temp_name);
        return replace_fail(err, err_size, "write", path, e);
    }
    // The target is replaced at this point; a folder that cannot be forced to disk
    // leaves the rename as durable as the file system makes it on its own.
    plat_place_sync(place);
    return true;
}

bool plat_file_rewrite(const char *path, size_t read_limit, const void *data, size_t size, char *err,
                       size_t err_size)
{
    char why[256];
    PlatReadResult found = plat_check_regular_file(path, read_limit, why, sizeof why);
    if (found != PLAT_READ_OK && found != PLAT_READ_MISSING) {
        if (err && err_size)
            std::snprintf(err, err_size, "%s cannot be read (%s), so it is left as it is", path, why);
        return false;
    }
    return plat_file_replace(path, data, size, err, err_size);
}
