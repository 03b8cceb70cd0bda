// The launcher's services: the colour theme and the asset root, loaded pictures,
// game-image selection and identity, the digests, and the launcher's own files with
// safe file replacement.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <cstdio>

#include "launcher/launcher.h"
#include "platform/checksum.h" // qui_sha256, qui_sha1, qui_sha1_hex: the one digest implementation

struct QuiModel;

// A loaded picture: GL texture name (0 none) and its size in pixels.
struct QuiTexture {
    uint32_t id;
    int32_t width;
    int32_t height;
};

struct QuiColor {
    float r, g, b, a;
};

// The colour theme every page drawer receives; colours named by the keys of the
// theme file's [colors] section, then the layout metrics.
struct QuiTheme {
    QuiColor background;
    QuiColor background2;
    QuiColor panel;
    QuiColor panel_hovered;
    QuiColor control;
    QuiColor control_hovered;
    QuiColor border;
    QuiColor accent;
    QuiColor accent_dim;
    QuiColor accent_text;
    QuiColor accent2;
    QuiColor text;
    QuiColor text_muted;
    QuiColor good;
    QuiColor warn;
    QuiColor focus_ring;
    QuiColor scanline_color;      // black at 0.18 alpha
    float spacing_tiny;           // 4
    float spacing_small;          // 8
    float spacing;                // 16
    float spacing_large;          // 24
    float corner_radius;          // 6
    float window_corner_radius;   // 14
    float row_height;             // 44
    float font_size;              // 18
    float button_height;          // 34: buttons in rows
    float font_size_small;        // 13
    float focus_ring_width;       // 2.5
    uint32_t backdrop_style;      // 0 gradient, 1 block field, 2 gem, 3 gradient with spiral
    union {                       // the per-family style switch: scan lines over the backdrop
        int32_t style_flag;
        int32_t scanlines;
    };
};
enum { QUI_THEME_COLOR_COUNT = 16 };

// ---------------------------------------------------------------------------------
// Operations
// ---------------------------------------------------------------------------------

// Game-image selection and identity
void qui_model_select_image_file(QuiModel *model, const char *path);
// Before a launch: a selected image that can no longer be opened (moved or
// deleted since it was chosen) is selected again, so its verdict says why.
// False when the image is selected but not there to read.
bool qui_model_recheck_image(QuiModel *model);
void qui_model_identify_image(QuiModel *model, const uint8_t *bytes, size_t size);
void qui_model_image_status_text(const QuiModel *model, char *out, size_t size);
size_t qui_model_image_details(const QuiModel *model, char *out, size_t size);
const char *qui_model_image_path(const QuiModel *model);
bool qui_model_image_verified(const QuiModel *model);
void qui_model_required_image_text(const QuiModel *model, char *out, size_t size);
bool qui_model_has_accepted_variant(const QuiModel *model);
bool qui_model_has_identity(const QuiModel *model);
int qui_model_game_image_count(const QuiModel *model);
bool qui_model_game_image_get(const QuiModel *model, int index, QuiGameImageEntry *out);
bool qui_model_game_images_ready(const QuiModel *model);
int qui_model_disc_index_for_path(const QuiModel *model, const char *path);
size_t qui_path_key(const char *path, char *out, size_t size);
void qui_model_identify_disc(QuiModel *model);
bool qui_path_is_sbi(const char *path);
uint64_t qui_stream_size(FILE *stream);
int qui_str_appendf(char *buffer, size_t size, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;

// Launcher files and safe file replacement
int qui_launcher_files_find_image(const QuiLaunchConfig *config, const char *initial_path, char *out, size_t size);
bool qui_launcher_files_read_pointer(const char *name, char *out, size_t size);
// Takes note of what the pointer files name as the visit begins: a save then leaves a
// file this visit did not change as it is on disk.
void qui_launcher_files_remember(QuiModel *model);
void qui_launcher_files_save(QuiModel *model);
void qui_launcher_files_save_rom_cfg(QuiModel *model);
void qui_launcher_files_write_pointer(const char *folder, const char *name, const char *content);
bool qui_exe_dir(char *out, size_t size);
bool qui_import_file_atomic(const char *source, const char *target);
bool qui_copy_file(const char *source, const char *target);
bool qui_copy_stream(FILE *input, FILE *output);
bool qui_make_parent_dirs(const char *path);
// Removes the file `path` (a link as a link) through the platform's checked walk; 0 when
// it is gone, -1 when it was not there or could not be removed (then with the reason
// told in one line on standard error).
int qui_remove_file(const char *path);
bool qui_read_whole_file(const char *path, uint8_t **data, size_t *size);

// Theme and asset root
QuiTheme qui_theme_family(const char *console_key);
QuiTheme qui_theme_resolve(const char *console_key);
void qui_theme_load_game_ini(const char *asset_folder);
int qui_theme_read_file(const char *path);
size_t qui_asset_root(const char *folder, char *out, size_t size);
bool qui_dir_exists(const char *path);


// The launcher window rests while nothing changes: a worker thread whose progress or
// result the window should show wakes it with this (safe from any thread).
void qui_platform_wake();

// A terminate signal (SIGTERM) while a launcher visit runs ends the visit without
// asking anything; the handler only notes it, the window's loop acts on it.
void qui_terminate_watch_begin();
void qui_terminate_watch_end();
bool qui_terminate_requested();
// The loop took the terminate; `mods_dropped`: mod changes no PLAY committed went with it.
void qui_terminate_taken(bool mods_dropped);
