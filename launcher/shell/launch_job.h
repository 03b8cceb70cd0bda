// The launch job: bringing the mods plan into its final state when PLAY is
// accepted, and the background worker that runs long mod (or native-save)
// operations off the UI thread, with the modal that shows its progress.
#pragma once
#include "launcher/launcher.h"
#include "launcher/model/model.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

struct QuiTheme;
struct QuiWorkerJob;

typedef int (*QuiWorkerProgressFn)(QuiWorkerJob *worker, float fraction, const char *text);
typedef int (*QuiWorkFn)(void *user, const char *path);
typedef int (*QuiProgressWorkFn)(void *user, const char *path, QuiWorkerProgressFn progress, QuiWorkerJob *worker);

// idle -> requested (busy, start_pending) -> running -> done -> idle (collected, joined).
struct QuiWorkerJob
{
    std::thread thread;
    std::atomic<bool> done{false};   // written last by the worker thread (release)
    std::atomic<bool> cancel{false}; // the UI thread asks a progress-aware work to stop
    std::mutex lock;                 // guards progress and message
    float progress = -1;             // 0..1, or -1 indeterminate
    char message[1024] = "";
    bool busy = false;
    bool start_pending = false;
    bool ok = false;
    QuiWorkFn work = nullptr;
    QuiProgressWorkFn progress_work = nullptr; // when set it runs instead of work and cancellation is accepted
    const char *(*last_error)(void *user) = nullptr;
    void *user_data = nullptr;
    char path[1024] = "";
    char error[1024] = "";
};

struct QuiLaunchJob : QuiWorkerJob
{
    const QuarnModProvider *provider = nullptr;
    char prepared_path[1024] = "";
    uint64_t plan_token = 0;
    bool remembered = false;
    bool commit_after = false;
    bool prepare_failed = false;
    bool has_worker = false;
    int32_t (*commit_fn)(void *ctx, const char *path) = nullptr;
    QuarnModOpaqueFn begin_fn = nullptr;
    const char *(*error_fn)(void *ctx) = nullptr;
    void *context = nullptr;
    char worker_path[1024] = "";
    char error2[1024] = "";
};

struct QuiSaveJob : QuiWorkerJob
{
    const QuiNativeSaveOps *ops = nullptr;
    int32_t image_index = 0;
    int32_t slot = 0;
    bool import = false; // false: preview
};

bool qui_worker_job_request(QuiWorkerJob *worker, QuiWorkFn work, const char *(*last_error)(void *), void *user,
                            const char *path, QuiProgressWorkFn progress_work);
void qui_worker_job_spawn(QuiWorkerJob *worker);
void qui_worker_job_main(QuiWorkerJob *worker);
int qui_worker_job_progress(QuiWorkerJob *worker, float fraction, const char *text);
bool qui_launch_job_collect(QuiWorkerJob *worker);
void qui_worker_job_destroy(QuiWorkerJob *worker);

bool qui_launch_commit(QuiModel *model);
int qui_launch_job_begin(QuiLaunchJob *job, const QuarnModProvider *provider, bool game_running, const char *path);
int qui_launch_job_prepare(QuiLaunchJob *job, const QuarnModProvider *provider, const char *path, bool commit);
int qui_launch_job_start_worker(QuiLaunchJob *job, const QuarnModProvider *provider, const char *path, bool commit);
bool qui_launch_job_plan_token(QuiLaunchJob *job, const QuarnModProvider *provider, uint64_t *token);
bool qui_launch_job_remember(QuiLaunchJob *job, const QuarnModProvider *provider, const char *path, uint64_t token);
bool qui_launch_job_check_prepared(QuiLaunchJob *job, QuarnModOpaqueFn begin_fn, const char *(*error_fn)(void *),
                                   void *context, const char *path);
bool qui_launch_job_commit(QuiLaunchJob *job, int32_t (*commit_fn)(void *, const char *),
                           const char *(*error_fn)(void *), void *context, const char *path);
bool qui_launch_prepare_now(QuiModel *model);
void qui_mods_report_error(QuiModel *model);

int qui_save_job_run(void *job, const char *path);
const char *qui_save_job_last_error(void *job);
// The loop's start of the native-save check (model's request 1) or import (2): the
// request is taken; a worker that cannot start leaves its reason in save_message;
// one started while the window closes or the model closes (2) sets *quit_after_save.
void qui_save_job_start(QuiModel *model, QuiSaveJob *save, bool closing, bool *quit_after_save);

void qui_progress_modal(const QuiTheme *theme, const char *title, const char *subtitle, QuiWorkerJob *worker,
                        bool closing);
