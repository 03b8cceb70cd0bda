// rom.cfg beside the settings file: the launcher remembers the game image it
// chose last on its first line.
#include "host/host.h"

#include "platform/files.h"

#include <cstdio>
#include <cstring>

bool host_read_rom_cfg(const char *config_path, char *out, size_t size)
{
    if (!out || size < 2)
        return false;
    out[0] = '\0';
    char path[1100];
    std::snprintf(path, sizeof path, "%s", config_path ? config_path : "config.ini");
    char *slash = std::strrchr(path, '/');
    char *backslash = std::strrchr(path, '\\');
    char *cut = slash > backslash ? slash : backslash;
    if (cut)
        std::snprintf(cut + 1, sizeof path - size_t(cut + 1 - path), "rom.cfg");
    else
        std::snprintf(path, sizeof path, "rom.cfg");

    // One remembered path: anything much longer is no rom.cfg of the launcher's.
    char why[256];
    PlatReadResult found;
    FILE *f = plat_open_regular_file(path, 65536, &found, why, sizeof why);
    if (!f) {
        if (found != PLAT_READ_MISSING)
            std::fprintf(stderr, "cannot read %s: %s\n", path, why);
        return false;
    }
    bool read = std::fgets(out, int(size > 0x7FFFFFFF ? 0x7FFFFFFF : size), f) != nullptr;
    // A first line longer than the buffer is no line at all: a cut path names another file.
    if (read && !std::strchr(out, '\n') && std::fgetc(f) != EOF) {
        std::fclose(f);
        out[0] = '\0';
        return false;
    }
    std::fclose(f);
    if (!read)
        out[0] = '\0';
    out[std::strcspn(out, "\r\n")] = '\0';
    return out[0] != '\0';
}
