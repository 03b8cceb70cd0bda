// Replay recording stand-in: nothing is recorded.
#include "runtime/pending/replay.h"

void cyc_replay_update_gate() {}
