// The library's two helpers for its callers: environment texts and the check that a
// folder is usable for a history of segments.
#include "runtime/diagnostics/diagnostics.h"
#include "runtime/diagnostics/utf8.h"

#include "platform/files.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

using quarn::diagnostics::valid_utf8;

bool quarn_diag_getenv_utf8(const char *name, char *out, size_t size)
{
    if (!name || !out || size == 0)
        return false;
    const char *value = std::getenv(name);
    if (!value || !*value)
        return false;
    size_t len = std::strlen(value);
    if (!valid_utf8(std::string_view(value, len)) || len + 1 > size)
        return false;
    std::memcpy(out, value, len + 1);
    return true;
}

bool quarn_diag_prepare_folder(const char *path, char *out, size_t size)
{
    if (!path || !*path || !valid_utf8(path))
        return false;
    try {
        namespace fs = std::filesystem;
        std::string text(path);
        std::error_code ec;
        // Made through the checked walk: no link on the way is followed but by the
        // rule for shared folders. Whether it worked is judged below.
        plat_make_dirs(text.c_str());

        // The folder itself: looked at where the walk finds it, never through a link.
        std::string plain = text;
        while (plain.size() > 1 && plain.back() == '/')
            plain.pop_back();
        PlatPlace place;
        char why[200];
        if (!plat_place_find(plain.c_str(), PLAT_WALK_LAST, place, why, sizeof why) || !place.exists ||
            !S_ISDIR(place.st.st_mode))
            return false;

        fs::path absolute = fs::absolute(plain, ec);
        if (ec)
            return false;

        std::string probe = (absolute / (".quarn-diag-probe-" + std::to_string(getpid()))).string();
        int fd = plat_file_open_write(probe.c_str(), PLAT_OPEN_FRESH, 0600, nullptr, 0);
        if (fd < 0)
            return false;
        close(fd);
        plat_file_remove(probe.c_str());

        std::string result = absolute.string();
        while (result.size() > 1 && result.back() == '/' && result[result.size() - 2] != ':')
            result.pop_back();
        if (!out || size == 0 || result.size() >= size)
            return false;
        std::memcpy(out, result.c_str(), result.size() + 1);
        return true;
    } catch (...) {
        return false;
    }
}
