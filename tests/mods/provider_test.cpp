// The provider table as the launcher drives it: counts, records and statuses, bad
// arguments, install and remove, versions, features with their requirements, options,
// resources and prepare play.
#include "catalog_support.h"
#include "mods/mod_provider.h"
#include "mods/quarn_mods.h"
#include "platform/checksum.h"
#include "zip_builder.h"

#include <cstring>
#include <functional>

namespace fs = std::filesystem;

namespace {

// Spelled as the UTF-8 bytes of U+2014, so the expected status texts do not depend on how this
// source file is encoded. Being a std::string, it lets an expression such as "Not selected " +
// dash + " optional" concatenate instead of adding two pointers.
const std::string dash = "\xE2\x80\x94";

// Fills the whole record, padding included, with 0xAB, so a field the provider left alone can be
// told from one it set to zero. The raw memset and the memcmp in untouched() are suitable only for
// plain records without constructors or owned memory.
template <typename T>
T poisoned()
{
    T record;
    std::memset(&record, 0xAB, sizeof record);
    return record;
}

// Compares the complete bytes with a freshly poisoned record. Even a call that merely clears the
// record before failing is caught, which a check of single fields against zero would miss.
template <typename T>
bool untouched(const T &record)
{
    const T reference = poisoned<T>();
    return std::memcmp(&record, &reference, sizeof record) == 0;
}

// The tests address options by their position here: fast is 0, look is 1, level is 2. "fast"
// states no type and is treated as a boolean. "level" runs from 0 to 10 in steps of 2, so 4 is
// accepted and 3 is refused. Base is on by default and extra needs it, which the disable cascade
// and the removal checks build on.
const char *alpha_body =
    "[[feature]]\nid = \"base\"\nname = \"Base\"\ndefault_enabled = true\n"
    "[[feature]]\nid = \"extra\"\nname = \"Extra\"\nrequires = [\"alpha/base\"]\ngroup = \"Looks\"\n"
    "camera_controls = true\nexperimental = true\n"
    "[[option]]\nfeature = \"extra\"\nid = \"fast\"\nlabel = \"Fast\"\n"
    "[[option]]\nfeature = \"extra\"\nid = \"look\"\nlabel = \"Look\"\ntype = \"choice\"\ndefault = \"soft\"\n"
    "[[option.choice]]\nvalue = \"soft\"\nlabel = \"Soft\"\n[[option.choice]]\nvalue = \"sharp\"\nlabel = \"Sharp\"\n"
    "[[option]]\nfeature = \"extra\"\nid = \"level\"\nlabel = \"Level\"\ntype = \"integer\"\ndefault = 2\n"
    "min = 0\nmax = 10\nstep = 2\n";

// The size and the hash both belong to the four bytes "good". A file holding "bad!" has the right
// length as well, so it gets as far as the checksum before it is refused. With required = false
// the feature can be switched on while no file is selected.
std::string disk_rom(const std::string &feature)
{
    return "[[external_rom]]\nfeature = \"" + feature +
           "\"\nid = \"disk\"\nlabel = \"Disk\"\nformat = \"raw\"\nidentity = \"Disk one\"\nsize = 4\n"
           "required = false\nnormalized_sha1 = \"" +
           sha1_hex({'g', 'o', 'o', 'd'}) + "\"\n";
}

// Sets up a catalog of three packages, which the provider lists as alpha, beta and gamma at
// indexes 0 to 2. The tests use these indexes as literals, so a package whose id sorts between
// them would shift the expectations. The provider works on the shared ModManager instance, which
// is why tests can also inspect or edit its state directly.
class Provider : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both versions carry the same body, so switching between them changes the version without
        // changing the features or options on offer.
        dir.add("alpha", "1.0", alpha_body);
        dir.add("alpha", "2.0", alpha_body);
        // glow and gamma's shine share the group "light", which gives the tests a conflict that
        // spans two packages.
        dir.add("beta", "1.0", feature_section("glow", "exclusive_group = \"light\"\n") + disk_rom("glow"));
        dir.add("gamma", "1.0", feature_section("shine", "exclusive_group = \"light\"\n"));
        // The packages have to be on disk before the catalog is opened, and the provider is
        // fetched after that.
        dir.open();
        p = quarn_mods_provider();
        ASSERT_NE(p, nullptr);
    }

    // Starts from a poisoned record, so a text or number the provider forgets to fill shows up as
    // a mismatch rather than as a plausible zero. It uses EXPECT because the fatal ASSERT macros
    // cannot be used in a function that returns a value.
    ModPackageInfo package(int index)
    {
        ModPackageInfo info = poisoned<ModPackageInfo>();
        EXPECT_EQ(p->package_info(p->context, index, &info), 1) << index;
        return info;
    }

    // Searches the provider's flat feature list by both ids, so tests need not know a feature's
    // index. When nothing matches, it records a failure and returns a zeroed record, so the
    // caller's own comparisons go on without reading garbage.
    ModFeatureInfo feature(const std::string &package_id, const std::string &feature_id)
    {
        for (int i = 0; i < p->feature_count(p->context); ++i) {
            // Zeroed anew for each index: if feature_info fails, the ids stay empty and cannot
            // match the ones looked for.
            ModFeatureInfo info{};
            p->feature_info(p->context, i, &info);
            if (package_id == info.package_id && feature_id == info.feature_id)
                return info;
        }
        ADD_FAILURE() << "no feature " << package_id << "/" << feature_id;
        return ModFeatureInfo{};
    }

    // Returns a std::string so that the text is copied out of the temporary record before that
    // record is destroyed.
    std::string status(const std::string &package_id, const std::string &feature_id)
    {
        return feature(package_id, feature_id).status;
    }

    // A package archive holding only the manifest of `id` `version` with `body`.
    fs::path archive(const std::string &id, const std::string &version, const std::string &body)
    {
        std::vector<TestZipEntry> entries(1);
        entries[0].name = "manifest.toml";
        entries[0].data = package_manifest(id, version, body);
        const std::vector<uint8_t> zip = build_zip(entries);
        // The id and version end up in the file name because install errors quote it, as in
        // "Cannot install delta-1.0.zevovu: ...".
        const fs::path file = files.path / (id + "-" + version + ".zevovu");
        // The string is built from an iterator range, so zero bytes inside the ZIP data do not cut
        // it short.
        write_file(file, std::string(zip.begin(), zip.end()));
        return file;
    }

    CatalogDir dir;
    // Archives and ROM files live apart from the catalog's own folder, so a scan of the packages
    // does not meet them.
    ScratchDir files;
    const QuarnModProvider *p = nullptr;
};

