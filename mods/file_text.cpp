#include "mods/file_text.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool read_file_text(const std::filesystem::path &path, std::string &out, std::error_code &ec)
{
    out.clear();
    ec.clear();
    // Non-blocking open so that a FIFO in place of a file cannot stall the caller.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        ec.assign(errno, std::generic_category());
        return false;
    }
    struct stat st;
    int status_error = ::fstat(fd, &st) != 0 ? errno : 0;
    if (status_error == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
        status_error = EINVAL;  // devices, FIFOs and sockets are no files of ours
    if (status_error != 0) {
        ec.assign(status_error, std::generic_category());
        ::close(fd);
        return false;
    }
    char buffer[65536];
    while (true) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            // A folder opens but cannot be read (EISDIR): that is a failure, not an empty file.
            ec.assign(errno, std::generic_category());
            ::close(fd);
            out.clear();
            return false;
        }
        if (got == 0)
            break;
        out.append(buffer, size_t(got));
    }
    ::close(fd);
    return true;
}

std::string system_error_text(const std::error_code &ec)
{
    return ec.message();
}
