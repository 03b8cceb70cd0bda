// Whole-file reads of outside input (ROM images, states, scripts, settings, lists):
// only a regular file, only up to a size the caller names, both decided before a
// byte is read, and the file read once.
#include "platform/files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace {

PlatReadResult refuse(std::vector<uint8_t> &out, char *err, size_t err_size, PlatReadResult result,
                      const char *text)
{
    out.clear();
    if (err && err_size)
        std::snprintf(err, err_size, "%s", text);
    return result;
}

PlatReadResult too_large(std::vector<uint8_t> &out, char *err, size_t err_size, uint64_t size, size_t max_size)
{
    char text[128];
    std::snprintf(text, sizeof text, "%llu bytes, larger than %zu", static_cast<unsigned long long>(size), max_size);
    return refuse(out, err, err_size, PLAT_READ_TOO_LARGE, text);
}

PlatReadResult open_failed(std::vector<uint8_t> &out, char *err, size_t err_size, int code)
{
    // Only a name that is not there is "missing"; anything else exists but is not ours to read.
    PlatReadResult r = code == ENOENT || code == ENOTDIR ? PLAT_READ_MISSING : PLAT_READ_OPEN;
    return refuse(out, err, err_size, r, std::strerror(code));
}

// Opens `path` for reading when it is a regular file of at most `max_size` bytes, and
// only then: the one step every read and check of outside files shares. On success
// `fd` is open and `st` describes it.
PlatReadResult open_regular(const char *path, size_t max_size, int *fd, struct stat *st, char *err,
                            size_t err_size)
{
    std::vector<uint8_t> none;
    *fd = -1;
    if (!path || !*path)
        return open_failed(none, err, err_size, ENOENT);
    // A FIFO or a device would block the open or never end; a folder is no file. The
    // name is looked at first so that no device is even opened.
    if (stat(path, st) != 0)
        return open_failed(none, err, err_size, errno);
    if (!S_ISREG(st->st_mode))
        return refuse(none, err, err_size, PLAT_READ_NOT_REGULAR, plat_not_regular_text(st->st_mode));
    if (uint64_t(st->st_size) > max_size)
        return too_large(none, err, err_size, uint64_t(st->st_size), max_size);
    // Non-blocking in case the name was replaced by a FIFO since the look above; the
    // descriptor is checked again for what it really is. Opening also tells what the
    // modes alone do not (access lists, other owners, root).
    *fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (*fd < 0)
        return open_failed(none, err, err_size, errno);
    PlatReadResult r = PLAT_READ_OK;
    if (fstat(*fd, st) != 0 || !S_ISREG(st->st_mode))
        r = refuse(none, err, err_size, PLAT_READ_NOT_REGULAR, plat_not_regular_text(st->st_mode));
    else if (uint64_t(st->st_size) > max_size)
        r = too_large(none, err, err_size, uint64_t(st->st_size), max_size);
    if (r != PLAT_READ_OK) {
        close(*fd);
        *fd = -1;
    }
    return r;
}

}  // namespace

PlatReadResult plat_read_regular_file(const char *path, size_t max_size, std::vector<uint8_t> &out, char *err,
                                      size_t err_size)
{
    out.clear();
    int fd;
    struct stat st;
    PlatReadResult r = open_regular(path, max_size, &fd, &st, err, err_size);
    if (r != PLAT_READ_OK)
        return r;
    try {
        // One byte more than the size tells a file that grew while read; past the
        // limit it is refused. A file that reports no size (under /proc) is read in steps.
        const size_t limit = std::min(max_size, size_t(-1) / 2);
        out.resize(size_t(st.st_size) < limit ? size_t(st.st_size) + 1 : limit + 1);
        size_t used = 0;
        while (used < out.size()) {
            ssize_t n = read(fd, out.data() + used, out.size() - used);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                int e = errno;
                close(fd);
                return refuse(out, err, err_size, PLAT_READ_FAILED, std::strerror(e));
            }
            if (n == 0)
                break;
            used += size_t(n);
            if (used == out.size() && used <= limit)
                out.resize(std::min(used + 65536, limit + 1));
        }
        close(fd);
        if (used > limit)
            return too_large(out, err, err_size, used, max_size);
        out.resize(used);
    } catch (const std::bad_alloc &) {
        close(fd);
        return refuse(out, err, err_size, PLAT_READ_FAILED, std::strerror(ENOMEM));
    }
    return PLAT_READ_OK;
}

PlatReadResult plat_check_regular_file(const char *path, size_t max_size, char *err, size_t err_size)
{
    int fd;
    struct stat st;
    PlatReadResult r = open_regular(path, max_size, &fd, &st, err, err_size);
    if (fd >= 0)
        close(fd);
    return r;
}

namespace {

// The bytes behind a stream of plat_open_regular_file, owned by the stream.
struct MemoryStream {
    std::vector<uint8_t> data;
    size_t pos = 0;
};

ssize_t stream_read(void *cookie, char *buf, size_t size)
{
    MemoryStream *m = static_cast<MemoryStream *>(cookie);
    size_t n = std::min(size, m->data.size() - m->pos);
    std::memcpy(buf, m->data.data() + m->pos, n);
    m->pos += n;
    return ssize_t(n);
}

int stream_seek(void *cookie, off64_t *offset, int whence)
{
    MemoryStream *m = static_cast<MemoryStream *>(cookie);
    off64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? off64_t(m->pos) : off64_t(m->data.size());
    off64_t to = base + *offset;
    if (to < 0 || to > off64_t(m->data.size())) {
        errno = EINVAL;
        return -1;
    }
    m->pos = size_t(to);
    *offset = to;
    return 0;
}

int stream_close(void *cookie)
{
    delete static_cast<MemoryStream *>(cookie);
    return 0;
}

}  // namespace

FILE *plat_open_regular_file(const char *path, size_t max_size, PlatReadResult *result, char *err, size_t err_size)
{
    MemoryStream *m = new (std::nothrow) MemoryStream;
    PlatReadResult r = m ? plat_read_regular_file(path, max_size, m->data, err, err_size) : PLAT_READ_FAILED;
    if (!m && err && err_size)
        std::snprintf(err, err_size, "%s", std::strerror(ENOMEM));
    FILE *f = nullptr;
    if (r == PLAT_READ_OK) {
        cookie_io_functions_t io = {stream_read, nullptr, stream_seek, stream_close};
        f = fopencookie(m, "r", io);
        if (!f) {
            r = PLAT_READ_FAILED;
            if (err && err_size)
                std::snprintf(err, err_size, "%s", std::strerror(ENOMEM));
        }
    }
    if (!f)
        delete m;
    if (result)
        *result = r;
    return f;
}