TEST_F(Provider, ListsPackagesVersionsAndFeatures)
{
    EXPECT_STREQ(p->archive_extension, ".zevovu");
    EXPECT_STREQ(p->archive_description, "VURUdove mod package (.zevovu)");
    EXPECT_EQ(p->load_error_count(p->context), 0);
    // These entries of the table are null, so a caller has to test them before calling.
    EXPECT_EQ(p->import_resource, nullptr);
    EXPECT_EQ(p->preset_count, nullptr);

    // SetUp adds four manifests, but the two versions of alpha count as one package.
    ASSERT_EQ(p->package_count(p->context), 3);
    ModPackageInfo alpha = package(0);
    EXPECT_STREQ(alpha.id, "alpha");
    // No version has been chosen yet, so the newer of the two is the active one.
    EXPECT_STREQ(alpha.version, "2.0");
    EXPECT_STREQ(alpha.status, "Enabled");
    EXPECT_EQ(alpha.enabled, 1u);
    // The package's count takes in the options of its features; here all three belong to extra.
    EXPECT_EQ(alpha.option_count, 3u);
    EXPECT_EQ(alpha.installed, 1u);
    EXPECT_EQ(alpha.author_link_count, 0u);
    // beta is present but none of its features is on, which reads "Installed" rather than
    // "Enabled".
    EXPECT_STREQ(package(1).status, "Installed");

    ASSERT_EQ(p->version_count(p->context, "alpha"), 2);
    EXPECT_EQ(p->version_count(p->context, "ghost"), 0);
    EXPECT_EQ(p->version_count(p->context, nullptr), 0);
    ModVersionInfo version{};
    ASSERT_EQ(p->version_info(p->context, "alpha", 0, &version), 1);
    // Versions are listed from older to newer, so index 0 is 1.0 and index 1 is the active 2.0.
    EXPECT_STREQ(version.version, "1.0");
    EXPECT_EQ(version.active, 0u);
    // An inactive version can be removed even though base is enabled in the package, because the
    // enabled feature runs from 2.0.
    EXPECT_EQ(version.removable, 1u);
    ASSERT_EQ(p->version_info(p->context, "alpha", 1, &version), 1);
    EXPECT_EQ(version.active, 1u);
    EXPECT_EQ(version.removable, 0u);  // base is enabled

    // Features come from the active versions: two from alpha 2.0, one from beta and one from
    // gamma. Alpha 1.0 adds none.
    ASSERT_EQ(p->feature_count(p->context), 4);
    ModFeatureInfo extra = feature("alpha", "extra");
    EXPECT_STREQ(extra.package_version, "2.0");
    EXPECT_STREQ(extra.feature_name, "Extra");
    EXPECT_STREQ(extra.group, "Looks");
    EXPECT_STREQ(extra.status, "Disabled");
    EXPECT_EQ(extra.option_count, 3u);
    EXPECT_EQ(extra.camera_controls, 1u);
    EXPECT_EQ(extra.experimental, 1u);
    EXPECT_STREQ(feature("alpha", "base").status, "Enabled");

    ModOptionInfo option{};
    ASSERT_EQ(p->option_info(p->context, "alpha", "extra", 1, &option), 1);
    EXPECT_STREQ(option.id, "look");
    EXPECT_STREQ(option.value, "soft");
    EXPECT_STREQ(option.default_value, "soft");
    // A "choice" option is reported as type 1, and choice_count then says how many indexes
    // option_choice accepts.
    EXPECT_EQ(option.type, 1u);
    EXPECT_EQ(option.choice_count, 2u);
    ASSERT_EQ(p->option_info(p->context, "alpha", "extra", 2, &option), 1);
    EXPECT_EQ(option.min, 0);
    EXPECT_EQ(option.max, 10);
    EXPECT_EQ(option.step, 2);
    ModChoiceInfo choice{};
    // The option is named by its id here, while option_info takes an index; the choice itself is
    // still picked by index.
    ASSERT_EQ(p->option_choice(p->context, "alpha", "extra", "look", 1, &choice), 1);
    EXPECT_STREQ(choice.value, "sharp");
    EXPECT_STREQ(choice.label, "Sharp");

    ModResourceInfo resource{};
    ASSERT_EQ(p->resource_count(p->context, "beta", "glow"), 1);
    ASSERT_EQ(p->resource_info(p->context, "beta", "glow", 0, &resource), 1);
    EXPECT_STREQ(resource.id, "disk");
    EXPECT_STREQ(resource.filter, "*.*");
    EXPECT_STREQ(resource.filter_description, "ROM images");
    // The "optional" ending goes with required = false in disk_rom. A required ROM that is not
    // selected gets a different text, as the last test shows.
    EXPECT_EQ(resource.status, "Not selected " + dash + " optional");
    EXPECT_EQ(resource.required, 0u);
    EXPECT_EQ(resource.ready, 0u);
}

TEST_F(Provider, BadArgumentsAnswerZeroAndLeaveRecordsAlone)
{
    // A sentinel text. Both a call that sets an error and one that clears it would replace "kept".
    ModManager::instance().last_error = "kept";
    // One record per type is shared by the failing calls below and compared once at the end, so a
    // stray write by one of them is still visible there.
    auto package_info = poisoned<ModPackageInfo>();
    auto version_info = poisoned<ModVersionInfo>();
    auto feature_info = poisoned<ModFeatureInfo>();
    auto option_info = poisoned<ModOptionInfo>();
    auto choice_info = poisoned<ModChoiceInfo>();
    auto resource_info = poisoned<ModResourceInfo>();
    auto diagnostic_info = poisoned<ModDiagnosticInfo>();
    void *c = p->context;
    // The indexes sit right at the limits: 3 is the first past three packages, and further down 2
    // is past alpha's two versions, 4 past the four features and 3 past extra's three options.
    EXPECT_EQ(p->package_info(c, 3, &package_info), 0);
    EXPECT_EQ(p->package_info(c, -1, &package_info), 0);
    EXPECT_EQ(p->package_info(c, 0, nullptr), 0);
    EXPECT_EQ(p->version_info(c, "alpha", 2, &version_info), 0);
    EXPECT_EQ(p->version_info(c, nullptr, 0, &version_info), 0);
    EXPECT_EQ(p->feature_info(c, 4, &feature_info), 0);
    EXPECT_EQ(p->feature_info(c, -5, &feature_info), 0);
    EXPECT_EQ(p->option_info(c, "alpha", "extra", 3, &option_info), 0);
    // base exists but has no options, so even index 0 is out of range.
    EXPECT_EQ(p->option_info(c, "alpha", "base", 0, &option_info), 0);
    EXPECT_EQ(p->option_info(c, "alpha", nullptr, 0, &option_info), 0);
    EXPECT_EQ(p->option_choice(c, "alpha", "extra", "fast", 0, &choice_info), 0);  // a boolean
    EXPECT_EQ(p->option_choice(c, "alpha", "extra", "look", 2, &choice_info), 0);
    EXPECT_EQ(p->resource_info(c, "beta", "glow", 1, &resource_info), 0);
    EXPECT_EQ(p->resource_info(c, "beta", "ghost", 0, &resource_info), 0);
    EXPECT_EQ(p->diagnostic_info(c, "beta", "glow", 0, &diagnostic_info), 0);
    // alpha has options, but they belong to its feature extra; asked at package level, index 0 and
    // the id "fast" find nothing.
    EXPECT_EQ(p->package_option_info(c, "alpha", 0, &option_info), 0);
    EXPECT_EQ(p->package_option_choice(c, "alpha", "fast", 0, &choice_info), 0);
    EXPECT_EQ(p->resource_count(c, "ghost", "glow"), 0);
    EXPECT_EQ(p->diagnostic_count(c, "ghost", "nothing"), 0);
    EXPECT_EQ(p->diagnostic_count(c, nullptr, "nothing"), 0);
    EXPECT_TRUE(untouched(package_info));
    EXPECT_TRUE(untouched(version_info));
    EXPECT_TRUE(untouched(feature_info));
    EXPECT_TRUE(untouched(option_info));
    EXPECT_TRUE(untouched(choice_info));
    EXPECT_TRUE(untouched(resource_info));
    EXPECT_TRUE(untouched(diagnostic_info));
    EXPECT_STREQ(p->last_error(c), "kept");  // listings never touch it

    // These setters answer 0 to a null or unknown id without writing a message, so the launcher
    // cannot rely on last_error being fresh after every 0. set_package_option below differs: it
    // does explain its refusal.
    EXPECT_EQ(p->set_feature_enabled(c, nullptr, "base", 1), 0);
    EXPECT_EQ(p->set_option(c, "alpha", "extra", "ghost", "1"), 0);
    EXPECT_EQ(p->select_resource(c, "beta", "glow", "ghost", ""), 0);
    EXPECT_EQ(p->install_archive(c, nullptr), 0);
    EXPECT_STREQ(p->last_error(c), "kept");
    EXPECT_EQ(p->set_package_option(c, "alpha", "fast", "true"), 0);
    EXPECT_STREQ(p->last_error(c), "Package-level options are not used; edit the feature.");
}

