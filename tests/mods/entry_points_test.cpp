// The plain quarn_mods_ entry points: plugin and reset-listener registration, starting
// the committed plugins, the provider table's presence, feature queries and pins.
#include "catalog_support.h"
#include "mods/mod_provider.h"
#include "mods/quarn_mods.h"

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Calls the quarn_mods_ functions as a host would and records in one shared log which callbacks
// ran and in what order. The callbacks do nothing but append their name, so a test clears the log
// before the part it measures. The usual path is to register, open a catalog, prepare play to
// commit a plan, start the plugins, and then query. Several tests stop part-way along that path to
// check what is answered too early. Registering the same function again succeeds, which lets the
// tests repeat their registrations.
std::vector<std::string> calls;
void entry_start_a() { calls.push_back("start a"); }
void entry_start_b() { calls.push_back("start b"); }
void entry_other() { calls.push_back("other"); }
void entry_reset_one() { calls.push_back("reset one"); }
void entry_reset_two() { calls.push_back("reset two"); }

TEST(ModEntryPoints, RegisterPluginChecksIdsAndOwners)
{
    // Refused in turn: an upper-case letter, a leading dot, a trailing dot, empty text, 97
    // characters, and a null id.
    EXPECT_EQ(quarn_mods_register_plugin("Test.upper", entry_start_a), 0);
    EXPECT_EQ(quarn_mods_register_plugin(".test.dot", entry_start_a), 0);
    EXPECT_EQ(quarn_mods_register_plugin("test.dot.", entry_start_a), 0);
    EXPECT_EQ(quarn_mods_register_plugin("", entry_start_a), 0);
    EXPECT_EQ(quarn_mods_register_plugin(std::string(97, 'a').c_str(), entry_start_a), 0);
    EXPECT_EQ(quarn_mods_register_plugin(nullptr, entry_start_a), 0);
    // The id has the same form as the accepted one below, so the null function is the reason for
    // the refusal, and no empty entry may stay in the registry.
    EXPECT_EQ(quarn_mods_register_plugin("test.entry-null", nullptr), 0);
    EXPECT_EQ(trusted_plugin_registry().count("test.entry-null"), 0u);

    // An id belongs to the first function registered for it. Repeating that pair succeeds without
    // change; another function is turned away and the registry keeps the first.
    EXPECT_EQ(quarn_mods_register_plugin("test.entry-a", entry_start_a), 1);
    EXPECT_EQ(quarn_mods_register_plugin("test.entry-a", entry_start_a), 1);
    EXPECT_EQ(quarn_mods_register_plugin("test.entry-a", entry_other), 0);
    EXPECT_EQ(trusted_plugin_registry().at("test.entry-a"), &entry_start_a);
}

TEST(ModEntryPoints, ResetListenersAreKeptOnce)
{
    EXPECT_EQ(quarn_mods_add_reset_listener(nullptr), 0);
    EXPECT_EQ(quarn_mods_add_reset_listener(entry_reset_one), 1);
    EXPECT_EQ(quarn_mods_add_reset_listener(entry_reset_two), 1);
    // A repeat reports success but adds no second entry; otherwise the listener would run twice at
    // one start.
    EXPECT_EQ(quarn_mods_add_reset_listener(entry_reset_one), 1);
    EXPECT_EQ(std::count(reset_listener_list().begin(), reset_listener_list().end(), &entry_reset_one), 1);
}

class EntryCatalog : public ::testing::Test {
protected:
    // Registers the callbacks and writes the package but leaves opening to the test, so that the
    // closed state can be examined too. Feature a is on by default and requires b, which is not,
    // so a plan has to pull b in. The features hd and rival share the group look, one through the
    // single key and one through the list. The feature idle has no plugin and no group, and serves
    // as the control.
    void SetUp() override
    {
        ASSERT_EQ(quarn_mods_register_plugin("test.entry-a", entry_start_a), 1);
        ASSERT_EQ(quarn_mods_register_plugin("test.entry-b", entry_start_b), 1);
        ASSERT_EQ(quarn_mods_add_reset_listener(entry_reset_one), 1);
        ASSERT_EQ(quarn_mods_add_reset_listener(entry_reset_two), 1);
        // The log is global and may hold calls from an earlier test.
        calls.clear();
        dir.add("mod", "1",
                feature_section("a", "default_enabled = true\nrequires = [\"mod/b\"]\n") + feature_section("b") +
                    feature_section("idle") + feature_section("hd", "exclusive_group = \"look\"\n") +
                    feature_section("rival", "exclusive_groups = [\"sound\", \"look\"]\n") +
                    "[[hd_pack]]\nfeature = \"hd\"\ndirectory = \"art\"\n" +
                    plugin_section("a", "test.entry-a") + plugin_section("b", "test.entry-b"));
    }

