// The mod system's registry of built-in plugins and its feature queries, as the
// runtime calls them.
#pragma once

typedef void (*QuarnPluginStartFn)(void);

int quarn_mods_register_plugin(const char *plugin_id, QuarnPluginStartFn start);
int quarn_mods_add_reset_listener(QuarnPluginStartFn fn);
int quarn_mods_feature_enabled(const char *package_id, const char *feature_id);
int quarn_mods_feature_exists(const char *package_id, const char *feature_id);

// Stand-in only: the start function registered under `plugin_id`, null when none, and
// whether `fn` is a reset listener. The mod system's own registry replaces both.
QuarnPluginStartFn quarn_mods_pending_plugin(const char *plugin_id);
bool quarn_mods_pending_reset_listener(QuarnPluginStartFn fn);
