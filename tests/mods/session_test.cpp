// Session preparation and the commit check: the ROM check, conflicts printed as [Mods]
// lines, external ROMs read again before play, and state.toml written only by local play.
#include "catalog_support.h"
#include "mods/quarn_mods.h"
#include "platform/checksum.h"

namespace fs = std::filesystem;

namespace {

// The UTF-8 bytes of an em dash, written as escapes so that the comparison does not depend on how
// the compiler reads this source file.
const std::string dash = "\xE2\x80\x94";

// Filled by the two start functions below, in the order they are called. It outlives each test, so
// SetUp empties it; otherwise one test would see the starts of the test before it.
std::vector<std::string> started;
void start_session_a() { started.push_back("a"); }
void start_session_b() { started.push_back("b"); }

// Formats the CRC-32 as the catalog writes its target: lower-case hex padded to eight digits, so
// 0x1f becomes "0000001f". The ninth byte of the buffer holds the terminator.
std::string crc_text(const std::string &bytes)
{
    char text[9];
    std::snprintf(text, sizeof text, "%08x", unsigned(plat_crc32(0, bytes.data(), bytes.size())));
    return text;
}

// Declares a four-byte raw ROM whose checksum is that of "good". A file holding "bad!" therefore
// passes the size test and fails on its checksum alone. The label is the id plus " disk", which is
// why messages about the id "disk" begin with "disk disk".
std::string rom_lines(const std::string &feature, const std::string &id, bool shared = false)
{
    return "[[external_rom]]\nfeature = \"" + feature + "\"\nid = \"" + id + "\"\nlabel = \"" + id +
           " disk\"\nformat = \"raw\"\nidentity = \"Disk\"\nsize = 4\nnormalized_sha1 = \"" +
           sha1_hex({'g', 'o', 'o', 'd'}) + "\"\n" + (shared ? "shared = true\n" : "");
}

class Session : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(quarn_mods_register_plugin("test.session-a", start_session_a), 1);
        ASSERT_EQ(quarn_mods_register_plugin("test.session-b", start_session_b), 1);
        started.clear();
        write_file(image, disk);
        // The length 5 plus eleven zeros makes a 16-byte header in front of the same disk bytes.
        // Preparing this file against the target of the bare image works only if the header is
        // left out of the CRC.
        write_file(headered, std::string("FDS\x1a\x01", 5) + std::string(11, '\0') + disk);
        // One extra byte changes the CRC but keeps the start of a disk image, so this file is
        // refused for its identity and not for its format.
        write_file(wrong, disk + "x");
        write_file(good_disk, "good");
    }

    // A package of the image's target with feature "main" claiming test.session-a, which
    // needs the external ROM "disk".
    ModManager &open_main(const std::string &extra = "")
    {
        dir.add("mod", "1.0",
                feature_section("main", "default_enabled = true\n") + plugin_section("main", "test.session-a") +
                    rom_lines("main", "disk") + extra,
                target);
        // The state has to be on disk before dir.open, which loads it; without the saved path the
        // required ROM of "main" would count as not selected.
        dir.state("[[resource]]\npackage_id = \"mod\"\nid = \"disk\"\npath = " + toml_quote(good_disk.string()) +
                  "\n");
        return dir.open(target);
    }

    // Members are initialised in the order they are declared: files must come before the paths
    // built from it, and disk before target, which is its CRC.
    ScratchDir files;
    CatalogDir dir;
    // The explicit length 15 covers the byte 0x01 and the fourteen characters after it. With the
    // filler the image is 215 bytes long.
    const std::string disk = std::string("\x01*NINTENDO-HVC*", 15) + std::string(200, '\x33');
    const std::string target = crc_text(disk);
    const fs::path image = files.path / "game.fds";
    const fs::path headered = files.path / "game-headered.fds";
    const fs::path wrong = files.path / "other.fds";
    const fs::path good_disk = files.path / "disk.bin";
};

