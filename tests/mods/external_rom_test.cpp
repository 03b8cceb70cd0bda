// External ROM verification: each format's normalisation and refusals, the statuses with
// their em dashes, and the remembered result while the file is unchanged.
#include "catalog_support.h"
#include "platform/checksum.h"

#include <algorithm>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// Verifies generated ROM images against a package whose digests are computed from the same bytes.
// A test writes a variant of an image to a scratch file, selects it by storing its path in the
// manager's state, and compares the status text, which shows which check decided the outcome.
// Results are remembered in the manager's rom_checks, so verify() forces a new read unless told
// otherwise, and only the last test relies on the remembered ones. The dash is spelled as UTF-8
// bytes, so the expected texts do not depend on the source encoding.
const std::string dash = "\xE2\x80\x94";

// Fixed bytes for a given size and seed. The i * 7 part repeats after 256 bytes, and the shifted
// index moves each block on by one: with seed 1, byte 0 is 1 and byte 256 is 2.
Bytes pattern(size_t size, uint8_t seed)
{
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(seed + i * 7 + (i >> 8));
    return bytes;
}

// Builds the 16-byte header. PRG is counted in units of 16384 bytes and CHR in units of 8192, so
// ines_header(2, 1) announces 32768 + 8192 = 40960 bytes.
Bytes ines_header(uint8_t prg, uint8_t chr, uint8_t flags6 = 0, uint8_t flags7 = 0, uint8_t byte9 = 0)
{
    Bytes header = {'N', 'E', 'S', 0x1a, prg, chr, flags6, flags7, 0, byte9, 0, 0, 0, 0, 0, 0};
    return header;
}

