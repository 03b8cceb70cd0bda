// Stand-in: the controller pages (Home's controller tab and the controller
// configuration page) until the controller pages are built; each draws its title.
#include "launcher/pending/pending.h"

#include <imgui.h>

void qui_page_controller_tab(QuiModel *, const QuiTheme *) { ImGui::TextUnformatted("CONTROLLER"); }
void qui_page_controller_config(QuiModel *, const QuiTheme *) { ImGui::TextUnformatted("CONTROLLER CONFIGURATION"); }
