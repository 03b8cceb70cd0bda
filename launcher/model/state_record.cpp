// The launcher state record: built from the host's launch configuration and settings
// block at the start of a visit (copied and repaired, never refused), written back at
// the end, and released.
#include "launcher/launcher.h"
#include "launcher/model/model.h"
#include "launcher/services/services.h"

#include "launcher/model/text_util.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// The values stay in ascending order because copy_config counts the offered ones by stopping at
// the first that exceeds the host's limit. That count then marks the prefix repair_display
// accepts. The leading 0 is always part of it and is the fallback.
const int32_t kPresentTargets[7] = {0, 90, 120, 144, 165, 240, 360};

// Default keyboard keys of player 1, by button, as their names.
const char *const kDefaultKeyNames[12] = {"Up", "Down", "Left", "Right", "X", "Z",
                                          "S",  "A",    "D",    "C",     "Enter", "RShift"};

// Linear search. With n at 0 or below the list is not read and the answer is false, so callers
// then apply their fallback value.
bool member(int v, const int *list, int n)
{
    for (int i = 0; i < n; ++i)
        if (list[i] == v)
            return true;
    return false;
}

// Pairs a host list with its count: a null list or a count below 1 gives 0, so a loop over the
// stored count never indexes a null list.
int count_or_zero(const void *list, int count) { return (list && count >= 1) ? count : 0; }

// Fills game_folder with the folder part of the config path, keeping the trailing separator:
// "/opt/game/host.ini" gives "/opt/game/". A bare file name such as "host.ini" has no folder, so
// the working directory is used instead. When there is no path, or the folder does not fit,
// game_folder stays empty.
void copy_game_folder(QuiModel *m, const char *config_path)
{
    m->game_folder[0] = '\0';
    if (!config_path || !*config_path)
        return;
    const char *slash = strrchr(config_path, '/');
    const char *back = strrchr(config_path, '\\');
    // Takes the last separator of either kind, so mixed paths work: in "a/b\c.ini" the backslash
    // comes later and the folder is "a/b\".
    const char *sep = (back && (!slash || back > slash)) ? back : slash;
    if (sep) {
        size_t n = static_cast<size_t>(sep - config_path) + 1;
        // n counts the separator, and the strict comparison keeps one byte for the terminator. A
        // folder that does not fit is dropped whole, as a cut path would name a different folder.
        if (n < sizeof m->game_folder) {
            memcpy(m->game_folder, config_path, n);
            m->game_folder[n] = '\0';
        }
        return;
    }
    // getcwd fails when the directory does not fit in this buffer, and game_folder then stays
    // empty.
    char cwd[512];
    if (!getcwd(cwd, sizeof cwd))
        return;
    size_t n = strlen(cwd);
    if (n > 0 && (cwd[n - 1] == '/' || cwd[n - 1] == '\\'))
        qui_copy_into(m->game_folder, cwd);
    else if (n + 1 < sizeof m->game_folder) {
        memcpy(m->game_folder, cwd, n);
        m->game_folder[n] = '/';
        m->game_folder[n + 1] = '\0';
    }
}

