/*
 * Finds the running executable's path or folder, and makes relative paths absolute. Each result is
 * built in a std::string and reaches the caller's buffer only through copy_out, so a failure
 * leaves that buffer untouched. Joining is purely textual: "." and ".." stay as given.
 */
#include "platform/files.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <unistd.h>

static bool copy_out(const std::string &s, char *out, size_t size)
{
    // The extra byte is the terminating null: a 10-character path needs a size of 11.
    if (!out || s.size() + 1 > size)
        return false;
    std::memcpy(out, s.c_str(), s.size() + 1);
    return true;
}

static bool read_exe_link(std::string &path)
{
    // readlink does not say whether it truncated, so grow until the link fits with room.
    std::string buf(256, '\0');
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0)
            return false;
        if (size_t(n) < buf.size()) {
            buf.resize(size_t(n));
            path = buf;
            return !path.empty();
        }
        if (buf.size() >= 65536)
            return false;
        buf.resize(buf.size() * 2);
    }
}

bool plat_exe_path(char *out, size_t size)
{
    std::string path;
    return read_exe_link(path) && copy_out(path, out, size);
}

bool plat_exe_dir(char *out, size_t size)
{
    std::string path;
    if (!read_exe_link(path))
        return false;
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return false;
    // "/opt/app" gives "/opt"; for "/app" the slash is at 0 and must be kept, or the root would
    // become an empty string.
    path.resize(slash == 0 ? 1 : slash);
    return copy_out(path, out, size);
}

bool plat_absolute_path(const char *path, char *out, size_t size)
{
    if (!path || !*path)
        return false;
    if (path[0] == '/')
        return copy_out(path, out, size);
    std::string cwd(256, '\0');
    while (!getcwd(cwd.data(), cwd.size())) {
        if (errno != ERANGE || cwd.size() >= 65536)
            return false;
        cwd.resize(cwd.size() * 2);
    }
    // Drops the unused nulls after getcwd's text; otherwise the appended path would land behind
    // them and be lost in the C string.
    cwd.resize(std::strlen(cwd.c_str()));
    if (cwd.back() != '/')
        cwd += '/';
    return copy_out(cwd + path, out, size);
}
