// Whether the Mesen download chosen for an HD pack is imported and usable, and the
// artwork-rule check of packs that name an artwork provider.
#include "mods/mods.h"
#include "platform/checksum.h"

#include <cstring>

namespace fs = std::filesystem;

// Decides whether the selected download can serve an HD pack. hd_source_status tries the import
// remembered in the package state, imports the download if that fails, and then has the artwork
// rules checked. Its verdict is cached in rom_checks, and a usable pack is left in mesen_packs,
// where stage() picks it up under the same key. A pack that names an artwork provider is accepted
// only for that provider's game, ROM and exact hires.txt.
bool ModManager::match_artwork_rules(const ModHdPack &pack, ModMesenPack &mesen, std::string *error) const
{
    if (pack.artwork_provider.empty())
        return true;
    const std::map<std::string, const ModArtworkProvider *> &registry = artwork_provider_registry();
    auto found = registry.find(pack.artwork_provider);
    const ModArtworkProvider *provider = found != registry.end() ? found->second : nullptr;
    // The null tests must come first: comparing a std::string with a null pointer is undefined.
    if (!provider || !provider->game_id || !provider->target_crc32 || game_id != provider->game_id ||
        target_crc32 != provider->target_crc32) {
        set_error_text(error, "No native artwork provider is available for this ROM revision");
        return false;
    }
    ModPackage blank;
    blank.directory = mesen.directory;
    fs::path hires;
    std::vector<uint8_t> bytes;
    if (!blank.resolve_hd_asset("hires.txt", hires, error) || !read_bounded_file(hires, bytes, error))
        return false;
    // The digest covers the whole hires.txt, so a change of one byte makes it another revision.
    if (!provider->hires_sha1 || sha1_hex(bytes) != provider->hires_sha1) {
        set_error_text(error, "The artwork rules do not match the supported pack revision");
        return false;
    }
    // The pointer is borrowed from the registry, so the provider must outlive the pack that holds
    // it.
    mesen.artwork_provider = provider;
    return true;
}

ModResourceStatus hd_source_status(ModManager &manager, const ModPackage &package, const ModHdPack &pack, bool force)
{
    ModResourceStatus result;
    ModPackageState &package_state = manager.package_state(package);
    const std::string key = mod_resource_key(package.id, pack.feature, pack.resource_id);
    auto selected = package_state.resource_paths.find(pack.resource_id);
    if (selected == package_state.resource_paths.end() || selected->second.empty()) {
        result.text = "Choose your original Mesen pack download";
        return result;
    }
    const std::string path = selected->second;
    ModRomCheck &check = manager.rom_checks["hd-source:" + package.version + ":" + key];
    // The download is not looked at again while the same path stays selected.
    if (!force && check.valid && check.path == path)
        return check.result;

    ModMesenPack mesen;
    std::string message;
    bool ok = false;
    try {
        auto imported = package_state.resource_imports.find(pack.resource_id);
        // A failed load gives no message, because the import that follows will supply its own.
        bool loaded = imported != package_state.resource_imports.end() &&
                      manager.load_imported_mesen_pack(imported->second, mesen, nullptr);
        // The importer matched the rules on its scratch object. The pack read back from disk has
        // no provider yet, so this second match is what sets it.
        ok = (loaded || manager.import_mesen_download(pack, fs::path(path), mesen, &message)) &&
             manager.match_artwork_rules(pack, mesen, &message);
    } catch (const fs::filesystem_error &e) {
        ok = false;
        message = std::string("Cannot import selected Mesen download: ") + e.what();
    }
    if (ok && pack.require_patch && mesen.patch.empty()) {
        ok = false;
        message = "The selected Mesen pack is missing its required IPS patch";
    }
    if (ok) {
        // Remembering the id lets the next check load the copy even if the download has since been
        // moved.
        package_state.resource_imports[pack.resource_id] = mesen.import_id;
        result.ok = true;
        result.text = mesen.artwork_provider ? "Imported artwork for the original game" : "Imported and ready";
        // The move comes last because the id and the status text above are still read from mesen.
        manager.mesen_packs[key] = std::move(mesen);
    } else {
        // An earlier success under this key must go, or stage() could still find it.
        manager.mesen_packs.erase(key);
        result.text = message;
    }
    check.path = path;
    check.result = result;
    check.valid = true;
    return result;
}
