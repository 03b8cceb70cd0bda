// The Mesen HD pack import: a download (ZIP, folder or the hires.txt inside one) becomes
// a private checked copy ROOT/imports/ID with the creators' notices beside the pack.
#include "mods/hd/mesen_import.h"
#include "platform/checksum.h"
#include "platform/clock.h"
#include "platform/files.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

// Files are hashed before anything is unpacked, so a download already imported is simply loaded
// again by its id. Otherwise its archives are extracted into a locked staging folder and walked
// until exactly one pack is found. That pack is checked, copied with the notices into the staging
// folder's "ready" tree, and published by a single rename. One MesenImportTotals runs through the
// nested archives, so the limits hold for the download as a whole. StagingGuard clears the staging
// folder on success and on failure alike.
static constexpr uint64_t import_entry_limit = 4096;
// 256 MiB (256 * 1024 * 1024), compared with the sum of the sizes that the ZIP entries declare.
static constexpr uint64_t import_byte_limit = 268435456;
// A ZIP download is walked at level 1, so it may hold ZIP files two deep.
static constexpr int nested_zip_levels = 3;

// The totals grow before the check, and the check comes before extraction, so an archive over the
// limit writes nothing here. With 3000 entries already counted, an archive of 1096 more still
// passes at 4096, and one of 1097 is refused.
bool extract_mesen_zip(const std::vector<uint8_t> &archive, const fs::path &destination, MesenImportTotals &totals,
                       std::string *error)
{
    std::vector<ZipEntry> entries;
    if (!zip_list_entries(archive, entries, error))
        return false;
    totals.entries += entries.size();
    for (const ZipEntry &entry : entries)
        totals.bytes += entry.uncompressed_size;
    if (totals.entries > import_entry_limit || totals.bytes > import_byte_limit) {
        set_error_text(error, "Nested Mesen download exceeds the total size/file limit");
        return false;
    }
    return zip_extract_entries(archive, entries, destination, error);
}

// The pack creators' licence and read-me files.
static bool is_creator_notice(const fs::path &file)
{
    const std::string name = file.filename().string();
    // The pack's own definition ends in ".txt" too and must be ruled out before the extension
    // test.
    if (name == "hires.txt")
        return false;
    const std::string extension = file.extension().string();
    // The comparison is case-sensitive: "LICENSE" and "LICENSE.txt" count, "license" without an
    // extension does not.
    return extension == ".txt" || extension == ".md" || name == "LICENSE" || name == "COPYING";
}

// Bytes outside A to Z stay as they are, so UTF-8 names survive and the locale has no say.
static std::string lower_ascii(std::string text)
{
    for (char &c : text) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return text;
}

// Appends to packs and notices, and returns true even when no pack was found; the import judges
// the number at the end. ZIP files are opened only if the folder shows no unpacked pack, so a pack
// folder beside "extra.zip" leaves that archive closed.
bool walk_mesen_download(const fs::path &folder, const fs::path &staging, MesenImportTotals &totals, int level,
                         std::vector<fs::path> &packs, std::vector<fs::path> &notices, std::string *error)
{
    std::vector<fs::path> files;
    if (!inspect_mesen_pack(folder, files, error))
        return false;
    // The vector is shared with outer levels, so this mark lets the resize below drop this
    // folder's finds and keep earlier ones.
    const size_t packs_on_entry = packs.size();
    for (const fs::path &file : files) {
        if (file.filename() == "hires.txt")
            packs.push_back(file.parent_path());
        if (is_creator_notice(file))
            notices.push_back(file);
    }
    std::error_code ec;
    fs::file_status top = fs::status(folder / "hires.txt", ec);
    // A missing hires.txt is normal for a folder that merely contains packs. Other status errors
    // are thrown, and hd_source_status turns them into its message.
    if (ec && ec != std::errc::no_such_file_or_directory)
        throw fs::filesystem_error("status", folder / "hires.txt", ec);
    if (!ec && fs::is_regular_file(top)) {
        // The folder itself is the pack; packs below it are part of it.
        packs.resize(packs_on_entry);
        packs.push_back(folder);
        return true;
    }
    if (packs.size() > packs_on_entry)
        return true;
    for (const fs::path &file : files) {
        if (lower_ascii(file.extension().string()) != ".zip")
            continue;
        // A folder download starts at level 0, so ZIP files found at levels 0, 1 and 2 are opened
        // and one found at level 3 is refused.
        if (level >= nested_zip_levels) {
            set_error_text(error, "Mesen download has too many nested ZIP levels");
            return false;
        }
        std::vector<uint8_t> bytes;
        if (!read_bounded_file(file, bytes, error))
            return false;
        // The running entry count names the folder. After an outer archive of 40 entries the first
        // nested one goes to "nested-40"; if that holds 5 entries, the next goes to "nested-45".
        const fs::path destination = staging / ("nested-" + std::to_string(totals.entries));
        bool extracted = extract_mesen_zip(bytes, destination, totals, error);
        // Assigning a fresh vector gives the memory back, which clear() need not do. Otherwise the
        // recursion below would hold the archives of the outer levels in memory as well.
        bytes = std::vector<uint8_t>();
        if (!extracted || !walk_mesen_download(destination, staging, totals, level + 1, packs, notices, error))
            return false;
    }
    return true;
}