TEST_F(Session, DoesNothingWithoutACatalog)
{
    std::string error;
    EXPECT_FALSE(ModManager::initialize(dir.root(), "", target, &error));
    ModManager &m = ModManager::instance();
    // A marker text: if either call below set or even cleared the error, the last comparison would
    // fail. Both calls return 1, so a program without a catalog can go on to play.
    m.last_error = "kept";
    EXPECT_EQ(quarn_mods_prepare_play(image.c_str()), 1);
    EXPECT_EQ(quarn_mods_prepare_online(nullptr), 1);
    EXPECT_FALSE(m.committed);
    EXPECT_EQ(m.last_error, "kept");
    EXPECT_FALSE(fs::exists(dir.root() / "state.toml"));
}

TEST_F(Session, LocalPlayCommitsAndSavesTheSelection)
{
    ModManager &m = open_main();
    // The bare image, the same image behind a header and an empty path must all lead to the same
    // commit. With an empty path there is no image to compare with the target, and that is no
    // reason to refuse.
    for (const fs::path &path : {image, headered, fs::path()}) {
        // Left over on purpose: a successful preparation has to clear the error of an earlier one.
        // The null error pointer in the next call is allowed too, since the message is also kept
        // in last_error.
        m.last_error = "stale";
        ASSERT_TRUE(m.prepare_session(path, nullptr, true)) << path << ": " << m.last_error;
        EXPECT_TRUE(m.committed);
        EXPECT_EQ(m.last_error, "");
        EXPECT_EQ(activation_lines(m.committed_plan), (std::vector<std::string>{"test.session-a mod/main"}));
        // Keys have the form package:feature:resource, so two features that use the same resource
        // id do not overwrite each other.
        EXPECT_EQ(m.committed_resources,
                  (std::map<std::string, std::string>{{"mod:main:disk", good_disk.string()}}));
    }
    // The whole file is compared. SetUp's helper saved just the resource path, so the package
    // entry and "enabled = true" for "main" were added by saving: a feature that is on by default
    // becomes a recorded choice.
    EXPECT_EQ(read_file(dir.root() / "state.toml"),
              "format_version = 1\n\n[[package]]\nid = \"mod\"\nversion = \"1.0\"\n"
              "\n[[feature]]\npackage_id = \"mod\"\nid = \"main\"\nenabled = true\n"
              "\n[[resource]]\npackage_id = \"mod\"\nid = \"disk\"\npath = " +
                  toml_quote(good_disk.string()) + "\n");

    // Starting works from the committed plan. Both plugins are registered, yet only the one
    // claimed by an active feature may run, and once, although three preparations came before.
    quarn_mods_start_plugins();
    EXPECT_EQ(started, (std::vector<std::string>{"a"}));
}

TEST_F(Session, OnlineSessionsSaveNothing)
{
    ModManager &m = open_main();
    // Read after the catalog was opened, so that anything opening itself might write is not blamed
    // on the session. The false passed below is what separates this case from local play.
    const std::string before = read_file(dir.root() / "state.toml");
    ASSERT_TRUE(m.prepare_session(image, nullptr, false)) << m.last_error;
    EXPECT_TRUE(m.committed);
    EXPECT_EQ(read_file(dir.root() / "state.toml"), before);
}

TEST_F(Session, AWrongRomFailsBeforeTheEvaluation)
{
    ModManager &m = open_main(feature_section("rival", "default_enabled = true\n") +
                              plugin_section("rival", "test.session-a"));
    ASSERT_FALSE(m.plan.ok);
    // Together with the state change on the next line this shows the order of the checks.
    // Switching "rival" off would clear the conflict at the next evaluation, so an unchanged count
    // means the ROM check returned before evaluating.
    const size_t diagnostics = m.plan.diagnostics.size();
    m.state["mod"].features["rival"] = ModFeatureState{false, true, {}};  // would resolve the conflict
    std::string error;
    EXPECT_FALSE(m.prepare_session(wrong, &error, true));
    // The message names both sides: the selected image's CRC-32 and the catalog's.
    std::string found;
    // The expected message takes its CRC from the function that identifies stock ROMs. The
    // assertion after it makes sure the two numbers differ, as otherwise the message would prove
    // nothing.
    ASSERT_TRUE(stock_rom_identity(wrong, found, nullptr));
    ASSERT_NE(found, m.target_crc32);
    EXPECT_EQ(error, "The selected ROM does not match this mod catalog target. (The selected image's CRC-32 is " +
                         found + "; the catalog expects " + m.target_crc32 + ".)");
    EXPECT_EQ(m.last_error, error);
    EXPECT_EQ(m.plan.diagnostics.size(), diagnostics);  // still the previous evaluation

    // A file that cannot be opened and a file of no known format each have their own message, so
    // neither is reported as a CRC mismatch.
    EXPECT_FALSE(m.prepare_session(files.path / "absent.fds", &error, true));
    EXPECT_EQ(error, "cannot open " + (files.path / "absent.fds").string());
    write_file(files.path / "text.txt", "just some text file");
    EXPECT_FALSE(m.prepare_session(files.path / "text.txt", &error, true));
    EXPECT_EQ(error, "selected image is not a valid iNES ROM or FDS disk image");
    EXPECT_FALSE(m.committed);
}

