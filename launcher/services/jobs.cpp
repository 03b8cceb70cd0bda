// The background job slot. One worker at a time runs the kind's host callback and
// reports progress into the slot; the UI thread polls it every frame, and once the
// worker is done takes the result and applies it to the model by kind.
#include "launcher/services/jobs.h"

#include "launcher/model/text_util.h"
#include "launcher/launcher.h"
#include "launcher/model/model.h"
#include "launcher/services/services.h"
#include "platform/threads.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The single slot shared by the UI thread and the worker. A non-null owner means it is taken:
// qui_job_fill sets it, and qui_job_poll clears it with the result, or qui_job_start when no
// thread could be started. The worker writes output_path, message and ok without the lock; that
// works because poll reads them only after seeing done, which is set last and under the lock.
QuiJobSlot qui_job_slot{};

namespace {

PlatMutex job_lock = PLAT_MUTEX_INIT;

// Holds job_lock for a scope, so early returns release it as well. Host callbacks and the apply
// functions run outside such scopes, because they can reach code that takes the lock again.
struct SlotLock {
    SlotLock() { plat_mutex_lock(&job_lock); }
    ~SlotLock() { plat_mutex_unlock(&job_lock); }
};

// Adapts qui_job_progress to a callback type without a return value, so the mod service gets no
// stop signal through it.
void mod_progress(void *slot, float fraction, const char *text) { qui_job_progress(slot, fraction, text); }

const char *or_default(const char *text, const char *fallback) { return text && *text ? text : fallback; }

// Reopens setup after a failed build or prepare, or after any BIOS job. It reads
// bios_switch_from_setup, so callers must clear that flag only afterwards.
void setup_check(QuiModel *m)
{
    if (m->bios_switch_from_setup || m->build_required)
        m->setup_open = true;
}

// Makes a BIOS switch final. Once the saved path is gone, qui_model_restore_previous_bios does
// nothing, so this may run only when the job has succeeded. The files are saved only if there was
// a switch to settle.
void forget_previous_bios(QuiModel *m)
{
    if (!m->bios_previous_saved)
        return;
    m->bios_previous_saved = false;
    m->bios_previous_path[0] = '\0';
    m->bios_pending_path[0] = '\0';
    qui_launcher_files_save(m);
}

// What the poll took from the slot before freeing it.
struct JobResult {
    int kind;
    int ok;
    int cancel;
    int cancellable;
    char input_path[1024];
    char output_path[1024];
    char message[640];
    // report and entries belong to this result once poll has nulled the slot's pointers.
    // apply_dlc_import may keep one by nulling it here; poll frees whatever is left.
    char *report;
    QuiDlcEntry *entries;
    size_t entry_count;
    size_t installed_count;
};

// Accepts a result only if the output path equals the input path, meaning the image was prepared
// in place. It is then selected on trial and judged by the model's own checks, and the earlier
// selection is put back if it fails them.
void apply_cancellable_prepare(QuiModel *m, const JobResult &r)
{
    m->job_title[0] = '\0';
    // Cancel is tested before ok, so a job that finished successfully just after the user canceled
    // still counts as canceled.
    if (r.cancel) {
        qui_copy_into(m->job_status, "Game image preparation canceled.");
        m->job_error[0] = '\0';
        return;
    }
    const char *message;
    if (r.ok && r.output_path[0] && strcmp(r.output_path, r.input_path) == 0) {
        char previous[sizeof m->image_path];
        // The old path has to be copied first, because selecting the new image replaces
        // image_path.
        qui_copy_into(previous, m->image_path);
        qui_model_select_image_file(m, r.output_path);
        bool accepted;
        // The first rule that applies decides: disc consoles go by disc_state, games with a known
        // identity by verification, and the rest by the selection, its status and a size text
        // other than the placeholder.
        if (m->console && m->console->is_disc)
            accepted = m->disc_identity.disc_state == 1 || m->disc_identity.disc_state == 2;
        else if (qui_model_has_identity(m))
            accepted = qui_model_image_verified(m);
        else
            accepted = m->image_selected && m->image_status != 6 && m->image_status != 3 &&
                       strcmp(m->image_size_text, "--") != 0;
        if (accepted) {
            qui_launcher_files_save(m);
            m->build_done = true;
            qui_copy_into(m->job_status, or_default(m->build_done_text, "Game image ready."));
            return;
        }
        char why[sizeof m->job_error];
        // The reason is copied out before the old image is selected again, so that selection
        // cannot change the text that is shown.
        qui_copy_into(why, or_default(m->image_message,
                                      "The prepared game image could not be verified; previous selection retained."));
        qui_model_select_image_file(m, previous);
        m->job_status[0] = '\0';
        qui_copy_into(m->job_error, why);
        return;
    }
    m->job_status[0] = '\0';
    // The callback's own message wins. Without one, a job that reports ok can only be here because
    // its output path was empty or differed from the input.
    message = r.message[0] ? r.message
              : r.ok       ? "The prepared game image did not retain its original source."
                           : "Game image preparation failed; previous selection retained.";
    qui_copy_into(m->job_error, message);
}

// Takes the result by non-const reference because the report moves into the model, which then owns
// it until the next import or a host status replaces it.
void apply_dlc_import(QuiModel *m, JobResult &r)
{
    m->dlc_import_running = false;
    m->job_title[0] = '\0';
    m->job_error[0] = '\0';
    m->job_status[0] = '\0';
    m->dlc_message_visible = !r.ok;
    free(m->dlc_report);
    m->dlc_report = r.report;
    r.report = nullptr;
    free(r.entries);
    r.entries = nullptr;
    if (r.installed_count > 0) {
        // For this kind, output_path holds the path of the last file that was installed, so it is
        // used only when at least one was.
        qui_copy_text(m->dlc_folder, 512, r.output_path);
        // The host's live count is preferred, as it can include content from before this batch;
        // the batch's own count is the fallback.
        m->dlc_installed = m->dlc_installed_ptr ? *m->dlc_installed_ptr : r.installed_count;
    }
    // With 5 entries and 3 installed this gives 2, and the status reads "3 installed, 2 failed".
    const size_t failed = r.entry_count - r.installed_count;
    if (failed == 0)
        snprintf(m->dlc_status, sizeof m->dlc_status, "%zu installed%s", r.installed_count,
                 m->game_running ? "; restart to use" : "");
    else
        snprintf(m->dlc_status, sizeof m->dlc_status, "%zu installed%s%zu failed", r.installed_count, ", ", failed);
}

void apply_bios(QuiModel *m, const JobResult &r)
{
    m->job_title[0] = '\0';
    if (r.ok) {
        // Success settles the switch before resolving the BIOS now in the settings. On failure the
        // restore function puts the old path back and resolves that instead.
        forget_previous_bios(m);
        qui_model_resolve_bios(m);
        m->job_error[0] = '\0';
        qui_copy_into(m->job_status, or_default(m->bios_ready_text, "BIOS ready."));
    } else {
        qui_model_restore_previous_bios(m);
        m->job_status[0] = '\0';
        qui_copy_into(m->job_error, or_default(r.message, "BIOS prepare failed."));
    }
    setup_check(m);
    m->bios_switch_from_setup = false;
}

void apply_build(QuiModel *m, const JobResult &r)
{
    const char *done_text, *restart_text, *fail_text;
    if (r.kind == QUI_JOB_PGO_OPTIMIZE) {
        done_text = or_default(m->fmv_optimize_done_text, "FMV optimize complete.");
        restart_text = "FMV optimize complete — restarting…";
        fail_text = "FMV optimize failed.";
    } else if (r.kind == QUI_JOB_FMV_TIMING) {
        done_text = or_default(m->fmv_timing_done_text, "FMV timing applied.");
        restart_text = "FMV timing applied — restarting…";
        fail_text = "FMV timing apply failed.";
    } else {
        done_text = or_default(m->build_complete_text, "Build complete.");
        restart_text = "Build complete — restarting…";
        fail_text = "Rebuild failed.";
    }
    // A build must also name its output. One that reports ok with an empty path is handled as a
    // failure below.
    if (r.ok && r.output_path[0]) {
        qui_copy_into(m->job_output_path, r.output_path);
        forget_previous_bios(m);
        m->bios_switch_from_setup = false;
        qui_launcher_files_save(m);
        m->build_done = true;
        qui_copy_into(m->job_status, done_text);
        m->job_error[0] = '\0';
        // The host that asks for it is restarted on the image the build produced.
        if (m->build_flag_a) {
            qui_copy_into(m->job_status, restart_text);
            m->run_result = 3;
        }
        return;
    }
    qui_model_restore_previous_bios(m);
    m->job_status[0] = '\0';
    qui_copy_into(m->job_error, or_default(r.message, fail_text));
    setup_check(m);
    m->bios_switch_from_setup = false;
}

void apply_prepare(QuiModel *m, const JobResult &r)
{
    m->job_title[0] = '\0';
    if (!r.ok || !r.output_path[0]) {
        qui_model_restore_previous_bios(m);
        m->job_status[0] = '\0';
        qui_copy_into(m->job_error, or_default(r.message, "Disc prepare failed."));
        setup_check(m);
        m->bios_switch_from_setup = false;
        // The disc state and the build flag are noted before the disc is identified again. If the
        // state is 3 afterwards, the flag is forced on when it was set before or when the state
        // has only now become 3. If it was already 3 with the flag off, whatever identification
        // left is kept.
        const int state_before = m->disc_identity.disc_state;
        const bool needs_before = m->image_needs_build;
        qui_model_identify_disc(m);
        if (m->disc_identity.disc_state == 3 && (needs_before || state_before != 3))
            m->image_needs_build = true;
        return;
    }
    if (m->job_done_fn) {
        m->job_done_fn(r.output_path);
        // The host may have changed what its pointers show.
        qui_copy_into(m->job_result_text, m->job_result_text_source);
        if (m->dlc_installed_ptr) {
            m->dlc_installed = *m->dlc_installed_ptr;
            qui_copy_into(m->dlc_folder, m->dlc_folder_source);
        }
        // A status supplied by the host replaces that of the last DLC import, so the report
        // belonging to the old one is freed with it.
        if (m->dlc_status_source) {
            qui_copy_into(m->dlc_status, m->dlc_status_source);
            m->dlc_message_visible = false;
            free(m->dlc_report);
            m->dlc_report = nullptr;
        }
    }
    // While identify_pending is set, a result for a path other than the current image is not
    // selected, so it cannot displace the image the user has since chosen.
    if (!(m->identify_pending && strcmp(r.output_path, m->image_path) != 0)) {
        if (!m->prepare_image_mode) {
            qui_model_select_image_file(m, r.output_path);
        } else {
            // In this mode the result is only parked as pending instead of being selected here.
            qui_copy_into(m->pending_image_path, r.output_path);
            m->image_pending = true;
            m->job_status[0] = '\0';
        }
    }
    m->job_error[0] = '\0';
    // Hosts that build the game from prepared sources go straight on to the build.
    if (m->build_flag_c && m->rebuild_fn) {
        qui_copy_into(m->job_status, or_default(m->build_done_text, "Sources ready — starting build…"));
        // This can claim the slot because poll has already released it and cleared job_running.
        // The early return leaves the previous BIOS saved, so that apply_build can still restore
        // it if the build fails.
        qui_model_start_rebuild(m);
        return;
    }
    forget_previous_bios(m);
    m->bios_switch_from_setup = false;
    m->build_done = true;
    qui_copy_into(m->job_status, or_default(m->build_done_text, "Disc ready."));
}

void worker_entry(void *slot) { qui_job_worker(static_cast<QuiJobSlot *>(slot)); }

} // namespace

