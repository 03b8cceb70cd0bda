// The launcher model: the console descriptors and the qui_model_ operations on the
// state record (init and write-back, readiness and the launch request, settings
// values and toggles, defaults, players, image preparation, small services). Every
// operation takes the QuiModel first (null = nothing happens) and runs on the UI thread.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "launcher/launcher.h"
#include "launcher/model/state_record.h"

struct QuiPadInfo;

// The largest game image or patch the launcher reads whole, and the largest of its own
// small text files (pointer, binding, window, theme and list files): larger files, and
// anything but a regular file, are refused before a byte is read.
constexpr size_t QUI_IMAGE_FILE_MAX = size_t(512) << 20;
constexpr size_t QUI_TEXT_FILE_MAX = size_t(1) << 20;
// The largest picture file (pad images, covers, artwork) the launcher decodes.
constexpr size_t QUI_PICTURE_FILE_MAX = size_t(64) << 20;

// ---------------------------------------------------------------------------------
// Console descriptors
// ---------------------------------------------------------------------------------

struct QuiButtonInfo {
    const char *label;
    int32_t id;
};

struct QuiPadTypeInfo {
    int32_t id;
    const char *label;
    int32_t buttons;
    const char *description;
};

typedef bool (*QuiCardBlockTestFn)(QuiModel *model, int32_t slot);
typedef bool (*QuiDescriptorIdentifyFn)(QuiModel *model, char *serial_out);

struct QuiConsoleDescriptor {
    const char *id;
    const char *display_name;
    const char *key;                 // per-console files and themes (null for some)
    const char *media_noun;
    const QuiButtonInfo *buttons;
    int32_t button_count;
    const char *pad_image;
    const char *pad_image_analog;
    const char *pad_image_digital;
    int32_t max_players;
    int32_t key_slots;
    const QuiPadTypeInfo *pad_types;
    int32_t pad_type_count;
    uint32_t shared_bindings;
    const int32_t *binding_grid;
    int32_t binding_grid_columns;
    int32_t binding_grid_rows;
    uint32_t has_paks;
    uint32_t has_memory_cards;
    int32_t card_mode;               // 0 none, 1 battery saves, 2 card image files, 3 host cards
    int32_t card_slots;
    QuiCardBlockTestFn card_block_fn;
    uint32_t extra_option;
    uint32_t no_linear_filter;
    int32_t requires_verified_image;
    uint32_t has_region;
    uint32_t hotkey_mask;
    const char *const *home_sections;        // null-terminated section ids
    const char *const *settings_sections;
    const char *const *controller_sections;
    const char *const *screen_models;
    int32_t screen_model_count;
    const char *const *file_patterns;
    int32_t file_pattern_count;
    const char *file_filter_text;
    const char *const *renderer_labels;
    uint32_t no_sample_rate_row;
    const char *brand_image;
    const char *wordmark_image;
    uint32_t disc_tracks_known;
    uint32_t is_disc;                // images are discs: identified, not hashed
    uint32_t short_disc_check;
    QuiDescriptorIdentifyFn identify_fn;
};

// ---------------------------------------------------------------------------------
// Operations
// ---------------------------------------------------------------------------------

// State record
void qui_model_init(QuiModel *model, const QuiGameSettings *host_settings, const QuiLaunchConfig *config,
                    const char *initial_image);
void qui_model_write_back(QuiModel *model, QuiGameSettings *host_settings);
void qui_model_destroy(QuiModel *model);

// BIOS check (the state record and the image choice run it)
void qui_model_resolve_bios(QuiModel *model);

// Console descriptors and platform registry
const QuiConsoleDescriptor *qui_console_descriptor_find(const QuiLaunchConfig *config);
bool qui_platform_is_3ds(const char *key);
bool qui_platform_is_gb(const char *key);
bool qui_platform_is_gbc(const char *key);
bool qui_platform_is_genesis(const char *key);
bool qui_platform_is_nds(const char *key);
bool qui_platform_is_nes(const char *key);
bool qui_platform_is_vita(const char *key);
bool qui_platform_is_psx(const char *key);
bool qui_platform_is_snes(const char *key);

// Play readiness and launch request
void qui_model_request_launch(QuiModel *model);
bool qui_model_launch_pending(const QuiModel *model);
bool qui_model_take_launch_request(QuiModel *model);
void qui_model_finish_launch(QuiModel *model, bool ok);
bool qui_model_setup_ready(const QuiModel *model);
void qui_model_finish_setup(QuiModel *model);
bool qui_model_can_start(const QuiModel *model);
bool qui_model_mods_editable(const QuiModel *model);
// Mod changes made in this launcher that only a play would save.
bool qui_model_mods_unsaved(const QuiModel *model);
const char *qui_model_launch_image_path(const QuiModel *model);
void qui_model_set_page(QuiModel *model, int page);
// The status line's text (cut to 255 bytes) and what it reports, a QuiStatusKind.
void qui_model_set_status(QuiModel *model, const char *text, int32_t kind);
void qui_model_configure_player(QuiModel *model, int player);
bool qui_model_take_new_error(QuiModel *model);

