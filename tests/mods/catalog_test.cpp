// Opening the catalog: target identity, scan and state failures, migrations, features
// switched off at start-up, the recorded version, and the small queries.
#include "catalog_support.h"

namespace fs = std::filesystem;

namespace {

// Opens catalogs on real folders and checks what each open leaves in the manager. A test fills a
// CatalogDir with packages and, where it matters, a state.toml, opens it, and then reads the
// fields of ModManager::instance() directly. Packages and state must be on disk before the open,
// because that is when they are scanned and read. The manager is one object shared by the whole
// process, so results copied out of it survive a later open, while references into it show
// whatever the newest open produced.
TEST(ModCatalog, RefusesAnInvalidTargetIdentity)
{
    struct Case {
        const char *game;
        const char *crc;
    };
    // One fault per row: an empty game id, upper-case hex digits, seven digits, nine digits, and a
    // letter outside a to f. The accepted checksum form is thus eight lower-case hex digits.
    const Case cases[] = {{"", "0123abcd"}, {"vorthune-usa", "0123ABCD"}, {"vorthune-usa", "0123abc"},
                          {"vorthune-usa", "0123abcde"}, {"vorthune-usa", "0123abcg"}};
    for (const Case &c : cases) {
        CatalogDir dir;
        // The root holds a usable package, so an empty installed list below shows that a refused
        // identity leaves nothing loaded, not that there was nothing to find.
        dir.add("demo", "1.0", feature_section("main"));
        // Planted so the test can tell a cleared last_error from an untouched one. The refusal
        // text comes back only through the error argument.
        ModManager::instance().last_error = "left over";
        std::string error;
        EXPECT_FALSE(ModManager::initialize(dir.root(), c.game, c.crc, &error)) << c.game << " " << c.crc;
        EXPECT_EQ(error, "invalid NES mod target identity");
        const ModManager &m = ModManager::instance();
        EXPECT_EQ(m.last_error, "");
        EXPECT_FALSE(m.ready);
        // The refused values are still recorded, so root, game_id and target_crc32 describe the
        // latest attempt, not the latest success.
        EXPECT_EQ(m.root, dir.root());
        EXPECT_EQ(m.game_id, c.game);
        EXPECT_EQ(m.target_crc32, c.crc);
        EXPECT_TRUE(m.installed.empty());
    }
}

// Opens two roots in turn on the same manager. Both references name one object, so whatever the
// first open or the test put into it has to be gone after the second.
TEST(ModCatalog, ReopeningForgetsTheFirstCatalog)
{
    CatalogDir first;
    first.add("demo", "1.0", feature_section("main", "default_enabled = true\n"));
    ModManager &m = first.open();
    ASSERT_TRUE(m.ready);
    ASSERT_EQ(m.installed.size(), 1u);
    // With no state file, default_enabled alone creates the feature's state entry. That gives the
    // second open some state to forget.
    ASSERT_EQ(m.state.at("demo").features.count("main"), 1u);
    // The index operator inserts an empty record. Together with the committed flag it stands for
    // session data that a new open must drop.
    m.rom_checks["x"];
    m.committed = true;

    CatalogDir second;
    ModManager &again = second.open();
    EXPECT_TRUE(again.ready);
    EXPECT_TRUE(again.installed.empty());
    EXPECT_TRUE(again.state.empty());
    EXPECT_TRUE(again.rom_checks.empty());
    EXPECT_FALSE(again.committed);
    // A root without packages is a valid catalog: it is ready and its plan is ok, merely empty.
    EXPECT_TRUE(again.plan.ok);
}

// A package that cannot be used is listed with its reason and left out: the catalog
// opens with the others. A state file that exists but cannot be read keeps it closed.
TEST(ModCatalog, DamagedPackagesAreLeftOutAndAnUnreadableStateKeepsTheCatalogClosed)
{
    {
        CatalogDir dir;
        dir.add("good", "1.0", feature_section("main"));
        fs::path folder = dir.root() / "packages" / "moved" / "1.0";
        // Written by hand because add() uses one id for both the folder and the manifest, and this
        // package needs them to disagree: the folder says moved, the manifest says other.
        write_file(folder / "manifest.toml", package_manifest("other", "1.0", feature_section("main")));
        dir.add("demo", "1.0", "[[feature]]\nid = \"main\"\n");  // a feature without a name
        std::string error;
        EXPECT_TRUE(ModManager::initialize(dir.root(), test_game_id, test_target_crc, &error)) << error;
        const ModManager &m = ModManager::instance();
        EXPECT_TRUE(m.ready);
        EXPECT_EQ(m.installed.size(), 1u);
        EXPECT_EQ(m.installed.count("good"), 1u);
        // The list follows folder order, so demo comes before moved although moved was written
        // first. The folder is kept relative to the root, with forward slashes.
        ASSERT_EQ(m.damaged.size(), 2u);
        EXPECT_EQ(m.damaged[0].folder, "packages/demo/1.0");
        EXPECT_EQ(m.damaged[0].reason, "manifest has an invalid or duplicate feature");
        EXPECT_EQ(m.damaged[1].folder, "packages/moved/1.0");
        EXPECT_EQ(m.damaged[1].reason,
                  "package directory does not match manifest: " + (folder / "manifest.toml").string());
        // One notice for each damaged package, in the same order. The notice names the full path,
        // where the damaged entry has the relative one.
        ASSERT_EQ(m.notices.size(), 2u);
        EXPECT_EQ(m.notices[0], "mod package " + (dir.root() / "packages/demo/1.0").string() +
                                    " cannot be used and is left out: manifest has an invalid or duplicate feature");
    }
    {
        CatalogDir dir;
        dir.add("demo", "1.0", feature_section("main"));
        // A folder in the file's place fails to read on any account, which removing read
        // permission would not guarantee for a privileged user.
        fs::create_directories(dir.root() / "state.toml");  // exists, cannot be read
        std::string error;
        EXPECT_FALSE(ModManager::initialize(dir.root(), test_game_id, test_target_crc, &error));
        const std::string refusal =
            "cannot read mod state: " + (dir.root() / "state.toml").string() + ": a folder, not a regular file";
        // Unlike an invalid identity, this failure is reported twice with the same text: in the
        // error argument and in last_error.
        EXPECT_EQ(error, refusal);
        EXPECT_EQ(ModManager::instance().last_error, refusal);
        EXPECT_TRUE(ModManager::instance().state.empty());
        EXPECT_FALSE(ModManager::instance().ready);
    }
}

// The old package kept "is the HD feature on" in a boolean option of its own feature;
// the new package's feature names that option in migrate_from_option.
class Migration : public ::testing::Test {
protected:
    // Only the new package is installed. The old one exists solely as entries in the state file,
    // so migration has to work without its manifest. The two options fix what can be carried over:
    // level takes 0 to 10, look takes soft or sharp.
    void SetUp() override
    {
        dir.add("new", "1.0",
                feature_section("hd", "migrate_from_option = \"old/legacy/hd\"\n") +
                    "[[option]]\nfeature = \"hd\"\nid = \"level\"\nlabel = \"Level\"\ntype = \"integer\"\n"
                    "default = 1\nmin = 0\nmax = 10\n"
                    "[[option]]\nfeature = \"hd\"\nid = \"look\"\nlabel = \"Look\"\ntype = \"choice\"\n"
                    "default = \"soft\"\n[[option.choice]]\nvalue = \"soft\"\nlabel = \"Soft\"\n"
                    "[[option.choice]]\nvalue = \"sharp\"\nlabel = \"Sharp\"\n");
    }

