/*
 * Reads a whole regular file with no size limit of its own, putting the path before the reason on
 * failure.
 */
#include "platform/files.h"

#include <cstdio>

bool plat_read_file(const char *path, std::vector<uint8_t> &out, char *err, size_t err_size)
{
    char why[256];
    if (plat_read_regular_file(path, size_t(-1), out, why, sizeof why) == PLAT_READ_OK)
        return true;
    if (err && err_size)
        std::snprintf(err, err_size, "cannot read %s: %s", path && *path ? path : "(no path)", why);
    return false;
}
