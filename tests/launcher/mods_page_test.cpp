// The mods page's helpers without a window: search matching, visibility and row
// order, "Disable all" with its rollback, the feature switch and its prompts for
// required files, option values, install results, links and folder URLs.
#include "launcher/pages/mods_page.h"
#include "launcher/shell/file_request.h"
#include "drawn_text.h"
#include "imgui_driver.h"
#include "imgui_headless.h"
#include "launcher_harness.h"
#include "../support/scratch.h"

#include "launcher/input/input.h"
#include "launcher/shell/shell.h"

#include <SDL.h>

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The text is cut to size - 1 characters and terminated, so an over-long literal loses its tail
// silently instead of running past the field.
void put(char *out, size_t size, const char *text) { std::snprintf(out, size, "%s", text); }
// The field has to be a real char array: on a pointer, sizeof would give the pointer's size and
// cut the text to a few characters.
#define PUT(field, text) put(field, sizeof field, text)

// Builds a feature with everything but the named values zeroed, so it starts unrestricted, without
// options, status or links; a test sets those fields on the result when it needs them.
ModFeatureInfo feature(const char *package, const char *id, const char *name, bool enabled = false,
                       const char *group = "")
{
    ModFeatureInfo f{};
    PUT(f.package_id, package);
    PUT(f.feature_id, id);
    PUT(f.feature_name, name);
    PUT(f.group, group);
    f.enabled = enabled ? 1 : 0;
    return f;
}

// A provider that keeps features, resources and packages in memory and refuses on demand.
struct ModsStub {
    // The position in this vector is the provider index, which is also the number the page keeps
    // as its selected feature. The callbacks read the vector live, so a test can edit it between
    // two calls.
    std::vector<ModFeatureInfo> features;
    std::vector<ModResourceInfo> resources; // all of the first feature
    // Handed out by last_error whether or not a call failed; the stub does not clear it after a
    // success. Tests empty it to get the page's generic failure text.
    std::string error = "stub refused";
    std::string refuse_feature;             // set_feature_enabled refuses this feature id
    // Makes info() fail for one index that is in range, as if the entry had become unreadable; -1
    // refuses nothing extra.
    int refuse_info_index = -1;
    // Records switches and file selections in call order, refused ones included, so a test can
    // check the sequence as well as the final state.
    std::vector<std::string> calls;
    // The last path given to install(), stored even when the install is refused; empty means that
    // the provider was not asked.
    std::string installed;
    bool install_ok = true;
    std::vector<ModPackageInfo> packages;
    std::vector<ModOptionInfo> options; // all of every feature
    int set_option_calls = 0;
    int choice_calls = 0;

    static ModsStub *self(void *c) { return static_cast<ModsStub *>(c); }
    // The pointer leads into the stub's own string and holds only until a test assigns or clears
    // error.
    static const char *last_error(void *c) { return self(c)->error.c_str(); }
    static int32_t count(void *c) { return int32_t(self(c)->features.size()); }
    static int32_t info(void *c, int32_t i, ModFeatureInfo *out)
    {
        ModsStub *s = self(c);
        // Negative and too large indexes fail like the refused one, and out is left untouched in
        // these cases.
        if (i < 0 || i >= int32_t(s->features.size()) || i == s->refuse_info_index)
            return 0;
        *out = s->features[size_t(i)];
        return 1;
    }
    static int32_t set_enabled(void *c, const char *package, const char *id, int32_t on)
    {
        ModsStub *s = self(c);
        // Recorded before the refusal check, which is why a refused "off a/stuck" still shows up
        // in the expected calls.
        s->calls.push_back(std::string(on ? "on " : "off ") + package + "/" + id);
        // The match is on the feature id alone, whatever the package, and it refuses switching on
        // as well as off.
        if (s->refuse_feature == id)
            return 0;
        // Both ids must match, since two packages may use the same feature id. A pair that matches
        // nothing still counts as success.
        for (ModFeatureInfo &f : s->features)
            if (std::strcmp(f.package_id, package) == 0 && std::strcmp(f.feature_id, id) == 0)
                f.enabled = on ? 1 : 0;
        return 1;
    }
    // The package and feature arguments are ignored here and in resource_info, so whichever
    // feature is asked about reports the same files.
    static int32_t resource_count(void *c, const char *, const char *) { return int32_t(self(c)->resources.size()); }
    static int32_t resource_info(void *c, const char *, const char *, int32_t i, ModResourceInfo *out)
    {
        ModsStub *s = self(c);
        if (i < 0 || i >= int32_t(s->resources.size()))
            return 0;
        *out = s->resources[size_t(i)];
        return 1;
    }
    // Stands in for checking a picked file: a path containing "bad" is refused, another one is
    // stored in the resource with that id. The stored path is what makes a required file count as
    // present the next time resources are read.
    static int32_t select_resource(void *c, const char *, const char *, const char *id, const char *path)
    {
        ModsStub *s = self(c);
        // Written before the path is judged, so a refused file is recorded too.
        s->calls.push_back(std::string("select ") + id + " " + path);
        if (std::string(path).find("bad") != std::string::npos)
            return 0;
        for (ModResourceInfo &r : s->resources)
            if (std::strcmp(r.id, id) == 0)
                PUT(r.path, path);
        return 1;
    }
    // Keeps the path and answers with install_ok; no file is opened, so the paths in the tests
    // need not exist.
    static int32_t install(void *c, const char *path)
    {
        self(c)->installed = path;
        return self(c)->install_ok ? 1 : 0;
    }

