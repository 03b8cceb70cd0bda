// The launch job. PLAY's commit prepares the selected image with the enabled
// mods and commits the plan through the mods provider: synchronously on the
// UI thread, or staged (prepared on a worker with progress and cancellation,
// committed on the UI thread), as the provider offers. Every provider call
// that can throw is guarded; no exception leaves this file.
#include "launcher/shell/launch_job.h"
#include "launcher/pages/mods_page.h"

#include "launcher/services/patches.h"

#include "launcher/shell/shell.h"
#include "launcher/model/model.h"
#include "launcher/services/services.h"

#include <imgui.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>

// Carries an accepted PLAY through to a launch result and runs long mod or save work on a
// background thread. qui_launch_commit makes its checks and then asks qui_launch_job_begin, which
// answers 1 (start now), 2 (a worker is requested or busy) or 3 (failed). A worker job goes
// through request, spawn, main and collect in that order: request fills the fields before the
// thread exists, and main publishes its result through the done flag. During the run, progress and
// message are shared under the lock, and cancel is an atomic flag. Save jobs use the same worker
// with their own callbacks.
typedef int32_t (*QuiPrepareBeginFn)(void *ctx, const char *path);
// The provider's prepare_wait is cast to this type for the call; its result is the plan token kept
// by qui_launch_job_remember.
typedef uint64_t (*QuiPrepareWaitFn)(void *ctx);

static const char k_mod_failed[] = "The mod operation failed.";
static const char k_prepare_threw[] = "The mod preparation callback raised an exception.";
static const char k_commit_threw[] = "The mod commit callback raised an exception.";

// Copies a text cut to the array, always terminated.
template <size_t N> static void set_text(char (&out)[N], const char *text)
{
    // A null text counts as empty. The source must not lie inside out, since memcpy does not allow
    // overlap. With N = 1024 a text of 2000 bytes is cut to 1023 and the terminator goes to index
    // 1023.
    const char *from = text ? text : "";
    size_t n = std::strlen(from);
    if (n >= N)
        n = N - 1;
    std::memcpy(out, from, n);
    out[n] = 0;
}

// Asks for the last error without letting that call throw. A null function, a null or empty text
// and an exception end in k_mod_failed, so callers can show the result without testing it.
static const char *error_text(const char *(*fn)(void *), void *ctx)
{
    const char *e = nullptr;
    try {
        e = fn ? fn(ctx) : nullptr;
    } catch (...) {
        e = nullptr;
    }
    return e && *e ? e : k_mod_failed;
}

// ---------------------------------------------------------------------------
// The worker

bool qui_worker_job_request(QuiWorkerJob *w, QuiWorkFn work, const char *(*last_error)(void *), void *user,
                            const char *path, QuiProgressWorkFn progress_work)
{
    // A busy job is left untouched, because its thread may be using these fields.
    if (!w || w->busy || !work)
        return false;
    w->work = work;
    w->progress_work = progress_work;
    w->last_error = last_error;
    w->user_data = user;
    set_text(w->path, path);
    w->cancel.store(false, std::memory_order_release);
    {
        std::lock_guard<std::mutex> g(w->lock);
        w->progress = -1;
        w->message[0] = '\0';
    }
    w->error[0] = '\0';
    w->ok = false;
    // Must be false again before busy is set, or collect would take the new run for a finished
    // one.
    w->done.store(false, std::memory_order_release);
    w->busy = true;
    // Nothing runs yet; qui_worker_job_spawn turns this mark into a thread.
    w->start_pending = true;
    return true;
}

// The work calls this from its own thread; 0 tells it to stop, 1 to go on. Cancel is tested again
// at the end, so a request made meanwhile is answered by this same call.
int qui_worker_job_progress(QuiWorkerJob *w, float fraction, const char *text)
{
    if (w->cancel.load(std::memory_order_acquire))
        return 0;
    {
        std::lock_guard<std::mutex> g(w->lock);
        // A value outside 0..1 becomes -1, shown as indeterminate: 0.4 is kept, 1.2 is not.
        w->progress = (fraction >= 0.0f && fraction <= 1.0f) ? fraction : -1.0f; // NaN fails both tests
        set_text(w->message, text);
    }
    qui_platform_wake();
    return w->cancel.load(std::memory_order_acquire) ? 0 : 1;
}

