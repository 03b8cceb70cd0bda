// Feature availability (HD pack assets, Mesen sources, external ROMs) and the stock ROM
// identity of the selected image.
#include "catalog_support.h"
#include "platform/checksum.h"

#include <cstring>

namespace fs = std::filesystem;

namespace {

// UTF-8 bytes of an em dash, spliced into the expected diagnostics, which are compared byte for
// byte.
const std::string dash = "\xE2\x80\x94";

// Builds one manifest table for an external ROM whose size and SHA-1 are those of the four bytes
// "good". The required key is written only when false, so the true case relies on the manifest
// default.
std::string rom_lines(const std::string &feature, const std::string &id, bool required)
{
    return "[[external_rom]]\nfeature = \"" + feature + "\"\nid = \"" + id + "\"\nlabel = \"" + id +
           " disk\"\nformat = \"raw\"\nidentity = \"Disk\"\nsize = 4\nnormalized_sha1 = \"" +
           sha1_hex({'g', 'o', 'o', 'd'}) + "\"\n" + (required ? "" : "required = false\n");
}

class Availability : public ::testing::Test {
protected:
    // The feature must exist in the package, because the lookup result is dereferenced unchecked.
    // The check goes to the shared manager, so edits a test makes through dir.open() count only
    // because that returns the same manager.
    bool available(const ModPackage &package, const std::string &feature, std::vector<ModDiagnostic> &out)
    {
        return ModManager::instance().is_feature_available(package, *package.find_feature(feature), false, &out);
    }

