// HD pack staging: the committed plan's HD pack is checked on disk, fingerprinted,
// patched into an overlay image when it brings an IPS patch, and published in the
// manager for an HD renderer.
#include "mods/mods.h"
#include "platform/checksum.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace fs = std::filesystem;

namespace {

// stage() gathers and checks everything for one activation, then fills the manager's HD fields
// near its end. Problems are thrown through fail() and become the error text in stage_hd_pack. The
// fingerprint collects names, versions, file paths and digests, so a change in one of them gives
// the renderer another digest. The published descriptor holds pointers into strings and vectors
// owned by the manager and stays valid only while those are unchanged.
constexpr size_t asset_entry_limit = 4096;
constexpr size_t asset_file_limit = 4096;
constexpr uintmax_t asset_byte_limit = 268435456;
constexpr int asset_depth_limit = 8;
// The test uses >=, so 511 bytes is the longest path accepted.
constexpr size_t renderer_directory_limit = 512;

// Not derived from std::exception, so stage_hd_pack can pass its message on as it is and put a
// prefix on unexpected errors alone.
struct StagingFailure {
    std::string message;
};

// Since this does not return, code after a failed check may rely on it, as stage() does when it
// dereferences entry.
[[noreturn]] void fail(const std::string &message)
{
    throw StagingFailure{message};
}

// The zero byte ends the item, so "ab" then "c" differs from "a" then "bc", and an empty item
// still takes its place.
void append_item(std::vector<uint8_t> &buffer, const std::string &text)
{
    buffer.insert(buffer.end(), text.begin(), text.end());
    buffer.push_back(0);
}

// Every regular file of the pack, in path order, within the pack limits.
std::vector<fs::path> list_pack_files(const fs::path &pack)
{
    const std::string ordinary = "HD pack assets must be ordinary files and directories";
    std::error_code ec;
    fs::recursive_directory_iterator it(pack, fs::directory_options::none, ec);
    fs::recursive_directory_iterator end;
    std::vector<fs::path> files;
    size_t entries = 0;
    uintmax_t total = 0;
    while (!ec && it != end) {
        std::error_code status_error;
        fs::file_status status = it->symlink_status(status_error);
        std::error_code link_error;
        // Nine levels are accepted, depth 0 to 8. Folders count towards the 4096 entries.
        if (status_error || is_link_or_reparse_point(it->path(), link_error) || it.depth() > asset_depth_limit ||
            ++entries > asset_entry_limit)
            fail(ordinary);
        if (fs::is_regular_file(status)) {
            std::error_code size_error;
            uintmax_t size = fs::file_size(it->path(), size_error);
            // Written as a subtraction because total + size could wrap; total stays within the
            // limit.
            if (size_error || size > asset_byte_limit - total || files.size() >= asset_file_limit)
                fail("HD pack exceeds package asset limits");
            total += size;
            files.push_back(it->path());
        } else if (!fs::is_directory(status)) {
            fail(ordinary);
        }
        it.increment(ec);
    }
    if (ec)
        fail("Cannot inspect HD pack assets: " + ec.message());
    // Directory order differs between systems, and the fingerprint must not.
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<uint8_t> read_or_fail(const fs::path &path)
{
    std::vector<uint8_t> bytes;
    std::string message;
    if (!read_bounded_file(path, bytes, &message))
        fail(message);
    return bytes;
}

void stage(ModManager &manager, const ModActivation &activation, const fs::path &rom)
{
    const ModPackage *package = manager.active_package(activation.package);
    const ModHdPack *entry = nullptr;
    if (package) {
        // The loop runs on after a match, so of two packs with the same feature the last is used.
        for (const ModHdPack &pack : package->hd_packs) {
            if (pack.feature == activation.feature)
                entry = &pack;
        }
    }
    // Covers an inactive package too, since entry is then still null; package can be dereferenced
    // from here on.
    if (!entry)
        fail("HD pack feature has no asset descriptor");

    fs::path pack_directory;
    std::string patch_text = entry->patch;
    std::string patch_source_sha1;
    std::vector<std::string> supported_roms;
    const ModArtworkProvider *provider = nullptr;
    ModPackage patch_base = *package;
    if (entry->source == "mesen") {
        // Forced, so a cached verdict is not enough and the import is read from disk again before
        // staging.
        ModResourceStatus status = hd_source_status(manager, *package, *entry, true);
        auto imported = manager.mesen_packs.find(mod_resource_key(package->id, entry->feature, entry->resource_id));
        if (!status.ok || imported == manager.mesen_packs.end())
            fail(entry->label + ": " + status.text);
        const ModMesenPack &mesen = imported->second;
        pack_directory = mesen.directory;
        patch_source_sha1 = mesen.patch_sha1;
        supported_roms = mesen.supported_roms;
        provider = mesen.artwork_provider;
        // With an artwork provider the descriptor's own patch text stands; without one the Mesen
        // pack's patch replaces it.
        if (entry->artwork_provider.empty())
            patch_text = mesen.patch;
        // In both cases the patch is looked up inside the imported pack and not in the mod
        // package.
        patch_base = ModPackage();
        patch_base.directory = mesen.directory;
    } else {
        std::string message;
        if (!package->resolve_hd_asset(entry->directory, pack_directory, &message))
            fail(message);
    }

    std::error_code ec;
    // ec is not examined: a folder whose status cannot be read counts as absent and fails below.
    bool is_folder = fs::is_directory(fs::status(pack_directory, ec));
    bool has_hires = is_folder && fs::is_regular_file(fs::status(pack_directory / "hires.txt", ec));
    if (!has_hires)
        fail("HD pack directory must contain hires.txt");

    const std::vector<fs::path> files = list_pack_files(pack_directory);
    std::vector<uint8_t> fingerprint;
    for (const std::string &item : {package->id, package->version, activation.feature, manager.game_id,
                                    manager.target_crc32, entry->directory, entry->patched_rom_crc32})
        append_item(fingerprint, item);
    if (provider && provider->id)
        append_item(fingerprint, provider->id);
    for (const fs::path &file : files) {
        // The relative path keeps the digest the same wherever the pack is stored.
        append_item(fingerprint, file.lexically_relative(pack_directory).generic_string());
        append_item(fingerprint, sha1_hex(read_or_fail(file)));
    }

    std::vector<uint8_t> overlay;
    std::vector<uint8_t> unpatched;
    if (!patch_text.empty()) {
        std::string message;
        fs::path patch_path;
        if (!patch_base.resolve_hd_asset(patch_text, patch_path, &message))
            fail(message);
        const std::vector<uint8_t> patch = read_or_fail(patch_path);
        append_item(fingerprint, patch_text);
        append_item(fingerprint, sha1_hex(patch));

        std::vector<uint8_t> image;
        // The size test must precede memcmp, which reads 4 bytes, and the look at byte 6 below.
        if (rom.empty() || !read_bounded_file(rom, image, nullptr) || image.size() < 16 ||
            std::memcmp(image.data(), "NES\x1a", 4) != 0)
            fail("HD overlay requires the verified original iNES image");
        // This digest covers the whole ROM file, its 16-byte header included.
        if (!patch_source_sha1.empty() && sha1_hex(image) != patch_source_sha1)
            fail("The selected Mesen pack requires a different original ROM revision");
        // The header, and a trainer behind it, stay as they are.
        const size_t header = (image[6] & 0x04) ? 528 : 16;
        // Bit 2 of byte 6 announces a 512-byte trainer, so the program data starts at 16 + 512 =
        // 528. A 300-byte image with that bit set stops here; otherwise the iterators below would
        // run past its end.
        if (image.size() < header)
            fail("The original image has a truncated trainer");
        // Must be taken before the patch, which changes image in place.
        unpatched.assign(image.begin() + std::ptrdiff_t(header), image.end());
        // Patch offsets count from the start of the file, and those below header are refused. The
        // image keeps its length, so overlay and unpatched end up equally long.
        if (!apply_hd_ips_patch(patch, image, header, &message))
            fail(message);
        char crc[9];
        // The CRC starts behind the 16-byte header and so includes a trainer, while the overlay
        // leaves the trainer out. It is written as eight lower-case digits, and the declared value
        // must have that form to match.
        std::snprintf(crc, sizeof crc, "%08x", unsigned(quarn_mods_crc32(image.data() + 16, image.size() - 16)));
        if (!entry->patched_rom_crc32.empty() && entry->patched_rom_crc32 != crc)
            fail("HD overlay does not match its declared CRC32");
        overlay.assign(image.begin() + std::ptrdiff_t(header), image.end());
    } else {
        // A declared CRC describes a patched image, so it cannot be met without a patch.
        if (entry->require_patch || !entry->patched_rom_crc32.empty())
            fail("The selected Mesen pack is missing its required IPS patch");
        // An empty list means that the pack names no ROM, and none is then required.
        if (!supported_roms.empty()) {
            std::vector<uint8_t> image;
            if (rom.empty() || !read_bounded_file(rom, image, nullptr) ||
                std::find(supported_roms.begin(), supported_roms.end(), sha1_hex(image)) == supported_roms.end())
                fail("The selected Mesen pack does not support this original ROM revision");
        }
    }

    const std::string digest = sha1_hex(fingerprint);
    manager.hd_directory = pack_directory.string();
    if (manager.hd_directory.size() >= renderer_directory_limit)
        fail("HD pack directory path is too long for the renderer");
    manager.hd_key = package->id + ":" + package->version + ":" + activation.feature;
    // Moved into the manager, because the pointers set below must outlive this function.
    manager.hd_overlay = std::move(overlay);
    manager.hd_original = std::move(unpatched);
    ModHdDescriptor &descriptor = manager.hd_descriptor;
    // Reset first, so nothing from an earlier staging remains in a field not set below.
    descriptor = ModHdDescriptor();
    descriptor.directory = manager.hd_directory.c_str();
    // Two hex digits make one byte, 40 digits giving 20 bytes; "a9" at the front becomes 169.
    for (size_t i = 0; i < 20; ++i)
        descriptor.digest[i] = uint8_t(std::stoi(digest.substr(i * 2, 2), nullptr, 16));
    descriptor.artwork_provider = provider;
    // Null tells the renderer that no patched image exists.
    descriptor.overlay = manager.hd_overlay.empty() ? nullptr : manager.hd_overlay.data();
    descriptor.unpatched = manager.hd_original.empty() ? nullptr : manager.hd_original.data();
    // The same size holds for unpatched, as the patch cannot change the length.
    descriptor.overlay_size = uint32_t(manager.hd_overlay.size());
}

}  // namespace

// A plan without an HD pack succeeds and leaves the manager's HD fields as they were, so clearing
// old ones is up to the caller.
bool stage_hd_pack(ModManager &manager, const ModPlan &plan, const fs::path &rom, std::string *error)
{
    for (const ModActivation &activation : plan.activations) {
        if (activation.plugin != "vurudove.hd-pack")
            continue;
        // Only the first HD pack activation is staged.
        try {
            stage(manager, activation, rom);
            return true;
        } catch (const StagingFailure &failure) {
            set_error_text(error, failure.message);
        } catch (const std::exception &e) {
            set_error_text(error, std::string("Cannot inspect HD pack assets: ") + e.what());
        }
        // Reached after either catch; later activations are not tried in place of the failed one.
        return false;
    }
    return true;
}
