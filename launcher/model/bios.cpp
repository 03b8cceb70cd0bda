// The BIOS and the host's other system files: whether the chosen BIOS file (or the
// built-in choice when none is chosen) is usable for play, the user's choice with its
// "Switch BIOS?" and "BIOS not ready to Play" questions, the prepare and rebuild
// steps, and the host's list of further system files.
#include "launcher/launcher.h"
#include "launcher/model/model.h"
#include "launcher/services/services.h"

#include "launcher/model/text_util.h"
#include "launcher/services/jobs.h"
#include "platform/files.h"

#include <cstring>
#include <strings.h>

namespace {

// 1 the check ran, 0 it failed, -1 there is no checker.
int check_bios(QuiModel *m, const char *path, QuiBiosCheck *out)
{
    // Cleared first, so a failed check or a missing checker leaves every field zero rather than
    // uninitialised.
    memset(out, 0, sizeof *out);
    int ran;
    // The verify callback is preferred because it also gets the disc image; the probe sees only
    // the BIOS path. With no image selected, verify receives an empty string in its place.
    if (m->bios_verify_fn)
        ran = m->bios_verify_fn(m->bios_verify_user, path, m->image_selected ? m->image_path : "", out);
    else if (m->bios_probe_fn)
        ran = m->bios_probe_fn(path, out);
    else
        return -1;
    // The callback fills a fixed array, so the last byte is forced to zero before the text is
    // copied as a string.
    out->text[sizeof out->text - 1] = '\0';
    return ran ? 1 : 0;
}

// A chosen path made absolute where the system can, then cut to the settings field.
void full_bios_path(const char *path, char (&out)[512])
{
    // A null or empty path leaves the field empty, which the rest of this unit reads as the
    // built-in choice.
    out[0] = '\0';
    if (!path || !*path)
        return;
    char full[260];
    if (plat_absolute_path(path, full, sizeof full) && full[0])
        qui_copy_into(out, full);
    else
        qui_copy_into(out, path);
}

bool disc_check_failed(const QuiModel *m)
{
    // A model with no console, or a console that is not disc based, gives false here, so the disc
    // state counts only for disc consoles.
    return m->console && m->console->is_disc &&
           (m->disc_identity.disc_state == 0 || m->disc_identity.disc_state == 3);
}

bool image_identified(const QuiModel *m) { return m->image_selected && strcmp(m->image_size_text, "--") != 0; }

bool bios_generate_applies(const QuiModel *m)
{
    return m->build_available && m->needs_bios && m->settings.bios_path[0] && m->bios_needs_build;
}

// A larger count is treated as a broken table. The scratch array in qui_model_system_files_ready
// has this size, so the cap also bounds its index.
const int kSystemFilesMax = 16;

bool system_table_complete(const QuiSystemFileOps *ops) { return ops && ops->count && ops->get && ops->set; }

} // namespace

// Rebuilds all the derived BIOS state from the path in the settings. Call it after that path
// changes, or the flags still describe the previous choice. It does not save anything.
void qui_model_resolve_bios(QuiModel *m)
{
    if (!m)
        return;
    m->bios_status[0] = '\0';
    m->bios_ready = false;
    m->bios_recognised = false;
    m->bios_needs_build = false;
    // Stays true when no checker exists or the check of the built-in choice fails; only a check
    // that ran can turn it off.
    m->openbios_available = true;
    m->bios_host_fixed = false;
    m->bios_rejected = false;
    if (!m->needs_bios) {
        m->bios_ready = true;
        return;
    }
    // The empty path asks about the built-in choice, even when a file is chosen, because
    // openbios_available is needed in both cases.
    QuiBiosCheck check;
    int r = check_bios(m, "", &check);
    if (r == 1)
        m->openbios_available = check.usable || check.host_fixed;
    const char *path = m->settings.bios_path;
    // A chosen file replaces both the result and the return code of the first check, so everything
    // below describes the file. With no file chosen, the first check is reused.
    if (path[0])
        r = check_bios(m, path, &check);
    if (r < 0) {
        if (path[0]) {
            // Without a checker the contents cannot be judged, so being a regular file that is
            // found is enough to count as ready.
            m->bios_ready = plat_check_regular_file(path, SIZE_MAX, nullptr, 0) == PLAT_READ_OK;
            if (!m->bios_ready)
                qui_copy_into(m->bios_status, "BIOS file not found.");
        } else {
            m->bios_ready = true;
            qui_copy_into(m->bios_status, "Using OpenBIOS.");
        }
        return;
    }
    // Ready and needs-build both stay false after a failed check, so only the status text tells
    // this case from an unusable file.
    if (r == 0) {
        qui_copy_into(m->bios_status, "BIOS verification failed.");
        return;
    }
    m->bios_host_fixed = check.host_fixed != 0;
    m->bios_ready = check.host_fixed || check.usable;
    m->bios_recognised = check.recognised != 0;
    if (path[0]) {
        // Set only for a chosen file; a build request reported for the built-in choice is ignored.
        m->bios_needs_build = check.needs_build != 0;
        qui_copy_into(m->bios_status, check.text);
    } else if (check.text[0]) {
        qui_copy_into(m->bios_status, check.text);
    } else if (m->bios_ready && !m->bios_noun) {
        qui_copy_into(m->bios_status, "Using OpenBIOS.");
    }
}

