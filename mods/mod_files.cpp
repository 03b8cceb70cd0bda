#include "mods/mod_files.h"

#include "platform/files.h"

#include <algorithm>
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
// descriptor, so no name on the way can be swapped for a link. With `only_mine` no
// folder of another user is gone into.
static bool empty_folder_at(int dir_fd, bool only_mine = false)
{
    DIR *dir = ::fdopendir(dir_fd);
    if (!dir) {
        ::close(dir_fd);
        return false;
    }
    // A copy of a descriptor shares its place in the listing: start from the top.
    ::rewinddir(dir);
    bool ok = true;
    std::vector<std::string> names;
    while (dirent *entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    // A package folder's manifest goes last: a removal cut short by a kill leaves a
    // folder that still says which package it was, or an empty one.
    std::stable_partition(names.begin(), names.end(), [](const std::string &n) { return n != "manifest.toml"; });
    int fd = ::dirfd(dir);
    for (const std::string &name : names) {
        struct stat st;
        if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = ok && errno == ENOENT;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            int child = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            struct stat opened;
            if (child >= 0 && only_mine && (::fstat(child, &opened) != 0 || opened.st_uid != ::geteuid())) {
                ::close(child);
                ok = false;
                continue;
            }
            if (child < 0 || !empty_folder_at(child, only_mine))
                ok = false;
            if (!plat_dir_remove_in(fd, name.c_str()))
                ok = false;
        } else if (!plat_file_remove_in(fd, name.c_str())) {
            ok = false;
        }
    }
    ::closedir(dir);
    return ok;
}

bool remove_tree_nofollow(const std::filesystem::path &path, std::string *why)
{
    // The folder that holds the tree is reached by the checked walk, so a link on the
    // way that the walk does not follow (another user's, in a shared folder) aims the
    // removal at nothing; from there on every step is relative to a folder opened here.
    PlatPlace place;
    char text[512] = "";
    if (!plat_remove_place(path.c_str(), place, text, sizeof text)) {
        if (why)
            *why = text;
        return false;
    }
    auto failed = [&](int e) {
        if (why)
            *why = "cannot remove " + path.string() + ": " + std::strerror(e);
        errno = e;
        return false;
    };
    if (place.dir < 0)
        return place.error == ENOENT || failed(place.error);  // a missing path counts as removed
    if (!place.exists)
        return true;
    const int fd = ::openat(place.dir, place.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // Not a folder (a file or a link): the name itself goes.
        return plat_place_remove(place, nullptr) || failed(errno);
    }
    const bool emptied = empty_folder_at(fd);
    if (!plat_dir_remove_in(place.dir, place.name.c_str()))
        return failed(errno);
    return emptied;
}

bool empty_my_folder_nofollow(int dir_fd)
{
    const int own = ::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
    return own >= 0 && empty_folder_at(own, true);
}

// The folder open as `fd` is still the one under `path` (nobody removed it meanwhile).
static bool still_named(int fd, const std::filesystem::path &path)
{
    struct stat opened, named;
    return ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}

std::error_code make_private_folder(ModPrivateFolder &folder,
                                    const std::function<std::filesystem::path(int attempt)> &name,
                                    const ModStepHook &hook)
{
    auto step = [&](const char *step_name, auto &&operation) {
        if (hook) {
            const std::error_code injected = hook(step_name);
            if (injected)
                return injected;
        }
        return operation();
    };
    for (int attempt = 0; attempt < 4; ++attempt) {
        folder.path = name(attempt);
        std::error_code ec = step("create-staging", [&] {
            return plat_make_dir_new(folder.path.c_str(), 0700) ? std::error_code()
                                                                 : std::error_code(errno, std::generic_category());
        });
        if (ec)
            return ec;
        folder.made = true;
        ec = step("lock-staging", [&] {
            folder.lock = plat_dir_open_locked(folder.path.c_str(), 0);
            if (folder.lock < 0)
                return std::error_code(errno, std::generic_category());
            return still_named(folder.lock, folder.path) ? std::error_code()
                                                         : std::make_error_code(std::errc::no_such_file_or_directory);
        });
        if (!ec)
            return ec;
        if (folder.lock >= 0)
            ::close(folder.lock);
        folder.lock = -1;
        // Empty still: whoever removes it first, this operation or the other start.
        plat_dir_remove(folder.path.c_str());
        folder.made = false;
    }
    return std::make_error_code(std::errc::resource_unavailable_try_again);
}
