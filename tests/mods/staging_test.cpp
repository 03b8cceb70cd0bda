// HD pack staging: the fingerprint, the IPS overlay with its protected header, the pack
// limits and every refusal, for packs inside a package and imported Mesen packs.
#include "catalog_support.h"
#include "platform/checksum.h"
#include "zip_builder.h"

namespace fs = std::filesystem;

namespace {

// Writes an IPS patch: each record is a three-byte offset and a two-byte length, high byte first,
// then the data. Offset 20 with "XYZ" gives 00 00 14 00 03 and the three letters. Data must have 1
// to 65,535 bytes, since a length of zero marks a run-length record in this format.
std::string ips(const std::vector<std::pair<uint32_t, std::string>> &records)
{
    std::string out = "PATCH";
    for (const auto &[offset, data] : records) {
        out += char(offset >> 16);
        out += char(offset >> 8);
        out += char(offset);
        out += char(data.size() >> 8);
        out += char(data.size());
        out += data;
    }
    return out + "EOF";
}

// Leaves out the 16 header bytes, as the declared CRC of a patched ROM does. The image must have
// at least 16 bytes, or the size would wrap around.
std::string crc_after_header(const std::string &image)
{
    char text[9];
    std::snprintf(text, sizeof text, "%08x", unsigned(plat_crc32(0, image.data() + 16, image.size() - 16)));
    return text;
}

// Two lower-case digits per byte, the same form sha1_hex returns, so the two can be compared as
// text.
std::string hex_of(const uint8_t *bytes, size_t n)
{
    std::string out;
    char pair[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
        out += pair;
    }
    return out;
}

// Puts an activation of another plugin first, for the very feature "pack", so that staging has to
// select by plugin name and not by position. The pairs keep their order, which decides which HD
// pack comes first.
ModPlan hd_plan(const std::vector<std::pair<std::string, std::string>> &features)
{
    ModPlan plan;
    plan.activations.push_back(ModActivation{"test.other", "hd", "pack", nullptr});
    for (const auto &[package, feature] : features)
        plan.activations.push_back(ModActivation{"vurudove.hd-pack", package, feature, nullptr});
    return plan;
}

class Staging : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The length 8 is needed because the literal contains zero bytes and would otherwise end
        // at the first one. Eight more zeros fill the header to 16 bytes.
        header = std::string("NES\x1a\x01\x00\x00\x00", 8) + std::string(8, '\0');
        body = std::string(64, 'b');
        rom_image = header + body;
        patched = rom_image;
        // Changes bytes 4 to 6 of the body. The offset counts from the start of the file, header
        // included, and has to agree with the record written to fix.ips below.
        patched.replace(16 + 4, 3, "XYZ");
        write_file(rom, rom_image);

        // Three kinds of feature: "pack" has a patch, "bare" has no HD pack section at all and
        // "plain" has artwork without a patch. The declared CRC is that of the ROM after patching,
        // so it can only be checked once the patch is applied.
        folder = dir.add("hd", "1",
                         feature_section("pack") + feature_section("bare") +
                             "[[hd_pack]]\nfeature = \"pack\"\ndirectory = \"art\"\npatch = \"fix.ips\"\n"
                             "patched_rom_crc32 = \"" +
                             crc_after_header(patched) + "\"\n" + feature_section("plain") +
                             "[[hd_pack]]\nfeature = \"plain\"\ndirectory = \"plain\"\n");
        write_file(folder / "fix.ips", ips({{16 + 4, "XYZ"}}));
        write_file(folder / "art" / "hires.txt", "<ver>106\n");
        write_file(folder / "art" / "tiles" / "a.png", "png a");
        write_file(folder / "plain" / "hires.txt", "<ver>106\n");
        m = &dir.open();
    }

    // Returns the error text, or an empty text on success, so a failed comparison prints the
    // reason for the refusal.
    std::string stage(const ModPlan &plan, const fs::path &image)
    {
        std::string error;
        return stage_hd_pack(*m, plan, image, &error) ? "" : error;
    }

    // The descriptor's digest is a raw SHA-1 of 20 bytes.
    std::string digest() { return hex_of(m->hd_descriptor.digest, 20); }

    CatalogDir dir;
    // Declared before rom, whose initialiser uses its path; members are initialised in declaration
    // order.
    ScratchDir files;
    fs::path folder;
    fs::path rom = files.path / "game.nes";
    std::string header, body, rom_image, patched;
    ModManager *m = nullptr;
};