    static int32_t package_count(void *c) { return int32_t(self(c)->packages.size()); }
    static int32_t package_info(void *c, int32_t i, ModPackageInfo *out)
    {
        ModsStub *s = self(c);
        if (i < 0 || i >= int32_t(s->packages.size()))
            return 0;
        *out = s->packages[size_t(i)];
        return 1;
    }

    static int32_t option_info(void *c, const char *, const char *, int32_t i, ModOptionInfo *out)
    {
        ModsStub *s = self(c);
        if (i < 0 || i >= int32_t(s->options.size()))
            return 0;
        *out = s->options[size_t(i)];
        return 1;
    }
    // Offers the same two choices for whichever option is asked about, "soft" at 0 and "sharp" at
    // 1, in line with the choice_count of 2 that option() sets. The counter rises even for an
    // index out of range.
    static int32_t option_choice(void *c, const char *, const char *, const char *, int32_t i, ModChoiceInfo *out)
    {
        ++self(c)->choice_calls;
        if (i < 0 || i > 1)
            return 0;
        PUT(out->value, i ? "sharp" : "soft");
        PUT(out->label, i ? "Sharp" : "Soft");
        return 1;
    }
    // Counts the write and drops the value. That is enough for a test whose point is that drawing
    // causes no write at all.
    static int32_t set_option(void *c, const char *, const char *, const char *, const char *)
    {
        ++self(c)->set_option_calls;
        return 1;
    }
    // Reports one diagnostic for every feature, so the details have a missing dependency to draw
    // without further setup.
    static int32_t diagnostic_count(void *, const char *, const char *) { return 1; }
    static int32_t diagnostic_info(void *, const char *, const char *, int32_t i, ModDiagnosticInfo *out)
    {
        // The fields are filled before the index is judged; the return value alone tells whether
        // the entry exists, and it does for index 0.
        out->kind = 2;
        PUT(out->key, "dependency");
        PUT(out->message, "Required mod is missing");
        PUT(out->other_package, "ghost");
        PUT(out->other_feature, "x");
        return i == 0;
    }

    QuarnModProvider table()
    {
        // Entries not assigned below stay null. The table carries a pointer to this stub as its
        // context, so the stub must outlive the table and must not be moved or copied in its
        // place.
        QuarnModProvider t{};
        t.context = this;
        t.last_error = last_error;
        t.feature_count = count;
        t.feature_info = info;
        t.set_feature_enabled = set_enabled;
        t.resource_count = resource_count;
        t.resource_info = resource_info;
        t.select_resource = select_resource;
        t.install_archive = install;
        t.archive_extension = ".zevovu";
        t.package_count = package_count;
        t.package_info = package_info;
        t.option_info = option_info;
        t.option_choice = option_choice;
        t.set_option = set_option;
        t.diagnostic_count = diagnostic_count;
        t.diagnostic_info = diagnostic_info;
        return t;
    }

    // A snapshot of the switches in provider order, for comparing the state before and after an
    // operation in one check.
    std::vector<int> enabled() const
    {
        std::vector<int> out;
        for (const ModFeatureInfo &f : features)
            out.push_back(int(f.enabled));
        return out;
    }
};

// Joins the in-memory provider to the model harness. The table is a member because the host
// configuration keeps its address: a test can change an entry after start() and the model sees it
// on its next call.
class ModsPage : public qui_test::ModelTest {
protected:
    ModsStub stub;
    QuarnModProvider table{};

    QuiModel *start()
    {
        // The table is filled and hooked into the configuration before init(), so the model is
        // built with the provider in place.
        table = stub.table();
        host.config.mods = &table;
        return init();
    }
    void TearDown() override
    {
        // Ends a file request that a test left open, as a cancelled one, while the model still
        // exists. The browser is global, so a request left behind would carry over into the next
        // test.
        qui_browser_finish(nullptr);
        ModelTest::TearDown();
    }
};

// Search is a case-insensitive substring test over separate fields. A null or empty search matches
// everything, while "sprites ana" fails because a match may not run from the end of the name into
// the author.
TEST(ModsSearch, FeatureAndPackageMatching)
{
    ModFeatureInfo f = feature("hd.pack", "crisp", "Crisp Sprites", false, "Looks");
    PUT(f.package_author, "Ana Brel");
    PUT(f.description, "Sharper edges");
    PUT(f.package_name, "HD Pack");
    PUT(f.status, "Needs attention");
    f.experimental = 1;
    struct Case {
        const char *search;
        bool match;
    } cases[] = {
        {nullptr, true},       {"", true},           {"crisp sprites", true}, {"CRISP", true},
        {"looks", true},       {"ana brel", true},   {"EDGES", true},         {"hd pack", true},
        {"hd.pack", true},     {"attention", true},  {"experimental", true},  {"developer", false},
        {"sprites ana", false}, {"zz", false},
    };
    // The fallback text matters: streaming a null char pointer into the failure message would be
    // undefined behaviour.
    for (const Case &c : cases)
        EXPECT_EQ(qui_mods_feature_matches(c.search, &f), c.match) << (c.search ? c.search : "(null)");
    // The experimental field is a level rather than a flag: at 1 the feature is found by
    // "experimental" and not by "developer", at 2 "developer" finds it.
    f.experimental = 2;
    EXPECT_TRUE(qui_mods_feature_matches("developer", &f));

    // Packages are matched on id, name, author and description. The license is filled in to show
    // that it is not searched, so "mit" finds nothing.
    ModPackageInfo p{};
    PUT(p.id, "hd.pack");
    PUT(p.name, "HD Pack");
    PUT(p.author, "Ana");
    PUT(p.description, "Textures");
    PUT(p.license, "MIT");
    for (const Case &c : std::initializer_list<Case>{{"", true}, {"hd pack", true}, {"HD.PACK", true},
                                                      {"ana", true}, {"textures", true}, {"mit", false}})
        EXPECT_EQ(qui_mods_package_matches(c.search, &p), c.match) << c.search;
}

