// Mesen HD packs on disk: inspecting an extracted folder, reading its hires.txt, and
// finding a pack imported earlier by its id.
#include "mods/mod_files.h"
#include "mods/mods.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>

namespace fs = std::filesystem;

// An extracted tree is vetted first, then its hires.txt is parsed line by line into a
// ModMesenPack. inspect_mesen_pack gives the sorted file list that the importer hashes and copies.
// read_mesen_hires takes the version mark, the supported ROM digests and the patch, whose file
// must exist inside the pack. Loading by import id joins a link-checked path lookup under the
// manager's root with that same parser, so fresh and earlier imports meet the same rules.
static constexpr size_t mesen_entry_limit = 4096;
// Direct children have depth 0, so a path of nine elements is the deepest accepted.
static constexpr int mesen_depth_limit = 8;
// 256 MiB for the regular files of one tree together.
static constexpr uintmax_t mesen_size_limit = 268435456;

// Files are appended and the whole vector is sorted, so callers pass an empty one. After a failure
// it may hold part of the list.
bool inspect_mesen_pack(const fs::path &folder, std::vector<fs::path> &files, std::string *error)
{
    std::error_code ec;
    // A folder that is missing or cannot be examined counts as a link here and gets the same
    // message.
    if (is_link_or_reparse_point(folder, ec)) {
        set_error_text(error, "Mesen input directory must not be a link");
        return false;
    }
    const std::string links = "Mesen pack has links, unsupported files or too many directory entries";
    // The walk lists links as entries and never descends through them.
    fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec);
    // A default-made iterator is the end mark of the walk.
    fs::recursive_directory_iterator end;
    size_t entries = 0;
    uintmax_t total = 0;
    while (!ec && it != end) {
        const fs::directory_entry &entry = *it;
        std::error_code status_error;
        fs::file_status status = entry.symlink_status(status_error);
        std::error_code link_error;
        bool ordinary = !status_error && !is_link_or_reparse_point(entry.path(), link_error) &&
                        (fs::is_regular_file(status) || fs::is_directory(status));
        // Folders count as entries too; the 4097th entry fails. FIFOs, sockets and devices are not
        // ordinary and fail here as well.
        if (!ordinary || it.depth() > mesen_depth_limit || ++entries > mesen_entry_limit) {
            set_error_text(error, links);
            return false;
        }
        if (!is_safe_asset_path(entry.path().lexically_relative(folder).generic_string())) {
            set_error_text(error, "Mesen pack contains an unsafe asset path");
            return false;
        }
        if (fs::is_regular_file(status)) {
            std::error_code size_error;
            uintmax_t size = entry.file_size(size_error);
            // total never exceeds the limit, so the subtraction cannot wrap, while total + size
            // might. With 268435000 bytes counted 456 are left, and a file of 457 is refused.
            if (size_error || size > mesen_size_limit - total) {
                set_error_text(error, "Mesen pack exceeds the size limit");
                return false;
            }
            total += size;
            files.push_back(entry.path());
        }
        // An error while advancing ends the loop just as the end does; the test after the loop
        // tells the two apart.
        it.increment(ec);
    }
    if (ec) {
        set_error_text(error, "Cannot inspect Mesen pack: " + system_error_text(ec));
        return false;
    }
    // Element by element, so that "a/b" sorts before "a-b" as it does in a tree.
    std::sort(files.begin(), files.end());
    return true;
}

// Digests may be written in either case; "AB12" becomes "ab12" before it is tested and stored.
static std::string lower_ascii(std::string text)
{
    for (char &c : text) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return text;
}

// The tag must match exactly and open the line. rest is written only on a match and keeps its
// blanks, which the callers trim.
static bool starts_with(const std::string &line, const char *tag, std::string &rest)
{
    const std::string_view prefix(tag);
    if (line.compare(0, prefix.size(), prefix) != 0)
        return false;
    rest = line.substr(prefix.size());
    return true;
}

