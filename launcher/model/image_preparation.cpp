// The entry to the game image: choosing the primary image (at once, or queued while
// the host prepares images), preparing it in the background, the other entries of
// the host's image list, the FMV jobs, the ROM patch choice and the MSU-1
// soundtrack choice.
#include "launcher/model/image_preparation.h"

#include "launcher/model/text_util.h"
#include "launcher/services/jobs.h"
#include "launcher/launcher.h"
#include "launcher/model/model.h"
#include "launcher/services/services.h"

#include <cstring>

namespace {

const char *or_default(const char *text, const char *fallback) { return text && *text ? text : fallback; }

// The queued image path waits in the system-source texts behind the error text.
char *queued_source_path(QuiModel *m) { return m->system_source_texts + 256; }
// The first 256 bytes of the shared buffer belong to the error text, so the queued path takes
// bytes 256 to 767.
constexpr size_t kQueuedPathSize = 512;

// The cancellable function counts only in prepare mode; either of the other two is enough in both
// modes.
bool prepare_possible(const QuiModel *m)
{
    return m->prepare_fn || m->prepare_progress_fn || (m->prepare_image_mode && m->prepare_cancellable_fn);
}

// The start of a preparation once the path is known to be usable: the steps shared by
// a chosen file and by the file that waited for the system source.
void start_image_job(QuiModel *m, const char *path)
{
    // Empties the queue first so that a path is not prepared a second time. The path argument must
    // therefore not point into the queue.
    queued_source_path(m)[0] = '\0';
    // Without prepare mode and a system source service, the chosen file is itself the selected
    // image, so it is selected and saved before the job starts. An unchanged path is not selected
    // again.
    if (!m->prepare_image_mode && !m->system_source_service) {
        if (strcmp(path, m->image_path) != 0)
            qui_model_set_image(m, path);
        qui_launcher_files_save(m);
    }
    qui_job_start_prepare(m, path);
}

// The FMV jobs: both run on the selected image and close their question first.
void start_fmv_job(QuiModel *m, int kind)
{
    const bool optimize = kind == QUI_JOB_PGO_OPTIMIZE;
    if (!m || m->job_running || !(optimize ? m->pgo_optimize_fn : m->fmv_timing_fn))
        return;
    // The question closes before the image is checked, so it does not stay open behind the error
    // message.
    if (optimize)
        m->fmv_optimize_prompt = false;
    else
        m->fmv_timing_prompt = false;
    if (!m->image_selected || !m->image_path[0]) {
        qui_copy_into(m->job_error, optimize ? "Select a disc image before optimizing FMV."
                                             : "Select a disc image before applying FMV timing.");
        return;
    }
    // When the job slot cannot be filled, job_running is still false and no running job is shown.
    if (!qui_job_fill(m, kind, m->image_path))
        return;
    // Set before the start, because the other entries of this model test job_running to keep a
    // second job out.
    m->job_running = true;
    m->job_spinner = 0;
    m->job_progress = -1;
    m->job_error[0] = '\0';
    if (optimize) {
        qui_copy_into(m->job_title, "Optimize FMV Playback");
        qui_copy_into(m->job_status, or_default(m->fmv_optimize_text,
                                                "Optimizing FMV (instrument \xE2\x86\x92 train \xE2\x86\x92 rebuild)\xE2\x80\xA6"));
    } else {
        qui_copy_into(m->job_title, "Apply FMV Timing Opt");
        qui_copy_into(m->job_status, or_default(m->fmv_timing_text, "Regenerating sources and rebuilding\xE2\x80\xA6"));
    }
    qui_job_start(m);
}

} // namespace

// Selects the image at once, or in prepare mode only queues it for
// qui_model_prepare_pending_image. An empty path is not queued: it drops the queued image and goes
// straight to the selection.
void qui_model_set_image(QuiModel *m, const char *path)
{
    if (!m)
        return;
    // The host identifies the initial image itself: only that path may be chosen again.
    if (m->identify_pending && (!path || strcmp(path, m->image_path) != 0))
        return;
    if (m->prepare_image_mode && path && *path) {
        // A choice made while a job runs is dropped, not kept for later.
        if (m->job_running)
            return;
        if (strlen(path) >= 1024) {
            qui_copy_into(m->job_error, "The game image path is too long.");
            return;
        }
        qui_copy_into(m->pending_image_path, path);
        m->image_pending = true;
        m->job_error[0] = '\0';
        m->job_status[0] = '\0';
        return;
    }
    if (m->prepare_image_mode && m->job_running)
        return;
    // Without this, an image queued earlier would still be prepared on a later frame and override
    // this choice.
    m->image_pending = false;
    qui_model_select_image_file(m, path);
}

