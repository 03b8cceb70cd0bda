// The launcher library's public records: what a host hands in (QuiLaunchConfig with
// its callbacks and operation tables, and the QuiGameSettings block shared whole
// between host and launcher) and the entries a host calls. The launcher's own records
// and operations live in the headers of its folders: model/model.h, services/services.h,
// input/input.h, shell/shell.h and the pages' headers.
//
// Plain records with fixed-size texts (NUL-terminated UTF-8); borrowed pointers stay
// owned by the host and must outlive the visit.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "launcher/model/host_tables.h"    // the host operation tables and their records
#include "launcher/services/netplay_ops.h" // the host's netplay table and the match record
#include "mods/mod_provider.h"             // QuarnModProvider and its records, shared with the mod system

// How a launcher visit ended, as qui_run_window reports it to the host.
enum QuiRunResult : int32_t {
    QUI_RUN_PLAY = 0,             // start the game with the chosen image
    QUI_RUN_CLOSED = 1,           // the user closed the launcher
    QUI_RUN_FAILURE = 2,          // the launcher could not run
    QUI_RUN_PLAY_AFTER_BUILD = 3, // play the image a rebuild job produced
    QUI_RUN_DISC_FLAGGED = 4,     // the host's disc identification asked to close
};

// Gamepad binding code: 0 or less unbound, 1..99 button, 100..999 axis with direction,
// from 1000 chords of buttons.
typedef int32_t QuiPadBindingCode;

// Callbacks of the launch configuration.
typedef void (*QuiProgressFn)(void *slot, float fraction, const char *text);
typedef int32_t (*QuiProgressCancellableFn)(void *slot, float fraction, const char *text);
typedef int32_t (*QuiDumpIdentifyFn)(void *user, const uint8_t *bytes, size_t size, char *out, int32_t out_size);
typedef int32_t (*QuiImageReadFn)(void *user, const char *path, uint8_t **data_out, size_t *size_out, char *error,
                                  int32_t error_size);
typedef void (*QuiImageReleaseFn)(void *user, uint8_t *data);
typedef int32_t (*QuiSbiCheckFn)(const char *image_path, const char *sbi_path, char *result, int32_t result_size,
                                 char *message, int32_t message_size);
typedef int32_t (*QuiImageChosenFn)(const char *path);
typedef int32_t (*QuiDiscIdentifyFn)(const char *image_path, QuiDiscIdentity *out);
typedef void (*QuiLaunchFilesFn)(void *user, const char *image_path, const char *bios_path);
typedef void (*QuiLaunchDiscsFn)(void *user, const char *const *disc_paths, int32_t count, const char *bios_path);
typedef const char *(*QuiSavePathFn)(void *user, const char *image_path);
typedef int32_t (*QuiPrepareFn)(const char *input, char *output, int32_t output_size, char *message,
                                int32_t message_size);
typedef int32_t (*QuiPrepareProgressFn)(const char *input, char *output, int32_t output_size, char *message,
                                        int32_t message_size, QuiProgressCancellableFn progress, void *slot);
typedef int32_t (*QuiBiosPrepareFn)(const char *input, char *message, int32_t message_size,
                                    QuiProgressCancellableFn progress, void *slot);
typedef int32_t (*QuiDlcImportFn)(void *user, const char *path, char *error, int32_t error_size);
typedef void (*QuiJobDoneFn)(const char *output_path);
typedef bool (*QuiCardBlockFn)(const char *card_path, QuiCardBlockRecord *out);
typedef bool (*QuiPakVerifyFn)(const char *cartridge_path, const char *save_path, QuiPakCheck *out);
typedef int32_t (*QuiBiosVerifyFn)(void *user, const char *path, const char *image_path, QuiBiosCheck *out);
typedef int32_t (*QuiBiosProbeFn)(const char *path, QuiBiosCheck *out);
typedef int32_t (*QuiSystemSourceFn)(const char *path, char *error, int32_t error_size);
typedef void (*QuiNetplayOpenFn)(int32_t entered);
typedef void (*QuiMediaOptionFn)(bool on);
typedef int32_t (*QuiPeripheralAttachFn)(void *user, int32_t row, const QuiPeripheralRequest *request,
                                         char *message, int32_t message_size);
