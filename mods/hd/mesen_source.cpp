// Status of the Mesen HD pack download selected for an HD pack of source "mesen".
#include "mods/mods.h"

ModResourceStatus hd_source_status(ModManager &manager, const ModPackage &package, const ModHdPack &pack, bool force)
{
    ModResourceStatus result;
    const ModPackageState &package_state = manager.package_state(package);
    const std::string key = mod_resource_key(package.id, pack.feature, pack.resource_id);
    auto selected = package_state.resource_paths.find(pack.resource_id);
    if (selected == package_state.resource_paths.end() || selected->second.empty()) {
        result.text = "Choose your original Mesen pack download";
        return result;
    }
    ModRomCheck &check = manager.rom_checks["hd-source:" + package.version + ":" + key];
    if (!force && check.valid && check.path == selected->second)
        return check.result;
    // Interim until the Mesen pack import lands: no download can be imported yet.
    result.text = "Cannot import selected Mesen download: the Mesen pack import is not available";
    manager.mesen_packs.erase(key);
    check.path = selected->second;
    check.result = result;
    check.valid = true;
    return result;
}