TEST_F(Session, ConflictsArePrintedAndBlockPlay)
{
    ModManager &m = open_main(feature_section("rival", "default_enabled = true\n") +
                              plugin_section("rival", "test.session-a"));
    // This is a local session, which would normally write state.toml. The copy proves that a
    // refused one leaves the file as it was.
    const std::string before = read_file(dir.root() / "state.toml");
    ::testing::internal::CaptureStderr();
    std::string error;
    EXPECT_FALSE(m.prepare_session(image, &error, true));
    // The capture is ended before the expectations, so that output of a failing check cannot mix
    // with the printed lines. Each side of the conflict gets its own line, with the conflict key
    // in parentheses.
    const std::string printed = ::testing::internal::GetCapturedStderr();
    const std::string message = "Two enabled features claim the same trusted plugin.";
    EXPECT_EQ(printed, "[Mods] mod/rival: " + message + " (plugin:test.session-a)\n[Mods] mod/main: " + message +
                           " (plugin:test.session-a)\n");
    // The first conflict is named with both features; its mirror on the other side is no second one.
    EXPECT_EQ(error, "Resolve the highlighted mod conflicts before Play. (mod/rival: " + message + " With mod/main.)");
    // The plan keeps both sides of the conflict even though the error above names it once, so code
    // that walks the diagnostics must expect a pair.
    EXPECT_EQ(m.plan.diagnostics.size(), 2u);
    EXPECT_FALSE(m.committed);
    EXPECT_TRUE(m.committed_plan.activations.empty());
    EXPECT_EQ(read_file(dir.root() / "state.toml"), before);
}

// What Play says when the plan stops it names the first problem's kind: a feature for
// another ROM, a feature missing a file, a plugin this program lacks, or a conflict.
TEST_F(Session, ThePlayRefusalNamesTheKindOfProblem)
{
    // The extra text is added to the manifest behind feature "x", and an empty target stands for
    // the CRC of the test image. The sentence is compared as a prefix, so some rows stop before
    // the closing parenthesis.
    struct Case {
        const char *what;
        std::string extra;
        std::string target;
        const char *sentence;
    } const cases[] = {
        {"another ROM's package", "", "ffffffff",
         "Turn off the highlighted mod features this ROM does not support before Play. (other/x: This feature does "
         "not support the selected stock ROM."},
        {"a required file not chosen", rom_lines("x", "cart"), "",
         "Select the files the highlighted mod features need, or turn them off, before Play. (other/x: cart disk: "
         "Not selected"},
        {"a plugin nothing registers", plugin_section("x", "test.nobody"), "",
         "Turn off the highlighted mod features this program cannot run before Play. (other/x: The executable does "
         "not provide this trusted plugin. Plugin: test.nobody.)"},
        {"two features in one group", "", "",
         "Resolve the highlighted mod conflicts before Play. (other/y: Only one feature in this exclusive group may "
         "be enabled. With other/x.)"},
    };
    for (const Case &c : cases) {
        CatalogDir catalog;
        // The exclusive group is the one row with neither extra text nor a target of its own. It
        // gets a second feature "y" in the group "look"; a new row that leaves both fields empty
        // would be treated the same way.
        const bool group = c.extra.empty() && c.target.empty();
        const std::string look = group ? "exclusive_group = \"look\"\n" : "";
        catalog.add("other", "1",
                    feature_section("x", "default_enabled = true\n" + look) + c.extra +
                        (group ? feature_section("y", "default_enabled = true\n" + look) : ""),
                    c.target.empty() ? target : c.target);
        ModManager &m = catalog.open(target);
        m.state["other"].features["x"] = ModFeatureState{true, true, {}};  // on, whatever start-up switched off
        std::string error;
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(m.prepare_session(image, &error, true)) << c.what;
        ::testing::internal::GetCapturedStderr();
        // Finding the sentence at position 0 means the error starts with it. The limit of 0 keeps
        // rfind from accepting a match further in.
        EXPECT_EQ(error.rfind(c.sentence, 0), 0u) << c.what << ": " << error;
        // The problems without the launcher's words, as a run without the launcher names them.
        const std::string problems = quarn_mods_refused_problems();
        EXPECT_FALSE(problems.empty()) << c.what;
        // The error is the launcher's sentence, a space and the bare problems in parentheses. If
        // there is no parenthesis, find returns npos; min turns that into the length, so substr
        // yields an empty text and the check fails instead of throwing.
        EXPECT_EQ(error.substr(std::min(error.find(" ("), error.size())), " (" + problems + ")") << c.what;
    }
}

