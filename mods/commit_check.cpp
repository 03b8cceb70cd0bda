// The last look before play: every feature that starts a plugin is still there and
// enabled, and its external ROMs verify when read again.
#include "mods/mods.h"

bool check_commit(ModManager &manager, const ModPlan &plan, std::string *error)
{
    std::map<std::string, std::string> resources;
    std::set<ModReference> checked;
    for (const ModActivation &activation : plan.activations) {
        if (!checked.insert(ModReference{activation.package, activation.feature}).second)
            continue;
        const ModPackage *package = manager.active_package(activation.package);
        if (!package) {
            set_error_text(error, "Committed plugin package is unavailable.");
            return false;
        }
        const ModFeature *feature = package->find_feature(activation.feature);
        if (!feature || !manager.is_feature_enabled(*package, *feature)) {
            set_error_text(error, "Committed plugin feature is unavailable.");
            return false;
        }
        ModPackageState &package_state = manager.package_state(*package);
        for (const ModExternalRom &rom : package->external_roms) {
            if (rom.feature != feature->id || (!rom.required && !manager.is_resource_selected(*package, rom)))
                continue;
            // Forced: the session must use exactly the file that was read just now.
            ModResourceStatus status = verify_external_rom(manager, *package, rom, true);
            if (!status.ok) {
                set_error_text(error, rom.label + ": " + status.text);
                return false;
            }
            auto path = package_state.resource_paths.find(rom.id);
            if (path == package_state.resource_paths.end() || path->second.empty()) {
                set_error_text(error, rom.label + ": Not selected");
                return false;
            }
            resources.emplace(mod_resource_key(package->id, feature->id, rom.id), path->second);
        }
    }
    manager.committed_resources = std::move(resources);
    return true;
}