TEST_F(Staging, StagesTheFirstHdPackWithItsOverlay)
{
    // A plan without an HD pack is a success that stages nothing, not an error.
    ModPlan none;
    none.activations.push_back(ModActivation{"test.other", "hd", "pack", nullptr});
    EXPECT_EQ(stage(none, rom), "");
    EXPECT_EQ(m->hd_key, "");

    ASSERT_EQ(stage(hd_plan({{"hd", "pack"}, {"hd", "plain"}}), rom), "");
    EXPECT_EQ(m->hd_key, "hd:1:pack");
    EXPECT_EQ(m->hd_directory, (folder / "art").string());
    EXPECT_STREQ(m->hd_descriptor.directory, m->hd_directory.c_str());
    // Both images are kept without the header, 64 bytes each, so the patch at file offset 20 shows
    // up at index 4 of the overlay.
    EXPECT_EQ(std::string(m->hd_original.begin(), m->hd_original.end()), body);
    EXPECT_EQ(std::string(m->hd_overlay.begin(), m->hd_overlay.end()), patched.substr(16));
    // The descriptor points into the manager's own vectors. Changing or clearing either vector
    // would leave these pointers stale, so both must be filled before the descriptor is.
    EXPECT_EQ(m->hd_descriptor.overlay, m->hd_overlay.data());
    EXPECT_EQ(m->hd_descriptor.unpatched, m->hd_original.data());
    EXPECT_EQ(m->hd_descriptor.overlay_size, 64u);
    EXPECT_EQ(m->hd_descriptor.artwork_provider, nullptr);

    // The fingerprint: every identity text, then each asset's path and digest, then the patch.
    std::string buffer;
    // Every text ends with a zero byte, so neighbours cannot run together: "hd" and "1" must not
    // hash like "h" and "d1". Changing the order or the separator changes the fingerprint of every
    // pack.
    for (const char *item : {"hd", "1", "pack", "vorthune-usa", "0123abcd", "art"})
        buffer += std::string(item) + '\0';
    buffer += crc_after_header(patched) + '\0';
    std::vector<uint8_t> png = {'p', 'n', 'g', ' ', 'a'};
    std::vector<uint8_t> hires = {'<', 'v', 'e', 'r', '>', '1', '0', '6', '\n'};
    // Assets are listed by their path inside the pack with forward slashes, hires.txt before
    // tiles/a.png. The zero is built as a string because adding a character to a literal would
    // move the pointer instead of joining text.
    buffer += "hires.txt" + std::string(1, '\0') + sha1_hex(hires) + '\0';
    buffer += "tiles/a.png" + std::string(1, '\0') + sha1_hex(png) + '\0';
    const std::string patch = ips({{16 + 4, "XYZ"}});
    buffer += "fix.ips" + std::string(1, '\0') + sha1_hex(std::vector<uint8_t>(patch.begin(), patch.end())) + '\0';
    EXPECT_EQ(digest(), sha1_hex(std::vector<uint8_t>(buffer.begin(), buffer.end())));

    // A plan whose only HD pack has no patch keeps both images empty.
    ASSERT_EQ(stage(hd_plan({{"hd", "plain"}}), fs::path()), "");
    // Staging "plain" straight after "pack" also shows that the overlay of the previous pack is
    // dropped. The empty path is enough, as a pack without a patch needs no ROM here.
    EXPECT_EQ(m->hd_key, "hd:1:plain");
    EXPECT_TRUE(m->hd_overlay.empty());
    EXPECT_EQ(m->hd_descriptor.overlay, nullptr);
}

