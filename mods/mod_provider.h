// QuarnModProvider: the table through which the launcher and the runtime list, enable,
// configure, install and commit mods, with the fixed-size records it fills.
//
// Plain records only: the launcher includes this header and nothing else of the mod
// system, so both sides always agree on every member and its width. Texts are
// NUL-terminated UTF-8 in arrays of the stated size; flags are 0 or 1.
#pragma once

#include <stdint.h>

struct QuiGameSettings;

struct ModAuthorLink {
    char name[64];
    char url[256];
};

struct ModPackageInfo {
    char id[96];
    char version[32];
    char name[128];
    char author[96];
    ModAuthorLink author_links[8];
    uint32_t author_link_count;
    char description[512];
    char license[64];
    char source_label[128];
    char source_url[256];
    char status[256];
    uint32_t enabled;
    uint32_t option_count;
    uint32_t installed;
    uint32_t needs_attention;
};

struct ModVersionInfo {
    char version[32];
    uint32_t active;
    uint32_t removable;
};

struct ModFeatureInfo {
    char feature_id[96];
    char package_id[96];
    char package_version[32];
    char package_name[128];
    char feature_name[128];
    char package_author[96];
    ModAuthorLink author_links[8];
    uint32_t author_link_count;
    char description[512];
    char source_label[128];
    char source_url[256];
    char group[96];
    char status[256];
    uint32_t enabled;
    uint32_t option_count;
    uint32_t needs_attention;
    uint32_t camera_controls;
    uint32_t restricted;
    uint32_t experimental;  // 1 experimental; 2 (developer only) is never written here
    uint32_t quick_mod;
};

struct ModOptionInfo {
    char id[96];
    char label[128];
    char description[512];
    char group[96];
    char value[128];
    char default_value[128];  // the option's default
    uint32_t type;            // 0 boolean, 1 choice, 2 integer
    int64_t min;
    int64_t max;
    int64_t step;
    uint32_t choice_count;
    uint32_t read_only;
    uint32_t display_scaled;
    uint32_t wheel_input;  // a binding slot may take a mouse-wheel turn
    int64_t display_scale;
};

struct ModChoiceInfo {
    char value[128];
    char label[128];
};

struct ModResourceInfo {
    char id[96];
    char label[128];
    char description[512];
    char path[1024];
    char status[256];
    char filter[128];  // file-picker patterns separated by commas
    char filter_description[128];
    uint32_t required;
    uint32_t ready;
    char kind[64];
    uint32_t importable;
};

struct ModDiagnosticInfo {
    int32_t kind;
    char key[192];
    char message[512];
    char other_package[96];
    char other_feature[96];
};

struct ModPresetInfo {
    char name[64];
    char label[96];
    char description[512];
};

// A slot whose calling form belongs to the launcher; this system leaves it null.
typedef void (*QuarnModOpaqueFn)(void);
typedef void (*QuarnModProgressFn)(void *data, float fraction, const char *text);

