// The launcher's input bindings: gamepad discovery and pad slots, binding codes and
// their labels, the binding captures, the INI line editor with the host configuration
// bindings, the NES keybinds file, the binding registry with its profile front ends,
// the binding edits and gamepad assignment per console. The other consoles' files, the
// gamepad binding store and keyboard profiles are in binding_files.h.
#pragma once

#include "launcher/model/model.h"
#include "platform/files.h"

#include <cstddef>
#include <cstdint>

union SDL_Event;
struct _SDL_GameController;

// ---------------------------------------------------------------------------
// Pads

constexpr int QUI_PAD_SLOTS = 8;

// One connected gamepad as the latest pad refresh saw it.
struct QuiPadInfo {
    int instance_id;       // SDL joystick instance id
    char name[64];
    char guid[40];         // SDL GUID text
    int gyro_valid;
    float gyro_rate;
    char stable_id[65];    // 64 lower-case hex digits, or empty
};

struct QuiPadSlot
{
    int instance_id;
    _SDL_GameController *controller; // null: the slot is free
    int gyro_enabled;
    char stable_id[65];
};

extern QuiPadSlot qui_pad_slots[QUI_PAD_SLOTS];

int qui_pad_refresh(QuiPadInfo *pads, int capacity, int gyro_wanted);
QuiPadSlot *qui_pad_slot_find(int instance_id);
int qui_pad_all_released(int instance_id);
unsigned qui_pad_buttons(int instance_id);
void qui_pad_stable_id(char out[65], const char *guid, const char *path, const char *serial);
void qui_pad_close_all();

// The records of the latest refresh, as the frame loop received them: the source
// chooser and the capture read the same list the loop holds.
const QuiPadInfo *qui_pad_list(int *count);

// ---------------------------------------------------------------------------
// Binding codes and labels

int qui_is_wii(const char *console_id);
int qui_is_gamecube(const char *console_id);
int qui_is_saturn(const char *console_id);
const char *qui_pad_button_name(int button);
void qui_pad_binding_label(int code, char *out, size_t size);
void qui_binds_key_name(int code, char *out, size_t size);
void qui_binds_pad_input_label(int kind, int number, int direction, char *out, size_t size);
void qui_binds_snes_button_label(const char *name, char *out, size_t size);

int qui_pad_current_player(QuiModel *m);
bool qui_binds_capture_event(QuiModel *m, const SDL_Event *event);

// The mod-option binding widget's capture record, shared with that widget.
struct QuiOptionCapture
{
    int widget_id; // 0: not armed
    int slot;      // value slot 0..2
    int frame;     // frame the widget last drew
    bool wheel_allowed;
    char result[32];
};

extern QuiOptionCapture qui_option_capture;
bool qui_option_binding_capture(const SDL_Event *event);

// ---------------------------------------------------------------------------
// INI line editor and host configuration bindings

void qui_ini_set(const char *path, const char *section, const char *key, const char *value);
char *qui_file_read_all(const char *path, size_t *out_count);
// The same through the one bounded read (QUI_TEXT_FILE_MAX), telling a missing file
// (PLAT_READ_MISSING) from one that is there but was refused (`why` says why).
char *qui_file_read_text(const char *path, size_t *out_count, PlatReadResult *result, char *why, size_t why_size);
char *qui_text_trim(char *text);

const char *qui_binds_host_config_path();
const char *qui_binds_keybinds_path();
const char *qui_binds_shortcut_name(int index);
void qui_binds_read_keymap(QuiModel *m);
void qui_binds_set_shortcut_key(QuiModel *m, int shortcut, int keycode, int modifiers);
void qui_binds_set_assist_key(QuiModel *m, int index, int scancode);

