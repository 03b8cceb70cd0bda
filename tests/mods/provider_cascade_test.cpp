// The words for what one feature switch changed besides itself: requirements switched
// on, dependants or a group partner switched off, the form for a change taken back,
// and a package's name where two features share a name.
#include "mods/provider_cascade.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// The structure holds fixed-size character arrays, and snprintf cuts a longer text to fit and
// still terminates it. Tests that compare names must therefore keep them short enough.
ModFeatureInfo feature(const char *package, const char *id, const char *name, bool enabled,
                       const char *package_name = "Pack")
{
    ModFeatureInfo f{};
    std::snprintf(f.package_id, sizeof f.package_id, "%s", package);
    std::snprintf(f.feature_id, sizeof f.feature_id, "%s", id);
    std::snprintf(f.feature_name, sizeof f.feature_name, "%s", name);
    std::snprintf(f.package_name, sizeof f.package_name, "%s", package_name);
    f.enabled = enabled ? 1 : 0;
    return f;
}

TEST(ProviderCascade, SwitchedFeaturesAreNamed)
{
    // Two packages have a feature called Monochrome, which is what makes the text add a package
    // name. Only p/mono and p/keep start on, so the others can only be switched on.
    const std::vector<ModFeatureInfo> before = {
        feature("p", "needs", "Needs logging", false), feature("p", "log", "Session logging", false),
        feature("p", "mono", "Monochrome", true),      feature("q", "mono", "Monochrome", false, "Other"),
        feature("p", "pal", "Palette", false),         feature("p", "keep", "Kept", true),
    };
    // Copies `before` and sets the listed features by package/feature id. An id that matches
    // nothing is ignored silently, so a typo shows up only as a wrong text.
    auto with = [&](std::initializer_list<std::pair<const char *, bool>> changes) {
        std::vector<ModFeatureInfo> after = before;
        for (auto &[id, on] : changes)
            for (ModFeatureInfo &f : after)
                if (std::string(f.package_id) + "/" + f.feature_id == id)
                    f.enabled = on ? 1 : 0;
        return after;
    };
    // `enabled` is the direction asked for, and `would` selects the wording for a change taken
    // back.
    const struct {
        const char *what;
        std::vector<ModFeatureInfo> after;
        const char *asked;
        bool enabled, would;
        const char *text;
    } cases[] = {
        {"nothing else", with({{"p/pal", true}}), "p/pal", true, false, ""},
        {"a requirement switched on", with({{"p/needs", true}, {"p/log", true}}), "p/needs", true, false,
         "Switching on Needs logging also switched on Session logging."},
        {"a dependant switched off", with({{"p/keep", false}, {"p/mono", false}}), "p/keep", false, false,
         "Switching off Kept also switched off Monochrome (Pack)."},
        {"a group partner, named with its package", with({{"p/pal", true}, {"p/mono", false}}), "p/pal", true, false,
         "Switching on Palette also switched off Monochrome (Pack)."},
        {"on and off together, taken back", with({{"p/needs", true}, {"p/log", true}, {"p/keep", false}}), "p/needs",
         true, true, "Switching on Needs logging would also switch on Session logging and switch off Kept."},
        {"three on", with({{"p/needs", true}, {"p/log", true}, {"p/pal", true}, {"q/mono", true}}), "p/needs", true,
         false, "Switching on Needs logging also switched on Session logging, Monochrome (Other) and Palette."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string asked = c.asked;
        const std::string package = asked.substr(0, asked.find('/')), id = asked.substr(asked.find('/') + 1);
        // The asked feature is left out of the result, and the rest keep the order of the list: in
        // "three on", Monochrome comes before Palette although the case names Palette first.
        const std::vector<ModFeatureInfo> switched =
            quarn_mods_switched_with(before, c.after, package.c_str(), id.c_str());
        // Taken from `after`; if no entry matched, it would stay zeroed and the sentence would
        // have no name.
        ModFeatureInfo f{};
        for (const ModFeatureInfo &a : c.after)
            if (package == a.package_id && id == a.feature_id)
                f = a;
        // The full list is passed as well because a shared name matters even when only one of the
        // two features was switched, as in "Monochrome (Pack)".
        EXPECT_EQ(quarn_mods_cascade_text(c.after, f, c.enabled, switched, c.would), c.text);
    }
}

} // namespace
