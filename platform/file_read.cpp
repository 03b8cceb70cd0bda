#include "platform/files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

static bool fail(std::vector<uint8_t> &out, char *err, size_t err_size, const char *what,
                 const char *path, int code)
{
    out.clear();
    if (err && err_size)
        std::snprintf(err, err_size, "cannot %s %s: %s", what, path, std::strerror(code));
    return false;
}

bool plat_read_file(const char *path, std::vector<uint8_t> &out, char *err, size_t err_size)
{
    out.clear();
    if (!path || !*path)
        return fail(out, err, err_size, "open", "(no path)", ENOENT);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return fail(out, err, err_size, "open", path, errno);

    struct stat st;
    if (fstat(fd, &st) != 0) {
        int e = errno;
        close(fd);
        return fail(out, err, err_size, "read", path, e);
    }
    if (S_ISDIR(st.st_mode)) {
        close(fd);
        return fail(out, err, err_size, "read", path, EISDIR);
    }

    try {
        // The size is only a hint: files under /proc and pipes report 0 and are read
        // to their end all the same.
        size_t chunk = st.st_size > 0 ? size_t(st.st_size) + 1 : 65536;
        size_t used = 0;
        for (;;) {
            if (out.size() - used < 4096)
                out.resize(used + chunk);
            ssize_t n = read(fd, out.data() + used, out.size() - used);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                int e = errno;
                close(fd);
                return fail(out, err, err_size, "read", path, e);
            }
            if (n == 0)
                break;
            used += size_t(n);
            chunk = 65536;
        }
        out.resize(used);
        out.shrink_to_fit();
    } catch (const std::bad_alloc &) {
        close(fd);
        return fail(out, err, err_size, "read", path, ENOMEM);
    }
    close(fd);
    return true;
}
