// Package-relative paths of HD pack assets, resolved without passing through links.
#include "mods/mods.h"

#include <cerrno>
#include <sys/stat.h>

namespace fs = std::filesystem;

bool is_package_relative_path(std::string_view text)
{
    // Texts become native paths only once they are known to be UTF-8.
    if (text.empty() || !is_valid_utf8(text))
        return false;
    if (text.find(':') != std::string_view::npos || text.find('\\') != std::string_view::npos)
        return false;
    if (text[0] == '/')
        return false;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('/', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view element = text.substr(start, end - start);
        if (element == "." || element == "..")
            return false;
        start = end + 1;
    }
    return true;
}

bool is_link_or_reparse_point(const fs::path &path, std::error_code &error)
{
    // The path's own status, not its target's: a link anywhere is refused, even one
    // that points back inside the package. This system has no reparse points beyond links.
    error.clear();
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
        error.assign(errno, std::generic_category());
        return true;
    }
    return S_ISLNK(st.st_mode);
}

static bool passes_link_check(const fs::path &path)
{
    std::error_code ignored;
    return !is_link_or_reparse_point(path, ignored);
}

bool ModPackage::resolve_path(const std::string &text, fs::path &out, std::string *error,
                              const std::string &label) const
{
    try {
        if (!is_package_relative_path(text)) {
            set_error_text(error, label + " path must be relative to its package");
            return false;
        }
        out = directory;
        if (!passes_link_check(out)) {
            set_error_text(error, label + " root is missing or is a link");
            return false;
        }
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('/', start);
            if (end == std::string::npos)
                end = text.size();
            if (end > start) {
                out /= text.substr(start, end - start);
                if (!passes_link_check(out)) {
                    set_error_text(error, label + " is missing or is a link: " + text);
                    return false;
                }
            }
            start = end + 1;
        }
        // A trailing slash only adds a separator to the resolved path.
        if (text.back() == '/')
            out /= "";
        return true;
    } catch (const std::exception &) {
        set_error_text(error, label + " is missing or is a link: " + text);
        return false;
    }
}

bool ModPackage::resolve_hd_asset(const std::string &text, fs::path &out, std::string *error) const
{
    return resolve_path(text, out, error, "HD pack asset");
}
