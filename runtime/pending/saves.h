// Battery-save and save-state entry points used by the runner.
#pragma once
#include <cstddef>

// Declares file calls that report failure as false; the save-state pair also puts a message in
// `err`, bounded by `err_size`. The host section is a pair of callbacks, one filling a buffer and
// one reading it.
bool cyc_battery_save_path(const char *rom_path, const char *ext, char *out, size_t out_size);
bool cyc_battery_load_file(const char *path, unsigned set);
bool cyc_battery_save_file(const char *path, int set);

struct VerIrazeHostHooks {
    size_t (*save)(void *buf, size_t size);
    bool (*load)(const void *data, size_t len, bool apply);
};
void cyc_state_set_host_section(size_t (*save)(void *buf, size_t size),
                                bool (*load)(const void *data, size_t len, bool apply));
bool cyc_state_save_file(const char *path, char *err, size_t err_size);
bool cyc_state_load_file(const char *path, char *err, size_t err_size);