TEST_F(Provider, FeaturesWithRequirementsAndTheDisableCascade)
{
    void *c = p->context;
    ASSERT_EQ(p->set_feature_enabled(c, "alpha", "extra", 1), 1) << p->last_error(c);
    // A successful change clears the message, so an earlier refusal does not linger on screen.
    EXPECT_STREQ(p->last_error(c), "");
    EXPECT_STREQ(status("alpha", "extra").c_str(), "Enabled");
    // base was already on by default. Once extra depends on it, its status names the dependent
    // feature instead of the plain "Enabled".
    EXPECT_EQ(status("alpha", "base"), "Required by Extra");

    // Switching on a feature of the light group switches the other one off.
    ASSERT_EQ(p->set_feature_enabled(c, "beta", "glow", 1), 1) << p->last_error(c);
    ASSERT_EQ(p->set_feature_enabled(c, "gamma", "shine", 1), 1) << p->last_error(c);
    EXPECT_EQ(status("beta", "glow"), "Disabled");
    EXPECT_EQ(status("gamma", "shine"), "Enabled");

    // Disabling base takes extra, which needs it, along.
    ASSERT_EQ(p->set_feature_enabled(c, "alpha", "base", 0), 1);
    EXPECT_EQ(status("alpha", "base"), "Disabled");
    EXPECT_EQ(status("alpha", "extra"), "Disabled");
    // Extra keeps an explicit entry after the cascade, so its off state counts as a decision and
    // not as a missing choice.
    EXPECT_TRUE(ModManager::instance().state.at("alpha").features.at("extra").is_explicit);

    // A conflict between two other features does not block an unrelated one: it stays
    // theirs, listed on both sides.
    ModManager &m = ModManager::instance();
    // Writing the state directly goes round set_feature_enabled, which would have switched shine
    // off. That is how both members of the group come to be on at once. reevaluate() has to
    // follow, because the plan and the statuses derived from it do not notice the edit by
    // themselves.
    m.state["beta"].features["glow"] = ModFeatureState{true, true, {}};
    m.reevaluate();
    ASSERT_EQ(p->set_feature_enabled(c, "alpha", "base", 1), 1) << p->last_error(c);
    EXPECT_STREQ(p->last_error(c), "");
    EXPECT_EQ(status("alpha", "base"), "Enabled");
    EXPECT_EQ(status("beta", "glow"), "Needs attention");
    // One feature with a problem is enough to change the status of its whole package.
    EXPECT_STREQ(package(1).status, "Needs attention");
    ModDiagnosticInfo diagnostic{};
    ASSERT_EQ(p->diagnostic_count(c, "beta", "glow"), 1);
    ASSERT_EQ(p->diagnostic_info(c, "beta", "glow", 0, &diagnostic), 1);
    EXPECT_EQ(diagnostic.kind, 2);
    // The key joins the kind of conflict and the group's name, and the record then names the
    // feature on the other side, so the launcher can point to both.
    EXPECT_STREQ(diagnostic.key, "exclusive-group:light");
    EXPECT_STREQ(diagnostic.other_package, "gamma");
    EXPECT_STREQ(diagnostic.other_feature, "shine");

    // A package enabled as a whole goes through the same cascade and rolls back together.
    m.state["beta"].features["glow"] = ModFeatureState{false, true, {}};
    m.reevaluate();
    ASSERT_EQ(p->set_package_enabled(c, "alpha", 1), 1) << p->last_error(c);
    // Extra is not enabled by default and was off, so it is the package switch that brought it on.
    EXPECT_EQ(status("alpha", "extra"), "Enabled");
}

TEST_F(Provider, AMissingRequirementRefusesAndRestores)
{
    // Opening a second catalog replaces what the shared manager holds. The fixture's p then works
    // on this catalog without being fetched again.
    CatalogDir needy;
    needy.add("needy", "1", feature_section("wants", "requires = [\"ghost/x\"]\n"));
    needy.open();
    // A copy by value, so the comparison below is with the state before the call and not with the
    // live one.
    const auto before = ModManager::instance().state;
    EXPECT_EQ(p->set_feature_enabled(p->context, "needy", "wants", 1), 0);
    EXPECT_STREQ(p->last_error(p->context), "Required mod is missing or does not support this game: ghost/x");
    EXPECT_EQ(ModManager::instance().state.at("needy").features.at("wants").enabled, false);
    // The size check would catch a leftover entry made for the missing package "ghost" while its
    // requirement was being looked up.
    EXPECT_EQ(ModManager::instance().state.size(), before.size());
}

