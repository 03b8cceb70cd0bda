// Look-ups into the mod system's own plugin registry.
#include "runtime/pending/mod_plugins.h"

#include <algorithm>

#include "mods/mods.h"

// Finds a start function by its id in one registry and searches the reset listeners for a function
// pointer; both only read, and a null id gives null without a look-up.
QuarnPluginStartFn quarn_mods_pending_plugin(const char *plugin_id)
{
    if (!plugin_id)
        return nullptr;
    const auto &registry = trusted_plugin_registry();
    auto it = registry.find(plugin_id);
    return it == registry.end() ? nullptr : it->second;
}

bool quarn_mods_pending_reset_listener(QuarnPluginStartFn fn)
{
    const auto &listeners = reset_listener_list();
    return std::find(listeners.begin(), listeners.end(), fn) != listeners.end();
}
