// Stand-in for the mod system's plugin registry until the mod system provides it: the
// runtime's registrations before main are kept (with the registry's own id rule), and
// with no catalog there is no feature to enable or find.
#include "runtime/pending/mod_plugins.h"

#include <cstring>

namespace {

struct PendingPlugin {
    const char *id;
    QuarnPluginStartFn start;
};

// Constant-initialised, so registrations from other static initialisers find it ready.
PendingPlugin g_plugins[8];
int g_plugin_count;
QuarnPluginStartFn g_listeners[8];
int g_listener_count;

// 1 to 96 characters of [a-z0-9._-], not starting or ending with '.'.
bool valid_plugin_id(const char *id)
{
    size_t n = id ? std::strlen(id) : 0;
    if (n < 1 || n > 96 || id[0] == '.' || id[n - 1] == '.')
        return false;
    for (size_t i = 0; i < n; i++) {
        char c = id[i];
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-'))
            return false;
    }
    return true;
}

}  // namespace

int quarn_mods_register_plugin(const char *plugin_id, QuarnPluginStartFn start)
{
    if (!valid_plugin_id(plugin_id) || !start)
        return 0;
    for (int i = 0; i < g_plugin_count; i++)
        if (std::strcmp(g_plugins[i].id, plugin_id) == 0)
            return g_plugins[i].start == start ? 1 : 0;
    if (g_plugin_count == int(sizeof g_plugins / sizeof g_plugins[0]))
        return 0;
    g_plugins[g_plugin_count++] = {plugin_id, start};
    return 1;
}

int quarn_mods_add_reset_listener(QuarnPluginStartFn fn)
{
    if (!fn)
        return 0;
    if (quarn_mods_pending_reset_listener(fn))
        return 1;
    if (g_listener_count == int(sizeof g_listeners / sizeof g_listeners[0]))
        return 0;
    g_listeners[g_listener_count++] = fn;
    return 1;
}

int quarn_mods_feature_enabled(const char *, const char *)
{
    return 0;
}

int quarn_mods_feature_exists(const char *, const char *)
{
    return 0;
}

QuarnPluginStartFn quarn_mods_pending_plugin(const char *plugin_id)
{
    for (int i = 0; i < g_plugin_count; i++)
        if (plugin_id && std::strcmp(g_plugins[i].id, plugin_id) == 0)
            return g_plugins[i].start;
    return nullptr;
}

bool quarn_mods_pending_reset_listener(QuarnPluginStartFn fn)
{
    for (int i = 0; i < g_listener_count; i++)
        if (g_listeners[i] == fn)
            return true;
    return false;
}