    CatalogDir dir;
    ScratchDir files;
};

TEST_F(Availability, ChecksEveryResourceHdPacksFirst)
{
    // For "both" the ROM table stands before the HD pack table, so manifest order cannot explain
    // the HD pack being reported first. The art folder is not created yet.
    fs::path folder = dir.add(
        "p", "1",
        feature_section("plain") + feature_section("both") + feature_section("optional") +
            rom_lines("both", "need", true) + "[[hd_pack]]\nfeature = \"both\"\ndirectory = \"art\"\n" +
            rom_lines("optional", "extra", false) + feature_section("mesen") +
            "[[hd_pack]]\nfeature = \"mesen\"\nsource = \"mesen\"\nresource_id = \"pack\"\nlabel = \"Mesen pack\"\n");
    ModManager &m = dir.open();
    const ModPackage &p = *m.active_package("p");
    std::vector<ModDiagnostic> out;

    EXPECT_TRUE(available(p, "plain", out));
    EXPECT_TRUE(out.empty());

    EXPECT_FALSE(available(p, "both", out));
    // Both failures are listed: the missing pack does not end the check before the ROM is looked
    // at.
    EXPECT_EQ(diagnostic_lines(out),
              (std::vector<std::string>{"p/both hd-pack:assets: HD pack asset is missing or is a link: art/hires.txt",
                                        "p/both external-rom:need: need disk: Not selected " + dash +
                                            " required before enabling"}));
    out.clear();
    // The path now exists but is no regular file, which gives a different message from a missing
    // one.
    fs::create_directories(folder / "art" / "hires.txt");  // a folder in its place
    EXPECT_FALSE(available(p, "both", out));
    EXPECT_EQ(out.at(0).message, "HD pack assets are unavailable.");
    // A null list is accepted and the answer stays the same.
    EXPECT_FALSE(m.is_feature_available(p, *p.find_feature("both"), false, nullptr));

    // An optional ROM is verified only once a file is chosen for it.
    out.clear();
    EXPECT_TRUE(available(p, "optional", out));
    EXPECT_TRUE(m.rom_checks.empty());
    // "bad!" is four bytes long like the declared size, so only the checksum can tell it from
    // "good".
    write_file(files.path / "bad.bin", "bad!");
    m.state["p"].resource_paths["extra"] = (files.path / "bad.bin").string();
    EXPECT_FALSE(available(p, "optional", out));
    EXPECT_EQ(diagnostic_lines(out),
              (std::vector<std::string>{"p/optional external-rom:extra: extra disk: Checksum mismatch " + dash +
                                        " unsupported ROM revision"}));
    // A second path instead of a rewritten bad.bin, so the result cannot hang on anything
    // remembered about the first file.
    write_file(files.path / "good.bin", "good");
    m.state["p"].resource_paths["extra"] = (files.path / "good.bin").string();
    out.clear();
    EXPECT_TRUE(available(p, "optional", out));

    // The list was not cleared after the passing check above, so the comparison below also shows
    // that a pass adds nothing.
    EXPECT_FALSE(available(p, "mesen", out));
    EXPECT_EQ(diagnostic_lines(out),
              (std::vector<std::string>{"p/mesen hd-pack:source: Mesen pack: Choose your original Mesen pack download"}));
}

TEST_F(Availability, HdPackDirectoriesTheManifestWouldRefuse)
{
    // Records made by hand: an empty directory, and a source that is "mesen" only when
    // letter case is ignored (so it is an ordinary pack inside the package).
    ModPackage p;
    p.id = "hand";
    p.version = "1";
    p.directory = files.path;
    p.features.push_back(ModFeature{});
    p.features[0].id = "f";
    ModHdPack pack;
    pack.feature = "f";
    p.hd_packs.push_back(pack);
    std::vector<ModDiagnostic> out;
    // A local manager with no catalog opened is enough, since the package and feature are passed
    // in directly.
    ModManager m;
    // An empty directory is refused as a path and not taken to mean the package root.
    EXPECT_FALSE(m.is_feature_available(p, p.features[0], true, &out));
    EXPECT_EQ(diagnostic_lines(out),
              (std::vector<std::string>{"hand/f hd-pack:assets: HD pack asset path must be relative to its package"}));

    p.hd_packs[0].directory = "art";
    p.hd_packs[0].source = "Mesen";
    // This file alone makes the feature available. Were the source treated as "mesen", the check
    // would ask for a chosen download instead.
    write_file(files.path / "art" / "hires.txt", "<ver>106\n");
    out.clear();
    EXPECT_TRUE(m.is_feature_available(p, p.features[0], true, &out));
    EXPECT_TRUE(out.empty());
}

std::string crc_text(const std::string &bytes)
{
    // Eight zero-padded hex digits and the terminator.
    char text[9];
    std::snprintf(text, sizeof text, "%08x", unsigned(plat_crc32(0, bytes.data(), bytes.size())));
    return text;
}

TEST(StockRomIdentity, HashesWhatFollowsTheHeader)
{
    ScratchDir dir;
    // The explicit length counts the \x01 and the 14 characters after it.
    const std::string disk_info = std::string("\x01*NINTENDO-HVC*", 15);
    const std::string disk = disk_info + std::string(100, '\x22');
    // The length of 16 keeps the trailing zero bytes, which a plain C string would drop. The flag
    // byte 0x04 announces a 512-byte trainer, and one 16 KB PRG bank plus one 8 KB CHR bank make
    // the 24576-byte body.
    const std::string ines = std::string("NES\x1a\x01\x01\x04\0\0\0\0\0\0\0\0\0", 16);
    const std::string trainer_and_body = std::string(512, 't') + std::string(24576, 'b');
    struct Case {
        const char *name;
        std::string bytes;
        std::string identity;  // empty: refused as no image
    };
    // The raw and headered disk sides expect the same CRC, as the 16 header bytes (5 + 11) are
    // left out. The iNES trainer, however, is hashed with the body. The header-like rows have the
    // right three letters but not 0x1A as the fourth byte, and fourteen bytes is one short of the
    // disk info block.
    const Case cases[] = {
        {"raw disk info block alone", disk_info, crc_text(disk_info)},
        {"raw disk side", disk, crc_text(disk)},
        {"headered disk side", std::string("FDS\x1a\x01", 5) + std::string(11, '\0') + disk, crc_text(disk)},
        {"ines with trainer", ines + trainer_and_body, crc_text(trainer_and_body)},
        {"ines header without body", ines, ""},
        {"header-like N", "NESX" + std::string(40, 'b'), ""},
        {"header-like F", "FDS" + std::string(40, 'b'), ""},
        {"other 16 bytes", std::string(16, 'x'), ""},
        {"fourteen bytes", disk_info.substr(0, 14), ""},
        {"disk info with a wrong byte", "\x02" + disk_info.substr(1), ""},
    };
    for (const Case &c : cases) {
        fs::path file = dir.path / "image";
        write_file(file, c.bytes);
        // Marker values show that success leaves the error alone and failure leaves the identity
        // alone.
        std::string identity = "untouched";
        std::string error = "untouched";
        bool ok = stock_rom_identity(file, identity, &error);
        EXPECT_EQ(ok, !c.identity.empty()) << c.name;
        if (ok) {
            EXPECT_EQ(identity, c.identity) << c.name;
            EXPECT_EQ(error, "untouched") << c.name;
        } else {
            EXPECT_EQ(identity, "untouched") << c.name;
            EXPECT_EQ(error, "selected image is not a valid iNES ROM or FDS disk image") << c.name;
        }
    }

    std::string identity;
    std::string error;
    EXPECT_FALSE(stock_rom_identity(dir.path / "absent.nes", identity, &error));
    EXPECT_EQ(error, "cannot open " + (dir.path / "absent.nes").string());
    fs::path huge = dir.path / "huge.nes";
    write_file(huge, "NES\x1a");
    // One byte over 256 MiB. The file starts with a proper iNES magic, and the message expected
    // below is about size, not format.
    fs::resize_file(huge, 268435456u + 1u);  // sparse: nothing is written
    EXPECT_FALSE(stock_rom_identity(huge, identity, &error));
    EXPECT_EQ(error, "archive is too large");
}

}  // namespace
