// The plain quarn_mods_ entry points and the process-wide registries. Every entry point
// catches at this boundary: the callers are plain C-style code.
#include "mods/mods.h"
#include "mods/provider_table.h"
#include "mods/quarn_mods.h"

#include <algorithm>
#include <cstring>

// Filled by quarn_mods_register_plugin and read by ModManager::evaluate, which fails the plan when
// an enabled feature claims a plugin id with no entry here. It lives outside the manager, so the
// fresh ModManager that initialize assigns does not drop registrations made earlier.
std::map<std::string, ModPluginStart> &trusted_plugin_registry()
{
    // Function-local: static initialisers of other files register before main.
    static std::map<std::string, ModPluginStart> registry;
    return registry;
}

// Order of registration is kept, and quarn_mods_start_plugins calls the listeners in that order
// before it starts a plugin.
std::vector<ModPluginStart> &reset_listener_list()
{
    static std::vector<ModPluginStart> listeners;
    return listeners;
}

// The map holds bare pointers and frees none of them, so a provider must outlive its entry.
std::map<std::string, const ModArtworkProvider *> &artwork_provider_registry()
{
    static std::map<std::string, const ModArtworkProvider *> registry;
    return registry;
}

// Building a std::string from a null pointer is undefined behaviour, so a null C argument is
// turned into empty text before it goes further.
static std::string text_or_empty(const char *text)
{
    return text ? std::string(text) : std::string();
}

// A null root means "mods" under the working directory, while a null game id becomes empty text,
// which initialize refuses. Since initialize replaces the whole manager, text pointers handed out
// earlier by these entry points must not be used after this call.
int quarn_mods_open_catalog(const char *root, const char *game_id, const char *target_crc32)
{
    try {
        std::string scratch;
        // This system's file names are bytes, so the root text is the path as it is.
        return ModManager::initialize(std::filesystem::path(root ? root : "mods"), text_or_empty(game_id),
                                      text_or_empty(target_crc32), &scratch)
                   ? 1
                   : 0;
    } catch (const std::exception &e) {
        // Reached by what is thrown outside the try block in initialize, for instance while the
        // arguments are built. An earlier catalog may still be open then, so ready is cleared here
        // as well.
        ModManager &manager = ModManager::instance();
        manager.ready = false;
        manager.last_error = std::string("cannot open the mod catalog: ") + e.what();
        return 0;
    }
}

// A result of 1 means that the image was identified and the plan evaluated again for it, not that
// the plan is ok: packages that do not support the new target show up as diagnostics in the plan.
int quarn_mods_key_to_image(const char *rom_path)
{
    ModManager &manager = ModManager::instance();
    // What this call may fail on is the image, never the plan.
    manager.refused_problems.clear();
    try {
        if (!manager.ready) {
            manager.last_error = "no mod catalog is open";
            return 0;
        }
        std::string identity;
        // The order matters: if the image cannot be identified, retarget is not reached, and the
        // old target, remembered ROM checks and plan stay as they were.
        if (!stock_rom_identity(std::filesystem::path(text_or_empty(rom_path)), identity, &manager.last_error) ||
            !manager.retarget(identity, &manager.last_error))
            return 0;
        manager.last_error.clear();
        return 1;
    } catch (const std::exception &e) {
        manager.last_error = std::string("cannot key the mod catalog to the image: ") + e.what();
        return 0;
    }
}

// The pointer refers to the manager's own string, so a caller that needs the text past the next
// re-keying or opening must copy it.
const char *quarn_mods_target_crc32(void)
{
    const ModManager &manager = ModManager::instance();
    return manager.ready ? manager.target_crc32.c_str() : "";
}

const char *quarn_mods_last_error(void)
{
    return ModManager::instance().last_error.c_str();
}

int quarn_mods_notice_count(void)
{
    return int(ModManager::instance().notices.size());
}

const char *quarn_mods_notice(int index)
{
    // The sign is tested before the cast, as -1 would otherwise become a huge size_t. With two
    // notices, 0 and 1 are valid and 2 gives empty text.
    const std::vector<std::string> &notices = ModManager::instance().notices;
    return index >= 0 && size_t(index) < notices.size() ? notices[size_t(index)].c_str() : "";
}

const QuarnModProvider *quarn_mods_provider(void)
{
    return ModManager::instance().ready ? &quarn_mod_provider_table : nullptr;
}

static int prepare(const char *rom_path, bool local)
{
    ModManager &manager = ModManager::instance();
    try {
        return manager.prepare_session(std::filesystem::path(text_or_empty(rom_path)), nullptr, local) ? 1 : 0;
    } catch (const std::exception &e) {
        // The exception may have left a session half prepared. Clearing both the flag and the plan
        // leaves quarn_mods_start_plugins no activations to run.
        manager.committed = false;
        manager.committed_plan = ModPlan();
        manager.refused_problems.clear();
        manager.last_error = std::string("cannot prepare the selected mods: ") + e.what();
        return 0;
    }
}

int quarn_mods_prepare_play(const char *rom_path)
{
    return prepare(rom_path, true);
}

int quarn_mods_prepare_online(const char *rom_path)
{
    return prepare(rom_path, false);
}

const char *quarn_mods_refused_problems(void)
{
    return ModManager::instance().refused_problems.c_str();
}

