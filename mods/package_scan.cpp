// The package scan: ROOT/packages/ID/VERSION/manifest.toml into manager.installed.
#include "mods/mod_files.h"
#include "mods/mods.h"
#include "platform/files.h"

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

// The manifest counts only as an ordinary file of its own: a folder, a link, or a
// device or FIFO that a read would hang on is not read. Empty when it is one; else
// what it is instead, and "absent" for a version folder without one.
std::string manifest_kind(const fs::path &manifest)
{
    struct stat st;
    if (::lstat(manifest.c_str(), &st) == 0) {
        if (S_ISREG(st.st_mode))
            return {};
        if (S_ISLNK(st.st_mode))
            return "manifest.toml is a link, not a file of its own";
        if (S_ISDIR(st.st_mode))
            return "manifest.toml is a folder, not a file";
        if (S_ISFIFO(st.st_mode))
            return "manifest.toml is a FIFO, not a regular file";
        return "manifest.toml is a device or socket, not a regular file";
    }
    int err = errno;
    if (err == ENOENT || err == ENOTDIR || err == ENAMETOOLONG || err == ELOOP)
        return "absent";
    return "manifest.toml cannot be looked at: " + system_error_text(std::error_code(err, std::generic_category()));
}

// One version folder, read into the catalog or listed as damaged.
void scan_version(ModManager &manager, const fs::path &package_folder, const fs::path &version_folder)
{
    const std::string folder =
        "packages/" + package_folder.filename().native() + "/" + version_folder.filename().native();
    const fs::path manifest = version_folder / "manifest.toml";
    const std::string kind = manifest_kind(manifest);
    if (kind == "absent")
        return;  // no package here, only a folder
    std::string reason = kind;
    ModPackage package;
    if (reason.empty() && !read_manifest(manifest, package, &reason) && reason.empty())
        reason = "its manifest cannot be read";
    if (reason.empty() && (package_folder.filename().native() != package.id ||
                           version_folder.filename().native() != package.version))
        reason = "package directory does not match manifest: " + manifest.string();
    if (!reason.empty()) {
        // Damaged: listed so the player can remove it, and left out of play.
        manager.damaged.push_back(ModDamagedPackage{folder, reason});
        return;
    }
    package.directory = version_folder;
    std::string id = package.id;
    std::string version = package.version;
    manager.installed[id][version] = std::move(package);
}

}  // namespace

bool scan_packages(ModManager &manager, std::string *error)
{
    try {
        manager.installed.clear();
        manager.damaged.clear();
        fs::path packages = manager.root / "packages";
        std::error_code ec;
        if (!plat_make_dirs(packages.c_str()))
            ec = std::error_code(errno, std::generic_category());
        if (ec) {
            set_error_text(error, "cannot create mods directory: " + system_error_text(ec));
            return false;
        }
        // One package that cannot be used is listed with its reason and left out; it
        // never stops the others, the launcher or the game.
        for (const fs::path &package_folder : list_folder(packages)) {
            std::vector<fs::path> versions;
            try {
                if (!is_listed_folder(package_folder))
                    continue;
                versions = list_folder(package_folder);
            } catch (const ScanFailure &failure) {
                manager.damaged.push_back(
                    ModDamagedPackage{"packages/" + package_folder.filename().native(), failure.message});
                continue;
            }
            for (const fs::path &version_folder : versions) {
                try {
                    if (is_listed_folder(version_folder))
                        scan_version(manager, package_folder, version_folder);
                } catch (const ScanFailure &failure) {
                    manager.damaged.push_back(ModDamagedPackage{"packages/" + package_folder.filename().native() +
                                                                    "/" + version_folder.filename().native(),
                                                                failure.message});
                } catch (const std::exception &e) {
                    manager.damaged.push_back(ModDamagedPackage{"packages/" + package_folder.filename().native() +
                                                                    "/" + version_folder.filename().native(),
                                                                std::string("it cannot be read: ") + e.what()});
                }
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
