// Stand-in: bindings, pads and captures. No pad is connected and no capture is armed.
#include "launcher/pending/pending.h"

void qui_binds_load(QuiModel *, const char *, const char *) {}
bool qui_binds_capture_event(QuiModel *, const SDL_Event *) { return false; }
bool qui_option_binding_capture(const SDL_Event *) { return false; }
int qui_pad_refresh(QuiPadInfo *, int, bool) { return 0; }
void qui_pad_close_all() {}
bool qui_pad_all_released(int) { return true; }
uint32_t qui_pad_buttons(int) { return 0; }
int qui_pad_current_player(QuiModel *) { return 0; }
void qui_binds_psx_refresh_pads(QuiModel *, const QuiPadInfo *, int) {}
void qui_binds_snes_refresh_pads(QuiModel *, const QuiPadInfo *, int) {}
void qui_binds_psx_save_pads(QuiModel *, const QuiPadInfo *, int) {}
void qui_binds_set_pad_binding(QuiModel *, int, int, int, int, int) {}
void qui_model_capture_map_all_next(QuiModel *) {}
void qui_model_capture_cancel(QuiModel *) {}
