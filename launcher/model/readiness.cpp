// Whether the user may play, and the handshake by which a press of PLAY becomes a
// launch one frame later; the page switch, the path handed to the game, the end of
// the setup step and the two-frame notice of a fresh error.
#include "launcher/launcher.h"
#include "launcher/model/model.h"
#include "launcher/services/services.h"
#include "launcher/services/cartridge_check.h"

#include "launcher/model/text_util.h"
#include "platform/files.h"

#include <cstring>

namespace {

// False without a console descriptor, so such a model is judged by the cartridge rules.
bool disc_console(const QuiModel *m) { return m->console && m->console->is_disc; }

// Identified: an image is selected and its size could be read. The size text is "--"
// until the file was read; the status text never is.
bool image_identified(const QuiModel *m) { return m->image_selected && strcmp(m->image_size_text, "--") != 0; }

bool bios_ok(const QuiModel *m) { return !m->needs_bios || m->bios_ready; }

// Counts the discs whose file passes the regular-file check. A path chosen for the disc takes
// precedence over the one in the game's disc table.
int discs_located(const QuiModel *m)
{
    int n = 0;
    for (int i = 0; i < m->disc_count; ++i) {
        const char *p = m->disc_paths[i][0] ? m->disc_paths[i] : (m->discs && m->discs[i].path ? m->discs[i].path : "");
        if (plat_check_regular_file(p, SIZE_MAX, nullptr, 0) == PLAT_READ_OK)
            ++n;
    }
    return n;
}

// A host without this table has nothing to check and passes. A table with a missing callback, a
// count outside 0 to 16 or a failed read makes the result false, so a broken answer blocks the
// start.
bool system_files_ready(const QuiModel *m)
{
    const QuiSystemFileOps *ops = m->system_file_ops;
    if (!ops)
        return true;
    if (!ops->count || !ops->get || !ops->set)
        return false;
    int n = ops->count(ops->user);
    if (n < 0 || n > 16)
        return false;
    for (int i = 0; i < n; ++i) {
        QuiSystemFileEntry e;
        // Zeroed so that a field the callback leaves unset reads as 0 and not as leftover stack
        // data.
        memset(&e, 0, sizeof e);
        if (!ops->get(ops->user, i, &e))
            return false;
        // Optional files never block; only a required one that is not ready does.
        if (e.required && !e.ready)
            return false;
    }
    return true;
}

// Tests 1 to 5 shared by the setup check and its confirmation.
bool setup_checks(const QuiModel *m)
{
    if (m->job_running || !m->image_selected || !m->image_path[0])
        return false;
    if (!bios_ok(m))
        return false;
    // Every disc of a multi-disc game must be found: one of two is not enough. Single-disc games
    // rely on the image path tested above.
    if (m->disc_count >= 2 && discs_located(m) < m->disc_count)
        return false;
    if (m->build_required && !m->build_done)
        return false;
    if (disc_console(m)) {
        int state = m->disc_identity.disc_state;
        if (state == 0 || state == 3)
            return false;
        // With netplay on, the disc's netplay_toc_ok result has the last word, so a disc good
        // enough for solo play can still hold up the setup.
        if (m->netplay_enabled)
            return m->disc_identity.netplay_toc_ok != 0;
    }
    return true;
}

// A missing netplay table or callback counts as not being in a room.
bool in_netplay_room(const QuiModel *m)
{
    return m->netplay && m->netplay->in_room && m->netplay->in_room(m->netplay->user);
}

bool file_present(const char *path)
{
    if (!path || !*path)
        return false;
    // A regular file that opens; a FIFO is never opened, so it cannot hold the launcher.
    return plat_check_regular_file(path, SIZE_MAX, nullptr, 0) == PLAT_READ_OK;
}

} // namespace

// Moves launch_state from 0 (idle) to 1 (requested). In any other state the press is ignored, so
// pressing PLAY twice yields one launch.
void qui_model_request_launch(QuiModel *m)
{
    if (m && m->launch_state == 0)
        m->launch_state = 1;
}

// Stays true after the launch was handed out, until qui_model_finish_launch reports a failure.
bool qui_model_launch_pending(const QuiModel *m) { return m && m->launch_state != 0; }