    CatalogDir dir;
};

TEST_F(EntryCatalog, NothingRunsOrAnswersBeforeTheCatalogOpens)
{
    // The malformed checksum keeps the catalog closed. The refusal shows only in the return value,
    // as last_error is empty.
    EXPECT_EQ(quarn_mods_open_catalog(dir.root().c_str(), "vorthune-usa", "NOT-CRC"), 0);
    EXPECT_STREQ(quarn_mods_last_error(), "");
    EXPECT_EQ(quarn_mods_provider(), nullptr);
    // Listeners and plugins are registered by now, yet without an open catalog not even the
    // listeners run.
    quarn_mods_start_plugins();
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(quarn_mods_feature_exists("mod", "a"), 0);
    EXPECT_EQ(quarn_mods_feature_enabled("mod", "a"), 0);

    // A damaged package does not keep the catalog closed: it is a notice of its own.
    write_file(dir.root() / "packages" / "bad" / "1" / "manifest.toml", "format_version = 2\n");
    EXPECT_EQ(quarn_mods_open_catalog(dir.root().c_str(), "vorthune-usa", test_target_crc), 1);
    EXPECT_NE(quarn_mods_provider(), nullptr);
    ASSERT_EQ(quarn_mods_notice_count(), 1);
    EXPECT_EQ(std::string(quarn_mods_notice(0)),
              "mod package " + (dir.root() / "packages/bad/1").string() +
                  " cannot be used and is left out: invalid or unsupported manifest field 'format_version' on line 1");
    // An index past the end gives empty text, not a null pointer, so the result can be printed as
    // it is.
    EXPECT_STREQ(quarn_mods_notice(1), "");
}

TEST_F(EntryCatalog, StartsListenersThenCommittedPluginsInPlanOrder)
{
    ASSERT_EQ(quarn_mods_open_catalog(dir.root().c_str(), "vorthune-usa", test_target_crc), 1)
        << quarn_mods_last_error();
    EXPECT_NE(quarn_mods_provider(), nullptr);
    quarn_mods_start_plugins();  // nothing committed yet: only the listeners
    EXPECT_EQ(calls, (std::vector<std::string>{"reset one", "reset two"}));
    calls.clear();

    // Preparing commits the plan, which is what makes the next start reach the plugins.
    ASSERT_EQ(quarn_mods_prepare_play(nullptr), 1) << quarn_mods_last_error();
    quarn_mods_start_plugins();
    // The listeners run again at this start, in the order they were added and ahead of the
    // plugins. Then b comes before a, although a is listed first in the manifest, because a
    // requires it.
    EXPECT_EQ(calls, (std::vector<std::string>{"reset one", "reset two", "start b", "start a"}));
}

