// The host configuration file of the SNES and Wii hosts: read into the settings
// block before the launcher starts, and the settings the user changed written back
// after it closes. Other hosts (the NES host among them) keep no such file here.
#pragma once
#include "launcher/launcher.h"

#include <stddef.h>

bool qui_config_is_snes(const QuiLaunchConfig *config);
void qui_host_config_import(QuiGameSettings *settings, const QuiLaunchConfig *config);
void qui_host_config_export(const QuiGameSettings *live, const QuiGameSettings *snapshot,
                            const QuiLaunchConfig *config);

// The number of rows of the key table (every key either direction may touch).
size_t qui_host_config_row_count();

// Small text helpers: trim in place (returns the first non-blank character), whole
// text equal ignoring ASCII case, and a two-digit hexadecimal byte as 0..1.
char *qui_str_trim(char *text);
bool qui_str_iequal(const char *a, const char *b);
bool qui_hex_byte(const char *two, float *out);