// Thread body. No exception may leave it, because one that escapes a std::thread function ends the
// process.
void qui_worker_job_main(QuiWorkerJob *w)
{
    try {
        const int r = w->progress_work ? w->progress_work(w->user_data, w->path, qui_worker_job_progress, w)
                                       : w->work(w->user_data, w->path);
        w->ok = r != 0;
        if (!w->ok) {
            const char *e = nullptr;
            // A last_error that throws counts as one that gave no text.
            try {
                e = w->last_error ? w->last_error(w->user_data) : nullptr;
            } catch (...) {
            }
            set_text(w->error, e && *e ? e : k_mod_failed);
        }
    } catch (const std::exception &e) {
        w->ok = false;
        set_text(w->error, e.what() && *e.what() ? e.what() : k_mod_failed);
    } catch (...) {
        w->ok = false;
        set_text(w->error, "The mod operation raised an exception.");
    }
    // ok and error are plain fields, so they must be written before this store; its release pairs
    // with the acquire in collect and makes them visible there. The wake comes after it, so a loop
    // that it rouses finds done set.
    w->done.store(true, std::memory_order_release);
    qui_platform_wake();
}

void qui_worker_job_spawn(QuiWorkerJob *w)
{
    if (!w->start_pending)
        return;
    w->start_pending = false;
    try {
        w->thread = std::thread(qui_worker_job_main, w);
    } catch (const std::exception &e) {
        // No thread was created. ok is still false from the request, so setting done lets collect
        // end the run as a failure; otherwise busy would stay set.
        set_text(w->error, e.what() && *e.what() ? e.what() : k_mod_failed);
        w->done.store(true, std::memory_order_release);
    }
}

// Polled by the owner of the job; true once per run. From then on ok and error can be read and a
// new request is accepted.
bool qui_launch_job_collect(QuiWorkerJob *w)
{
    if (!w->busy || !w->done.load(std::memory_order_acquire))
        return false;
    if (w->thread.joinable())
        w->thread.join();
    w->busy = false;
    return true;
}

// The join is needed because destroying a joinable std::thread ends the process. Work without a
// progress function gets no cancel, so this call waits until it has run to its end.
void qui_worker_job_destroy(QuiWorkerJob *w)
{
    if (w->progress_work)
        w->cancel.store(true, std::memory_order_release);
    if (w->thread.joinable())
        w->thread.join();
    w->path[0] = '\0';
}

// ---------------------------------------------------------------------------
// Staged steps

bool qui_launch_job_plan_token(QuiLaunchJob *job, const QuarnModProvider *p, uint64_t *token)
{
    try {
        *token = reinterpret_cast<QuiPrepareWaitFn>(p->prepare_wait)(p->context);
        return true;
    } catch (const std::exception &e) {
        set_text(job->error2, e.what() && *e.what() ? e.what() : k_prepare_threw);
    } catch (...) {
        set_text(job->error2, k_prepare_threw);
    }
    // Both catch branches arrive here, with the reason in error2 and *token unchanged.
    job->prepare_failed = true;
    return false;
}

// Copies the path, but keeps the provider as a pointer, which must stay valid as long as the job
// uses it. The result is true in every case.
bool qui_launch_job_remember(QuiLaunchJob *job, const QuarnModProvider *p, const char *path, uint64_t token)
{
    job->provider = p;
    set_text(job->prepared_path, path);
    job->plan_token = token;
    job->remembered = true;
    job->prepare_failed = false;
    return true;
}

// Asks the provider whether the path is still prepared: 1 is yes, 0 means the selection has
// changed, another value is an error with the provider's text. It starts no worker.
bool qui_launch_job_check_prepared(QuiLaunchJob *job, QuarnModOpaqueFn begin_fn, const char *(*error_fn)(void *),
                                   void *context, const char *path)
{
    try {
        const int32_t r = reinterpret_cast<QuiPrepareBeginFn>(begin_fn)(context, path ? path : "");
        if (r == 1)
            return true;
        set_text(job->error2, r == 0 ? "Selected media changed. Choose Play to prepare it again."
                                     : error_text(error_fn, context));
    } catch (const std::exception &e) {
        set_text(job->error2, e.what() && *e.what() ? e.what() : k_prepare_threw);
    } catch (...) {
        set_text(job->error2, k_prepare_threw);
    }
    return false;
}