// Needs a non-null c and a record already zeroed, because fields skipped by a condition keep their
// zero. Pointers assigned directly remain the host's memory and must outlive the record; text
// passed through qui_copy_into is held in the record itself. Some lines read fields set just
// before them, such as netplay_enabled, shortcut_count and ff_speed_min, so their order matters.
void copy_config(QuiModel *m, const QuiLaunchConfig *c)
{
    // Group 1
    m->title = c->title ? c->title : "Unknown Game";
    m->version = c->version ? c->version : "";
    m->system_name = c->system_name;
    m->rom_cfg_path = c->rom_cfg_path;
    m->host_config_path = c->host_config_path;
    m->keybinds_path = c->keybinds_path;
    m->console_key = c->console_key;
    m->has_msu1 = c->has_msu1 != 0;
    m->msu1_patch_prompt = c->msu1_patch_prompt;
    m->msu1_soundtracks = c->msu1_soundtracks;
    m->msu1_soundtrack_count = count_or_zero(c->msu1_soundtracks, c->msu1_soundtrack_count);
    m->msu1_no_soundtrack_choice = c->msu1_no_soundtrack_choice != 0;
    m->soundtrack_source = c->soundtrack_source;
    m->msu1_patch_path = c->msu1_patch_path;
    m->save_path = c->save_path;
    m->save_path_fn = c->save_path_fn;
    m->save_path_user = c->save_path_user;
    // True when the host gives a non-empty path or a function in its place. It says nothing about
    // whether the file exists on disk.
    m->has_save_file = (c->save_path && *c->save_path) || c->save_path_fn;
    m->save_import_size = c->save_import_size;
    m->has_solar_sensor = c->has_solar_sensor != 0;
    m->game_running = c->game_running != 0;
    m->mouse_button_binding = c->mouse_button_binding != 0;
    m->has_launcher_hotkey = c->has_launcher_hotkey != 0;
    m->has_screenshot_hotkey = c->has_screenshot_hotkey != 0;
    m->has_integer_scaling = c->has_integer_scaling != 0;
    m->has_hd_textures = c->has_hd_textures != 0;
    m->password_text_path = c->password_text_path;
    m->password_save_path = c->password_save_path;
    m->password_save_size = c->password_save_size;
    m->password_record_offset = c->password_record_offset;
    m->has_zapper = c->has_zapper != 0;
    m->disc_identify_fn = c->disc_identify_fn;
    m->sbi_check_fn = c->sbi_check_fn;
    m->card_service = c->card_service;
    m->host_card_ops = c->host_card_ops;

    // Group 2
    m->dlc_import_fn = c->dlc_import_fn;
    m->dlc_import_user = c->dlc_import_user;
    m->dlc_names = c->dlc_names;
    m->dlc_count = count_or_zero(c->dlc_names, c->dlc_count);
    m->dlc_noun = c->dlc_noun;
    qui_copy_into(m->dlc_folder, c->dlc_folder);
    // The copy is a snapshot, while this pointer still refers to the host's buffer, so text the
    // host changes later shows up only through the pointer. The status and job result texts are
    // kept in the same two ways.
    m->dlc_folder_source = c->dlc_folder;
    m->dlc_installed_ptr = c->dlc_installed_ptr;
    // The host's own number wins when it supplies one. Otherwise a non-empty folder counts as one
    // installed item, which is why dlc_folder has to be filled first.
    m->dlc_installed = c->dlc_installed_ptr ? *c->dlc_installed_ptr : (m->dlc_folder[0] ? 1 : 0);
    qui_copy_into(m->dlc_status, c->dlc_status);
    m->dlc_status_source = c->dlc_status;
    m->system_source_service = c->system_source_service;
    m->job_done_fn = c->job_done_fn;
    m->system_source_path_buf = c->system_source_path_buf;
    m->system_source_path_size = c->system_source_path_size;
    m->system_source_required = c->system_source_required != 0;
    m->system_source_ready = c->system_source_ready != 0;
    m->system_source_fn = c->system_source_fn;
    qui_copy_into(m->job_result_text, c->job_result_text);
    m->job_result_text_source = c->job_result_text;
    m->media_option_value = c->media_option_value;
    m->media_option_fn = c->media_option_fn;
    m->peripherals_title = c->peripherals_title;
    m->peripherals = c->peripherals;
    m->peripheral_count = c->peripherals ? (c->peripheral_count > 0 ? c->peripheral_count : 0) : 0;
    m->peripheral_attach_fn = c->peripheral_attach_fn;
    m->peripheral_user = c->peripheral_user;
    m->card_block_fn = c->card_block_fn;
    m->bios_probe_fn = c->bios_probe_fn;
    m->bios_verify_fn = c->bios_verify_fn;
    m->bios_verify_user = c->bios_verify_user;
    m->bios_cfg_disabled = c->bios_cfg_disabled != 0;
    m->system_file_ops = c->system_file_ops;
    m->launch_files_fn = c->launch_files_fn;
    m->launch_discs_fn = c->launch_discs_fn;
    m->launch_files_user = c->launch_files_user;

    // Group 3: the build services only when the host offers a build or a system source.
    m->prepare_image_mode = c->prepare_flag && c->prepare_cancellable_fn && !c->game_running;
    m->product_code_text = c->product_code_text;
    // When neither is offered these fields keep the zeros from qui_model_init, so a null function
    // pointer here means the service is absent.
    if (c->build_available || c->system_source_service) {
        m->prepare_fn = c->prepare_fn;
        m->prepare_progress_fn = c->prepare_progress_fn;
        m->prepare_cancellable_fn = c->prepare_cancellable_fn;
        m->bios_prepare_fn = c->bios_prepare_fn;
        m->bios_prepare_title = c->bios_prepare_title;
        m->bios_prepare_text_a = c->bios_prepare_text_a;
        m->bios_prepare_text_b = c->bios_prepare_text_b;
        m->bios_prepare_text = c->bios_prepare_text;
        m->bios_ready_text = c->bios_ready_text;
        m->rebuild_fn = c->rebuild_fn;
        m->pgo_optimize_fn = c->pgo_optimize_fn;
        m->fmv_timing_fn = c->fmv_timing_fn;
        m->build_button_label = c->build_button_label;
        m->build_button_help = c->build_button_help;
        m->build_notice = c->build_notice;
        m->prepare_progress_text = c->prepare_progress_text;
        m->build_done_text = c->build_done_text;
        m->build_progress_text = c->build_progress_text;
        m->build_complete_text = c->build_complete_text;
        m->fmv_optimize_text = c->fmv_optimize_text;
        m->fmv_optimize_done_text = c->fmv_optimize_done_text;
        m->fmv_timing_text = c->fmv_timing_text;
        m->fmv_timing_done_text = c->fmv_timing_done_text;
        m->build_flag_a = c->build_flag_a != 0;
        m->rebuild_label_flag = c->rebuild_label_flag != 0;
        m->build_flag_c = c->build_flag_c != 0;
        m->build_required = c->build_required != 0;
    }
    // Image preparation can be on while the host offers neither a build nor a system source, so
    // the four fields it uses are set here too. If the block above ran, this stores the same
    // values again.
    if (m->prepare_image_mode) {
        m->prepare_cancellable_fn = c->prepare_cancellable_fn;
        m->build_button_label = c->build_button_label;
        m->prepare_progress_text = c->prepare_progress_text;
        m->build_done_text = c->build_done_text;
    }

    // Group 4
    m->boxart_path = c->boxart_path;
    copy_game_folder(m, c->host_config_path);
    m->pak_service = c->pak_service;
    m->pak_slots = qui_clamp_int(c->pak_slots, 0, 4);
    m->pak_verify_fn = c->pak_verify_fn;
    m->paks_required = c->paks_required != 0;

    // Group 5
    m->audio_devices = c->audio_devices;
    m->audio_device_count = count_or_zero(c->audio_devices, c->audio_device_count);
    m->renderer_names = c->renderer_names;
    // Kept without looking at a list, because the renderers may come as ids or as names.
    // repair_display checks the list it is about to read before using this count.
    m->renderer_count = c->renderer_count > 0 ? c->renderer_count : 0;
    m->renderer_ids = c->renderer_ids;
    m->renderer_note = c->renderer_note;
    m->resolution_labels = c->resolution_labels;
    m->resolution_values = c->resolution_values;
    m->resolution_count = c->resolution_count > 0 ? c->resolution_count : 0;
    m->resolution_note = c->resolution_note;
    m->has_render_threads = c->has_render_threads != 0;
    m->present_thread_locked = c->present_thread_locked != 0;
    m->no_linear_filter_row = c->no_linear_filter_row != 0;
    m->controller_page_minimal = c->controller_page_minimal != 0;
    m->has_keyboard_mouse = c->has_keyboard_mouse != 0;
    m->has_mouse = c->has_mouse != 0;
    m->has_guncon = c->has_guncon != 0;
    m->psx_pad_flag_a = c->psx_pad_flag_a != 0;
    m->has_gyro = c->has_gyro != 0;
    m->has_scaling_filter = c->has_scaling_filter != 0;
    m->has_affine_smoothing = c->has_affine_smoothing != 0;
    m->has_frame_blend = c->has_frame_blend != 0;
    m->has_run_ahead = c->has_run_ahead != 0;
    m->has_record_replay = c->has_record_replay != 0;
    m->record_replay_hint = c->record_replay_hint;
    m->has_custom_shader = c->has_custom_shader != 0;
    m->psx_pad_flag_b = c->psx_pad_flag_b != 0;

    // Group 6
    m->netplay = c->netplay;
    // Holds only with a non-null service, so code guarded by netplay_enabled may dereference
    // m->netplay without another check. The service pointer itself is stored even when the flag is
    // off.
    m->netplay_enabled = c->netplay_flag && c->netplay;
    m->netplay_open_fn = c->netplay_open_fn;
    m->netplay_view_names = c->netplay_view_names;
    m->netplay_view_count =
        (m->netplay_enabled && c->netplay_view_names) ? qui_clamp_int(c->netplay_view_count, 0, 16) : 0;
    m->build_available = c->build_available != 0;
    m->mods = c->mods;
    // A reason is kept only when there is no mods service and the text is not empty, so a non-null
    // pointer is enough to know there is something to show.
    m->mods_off_reason = !c->mods && c->mods_off_reason && *c->mods_off_reason ? c->mods_off_reason : nullptr;
    m->image_chosen_fn = c->image_chosen_fn;
    m->custom_content = c->custom_content;
    m->import_progress = -1;
    m->has_rom_patch = c->has_rom_patch != 0;
    m->rom_patch_note = c->rom_patch_note;
    m->rom_patch_cache_dir = c->rom_patch_cache_dir;
    m->rom_patch_expected_sha1 = c->rom_patch_expected_sha1;
    m->cover_url_template = c->cover_url_template;

    // Group 7
    m->aspect_names = c->aspect_names;
    m->aspect_count = count_or_zero(c->aspect_names, c->aspect_count);
    m->aspect_experimental = c->aspect_experimental != 0;
    m->aspect_title = (c->aspect_title && *c->aspect_title) ? c->aspect_title : "Aspect ratio";
    m->aspect_help = c->aspect_help;
    m->aspect_locked_by_mode = c->aspect_locked_by_mode != 0;
    m->screen_layout_names = c->screen_layout_names;
    m->screen_layout_count = count_or_zero(c->screen_layout_names, c->screen_layout_count);
    m->assist_controls = c->assist_controls != 0;
    m->assist_help = c->assist_help;
    m->has_virtual_stylus = c->has_virtual_stylus != 0;
    m->host_shortcuts = c->host_shortcuts != 0;
    m->shortcut_names = c->shortcut_names;
    m->shortcut_count = qui_clamp_int(c->shortcut_count, 0, 16);
    m->shortcut_keys_fixed = c->shortcut_keys_fixed != 0;
    m->shortcut_locked_mask = c->shortcut_locked_mask;
    // The host counts from 1 and the record from 0, with -1 for none. With five shortcuts, 5
    // becomes 4, while 0 and 6 both become -1. The limit is the clamped shortcut_count, so that
    // must be set first.
    m->shortcut_pad_index = (c->shortcut_pad_index >= 1 && c->shortcut_pad_index <= m->shortcut_count)
                                ? c->shortcut_pad_index - 1
                                : -1;
    m->main_window_note = c->main_window_note;
    // A minimum below 1 becomes 2, while an explicit 1 is kept. The maximum is then raised to at
    // least the minimum: a host giving 0 and 1 ends with 2 and 2, so the range is never inverted.
    m->ff_speed_min = c->ff_speed_min < 1 ? 2 : c->ff_speed_min;
    m->ff_speed_max = c->ff_speed_max < m->ff_speed_min ? m->ff_speed_min : c->ff_speed_max;
    m->ff_speed_step = (c->ff_speed_step >= 1 && c->ff_speed_step <= 1000) ? c->ff_speed_step : 1;
    // Zero means the host did not say and gives 2, a negative count gives 1, and anything above 8
    // is cut to 8. choose_players may still change the result.
    m->players = c->players == 0 ? 2 : (c->players < 0 ? 1 : (c->players > 8 ? 8 : c->players));
    m->player_tab_mask = c->player_tab_mask;
    m->host_controller = c->host_controller;
    m->card_slot_limit = c->card_slot_limit;
    m->game_images = c->game_images;
    m->native_saves = c->native_saves;

    // Group 8
    m->target_crc32 = c->target_crc32;
    m->target_crc32_set = c->target_crc32_set;
    m->target_sha256 = c->target_sha256;
    m->target_sha256_count = c->target_sha256 ? c->target_sha256_count : 0;
    m->target_sha1 = c->target_sha1;
    m->target_sha1_count = c->target_sha1 ? c->target_sha1_count : 0;
    m->target_variants = c->target_variants;
    m->target_variant_count = count_or_zero(c->target_variants, c->target_variant_count);
    m->identity_note = c->identity_note;
    m->dump_identify_fn = c->dump_identify_fn;
    m->dump_identify_user = c->dump_identify_user;
    m->cartridge_check_fn = c->cartridge_check_fn;
    m->cartridge_check_user = c->cartridge_check_user;
    m->shader_check_fn = c->shader_check_fn;
    // The refusal is taken only when image, path and reason are all present; with one missing, all
    // three texts stay empty.
    if (c->save_refusal_image && c->save_refusal_path && c->save_refusal_reason) {
        qui_copy_into(m->save_refusal_image, c->save_refusal_image);
        qui_copy_into(m->save_refusal_path, c->save_refusal_path);
        qui_copy_into(m->save_refusal_reason, c->save_refusal_reason);
    }
    m->save_set_aside_fn = c->save_set_aside_fn;
    m->save_set_aside_user = c->save_set_aside_user;
    // Reading and releasing are accepted only as a pair, so an image is never read through a host
    // that gave no way to release it.
    if (c->image_read_fn && c->image_release_fn) {
        m->image_read_fn = c->image_read_fn;
        m->image_release_fn = c->image_release_fn;
        m->image_read_user = c->image_read_user;
    }

    // Group 9
    m->has_pad_types = c->has_pad_types != 0;
    m->pad_types_per_player = c->pad_types_per_player != 0;
    m->default_pad_type = qui_clamp_int(c->default_pad_type, 0, 2);
    m->single_player_tab = c->single_player_tab != 0;
    m->aspect_mode_mask = c->aspect_mode_mask;
    m->has_window_size = c->has_window_size != 0;
    m->has_renderer_choice = c->has_renderer_choice != 0;
    m->has_resolution_list = c->has_resolution_list != 0;
    m->has_auto_quality = c->has_auto_quality != 0;
    m->has_antialiasing = c->has_antialiasing != 0;
    m->has_texture_filter = c->has_texture_filter != 0;
    // Names, values and a positive count must all be there. Otherwise the count stays 0 and
    // repair_display treats the texture filter as a plain on/off setting.
    if (c->texture_filter_names && c->texture_filter_values && c->texture_filter_count > 0) {
        m->texture_filter_names = c->texture_filter_names;
        m->texture_filter_values = c->texture_filter_values;
        m->texture_filter_count = c->texture_filter_count;
    }
    m->has_fmv_filter = c->has_fmv_filter != 0;
    m->has_screen_model = c->has_screen_model != 0;
    m->has_scanlines = c->has_scanlines != 0;
    m->image_patterns = c->image_patterns;
    m->image_pattern_count = count_or_zero(c->image_patterns, c->image_pattern_count);
    m->image_filter_text = c->image_filter_text;
    m->has_frame_interpolation = c->has_frame_interpolation != 0;
    int limit = c->present_target_limit < 1 ? 240 : c->present_target_limit;
    // Starts at 1 so that the 0 entry is offered whatever the limit. With a limit of 144, the
    // entries 90, 120 and 144 pass and 165 stops the loop, giving 4. With no limit from the host,
    // 240 applies and the count is 6, the value qui_model_init uses without a configuration.
    m->present_target_count = 1;
    while (m->present_target_count < 7 && kPresentTargets[m->present_target_count] <= limit)
        ++m->present_target_count;
    m->has_hq_spu = c->has_hq_spu != 0;
    m->has_rewind = c->has_rewind != 0;
    m->has_vsync = c->has_vsync != 0;
    m->vsync_has_vrr = c->vsync_has_vrr != 0;
    m->has_skip_fmv = c->has_skip_fmv != 0;
    m->needs_bios = c->needs_bios != 0;
    m->bios_needed = m->needs_bios;
    m->bios_noun = c->bios_noun;
    m->bios_patterns = c->bios_patterns;
    m->bios_pattern_count = count_or_zero(c->bios_patterns, c->bios_pattern_count);
    m->bios_filter_text = c->bios_filter_text;
    m->deadzone_steps_of_5 = c->deadzone_steps_of_5 != 0;
    m->has_player_name = c->has_player_name != 0;
    m->player_name_default = c->player_name_default;
    m->media_noun = (c->media_noun && *c->media_noun) ? c->media_noun : "ROM";
    m->language_names = c->language_names;
    m->language_count = count_or_zero(c->language_names, c->language_count);

    // Discs: the leading entries that name a file.
    int limit_discs = c->disc_count < 8 ? c->disc_count : 8;
    int n = 0;
    if (c->discs)
        while (n < limit_discs && c->discs[n].path && c->discs[n].path[0])
            ++n;
    m->disc_count = n;
    m->discs = n > 0 ? c->discs : nullptr;

    m->identify_pending = c->identify_pending != 0;
    m->identify_user = c->identify_user;
    m->identify_flag = c->identify_flag != 0;
}

