// Requirement resolution and plan evaluation: chains, cycles, the depth limit, missing
// or unsupported packages, exclusive groups, plugin claims and the activation order.
#include "catalog_support.h"
#include "mods/quarn_mods.h"

namespace {

// The bodies can stay empty because the tests need only distinct addresses; one of them compares
// an activation's `start` with &start_beta.
void start_alpha() {}
void start_beta() {}
void start_zeta() {}

class Plan : public ::testing::Test {
protected:
    void SetUp() override
    {
        // SetUp runs before each test, so within one process the same id and function are
        // registered repeatedly, and every call must still return 1. "test.never" is deliberately
        // not among them; tests use it for a plugin that the executable lacks.
        ASSERT_EQ(quarn_mods_register_plugin("test.alpha", start_alpha), 1);
        ASSERT_EQ(quarn_mods_register_plugin("test.beta", start_beta), 1);
        ASSERT_EQ(quarn_mods_register_plugin("test.zeta", start_zeta), 1);
    }

    // Turns the feature on by default, which is not an explicit choice: `is_explicit` stays false
    // unless something sets it. `extra` must be complete manifest lines, as it is appended as it
    // stands.
    static std::string on(const std::string &extra = "") { return "default_enabled = true\n" + extra; }
    // The trailing underscore keeps the name clear of `requires`, a keyword since C++20. A
    // reference has the form package/feature.
    static std::string requires_(const std::string &reference) { return "requires = [\"" + reference + "\"]\n"; }

