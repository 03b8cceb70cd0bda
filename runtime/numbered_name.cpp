// Names of numbered outputs: "shot.png" at frame 60 is "shot_00060.png".
#include "runtime/runtime.h"

#include <cstring>

bool cyc_numbered_name(char *out, size_t out_size, const char *path, long frame)
{
    const char *slash = std::strrchr(path, '/');
    const char *backslash = std::strrchr(path, '\\');
    const char *name = path;
    if (slash && slash + 1 > name)
        name = slash + 1;
    if (backslash && backslash + 1 > name)
        name = backslash + 1;
    const char *dot = std::strrchr(name, '.');
    size_t base_len = dot ? size_t(dot - path) : std::strlen(path);
    const char *ext = dot ? dot : ".png";
    size_t cap = out_size < 1024 ? out_size : 1024;  // names are at most 1023 characters
    int n = std::snprintf(out, cap, "%.*s_%05ld%s", int(base_len), path, frame, ext);
    // A name that does not fit is refused, never cut short.
    return n >= 0 && size_t(n) < cap;
}
