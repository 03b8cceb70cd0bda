// The launcher's state for one visit: QuiModel, the record every qui_model_ operation
// takes first, with the page numbers it keeps and its per-slot records. QuiModel is
// large: allocate it on the heap and zero it before qui_model_init.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "launcher/launcher.h"

struct QuiConsoleDescriptor;
struct QuiNetplayDiscEntry;

// The longest text a pointer file holds: a disc set's paths joined with line feeds.
constexpr size_t QUI_POINTER_TEXT_SIZE = 4161;

// The launcher pages: the page number kept in the model.
typedef int32_t QuiPage;
enum : int32_t {
    QUI_PAGE_HOME = 0,
    QUI_PAGE_SETTINGS = 1,
    QUI_PAGE_CONTROLLER = 2,
    QUI_PAGE_NETPLAY_LOBBIES = 3,
    QUI_PAGE_MODS = 4,
    QUI_PAGE_ASSIST_TOOLS = 5,
    QUI_PAGE_CREDITS = 6,
    QUI_PAGE_NETPLAY_ROOM = 7,
    QUI_PAGE_NETPLAY_MODE = 8,
    QUI_PAGE_NETPLAY_SIGNIN = 9,
    QUI_PAGE_CUSTOM_CONTENT = 10,
};

// What the status line reports, chosen where its text is written: the line is shown in
// the theme's `good` colour for a success and in `warn` for a warning or an error.
enum QuiStatusKind : int32_t {
    QUI_STATUS_SUCCESS = 0,
    QUI_STATUS_WARNING = 1,
    QUI_STATUS_ERROR = 2,
};

struct QuiHostCardState {
    int32_t known;
    int32_t total_blocks;
    int32_t used_blocks;
    int32_t check_ok;
    char message[256];
    char status[256];
};

struct QuiPakSlotState {
    char message[192];
    bool presence_checked;
    bool cartridge_exists;
    bool save_exists;
    bool info_valid;
    QuiPakSlotInfo info;
    char refusal[192];
    QuiPakCheck check;                 // the host's last check of the slot's files
};

// A captured key or pad code that another binding of the host's settings
// already holds, kept until the user swaps, moves or keeps the bindings.
struct QuiBindConflict
{
    bool active;
    bool pad;                 // a pad code, else a key code
    int32_t code;
    bool shortcut;            // the binding being set is a shortcut, else a player button
    int32_t player, index;    // its player (buttons) and its button or shortcut index
    bool holder_shortcut;     // the binding that holds the code
    int32_t holder_player, holder_index;
};

struct QuiModel {
    // Group 1: identity, MSU-1, saves and small host options
    const char *title;
    const char *version;
    const char *system_name;
    const char *rom_cfg_path;
    const char *host_config_path;
    const char *keybinds_path;
    const char *console_key;
    char region[16];
    bool has_msu1;
    const char *msu1_patch_prompt;
    const QuiMsu1SoundtrackEntry *msu1_soundtracks;
    int32_t msu1_soundtrack_count;
    bool msu1_no_soundtrack_choice;
    const QuiSoundtrackOps *soundtrack_source;
    const char *msu1_patch_path;
    bool msu1_patch_offer;
    bool msu1_patch_done;
    bool has_save_file;
    const char *save_path;
    QuiSavePathFn save_path_fn;
    void *save_path_user;
    uint64_t save_import_size;
    bool has_solar_sensor;
    bool game_running;
    bool mouse_button_binding;
    bool has_launcher_hotkey;
    bool has_screenshot_hotkey;
    bool has_integer_scaling;
    bool has_hd_textures;
    const char *password_text_path;
    const char *password_save_path;
    int32_t password_save_size;
    int32_t password_record_offset;
    char password_text[128];
    char save_status[256];
    bool has_zapper;
    bool zapper_mouse;
    bool zapper_crosshair;
    int32_t card_block_mask[2];
    bool card_has_data[2];
    bool card_block_mask_valid[2];
    bool card_fresh[2];
    QuiDiscIdentifyFn disc_identify_fn;
    QuiSbiCheckFn sbi_check_fn;
    const QuiCardServiceOps *card_service;
    const QuiMemoryCardOps *host_card_ops;
    char card_status[2][256];
    QuiHostCardState host_card_status[2];
    bool host_card_status_valid[2];

