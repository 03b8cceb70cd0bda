// Temporary file names, and the temporary files of killed writers. A writer that
// dies between creating its temporary file and renaming it leaves "TARGET.tmp-PID-..."
// beside the target, and nothing else would ever remove it.
#include "platform/checksum.h"
#include "platform/files.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

bool all_of(const char *s, const char *end, bool (*accept)(char))
{
    if (s == end)
        return false;
    for (; s < end; ++s)
        if (!accept(*s))
            return false;
    return true;
}

bool decimal(char c) { return c >= '0' && c <= '9'; }
bool hex(char c) { return decimal(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The writing process of `rest` (what follows "TARGET.tmp-") in one of this project's
// two patterns: "PID-N" (plat_file_create_temp) or "PID-0xADDRESS-N" (the save
// writer). Zero for any other name.
long temp_owner(const char *rest)
{
    const char *dash = std::strchr(rest, '-');
    if (!dash || !all_of(rest, dash, decimal) || dash - rest > 9)
        return 0;
    const char *tail = dash + 1, *end = tail + std::strlen(tail);
    const char *second = std::strchr(tail, '-');
    bool matches = !second ? all_of(tail, end, decimal)
                           : (std::strncmp(tail, "0x", 2) == 0 && all_of(tail + 2, second, hex) &&
                              all_of(second + 1, end, decimal));
    return matches ? std::strtol(rest, nullptr, 10) : 0;
}

bool process_gone(long pid)
{
    // EPERM means it runs under another user: not gone.
    return pid > 0 && pid != long(getpid()) && kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

// What follows the prefix in the longest temporary name: a process id of up to nine
// digits, "-0x" and an address of up to sixteen digits, "-" and a number of up to ten.
constexpr size_t k_temp_rest = 39;

void split(const std::string &path, std::string &dir, std::string &name)
{
    const size_t slash = path.rfind('/');
    dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    name = slash == std::string::npos ? path : path.substr(slash + 1);
}

// The temporary's stem for the file `name` in `dir`: the name itself while the whole
// temporary name stays within the folder's limit for one name; else its first whole
// characters and "~" with eight hex digits of the whole name, so that two long names
// alike at the start still have stems of their own.
std::string temp_stem(const std::string &dir, const std::string &name)
{
    long limit = pathconf(dir.c_str(), _PC_NAME_MAX);
    if (limit <= 0)
        limit = NAME_MAX;
    const size_t tail = std::strlen(".tmp-") + k_temp_rest;
    if (name.size() + tail <= size_t(limit))
        return name;
    const size_t mark = 9;  // "~" and eight hex digits
    size_t keep = size_t(limit) > tail + mark + 1 ? size_t(limit) - tail - mark : 1;
    // Never half a UTF-8 character: the name stays readable in a file manager.
    while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
        --keep;
    char hash[16];
    std::snprintf(hash, sizeof hash, "~%08x", unsigned(plat_fnv1a32(name.data(), name.size())));
    return name.substr(0, keep) + hash;
}

}  // namespace

std::string plat_temp_prefix(const char *target)
{
    const std::string path(target ? target : "");
    std::string dir, name;
    split(path, dir, name);
    const size_t slash = path.rfind('/');
    return path.substr(0, slash == std::string::npos ? 0 : slash + 1) + temp_stem(dir, name) + ".tmp-";
}

int plat_remove_stale_temps(const char *target)
{
    if (!target || !*target)
        return 0;
    PlatPlace place;
    char why[200];
    if (!plat_place_find(target, PLAT_WALK_LAST, place, why, sizeof why))
        return 0;
    place.path = target;
    return plat_remove_stale_temps_at(place);
}

int plat_remove_stale_temps_at(const PlatPlace &place)
{
    if (place.dir < 0 || place.name.empty())
        return 0;
    std::string dir, base;
    split(place.path, dir, base);
    if (base.empty())
        return 0;
    const std::string prefix = temp_stem(dir, base) + ".tmp-";
    // Listed and removed in the folder the walk opened: the names are looked at as they
    // are there, and only plain files are taken.
    const int listing = openat(place.dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0)
        return 0;
    DIR *folder = fdopendir(listing);
    if (!folder) {
        close(listing);
        return 0;
    }
    std::vector<std::string> names;
    while (const dirent *e = readdir(folder)) {
        struct stat st;
        if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0 &&
            fstatat(dirfd(folder), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            names.push_back(e->d_name);
    }
    int removed = 0;
    for (const std::string &name : names)
        if (process_gone(temp_owner(name.c_str() + prefix.size())) && plat_file_remove_in(dirfd(folder), name.c_str()))
            ++removed;
    closedir(folder);
    return removed;
}