TEST_F(Staging, TheFingerprintFollowsContentNotTimes)
{
    const ModPlan plan = hd_plan({{"hd", "plain"}});
    ASSERT_EQ(stage(plan, rom), "");
    const std::string first = digest();
    ASSERT_EQ(stage(plan, rom), "");
    EXPECT_EQ(digest(), first);
    // Moves the time by a full hour, so that the change is visible even on file systems that store
    // times coarsely.
    fs::last_write_time(folder / "plain" / "hires.txt", fs::last_write_time(folder / "plain" / "hires.txt") +
                                                           std::chrono::hours(1));
    ASSERT_EQ(stage(plan, rom), "");
    EXPECT_EQ(digest(), first);
    write_file(folder / "plain" / "a.png", "x");
    ASSERT_EQ(stage(plan, rom), "");
    // The base for the comparisons that follow: adding a file changed the digest, and so must
    // another content of the same length.
    const std::string with_file = digest();
    EXPECT_NE(with_file, first);
    write_file(folder / "plain" / "a.png", "y");
    ASSERT_EQ(stage(plan, rom), "");
    EXPECT_NE(digest(), with_file);
    fs::rename(folder / "plain" / "a.png", folder / "plain" / "b.png");
    ASSERT_EQ(stage(plan, rom), "");
    EXPECT_NE(digest(), with_file);
}

TEST_F(Staging, RomAndPatchRefusals)
{
    const ModPlan plan = hd_plan({{"hd", "pack"}});
    EXPECT_EQ(stage(plan, fs::path()), "HD overlay requires the verified original iNES image");
    EXPECT_EQ(stage(plan, files.path / "absent.nes"), "HD overlay requires the verified original iNES image");
    write_file(files.path / "short.nes", "NES\x1a");
    EXPECT_EQ(stage(plan, files.path / "short.nes"), "HD overlay requires the verified original iNES image");
    // Long enough to hold a header, so the wrong first four bytes are what causes the refusal
    // here.
    write_file(files.path / "other.nes", "UNIF" + body + body);
    EXPECT_EQ(stage(plan, files.path / "other.nes"), "HD overlay requires the verified original iNES image");

    // The patch itself applies to this ROM as well; the result has another CRC than declared. The
    // check on the patched result is what catches a ROM of the wrong revision.
    write_file(files.path / "changed.nes", header + std::string(64, 'c'));
    EXPECT_EQ(stage(plan, files.path / "changed.nes"), "HD overlay does not match its declared CRC32");

    // The header, and a trainer behind it, are never patched.
    std::string trainer_header = header;
    // Bit 0x04 of header byte 6 says that a 512-byte trainer follows the header.
    trainer_header[6] = 0x04;
    // One byte short of a full trainer, to test the boundary.
    write_file(files.path / "trainer.nes", trainer_header + std::string(511, 't'));
    EXPECT_EQ(stage(plan, files.path / "trainer.nes"), "The original image has a truncated trainer");
    // Now the trainer is complete and fills offsets 16 to 527, so the record at offset 20 falls
    // inside it and the patch is refused. Without a trainer the same offset is the fifth byte of
    // the body.
    write_file(files.path / "trainer.nes", trainer_header + std::string(512, 't') + body);
    EXPECT_EQ(stage(plan, files.path / "trainer.nes"), "Invalid or incompatible HD pack IPS patch");
    // Offset 4 lies in the header itself, which is refused even for the ROM that the pack fits.
    write_file(folder / "fix.ips", ips({{4, "X"}}));
    EXPECT_EQ(stage(plan, rom), "Invalid or incompatible HD pack IPS patch");
    fs::remove(folder / "fix.ips");
    EXPECT_EQ(stage(plan, rom), "HD pack asset is missing or is a link: fix.ips");
    EXPECT_EQ(m->hd_key, "");  // nothing published by a failure

    // A feature without an HD pack section and a package that is not in the catalog end in the
    // same message.
    EXPECT_EQ(stage(hd_plan({{"hd", "bare"}}), rom), "HD pack feature has no asset descriptor");
    EXPECT_EQ(stage(hd_plan({{"ghost", "pack"}}), rom), "HD pack feature has no asset descriptor");
}