// Repairs the settings that depend only on the host's configuration, then sets the starting values
// of the lobby fields. It runs after copy_config, whose counts and feature flags it reads, and
// before the console is known; repairs that need the console are in repair_pad_types and
// repair_display. c may be null.
void validate_settings(QuiModel *m, const QuiLaunchConfig *c)
{
    QuiGameSettings &s = m->settings;
    // Forces the last byte of the block to zero, so that text running up to the end of the
    // settings is terminated.
    reinterpret_cast<char *>(&s)[sizeof s - 1] = '\0';
    // With no views offered the count is 0, so every stored value fails the test and becomes 0.
    if (s.netplay_view < 0 || s.netplay_view >= m->netplay_view_count)
        s.netplay_view = 0;

    // The setting counts discs from 1 and current_disc from 0, with -1 when there are none. With
    // two discs, a stored 5 gives 1 and a stored 0 gives 0. The setting itself is left as it was.
    m->current_disc = m->disc_count > 0 ? qui_clamp_int(s.disc_number - 1, 0, m->disc_count - 1) : -1;

    static const int depths[] = {50, 100, 150, 200};
    static const int intervals[] = {1, 4, 8, 12, 15};
    // Only the listed steps are valid, and a value in between is not rounded: a depth of 120
    // becomes 50, just as a never-set 0 does. An unlisted interval becomes 15 in the same way.
    if (!member(s.rewind_depth, depths, 4))
        s.rewind_depth = 50;
    if (!member(s.rewind_interval, intervals, 5))
        s.rewind_interval = 15;

    // A patch can be on only when the host supports patches and a path is stored. Without support
    // the path is dropped as well, so it is also gone from the settings written back.
    if (!m->has_rom_patch) {
        s.rom_patch_enabled = 0;
        s.rom_patch_path[0] = '\0';
    } else if (!s.rom_patch_path[0]) {
        s.rom_patch_enabled = 0;
    }
    s.rom_patch_enabled = s.rom_patch_enabled ? 1 : 0;
    // These three describe a patch from an earlier visit, so each visit starts with them empty.
    s.rom_patch_source[0] = '\0';
    s.rom_patch_sha1[0] = '\0';
    s.rom_patch_crc[0] = '\0';

    if (s.ff_speed < 1 || s.ff_speed < m->ff_speed_min)
        s.ff_speed = m->ff_speed_min;
    else if (s.ff_speed > m->ff_speed_max)
        s.ff_speed = m->ff_speed_max;

    // Both tables must be present. They are read only up to shortcut_count, at most 16, and later
    // defaults stay 0. A stored 0 counts as not set and takes the default, so 0 cannot be used to
    // keep a shortcut deliberately unbound.
    if (c && c->shortcut_default_keys && c->shortcut_default_pads) {
        for (int i = 0; i < m->shortcut_count; ++i) {
            m->shortcut_default_keys[i] = c->shortcut_default_keys[i];
            m->shortcut_default_pads[i] = c->shortcut_default_pads[i];
        }
        for (int i = 0; i < 16; ++i) {
            if (s.shortcut_keys[i] == 0)
                s.shortcut_keys[i] = m->shortcut_default_keys[i];
            if (s.shortcut_pads[i] == 0)
                s.shortcut_pads[i] = m->shortcut_default_pads[i];
        }
    } else {
        // Without host tables, the bindings that came in with the settings become the defaults for
        // this visit.
        for (int i = 0; i < 16; ++i) {
            m->shortcut_default_keys[i] = s.shortcut_keys[i];
            m->shortcut_default_pads[i] = s.shortcut_pads[i];
        }
    }

    if (m->has_scaling_filter) {
        // The two are reduced to 0 or 1 and kept exclusive, with the linear filter winning when
        // both are set.
        s.linear_filter = s.linear_filter ? 1 : 0;
        s.affine_smoothing = s.affine_smoothing ? 1 : 0;
        if (s.linear_filter)
            s.affine_smoothing = 0;
    }
    if (m->has_frame_blend)
        s.frame_blend = s.frame_blend ? 1 : 0;
    if (m->has_run_ahead)
        s.run_ahead = qui_clamp_int(s.run_ahead, 0, 4);

    // Recording or replay never carries over into a visit made while the game is running; the
    // request is cleared then, and also when the host lacks the feature.
    s.record_replay = (m->has_record_replay && !m->game_running && s.record_replay > 0) ? 1 : 0;

    memset(&s.netplay_match, 0, sizeof s.netplay_match);

    // The service's default name only fills an empty one, so a name the player stored is kept.
    // This comes before the lines below because the lobby's player name and the lobby title are
    // both built from the result.
    if (!s.player_name[0] && m->netplay && m->netplay->default_player_name) {
        const char *name = m->netplay->default_player_name(m->netplay->user);
        qui_copy_into(s.player_name, name);
    }
    qui_copy_into(m->lobby_player_name, s.player_name);
    m->lobby_url[0] = '\0';
    if (m->netplay && m->netplay->lobby_url_get)
        qui_copy_into(m->lobby_url, m->netplay->lobby_url_get(m->netplay->user));
    // "Player1" gives "Player1's Lobby". Without a name the title keeps its zeroed, empty state.
    // snprintf cuts a long title to the buffer.
    if (s.player_name[0])
        snprintf(m->lobby_name, sizeof m->lobby_name, "%s's Lobby", s.player_name);

    qui_copy_into(m->lobby_port_text, "7777");
    qui_copy_into(m->lobby_public_address_text, "Detecting...");
    qui_copy_into(m->direct_address_text, "127.0.0.1");
    qui_copy_into(m->direct_port_text, "7777");
    m->lobby_selected = -1;
    // These are starting values only. choose_players may change the rollback choice, and
    // netplay_at_start may replace both it and the delay when the host is already in a room.
    m->netplay_input_delay = 6;
    m->netplay_prediction = 10;
    m->netplay_rollback = true;
}