TEST(ModsList, RowsSortWithAdvancedAndDebugServerLast)
{
    // The input breaks every rule at once: "Aaa" would lead its group by name but is the debug
    // server, "Advanced" would precede "Looks" by letter, and the two Glow rows arrive with q
    // before p.
    const ModFeatureInfo in[] = {
        feature("p", "tune", "Tune", false, "Advanced"), feature("p", "debug-server", "Aaa", false, "Looks"),
        feature("p", "zoom", "Zoom", false, "Looks"),    feature("q", "glow", "Glow", false, "Looks"),
        feature("p", "glow", "Glow", false, "Looks"),    feature("p", "plain", "Plain"),
        feature("p", "deep", "Deep", false, "Advanced"),
    };
    std::vector<QuiModRow> rows;
    // Each row takes its provider index along, because sorting breaks the link between a row's
    // position and the feature it stands for.
    for (size_t i = 0; i < std::size(in); ++i)
        rows.push_back(QuiModRow{int32_t(i), in[i]});
    std::sort(rows.begin(), rows.end(), qui_mod_row_less);
    std::vector<std::string> order;
    for (const QuiModRow &r : rows)
        order.push_back(std::string(r.feature.package_id) + "/" + r.feature.feature_id);
    // The unnamed group comes first and Advanced last. Inside a group the name decides, then the
    // package id, so p/glow precedes q/glow; debug-server closes its own group, not the whole
    // list.
    EXPECT_EQ(order, (std::vector<std::string>{"p/plain", "p/glow", "q/glow", "p/zoom", "p/debug-server", "p/deep",
                                               "p/tune"}));
}

TEST(ModsList, VisibilityOfFlaggedAndBuiltInFeatures)
{
    ModsStub stub;
    stub.features = {feature("a", "plain", "Plain"), feature("a", "flag-off", "Off"), feature("a", "flag-on", "On", true),
                     feature("psx.runtime.settings", "s", "S", true)};
    // Being restricted hides a feature only while it is off: "flag-off" disappears, while
    // "flag-on" stays listed so that the user can still switch it off.
    stub.features[1].restricted = 1;
    stub.features[2].restricted = 1;
    QuarnModProvider t = stub.table();
    // The last entry is enabled and not restricted, yet hidden, because its package is one of the
    // built-in ones.
    const bool shown[] = {true, false, true, false};
    for (size_t i = 0; i < stub.features.size(); ++i)
        EXPECT_EQ(qui_mods_feature_visible(&t, &stub.features[i]), shown[i]) << i;
    EXPECT_FALSE(qui_mods_feature_visible(&t, nullptr));
    EXPECT_EQ(qui_mods_visible_count(&t), 2);
    EXPECT_TRUE(qui_mods_package_visible(&t, "a"));
    // Suppression is a separate question from visibility: without hide_flagged_features a
    // restricted feature that is on is not suppressed.
    EXPECT_FALSE(qui_mods_feature_suppressed(&t, &stub.features[2]));

    // With this set, being enabled no longer saves a restricted feature, so the count falls from 2
    // to 1 and just "plain" is left.
    t.hide_flagged_features = 1;
    EXPECT_FALSE(qui_mods_feature_visible(&t, &stub.features[2]));
    EXPECT_TRUE(qui_mods_feature_suppressed(&t, &stub.features[2]));
    EXPECT_EQ(qui_mods_visible_count(&t), 1);
    stub.features[0].restricted = 1;
    EXPECT_FALSE(qui_mods_package_visible(&t, "a")); // every feature flagged
    // A package without features is not the same as one whose features are all hidden: it stays
    // visible, or it could not be seen in the packages view.
    EXPECT_TRUE(qui_mods_package_visible(&t, "nothing-here"));

    EXPECT_STREQ(qui_mods_builtin_package_group("psx.enhancement.pgxp"), "Display");
    EXPECT_STREQ(qui_mods_builtin_package_group("psx.feature.rewind"), "General");
    EXPECT_STREQ(qui_mods_builtin_package_group("psx.runtime.settings"), "Runtime");
    // Null means "not built in", and a null id gets the same answer, so callers can test the
    // result without checking the id first.
    EXPECT_EQ(qui_mods_builtin_package_group("vorthune.hd"), nullptr);
    EXPECT_EQ(qui_mods_builtin_package_group(nullptr), nullptr);
}

TEST_F(ModsPage, DisableAllSwitchesOffWhatTheUserMaySee)
{
    // One feature for each reason to be skipped: Rewind is built in, Two is already off and Hidden
    // is restricted. One and Three are the two that should be switched.
    stub.features = {feature("a", "one", "One", true), feature("psx.feature.rewind", "rw", "Rewind", true),
                     feature("a", "two", "Two", false), feature("b", "hidden", "Hidden", true),
                     feature("b", "three", "Three", true)};
    stub.features[3].restricted = 1;
    QuiModel *m = start();
    // Set after start(), which works because the model reads the fixture's table through its
    // address. Without it the enabled "hidden" feature would be visible and would be switched off
    // too.
    table.hide_flagged_features = 1;
    EXPECT_TRUE(qui_mods_disable_all(m));
    EXPECT_EQ(stub.calls, (std::vector<std::string>{"off a/one", "off b/three"}));
    // Rewind and Hidden keep their 1: the command leaves alone what the user cannot see, even
    // though its message speaks of all features.
    EXPECT_EQ(stub.enabled(), (std::vector<int>{0, 1, 0, 1, 0}));
    EXPECT_STREQ(m->status_line, "All mod features disabled. Changes apply on PLAY.");
}

