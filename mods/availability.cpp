// Whether a feature's files are in place (HD pack assets, Mesen downloads, external
// ROMs), and the identity of the stock image the player selected.
#include "mods/mods.h"
#include "platform/checksum.h"

#include <cstdio>
#include <cstring>

namespace fs = std::filesystem;

static void add_diagnostic(std::vector<ModDiagnostic> *diagnostics, const ModPackage &package,
                           const ModFeature &feature, const std::string &key, const std::string &message)
{
    if (diagnostics)
        diagnostics->push_back(ModDiagnostic{package.id, feature.id, "", "", key, message});
}

// hires.txt of an HD pack inside the package: no link on the way, and a regular file at
// the end (a folder of that name does not count).
static bool hd_assets_present(const ModPackage &package, const ModHdPack &pack, std::string &message)
{
    fs::path hires;
    if (!package.resolve_hd_asset(pack.directory + "/hires.txt", hires, &message))
        return false;
    std::error_code ec;
    if (!fs::is_regular_file(fs::status(hires, ec)) || ec) {
        message = "HD pack assets are unavailable.";
        return false;
    }
    return true;
}

bool ModManager::is_feature_available(const ModPackage &package, const ModFeature &feature, bool force,
                                      std::vector<ModDiagnostic> *diagnostics)
{
    bool available = true;
    // HD packs first, then external ROMs: the diagnostics of one feature keep that order.
    for (const ModHdPack &pack : package.hd_packs) {
        if (pack.feature != feature.id)
            continue;
        if (pack.source != "mesen") {
            std::string message;
            if (!hd_assets_present(package, pack, message)) {
                available = false;
                add_diagnostic(diagnostics, package, feature, "hd-pack:assets", message);
            }
            continue;
        }
        ModResourceStatus status = hd_source_status(*this, package, pack, force);
        if (!status.ok) {
            available = false;
            add_diagnostic(diagnostics, package, feature, "hd-pack:source", pack.label + ": " + status.text);
        }
    }
    for (const ModExternalRom &rom : package.external_roms) {
        if (rom.feature != feature.id)
            continue;
        // An optional ROM is looked at only once the player has chosen a file for it.
        if (!rom.required && !is_resource_selected(package, rom))
            continue;
        ModResourceStatus status = verify_external_rom(*this, package, rom, force);
        if (!status.ok) {
            available = false;
            add_diagnostic(diagnostics, package, feature, "external-rom:" + rom.id, rom.label + ": " + status.text);
        }
    }
    return available;
}

bool stock_rom_identity(const fs::path &image, std::string &identity, std::string *error)
{
    std::vector<uint8_t> bytes;
    if (!read_bounded_file(image, bytes, error))
        return false;
    const size_t n = bytes.size();
    size_t skip = 0;
    bool valid = false;
    if (n > 16 && (std::memcmp(bytes.data(), "NES\x1a", 4) == 0 || std::memcmp(bytes.data(), "FDS\x1a", 4) == 0)) {
        // iNES, NES 2.0 or the FDS file header: the hashed data starts after it.
        skip = 16;
        valid = true;
    } else if (n > 16 && (bytes[0] == 'N' || bytes[0] == 'F')) {
        valid = false;  // the start of a header that is not one
    } else if (n >= 15) {
        // A raw disk side opens with its disk-info block.
        valid = bytes[0] == 0x01 && std::memcmp(bytes.data() + 1, "*NINTENDO-HVC*", 14) == 0;
    }
    if (!valid) {
        set_error_text(error, "selected image is not a valid iNES ROM or FDS disk image");
        return false;
    }
    char text[9];
    std::snprintf(text, sizeof text, "%08x", unsigned(quarn_mods_crc32(bytes.data() + skip, n - skip)));
    identity = text;
    return true;
}
