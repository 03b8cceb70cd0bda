// The mods page and the pieces every mod-related page shares: the option
// widgets, the visibility filters and row order of feature lists, the feature
// switch with its prompts for required files, the Files section, the installed
// packages view and the ROM patch block. Everything goes through the model's
// mod provider table; results land in the model's status line.
#pragma once
#include "launcher/model/model.h"

#include <cstdint>
#include <functional>
#include <string>

struct QuiTheme;

// ---------------------------------------------------------------------------
// Mods page and Features view

void qui_page_mods(QuiModel *model, const QuiTheme *theme);
void qui_mods_features_view(QuiModel *model, const QuiTheme *theme);
void qui_mods_preset_row(QuiModel *model, const QuiTheme *theme);
void qui_mods_validation_block(QuiModel *model, const QuiTheme *theme, const ModFeatureInfo *feature);
void qui_mods_author_line(const char *text, const ModAuthorLink *links, int count, const QuiTheme *theme);
bool qui_mods_feature_matches(const char *search, const ModFeatureInfo *feature);
bool qui_mods_find_feature(const QuarnModProvider *provider, const ModFeatureInfo *feature, const char *id,
                           ModFeatureInfo *out);
bool qui_mods_disable_all(QuiModel *model);
// The Install button's completion: installs the chosen archive (null: cancelled).
void qui_mods_install_picked(QuiModel *model, const QuarnModProvider *provider, const char *path);
// The Install button of both views; `spaced` puts a blank between "Install" and the extension.
void qui_mods_install_button(QuiModel *model, bool spaced);

// Enabled features a lobby summary counts (visible ones only) and the first one's name.
void qui_mods_enabled_visible(const QuiModel *model, int *count, const char **first_name);

// A link to a web page: drawn as a link and opened in the system browser only for
// http and https addresses; any other address is shown as plain text.
bool qui_mods_url_openable(const char *url);
void qui_mods_link(const char *label, const char *url, const QuiTheme *theme);

// Shared results of every mod action: a text into the status line with what it reports,
// a QuiStatusKind (refusals go through qui_mods_report_error), and the BIOS check again
// where the model needs one.
void qui_mods_report(QuiModel *model, const char *text, int32_t kind);
// "NAME VERSION is the active version (also installed: ...)." for an installed package,
// empty for one that is not installed.
std::string qui_mods_version_summary(const QuarnModProvider *provider, const char *package_id);
// A mod action succeeded without a message of its own: an earlier refusal no longer
// describes what is in force, so the status line is emptied.
void qui_mods_clear_report(QuiModel *model);
// PLAY was refused and its reason is in the status line: the first feature that needs
// attention becomes the selected one, and the reason goes once none needs attention.
void qui_mods_play_refused(QuiModel *model);
// The provider index of the visible feature a message names as "PACKAGE/FEATURE"
// (the earliest in the text), or -1 when it names none.
int qui_mods_named_feature(const QuarnModProvider *provider, const char *text);
void qui_mods_bios_recheck(QuiModel *model);
// A removal asked first: a centred modal with the question and Cancel / Remove. Opens
// when *open_request is set (and clears it); true on the frame Remove is clicked.
bool qui_mods_remove_modal(const char *title, const char *question, bool *open_request);
bool qui_mods_is_ps2(const QuiModel *model);

// ---------------------------------------------------------------------------
// Option widgets

struct QuiModFileOption {
    char filter_label[128];
    int32_t pattern_count;
    char patterns[8][64];
};

struct QuiModOptionCacheEntry {
    const QuarnModProvider *provider;
    char package_id[96];
    char feature_id[96];
    char option_id[96];
    QuiModFileOption file;
    QuiModOptionCacheEntry *next;
};

extern QuiModOptionCacheEntry *qui_mods_option_cache;

void qui_widget_mod_option(QuiModel *model, const ModFeatureInfo *feature, const ModOptionInfo *option);
float qui_mod_option_label(const char *label);
bool qui_widget_mod_integer(const ModOptionInfo *option, char *value, size_t size, bool audio_form);
bool qui_widget_mod_binding(const ModOptionInfo *option, char *value, size_t size);
const char *qui_binding_display_name(const char *code);
bool qui_widget_mod_text(QuiModel *model, const char *package_id, const ModFeatureInfo *feature,
                         const ModOptionInfo *option, char *value, size_t size);
