// The background job slot: one long launcher job at a time in the whole process
// (preparing an image, compiling a BIOS, rebuilds, FMV optimisation, content and
// DLC imports), run by host callbacks on a worker thread and polled by the UI.
#pragma once
#include "launcher/launcher.h"
#include "launcher/model/model.h"

#include <stddef.h>

enum : int {
    QUI_JOB_PREPARE = 0,
    QUI_JOB_REBUILD = 1,
    QUI_JOB_PGO_OPTIMIZE = 3,
    QUI_JOB_FMV_TIMING = 4,
    QUI_JOB_BIOS = 5,
    QUI_JOB_CONTENT_IMPORT = 6,
    QUI_JOB_DLC_IMPORT = 7,
};

// The one job record. The inputs are written by a starter before the worker exists;
// progress, progress_text, updated, cancel, done and owner are shared with the worker
// under the slot's lock.
struct QuiJobSlot {
    QuiModel *owner;               // null while the slot is free
    char input_path[1024];
    char output_path[1024];        // written by the callback ("ok" for a BIOS)
    char message[640];             // error or result text of the callback
    char progress_text[256];
    char package_name[96];
    char feature_name[96];
    char resource_name[96];
    char source_path[1024];
    float progress;                // 0..1, -1 indeterminate
    int kind;
    int ok;
    int cancellable;
    int cancel;
    int start_queued;
    QuiDlcEntry *entries;
    size_t entry_count;
    size_t installed_count;
    char *report;                  // "%s: %s\n" per DLC entry
    size_t report_size;
    int done;
    int updated;
};

extern QuiJobSlot qui_job_slot;

// Slot protocol.
int qui_job_start(QuiModel *model);
void qui_job_worker(QuiJobSlot *slot);
int32_t qui_job_progress(void *slot, float fraction, const char *text);
int32_t qui_job_progress_cancellable(void *slot, float fraction, const char *text);
void qui_job_poll(QuiModel *model);
void qui_job_cancel(QuiModel *model);
bool qui_job_can_cancel(const QuiModel *model);
bool qui_job_cancel_requested(const QuiModel *model);
void qui_job_start_queued(QuiModel *model);

// Fills the slot for `model`: false when a job runs (in this model or the slot).
bool qui_job_fill(QuiModel *model, int kind, const char *input_path);
// The lock around the shared fields, for starters that add inputs of their own.
void qui_job_lock();
void qui_job_unlock();
// Fills the slot with a preparation of `path` and starts it, with the preparing texts.
void qui_job_start_prepare(QuiModel *model, const char *path);

// Starters and the BIOS fallback.
void qui_model_start_prepare(QuiModel *model);
int qui_model_start_rebuild(QuiModel *model);
void qui_model_restore_previous_bios(QuiModel *model);

// Imports that run in the slot (kinds 6 and 7) and the native save import.
void qui_model_import_dlc(QuiModel *model, const char *const *paths, int count);
void qui_model_import_mod_resource(QuiModel *model, const char *package_id, const char *feature_id,
                                   const char *resource_id, const char *source_path);
void qui_model_import_save_file(QuiModel *model, const char *source_path);