    // Add the packages first, then call open(): the manager it returns already has its `plan`
    // evaluated. After changing the state by hand, call evaluate() for a new plan.
    CatalogDir dir;
};

TEST_F(Plan, EmptyCatalogIsOk)
{
    ModManager &m = dir.open();
    EXPECT_TRUE(m.plan.ok);
    EXPECT_TRUE(m.plan.diagnostics.empty());
    EXPECT_TRUE(m.plan.activations.empty());
}

TEST_F(Plan, CyclesAreReportedFromEachEnabledRoot)
{
    dir.add("self", "1", feature_section("a", on(requires_("self/a"))));
    // Only a is on by default, so it is the only root in this package: the walk a, b, a closes on
    // a and gives one line. Feature b is reached but not reported as a root.
    dir.add("pair", "1", feature_section("a", on(requires_("pair/b"))) + feature_section("b", requires_("pair/a")));
    ModManager &m = dir.open();
    EXPECT_FALSE(m.plan.ok);
    EXPECT_EQ(diagnostic_lines(m.plan.diagnostics),
              (std::vector<std::string>{"pair/a pair/a dependency: Mod dependency cycle: pair/a",
                                        "self/a self/a dependency: Mod dependency cycle: self/a"}));

    // With b enabled too, its own pass starts afresh: failed references are not resolved.
    m.state["pair"].features["b"] = ModFeatureState{true, true, {}};
    // Now b is a root too, and its walk b, a, b closes on b, which adds a line of its own. The
    // hand-made state is enough; the catalog is not opened again.
    EXPECT_EQ(diagnostic_lines(m.evaluate().diagnostics),
              (std::vector<std::string>{"pair/a pair/a dependency: Mod dependency cycle: pair/a",
                                        "pair/b pair/b dependency: Mod dependency cycle: pair/b",
                                        "self/a self/a dependency: Mod dependency cycle: self/a"}));
}

// "f" followed by the number, appended (GCC 12 warns falsely on "f" + std::to_string).
std::string chain_name(int i)
{
    std::string name = "f";
    name += std::to_string(i);
    return name;
}

TEST_F(Plan, ChainOfSixtyFourResolvesAndSixtyFiveIsTooDeep)
{
    for (int length : {64, 65}) {
        // A new catalog for each length, so that the 64-feature package and its switched-on state
        // do not carry over into the 65 run.
        CatalogDir chain;
        std::string body;
        for (int i = 1; i <= length; ++i) {
            // Only f1 starts on. The others can come on only through the requirement that leads to
            // them.
            std::string extra = i == 1 ? on() : "";
            // The last feature requires nothing; otherwise it would name a feature that does not
            // exist and fail for another reason.
            if (i < length)
                extra += requires_("chain/" + chain_name(i + 1));
            body += feature_section(chain_name(i), extra);
        }
        chain.add("chain", "1", body);
        ModManager &m = chain.open();
        if (length == 64) {
            EXPECT_TRUE(m.plan.ok) << ::testing::PrintToString(diagnostic_lines(m.plan.diagnostics));
            // Every required feature came on with the first, as an explicit choice.
            for (int i = 1; i <= 64; ++i) {
                // at() throws if the plan made no entry, where [] would quietly create one.
                const ModFeatureState &s = m.state.at("chain").features.at(chain_name(i));
                EXPECT_TRUE(s.enabled && s.is_explicit) << i;
            }
        } else {
            // The root f1 counts as the first of the 64 allowed, so f65 is the first feature
            // beyond the limit. The line names the root and then the feature where the walk
            // stopped.
            EXPECT_EQ(diagnostic_lines(m.plan.diagnostics),
                      (std::vector<std::string>{
                          "chain/f1 chain/f65 dependency: Mod dependency chain is too deep: chain/f65"}));
            EXPECT_FALSE(m.state.at("chain").features.at("f2").enabled);  // nothing switched on after a failure
        }
    }
}

TEST_F(Plan, MissingOrUnsupportedRequirementsAreReportedAgainstTheRoot)
{
    // Four roots are on, each failing differently: ghost needs a package that is not there,
    // nofeature needs a feature its package lacks, foreign needs a package for another target, and
    // deep fails two steps down, through mid1 and mid2.
    dir.add("root", "1",
            feature_section("ghost", on(requires_("ghost/x"))) + feature_section("nofeature", on(requires_("other/y"))) +
                feature_section("foreign", on(requires_("foreign/z"))) +
                feature_section("deep", on(requires_("root/mid1"))) + feature_section("mid1", requires_("root/mid2")) +
                feature_section("mid2", requires_("ghost/w")));
    dir.add("other", "1", feature_section("x"));
    // The last argument replaces the checksum the package targets, so the package exists but does
    // not support this game.
    dir.add("foreign", "1", feature_section("z"), "ffffffff");
    ModManager &m = dir.open();
    const std::string missing = "dependency: Required mod is missing or does not support this game: ";
    // Lines follow the order of the features in the manifest, not the alphabet. The last one
    // blames root/deep, the feature that is on, although it is mid2 that names ghost/w.
    EXPECT_EQ(diagnostic_lines(m.plan.diagnostics),
              (std::vector<std::string>{"root/ghost ghost/x " + missing + "ghost/x",
                                        "root/nofeature other/y " + missing + "other/y",
                                        "root/foreign foreign/z " + missing + "foreign/z",
                                        "root/deep ghost/w " + missing + "ghost/w"}));
}

TEST_F(Plan, RequirementsStartFirstAndComeOnWithTheirFeature)
{
    // Feature b is off by default and lists zeta before beta, so neither its activation nor the
    // order of its plugins can come straight from the manifest.
    dir.add("mod", "1",
            feature_section("a", on(requires_("mod/b"))) + feature_section("b") + plugin_section("a", "test.alpha") +
                plugin_section("b", "test.zeta") + plugin_section("b", "test.beta"));
    ModManager &m = dir.open();
    ASSERT_TRUE(m.plan.ok) << ::testing::PrintToString(diagnostic_lines(m.plan.diagnostics));
    // The required feature goes first even though test.alpha has the smallest id; within b the
    // plugins are sorted by id.
    EXPECT_EQ(activation_lines(m.plan),
              (std::vector<std::string>{"test.beta mod/b", "test.zeta mod/b", "test.alpha mod/a"}));
    EXPECT_EQ(m.plan.activations[0].start, &start_beta);
    EXPECT_TRUE(m.state.at("mod").features.at("b").enabled);
    EXPECT_TRUE(m.state.at("mod").features.at("b").is_explicit);
}

TEST_F(Plan, WithoutAnyRequirementTheStateIsLeftAsItIs)
{
    dir.add("mod", "1", feature_section("a", on()) + plugin_section("a", "test.zeta"));
    dir.add("nod", "1", feature_section("b", on()) + plugin_section("b", "test.alpha"));
    ModManager &m = dir.open();
    // Across packages the order is by plugin id, not by package: nod comes before mod because
    // alpha sorts before zeta.
    EXPECT_EQ(activation_lines(m.plan), (std::vector<std::string>{"test.alpha nod/b", "test.zeta mod/a"}));
    EXPECT_FALSE(m.state.at("mod").features.at("a").is_explicit);

    // A requirement somewhere, on no enabled feature: enabled features become explicit and
    // the activations stay in plugin-id order.
    CatalogDir other;
    other.add("mod", "1", feature_section("a", on()) + plugin_section("a", "test.zeta"));
    // Feature c is off and no enabled feature needs it, so its requirement neither switches it on
    // nor reorders anything. Its mere presence is what makes the enabled features explicit below.
    other.add("nod", "1", feature_section("b", on()) + plugin_section("b", "test.alpha") +
                              feature_section("c", requires_("mod/a")));
    ModManager &n = other.open();
    EXPECT_EQ(activation_lines(n.plan), (std::vector<std::string>{"test.alpha nod/b", "test.zeta mod/a"}));
    EXPECT_TRUE(n.state.at("mod").features.at("a").is_explicit);
    EXPECT_FALSE(n.state.at("nod").features.at("c").enabled);
}

TEST_F(Plan, ExclusiveGroupsKeepTheFirstHolder)
{
    // "look" is named under both keys on purpose: a repeated group must not make f clash with
    // itself or report a clash twice.
    dir.add("p1", "1",
            feature_section("f", on("exclusive_group = \"look\"\nexclusive_groups = [\"look\", \"sound\"]\n")) +
                plugin_section("f", "test.alpha"));
    dir.add("p2", "1", feature_section("g", on("exclusive_groups = [\"look\"]\n")) + plugin_section("g", "test.beta"));
    dir.add("p3", "1", feature_section("h", on("exclusive_group = \"sound\"\n")));
    ModManager &m = dir.open();
    EXPECT_FALSE(m.plan.ok);
    const std::string look = "exclusive-group:look: Only one feature in this exclusive group may be enabled.";
    const std::string sound = "exclusive-group:sound: Only one feature in this exclusive group may be enabled.";
    // Each clash gives two lines, one from either side. Both have p1/f as the other party, since
    // it was the first to hold both groups.
    EXPECT_EQ(diagnostic_lines(m.plan.diagnostics),
              (std::vector<std::string>{"p2/g p1/f " + look, "p1/f p2/g " + look, "p3/h p1/f " + sound,
                                        "p1/f p3/h " + sound}));
    // The losing feature's claims are still evaluated.
    EXPECT_EQ(activation_lines(m.plan), (std::vector<std::string>{"test.alpha p1/f", "test.beta p2/g"}));
}

TEST_F(Plan, PluginClaims)
{
    // Feature f pairs a registered plugin with one that is not, and the claim of cond waits for
    // its option, which has no value yet.
    dir.add("p1", "1",
            feature_section("f", on()) + plugin_section("f", "test.alpha") + plugin_section("f", "test.never") +
                feature_section("cond", on()) +
                "[[option]]\nfeature = \"cond\"\nid = \"mode\"\nlabel = \"Mode\"\n" +
                plugin_section("cond", "test.zeta", "when_option = \"mode\"\nwhen_value = \"true\"\n"));
    dir.add("p2", "1", feature_section("g", on()) + plugin_section("g", "test.alpha"));
    ModManager &m = dir.open();
    EXPECT_FALSE(m.plan.ok);
    const std::string twice = "plugin:test.alpha: Two enabled features claim the same trusted plugin.";
    EXPECT_EQ(diagnostic_lines(m.plan.diagnostics),
              (std::vector<std::string>{"p1/f plugin:test.never: The executable does not provide this trusted plugin.",
                                        "p2/g p1/f " + twice, "p1/f p2/g " + twice}));
    // The first claimant keeps test.alpha and p2/g gets nothing. test.zeta is left out without a
    // diagnostic, because an unmet condition is not an error.
    EXPECT_EQ(activation_lines(m.plan), (std::vector<std::string>{"test.alpha p1/f"}));

    // The condition holds once the option has the claim's value.
    m.state["p1"].features["cond"].values["mode"] = "true";
    EXPECT_EQ(activation_lines(m.evaluate()), (std::vector<std::string>{"test.alpha p1/f", "test.zeta p1/cond"}));
}

TEST_F(Plan, AForeignTargetStopsTheFeatureBeforeItsClaims)
{
    dir.add("foreign", "1",
            feature_section("f", on("exclusive_group = \"look\"\n")) + plugin_section("f", "test.never"), "ffffffff");
    dir.add("home", "1", feature_section("g", on("exclusive_group = \"look\"\n")));
    ModManager &m = dir.open();
    // A single line is expected: test.never is not reported and there is no clash with home over
    // "look", so the target check ends the evaluation of foreign/f before either. Reading the
    // checksum from the manager keeps the text right whatever the catalog uses.
    EXPECT_EQ(diagnostic_lines(m.plan.diagnostics),
              (std::vector<std::string>{
                  "foreign/f target:vorthune-usa: This feature does not support the selected stock ROM. (the package "
                  "targets vorthune-usa ffffffff; this build's catalog expects vorthune-usa " + m.target_crc32 + ")"}));
}

TEST_F(Plan, AnHdPackFeatureClaimsAPluginNothingRegisters)
{
    std::filesystem::path folder =
        dir.add("hd", "1", feature_section("pack", on()) + "[[hd_pack]]\nfeature = \"pack\"\ndirectory = \"art\"\n");
    // Written before open(), so the pack's folder is in place when the catalog is read.
    write_file(folder / "art" / "hires.txt", "<ver>106\n");
    ModManager &m = dir.open();
    // The manifest has no plugin section, so the claim comes from the hd_pack entry itself. As
    // SetUp does not register that id, the plan reports it like any other absent plugin.
    EXPECT_EQ(diagnostic_lines(m.plan.diagnostics),
              (std::vector<std::string>{
                  "hd/pack plugin:vurudove.hd-pack: The executable does not provide this trusted plugin."}));
    EXPECT_TRUE(m.plan.activations.empty());
}

// A value read from state.toml is checked against its option like one the launcher sets:
// out of range, off the grid or of the wrong type, it stops the plan with a message that
// names the feature, the value and what the option takes; the same value on a feature
// that is off stops nothing.
TEST_F(Plan, StoredOptionValuesTheOptionRefusesStopThePlan)
{
    // The allowed values of warmth are 0, 2 and 4. So 3 lies within the range but is still
    // refused, as 3 - 0 is not a multiple of 2.
    const std::string options =
        "[[option]]\nfeature = \"f\"\nid = \"warmth\"\nlabel = \"Warmth\"\ntype = \"integer\"\n"
        "default = 2\nmin = 0\nmax = 4\nstep = 2\n"
        "[[option]]\nfeature = \"f\"\nid = \"glow\"\nlabel = \"Glow\"\ntype = \"boolean\"\ndefault = false\n"
        "[[option]]\nfeature = \"f\"\nid = \"tint\"\nlabel = \"Tint\"\ntype = \"choice\"\ndefault = \"red\"\n"
        "[[option.choice]]\nvalue = \"red\"\nlabel = \"Red\"\n"
        "[[option.choice]]\nvalue = \"blue\"\nlabel = \"Blue\"\n";
    dir.add("p", "1", feature_section("f", on()) + plugin_section("f", "test.alpha") + options);
    ModManager &m = dir.open();
    ASSERT_TRUE(m.plan.ok);
    struct Case {
        const char *option, *value, *message;  // message empty: accepted
    } const cases[] = {
        {"warmth", "4", ""},
        {"warmth", "9", "f's Warmth is \"9\", outside its allowed range 0 to 4 in steps of 2"},
        {"warmth", "-2", "f's Warmth is \"-2\", outside its allowed range 0 to 4 in steps of 2"},
        {"warmth", "3", "f's Warmth is \"3\", outside its allowed range 0 to 4 in steps of 2"},  // off the grid
        {"warmth", "two", "f's Warmth is \"two\", outside its allowed range 0 to 4 in steps of 2"},
        {"glow", "true", ""},
        {"glow", "1", "f's Glow is \"1\", neither true nor false"},
        {"glow", "True", "f's Glow is \"True\", neither true nor false"},
        {"tint", "blue", ""},
        {"tint", "Red", "f's Tint is \"Red\", none of its choices (\"red\", \"blue\")"},
    };
    for (const Case &c : cases) {
        // Replaces the whole map, so a value refused in one case cannot linger and add its
        // diagnostic to the next.
        m.state["p"].features["f"].values = {{c.option, c.value}};
        const ModPlan plan = m.evaluate();
        if (!*c.message) {
            EXPECT_TRUE(plan.ok) << c.option << " = " << c.value;
            EXPECT_TRUE(plan.diagnostics.empty()) << c.option << " = " << c.value;
            continue;
        }
        EXPECT_FALSE(plan.ok) << c.option << " = " << c.value;
        EXPECT_EQ(diagnostic_lines(plan.diagnostics),
                  (std::vector<std::string>{"p/f option:" + std::string(c.option) + ": " + c.message}))
            << c.value;
        // A refused value clears `ok` but leaves the activations listed, so the list alone does
        // not tell whether the plan may be started.
        EXPECT_EQ(activation_lines(plan), (std::vector<std::string>{"test.alpha p/f"}));
    }
    // The same 9 that was refused above, now on a feature that is off, so `ok` is true again.
    m.state["p"].features["f"] = ModFeatureState{false, true, {{"warmth", "9"}}};
    EXPECT_TRUE(m.evaluate().ok);
}

}  // namespace
