// The side effects of one feature switch, worded for the player.
#include "mods/provider_cascade.h"

#include <cstring>

namespace {

// Both ids must match, as a feature id alone may recur in another package. Neither pointer may be
// null, since strcmp reads both.
bool same_feature(const ModFeatureInfo &a, const char *package_id, const char *feature_id)
{
    return std::strcmp(a.package_id, package_id) == 0 && std::strcmp(a.feature_id, feature_id) == 0;
}

// The feature's name, with its package's where another listed feature has that name.
std::string feature_name(const std::vector<ModFeatureInfo> &listed, const ModFeatureInfo &f)
{
    std::string name = f.feature_name[0] ? f.feature_name : f.feature_id;
    // The feature itself is skipped by its ids, or its own entry would count as a namesake and the
    // package would be added each time.
    for (const ModFeatureInfo &other : listed)
        if (!same_feature(other, f.package_id, f.feature_id) && std::strcmp(other.feature_name, f.feature_name) == 0)
            return name + " (" + (f.package_name[0] ? f.package_name : f.package_id) + ")";
    return name;
}

std::string joined(const std::vector<ModFeatureInfo> &listed, const std::vector<const ModFeatureInfo *> &features)
{
    std::string text;
    // The last separator is " and ", the earlier ones commas: two names give "A and B", three give
    // "A, B and C".
    for (size_t i = 0; i < features.size(); ++i) {
        if (i > 0)
            text += i + 1 == features.size() ? " and " : ", ";
        text += feature_name(listed, *features[i]);
    }
    return text;
}

} // namespace

std::vector<ModFeatureInfo> quarn_mods_features_now(const QuarnModProvider *p)
{
    std::vector<ModFeatureInfo> all;
    // A null table or a missing function gives a count of 0, so the loop never touches p.
    const int count = p && p->feature_count && p->feature_info ? p->feature_count(p->context) : 0;
    for (int i = 0; i < count; ++i) {
        ModFeatureInfo f{};
        if (p->feature_info(p->context, i, &f))
            all.push_back(f);
    }
    return all;
}

// A feature found in only one listing is left out. Copies come from `after`, so their enabled
// field holds the new state, by which quarn_mods_cascade_text sorts them.
std::vector<ModFeatureInfo> quarn_mods_switched_with(const std::vector<ModFeatureInfo> &before,
                                                     const std::vector<ModFeatureInfo> &after,
                                                     const char *package_id, const char *feature_id)
{
    std::vector<ModFeatureInfo> switched;
    for (const ModFeatureInfo &a : after) {
        if (package_id && feature_id && same_feature(a, package_id, feature_id))
            continue;
        // Comparing with 0 first makes 1 and 2 both count as on.
        for (const ModFeatureInfo &b : before)
            if (same_feature(b, a.package_id, a.feature_id) && (b.enabled != 0) != (a.enabled != 0))
                switched.push_back(a);
    }
    return switched;
}

std::string quarn_mods_cascade_text(const std::vector<ModFeatureInfo> &listed, const ModFeatureInfo &asked,
                                    bool enabled, const std::vector<ModFeatureInfo> &switched, bool would)
{
    // These point into `switched`, which must outlive them.
    std::vector<const ModFeatureInfo *> on, off;
    for (const ModFeatureInfo &f : switched)
        (f.enabled != 0 ? on : off).push_back(&f);
    if (on.empty() && off.empty())
        return "";
    std::string text = std::string("Switching ") + (enabled ? "on " : "off ") + feature_name(listed, asked) +
                       (would ? " would also switch " : " also switched ");
    if (!on.empty())
        text += "on " + joined(listed, on);
    // With nothing switched on, the verb already in the text serves: "also switched off C".
    // Otherwise it is repeated in the same tense.
    if (!off.empty())
        text += std::string(on.empty() ? "" : (would ? " and switch " : " and switched ")) + "off " + joined(listed, off);
    return text + ".";
}