// Fields in this order; every function takes `context` first and returns 1 or 0
// (or a count). A null slot hides the launcher feature that uses it.
struct QuarnModProvider {
    void *context;
    int32_t (*package_count)(void *ctx);
    int32_t (*package_info)(void *ctx, int32_t index, ModPackageInfo *out);
    int32_t (*package_option_info)(void *ctx, const char *package_id, int32_t index, ModOptionInfo *out);
    int32_t (*package_option_choice)(void *ctx, const char *package_id, const char *option_id, int32_t index,
                                     ModChoiceInfo *out);
    int32_t (*version_count)(void *ctx, const char *package_id);
    int32_t (*version_info)(void *ctx, const char *package_id, int32_t index, ModVersionInfo *out);
    int32_t (*install_archive)(void *ctx, const char *archive_path);
    int32_t (*remove_version)(void *ctx, const char *package_id, const char *version);
    int32_t (*set_package_enabled)(void *ctx, const char *package_id, int32_t enabled);
    int32_t (*select_version)(void *ctx, const char *package_id, const char *version);
    int32_t (*set_package_option)(void *ctx, const char *package_id, const char *option_id, const char *value);
    int32_t (*prepare_play)(void *ctx, const char *rom_path);
    const char *(*last_error)(void *ctx);
    int32_t (*feature_count)(void *ctx);
    int32_t (*feature_info)(void *ctx, int32_t index, ModFeatureInfo *out);
    int32_t (*option_info)(void *ctx, const char *package_id, const char *feature_id, int32_t index,
                           ModOptionInfo *out);
    int32_t (*option_choice)(void *ctx, const char *package_id, const char *feature_id, const char *option_id,
                             int32_t index, ModChoiceInfo *out);
    int32_t (*set_feature_enabled)(void *ctx, const char *package_id, const char *feature_id, int32_t enabled);
    int32_t (*set_option)(void *ctx, const char *package_id, const char *feature_id, const char *option_id,
                          const char *value);
    int32_t (*diagnostic_count)(void *ctx, const char *package_id, const char *feature_id);
    int32_t (*diagnostic_info)(void *ctx, const char *package_id, const char *feature_id, int32_t index,
                               ModDiagnosticInfo *out);
    const char *archive_extension;
    const char *archive_description;
    int32_t (*prepare_online)(void *ctx, const char *rom_path);
    int32_t (*resource_count)(void *ctx, const char *package_id, const char *feature_id);
    int32_t (*resource_info)(void *ctx, const char *package_id, const char *feature_id, int32_t index,
                             ModResourceInfo *out);
    int32_t (*select_resource)(void *ctx, const char *package_id, const char *feature_id, const char *resource_id,
                               const char *path);
    int32_t (*load_error_count)(void *ctx);
    int32_t (*load_error_info)(void *ctx, int32_t index, ModDiagnosticInfo *out);
    uint32_t hide_flagged_features;
    uint32_t prepare_async;
    QuarnModOpaqueFn prepare_begin;
    QuarnModOpaqueFn prepare_wait;
    int32_t (*set_quick_mod)(void *ctx, const char *package_id, const char *feature_id, int32_t shown);
    void *reserved;
    int32_t (*import_resource)(void *ctx, const char *package_id, const char *feature_id, const char *resource_id,
                               const char *source_path, const char *game_image_path, QuarnModProgressFn progress,
                               void *progress_data, char *error_out, int32_t error_capacity);
    void *prepare_worker;
    int32_t (*preset_count)(void *ctx, const char *text);
    int32_t (*preset_info)(void *ctx, int32_t index, ModPresetInfo *out);
    const char *(*current_preset)(void *ctx, const QuiGameSettings *settings);
    int32_t (*apply_preset)(void *ctx, const char *preset_name, QuiGameSettings *settings);
    // 1 while some change made through this table would be lost if the launcher closed
    // now (it is saved only when a play is committed); null where nothing is kept apart.
    int32_t (*unsaved_changes)(void *ctx);
    // Removes the package folder of a load error, named by its key as load_error_info
    // gave it; a key no load error has is refused.
    int32_t (*remove_load_error)(void *ctx, const char *key);
    // What opening the catalog changed or passed over besides damaged packages: a
    // damaged or missing state.toml (key "state": what was left out, where the original
    // is kept) and features switched off because they cannot run (key "switched-off",
    // the feature in other_package and other_feature), each with its message.
    int32_t (*catalog_notice_count)(void *ctx);
    int32_t (*catalog_notice_info)(void *ctx, int32_t index, ModDiagnosticInfo *out);
    // Packages state.toml keeps choices for that are not installed (their folder is
    // gone): id, the saved version, installed 0, the kept choices summed up in status
    // and what becomes of them in description. Their choices stay until the package
    // is back or they are forgotten.
    int32_t (*saved_package_count)(void *ctx);
    int32_t (*saved_package_info)(void *ctx, int32_t index, ModPackageInfo *out);
    // Forgets the saved choices of such a package (state.toml loses them at the next
    // committed play); refused for a package that is installed.
    int32_t (*forget_saved_package)(void *ctx, const char *package_id);
    // Why the installed package cannot be used with the image the catalog is keyed to
    // (it was made for another game image), or "" when it can; null for no package.
    // Valid until the next call.
    const char *(*package_target_note)(void *ctx, const char *package_id);
};
