// Game window host entry points used by the runner.
#pragma once
#include <cstdint>

void host_parse_option(const char *arg, const char *value);
int host_startup(const char **rom_path, const char *fds_bios, uint16_t *out_mode,
                 const char **out_bios);
bool host_show_error(const char *title, const char *text);
void host_set_present_capture(const char *path, int every);
void host_set_rom_path(const char *path);
int window_backend_run(const char *title, int scale);
