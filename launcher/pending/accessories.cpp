// Stand-in: the accessory-pak and multitap model operations. No host of this edition
// offers paks or a multitap, so every pak reads as none with only "None" and
// "Transfer Pak" offered, and the setters do nothing.
#include "launcher/pending/pending.h"

int qui_model_pak_kind(const QuiModel *, int) { return 0; }
unsigned qui_model_pak_kinds_offered(const QuiModel *) { return 1; }
void qui_model_set_pak_present(QuiModel *, int, int) {}
void qui_model_set_pak_cartridge(QuiModel *, int, const char *) {}
void qui_model_clear_pak_cartridge(QuiModel *, int) {}
void qui_model_set_pak_save(QuiModel *, int, const char *) {}
bool qui_model_has_multitap(const QuiModel *) { return false; }
bool qui_model_multitap_on(const QuiModel *) { return false; }
void qui_model_toggle_multitap(QuiModel *) {}
bool qui_model_has_multitap_analog(const QuiModel *) { return false; }
bool qui_model_multitap_analog_on(const QuiModel *) { return false; }
void qui_model_toggle_multitap_analog(QuiModel *) {}