uint16_t qui_widget_text_browse(const char *value, char *out, size_t size, bool buttons);
bool qui_mods_cached_option(const QuarnModProvider *provider, const char *package_id, const ModFeatureInfo *feature,
                            const char *option_id, QuiModFileOption *out);
QuiModOptionCacheEntry **qui_mods_option_cache_find(const QuarnModProvider *provider, const char *package_id,
                                                    const char *feature_id, const char *option_id);
bool qui_mods_store_option_value(const QuarnModProvider *provider, const char *package_id,
                                 const ModFeatureInfo *feature, const char *option_id, const char *value);
bool qui_mods_option_pick_file(const QuarnModProvider *provider, const char *package_id, const ModFeatureInfo *feature,
                               const char *option_id, const char *title, QuiModel *request_model,
                               QuiModel *status_model, const char *value);
void qui_mods_option_pick_done(QuiModel *model, bool stored);
// The value an integer option stores for an entered number: clamped, then snapped
// down to the grid that starts at the minimum.
int64_t qui_mod_integer_snap(const ModOptionInfo *option, int64_t value);
// The option's current value as the control shows it (unparsable: the minimum).
int64_t qui_mod_integer_current(const ModOptionInfo *option);
// True when the option refuses the value it holds (a boolean neither "true" nor
// "false", a choice none of its choices, an integer that is no whole number in its
// range and on its steps), with the line the control shows under itself in `why`.
// Text and binding values are never refused here.
bool qui_mod_option_refusal(const QuarnModProvider *provider, const ModFeatureInfo *feature,
                            const ModOptionInfo *option, char *why, size_t size);
// The three binding slots joined, trailing "none" slots left out.
std::string qui_mod_binding_join(const std::string slots[3]);

// ---------------------------------------------------------------------------
// List helpers, the feature switch, Files and Quick Mods

struct QuiModRow {
    int32_t feature_index;
    ModFeatureInfo feature;
};

// What a resource pick reports when it ends: (path or null, accepted).
using QuiModPickDone = std::function<void(const char *path, bool ok)>;

struct QuiModPickContext {
    QuiModel *model;
    const QuarnModProvider *provider;
    std::string package_id, feature_id, resource_id, label;
    bool import;
    QuiModPickDone done;
};

bool qui_mods_feature_suppressed(const QuarnModProvider *provider, const ModFeatureInfo *feature);
bool qui_mods_feature_visible(const QuarnModProvider *provider, const ModFeatureInfo *feature);
int qui_mods_visible_count(const QuarnModProvider *provider);
bool qui_mods_package_visible(const QuarnModProvider *provider, const char *package_id);
const char *qui_mods_builtin_package_group(const char *package_id);
bool qui_mod_row_less(const QuiModRow &a, const QuiModRow &b);
void qui_mods_set_feature(QuiModel *model, const ModFeatureInfo *feature, bool enable);
void qui_page_quick_mods(QuiModel *model, const QuiTheme *theme);
void qui_mods_files_section(QuiModel *model, const QuiTheme *theme, const ModFeatureInfo *feature);
void qui_mods_pick_resource(QuiModel *model, const char *package_id, const char *feature_id,
                            const ModResourceInfo *resource, QuiModPickDone done);
void qui_mods_resource_picked(const QuiModPickContext &context, const char *path);
void qui_mods_prompt_managed_files(QuiModel *model, const char *package_id, const char *feature_id, int start);
bool qui_mods_resource_is_folder(const ModResourceInfo *resource);
bool qui_folder_url(const char *path, std::string *url, std::string *error);
std::string qui_path_to_file_url(const char *path);
// "File types: " list of a resource's comma-separated patterns.
std::string qui_mods_file_types(const char *patterns);

// ---------------------------------------------------------------------------
// Installed packages view and the ROM patch block

void qui_mods_packages_view(QuiModel *model, const QuiTheme *theme);
bool qui_mods_package_matches(const char *search, const ModPackageInfo *package);
void qui_rom_patch_block(QuiModel *model, const QuiTheme *theme);