    // Group 2: downloadable content, system source, peripherals and BIOS callbacks
    QuiDlcImportFn dlc_import_fn;
    void *dlc_import_user;
    const char *const *dlc_names;
    int32_t dlc_count;
    const char *dlc_noun;
    char dlc_folder[512];
    const char *dlc_folder_source;
    uint64_t dlc_installed;
    uint64_t *dlc_installed_ptr;
    char dlc_status[256];
    const char *dlc_status_source;
    uint64_t system_source_service;
    QuiJobDoneFn job_done_fn;
    char *system_source_path_buf;
    uint64_t system_source_path_size;
    bool system_source_required;
    bool system_source_ready;
    QuiSystemSourceFn system_source_fn;
    char system_source_texts[768];    // error text at 0, a queued image path at 256
    char job_result_text[512];
    const char *job_result_text_source;
    int32_t *media_option_value;
    QuiMediaOptionFn media_option_fn;
    char *dlc_report;                 // heap block
    const char *peripherals_title;
    QuiPeripheralRow *peripherals;
    int32_t peripheral_count;
    QuiPeripheralAttachFn peripheral_attach_fn;
    void *peripheral_user;
    bool dlc_import_running;
    bool dlc_message_visible;
    QuiCardBlockFn card_block_fn;
    QuiBiosProbeFn bios_probe_fn;
    QuiBiosVerifyFn bios_verify_fn;
    void *bios_verify_user;
    bool bios_cfg_disabled;
    const QuiSystemFileOps *system_file_ops;
    char system_file_error[512];
    QuiLaunchFilesFn launch_files_fn;
    QuiLaunchDiscsFn launch_discs_fn;
    void *launch_files_user;

    // Group 3: prepare and build services
    QuiPrepareFn prepare_fn;
    QuiPrepareProgressFn prepare_progress_fn;
    QuiPrepareProgressFn prepare_cancellable_fn;
    bool prepare_image_mode;
    bool image_pending;
    char pending_image_path[1024];
    const char *product_code_text;
    QuiBiosPrepareFn bios_prepare_fn;
    const char *bios_prepare_title;
    const char *bios_prepare_text_a;
    const char *bios_prepare_text_b;
    const char *bios_prepare_text;
    const char *bios_ready_text;
    QuiPrepareProgressFn rebuild_fn;
    QuiPrepareProgressFn pgo_optimize_fn;
    QuiPrepareProgressFn fmv_timing_fn;
    const char *build_button_label;
    const char *build_button_help;
    const char *build_notice;
    const char *prepare_progress_text;
    const char *build_done_text;
    const char *build_progress_text;
    const char *build_complete_text;
    const char *fmv_optimize_text;
    const char *fmv_optimize_done_text;
    const char *fmv_timing_text;
    const char *fmv_timing_done_text;
    bool build_flag_a;
    bool rebuild_label_flag;
    bool build_flag_c;
    bool build_required;
    bool build_done;
    bool image_needs_build;
    char job_output_path[512];
    bool disc_identify_flag;

    // Group 4: files, folders and paks
    const char *boxart_path;
    char game_folder[512];
    // What rom.cfg, disc.cfg and bios.cfg named when the visit began, then what it last
    // wrote there: a pointer file this visit has not changed is left as it is on disk,
    // so two launchers at once do not undo each other's choice.
    char pointer_loaded[3][QUI_POINTER_TEXT_SIZE];
    const QuiPakServiceOps *pak_service;
    int32_t pak_slots;
    QuiPakVerifyFn pak_verify_fn;
    QuiPakSlotState pak_records[4];
    bool pak_record_valid[4];
    bool paks_required;
    bool pak_files_present[2][4];
    char pak_refusal[4][192];          // why the last chosen pak file was refused

    // Group 5: host option lists
    const char *const *audio_devices;
    int32_t audio_device_count;
    const char *const *renderer_names;
    int32_t renderer_count;
    const char *const *renderer_ids;
    const char *renderer_note;
    const char *const *resolution_labels;
    const int32_t *resolution_values;
    int32_t resolution_count;
    const char *resolution_note;
    bool has_render_threads;
    bool present_thread_locked;
    bool no_linear_filter_row;
    bool controller_page_minimal;
    bool has_keyboard_mouse;
    bool has_mouse;
    bool has_guncon;
    bool psx_pad_flag_a;
    bool has_gyro;
    bool has_scaling_filter;
    bool has_affine_smoothing;
    bool has_frame_blend;
    bool has_run_ahead;
    bool disc_tracks_known;
    bool has_record_replay;
    const char *record_replay_hint;
    bool has_custom_shader;
    bool psx_pad_flag_b;

