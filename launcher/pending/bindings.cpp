// Stand-in: the binding registry and the controller page's capture. Nothing is
// loaded and no capture consumes an event.
#include "launcher/pending/pending.h"

void qui_binds_load(QuiModel *, const char *, const char *) {}
bool qui_binds_capture_event(QuiModel *, const SDL_Event *) { return false; }
int qui_pad_current_player(QuiModel *) { return 0; }
void qui_binds_psx_refresh_pads(QuiModel *, const QuiPadInfo *, int) {}
void qui_binds_snes_refresh_pads(QuiModel *, const QuiPadInfo *, int) {}
void qui_binds_psx_save_pads(QuiModel *, const QuiPadInfo *, int) {}
void qui_binds_set_pad_binding(QuiModel *, int, int, int, int, int) {}
void qui_model_capture_map_all_next(QuiModel *) {}
void qui_model_capture_cancel(QuiModel *) {}