TEST_F(Staging, PackRefusals)
{
    const ModPlan plan = hd_plan({{"hd", "plain"}});
    const fs::path pack = folder / "plain";
    fs::remove(pack / "hires.txt");
    EXPECT_EQ(stage(plan, rom), "HD pack directory must contain hires.txt");
    // A folder with the right name does not count; hires.txt has to be a file.
    fs::create_directories(pack / "hires.txt");
    EXPECT_EQ(stage(plan, rom), "HD pack directory must contain hires.txt");
    fs::remove(pack / "hires.txt");
    write_file(pack / "hires.txt", "<ver>106\n");

    // The link points to a file inside the pack and is refused all the same, so the target makes
    // no difference.
    fs::create_symlink(pack / "hires.txt", pack / "link.txt");
    EXPECT_EQ(stage(plan, rom), "HD pack assets must be ordinary files and directories");
    fs::remove(pack / "link.txt");

    // Depth is counted from zero: the first "d" in the pack is at depth 0, the ninth at depth 8,
    // and the file in it at depth 9, one too deep.
    fs::path deep = pack;
    for (int i = 0; i < 9; ++i)
        deep /= "d";
    write_file(deep / "far.png", "x");  // depth 9
    EXPECT_EQ(stage(plan, rom), "HD pack assets must be ordinary files and directories");
    fs::remove(deep / "far.png");
    ASSERT_EQ(stage(plan, rom), "");  // the folder at depth 8 is fine
    fs::remove_all(pack / "d");

    // Folders count as entries too: 4,095 files, the folder "many" and hires.txt make 4,097.
    // Removing one file leaves 4,096, which is accepted.
    for (int i = 0; i < 4095; ++i) {
        std::string name = "f";
        name += std::to_string(i);
        write_file(pack / "many" / name, "");
    }
    EXPECT_EQ(stage(plan, rom), "HD pack assets must be ordinary files and directories");  // 4097 entries
    fs::remove(pack / "many" / "f0");
    EXPECT_EQ(stage(plan, rom), "");
    fs::remove_all(pack / "many");

    write_file(pack / "a.bin", "");
    write_file(pack / "b.bin", "");
    // Sparse: 268,435,457 bytes with the 9 of hires.txt, refused before anything is read.
    fs::resize_file(pack / "a.bin", 268435456u - 9u);
    // This last byte tips the sum: 268,435,447 bytes in a.bin and 9 in hires.txt are exactly 256
    // MiB, and b.bin adds one more.
    fs::resize_file(pack / "b.bin", 1u);
    EXPECT_EQ(stage(plan, rom), "HD pack exceeds package asset limits");
}

TEST(StagingPaths, DirectoryTextLimit)
{
    for (size_t length : {511u, 512u}) {
        CatalogDir dir;
        // Must be the folder that dir.add uses for package "long" at version "1", because the
        // length is worked out before the package is added.
        const fs::path base = dir.root() / "packages" / "long" / "1";
        // What is left for the directory text after the base path and one slash. The scratch path
        // has to be shorter than the wanted length, or the subtraction would wrap around.
        size_t remaining = length - base.string().size() - 1;
        std::string directory;
        // Splits the text into folder names of 200 characters, as file systems limit the length of
        // a single name. With 450 left, two rounds take 201 each and leave 48 for the last name;
        // the condition keeps at least one character for it.
        while (remaining > 201) {
            directory += std::string(200, 'x') + "/";
            remaining -= 201;
        }
        directory += std::string(remaining, 'y');
        ASSERT_EQ((base / directory).string().size(), length);
        dir.add("long", "1",
                feature_section("pack") + "[[hd_pack]]\nfeature = \"pack\"\ndirectory = \"" + directory + "\"\n");
        write_file(base / directory / "hires.txt", "<ver>106\n");
        ModManager &m = dir.open();
        ModPlan plan;
        plan.activations.push_back(ModActivation{"vurudove.hd-pack", "long", "pack", nullptr});
        std::string error;
        // The limit is on the full path of the pack directory and not on the text in the manifest:
        // 511 characters pass, 512 do not.
        EXPECT_EQ(stage_hd_pack(m, plan, fs::path(), &error), length == 511) << length << ": " << error;
        if (length == 512) {
            EXPECT_EQ(error, "HD pack directory path is too long for the renderer");
        }
    }
}