// Commits a choice: stores the path, drops the remembered and pending paths, then resolves and
// saves. It does not judge the file, which is the work of qui_model_select_bios.
void qui_model_apply_bios_path(QuiModel *m, const char *path)
{
    if (!m)
        return;
    // The path must not point into settings.bios_path itself, since full_bios_path empties its
    // destination before reading the source.
    full_bios_path(path, m->settings.bios_path);
    m->bios_previous_saved = false;
    m->bios_previous_path[0] = '\0';
    m->bios_pending_path[0] = '\0';
    qui_model_resolve_bios(m);
    qui_launcher_files_save(m);
}

void qui_model_select_bios(QuiModel *m, const char *path)
{
    if (!m)
        return;
    char chosen[512];
    full_bios_path(path, chosen);
    // Both sides have been through full_bios_path, so like is compared with like. Choosing the
    // current file again, even in different letter case, changes nothing and asks nothing.
    if (strcasecmp(chosen, m->settings.bios_path) == 0)
        return;
    QuiBiosCheck check;
    int r = check_bios(m, chosen, &check);
    if (r < 0) {
        qui_model_apply_bios_path(m, chosen);
        return;
    }
    if (r == 0) {
        // A failed check on a real file is turned into a needs-build result, so it takes the
        // pending route below instead of being rejected as unusable.
        memset(&check, 0, sizeof check);
        qui_copy_into(check.text, "BIOS verification failed.");
        check.needs_build = chosen[0] != '\0';
    }
    // Going back to the built-in choice needs no question and is applied whatever the check said.
    if (!chosen[0]) {
        qui_model_apply_bios_path(m, "");
        return;
    }
    if (!check.usable && !check.needs_build) {
        // The settings keep the old BIOS.
        qui_copy_into(m->bios_status, check.text[0] ? check.text : "That file is not a usable BIOS.");
        m->bios_rejected = true;
        return;
    }
    if (check.needs_build) {
        qui_copy_into(m->bios_pending_path, chosen);
        // Kept in a local copy because qui_model_resolve_bios clears bios_status, and the setup
        // branch may need the text again afterwards.
        char status[256];
        qui_copy_into(status, check.text[0] ? check.text
                                            : "This retail BIOS is not compiled into the current build. Generate & "
                                              "rebuild to add it (or Use OpenBIOS).");
        qui_copy_into(m->bios_status, status);
        if (m->setup_open) {
            // The setup step applies choices at once; the first replaced BIOS is remembered.
            if (!m->bios_previous_saved)
                qui_copy_into(m->bios_previous_path, m->settings.bios_path);
            qui_copy_into(m->settings.bios_path, chosen);
            m->bios_previous_saved = true;
            qui_model_resolve_bios(m);
            if (!m->bios_status[0])
                qui_copy_into(m->bios_status, status);
        } else {
            // Outside setup the settings keep the old path until qui_model_confirm_bios_switch
            // moves the pending one in, though bios_status already describes the new file.
            m->bios_switch_prompt = true;
        }
        return;
    }
    qui_model_apply_bios_path(m, chosen);
}

bool qui_model_bios_choice_shown(const QuiModel *m) { return m && m->needs_bios && !m->bios_host_fixed; }

bool qui_model_bios_not_chosen(const QuiModel *m)
{
    return m && m->needs_bios && !m->bios_host_fixed && !m->bios_ready;
}

// True only when nothing can serve: the built-in choice is unavailable, and the current one is
// neither ready nor waiting for a build.
bool qui_model_bios_missing(const QuiModel *m)
{
    return m && m->needs_bios && !m->openbios_available && !m->bios_ready && !m->bios_needs_build;
}

