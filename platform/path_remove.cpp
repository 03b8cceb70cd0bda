// Removals through the checked walk. A name is removed from the folder the walk opened,
// never through a path the kernel resolves again: another user's link in a shared folder
// can no more aim a removal at the player's own files (or root's) than it can a write,
// wherever in the path it stands. The name itself goes, a link there as a link.
#include "platform/files.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <fcntl.h>
#include <stdio.h>
#include <string>
#include <unistd.h>

namespace {

void say(char *err, size_t err_size, const char *format, ...) __attribute__((format(printf, 3, 4)));
void say(char *err, size_t err_size, const char *format, ...)
{
    if (!err || !err_size)
        return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(err, err_size, format, args);
    va_end(args);
}

const char *shown(const char *path)
{
    return path && *path ? path : "(no path)";
}

// unlinkat of the place's name with `flags`: true when it is gone, also when it was not
// there; else the reason, naming the path, in `err`.
bool remove_at(const char *path, const PlatPlace &place, int flags, char *err, size_t err_size)
{
    int e = place.error ? place.error : ENOENT;
    if (place.dir >= 0) {
        if (unlinkat(place.dir, place.name.c_str(), flags) == 0)
            return true;
        e = errno;
    }
    if (e == ENOENT)
        return true;
    say(err, err_size, "cannot remove %s: %s", shown(path), std::strerror(e));
    errno = e;
    return false;
}

}  // namespace

bool plat_remove_place(const char *path, PlatPlace &place, char *err, size_t err_size)
{
    char why[200] = "";
    if (plat_place_find(path, PLAT_WALK_LAST, place, why, sizeof why))
        return true;
    const int e = errno;
    say(err, err_size, "cannot remove %s: %s; it is left as it is", shown(path), why);
    errno = e;
    return false;
}

bool plat_file_remove(const char *path, char *err, size_t err_size)
{
    PlatPlace place;
    if (!path || !*path)
        return true;  // nothing named, nothing there
    if (!plat_remove_place(path, place, err, err_size))
        return false;
    return remove_at(path, place, 0, err, err_size);
}

bool plat_file_remove_existing(const char *path, char *err, size_t err_size)
{
    if (err && err_size)
        err[0] = '\0';
    PlatPlace place;
    if (!path || !*path) {
        errno = ENOENT;
        return false;
    }
    if (!plat_remove_place(path, place, err, err_size))
        return false;
    const int missing = place.dir < 0 ? (place.error ? place.error : ENOENT) : place.exists ? 0 : ENOENT;
    if (missing == ENOENT) {
        errno = ENOENT;
        return false;
    }
    return remove_at(path, place, 0, err, err_size);
}

bool plat_dir_remove(const char *path, char *err, size_t err_size)
{
    std::string folder(path ? path : "");
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();  // "NAME/" is that folder
    PlatPlace place;
    if (folder.empty())
        return true;
    if (!plat_remove_place(folder.c_str(), place, err, err_size))
        return false;
    return remove_at(path, place, AT_REMOVEDIR, err, err_size);
}

bool plat_dir_remove_in(int dir, const char *name)
{
    return unlinkat(dir, name, AT_REMOVEDIR) == 0 || errno == ENOENT;
}
