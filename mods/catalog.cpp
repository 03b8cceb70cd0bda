// Opening the catalog, the migrations that run with it, and the small queries of the
// user's choices that every other part of the mod system uses.
#include "mods/mods.h"

ModPackageState &ModManager::package_state(const ModPackage &package)
{
    ModPackageState &entry = state[package.id];
    // The first query pins the version then in use, so a greater version installed
    // later does not take over by itself once the state is saved.
    if (entry.version.empty())
        entry.version = package.version;
    return entry;
}

bool ModManager::is_feature_enabled(const ModPackage &package, const ModFeature &feature)
{
    ModFeatureState &entry = package_state(package).features[feature.id];
    if (!entry.is_explicit)
        entry.enabled = feature.default_enabled;
    return entry.enabled;
}

std::string ModManager::option_value(const ModPackage &package, const std::string &feature_id,
                                     const ModOption &option)
{
    const ModFeatureState &entry = package_state(package).features[feature_id];
    auto value = entry.values.find(option.id);
    return value != entry.values.end() ? value->second : option.default_value;
}

bool ModManager::is_resource_selected(const ModPackage &package, const ModExternalRom &rom)
{
    const ModPackageState &entry = package_state(package);
    auto path = entry.resource_paths.find(rom.id);
    return path != entry.resource_paths.end() && !path->second.empty();
}

std::vector<const ModPackage *> ModManager::active_packages() const
{
    std::vector<const ModPackage *> packages;
    for (const auto &entry : installed) {
        if (const ModPackage *package = active_package(entry.first))
            packages.push_back(package);
    }
    return packages;
}

bool ModManager::any_feature_requires() const
{
    for (const ModPackage *package : active_packages()) {
        for (const ModFeature &feature : package->features) {
            if (!feature.requirements.empty())
                return true;
        }
    }
    return false;
}

const ModFeature *ModPackage::find_feature(const std::string &feature_id) const
{
    for (const ModFeature &feature : features) {
        if (feature.id == feature_id)
            return &feature;
    }
    return nullptr;
}

const ModOption *ModPackage::find_option(const std::string &feature_id, const std::string &option_id) const
{
    for (const ModOption &option : options) {
        if (option.feature == feature_id && option.id == option_id)
            return &option;
    }
    return nullptr;
}

std::string mod_resource_key(const std::string &package_id, const std::string &feature_id,
                             const std::string &resource_id)
{
    return package_id + ":" + feature_id + ":" + resource_id;
}

void ModManager::migrate_options()
{
    for (const auto &entry : installed) {
        const ModPackage *package = active_package(entry.first);
        if (!package)
            continue;
        for (const ModFeature &feature : package->features) {
            if (feature.migrate_from_option.empty())
                continue;
            std::vector<std::string> source = split_mod_reference(feature.migrate_from_option, 3);
            if (source.size() != 3)
                continue;
            // The source is only looked at: nothing is created on its side.
            auto source_package = state.find(source[0]);
            if (source_package == state.end())
                continue;
            auto source_feature = source_package->second.features.find(source[1]);
            if (source_feature == source_package->second.features.end())
                continue;
            auto value = source_feature->second.values.find(source[2]);
            if (value == source_feature->second.values.end() || (value->second != "true" && value->second != "false"))
                continue;
            const ModFeatureState copied = source_feature->second;
            const bool switched_on = value->second == "true";

            ModFeatureState &target = package_state(*package).features[feature.id];
            // A feature the user (or an earlier start) has set is never overwritten.
            if (target.is_explicit)
                continue;
            target.enabled = copied.enabled && switched_on;
            target.is_explicit = true;
            for (const ModOption &option : package->options) {
                if (option.feature != feature.id || target.values.count(option.id))
                    continue;
                auto carried = copied.values.find(option.id);
                if (carried != copied.values.end() && option.validate_value(carried->second, nullptr))
                    target.values[option.id] = carried->second;
            }
        }
    }
}

void ModManager::disable_unavailable_features()
{
    for (const auto &entry : installed) {
        const ModPackage *package = active_package(entry.first);
        if (!package)
            continue;
        for (const ModFeature &feature : package->features) {
            if (!is_feature_enabled(*package, feature))
                continue;
            // Afresh: a remembered verification may describe a file that has gone since.
            std::vector<ModDiagnostic> why;
            if (!is_feature_available(*package, feature, true, &why)) {
                ModFeatureState &feature_state = package_state(*package).features[feature.id];
                feature_state.enabled = false;
                feature_state.is_explicit = true;
                // The player chose it on; it is off from now on, and saved so: they are told.
                std::string message = "mod feature " + package->id + "/" + feature.id + " (" + feature.name +
                                      ") is switched off, as it cannot run";
                for (size_t i = 0; i < why.size(); ++i)
                    message += (i ? "; " : ": ") + why[i].message;
                switched_off.push_back(ModDiagnostic{package->id, feature.id, "", "", "switched-off", message});
                notices.push_back(message);
            }
        }
    }
}

bool ModManager::retarget(const std::string &crc, std::string *error)
{
    if (!is_crc32_text(crc)) {
        set_error_text(error, "invalid NES mod target identity");
        return false;
    }
    target_crc32 = crc;
    // Remembered checks belong to the old key (an artwork provider is keyed to the image).
    rom_checks.clear();
    reevaluate();
    return true;
}

bool ModManager::initialize(const std::filesystem::path &root, const std::string &game_id,
                            const std::string &target_crc32, std::string *error)
{
    ModManager &manager = instance();
    // Nothing of an earlier catalog survives: packages, state, plans, caches and flags.
    manager = ModManager();
    manager.root = root;
    manager.game_id = game_id;
    manager.target_crc32 = target_crc32;
    if (game_id.empty() || !is_crc32_text(target_crc32)) {
        set_error_text(error, "invalid NES mod target identity");
        return false;
    }
    try {
        remove_install_leftovers(manager);
        if (!scan_packages(manager, &manager.last_error)) {
            set_error_text(error, manager.last_error);
            return false;
        }
        for (const ModDamagedPackage &damaged : manager.damaged)
            manager.notices.push_back("mod package " + (root / damaged.folder).string() +
                                      " cannot be used and is left out: " + damaged.reason);
        if (!read_mod_state(manager, &manager.last_error)) {
            set_error_text(error, manager.last_error);
            return false;
        }
        // Choices read from a kept copy are not in state.toml: they all go into it.
        if (manager.state_read_from.empty())
            manager.file_state = manager.state;
        manager.migrate_options();
        manager.disable_unavailable_features();
        manager.plan = manager.evaluate();
    } catch (const std::exception &e) {
        // A file-system fault that no step turned into a message keeps the catalog closed.
        manager.last_error = std::string("cannot open the mod catalog: ") + e.what();
        set_error_text(error, manager.last_error);
        return false;
    }
    // Migrations and switched-off features reach state.toml with the next save only;
    // they are no change of the player's to keep.
    manager.saved_state = manager.state;
    manager.ready = true;
    manager.last_error.clear();
    return true;
}

std::vector<std::string> saved_packages_not_installed(const ModManager &manager)
{
    std::vector<std::string> ids;
    for (const auto &[id, entry] : manager.state) {
        if (manager.active_package(id))
            continue;
        const std::string folder = "packages/" + id;
        bool damaged = false;
        for (const ModDamagedPackage &d : manager.damaged)
            damaged = damaged || d.folder == folder || d.folder.rfind(folder + "/", 0) == 0;
        if (!damaged)
            ids.push_back(id);
    }
    return ids;
}
