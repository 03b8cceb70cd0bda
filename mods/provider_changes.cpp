// The provider functions that change something: packages on disk, the user's choices
// in memory (saved only by local play) and the session.
#include "mods/mod_files.h"
#include "mods/mods.h"
#include "mods/provider_table.h"
#include "mods/quarn_mods.h"
#include "platform/files.h"

#include <algorithm>
#include <cstdio>

namespace fs = std::filesystem;

namespace {

ModManager &manager()
{
    return ModManager::instance();
}

int32_t succeed()
{
    manager().reevaluate();
    manager().last_error.clear();
    return 1;
}

int32_t refuse(const std::string &message)
{
    manager().last_error = message;
    return 0;
}

// The boundary of every slot: a fault inside is a refusal with its text.
template <typename Fn>
int32_t guarded(Fn &&fn)
{
    try {
        return fn();
    } catch (const std::exception &e) {
        return refuse(e.what());
    }
}

// Removes a package's version folder (or a damaged folder the scan listed) and, when
// that was its last, the package's own folder. A removal that cannot be made is a refusal,
// told in one line on the terminal as in the launcher.
bool remove_package_folder(const fs::path &folder)
{
    std::string why;
    if (!remove_tree_nofollow(folder, &why)) {
        if (!why.empty())
            std::fprintf(stderr, "[Mods] %s\n", why.c_str());
        refuse(why.empty() ? "Cannot remove package version." : why);
        return false;
    }
    // The package's own folder goes with its last version; one that still holds
    // something stays.
    const fs::path package_folder = folder.parent_path();
    if (package_folder != manager().root / "packages")
        plat_dir_remove(package_folder.c_str());
    return true;
}

void set_explicitly(const ModPackage &package, const std::string &feature_id, bool enabled)
{
    ModFeatureState &entry = manager().package_state(package).features[feature_id];
    entry.enabled = enabled;
    entry.is_explicit = true;
}

std::set<std::string> group_names(const ModFeature &feature)
{
    std::set<std::string> groups(feature.exclusive_groups.begin(), feature.exclusive_groups.end());
    if (!feature.exclusive_group.empty())
        groups.insert(feature.exclusive_group);
    return groups;
}

// Checks a feature afresh; the refusal names its first problem.
bool available_or_refuse(const ModPackage &package, const ModFeature &feature)
{
    std::vector<ModDiagnostic> diagnostics;
    if (manager().is_feature_available(package, feature, true, &diagnostics))
        return true;
    refuse(diagnostics.empty() ? "Select and verify this feature's required owner ROM." : diagnostics[0].message);
    return false;
}

// Puts the state back as it was when the compound change began.
struct RestoreStateSnapshot {
    std::map<std::string, ModPackageState> snapshot = manager().state;

    int32_t operator()(const std::string &message) const
    {
        manager().state = snapshot;
        manager().reevaluate();
        manager().last_error = message;
        return 0;
    }
};

}  // namespace

int32_t provider_install_archive(void *, const char *archive_path)
{
    return guarded([&] {
        if (!archive_path)
            return 0;
        ModManager &m = manager();
        std::string id;
        std::string version;
        std::string message;
        // The refusal names the archive: the player may have picked several in a row.
        const std::string named = "Cannot install " + fs::path(archive_path).filename().string() + ": ";
        if (!install_mod_package(m.root, fs::path(archive_path), &id, &version, &message, false))
            return refuse(named + message);
        if (!scan_packages(m, &message))
            return refuse(named + message);
        // Choices state.toml kept for the package while it was not installed come back
        // with it.
        m.state[id].version = version;  // the new version is the one in use
        return succeed();
    });
}

int32_t provider_remove_version(void *, const char *package_id, const char *version)
{
    return guarded([&] {
        if (!package_id || !version)
            return 0;
        ModManager &m = manager();
        const ModPackage *active = m.active_package(package_id);
        if (active && active->version == version) {
            for (const ModFeature &feature : active->features) {
                if (m.is_feature_enabled(*active, feature))
                    return refuse("Disable this package's features before removing it.");
            }
        }
        auto versions = m.installed.find(package_id);
        if (versions == m.installed.end() || !versions->second.count(version))
            return refuse("Cannot remove package version.");
        const fs::path folder = m.root / "packages" / package_id / version;
        std::error_code ec;
        fs::file_status status = fs::symlink_status(folder, ec);
        if (ec || !fs::exists(status))
            return refuse("Cannot remove package version.");
        if (!remove_package_folder(folder))
            return 0;
        std::string message;
        if (!scan_packages(m, &message))
            return refuse(message);
        // With its last version goes what the user had chosen for the package, so a
        // package installed again starts from its manifest's defaults.
        if (!m.installed.count(package_id))
            m.state.erase(package_id);
        return succeed();
    });
}

