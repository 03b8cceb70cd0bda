// Stand-in: the job slot's cancel state, until the job slot is built: no job
// can be cancelled.
#include "launcher/pending/pending.h"

bool qui_job_can_cancel(const QuiModel *) { return false; }
bool qui_job_cancel_requested(const QuiModel *) { return false; }