// Keyed to another image, the catalog keeps its packages and the choices made, and
// judges what packages target against that image.
TEST_F(Session, KeyedToTheImageThatRuns)
{
    ModManager &m = open_main();
    // Set by hand so that the check after keying can see the choice survive, even though the
    // package does not fit the new image.
    m.state["mod"].features["main"] = ModFeatureState{true, true, {}};
    const std::string header = std::string("NES\x1a", 4) + std::string(12, '\0');
    const fs::path cart = files.path / "cart.nes";
    write_file(cart, header + "cartridge body");
    // Keying also evaluates again: the plan is already bad when it is examined below, before any
    // preparation. The package targets the disk image, and the cartridge has another CRC.
    ASSERT_EQ(quarn_mods_key_to_image(cart.c_str()), 1) << quarn_mods_last_error();
    // The header is not part of the identity.
    EXPECT_STREQ(quarn_mods_target_crc32(), crc_text("cartridge body").c_str());
    EXPECT_TRUE(m.state.at("mod").features.at("main").enabled);
    ASSERT_FALSE(m.plan.ok);
    EXPECT_EQ(m.plan.diagnostics[0].key, "target:vorthune-usa");
    std::string error;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(m.prepare_session(cart, &error, true));
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(error.rfind("Turn off the highlighted mod features this ROM does not support before Play.", 0), 0u)
        << error;

    EXPECT_STRNE(quarn_mods_refused_problems(), "");

    // Back on the package's image, it plays, and nothing is refused.
    ASSERT_EQ(quarn_mods_key_to_image(image.c_str()), 1);
    // Success has to empty the list of refused problems that the failed preparation filled, or a
    // caller would report problems that are gone.
    EXPECT_TRUE(m.prepare_session(image, &error, true)) << error;
    EXPECT_STREQ(quarn_mods_refused_problems(), "");
    EXPECT_EQ(quarn_mods_key_to_image((files.path / "absent.nes").c_str()), 0);
    EXPECT_EQ(quarn_mods_last_error(), "cannot open " + (files.path / "absent.nes").string());
    EXPECT_EQ(m.target_crc32, target);  // a failed keying keeps the key
}

TEST_F(Session, AFailedStateWriteCommitsNothing)
{
    ModManager &m = open_main();
    // A folder with something in it where state.toml goes: the new state cannot replace it.
    fs::remove(dir.root() / "state.toml");
    fs::create_directories(dir.root() / "state.toml" / "in the way");
    std::string error;
    EXPECT_FALSE(m.prepare_session(image, &error, true));
    // Just the start is compared, because the rest of the message comes from the system and
    // differs between platforms.
    EXPECT_EQ(error.rfind("cannot publish mod state: ", 0), 0u) << error;
    EXPECT_FALSE(m.committed);
    EXPECT_TRUE(m.committed_plan.activations.empty());
    EXPECT_TRUE(m.committed_resources.empty());
    // The plan was good and only the write failed, so this is where a half-made commit would show:
    // no plugin may start without a saved selection.
    quarn_mods_start_plugins();
    EXPECT_TRUE(started.empty());
}

