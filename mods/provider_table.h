// The provider table that quarn_mods_provider hands to the launcher, and the change
// functions it points to (the listing functions live beside the table).
#pragma once

#include "mods/mod_provider.h"

extern const QuarnModProvider quarn_mod_provider_table;

int32_t provider_install_archive(void *ctx, const char *archive_path);
int32_t provider_remove_version(void *ctx, const char *package_id, const char *version);
int32_t provider_remove_load_error(void *ctx, const char *key);
int32_t provider_forget_saved_package(void *ctx, const char *package_id);
int32_t provider_set_package_enabled(void *ctx, const char *package_id, int32_t enabled);
int32_t provider_select_version(void *ctx, const char *package_id, const char *version);
int32_t provider_set_package_option(void *ctx, const char *package_id, const char *option_id, const char *value);
int32_t provider_prepare_play(void *ctx, const char *rom_path);
int32_t provider_prepare_online(void *ctx, const char *rom_path);
int32_t provider_set_feature_enabled(void *ctx, const char *package_id, const char *feature_id, int32_t enabled);
// The single-feature change the two enabling functions are built from (not in the table).
int32_t set_single_feature_enabled(void *ctx, const char *package_id, const char *feature_id, int32_t enabled);
int32_t provider_set_option(void *ctx, const char *package_id, const char *feature_id, const char *option_id,
                            const char *value);
int32_t provider_select_resource(void *ctx, const char *package_id, const char *feature_id, const char *resource_id,
                                 const char *path);
