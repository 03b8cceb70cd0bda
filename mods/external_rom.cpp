// External ROM verification: the selected file, normalised by its format, must hash to
// one of the accepted revisions. Results are remembered while the file is unchanged.
#include "mods/mods.h"
#include "platform/checksum.h"

#include <algorithm>
#include <cstring>

namespace fs = std::filesystem;

namespace {

// The path, size and write time are left out of the key and compared inside the entry instead.
// Choosing another file for the same ROM therefore overwrites its entry rather than adding a
// second one.
std::string rom_check_key(const ModPackage &package, const ModExternalRom &rom)
{
    // Version and digests are part of the key: a new package version or digest list
    // never reuses an old result.
    std::string key = package.id + ":" + package.version + ":" + rom.id;
    for (const std::string &digest : rom.normalized_sha1)
        key += ":" + digest;
    return key;
}

std::string expected_size_text(const char *prefix, int64_t size)
{
    return std::string(prefix) + std::to_string(size) + " bytes";
}

// N64 images come in three byte orders, told apart by the first word.
bool normalise_n64(std::vector<uint8_t> &bytes, std::string &status)
{
    // Needs at least four bytes, which the caller checks. The casts come before the shifts because
    // a byte promotes to int, where 0x80 << 24 does not fit.
    uint32_t word = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
    if (word == 0x80371240u)
        return true;
    if (word == 0x37804012u) {
        // Bytes 37 80 40 12 become 80 37 12 40. The bound keeps the swap inside the buffer,
        // leaving an odd last byte alone.
        for (size_t i = 0; i + 1 < bytes.size(); i += 2)
            std::swap(bytes[i], bytes[i + 1]);
        return true;
    }
    if (word == 0x40123780u) {
        // Bytes 40 12 37 80 become 80 37 12 40 once each group of four is reversed.
        for (size_t i = 0; i + 3 < bytes.size(); i += 4)
            std::reverse(bytes.begin() + std::ptrdiff_t(i), bytes.begin() + std::ptrdiff_t(i + 4));
        return true;
    }
    status = "Unrecognized N64 ROM byte order";
    return false;
}

// An NES image is hashed without its iNES header; sizes come from the header itself.
bool normalise_nes(std::vector<uint8_t> &bytes, int64_t declared, std::string &status)
{
    const std::string wrong_size = expected_size_text("Wrong normalized NES size \xE2\x80\x94 expected ", declared);
    // Without a header the file is taken as bare ROM data: it passes unchanged if its size is
    // exactly the declared one.
    if (bytes.size() < 16 || std::memcmp(bytes.data(), "NES\x1a", 4) != 0) {
        if (int64_t(bytes.size()) != declared) {
            status = wrong_size;
            return false;
        }
        return true;
    }
    // A trainer puts 512 bytes between header and PRG data, so removing 16 bytes would not leave
    // the bare image.
    if (bytes[6] & 0x04) {
        status = "Trainer-bearing NES ROMs are unsupported";
        return false;
    }
    int64_t prg_units = bytes[4];
    int64_t chr_units = bytes[5];
    if ((bytes[7] & 0x0C) == 0x08) {
        // NES 2.0: byte 9 holds the high parts; nibble $F selects the exponent form.
        uint8_t high = bytes[9];
        if ((high & 0x0F) == 0x0F || (high & 0xF0) == 0xF0) {
            status = "NES 2.0 exponent-sized ROMs are unsupported";
            return false;
        }
        // With byte 4 at 0 and byte 9 at 0x01, this gives 256 units, or 4194304 bytes of PRG data.
        prg_units += int64_t(high & 0x0F) * 256;
        chr_units += int64_t(high >> 4) * 256;
    }
    // Two PRG units and one CHR unit make 2 * 16384 + 8192 = 40960 bytes, so the file itself must
    // have 40976. Extra bytes at the end are refused just like missing ones.
    int64_t normalised = prg_units * 16384 + chr_units * 8192;
    if (normalised != declared) {
        status = wrong_size;
        return false;
    }
    if (int64_t(bytes.size()) != normalised + 16) {
        status = "Malformed or truncated NES ROM image";
        return false;
    }
    bytes.erase(bytes.begin(), bytes.begin() + 16);
    return true;
}

}  // namespace

// With force set, a remembered result is passed over, but the new one is still stored for later
// calls. check_commit relies on this to have the file read again just before play.
ModResourceStatus verify_external_rom(ModManager &manager, const ModPackage &package, const ModExternalRom &rom,
                                      bool force)
{
    ModResourceStatus result;
    const ModPackageState &package_state = manager.package_state(package);
    auto selected = package_state.resource_paths.find(rom.id);
    if (selected == package_state.resource_paths.end() || selected->second.empty()) {
        // An optional ROM that is not selected is also reported as not ok, so callers must test
        // for a selection first, as check_commit does.
        result.text = rom.required ? "Not selected \xE2\x80\x94 required before enabling"
                                   : "Not selected \xE2\x80\x94 optional";
        return result;
    }
    const std::string path_text = selected->second;
    const fs::path path(path_text);

    std::error_code ec;
    // Size and write time are taken before the content is read. If the file changes in between,
    // the remembered stamp is the older one, and a later call that sees a different stamp checks
    // again.
    uintmax_t size = fs::file_size(path, ec);
    if (ec) {
        result.text = "Cannot read selected file";
        return result;
    }
    fs::file_time_type written = fs::last_write_time(path, ec);
    if (ec) {
        result.text = "Cannot inspect selected file";
        return result;
    }
    const int64_t write_time = int64_t(written.time_since_epoch().count());

    ModRomCheck &check = manager.rom_checks[rom_check_key(package, rom)];
    if (!force && check.valid && check.path == path_text && check.file_size == int64_t(size) &&
        check.write_time == write_time)
        return check.result;

    std::string status;
    std::vector<uint8_t> bytes;
    // NES files are exempt because rom.size counts the data without the header: a declared 40960
    // may be a file of 40976 bytes.
    if (rom.format != "nes" && int64_t(size) != rom.size) {
        // Judged from the size alone: the file is not read.
        status = expected_size_text("Wrong size \xE2\x80\x94 expected ", rom.size);
    } else if (!read_bounded_file(path, bytes, nullptr) || (rom.format == "n64" && bytes.size() < 4)) {
        status = "Cannot read selected file";
    } else if (rom.format == "n64") {
        normalise_n64(bytes, status);
    } else if (rom.format == "nes") {
        normalise_nes(bytes, rom.size, status);
    }
    // An empty status is the sign that every step so far succeeded, so a new failure path must set
    // a text or the bytes will be hashed.
    if (status.empty()) {
        const std::string digest = sha1_hex(bytes);
        // Digests are compared as exact text, so the accepted list must use the same letter case
        // as sha1_hex.
        if (std::find(rom.normalized_sha1.begin(), rom.normalized_sha1.end(), digest) != rom.normalized_sha1.end()) {
            result.ok = true;
            status = "Verified \xE2\x80\x94 " + rom.identity;
        } else {
            status = "Checksum mismatch \xE2\x80\x94 unsupported ROM revision";
        }
    }
    // Refusals found by the checks above are remembered like successes, and returned until the
    // path, size, write time or key changes or a check is forced.
    result.text = status;
    check.path = path_text;
    check.file_size = int64_t(size);
    check.write_time = write_time;
    check.result = result;
    check.valid = true;
    return result;
}
