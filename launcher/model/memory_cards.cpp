// Memory cards (card files kept by the launcher, or host cards behind the host's
// table) and accessory paks (a cartridge and its battery save per controller), with
// the PLAY checks that depend on them.
#include "launcher/launcher.h"
#include "launcher/model/model.h"

#include "launcher/model/text_util.h"
#include "platform/files.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>

// When this table is set it decides which pak is in each slot, and the pak_present settings are
// not read. It is indexed by slot, so it needs an entry for each slot that
// qui_model_pak_slot_count can report, at most four.
int32_t *qui_pak_kind_table = nullptr;
// A mask of 0 removes all pak slots, but only when the console has paks and the kind table is set.
int32_t qui_pak_kinds_mask = 1;

namespace {

int card_mode(const QuiModel *m) { return m->console ? m->console->card_mode : 0; }

// Host cards are live: mode 3 and a host table with one or two slots.
int live_host_slots(const QuiModel *m)
{
    // The slots pointer is tested as well, so a count above 0 tells callers that both the table
    // and its slots exist.
    const QuiMemoryCardOps *ops = m->host_card_ops;
    if (card_mode(m) != 3 || !ops || !ops->slots)
        return 0;
    return (ops->slot_count == 1 || ops->slot_count == 2) ? ops->slot_count : 0;
}

bool pak_slot_ok(const QuiModel *m, int slot) { return slot >= 0 && slot < qui_model_pak_slot_count(m); }

// Keeps the reason the host wrote, terminated, or puts in a general one when it wrote none.
// Returns 0 so that callers can pass it on as their own failure.
int card_refused(QuiModel *m, int slot)
{
    m->card_status[slot][255] = '\0';
    if (!m->card_status[slot][0])
        qui_copy_into(m->card_status[slot], "The host rejected this memory card.");
    return 0;
}

} // namespace

bool qui_model_has_memory_cards(const QuiModel *m) { return m && m->console && m->console->has_memory_cards; }

// Mode 3 counts the host's slots and mode 2 the launcher's own; other modes have none. In mode 2 a
// slot count other than 1 or 2 is read as 2 before the limit applies, so 0 slots with a limit of 1
// gives 1.
int qui_model_card_count(const QuiModel *m)
{
    if (!qui_model_has_memory_cards(m))
        return 0;
    if (card_mode(m) == 3)
        return live_host_slots(m);
    if (card_mode(m) == 2) {
        int n = m->console->card_slots;
        if (n != 1 && n != 2)
            n = 2;
        return qui_model_card_slot_limit(m, n);
    }
    return 0;
}

// The limit can only lower the count, and a limit of 0 or less means none.
int qui_model_card_slot_limit(const QuiModel *m, int n)
{
    if (m && m->card_slot_limit > 0 && m->card_slot_limit < n)
        return m->card_slot_limit;
    return n;
}

int qui_model_card_tab(const QuiModel *m)
{
    int n = qui_model_card_count(m);
    if (n <= 0)
        return 0;
    // Tab 1 reads as 0 when only one card is left. The stored tab stays, so it comes back with the
    // second card.
    return qui_clamp_int(m->card_tab, 0, n - 1);
}

void qui_model_set_card_tab(QuiModel *m, int tab)
{
    if (m)
        m->card_tab = qui_clamp_int(tab, 0, 1);
}

int qui_model_host_card_count(const QuiModel *m) { return m ? live_host_slots(m) : 0; }

// The slot count is asked first, because a count above 0 proves that the table read after it is
// not null.
bool qui_model_host_cards_ejectable(const QuiModel *m) { return m && live_host_slots(m) > 0 && m->host_card_ops->ejectable; }

// Only ejectable host cards can be out. In all other cases the stored flag is ignored and a valid
// slot counts as inserted.
bool qui_model_card_inserted(const QuiModel *m, int slot)
{
    if (!m || slot < 0 || slot > 1)
        return false;
    if (qui_model_host_cards_ejectable(m))
        return m->settings.card_inserted[slot] > 0;
    return true;
}

void qui_model_set_memory_card(QuiModel *m, int slot, const char *path)
{
    if (!m)
        return;
    // In mode 3 the host must accept the card first, so the path takes the host's route and is not
    // stored here.
    if (card_mode(m) == 3) {
        qui_model_set_host_card(m, slot, path, QUI_HOST_CARD_USE);
        return;
    }
    if (slot < 0 || slot > 1)
        return;
    // A cut path would name another file.
    if (path && strlen(path) >= sizeof m->settings.card_path[slot])
        return;
    qui_copy_into(m->settings.card_path[slot], path);
    // A chosen file may already hold data, so an earlier blank card's mark must not make it show
    // as empty.
    m->card_fresh[slot] = false;
    qui_model_refresh_card_blocks(m, slot);
}