TEST_F(ModsPage, DisableAllRefusedHalfWayPutsEverythingBack)
{
    stub.features = {feature("a", "one", "One", true), feature("a", "two", "Two", true), feature("a", "off", "Off"),
                     feature("a", "stuck", "Stuck", true), feature("a", "last", "Last", true)};
    stub.refuse_feature = "stuck";
    stub.error = "stuck is pinned while the game runs";
    QuiModel *m = start();
    // Taken before the call, as the rollback must restore this exact mix, including the feature
    // that was off from the start.
    const std::vector<int> before = stub.enabled();
    EXPECT_FALSE(qui_mods_disable_all(m));
    EXPECT_EQ(stub.enabled(), before);
    // The two that went off are restored in reverse order. "off" gets no call in either direction,
    // "stuck" needs no undo because its switch was refused, and "last" is not reached.
    EXPECT_EQ(stub.calls, (std::vector<std::string>{"off a/one", "off a/two", "off a/stuck", "on a/two", "on a/one"}));
    EXPECT_STREQ(m->status_line, "stuck is pinned while the game runs");

    // Without an error text of its own the refusal reads as the generic failure.
    stub.error.clear();
    EXPECT_FALSE(qui_mods_disable_all(m));
    EXPECT_STREQ(m->status_line, "The mod operation failed.");
    EXPECT_EQ(stub.enabled(), before);

    // A feature that cannot be read stops it before anything changes.
    stub.calls.clear();
    stub.error = "catalog changed";
    // Index 4 is the last feature, so a loop that read and switched one at a time would already
    // have changed One and Two. The empty call list shows that the whole list is read first.
    stub.refuse_info_index = 4;
    EXPECT_FALSE(qui_mods_disable_all(m));
    EXPECT_TRUE(stub.calls.empty());
    EXPECT_STREQ(m->status_line, "catalog changed");
}

// The path stays empty, which is what marks the file as not yet selected.
ModResourceInfo resource(const char *id, const char *label, bool required, const char *kind = "")
{
    ModResourceInfo r{};
    PUT(r.id, id);
    PUT(r.label, label);
    PUT(r.filter, "*.nes");
    PUT(r.kind, kind);
    r.required = required ? 1 : 0;
    return r;
}

TEST_F(ModsPage, SwitchingOnAsksForEachMissingRequiredFileInTurn)
{
    stub.features = {feature("a", "two-disks", "Two Disks")};
    // Just the two disks should cause a prompt: the managed resource is required and has no path
    // but is passed over because of its kind, and the optional one is not required.
    stub.resources = {resource("managed", "Managed", true, "managed"), resource("opt", "Optional", false),
                      resource("disk1", "Disk One", true), resource("disk2", "Disk Two", true)};
    QuiModel *m = start();
    // The feature goes on first and the prompts follow, so cancelling a prompt leaves it enabled
    // with a file still to select.
    qui_mods_set_feature(m, &stub.features[0], true);
    EXPECT_EQ(stub.features[0].enabled, 1u);
    ASSERT_TRUE(qui_browser.open);
    EXPECT_STREQ(qui_browser.title, "Disk One");
    // Finishing the request runs its completion at once: the path goes to select_resource, the
    // status reports Disk One, and the next resource without a path opens a new request, all
    // before this call returns.
    qui_browser_finish("/roms/disk1.nes");
    EXPECT_STREQ(m->status_line, "Disk One verified. Changes apply on PLAY.");
    ASSERT_TRUE(qui_browser.open);
    EXPECT_STREQ(qui_browser.title, "Disk Two");
    // A null path means cancelled. It ends the chain, and the message tells the user where to
    // select the file later.
    qui_browser_finish(nullptr);
    EXPECT_FALSE(qui_browser.open);
    EXPECT_STREQ(m->status_line, "Disk Two not selected. Select it under Files before PLAY.");
    EXPECT_EQ(stub.features[0].enabled, 1u); // stays on

    // A refused file keeps the provider's reason and asks no further.
    stub.resources[2].path[0] = '\0';
    qui_mods_set_feature(m, &stub.features[0], true);
    ASSERT_TRUE(qui_browser.open);
    qui_browser_finish("/roms/bad.nes");
    EXPECT_STREQ(m->status_line, "stub refused");
    EXPECT_FALSE(qui_browser.open);
}

TEST_F(ModsPage, RefusedSwitchesReportTheProvidersReason)
{
    stub.features = {feature("a", "one", "One"), feature("a", "flagged", "Flagged")};
    stub.features[1].restricted = 1;
    stub.refuse_feature = "one";
    stub.error = "needs a newer game build";
    QuiModel *m = start();
    qui_mods_set_feature(m, &stub.features[0], true);
    EXPECT_STREQ(m->status_line, "needs a newer game build");
    EXPECT_FALSE(qui_browser.open);
    // A feature the user cannot see is never switched.
    stub.calls.clear();
    // Restricted and off means not visible, so the request ends before it reaches the provider.
    qui_mods_set_feature(m, &stub.features[1], true);
    EXPECT_TRUE(stub.calls.empty());
    // Nothing changes while a job runs.
    m->job_running = true;
    // Lifting the restriction leaves the running job as the one reason for the switch to be
    // ignored.
    stub.features[1].restricted = 0;
    qui_mods_set_feature(m, &stub.features[1], true);
    EXPECT_TRUE(stub.calls.empty());
}

