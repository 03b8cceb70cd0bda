// Stand-in: the pages not built yet (mods and the BIOS prompts); each page
// draws its title.
#include "launcher/pending/pending.h"

#include <imgui.h>

void qui_page_mods(QuiModel *, const QuiTheme *) { ImGui::TextUnformatted("MODS"); }

void qui_bios_switch_modal(QuiModel *, const QuiTheme *) {}
void qui_bios_not_ready_modal(QuiModel *, const QuiTheme *) {}

void qui_mods_enabled_visible(const QuiModel *model, int *count, const char **first_name)
{
    // Every enabled feature counts until the mods page's visibility filters exist.
    static ModFeatureInfo first;
    *count = 0;
    *first_name = nullptr;
    const QuarnModProvider *p = model ? model->mods : nullptr;
    if (!p || !p->feature_count || !p->feature_info)
        return;
    const int n = p->feature_count(p->context);
    for (int i = 0; i < n; ++i) {
        ModFeatureInfo f{};
        if (!p->feature_info(p->context, i, &f) || !f.enabled)
            continue;
        if (++*count == 1) {
            first = f;
            *first_name = first.feature_name;
        }
    }
}