void qui_model_create_memory_card(QuiModel *m, int slot, const char *path)
{
    if (!m)
        return;
    if (card_mode(m) == 3) {
        qui_model_set_host_card(m, slot, path, QUI_HOST_CARD_CREATE);
        return;
    }
    if (slot < 0 || slot > 1 || !path || !*path || strlen(path) >= sizeof m->settings.card_path[slot])
        return;
    // The file is made before the setting changes, so a failure leaves the slot with its old card.
    if (qui_memcard_create_blank_file(path) != 0)
        return;
    qui_copy_into(m->settings.card_path[slot], path);
    qui_model_refresh_card_blocks(m, slot);
    // Until its blocks can be read, the new card then shows as empty and not with the sample map
    // of qui_model_card_block_mask.
    m->card_fresh[slot] = true;
}

int qui_model_import_host_card(QuiModel *m, int slot, const char *path)
{
    return qui_model_set_host_card(m, slot, path, QUI_HOST_CARD_IMPORT);
}

// Runs convert, create and use in that order, depending on the mode, and stores the path only
// after the host has accepted it. Returns 1 on success. On a refusal it returns 0 with the reason
// in card_status, and the old path stays in the settings; a null model or a slot outside 0 and 1
// returns 0 without a text.
int qui_model_set_host_card(QuiModel *m, int slot, const char *path, int mode)
{
    if (!m || slot < 0 || slot > 1)
        return 0;
    char *status = m->card_status[slot];
    status[0] = '\0';
    const QuiMemoryCardOps *ops = m->host_card_ops;
    int slots = live_host_slots(m);
    if (slots == 0 || slot >= slots) {
        qui_copy_into(m->card_status[slot], "Host memory-card paths are unavailable.");
        return 0;
    }
    if (m->game_running) {
        qui_copy_into(m->card_status[slot], "Close the game before changing memory cards.");
        return 0;
    }
    if (!path)
        path = "";
    // The limit matches the local buffers below: 511 characters and the terminator fit.
    if (strlen(path) >= 512) {
        qui_copy_into(m->card_status[slot], "The memory-card path is too long.");
        return 0;
    }
    char chosen[512];
    qui_copy_into(chosen, path);
    // Without a converter, or with an empty path, an import goes on as a plain use of the given
    // path.
    if (mode == QUI_HOST_CARD_IMPORT && chosen[0] && ops->convert) {
        char converted[512] = "";
        int r = ops->convert(ops->user, slot, chosen, converted, sizeof converted, status, 256);
        converted[sizeof converted - 1] = '\0';
        // An empty output path counts as a refusal even when the call reports success, since there
        // would be no card to use.
        if (r != 0 || !converted[0])
            return card_refused(m, slot);
        qui_copy_into(chosen, converted);
    }
    if (mode == QUI_HOST_CARD_CREATE) {
        if (!ops->create || !chosen[0]) {
            qui_copy_into(m->card_status[slot], "Creating memory cards is unavailable.");
            return 0;
        }
        if (ops->create(ops->user, slot, chosen, status, 256) != 0)
            return card_refused(m, slot);
    }
    // An empty path is handed to the host as well, so removing a card needs its consent just like
    // setting one.
    if (!ops->use || ops->use(ops->user, slot, chosen, status, 256) != 0)
        return card_refused(m, slot);
    qui_copy_into(m->settings.card_path[slot], chosen);
    // The host may have written into this buffer although it accepted the card, and the text would
    // read as an error.
    status[0] = '\0';
    qui_model_refresh_host_card(m, slot);
    return 1;
}

void qui_model_toggle_host_card(QuiModel *m, int slot)
{
    if (!m || !qui_model_host_cards_ejectable(m) || slot < 0 || slot >= live_host_slots(m) || m->game_running)
        return;
    int &inserted = m->settings.card_inserted[slot];
    // Zero and negative values both count as out, so the first toggle of such a slot inserts the
    // card.
    inserted = inserted <= 0 ? 1 : 0;
    // A slot without a path can still have the host's default card, so its state is refreshed as
    // soon as it is inserted.
    if (inserted == 1 && !m->settings.card_path[slot][0] && m->host_card_ops->default_card)
        qui_model_refresh_host_card(m, slot);
}

void qui_model_toggle_card_inserted(QuiModel *m, int slot)
{
    if (!m || slot < 0 || slot > 1)
        return;
    // Here 0 becomes 1 and any other value becomes 0, without asking the host table.
    m->settings.card_inserted[slot] = m->settings.card_inserted[slot] == 0 ? 1 : 0;
}

