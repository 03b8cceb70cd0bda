// Whole-file reads of archives, ROM images and pack files, bounded at 256 MiB.
#include "mods/mods.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

static constexpr int64_t bounded_file_limit = 268435456;

static bool read_bounded_file_unguarded(const std::filesystem::path &path, std::vector<uint8_t> &out,
                                       std::string *error)
{
    // Non-blocking so that a FIFO cannot stall the read; the flag does nothing to files.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        set_error_text(error, "cannot open " + path.string());
        return false;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) {
        ::close(fd);
        set_error_text(error, "cannot open " + path.string());
        return false;
    }
    int64_t size = S_ISREG(st.st_mode) ? int64_t(st.st_size) : 0;
    if (size < 0 || size > bounded_file_limit) {
        ::close(fd);
        set_error_text(error, "archive is too large");
        return false;
    }
    bool ok = true;
    try {
        out.assign(size_t(size), 0);
    } catch (const std::exception &) {
        ok = false;
    }
    size_t done = 0;
    while (ok && done < out.size()) {
        ssize_t got = ::read(fd, out.data() + done, out.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            ok = false;
        else
            done += size_t(got);
    }
    // A folder opens on this system but cannot be read; that is a failed read too.
    if (ok && S_ISDIR(st.st_mode))
        ok = false;
    ::close(fd);
    if (!ok) {
        set_error_text(error, "cannot read " + path.string());
        return false;
    }
    return true;
}

bool read_bounded_file(const std::filesystem::path &path, std::vector<uint8_t> &out, std::string *error)
{
    try {
        return read_bounded_file_unguarded(path, out, error);
    } catch (const std::exception &) {
        set_error_text(error, "cannot read " + path.native());
        return false;
    }
}
