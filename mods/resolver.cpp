// Feature requirements: depth-first resolution with cycle and depth checks, the pass
// over every enabled feature, and the order in which the plan's plugins start.
#include "mods/mods.h"

#include <algorithm>

// A chain of this many features, the first included, resolves; one more level fails.
static constexpr size_t requirement_depth_limit = 64;

bool resolve_requirement(ModManager &manager, const ModReference &reference, const ModReference &root,
                         std::set<ModReference> &visiting, std::set<ModReference> &resolved,
                         std::vector<ModReference> &order, std::vector<ModDiagnostic> &diagnostics)
{
    // The failure of this step: reported against the feature that started the walk,
    // however deep the failing requirement lies.
    auto report_requirement_failure = [&](const std::string &reason) {
        diagnostics.push_back(ModDiagnostic{root.first, root.second, reference.first, reference.second, "dependency",
                                            reason + ": " + reference.first + "/" + reference.second});
        return false;
    };

    if (resolved.count(reference))
        return true;
    const ModPackage *package = manager.active_package(reference.first);
    const ModFeature *feature = package ? package->find_feature(reference.second) : nullptr;
    // A feature that does not support the catalog's target is the plan's own target
    // problem; it is a missing requirement only where another feature requires it.
    if (!feature || (reference != root && !package->supports_target(manager)))
        return report_requirement_failure("Required mod is missing or does not support this game");
    if (visiting.count(reference))
        return report_requirement_failure("Mod dependency cycle");
    if (visiting.size() >= requirement_depth_limit)
        return report_requirement_failure("Mod dependency chain is too deep");

    visiting.insert(reference);
    for (const std::string &requirement : feature->requirements) {
        std::vector<std::string> parts = split_mod_reference(requirement, 2);
        if (parts.size() != 2)
            continue;  // a loaded manifest holds only valid references
        if (!resolve_requirement(manager, ModReference{parts[0], parts[1]}, root, visiting, resolved, order,
                                 diagnostics)) {
            visiting.erase(reference);
            return false;
        }
    }
    visiting.erase(reference);
    resolved.insert(reference);
    order.push_back(reference);
    return true;
}

bool resolve_enabled_features(ModManager &manager, std::vector<ModReference> &order,
                              std::vector<ModDiagnostic> &diagnostics)
{
    // A catalog without requirements leaves the state exactly as it is.
    if (!manager.any_feature_requires())
        return true;
    std::set<ModReference> visiting;
    std::set<ModReference> resolved;
    bool ok = true;
    bool any_requires = false;
    for (const ModPackage *package : manager.active_packages()) {
        for (const ModFeature &feature : package->features) {
            if (!manager.is_feature_enabled(*package, feature))
                continue;
            if (!feature.requirements.empty())
                any_requires = true;
            ModReference reference{package->id, feature.id};
            if (!resolve_requirement(manager, reference, reference, visiting, resolved, order, diagnostics))
                ok = false;
        }
    }
    if (ok) {
        // Required features come on with the features that need them, and every
        // enabled feature becomes an explicit choice.
        for (const ModReference &reference : order) {
            const ModPackage *package = manager.active_package(reference.first);
            if (!package)
                continue;
            ModFeatureState &feature_state = manager.package_state(*package).features[reference.second];
            feature_state.enabled = true;
            feature_state.is_explicit = true;
        }
    }
    if (!any_requires)
        order.clear();
    return ok;
}

void order_activations(ModManager &manager, ModPlan &plan)
{
    std::set<ModReference> visiting;
    std::set<ModReference> resolved;
    std::vector<ModReference> order;
    for (const ModActivation &activation : plan.activations) {
        ModReference reference{activation.package, activation.feature};
        resolve_requirement(manager, reference, reference, visiting, resolved, order, plan.diagnostics);
    }
    std::map<ModReference, size_t> index;
    for (size_t i = 0; i < order.size(); ++i)
        index.emplace(order[i], i);
    auto position = [&](const ModActivation &activation) {
        auto found = index.find(ModReference{activation.package, activation.feature});
        return found != index.end() ? found->second : order.size();
    };
    // Stable: the activations of one feature keep their plugin-id order.
    std::stable_sort(plan.activations.begin(), plan.activations.end(),
                     [&](const ModActivation &a, const ModActivation &b) { return position(a) < position(b); });
}
