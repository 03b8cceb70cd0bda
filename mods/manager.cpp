// The process-wide manager and its lookups of the version in use.
#include "mods/mods.h"

ModManager &ModManager::instance()
{
    // A function-local static: made on first use, safe against concurrent first calls.
    static ModManager manager;
    return manager;
}

const ModPackage *ModManager::active_package(const std::string &package_id) const
{
    auto versions = installed.find(package_id);
    if (versions == installed.end() || versions->second.empty())
        return nullptr;
    auto selected = state.find(package_id);
    if (selected != state.end() && !selected->second.version.empty()) {
        auto chosen = versions->second.find(selected->second.version);
        if (chosen != versions->second.end())
            return &chosen->second;
    }
    // Versions are ordered by bytes alone: "9.0" is greater than "10.0".
    return &versions->second.rbegin()->second;
}

ModPackage *ModManager::active_package(const std::string &package_id)
{
    return const_cast<ModPackage *>(static_cast<const ModManager *>(this)->active_package(package_id));
}

bool ModPackage::supports_target(const ModManager &manager) const
{
    for (const ModTarget &target : targets) {
        if (target.game_id == manager.game_id && target.rom_crc32 == manager.target_crc32)
            return true;
    }
    return false;
}

std::vector<std::pair<const ModPackage *, const ModFeature *>> list_active_features(const ModManager &manager)
{
    std::vector<std::pair<const ModPackage *, const ModFeature *>> pairs;
    for (const auto &entry : manager.installed) {
        const ModPackage *package = manager.active_package(entry.first);
        if (!package)
            continue;
        for (const ModFeature &feature : package->features)
            pairs.emplace_back(package, &feature);
    }
    return pairs;
}