TEST_F(Provider, OnlyAProblemOfTheSwitchedFeatureRefusesIt)
{
    CatalogDir mixed;
    // look needs base, and base shares the group "tint" with other. The chain lets one switch
    // succeed through a requirement and a later one fail because of it.
    mixed.add("home", "1",
              feature_section("look", "requires = [\"home/base\"]\n") +
                  feature_section("base", "exclusive_group = \"tint\"\n") +
                  feature_section("other", "exclusive_group = \"tint\"\n"));
    // The last argument is the CRC the package targets. It differs from the catalog's own, which
    // makes every feature of this package unsupported here.
    mixed.add("foreign", "1", feature_section("big"), "ffffffff");
    ModManager &m = mixed.open();
    // The expected CRC is read from the manager rather than written out, so the text follows
    // whatever image the test catalog uses.
    const std::string target = "This feature does not support the selected stock ROM. (the package targets "
                               "vorthune-usa ffffffff; this build's catalog expects vorthune-usa " +
                               m.target_crc32 + ")";
    // Switching on a feature for another ROM is refused with that reason, and nothing changes.
    const auto before = m.state;
    EXPECT_EQ(p->set_feature_enabled(p->context, "foreign", "big", 1), 0);
    EXPECT_EQ(p->last_error(p->context), target);
    EXPECT_EQ(m.state.size(), before.size());
    // Uses find and count because the refusal may leave either no entry or an entry that is off;
    // both mean nothing was switched on, while at() would throw on the first.
    const auto foreign = m.state.find("foreign");
    EXPECT_FALSE(foreign != m.state.end() && foreign->second.features.count("big") &&
                 foreign->second.features.at("big").enabled);

    // With it on all the same, it is its own problem, named as one: another feature
    // switches on beside it, and it is never called a missing requirement.
    m.state["foreign"].features["big"] = ModFeatureState{true, true, {}};
    m.reevaluate();
    ASSERT_EQ(p->set_feature_enabled(p->context, "home", "look", 1), 1) << p->last_error(p->context);
    // Comparing the full list proves two things at once: foreign's problem is still reported, and
    // switching on look added no other line.
    EXPECT_EQ(diagnostic_lines(m.plan.diagnostics),
              (std::vector<std::string>{"foreign/big target:vorthune-usa: " + target}));

    // A conflict of the switched feature refuses it and names the other side: "base",
    // in the same group, is what "look" needs.
    EXPECT_EQ(p->set_feature_enabled(p->context, "home", "other", 1), 0);
    EXPECT_STREQ(p->last_error(p->context), "Only one feature in this exclusive group may be enabled. With home/base.");
    EXPECT_TRUE(m.state.at("home").features.at("base").enabled);
}

// A switch refused over a plugin this program lacks names the feature that claims it
// and the plugin, whether the switched feature claims it or a requirement does.
TEST_F(Provider, ARefusalOverAMissingPluginNamesTheFeatureAndThePlugin)
{
    // Hides the fixture's member of the same name, so the catalog in use is this one with its
    // single package.
    CatalogDir dir;
    dir.add("home", "1",
            feature_section("look", "requires = [\"home/filter\"]\n") + feature_section("filter") +
                "[[plugin]]\nfeature = \"filter\"\nid = \"test.never\"\n");
    ModManager &m = dir.open();
    // The text is the same for both questions: asking for look still has to name home/filter,
    // where the plugin is claimed.
    const std::string why =
        "home/filter: The executable does not provide this trusted plugin. Plugin: test.never.";
    for (const char *asked : {"filter", "look"}) {
        EXPECT_EQ(p->set_feature_enabled(p->context, "home", asked, 1), 0) << asked;
        EXPECT_EQ(std::string(p->last_error(p->context)), why) << asked;
        // The count checks come first because at() throws when the refusal left no entry for the
        // package or the feature.
        EXPECT_FALSE(m.state.count("home") && m.state.at("home").features.count(asked) &&
                     m.state.at("home").features.at(asked).enabled)
            << asked;
    }
}

TEST_F(Provider, VersionsInstallAndRemove)
{
    void *c = p->context;
    // The trailing space shows that a version is matched exactly, without trimming.
    EXPECT_EQ(p->select_version(c, "alpha", "2.0 "), 0);
    EXPECT_STREQ(p->last_error(c), "Unknown package version.");
    ASSERT_EQ(p->select_version(c, "alpha", "1.0"), 1);
    EXPECT_STREQ(p->last_error(c), "");
    EXPECT_STREQ(package(0).version, "1.0");

    // 1.0 is now the active version and base is on, so removal is refused. Version 3.0 below does
    // not exist and gets another message.
    EXPECT_EQ(p->remove_version(c, "alpha", "1.0"), 0);
    EXPECT_STREQ(p->last_error(c), "Disable this package's features before removing it.");
    EXPECT_EQ(p->remove_version(c, "alpha", "3.0"), 0);
    EXPECT_STREQ(p->last_error(c), "Cannot remove package version.");
    // 2.0 can go although base is still enabled, because after the selection above nothing runs
    // from it.
    ASSERT_EQ(p->remove_version(c, "alpha", "2.0"), 1) << p->last_error(c);
    EXPECT_FALSE(fs::exists(dir.root() / "packages" / "alpha" / "2.0"));
    EXPECT_EQ(p->version_count(c, "alpha"), 1);

    const fs::path delta = archive("delta", "1.0", feature_section("main"));
    ASSERT_EQ(p->install_archive(c, delta.c_str()), 1) << p->last_error(c);
    EXPECT_EQ(p->package_count(c), 4);
    // Installing also makes the version active, without a separate select_version call.
    EXPECT_EQ(ModManager::instance().state.at("delta").version, "1.0");
    EXPECT_EQ(p->install_archive(c, delta.c_str()), 0);
    EXPECT_STREQ(p->last_error(c), "Cannot install delta-1.0.zevovu: delta 1.0 is already installed");
    // Selecting the version that is already active succeeds, and it clears the message left by the
    // refused install.
    ASSERT_EQ(p->select_version(c, "delta", "1.0"), 1);
    EXPECT_STREQ(p->last_error(c), "");

    // Removing a package's last version takes its folder along; packages/ stays.
    ASSERT_EQ(p->remove_version(c, "delta", "1.0"), 1) << p->last_error(c);
    EXPECT_FALSE(fs::exists(dir.root() / "packages" / "delta"));
    EXPECT_TRUE(fs::exists(dir.root() / "packages" / "alpha" / "1.0"));
    EXPECT_EQ(p->package_count(c), 3);
}

