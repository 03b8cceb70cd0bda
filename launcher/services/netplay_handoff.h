// The netplay launch hand-over: a match negotiated by another process of the family
// is passed to the game without showing the launcher window.
#pragma once
#include "launcher/launcher.h"

#include <stddef.h>

// False when QUARN_NETPLAY_LAUNCH is unset or empty (the visit goes on normally).
// Otherwise true, with *out_result 0 (play the match) or 1 (closed: the hand-over
// failed, reported on stderr and in the record's ".status" file).
bool qui_netplay_handoff(QuiGameSettings *settings, const QuiLaunchConfig *config, const char *initial_image,
                         char *out_path, size_t out_size, int *out_result);

// Writes "RECORD.status" with the outcome; best effort, nothing for an empty path.
void qui_netplay_write_status(const char *record_path, bool ok, const char *reason);
