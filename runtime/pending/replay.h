// Replay recording entry points used by the runtime.
#pragma once

void cyc_replay_update_gate();