// Commits on the calling thread; a nonzero result is success. The arguments match the copies that
// qui_launch_job_start_worker leaves in the job.
bool qui_launch_job_commit(QuiLaunchJob *job, int32_t (*commit_fn)(void *, const char *),
                           const char *(*error_fn)(void *), void *context, const char *path)
{
    try {
        if (commit_fn(context, path ? path : ""))
            return true;
        set_text(job->error2, error_text(error_fn, context));
    } catch (const std::exception &e) {
        set_text(job->error2, e.what() && *e.what() ? e.what() : k_commit_threw);
    } catch (...) {
        set_text(job->error2, k_commit_threw);
    }
    return false;
}

int qui_launch_job_start_worker(QuiLaunchJob *job, const QuarnModProvider *p, const char *path, bool commit)
{
    job->has_worker = p->prepare_worker != nullptr;
    // These copies let a commit after the worker's end use the same path and callbacks as the
    // preparation.
    if (job->has_worker) {
        set_text(job->worker_path, path);
        job->commit_fn = p->prepare_play;
        job->begin_fn = p->prepare_begin;
        job->error_fn = p->last_error;
        job->context = p->context;
    }
    job->commit_after = commit;
    const QuiProgressWorkFn progress_work =
        reinterpret_cast<QuiProgressWorkFn>(p->prepare_worker ? p->prepare_worker : p->reserved);
    return qui_worker_job_request(job, reinterpret_cast<QuiWorkFn>(p->prepare_play), p->last_error, p->context, path,
                                  progress_work)
               ? 2
               : 3;
}

// Acts on the answer of prepare_begin: 1 means already prepared, 0 that a worker has to prepare
// the path, another value a refusal explained by last_error. The results are those of
// qui_launch_job_begin.
int qui_launch_job_prepare(QuiLaunchJob *job, const QuarnModProvider *p, const char *path, bool commit)
{
    job->error2[0] = '\0';
    int32_t r = 0;
    try {
        r = reinterpret_cast<QuiPrepareBeginFn>(p->prepare_begin)(p->context, path ? path : "");
    } catch (const std::exception &e) {
        set_text(job->error2, e.what() && *e.what() ? e.what() : k_prepare_threw);
        job->prepare_failed = true;
        return 3;
    } catch (...) {
        set_text(job->error2, k_prepare_threw);
        job->prepare_failed = true;
        return 3;
    }
    if (r == 1) {
        // With a separate prepare_worker, being prepared is not being committed, so prepare_play
        // still has to run, here on the calling thread.
        if (commit && p->prepare_worker)
            return qui_launch_job_commit(job, p->prepare_play, p->last_error, p->context, path) ? 1 : 3;
        return 1;
    }
    if (r == 0)
        return qui_launch_job_start_worker(job, p, path, commit);
    set_text(job->error2, error_text(p->last_error, p->context));
    return 3;
}

int qui_launch_job_begin(QuiLaunchJob *job, const QuarnModProvider *p, bool game_running, const char *path)
{
    // A second PLAY during a run answers 2 again and leaves the job's fields alone.
    if (job->busy)
        return 2;
    job->error2[0] = '\0';
    job->prepare_failed = false;
    if (!p || !p->prepare_play)
        return 1;
    // While a game runs the staged ways are skipped and prepare_play is called directly below.
    if (!game_running) {
        const bool staged = p->prepare_worker || p->prepare_async;
        if (staged) {
            // Without prepare_begin there is no way to learn that the path is already prepared, so
            // the worker is requested at once.
            if (p->prepare_worker && !p->prepare_begin)
                return qui_launch_job_start_worker(job, p, path, true);
            if (p->prepare_begin && p->prepare_wait) {
                // The token is read and stored before prepare_begin is called, so it stands for
                // the plan as it was before this preparation.
                uint64_t token = 0;
                if (!qui_launch_job_plan_token(job, p, &token) || !qui_launch_job_remember(job, p, path, token))
                    return 3;
                return qui_launch_job_prepare(job, p, path ? path : "", true);
            }
            // prepare_begin is set here, since the case without it has returned above;
            // qui_launch_job_prepare calls it untested.
            if (p->prepare_worker)
                return qui_launch_job_prepare(job, p, path ? path : "", true);
            return qui_launch_job_start_worker(job, p, path, true);
        }
    }
    try {
        if (p->prepare_play(p->context, path ? path : ""))
            return 1;
        set_text(job->error2, error_text(p->last_error, p->context));
    } catch (const std::exception &e) {
        set_text(job->error2, e.what() && *e.what() ? e.what() : k_commit_threw);
    } catch (...) {
        set_text(job->error2, k_commit_threw);
    }
    return 3;
}