// The primary entry takes the same way as the main image, with its queue and checks. The other
// entries go to the host, which may refuse them with its own message.
void qui_model_set_game_image(QuiModel *m, int index, const char *path)
{
    if (!m || !path)
        return;
    QuiGameImageEntry e;
    if (!qui_model_game_image_get(m, index, &e))
        return;
    if (e.primary) {
        qui_model_set_image(m, path);
        return;
    }
    m->job_error[0] = '\0';
    if (!m->game_images->set_path(m->game_images->user, index, path)) {
        const char *err = m->game_images->last_error ? m->game_images->last_error(m->game_images->user) : nullptr;
        qui_copy_into(m->job_error, (err && *err) ? err : "The game image was not accepted.");
    }
}

void qui_model_set_rom_patch(QuiModel *m, const char *path)
{
    if (!m || !m->has_rom_patch)
        return;
    qui_copy_into(m->settings.rom_patch_path, path);
    m->settings.rom_patch_enabled = m->settings.rom_patch_path[0] ? 1 : 0;
    // The patched ROM and its digest were made with the previous patch, so they are dropped with
    // the old status.
    m->patched_rom_path[0] = '\0';
    m->patched_rom_sha1[0] = '\0';
    m->rom_patch_status[0] = '\0';
}

// Switching in either direction drops the patched ROM, so it is not reused. Without a patch file
// the setting stays off and a status text asks for one.
void qui_model_toggle_rom_patch(QuiModel *m)
{
    if (!m || !m->has_rom_patch)
        return;
    if (m->settings.rom_patch_path[0]) {
        m->patched_rom_path[0] = '\0';
        m->patched_rom_sha1[0] = '\0';
        m->settings.rom_patch_enabled = m->settings.rom_patch_enabled ? 0 : 1;
    } else {
        m->settings.rom_patch_enabled = 0;
        qui_copy_into(m->rom_patch_status, "Select a patch file first.");
    }
}

// Also clears the saved source and digests, which qui_model_set_rom_patch leaves alone, and works
// even when the host offers no ROM patch.
void qui_model_clear_rom_patch(QuiModel *m)
{
    if (!m)
        return;
    m->settings.rom_patch_enabled = 0;
    m->settings.rom_patch_path[0] = '\0';
    m->settings.rom_patch_source[0] = '\0';
    m->settings.rom_patch_sha1[0] = '\0';
    m->settings.rom_patch_crc[0] = '\0';
    m->patched_rom_path[0] = '\0';
    m->patched_rom_sha1[0] = '\0';
    m->rom_patch_status[0] = '\0';
}

void qui_model_set_msu1_path(QuiModel *m, const char *path)
{
    if (m)
        qui_copy_into(m->settings.msu1_path, path);
}

// Returns 1 when the choice was stored. An empty name is a valid choice that clears the setting; a
// name that is not in the host's list returns 0 and keeps the old one.
int qui_model_set_msu1_soundtrack(QuiModel *m, const char *name)
{
    if (!m || !m->has_msu1 || !name || m->msu1_soundtrack_count <= 0)
        return 0;
    if (!*name) {
        m->settings.msu1_soundtrack[0] = '\0';
        return 1;
    }
    // A name that does not fit would be stored cut and would no longer match its entry.
    if (strlen(name) >= sizeof m->settings.msu1_soundtrack)
        return 0;
    for (int i = 0; i < m->msu1_soundtrack_count; ++i) {
        const char *entry = m->msu1_soundtracks[i].name;
        if (entry && strcmp(entry, name) == 0) {
            qui_copy_into(m->settings.msu1_soundtrack, name);
            return 1;
        }
    }
    return 0;
}

