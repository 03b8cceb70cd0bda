// The CPU's read and write cycles, inline for the interpreter and the bus
// layer: every CPU access passes through one of them.
#pragma once

#include "machine/bus_decode.h"
#include "machine/clock_cycle.h"
#include "machine/core.h"
#include "machine/machine.h"
#include "machine/native_internal.h"

// Inside a native span a RAM cycle is only counted: no clock tick, no poll
// (the span's budget ends before anything could raise an interrupt). The
// interpreter never sets the fast paths up, so its cycles all take the clock.

inline uint8_t cyc_cpu_read_inline(uint16_t addr, uint8_t flags)
{
    if (addr < 0x2000 && cyc_span.fast_on && cyc_span_fast_cycle()) {
        uint8_t v = cyc_hw.ram[addr & 0x7FF];
        cyc_span_note(addr, v, CYC_SPAN_LAST_READ, 1);
        return v;
    }
    cyc_cpu_cycle_begin(addr, addr < 0x2000 ? CYC_CODE_RAM_READ : CYC_CODE_IO_READ);
    cyc_cycle_now.flags = flags;
    // The poll follows the cycle start, so it sees the NMI and IRQ samples
    // taken in this same CPU cycle.
    if (flags & (CYC_CF_POLL | CYC_CF_POLL_KEEP))
        cyc_cpu_poll_inline(flags);
    uint8_t value = cyc_bus_read_inline(addr);
    cyc_cpu_cycle_finish(flags & CYC_CF_LAST);
    return value;
}

inline void cyc_cpu_write_inline(uint16_t addr, uint8_t value, uint8_t flags)
{
    // A watched byte must reach the RAM views' store watch on the clock.
    if (addr < 0x2000 && cyc_span.fast_on && !cyc_write_watch[addr & 0x7FF] && cyc_span_fast_cycle()) {
        cyc_hw.ram[addr & 0x7FF] = value;
        cyc_span_note(addr, value, CYC_SPAN_LAST_WRITE, cyc_span.last_driven);
        return;
    }
    uint8_t code = CYC_CODE_IO_WRITE;
    if (addr < 0x2000)
        code = cyc_write_watch[addr & 0x7FF] ? CYC_CODE_WATCH_WRITE : CYC_CODE_RAM_WRITE;
    cyc_cpu_cycle_begin(addr, code);
    cyc_cycle_now.flags = flags;
    // Writes poll only on bit 0, and then always afresh.
    if (flags & CYC_CF_POLL)
        cyc_cpu_poll_inline(CYC_CF_POLL);
    cyc_bus_write_inline(addr, value);
    cyc_cpu_cycle_finish(flags & CYC_CF_LAST);
}