// A battery save the host refused for the selected image: Home shows it, PLAY asks
// first, and the answer keeps the file aside (never deleting it) and starts without it.
bool qui_model_save_refused(const QuiModel *model);
void qui_model_ask_start_without_save(QuiModel *model);
void qui_model_dismiss_save_refusal(QuiModel *model);
// Moves the save aside through the host; true when the game may start without it,
// false with the reason in save_refusal_note.
bool qui_model_start_without_save(QuiModel *model);

// Settings value tables, cyclers and labels
void qui_model_cycle_antialiasing(QuiModel *model);
void qui_model_cycle_aspect(QuiModel *model);
void qui_model_cycle_screen_layout(QuiModel *model);
void qui_model_cycle_fmv_filter(QuiModel *model);
void qui_model_cycle_sample_rate(QuiModel *model);
void qui_model_cycle_present_target(QuiModel *model);
void qui_model_cycle_language(QuiModel *model);
void qui_model_cycle_rewind_depth(QuiModel *model);
void qui_model_cycle_rewind_interval(QuiModel *model);
void qui_model_cycle_scaling_filter(QuiModel *model);
void qui_model_cycle_screen_model(QuiModel *model);
void qui_model_cycle_supersampling(QuiModel *model);
int qui_model_cycle_internal_resolution(QuiModel *model);
void qui_model_cycle_texture_filter(QuiModel *model);
const char *qui_model_antialiasing_label(const QuiModel *model);
const char *qui_model_aspect_label(const QuiModel *model);
const char *qui_model_screen_layout_label(const QuiModel *model);
const char *qui_model_fmv_filter_label(const QuiModel *model);
const char *qui_model_sample_rate_label(const QuiModel *model);
const char *qui_model_present_target_label(const QuiModel *model);
const char *qui_model_language_label(const QuiModel *model);
const char *qui_model_rewind_depth_label(const QuiModel *model);
const char *qui_model_rewind_interval_label(const QuiModel *model);
const char *qui_model_scaling_filter_label(const QuiModel *model);
const char *qui_model_screen_model_label(const QuiModel *model);
const char *qui_model_supersampling_label(const QuiModel *model);
const char *qui_model_internal_resolution_label(const QuiModel *model);
const char *qui_model_texture_filter_label(const QuiModel *model);
const char *qui_model_fullscreen_mode_label(const QuiModel *model);
const char *qui_model_vsync_mode_label(const QuiModel *model);
const char *qui_model_audio_device_label(const QuiModel *model);
int qui_model_scanline_strength(const QuiModel *model);
typedef void (*QuiCycleFn)(QuiModel *model);
typedef const char *(*QuiLabelFn)(const QuiModel *model);
typedef void (*QuiMeasureFn)(const char *label, void *user);
int qui_model_measure_cycle_labels(const QuiModel *model, QuiCycleFn cycle, QuiLabelFn label, QuiMeasureFn measure,
                                   void *user);

// Setting toggles and setters
void qui_model_toggle_integer_scale(QuiModel *model);
void qui_model_toggle_linear_filter(QuiModel *model);
void qui_model_toggle_vsync(QuiModel *model);
void qui_model_toggle_rewind(QuiModel *model);
void qui_model_toggle_hd_pack(QuiModel *model);
void qui_model_toggle_frame_interpolation(QuiModel *model);
void qui_model_toggle_frame_blend(QuiModel *model);
void qui_model_toggle_affine_smoothing(QuiModel *model);
void qui_model_toggle_auto_quality(QuiModel *model);
void qui_model_toggle_skip_fmv(QuiModel *model);
void qui_model_toggle_hq_spu(QuiModel *model);
void qui_model_toggle_msu1(QuiModel *model);
void qui_model_toggle_scanlines(QuiModel *model);
void qui_model_toggle_record_replay(QuiModel *model);
void qui_model_toggle_virtual_stylus(QuiModel *model);
void qui_model_toggle_mouse_invert_x(QuiModel *model);
void qui_model_toggle_mouse_invert_y(QuiModel *model);
void qui_model_toggle_zapper_crosshair(QuiModel *model);
void qui_model_toggle_zapper_mouse(QuiModel *model);
void qui_model_toggle_skip_launcher(QuiModel *model);
void qui_model_set_window_scale(QuiModel *model, int scale);
void qui_model_set_fullscreen_mode(QuiModel *model, int mode);
void qui_model_step_volume(QuiModel *model, int delta);
void qui_model_set_vsync_mode(QuiModel *model, int mode);
void qui_model_set_run_ahead(QuiModel *model, int frames);
void qui_model_set_scanline_strength(QuiModel *model, int value);
void qui_model_set_gyro_sensitivity(QuiModel *model, float value);
void qui_model_set_mouse_sensitivity(QuiModel *model, float value);
void qui_model_set_mouse_button(QuiModel *model, int button, int index);
void qui_model_set_audio_device(QuiModel *model, const char *name);
void qui_model_set_hd_pack_dir(QuiModel *model, const char *path);
void qui_model_set_custom_shader(QuiModel *model, const char *path);
void qui_model_clear_custom_shader(QuiModel *model);
void qui_model_skip_launcher_confirm(QuiModel *model);
void qui_model_skip_launcher_cancel(QuiModel *model);
void qui_model_set_solar_fixed(QuiModel *model, int flag);
void qui_model_set_solar_level(QuiModel *model, int level);
void qui_model_set_solar_full_sun(QuiModel *model, int value);
void qui_model_set_solar_postal_code(QuiModel *model, const char *text);
void qui_model_set_solar_country(QuiModel *model, const char *text);
bool qui_model_has_virtual_stylus(const QuiModel *model);
bool qui_model_virtual_stylus_on(const QuiModel *model);
bool qui_model_has_record_replay(const QuiModel *model);
const char *qui_model_record_replay_hint(const QuiModel *model);

