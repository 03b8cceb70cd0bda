// Services the shell calls whose subsystems are not part of the build yet.
// Each answers as its service does when absent; see README.md. The helper that
// builds a service deletes its file here and its declarations below.
#pragma once
#include "launcher/model/model.h"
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

// Model operations not built yet (model_ops.cpp).
void qui_model_prepare_pending_image(QuiModel *model);
void qui_model_optimize_fmv(QuiModel *model);
void qui_model_apply_fmv_timing(QuiModel *model);
void qui_model_prepare_from_system_source(QuiModel *model, const char *path);
void qui_model_prepare_image(QuiModel *model, const char *path);
void qui_model_choose_start(QuiModel *model, int entry);