// Whether an image loads as a cartridge of the host's machine: non-zero when it does;
// otherwise zero with the reason in `reason` (may be left empty).
// Whether the game host can load the shader or preset at `path`: non-zero, or 0
// with the reason in `why`.
typedef int32_t (*QuiShaderCheckFn)(const char *path, char *why, int32_t why_size);
typedef int32_t (*QuiCartridgeCheckFn)(void *user, const uint8_t *bytes, size_t size, char *reason,
                                       int32_t reason_size);
// Moves the battery save at `save_path` aside (never deleting it) so the game starts
// without it: non-zero with the new name in `kept_as`, else 0 with the reason in `why`.
typedef int32_t (*QuiSaveSetAsideFn)(void *user, const char *save_path, char *kept_as, int32_t kept_size, char *why,
                                     int32_t why_size);

// ---------------------------------------------------------------------------------
// The settings block shared whole between host and launcher
// ---------------------------------------------------------------------------------

struct QuiGameSettings {
    int32_t output_method;          // 0 SDL, 1 SDL software, 2 OpenGL
    int32_t window_scale;           // 1..8
    int32_t fullscreen;             // 0 Off, 1 Borderless, 2 Exclusive
    int32_t ignore_aspect_ratio;
    int32_t linear_filter;
    int32_t sound_enabled;
    int32_t sample_rate;            // Hz
    int32_t volume;                 // 0..100
    int32_t player_source[8];       // 0 none, 1 keyboard, 2 gamepad, 3 PS1 Mouse, 4 GunCon
    int32_t pad_deadzone[8];        // 0..100
    int32_t skip_launcher;
    int32_t msu1_enabled;
    char msu1_path[512];
    int32_t pad_type[8];            // 1 analog, 2 digital, 3 neGcon, 4 DualShock held analog
    int32_t aspect_index;
    int32_t internal_width;         // 960, 1280, 1600, 1920
    int32_t renderer_index;
    int32_t supersampling;          // 1..4
    int32_t antialiasing;           // 0, 2, 4, 8
    int32_t texture_filter;
    int32_t screen_model;
    int32_t frame_interpolation;
    int32_t present_target;         // fps, 0 = display refresh
    int32_t hq_spu;
    int32_t skip_fmv;
    int32_t language_index;
    char bios_path[512];
    char card_path[2][512];
    int32_t card_inserted[2];       // > 0 inserted, < 0 ejected, 0 never set
    char audio_device[128];
    char pak_cartridge_path[4][512];
    char pak_save_path[4][512];
    int32_t pak_present[4];         // +1, -1, 0 follows the cartridge
    int32_t keyboard_mouse;
    float mouse_sensitivity;        // 0.01..0.5
    int32_t mouse_invert_x;
    int32_t mouse_invert_y;
    int32_t mouse_buttons[3];       // pad button of left, right, middle; -1 none
    int32_t integer_scale;
    int32_t hd_pack_enabled;
    char hd_pack_dir[512];
    int32_t aspect_lock;
    char player_name[64];
    QuiNetplayMatch netplay_match;
    char pad_guid[8][40];
    float gyro_sensitivity;         // 0.25..4.0
    int32_t sharp_filter;
    int32_t affine_smoothing;
    char solar_postal_code[16];
    char solar_country[8];
    int32_t solar_fixed;
    int32_t solar_level;            // 0..8
    int32_t solar_full_sun;         // W/m², 0 or less reads as 900
    int32_t screen_layout;
    int32_t multitap_on;
    int32_t multitap_analog_on;
    int32_t key_codes[8][24];       // 0 unbound, 1..511 scancode, 513..517 mouse button
    QuiPadBindingCode pad_codes[8][24];
    int32_t ff_speed;
    int32_t shortcut_keys[16];
    QuiPadBindingCode shortcut_pads[16];
    int32_t rewind_depth;
    int32_t rewind_interval;
    char custom_shader[512];
    int32_t fmv_filter;             // 1..4
    int32_t vsync_mode;             // 1 On, 2 Off, 3 Adaptive, 4 VRR
    int32_t rom_patch_enabled;
    char rom_patch_path[512];
    char rom_patch_source[512];
    char rom_patch_sha1[41];
    char rom_patch_crc[9];
    int32_t rewind_enabled;
    int32_t virtual_stylus;         // +1 on, -1 off, 0 never set
    int32_t frame_blend;
    int32_t run_ahead;              // 0..4
    char renderer_id[64];
    int32_t pad_instance_plus1[8];
    int32_t scanlines;
    int32_t scanline_strength;      // 1..100
    int32_t internal_resolution;
    int32_t zapper_mouse;           // +1 on, -1 off, 0 never set
    int32_t zapper_crosshair;
    int32_t render_thread;
    int32_t auto_quality;
    int32_t record_replay;
    int32_t present_thread;
    int32_t smooth_motion;
    int32_t assist_enabled;
    int32_t ff_toggle_mode;         // 0 Hold, 1 Toggle
    int32_t extra_option_value;     // the descriptor's per-console value, 1..16
    int32_t netplay_view;
    int32_t disc_number;            // 1-based
    char identity_name[64];
    char pad_stable_id[8][65];
    char pad_name[8][64];
    char msu1_soundtrack[64];       // last: its last byte terminates the block
};

