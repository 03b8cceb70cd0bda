// Stand-in: console-media services of the model not built yet. They answer as
// a host without BIOS preparation, disc set, importer lists or native saves.
#include "launcher/pending/pending.h"

#include <cstdio>

bool qui_job_can_cancel(const QuiModel *) { return false; }
bool qui_job_cancel_requested(const QuiModel *) { return false; }
bool qui_model_bios_needs_prepare(const QuiModel *) { return false; }
bool qui_model_can_prepare_bios(const QuiModel *) { return false; }
const char *qui_model_prepare_bios_title(const QuiModel *) { return "Prepare this BIOS"; }
const char *qui_model_prepare_bios_text(const QuiModel *) { return "This BIOS is not part of the build yet."; }
const char *qui_model_prepare_bios_label(const QuiModel *) { return "Prepare BIOS"; }
bool qui_model_has_openbios(const QuiModel *m) { return m && m->openbios_available; }
bool qui_model_rebuild_available(const QuiModel *) { return false; }
void qui_model_select_bios(QuiModel *, const char *) {}
bool qui_model_bios_missing(const QuiModel *) { return false; }
const char *qui_model_generate_block_reason(const QuiModel *) { return nullptr; }
void qui_model_generate_and_rebuild(QuiModel *) {}
int qui_model_disc_count(const QuiModel *) { return 0; }
int qui_model_discs_located(const QuiModel *) { return 0; }
int qui_model_current_disc(const QuiModel *) { return -1; }
const char *qui_model_disc_label(QuiModel *, int) { return ""; }
const char *qui_model_disc_path(const QuiModel *, int) { return ""; }
const char *qui_model_disc_default_name(const QuiModel *, int) { return ""; }
bool qui_model_disc_present(const QuiModel *, int) { return false; }
int qui_model_find_sibling_discs(QuiModel *) { return 0; }
void qui_model_set_disc_path(QuiModel *, int, const char *) {}
bool qui_model_disc_serial_ok(const QuiModel *) { return false; }
bool qui_model_disc_serial_mismatch(const QuiModel *) { return false; }
bool qui_model_disc_not_source_image(const QuiModel *) { return false; }
char *qui_model_disc_mismatch_text(const QuiModel *, char *buffer, size_t size, bool *other_disc)
{
    if (other_disc)
        *other_disc = false;
    if (buffer && size)
        buffer[0] = '\0';
    return buffer;
}
bool qui_model_take_new_disc_mismatch(QuiModel *) { return false; }
bool qui_model_importer_kind(const QuiModel *, int, QuiImportKind *) { return false; }
bool qui_model_importer_entry(const QuiModel *, int, QuiImportedEntry *) { return false; }
bool qui_model_open_import_folder(QuiModel *, const char *) { return false; }
bool qui_model_has_import_review(const QuiModel *) { return false; }
bool qui_model_review_choice(const QuiModel *, int, int, QuiReviewChoice *) { return false; }
bool qui_model_native_save_info(const QuiModel *, int, QuiNativeSaveInfo *) { return false; }
void qui_model_save_password(QuiModel *, const char *) {}
const char *qui_model_save_path(const QuiModel *) { return ""; }
void qui_model_clear_save(QuiModel *) {}