// Settles the player count first and the netplay room size from it. A count forced by the host
// beats the console's limit and is capped only at 8: with a console maximum of 2, a configured 4
// becomes 2, but a forced 5 stays 5.
void choose_players(QuiModel *m, const QuiLaunchConfig *c)
{
    const QuiConsoleDescriptor *d = m->console;
    if (c && c->forced_players > 0)
        m->players = c->forced_players > 8 ? 8 : c->forced_players;
    else if (d && d->max_players > 0)
        m->players = m->players <= 0 ? 1 : (m->players < d->max_players ? m->players : d->max_players);

    // The room starts from the player count, and the service's own maximum replaces it only when
    // above 1. The clamp then keeps it in 2 to 8, so a one-player game still gets a room of 2.
    int room = m->players < 1 ? 2 : m->players;
    if (m->netplay_enabled && m->netplay->max_players) {
        int n = m->netplay->max_players(m->netplay->user, 0);
        if (n > 1)
            room = n;
    }
    m->netplay_room_size = qui_clamp_int(room, 2, 8);
    if (m->netplay && m->netplay->max_players_set) {
        int r = m->netplay->max_players_set(m->netplay->user, m->netplay_room_size);
        // A negative answer leaves the rollback choice alone; 0 turns it off and a positive answer
        // turns it on.
        if (r >= 0)
            m->netplay_rollback = r != 0;
    }
}