void qui_job_lock() { plat_mutex_lock(&job_lock); }
void qui_job_unlock() { plat_mutex_unlock(&job_lock); }

// Claims the slot for one job and wipes it. Job-specific fields such as the DLC lists, cancellable
// and start_queued must therefore be set after this call and before the worker starts. The caller
// sets job_running itself.
bool qui_job_fill(QuiModel *m, int kind, const char *input_path)
{
    if (!m || m->job_running)
        return false;
    SlotLock lock;
    // Only one job exists in the process: a slot still held by another model stays.
    if (qui_job_slot.owner)
        return false;
    memset(&qui_job_slot, 0, sizeof qui_job_slot);
    qui_job_slot.owner = m;
    qui_job_slot.kind = kind;
    // A negative value means that no fraction is known yet.
    qui_job_slot.progress = -1;
    qui_copy_into(qui_job_slot.input_path, input_path);
    return true;
}

// Starts the worker for a slot that is already filled and returns 1 on success. The thread is
// detached, so nothing joins it; qui_job_poll learns of its end from the done flag.
int qui_job_start(QuiModel *m)
{
    if (!m)
        return 0;
    m->job_error_seen[0] = '\0';
    m->job_error_flash = 0;
    if (plat_thread_start_detached(worker_entry, &qui_job_slot, "qui-job"))
        return 1;
    {
        SlotLock lock;
        // Without this release the slot would stay claimed and every later qui_job_fill would be
        // refused.
        if (qui_job_slot.owner == m)
            qui_job_slot.owner = nullptr;
    }
    m->job_running = false;
    qui_copy_into(m->job_error, "Failed to start prepare thread.");
    m->job_status[0] = '\0';
    return 0;
}

