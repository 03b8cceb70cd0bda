// Window host stand-in: this build has no game window, so a windowed run ends
// at start-up with a message and exit code 2.
#include "runtime/pending/host.h"

#include <cstdio>

void host_parse_option(const char *, const char *) {}

int host_startup(const char **, const char *, uint16_t *, const char **)
{
    std::fputs("this build has no game window yet; run headless (--headless, --frames N or an "
               "output option)\n",
               stderr);
    return 2;
}

bool host_show_error(const char *, const char *)
{
    return false;
}

void host_set_present_capture(const char *, int) {}

void host_set_rom_path(const char *) {}

int window_backend_run(const char *, int)
{
    return 2;
}
