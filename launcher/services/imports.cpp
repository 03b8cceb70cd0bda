// Bringing user files into the game's own storage: a batch of DLC files and a mod
// feature's content resource (both run in the job slot), and a native save copied
// over the game's save with a backup.
#include "launcher/services/jobs.h"

#include "launcher/model/text_util.h"
#include "launcher/launcher.h"
#include "launcher/model/model.h"
#include "launcher/services/services.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Bytes of report text reserved per entry. A batch of 3 gets 3 * 1056 + 1 = 3169 bytes, the last
// one for the terminator. The worker appends one line per entry and bounds each write by the space
// left, so an overlong line is cut rather than written past the end.
constexpr size_t kReportPerEntry = 1056;

void dlc_refuse(QuiModel *m, const char *text)
{
    qui_copy_into(m->dlc_status, text);
    m->dlc_message_visible = true;
}

// The strict comparison leaves room for the terminator: with a limit of 96, 95 characters pass and
// 96 fail. A null pointer fails too, but an empty string passes.
bool fits(const char *text, size_t limit) { return text && strlen(text) < limit; }

} // namespace

void qui_model_import_dlc(QuiModel *m, const char *const *paths, int count)
{
    if (!m || !m->dlc_import_fn || m->job_running || !paths || count <= 0)
        return;
    if (m->system_source_required && !m->system_source_ready) {
        dlc_refuse(m, "Common key required in Settings");
        return;
    }
    const size_t n = static_cast<size_t>(count);
    // Both tests divide instead of multiplying, so they cannot overflow themselves. They must come
    // before the size computation and the calloc calls below.
    if (n > (SIZE_MAX - 1) / kReportPerEntry || n > SIZE_MAX / sizeof(QuiDlcEntry)) {
        dlc_refuse(m, "Too many DLC files selected");
        return;
    }
    const size_t report_size = n * kReportPerEntry + 1;
    // Zeroed memory matters here: an empty error marks an entry the worker should still try, and
    // the report must start as an empty string because lines are added at its strlen.
    QuiDlcEntry *entries = static_cast<QuiDlcEntry *>(calloc(n, sizeof(QuiDlcEntry)));
    char *report = static_cast<char *>(calloc(report_size, 1));
    if (!entries || !report) {
        free(entries);
        free(report);
        dlc_refuse(m, "Not enough memory to import the selection");
        return;
    }
    for (size_t i = 0; i < n; ++i) {
        const char *p = paths[i];
        // A bad path does not stop the batch. Its entry carries the error from the start, so the
        // worker skips the callback for it and counts it as failed, while the other files are
        // still imported.
        if (!p || !*p || strlen(p) >= sizeof entries[i].path)
            qui_copy_into(entries[i].error, "Invalid or overlong DLC path");
        else
            qui_copy_into(entries[i].path, p);
    }
    // Filling clears the whole slot, so the lists can only be put in afterwards. If the slot is
    // refused, they still belong to this function and are freed here.
    if (!qui_job_fill(m, QUI_JOB_DLC_IMPORT, "")) {
        free(entries);
        free(report);
        return;
    }
    qui_job_lock();
    qui_job_slot.entries = entries;
    qui_job_slot.entry_count = n;
    qui_job_slot.report = report;
    qui_job_slot.report_size = report_size;
    qui_job_unlock();
    // The previous report is dropped only once the new job holds the slot, so a refused selection
    // leaves it in place.
    free(m->dlc_report);
    m->dlc_report = nullptr;
    m->dlc_import_running = true;
    m->dlc_message_visible = false;
    m->job_running = true;
    m->job_spinner = 0;
    m->job_progress = -1;
    m->job_error[0] = '\0';
    qui_copy_into(m->job_title, "Importing DLC");
    qui_copy_into(m->job_status, "Importing DLC");
    if (qui_job_start(m))
        return;
    // The worker never ran: the lists are still ours.
    qui_job_lock();
    // qui_job_start has already released the owner and reset job_running. The pointers are cleared
    // before the memory goes, so the slot never refers to freed lists.
    qui_job_slot.entries = nullptr;
    qui_job_slot.report = nullptr;
    qui_job_unlock();
    free(entries);
    free(report);
    m->dlc_import_running = false;
    m->dlc_message_visible = true;
    qui_copy_text(m->dlc_status, 256, m->job_error);
}

