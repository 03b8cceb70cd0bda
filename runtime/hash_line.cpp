// The CPU snapshot and the per-frame "--hash-out" line.
#include "machine/machine.h"
#include "runtime/runtime.h"

// Copies the CPU's registers and prints them with the trace, memory and hardware hashes as one
// line per frame, so two runs can be compared as text. N and C alone give P=81 here, but $A1 in
// cyc_guest_cpu_state, which sets bit 5.
void cyc_cpu_registers(CycCpuSnapshot *out)
{
    const CycCpuState &c = cyc_cpu;
    out->pc = c.pc;
    out->a = c.a;
    out->x = c.x;
    out->y = c.y;
    out->s = c.s;
    // N V 0 0 D I Z C: bits 5 and 4 exist only on the stack.
    out->p = uint8_t(c.n << 7 | c.v << 6 | c.d << 3 | c.i << 2 | c.z << 1 | c.c);
    out->nmi_pending = c.nmi_pending;
    out->irq_pending = c.irq_pending;
}

// A failed write is not reported here; the headless loop notices it when it commits the file.
void cyc_hash_line_write(FILE *f, long frame)
{
    CycCpuSnapshot s;
    cyc_cpu_registers(&s);
    uint64_t hw = cyc_machine_hash_state();
    uint64_t cycles = cyc_cpu_cycles();
    uint64_t mem = cyc_machine_hash_memory();
    std::fprintf(f,
                 "%ld trace=%016llX mem=%016llX PC=%04X A=%02X X=%02X Y=%02X S=%02X P=%02X int=%u%u "
                 "cycles=%llu hw=%016llX\n",
                 frame, (unsigned long long)cyc_trace.hash, (unsigned long long)mem, unsigned(s.pc),
                 unsigned(s.a), unsigned(s.x), unsigned(s.y), unsigned(s.s), unsigned(s.p),
                 unsigned(s.nmi_pending), unsigned(s.irq_pending), (unsigned long long)cycles,
                 (unsigned long long)hw);
}
