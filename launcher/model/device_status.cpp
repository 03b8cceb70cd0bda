// Derived device state kept in step with the settings: host memory cards and their
// used blocks, accessory paks and their files, the renderer id text, disc-name
// renumbering, and three questions about players' devices.
#include "launcher/launcher.h"
#include "launcher/model/model.h"

#include "launcher/model/text_util.h"

#include <cstdio>
#include <cstring>

namespace {

// A missing console or a null id counts as no match. The caller must pass a non-null model, since
// m is dereferenced unchecked.
bool console_is(const QuiModel *m, const char *id) { return m->console && m->console->id && strcmp(m->console->id, id) == 0; }

// Only A to Z change, whatever the locale, so the bytes of multi-byte characters pass through
// untouched.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

} // namespace

// Clears the slot's record first, so an early return leaves it marked not valid. With no card path
// set, it may try to assign the default card; with a path set, it asks the host for the card's
// status.
void qui_model_refresh_host_card(QuiModel *m, int slot)
{
    if (!m || slot < 0 || slot > 1)
        return;
    QuiHostCardState &st = m->host_card_status[slot];
    memset(&st, 0, sizeof st);
    m->host_card_status_valid[slot] = false;
    const QuiMemoryCardOps *ops = m->host_card_ops;
    if (!ops || slot >= ops->slot_count)
        return;

    bool complete = ops->slots && ops->use && ops->default_card;
    // A default card is fetched only while no game runs, the slot has no path yet, the card counts
    // as inserted and the host supplies all three callbacks.
    if (!m->game_running && m->console && m->console->card_mode == 3 && complete &&
        (ops->slot_count == 1 || ops->slot_count == 2) && !m->settings.card_path[slot][0] &&
        qui_model_card_inserted(m, slot)) {
        char path[512] = "";
        char *status = m->card_status[slot];
        int r = ops->default_card(ops->user, slot, path, sizeof path, status, 256);
        path[sizeof path - 1] = '\0';
        status[255] = '\0';
        // Three things must hold: the callback returns 0, it gives a path, and the model accepts
        // that path. If any fails, the slot gets a status text with known and check_ok still 0.
        if (r == 0 && path[0] && qui_model_set_host_card(m, slot, path, QUI_HOST_CARD_USE))
            return;
        // Not present: the PLAY check refuses the slot with this text.
        qui_copy_text(st.status, 160,
                      m->card_status[slot][0] ? m->card_status[slot] : "The default memory card could not be prepared.");
        m->host_card_status_valid[slot] = true;
        return;
    }

    if (ops->status && m->settings.card_path[slot][0]) {
        QuiMemoryCardStatus cs;
        memset(&cs, 0, sizeof cs);
        if (ops->status(ops->user, slot, m->settings.card_path[slot], &cs) == 0) {
            cs.text[sizeof cs.text - 1] = '\0';
            // The host's counts are forced into 0 <= used <= total: a total of 15 with 20 used
            // becomes 15 used, and a negative total becomes 0 of 0.
            int total = cs.total_blocks < 0 ? 0 : cs.total_blocks;
            int used = (total == 0 || cs.used_blocks < 0) ? 0 : (cs.used_blocks > total ? total : cs.used_blocks);
            // A card reported as not present still yields a valid record; check_ok carries the
            // difference.
            st.known = 1;
            st.check_ok = cs.present ? 1 : 0;
            st.total_blocks = total;
            st.used_blocks = used;
            qui_copy_into(st.status, cs.text);
            m->host_card_status_valid[slot] = true;
        }
    }
}

// The old mask stays in place when the read fails, so test card_block_mask_valid before using
// card_block_mask.
void qui_model_refresh_card_blocks(QuiModel *m, int slot)
{
    if (!m || slot < 0 || slot > 1)
        return;
    m->card_block_mask_valid[slot] = false;
    m->card_has_data[slot] = false;
    if (!m->card_block_fn || !m->settings.card_path[slot][0])
        return;
    QuiCardBlockRecord rec;
    memset(&rec, 0, sizeof rec);
    if (!m->card_block_fn(m->settings.card_path[slot], &rec))
        return;
    int mask = 0;
    // Bit i stands for block i: with only blocks 0 and 2 used, the mask is 1 + 4 = 5.
    for (int i = 0; i < 15; ++i)
        if (rec.used[i])
            mask |= 1 << i;
    m->card_block_mask[slot] = mask;
    m->card_block_mask_valid[slot] = true;
    m->card_has_data[slot] = rec.has_data != 0;
}

// When paks are not required, the flags keep their earlier values instead of being cleared.
void qui_model_refresh_pak_files(QuiModel *m, int slot)
{
    if (!m || slot < 0 || slot > 3 || !m->paks_required)
        return;
    m->pak_files_present[0][slot] = qui_file_has_data(m->settings.pak_cartridge_path[slot]);
    m->pak_files_present[1][slot] = qui_file_has_data(m->settings.pak_save_path[slot]);
}