// The caller must know that pad_types is not null; repair_pad_types asks only after its own check
// of the list.
bool pad_type_listed(const QuiConsoleDescriptor *d, int type)
{
    for (int i = 0; i < d->pad_type_count; ++i)
        if (d->pad_types[i].id == type)
            return true;
    return false;
}

// Makes each of the 8 stored pad types one that can be used. It does nothing unless the host has
// pad types, and it needs the console to be set.
void repair_pad_types(QuiModel *m)
{
    if (!m->has_pad_types)
        return;
    const QuiConsoleDescriptor *d = m->console;
    bool listed = d && d->pad_types && d->pad_type_count > 0;
    bool psx = d && qui_text_ieq(d->id, "psx");
    for (int p = 0; p < 8; ++p) {
        int &t = m->settings.pad_type[p];
        // One shared type overrides what was stored for each player. The continue also skips the
        // input source rule at the end of the loop, so all 8 entries stay equal.
        if (!m->pad_types_per_player) {
            t = m->default_pad_type;
            continue;
        }
        // The two empty branches accept types 3 and 4 as they are, which requires both the
        // matching host flag and the psx console. Without them a valid 3 would fall through to the
        // rules below and be replaced.
        if (t == 3 && m->psx_pad_flag_a && psx) {
        } else if (t == 4 && m->psx_pad_flag_b && psx) {
        } else if (!listed) {
            if (t == 0 || t == 3 || t == 4)
                t = 1;
        } else if (!pad_type_listed(d, t)) {
            t = d->pad_types[0].id;
        }
        // On a console without a type list, a player whose source is 1 gets type 2 unless the type
        // is 3. This runs after the choice above, so even an accepted 4 becomes 2 for such a
        // player.
        if (m->settings.player_source[p] == 1 && t != 3 && !listed)
            t = 2;
    }
}