TEST(StagingMesen, ImportedPacksAndTheirRomChecks)
{
    const std::string rom_image = std::string("NES\x1a\x01\x00\x00\x00", 8) + std::string(8, '\0') + std::string(64, 'r');
    const std::vector<uint8_t> rom_bytes(rom_image.begin(), rom_image.end());
    // Mesen packs name their ROM by the SHA-1 of the whole file, header included, unlike the CRC
    // used for packs inside a package.
    const std::string rom_sha = sha1_hex(rom_bytes);
    std::string patched = rom_image;
    patched[40] = 'P';
    const std::string patch = ips({{40, "P"}});
    // Builds the download in memory. Method 0 stores the data uncompressed, and the second entry
    // starts as a copy of the first to take over that method before its name and data are
    // replaced.
    auto zip_with = [](const std::string &hires, bool with_patch, const std::string &patch_bytes) {
        std::vector<TestZipEntry> entries(1);
        entries[0].name = "hires.txt";
        entries[0].data = hires;
        entries[0].method = 0;
        if (with_patch) {
            entries.push_back(entries[0]);
            entries[1].name = "fix.ips";
            entries[1].data = patch_bytes;
        }
        std::vector<uint8_t> zip = build_zip(entries);
        return std::string(zip.begin(), zip.end());
    };
    CatalogDir dir;
    ScratchDir files;
    // The resource id equals the feature name, so the imported pack of "patched" is found under
    // "mesen:patched:patched".
    auto mesen_section = [](const std::string &feature, const std::string &extra) {
        return feature_section(feature) + "[[hd_pack]]\nfeature = \"" + feature +
               "\"\nsource = \"mesen\"\nresource_id = \"" + feature + "\"\nlabel = \"" + feature + " pack\"\n" + extra;
    };
    dir.add("mesen", "1",
            mesen_section("patched", "") + mesen_section("supported", "") +
                mesen_section("crc", "patched_rom_crc32 = \"00000000\"\n"));
    write_file(files.path / "patched.zip", zip_with("<ver>106\n<patch>fix.ips," + rom_sha + "\n", true, patch));
    write_file(files.path / "supported.zip", zip_with("<ver>106\n<supportedRom>" + rom_sha + "\n", false, ""));
    write_file(files.path / "crc.zip", zip_with("<ver>106\n", false, ""));
    write_file(files.path / "game.nes", rom_image);
    // One more byte changes the SHA-1 while the header stays valid, so the refusals below come
    // from the ROM named by the pack.
    write_file(files.path / "other.nes", rom_image + "x");
    ModManager &m = dir.open();
    for (const char *feature : {"patched", "supported", "crc"})
        m.state["mesen"].resource_paths[feature] = (files.path / (std::string(feature) + ".zip")).string();
    auto stage = [&](const char *feature, const char *image) {
        ModPlan plan;
        plan.activations.push_back(ModActivation{"vurudove.hd-pack", "mesen", feature, nullptr});
        std::string error;
        return stage_hd_pack(m, plan, files.path / image, &error) ? std::string() : error;
    };

    ASSERT_EQ(stage("patched", "game.nes"), "");
    EXPECT_EQ(std::string(m.hd_overlay.begin(), m.hd_overlay.end()), patched.substr(16));
    // The artwork is used from the folder of the imported pack, not from the package, which has no
    // art directory here.
    EXPECT_EQ(m.hd_directory, m.mesen_packs.at("mesen:patched:patched").directory.string());
    EXPECT_EQ(stage("patched", "other.nes"), "The selected Mesen pack requires a different original ROM revision");
    ASSERT_EQ(stage("supported", "game.nes"), "");
    EXPECT_TRUE(m.hd_overlay.empty());
    EXPECT_EQ(stage("supported", "other.nes"), "The selected Mesen pack does not support this original ROM revision");
    // The manifest declares a patched CRC, which makes a patch mandatory, but the hires.txt in
    // this archive names none.
    EXPECT_EQ(stage("crc", "game.nes"), "The selected Mesen pack is missing its required IPS patch");
    // Once the choice is taken away, the same feature asks for the download instead of complaining
    // about the patch, so the selection is checked first.
    m.state["mesen"].resource_paths["crc"] = "";
    EXPECT_EQ(stage("crc", "game.nes"), "crc pack: Choose your original Mesen pack download");
}

}  // namespace