constexpr int QUI_SNES_MAP_BUTTONS = 12;
const char *qui_binds_snes_map_key(int player);
void qui_binds_snes_read_map(int player, char names[QUI_SNES_MAP_BUTTONS][48]);
void qui_binds_snes_player_names(int player, char names[QUI_SNES_MAP_BUTTONS][48]);
void qui_binds_snes_write_map(int player, char names[QUI_SNES_MAP_BUTTONS][48]);
void qui_binds_snes_reset_map(int player);
int qui_binds_snes_set_button(QuiModel *m, int player, int display_index, int kind, int number, int direction);
int qui_binds_snes_device_value(const char *guid, const char *key, char *out, size_t size);
void qui_binds_snes_apply_device(QuiModel *m, int player);
void qui_binds_snes_forget_device(QuiModel *m, int player);
void qui_binds_snes_rename_device(QuiModel *m, int player, const char *name);
void qui_binds_snes_save_device(QuiModel *m, int player);

// ---------------------------------------------------------------------------
// NES keybinds file

struct QuiNesKeybinds
{
    int keys[4][8];
    int camera_keys[12];
    int camera_seen[12];
    bool loaded;
    bool mouse_zapper;
    bool crosshair;
};

extern QuiNesKeybinds qui_nes_keybinds;

const char *qui_binds_nes_button_name(int button);
const char *qui_binds_nes_camera_name(int index);
int qui_binds_nes_default_key(int player, int button);
int qui_binds_nes_parse_key(const char *value);
bool qui_binds_nes_write_defaults(const char *path);
void qui_binds_nes_load(const char *path);
int qui_binds_nes_key(const char *path, int player, int button);
void qui_binds_nes_set_key(const char *path, int player, int button, int scancode);
void qui_binds_nes_reset_player(const char *path, int player);
int qui_binds_nes_camera_key(const char *path, int index);
void qui_binds_nes_set_camera_key(const char *path, int index, int scancode);
void qui_binds_nes_reset_camera(const char *path);
void qui_binds_nes_zapper(const char *path, int *mouse, int *crosshair);
void qui_binds_nes_set_zapper(const char *path, int mouse, int crosshair);

// ---------------------------------------------------------------------------
// Binding registry and labels

struct QuiBindDescriptor
{
    const char *console_id;
    const char *profile_dir_env;
    const char *profile_subdir;
    const int *button_map;
    int players;
    int buttons;
    int keys_per_button;
    const char *const *button_names;
    int (*get_key)(const QuiBindDescriptor *d, const char *file, int player, int button, int slot);
    int (*default_key)(const QuiBindDescriptor *d, int player, int button, int slot);
    void (*set_player_keys)(const QuiBindDescriptor *d, const char *file, int player, const int *codes);
    void (*reset_player)(const QuiBindDescriptor *d, const char *file, int player);
    int (*write_profile)(const QuiBindDescriptor *d, const char *file, int player, const char *path);
    int (*load_profile)(const QuiBindDescriptor *d, const char *file, int player, const char *path);
    int (*profile_matches)(const QuiBindDescriptor *d, const char *file, int player, const char *path);
    int (*is_default)(const QuiBindDescriptor *d, const char *file, int player);
};

// Profile key names made from a console's button labels, kept per descriptor.
struct QuiBindNameCache
{
    const QuiConsoleDescriptor *console;
    bool filled;
    char names[32][24];
    const char *pointers[32];
};

const char *const *qui_binds_button_names(QuiBindNameCache *cache, const QuiConsoleDescriptor *console);
int qui_binds_import_profile(QuiModel *m, int player, const char *path);
const QuiBindDescriptor *qui_binds_lookup(const QuiModel *m, const char **file);
void qui_binds_load(QuiModel *m, const char *host_config_path, const char *keybinds_path);
int qui_binds_player_valid(const QuiModel *m, int player);
uint32_t qui_binds_keys_hash(const QuiModel *m, int player);
int qui_console_is_playstation(const QuiModel *m);
int qui_console_is_gb(const QuiModel *m);
int qui_binds_uses_host_settings(const QuiModel *m);
int qui_text_equal_nocase(const char *text, size_t length, const char *other);

void qui_binds_player_labels(QuiModel *m, int player);
void qui_binds_refresh(QuiModel *m);
void qui_binds_nes_hotkey_labels(QuiModel *m);
void qui_binds_nes_set_hotkey(QuiModel *m, int index, int code);
void qui_binds_nes_reset_hotkeys(QuiModel *m);

