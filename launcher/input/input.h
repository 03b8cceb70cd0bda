// The launcher's input bindings: gamepad discovery and pad slots, binding codes and
// their labels, the binding captures, the INI line editor with the host configuration
// bindings, the NES keybinds file and the binding registry.
#pragma once

#include <cstddef>
#include <cstdint>

struct QuiModel;
struct QuiTheme;
union SDL_Event;
struct _SDL_GameController;

// ---------------------------------------------------------------------------
// Pads

constexpr int QUI_PAD_SLOTS = 8;

struct QuiPadInfo
{
    int instance_id;
    char name[64];
    char guid[40];
    int gyro_valid;
    float gyro_rate;
    char stable_id[65];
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