// The first argument is taken by value, so the caller's image is not extended.
Bytes join(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::string as_text(const Bytes &bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// Declares the size and digest of the image after normalisation, so a NES header is not counted.
// The digest of the given bytes stands second in the list, so a match needs more than the first
// entry tried.
std::string rom_section(const std::string &id, const std::string &format, size_t size, const Bytes &normalised,
                        bool required = false)
{
    return "[[external_rom]]\nfeature = \"main\"\nid = \"" + id + "\"\nlabel = \"" + id + " image\"\nformat = \"" +
           format + "\"\nidentity = \"" + id + " game\"\nsize = " + std::to_string(size) +
           "\nnormalized_sha1 = [\"" + std::string(40, '0') + "\", \"" + sha1_hex(normalised) + "\"]\n" +
           (required ? "" : "required = false\n");
}

class ExternalRom : public ::testing::Test {
protected:
    // The images must be complete before their sections are written, as rom_section() hashes them
    // at once. The other images are member initialisers; only n64 is finished here.
    void SetUp() override
    {
        n64 = pattern(64, 3);
        // The leading bytes 80 37 12 40 mark a big-endian N64 image, the order in which the digest
        // is taken.
        n64[0] = 0x80, n64[1] = 0x37, n64[2] = 0x12, n64[3] = 0x40;
        dir.add("p", "1.0",
                feature_section("main") + rom_section("raw", "raw", raw.size(), raw) +
                    rom_section("n64", "n64", n64.size(), n64) + rom_section("nes", "nes", nes.size(), nes) +
                    rom_section("nes2", "nes", nes2.size(), nes2) + rom_section("needed", "raw", 4, raw, true));
        // The package pointer leads into the manager's catalog, so a test that opened the catalog
        // again would have to fetch it anew.
        m = &dir.open();
        package = m->active_package("p");
    }

    // Throws on an unknown id, which fails the test; there is no ROM a reference could name.
    const ModExternalRom &rom(const std::string &id)
    {
        for (const ModExternalRom &r : package->external_roms) {
            if (r.id == id)
                return r;
        }
        throw std::runtime_error("no such ROM " + id);
    }

    // Selects `path` for the ROM and verifies it.
    ModResourceStatus verify(const std::string &id, const fs::path &path, bool force = true)
    {
        // The selection stays in the state after the call, and a later verify() for the same ROM
        // replaces it.
        m->state["p"].resource_paths[id] = path.string();
        return verify_external_rom(*m, *package, rom(id), force);
    }

    ModResourceStatus verify_bytes(const std::string &id, const Bytes &bytes)
    {
        // A new file name for each image, so no case overwrites or meets the file of another.
        fs::path file = files.path / ("image-" + std::to_string(++count));
        write_file(file, as_text(bytes));
        return verify(id, file);
    }

    CatalogDir dir;
    ScratchDir files;
    int count = 0;
    ModManager *m = nullptr;
    const ModPackage *package = nullptr;
    Bytes raw = pattern(64, 1);
    Bytes n64;
    Bytes nes = pattern(2 * 16384 + 8192, 5);
    // 257 CHR units do not fit in the one header byte. They are written as low byte 1 plus 1 in
    // the upper half of byte 9: 256 + 1 = 257.
    Bytes nes2 = pattern(2 * 16384 + 257 * 8192, 9);
};

TEST_F(ExternalRom, NormalisesAndRefusesByFormat)
{
    // Exchanging neighbours turns 80 37 12 40 into 37 80 40 12. Reversing groups of four, as done
    // next, gives 40 12 37 80.
    Bytes swapped = n64;
    for (size_t i = 0; i + 1 < swapped.size(); i += 2)
        std::swap(swapped[i], swapped[i + 1]);
    Bytes little = n64;
    for (size_t i = 0; i + 3 < little.size(); i += 4)
        std::reverse(little.begin() + std::ptrdiff_t(i), little.begin() + std::ptrdiff_t(i + 4));
    // The start becomes 12 37 12 40, which is none of the three known orders.
    Bytes other_order = n64;
    other_order[0] = 0x12;
    // One flipped bit keeps the length, so the size check passes and only the digest can object.
    Bytes changed = raw;
    changed[10] ^= 1;
    Bytes short_body(nes.begin(), nes.end() - 1);

    struct Case {
        const char *name;
        std::string id;
        Bytes bytes;
        bool ok;
        std::string status;
    };
    // The size announced by the header is compared before the file length. ines_header(1, 1)
    // announces 24576 bytes, so it gets this text although the body is 40960 long. With the right
    // header, a body one byte short or long is malformed instead.
    const std::string nes_size = "Wrong normalized NES size " + dash + " expected 40960 bytes";
    // In these headers 0x04 in flags6 announces a trainer and 0x08 in flags7 marks NES 2.0. There
    // the lower half of byte 9 extends the PRG count and the upper half the CHR count, and F in
    // either half selects the exponent form.
    const Case cases[] = {
        {"raw exact", "raw", raw, true, "Verified " + dash + " raw game"},
        {"raw one byte long", "raw", join(raw, {0}), false, "Wrong size " + dash + " expected 64 bytes"},
        {"raw changed", "raw", changed, false, "Checksum mismatch " + dash + " unsupported ROM revision"},
        {"n64 big-endian", "n64", n64, true, "Verified " + dash + " n64 game"},
        {"n64 byte-swapped", "n64", swapped, true, "Verified " + dash + " n64 game"},
        {"n64 little-endian", "n64", little, true, "Verified " + dash + " n64 game"},
        {"n64 other order", "n64", other_order, false, "Unrecognized N64 ROM byte order"},
        {"n64 wrong size", "n64", join(n64, {0, 0}), false, "Wrong size " + dash + " expected 64 bytes"},
        {"nes headered", "nes", join(ines_header(2, 1), nes), true, "Verified " + dash + " nes game"},
        {"nes headerless", "nes", nes, true, "Verified " + dash + " nes game"},
        {"nes headerless short", "nes", short_body, false, nes_size},
        {"nes trainer", "nes", join(ines_header(2, 1, 0x04), nes), false, "Trainer-bearing NES ROMs are unsupported"},
        {"nes truncated", "nes", join(ines_header(2, 1), short_body), false, "Malformed or truncated NES ROM image"},
        {"nes trailing byte", "nes", join(join(ines_header(2, 1), nes), {0}), false,
         "Malformed or truncated NES ROM image"},
        {"nes header sizes differ", "nes", join(ines_header(1, 1), nes), false, nes_size},
        {"nes 2.0 prg exponent", "nes", join(ines_header(2, 1, 0, 0x08, 0x0F), nes), false,
         "NES 2.0 exponent-sized ROMs are unsupported"},
        {"nes 2.0 chr exponent", "nes", join(ines_header(2, 1, 0, 0x08, 0xF0), nes), false,
         "NES 2.0 exponent-sized ROMs are unsupported"},
        {"nes 2.0 high chr counted", "nes", join(ines_header(2, 1, 0, 0x08, 0x10), nes), false, nes_size},
        {"nes 2.0 high chr", "nes2", join(ines_header(2, 1, 0, 0x08, 0x10), nes2), true,
         "Verified " + dash + " nes2 game"},
        // Byte 9 is a high part only in a NES 2.0 header.
        {"ines byte 9 ignored", "nes", join(ines_header(2, 1, 0, 0x00, 0x10), nes), true,
         "Verified " + dash + " nes game"},
    };
    for (const Case &c : cases) {
        ModResourceStatus status = verify_bytes(c.id, c.bytes);
        EXPECT_EQ(status.ok, c.ok) << c.name;
        EXPECT_EQ(status.text, c.status) << c.name;
    }
}

TEST_F(ExternalRom, UnselectedAndUnreadableFiles)
{
    // With no path stored, the text depends only on whether the ROM is required. An empty path,
    // tried below, counts as no selection too.
    EXPECT_EQ(verify_external_rom(*m, *package, rom("needed"), true).text,
              "Not selected " + dash + " required before enabling");
    EXPECT_EQ(verify_external_rom(*m, *package, rom("raw"), true).text, "Not selected " + dash + " optional");
    m->state["p"].resource_paths["raw"] = "";
    EXPECT_EQ(verify_external_rom(*m, *package, rom("raw"), true).text, "Not selected " + dash + " optional");
    EXPECT_TRUE(m->rom_checks.empty());

    ModResourceStatus missing = verify("raw", files.path / "absent.bin");
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.text, "Cannot read selected file");
    fs::create_directories(files.path / "folder");
    EXPECT_EQ(verify("raw", files.path / "folder").text, "Cannot read selected file");
    EXPECT_TRUE(m->rom_checks.empty());  // failures before the file is examined are not remembered
}

TEST_F(ExternalRom, RemembersTheResultWhileTheFileIsUnchanged)
{
    fs::path file = files.path / "game.bin";
    write_file(file, as_text(raw));
    ASSERT_TRUE(verify("raw", file, false).ok);
    // The key holds package, version, ROM id and the digests in manifest order, so a manifest with
    // other digests does not find this result.
    const std::string key = "p:1.0:raw:" + std::string(40, '0') + ":" + sha1_hex(raw);
    ASSERT_EQ(m->rom_checks.count(key), 1u);
    EXPECT_EQ(m->rom_checks.at(key).path, file.string());
    EXPECT_EQ(m->rom_checks.at(key).file_size, 64);

    // Same size and write time: the unforced check does not read the file again.
    fs::file_time_type written = fs::last_write_time(file);
    // Changes one byte in place and then puts the old write time back, so neither size nor time
    // gives the change away.
    Bytes changed = raw;
    changed[0] ^= 0xFF;
    write_file(file, as_text(changed));
    fs::last_write_time(file, written);
    // Still verified, from memory. The forced call after it reads the file and finds the mismatch.
    EXPECT_TRUE(verify("raw", file, false).ok);
    EXPECT_EQ(verify("raw", file, true).text, "Checksum mismatch " + dash + " unsupported ROM revision");

    // A new write time makes the next check read the file, failures remembered too.
    write_file(file, as_text(raw));
    // Write times are set by hand, as two quick writes could otherwise get the same one.
    fs::last_write_time(file, written + std::chrono::seconds(5));
    EXPECT_TRUE(verify("raw", file, false).ok);
    write_file(file, as_text(changed));
    fs::last_write_time(file, written + std::chrono::seconds(9));
    EXPECT_FALSE(verify("raw", file, false).ok);
    // The right bytes are back under the time of the failed check, so the remembered failure is
    // still the answer.
    write_file(file, as_text(raw));
    fs::last_write_time(file, written + std::chrono::seconds(9));
    EXPECT_FALSE(verify("raw", file, false).ok);

    // Another selected path is another check.
    fs::path copy = files.path / "copy.bin";
    // Same bytes, size and write time as the file that just failed. Only the path differs, so
    // success shows that a remembered result counts for its own path alone.
    write_file(copy, as_text(raw));
    fs::last_write_time(copy, written + std::chrono::seconds(9));
    EXPECT_TRUE(verify("raw", copy, false).ok);
}

}  // namespace