// Brings picture and input settings into the ranges that the host and console offer. Many repairs
// run only when the host has the feature, so a setting for an absent feature is written back
// unchanged. Needs copy_config's lists and m->console.
void repair_display(QuiModel *m)
{
    QuiGameSettings &s = m->settings;
    if (m->aspect_count > 0) {
        s.aspect_index = qui_clamp_int(s.aspect_index, 0, m->aspect_count - 1);
    } else if (m->aspect_mode_mask) {
        // An index outside 0 to 2 is clamped, then moved down to a mode whose bit is set in the
        // mask, stopping at 0 at the latest. With mask 3 and a stored 7, the clamp gives 2, bit 2
        // is clear, and the result is 1.
        if (s.aspect_index < 0 || s.aspect_index > 2) {
            s.aspect_index = qui_clamp_int(s.aspect_index, 0, 2);
            while (s.aspect_index > 0 && !(m->aspect_mode_mask & (1u << s.aspect_index)))
                --s.aspect_index;
        }
    }
    s.screen_layout = m->screen_layout_count > 0 ? qui_clamp_int(s.screen_layout, 0, m->screen_layout_count - 1) : 0;

    static const int widths[] = {960, 1280, 1600, 1920};
    if (m->has_window_size && !member(s.internal_width, widths, 4))
        s.internal_width = 960;
    if (m->has_resolution_list) {
        s.supersampling = qui_clamp_int(s.supersampling, 1, 4);
        if (m->resolution_values && m->resolution_count > 0 &&
            !member(s.internal_resolution, m->resolution_values, m->resolution_count))
            s.internal_resolution = m->resolution_values[0];
    }
    if (m->has_screen_model) {
        const QuiConsoleDescriptor *d = m->console;
        // The console's own list sets the number of screen models; without one, four are assumed,
        // so the index runs from 0 to 3.
        int n = (d && d->screen_models && d->screen_model_count > 0) ? d->screen_model_count : 4;
        s.screen_model = qui_clamp_int(s.screen_model, 0, n - 1);
    }
    if (m->has_texture_filter) {
        if (m->texture_filter_count > 0) {
            if (!member(s.texture_filter, m->texture_filter_values, m->texture_filter_count))
                s.texture_filter = m->texture_filter_values[0];
        } else {
            s.texture_filter = s.texture_filter ? 1 : 0;
        }
    }
    if (s.fmv_filter < 1 || s.fmv_filter > 4)
        s.fmv_filter = 4;
    if (m->has_renderer_choice) {
        // When the host gives ids, the stored id decides and the stored index is ignored, so the
        // choice survives a reordered list. With ids "gl" and "vk" and "vk" stored, the index
        // becomes 1 whatever it was. An unknown id selects entry 0, and the id is rewritten to
        // match.
        if (m->renderer_ids && m->renderer_count > 0) {
            int found = 0;
            for (int i = 0; i < m->renderer_count; ++i)
                if (m->renderer_ids[i] && strcmp(m->renderer_ids[i], s.renderer_id) == 0) {
                    found = i;
                    break;
                }
            s.renderer_index = found;
            qui_copy_into(s.renderer_id, m->renderer_ids[found]);
        } else if (m->renderer_names && m->renderer_count > 0) {
            // With names alone, an index in range is kept. Otherwise the first name containing
            // "OpenGL" is chosen, or entry 0 if none does.
            if (s.renderer_index < 0 || s.renderer_index >= m->renderer_count) {
                s.renderer_index = 0;
                for (int i = 0; i < m->renderer_count; ++i)
                    if (m->renderer_names[i] && strstr(m->renderer_names[i], "OpenGL")) {
                        s.renderer_index = i;
                        break;
                    }
            }
        } else {
            s.renderer_index = s.renderer_index ? 1 : 0;
        }
    }
    if (m->has_frame_interpolation && !member(s.present_target, kPresentTargets, m->present_target_count))
        s.present_target = 0;
    if (m->has_vsync) {
        // Valid modes start at 1, and mode 4 exists only with variable refresh rate. A never-set 0
        // therefore becomes 1, as does a stored 4 without that support.
        int top = m->vsync_has_vrr ? 4 : 3;
        if (s.vsync_mode < 1 || s.vsync_mode > top)
            s.vsync_mode = 1;
    }
    s.language_index = m->language_count > 0 ? qui_clamp_int(s.language_index, 0, m->language_count - 1) : 0;
    if (m->deadzone_steps_of_5) {
        // Integer division rounds down to a step of 5 before the cap of 50: 23 becomes 20 and 57
        // becomes 50. Pad 0's value is used for both pads, so what was stored for pad 1 is lost.
        int dz = s.pad_deadzone[0] < 0 ? 0 : s.pad_deadzone[0] / 5 * 5;
        dz = qui_clamp_int(dz, 0, 50);
        s.pad_deadzone[0] = dz;
        s.pad_deadzone[1] = dz;
    }
    if (m->has_keyboard_mouse) {
        // Sensitivity doubles as the sign that the mouse was ever set up. Written as a negated
        // comparison, the test catches NaN as well as zero and negatives, and then the whole group
        // takes its defaults, including the player's input source. A positive value leaves the
        // rest alone and is only held within 0.01 to 0.5.
        if (!(s.mouse_sensitivity > 0.0f)) {
            s.player_source[0] = 1;
            s.keyboard_mouse = 1;
            s.mouse_sensitivity = 0.06f;
            s.mouse_invert_x = 0;
            s.mouse_invert_y = 1;
            s.mouse_buttons[0] = 0;
            s.mouse_buttons[1] = 2;
            s.mouse_buttons[2] = -1;
        } else {
            s.mouse_sensitivity = s.mouse_sensitivity < 0.01f ? 0.01f : (s.mouse_sensitivity > 0.5f ? 0.5f : s.mouse_sensitivity);
        }
    }
    if (m->has_gyro) {
        // Zero, negatives and NaN all become 1.0; other values are held within 0.25 to 4.0.
        if (!(s.gyro_sensitivity > 0.0f))
            s.gyro_sensitivity = 1.0f;
        else
            s.gyro_sensitivity = s.gyro_sensitivity < 0.25f ? 0.25f : (s.gyro_sensitivity > 4.0f ? 4.0f : s.gyro_sensitivity);
    }
    if (m->console && m->console->extra_option)
        s.extra_option_value = s.extra_option_value == 0 ? 8 : qui_clamp_int(s.extra_option_value, 1, 16);
}

