// Hook-site stand-in: the build declares no hook sites and registers no plugins.
#include "runtime/pending/guest.h"

#include <cstring>

void cyc_guest_cpu_state(CycGuestCpuState *out)
{
    std::memset(out, 0, sizeof *out);
}

bool cyc_hooks_validate()
{
    return true;
}

void cyc_isolated_calls_end_frame() {}
