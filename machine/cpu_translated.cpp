// The bus cycles of translated code that the interpreter does not use: the
// opcode fetch and the reads of program bytes whose value the translation
// compiled in.
#include "machine/cart.h"
#include "machine/core.h"
#include "machine/machine.h"

// Native spans would count these cycles without the clock; translated code
// runs without spans until they exist, so every cycle takes the full clock.

bool cyc_cpu_fetch_opcode(uint16_t pc, uint8_t opcode)
{
    cyc_cpu_cycle_start(pc, CYC_CODE_FETCH_ROM);
    if (cyc_trace_switch)
        cyc_cpu_trace_insn(pc);
    cyc_prg_read_cycle(pc, opcode);
    cyc_cpu_cycle_end(false);
    return cyc_cpu.nmi_pending || cyc_cpu.irq_pending || cyc_cpu.reset_pending;
}

uint8_t cyc_cpu_read_folded(uint16_t addr, uint8_t value, uint8_t flags)
{
    cyc_cpu_cycle_start(addr, CYC_CODE_ROM_FOLD);
    cyc_cycle_now.flags = flags;
    if (flags & (CYC_CF_POLL | CYC_CF_POLL_KEEP))
        cyc_cpu_poll_inline(flags);
    uint8_t v = cyc_prg_read_cycle(addr, value);
    cyc_cpu_cycle_end(flags & CYC_CF_LAST);
    return v;
}

uint8_t cyc_cpu_read_live(uint16_t addr, uint8_t value, uint8_t flags)
{
    (void)value; // the live image decides, not the translation
    return cyc_cpu_read(addr, flags);
}

uint8_t cyc_prg_read_cycle(uint16_t addr, uint8_t value)
{
    // The bus sees the byte the translation compiled in; the start-up hash
    // check guarantees it equals the ROM's.
    cyc_cart_prg_read_snoop(addr, value);
    cyc_hw.data_driven = 1;
    cyc_hw.internal_bus = value;
    cyc_hw.data_bus = value;
    cyc_cycle_now.addr = addr;
    cyc_cycle_now.value = value;
    if (cyc_trace_switch)
        cyc_trace_bus_access(addr, value, false);
    return value;
}
