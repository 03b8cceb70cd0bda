// The mod system's plain entry points: what the runtime, the game host and the
// built-in features call. Texts are NUL-terminated bytes; paths are taken as they are
// (this system's file names are bytes). No function lets an exception out.
#pragma once

#include <stdint.h>

struct QuarnModProvider;

typedef void (*QuarnPluginStartFn)(void);

// Opens the catalog under `root` ("mods" when null) for the game id and the target
// ROM's CRC-32 text. 1 ready, 0 failed (quarn_mods_last_error tells why).
int quarn_mods_open_catalog(const char *root, const char *game_id, const char *target_crc32);
// Keys the open catalog to the stock identity of the image at `rom_path` (the CRC-32
// of what follows its 16-byte header), keeping the packages and the choices made:
// for a build whose own target does not fix the image. 1 keyed, 0 failed (the
// image cannot be read, or no catalog is open; quarn_mods_last_error tells why).
int quarn_mods_key_to_image(const char *rom_path);
// The CRC-32 text the catalog is keyed to ("" while none is open).
const char *quarn_mods_target_crc32(void);
// The last error text, valid until the next mod-system call.
const char *quarn_mods_last_error(void);
// What opening the catalog found and passed over (a damaged package, a damaged
// state.toml), one line each for the player; 0 lines before the catalog opened.
int quarn_mods_notice_count(void);
const char *quarn_mods_notice(int index);
// The launcher's table, or null while the catalog is not open.
const QuarnModProvider *quarn_mods_provider(void);

// Prepares and commits a session (local play saves state.toml; online does not).
// 1 when committed, or when no catalog is open.
int quarn_mods_prepare_play(const char *rom_path);
int quarn_mods_prepare_online(const char *rom_path);
// What refused the plan of the last failed preparation: its first problem named with
// its feature, and how many more, without the launcher's words around it (nothing is
// highlighted and there is no Play outside the launcher). "" when the last preparation
// succeeded or failed for another reason (the ROM, a file); valid as last_error is.
const char *quarn_mods_refused_problems(void);
// Runs the reset listeners, then the committed plugins in plan order.
void quarn_mods_start_plugins(void);

// Registers a built-in plugin under an id; 0 for a bad id or one taken by another function.
int quarn_mods_register_plugin(const char *plugin_id, QuarnPluginStartFn start);
// Adds a function run before every plugin start (once, however often it is added).
int quarn_mods_add_reset_listener(QuarnPluginStartFn fn);

// Feature queries of the package's version in use; 0 until the catalog is open.
int quarn_mods_feature_exists(const char *package_id, const char *feature_id);
int quarn_mods_feature_enabled(const char *package_id, const char *feature_id);
// 1 while the running session holds the feature fixed (changing it needs a restart).
int quarn_mods_feature_pinned(const char *package_id, const char *feature_id);
