// Stand-in: the pages not built yet (custom content, first-run setup) and their
// modals; each page draws its title.
#include "launcher/pending/pending.h"

#include <imgui.h>

void qui_page_custom_content(QuiModel *, const QuiTheme *) { ImGui::TextUnformatted("CUSTOM CONTENT"); }
void qui_page_setup(QuiModel *, const QuiTheme *) {}

void qui_custom_content_name_modal(QuiModel *, const QuiTheme *) {}
void qui_save_import_modal(QuiModel *, const QuiTheme *) {}
