// Stand-in: the section drawers of Parts not built yet (input, solar sensor, hotkeys, peripherals, accessory paks,
// the PlayStation settings groups). None of them is reached by the NES
// descriptor; each draws nothing.
#include "launcher/pending/pending.h"

void qui_page_input(QuiModel *, const QuiTheme *) {}
void qui_page_solar_sensor(QuiModel *, const QuiTheme *) {}
void qui_page_hotkeys(QuiModel *, const QuiTheme *) {}
void qui_page_peripherals(QuiModel *, const QuiTheme *) {}
void qui_page_pak_panel(QuiModel *, const QuiTheme *, int, float) {}
void qui_psx_settings_tab(QuiModel *, const QuiTheme *, int) {}
bool qui_psx_pgxp_offered(const QuiModel *) { return false; }
