// What a killed installation or import leaves in the mods root: their private folders
// .staging-N (the archive half extracted) and .replaced-N (the copy a replacing install
// moved aside) beside packages/, and .importing-N (a Mesen download half unpacked or
// copied) inside imports/. The next start of the mod system clears them away: only this
// user's, only those no running operation holds (each keeps its folder locked while it
// fills it), and never through a link: every folder is opened relative to the one
// above it. A copy moved aside whose place is empty goes back there.
#include "mods/mod_files.h"
#include "mods/mods.h"
#include "platform/files.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The N of ".staging-N", ".replaced-N" or ".importing-N" (decimal digits, for an
// import's a '-' before them when the clock reading was negative), or false.
bool private_folder_name(const char *name, const char *prefix, uint64_t &stamp, bool sign = false)
{
    const size_t n = std::strlen(prefix);
    if (std::strncmp(name, prefix, n) != 0)
        return false;
    const char *digits = name + n + (sign && name[n] == '-' ? 1 : 0);
    if (!*digits || std::strlen(digits) > 20)
        return false;
    stamp = 0;
    for (const char *c = digits; *c; ++c) {
        if (*c < '0' || *c > '9')
            return false;
        stamp = stamp * 10 + uint64_t(*c - '0');
    }
    return true;
}

bool import_folder_name(const char *name)
{
    uint64_t stamp;
    return private_folder_name(name, ".importing-", stamp, true);
}

bool install_folder_name(const char *name)
{
    uint64_t stamp;
    return private_folder_name(name, ".staging-", stamp) || private_folder_name(name, ".replaced-", stamp);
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
    ~Leftovers()
    {
        for (int fd : {root_fd, imports_fd})
            if (fd >= 0)
                ::close(fd);
    }

    void clear()
    {
        root_fd = plat_dir_open_read(manager.root.c_str(), nullptr, 0);
        if (root_fd < 0)
            return;
        for (const std::string &name : candidates(root_fd, install_folder_name))
            clear_installation(name);
        // A link in the place of imports/ leads to no folder of this catalog's.
        imports_fd = ::openat(root_fd, "imports", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (imports_fd < 0)
            return;
        for (const std::string &name : candidates(imports_fd, import_folder_name))
            clear_import(name);
    }

private:
    ModManager &manager;
    int root_fd = -1;
    int imports_fd = -1;

    // The names in the open folder `dir_fd` that `wanted` takes for private folders.
    static std::vector<std::string> candidates(int dir_fd, bool (*wanted)(const char *))
    {
        std::vector<std::string> names;
        const int own = ::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
        DIR *dir = own >= 0 ? ::fdopendir(own) : nullptr;
        if (!dir) {
            if (own >= 0)
                ::close(own);
            return names;
        }
        ::rewinddir(dir);  // the copy shares the descriptor's place in the listing
        while (dirent *entry = ::readdir(dir))
            if (wanted(entry->d_name))
                names.emplace_back(entry->d_name);
        ::closedir(dir);
        return names;
    }

    // The private folder `name` of the open folder `dir_fd`, opened and locked, when it is
    // this user's and nobody holds it; else -1. A link or a file of that name is none of
    // an operation's folders. (One just made and not locked yet is made again by its
    // operation if it goes.)
    static int take(int dir_fd, const std::string &name)
    {
        const int fd = ::openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return -1;
        struct stat st;
        if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid() || !plat_dir_lock(fd, 0)) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    // Removes what it may of the taken folder `fd`, then the folder itself when emptied.
    static void remove(int dir_fd, int fd, const std::string &name)
    {
        if (empty_my_folder_nofollow(fd))
            plat_dir_remove_in(dir_fd, name.c_str());
    }

    void clear_installation(const std::string &name)
    {
        const int fd = take(root_fd, name);
        if (fd < 0)
            return;
        uint64_t stamp = 0;
        if (private_folder_name(name.c_str(), ".staging-", stamp) || !put_back(fd, name))
            remove(root_fd, fd, name);
        ::close(fd);  // the lock goes with it
    }

    // What a killed import unpacked or copied is of no use: the import is made again.
    void clear_import(const std::string &name)
    {
        const int fd = take(imports_fd, name);
        if (fd < 0)
            return;
        remove(imports_fd, fd, name);
        ::close(fd);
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
