// The ZIP reader: the central directory listed and checked as a whole, then the entries
// extracted below a fresh folder. One disk, no ZIP64, stored and deflate only.
#include "mods/mod_files.h"
#include "mods/mods.h"
#include "mods/zip/inflate.h"
#include "platform/checksum.h"
#include "platform/files.h"

#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <set>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Signatures are compared as le32 values, so this one stands in the archive as the bytes 50 4B 05
// 06.
constexpr uint32_t end_record_signature = 0x06054b50;
constexpr uint32_t central_record_signature = 0x02014b50;
constexpr uint32_t local_header_signature = 0x04034b50;
constexpr size_t end_record_size = 22;
// 22 bytes of record plus 65535, the most a 16-bit comment length can express.
constexpr size_t end_record_window = 65557;  // the record and the longest comment
constexpr uint32_t max_entries = 4096;
// 256 MiB, applied to the sum of the sizes the directory declares.
constexpr uint64_t max_expanded_size = 268435456;

// Little-endian reads; every caller has checked the bounds first.
uint16_t le16(const std::vector<uint8_t> &b, size_t at)
{
    return uint16_t(b[at] | b[at + 1] << 8);
}

uint32_t le32(const std::vector<uint8_t> &b, size_t at)
{
    // Each byte is widened before its shift, so a top byte of 0x80 or more does not land in the
    // sign bit of an int.
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// Windows treats these names as devices even with an extension, so only the part before the first
// dot counts: "Lpt3.tar.gz" is tested as "lpt3" and refused, while "com10" passes.
bool is_reserved_device_stem(std::string_view component)
{
    std::string stem(component.substr(0, component.find('.')));
    for (char &c : stem)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    if (stem == "con" || stem == "prn" || stem == "aux" || stem == "nul")
        return true;
    return stem.size() == 4 && (stem.compare(0, 3, "com") == 0 || stem.compare(0, 3, "lpt") == 0) &&
           stem[3] >= '1' && stem[3] <= '9';
}

std::string lower_ascii(std::string text)
{
    // The cast matters because tolower is undefined for negative values other than EOF, which
    // bytes above 0x7F become where char is signed.
    for (char &c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

bool is_safe_zip_name(std::string_view name)
{
    if (name.empty() || name.size() > 512)
        return false;
    if (name[0] == '/' || name[0] == '\\')
        return false;
    if (name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':')
        return false;
    // Refuses control characters and the characters Windows does not allow in file names. A
    // backslash is refused too, so the listing turns it into '/' before calling this.
    for (char c : name) {
        unsigned char b = static_cast<unsigned char>(c);
        if (b < 0x20 || c == '"' || c == '*' || c == ':' || c == '<' || c == '>' || c == '?' || c == '\\' || c == '|')
            return false;
    }
    // Names become file-system paths, which take only valid UTF-8 here.
    if (!is_valid_utf8(name))
        return false;
    if (name.back() == '/')
        name.remove_suffix(1);
    size_t start = 0;
    while (true) {
        size_t end = name.find('/', start);
        std::string_view component = name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // The ".." test keeps a name from climbing out of the destination. Windows drops trailing
        // dots and spaces, so a name ending in one could land on a different file there.
        if (component.empty() || component == "." || component == ".." || component.back() == '.' ||
            component.back() == ' ' || is_reserved_device_stem(component))
            return false;
        if (end == std::string_view::npos)
            return true;
        start = name.find_first_not_of('/', end);
        if (start == std::string_view::npos)
            return false;  // a '/' left at the very end: an empty last component
    }
}

// Appends each entry once its record has passed the checks, so the list is complete only when the
// result is true. Extraction relies on the checks made here and does not repeat those on names,
// links or total size.
bool zip_list_entries(const std::vector<uint8_t> &archive, std::vector<ZipEntry> &entries, std::string *error)
{
    auto refuse = [&](const std::string &text) {
        set_error_text(error, text);
        return false;
    };
    try {
        const size_t size = archive.size();
        if (size < end_record_size)
            return refuse("not a ZIP archive");
        size_t lowest = size > end_record_window ? size - end_record_window : 0;
        size_t end_record = SIZE_MAX;
        // Searches backwards from the last place a whole record fits, since a comment may follow
        // the record. The decrement happens inside the test, so lowest itself is still examined
        // and the unsigned index cannot wrap at 0.
        for (size_t at = size - end_record_size + 1; at-- > lowest;) {
            if (le32(archive, at) == end_record_signature) {
                end_record = at;
                break;
            }
        }
        if (end_record == SIZE_MAX)
            return refuse("ZIP end record is missing");
        uint32_t count = le16(archive, end_record + 10);
        uint64_t directory_size = le32(archive, end_record + 12);
        uint64_t directory_offset = le32(archive, end_record + 16);
        // Both values are 32 bits wide in the file; adding them as 64-bit numbers keeps a large
        // pair from wrapping to a small sum.
        if (count > max_entries || directory_offset + directory_size > size)
            return refuse("ZIP central directory is invalid");

        std::set<std::string> seen;
        uint64_t expanded = 0;
        uint64_t at = directory_offset;
        for (uint32_t i = 0; i < count; ++i) {
            // The 46 fixed bytes must be inside the archive before any field is read; the variable
            // parts are checked through next further down.
            if (at + 46 > size || le32(archive, size_t(at)) != central_record_signature)
                return refuse("ZIP entry record is invalid");
            size_t record = size_t(at);
            uint16_t flags = le16(archive, record + 8);
            ZipEntry entry;
            entry.method = le16(archive, record + 10);
            entry.crc32 = le32(archive, record + 16);
            entry.compressed_size = le32(archive, record + 20);
            entry.uncompressed_size = le32(archive, record + 24);
            uint64_t name_length = le16(archive, record + 28);
            uint64_t extra_length = le16(archive, record + 30);
            uint64_t comment_length = le16(archive, record + 32);
            uint32_t attributes = le32(archive, record + 38);
            entry.local_header_offset = le32(archive, record + 42);
            if (flags & 1u)
                return refuse("encrypted ZIP entries are not supported");
            if (entry.method != 0 && entry.method != 8)
                return refuse("ZIP compression method is not supported");
            // The record is followed by the name, the extra field and the comment, and the next
            // record starts right after them. With lengths 9, 24 and 0, a record at 1000 leads to
            // 1079.
            uint64_t next = at + 46 + name_length + extra_length + comment_length;
            if (next > size)
                return refuse("ZIP entry name is truncated");
            entry.name.assign(archive.begin() + ptrdiff_t(record + 46), archive.begin() + ptrdiff_t(record + 46 + name_length));
            for (char &c : entry.name) {
                if (c == '\\')
                    c = '/';
            }
            entry.is_directory = !entry.name.empty() && entry.name.back() == '/';
            // Without the slash, a file "data" and a folder "data/" count as the same path and the
            // second is refused.
            std::string bare = entry.is_directory ? entry.name.substr(0, entry.name.size() - 1) : entry.name;
            // Links are refused by their attributes whatever system made the archive:
            // a Unix symbolic link in the high word, a Windows reparse point in the low.
            bool unix_link = (attributes >> 28) == 0xA;
            bool reparse_point = (attributes & 0x400u) != 0;
            if (!is_safe_zip_name(bare) || unix_link || reparse_point)
                return refuse("unsafe ZIP path: " + entry.name);
            // Names that differ only in case meet in one file on Windows.
            if (!seen.insert(lower_ascii(bare)).second)
                return refuse("duplicate ZIP path: " + bare);
            // Only declared sizes are added, so the limit applies before anything is unpacked. It
            // also holds during extraction, because inflate_raw never produces more than the
            // declared size and a stored entry must match it.
            expanded += entry.uncompressed_size;
            if (expanded > max_expanded_size)
                return refuse("expanded archive exceeds the size limit");
            entries.push_back(std::move(entry));
            at = next;
        }
        return true;
    } catch (const std::exception &e) {
        return refuse(std::string("cannot read ZIP archive: ") + e.what());
    }
}

static bool write_entry_file(const fs::path &target, const uint8_t *data, size_t size)
{
    // The staging folder is fresh and holds only what the extraction made, and the
    // listing refused a name met twice: every file is new, made exclusively through the
    // checked walk, so nothing that appears under its name meanwhile is ever followed.
    const int fd = plat_file_open_write(target.c_str(), PLAT_OPEN_NEW, 0644, nullptr, 0);
    if (fd < 0)
        return false;
    // The result is kept so that the file is closed even after a failed write.
    const bool ok = plat_file_write_all(fd, data, size);
    // The close comes first in the condition because a false ok on the left would skip it and leak
    // the descriptor. A failed close also counts as a failed write.
    return plat_file_close(fd) && ok;
}

static std::error_code make_folders(const fs::path &path)
{
    if (plat_make_dirs(path.c_str()))
        return {};
    // errno has to be read straight after the failed call, before anything else can change it.
    return std::error_code(errno, std::generic_category());
}

// Expects entries that zip_list_entries accepted for this same archive. Each file is checked in
// memory, for bounds, size and checksum, before it is written. The first failure ends the work and
// leaves what was already extracted in the destination.
bool zip_extract_entries(const std::vector<uint8_t> &archive, const std::vector<ZipEntry> &entries,
                         const fs::path &destination, std::string *error)
{
    auto refuse = [&](const std::string &text) {
        set_error_text(error, text);
        return false;
    };
    try {
        std::error_code ec = make_folders(destination);
        if (ec)
            return refuse("cannot create staging directory: " + system_error_text(ec));
        const size_t size = archive.size();
        // Reused for each deflated entry; bytes may point into it, so it must not change until the
        // entry has been written.
        std::vector<uint8_t> inflated;
        for (const ZipEntry &entry : entries) {
            // Joining with an absolute path would discard destination, which is why the listing
            // refuses names with a leading slash.
            fs::path target = destination / fs::path(entry.name);
            if (entry.is_directory) {
                ec = make_folders(target);
                if (ec)
                    return refuse("cannot create archive directory: " + system_error_text(ec));
                continue;
            }
            uint64_t header = entry.local_header_offset;
            // The offset comes from the directory and can be any 32-bit value, so the 30 fixed
            // header bytes are checked before they are read.
            if (header + 30 > size || le32(archive, size_t(header)) != local_header_signature)
                return refuse("ZIP local entry is invalid");
            // The name and extra lengths are taken from the local header, as its extra field may
            // differ in length from the directory's. A header at 100 with lengths 9 and 28 puts
            // the data at 100 + 30 + 9 + 28 = 167.
            uint64_t start = header + 30 + le16(archive, size_t(header) + 26) + le16(archive, size_t(header) + 28);
            if (start + entry.compressed_size > size)
                return refuse("ZIP entry payload is invalid");
            const uint8_t *payload = archive.data() + start;
            const uint8_t *bytes = payload;
            size_t length = entry.uncompressed_size;
            if (entry.method == 8) {
                if (!inflate_raw(payload, entry.compressed_size, entry.uncompressed_size, inflated))
                    return refuse("cannot inflate ZIP entry: " + entry.name);
                // Set only after inflating, since the call may move the vector's storage.
                bytes = inflated.data();
            } else if (entry.compressed_size != entry.uncompressed_size) {
                // The bounds check above used the compressed size while length is the uncompressed
                // one; unless they are equal, reading length bytes could run past the payload.
                return refuse("stored ZIP entry has inconsistent size");
            }
            // The checksum covers the uncompressed bytes, so it is tested after inflating and
            // before the file is created.
            if (zip_crc32(bytes, length) != entry.crc32)
                return refuse("ZIP entry checksum failed: " + entry.name);
            // An archive may hold "a/b.txt" with no entry for "a/", or list the folder later, so
            // the parents are made for each file.
            ec = make_folders(target.parent_path());
            if (ec)
                return refuse("cannot create archive parent directory: " + system_error_text(ec));
            if (!write_entry_file(target, bytes, length))
                return refuse("cannot extract archive entry: " + entry.name);
        }
        return true;
    } catch (const std::exception &e) {
        return refuse(std::string("cannot extract archive: ") + e.what());
    }
}
