// Mod system entry points used by the runtime.
#pragma once

struct QuarnModProvider;

int quarn_mods_open_catalog(const char *root, const char *game_id, const char *target_crc32);
const char *quarn_mods_last_error();
const QuarnModProvider *quarn_mods_provider();
int quarn_mods_prepare_play(const char *rom_path);
int quarn_mods_prepare_online(const char *rom_path);
void quarn_mods_start_plugins();
