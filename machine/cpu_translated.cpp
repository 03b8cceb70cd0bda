// The bus cycles of translated code that the interpreter does not use: the
// opcode fetch and the reads of program bytes whose value the translation
// compiled in. Inside a native span they only count; outside one they take
// the full clock like every other cycle.
#include "machine/cart.h"
#include "machine/clock_cycle.h"
#include "machine/core.h"
#include "machine/machine.h"
#include "machine/native_internal.h"

namespace {

// The byte a folded read hands on: the current image's under the data
// overlay, else the compiled one.
inline uint8_t overlay_byte(uint16_t addr, uint8_t value)
{
    if (cyc_run.data_overlay)
        cyc_machine_peek(addr, &value);
    return value;
}

} // namespace

bool cyc_cpu_fetch_opcode(uint16_t pc, uint8_t opcode)
{
    if (cyc_span.fast_on && cyc_span_fast_cycle()) {
        // One cycle and one instruction. No interrupt can become pending
        // inside a span, so none is reported.
        cyc_span.counter += 0x10000;
        if (cyc_run.cheats_active)
            opcode = cyc_prg_read_cheat(pc, overlay_byte(pc, opcode));
        cyc_span_note(pc, opcode, CYC_SPAN_LAST_FETCH, 1);
        return false;
    }
    cyc_cpu_cycle_begin(pc, CYC_CODE_FETCH_ROM);
    if (cyc_trace_switch)
        cyc_cpu_trace_insn(pc);
    cyc_prg_read_cycle(pc, opcode);
    cyc_cpu_cycle_finish(false);
    // The fetch never polls: it reports what earlier cycles found.
    return cyc_cpu.nmi_pending || cyc_cpu.irq_pending || cyc_cpu.reset_pending;
}

uint8_t cyc_cpu_read_folded(uint16_t addr, uint8_t value, uint8_t flags)
{
    if (cyc_span.fast_on && cyc_span_fast_cycle()) {
        if (cyc_run.cheats_active)
            value = cyc_prg_read_cheat(addr, overlay_byte(addr, value));
        cyc_span_note(addr, value, CYC_SPAN_LAST_READ, 1);
        return value;
    }
    cyc_cpu_cycle_begin(addr, CYC_CODE_ROM_FOLD);
    cyc_cycle_now.flags = flags;
    if (flags & (CYC_CF_POLL | CYC_CF_POLL_KEEP))
        cyc_cpu_poll_inline(flags);
    uint8_t v = cyc_prg_read_cycle(addr, value);
    cyc_cpu_cycle_finish(flags & CYC_CF_LAST);
    return v;
}

uint8_t cyc_cpu_read_live(uint16_t addr, uint8_t value, uint8_t flags)
{
    (void)value; // the live image decides, not the translation
    if (addr >= 0x8000 && cyc_span.fast_on) {
        const uint8_t* page = cyc_span.prg_page[(addr >> 12) & 7];
        if (page && cyc_span_fast_cycle()) {
            uint8_t v = page[addr & 0xFFF];
            if (cyc_run.cheats_active)
                v = cyc_prg_read_cheat(addr, v);
            cyc_span_note(addr, v, CYC_SPAN_LAST_READ, 1);
            return v;
        }
    }
    return cyc_cpu_read(addr, flags);
}

uint8_t cyc_prg_read_cycle(uint16_t addr, uint8_t value)
{
    // The bus sees the byte the translation compiled in (the start-up hash
    // check guarantees it equals the ROM's), or under the data overlay the
    // current image's; either passes the cheat codes.
    value = cyc_prg_read_cheat(addr, overlay_byte(addr, value));
    cyc_cart_prg_read_snoop(addr, value);
    cyc_hw.data_driven = 1;
    cyc_hw.internal_bus = value;
    cyc_hw.data_bus = value;
    cyc_cycle_now.addr = addr;
    cyc_cycle_now.value = value;
    if (cyc_trace_switch)
        cyc_trace_hooks.bus_access(addr, value, false);
    return value;
}