TEST_F(EntryCatalog, FeatureQueriesAndPins)
{
    ASSERT_EQ(quarn_mods_open_catalog(dir.root().c_str(), "vorthune-usa", test_target_crc), 1);
    // A feature exists if the manifest declares it, on or off. Unknown names and null pointers
    // give 0.
    EXPECT_EQ(quarn_mods_feature_exists("mod", "idle"), 1);
    EXPECT_EQ(quarn_mods_feature_exists("mod", "ghost"), 0);
    EXPECT_EQ(quarn_mods_feature_exists("ghost", "a"), 0);
    EXPECT_EQ(quarn_mods_feature_exists(nullptr, "a"), 0);
    // Enabled means part of the current plan, not switched on by the user: b has no
    // default_enabled of its own.
    EXPECT_EQ(quarn_mods_feature_enabled("mod", "a"), 1);
    EXPECT_EQ(quarn_mods_feature_enabled("mod", "b"), 1);  // required by a
    EXPECT_EQ(quarn_mods_feature_enabled("mod", "idle"), 0);
    EXPECT_EQ(quarn_mods_feature_enabled("mod", nullptr), 0);

    // Before a session nothing is pinned.
    EXPECT_EQ(quarn_mods_feature_pinned("mod", "a"), 0);
    EXPECT_EQ(quarn_mods_feature_pinned("mod", "hd"), 0);
    ASSERT_EQ(quarn_mods_prepare_play(nullptr), 1) << quarn_mods_last_error();
    EXPECT_EQ(quarn_mods_feature_pinned("mod", "a"), 0);  // committed, not yet running
    quarn_mods_start_plugins();
    EXPECT_EQ(quarn_mods_feature_pinned("mod", "a"), 1);
    EXPECT_EQ(quarn_mods_feature_pinned("mod", "b"), 1);
    EXPECT_EQ(quarn_mods_feature_pinned("mod", "idle"), 0);
    EXPECT_EQ(quarn_mods_feature_pinned("mod", "hd"), 1);  // an HD pack feature, even while off
    EXPECT_EQ(quarn_mods_feature_pinned("mod", "ghost"), 0);
    EXPECT_EQ(quarn_mods_feature_pinned(nullptr, "a"), 0);

    // A feature sharing a group with the running HD pack would displace it.
    ModManager &m = ModManager::instance();
    // The feature hd is off, so no HD pack is active and sharing its group does not matter yet.
    EXPECT_EQ(quarn_mods_feature_pinned("mod", "rival"), 0);
    // Puts an HD pack activation straight into the committed plan, as if hd had been running. That
    // pins rival through the shared group look, while idle has no group and stays free.
    m.committed_plan.activations.push_back(ModActivation{"vurudove.hd-pack", "mod", "hd", nullptr});
    EXPECT_EQ(quarn_mods_feature_pinned("mod", "rival"), 1);
    EXPECT_EQ(quarn_mods_feature_pinned("mod", "idle"), 0);

    // Re-opening ends the session.
    ASSERT_EQ(quarn_mods_open_catalog(dir.root().c_str(), "vorthune-usa", test_target_crc), 1);
    // The same query gave 1 before the open. Pins therefore belong to the running session, not to
    // the installed package.
    EXPECT_EQ(quarn_mods_feature_pinned("mod", "a"), 0);
}

// With a minimum of 0 and a step of 2 the accepted values are 0, 2, 4, 6, 8 and 10. So 3 and 7 are
// refused although they lie between the limits.
std::string integer_option(const std::string &feature, const std::string &id, const std::string &label)
{
    return "[[option]]\nfeature = \"" + feature + "\"\nid = \"" + id + "\"\nlabel = \"" + label +
           "\"\ntype = \"integer\"\ndefault = 2\nmin = 0\nmax = 10\nstep = 2\n";
}

