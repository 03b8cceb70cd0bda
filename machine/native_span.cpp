// Native spans: runs of CPU cycles that touch only RAM and program bytes
// known in advance, so that no device can tell when each cycle happened.
// Inside a span the cycles only count against a budget that ends before the
// next device event (PPU deadline, board IRQ, DMC fetch, APU IRQ, NMI); the
// flush pays them to the PPU, the board, the APU and the clock at once.
#include <cstdio>

#include "machine/cart.h"
#include "machine/core.h"
#include "machine/machine.h"
#include "machine/native_internal.h"
#include "units/units.h"

CycNativeSpan cyc_span;
CycSpanStats cyc_span_stats;

namespace {

// An RTS observer that is not the hook sites' wrapper would see RTS while a
// span still owes the devices their cycles: it keeps every cycle on the clock.
bool unwrapped_rts_observer()
{
    return cyc_observers.rts_observer && cyc_observers.rts_observer != cyc_hooks_rts_observer;
}

void span_setup_common()
{
    cyc_plain_left = 0;
    cyc_span.ram = cyc_hw.ram;
    const bool pal = cyc_machine.region != 0;
    const bool declines = cyc_cart_span_decline() != nullptr;
    cyc_span.fast_on = !(cyc_trace_switch || pal || declines || unwrapped_rts_observer());
    cyc_span.disabled_reason = pal ? CYC_SPAN_REGION : declines ? CYC_SPAN_BOARD : CYC_SPAN_DISABLED;
}

unsigned floor_log2(unsigned n)
{
    unsigned r = 0;
    while (n >>= 1)
        r++;
    return r;
}

// In 4 KB CHR mode the CHR register the PPU fetches with also drives the
// board's PRG-RAM and outer PRG lines (bits 2-4): when the two registers
// differ there, the CPU's memory changes with the PPU's fetches, which a
// span does not follow.
bool mmc1_chr_splits_prg()
{
    const CycCartState& c = cyc_cart;
    return (c.mapper == 1 || c.mapper == 155) && (c.board.ctrl & 0x10) && ((c.board.chr0 ^ c.board.chr1) & 0x1C);
}

inline unsigned refuse(CycSpanReason reason)
{
    cyc_span.refusal_reason = reason;
    return 0;
}

} // namespace

void cyc_span_setup()
{
    span_setup_common();
}

void cyc_span_setup_rom()
{
    // The live page pointers the overlay variants read through are kept
    // current by the cartridge at every bank switch.
    span_setup_common();
}

const char* cyc_native_off_reason()
{
    static char text[96];
    if (cyc_trace_switch)
        return "trace mode (a traced session or netplay trace)";
    if (cyc_machine.region)
        return "PAL timing";
    if (const char* decline = cyc_cart_span_decline()) {
        std::snprintf(text, sizeof text, "mapper %u declines: %s", unsigned(cyc_cart.mapper), decline);
        return text;
    }
    if (unwrapped_rts_observer())
        return "unwrapped RTS observer";
    return nullptr;
}

unsigned cyc_span_budget(bool in_dma)
{
    if (cyc_hw.tick != 1)
        return refuse(CYC_SPAN_TICK_NOT_1);
    if (cyc_trace_switch)
        return refuse(CYC_SPAN_DISABLED);
    if (cyc_machine.region)
        return refuse(CYC_SPAN_REGION);
    if (cyc_cart_span_decline())
        return refuse(CYC_SPAN_BOARD);
    // A high IRQ line is harmless only while I masks it and nothing but a
    // steady frame-counter IRQ holds it; MMC3's counter could move it.
    bool steady = false;
    if (cyc_hw.irq_line) {
        if (!cyc_cpu.i || cyc_cart.mapper == 4 || !cyc_apu_irq_steady())
            return refuse(CYC_SPAN_IRQ_LINE);
        steady = true;
    }
    const unsigned board = cyc_cart_irq_deadline();
    if (board == 0)
        return refuse(CYC_SPAN_BOARD_DEADLINE);
    if (cyc_cpu.nmi_edge)
        return refuse(CYC_SPAN_NMI_EDGE);
    if ((cyc_ppu_nmi_output() ? 1 : 0) != cyc_cpu.nmi_line)
        return refuse(CYC_SPAN_NMI_INPUT);
    if (!steady && !(in_dma ? cyc_apu_span_allowed_in_dma() : cyc_apu_span_allowed()))
        return refuse(CycSpanReason(CYC_SPAN_NMI_INPUT + cyc_apu_span_block_reason()));
    if (mmc1_chr_splits_prg())
        return refuse(CYC_SPAN_BOARD);
    const unsigned ppu = cyc_ppu_span_budget();
    const unsigned limit = cyc_apu_dmc_span_limit(ppu);
    if (board < limit)
        return board;
    if (limit)
        return limit;
    if (ppu)
        return refuse(CYC_SPAN_APU_DMC);
    return refuse(CycSpanReason(CYC_SPAN_PPU_BLANK + cyc_ppu_span_stop_reason()));
}