// Restore defaults
bool qui_model_has_default_settings(const QuiModel *model);
void qui_model_request_restore_defaults(QuiModel *model);
void qui_model_dismiss_restore_defaults(QuiModel *model);
void qui_model_restore_default_settings(QuiModel *model);
void qui_model_reset_shortcuts(QuiModel *model);
void qui_model_reset_player_bindings(QuiModel *model, int player);

// Players and input sources
int qui_model_player_count(const QuiModel *model);
int qui_model_player_tab_count(const QuiModel *model);
int qui_model_player_tab(const QuiModel *model);
void qui_model_set_player_tab(QuiModel *model, int tab);
int qui_model_tab_player(const QuiModel *model, int tab);
void qui_model_set_player_source(QuiModel *model, int player, int kind, int device_index, const char *name,
                                 const char *guid);
void qui_model_select_player_source(QuiModel *model, int player, int kind, int device_index, const char *name,
                                    const char *guid);
void qui_model_assign_gamepad(QuiModel *model, int player, const QuiPadInfo *pad);
void qui_model_set_player_deadzone(QuiModel *model, int player, int value);
void qui_model_set_keyboard_mouse(QuiModel *model, int flag);
const char *qui_model_player_source_label(const QuiModel *model, int player);
const QuiFixedController *qui_model_host_controller(const QuiModel *model, int player);
void qui_model_match_gamepads(QuiModel *model, const QuiPadInfo *pads, int count);
void qui_model_sync_pad_type(QuiModel *model, int player);

// Image preparation, build jobs and patches
void qui_model_set_image(QuiModel *model, const char *path);
void qui_model_set_game_image(QuiModel *model, int index, const char *path);
void qui_model_set_rom_patch(QuiModel *model, const char *path);
void qui_model_toggle_rom_patch(QuiModel *model);
void qui_model_clear_rom_patch(QuiModel *model);
void qui_model_set_msu1_path(QuiModel *model, const char *path);
int qui_model_set_msu1_soundtrack(QuiModel *model, const char *name);
bool qui_model_soundtrack_get(const QuiModel *model, int index, QuiSoundtrack *out);
void qui_model_msu1_patch_skip(QuiModel *model);
void qui_model_ask_fmv_optimize(QuiModel *model);
void qui_model_dismiss_fmv_optimize(QuiModel *model);
void qui_model_dismiss_fmv_timing(QuiModel *model);

// Netplay texts, mod presets and small services
bool qui_model_netplay_ready(const QuiModel *model);
int qui_model_netplay_max_players(const QuiModel *model, bool lan);
const char *qui_netplay_start_error_text(const char *code, bool host_relay);
int qui_model_preset_count(const QuiModel *model, const char *package);
bool qui_model_preset_get(const QuiModel *model, int index, ModPresetInfo *out);
int qui_model_apply_preset(QuiModel *model, const char *name);
const char *qui_model_vsync_override_mod(const QuiModel *model);
bool qui_model_attach_peripheral(QuiModel *model, int row, const QuiPeripheralRequest *request);
const char *qui_model_game_dir(const QuiModel *model);
int64_t qui_file_size(const char *path);
float qui_scroll_into_view(float top, float bottom, float view_top, float view_bottom, float margin);
// The file picker's answer for one DLC file: the DLC import job with that one path.
void qui_model_import_dlc_file(QuiModel *model, const char *path);

// Services of the other console editions (memory cards, BIOS, discs, importer, saves,
// PlayStation pads, renderer lists).
#include "launcher/model/console_services.h"
