// Stand-in: the accessory-pak and multitap model operations, the renderer and
// internal-resolution setters, and the mods page's option row and feature switch. No
// host of this edition offers paks or a multitap, so every pak reads as none with only
// "None" and "Transfer Pak" offered and those setters do nothing; the renderer and
// resolution setters store the choice within the host's lists.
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

void qui_model_set_renderer(QuiModel *m, int index)
{
    if (m && m->has_renderer_choice && index >= 0 && (m->renderer_count <= 0 || index < m->renderer_count))
        m->settings.renderer_index = index;
}

void qui_model_set_internal_resolution(QuiModel *m, int index)
{
    if (m && m->has_resolution_list && m->resolution_values && index >= 0 && index < m->resolution_count)
        m->settings.internal_resolution = m->resolution_values[index];
}

void qui_widget_mod_option(QuiModel *, const ModFeatureInfo *, const ModOptionInfo *) {}
void qui_mods_set_feature(QuiModel *, const char *, const char *, bool) {}