namespace {

// The staging folder, made 0700 and locked while it is filled, so that a start of the
// mod system elsewhere leaves it alone; removed on every way out of the import,
// exceptions included, and the lock let go last.
struct StagingGuard {
    ModPrivateFolder folder;
    ~StagingGuard()
    {
        // A destructor must not let an exception out: that would end the program.
        try {
            // After a successful publish the "ready" tree has been renamed away, so this removes
            // just the unpacked leftovers.
            if (folder.made)
                remove_tree_nofollow(folder.path);
        } catch (const std::exception &) {
            // What is left is cleared at the next start of the mod system.
        }
        if (folder.lock >= 0)
            ::close(folder.lock);
    }
};

// Folders and files of an import are made through the platform's checked walk.
std::error_code make_folders(const fs::path &path)
{
    // errno must be read straight after the failed call, before another call can change it.
    if (plat_make_dirs(path.c_str()))
        return {};
    return std::error_code(errno, std::generic_category());
}

// Copies without overwriting: a name met twice is an error, never a silent replacement.
std::error_code copy_new(const fs::path &from, const fs::path &to)
{
    std::error_code ec = make_folders(to.parent_path());
    // An error code of value 0 reads as success, so a failure that left errno at 0 is reported as
    // EIO.
    if (!ec && !plat_file_copy_new(from.c_str(), to.c_str(), 0666))
        ec = std::error_code(errno ? errno : EIO, std::generic_category());
    return ec;
}

// "/a/pack/hires.txt" and "/a/pack/" both give "/a/pack". The has_relative_path test stops the
// loop at "/", whose parent is itself.
fs::path download_folder_of(fs::path path)
{
    if (path.filename() == "hires.txt")
        path = path.parent_path();
    while (!path.has_filename() && path.has_relative_path())
        path = path.parent_path();
    return path;
}

}  // namespace