// Returns one bit per used block. A mask that was read wins; a fresh card, or a card whose reader
// gave no valid mask, shows as empty. Next the console's own function may fill the mask. The
// sample maps come last: 37 is 32 + 4 + 1, so bits 0, 2 and 5 are set, and 9 sets bits 0 and 3.
int qui_model_card_block_mask(QuiModel *m, int slot)
{
    if (!m || slot < 0 || slot > 1)
        return 0;
    if (m->card_block_mask_valid[slot])
        return m->card_block_mask[slot];
    if (m->card_fresh[slot] || m->card_block_fn)
        return 0;
    if (m->console && m->console->card_block_fn && m->console->card_block_fn(m, slot))
        return m->card_block_mask[slot];
    // A sample map, so the page shows what a used card looks like.
    return slot == 0 ? 37 : 9;
}

void qui_model_check_host_cards(QuiModel *m)
{
    if (!m || m->game_running)
        return;
    qui_model_refresh_host_card(m, 0);
    qui_model_refresh_host_card(m, 1);
}

// Returns the first slot whose card the host's check refused, or -1. It reads the stored status
// and checks nothing itself, so qui_model_check_host_cards has to run before it.
int qui_model_first_unusable_host_card(const QuiModel *m)
{
    if (!m || m->game_running)
        return -1;
    int n = live_host_slots(m);
    const QuiMemoryCardOps *ops = m->host_card_ops;
    for (int i = 0; i < n; ++i) {
        bool inserted = !ops->ejectable || m->settings.card_inserted[i] >= 1;
        bool has_card = m->settings.card_path[i][0] || ops->default_card;
        // A card without a valid status does not count as unusable; only a finished check that
        // failed does.
        if (inserted && has_card && m->host_card_status_valid[i] && !m->host_card_status[i].check_ok)
            return i;
    }
    return -1;
}

void qui_model_host_card_refusal_text(const QuiModel *m, int slot, char *out, size_t size)
{
    if (!out || size == 0)
        return;
    out[0] = '\0';
    if (!m || slot < 0 || slot > 1)
        return;
    const char *text = m->host_card_status[slot].status;
    if (!text[0])
        text = "This memory card cannot be used.";
    const QuiMemoryCardOps *ops = m->host_card_ops;
    // The slot can lie beyond the host's table, for example slot 1 with slot_count 1. The text
    // then starts with "Card 2:" instead of a name.
    const char *name = (ops && ops->slots && slot < ops->slot_count) ? ops->slots[slot].name : nullptr;
    if (name && *name)
        snprintf(out, size, "%s: %s", name, text);
    else
        snprintf(out, size, "Card %d: %s", slot + 1, text);
}

// Starts from the player count. Without console paks pak_slots caps it: 4 players and 2 pak slots
// give 2. With console paks but no kind table, pak_slots only switches the slots on or off. With
// the table, the mask does that. The result stays within 0 to 4.
int qui_model_pak_slot_count(const QuiModel *m)
{
    if (!m)
        return 0;
    int n = qui_model_player_count(m);
    if (!m->console || !m->console->has_paks) {
        if (n > m->pak_slots)
            n = m->pak_slots;
    } else if (!qui_pak_kind_table) {
        if (m->pak_slots <= 0)
            n = 0;
    } else if (qui_pak_kinds_mask == 0) {
        n = 0;
    }
    return qui_clamp_int(n, 0, 4);
}

int qui_model_pak_kinds_offered() { return qui_pak_kinds_mask; }

// The setting has three states: above 0 is in, below 0 is out, and 0 is undecided, where a stored
// cartridge path means the pak is in. With a kind table only kind 1 counts as present.
bool qui_model_pak_present(const QuiModel *m, int slot)
{
    if (!m || !pak_slot_ok(m, slot))
        return false;
    if (qui_pak_kind_table)
        return qui_pak_kind_table[slot] == 1;
    int p = m->settings.pak_present[slot];
    if (p > 0)
        return true;
    if (p < 0)
        return false;
    return m->settings.pak_cartridge_path[slot][0] != '\0';
}

// Returns the table's value as it is, so it can be a kind for which qui_model_pak_present answers
// false.
int qui_model_pak_kind(const QuiModel *m, int slot)
{
    if (!m || !pak_slot_ok(m, slot))
        return 0;
    if (qui_pak_kind_table)
        return qui_pak_kind_table[slot];
    return qui_model_pak_present(m, slot) ? 1 : 0;
}