// A committed play keeps what the installed versions lack: the value of an option the
// active version does not have, and every choice of a package whose folder went away
// (it comes back with its folder). A package whose last version the player removed
// leaves the file with its choices.
TEST_F(Provider, TheStateFileKeepsWhatTheInstalledVersionsLack)
{
    void *c = p->context;
    // The path returned by archive() is a temporary, but it lives until the full expression ends,
    // so the pointer from c_str() stays valid during the install call.
    auto install = [&](const std::string &version, const std::string &body) {
        return p->install_archive(c, archive("delta", version, body).c_str());
    };
    const std::string warm = "\n[[option]]\nfeature = \"main\"\nid = \"warmth\"\nlabel = \"Warmth\"\n"
                             "type = \"integer\"\ndefault = 2\nmin = 0\nmax = 4\n";
    // The order matters: 2.0 has to be active while warmth is set, since 1.0 does not know the
    // option. Installing 1.0 afterwards makes that older version active and leaves the value
    // without an owner.
    ASSERT_EQ(install("2.0", feature_section("main") + warm), 1) << p->last_error(c);
    ASSERT_EQ(p->set_option(c, "delta", "main", "warmth", "4"), 1) << p->last_error(c);
    ASSERT_EQ(install("1.0", feature_section("main")), 1) << p->last_error(c); // 1.0 is active now, without Warmth
    ASSERT_EQ(p->set_feature_enabled(c, "delta", "main", 1), 1) << p->last_error(c);
    ASSERT_EQ(p->prepare_play(c, nullptr), 1) << p->last_error(c);
    std::string state = read_file(dir.root() / "state.toml");
    // The file records the active version 1.0, and under main it still holds warmth = 4, which 1.0
    // has no option for.
    EXPECT_NE(state.find("id = \"delta\"\nversion = \"1.0\""), std::string::npos) << state;
    EXPECT_NE(state.find("id = \"main\"\nenabled = true\n\n[feature.values]\nwarmth = \"4\"\n"), std::string::npos)
        << state;
    // Back on 2.0 the kept value is Warmth's again.
    ASSERT_EQ(p->select_version(c, "delta", "2.0"), 1) << p->last_error(c);
    ModOptionInfo option{};
    ASSERT_EQ(p->option_info(c, "delta", "main", 0, &option), 1);
    EXPECT_STREQ(option.value, "4");
    ASSERT_EQ(p->prepare_play(c, nullptr), 1) << p->last_error(c);
    // The text saved with delta on 2.0, kept as the reference for the play made while its folder
    // is away.
    const std::string on_two = read_file(dir.root() / "state.toml");

    // The package's folder moved away: a start and a play keep its choices; moved
    // back, they are in force again.
    const fs::path away = files.path / "delta-away";
    // Moving the folder out of packages/ makes delta vanish from the next scan without going
    // through remove_version, which would count as the player's own decision.
    fs::rename(dir.root() / "packages" / "delta", away);
    dir.open();
    p = quarn_mods_provider();
    ASSERT_NE(p, nullptr);
    // c was taken before the catalog was reopened and is still passed here, so the context has to
    // stay valid across dir.open().
    EXPECT_EQ(p->saved_package_count(c), 1);
    ASSERT_EQ(p->prepare_play(c, nullptr), 1) << p->last_error(c);
    // The comparison is exact, so writing the choices of an absent package must reproduce the same
    // text, order included.
    EXPECT_EQ(read_file(dir.root() / "state.toml"), on_two);
    fs::rename(away, dir.root() / "packages" / "delta");
    dir.open();
    p = quarn_mods_provider();
    EXPECT_EQ(p->saved_package_count(c), 0);
    EXPECT_EQ(feature("delta", "main").enabled, 1u);
    ASSERT_EQ(p->option_info(c, "delta", "main", 0, &option), 1);
    EXPECT_STREQ(option.value, "4");

    // Removed by the player, version by version: its choices go at the next play.
    ASSERT_EQ(p->set_feature_enabled(c, "delta", "main", 0), 1);
    ASSERT_EQ(p->remove_version(c, "delta", "1.0"), 1) << p->last_error(c);
    ASSERT_EQ(p->remove_version(c, "delta", "2.0"), 1) << p->last_error(c);
    ASSERT_EQ(p->prepare_play(c, nullptr), 1) << p->last_error(c);
    state = read_file(dir.root() / "state.toml");
    EXPECT_EQ(state.find("delta"), std::string::npos) << state;
    // Installing the same version again is the real proof: had the old choices survived somewhere,
    // main would be on and warmth would be 4 again.
    ASSERT_EQ(install("2.0", feature_section("main") + warm), 1) << p->last_error(c);
    const auto &features = ModManager::instance().state.at("delta").features;
    // The state may hold no entry for main or an untouched default one; both are accepted. The
    // empty() test also keeps begin() from being dereferenced on an empty map.
    EXPECT_TRUE(features.empty() || !features.begin()->second.is_explicit);
    EXPECT_TRUE(features.empty() || features.begin()->second.values.empty());
}

// What the launcher would lose when it closed: a choice that differs from what
// state.toml holds, for the packages installed now. A change taken back is none, and
// a committed play saves them all.
TEST_F(Provider, ChoicesSinceTheLastSaveAreUnsaved)
{
    void *c = p->context;
    ASSERT_NE(p->unsaved_changes, nullptr);
    const fs::path delta = archive("delta", "1.0", feature_section("main"));
    // The steps form one sequence, each running on what the previous one left, so they cannot be
    // reordered freely. They show a comparison of values rather than a "touched" flag: level goes
    // from 2 to 4 and gives 1, then back to 2 and gives 0. The file step returns 1 whatever
    // select_resource answers, because a path that cannot be opened still counts as a choice.
    const struct {
        const char *what;
        // A std::function, because the lambdas have different types and the array needs a single
        // one.
        std::function<int32_t()> change;
        int32_t unsaved;
    } steps[] = {
        {"nothing changed yet", [] { return 1; }, 0},
        {"a feature switched on", [&] { return p->set_feature_enabled(c, "gamma", "shine", 1); }, 1},
        {"and off again", [&] { return p->set_feature_enabled(c, "gamma", "shine", 0); }, 0},
        {"an option's value", [&] { return p->set_option(c, "alpha", "extra", "level", "4"); }, 1},
        {"back to its default", [&] { return p->set_option(c, "alpha", "extra", "level", "2"); }, 0},
        {"an older version chosen", [&] { return p->select_version(c, "alpha", "1.0"); }, 1},
        {"the newest one again", [&] { return p->select_version(c, "alpha", "2.0"); }, 0},
        {"a file chosen", [&] { p->select_resource(c, "beta", "glow", "disk", "/no/such/disk"); return 1; }, 1},
        {"a committed play", [&] { return p->prepare_play(c, nullptr); }, 0},
        {"a package installed at its defaults", [&] { return p->install_archive(c, delta.c_str()); }, 0},
        {"its feature switched on", [&] { return p->set_feature_enabled(c, "delta", "main", 1); }, 1},
        {"and off, then the package removed", [&] {
             // The feature is switched off first, as remove_version would otherwise refuse. Delta
             // was installed after the last play, so the saved file holds nothing of it and its
             // removal leaves no difference.
             return p->set_feature_enabled(c, "delta", "main", 0) && p->remove_version(c, "delta", "1.0");
         }, 0},
    };
    for (const auto &step : steps) {
        // Fatal on purpose: after a step that failed, the later expectations would be measured
        // against the wrong state.
        ASSERT_EQ(step.change(), 1) << step.what << ": " << p->last_error(c);
        EXPECT_EQ(p->unsaved_changes(c), step.unsaved) << step.what;
    }
}