unsigned cyc_span_budget_now()
{
    return cyc_span_budget(false);
}

bool cyc_span_begin()
{
    cyc_span_flush_kind(0);
    if (cyc_cpu.nmi_pending || cyc_cpu.irq_pending || cyc_cpu.reset_pending) {
        cyc_span.refusal_reason = CYC_SPAN_INT_PENDING;
        return false;
    }
    cyc_span.refusal_reason = cyc_span.fast_on ? CYC_SPAN_OBSERVER : CYC_SPAN_DISABLED;
    cyc_span.budget = cyc_span_budget(false);
    cyc_span.irq_guard = (cyc_span.budget && cyc_hw.irq_line) ? &cyc_cpu.i : nullptr;
    cyc_span.last_driven = cyc_hw.data_driven;
    return cyc_span.budget != 0;
}

void cyc_span_flush()
{
    cyc_span_flush_kind(0);
}

void cyc_span_flush_kind(unsigned kind)
{
    const unsigned n = cyc_span_open_cycles();
    if (n) {
        unsigned column;
        if (kind == CYC_KIND_IO_R)
            column = 1;
        else if (kind == CYC_KIND_IO_W)
            column = 2;
        else if (kind)
            column = 3;
        else
            column = cyc_span.budget ? 4 : 0;
        cyc_span_stats.hist[floor_log2(n)][column]++;

        cyc_ppu_run_span(n, cyc_hw.align);
        const uint64_t start = cyc_hw.cycles;
        if (cyc_cart.m2_clocked) {
            // The board counts every M2 edge: each cycle's tick 0 in turn, with
            // the cycle count the board would have seen then.
            for (unsigned i = 0; i < n; i++) {
                cyc_hw.cycles = start + i + 1;
                cyc_cart_m2_clock();
                if (!cyc_machine.extra_active) {
                    if (cyc_apu_operation_active)
                        cyc_apu_pending_cycles++;
                    else
                        cyc_apu_cycle();
                }
            }
            cyc_hw.cycles = start;
        } else if (!cyc_machine.extra_active) {
            cyc_apu_run_cycles(n);
        }
        cyc_clock_span_samples(start + n - 1);

        cyc_hw.cycles = start + n;
        cyc_hw.cpu_addr = cyc_span.last_addr;
        cyc_span.dma_run = 0;
        cyc_hw.cpu_reading = cyc_span.last_kind != CYC_SPAN_LAST_WRITE;
        cyc_opcode_fetch = cyc_span.last_kind == CYC_SPAN_LAST_FETCH;
        cyc_hw.internal_bus = cyc_span.last_value;
        cyc_hw.data_bus = cyc_span.last_value;
        cyc_hw.data_driven = cyc_span.last_driven;

        cyc_span_stats.cycles += n;
        cyc_span_stats.spans++;
        cyc_span_stats.instructions += cyc_span_open_instructions();
    }
    cyc_span.budget = 0;
    cyc_span.counter = 0;
    cyc_span.irq_guard = nullptr;
    cyc_plain_left = 0;
}

void cyc_span_stop()
{
    cyc_span_flush_kind(0);
    cyc_span.fast_on = 0;
}
