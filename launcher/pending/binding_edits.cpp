// Stand-in: the binding edits and per-frame pad choices of the consoles that keep
// their bindings in files of their own. The NES edition edits the host's settings
// block, which the capture writes directly; these are reached only by other
// consoles' descriptors.
#include "launcher/input/input.h"

void qui_binds_set_key(QuiModel *, int, int, int) {}
void qui_binds_set_key_slot(QuiModel *, int, int, int, int) {}
void qui_binds_n64_set_entry(QuiModel *, int, int, int, int, int) {}
void qui_binds_set_pad_binding(QuiModel *, int, int, int, int, int) {}
void qui_binds_set_pad_binding_set(QuiModel *, int, int, int, int, int, int) {}
void qui_binds_reset_player(QuiModel *, int) {}
void qui_binds_psx_refresh_pads(QuiModel *, const QuiPadInfo *, int) {}
void qui_binds_snes_refresh_pads(QuiModel *, const QuiPadInfo *, int) {}
void qui_binds_psx_save_pads(QuiModel *, const QuiPadInfo *, int) {}