// The choices state.toml keeps for a package that is not installed are listed; installing
// the package again brings them back, and forgetting them takes them out of the file at
// the next play. An installed package, or one with no saved choices, is not forgotten.
TEST_F(Provider, SavedChoicesOfAPackageThatIsNotInstalled)
{
    // Saved choices for two packages without folders. The entries of "gone" supply the numbers in
    // its status text: feature a is on, b is off, b has the two values huge and x, and one
    // resource path is stored. Changing this text means changing that expected line too.
    const std::string kept = "\n[[package]]\nid = \"delta\"\nversion = \"1.0\"\n\n[[package]]\nid = \"gone\"\n"
                             "version = \"3.1\"\n\n[[feature]]\npackage_id = \"delta\"\nid = \"main\"\nenabled = true\n"
                             "\n[feature.values]\nwarmth = \"4\"\n\n[[feature]]\npackage_id = \"gone\"\nid = \"a\"\n"
                             "enabled = true\n\n[[feature]]\npackage_id = \"gone\"\nid = \"b\"\nenabled = false\n"
                             "\n[feature.values]\nhuge = \"4000000000\"\nx = \"1\"\n\n[[resource]]\npackage_id = "
                             "\"gone\"\nid = \"disk\"\npath = \"/roms/disk\"\n";
    // Written before open(), because the saved choices are read when the catalog opens.
    dir.state("format_version = 1\n" + kept);
    dir.open();
    void *c = p->context;
    ASSERT_EQ(p->saved_package_count(c), 2);
    ModPackageInfo info = poisoned<ModPackageInfo>();
    ASSERT_EQ(p->saved_package_info(c, 1, &info), 1);
    EXPECT_STREQ(info.id, "gone");
    EXPECT_STREQ(info.version, "3.1");
    EXPECT_STREQ(info.status, "Saved choices: version 3.1, 1 feature on, 1 feature off, 2 option values, 1 chosen file");
    EXPECT_STREQ(info.description, "Its folder packages/gone is not in the mods folder. The choices saved for it are "
                                   "kept, and apply again once it is back.");
    EXPECT_EQ(info.installed, 0u);
    // Poisoned again, since the successful call above filled it; otherwise the untouched() check
    // could not hold.
    info = poisoned<ModPackageInfo>();
    EXPECT_EQ(p->saved_package_info(c, 2, &info), 0);
    EXPECT_EQ(p->saved_package_info(c, -1, &info), 0);
    EXPECT_EQ(p->saved_package_info(c, 0, nullptr), 0);
    EXPECT_TRUE(untouched(info));

    // The option accepts 0 to 4, so the saved warmth of 4 still fits when it is brought back.
    const fs::path delta = archive("delta", "1.0",
                                   feature_section("main") + "[[option]]\nfeature = \"main\"\nid = \"warmth\"\n"
                                                             "label = \"Warmth\"\ntype = \"integer\"\n"
                                                             "default = 2\nmin = 0\nmax = 4\n");
    ASSERT_EQ(p->install_archive(c, delta.c_str()), 1) << p->last_error(c);
    // Nothing was switched on after the install, so both this and the value 4 below come from the
    // saved choices and not from the manifest, whose default is 2.
    EXPECT_EQ(feature("delta", "main").enabled, 1u);
    ModOptionInfo option{};
    ASSERT_EQ(p->option_info(c, "delta", "main", 0, &option), 1);
    EXPECT_STREQ(option.value, "4");
    // Once installed, delta leaves the saved list, and "gone" remains as its single entry.
    ASSERT_EQ(p->saved_package_count(c), 1);

    // alpha and delta are installed and "nothing" is unknown to both lists; the three get the same
    // wording with their own id in it.
    for (const char *id : {"alpha", "delta", "nothing"}) {
        EXPECT_EQ(p->forget_saved_package(c, id), 0) << id;
        EXPECT_EQ(std::string(p->last_error(c)),
                  std::string("No saved choices of a package that is not installed are kept for ") + id + ".");
    }
    EXPECT_EQ(p->forget_saved_package(c, nullptr), 0);
    // Restoring delta's choices is not a change, because they equal what the file already holds.
    EXPECT_EQ(p->unsaved_changes(c), 0);
    ASSERT_EQ(p->forget_saved_package(c, "gone"), 1) << p->last_error(c);
    EXPECT_STREQ(p->last_error(c), "");
    EXPECT_EQ(p->saved_package_count(c), 0);
    // Forgetting works on the memory side first: the file still contains "gone" until the next
    // committed play.
    EXPECT_EQ(p->unsaved_changes(c), 1);
    ASSERT_EQ(p->prepare_play(c, nullptr), 1) << p->last_error(c);
    EXPECT_EQ(p->unsaved_changes(c), 0);
    const std::string state = read_file(dir.root() / "state.toml");
    // Searching for the bare id covers the package, feature and resource sections together, so a
    // leftover in one of them would be found.
    EXPECT_EQ(state.find("gone"), std::string::npos) << state;
    EXPECT_NE(state.find("id = \"main\"\nenabled = true\n\n[feature.values]\nwarmth = \"4\"\n"), std::string::npos)
        << state;
}

// An archive the installer refuses is named in the refusal; a package made for another
// game image installs, and its note says so (one for the chosen image has none).
TEST_F(Provider, InstallNamesTheArchiveAndAPackageForAnotherImage)
{
    void *c = p->context;
    // Unlike archive(), this takes arbitrary members, which allows archives with no manifest or
    // with a faulty one.
    auto zip_of = [&](const std::string &file, const std::vector<std::pair<std::string, std::string>> &members) {
        std::vector<TestZipEntry> entries;
        for (const auto &[name, data] : members) {
            entries.emplace_back();
            entries.back().name = name;
            entries.back().data = data;
        }
        const std::vector<uint8_t> zip = build_zip(entries);
        write_file(files.path / file, std::string(zip.begin(), zip.end()));
        return files.path / file;
    };
    write_file(files.path / "notes.zevovu", "only notes");
    const std::string typed = package_manifest("typed", "1.0", feature_section("main") +
                                                                  "[[option]]\nfeature = \"main\"\nid = \"o\"\n"
                                                                  "label = \"O\"\ntype = \"float\"\n");
    // Two of these files are deliberately not created. mod.ZEVOVU is refused for its capital
    // letters before its absence is noticed, which shows both that the extension check is
    // case-sensitive and that it comes first. absent.zevovu has the right extension and therefore
    // gets as far as being opened. The nameless manifest shows that missing fields are reported
    // together and not one at a time.
    const struct {
        fs::path archive;
        std::string why;
    } refused[] = {
        {files.path / "notes.zevovu", "not a ZIP archive"},
        {zip_of("readme.zevovu", {{"readme.txt", "hello"}}), "archive has no root manifest.toml"},
        {zip_of("nameless.zevovu", {{"manifest.toml", "format_version = 1\nid = \"nameless\"\nversion = \"1\"\n"}}),
         "manifest is missing required package fields: name, [[target]], [[feature]]"},
        {zip_of("typed.zevovu", {{"manifest.toml", typed}}), "invalid or unsupported manifest field 'type' on line 15"},
        {files.path / "mod.ZEVOVU", "NES mod archives must use the .zevovu extension"},
        {files.path / "absent.zevovu", "cannot open " + (files.path / "absent.zevovu").string()},
    };
    for (const auto &r : refused) {
        EXPECT_EQ(p->install_archive(c, r.archive.c_str()), 0) << r.archive;
        EXPECT_EQ(std::string(p->last_error(c)), "Cannot install " + r.archive.filename().string() + ": " + r.why);
    }

    // The target CRC differs from the chosen image, yet the install succeeds; the mismatch shows
    // up as a note instead of an error.
    ASSERT_EQ(p->install_archive(c, zip_of("other.zevovu", {{"manifest.toml",
                                                             package_manifest("other", "1.0", feature_section("main"),
                                                                              "ffffffff")}})
                                        .c_str()),
              1)
        << p->last_error(c);
    EXPECT_STREQ(p->last_error(c), "");
    EXPECT_STREQ(p->package_target_note(c, "other"),
                 "Made for another game image (it targets vorthune-usa ffffffff, the chosen image is vorthune-usa "
                 "0123abcd): its features cannot be switched on with this one.");
    // An empty note means the package is installed and fits the image, while a null pointer means
    // there is no such package. A caller has to tell the two apart before using the text.
    EXPECT_STREQ(p->package_target_note(c, "alpha"), "");
    EXPECT_EQ(p->package_target_note(c, "nothing"), nullptr);
    EXPECT_EQ(p->package_target_note(c, nullptr), nullptr);
}