int32_t provider_remove_load_error(void *, const char *key)
{
    return guarded([&] {
        if (!key)
            return 0;
        ModManager &m = manager();
        // Only a folder the scan listed as damaged: the key names nothing else.
        const auto damaged = std::find_if(m.damaged.begin(), m.damaged.end(),
                                          [&](const ModDamagedPackage &d) { return d.folder == key; });
        if (damaged == m.damaged.end())
            return refuse("Cannot remove package version.");
        if (!remove_package_folder(m.root / damaged->folder))
            return 0;
        std::string message;
        if (!scan_packages(m, &message))
            return refuse(message);
        return succeed();
    });
}

int32_t provider_forget_saved_package(void *, const char *package_id)
{
    return guarded([&] {
        if (!package_id)
            return 0;
        ModManager &m = manager();
        const std::vector<std::string> saved = saved_packages_not_installed(m);
        if (std::find(saved.begin(), saved.end(), package_id) == saved.end())
            return refuse(std::string("No saved choices of a package that is not installed are kept for ") +
                          package_id + ".");
        m.state.erase(package_id);
        return succeed();
    });
}

int32_t provider_select_version(void *, const char *package_id, const char *version)
{
    return guarded([&] {
        if (!package_id || !version)
            return 0;
        ModManager &m = manager();
        auto versions = m.installed.find(package_id);
        if (versions == m.installed.end() || !versions->second.count(version))
            return refuse("Unknown package version.");
        m.state[package_id].version = version;
        return succeed();
    });
}

int32_t provider_set_package_option(void *, const char *, const char *, const char *)
{
    return refuse("Package-level options are not used; edit the feature.");
}

int32_t set_single_feature_enabled(void *, const char *package_id, const char *feature_id, int32_t enabled)
{
    return guarded([&] {
        if (!package_id || !feature_id)
            return 0;
        ModManager &m = manager();
        const ModPackage *package = m.active_package(package_id);
        const ModFeature *feature = package ? package->find_feature(feature_id) : nullptr;
        if (!feature)
            return 0;
        if (enabled) {
            if (!available_or_refuse(*package, *feature))
                return 0;
            // Switching a feature on switches off every feature it shares a group with.
            const std::set<std::string> groups = group_names(*feature);
            for (const auto &[other_package, other] : list_active_features(m)) {
                if (other == feature)
                    continue;
                for (const std::string &group : group_names(*other)) {
                    if (groups.count(group)) {
                        set_explicitly(*other_package, other->id, false);
                        break;
                    }
                }
            }
        }
        set_explicitly(*package, feature->id, enabled != 0);
        return succeed();
    });
}

int32_t provider_set_feature_enabled(void *ctx, const char *package_id, const char *feature_id, int32_t enabled)
{
    return guarded([&] {
        ModManager &m = manager();
        if (!m.any_feature_requires())
            return set_single_feature_enabled(ctx, package_id, feature_id, enabled);
        if (!package_id || !feature_id)
            return 0;
        const RestoreStateSnapshot restore;
        if (enabled) {
            std::set<ModReference> visiting;
            std::set<ModReference> resolved;
            std::vector<ModReference> order;
            std::vector<ModDiagnostic> diagnostics;
            const ModReference requested{package_id, feature_id};
            if (!resolve_requirement(m, requested, requested, visiting, resolved, order, diagnostics))
                return restore(diagnostics.empty() ? std::string() : diagnostics[0].message);
            // Requirements first: the requested feature is the last of the order.
            for (const ModReference &reference : order) {
                const ModPackage *package = m.active_package(reference.first);
                const ModFeature *feature = package ? package->find_feature(reference.second) : nullptr;
                if (reference != requested && feature && m.is_feature_enabled(*package, *feature))
                    continue;
                if (!set_single_feature_enabled(ctx, reference.first.c_str(), reference.second.c_str(), 1))
                    return restore(m.last_error);
            }
            // Only a problem of what this change switched on refuses it: a broken
            // feature elsewhere does not block an unrelated one.
            const std::set<ModReference> switched(order.begin(), order.end());
            for (const ModDiagnostic &d : m.plan.diagnostics) {
                const bool own = switched.count(ModReference{d.package, d.feature}) != 0;
                if (!own && !switched.count(ModReference{d.other_package, d.other_feature}))
                    continue;
                // The message names the feature on the other side, when there is one.
                const std::string &package = own ? d.other_package : d.package;
                const std::string &feature = own ? d.other_feature : d.feature;
                std::string why = d.message;  // a copy: restoring replaces the plan
                if (!feature.empty())
                    why.append(" With ").append(package).append("/").append(feature).append(".");
                // A plugin the program lacks: which feature wants which plugin.
                if (feature.empty() && d.key.rfind("plugin:", 0) == 0)
                    why = d.package + "/" + d.feature + ": " + why + " Plugin: " + d.key.substr(7) + ".";
                return restore(why);
            }
            m.last_error.clear();
            return 1;
        }
        const ModPackage *package = m.active_package(package_id);
        if (!package || !package->find_feature(feature_id))
            return 0;
        // Everything enabled that needs the feature, directly or through others, goes too.
        std::set<ModReference> off{{package_id, feature_id}};
        for (bool grew = true; grew;) {
            grew = false;
            for (const auto &[other_package, other] : list_active_features(m)) {
                if (!m.is_feature_enabled(*other_package, *other))
                    continue;
                for (const std::string &requirement : other->requirements) {
                    std::vector<std::string> parts = split_mod_reference(requirement, 2);
                    if (parts.size() == 2 && off.count(ModReference{parts[0], parts[1]}) &&
                        off.insert(ModReference{other_package->id, other->id}).second)
                        grew = true;
                }
            }
        }
        for (const ModReference &reference : off) {
            if (const ModPackage *owner = m.active_package(reference.first))
                set_explicitly(*owner, reference.second, false);
        }
        return succeed();
    });
}

