// Stand-in: content blocks of other pages that the save and system sections
// draw (the battery-save rows, the console-keys block).
// None of them is reached by the NES descriptor; each draws nothing.
#include "launcher/pending/pending.h"

void qui_page_save_battery(QuiModel *, const QuiTheme *) {}
void qui_console_keys(QuiModel *, const QuiTheme *) {}
