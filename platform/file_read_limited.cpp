// Whole-file reads of outside input (ROM images, save states): only a regular file,
// only up to a size the caller names, both decided before a byte is read.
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

}  // namespace

PlatReadResult plat_read_regular_file(const char *path, size_t max_size, std::vector<uint8_t> &out, char *err,
                                      size_t err_size)
{
    out.clear();
    if (!path || !*path)
        return refuse(out, err, err_size, PLAT_READ_OPEN, std::strerror(ENOENT));
    // A FIFO or a device would block the open or never end; a folder is no file.
    struct stat st;
    if (stat(path, &st) != 0)
        return refuse(out, err, err_size, PLAT_READ_OPEN, std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        return refuse(out, err, err_size, PLAT_READ_NOT_REGULAR, "not a regular file");
    if (uint64_t(st.st_size) > max_size)
        return too_large(out, err, err_size, uint64_t(st.st_size), max_size);

    // Non-blocking in case the name was replaced by a FIFO since the look above;
    // the descriptor is checked again for what it really is.
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return refuse(out, err, err_size, PLAT_READ_OPEN, std::strerror(errno));
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return refuse(out, err, err_size, PLAT_READ_NOT_REGULAR, "not a regular file");
    }
    if (uint64_t(st.st_size) > max_size) {
        close(fd);
        return too_large(out, err, err_size, uint64_t(st.st_size), max_size);
    }
    try {
        // One byte more than the limit tells a file that grew past it while read.
        out.resize(size_t(st.st_size) < max_size ? size_t(st.st_size) + 1 : max_size + 1);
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
            if (used == out.size() && used <= max_size)
                out.resize(std::min(used + 65536, max_size + 1));
        }
        close(fd);
        if (used > max_size)
            return too_large(out, err, err_size, used, max_size);
        out.resize(used);
    } catch (const std::bad_alloc &) {
        close(fd);
        return refuse(out, err, err_size, PLAT_READ_FAILED, std::strerror(ENOMEM));
    }
    return PLAT_READ_OK;
}
