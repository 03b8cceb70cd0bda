// Restoring from the host's defaults block: the whole settings block, the host
// shortcuts and one player's bindings, re-validating the values whose lists are fixed
// because the defaults come from the host unchecked.
#include "launcher/launcher.h"
#include "launcher/model/model.h"

#include "launcher/model/text_util.h"

#include <cstring>
#include <initializer_list>

namespace {

// Copies the host's defaults over the live settings and then repairs what the copy brought in. A
// full restore replaces the block, fixes the rewind and run-ahead values, normalises the card
// switches and asks the host about the cards again, in that order. The request and dismiss calls
// only raise and lower the prompt flag. Shortcuts are reset from their own default arrays, one
// player's bindings from the defaults block.
bool one_of(int v, std::initializer_list<int> list)
{
    for (int x : list)
        if (x == v)
            return true;
    return false;
}

bool ejectable_host_cards(const QuiModel *m)
{
    return m->console && m->console->card_mode == 3 && m->host_card_ops &&
           (m->host_card_ops->slot_count == 1 || m->host_card_ops->slot_count == 2) && m->host_card_ops->ejectable;
}

// The host's own check of a memory card, when it offers one.
void recheck_host_card(QuiModel *m, int slot)
{
    const QuiMemoryCardOps *ops = m->host_card_ops;
    if (!ops || !ops->status || slot >= ops->slot_count)
        return;
    QuiMemoryCardStatus st;
    // Zeroed first, so fields the host leaves unset read as 0 and the text as empty.
    memset(&st, 0, sizeof st);
    QuiHostCardState &h = m->host_card_status[slot];
    int r = ops->status(ops->user, slot, m->settings.card_path[slot], &st);
    st.text[sizeof st.text - 1] = '\0';
    h.known = r == 0;
    h.total_blocks = st.total_blocks;
    h.used_blocks = st.used_blocks;
    h.check_ok = r == 0 && st.present;
    qui_copy_into(h.status, st.text);
    // Set even when the call failed, because known and check_ok already carry the failure.
    m->host_card_status_valid[slot] = true;
}

} // namespace

bool qui_model_has_default_settings(const QuiModel *m) { return m && m->has_defaults; }

void qui_model_request_restore_defaults(QuiModel *m)
{
    if (m && m->has_defaults)
        m->restore_defaults_prompt = true;
}

void qui_model_dismiss_restore_defaults(QuiModel *m)
{
    if (m)
        m->restore_defaults_prompt = false;
}

void qui_model_restore_default_settings(QuiModel *m)
{
    if (!m || !m->has_defaults)
        return;
    QuiGameSettings &s = m->settings;
    // The copy below overwrites the whole block, so the current value is held aside and put back.
    int record_replay = s.record_replay;
    memcpy(&s, &m->defaults, sizeof s);
    s.record_replay = record_replay;
    // A depth outside the list, such as 75, becomes 50.
    if (!one_of(s.rewind_depth, {50, 100, 150, 200}))
        s.rewind_depth = 50;
    if (!one_of(s.rewind_interval, {1, 4, 8, 12, 15}))
        s.rewind_interval = 15;
    s.run_ahead = qui_clamp_int(s.run_ahead, 0, 4);
    // Here the switch is just 1 or 0: a default of 0 or more becomes 1, a negative one 0.
    if (ejectable_host_cards(m))
        for (int i = 0; i < 2; ++i)
            s.card_inserted[i] = s.card_inserted[i] >= 0 ? 1 : 0;
    // Must follow the copy, since the check reads the card paths just restored.
    if (m->console && m->console->card_mode == 3)
        for (int i = 0; i < 2; ++i)
            recheck_host_card(m, i);
    m->restore_defaults_prompt = false;
}

void qui_model_reset_shortcuts(QuiModel *m)
{
    if (!m)
        return;
    // Bit i of the mask locks shortcut i, so a mask of 5 spares shortcuts 0 and 2. The pad buttons
    // below are reset regardless.
    if (!m->shortcut_keys_fixed)
        for (int i = 0; i < m->shortcut_count; ++i)
            if (!(m->shortcut_locked_mask & (1u << i)))
                m->settings.shortcut_keys[i] = m->shortcut_default_keys[i];
    for (int i = 0; i < 16; ++i)
        m->settings.shortcut_pads[i] = m->shortcut_default_pads[i];
}

void qui_model_reset_player_bindings(QuiModel *m, int player)
{
    if (!m || !m->host_shortcuts || !m->has_defaults)
        return;
    int p = qui_clamp_int(player, 0, 7);
    memcpy(m->settings.key_codes[p], m->defaults.key_codes[p], sizeof m->settings.key_codes[p]);
    memcpy(m->settings.pad_codes[p], m->defaults.pad_codes[p], sizeof m->settings.pad_codes[p]);
}
