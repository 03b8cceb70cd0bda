// The registry of hook-site plugins, in registration order. Its generation
// counts registrations: dispatch is armed only once some plugin registered.
#include "runtime/mod_hooks.h"

#include <cstdio>

namespace {

// Keeps plugins in a fixed array whose first g_count entries are live. Registration appends, and
// look-up fills only the outputs whose pointers are non-null. A reset drops the entries by zeroing
// the count, then runs the callback, which sees an empty registry.
CycPlugin g_plugins[CYC_PLUGINS_MAX];
int g_count;
int g_generation;
void (*g_reset_callback)();

}  // namespace

int cyc_plugin_count()
{
    return g_count;
}

int cyc_plugin_generation()
{
    return g_generation;
}

bool cyc_plugin_get(int index, const char **name, uint16_t *site, int *enabled, CycPluginFn *run)
{
    if (index < 0 || index >= g_count)
        return false;
    const CycPlugin &p = g_plugins[index];
    if (name)
        *name = p.name;
    if (site)
        *site = p.site;
    if (enabled)
        *enabled = p.enabled;
    if (run)
        *run = p.run;
    return true;
}

bool cyc_plugin_register(const char *name, uint16_t site, bool enabled, CycPluginFn run)
{
    if (g_count >= CYC_PLUGINS_MAX) {
        std::fprintf(stderr, "[cyc hooks] the plugin registry is full (%d plugins); %s is not registered\n",
                     CYC_PLUGINS_MAX, name ? name : "?");
        return false;
    }
    // The name pointer is kept as given, so the string must outlive the entry.
    g_plugins[g_count++] = CycPlugin{name, site, enabled ? 1 : 0, run};
    g_generation += 1;
    return true;
}

void cyc_plugin_reset()
{
    // g_generation is not rewound: two registrations and a reset leave it at 2.
    g_count = 0;
    if (g_reset_callback)
        g_reset_callback();
}

void cyc_hooks_set_reset_callback(void (*fn)())
{
    g_reset_callback = fn;
}
