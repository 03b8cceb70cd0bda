// What a killed installation leaves in the mods root: its private folders .staging-N
// (the archive half extracted) and .replaced-N (the copy a replacing install moved
// aside). The next start of the mod system clears them away: only this user's, only
// those no running installation holds (it keeps each locked while it fills it), and
// never through a link. A copy moved aside whose place is empty goes back there.
#include "mods/mod_files.h"
#include "mods/mods.h"
#include "platform/files.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The N of ".staging-N" or ".replaced-N" (decimal digits only), or false.
bool private_folder_name(const char *name, const char *prefix, uint64_t &stamp)
{
    const size_t n = std::strlen(prefix);
    if (std::strncmp(name, prefix, n) != 0 || !name[n] || std::strlen(name + n) > 20)
        return false;
    stamp = 0;
    for (const char *c = name + n; *c; ++c) {
        if (*c < '0' || *c > '9')
            return false;
        stamp = stamp * 10 + uint64_t(*c - '0');
    }
    return true;
}

// Whether the open folder `fd` holds nothing; `unlisted` when it cannot be listed.
bool is_empty_folder(int fd, bool unlisted)
{
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    DIR *dir = own >= 0 ? ::fdopendir(own) : nullptr;
    if (!dir) {
        if (own >= 0)
            ::close(own);
        return unlisted;
    }
    ::rewinddir(dir);  // the copy shares the descriptor's place in the listing
    bool empty = true;
    while (dirent *entry = ::readdir(dir))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            empty = false;
    ::closedir(dir);
    return empty;
}

class Leftovers {
public:
    explicit Leftovers(ModManager &manager) : manager(manager) {}

    void clear()
    {
        // Reached by the checked walk: what is removed below is in the mods folder itself,
        // never in a folder another user's link on the way leads to.
        const int place = plat_dir_open(manager.root.c_str(), nullptr, 0);
        if (place < 0)
            return;
        root_fd = ::openat(place, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(place);
        if (root_fd < 0)
            return;
        for (const std::string &name : candidates())
            clear_one(name);
        ::close(root_fd);
        root_fd = -1;
    }

private:
    ModManager &manager;
    int root_fd = -1;

    std::vector<std::string> candidates() const
    {
        std::vector<std::string> names;
        const int own = ::fcntl(root_fd, F_DUPFD_CLOEXEC, 0);
        DIR *dir = own >= 0 ? ::fdopendir(own) : nullptr;
        if (!dir) {
            if (own >= 0)
                ::close(own);
            return names;
        }
        while (dirent *entry = ::readdir(dir)) {
            uint64_t stamp;
            if (private_folder_name(entry->d_name, ".staging-", stamp) ||
                private_folder_name(entry->d_name, ".replaced-", stamp))
                names.emplace_back(entry->d_name);
        }
        ::closedir(dir);
        return names;
    }

    void clear_one(const std::string &name)
    {
        // A link or a file of that name is none of an installation's folders.
        const int fd = ::openat(root_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return;
        struct stat st;
        uint64_t stamp = 0;
        const bool staging = private_folder_name(name.c_str(), ".staging-", stamp);
        // Another user's, or one a running installation holds: left as it is. (One just
        // made and not locked yet is made again by its installation if it goes.)
        if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid() || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            return;
        }
        if (staging || !put_back(fd, name))
            remove_emptied(fd, name);
        ::close(fd);  // the lock goes with it
    }

    // A copy moved aside goes back when its place is empty (the kill came before the
    // new copy was published). True when it went back, or must stay: it is then not removed.
    bool put_back(int fd, const std::string &name)
    {
        const fs::path folder = manager.root / name;
        ModPackage package;
        std::string why;
        if (!read_manifest(folder / "manifest.toml", package, &why)) {
            // Emptied but for its name: a removal after the new copy was published was cut short.
            if (is_empty_folder(fd, false))
                return false;
            manager.notices.push_back(folder.string() + " is left as it is: an interrupted installation moved it "
                                                        "aside, and which package it is cannot be told (" +
                                      why + ")");
            return true;
        }
        const fs::path place = manager.root / "packages" / package.id / package.version;
        struct stat st;
        if (::lstat(place.c_str(), &st) == 0 || errno != ENOENT)
            return false;  // the new copy is in its place: this one is done with
        if (!plat_make_dirs(place.parent_path().c_str()) || !plat_file_rename(folder.c_str(), place.c_str(), false)) {
            manager.notices.push_back(folder.string() + " is left as it is: it is " + package.id + " " +
                                      package.version + ", which an interrupted installation moved aside, and it "
                                      "cannot go back to " + place.string());
            return true;
        }
        manager.notices.push_back("mod package " + package.id + " " + package.version +
                                  " is back in its folder: an interrupted installation had moved it aside");
        return true;
    }

    void remove_emptied(int fd, const std::string &name)
    {
        if (empty_my_folder_nofollow(fd))
            plat_dir_remove_in(root_fd, name.c_str());
    }
};

}  // namespace

void remove_install_leftovers(ModManager &manager)
{
    try {
        Leftovers(manager).clear();
    } catch (const std::exception &) {
        // What cannot be cleared now is looked at again at the next start.
    }
}
