// Files the program cannot use are kept for their owner, never deleted: beside
// themselves under "PATH.bad", then "PATH.bad.2", "PATH.bad.3", ... The number of a
// new name is one above the highest in use, so the newest kept file always has the
// highest number and the series has no last name that would stop the next one.
#include "platform/files.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Numbers past this many digits are no name this program made; they are passed over.
constexpr size_t k_max_digits = 18;
// A folder that cannot be listed is probed name by name, up to this number.
constexpr uint64_t k_probe_limit = 100000;
// Names taken by someone else between the choice and the move, before giving up.
constexpr int k_race_attempts = 1000;

struct Series {
    std::string dir;    // the folder, "." for a bare name
    std::string plain;  // PATH + suffix, the first name of the series
    std::string base;   // the file name part of `plain`
};

Series series_of(const char *path, const char *suffix)
{
    Series s;
    s.plain = std::string(path) + suffix;
    const size_t slash = s.plain.rfind('/');
    s.dir = slash == std::string::npos ? "." : slash == 0 ? "/" : s.plain.substr(0, slash);
    s.base = slash == std::string::npos ? s.plain : s.plain.substr(slash + 1);
    return s;
}

std::string name_of(const Series &s, uint64_t n)
{
    if (n <= 1)
        return s.plain;
    char number[24];
    std::snprintf(number, sizeof number, ".%llu", static_cast<unsigned long long>(n));
    return s.plain + number;
}

// The number `entry` has in the series: 1 for the plain name, N for ".N", 0 for none.
uint64_t number_in(const Series &s, const char *entry)
{
    const size_t len = s.base.size();
    if (std::strncmp(entry, s.base.c_str(), len) != 0)
        return 0;
    const char *rest = entry + len;
    if (!*rest)
        return 1;
    if (*rest != '.' || rest[1] < '1' || rest[1] > '9')
        return 0;
    uint64_t n = 0;
    size_t digits = 0;
    for (const char *p = rest + 1; *p; ++p, ++digits) {
        if (*p < '0' || *p > '9' || digits == k_max_digits)
            return 0;
        n = n * 10 + uint64_t(*p - '0');
    }
    return n >= 2 ? n : 0;
}

bool exists_no_follow(const std::string &name)
{
    struct stat st;
    return lstat(name.c_str(), &st) == 0 || errno != ENOENT;
}

// The highest number in use (0 when none), from one listing of the folder; a folder
// that cannot be listed is probed instead. False when even probing finds no end.
bool highest_in_use(const Series &s, uint64_t &highest)
{
    highest = 0;
    if (DIR *dir = opendir(s.dir.c_str())) {
        while (const dirent *e = readdir(dir)) {
            const uint64_t n = number_in(s, e->d_name);
            if (n > highest)
                highest = n;
        }
        closedir(dir);
        return true;
    }
    for (uint64_t n = 1; n <= k_probe_limit; ++n) {
        if (!exists_no_follow(name_of(s, n)))
            return true;
        highest = n;
    }
    errno = EEXIST;
    return false;
}

// Puts something under the next free name of the series with `place` (which fails
// with EEXIST when the name is taken, and changes nothing then).
// The series of `path` and the highest number in use in it; false with errno when there
// is no name to keep (EINVAL) or no end to the names in use.
bool series_in_use(const char *path, const char *suffix, Series &s, uint64_t &highest)
{
    if (!path || !*path || !suffix || !*suffix) {
        errno = EINVAL;
        return false;
    }
    s = series_of(path, suffix);
    return highest_in_use(s, highest);
}

