// The .zevovu installer: extract into a private folder, check, publish with one rename.
#include "mods/installer.h"
#include "mods/mod_files.h"
#include "platform/clock.h"
#include "platform/files.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The version names one folder: a single component that is a harmless name everywhere
// (no reserved device name, no trailing dot or space, no control character), or the next
// scan could not find the package again.
bool is_version_folder_name(const std::string &version)
{
    return version.find('/') == std::string::npos && version.find('\\') == std::string::npos &&
           is_safe_asset_path(version);
}

// Renames a folder only onto a free name, so nothing of the user's is ever replaced.
std::error_code rename_new(const fs::path &from, const fs::path &to)
{
    if (plat_file_rename(from.c_str(), to.c_str(), false))
        return {};
    return std::error_code(errno, std::generic_category());
}

std::error_code make_folders(const fs::path &path)
{
    if (plat_make_dirs(path.c_str()))
        return {};
    return std::error_code(errno, std::generic_category());
}

// Opens the folder `path` and takes its lock: while an installation holds it, the
// clean-up of a later start leaves the folder alone. -1 with errno.
int lock_folder(const fs::path &path)
{
    return plat_dir_open_locked(path.c_str(), 0);
}

std::error_code last_error_code()
{
    return std::error_code(errno, std::generic_category());
}

class Installation {
public:
    Installation(const fs::path &root, bool replace, uint64_t stamp, const InstallStepHook &hook)
        : root(root), replace(replace), hook(hook)
    {
        name_private_folders(stamp);
    }

    ~Installation()
    {
        // Every way out but success removes what this installation made, links unfollowed.
        try {
            if (staging.made)
                remove_tree_nofollow(staging.path);
            if (old_moved_aside)
                rename_new(replaced, destination);
        } catch (const std::exception &) {
            // Clean-up failures are not reported; the installation has failed already.
        }
        // The locks go last, once nothing of this installation is left to clean up.
        for (int fd : {staging.lock, old_lock})
            if (fd >= 0)
                ::close(fd);
    }

    bool run(const fs::path &archive, std::string &id, std::string &version)
    {
        if (archive.extension().native() != ".zevovu")
            return fail("NES mod archives must use the .zevovu extension");
        std::vector<uint8_t> bytes;
        std::vector<ZipEntry> entries;
        if (!read_bounded_file(archive, bytes, &message) || !zip_list_entries(bytes, entries, &message))
            return false;
        bool has_manifest = false;
        for (const ZipEntry &entry : entries) {
            if (entry.name == "manifest.toml" && !entry.is_directory) {
                has_manifest = true;
                break;
            }
        }
        if (!has_manifest)
            return fail("archive has no root manifest.toml");

        std::error_code ec = make_folders(root);
        if (!ec)
            ec = make_private_folder(
                staging, [&](int attempt) { return name_private_folders(stamp + uint64_t(attempt > 0)); }, hook);
        if (ec)
            return fail("cannot create staging directory: " + system_error_text(ec));
        if (!zip_extract_entries(bytes, entries, staging.path, &message))
            return false;

        ModPackage package;
        if (!read_manifest(staging.path / "manifest.toml", package, &message))
            return false;
        if (!is_version_folder_name(package.version))
            return fail("manifest version cannot be used as a folder name");
        destination = root / "packages" / package.id / package.version;

        bool exists = false;
        ec = step("exists", [&] {
            std::error_code status_error;
            exists = fs::exists(destination, status_error);
            // A missing file or folder, or a name the system cannot use, counts as absent.
            if (status_error == std::errc::no_such_file_or_directory || status_error == std::errc::not_a_directory ||
                status_error == std::errc::filename_too_long || status_error == std::errc::invalid_argument)
                status_error.clear();
            return status_error;
        });
        if (ec)
            return fail("cannot check the installed package: " + system_error_text(ec));
        if (exists && !replace)
            return fail(package.id + " " + package.version + " is already installed");
        if (exists) {
            ec = step("replace", [&] {
                // The old copy keeps the lock under its new name, as long as it is aside.
                old_lock = lock_folder(destination);
                return old_lock < 0 ? last_error_code() : rename_new(destination, replaced);
            });
            if (ec)
                return fail("cannot replace the installed package: " + system_error_text(ec));
            old_moved_aside = true;
        }

        ec = step("create-package-folder", [&] { return make_folders(destination.parent_path()); });
        if (!ec)
            ec = step("publish", [&] {
                // Shown to others as the mods folder is once it is installed (at most 0755).
                struct stat root_status;
                if (::stat(root.c_str(), &root_status) == 0)
                    ::fchmod(staging.lock, root_status.st_mode & 0755);
                return rename_new(staging.path, destination);
            });
        if (ec) {
            // Staging goes first, then the old copy returns to its place.
            remove_tree_nofollow(staging.path);
            staging.made = false;
            return fail("cannot publish installed package: " + system_error_text(ec));
        }
        staging.made = false;
        if (old_moved_aside) {
            remove_tree_nofollow(replaced);
            old_moved_aside = false;
        }
        id = package.id;
        version = package.version;
        return true;
    }

    std::string message;

private:
    fs::path root;
    bool replace;
    const InstallStepHook &hook;
    uint64_t stamp = 0;
    ModPrivateFolder staging;
    fs::path replaced;
    fs::path destination;
    bool old_moved_aside = false;
    int old_lock = -1;

    // One clock reading names both private folders of the installation; the staging
    // folder's name is returned.
    fs::path name_private_folders(uint64_t reading)
    {
        stamp = reading;
        replaced = root / (".replaced-" + std::to_string(reading));
        return root / (".staging-" + std::to_string(reading));
    }

    template <typename Fn>
    std::error_code step(const char *name, Fn &&operation)
    {
        if (hook) {
            std::error_code injected = hook(name);
            if (injected)
                return injected;
        }
        return operation();
    }

    bool fail(const std::string &text)
    {
        message = text;
        return false;
    }
};

}  // namespace

bool install_mod_package_at(const fs::path &root, const fs::path &archive, std::string *id_out,
                            std::string *version_out, std::string *error, bool replace, uint64_t stamp,
                            const InstallStepHook &hook)
{
    std::string message;
    try {
        std::string id;
        std::string version;
        bool ok;
        {
            Installation installation(root, replace, stamp, hook);
            ok = installation.run(archive, id, version);
            message = installation.message;
        }
        if (ok) {
            if (id_out)
                *id_out = id;
            if (version_out)
                *version_out = version;
            return true;
        }
    } catch (const std::exception &e) {
        message = std::string("cannot install mod package: ") + e.what();
    }
    set_error_text(error, message);
    return false;
}

bool install_mod_package(const fs::path &root, const fs::path &archive, std::string *id_out,
                         std::string *version_out, std::string *error, bool replace)
{
    return install_mod_package_at(root, archive, id_out, version_out, error, replace, plat_now_ns(), nullptr);
}