// Binding edits of the consoles that keep their own files.
void qui_binds_set_key(QuiModel *m, int player, int button, int code);
void qui_binds_set_key_slot(QuiModel *m, int player, int button, int slot, int code);
void qui_binds_n64_set_entry(QuiModel *m, int player, int input, int slot, int kind, int value);
void qui_binds_set_pad_binding(QuiModel *m, int player, int input, int kind, int number, int direction);
void qui_binds_set_pad_binding_set(QuiModel *m, int player, int input, int set, int kind, int number, int direction);
void qui_binds_reset_player(QuiModel *m, int player);
void qui_binds_psx_refresh_pads(QuiModel *m, const QuiPadInfo *pads, int count);
void qui_binds_snes_refresh_pads(QuiModel *m, const QuiPadInfo *pads, int count);
void qui_binds_psx_save_pads(QuiModel *m, const QuiPadInfo *pads, int count);

// Keyboard-profile front ends (1-based players; result codes of the profile operations).
const char *qui_binds_profile_folder(const QuiModel *m);
int qui_binds_profile_list(const QuiModel *m, char (*names)[33], int capacity);
int qui_binds_profile_current(const QuiModel *m, int player, char *out, size_t size);
int qui_binds_profile_apply(QuiModel *m, int player, const char *name);
int qui_binds_profile_save(QuiModel *m, int player, const char *name, int overwrite);
int qui_binds_profile_rename(QuiModel *m, const char *old_name, const char *new_name);
int qui_binds_profile_delete(QuiModel *m, const char *name);
// The keybinds path as the host gave it (empty when none).
const char *qui_binds_remembered_keybinds();

// Gamepad assignment and device records (players 0..7 where the console list says
// "player 0..7", 1..8 for the save/rename/forget operations).
void qui_binds_default_device_name(const char *guid, char *out, size_t size);
void qui_binds_psx_fill_device_names(QuiModel *m);
void qui_binds_psx_sync_device(QuiModel *m, int player);
void qui_binds_psx_save_device(QuiModel *m, int player);
void qui_binds_n64_save_device(QuiModel *m, int player);
void qui_binds_psx_rename_device(QuiModel *m, int player, const char *name);
void qui_binds_n64_rename_device(QuiModel *m, int player, const char *name);
void qui_binds_psx_forget_device(QuiModel *m, int player);
void qui_binds_n64_forget_device(QuiModel *m, int player);
int qui_binds_psx_store_device_count();
int qui_binds_psx_store_device(int index, char *guid, size_t guid_size, char *name, size_t name_size);
int qui_binds_psx_store_knows(const char *guid);
int qui_binds_guid_claimed(const QuiModel *m, int player, const char *guid);

// ---------------------------------------------------------------------------
// Capture state (model operations)

int qui_model_player_button_count(const QuiModel *m, int player);
const char *qui_model_button_name(const QuiModel *m, int index);
const char *qui_hotkey_action_name(int index);
int qui_model_shortcut_pad_code(const QuiModel *m, int shortcut, int button);
int qui_model_capture_key(QuiModel *m, int button);
int qui_model_capture_pad(QuiModel *m, int button);
void qui_model_capture_key_slot(QuiModel *m, int button, int slot);
void qui_model_capture_shortcut(QuiModel *m, int shortcut, bool gamepad);
void qui_model_capture_camera_key(QuiModel *m, int action);
void qui_model_capture_hotkey(QuiModel *m, int action);
void qui_model_capture_map_all(QuiModel *m);
void qui_model_capture_map_all_next(QuiModel *m);
void qui_model_capture_cancel(QuiModel *m);
void qui_model_capture_camera_end(QuiModel *m);
void qui_model_capture_hotkey_end(QuiModel *m);
void qui_model_capture_store_key(QuiModel *m, int code);
void qui_model_capture_store_pad(QuiModel *m, int code);

#include "launcher/input/binding_files.h"
