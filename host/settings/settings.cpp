// The settings record: its one global instance, the defaults and the default
// place of config.ini beside the executable.
#include "host/host.h"

#include "platform/files.h"

#include <cctype>
#include <cstdio>
#include <cstring>

HostSettings host_settings;

void host_settings_defaults(HostSettings *s)
{
    std::memset(s, 0, sizeof *s);
    s->window_scale = 3;
    s->integer_scale = 1;
    s->vsync = 1;
    s->audio_enabled = 1;
    s->volume = 100;
    s->rewind_enabled = 1;
    s->rewind_depth = 100;
    s->rewind_interval = 4;
    s->zapper_mouse = 1;
    s->zapper_crosshair = 1;
    s->hd_pack_enabled = 1;
    s->fds_mode = -1;
    host_bindings_defaults(&s->bindings);
}

const char *host_default_config_path()
{
    static char path[1024];
    char exe[900];
    if (!plat_exe_path(exe, sizeof exe))
        std::snprintf(exe, sizeof exe, ".");
    // Either separator counts, so a path written the other platform's way still splits.
    char *slash = std::strrchr(exe, '/');
    char *backslash = std::strrchr(exe, '\\');
    char *cut = slash > backslash ? slash : backslash;
    if (cut)
        *cut = '\0';
    std::snprintf(path, sizeof path, "%s/config.ini", exe);
    return path;
}

char *host_trim(char *s)
{
    while (*s && std::isspace(static_cast<unsigned char>(*s)))
        s++;
    size_t len = std::strlen(s);
    while (len > 0 && std::isspace(static_cast<unsigned char>(s[len - 1])))
        s[--len] = '\0';
    return s;
}
