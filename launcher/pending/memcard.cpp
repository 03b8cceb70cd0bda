// Stand-in: the Memory Card Manager, never open in this edition.
#include "launcher/pending/pending.h"

void qui_memcard_manager(QuiModel *) {}
void qui_memcard_reset() {}
void qui_memcard_request_close(bool) {}
bool qui_memcard_has_unsaved() { return false; }
bool qui_memcard_dialog_pump() { return false; }