void qui_model_refresh_pak(QuiModel *m, int slot)
{
    if (!m || slot < 0 || slot > 3)
        return;
    QuiPakSlotState &rec = m->pak_records[slot];
    memset(&rec, 0, sizeof rec);
    m->pak_record_valid[slot] = false;
    // This must run before the record is filled in, because the presence flags are copied from its
    // result below.
    qui_model_refresh_pak_files(m, slot);
    const char *cart = m->settings.pak_cartridge_path[slot];
    const char *save = m->settings.pak_save_path[slot];
    if (!m->pak_verify_fn || !cart[0])
        return;
    QuiPakCheck check;
    memset(&check, 0, sizeof check);
    // An empty save path goes in as null, so the verifier sees "no save" and not a file with an
    // empty name.
    if (!m->pak_verify_fn(cart, save[0] ? save : nullptr, &check))
        return;
    check.text[sizeof check.text - 1] = '\0';
    rec.check = check;
    qui_copy_into(rec.message, check.text);
    // When this is false, the two exists flags were not refreshed by this call and should not be
    // relied on.
    rec.presence_checked = m->paks_required;
    rec.cartridge_exists = m->pak_files_present[0][slot];
    rec.save_exists = m->pak_files_present[1][slot];
    // The PLAY check reads a refused slot from its refusal text.
    if (check.cartridge_refused || check.save_refused)
        qui_copy_into(rec.refusal, check.text[0] ? check.text : "This file cannot be used here.");
    m->pak_record_valid[slot] = true;
}

// Tests a candidate pair of files without touching the slot's settings or its record. Returns 1
// and stores the text when refused. A 0 also covers a check that could not run, so it does not
// prove the files were accepted.
int qui_model_pak_file_refusal(QuiModel *m, int slot, const char *cartridge, const char *save)
{
    if (!m || slot < 0 || slot > 3)
        return 0;
    m->pak_refusal[slot][0] = '\0';
    if (!m->pak_verify_fn || !cartridge || !cartridge[0])
        return 0;
    bool with_save = save && save[0];
    QuiPakCheck check;
    memset(&check, 0, sizeof check);
    if (!m->pak_verify_fn(cartridge, with_save ? save : nullptr, &check))
        return 0;
    check.text[sizeof check.text - 1] = '\0';
    // A save refusal counts only if a save was passed in.
    if (!check.cartridge_refused && !(with_save && check.save_refused))
        return 0;
    qui_copy_into(m->pak_refusal[slot], check.text[0] ? check.text : "This file cannot be used here.");
    return 1;
}

// An index outside the list, or a null entry, gives an empty id.
void qui_model_sync_renderer_id(QuiModel *m)
{
    if (!m)
        return;
    int i = m->settings.renderer_index;
    const char *id = (m->renderer_ids && i >= 0 && i < m->renderer_count) ? m->renderer_ids[i] : nullptr;
    qui_copy_into(m->settings.renderer_id, id ? id : "");
}

// Copies name to out, replacing number n after the word with new_n, and returns how many places
// changed. With word "disc", a separator, n 1 and new_n 2, "Game (Disc 1)" becomes "Game (Disc 2)"
// and the result is 1.
int qui_disc_name_renumber(const char *name, const char *word, bool separator, int n, int new_n, char *out,
                           size_t size)
{
    if (!out || size == 0)
        return 0;
    out[0] = '\0';
    if (!name || !*name)
        return 0;
    char pattern[160];
    char number[16];
    int plen = snprintf(pattern, sizeof pattern, "%s%s%d", word ? word : "", separator ? " " : "", n);
    int word_len = (int)strlen(word ? word : "");
    int nlen = snprintf(number, sizeof number, "%d", new_n);
    if (plen <= 0 || plen >= (int)sizeof pattern)
        return 0;
    size_t used = 0;
    int count = 0;
    const char *p = name;
    while (*p) {
        bool match = true;
        for (int k = 0; k < plen; ++k) {
            char c = p[k];
            // The word matches in either case, but the space and digits must be exact. The test
            // for the terminator stops the comparison at the end of the name.
            if (!c || (k < word_len ? ascii_lower(c) != ascii_lower(pattern[k]) : c != pattern[k])) {
                match = false;
                break;
            }
        }
        // A further digit means a longer number: looking for "disc 1" must not hit "Disc 10".
        // After a full match, p[plen] is at worst the terminator.
        if (match && p[plen] >= '0' && p[plen] <= '9')
            match = false;
        if (match) {
            // The name's own word and separator, then the new number.
            size_t keep = (size_t)word_len + (separator ? 1 : 0);
            // The extra 1 reserves room for the terminator.
            if (used + keep + (size_t)nlen + 1 > size)
                return 0;
            memcpy(out + used, p, keep);
            memcpy(out + used + keep, number, (size_t)nlen);
            used += keep + (size_t)nlen;
            // Input advances by the old number's length and output by the new one's, so 9 can
            // become 10.
            p += plen;
            ++count;
        } else {
            if (used + 2 > size)
                return 0;
            out[used++] = *p++;
        }
    }
    out[used] = '\0';
    return count;
}

// Also true when there is no model or no console.
bool qui_model_lacks_pad_catalogue(const QuiModel *m)
{
    return !(m && m->console && m->console->pad_types && m->console->pad_type_count > 0);
}

// Returns the index of the first player other than p whose source is 3 or 4, or -1 if there is
// none.
int qui_model_mouse_user(const QuiModel *m, int p)
{
    if (!m)
        return -1;
    int n = qui_model_player_count(m);
    if (n > 8)
        n = 8;
    // A one-player game may put its mouse in port 2: that is player 1's own mouse.
    bool skip_second = m->has_mouse && console_is(m, "psx") && m->players == 1 && p == 0;
    for (int i = 0; i < n; ++i) {
        if (i == p || (skip_second && i == 1))
            continue;
        int src = m->settings.player_source[i];
        if (src == 3 || src == 4)
            return i;
    }
    return -1;
}

bool qui_model_current_player_has_pad(const QuiModel *m)
{
    if (!m)
        return false;
    // Clamping keeps the index within the eight players even if current_player is out of range.
    int p = qui_clamp_int(m->current_player, 0, 7);
    // Source 2 alone is not enough; a pad must also be assigned, shown by a non-empty guid.
    return m->settings.player_source[p] == 2 && m->settings.pad_guid[p][0];
}
