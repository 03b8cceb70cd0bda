// The display page's "Renderer" and "Internal resolution" lists from the host: counts,
// names, notes, the stored choice, and whether the render-thread rows apply.
#include "launcher/model/model.h"

#include "launcher/model/text_util.h"

namespace {

// Answers the display page's questions from fields the host filled in, and stores the player's
// pick after checking it against the same lists. Renderer names come from the first source
// present: ids with optional names, then names alone, then a pair of names from the console or
// built in. qui_model_set_renderer stores the index and then calls qui_model_sync_renderer_id. The
// resolution is stored as a value, not a position, so its index is searched for on demand.
bool has_list(const QuiModel *m)
{
    return m && m->has_resolution_list && m->resolution_labels && m->resolution_values && m->resolution_count > 0;
}

// Last resort without a host list: index 0 takes the first name and any other index the second, so
// 5 reads "OpenGL" when the console has no labels.
const char *descriptor_name(const QuiModel *m, int index)
{
    const char *const *names = m->console ? m->console->renderer_labels : nullptr;
    if (names) {
        const char *n = names[index == 0 ? 0 : 1];
        return n ? n : "";
    }
    return index == 0 ? "Software" : "OpenGL";
}

// The rules shared by the name of an entry and the label of the choice.
const char *renderer_name(const QuiModel *m, int index, bool clamp)
{
    if (!m)
        return "";
    // With ids the range check holds even when clamp is set, so a stored choice past the end has
    // an empty label. A missing or empty name falls back to the id.
    if (m->renderer_ids) {
        if (index < 0 || index >= m->renderer_count)
            return "";
        const char *name = m->renderer_names ? m->renderer_names[index] : nullptr;
        if (name && *name)
            return name;
        return m->renderer_ids[index] ? m->renderer_ids[index] : "";
    }
    // Names without ids: the label clamps, so a stored 7 of 3 entries shows entry 2, while a
    // lookup by index gives an empty text.
    if (m->renderer_names && m->renderer_count > 0) {
        if (clamp)
            index = qui_clamp_int(index, 0, m->renderer_count - 1);
        else if (index < 0 || index >= m->renderer_count)
            return "";
        return m->renderer_names[index] ? m->renderer_names[index] : "";
    }
    return descriptor_name(m, index);
}

} // namespace

bool qui_model_has_renderer_choice(const QuiModel *m)
{
    if (!m || !m->has_renderer_choice)
        return false;
    // An id list without entries leaves nothing to choose, whatever the host's flag says.
    return !(m->renderer_ids && m->renderer_count <= 0);
}

int qui_model_renderer_count(const QuiModel *m)
{
    if (!m)
        return 0;
    if (m->renderer_ids)
        return m->renderer_count > 0 ? m->renderer_count : 0;
    // Without a usable count the total is 2, the pair that renderer_name then falls back to.
    if (m->renderer_names)
        return m->renderer_count > 0 ? m->renderer_count : 2;
    return 2;
}

const char *qui_model_renderer_name(const QuiModel *m, int index) { return renderer_name(m, index, false); }

const char *qui_model_renderer_label(const QuiModel *m)
{
    return m ? renderer_name(m, m->settings.renderer_index, true) : "";
}

const char *qui_model_renderer_note(const QuiModel *m) { return m ? m->renderer_note : nullptr; }

void qui_model_set_renderer(QuiModel *m, int index)
{
    if (!m || !m->has_renderer_choice)
        return;
    int n = qui_model_renderer_count(m);
    if (n <= 0)
        return;
    m->settings.renderer_index = qui_clamp_int(index, 0, n - 1);
    qui_model_sync_renderer_id(m);
}

bool qui_model_has_render_thread(const QuiModel *m)
{
    return m && m->has_render_threads && m->settings.renderer_index == 1;
}

bool qui_model_has_present_thread(const QuiModel *m) { return qui_model_has_render_thread(m) && m->settings.render_thread; }

bool qui_model_has_resolution_list(const QuiModel *m) { return has_list(m); }

int qui_model_resolution_list_count(const QuiModel *m) { return has_list(m) ? m->resolution_count : 0; }

// With duplicate values the first match wins; -1 means the stored resolution is not in the list.
int qui_model_resolution_list_index(const QuiModel *m)
{
    if (!has_list(m))
        return -1;
    for (int i = 0; i < m->resolution_count; ++i)
        if (m->resolution_values[i] == m->settings.internal_resolution)
            return i;
    return -1;
}

const char *qui_model_resolution_list_label(const QuiModel *m)
{
    return qui_model_resolution_list_name(m, qui_model_resolution_list_index(m));
}

const char *qui_model_resolution_list_name(const QuiModel *m, int index)
{
    if (!has_list(m) || index < 0 || index >= m->resolution_count)
        return "";
    return m->resolution_labels[index] ? m->resolution_labels[index] : "";
}

const char *qui_model_resolution_list_note(const QuiModel *m) { return has_list(m) ? m->resolution_note : nullptr; }

// An index out of range is ignored, not clamped as for the renderer, so the old resolution stays.
void qui_model_set_internal_resolution(QuiModel *m, int index)
{
    if (has_list(m) && index >= 0 && index < m->resolution_count)
        m->settings.internal_resolution = m->resolution_values[index];
}