void quarn_mods_start_plugins(void)
{
    ModManager &manager = ModManager::instance();
    if (!manager.ready)
        return;
    // Copies: a listener or plugin may register more while the lists are walked.
    const std::vector<ModPluginStart> listeners = reset_listener_list();
    const std::vector<ModActivation> activations = manager.committed_plan.activations;
    // The session now runs with what this plan started; the in-game menu keeps it fixed.
    manager.session_active = manager.committed;
    // Rebuilt before the first callback, so a listener or plugin that asks
    // quarn_mods_feature_pinned gets the answer for the new session. A feature with two activated
    // plugins gives one entry, as this is a set.
    manager.committed_features.clear();
    for (const ModActivation &activation : activations)
        manager.committed_features.insert(ModReference{activation.package, activation.feature});
    for (ModPluginStart listener : listeners)
        listener();
    for (const ModActivation &activation : activations) {
        if (activation.start)
            activation.start();
    }
}

int quarn_mods_register_plugin(const char *plugin_id, QuarnPluginStartFn start)
{
    if (!plugin_id || !start || !is_mod_id(plugin_id))
        return 0;
    try {
        // emplace keeps the first entry. Registering "a" with f twice returns 1 both times;
        // registering "a" with g after that returns 0, and f stays.
        auto [entry, added] = trusted_plugin_registry().emplace(plugin_id, start);
        return added || entry->second == start ? 1 : 0;
    } catch (const std::exception &) {
        return 0;
    }
}

int quarn_mods_add_reset_listener(QuarnPluginStartFn fn)
{
    if (!fn)
        return 0;
    try {
        std::vector<ModPluginStart> &listeners = reset_listener_list();
        // A repeated registration succeeds but adds nothing, so a listener runs once per start
        // however often it was registered.
        if (std::find(listeners.begin(), listeners.end(), fn) == listeners.end())
            listeners.push_back(fn);
        return 1;
    } catch (const std::exception &) {
        return 0;
    }
}

// The feature of the package's version in use, or null (nothing is created).
static const ModFeature *active_feature(ModManager &manager, const char *package_id, const char *feature_id,
                                        const ModPackage **package)
{
    if (!package_id || !feature_id || !manager.ready)
        return nullptr;
    *package = manager.active_package(package_id);
    // The package can be found while the feature is not, so callers test the returned feature and
    // not the package. On the early return above, the package pointer is left untouched.
    return *package ? (*package)->find_feature(feature_id) : nullptr;
}

int quarn_mods_feature_exists(const char *package_id, const char *feature_id)
{
    try {
        const ModPackage *package = nullptr;
        return active_feature(ModManager::instance(), package_id, feature_id, &package) ? 1 : 0;
    } catch (const std::exception &) {
        return 0;
    }
}

int quarn_mods_feature_enabled(const char *package_id, const char *feature_id)
{
    try {
        ModManager &manager = ModManager::instance();
        const ModPackage *package = nullptr;
        const ModFeature *feature = active_feature(manager, package_id, feature_id, &package);
        // Not a pure read: is_feature_enabled creates the state entry if it is absent and, without
        // an explicit choice, stores the feature's default in it.
        return feature && manager.is_feature_enabled(*package, *feature) ? 1 : 0;
    } catch (const std::exception &) {
        return 0;
    }
}

// Every exclusive group of a feature, the single one with the list.
static std::set<std::string> feature_groups(const ModFeature &feature)
{
    // The set removes duplicates: a list of "b" and "a" with the single group "a" gives "a" and
    // "b". evaluate merges groups the same way, so both must change together.
    std::set<std::string> groups(feature.exclusive_groups.begin(), feature.exclusive_groups.end());
    if (!feature.exclusive_group.empty())
        groups.insert(feature.exclusive_group);
    return groups;
}

int quarn_mods_feature_pinned(const char *package_id, const char *feature_id)
{
    try {
        ModManager &manager = ModManager::instance();
        if (!package_id || !feature_id)
            return 0;
        // Tested before any catalog lookup, so a feature of the running session stays pinned even
        // if its package can no longer be looked up.
        if (manager.committed_features.count(ModReference{package_id, feature_id}))
            return 1;
        // The remaining rules concern HD packs already loaded, so they apply only while a session
        // runs.
        if (!manager.session_active)
            return 0;
        const ModPackage *package = nullptr;
        const ModFeature *feature = active_feature(manager, package_id, feature_id, &package);
        if (!feature)
            return 0;
        // HD pack textures are loaded once per game start.
        for (const ModHdPack &pack : package->hd_packs) {
            if (pack.feature == feature->id)
                return 1;
        }
        // A feature that shares a group with the running HD pack would displace it.
        const std::set<std::string> asked = feature_groups(*feature);
        // If the running pack's feature is in group "textures" and the asked feature is in "audio"
        // and "textures", the shared name pins the asked one.
        for (const ModActivation &activation : manager.committed_plan.activations) {
            if (activation.plugin != "vurudove.hd-pack")
                continue;
            const ModPackage *hd_package = manager.active_package(activation.package);
            const ModFeature *hd_feature = hd_package ? hd_package->find_feature(activation.feature) : nullptr;
            if (!hd_feature)
                continue;
            for (const std::string &group : feature_groups(*hd_feature)) {
                if (asked.count(group))
                    return 1;
            }
        }
        return 0;
    } catch (const std::exception &) {
        return 0;
    }
}