bool import_mesen_download_at(ModManager &manager, const ModHdPack &pack, const fs::path &download_path,
                              ModMesenPack &out, std::string *error, uint64_t stamp, const ModStepHook &hook)
{
    // Without a hook a step yields an empty error code, which means go ahead.
    auto step = [&](const char *name) { return hook ? hook(name) : std::error_code(); };
    std::error_code ec;
    fs::path download = fs::absolute(download_folder_of(download_path), ec);
    // An empty choice or the root of the file system is refused before a folder is made.
    if (ec || download.empty() || download == download.root_path()) {
        set_error_text(error, "Select one Mesen pack download");
        return false;
    }

    const fs::path imports = manager.root / "imports";
    ec = make_folders(imports);
    std::error_code link_error;
    // link_error can be ignored because a failed lstat also returns true, so an unreadable folder
    // is refused like a link.
    if (ec || is_link_or_reparse_point(imports, link_error)) {
        set_error_text(error, "Cannot create private Mesen imports directory");
        return false;
    }
    // Declared before the folder is made, so that the returns from here on pass through its
    // cleanup.
    StagingGuard guard;
    // With a stamp of 100, attempt 0 gives ".importing-100" and attempt 1 ".importing-101".
    const auto name = [&](int attempt) {
        return imports / (".importing-" + std::to_string(stamp + uint64_t(attempt)));
    };
    if (make_private_folder(guard.folder, name, hook)) {
        set_error_text(error, "Cannot create Mesen import staging");
        return false;
    }
    const fs::path &staging = guard.folder.path;

    MesenImportTotals totals;
    std::vector<fs::path> packs;
    std::vector<fs::path> notices;
    std::string id;
    ModMesenPack scratch;
    // A path whose status cannot be read is no directory either; it takes the file branch and must
    // pass the read there.
    if (fs::is_directory(fs::status(download, ec))) {
        std::vector<fs::path> files;
        if (!inspect_mesen_pack(download, files, error))
            return false;
        // The id names the content: every file's relative path and digest.
        std::string listing;
        for (const fs::path &file : files) {
            std::vector<uint8_t> bytes;
            if (!read_bounded_file(file, bytes, error))
                return false;
            // Paths relative to the download keep the id the same when the folder is moved, and
            // the sorted list from inspect_mesen_pack keeps it independent of directory order. The
            // closing zero byte cannot occur in a path, so neighbouring entries cannot run
            // together.
            listing += file.lexically_relative(download).generic_string();
            listing += ':';
            listing += sha1_hex(bytes);
            listing += '\0';
        }
        id = sha1_hex(std::vector<uint8_t>(listing.begin(), listing.end()));
        // No error text is wanted: not finding an earlier import is the usual case, and the work
        // below follows.
        if (manager.load_imported_mesen_pack(id, out, nullptr))
            return true;
        if (!walk_mesen_download(download, staging, totals, 0, packs, notices, error))
            return false;
    } else {
        std::vector<uint8_t> bytes;
        if (!read_bounded_file(download, bytes, error))
            return false;
        // For an archive the id is the digest of its bytes, so the same pack as a ZIP and as a
        // folder gets two ids.
        id = sha1_hex(bytes);
        if (manager.load_imported_mesen_pack(id, out, nullptr))
            return true;
        bool extracted = extract_mesen_zip(bytes, staging / "input", totals, error);
        bytes = std::vector<uint8_t>();
        if (!extracted || !walk_mesen_download(staging / "input", staging, totals, 1, packs, notices, error))
            return false;
    }

    if (packs.empty()) {
        set_error_text(error, "No Mesen HD pack found in this download");
        return false;
    }
    if (packs.size() > 1) {
        set_error_text(error, "Download contains multiple HD packs; select the desired inner pack ZIP");
        return false;
    }
    const fs::path pack_folder = packs[0];
    // The result goes to scratch because its directory still points at the download or the staging
    // folder. The caller's values are read from the published copy at the end.
    if (!read_mesen_hires(pack_folder, scratch, error) || !manager.match_artwork_rules(pack, scratch, error))
        return false;

    // Staging lies inside the imports folder, so publishing is a move within that folder and not a
    // copy that could stop halfway.
    const fs::path ready = staging / "ready";
    ec = step("prepare");
    if (!ec)
        ec = make_folders(ready / "pack");
    if (ec) {
        set_error_text(error, "Cannot prepare imported Mesen assets");
        return false;
    }
    std::vector<fs::path> pack_files;
    // The pack may be a subfolder of the download; this second listing leaves out what lies beside
    // it.
    if (!inspect_mesen_pack(pack_folder, pack_files, error))
        return false;
    ec = step("copy-pack");
    // Subfolders are kept: "img/a.png" of the pack lands in "ready/pack/img/a.png". The first
    // error ends the loop.
    for (size_t i = 0; !ec && i < pack_files.size(); ++i)
        ec = copy_new(pack_files[i], ready / "pack" / pack_files[i].lexically_relative(pack_folder));
    if (ec) {
        set_error_text(error, "Cannot copy imported Mesen assets: " + system_error_text(ec));
        return false;
    }
    ec = step("copy-notices");
    if (!ec)
        make_folders(ready / "notices");  // a failure shows in the copies
    // The index keeps apart notices of the same name from different folders, as "0-readme.txt" and
    // "1-readme.txt"; copy_new would fail on the second one otherwise.
    for (size_t i = 0; !ec && i < notices.size(); ++i)
        ec = copy_new(notices[i], ready / "notices" / (std::to_string(i) + "-" + notices[i].filename().string()));
    if (ec) {
        set_error_text(error, "Cannot preserve Mesen creator notices: " + system_error_text(ec));
        return false;
    }
    // One rename that never replaces an import already published under the id.
    ec = step("publish");
    if (!ec && !plat_file_rename(ready.c_str(), (imports / id).c_str(), false))
        ec = std::error_code(errno, std::generic_category());
    if (ec) {
        set_error_text(error, "Cannot publish private Mesen import: " + system_error_text(ec));
        return false;
    }
    // Reading the published copy back sets the final directory and import id, and shows that later
    // loads by this id will find it.
    return manager.load_imported_mesen_pack(id, out, error);
}

bool ModManager::import_mesen_download(const ModHdPack &pack, const fs::path &download, ModMesenPack &out,
                                       std::string *error)
{
    return import_mesen_download_at(*this, pack, download, out, error, plat_now_ns(), {});
}
