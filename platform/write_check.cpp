// Whether a write of a path could be made, looked at before anything is written: a
// run that would only find out after its last frame says so before its first.
#include "platform/files.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool refuse(char *why, size_t why_size, int code, const char *format, ...) __attribute__((format(printf, 4, 5)));
bool refuse(char *why, size_t why_size, int code, const char *format, ...)
{
    if (why && why_size) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(why, why_size, format, args);
        va_end(args);
    }
    errno = code;
    return false;
}

}  // namespace

bool plat_write_check(const char *path, char *why, size_t why_size)
{
    std::string target;
    if (!plat_write_target(path, target, why, why_size))
        return false;
    struct stat st;
    if (lstat(target.c_str(), &st) == 0) {
        // A folder would refuse the rename over it only when the run ends.
        if (S_ISDIR(st.st_mode))
            return refuse(why, why_size, EISDIR, "%s", plat_not_regular_text(st.st_mode));
        if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
            return true;  // written in place
    } else if (errno != ENOENT) {
        // A name too long for its folder, a file where a folder should be, a folder
        // that may not be entered.
        return refuse(why, why_size, errno, "%s", std::strerror(errno));
    }
    // The new file is made beside the target, so its folder must be there and take a
    // new name from this process.
    const size_t slash = target.rfind('/');
    const std::string folder = slash == 0 || slash == std::string::npos ? "/" : target.substr(0, slash);
    struct stat dir;
    if (stat(folder.c_str(), &dir) != 0) {
        if (errno == ENOENT)
            return refuse(why, why_size, ENOENT, "the folder %s does not exist", folder.c_str());
        return refuse(why, why_size, errno, "the folder %s: %s", folder.c_str(), std::strerror(errno));
    }
    if (!S_ISDIR(dir.st_mode))
        return refuse(why, why_size, ENOTDIR, "%s is not a folder", folder.c_str());
    if (faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return refuse(why, why_size, errno, "the folder %s cannot be written: %s", folder.c_str(),
                      std::strerror(errno));
    return true;
}
