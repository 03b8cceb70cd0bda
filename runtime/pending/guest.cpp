// Hook-site stand-in: the build declares no hook sites and registers no plugins.
// The guest CPU view reads the registers as they are.
#include "runtime/pending/guest.h"

#include "machine/machine.h"
#include "machine/native_internal.h"

#include <cstring>

void cyc_guest_cpu_state(CycGuestCpuState *out)
{
    std::memset(out, 0, sizeof *out);
    out->a = cyc_cpu.a;
    out->x = cyc_cpu.x;
    out->y = cyc_cpu.y;
    out->s = cyc_cpu.s;
    // N V 1 0 D I Z C: bit 5 reads as set, the B bit exists only on the stack.
    out->p = uint8_t(cyc_cpu.n << 7 | cyc_cpu.v << 6 | 0x20 | cyc_cpu.d << 3 | cyc_cpu.i << 2 |
                     cyc_cpu.z << 1 | cyc_cpu.c);
    out->pc = cyc_cpu.pc;
}

bool cyc_hooks_validate()
{
    return true;
}

void cyc_isolated_calls_end_frame() {}

// No site exists at any address, so the dispatcher never arms hook dispatch.
bool cyc_hooks_armed = false;
int cyc_hooks_returned_site = -1;

bool cyc_hooks_is_site(uint16_t)
{
    return false;
}

void cyc_hooks_dispatch(uint16_t) {}

void cyc_hooks_end_frame() {}