// Picks the first image in this order: the host's primary game image, an image found by the
// launcher's file lookup, then the path passed in by the caller. The result is selected at once,
// or held as pending when images have to be prepared first.
void choose_initial_image(QuiModel *m, const QuiLaunchConfig *c, const char *initial)
{
    // Held whole: a path too long for the record must be reported, not cut.
    std::string path;
    bool found = false;
    int images = qui_model_game_image_count(m);
    for (int i = 0; i < images && !found; ++i) {
        QuiGameImageEntry e;
        if (qui_model_game_image_get(m, i, &e) && e.primary) {
            path = e.path;
            m->import_save_source = i;
            found = true;
        }
    }
    if (!found) {
        char remembered[1024];
        // The lookup is skipped while identification is pending, and the caller's path is used
        // directly.
        if (c && !c->identify_pending && qui_launcher_files_find_image(c, initial, remembered, sizeof remembered))
            path = remembered;
        else
            path = initial ? initial : "";
    }

    if (!m->prepare_image_mode) {
        m->image_pending = false;
        qui_model_select_image_file(m, path.c_str());
    } else if (!m->job_running) {
        // The longest path accepted is 1023 bytes. A longer one leaves nothing pending and puts a
        // message in job_error, which qui_model_init takes care not to clear afterwards.
        if (path.size() >= 1024) {
            qui_copy_into(m->job_error, "The game image path is too long.");
        } else if (!path.empty()) {
            qui_copy_into(m->pending_image_path, path.c_str());
            m->image_pending = true;
        } else {
            // An empty path leaves nothing to prepare, so it goes through the normal selection
            // rather than becoming a pending image.
            qui_model_select_image_file(m, path.c_str());
        }
    }
}

// Either opens the lobby browser or, when the host is already in a room, takes over that room's
// name and values and leaves the page alone. Must run after the page is set to home, which would
// otherwise undo the change of page.
void netplay_at_start(QuiModel *m, const QuiLaunchConfig *c)
{
    if (!c || !c->netplay_open_at_start || !m->netplay_enabled)
        return;
    // A service that cannot tell whether it is in a room is treated as not being in one.
    bool in_room = m->netplay->in_room && m->netplay->in_room(m->netplay->user);
    if (!in_room) {
        if (m->pak_service && m->pak_service->online) {
            m->lobby_counter_a = 0;
            m->lobby_counter_b = 0;
        }
        if (m->netplay_open_fn && !m->netplay_browser_opened)
            m->netplay_open_fn(1);
        m->netplay_browser_opened = true;
        m->page = QUI_PAGE_NETPLAY_LOBBIES;
        m->lobby_source = 1;
        return;
    }
    m->lobby_room_name[0] = '\0';
    // Only a non-empty name from the host marks the lobby name as custom.
    if (c->lobby_room_name && c->lobby_room_name[0]) {
        qui_copy_into(m->lobby_room_name, c->lobby_room_name);
        m->lobby_name_custom = true;
    }
    if (m->netplay->rollback_get)
        m->netplay_rollback = m->netplay->rollback_get(m->netplay->user);
    if (m->netplay->input_delay_get) {
        int d = m->netplay->input_delay_get(m->netplay->user);
        // A delay below 2 is replaced by 6 rather than raised to 2: 1 becomes 6, while 3 stays 3.
        m->netplay_input_delay = d < 2 ? 6 : d;
    }
}

// Gives the label tables of two players their starting text. Only the first 12 keys of player 1
// have names; everything else reads "(unbound)". The number of rows is the console's buttons plus
// the extra ones, capped at 24, so extra_button_count must be settled before this runs.
void default_binding_labels(QuiModel *m)
{
    int buttons = m->console ? m->console->button_count : 12;
    int n = buttons + m->extra_button_count;
    if (n > 24)
        n = 24;
    for (int b = 0; b < n; ++b) {
        qui_copy_into(m->key_labels[0][b], b < 12 ? kDefaultKeyNames[b] : "(unbound)");
        qui_copy_into(m->key_labels[1][b], "(unbound)");
        qui_copy_into(m->pad_labels[0][b], "(unbound)");
        qui_copy_into(m->pad_labels[1][b], "(unbound)");
    }
    for (int i = 0; i < 21; ++i)
        m->shortcut_labels[i][0] = '\0';
}

// Card, pak and password state and the importer's status as the host has them now.
void refresh_devices(QuiModel *m)
{
    // 0 would be a valid disc index, so the zeroed record needs -1 to mean that none is selected.
    m->netplay_disc_selected = -1;
    // An ejected host card is stored as 0, which a new visit reads as inserted.
    if (qui_model_host_cards_ejectable(m))
        for (int slot = 0; slot < 2; ++slot)
            m->settings.card_inserted[slot] = m->settings.card_inserted[slot] >= 0 ? 1 : 0;
    for (int slot = 0; slot < 2; ++slot) {
        qui_model_refresh_card_blocks(m, slot);
        qui_model_refresh_host_card(m, slot);
    }
    // Without built-in pak support on the console, slots are limited by both players and
    // pak_slots. With it, each player has one as long as pak_slots is at least 1. For four players
    // and pak_slots of 2, that is 2 slots in the first case and 4 in the second. The loop stops at
    // 4 either way.
    int paks = qui_model_player_count(m);
    if (!m->console || !m->console->has_paks)
        paks = paks < m->pak_slots ? paks : m->pak_slots;
    else if (m->pak_slots < 1)
        paks = 0;
    for (int slot = 0; slot < paks && slot < 4; ++slot)
        qui_model_refresh_pak(m, slot);
    qui_model_read_password(m);
    qui_model_refresh_import_status(m);
}

} // namespace