// A message names a feature as PACKAGE/FEATURE standing alone; the earliest named wins.
TEST_F(ModsPage, TheFeatureAMessageNamesIsFoundByItsWholeName)
{
    // The names overlap on purpose: "demo" begins "demo-rival", and "sepia" exists in both
    // packages, so a search for the feature id or a bare prefix would pick the wrong entry.
    stub.features = {feature("demo", "palette", "Palette"), feature("demo-rival", "sepia", "Sepia"),
                     feature("demo", "sepia", "Sepia too")};
    QuiModel *m = start();
    const QuarnModProvider *p = m->mods;
    struct {
        std::string text;
        int index;
    } cases[] = {
        {"Refused. (demo-rival/sepia: why. With demo/palette.)", 1},
        {"With demo/palette.", 0},
        {"demo/sepia: why", 2},
        {"xdemo/palette and demo/palettes", -1}, // only inside longer names
        {"demo/palette/more", -1},
        {"nothing named", -1},
        {"", -1},
    };
    // In the first case palette has the lower index but demo-rival/sepia stands earlier in the
    // text, so the answer is 1. A result of -1 means that no feature is named.
    for (const auto &c : cases)
        EXPECT_EQ(qui_mods_named_feature(p, c.text.c_str()), c.index) << c.text;
}

TEST_F(ModsPage, InstallCompletionReportsTheResult)
{
    QuiModel *m = start();
    // A null path is a cancelled file dialog: the provider must not be called, hence the empty
    // installed path.
    qui_mods_install_picked(m, &table, nullptr);
    EXPECT_TRUE(stub.installed.empty());
    qui_mods_install_picked(m, &table, "/tmp/pack.zevovu");
    EXPECT_EQ(stub.installed, "/tmp/pack.zevovu");
    EXPECT_STREQ(m->status_line, "Package installed. Changes apply when you press PLAY.");
    stub.install_ok = false;
    stub.error = "pack 1.0 is already installed";
    qui_mods_install_picked(m, &table, "/tmp/pack.zevovu");
    EXPECT_STREQ(m->status_line, "pack 1.0 is already installed");
    // An empty provider error falls back to the same generic text that "Disable all" uses.
    stub.error.clear();
    qui_mods_install_picked(m, &table, "/tmp/pack.zevovu");
    EXPECT_STREQ(m->status_line, "The mod operation failed.");
}

TEST(ModOptions, IntegerValuesClampAndSnapToTheGrid)
{
    ModOptionInfo o{};
    // The valid values are min plus whole steps: 10, 14, 18 up to 50. Snapping goes down, not to
    // the nearest: 17 is 7 above min, 7 / 4 gives 1 step, so 14, although 18 is closer. 49 gives 9
    // steps and 46.
    o.min = 10;
    o.max = 50;
    o.step = 4;
    const int64_t cases[][2] = {{17, 14}, {1000, 50}, {49, 46}, {10, 10}, {-5, 10}, {50, 50}};
    for (const auto &c : cases)
        EXPECT_EQ(qui_mod_integer_snap(&o, c[0]), c[1]) << c[0];
    // Stored text goes through the same grid: "22" is 10 + 3 * 4 and stays, "99" is clamped to 50.
    // A number too long for 64 bits is treated as unreadable and shows 10, not the upper limit.
    const struct {
        const char *text;
        int64_t shown;
    } values[] = {{"22", 22}, {"12abc", 10}, {"", 10}, {"99", 50}, {"-3", 10}, {"99999999999999999999", 10}};
    for (const auto &v : values) {
        PUT(o.value, v.text);
        EXPECT_EQ(qui_mod_integer_current(&o), v.shown) << v.text;
    }
    // The span from min to max is 2^64 - 1, which does not fit in int64_t, so the offset has to be
    // computed unsigned. The span is odd and the step 2, so the highest grid value lies one below
    // the maximum.
    ModOptionInfo wide{};
    wide.min = INT64_MIN;
    wide.max = INT64_MAX;
    wide.step = 2;
    EXPECT_EQ(qui_mod_integer_snap(&wide, INT64_MAX), INT64_MAX - 1); // no overflow across the whole range
}

TEST(ModOptions, BindingTextsAndNames)
{
    // A binding has three slots, stored as one comma-separated text. Trailing empty slots are
    // dropped, but one in the middle stays as "none", or mouse:2 would slide from the third slot
    // into the second.
    const std::string key_only[3] = {"key:4", "none", "none"};
    const std::string gap[3] = {"key:4", "none", "mouse:2"};
    const std::string none[3] = {"none", "none", "none"};
    EXPECT_EQ(qui_mod_binding_join(key_only), "key:4");
    EXPECT_EQ(qui_mod_binding_join(gap), "key:4,none,mouse:2");
    EXPECT_EQ(qui_mod_binding_join(none), "none");
    EXPECT_STREQ(qui_binding_display_name("none"), "Add...");
    EXPECT_STREQ(qui_binding_display_name(""), "Add...");
    EXPECT_STREQ(qui_binding_display_name("wheel:down"), "Wheel down");
    // The numbers are SDL's own: mouse button 5 is X2 and key 4 is the scancode of A. Codes
    // without a name, such as mouse:6 or key:600, are shown as stored, so the user still sees that
    // something is bound.
    EXPECT_STREQ(qui_binding_display_name("mouse:5"), "Mouse X2");
    EXPECT_STREQ(qui_binding_display_name("mouse:6"), "mouse:6");
    EXPECT_STREQ(qui_binding_display_name("key:4"), "A");
    EXPECT_STREQ(qui_binding_display_name("key:600"), "key:600");
}