// A package the scan could not use is a load error with its folder and reason; Remove
// takes exactly that folder, and installing beside it still works.
TEST_F(Provider, DamagedPackagesAreLoadErrorsThatCanBeRemoved)
{
    write_file(dir.root() / "packages" / "broken" / "1.0" / "manifest.toml", "format_version = 1\nid = \"bro");
    // Creates manifest.toml itself as a directory, so the path exists but cannot be read as a
    // file.
    fs::create_directories(dir.root() / "packages" / "odd" / "2" / "manifest.toml");
    dir.open();
    p = quarn_mods_provider();
    ASSERT_NE(p, nullptr);
    void *c = p->context;
    // The three packages of the fixture still load; damaged neighbours do not hide them.
    EXPECT_EQ(p->package_count(c), 3);
    ASSERT_EQ(p->load_error_count(c), 2);
    ModDiagnosticInfo e = poisoned<ModDiagnosticInfo>();
    ASSERT_EQ(p->load_error_info(c, 0, &e), 1);
    EXPECT_STREQ(e.key, "packages/broken/1.0");
    EXPECT_STREQ(e.message, "invalid or unsupported manifest field 'id' on line 2");
    ASSERT_EQ(p->load_error_info(c, 1, &e), 1);
    EXPECT_STREQ(e.key, "packages/odd/2");
    EXPECT_STREQ(e.message, "manifest.toml is a folder, not a file");
    // The record was filled by the successful calls, so it is poisoned again before the index past
    // the end is tried.
    e = poisoned<ModDiagnosticInfo>();
    EXPECT_EQ(p->load_error_info(c, 2, &e), 0);
    EXPECT_TRUE(untouched(e));

    // Only a listed key: no other folder, however it is spelled.
    for (const char *key : {"packages/alpha/1.0", "packages/broken/1.0/..", "packages/broken", "", "../x"}) {
        EXPECT_EQ(p->remove_load_error(c, key), 0) << key;
        EXPECT_STREQ(p->last_error(c), "Cannot remove package version.") << key;
    }
    EXPECT_EQ(p->remove_load_error(c, nullptr), 0);
    EXPECT_TRUE(fs::exists(dir.root() / "packages" / "alpha" / "1.0" / "manifest.toml"));
    ASSERT_EQ(p->remove_load_error(c, "packages/broken/1.0"), 1) << p->last_error(c);
    // 1.0 was the single version folder under broken, so the emptied parent goes too.
    EXPECT_FALSE(fs::exists(dir.root() / "packages" / "broken"));
    // The list shrinks at once, without reopening the catalog.
    ASSERT_EQ(p->load_error_count(c), 1);
    ASSERT_EQ(p->remove_load_error(c, "packages/odd/2"), 1) << p->last_error(c);
    EXPECT_EQ(p->load_error_count(c), 0);
    EXPECT_EQ(p->package_count(c), 3);
    EXPECT_TRUE(fs::exists(dir.root() / "packages"));
}

TEST_F(Provider, OptionsResourcesAndPreparePlay)
{
    void *c = p->context;
    EXPECT_EQ(p->set_option(c, "alpha", "extra", "fast", "yes"), 0);
    EXPECT_STREQ(p->last_error(c), "Fast must be true or false");
    // 3 lies between 0 and 10 but not on the grid of step 2, and the range message covers this
    // case too. 4 is 0 plus two steps, so it passes.
    EXPECT_EQ(p->set_option(c, "alpha", "extra", "level", "3"), 0);
    EXPECT_STREQ(p->last_error(c), "Level is outside its allowed range");
    ASSERT_EQ(p->set_option(c, "alpha", "extra", "level", "4"), 1);
    ModOptionInfo option{};
    ASSERT_EQ(p->option_info(c, "alpha", "extra", 2, &option), 1);
    EXPECT_STREQ(option.value, "4");

    write_file(files.path / "bad.bin", "bad!");
    write_file(files.path / "good.bin", "good");
    // The message starts with the resource's label "Disk", not with its id or the path of the
    // chosen file.
    EXPECT_EQ(p->select_resource(c, "beta", "glow", "disk", (files.path / "bad.bin").c_str()), 0);
    EXPECT_EQ(std::string(p->last_error(c)), "Disk: Checksum mismatch " + dash + " unsupported ROM revision");
    ASSERT_EQ(p->select_resource(c, "beta", "glow", "disk", (files.path / "good.bin").c_str()), 1);
    ModResourceInfo resource{};
    ASSERT_EQ(p->resource_info(c, "beta", "glow", 0, &resource), 1);
    EXPECT_EQ(resource.path, (files.path / "good.bin").string());
    EXPECT_EQ(resource.status, "Verified " + dash + " Disk one");
    EXPECT_EQ(resource.ready, 1u);
    ASSERT_EQ(p->select_resource(c, "beta", "glow", "disk", ""), 1);  // an optional ROM may be cleared

    // A null image path is accepted here, while the call with text.nes below shows that a path
    // that is given has its contents checked.
    ASSERT_EQ(p->prepare_play(c, nullptr), 1) << p->last_error(c);
    EXPECT_TRUE(fs::exists(dir.root() / "state.toml"));
    EXPECT_TRUE(ModManager::instance().committed);
    // Deleting the file first makes its absence after prepare_online meaningful: that call
    // prepares without writing the choices.
    fs::remove(dir.root() / "state.toml");
    ASSERT_EQ(p->prepare_online(c, ""), 1);
    EXPECT_FALSE(fs::exists(dir.root() / "state.toml"));
    write_file(files.path / "text.nes", "not a rom at all");
    EXPECT_EQ(p->prepare_play(c, (files.path / "text.nes").c_str()), 0);
    EXPECT_STREQ(p->last_error(c), "selected image is not a valid iNES ROM or FDS disk image");
}