void qui_job_worker(QuiJobSlot *slot)
{
    QuiModel *m;
    {
        // The worker uses the model only to read the host's callbacks and their contexts; all
        // results go into the slot. The model must stay alive while the worker runs, since the DLC
        // loop reads it again for each file.
        SlotLock lock;
        m = slot->owner;
    }
    slot->output_path[0] = '\0';
    slot->message[0] = '\0';
    slot->ok = 0;
    const int out_size = static_cast<int>(sizeof slot->output_path);
    const int msg_size = static_cast<int>(sizeof slot->message);
    auto missing = [slot](const char *text) { qui_copy_into(slot->message, text); };
    int ok = 0;
    switch (slot->kind) {
    case QUI_JOB_REBUILD:
    case QUI_JOB_PGO_OPTIMIZE:
    case QUI_JOB_FMV_TIMING: {
        QuiPrepareProgressFn fn = slot->kind == QUI_JOB_REBUILD        ? m->rebuild_fn
                                  : slot->kind == QUI_JOB_PGO_OPTIMIZE ? m->pgo_optimize_fn
                                                                       : m->fmv_timing_fn;
        if (fn)
            ok = fn(slot->input_path, slot->output_path, out_size, slot->message, msg_size, qui_job_progress, slot);
        else
            missing(slot->kind == QUI_JOB_REBUILD        ? "No rebuild callback."
                    : slot->kind == QUI_JOB_PGO_OPTIMIZE ? "No PGO optimize callback."
                                                         : "No FMV timing optimize callback.");
        break;
    }
    case QUI_JOB_BIOS:
        if (m->bios_prepare_fn)
            ok = m->bios_prepare_fn(slot->input_path, slot->message, msg_size, qui_job_progress, slot);
        else
            missing("No BIOS prepare callback.");
        // The BIOS callback has no output path to fill, so a marker stands in for one. apply_bios
        // looks only at ok and the message.
        if (ok)
            qui_copy_into(slot->output_path, "ok");
        break;
    case QUI_JOB_CONTENT_IMPORT:
        // The starter checked the service; a table changed since then fails plainly.
        if (m->mods && m->mods->import_resource)
            ok = m->mods->import_resource(m->mods->context, slot->package_name, slot->feature_name,
                                          slot->resource_name,
                                          slot->source_path, slot->input_path, mod_progress, slot, slot->message,
                                          msg_size);
        break;
    case QUI_JOB_DLC_IMPORT: {
        if (!m->dlc_import_fn) {
            missing("No DLC import callback.");
            break;
        }
        const size_t n = slot->entry_count;
        for (size_t i = 0; i < n; ++i) {
            {
                SlotLock lock;
                // The fraction counts finished files: for the third of 4 it is 2 / 4 = 0.5, while
                // the text says "Importing DLC 3 of 4".
                slot->progress = static_cast<float>(i) / static_cast<float>(n);
                snprintf(slot->progress_text, sizeof slot->progress_text, "Importing DLC %zu of %zu", i + 1, n);
                slot->updated = 1;
            }
            qui_platform_wake();
            QuiDlcEntry &e = slot->entries[i];
            // An error already present was put there when the batch was built, and the callback is
            // not called for such an entry.
            if (!e.error[0])
                e.installed = m->dlc_import_fn(m->dlc_import_user, e.path, e.error,
                                               static_cast<int32_t>(sizeof e.error)) != 0;
            // The callback writes into a raw buffer, so the terminator is forced before the text
            // is used as a string.
            e.error[sizeof e.error - 1] = '\0';
            if (e.installed) {
                ++slot->installed_count;
                qui_copy_into(slot->output_path, e.path);
            }
            if (slot->report) {
                const char *slash = strrchr(e.path, '/');
                const char *back = strrchr(e.path, '\\');
                // The name starts after whichever separator comes last, so "dlc\set/a.bin" gives
                // "a.bin". A path without separators is used whole.
                const char *base = slash > back ? slash + 1 : (back ? back + 1 : e.path);
                const char *line = e.installed ? "Installed" : (e.error[0] ? e.error : "Import failed");
                const size_t used = strlen(slot->report);
                if (used < slot->report_size)
                    snprintf(slot->report + used, slot->report_size - used, "%s: %s\n", base, line);
            }
        }
        // The job is ok only if every entry was installed. A partly successful batch still reports
        // its numbers through installed_count.
        ok = n > 0 && slot->installed_count == n;
        break;
    }
    default:
        // Callbacks are tried from most to least capable: cancellable, with progress, then plain.
        // The last one gets no progress function, so the status stays as the starter set it.
        if (slot->cancellable && m->prepare_cancellable_fn)
            ok = m->prepare_cancellable_fn(slot->input_path, slot->output_path, out_size, slot->message, msg_size,
                                           qui_job_progress_cancellable, slot);
        else if (m->prepare_progress_fn)
            ok = m->prepare_progress_fn(slot->input_path, slot->output_path, out_size, slot->message, msg_size,
                                        qui_job_progress, slot);
        else if (m->prepare_fn)
            ok = m->prepare_fn(slot->input_path, slot->output_path, out_size, slot->message, msg_size);
        else
            missing("No prepare callback.");
        break;
    }
    // Host callbacks fill these buffers, so both are terminated before poll copies them and treats
    // them as strings.
    slot->output_path[sizeof slot->output_path - 1] = '\0';
    slot->message[sizeof slot->message - 1] = '\0';
    slot->ok = ok ? 1 : 0;
    {
        SlotLock lock;
        // This must be the worker's last write to the slot. Once poll sees it, the result is taken
        // and the slot can be claimed by a new job.
        slot->done = 1;
    }
    qui_platform_wake();
}

