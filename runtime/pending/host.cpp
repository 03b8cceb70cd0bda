// Window stand-in: this build has no game window yet, so a windowed run ends
// after start-up with a message and exit code 2.
#include "runtime/pending/host.h"

#include <cstdio>

int window_backend_run(const char *, int)
{
    std::fputs("this build has no game window yet; run headless (--headless, --frames N or an "
               "output option)\n",
               stderr);
    return 2;
}