// An integer option keeps all 64 bits on its way from the manifest through the provider's
// records and set_option into state.toml, and back when the catalog opens again.
TEST(ProviderIntegers, SixtyFourBitOptionsKeepTheirValuesFromManifestToStateAndBack)
{
    // Texts go into the manifest, numbers check the records. "huge" has limits beyond 32 bits.
    // "whole" is refused at one past INT64_MAX, so the parser must not wrap. "quarters" steps by
    // 2^62 and allows -2^63, -2^62, 0 and 2^62; INT64_MAX is one short of the next step. "top"
    // holds two values, 9223372036854775800 and that plus 7, so the one ending in 806 is off the
    // grid. Computing min + n * step in signed arithmetic could overflow here.
    const struct {
        // Used as the label too, which is why the refusal below starts with it.
        const char *id;
        const char *min, *max, *step, *initial;
        int64_t min_value, max_value, step_value;
        const char *refused; // off the range or the grid
        const char *taken;
    } cases[] = {
        {"huge", "0", "4000000000", "1000000000", "3000000000", 0, 4000000000, 1000000000, "5000000000",
         "4000000000"},
        {"whole", "-9223372036854775808", "9223372036854775807", "1", "9223372036854775807", INT64_MIN, INT64_MAX, 1,
         "9223372036854775808", "-9223372036854775808"},
        // min + 4 steps is past the signed range: only four values are on the grid.
        {"quarters", "-9223372036854775808", "9223372036854775807", "4611686018427387904", "-9223372036854775808",
         INT64_MIN, INT64_MAX, int64_t(1) << 62, "9223372036854775807", "4611686018427387904"},
        {"top", "9223372036854775800", "9223372036854775807", "7", "9223372036854775800", INT64_MAX - 7, INT64_MAX, 7,
         "9223372036854775806", "9223372036854775807"},
    };
    std::string body = feature_section("big", "default_enabled = true\n");
    for (const auto &k : cases)
        body += std::string("[[option]]\nfeature = \"big\"\nid = \"") + k.id + "\"\nlabel = \"" + k.id +
                "\"\ntype = \"integer\"\nmin = " + k.min + "\nmax = " + k.max + "\nstep = " + k.step +
                "\ndefault = " + k.initial + "\n";
    CatalogDir dir;
    dir.add("wide", "1.0", body);
    dir.open();
    const QuarnModProvider *p = quarn_mods_provider();
    ASSERT_NE(p, nullptr);
    // i serves as the index into the table and into the provider's option list; both follow the
    // order in which the loop above appended the sections.
    for (int i = 0; i < int(std::size(cases)); i++) {
        const auto &k = cases[i];
        SCOPED_TRACE(k.id);
        ModOptionInfo o{};
        ASSERT_EQ(p->option_info(p->context, "wide", "big", i, &o), 1);
        EXPECT_EQ(o.min, k.min_value);
        EXPECT_EQ(o.max, k.max_value);
        EXPECT_EQ(o.step, k.step_value);
        EXPECT_STREQ(o.value, k.initial);
        EXPECT_STREQ(o.default_value, k.initial);
        // The refused value is tried before the accepted one, while the option still holds its
        // initial value.
        EXPECT_EQ(p->set_option(p->context, "wide", "big", k.id, k.refused), 0);
        EXPECT_EQ(std::string(p->last_error(p->context)), std::string(k.id) + " is outside its allowed range");
        EXPECT_EQ(p->set_option(p->context, "wide", "big", k.id, k.taken), 1) << p->last_error(p->context);
    }
    ASSERT_EQ(p->prepare_play(p->context, nullptr), 1) << p->last_error(p->context);
    const std::string state = read_file(dir.root() / "state.toml");
    // Values are stored as quoted decimal text, so the digits of a 64-bit number pass through the
    // file unchanged.
    for (const auto &k : cases)
        EXPECT_NE(state.find(std::string(k.id) + " = \"" + k.taken + "\"\n"), std::string::npos) << state;

    // Reopening reads the choices back from the file; the values expected below differ from the
    // defaults, so a lost value would show.
    dir.open();
    p = quarn_mods_provider();
    for (int i = 0; i < int(std::size(cases)); i++) {
        ModOptionInfo o{};
        ASSERT_EQ(p->option_info(p->context, "wide", "big", i, &o), 1);
        EXPECT_STREQ(o.value, cases[i].taken) << cases[i].id;
    }
}

TEST(ProviderWithoutRequirements, PackagesAndGroups)
{
    CatalogDir dir;
    dir.add("pair", "1",
            feature_section("a", "exclusive_group = \"g\"\n") + feature_section("b", "exclusive_group = \"g\"\n"));
    // The ROM entry does not state whether it is required, and it is then treated as required. The
    // hash is a mere placeholder of SHA-1 length, which is enough because no file is selected in
    // this test.
    dir.add("rom", "1",
            feature_section("needs") + "[[external_rom]]\nfeature = \"needs\"\nid = \"disk\"\nlabel = \"Disk\"\n"
                                       "format = \"nes\"\nidentity = \"Disk\"\nsize = 16384\nnormalized_sha1 = \"" +
                std::string(40, 'a') + "\"\n" + feature_section("other", "exclusive_group = \"g\"\n"));
    dir.add("zlong", "1", feature_section("main"));
    ModManager &m = dir.open();
    // Changed in memory after the scan, so the manifest's own rules do not come into it. The
    // record keeps 127 of the 200 characters.
    m.installed.at("zlong").at("1").name = std::string(200, 'n');
    const QuarnModProvider *p = quarn_mods_provider();
    ASSERT_NE(p, nullptr);
    void *c = p->context;
    ModPackageInfo long_name{};
    // Index 2 is zlong, after pair and rom.
    ASSERT_EQ(p->package_info(c, 2, &long_name), 1);
    EXPECT_EQ(std::string(long_name.name), std::string(127, 'n'));

    // The whole package comes on, both sides of its group: the plan reports the conflict.
    ASSERT_EQ(p->set_package_enabled(c, "pair", 1), 1);
    ModFeatureInfo info{};
    // Indexes 0 and 1 are a and b of pair, the first package in the list.
    for (int i : {0, 1}) {
        ASSERT_EQ(p->feature_info(c, i, &info), 1);
        EXPECT_STREQ(info.status, "Needs attention");
    }
    // A single feature of the group switches every other member off.
    ASSERT_EQ(p->set_feature_enabled(c, "rom", "other", 1), 1);
    EXPECT_FALSE(ModManager::instance().state.at("pair").features.at("a").enabled);
    EXPECT_TRUE(ModManager::instance().state.at("pair").features.at("b").is_explicit);

    EXPECT_EQ(p->set_feature_enabled(c, "rom", "needs", 1), 0);
    EXPECT_EQ(std::string(p->last_error(c)), "Disk: Not selected " + dash + " required before enabling");
    // needs cannot come on without its file, so the package switch is refused as a whole with the
    // same reason as the single feature.
    EXPECT_EQ(p->set_package_enabled(c, "rom", 1), 0);
    EXPECT_EQ(std::string(p->last_error(c)), "Disk: Not selected " + dash + " required before enabling");
    EXPECT_TRUE(ModManager::instance().state.at("rom").features.at("other").enabled);  // nothing changed
    ModResourceInfo resource{};
    ASSERT_EQ(p->resource_info(c, "rom", "needs", 0, &resource), 1);
    // The file filter follows the format: "nes" gives *.nes, whereas the "raw" disk of beta gives
    // *.*.
    EXPECT_STREQ(resource.filter, "*.nes");
    EXPECT_EQ(resource.required, 1u);
}

}  // namespace