// Can be called from the worker thread: it touches only the slot and wakes the UI. It always
// returns 1, so a job using it is never told to stop. Empty text keeps the previous line.
int32_t qui_job_progress(void *p, float fraction, const char *text)
{
    QuiJobSlot *slot = static_cast<QuiJobSlot *>(p);
    if (!slot)
        return 1;
    {
        SlotLock lock;
        slot->progress = fraction;
        if (text && *text)
            qui_copy_into(slot->progress_text, text);
        slot->updated = 1;
    }
    qui_platform_wake();
    return 1;
}

// Returning 0 asks the host callback to stop, which is how a cancel request reaches the worker.
int32_t qui_job_progress_cancellable(void *p, float fraction, const char *text)
{
    QuiJobSlot *slot = static_cast<QuiJobSlot *>(p);
    if (!slot)
        return 0;
    {
        SlotLock lock;
        if (slot->cancel)
            return 0;
        // Values outside 0 to 1 become -1, so 1.5 is shown as unknown progress. NaN ends up there
        // too, because both comparisons are false for it.
        slot->progress = (fraction >= 0.0f && fraction <= 1.0f) ? fraction : -1.0f;
        qui_copy_into(slot->progress_text, text ? text : "");
        slot->updated = 1;
    }
    qui_platform_wake();
    return 1;
}

