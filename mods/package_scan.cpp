// The package scan: ROOT/packages/ID/VERSION/manifest.toml into manager.installed.
#include "mods/mod_files.h"
#include "mods/mods.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

struct ScanFailure {
    std::string message;
};

// The entries of one folder in byte order of their names, so that which bad manifest
// is reported does not depend on the file system's listing order.
std::vector<fs::path> list_folder(const fs::path &folder)
{
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    std::vector<fs::path> entries;
    fs::directory_iterator end;
    while (!ec && it != end) {
        entries.push_back(it->path());
        it.increment(ec);
    }
    if (ec)
        throw ScanFailure{"cannot scan mods directory: " + system_error_text(ec)};
    std::sort(entries.begin(), entries.end(),
              [](const fs::path &a, const fs::path &b) { return a.filename().native() < b.filename().native(); });
    return entries;
}

// A listed entry is a folder when its status, links followed, says so; a dangling link
// is passed over like a file.
bool is_listed_folder(const fs::path &entry)
{
    std::error_code ec;
    fs::file_status status = fs::status(entry, ec);
    if (ec) {
        if (ec == std::errc::no_such_file_or_directory)
            return false;
        throw ScanFailure{"cannot scan mods directory: " + system_error_text(ec)};
    }
    return fs::is_directory(status);
}

// The manifest counts only as an ordinary file of its own (not a folder, not a link,
// not a device or FIFO that a read would hang on).
bool has_manifest_file(const fs::path &manifest)
{
    struct stat st;
    if (::lstat(manifest.c_str(), &st) == 0)
        return S_ISREG(st.st_mode);
    int err = errno;
    if (err == ENOENT || err == ENOTDIR || err == ENAMETOOLONG || err == ELOOP)
        return false;
    throw ScanFailure{"cannot scan mods directory: " + system_error_text(std::error_code(err, std::generic_category()))};
}

}  // namespace

bool scan_packages(ModManager &manager, std::string *error)
{
    try {
        manager.installed.clear();
        fs::path packages = manager.root / "packages";
        std::error_code ec;
        fs::create_directories(packages, ec);
        if (ec) {
            set_error_text(error, "cannot create mods directory: " + system_error_text(ec));
            return false;
        }
        for (const fs::path &package_folder : list_folder(packages)) {
            if (!is_listed_folder(package_folder))
                continue;
            for (const fs::path &version_folder : list_folder(package_folder)) {
                if (!is_listed_folder(version_folder))
                    continue;
                fs::path manifest = version_folder / "manifest.toml";
                if (!has_manifest_file(manifest))
                    continue;
                ModPackage package;
                if (!read_manifest(manifest, package, error))
                    return false;
                if (package_folder.filename().native() != package.id ||
                    version_folder.filename().native() != package.version) {
                    set_error_text(error, "package directory does not match manifest: " + manifest.string());
                    return false;
                }
                package.directory = version_folder;
                std::string id = package.id;
                std::string version = package.version;
                manager.installed[id][version] = std::move(package);
            }
        }
        return true;
    } catch (const ScanFailure &failure) {
        set_error_text(error, failure.message);
    } catch (const std::exception &e) {
        set_error_text(error, std::string("cannot scan mods directory: ") + e.what());
    }
    return false;
}