bool qui_model_bios_blocks_play(const QuiModel *m)
{
    // In these cases the answer is false because something other than a chosen BIOS file decides
    // whether play can start.
    if (!m || !m->needs_bios || m->job_running || !image_identified(m) || disc_check_failed(m) ||
        !m->settings.bios_path[0])
        return false;
    // With bios_noun set, a file that is merely not ready does not block play; only one that needs
    // a build does.
    if (m->bios_noun)
        return m->bios_needs_build;
    return m->bios_needs_build || !m->bios_ready;
}

bool qui_model_has_openbios(const QuiModel *m) { return m && m->openbios_available; }

bool qui_model_bios_needs_prepare(const QuiModel *m)
{
    if (!m || !m->build_available || !m->needs_bios || !m->settings.bios_path[0])
        return false;
    return m->bios_needs_build;
}

bool qui_model_can_prepare_bios(const QuiModel *m) { return m && m->build_available && m->bios_prepare_fn; }

const char *qui_model_prepare_bios_title(const QuiModel *m)
{
    return (m && m->bios_prepare_title) ? m->bios_prepare_title : "Prepare this BIOS";
}

const char *qui_model_prepare_bios_text(const QuiModel *m)
{
    if (m && m->bios_prepare_text_a)
        return m->bios_prepare_text_a;
    return "This BIOS is not part of the build yet. Preparing it compiles a backend from your own image on this "
           "machine, once; no disc or rebuild is needed. Or switch back to OpenBIOS to play now.";
}

const char *qui_model_prepare_bios_label(const QuiModel *m)
{
    return (m && m->bios_prepare_text_b) ? m->bios_prepare_text_b : "Prepare BIOS";
}

bool qui_model_rebuild_available(const QuiModel *m)
{
    return m && m->build_available && !m->build_required && (m->prepare_fn || m->prepare_progress_fn);
}

// Null means either that nothing stands in the way or that generating does not apply, so a caller
// must test the latter separately, as qui_model_generate_and_rebuild does. The first obstacle
// found is the one reported.
const char *qui_model_generate_block_reason(const QuiModel *m)
{
    if (!m || !bios_generate_applies(m))
        return nullptr;
    if (m->job_running)
        return "Wait for the current job to finish";
    // A host with its own BIOS prepare step skips the project and disc conditions below.
    if (m->bios_prepare_fn)
        return nullptr;
    if (!m->prepare_fn && !m->prepare_progress_fn)
        return "Generate is unavailable (project/SDK not found)";
    if (!m->image_selected || !m->image_path[0] || strcmp(m->image_size_text, "--") == 0)
        return "Select a disc image first";
    // With disc_count 2 and one disc located, 1 < 2 gives this reason; a single-disc game skips
    // the test.
    if (m->disc_count >= 2 && qui_model_discs_located(m) < m->disc_count)
        return "Locate every disc of the set first";
    if (disc_check_failed(m))
        return "Disc image not accepted";
    return nullptr;
}

void qui_model_generate_and_rebuild(QuiModel *m)
{
    if (!m || !bios_generate_applies(m) || m->job_running || qui_model_generate_block_reason(m))
        return;
    // Lets qui_model_cancel_bios_switch know that it must open setup again.
    if (m->setup_open)
        m->bios_switch_from_setup = true;
    qui_model_start_prepare(m);
}

void qui_model_confirm_bios_switch(QuiModel *m)
{
    if (!m || m->job_running)
        return;
    m->bios_switch_prompt = false;
    // Remembered before the pending path overwrites it; swapping these two copies would lose the
    // old BIOS.
    qui_copy_into(m->bios_previous_path, m->settings.bios_path);
    qui_copy_into(m->settings.bios_path, m->bios_pending_path);
    m->bios_previous_saved = true;
    // Resolved before the prepare starts, so the flags already describe the new file.
    qui_model_resolve_bios(m);
    qui_model_start_prepare(m);
}

void qui_model_cancel_bios_switch(QuiModel *m)
{
    if (!m)
        return;
    m->bios_switch_prompt = false;
    m->bios_pending_path[0] = '\0';
    if (m->bios_switch_from_setup) {
        m->bios_switch_from_setup = false;
        m->setup_open = true;
    }
    // Selecting the file replaced bios_status, so resolving brings back the text for the BIOS
    // still in the settings.
    qui_model_resolve_bios(m);
}