template <class Place> bool place_aside(const char *path, const char *suffix, std::string &kept, Place place)
{
    Series s;
    uint64_t n = 0;
    if (!series_in_use(path, suffix, s, n))
        return false;
    for (int attempt = 0; attempt < k_race_attempts; ++attempt) {
        const std::string name = name_of(s, ++n);
        if (place(name)) {
            kept = name;
            plat_sync_parent_dir(name.c_str());
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    errno = EEXIST;
    return false;
}

bool same_bytes(const char *a, const char *b)
{
    const int fa = open(a, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    const int fb = fa < 0 ? -1 : open(b, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    bool same = false;
    struct stat sa, sb;
    if (fb >= 0 && fstat(fa, &sa) == 0 && fstat(fb, &sb) == 0 && S_ISREG(sa.st_mode) && S_ISREG(sb.st_mode) &&
        sa.st_size == sb.st_size) {
        same = true;
        char ba[8192], bb[8192];
        for (;;) {
            const ssize_t na = read(fa, ba, sizeof ba);
            if (na <= 0) {
                same = na == 0;
                break;
            }
            ssize_t nb = 0;
            while (nb < na) {
                const ssize_t r = read(fb, bb + nb, size_t(na - nb));
                if (r <= 0)
                    break;
                nb += r;
            }
            if (nb != na || std::memcmp(ba, bb, size_t(na)) != 0) {
                same = false;
                break;
            }
        }
    }
    if (fb >= 0)
        close(fb);
    if (fa >= 0)
        close(fa);
    return same;
}

// A copy of the file or link `from` made anew under `to` (EEXIST when `to` is taken);
// nothing is left under `to` when it fails.
bool copy_to(const char *from, const std::string &to)
{
    struct stat st;
    if (lstat(from, &st) != 0)
        return false;
    if (S_ISLNK(st.st_mode)) {
        std::string link(size_t(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        const ssize_t n = readlink(from, link.data(), link.size());
        if (n <= 0 || size_t(n) >= link.size()) {
            errno = EIO;
            return false;
        }
        link.resize(size_t(n));
        return plat_file_symlink_new(link.c_str(), to.c_str());
    }
    const int in = open(from, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (in < 0)
        return false;
    if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(in);
        errno = EINVAL;
        return false;
    }
    // Written under a temporary name and then given `to` in one step, so a kill on
    // the way never leaves part of a file under a kept name; a temporary left by a
    // kill is removed by the next write of `from`.
    std::string temp(std::strlen(from) + 64, '\0');
    const int out = plat_file_create_temp(from, temp.data(), temp.size());
    if (out < 0) {
        const int e = errno;
        close(in);
        errno = e;
        return false;
    }
    temp.resize(std::strlen(temp.c_str()));
    int e = 0;
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || (n > 0 && !plat_file_write_all(out, buffer, size_t(n)))) {
            e = errno ? errno : EIO;
            break;
        }
        if (n == 0)
            break;
    }
    if (!e && !plat_file_sync(out))
        e = errno;
    if (!plat_file_close(out) && !e)
        e = errno ? errno : EIO;
    close(in);
    if (!e && !plat_file_rename(temp.c_str(), to.c_str(), false))
        e = errno;
    if (e)
        plat_file_remove(temp.c_str());
    errno = e;
    return e == 0;
}

}  // namespace

bool plat_file_aside_name(const char *path, const char *suffix, std::string &name)
{
    Series s;
    uint64_t n = 0;
    if (!series_in_use(path, suffix, s, n))
        return false;
    name = name_of(s, n + 1);
    return true;
}

std::vector<std::string> plat_file_kept_names(const char *path, const char *suffix)
{
    std::vector<std::pair<uint64_t, std::string>> found;
    if (path && *path && suffix && *suffix) {
        const Series s = series_of(path, suffix);
        if (DIR *dir = opendir(s.dir.c_str())) {
            while (const dirent *e = readdir(dir))
                if (const uint64_t n = number_in(s, e->d_name))
                    found.emplace_back(n, name_of(s, n));
            closedir(dir);
        }
    }
    std::sort(found.begin(), found.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    std::vector<std::string> names;
    for (auto &f : found)
        names.push_back(std::move(f.second));
    return names;
}

bool plat_file_set_aside(const char *path, const char *suffix, std::string &kept)
{
    return place_aside(path, suffix, kept,
                       [&](const std::string &name) { return plat_file_rename(path, name.c_str(), false); });
}

bool plat_file_already_kept(const char *path, const char *suffix, std::string &name)
{
    struct stat st, kept_st;
    Series s;
    uint64_t highest = 0;
    if (!path || lstat(path, &st) != 0 || !series_in_use(path, suffix, s, highest) || highest == 0)
        return false;
    const std::string newest = name_of(s, highest);
    if (lstat(newest.c_str(), &kept_st) != 0)
        return false;
    if ((kept_st.st_dev == st.st_dev && kept_st.st_ino == st.st_ino) || same_bytes(path, newest.c_str())) {
        name = newest;
        return true;
    }
    return false;
}

bool plat_file_keep_copy(const char *path, const char *suffix, std::string &kept)
{
    if (plat_file_already_kept(path, suffix, kept))
        return true;
    return place_aside(path, suffix, kept, [&](const std::string &name) {
        // A second name for the same file costs nothing and cannot be half written;
        // where the file system or its owner refuses one, a copy is made.
        if (plat_file_link_new(path, name.c_str()))
            return true;
        if (errno == EEXIST)
            return false;
        return copy_to(path, name);
    });
}
