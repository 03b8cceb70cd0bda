// Internal helpers of native execution shared by the machine's files: the
// span fast path of the bus cycles, the dispatch data in use, and the
// runtime's hook sites the frame runner calls.
#pragma once

#include <cstddef>
#include <cstdint>

#include "machine/cart.h"
#include "machine/machine.h"

// ---------------------------------------------------------------------------
// The span fast path. One cycle counted against the budget, or false when the
// access must take the full clock: no span could open, or I was cleared while
// the IRQ line is high (the span stops so that the IRQ is polled normally).

inline bool cyc_span_fast_cycle()
{
    if (cyc_span.irq_guard && !*cyc_span.irq_guard) {
        cyc_span_stop();
        return false;
    }
    if (!cyc_span.budget && !cyc_span_begin())
        return false;
    cyc_span.budget--;
    cyc_span.counter++;
    cyc_span.dma_run = 0;
    return true;
}

enum : uint8_t
{
    CYC_SPAN_LAST_READ = 1,
    CYC_SPAN_LAST_WRITE = 2,
    CYC_SPAN_LAST_FETCH = 3,
};

inline void cyc_span_note(uint16_t addr, uint8_t value, uint8_t kind, uint8_t driven)
{
    cyc_span.last_addr = addr;
    cyc_span.last_value = value;
    cyc_span.last_kind = kind;
    cyc_span.last_driven = driven;
}

// The clock's NMI sample of CPU period `period` and the IRQ line update, for
// the span flush (machine/clock.cpp).
void cyc_clock_span_samples(uint64_t period);

// ---------------------------------------------------------------------------
// The dispatch data the dispatcher reads: the translated program's tables, or
// a test's own.

struct CycNativeTables
{
    const CycDispatchRecord (*variant[4])[CYC_NATIVE_WINDOWS]; // [bank][window] per CycPageVariant
    const CycBoundaryRecord (*boundary)[CYC_NATIVE_WINDOWS][2];
    const uint8_t* code_mask;
    const uint64_t* chunk_hash;
};
extern CycNativeTables cyc_native_data;
extern const CycNativeTables cyc_native_built; // the translated program's own

// The table variant the overlay flags and the PC histogram select.
inline unsigned cyc_native_variant()
{
    return (cyc_span.pc_hist_on ? CYC_VARIANT_HISTOGRAM : 0) |
           ((cyc_run.data_overlay || cyc_run.code_overlay) ? CYC_VARIANT_OVERLAY : 0);
}

// Per variant and 4 KB bank of the program's own tables, one bit per CPU
// window whose record has translated code. The slice runner asks it before
// a lookup, so an instruction where no page exists (or a build without
// translated code) pays no lookup.
extern uint8_t cyc_native_built_windows[4][CYC_NATIVE_BANKS];

// False only when no dispatch record for pc can have code; a test's own
// tables are always asked.
inline bool cyc_native_may_enter(uint16_t pc)
{
    if (pc < 0x8000)
        return false;
    const unsigned variant = cyc_native_variant();
    if (cyc_native_data.variant[variant] != cyc_native_built.variant[variant])
        return true;
    const unsigned window = (pc >> 12) & 7;
    const uint32_t bank = cyc_cart.prg_off[window] >> 12;
    return bank < CYC_NATIVE_BANKS && ((cyc_native_built_windows[variant][bank] >> window) & 1);
}

// The compiled RAM views cyc_ramview_init builds from: the build's table, or
// a test's own.
struct CycRamViewSource
{
    const CycRamView* views;
    unsigned count;
};
extern CycRamViewSource cyc_ramview_source;
// CPU cycles run inside views since power-on; the slice runner adds them.
extern uint64_t cyc_ramview_cycles;

// ---------------------------------------------------------------------------
// The runtime's mod hook sites as the frame runner uses them.

extern bool cyc_hooks_armed;      // the frame runner checks for hook sites
extern int cyc_hooks_returned_site; // the site just returned to, -1 none
bool cyc_hooks_is_site(uint16_t pc);
void cyc_hooks_dispatch(uint16_t pc);
void cyc_hooks_end_frame();
void cyc_isolated_calls_end_frame();
// The hook sites' RTS observer wrapper: the one RTS observer spans allow.
void cyc_hooks_rts_observer();

// ---------------------------------------------------------------------------
// Coverage bookkeeping of the slice runner (machine/coverage_capture.cpp).

// The miss counters and the RAM-code start counts; null until enabled.
extern uint32_t* cyc_miss_counters;
extern uint32_t* cyc_miss_ram_counts;   // 65536, per CPU address
extern uint8_t* cyc_miss_ram_opcodes;   // 65536 x 32 bytes: the opcodes that began there
extern size_t cyc_miss_allocated;       // miss counters allocated (the cartridge's count then)

// 6502 instruction length of an opcode: 1 to 3 by addressing mode, BRK 2,
// the JAM opcodes 1.
unsigned cyc_insn_length(uint8_t opcode);