// ---------------------------------------------------------------------------------
// The launch configuration the host fills (borrowed for the whole visit)
// ---------------------------------------------------------------------------------

struct QuiCardServiceOps;       // memory-card service of other consoles
struct QuiPakService;           // accessory-pak service of other consoles

struct QuiPakServiceOps {
    void *user;
    int32_t online;                                  // the service follows the netplay room
    int32_t (*ready)(void *user);                    // 0: the paks are not ready for play
    void (*room_entry)(void *user);
};

struct QuiLaunchConfig {
    const char *title;
    const char *version;
    uint32_t target_crc32;
    uint32_t target_crc32_set;
    const uint8_t (*target_sha256)[32];
    uint64_t target_sha256_count;
    const char *const *target_sha1;
    uint64_t target_sha1_count;
    int32_t players;
    uint32_t has_msu1;
    const char *msu1_patch_prompt;
    const char *msu1_patch_path;
    const char *save_path;
    const char *system_name;
    const char *console_key;
    const char *host_config_path;
    const char *keybinds_path;
    uint32_t has_pad_types;
    uint32_t pad_types_per_player;
    int32_t default_pad_type;
    uint32_t single_player_tab;
    uint32_t aspect_mode_mask;
    uint32_t has_window_size;
    uint32_t has_renderer_choice;
    uint32_t has_resolution_list;
    uint32_t has_antialiasing;
    uint32_t has_texture_filter;
    uint32_t has_screen_model;
    uint32_t has_frame_interpolation;
    uint32_t has_hq_spu;
    uint32_t has_skip_fmv;
    uint32_t needs_bios;
    uint32_t deadzone_steps_of_5;
    const char *media_noun;
    const char *const *language_names;
    int32_t language_count;
    QuiDiscIdentifyFn disc_identify_fn;
    QuiCardBlockFn card_block_fn;
    const char *boxart_path;
    const char *const *aspect_names;
    int32_t aspect_count;
    uint32_t aspect_experimental;
    const char *const *audio_devices;
    int32_t audio_device_count;
    const char *const *renderer_names;
    int32_t renderer_count;
    const char *const *renderer_ids;
    const char *renderer_note;
    int32_t pak_slots;
    QuiPakVerifyFn pak_verify_fn;
    uint32_t controller_page_minimal;
    uint32_t has_keyboard_mouse;
    uint32_t has_integer_scaling;
    uint32_t has_hd_textures;
    const char *password_text_path;
    const char *password_save_path;
    int32_t password_save_size;
    int32_t password_record_offset;
    uint32_t has_zapper;
    uint32_t has_solar_sensor;
    uint32_t aspect_locked_by_mode;
    uint32_t netplay_flag;
    const QuiNetplayOps *netplay;
    uint32_t netplay_open_at_start;
    const char *lobby_room_name;
    uint32_t setup_needed_flag;
    QuiBiosProbeFn bios_probe_fn;
    QuiPrepareFn prepare_fn;
    const char *build_button_label;
    const char *build_button_help;
    const char *rom_cfg_path;
    QuiLaunchFilesFn launch_files_fn;
    void *launch_files_user;
    const QuarnModProvider *mods;
    // Without a provider: why the host started without mods, for the Mods page (or null).
    const char *mods_off_reason;
    uint32_t has_gyro;
    uint32_t has_scaling_filter;
    uint32_t has_affine_smoothing;
    const char *const *screen_layout_names;
    int32_t screen_layout_count;
    uint32_t build_flag_a;
    const char *build_notice;
    const char *prepare_progress_text;
    const char *build_done_text;
    QuiPrepareProgressFn prepare_progress_fn;
    QuiPrepareProgressFn rebuild_fn;
    uint32_t rebuild_label_flag;
    uint32_t build_flag_c;
    const char *build_progress_text;
    const char *build_complete_text;
    QuiPrepareProgressFn pgo_optimize_fn;
    const char *fmv_optimize_text;
    const char *fmv_optimize_done_text;
    QuiPrepareProgressFn fmv_timing_fn;
    const char *fmv_timing_text;
    const char *fmv_timing_done_text;
    uint32_t build_required;
    uint32_t has_rewind;
    uint32_t has_vsync;
    uint32_t build_available;
    const char *aspect_title;
    const char *aspect_help;
    const QuiGameSettings *defaults;
    uint32_t assist_controls;
    const char *assist_help;
    const char *main_window_note;
    uint32_t host_shortcuts;
    const char *const *shortcut_names;
    int32_t shortcut_count;
    uint32_t has_player_name;
    const char *player_name_default;
    uint32_t has_custom_shader;
    uint32_t has_fmv_filter;
    const int32_t *shortcut_default_keys;
    const int32_t *shortcut_default_pads;
    int32_t ff_speed_min;
    int32_t ff_speed_max;
    uint32_t has_rom_patch;
    const char *rom_patch_note;
    const QuiDiscEntry *discs;
    int32_t disc_count;
    const char *icon_path;
    QuiLaunchDiscsFn launch_discs_fn;
    uint32_t has_virtual_stylus;
    QuiSbiCheckFn sbi_check_fn;
    uint32_t has_frame_blend;
    uint32_t has_run_ahead;
    uint32_t display_aspect_mode;
    uint32_t game_running;
    uint32_t has_launcher_hotkey;
    uint32_t has_scanlines;
    const char *const *netplay_view_names;
    int32_t netplay_view_count;
    const char *const *image_patterns;
    int32_t image_pattern_count;
    const char *image_filter_text;
    const char *bios_noun;
    const char *const *bios_patterns;
    int32_t bios_pattern_count;
    const char *bios_filter_text;
    QuiBiosVerifyFn bios_verify_fn;
    void *bios_verify_user;
    int32_t bios_cfg_disabled;
    const char *const *resolution_labels;
    const int32_t *resolution_values;
    int32_t resolution_count;
    const char *resolution_note;
    uint32_t has_render_threads;
    QuiNetplayOpenFn netplay_open_fn;
    QuiBiosPrepareFn bios_prepare_fn;
    const char *bios_prepare_title;
    const char *bios_prepare_text_a;
    const char *bios_prepare_text_b;
    const char *bios_prepare_text;
    const char *bios_ready_text;
    int32_t shortcut_pad_index;            // 1-based, 0 none
    const char *const *texture_filter_names;
    const int32_t *texture_filter_values;
    int32_t texture_filter_count;
    const QuiTargetVariant *target_variants;
    int32_t target_variant_count;
    const char *identity_note;
    QuiDumpIdentifyFn dump_identify_fn;
    void *dump_identify_user;
    int32_t ff_speed_step;
    uint32_t identify_pending;
    void *identify_user;
    uint32_t identify_flag;
    uint32_t no_linear_filter_row;
    const QuiCardServiceOps *card_service;
    uint32_t vsync_has_vrr;
    uint32_t present_thread_locked;
    int32_t card_slot_limit;
    QuiSavePathFn save_path_fn;
    void *save_path_user;
    QuiImageReadFn image_read_fn;
    QuiImageReleaseFn image_release_fn;
    void *image_read_user;
    uint32_t has_mouse;
    uint32_t has_guncon;
    uint32_t psx_pad_flag_a;
    uint32_t has_auto_quality;
    uint32_t has_record_replay;
    const char *record_replay_hint;
    uint32_t shortcut_keys_fixed;
    uint32_t has_screenshot_hotkey;
    QuiImageChosenFn image_chosen_fn;
    uint32_t mouse_button_binding;
    int32_t present_target_limit;          // 0 means 240
    uint32_t paks_required;
    uint32_t player_tab_mask;
    const QuiFixedController *host_controller;
    uint32_t shortcut_locked_mask;
    const QuiPakServiceOps *pak_service;
    uint64_t save_import_size;
    const QuiMemoryCardOps *host_card_ops;
    QuiDlcImportFn dlc_import_fn;
    void *dlc_import_user;
    const char *dlc_folder;
    const char *dlc_status;
    const char *const *dlc_names;
    int32_t dlc_count;
    const char *dlc_noun;
    uint64_t system_source_service;
    QuiJobDoneFn job_done_fn;
    char *system_source_path_buf;
    uint64_t system_source_path_size;
    const char *peripherals_title;
    QuiPeripheralRow *peripherals;
    int32_t peripheral_count;
    QuiPeripheralAttachFn peripheral_attach_fn;
    void *peripheral_user;
    const QuiMsu1SoundtrackEntry *msu1_soundtracks;
    int32_t msu1_soundtrack_count;
    uint32_t msu1_no_soundtrack_choice;
    const QuiContentImporterOps *custom_content;
    const QuiSoundtrackOps *soundtrack_source;
    int32_t forced_players;
    const QuiExtraButton *extra_buttons;
    int32_t extra_button_count;
    const QuiGameImageOps *game_images;
    const QuiNativeSaveOps *native_saves;
    uint32_t system_source_required;
    uint32_t system_source_ready;
    QuiSystemSourceFn system_source_fn;
    int32_t *media_option_value;
    QuiMediaOptionFn media_option_fn;
    const char *job_result_text;
    uint64_t *dlc_installed_ptr;
    uint32_t prepare_flag;
    QuiPrepareProgressFn prepare_cancellable_fn;
    const char *product_code_text;
    const QuiSystemFileOps *system_file_ops;
    uint32_t psx_pad_flag_b;
    const char *cover_url_template;
    const char *rom_patch_cache_dir;
    const char *rom_patch_expected_sha1;
    QuiCartridgeCheckFn cartridge_check_fn;  // the host's machine decides what loads as a cartridge
    void *cartridge_check_user;
    QuiShaderCheckFn shader_check_fn;        // whether a shader preset loads, and why not
    // A battery save the host could not use for the image `save_refusal_image` (its
    // path and the host's line), shown on Home with a way to start without it.
    const char *save_refusal_image;
    const char *save_refusal_path;
    const char *save_refusal_reason;
    QuiSaveSetAsideFn save_set_aside_fn;
    void *save_set_aside_user;
};