void qui_model_set_pak_present(QuiModel *m, int slot, bool present)
{
    // A slot that already answers as asked is left alone. With a kind table, asking for no pak
    // therefore keeps a kind other than 1.
    if (!m || !pak_slot_ok(m, slot) || qui_model_pak_present(m, slot) == present)
        return;
    if (qui_pak_kind_table)
        qui_pak_kind_table[slot] = present ? 1 : 0;
    else
        m->settings.pak_present[slot] = present ? 1 : -1;
    if (present)
        qui_model_refresh_pak_files(m, slot);
}

void qui_model_set_pak_cartridge(QuiModel *m, int slot, const char *path)
{
    if (!m || !pak_slot_ok(m, slot))
        return;
    QuiGameSettings &s = m->settings;
    if (!path)
        path = "";
    // A cut path would name another file.
    if (strlen(path) >= sizeof s.pak_cartridge_path[slot])
        return;
    // The file is checked before anything is changed, so a refused cartridge leaves the old one
    // and its save in place.
    if (path[0] && qui_model_pak_file_refusal(m, slot, path, nullptr))
        return;
    // A battery save belongs to its cartridge.
    if (m->paks_required && strcmp(s.pak_cartridge_path[slot], path) != 0)
        s.pak_save_path[slot][0] = '\0';
    qui_copy_into(s.pak_cartridge_path[slot], path);
    // Choosing a cartridge also inserts the pak, even one the user had taken out. An empty path
    // leaves the present state as it was.
    if (path[0])
        s.pak_present[slot] = 1;
    qui_model_refresh_pak(m, slot);
}

void qui_model_set_pak_save(QuiModel *m, int slot, const char *path)
{
    if (!m || !pak_slot_ok(m, slot))
        return;
    QuiGameSettings &s = m->settings;
    if (!path)
        path = "";
    if (strlen(path) >= sizeof s.pak_save_path[slot])
        return;
    if (path[0]) {
        // The save is checked together with the slot's cartridge, so the cartridge has to be
        // chosen first.
        if (qui_model_pak_file_refusal(m, slot, s.pak_cartridge_path[slot], path))
            return;
    } else {
        // Removing the save needs no check, and an earlier refusal text no longer applies.
        m->pak_refusal[slot][0] = '\0';
    }
    qui_copy_into(s.pak_save_path[slot], path);
    qui_model_refresh_pak(m, slot);
}

void qui_model_clear_pak_cartridge(QuiModel *m, int slot)
{
    if (!m || !pak_slot_ok(m, slot))
        return;
    m->pak_refusal[slot][0] = '\0';
    m->settings.pak_cartridge_path[slot][0] = '\0';
    m->settings.pak_save_path[slot][0] = '\0';
    // Back to undecided and not to -1. With the cartridge path empty this reads as no pak.
    m->settings.pak_present[slot] = 0;
    qui_model_refresh_pak(m, slot);
}

// Stores whether the files of each present pak hold data: row 0 for the cartridge, row 1 for the
// save. Slots without a pak keep their earlier values.
void qui_model_check_pak_files(QuiModel *m)
{
    if (!m || !m->paks_required || m->game_running)
        return;
    int n = qui_model_pak_slot_count(m);
    for (int i = 0; i < n; ++i)
        if (qui_model_pak_present(m, i)) {
            m->pak_files_present[0][i] = qui_file_has_data(m->settings.pak_cartridge_path[i]);
            m->pak_files_present[1][i] = qui_file_has_data(m->settings.pak_save_path[i]);
        }
}

// Returns the first present pak that lacks a usable cartridge or save, or -1. It looks at the
// files again and does not use the values stored by qui_model_check_pak_files, so a file deleted
// since then is noticed.
int qui_model_first_incomplete_pak(const QuiModel *m)
{
    if (!m || !m->paks_required || m->game_running)
        return -1;
    int n = qui_model_pak_slot_count(m);
    for (int i = 0; i < n; ++i) {
        const char *cart = m->settings.pak_cartridge_path[i];
        // With a pak service, a slot without a cartridge is no obstacle, even when its pak is
        // marked as present.
        if (m->pak_service && !cart[0])
            continue;
        if (!qui_model_pak_present(m, i))
            continue;
        const QuiPakCheck &c = m->pak_records[i].check;
        // Both files must hold data. The refusals of the last check count only while its record is
        // valid.
        if (!qui_file_has_data(cart) || !qui_file_has_data(m->settings.pak_save_path[i]) ||
            (m->pak_record_valid[i] && (c.cartridge_refused || c.save_refused)))
            return i;
    }
    return -1;
}

bool qui_file_has_data(const char *path)
{
    if (!path || !*path)
        return false;
    // A regular file with a byte in it; a FIFO is never opened.
    struct stat st;
    return plat_check_regular_file(path, SIZE_MAX, nullptr, 0) == PLAT_READ_OK && stat(path, &st) == 0 &&
           st.st_size > 0;
}
