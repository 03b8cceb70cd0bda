// Stand-in: model operations not built yet. No host of this edition offers
// these services: they do nothing and answer false or 0.
#include "launcher/pending/pending.h"
#include "launcher/model/model.h"

void qui_model_prepare_pending_image(QuiModel *) {}
void qui_model_optimize_fmv(QuiModel *) {}
void qui_model_apply_fmv_timing(QuiModel *) {}
void qui_model_prepare_from_system_source(QuiModel *, const char *) {}
void qui_model_prepare_image(QuiModel *, const char *) {}
void qui_model_choose_start(QuiModel *, int) {}
