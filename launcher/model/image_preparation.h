// Preparing a game image in the background: from a chosen file, from the image
// queued in prepare mode, or once the host's system source is set; and the two
// FMV jobs of hosts that rebuild the game. Each fills the job slot and starts it.
#pragma once
#include "launcher/launcher.h"

void qui_model_prepare_image(QuiModel *model, const char *path);
// Called every frame: starts the preparation of the image queued in prepare mode.
void qui_model_prepare_pending_image(QuiModel *model);
// Sets the host's system source; then prepares the image that waited for it.
// False when the source was not taken.
bool qui_model_prepare_from_system_source(QuiModel *model, const char *path);
void qui_model_optimize_fmv(QuiModel *model);
void qui_model_apply_fmv_timing(QuiModel *model);
// The model keeps no start list, so there is no entry to choose.
void qui_model_choose_start(QuiModel *model, int entry);
