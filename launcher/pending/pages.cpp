// Stand-in: the pages, footer, PLAY and the built-in browser; each page draws its title.
#include "launcher/pending/pending.h"

#include <imgui.h>

#include <cstring>

void qui_page_home(QuiModel *, const QuiTheme *, float) { ImGui::TextUnformatted("HOME"); }
void qui_page_settings(QuiModel *, const QuiTheme *) { ImGui::TextUnformatted("SETTINGS"); }
// The controller rows draw their real pages; every other row its id.
void qui_settings_tab_draw(QuiModel *m, const QuiTheme *t, const char *id)
{
    if (id && std::strcmp(id, "controller_config") == 0)
        qui_page_controller_config(m, t);
    else if (id && std::strcmp(id, "controller") == 0)
        qui_page_controller_tab(m, t);
    else
        ImGui::TextUnformatted(id ? id : "");
}
void qui_page_mods(QuiModel *, const QuiTheme *) { ImGui::TextUnformatted("MODS"); }
void qui_page_custom_content(QuiModel *, const QuiTheme *) { ImGui::TextUnformatted("CUSTOM CONTENT"); }
void qui_page_setup(QuiModel *, const QuiTheme *) {}
void qui_footer(QuiModel *, const QuiTheme *, float) {}

int qui_play_action(QuiModel *model)
{
    if (!qui_model_can_start(model) || qui_model_launch_pending(model))
        return 0;
    qui_model_request_launch(model);
    return 1;
}

void qui_browser_draw(QuiModel *, const QuiTheme *, bool) {}
void qui_custom_content_name_modal(QuiModel *, const QuiTheme *) {}
void qui_bios_switch_modal(QuiModel *, const QuiTheme *) {}
void qui_bios_not_ready_modal(QuiModel *, const QuiTheme *) {}
void qui_save_import_modal(QuiModel *, const QuiTheme *) {}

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
