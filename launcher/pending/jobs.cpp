// Stand-in: the background job slot. No job ever runs here.
#include "launcher/pending/pending.h"

void qui_job_poll(QuiModel *) {}
void qui_job_cancel(QuiModel *) {}
void qui_job_start_queued(QuiModel *) {}
void qui_model_start_prepare(QuiModel *) {}
bool qui_job_can_cancel(const QuiModel *) { return false; }
bool qui_job_cancel_requested(const QuiModel *) { return false; }
