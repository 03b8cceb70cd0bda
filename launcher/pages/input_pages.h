// The input settings pages beside the controller page: hotkeys, input options, the
// keyboard-profile controls, accessory panels (peripherals, paks, solar sensor) and the
// PlayStation binding tables with the mouse, motion and camera panels.
#pragma once

#include <cstddef>

struct QuiModel;
struct QuiTheme;
struct QuiPeripheralRequest;
struct QuiProfileList;

// Hotkeys, input options and keyboard-profile controls.
void qui_page_hotkeys(QuiModel *m, const QuiTheme *theme);
void qui_page_input(QuiModel *m, const QuiTheme *theme);
void qui_profile_row(QuiModel *m, const QuiTheme *theme, int player);
void qui_profile_load_file(QuiModel *m, int player);
void qui_profile_status(const QuiTheme *theme);
void qui_profile_message(int code, const char *action, const char *name);
void qui_profile_refresh(QuiModel *m, int player);
const char *qui_profile_find(QuiProfileList *list, const char *name);
// The result of a "Load keyboard profile" request: shown by qui_profile_status for 3 s.
void qui_profile_import_result(bool ok);

// Peripherals, accessory paks and the solar sensor.
struct QuiPakKind {
    int kind;
    const char *label;
    void (*panel)(QuiModel *m, const QuiTheme *theme, int slot);
};
extern const QuiPakKind qui_pak_kinds[3];

void qui_page_peripherals(QuiModel *m, const QuiTheme *theme);
void qui_peripheral_choose_image(QuiModel *m, int row, const QuiPeripheralRequest *request);
void qui_page_pak_panel(QuiModel *m, const QuiTheme *theme, int player, float width);
void qui_pak_kind_combo(QuiModel *m, int player, float width);
void qui_pak_header(int player, const char *kind_label);
const QuiPakKind *qui_pak_kind_entry(int kind);
void qui_page_solar_sensor(QuiModel *m, const QuiTheme *theme);

// The controller page's PlayStation binding tables and its mouse, motion and camera panels.
void qui_controller_psx_binds(QuiModel *m, const QuiTheme *theme, int player);
void qui_controller_mouse_panel(QuiModel *m, const QuiTheme *theme);
void qui_controller_motion_panel(QuiModel *m, const QuiTheme *theme);
void qui_controller_camera_panel(QuiModel *m, const QuiTheme *theme);
// The gyro meter's output for a reading (rad/s) at a sensitivity: -1536..1536.
float qui_gyro_output(float reading, float sensitivity);

// The Transfer Pak body and the result callbacks of the controller pages' file requests.
struct QuiPadListEntry {
    char guid[40];
    char name[64];
    int instance_id;
    unsigned char flag;
};
struct QuiPadList {
    int exclude_count;
    const QuiPadListEntry *exclude;
    int count;
    int capacity;
    QuiPadListEntry *entries;
};
void qui_tpak_panel(QuiModel *m, const QuiTheme *theme, int slot);
void qui_tpak_cartridge_picked(QuiModel *m, int slot, const char *path);
void qui_tpak_save_picked(QuiModel *m, int slot, const char *path);
void qui_tpak_locate_picked(QuiModel *m, int slot, int entry, const char *path);
void qui_keyboard_profile_picked(QuiModel *m, int player, const char *path);
void qui_storage_image_picked(QuiModel *m, int row, const QuiPeripheralRequest *bound, const char *path);
void qui_pad_list_add(QuiPadList *list, const char *guid, const char *name, int instance_id, unsigned char flag);