// Runs on the UI thread once per frame. It first copies new progress into the model; when the
// worker is done, it moves the result out under the lock and applies it after unlocking.
void qui_job_poll(QuiModel *m)
{
    if (!m || !m->job_running)
        return;
    // At 0.02 per call, a full turn takes about 50 polls.
    m->job_spinner += 0.02f;
    if (m->job_spinner > 1.0f)
        m->job_spinner = 0.0f;
    JobResult r{};
    {
        SlotLock lock;
        QuiJobSlot &s = qui_job_slot;
        if (s.owner == m && s.updated) {
            // A negative fraction from an ordinary job leaves the bar where it was. From a
            // cancellable job it is passed on and returns the bar to unknown.
            if (s.cancellable || s.progress >= 0.0f)
                m->job_progress = s.progress;
            if (s.progress_text[0])
                qui_copy_into(m->job_status, s.progress_text);
            s.updated = 0;
        }
        if (!s.done || s.owner != m)
            return;
        r.kind = s.kind;
        r.ok = s.ok;
        r.cancel = s.cancel;
        r.cancellable = s.cancellable;
        memcpy(r.input_path, s.input_path, sizeof r.input_path);
        memcpy(r.output_path, s.output_path, sizeof r.output_path);
        memcpy(r.message, s.message, sizeof r.message);
        r.report = s.report;
        r.entries = s.entries;
        r.entry_count = s.entry_count;
        r.installed_count = s.installed_count;
        // The pointers are nulled together with the release of the owner, so the lists now have
        // one holder and the next job finds no trace of them.
        s.report = nullptr;
        s.entries = nullptr;
        s.owner = nullptr;
    }
    // Cleared before the result is applied, because apply_prepare may start a rebuild and
    // qui_job_fill refuses while a job is running. Resetting it later would also wipe out the
    // state of that new job.
    m->job_running = false;
    m->job_progress = -1.0f;
    // Tested before the kind, since a cancellable job has the ordinary prepare kind and would
    // otherwise reach apply_prepare.
    if (r.cancellable) {
        apply_cancellable_prepare(m, r);
    } else if (r.kind == QUI_JOB_CONTENT_IMPORT) {
        m->job_title[0] = '\0';
        m->job_status[0] = '\0';
        // preset_error carries the success text as well as failures for this kind.
        qui_copy_into(m->preset_error, r.ok ? "Content imported. Changes apply on PLAY."
                                            : or_default(r.message, "Content import failed; previous selection retained."));
    } else if (r.kind == QUI_JOB_DLC_IMPORT) {
        apply_dlc_import(m, r);
    } else if (r.kind == QUI_JOB_BIOS) {
        apply_bios(m, r);
    } else if (r.kind == QUI_JOB_REBUILD || r.kind == QUI_JOB_PGO_OPTIMIZE || r.kind == QUI_JOB_FMV_TIMING) {
        apply_build(m, r);
    } else {
        apply_prepare(m, r);
    }
    // After a DLC import both pointers are already null, and free accepts that.
    free(r.report);
    free(r.entries);
}

