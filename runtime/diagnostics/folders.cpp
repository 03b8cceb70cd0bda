// The library's two helpers for its callers: environment texts and the check that a
// folder is usable for a history of segments.
#include "runtime/diagnostics/diagnostics.h"
#include "runtime/diagnostics/utf8.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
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
        fs::create_directories(text, ec);  // whether it worked is judged below

        // A trailing '/' would make the status follow a final link.
        std::string plain = text;
        while (plain.size() > 1 && plain.back() == '/')
            plain.pop_back();
        fs::file_status st = fs::symlink_status(plain, ec);
        if (ec || !fs::exists(st) || fs::is_symlink(st) || !fs::is_directory(st))
            return false;

        fs::path absolute = fs::absolute(plain, ec);
        if (ec)
            return false;

        std::string probe = (absolute / (".quarn-diag-probe-" + std::to_string(getpid()))).string();
        int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        close(fd);
        unlink(probe.c_str());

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
