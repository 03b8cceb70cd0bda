// Start-up helpers shared with the tests.
#pragma once
#include "host/host.h"

// `name` in the folder of the default settings path ("keybinds.ini", "mods");
// the name alone when that path has no folder. False when it does not fit.
bool host_beside_default_config(const char *name, char *out, size_t size);

// The launcher is skipped by VURUDOVE_NO_LAUNCHER (set, and neither empty nor
// beginning with "0") or by SkipLauncher.
bool host_launcher_skipped(const HostSettings *s);