void qui_model_show_bios_not_ready(QuiModel *m)
{
    if (m)
        m->bios_not_ready_prompt = true;
}

void qui_model_dismiss_bios_not_ready(QuiModel *m)
{
    if (m)
        m->bios_not_ready_prompt = false;
}

void qui_model_prepare_bios_from_prompt(QuiModel *m)
{
    if (!m || m->job_running)
        return;
    m->bios_not_ready_prompt = false;
    qui_model_start_prepare(m);
}

void qui_model_use_openbios_from_prompt(QuiModel *m)
{
    if (!m)
        return;
    m->bios_not_ready_prompt = false;
    // The empty path selects the built-in choice; if the settings path is already empty, this
    // returns without a new check.
    qui_model_select_bios(m, "");
}

// Gives 0 when the host has no table and -1 when the table is incomplete or its count is out of
// range: 16 is accepted, 17 gives -1.
int qui_model_system_file_count(const QuiModel *m)
{
    if (!m || !m->system_file_ops)
        return 0;
    const QuiSystemFileOps *ops = m->system_file_ops;
    if (!system_table_complete(ops))
        return -1;
    int n = ops->count(ops->user);
    return (n < 0 || n > kSystemFilesMax) ? -1 : n;
}

bool qui_model_system_file_get(const QuiModel *m, int index, QuiSystemFileEntry *out)
{
    if (!out)
        return false;
    int n = qui_model_system_file_count(m);
    if (n <= 0 || index < 0 || index >= n)
        return false;
    memset(out, 0, sizeof *out);
    if (!m->system_file_ops->get(m->system_file_ops->user, index, out))
        return false;
    // The host fills these arrays, so each is terminated before use. An entry with an empty name
    // is refused, because names are the key for setting a file.
    out->name[sizeof out->name - 1] = '\0';
    out->label[sizeof out->label - 1] = '\0';
    out->path[sizeof out->path - 1] = '\0';
    out->status[sizeof out->status - 1] = '\0';
    out->patterns[sizeof out->patterns - 1] = '\0';
    return out->name[0] != '\0';
}

// No table, or an empty one, counts as ready; a broken one does not. Each entry must be readable
// and uniquely named, and a required one also needs a path and its ready flag. Optional entries
// may stay unset.
bool qui_model_system_files_ready(const QuiModel *m)
{
    if (!m || !m->system_file_ops)
        return true;
    int n = qui_model_system_file_count(m);
    if (n < 0)
        return false;
    QuiSystemFileEntry *seen = new QuiSystemFileEntry[kSystemFilesMax];
    bool ready = true;
    for (int i = 0; i < n && ready; ++i) {
        QuiSystemFileEntry &e = seen[i];
        if (!qui_model_system_file_get(m, i, &e) || (e.required && (!e.path[0] || !e.ready)))
            ready = false;
        for (int j = 0; j < i && ready; ++j)
            if (strcmp(seen[j].name, e.name) == 0)
                ready = false;
    }
    delete[] seen;
    return ready;
}

bool qui_model_set_system_file(QuiModel *m, const char *name, const char *path)
{
    if (!m || !name || !path || m->game_running || m->job_running || qui_model_launch_pending(m))
        return false;
    int n = qui_model_system_file_count(m);
    if (n < 1)
        return false;
    int match = -1;
    for (int i = 0; i < n; ++i) {
        QuiSystemFileEntry e;
        // One unreadable entry refuses the whole request, since it could hold the same name.
        if (!qui_model_system_file_get(m, i, &e))
            return false;
        if (strcmp(e.name, name) == 0) {
            if (match >= 0)
                return false;   // two entries share the name: neither can be told apart
            match = i;
        }
    }
    if (match < 0)
        return false;
    const QuiSystemFileOps *ops = m->system_file_ops;
    int accepted = ops->set(ops->user, name, path);
    m->system_file_error[0] = '\0';
    if (!accepted) {
        // The entry is read again after the refusal, so the host's own status can serve as the
        // error text.
        QuiSystemFileEntry e;
        bool read = qui_model_system_file_get(m, match, &e);
        qui_copy_into(m->system_file_error, read && e.status[0] ? e.status : "This system file was not accepted.");
    }
    // Disc and BIOS state are refreshed even after a refusal, and the host's answer is still what
    // is returned.
    qui_model_identify_disc(m);
    if (m->needs_bios)
        qui_model_resolve_bios(m);
    return accepted != 0;
}
