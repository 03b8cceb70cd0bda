// The window and the launcher as a module of their own (vorthune_window.so beside
// the program): the program loads it only when a run asks for a window, so a
// headless run maps none of the window's libraries (SDL2, OpenGL, FreeType,
// HarfBuzz and everything they pull in). The program reaches the host through
// this table; the host reaches the program's symbols, which the program exports.
#pragma once

#include <cstdint>

#define CYC_WINDOW_MODULE_FILE "vorthune_window.so"
#define CYC_WINDOW_MODULE_ENTRY "cyc_window_module"

struct CycWindowModule {
    void (*parse_option)(const char *arg, const char *value);
    int (*startup)(const char **rom_path_inout, const char *fds_bios_option, int16_t *out_fds_mode,
                   const char **out_fds_bios);
    int (*return_to_launcher)(const char **rom_path_inout);
    bool (*show_error)(const char *title, const char *text);
    void (*set_rom_path)(const char *path);
    void (*set_present_capture)(const char *path, int every);
    int (*backend_run)(const char *title, int scale);
    void (*chat_start)();
    const bool *settings_unsaved;
    void (*set_save_refusal)(const char *image_path, const char *save_path, const char *reason);
    void (*mods_refusal_text)(const char *error, char *out, size_t size);
};

extern "C" const CycWindowModule *cyc_window_module(void);