bool qui_model_soundtrack_get(const QuiModel *m, int index, QuiSoundtrack *out)
{
    if (!out)
        return false;
    // Cleared before the source is checked, so a caller that ignores the result still reads empty
    // texts when there is no soundtrack source.
    memset(out, 0, sizeof *out);
    if (!m || !m->soundtrack_source || !m->soundtrack_source->get)
        return false;
    bool ok = m->soundtrack_source->get(m->soundtrack_source->user, index, out);
    // The host fills the record, so both texts are terminated here before they are used as
    // strings.
    out->name[sizeof out->name - 1] = '\0';
    out->label[sizeof out->label - 1] = '\0';
    return ok;
}

// Works only while the offer is open, so a stray call cannot mark the patch as done.
void qui_model_msu1_patch_skip(QuiModel *m)
{
    if (!m || !m->msu1_patch_offer)
        return;
    m->msu1_patch_offer = false;
    m->msu1_patch_done = true;
}

// Opens the question only when the job could start now; start_fmv_job tests the same again when
// the user agrees.
void qui_model_ask_fmv_optimize(QuiModel *m)
{
    if (m && !m->job_running && m->pgo_optimize_fn)
        m->fmv_optimize_prompt = true;
}

void qui_model_dismiss_fmv_optimize(QuiModel *m)
{
    if (m)
        m->fmv_optimize_prompt = false;
}

void qui_model_dismiss_fmv_timing(QuiModel *m)
{
    if (m)
        m->fmv_timing_prompt = false;
}

void qui_model_prepare_image(QuiModel *m, const char *path)
{
    if (!m || m->job_running || !path || !*path || !prepare_possible(m))
        return;
    if (strlen(path) >= 1024) {
        qui_copy_into(m->job_error, "The system source path is too long.");
        return;
    }
    // The path waits in the queue and the call ends without an error.
    // qui_model_prepare_from_system_source picks it up once a source is set.
    if (m->system_source_required && !m->system_source_ready) {
        // Prepared once the system source is set.
        qui_copy_text(queued_source_path(m), kQueuedPathSize, path);
        return;
    }
    start_image_job(m, path);
}

void qui_model_prepare_pending_image(QuiModel *m)
{
    if (!m || !m->image_pending || m->job_running)
        return;
    // Cleared before the attempt, so an image that qui_model_prepare_image turns down is not tried
    // again on every frame.
    m->image_pending = false;
    char path[sizeof m->pending_image_path];
    qui_copy_into(path, m->pending_image_path);
    qui_model_prepare_image(m, path);
}

// True means that the source was taken, not that a preparation started: nothing may be waiting, or
// the host may have no way to prepare.
bool qui_model_prepare_from_system_source(QuiModel *m, const char *path)
{
    if (!m || m->job_running || !m->system_source_path_buf || !m->system_source_path_size)
        return false;
    if (!path)
        path = "";
    m->system_source_texts[0] = '\0';
    if (!m->system_source_fn) {
        // Without a validator the path goes into the host's buffer as it is, and it must fit with
        // its terminator. A buffer of 512 bytes takes at most 511 characters.
        if (strlen(path) >= m->system_source_path_size)
            return false;
        memcpy(m->system_source_path_buf, path, strlen(path) + 1);
    } else {
        // The host's validator takes the source into its buffer or says why not.
        const int32_t ok = m->system_source_fn(path, m->system_source_texts, 256);
        // Byte 255 is the last one before the queued path, so a missing terminator would let the
        // error text run on into that path.
        m->system_source_texts[255] = '\0';
        if (!ok)
            return false;
    }
    // Readiness is read from the host's buffer and not from the argument. An empty source is
    // accepted, but it leaves the state at not ready and the image waiting.
    m->system_source_ready = m->system_source_path_buf[0] != '\0';
    if (!m->system_source_ready || !queued_source_path(m)[0])
        return true;
    // A local copy is needed because start_image_job empties the queue before it uses the path.
    char queued[kQueuedPathSize];
    qui_copy_into(queued, queued_source_path(m));
    if (prepare_possible(m))
        start_image_job(m, queued);
    return true;
}

void qui_model_optimize_fmv(QuiModel *m) { start_fmv_job(m, QUI_JOB_PGO_OPTIMIZE); }

void qui_model_apply_fmv_timing(QuiModel *m) { start_fmv_job(m, QUI_JOB_FMV_TIMING); }

void qui_model_choose_start(QuiModel *, int) {}