int32_t provider_set_package_enabled(void *ctx, const char *package_id, int32_t enabled)
{
    return guarded([&] {
        if (!package_id)
            return 0;
        ModManager &m = manager();
        const ModPackage *package = m.active_package(package_id);
        if (!package)
            return 0;
        if (m.any_feature_requires()) {
            const RestoreStateSnapshot restore;
            const std::vector<ModFeature> features = package->features;
            for (const ModFeature &feature : features) {
                if (!provider_set_feature_enabled(ctx, package_id, feature.id.c_str(), enabled))
                    return restore(m.last_error);
            }
            return 1;
        }
        if (enabled) {
            for (const ModFeature &feature : package->features) {
                if (!available_or_refuse(*package, feature))
                    return 0;
            }
        }
        // No group handling here: two features of one group both come on, and the plan says so.
        for (const ModFeature &feature : package->features)
            set_explicitly(*package, feature.id, enabled != 0);
        return succeed();
    });
}

int32_t provider_set_option(void *, const char *package_id, const char *feature_id, const char *option_id,
                            const char *value)
{
    return guarded([&] {
        if (!package_id || !feature_id || !option_id || !value)
            return 0;
        ModManager &m = manager();
        const ModPackage *package = m.active_package(package_id);
        const ModFeature *feature = package ? package->find_feature(feature_id) : nullptr;
        const ModOption *option = feature ? package->find_option(feature_id, option_id) : nullptr;
        if (!option)
            return 0;
        // The running game started with this feature's values; the next prepare would
        // commit a change it never sees, whoever asked for it.
        if (quarn_mods_feature_pinned(package->id.c_str(), feature->id.c_str()) == 1)
            return refuse((option->label.empty() ? option->id : option->label) +
                          " cannot change while the game runs. Change it in the launcher, then restart the game.");
        std::string message;
        if (!option->validate_value(value, &message))
            return refuse(message);
        m.package_state(*package).features[feature->id].values[option->id] = value;
        return succeed();
    });
}

int32_t provider_select_resource(void *, const char *package_id, const char *feature_id, const char *resource_id,
                                 const char *path)
{
    return guarded([&] {
        if (!package_id || !feature_id || !resource_id || !path)
            return 0;
        ModManager &m = manager();
        const ModPackage *package = m.active_package(package_id);
        const ModFeature *feature = package ? package->find_feature(feature_id) : nullptr;
        if (!feature)
            return 0;
        for (const ModHdPack &pack : package->hd_packs) {
            if (pack.source != "mesen" || pack.feature != feature_id || pack.resource_id != resource_id)
                continue;
            ModPackageState &package_state = m.package_state(*package);
            package_state.resource_paths[pack.resource_id] = path;
            package_state.resource_imports.erase(pack.resource_id);
            m.rom_checks.clear();
            m.mesen_packs.erase(mod_resource_key(package->id, feature->id, pack.resource_id));
            const ModResourceStatus status = hd_source_status(m, *package, pack, true);
            m.reevaluate();
            if (!status.ok)
                return refuse(pack.label + ": " + status.text);
            m.last_error.clear();
            return 1;
        }
        for (const ModExternalRom &rom : package->external_roms) {
            if (rom.feature != feature_id || rom.id != resource_id)
                continue;
            m.package_state(*package).resource_paths[rom.id] = path;
            m.rom_checks.clear();
            if (*path == '\0' && !rom.required)
                return succeed();
            const ModResourceStatus status = verify_external_rom(m, *package, rom, true);
            m.reevaluate();
            if (!status.ok)
                return refuse(rom.label + ": " + status.text);
            m.last_error.clear();
            return 1;
        }
        return 0;
    });
}

static int32_t prepare(const char *rom_path, bool local)
{
    return guarded([&] {
        std::string message;
        if (!manager().prepare_session(fs::path(rom_path ? rom_path : ""), &message, local))
            return refuse(message);
        manager().last_error.clear();
        return 1;
    });
}

int32_t provider_prepare_play(void *, const char *rom_path)
{
    return prepare(rom_path, true);
}

int32_t provider_prepare_online(void *, const char *rom_path)
{
    return prepare(rom_path, false);
}
