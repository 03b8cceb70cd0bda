// Stand-in: model operations of later Parts. No host of this edition offers
// these services: they do nothing and answer false or 0.
#include "launcher/pending/pending.h"

void qui_model_refresh_import_status(QuiModel *) {}
bool qui_model_has_importer(const QuiModel *) { return false; }
bool qui_model_importer_busy(const QuiModel *) { return false; }
void qui_model_prepare_pending_image(QuiModel *) {}
int qui_model_pak_slot_count(const QuiModel *) { return 0; }
void qui_model_save_import_preview_done(QuiModel *, int, bool) {}
void qui_model_optimize_fmv(QuiModel *) {}
void qui_model_apply_fmv_timing(QuiModel *) {}
void qui_model_prepare_from_system_source(QuiModel *, const char *) {}
void qui_model_prepare_image(QuiModel *, const char *) {}
bool qui_model_set_system_file(QuiModel *, const char *, const char *) { return false; }
void qui_model_save_import_set_source(QuiModel *, int, const char *) {}
bool qui_model_save_import_select_slot(QuiModel *, int, int) { return false; }
bool qui_model_save_import_confirm(QuiModel *, int) { return false; }
void qui_model_save_import_cancel(QuiModel *) {}
bool qui_model_save_import_open_review(QuiModel *) { return false; }
void qui_model_choose_start(QuiModel *, int) {}
void qui_model_select_disc(QuiModel *, int) {}
void qui_model_set_card_tab(QuiModel *, int) {}
bool qui_model_start_import(QuiModel *, const char *, const char *, const char *) { return false; }
bool qui_model_confirm_import_review(QuiModel *) { return false; }
void qui_model_cancel_import_review(QuiModel *) {}
