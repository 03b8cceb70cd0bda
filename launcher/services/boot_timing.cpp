// Boot timing marks: how long each step of a launcher visit takes, printed
// only when PSX_LAUNCHER_BOOT_TIMING or ZKL_BOOT_TIMING asks for it.
#include "launcher/services/window.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Prints step times to stderr. The first qui_boot_mark call decides from the environment whether
// marks are on and takes the starting time, so that mark reads about 0 ms; later ones show the
// time since the previous mark and since the first.
enum class Switch { undecided, off, on };

Switch g_switch = Switch::undecided;
Uint64 g_frequency = 0, g_first = 0, g_previous = 0;

void decide()
{
    const char *value = std::getenv("PSX_LAUNCHER_BOOT_TIMING");
    // An unset or empty first variable defers to the second, but a first value of 0 switches the
    // marks off.
    if (!value || !*value)
        value = std::getenv("ZKL_BOOT_TIMING");
    g_switch = Switch::off;
    if (!value || !*value || value[0] == '0')
        return;
    g_frequency = SDL_GetPerformanceFrequency();
    if (g_frequency == 0)
        return;
    g_first = g_previous = SDL_GetPerformanceCounter();
    g_switch = Switch::on;
}

} // namespace

void qui_boot_mark(const char *text)
{
    if (g_switch == Switch::undecided)
        decide();
    if (g_switch != Switch::on)
        return;
    Uint64 now = SDL_GetPerformanceCounter();
    double step = double(now - g_previous) * 1000.0 / double(g_frequency);
    double total = double(now - g_first) * 1000.0 / double(g_frequency);
    std::fprintf(stderr, "[boot-timing] +%7.1f ms  total %7.1f ms  %s\n", step, total,
                 (text && *text) ? text : "?");
    std::fflush(stderr);
    g_previous = now;
}
