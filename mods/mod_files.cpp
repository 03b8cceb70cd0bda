#include "mods/mod_files.h"

#include "platform/files.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool read_file_text(const std::filesystem::path &path, size_t max_size, std::string &out, std::string *why)
{
    out.clear();
    std::vector<uint8_t> bytes;
    char reason[256];
    if (plat_read_regular_file(path.c_str(), max_size, bytes, reason, sizeof reason) != PLAT_READ_OK) {
        if (why)
            *why = reason;
        return false;
    }
    out.assign(bytes.begin(), bytes.end());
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
