// The mod system as a headless run with a mods root drives it: open the catalog, prepare
// local play with the ROM path, start the plugins. The runner builds its messages from
// quarn_mods_last_error ("cannot read the mod catalog DIR: REASON", "mods: REASON"), and
// for a refused plan from quarn_mods_refused_problems, which holds no launcher words.
#include "catalog_support.h"
#include "mods/quarn_mods.h"
#include "platform/checksum.h"

namespace fs = std::filesystem;

namespace {

int headless_starts = 0;
void headless_start() { ++headless_starts; }

class HeadlessCatalog : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(quarn_mods_register_plugin("test.headless", headless_start), 1);
        headless_starts = 0;
        write_file(rom, image);
        char text[9];
        std::snprintf(text, sizeof text, "%08x", unsigned(plat_crc32(0, image.data() + 16, image.size() - 16)));
        crc = text;
    }

    // What the runner does before power-on; the text it would print, or "" on success.
    std::string run()
    {
        if (!quarn_mods_open_catalog(dir.root().c_str(), "vorthune-usa", crc.c_str()))
            return "cannot read the mod catalog " + dir.root().string() + ": " + quarn_mods_last_error();
        if (!quarn_mods_prepare_play(rom.c_str()))
            return std::string("mods: ") + quarn_mods_last_error();
        quarn_mods_start_plugins();
        return "";
    }

    CatalogDir dir;
    ScratchDir files;
    const std::string image = std::string("NES\x1a\x02\x01", 6) + std::string(10, '\0') + std::string(40960, 'g');
    const fs::path rom = files.path / "game.nes";
    std::string crc;
};

// A broken manifest leaves its package out: the run goes on without it.
TEST_F(HeadlessCatalog, ABrokenManifestLeavesItsPackageOut)
{
    write_file(dir.root() / "packages" / "demo" / "1.0" / "manifest.toml", "format_version = 1\nid = \"demo\"\n");
    EXPECT_EQ(run(), "");
    ASSERT_EQ(quarn_mods_notice_count(), 1);
    EXPECT_EQ(std::string(quarn_mods_notice(0)),
              "mod package " + (dir.root() / "packages/demo/1.0").string() +
                  " cannot be used and is left out: manifest is missing required package fields: version, name, "
                  "[[target]], [[feature]]");
}

TEST_F(HeadlessCatalog, AConflictPrintsItsLinesAndStopsPlay)
{
    dir.add("one", "1.0", feature_section("look", "default_enabled = true\nexclusive_group = \"look\"\n"), crc);
    dir.add("two", "1.0", feature_section("look", "default_enabled = true\nexclusive_group = \"look\"\n"), crc);
    ::testing::internal::CaptureStderr();
    const std::string message = run();
    const std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(message, "mods: Resolve the highlighted mod conflicts before Play. (two/look: Only one feature in this "
                       "exclusive group may be enabled. With one/look.)");
    EXPECT_STREQ(quarn_mods_refused_problems(),
                 "two/look: Only one feature in this exclusive group may be enabled. With one/look.");
    const std::string why = "Only one feature in this exclusive group may be enabled. (exclusive-group:look)\n";
    EXPECT_EQ(printed, "[Mods] two/look: " + why + "[Mods] one/look: " + why);
    EXPECT_FALSE(fs::exists(dir.root() / "state.toml"));
    EXPECT_EQ(headless_starts, 0);
}

TEST_F(HeadlessCatalog, AGoodCatalogSavesTheStateAndStartsItsPlugins)
{
    dir.add("demo", "1.0",
            feature_section("main", "default_enabled = true\n") + plugin_section("main", "test.headless") +
                feature_section("spare") +
                "[[option]]\nfeature = \"main\"\nid = \"speed\"\nlabel = \"Speed\"\ntype = \"integer\"\n"
                "default = 2\nmin = 1\nmax = 4\n",
            crc);
    dir.add("demo", "0.9", feature_section("main"), crc);
    dir.state("[[feature]]\npackage_id = \"demo\"\nid = \"main\"\nenabled = true\n[feature.values]\nspeed = \"3\"\n");
    EXPECT_EQ(run(), "");
    EXPECT_EQ(headless_starts, 1);
    EXPECT_EQ(read_file(dir.root() / "state.toml"),
              "format_version = 1\n"
              "\n[[package]]\nid = \"demo\"\nversion = \"1.0\"\n"
              "\n[[feature]]\npackage_id = \"demo\"\nid = \"main\"\nenabled = true\n"
              "\n[feature.values]\nspeed = \"3\"\n"
              "\n[[feature]]\npackage_id = \"demo\"\nid = \"spare\"\nenabled = false\n");
    EXPECT_FALSE(fs::exists(dir.root() / "state.toml.tmp"));

    // The wrong image stops the run before any plugin starts.
    write_file(rom, image + "x");
    std::string found;
    ASSERT_TRUE(stock_rom_identity(rom, found, nullptr));
    EXPECT_EQ(run(), "mods: The selected ROM does not match this mod catalog target. (The selected image's CRC-32 is " +
                         found + "; the catalog expects " + crc + ".)");
    EXPECT_EQ(headless_starts, 1);
}

}  // namespace