// Meant to be polled once per frame. The first call after a request moves 1 to 2 and returns
// false; the next moves 2 to 3 and returns true, once. While run_result is not 0 the request waits
// in state 2.
bool qui_model_take_launch_request(QuiModel *m)
{
    if (!m)
        return false;
    if (m->launch_state == 1) {
        m->launch_state = 2;
        return false;
    }
    if (m->launch_state == 2 && m->run_result == 0) {
        m->launch_state = 3;
        return true;
    }
    return false;
}

// Failure returns to state 0, so PLAY can be pressed again; success keeps state 3, which blocks
// further requests.
void qui_model_finish_launch(QuiModel *m, bool ok)
{
    if (m)
        m->launch_state = ok ? 3 : 0;
}

bool qui_model_setup_ready(const QuiModel *m) { return m && setup_checks(m); }

// Tests the conditions again, because a disc or file may have gone since the setup was last shown
// as ready. If one fails, nothing is saved and the setup stays open.
void qui_model_finish_setup(QuiModel *m)
{
    if (!m || !setup_checks(m))
        return;
    qui_launcher_files_save(m);
    m->setup_open = false;
    m->job_status[0] = '\0';
    m->job_error[0] = '\0';
}

// Each numbered test can refuse on its own, and the first failure ends the check. Some tests call
// host callbacks or look at files on disk, so the answer can change between calls without the
// model changing.
bool qui_model_can_start(const QuiModel *m)
{
    if (!m)
        return false;
    // 1. Preparation and system source.
    if (m->image_pending)
        return false;
    if (m->system_source_required && !m->system_source_ready)
        return false;
    // 2. The host's list of game images.
    if (m->game_images && !qui_model_game_images_ready(m))
        return false;
    // 3. System files.
    if (!system_files_ready(m))
        return false;
    // 4. A custom-content import runs or waits for review.
    if (m->import_state == 1 || m->import_state == 4)
        return false;
    // 5. An image whose file was read.
    if (!image_identified(m))
        return false;
    // 6. ROM patch on without a patch file.
    if (m->has_rom_patch && m->settings.rom_patch_enabled && !m->settings.rom_patch_path[0])
        return false;
    // 7. Identity.
    if (disc_console(m)) {
        // Discs are judged by disc_state alone. For cartridges image_status decides: where there
        // is an identity to compare with, only 1 passes; where there is none, only 4 refuses.
        int state = m->disc_identity.disc_state;
        if (state == 0 || state == 3)
            return false;
    } else if ((qui_model_has_identity(m) || qui_model_identity_by_cartridge(m)) && m->image_status != 1) {
        return false;
    } else if (m->image_status == 4) {
        // No accepted digest, and the file does not load as a cartridge.
        return false;
    }
    // 8. BIOS and jobs.
    if (!bios_ok(m) || m->job_running)
        return false;
    // 9. Accessory paks.
    if (m->pak_service && in_netplay_room(m)) {
        // In a netplay room the pak service answers for the paks and the local slots are not
        // examined. Only an answer of 0 refuses; a service without this callback does not block.
        if (m->pak_service->ready && m->pak_service->ready(m->pak_service->user) == 0)
            return false;
    } else if (m->paks_required && !m->game_running) {
        int slots = m->pak_slots < 4 ? m->pak_slots : 4;
        for (int i = 0; i < slots; ++i) {
            const QuiGameSettings &s = m->settings;
            // pak_present has three meanings: positive is present, negative is absent even if a
            // path is set, and 0 leaves it to whether a cartridge path is set.
            bool present = s.pak_present[i] > 0 || (s.pak_present[i] == 0 && s.pak_cartridge_path[i][0]);
            if (!present)
                continue;
            // With a pak service, a slot may be in use without a cartridge file of its own, so
            // there is no file to test.
            if (m->pak_service && !s.pak_cartridge_path[i][0])
                continue;
            // Both the cartridge and its save must exist. An empty path counts as missing, so a
            // slot marked present without files refuses the start.
            if (!file_present(s.pak_cartridge_path[i]) || !file_present(s.pak_save_path[i]))
                return false;
            if (m->pak_record_valid[i] && m->pak_records[i].refusal[0])
                return false;
        }
    }
    // 10. Host memory cards.
    if (!m->game_running && m->console && m->console->card_mode == 3 && m->host_card_ops &&
        (m->host_card_ops->slot_count == 1 || m->host_card_ops->slot_count == 2)) {
        for (int i = 0; i < m->host_card_ops->slot_count; ++i) {
            // On a host whose cards cannot be ejected they always count as inserted, whatever the
            // setting says.
            bool inserted = !m->host_card_ops->ejectable || m->settings.card_inserted[i] > 0;
            bool has_card = m->settings.card_path[i][0] || m->host_card_ops->default_card;
            // Only a card that was checked and failed refuses the start; one with no valid status
            // yet does not.
            if (inserted && has_card && m->host_card_status_valid[i] && !m->host_card_status[i].check_ok)
                return false;
        }
    }
    // 11. Peripherals.
    for (int i = 0; i < m->peripheral_count; ++i)
        if (!m->peripherals[i].attached)
            return false;
    return true;
}