// ---------------------------------------------------------------------------------
// Entries a host calls
// ---------------------------------------------------------------------------------

// Fills the configuration fields of a known console (1), else leaves it alone (0).
int qui_platform_preset(const char *console_key, QuiLaunchConfig *config);
// Non-zero: closing the launcher's own window leaves SDL running for the host.
void qui_platform_set_keep_sdl(int keep);
// Why a game image was not read, as the launcher shows it under the verdict: `result`
// is what the bounded file read found (a file found whole but empty is "OK"), `why`
// its reason.
void qui_image_read_refusal(int result, const char *why, char *out, size_t size);

// One launcher visit (the window's loop lives in the shell).
QuiRunResult qui_run_window(void *host_window, const char *title, QuiGameSettings *host_settings,
                            const QuiLaunchConfig *config, const char *asset_folder, const char *initial_image,
                            char *out_path, size_t out_size);
QuiRunResult qui_run_standalone(const char *title, QuiGameSettings *host_settings, const QuiLaunchConfig *config,
                       const char *asset_folder, const char *initial_image, char *out_path, size_t out_size);
// Non-zero when a terminate signal (SIGTERM) ended the last visit: it closed without
// asking and committed nothing; *mods_dropped (may be null) tells whether mod changes
// that no PLAY had committed were dropped with it.
int qui_run_terminated(int *mods_dropped);