bool qui_job_can_cancel(const QuiModel *m)
{
    // Read without the lock: the UI only asks whether to offer the button.
    return m && m->job_running && qui_job_slot.owner == m && qui_job_slot.cancellable && m->prepare_cancellable_fn;
}

// Only raises a flag. The job goes on until the host callback next reports progress and gets 0
// back; poll then sees the flag in the result.
void qui_job_cancel(QuiModel *m)
{
    if (!m || !m->job_running || !m->prepare_cancellable_fn)
        return;
    SlotLock lock;
    if (qui_job_slot.owner == m && qui_job_slot.cancellable)
        qui_job_slot.cancel = 1;
}

bool qui_job_cancel_requested(const QuiModel *m)
{
    if (!m)
        return false;
    SlotLock lock;
    return qui_job_slot.owner == m && qui_job_slot.cancel;
}

// Second half of qui_model_import_mod_resource, which fills the slot but leaves the thread to the
// UI loop.
void qui_job_start_queued(QuiModel *m)
{
    if (!m || !m->job_running)
        return;
    {
        SlotLock lock;
        if (qui_job_slot.owner != m || !qui_job_slot.start_queued)
            return;
        // Taken back before starting, so the next frame does not launch a second worker on the
        // same slot. The lock ends with this block because qui_job_start takes it itself when it
        // fails.
        qui_job_slot.start_queued = 0;
    }
    if (!qui_job_start(m))
        qui_copy_into(m->preset_error, m->job_error);
}

