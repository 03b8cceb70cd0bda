// Stand-in: the launch job. Its workers never start; a commit runs the
// provider's prepare_play on the UI thread, as the synchronous provider does.
#include "launcher/pending/pending.h"

#include <cstdio>

namespace {

// Runs the launch on the calling thread. qui_launch_commit goes through qui_launch_prepare_now to
// the provider's prepare_play, then either records a run result or opens the mods page with the
// provider's error in the status line. The worker and job functions start no work of their own:
// most answer at once with a fixed result, and the others update the record they are given.
const char *provider_error(const QuarnModProvider *p)
{
    const char *e = (p && p->last_error) ? p->last_error(p->context) : nullptr;
    return (e && *e) ? e : "The mod operation failed.";
}

} // namespace

bool qui_worker_job_request(QuiWorkerJob *, int (*)(void *, const char *), const char *(*)(void *), void *,
                            const char *, int (*)(void *, const char *, int (*)(QuiWorkerJob *, float, const char *),
                                                  QuiWorkerJob *))
{
    return false;
}
void qui_worker_job_spawn(QuiWorkerJob *worker) { worker->start_pending = false; }
bool qui_launch_job_collect(QuiWorkerJob *worker)
{
    // Both flags are needed. Clearing busy below means a finished job is collected once; a second
    // call returns false.
    if (!worker->busy || !worker->done)
        return false;
    worker->busy = false;
    return true;
}
void qui_worker_job_destroy(QuiWorkerJob *) {}
int qui_launch_job_prepare(QuiLaunchJob *, const QuarnModProvider *, const char *, bool) { return 1; }
bool qui_launch_job_plan_token(QuiLaunchJob *, const QuarnModProvider *, uint64_t *token)
{
    *token = 0;
    return true;
}
bool qui_launch_job_remember(QuiLaunchJob *job, const QuarnModProvider *provider, const char *path, uint64_t token)
{
    job->provider = provider;
    // A null path is stored as an empty string, and snprintf cuts a long one to the buffer with
    // its terminator.
    std::snprintf(job->prepared_path, sizeof job->prepared_path, "%s", path ? path : "");
    job->plan_token = token;
    job->remembered = true;
    return true;
}
bool qui_launch_job_check_prepared(QuiLaunchJob *, QuarnModOpaqueFn, const char *(*)(void *), void *, const char *)
{
    return true;
}
bool qui_launch_job_commit(QuiLaunchJob *, int32_t (*)(void *, const char *), const char *(*)(void *), void *,
                           const char *)
{
    return true;
}

bool qui_launch_prepare_now(QuiModel *model)
{
    const QuarnModProvider *p = model->mods;
    // No provider, or one without prepare_play, counts as prepared, so a launch without mods goes
    // ahead.
    if (!p || !p->prepare_play)
        return true;
    if (p->prepare_play(p->context, qui_model_launch_image_path(model)))
        return true;
    std::snprintf(model->status_line, sizeof model->status_line, "%s", provider_error(p));
    return false;
}

bool qui_launch_commit(QuiModel *model)
{
    if (qui_launch_prepare_now(model)) {
        // Clears the error a former failed attempt may have left.
        model->status_line[0] = '\0';
        model->run_result = 1;
        return true;
    }
    qui_model_set_page(model, QUI_PAGE_MODS);
    return false;
}

int qui_save_job_run(void *, const char *) { return 0; }
const char *qui_save_job_last_error(void *) { return "The save operation failed."; }
void qui_progress_modal(const QuiTheme *, const char *, const char *, QuiWorkerJob *, bool) {}
