// Services the shell calls whose subsystems are not part of the build yet.
// Each answers as its service does when absent; see README.md. The helper that
// builds a service deletes its file here and its declarations below.
#pragma once
#include "launcher/launcher.h"
#include "launcher/input/input.h"
#include "launcher/pages/controller_pages.h"
#include "launcher/pages/cover_art.h"
#include "launcher/services/file_pickers.h"
#include "launcher/shell/file_request.h"
#include "launcher/shell/footer.h"
#include "launcher/shell/launch_job.h"
#include "launcher/shell/settings_pages.h"

#include <SDL.h>

struct QuiTheme;
union SDL_Event;

// Background job slot (jobs.cpp): no job ever runs.
void qui_job_poll(QuiModel *model);
void qui_job_cancel(QuiModel *model);
void qui_job_start_queued(QuiModel *model);
void qui_model_start_prepare(QuiModel *model);   // the BIOS or image prepare job
bool qui_job_can_cancel(const QuiModel *model);
bool qui_job_cancel_requested(const QuiModel *model);

// Host configuration import and export of SNES and Wii hosts (host_config.cpp).
void qui_host_config_import(QuiGameSettings *settings, const QuiLaunchConfig *config);
void qui_host_config_export(const QuiGameSettings *snapshot, const QuiModel *model, const QuiLaunchConfig *config);
bool qui_config_is_snes(const QuiLaunchConfig *config);

// Netplay launch hand-over (netplay.cpp) and the lobby's shell hooks.
bool qui_netplay_handoff(QuiGameSettings *settings, const QuiLaunchConfig *config, const char *initial_image,
                         char *out_path, size_t out_size, int *out_result);
int qui_netplay_script_command(QuiModel *model, const char *text);
void qui_netplay_name_edit_begin(QuiModel *model);
void qui_lobby_footer_reset();
void qui_lobby_clear_pending_swaps(QuiModel *model);
void qui_lobby_clear_chat_focus(QuiModel *model);
bool qui_lobby_lan_room(const QuiModel *model);
void qui_netplay_modals(QuiModel *model, const QuiTheme *theme);
void qui_page_netplay_lobbies(QuiModel *model, const QuiTheme *theme);
void qui_page_netplay_room(QuiModel *model, const QuiTheme *theme);
void qui_page_netplay_mode(QuiModel *model, const QuiTheme *theme);
void qui_page_netplay_sign_in(QuiModel *model, const QuiTheme *theme);

// Moderation list (moderation.cpp).
void qui_moderation_load(const char *folder);

// Pages, footer, PLAY and the built-in browser (pages.cpp).
void qui_page_mods(QuiModel *model, const QuiTheme *theme);
void qui_page_custom_content(QuiModel *model, const QuiTheme *theme);
void qui_page_setup(QuiModel *model, const QuiTheme *theme);
void qui_custom_content_name_modal(QuiModel *model, const QuiTheme *theme);
void qui_bios_switch_modal(QuiModel *model, const QuiTheme *theme);
void qui_bios_not_ready_modal(QuiModel *model, const QuiTheme *theme);
void qui_save_import_modal(QuiModel *model, const QuiTheme *theme);
void qui_mods_enabled_visible(const QuiModel *model, int *count, const char **first_name);

// Section drawers of later Parts (sections.cpp).
void qui_page_save(QuiModel *model, const QuiTheme *theme);
void qui_page_system(QuiModel *model, const QuiTheme *theme);
void qui_page_input(QuiModel *model, const QuiTheme *theme);
void qui_page_solar_sensor(QuiModel *model, const QuiTheme *theme);
void qui_page_hotkeys(QuiModel *model, const QuiTheme *theme);
void qui_page_peripherals(QuiModel *model, const QuiTheme *theme);
void qui_page_pak_panel(QuiModel *model, const QuiTheme *theme, int slot, float width);
void qui_psx_settings_tab(QuiModel *model, const QuiTheme *theme, int tab);
bool qui_psx_pgxp_offered(const QuiModel *model);


// Memory Card Manager (memcard.cpp).
void qui_memcard_manager(QuiModel *model);
void qui_memcard_reset();
void qui_memcard_request_close(bool quit);
bool qui_memcard_has_unsaved();
bool qui_memcard_dialog_pump(); // true when the manager finished with quit

// Model operations of later Parts (model_ops.cpp).
void qui_model_prepare_pending_image(QuiModel *model);
void qui_model_optimize_fmv(QuiModel *model);
void qui_model_apply_fmv_timing(QuiModel *model);
void qui_model_prepare_from_system_source(QuiModel *model, const char *path);
void qui_model_import_dlc(QuiModel *model, const char *const *paths, int count);
void qui_model_prepare_image(QuiModel *model, const char *path);
void qui_model_import_mod_resource(QuiModel *model, const char *package_id, const char *feature_id,
                                   const char *resource_id, const char *source_path);
void qui_model_import_save_file(QuiModel *model, const char *source_path);
void qui_model_choose_start(QuiModel *model, int entry);