// The declared patch: a package-relative plain file inside the pack.
static bool patch_is_usable(const fs::path &pack, const ModMesenPack &out)
{
    // Both texts are tested before the disk is touched.
    if (!is_package_relative_path(out.patch) || !is_sha1_text(out.patch_sha1))
        return false;
    // A package with nothing but its directory set is enough to borrow the path lookup that
    // refuses links.
    ModPackage blank;
    blank.directory = pack;
    fs::path resolved;
    if (!blank.resolve_hd_asset(out.patch, resolved, nullptr))
        return false;
    std::error_code ec;
    fs::file_status status = fs::status(resolved, ec);
    // A missing file makes the patch unusable; other status errors are thrown, since they say
    // nothing about the pack itself.
    if (ec && ec != std::errc::no_such_file_or_directory)
        throw fs::filesystem_error("status", resolved, ec);
    return !ec && fs::is_regular_file(status);
}

// Lines with other tags are skipped. A failure can leave out partly filled, and import_id and
// artwork_provider are not touched here, so callers set those themselves.
bool read_mesen_hires(const fs::path &pack, ModMesenPack &out, std::string *error)
{
    std::string text, why;
    if (!read_file_text(pack / "hires.txt", k_hires_file_max, text, &why)) {
        // One that is there but cannot be read says why, not that there is none.
        struct stat st;
        // errno is looked at only after lstat failed, and ENOENT alone means that there is no such
        // file.
        const bool there = ::lstat((pack / "hires.txt").c_str(), &st) == 0 || errno != ENOENT;
        set_error_text(error, there ? "The Mesen pack's hires.txt cannot be read: " + why
                                    : "The Mesen pack has no hires.txt");
        return false;
    }
    // Cleared first, so that a reused object keeps nothing from an earlier pack.
    out.directory = pack;
    out.patch.clear();
    out.patch_sha1.clear();
    out.supported_roms.clear();
    bool version_seen = false;
    bool patch_seen = false;
    size_t start = 0;
    while (start < text.size()) {
        size_t stop = text.find('\n', start);
        if (stop == std::string::npos)
            stop = text.size();
        std::string line = trim_text(std::string_view(text).substr(start, stop - start));
        start = stop + 1;
        // A byte order mark may open any line; blanks after it are kept.
        if (line.compare(0, 3, "\xEF\xBB\xBF") == 0)
            line.erase(0, 3);
        std::string rest;
        if (starts_with(line, "<ver>", rest)) {
            // The presence of the tag is what counts; the version itself is not read.
            version_seen = true;
        } else if (starts_with(line, "<supportedRom>", rest)) {
            std::string digest = lower_ascii(trim_text(rest));
            // A malformed digest is dropped without failing the pack. If none is left, the list is
            // empty and stage() does not restrict the ROM by it.
            if (is_sha1_text(digest))
                out.supported_roms.push_back(digest);
        } else if (starts_with(line, "<patch>", rest)) {
            // The first comma divides path from digest: "fix.ips, AB12..." gives "fix.ips" and
            // "ab12...". A patch path therefore cannot contain a comma.
            size_t comma = rest.find(',');
            if (patch_seen || comma == std::string::npos) {
                set_error_text(error, "The Mesen pack must declare one valid IPS patch");
                return false;
            }
            patch_seen = true;
            out.patch = trim_text(std::string_view(rest).substr(0, comma));
            out.patch_sha1 = lower_ascii(trim_text(std::string_view(rest).substr(comma + 1)));
            if (!patch_is_usable(pack, out)) {
                set_error_text(error, "The Mesen pack has an invalid or missing IPS patch");
                return false;
            }
        }
    }
    // Tested after the loop because the version line may stand anywhere in the file.
    if (!version_seen) {
        set_error_text(error, "Selected download is not a Mesen HD pack");
        return false;
    }
    return true;
}

bool ModManager::load_imported_mesen_pack(const std::string &import_id, ModMesenPack &out, std::string *error) const
{
    // The id becomes part of a path, so its form is checked first. This return leaves error unset.
    if (!is_sha1_text(import_id))
        return false;
    ModPackage blank;
    blank.directory = root;
    fs::path hires;
    // The lookup starts at the root, so a link at "imports", at the id or at "pack" is refused
    // too.
    if (!blank.resolve_hd_asset("imports/" + import_id + "/pack/hires.txt", hires, error))
        return false;
    if (!read_mesen_hires(hires.parent_path(), out, error))
        return false;
    out.import_id = import_id;
    return true;
}