TEST(ModFiles, FileTypeLists)
{
    // Patterns that differ only in case are listed once, and "*.*" becomes a remark instead of a
    // type. A plain filename such as hires.txt is kept whole, and empty entries between commas are
    // skipped.
    EXPECT_EQ(qui_mods_file_types("*.nes,*.NES,*.*"), ".nes (other filenames also shown)");
    EXPECT_EQ(qui_mods_file_types("*.zip,hires.txt"), ".zip, hires.txt");
    EXPECT_EQ(qui_mods_file_types(""), "Any file");
    EXPECT_EQ(qui_mods_file_types("*.z64,,*.v64"), ".z64, .v64");
}

TEST(ModFiles, FileUrlsOfLocalDriveAndNetworkPaths)
{
    // Dots are resolved in the text alone, without looking at the disk. A drive path gains a third
    // slash before its letter, while a network path puts the server in the host position.
    // Non-ASCII text is escaped byte by byte, so the two UTF-8 bytes of the accented letter give
    // %C3%A9.
    const struct {
        const char *path, *url;
    } cases[] = {
        {"/home/ana/My Mods/pack", "file:///home/ana/My%20Mods/pack"},
        {"/a/./b/../c", "file:///a/c"},
        {"C:\\Games\\My Pack", "file:///C:/Games/My%20Pack"},
        {"\\\\server\\share\\mods", "file://server/share/mods"},
        {"//server/share", "file://server/share"},
        {"/caf\xC3\xA9", "file:///caf%C3%A9"},
        {"", "file:///"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(qui_path_to_file_url(c.path), c.url) << c.path;

    TestScratch scratch("mods_url_");
    std::string url, error;
    EXPECT_FALSE(qui_folder_url("", &url, &error));
    EXPECT_EQ(error, "No folder selected.");
    const std::string gone = scratch.path("deleted");
    EXPECT_FALSE(qui_folder_url(gone.c_str(), &url, &error));
    EXPECT_EQ(error, "The selected folder does not exist.");
    // The space in the name makes the final check meaningful: the returned URL has to be escaped,
    // not just the path with a prefix.
    std::filesystem::create_directories(scratch.path("real dir"));
    std::filesystem::create_directory_symlink(scratch.path("real dir"), scratch.path("link"));
    EXPECT_FALSE(qui_folder_url(scratch.path("link").c_str(), &url, &error)); // a link is not followed
    ASSERT_TRUE(qui_folder_url(scratch.path("real dir").c_str(), &url, &error)) << error;
    EXPECT_EQ(url, qui_path_to_file_url(scratch.path("real dir").c_str()));
    EXPECT_NE(url.find("real%20dir"), std::string::npos);
}

TEST(ModLinks, OnlyWebAddressesOpen)
{
    const struct {
        const char *url;
        bool open;
    } cases[] = {
        {"https://example.org/mod", true}, {"HTTP://example.org", true},  {"http://", false},
        {"file:///etc/passwd", false},     {"javascript:alert(1)", false}, {"ftp://example.org", false},
        {"https:///nohost", false},        {"", false},                    {nullptr, false},
        {"C:\\Windows\\calc.exe", false},  {" https://example.org", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(qui_mods_url_openable(c.url), c.open) << (c.url ? c.url : "(null)");
}

// The page drawn in frames of an ImGui context without a window.
class ModsPageFrames : public ModsPage {
protected:
    void SetUp() override
    {
        qui_test::imgui_headless_begin(1000, 700, &theme);
    }
    void TearDown() override
    {
        // The global theme pointer is cleared because the theme belongs to this fixture and is
        // destroyed with it. The ImGui context goes before the base class tears down the model.
        qui_active_theme = nullptr;
        ImGui::DestroyContext();
        ModsPage::TearDown();
    }
    // Runs one complete pass of the page. EndFrame() closes the frame without building draw data,
    // so no renderer is needed; changes the page makes to the model can be checked right after the
    // call.
    void frame(QuiModel *m)
    {
        ImGui::NewFrame();
        ImGui::SetNextWindowSize(ImVec2(1000, 700));
        ImGui::Begin("##launcher");
        qui_page_mods(m, &theme);
        ImGui::End();
        ImGui::EndFrame();
    }
    QuiTheme theme{};
};

TEST_F(ModsPageFrames, TheSelectionStaysOnAListedFeature)
{
    // Sorted for display, the unnamed group comes first with Inputs (4) and Two (2), then Looks
    // with One (1). The built-in Settings (0) is not listed, nor is Overlay (3) while Inputs is
    // there.
    stub.features = {feature("psx.runtime.settings", "s", "Settings", true), feature("a", "one", "One", false, "Looks"),
                     feature("a", "two", "Two"), feature("a", "osd", "Overlay"), feature("a", "inputs", "Inputs")};
    QuiModel *m = start();
    EXPECT_EQ(m->mods_view, 0);
    m->mods_selected_feature = 0; // never listed
    frame(m);
    EXPECT_EQ(m->mods_selected_feature, 4); // the first row: "Inputs" of the unnamed group
    m->mods_selected_feature = 3;           // an overlay beside "inputs" is switched from there
    frame(m);
    EXPECT_EQ(m->mods_selected_feature, 4);
    // An index past the end, as after features have been removed, is replaced in the same way as
    // one that is not listed.
    m->mods_selected_feature = 99;
    frame(m);
    EXPECT_EQ(m->mods_selected_feature, 4);
    m->mods_selected_feature = 1;
    frame(m);
    EXPECT_EQ(m->mods_selected_feature, 1);
    // A search that lists nothing keeps a visible selection, and otherwise falls back
    // to the first visible feature.
    std::snprintf(m->mods_search, sizeof m->mods_search, "%s", "nothing like it");
    frame(m);
    EXPECT_EQ(m->mods_selected_feature, 1);
    // Falling back gives 1 here and not 4 as before: with no rows to take the first of, the choice
    // follows provider order, where One is the first visible feature.
    m->mods_selected_feature = 0;
    frame(m);
    EXPECT_EQ(m->mods_selected_feature, 1);
    // With no features left the index returns to 0, which then points at nothing, so code using it
    // still has to check the count.
    stub.features.clear();
    frame(m);
    EXPECT_EQ(m->mods_selected_feature, 0);
}

// A message names what is wrong now: a refusal goes with the next change that works,
// and PLAY's refusal over the plan selects its first feature and goes once no feature
// needs attention any more.
TEST_F(ModsPageFrames, MessagesGoWhenTheirCauseGoes)
{
    // Three features with separate roles: "one" refuses to switch, "big" is the cause of the PLAY
    // refusal, and "zz" provides an unrelated change that works.
    stub.features = {feature("a", "one", "One"), feature("b", "big", "Big ball", true), feature("c", "zz", "Zz")};
    stub.refuse_feature = "one";
    stub.error = "archive has no root manifest.toml";
    QuiModel *m = start();
    qui_mods_set_feature(m, &stub.features[0], true);
    EXPECT_STREQ(m->status_line, "archive has no root manifest.toml");
    frame(m);
    EXPECT_STREQ(m->status_line, "archive has no root manifest.toml"); // drawing keeps it
    qui_mods_set_feature(m, &stub.features[2], true);                  // an unrelated click that works
    EXPECT_STREQ(m->status_line, "");

    // PLAY refused over Big ball, which needs attention: it is selected, and the reason
    // stays while Big ball is on.
    stub.features[1].needs_attention = 1;
    std::snprintf(m->status_line, sizeof m->status_line, "%s",
                  "Turn off the highlighted mod features this ROM does not support before Play.");
    qui_mods_play_refused(m);
    EXPECT_EQ(m->mods_selected_feature, 1);
    frame(m);
    EXPECT_STRNE(m->status_line, "");
    // The model is not told about this change. The next frame has to notice by itself that no
    // feature needs attention any more and clear the line.
    stub.features[1].needs_attention = 0; // Big ball switched off elsewhere
    stub.features[1].enabled = 0;
    frame(m);
    EXPECT_STREQ(m->status_line, "");

    // A PLAY refusal that names no feature (another ROM, a state file) stays until the
    // next action.
    std::snprintf(m->status_line, sizeof m->status_line, "%s", "cannot publish mod state");
    // No feature needs attention at this point, so the message must not be tied to that condition,
    // or the next frame would wipe it before the user could read it.
    qui_mods_play_refused(m);
    frame(m);
    EXPECT_STREQ(m->status_line, "cannot publish mod state");
}

TEST_F(ModsPageFrames, TheViewFollowsTheProviderAndTheConsole)
{
    stub.features = {feature("a", "one", "One")};
    // The new entries are zeroed; the built-in package is put first so that the default selection
    // of 0 would be wrong and has to move to 1.
    stub.packages.resize(2);
    put(stub.packages[0].id, sizeof stub.packages[0].id, "psx.feature.rewind");
    put(stub.packages[1].id, sizeof stub.packages[1].id, "alpha");
    QuiModel *m = start();
    m->mods_view = 1;
    frame(m);
    EXPECT_EQ(m->mods_view, 1);
    EXPECT_EQ(m->mods_selected_package, 1); // the built-in package is never shown
    // Without per-feature switching only the packages view remains.
    table.set_feature_enabled = nullptr;
    m->mods_view = 0;
    frame(m);
    EXPECT_EQ(m->mods_view, 1);
    // The "ps2" console always shows Features.
    table = stub.table();
    // A copy with another key, leaving the shared descriptor untouched. It lives on this test's
    // stack, so the model's pointer is put back at the end, before the teardown could follow it to
    // a dead object.
    QuiConsoleDescriptor ps2 = *m->console;
    ps2.key = "ps2";
    const QuiConsoleDescriptor *nes = m->console;
    m->console = &ps2;
    frame(m);
    EXPECT_EQ(m->mods_view, 0);
    m->console = nes;
}

// The id doubles as the label. The range of 0 to 10 in steps of 2 and the two choices are set for
// every type, so one helper serves them all.
ModOptionInfo option(const char *id, uint32_t type, const char *value, const char *group = "")
{
    ModOptionInfo o{};
    PUT(o.id, id);
    PUT(o.label, id);
    PUT(o.value, value);
    PUT(o.group, group);
    o.type = type;
    o.min = 0;
    o.max = 10;
    o.step = 2;
    o.choice_count = 2;
    return o;
}

TEST_F(ModsPageFrames, DrawingTheDetailsNeverWritesAnOption)
{
    stub.features = {feature("a", "full", "Full", true, "Looks")};
    ModFeatureInfo &f = stub.features[0];
    // The page learns the number of options from the feature, so this must equal the size of
    // stub.options below.
    f.option_count = 6;
    f.needs_attention = 1;
    f.camera_controls = 1;
    f.experimental = 1;
    PUT(f.status, "Needs attention");
    PUT(f.package_author, "Ana and Bo");
    // An address that qui_mods_url_openable refuses, as is the second author link, so the details
    // are drawn with both kinds of link.
    PUT(f.source_url, "file:///etc/passwd");
    f.author_link_count = 2;
    PUT(f.author_links[0].name, "Bo");
    PUT(f.author_links[0].url, "https://example.org/bo");
    PUT(f.author_links[1].name, "Ana");
    PUT(f.author_links[1].url, "javascript:alert(1)");
    // Several values are not in their normal form: "7" is off the 0, 2, 4 grid, "junk" is no
    // number and "True" is capitalised. Drawing may show a corrected value but must not store it,
    // which a write during layout would do.
    stub.options = {option("on", 0, "True"), option("look", 1, "sharp"), option("level", 2, "7", "Tuning"),
                    option("path", 3, "/x"), option("keys", 4, "key:4,none,mouse:1"), option("odd", 2, "junk")};
    stub.resources = {resource("disk", "Disk", true), resource("pack", "Pack", false, "file-or-directory")};
    PUT(stub.resources[1].path, "/packs/one");
    QuiModel *m = start();
    // More than one frame, because ImGui settles sizes from the previous frame and a widget may
    // react only once it has been laid out.
    for (int i = 0; i < 3; ++i)
        frame(m);
    EXPECT_EQ(stub.set_option_calls, 0);
    // Also proves that the options were really drawn; without it, the zero writes above would hold
    // for an empty page too.
    EXPECT_GT(stub.choice_calls, 0); // the preview shows the choice's label
    EXPECT_TRUE(stub.calls.empty());
    EXPECT_FALSE(qui_browser.open);
    EXPECT_STREQ(m->status_line, "");
}

// A binding option's slot arms the one capture with the option's own wheel flag: a wheel
// turn becomes a code only for an option that takes one, and the slot's tooltip says so.
TEST_F(ModsPageFrames, BindingSlotsTakeTheWheelOnlyWhereTheOptionAllowsIt)
{
    stub.features = {feature("a", "keys", "Keys", true)};
    QuiModel *m = start();
    for (bool wheel : {false, true}) {
        ModOptionInfo o{};
        PUT(o.id, "zoom");
        PUT(o.label, "Zoom");
        PUT(o.value, "none");
        PUT(o.default_value, "none");
        o.type = 4;
        o.wheel_input = wheel ? 1 : 0;
        // The capture is global, so the second pass would otherwise start with the widget and
        // result of the first.
        qui_option_capture = QuiOptionCapture{};
        // Draws the one option widget instead of the whole page, under the same window name; the
        // driver repeats this step whenever it needs another frame.
        auto step = [&] {
            imgui_driver::frame([&] {
                ImGui::SetNextWindowPos(ImVec2(0, 0));
                ImGui::SetNextWindowSize(ImVec2(1000, 700));
                ImGui::Begin("##launcher");
                qui_widget_mod_option(m, &stub.features[0], &o);
                ImGui::End();
            });
        };
        // ImGui creates the window during its first frame, so it can be looked up only after one
        // has run.
        step();
        ImGuiWindow *w = imgui_driver::window("##launcher");
        ASSERT_NE(w, nullptr);
        // The path has to repeat the IDs the widget pushes: option id, slot number, then the
        // button text. The text is "Add..." because the value is "none"; a bound slot would have
        // another label and so another ID.
        const ImGuiID slot = imgui_driver::id_path(w, {"zoom", 0, "Add..."});
        ImRect r;
        ASSERT_TRUE(imgui_driver::item_rect(step, w, slot, &r));
        // Resting the mouse on the slot brings up its tooltip. Hover depends on the layout of an
        // earlier frame, so two frames run before the text is read.
        ImGui::GetIO().MousePos = r.GetCenter();
        step();
        step();
        EXPECT_EQ(qui_test::drawn_has(qui_test::drawn_text(), "Wheel input is allowed."), wheel);
        EXPECT_TRUE(qui_test::drawn_has(qui_test::drawn_text(), "Click to rebind; right-click to clear."));

        ASSERT_TRUE(imgui_driver::click_id(step, w, slot));
        EXPECT_NE(qui_option_capture.widget_id, 0) << "the click arms the capture";
        EXPECT_EQ(qui_option_capture.slot, 0);
        EXPECT_EQ(qui_option_capture.wheel_allowed, wheel);
        // One notch up. The capture reports the event as handled in both passes, so the turn
        // cannot scroll the page behind it, but the result stays empty when the option does not
        // take the wheel.
        SDL_Event turn{};
        turn.type = SDL_MOUSEWHEEL;
        turn.wheel.y = 1;
        EXPECT_TRUE(qui_option_binding_capture(&turn)) << "the turn is the capture's either way";
        EXPECT_STREQ(qui_option_capture.result, wheel ? "wheel:up" : "");
    }
    // Leaves no armed capture behind for later tests in the same process.
    qui_option_capture = QuiOptionCapture{};
}

} // namespace
