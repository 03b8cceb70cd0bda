// Services the shell calls whose subsystems are not part of the build yet.
// Each answers as its service does when absent; see README.md. The helper that
// builds a service deletes its file here and its declarations below.
#pragma once
#include "launcher/launcher.h"
#include "launcher/input/input.h"
#include "launcher/pages/controller_pages.h"
#include "launcher/pages/cover_art.h"
#include "launcher/pages/input_pages.h"
#include "launcher/services/file_pickers.h"
#include "launcher/shell/file_request.h"
#include "launcher/shell/footer.h"
#include "launcher/shell/launch_job.h"
#include "launcher/shell/settings_pages.h"
#include "launcher/shell/picture_presets.h"
#include "launcher/pages/netplay.h"

#include <SDL.h>

struct QuiTheme;
union SDL_Event;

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

// The game-image entry picture (cover.cpp); cover art lives in launcher/pages/cover_art.h.
void qui_entry_picture_clear();

// Memory Card Manager (memcard.cpp).
void qui_memcard_manager(QuiModel *model);
void qui_memcard_reset();
void qui_memcard_request_close(bool quit);
bool qui_memcard_has_unsaved();
bool qui_memcard_dialog_pump(); // true when the manager finished with quit

// Accessory-pak and multitap model operations (accessories.cpp); the pak ones are
// declared in launcher/pages/input_pages.h.
bool qui_model_has_multitap(const QuiModel *model);
bool qui_model_multitap_on(const QuiModel *model);
void qui_model_toggle_multitap(QuiModel *model);
bool qui_model_has_multitap_analog(const QuiModel *model);
bool qui_model_multitap_analog_on(const QuiModel *model);
void qui_model_toggle_multitap_analog(QuiModel *model);

// Model operations of later Parts (model_ops.cpp).
void qui_model_refresh_import_status(QuiModel *model);
bool qui_model_has_importer(const QuiModel *model);
bool qui_model_importer_busy(const QuiModel *model);
void qui_model_prepare_pending_image(QuiModel *model);
int qui_model_pak_slot_count(const QuiModel *model);
void qui_model_save_import_preview_done(QuiModel *model, int image_index, bool ok);
void qui_model_optimize_fmv(QuiModel *model);
void qui_model_apply_fmv_timing(QuiModel *model);
void qui_model_prepare_from_system_source(QuiModel *model, const char *path);
void qui_model_prepare_image(QuiModel *model, const char *path);
bool qui_model_set_system_file(QuiModel *model, const char *name, const char *path);
void qui_model_save_import_set_source(QuiModel *model, int entry_index, const char *path);
bool qui_model_save_import_select_slot(QuiModel *model, int entry_index, int slot_id);
bool qui_model_save_import_confirm(QuiModel *model, int entry_index);
void qui_model_save_import_cancel(QuiModel *model);
bool qui_model_save_import_open_review(QuiModel *model);
void qui_model_choose_start(QuiModel *model, int entry);
void qui_model_select_disc(QuiModel *model, int index);
void qui_model_set_card_tab(QuiModel *model, int tab);
bool qui_model_start_import(QuiModel *model, const char *kind, const char *source, const char *name);
bool qui_model_confirm_import_review(QuiModel *model);
void qui_model_cancel_import_review(QuiModel *model);