void qui_model_import_mod_resource(QuiModel *m, const char *package_id, const char *feature_id,
                                   const char *resource_id, const char *source_path)
{
    if (!m || m->job_running || !m->mods || !m->mods->import_resource)
        return;
    // A patched ROM takes precedence over the selected image. The chosen path becomes the job's
    // input_path, which the worker hands to the import service next to the user's source file.
    const char *image = m->patched_rom_path[0] ? m->patched_rom_path : m->image_path;
    if (!image[0]) {
        qui_copy_into(m->preset_error, "Select your game image before importing content.");
        return;
    }
    // The lengths are checked before the slot is claimed, so a refusal needs no cleanup.
    if (!fits(package_id, 96) || !fits(feature_id, 96) || !fits(resource_id, 96) || !source_path ||
        !source_path[0] || !fits(source_path, 1024) || !fits(image, 1024)) {
        qui_copy_into(m->preset_error, "The selected resource path is too long or invalid.");
        return;
    }
    if (!qui_job_fill(m, QUI_JOB_CONTENT_IMPORT, image))
        return;
    qui_job_lock();
    qui_copy_into(qui_job_slot.source_path, source_path);
    qui_copy_into(qui_job_slot.package_name, package_id);
    qui_copy_into(qui_job_slot.feature_name, feature_id);
    qui_copy_into(qui_job_slot.resource_name, resource_id);
    // The UI loop starts the worker on its next frame.
    qui_job_slot.start_queued = 1;
    qui_job_unlock();
    // Set although no thread exists yet: it blocks other jobs in the meantime, and
    // qui_job_start_queued ignores a model whose job_running is false.
    m->job_running = true;
    m->job_progress = -1;
    m->job_spinner = 0;
    m->job_error[0] = '\0';
    qui_copy_into(m->job_title, "Importing game content");
    qui_copy_into(m->job_status, "Checking your files and preparing content...");
}

void qui_model_import_save_file(QuiModel *m, const char *source)
{
    if (!m)
        return;
    // When the host supplies a callback, its answer for the current image replaces the stored
    // save_path.
    const char *target = m->save_path_fn ? m->save_path_fn(m->save_path_user, m->image_path) : m->save_path;
    if (!target || !*target || !source || !*source)
        return;
    if (strcmp(source, target) == 0) {
        qui_copy_into(m->save_status, "That file is already the current save.");
        return;
    }
    const long size = long(qui_file_size(source));
    const size_t expected = static_cast<size_t>(m->save_import_size);
    // An expected size of 0 accepts any non-empty file; otherwise the size must match exactly, so
    // with 8192 expected a file of 8191 bytes is rejected. Testing size > 0 first keeps a negative
    // value from becoming a huge unsigned one.
    if (size > 0 && (expected == 0 || static_cast<size_t>(size) == expected)) {
        if (qui_import_file_atomic(source, target)) {
            snprintf(m->save_status, sizeof m->save_status, "Imported %ld native save bytes.", size);
            fprintf(stderr, "[launcher:save-import] imported source=\"%s\" target=\"%s\" bytes=%ld\n", source, target,
                    size);
        } else {
            qui_copy_into(m->save_status, "Could not import the save; the existing save was kept.");
            fprintf(stderr, "[launcher:save-import] failed source=\"%s\" target=\"%s\"\n", source, target);
        }
        return;
    }
    // Without an expected size, only a size of zero or less gets this far, which is why the other
    // message can speak of an empty or unreadable file.
    if (expected)
        snprintf(m->save_status, sizeof m->save_status,
                 "Save import rejected: %ld bytes; expected %zu native save bytes.", size, expected);
    else
        qui_copy_into(m->save_status, "Save import rejected: the file is empty or unreadable.");
    fprintf(stderr, "[launcher:save-import] rejected source=\"%s\" target=\"%s\" bytes=%ld expected=%zu\n", source,
            target, size, expected);
}
