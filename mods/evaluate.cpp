// Plan evaluation: which enabled features can run together, what stops Play, and the
// trusted plugins a committed session starts.
#include "mods/mods.h"

namespace {

struct Holder {
    std::string package;
    std::string feature;
};

// A problem between two features is listed on both sides, each naming the other.
void add_mirrored(ModPlan &plan, const ModPackage &package, const ModFeature &feature, const Holder &holder,
                  const std::string &key, const std::string &message)
{
    plan.ok = false;
    plan.diagnostics.push_back(ModDiagnostic{package.id, feature.id, holder.package, holder.feature, key, message});
    plan.diagnostics.push_back(ModDiagnostic{holder.package, holder.feature, package.id, feature.id, key, message});
}

// What the package is made for beside what this catalog is keyed to, so that a
// refusal says which ROM each side expects.
std::string target_mismatch_detail(const ModPackage &package, const ModManager &manager)
{
    std::string made_for;
    for (const ModTarget &target : package.targets)
        made_for += (made_for.empty() ? "" : ", ") + target.game_id + " " + target.rom_crc32;
    return " (the package targets " + (made_for.empty() ? std::string("nothing") : made_for) +
           "; this build's catalog expects " + manager.game_id + " " + manager.target_crc32 + ")";
}

// A stored value the option does not take, said whole: the feature, the value and
// what the option takes, since this one text reaches the launcher's status line, the
// game's toast and the "[Mods]" line alike.
std::string stored_value_refusal(const ModFeature &feature, const ModOption &option, const std::string &value)
{
    std::string text = feature.name + "'s " + option.label + " is \"" + value + "\", ";
    switch (option.type) {
    case ModOptionType::boolean:
        return text + "neither true nor false";
    case ModOptionType::choice: {
        std::string choices;
        for (const ModChoice &choice : option.choices)
            choices += (choices.empty() ? "\"" : ", \"") + choice.value + "\"";
        return text + "none of its choices (" + choices + ")";
    }
    case ModOptionType::integer:
        text += "outside its allowed range " + std::to_string(option.min) + " to " + std::to_string(option.max);
        if (option.step > 1)
            text += " in steps of " + std::to_string(option.step);
        return text;
    }
    return text + "not a value it takes";
}

}  // namespace

ModPlan ModManager::evaluate()
{
    ModPlan plan;
    std::vector<ModReference> order;
    plan.ok = resolve_enabled_features(*this, order, plan.diagnostics);

    std::map<std::string, Holder> group_holders;
    std::map<std::string, ModActivation> plugin_claims;
    const std::map<std::string, ModPluginStart> &registry = trusted_plugin_registry();

    for (const ModPackage *package_pointer : active_packages()) {
        const ModPackage &package = *package_pointer;
        for (const ModFeature &feature : package.features) {
            if (!is_feature_enabled(package, feature))
                continue;
            if (!is_feature_available(package, feature, false, &plan.diagnostics)) {
                plan.ok = false;
                continue;
            }
            if (!package.supports_target(*this)) {
                plan.ok = false;
                plan.diagnostics.push_back(ModDiagnostic{package.id, feature.id, "", "", "target:" + game_id,
                                                         "This feature does not support the selected stock ROM." +
                                                             target_mismatch_detail(package, *this)});
                continue;
            }

            // Each group once, in byte order, the single group counted with the list.
            std::set<std::string> groups(feature.exclusive_groups.begin(), feature.exclusive_groups.end());
            if (!feature.exclusive_group.empty())
                groups.insert(feature.exclusive_group);
            for (const std::string &group : groups) {
                auto holder = group_holders.find(group);
                if (holder == group_holders.end()) {
                    group_holders.emplace(group, Holder{package.id, feature.id});
                    continue;
                }
                add_mirrored(plan, package, feature, holder->second, "exclusive-group:" + group,
                             "Only one feature in this exclusive group may be enabled.");
            }

            // A value stored in state.toml (or by an older package version) may be one the
            // option no longer takes: the session would start with it and save it back.
            for (const ModOption &option : package.options) {
                if (option.feature != feature.id)
                    continue;
                const std::string value = option_value(package, feature.id, option);
                if (!option.validate_value(value, nullptr)) {
                    plan.ok = false;
                    plan.diagnostics.push_back(ModDiagnostic{package.id, feature.id, "", "", "option:" + option.id,
                                                             stored_value_refusal(feature, option, value)});
                }
            }

            for (const ModPlugin &plugin : feature.plugins) {
                if (!plugin.when_option.empty()) {
                    const ModOption *option = package.find_option(feature.id, plugin.when_option);
                    if (!option || option_value(package, feature.id, *option) != plugin.when_value)
                        continue;
                }
                auto registered = registry.find(plugin.id);
                if (registered == registry.end() || !registered->second) {
                    plan.ok = false;
                    plan.diagnostics.push_back(ModDiagnostic{package.id, feature.id, "", "", "plugin:" + plugin.id,
                                                             "The executable does not provide this trusted plugin."});
                    continue;
                }
                auto claim = plugin_claims.find(plugin.id);
                if (claim == plugin_claims.end()) {
                    plugin_claims.emplace(plugin.id,
                                          ModActivation{plugin.id, package.id, feature.id, registered->second});
                    continue;
                }
                // The same feature claiming a plugin twice still starts it once.
                if (claim->second.package == package.id && claim->second.feature == feature.id)
                    continue;
                add_mirrored(plan, package, feature, Holder{claim->second.package, claim->second.feature},
                             "plugin:" + plugin.id, "Two enabled features claim the same trusted plugin.");
            }
        }
    }

    for (auto &claim : plugin_claims)
        plan.activations.push_back(std::move(claim.second));
    if (plan.ok && !order.empty())
        order_activations(*this, plan);
    return plan;
}

void ModManager::reevaluate()
{
    plan = evaluate();
}