void qui_mods_report_error(QuiModel *m)
{
    const QuarnModProvider *p = m->mods;
    qui_model_set_status(m, error_text(p ? p->last_error : nullptr, p ? p->context : nullptr), QUI_STATUS_ERROR);
    m->mods_status_from_plan = 0;
}

bool qui_launch_prepare_now(QuiModel *m)
{
    const QuarnModProvider *p = m->mods;
    if (p && p->prepare_play) {
        int32_t ok = 0;
        try {
            // The text of an exception is dropped here; qui_mods_report_error asks last_error
            // instead.
            ok = p->prepare_play(p->context, qui_model_launch_image_path(m));
        } catch (...) {
            ok = 0;
        }
        if (!ok) {
            qui_mods_report_error(m);
            qui_mods_play_refused(m);
            return false;
        }
    }
    // The BIOS may have changed on disk since it was last checked.
    if (m->needs_bios && m->bios_verify_fn) {
        qui_model_resolve_bios(m);
        if (!m->bios_ready) {
            qui_model_set_status(m, m->bios_status[0] ? m->bios_status : "The BIOS is not ready.", QUI_STATUS_ERROR);
            return false;
        }
    }
    return true;
}

bool qui_launch_commit(QuiModel *m)
{
    if (!m)
        return false;
    // Pak files and host cards may have changed since PLAY was enabled.
    qui_model_check_pak_files(m);
    const int pak = qui_model_first_incomplete_pak(m);
    // A negative index means that no pak is incomplete. Indexes start at 0 and players at 1, so
    // index 0 is reported as Player 1.
    if (pak >= 0) {
        std::snprintf(m->status_line, sizeof m->status_line,
                      "Select a cartridge and battery save for Player %d's Transfer Pak", pak + 1);
        m->status_kind = QUI_STATUS_WARNING;
        return false;
    }
    qui_model_check_host_cards(m);
    const int card = qui_model_first_unusable_host_card(m);
    if (card >= 0) {
        qui_model_host_card_refusal_text(m, card, m->status_line, sizeof m->status_line);
        m->status_kind = QUI_STATUS_WARNING;
        return false;
    }
    // The patched ROM is prepared before play; a failure stops the launch where
    // the patch's status shows.
    if (!qui_model_apply_rom_patch(m)) {
        if (m->has_rom_patch && m->settings.rom_patch_enabled)
            qui_model_set_page(m, QUI_PAGE_MODS);
        return false;
    }
    QuiLaunchJob *job = qui_active_launch_job;
    if (job) {
        const int r = qui_launch_job_begin(job, m->mods, m->game_running, qui_model_launch_image_path(m));
        // A result of 2 changes nothing in the model here, as the outcome is known only when the
        // worker ends.
        if (r == 1) {
            m->status_line[0] = '\0';
            m->run_result = 1;
        } else if (r == 3) {
            qui_model_set_status(m, job->error2[0] ? job->error2 : job->error, QUI_STATUS_ERROR);
            qui_mods_play_refused(m);
            qui_model_set_page(m, QUI_PAGE_MODS);
        }
    } else if (qui_launch_prepare_now(m)) {
        m->run_result = 1;
    }
    // Also true while a worker is pending or running, so the caller must look at run_result to
    // know whether the game can start.
    return m->run_result == 1 || (job && job->busy);
}

