// What one feature switch changed besides itself, read through any provider table: a
// requirement switched on with it, a feature that needs it switched off with it, the
// other feature of an exclusive group. The launcher and the game's menu both say so.
#pragma once

#include "mods/mod_provider.h"

#include <string>
#include <vector>

// Every feature the table lists, as it stands now (empty without a table).
std::vector<ModFeatureInfo> quarn_mods_features_now(const QuarnModProvider *provider);

// The features other than (package, feature) whose on/off state differs between the
// two listings, in the order of `after`.
std::vector<ModFeatureInfo> quarn_mods_switched_with(const std::vector<ModFeatureInfo> &before,
                                                     const std::vector<ModFeatureInfo> &after,
                                                     const char *package_id, const char *feature_id);

// "Switching on A also switched on B and switched off C." for the switched features as
// the change left them (with `would`, for a change taken back: "... would also switch
// on B ..."), naming a feature by its package too where two listed features share its
// name; empty when nothing else switched.
std::string quarn_mods_cascade_text(const std::vector<ModFeatureInfo> &listed, const ModFeatureInfo &asked,
                                    bool enabled, const std::vector<ModFeatureInfo> &switched, bool would);
