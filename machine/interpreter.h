// The interpreter's instruction start, inline for the frame runner's loop:
// the opcode fetch as a plain cycle and the jump to the opcode's handler.
// Everything else (a fetch on the full clock, a trace) is out of line.
#pragma once

#include <array>
#include <cstdint>

#include "machine/clock_cycle.h"
#include "machine/machine.h"

// The rest of one instruction after its opcode fetch, per opcode.
using CycOpcodeHandler = void (*)(uint16_t pc);
extern const std::array<CycOpcodeHandler, 256> cyc_opcode_handlers;

// One instruction whose opcode fetch takes the full clock.
void cyc_cpu_interpret_full(uint16_t pc);

// What cyc_cpu_interpret does.
[[gnu::always_inline]] inline void cyc_cpu_interpret_inline()
{
    const uint16_t t = cyc_cpu.pc;
    if (cyc_span.pc_hist_on)
        cyc_hr_pc_hist(t);
    if (!cyc_plain_left)
        cyc_plain_refresh();
    if (!cyc_plain_left || !cyc_plain_memory(t)) {
        cyc_cpu_interpret_full(t);
        return;
    }
    // The opcode fetch never polls: it reports what earlier cycles found.
    const uint8_t opcode = cyc_plain_read(t, CYC_CODE_FETCH_INTERP, 0);
    if (cyc_cpu.nmi_pending || cyc_cpu.irq_pending || cyc_cpu.reset_pending) {
        // The fetched opcode is dropped; PC stays on it for the return.
        cyc_cpu_interrupt(false);
        return;
    }
    cyc_opcode_handlers[opcode](t);
}