TEST_F(Session, TheCommitCheckReadsEveryRomAgain)
{
    ModManager &m = open_main();
    ASSERT_TRUE(m.plan.ok);
    // Same size and write time: only a forced verification sees the change.
    fs::file_time_type written = fs::last_write_time(good_disk);
    write_file(good_disk, "bad!");
    fs::last_write_time(good_disk, written);
    // The ordinary evaluation still accepts the changed file, as its size and restored write time
    // match what was seen before. That is why the commit check may not rely on it and has to read
    // the file again.
    ASSERT_TRUE(m.evaluate().ok);
    std::string error;
    EXPECT_FALSE(check_commit(m, m.plan, &error));
    EXPECT_EQ(error, "disk disk: Checksum mismatch " + dash + " unsupported ROM revision");
}

TEST_F(Session, CommitCheckCases)
{
    ModManager &m = open_main(feature_section("second") + plugin_section("second", "test.session-b") +
                              rom_lines("second", "shared", true) + rom_lines("main", "shared", true) +
                              feature_section("quiet") + rom_lines("quiet", "lost"));
    // Paths are stored by resource id within a package, so this one choice serves both "main" and
    // "second", which each declare "shared".
    m.state["mod"].resource_paths["shared"] = good_disk.string();
    m.state["mod"].features["main"] = ModFeatureState{true, true, {}};  // switched off at start-up
    m.state["mod"].features["second"] = ModFeatureState{true, true, {}};
    m.state["mod"].resource_paths["lost"] = (files.path / "absent").string();
    // Builds plans by hand, so that the commit check can be given combinations the evaluation
    // would not produce, such as a package that does not exist.
    auto plan_of = [](std::vector<ModActivation> activations) {
        ModPlan plan;
        plan.activations = std::move(activations);
        return plan;
    };
    std::string error;

    // Two activations of one feature, and a ROM shared by two features: one key per feature.
    ASSERT_TRUE(check_commit(m,
                             plan_of({{"test.session-a", "mod", "main", nullptr},
                                      {"test.other", "mod", "main", nullptr},
                                      {"test.session-b", "mod", "second", nullptr}}),
                             &error))
        << error;
    EXPECT_EQ(m.committed_resources, (std::map<std::string, std::string>{{"mod:main:disk", good_disk.string()},
                                                                         {"mod:main:shared", good_disk.string()},
                                                                         {"mod:second:shared", good_disk.string()}}));

    struct Case {
        const char *name;
        std::vector<ModActivation> activations;
        std::string error;
    };
    // A feature that is switched off gives the same message as one that is not in the package. The
    // file of "quiet" is missing as well, but the check stops before looking at it.
    const Case failures[] = {
        {"no package", {{"test.session-a", "ghost", "main", nullptr}}, "Committed plugin package is unavailable."},
        {"no feature", {{"test.session-a", "mod", "ghost", nullptr}}, "Committed plugin feature is unavailable."},
        {"disabled", {{"test.session-a", "mod", "quiet", nullptr}}, "Committed plugin feature is unavailable."},
    };
    for (const Case &c : failures) {
        error.clear();
        EXPECT_FALSE(check_commit(m, plan_of(c.activations), &error)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        // The three entries come from the successful check above. A failing check must not replace
        // them with a partly built map.
        EXPECT_EQ(m.committed_resources.size(), 3u) << c.name;  // kept after a failure
    }
    // With the feature on, the check gets as far as its file and reports that it cannot be read.
    // Erasing the path of "disk" below gives the other message, for a file that was never chosen.
    m.state["mod"].features["quiet"] = ModFeatureState{true, true, {}};
    EXPECT_FALSE(check_commit(m, plan_of({{"test.session-a", "mod", "quiet", nullptr}}), &error));
    EXPECT_EQ(error, "lost disk: Cannot read selected file");
    m.state["mod"].resource_paths.erase("disk");
    EXPECT_FALSE(check_commit(m, plan_of({{"test.session-a", "mod", "main", nullptr}}), &error));
    EXPECT_EQ(error, "disk disk: Not selected " + dash + " required before enabling");

    // A plan without activations verifies nothing and clears the map.
    EXPECT_TRUE(check_commit(m, ModPlan(), &error));
    EXPECT_TRUE(m.committed_resources.empty());
}

// While a game runs, the HD pack it started with stays staged: a preparation with the same
// pack commits without staging again, one that would change or drop the pack is refused.
TEST(RunningSession, TheHdPackCannotChangeUntilTheGameRestarts)
{
    ASSERT_EQ(quarn_mods_register_plugin("vurudove.hd-pack", start_session_b), 1);
    // The registry is shared by the whole process. A destructor removes the entry even when an
    // ASSERT leaves the test early, so later tests do not find the plugin registered.
    struct Unregister {
        ~Unregister() { trusted_plugin_registry().erase("vurudove.hd-pack"); }
    } unregister;
    CatalogDir dir;
    const fs::path folder =
        dir.add("hd", "1",
                feature_section("pack", "exclusive_group = \"hd\"\n") +
                    "[[hd_pack]]\nfeature = \"pack\"\ndirectory = \"art\"\n" +
                    feature_section("alt", "exclusive_group = \"hd\"\n") +
                    "[[hd_pack]]\nfeature = \"alt\"\ndirectory = \"other\"\n" + feature_section("plain"));
    write_file(folder / "art" / "hires.txt", "<ver>106\n");
    write_file(folder / "other" / "hires.txt", "<ver>106\n");
    ModManager &m = dir.open();
    // Sets all three features on each call, so nothing carries over from the row before. "pack"
    // and "alt" share an exclusive group, so turning on both would be a conflict and not a change
    // of pack.
    auto choose = [&](bool pack, bool alt, bool plain) {
        m.state["hd"].features["pack"] = ModFeatureState{pack, true, {}};
        m.state["hd"].features["alt"] = ModFeatureState{alt, true, {}};
        m.state["hd"].features["plain"] = ModFeatureState{plain, true, {}};
    };
    choose(true, false, false);
    std::string error;
    ASSERT_TRUE(m.prepare_session(fs::path(), &error, true)) << error;
    ASSERT_EQ(m.hd_key, "hd:1:pack");
    // A copy of the text, because the member itself is what the loop checks for changes.
    const std::string staged = m.hd_directory;
    EXPECT_EQ(staged, (folder / "art").string());
    // Starting the plugins is what makes the session active. From here on a preparation has to
    // keep the staged pack; the one above could still choose it freely.
    quarn_mods_start_plugins();
    ASSERT_TRUE(m.session_active);

    // The last row asks for the first pack again after two refusals, which shows that a refusal
    // does not block a later valid preparation.
    struct Case {
        const char *what;
        bool pack, alt, plain;
        bool commits;
    } const cases[] = {
        {"the same pack and another feature", true, false, true, true},
        {"another pack", false, true, false, false},
        {"no pack", false, false, true, false},
        {"the same pack again", true, false, false, true},
    };
    for (const Case &c : cases) {
        choose(c.pack, c.alt, c.plain);
        error.clear();
        EXPECT_EQ(m.prepare_session(fs::path(), &error, false), c.commits) << c.what;
        EXPECT_EQ(m.committed, c.commits) << c.what;
        if (!c.commits) {
            EXPECT_EQ(error, "Change the HD pack in the launcher, then restart the game.") << c.what;
            // A refusal also takes back the commit of an earlier row: the flag is false and the
            // resources are empty, while the staged pack stays.
            EXPECT_TRUE(m.committed_resources.empty()) << c.what;
        }
        // The running game's pack stays where it was, whatever the answer.
        EXPECT_EQ(m.hd_key, "hd:1:pack") << c.what;
        EXPECT_EQ(m.hd_directory, staged) << c.what;
        // The descriptor holds a plain pointer, so the text behind it is checked separately from
        // hd_directory.
        EXPECT_STREQ(m.hd_descriptor.directory, staged.c_str()) << c.what;
    }
}

}  // namespace