    // Group 6: netplay, mods and importer
    bool netplay_enabled;
    bool netplay_browser_opened;
    QuiNetplayOpenFn netplay_open_fn;
    const char *const *netplay_view_names;
    int32_t netplay_view_count;
    bool build_available;
    const QuiNetplayOps *netplay;
    const QuarnModProvider *mods;
    const char *mods_off_reason;       // why there are no mods this run; null with a provider
    QuiImageChosenFn image_chosen_fn;
    const QuiContentImporterOps *custom_content;
    int32_t import_state;             // 0 idle, 1 importing, 2 done, 3 failed, 4 review
    int32_t import_progress;          // -1 none, 0..100
    char import_message[256];          // the line under the importer
    char import_title[256];            // the host's status title and text
    char import_text[1024];
    char import_detail[256];
    char import_notice[256];
    bool import_review_loaded;
    int32_t import_review_count;
    QuiReviewRow *import_review_rows;          // heap block
    QuiReviewAnswer *import_review_answers;    // heap block
    bool review_ready;
    char pending_import_kind[96];
    char pending_import_source[1024];
    char pending_import_name[128];
    bool name_prompt_open;
    bool mods_busy;
    char preset_error[256];
    bool has_rom_patch;
    const char *rom_patch_note;
    const char *rom_patch_cache_dir;
    const char *rom_patch_expected_sha1;
    char rom_patch_status[256];
    char patched_rom_path[512];
    char patched_rom_sha1[41];
    const char *cover_url_template;
    uint8_t mods_view;
    // The status line holds PLAY's refusal over problems of the mod plan: it goes once
    // no feature needs attention any more.
    uint8_t mods_status_from_plan;
    int32_t mods_selected_feature;
    int32_t mods_selected_package;
    char mods_search[96];

    // Group 7: display lists, shortcuts and players
    const char *const *aspect_names;
    int32_t aspect_count;
    bool aspect_experimental;
    const char *aspect_title;
    const char *aspect_help;
    bool aspect_locked_by_mode;
    const char *const *screen_layout_names;
    int32_t screen_layout_count;
    bool assist_controls;              // the assist mode: offers the Assist Tools page and its table
    const char *assist_help;           // the host's note under the shortcut heading and on that page
    bool has_virtual_stylus;
    bool host_shortcuts;
    const QuiExtraButton *extra_buttons;
    int32_t extra_button_count;
    const char *const *shortcut_names;
    int32_t shortcut_count;
    bool shortcut_keys_fixed;
    uint32_t shortcut_locked_mask;
    int32_t shortcut_pad_index;        // 0-based, -1 none
    const char *main_window_note;
    int32_t ff_speed_min;
    int32_t ff_speed_max;
    int32_t ff_speed_step;
    int32_t shortcut_default_keys[16];
    int32_t shortcut_default_pads[16];
    int32_t players;
    uint32_t player_tab_mask;
    const QuiFixedController *host_controller;
    int32_t card_slot_limit;
    const QuiGameImageOps *game_images;
    int32_t game_image_index;
    int32_t import_save_source;
    const QuiNativeSaveOps *native_saves;
    int32_t save_import_state;
    int32_t save_import_image;
    bool save_import_has_source;
    char save_import_path[1024];
    char save_import_error[1024];
    int32_t save_import_slot_by_image[8];
    int32_t save_import_slot;          // slot id of the open review
    bool save_import_review;
    float save_import_scroll;
    char save_message[1024];

    // Group 8: identity of the target game
    uint32_t target_crc32;
    uint32_t target_crc32_set;
    const uint8_t (*target_sha256)[32];
    uint64_t target_sha256_count;
    const char *const *target_sha1;
    uint64_t target_sha1_count;
    const QuiTargetVariant *target_variants;
    int32_t target_variant_count;
    const char *identity_note;
    QuiDumpIdentifyFn dump_identify_fn;
    void *dump_identify_user;
    QuiCartridgeCheckFn cartridge_check_fn;
    void *cartridge_check_user;
    QuiShaderCheckFn shader_check_fn;
    // A battery save the host refused for `save_refusal_image`; empty texts when none.
    char save_refusal_image[1024];
    char save_refusal_path[1024];
    char save_refusal_reason[1200];
    char save_refusal_note[512];       // why keeping it aside failed, or empty
    char save_refusal_kept_as[1100];   // the name the question says it will be kept as
    QuiSaveSetAsideFn save_set_aside_fn;
    void *save_set_aside_user;
    bool save_refusal_prompt;          // "Start without the battery save?" is open
    QuiImageReadFn image_read_fn;
    QuiImageReleaseFn image_release_fn;
    void *image_read_user;

