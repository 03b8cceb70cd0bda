// launcher-window.ini: the launcher window's size in logical units, kept
// beside the host's configuration file between visits.
#include "launcher/services/window.h"

#include "launcher/model/model.h"
#include "platform/files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Builds the path of the size file, reads a width and height from it and writes them back. Reading
// and writing share one range check, so a size that was written is also accepted on the next read,
// and a value that fails it counts as absent.
bool size_in_range(long v) { return v >= 200 && v <= 16384; }

// The value after "key=" when it is a whole decimal number in range, else 0.
int parse_size(const char *value)
{
    // strtol sets errno only on overflow and never clears it, so an old ERANGE would reject a good
    // number.
    errno = 0;
    char *end = nullptr;
    long v = std::strtol(value, &end, 10);
    if (end == value || errno == ERANGE)
        return 0;
    while (*end == ' ' || *end == '\t' || *end == '\r' || *end == '\n')
        ++end;
    // "800" with a line end gives 800, while "800px" and "100" give 0.
    if (*end != '\0' || !size_in_range(v))
        return 0;
    return int(v);
}

} // namespace

bool qui_window_ini_path(const char *host_config_path, char *out, size_t size)
{
    if (!out || size == 0)
        return false;
    out[0] = '\0';
    if (!host_config_path || !*host_config_path)
        return false;
    const char *slash = std::strrchr(host_config_path, '/');
    const char *back = std::strrchr(host_config_path, '\\');
    // The later of the two separators ends the folder, so paths mixing both kinds work.
    const char *sep = (slash && back) ? (slash > back ? slash : back) : (slash ? slash : back);
    // The separator is kept: "cfg/host.ini" gives 4, and the result is "cfg/launcher-window.ini".
    const size_t folder = sep ? size_t(sep - host_config_path + 1) : 0;
    const char name[] = "launcher-window.ini";
    // sizeof counts the terminating zero, so the copy below also ends the string.
    if (folder + sizeof name > 1024 || folder + sizeof name > size)
        return false;
    std::memcpy(out, host_config_path, folder);
    std::memcpy(out + folder, name, sizeof name);
    return true;
}

void qui_window_ini_read(const char *path, int *width, int *height)
{
    if (!path || !*path)
        return;
    PlatReadResult found;
    char why[256];
    FILE *f = plat_open_regular_file(path, QUI_TEXT_FILE_MAX, &found, why, sizeof why);
    if (!f) {
        // A missing file is normal and stays silent; other failures are reported.
        if (found != PLAT_READ_MISSING)
            std::fprintf(stderr, "[launcher] cannot read %s: %s\n", path, why);
        return;
    }
    int w = 0, h = 0;
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
        // The last line for a key wins, even when its value is bad and resets the size to 0.
        if (std::strncmp(line, "logical_width=", 14) == 0)
            w = parse_size(line + 14);
        else if (std::strncmp(line, "logical_height=", 15) == 0)
            h = parse_size(line + 15);
    }
    std::fclose(f);
    if (w && h) {
        if (width)
            *width = w;
        if (height)
            *height = h;
    }
}

bool qui_window_ini_write(const char *path, int width, int height)
{
    if (!path || !*path || !size_in_range(width) || !size_in_range(height))
        return false;
    char text[160], err[512];
    const int n = std::snprintf(text, sizeof text,
                                "# Launcher dimensions in logical UI units.\nlogical_width=%d\nlogical_height=%d\n",
                                width, height);
    return plat_file_rewrite(path, QUI_TEXT_FILE_MAX, text, size_t(n), err, sizeof err);
}