// Undoes a BIOS switch whose job failed or could not go ahead. The old path is put back before
// resolving and saving, so both see it. A second call does nothing, as the saved flag is already
// cleared.
void qui_model_restore_previous_bios(QuiModel *m)
{
    if (!m || !m->bios_previous_saved)
        return;
    qui_copy_into(m->settings.bios_path, m->bios_previous_path);
    m->bios_previous_saved = false;
    m->bios_pending_path[0] = '\0';
    qui_model_resolve_bios(m);
    qui_launcher_files_save(m);
}

int qui_model_start_rebuild(QuiModel *m)
{
    // The null test only avoids reading image_path through a null model; qui_job_fill then rejects
    // the call before it uses the path.
    if (!qui_job_fill(m, QUI_JOB_REBUILD, m ? m->image_path : nullptr))
        return 0;
    m->job_running = true;
    m->job_spinner = 0;
    m->job_progress = -1;
    m->job_error[0] = '\0';
    qui_copy_into(m->job_status, or_default(m->build_progress_text, "Building game…"));
    return qui_job_start(m);
}

void qui_job_start_prepare(QuiModel *m, const char *path)
{
    if (!qui_job_fill(m, QUI_JOB_PREPARE, path))
        return;
    {
        SlotLock lock;
        // Has to follow qui_job_fill, which zeroes the slot, and precede the worker's start.
        // Besides choosing the callback, it sends the result to apply_cancellable_prepare.
        qui_job_slot.cancellable = m->prepare_image_mode ? 1 : 0;
    }
    m->job_running = true;
    m->job_spinner = 0;
    m->job_progress = -1;
    m->job_error[0] = '\0';
    qui_copy_into(m->job_title, m->prepare_image_mode ? "Preparing game image" : "");
    qui_copy_into(m->job_status, or_default(m->prepare_progress_text, "Preparing disc image…"));
    qui_job_start(m);
}

void qui_model_start_prepare(QuiModel *m)
{
    if (!m || m->job_running)
        return;
    // With no build available, a pending BIOS switch cannot be completed, so it is rolled back.
    if (!m->build_available) {
        qui_model_restore_previous_bios(m);
        m->bios_switch_from_setup = false;
        return;
    }
    m->setup_open = false;
    m->bios_switch_prompt = false;
    m->bios_not_ready_prompt = false;
    // A chosen BIOS with a prepare callback uses up this call: only the BIOS job starts, and
    // apply_bios does not continue with the disc image.
    if (m->bios_prepare_fn && m->settings.bios_path[0]) {
        if (!qui_job_fill(m, QUI_JOB_BIOS, m->settings.bios_path))
            return;
        m->job_running = true;
        m->job_spinner = 0;
        m->job_progress = -1;
        m->job_error[0] = '\0';
        qui_copy_into(m->job_title, or_default(m->bios_prepare_title, "Prepare this BIOS"));
        qui_copy_into(m->job_status, or_default(m->bios_prepare_text, "Compiling your BIOS for this build…"));
        qui_job_start(m);
        return;
    }
    // Without an image or an ordinary prepare callback nothing can start, so the BIOS switch is
    // undone and setup is opened again.
    if (!m->image_selected || !m->image_path[0] || !(m->prepare_progress_fn || m->prepare_fn)) {
        qui_model_restore_previous_bios(m);
        m->setup_open = true;
        m->bios_switch_from_setup = false;
        return;
    }
    qui_launcher_files_save(m);
    const bool usable = m->prepare_progress_fn || m->prepare_fn || (m->prepare_image_mode && m->prepare_cancellable_fn);
    if (m->job_running || !usable || !m->image_path[0])
        return;
    if (m->system_source_required && !m->system_source_ready) {
        // The system-source step prepares the queued path once the source is set.
        qui_copy_text(m->system_source_texts + 256, 512, m->image_path);
        return;
    }
    if (!m->prepare_image_mode && !m->system_source_service)
        qui_launcher_files_save(m);
    qui_job_start_prepare(m, m->image_path);
}