    // The state of old/legacy with the given enabled flag and values lines, plus `more`.
    ModFeatureState open_with(bool source_enabled, const std::string &values, const std::string &more = "")
    {
        // Each call rewrites state.toml and opens again, so one test can try several sources in a
        // row. The values lines belong to the feature section just above them, so `more` has to
        // start a section of its own.
        dir.state(std::string("[[feature]]\npackage_id = \"old\"\nid = \"legacy\"\nenabled = ") +
                  (source_enabled ? "true" : "false") + "\n[feature.values]\n" + values + more);
        ModManager &m = dir.open();
        // Returned by value, so a later open cannot change a result already taken. The index
        // operators give a default state where the open created none, instead of throwing.
        return m.state["new"].features["hd"];
    }

    CatalogDir dir;
};

// is_explicit tells whether a migration took place. The target ends up enabled only if the source
// feature was enabled and its option was "true"; either one being off still migrates, as an
// explicit off.
TEST_F(Migration, OnlyExactBooleanWordsMigrate)
{
    // The comparison is exact: another case, a number or a synonym is neither true nor false, so
    // the target stays as if there were no source.
    for (const char *word : {"True", "1", "yes"}) {
        ModFeatureState target = open_with(true, std::string("hd = \"") + word + "\"\n");
        EXPECT_FALSE(target.is_explicit) << word;
        EXPECT_FALSE(target.enabled) << word;
    }
    ModFeatureState off = open_with(true, "hd = \"false\"\n");
    EXPECT_TRUE(off.is_explicit);
    EXPECT_FALSE(off.enabled);
    ModFeatureState source_off = open_with(false, "hd = \"true\"\n");
    EXPECT_TRUE(source_off.is_explicit);
    EXPECT_FALSE(source_off.enabled);
    ModFeatureState on = open_with(true, "hd = \"true\"\n");
    EXPECT_TRUE(on.is_explicit);
    EXPECT_TRUE(on.enabled);
    // The source is read, never created or changed.
    EXPECT_EQ(ModManager::instance().state.at("old").features.at("legacy").values.at("hd"), "true");
}

TEST_F(Migration, CarriesOnlyValuesTheTargetOptionAccepts)
{
    // 7 lies within 0 to 10 and sharp is a listed choice, so both are carried. The target has no
    // option called unknown, nor one called hd, so those two values stay behind.
    ModFeatureState carried = open_with(true, "hd = \"true\"\nlevel = \"7\"\nlook = \"sharp\"\nunknown = \"x\"\n");
    EXPECT_EQ(carried.values, (std::map<std::string, std::string>{{"level", "7"}, {"look", "sharp"}}));

    // 11 is above the maximum and blurry is no listed choice. Refused values are dropped on their
    // own and do not stop the switch itself from migrating.
    ModFeatureState refused = open_with(true, "hd = \"true\"\nlevel = \"11\"\nlook = \"blurry\"\n");
    EXPECT_TRUE(refused.enabled);
    EXPECT_TRUE(refused.values.empty());
}

TEST_F(Migration, NeverOverwritesAnExplicitTarget)
{
    // The target already has a section in the state file, which makes it explicit. Migration is
    // then skipped as a whole: the source's "true" does not enable it, and level 7 is not merged
    // in beside look.
    ModFeatureState kept = open_with(true, "hd = \"true\"\nlevel = \"7\"\n",
                                     "\n[[feature]]\npackage_id = \"new\"\nid = \"hd\"\nenabled = false\n"
                                     "[feature.values]\nlook = \"sharp\"\n");
    EXPECT_TRUE(kept.is_explicit);
    EXPECT_FALSE(kept.enabled);
    EXPECT_EQ(kept.values, (std::map<std::string, std::string>{{"look", "sharp"}}));
}

TEST(ModCatalog, SwitchesOffFeaturesWhoseRequiredRomIsMissing)
{
    // One section body shared by the ROMs of this test. No file is selected for them, so their
    // size and digest never come into play.
    const std::string rom_lines = "feature = \"FEATURE\"\nid = \"disk\"\nlabel = \"Disk\"\nformat = \"raw\"\n"
                                  "identity = \"Disk 1\"\nsize = 4\nnormalized_sha1 = \"" +
                                  std::string(40, 'a') + "\"\n";
    // Replaces the first match of each word, feature first. The search for "disk" is
    // case-sensitive, so it finds the id and passes over the label "Disk"; a feature name
    // containing "disk" would be hit instead. Leaving out the required line makes the ROM
    // required.
    auto rom_for = [&](const std::string &feature, const std::string &id, bool required) {
        std::string text = rom_lines;
        text.replace(text.find("FEATURE"), 7, feature);
        text.replace(text.find("disk"), 4, id);
        return "[[external_rom]]\n" + text + (required ? "" : "required = false\n");
    };
    CatalogDir dir;
    dir.add("demo", "1.0",
            feature_section("needs", "default_enabled = true\n") + feature_section("optional", "default_enabled = true\n") +
                feature_section("plain", "default_enabled = true\n") + rom_for("needs", "disk", true) +
                rom_for("optional", "extra", false));
    ModManager &m = dir.open();
    const ModPackageState &s = m.state.at("demo");
    // The switch-off is stored as an explicit choice, which sets it apart from a default. The
    // feature whose ROM is optional keeps its default and stays non-explicit.
    EXPECT_FALSE(s.features.at("needs").enabled);
    EXPECT_TRUE(s.features.at("needs").is_explicit);
    EXPECT_TRUE(s.features.at("optional").enabled);
    EXPECT_FALSE(s.features.at("optional").is_explicit);
    EXPECT_TRUE(s.features.at("plain").enabled);
    EXPECT_FALSE(fs::exists(dir.root() / "state.toml"));  // nothing is written at start-up
}

TEST(ModCatalog, RecordsTheVersionInUseOnFirstQuery)
{
    CatalogDir dir;
    dir.add("pinned", "1.0", feature_section("main"));
    dir.add("pinned", "2.0", feature_section("main"));
    dir.add("fresh", "1.0", feature_section("main"));
    dir.add("fresh", "2.0", feature_section("main"));
    // Only pinned has a recorded version. It must stay on 1.0 although 2.0 is installed, while
    // fresh has no record and gets the newest.
    dir.state("[[package]]\nid = \"pinned\"\nversion = \"1.0\"\n");
    ModManager &m = dir.open();
    EXPECT_EQ(m.active_package("pinned")->version, "1.0");
    EXPECT_EQ(m.state.at("pinned").version, "1.0");
    // The test never asks for fresh's active package, yet 2.0 is already recorded, so opening the
    // catalog is enough to fill it in.
    EXPECT_EQ(m.state.at("fresh").version, "2.0");
}

TEST(ModCatalog, QueriesCreateOnlyWhatTheyShould)
{
    CatalogDir dir;
    dir.add("demo", "1.0",
            feature_section("main") + feature_section("side") +
                "[[option]]\nfeature = \"main\"\nid = \"speed\"\nlabel = \"Speed\"\n"
                "[[external_rom]]\nfeature = \"main\"\nid = \"disk\"\nlabel = \"Disk\"\nformat = \"raw\"\n"
                "identity = \"Disk\"\nsize = 4\nrequired = false\nnormalized_sha1 = \"" +
                std::string(40, 'a') + "\"\n");
    // An entry with an empty path differs from no entry in the map, though both count as not
    // selected. The checks below cover the two forms.
    dir.state("[[resource]]\npackage_id = \"demo\"\nid = \"disk\"\npath = \"\"\n");
    ModManager &m = dir.open();
    const ModPackage &p = *m.active_package("demo");
    const ModExternalRom &rom = p.external_roms.at(0);

    EXPECT_FALSE(m.is_resource_selected(p, rom));
    EXPECT_EQ(m.state.at("demo").resource_paths, (std::map<std::string, std::string>{{"disk", ""}}));
    // With the entry gone, the same query must answer false without inserting a key, as a careless
    // index operator would.
    m.state.at("demo").resource_paths.clear();
    EXPECT_FALSE(m.is_resource_selected(p, rom));
    EXPECT_TRUE(m.state.at("demo").resource_paths.empty());

    ASSERT_NE(p.find_option("main", "speed"), nullptr);
    // Options are looked up by feature and id together, so speed is not found under side. Ids are
    // case-sensitive too: Main is not main.
    EXPECT_EQ(p.find_option("side", "speed"), nullptr);
    EXPECT_EQ(p.find_feature("Main"), nullptr);
    // The option declares neither type nor default and reads as "false" until a value is stored
    // for it.
    EXPECT_EQ(m.option_value(p, "main", *p.find_option("main", "speed")), "false");
    m.state.at("demo").features.at("main").values["speed"] = "true";
    EXPECT_EQ(m.option_value(p, "main", *p.find_option("main", "speed")), "true");

    // Dots, underscores and hyphens pass through unchanged; only the colons separate package,
    // feature and resource.
    EXPECT_EQ(mod_resource_key("a.b", "c_d", "e-f"), "a.b:c_d:e-f");
    EXPECT_FALSE(m.any_feature_requires());
}

}  // namespace
