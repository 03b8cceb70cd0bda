// The mod system's registry of built-in plugins and its feature queries, as the
// runtime calls them, with two look-ups the runtime's tests use.
#pragma once

#include "mods/quarn_mods.h"

// The start function registered under `plugin_id`, null when none.
QuarnPluginStartFn quarn_mods_pending_plugin(const char *plugin_id);
// Whether `fn` is among the reset listeners.
bool quarn_mods_pending_reset_listener(QuarnPluginStartFn fn);