// ---------------------------------------------------------------------------
// Native saves

int qui_save_job_run(void *user, const char *path)
{
    QuiSaveJob *j = static_cast<QuiSaveJob *>(user);
    if (!j->ops)
        return 0;
    if (j->import)
        return j->ops->import ? j->ops->import(j->ops->user, j->image_index, j->slot) : 0;
    return j->ops->preview ? j->ops->preview(j->ops->user, j->image_index, path) : 0;
}

// Called on the worker thread after qui_save_job_run returned 0. Its own fallback keeps the
// general mod text out of save errors.
const char *qui_save_job_last_error(void *user)
{
    QuiSaveJob *j = static_cast<QuiSaveJob *>(user);
    const char *e = j->ops && j->ops->last_error ? j->ops->last_error(j->ops->user) : nullptr;
    return e && *e ? e : "The save operation failed.";
}

void qui_save_job_start(QuiModel *m, QuiSaveJob *save, bool closing, bool *quit_after_save)
{
    if (!m || !save || save->busy || !quit_after_save)
        return;
    // Has to be read before the next line clears the request.
    const bool import = m->save_import_state == 2;
    m->save_import_state = 0;
    save->ops = m->native_saves;
    save->image_index = m->save_import_image;
    save->slot = m->save_import_slot;
    save->import = import;
    // The text of an earlier run is no reason why this one could not start.
    save->error[0] = '\0';
    const QuiNativeSaveOps *ops = save->ops;
    // Both operations must be present although one run uses one of them. The null progress
    // function makes the job one that cannot be canceled, so the modal offers no button.
    if (!ops || !ops->preview || !ops->import ||
        !qui_worker_job_request(save, qui_save_job_run, qui_save_job_last_error, save, m->save_import_path,
                                nullptr)) {
        std::snprintf(m->save_message, sizeof m->save_message, "%s",
                      save->error[0] ? save->error : "The save operation could not start.");
        return;
    }
    if (closing || m->run_result == 2)
        *quit_after_save = true;
    // Comes last, when the fields the thread reads are set. If the thread cannot be created, the
    // reason arrives through collect.
    qui_worker_job_spawn(save);
}

// ---------------------------------------------------------------------------
// Progress modal

void qui_progress_modal(const QuiTheme *t, const char *title, const char *subtitle, QuiWorkerJob *w, bool closing)
{
    const ImGuiViewport *vp = ImGui::GetMainViewport();
    qui_backdrop_draw(vp->Pos, vp->Size);
    ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(420, 0));
    // Pushed before Begin, which draws the background; the pop below has the same condition,
    // keeping the style stack balanced.
    if (t)
        ImGui::PushStyleColor(ImGuiCol_WindowBg, qui_theme_vec4(t->background));
    ImGui::Begin(title, nullptr,
                 ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize);
    ImGui::TextUnformatted(qui_text(subtitle ? subtitle : ""));
    float progress;
    char message[1024];
    {
        // Copied under the lock and drawn after its release, so drawing does not hold up the
        // worker.
        std::lock_guard<std::mutex> g(w->lock);
        progress = w->progress;
        std::memcpy(message, w->message, sizeof message);
    }
    const bool known = progress >= 0.0f && progress <= 1.0f;
    // A negative value that changes with time makes ImGui draw a moving, indeterminate bar.
    ImGui::ProgressBar(known ? progress : -float(ImGui::GetTime()), ImVec2(-1, 12), "");
    if (message[0])
        qui_text_wrapped(message);
    qui_text_wrapped(qui_text(closing ? "Closing when preparation finishes."
                                              : "Please wait for this operation to finish."));
    // Cancel is a request that the work sees when it next checks. The flag is read again below, so
    // the canceling text appears in the frame of the click.
    if (w->progress_work && !w->cancel.load(std::memory_order_acquire) && ImGui::Button(qui_text("Cancel")))
        w->cancel.store(true, std::memory_order_release);
    if (w->cancel.load(std::memory_order_acquire))
        ImGui::TextUnformatted(qui_text("Canceling preparation..."));
    ImGui::End();
    if (t)
        ImGui::PopStyleColor();
}
