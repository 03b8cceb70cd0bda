// Stand-in for battery-save files and save-state files, which are not part of
// this build yet: a run that names such a file is refused, nothing is written.
#include "runtime/pending/saves.h"

#include <cstdio>

bool cyc_battery_save_path(const char *, const char *, char *out, size_t out_size)
{
    if (out_size > 0)
        out[0] = 0;
    return false;
}

bool cyc_battery_load_file(const char *path, unsigned)
{
    if (!path)
        return true;
    std::fprintf(stderr, "battery save files are not available in this build: %s\n", path);
    return false;
}

bool cyc_battery_save_file(const char *path, int)
{
    if (!path)
        return true;
    std::fprintf(stderr, "battery save files are not available in this build: %s\n", path);
    return false;
}

static VerIrazeHostHooks g_host_hooks;

void cyc_state_set_host_section(size_t (*save)(void *, size_t),
                                bool (*load)(const void *, size_t, bool))
{
    g_host_hooks.save = save;
    g_host_hooks.load = load;
}

bool cyc_state_save_file(const char *, char *err, size_t err_size)
{
    if (err_size > 0)
        std::snprintf(err, err_size, "save states are not available in this build");
    return false;
}

bool cyc_state_load_file(const char *, char *err, size_t err_size)
{
    if (err_size > 0)
        std::snprintf(err, err_size, "save states are not available in this build");
    return false;
}
