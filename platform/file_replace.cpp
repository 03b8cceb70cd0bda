#include "platform/files.h"

#include <atomic>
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

// The kernel's rule for links in shared folders, applied to the links followed here,
// which its own protection never sees: in a folder anyone may write that has the
// sticky bit (/tmp), a link is followed only when it is the player's own or the
// folder owner's. Anyone else's could aim the write at any file the player may write,
// or create one in a folder only the player may enter.
static bool link_may_be_followed(const std::string &link, const struct stat &link_st, char *text, size_t text_size)
{
    const size_t slash = link.rfind('/');
    const std::string folder = slash == 0 || slash == std::string::npos ? "/" : link.substr(0, slash);
    struct stat dir;
    if (stat(folder.c_str(), &dir) != 0) {
        std::snprintf(text, text_size, "the folder of a link cannot be looked at: %s", std::strerror(errno));
        return false;
    }
    const bool shared = (dir.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH);
    if (!shared || link_st.st_uid == geteuid() || link_st.st_uid == dir.st_uid)
        return true;
    std::snprintf(text, text_size,
                  "a link owned by another user (uid %lu) in a folder anyone may write (sticky); such a link is "
                  "not followed",
                  static_cast<unsigned long>(link_st.st_uid));
    return false;
}

bool plat_write_target(const char *path, std::string &target, char *why, size_t why_size)
{
    auto refuse = [&](int code, const char *text) {
        if (why && why_size)
            std::snprintf(why, why_size, "%s", text);
        errno = code;
        return false;
    };
    if (!path || !*path)
        return refuse(ENOENT, std::strerror(ENOENT));
    std::string current(std::strlen(path) + 4096, '\0');
    if (!plat_absolute_path(path, current.data(), current.size()))
        return refuse(ENAMETOOLONG, std::strerror(ENAMETOOLONG));
    current.resize(std::strlen(current.c_str()));
    // Only the last element is followed here: links among the folders are followed by
    // every open and rename on the way anyway.
    for (int links = 0;; ++links) {
        struct stat st;
        if (lstat(current.c_str(), &st) != 0)
            break;  // nothing there yet (or not reachable): the create reports it
        if (S_ISLNK(st.st_mode)) {
            if (links == 40)
                return refuse(ELOOP, "a chain of links that loops or never ends");
            char text[200];
            if (!link_may_be_followed(current, st, text, sizeof text))
                return refuse(EACCES, text);
            std::string link(size_t(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
            const ssize_t n = readlink(current.c_str(), link.data(), link.size());
            if (n <= 0 || size_t(n) >= link.size())
                return refuse(EIO, "a link that cannot be read");
            link.resize(size_t(n));
            if (link[0] != '/') {
                const size_t slash = current.rfind('/');
                link = current.substr(0, slash == 0 ? 1 : slash) + (slash == 0 ? "" : "/") + link;
            }
            current = link;
            continue;
        }
        // Nothing is written in place of a FIFO (the open would wait for a reader for
        // ever) or a socket; a device gets the bytes (/dev/null), and a folder refuses
        // the rename over it by itself.
        if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))
            return refuse(EINVAL, plat_not_regular_text(st.st_mode));
        if (S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR)) {
            char text[160];
            std::snprintf(text, sizeof text,
                          "the file is read-only (mode %04o); a file its owner made read-only is not replaced",
                          unsigned(st.st_mode & 07777));
            return refuse(EACCES, text);
        }
        break;
    }
    target = current;
    return true;
}

int plat_file_create_new(const char *path)
{
    if (!path || !*path) {
        errno = ENOENT;
        return -1;
    }
    // O_EXCL makes the create fail when any file (or dangling link) has the name, so
    // two writers never share a temporary file.
    return open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}

void plat_file_keep_mode(int fd, const char *target)
{
    struct stat st;
    if (fd < 0 || !target || stat(target, &st) != 0 || !S_ISREG(st.st_mode))
        return;
    // The owner first: a change of owner clears the set-id bits the mode then restores.
    // Only a privileged process may give a file away; for anyone else the group alone
    // may still be kept; failing both, the new file belongs to whoever writes it.
    if (fchown(fd, st.st_uid, st.st_gid) != 0)
        (void)!fchown(fd, uid_t(-1), st.st_gid);
    (void)!fchmod(fd, st.st_mode & 07777);
}

bool plat_output_is_device(const char *path)
{
    struct stat st;
    return path && stat(path, &st) == 0 && (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode));
}

int plat_file_open_device(const char *path)
{
    if (!plat_output_is_device(path)) {
        errno = EINVAL;
        return -1;
    }
    // Without blocking, and checked again once open: a FIFO put under the name since
    // the look above would hold the open until some reader came.
    const int fd = open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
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

int plat_file_create_temp(const char *target, char *temp_path, size_t temp_size)
{
    static std::atomic<unsigned> sequence{0};
    if (!target || !*target || !temp_path) {
        errno = EINVAL;
        return -1;
    }
    plat_remove_stale_temps(target);
    const std::string prefix = plat_temp_prefix(target);
    for (int attempt = 0; attempt < 16; attempt++) {
        unsigned n = sequence.fetch_add(1, std::memory_order_relaxed);
        int len = std::snprintf(temp_path, temp_size, "%s%ld-%u", prefix.c_str(), long(getpid()), n);
        if (len < 0 || size_t(len) >= temp_size) {
            errno = ENAMETOOLONG;
            return -1;
        }
        int fd = plat_file_create_new(temp_path);
        if (fd >= 0)
            plat_file_keep_mode(fd, target);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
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
    if (replace)
        return rename(from, to) == 0;
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without the no-replace rename: a hard link also refuses an
    // existing name in one step; the old name is dropped afterwards.
    if (link(from, to) != 0)
        return false;
    unlink(from);
    return true;
}

bool plat_sync_parent_dir(const char *path)
{
    std::string file(path ? path : "");
    size_t slash = file.rfind('/');
    std::string dir = slash == std::string::npos ? std::string(1, '.') : file.substr(0, slash == 0 ? 1 : slash);
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = plat_file_sync(fd);
    close(fd);
    return ok;
}

bool plat_file_remove(const char *path)
{
    return unlink(path) == 0 || errno == ENOENT;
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
    std::string target;
    char why[200];
    if (!plat_write_target(path, target, why, sizeof why)) {
        if (err && err_size)
            std::snprintf(err, err_size, "cannot write %s: %s", path, why);
        return false;
    }

    // A device (/dev/null) has no file to replace: it gets the bytes.
    if (plat_output_is_device(target.c_str())) {
        int fd = plat_file_open_device(target.c_str());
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

    std::string temp(target.size() + 64, '\0');
    int fd = plat_file_create_temp(target.c_str(), temp.data(), temp.size());
    if (fd < 0)
        return replace_fail(err, err_size, "create a temporary file for", path, errno);
    temp.resize(std::strlen(temp.c_str()));

    bool ok = plat_file_write_all(fd, data, size) && plat_file_sync(fd);
    int e = errno;
    if (!plat_file_close(fd) && ok) {
        ok = false;
        e = errno;
    }
    if (ok && !plat_file_rename(temp.c_str(), target.c_str(), true)) {
        ok = false;
        e = errno;
    }
    if (!ok) {
        plat_file_remove(temp.c_str());
        return replace_fail(err, err_size, "write", path, e);
    }
    // The target is replaced at this point; a folder that cannot be forced to disk
    // leaves the rename as durable as the file system makes it on its own.
    plat_sync_parent_dir(target.c_str());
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
