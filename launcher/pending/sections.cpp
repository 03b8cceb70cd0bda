// Stand-in: the section drawers of Parts not built yet (save data, system
// files and BIOS, input, solar sensor, hotkeys, peripherals, accessory paks,
// the PlayStation settings groups). None of them is reached by the NES
// descriptor; each draws nothing.
#include "launcher/pending/pending.h"

void qui_page_save(QuiModel *, const QuiTheme *) {}
void qui_page_system(QuiModel *, const QuiTheme *) {}