    // Group 9: capability flags
    bool has_pad_types;
    bool pad_types_per_player;
    int32_t default_pad_type;
    bool single_player_tab;
    uint32_t aspect_mode_mask;
    bool has_window_size;
    bool has_renderer_choice;
    bool has_resolution_list;
    bool has_auto_quality;
    bool has_antialiasing;
    bool has_texture_filter;
    const char *const *texture_filter_names;
    const int32_t *texture_filter_values;
    int32_t texture_filter_count;
    bool has_fmv_filter;
    bool has_screen_model;
    bool has_scanlines;
    const char *const *image_patterns;
    int32_t image_pattern_count;
    const char *image_filter_text;
    bool has_frame_interpolation;
    int32_t present_target_count;      // 1..7
    bool has_hq_spu;
    bool has_rewind;
    bool has_vsync;
    bool vsync_has_vrr;
    bool has_skip_fmv;
    bool needs_bios;
    const char *bios_noun;
    const char *const *bios_patterns;
    int32_t bios_pattern_count;
    const char *bios_filter_text;
    bool deadzone_steps_of_5;
    bool has_player_name;
    const char *player_name_default;
    const char *media_noun;
    const char *const *language_names;
    int32_t language_count;

    // Group 10: console and selected image
    const QuiConsoleDescriptor *console;
    bool image_selected;
    char image_path[1024];
    char image_sha1_hex[41];
    char image_file_name[128];
    char image_size_text[48];
    bool image_crc_match;
    bool image_sha256_match;
    bool image_sha1_match;
    int32_t image_status;              // 0 none, 1 verified, 2 not verified, 3 wrong, 4 unknown, 5 archive, 6 unreadable
    char image_sha256_hex[65];
    char image_crc_hex[9];
    char image_identified_as[128];
    char image_message[1024];
    const QuiDiscEntry *discs;
    int32_t disc_count;
    int32_t current_disc;
    char disc_paths[8][1025];
    char disc_labels[8][32];
    QuiDiscIdentity disc_identity;
    char disc_mismatch_seen[256];
    int32_t disc_mismatch_flash;
    bool disc_locked;
    const QuiNetplayDiscEntry *netplay_disc_entries;
    int32_t netplay_disc_count;
    int32_t netplay_disc_selected;
    bool identify_pending;
    void *identify_user;
    bool identify_flag;

    // Group 11: settings
    QuiGameSettings settings;
    QuiGameSettings defaults;
    bool has_defaults;
    bool config_is_snes;

    // Group 12: shell state
    QuiPage page;
    int32_t run_result;                // 0 not yet, 1 launch committed, 2 close, 3 restart after a build
    int32_t launch_state;              // 0 idle, 1 requested, 2 armed, 3 committed
    int32_t current_player;            // 0..7
    int32_t player_tab;
    int32_t card_tab;
    char status_line[256];
    int32_t status_kind;               // QuiStatusKind of status_line
    bool skip_launcher_prompt;
    bool restore_defaults_prompt;
    bool mods_close_prompt;            // a close waits: mod changes would be lost
    bool fmv_optimize_prompt;
    bool fmv_timing_prompt;
    bool setup_open;
    int32_t setup_step;
    bool bios_needed;
    bool bios_ready;
    bool bios_host_fixed;
    bool bios_recognised;
    bool bios_rejected;
    bool bios_needs_build;
    bool openbios_available;
    char bios_status[256];
    bool bios_switch_prompt;
    bool bios_switch_from_setup;
    char bios_pending_path[512];
    bool bios_previous_saved;
    char bios_previous_path[512];
    bool bios_not_ready_prompt;
    bool job_running;
    float job_progress;                // -1 indeterminate
    float job_progress_total;
    float job_spinner;
    char job_title[128];
    char job_status[256];
    char job_error[640];
    char job_error_seen[640];
    int32_t job_error_flash;
    bool credits_open;
    bool lobby_auto_connect;
    int32_t lobby_source;              // 1 LAN/Direct IP, 2 online

    // Group 13: netplay lobby defaults
    char lobby_player_name[64];
    char lobby_url[256];
    char lobby_name[96];
    char lobby_port_text[16];
    char lobby_public_address_text[64];
    char lobby_room_name[96];
    bool lobby_name_custom;
    char direct_address_text[64];
    char direct_port_text[16];
    int32_t lobby_selected;
    int32_t lobby_counter_a;
    int32_t lobby_counter_b;
    int32_t netplay_input_delay;
    int32_t netplay_prediction;
    bool netplay_rollback;
    int32_t netplay_room_size;
    char lobby_status[160];

