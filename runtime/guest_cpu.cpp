// The guest CPU as plugins and the diagnostics heartbeat see it: the registers
// with the status byte packed as the stack would hold it without the B bit.
#include "runtime/mod_hooks.h"

#include "machine/machine.h"

#include <cstring>

void cyc_guest_cpu_state(CycGuestCpuState *out)
{
    std::memset(out, 0, sizeof *out);
    out->a = cyc_cpu.a;
    out->x = cyc_cpu.x;
    out->y = cyc_cpu.y;
    out->s = cyc_cpu.s;
    out->p = uint8_t(cyc_cpu.n << 7 | cyc_cpu.v << 6 | 0x20 | cyc_cpu.d << 3 | cyc_cpu.i << 2 |
                     cyc_cpu.z << 1 | cyc_cpu.c);
    out->pc = cyc_cpu.pc;
}