// Cartridge games need only that no job or disc identification is going on. Disc games also need a
// selected image whose disc_state is 1.
bool qui_model_mods_editable(const QuiModel *m)
{
    if (!m || m->disc_identify_flag || m->job_running)
        return false;
    if (!disc_console(m))
        return true;
    return m->image_selected && m->image_path[0] && m->disc_identity.disc_state == 1;
}

bool qui_model_mods_unsaved(const QuiModel *m)
{
    const QuarnModProvider *p = m ? m->mods : nullptr;
    return p && p->unsaved_changes && p->unsaved_changes(p->context) != 0;
}

// A patched copy, once there is one, takes the place of the selected image. The pointer refers to
// the model's own buffer.
const char *qui_model_launch_image_path(const QuiModel *m)
{
    if (!m)
        return "";
    return m->patched_rom_path[0] ? m->patched_rom_path : m->image_path;
}

void qui_model_set_page(QuiModel *m, int page)
{
    // Negative pages are ignored as well as those past the last one.
    if (!m || page < 0 || page > QUI_PAGE_CUSTOM_CONTENT)
        return;
    // The custom content page needs its provider with all three callbacks; without them the
    // request is dropped before any state changes.
    if (page == QUI_PAGE_CUSTOM_CONTENT &&
        !(m->custom_content && m->custom_content->entry_count && m->custom_content->entry_get &&
          m->custom_content->start))
        return;
    // Outside a room, any accepted page change resets the lobby counters, when the pak service has
    // a room entry.
    if (m->pak_service && m->pak_service->room_entry && m->netplay && m->netplay->in_room &&
        !m->netplay->in_room(m->netplay->user)) {
        m->lobby_counter_a = 0;
        m->lobby_counter_b = 0;
    }
    if (m->netplay_enabled) {
        // netplay_browser_opened makes the host hear of opening and closing once each. Only a
        // return to the home page closes it; moving from the lobbies to the controller page leaves
        // it open.
        bool netplay_page = page == QUI_PAGE_NETPLAY_LOBBIES || page == QUI_PAGE_NETPLAY_ROOM ||
                            page == QUI_PAGE_NETPLAY_MODE || page == QUI_PAGE_NETPLAY_SIGNIN;
        if (netplay_page && !m->netplay_browser_opened) {
            m->netplay_browser_opened = true;
            if (m->netplay_open_fn)
                m->netplay_open_fn(1);
        } else if (page == QUI_PAGE_HOME && m->netplay_browser_opened) {
            m->netplay_browser_opened = false;
            if (m->netplay_open_fn)
                m->netplay_open_fn(0);
        }
    }
    // Compares with the old page, so it must run before m->page is overwritten below.
    if (m->page == QUI_PAGE_NETPLAY_LOBBIES && page != QUI_PAGE_NETPLAY_LOBBIES)
        m->lobby_auto_connect = false;
    m->page = page;
}

// Writes the page directly, so the netplay and lobby steps of qui_model_set_page do not run.
void qui_model_configure_player(QuiModel *m, int player)
{
    if (!m)
        return;
    m->page = QUI_PAGE_CONTROLLER;
    m->current_player = qui_clamp_int(player, 0, 7);
}

// Each call uses up one frame of the notice, so it should be called once per frame from one place.
// A new text sets the counter to 2, giving true, true, then false until the text changes.
bool qui_model_take_new_error(QuiModel *m)
{
    if (!m)
        return false;
    if (!m->job_error[0]) {
        // Forgetting the last text lets the same error be announced again if it returns after
        // being cleared.
        m->job_error_seen[0] = '\0';
        m->job_error_flash = 0;
        return false;
    }
    if (strcmp(m->job_error, m->job_error_seen) != 0) {
        qui_copy_into(m->job_error_seen, m->job_error);
        m->job_error_flash = 2;
    }
    if (m->job_error_flash > 0) {
        --m->job_error_flash;
        return true;
    }
    return false;
}