// Builds the record in dependent steps: copy the configuration, copy and repair the settings, find
// the console, settle players, pads and display, choose the image, read the devices, then set the
// shell state. Later steps read what earlier ones stored, so moving one can let it see zeros. Both
// host_settings and c may be null; a null m makes the call do nothing.
void qui_model_init(QuiModel *m, const QuiGameSettings *host_settings, const QuiLaunchConfig *c,
                    const char *initial_image)
{
    if (!m)
        return;
    // Zeroing drops any pointers the record held, so buffers from an earlier visit must already
    // have been released with qui_model_destroy.
    memset(m, 0, sizeof *m);
    // This build's paths are UTF-8 throughout; there is no process code page to check.

    if (!c) {
        // Zero is not a usable value for these fields, so they get what copy_config would store
        // for a configuration left blank.
        m->title = "Unknown Game";
        m->version = "";
        m->media_noun = "ROM";
        m->players = 2;
        m->shortcut_pad_index = -1;
        m->aspect_title = "Aspect ratio";
        m->ff_speed_min = 2;
        m->ff_speed_max = 2;
        m->ff_speed_step = 1;
        m->present_target_count = 6;
        m->import_progress = -1;
    } else {
        copy_config(m, c);
    }

    // Without host settings the block stays all zero, and the repairs that follow turn many of
    // those zeros into defaults.
    if (host_settings)
        memcpy(&m->settings, host_settings, sizeof m->settings);
    validate_settings(m, c);

    if (c && c->defaults) {
        // The defaults are copied as the host gave them; the repairs apply to m->settings only.
        memcpy(&m->defaults, c->defaults, sizeof m->defaults);
        m->has_defaults = true;
    }

    if (!m->aspect_locked_by_mode)
        m->settings.aspect_lock = 0;
    // The launcher's own Zapper switches: 0 (never set) counts as on.
    m->zapper_mouse = m->settings.zapper_mouse >= 0;
    m->zapper_crosshair = m->settings.zapper_crosshair >= 0;

    // The result is dereferenced on the next line, so the lookup has to yield a descriptor even
    // for a null c. The pad, player and display repairs below depend on it.
    m->console = qui_console_descriptor_find(c);
    m->config_is_snes = qui_text_ieq(m->console->id, "snes") && m->system_name &&
                        qui_text_ieq(m->system_name, "SUPER NINTENDO");
    if (c && m->host_shortcuts && c->extra_buttons && c->extra_button_count > 0 && !m->console->pad_types) {
        // Console and extra buttons share 24 places, the same limit default_binding_labels uses. A
        // console with 12 buttons leaves room for 12, so a host offering 20 gets the first 12.
        int room = 24 - m->console->button_count;
        if (room > 0) {
            m->extra_buttons = c->extra_buttons;
            m->extra_button_count = qui_clamp_int(c->extra_button_count, 0, room);
        }
    }
    m->disc_tracks_known = m->console->disc_tracks_known != 0;
    // The SNES host saves its settings itself; the pages say so.
    m->settings_saved_note = m->system_name && qui_text_ieq(m->system_name, "SUPER NINTENDO");

    choose_players(m, c);
    repair_pad_types(m);
    repair_display(m);

    qui_launcher_files_remember(m);
    choose_initial_image(m, c, initial_image);
    refresh_devices(m);

    // Shell state.
    m->page = QUI_PAGE_HOME;
    m->run_result = 0;
    m->current_player = 0;
    m->setup_open = false;
    m->setup_step = 1;
    m->bios_needs_build = false;
    m->openbios_available = true;
    m->bios_switch_prompt = false;
    m->bios_previous_saved = false;
    m->bios_previous_path[0] = '\0';
    m->bios_not_ready_prompt = false;
    m->job_running = false;
    m->job_progress = 0.0f;
    m->job_progress_total = -1.0f;
    m->job_title[0] = '\0';
    m->job_status[0] = '\0';
    // job_error keeps what the image choice above reported.
    m->build_done = false;
    m->job_output_path[0] = '\0';
    // Runs after the BIOS fields above are reset, so the reset cannot wipe its result, and before
    // the setup test below, which reads bios_ready.
    qui_model_resolve_bios(m);

    netplay_at_start(m, c);

    if (m->build_available) {
        // With a build on offer, setup opens if the host asks for it, no image is selected, the
        // image size reads "--", or a required BIOS is not ready and is not just waiting for a
        // build.
        if ((c && c->setup_needed_flag) || !m->image_selected || strcmp(m->image_size_text, "--") == 0 ||
            (m->needs_bios && !m->bios_ready && !m->bios_needs_build))
            m->setup_open = true;
    }

    default_binding_labels(m);
}

// Copies the whole settings block, so the host receives the repaired values as well as the
// player's changes. The ROM configuration is saved even when the host passes no block.
void qui_model_write_back(QuiModel *m, QuiGameSettings *host_settings)
{
    if (!m)
        return;
    if (host_settings)
        memcpy(host_settings, &m->settings, sizeof *host_settings);
    qui_launcher_files_save_rom_cfg(m);
}

// Releases the three buffers the record owns, which must come from malloc or a relative of it. The
// record itself and the pointers borrowed from the host are not freed. Setting the pointers to
// null allows a second call, since free accepts null.
void qui_model_destroy(QuiModel *m)
{
    if (!m)
        return;
    m->import_review_count = 0;
    m->import_review_loaded = false;
    free(m->import_review_rows);
    free(m->import_review_answers);
    free(m->dlc_report);
    m->import_review_rows = nullptr;
    m->import_review_answers = nullptr;
    m->dlc_report = nullptr;
}
