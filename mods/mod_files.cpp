#include "mods/mod_files.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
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

// Empties the open folder `dir_fd` (consumed) entry by entry, relative to its own
// descriptor, so no name on the way can be swapped for a link.
static bool empty_folder_at(int dir_fd)
{
    DIR *dir = ::fdopendir(dir_fd);
    if (!dir) {
        ::close(dir_fd);
        return false;
    }
    bool ok = true;
    std::vector<std::string> names;
    while (dirent *entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    int fd = ::dirfd(dir);
    for (const std::string &name : names) {
        struct stat st;
        if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = ok && errno == ENOENT;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            int child = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0 || !empty_folder_at(child))
                ok = false;
            if (::unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
                ok = false;
        } else if (::unlinkat(fd, name.c_str(), 0) != 0 && errno != ENOENT) {
            ok = false;
        }
    }
    ::closedir(dir);
    return ok;
}

bool remove_tree_nofollow(const std::filesystem::path &path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // Not a folder (a file or a link): remove the name itself.
        if (errno == ENOENT)
            return true;
        return ::unlink(path.c_str()) == 0 || errno == ENOENT;
    }
    bool ok = empty_folder_at(fd);
    if (::rmdir(path.c_str()) != 0 && errno != ENOENT)
        ok = false;
    return ok;
}