    // Group 14: players' devices and binding texts
    int32_t pad_instance[8];
    char device_names[8][64];
    int32_t player_mouse_device[8];
    int32_t player_mouse_port[8];
    bool capture_active;
    int32_t capture_target;
    int32_t capture_slot;
    bool capture_gamepad;
    bool capture_shortcut_mode;
    bool capture_accepts_mouse;
    bool map_all_active;
    bool capture_wait_release;
    int32_t map_all_step;
    bool camera_capture_active;
    int32_t camera_capture_action;
    bool hotkey_capture_active;
    int32_t hotkey_capture_action;
    QuiBindConflict bind_conflict;
    bool gyro_wanted;
    char key_labels[8][24][32];
    char key_labels_alt[8][24][32];
    char pad_labels[8][24][32];
    char pad_labels_extra[8][24][32];
    char nes_hotkey_labels[12][32];
    char shortcut_labels[21][32];

    // Group 15: page and dialog state of the shell and the content pages
    const char *credits_text;
    bool controller_hidden;
    bool quick_mods_offered;
    bool quick_mods_beside_cards;
    bool settings_saved_note;
    char image_identity_code[32];      // "--" when not identified
    char extracted_file_name[256];
    char battery_save[1024];
    const char *password_label;
    const char *password_label_alt;
    bool first_run_setup_offered;
    bool prepare_available;
    const char *prepare_step_title;
    const char *prepare_step_help;
    const char *prepare_button_label;
    bool prepare_uses_image;
    bool prepare_is_rebuild;
    bool prepared_image_required;
    bool prepared_image_ready;
    bool preparing_from_source;
    char project_root_path[512];
    char sdk_path[512];
    bool disc_layout_accepted;
    bool disc_header_ok;
    char disc_netplay_note[256];
    char bios_error[256];
    bool standalone_media;
    int32_t *system_options_value;
    int32_t (*system_options_fn)(int32_t value); // nonzero: the host stored the value
    const char *wad_title;
    char wad_status[256];
    const char *wad_help;
    bool wad_show_picture;
    char wad_pending_path[1024];
    char wad_path[1024];
    bool system_import_offered;
    bool system_data_present;
    bool common_key_required;
    const char *key_title;
    const char *key_help;
    const char *const *key_patterns;
    int32_t key_pattern_count;
    const char *key_filter_label;
    const QuiCartridgeOps *cartridge_ops;
    bool save_request;
    int32_t save_request_image;
    int32_t save_request_slot;
    char save_request_path[1024];
    bool dlc_offered;
    const char *const *dlc_patterns;
    int32_t dlc_pattern_count;
    const char *dlc_filter_label;
    char dlc_path[512];
    char dlc_list_text[1024];
    int32_t dlc_failed;
    char dlc_failed_text[256];
    bool lobby_lan_room;
    int32_t lobby_mode;                // 1 LAN/Direct IP, 2 online
    bool lobby_list_requested;
    char host_password[64];
    char preferred_ip[64];
    QuiNetplayLocalAddress local_addresses[8];
    int32_t local_address_count;
    char room_address[96];
    bool host_lan_only;
    char join_password[64];
    bool manual_input_delay;
    bool manual_input_prediction;
    char public_ip[64];
    bool public_ip_asked;
    bool online_room_flag_a;
    bool online_room_flag_b;
    char relay_description[200];
    int32_t host_max_players;
    char lobby_chat_edit[256];
    int32_t lobby_chat_seen;
    int32_t lobby_chat_last;
    int32_t lobby_side_tab;
    bool lobby_chat_focus;
    char server_chat_edit[256];
    int32_t server_chat_seen;
    bool server_chat_focus;
    bool player_name_request;
    bool player_name_asked;
    char player_name_error[128];
    char lobby_name_error[128];
    bool host_lobby_request;
    bool join_lobby_request;
    bool join_direct_request;
    bool automatch_request;
    bool match_found_shown;
    bool lobby_settings_request;
    bool lobby_mods_request;
    bool network_settings_request;
    bool moderation_request;
    bool report_request;
    char report_line_id[40];
    char report_name[64];
    int32_t report_reason;
    char report_note[512];
    char report_status[160];
    bool netplay_card_switched_in;
    char netplay_card_path[512];
    bool netplay_card_read;
    int32_t netplay_card_verdict;
};
