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
void qui_page_custom_content(QuiModel *model, const QuiTheme *theme);
void qui_page_setup(QuiModel *model, const QuiTheme *theme);
void qui_custom_content_name_modal(QuiModel *model, const QuiTheme *theme);
void qui_save_import_modal(QuiModel *model, const QuiTheme *theme);


// Content blocks of other pages that the save and system sections draw
// (content_blocks.cpp): the battery-save rows, the console-keys block.
void qui_page_save_battery(QuiModel *model, const QuiTheme *theme);
void qui_console_keys(QuiModel *model, const QuiTheme *theme);

// The game-image entry picture (cover.cpp); cover art lives in launcher/pages/cover_art.h.
void qui_entry_picture_clear();


// Model operations not built yet (model_ops.cpp).
void qui_model_prepare_pending_image(QuiModel *model);
void qui_model_optimize_fmv(QuiModel *model);
void qui_model_apply_fmv_timing(QuiModel *model);
void qui_model_prepare_from_system_source(QuiModel *model, const char *path);
void qui_model_prepare_image(QuiModel *model, const char *path);
void qui_model_choose_start(QuiModel *model, int entry);