// While the game runs, an option of a feature it holds fixed is refused through the
// provider table, whatever the value; the next local prepare commits nothing of it.
TEST(ModEntryPoints, APinnedFeaturesOptionIsRefusedWhileTheGameRuns)
{
    // This test does not use the fixture, so it registers the plugin itself and also works when
    // run alone.
    ASSERT_EQ(quarn_mods_register_plugin("test.entry-a", entry_start_a), 1);
    CatalogDir dir;
    // Three features for three situations: live is held by its running plugin, hd is held as an HD
    // pack even while off, and idle is not held.
    dir.add("mod", "1",
            feature_section("live", "default_enabled = true\n") + plugin_section("live", "test.entry-a") +
                feature_section("hd", "exclusive_group = \"look\"\n") +
                "[[hd_pack]]\nfeature = \"hd\"\ndirectory = \"art\"\n" + feature_section("idle") +
                integer_option("live", "level", "Level") + integer_option("hd", "tint", "Tint") +
                integer_option("idle", "speed", "Speed"));
    ASSERT_EQ(quarn_mods_open_catalog(dir.root().c_str(), "vorthune-usa", test_target_crc), 1)
        << quarn_mods_last_error();
    const QuarnModProvider *p = quarn_mods_provider();
    ASSERT_NE(p, nullptr);
    void *c = p->context;
    // Before the game starts nothing is fixed.
    ASSERT_EQ(p->set_option(c, "mod", "live", "level", "4"), 1) << p->last_error(c);
    ASSERT_EQ(quarn_mods_prepare_play(nullptr), 1) << quarn_mods_last_error();
    quarn_mods_start_plugins();
    // The value set before the start is on disk by now, which gives the later comparison its
    // starting point.
    const std::string saved = read_file(dir.root() / "state.toml");
    ASSERT_NE(saved.find("level = \"4\""), std::string::npos) << saved;

    // The option's label goes in front of this text, not its id: "Level", not "level".
    const std::string fixed = " cannot change while the game runs. Change it in the launcher, then restart the game.";
    const struct {
        const char *feature;
        const char *option;
        const char *value;
        int taken;
        std::string error;
    } cases[] = {
        {"live", "level", "6", 0, "Level" + fixed},  // its plugin runs
        {"live", "level", "7", 0, "Level" + fixed},  // off the grid: refused as fixed all the same
        {"live", "level", "4", 0, "Level" + fixed},  // even the value it has
        {"hd", "tint", "6", 0, "Tint" + fixed},      // HD pack textures load once per start
        {"idle", "speed", "3", 0, "Speed is outside its allowed range"},
        {"idle", "speed", "8", 1, ""},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(std::string(k.feature) + "/" + k.option + "=" + k.value);
        EXPECT_EQ(p->set_option(c, "mod", k.feature, k.option, k.value), k.taken);
        // Read after a success as well: the last row expects empty text, so a call that succeeds
        // clears the error of the refused call before it.
        EXPECT_EQ(std::string(p->last_error(c)), k.error);
    }
    ModOptionInfo level{};
    // Index 0 is level, the only option of live. It still reads 4 after three refused calls.
    ASSERT_EQ(p->option_info(c, "mod", "live", 0, &level), 1);
    EXPECT_STREQ(level.value, "4");

    // The next prepare commits the free option and leaves the fixed ones as they were.
    ASSERT_EQ(quarn_mods_prepare_play(nullptr), 1) << quarn_mods_last_error();
    const std::string after = read_file(dir.root() / "state.toml");
    EXPECT_NE(after.find("level = \"4\""), std::string::npos) << after;
    EXPECT_NE(after.find("speed = \"8\""), std::string::npos) << after;
    // A refused value leaves no trace, and an option nobody has set is not written out with its
    // default either.
    EXPECT_EQ(after.find("tint"), std::string::npos) << after;

    // A new session (the catalog opened again) lets them change.
    ASSERT_EQ(quarn_mods_open_catalog(dir.root().c_str(), "vorthune-usa", test_target_crc), 1);
    // Fetched again because the catalog was opened anew. The value 6, refused while the plugin
    // ran, is now taken.
    p = quarn_mods_provider();
    EXPECT_EQ(p->set_option(p->context, "mod", "live", "level", "6"), 1) << p->last_error(p->context);
}

TEST_F(EntryCatalog, NullRootOpensModsInTheCurrentFolder)
{
    // A null root means the relative folder mods, so the process has to move into a scratch folder
    // that contains one.
    ScratchDir work;
    write_file(work.path / "mods" / "packages" / "here" / "1" / "manifest.toml",
               package_manifest("here", "1", feature_section("main")));
    const fs::path before = fs::current_path();
    fs::current_path(work.path);
    const int opened = quarn_mods_open_catalog(nullptr, "vorthune-usa", test_target_crc);
    // Restored before the assertion, which leaves the function on failure and would strand later
    // tests in a scratch folder.
    fs::current_path(before);
    ASSERT_EQ(opened, 1) << quarn_mods_last_error();
    // The root stays relative. It no longer leads to the scratch folder here, so the feature query
    // has to answer from what was loaded at the open.
    EXPECT_EQ(ModManager::instance().root, fs::path("mods"));
    EXPECT_EQ(quarn_mods_feature_exists("here", "main"), 1);

    // A null game id is empty text: not a valid identity.
    EXPECT_EQ(quarn_mods_open_catalog(work.path.c_str(), nullptr, test_target_crc), 0);
    EXPECT_EQ(ModManager::instance().game_id, "");
}

}  // namespace
