// The hot half of the master clock, inlined into the CPU's bus cycles: the
// cycle start at tick 1 with the native PPU engine (two deadline compares,
// the NMI sample and the IRQ-line update) and the cycle end at tick 0. Every
// other case (reference engine, PAL, a partial advance inside the cycle, a
// DMA that wants the bus) takes the full schedule in clock.cpp.
#pragma once

#include "machine/cart.h"
#include "machine/core.h"
#include "machine/machine.h"
#include "units/apu_irq.h"
#include "units/units.h"

// The rest of a cycle start after the common fields are set: the ticks to
// the end of the period when the fast schedule does not apply, and the DMA
// cycles stolen before the CPU's access.
void cyc_clock_finish_period_full();
void cyc_clock_close_cycle_full();
void cyc_clock_dma_cycles(uint8_t code);
// Sprite DMAs that nothing can watch run in one piece (tests compare both ways).
extern bool cyc_oam_dma_bulk_on;
extern uint64_t cyc_oam_dma_bulk_runs;
// Counts one full-clock cycle of kinds 1-5 (the span and PPU reasons are
// looked up) for the diagnostics.
void cyc_hr_count_span_kind(unsigned kind);
// The counter a full-clock cycle of kind 1-5 adds to while no span is open
// and the PPU's deadline is more than a cycle away.
uint64_t* cyc_hr_far_deadline_cell(unsigned kind);

// The diagnostics' per-cycle site counters, kept where the inlined cycle
// start can reach them.
struct CycHrSites
{
    uint64_t io_read[10];
    uint64_t io_write[21];
    uint64_t kind_none, kind_watch, kind_fetch_interp;
    uint64_t guest_instructions;
};
extern CycHrSites cyc_hr_sites;

inline unsigned cyc_hr_io_read_class(uint16_t addr)
{
    if (addr >= 0x8000)
        return 8;
    if (addr < 0x2000)
        return 9;
    if (addr < 0x4000) {
        const unsigned r = addr & 7;
        return r == 2 ? 0 : r == 7 ? 1 : 2;
    }
    if (addr <= 0x401F)
        return addr == 0x4015 ? 3 : (addr == 0x4016 || addr == 0x4017) ? 4 : 5;
    return addr < 0x6000 ? 6 : 7;
}

inline int cyc_hr_io_write_class(uint16_t addr)
{
    if (addr < 0x2000)
        return -1;
    if (addr < 0x4000)
        return addr & 7;
    if (addr == 0x4014)
        return 8;
    if (addr == 0x4016)
        return 10;
    if (addr <= 0x4017)
        return 9;
    if (addr < 0x6000)
        return 11;
    if (addr < 0x8000)
        return 12;
    return 13 + ((addr >> 13) & 3) * 2 + (addr & 1);
}

inline void cyc_hr_count_cycle_inline(uint16_t addr, unsigned kind)
{
    switch (kind) {
    case CYC_KIND_RAM_R:
    case CYC_KIND_RAM_W:
    case CYC_KIND_ROM_FOLD:
    case CYC_KIND_FETCH_ROM:
    case CYC_KIND_CODE_RAM: cyc_hr_count_span_kind(kind); break;
    case CYC_KIND_IO_R: cyc_hr_sites.io_read[cyc_hr_io_read_class(addr)]++; break;
    case CYC_KIND_IO_W: {
        const int c = cyc_hr_io_write_class(addr);
        if (c >= 0)
            cyc_hr_sites.io_write[c]++;
        break;
    }
    case CYC_KIND_WATCH_W: cyc_hr_sites.kind_watch++; break;
    case CYC_KIND_FETCH_INTERP: cyc_hr_sites.kind_fetch_interp++; break;
    default: cyc_hr_sites.kind_none++; break;
    }
}

// Plain cycles. While no device can act before a coming cycle (the native PPU
// engine's deadline is further off, the deferred APU is short of its next
// event, both interrupt lines are settled, and no span, DMA, trace or bus
// probe is on), a RAM or program ROM cycle changes only the byte it moves,
// the bus latches, the counters and the cycle count: the clock's checks would
// all say no. `cyc_plain_left` is how many such cycles lie ahead; every full
// cycle clears it and the interpreter asks again before its next instruction.
struct CycPlainCells
{
    uint64_t* ram_read;  // the diagnostics' cells for RAM reads and writes
    uint64_t* ram_write;
    uint16_t pages;      // bit n: the 4 KB page at n << 12 is RAM or program ROM
};
extern CycPlainCells cyc_plain_cells;
void cyc_plain_refresh();
// How many times a window was asked for: a loop that saw no new one between
// two passes ran all its cycles inside one window.
extern uint32_t cyc_plain_refreshes;

// RAM, or program ROM mapped as such (the mapping holds for the window:
// only a full cycle can switch banks).
inline bool cyc_plain_memory(uint16_t addr)
{
    return (cyc_plain_cells.pages >> (addr >> 12)) & 1;
}

// The two halves of a plain read cycle around the access: the counters, the
// address and the poll before it, the bus latches and the cycle count after.
[[gnu::always_inline]] inline void cyc_plain_read_begin(uint16_t addr, uint8_t code, uint8_t flags)
{
    cyc_plain_left--;
    if (code == CYC_CODE_FETCH_INTERP) {
        cyc_hr_sites.kind_fetch_interp++;
        cyc_hr_sites.guest_instructions++;
    } else if (addr < 0x2000) {
        (*cyc_plain_cells.ram_read)++;
    } else if (addr >= 0x8000) {
        cyc_hr_sites.io_read[8]++;
    } else {
        cyc_hr_sites.io_read[cyc_hr_io_read_class(addr)]++;
    }
    cyc_hw.cpu_addr = addr;
    cyc_hw.cpu_reading = 1;
    cyc_opcode_fetch = code == CYC_CODE_FETCH_INTERP ? 1 : 0;
    cyc_span.dma_run = 0;
    if (flags & (CYC_CF_POLL | CYC_CF_POLL_KEEP))
        cyc_cpu_poll_inline(flags);
}

inline void cyc_plain_read_end(uint16_t addr, uint8_t v, uint8_t code, uint8_t flags)
{
    cyc_hw.data_driven = 1;
    cyc_hw.data_bus = v;
    cyc_hw.internal_bus = v;
    cyc_cycle_now = CycBusCycle{addr, v, code, flags, 0, 0};
    cyc_hw.cycles++;
    cyc_apu_pending_cycles++;
}

// A read cycle of code CYC_CODE_RAM_READ, CYC_CODE_IO_READ (program ROM) or
// CYC_CODE_FETCH_INTERP at an address cyc_plain_memory() accepts.
[[gnu::always_inline]] inline uint8_t cyc_plain_read(uint16_t addr, uint8_t code, uint8_t flags)
{
    cyc_plain_read_begin(addr, code, flags);
    const uint8_t v = addr < 0x2000 ? cyc_hw.ram[addr & 0x7FF]
                                    : cyc_cart.prg[cyc_cart.prg_off[(addr >> 12) & 7] | (addr & 0xFFF)];
    cyc_plain_read_end(addr, v, code, flags);
    return v;
}

// A read of $2002 (or a mirror) as a plain cycle: the status read's clock
// advance and the following cycle's checks find nothing to do while the
// window holds this cycle and the next. False (nothing done) when the PPU
// must draw first.
inline bool cyc_plain_status_read(uint16_t addr, uint8_t flags, uint8_t* out)
{
    if (cyc_plain_left < 2)
        return false;
    const int v = cyc_ppu_status_read_ahead(12 * (cyc_hw.cycles + 1));
    if (v < 0)
        return false;
    // The poll belongs before the read; the read cannot change what it sees
    // (clearing the flag makes no NMI edge).
    cyc_plain_read_begin(addr, CYC_CODE_IO_READ, flags);
    // The advance's NMI sample sees the cleared flag.
    cyc_cpu_set_nmi_line(cyc_ppu_nmi_output());
    cyc_plain_read_end(addr, uint8_t(v), CYC_CODE_IO_READ, flags);
    *out = uint8_t(v);
    return true;
}

// A write cycle to console RAM (addr below $2000).
[[gnu::always_inline]] inline void cyc_plain_write(uint16_t addr, uint8_t value, uint8_t flags)
{
    cyc_plain_left--;
    const unsigned off = addr & 0x7FF;
    uint8_t code = CYC_CODE_RAM_WRITE;
    if (cyc_write_watch[off]) {
        code = CYC_CODE_WATCH_WRITE;
        cyc_hr_sites.kind_watch++;
    } else {
        (*cyc_plain_cells.ram_write)++;
    }
    cyc_hw.cpu_addr = addr;
    cyc_hw.cpu_reading = 0;
    cyc_opcode_fetch = 0;
    cyc_span.dma_run = 0;
    cyc_cycle_now = CycBusCycle{addr, value, code, flags, 1, 0};
    if (flags & CYC_CF_POLL)
        cyc_cpu_poll_inline(CYC_CF_POLL);
    if (cyc_write_watch[off] && cyc_hw.ram[off] != value)
        cyc_write_watch_fn(off, value);
    cyc_hw.ram[off] = value;
    cyc_hw.data_bus = value;
    cyc_hw.internal_bus = value;
    cyc_hw.cycles++;
    cyc_apu_pending_cycles++;
}

inline void cyc_clock_service_at(uint64_t master)
{
    if (master >= cyc_ppu_deadline)
        cyc_ppu_service(master);
}

inline void cyc_cpu_cycle_begin(uint16_t addr, uint8_t code)
{
    const unsigned kind = code >> 2, type = code & 3;
    cyc_plain_left = 0;
    // An open native span is paid to the devices before they can see this
    // cycle.
    if (cyc_span.budget | cyc_span.counter)
        cyc_span_flush_kind(kind);
    cyc_hr_count_cycle_inline(addr, kind);
    cyc_hw.cpu_addr = addr;
    cyc_hw.cpu_reading = (type == 1 || type == 3) ? 1 : 0;
    cyc_opcode_fetch = type == 3 ? 1 : 0;
    if (kind != 0 && type == 3)
        cyc_hr_sites.guest_instructions++;
    cyc_span.dma_run = 0;

    if (cyc_hw.tick == 1 && cyc_ppu_native_mode && cyc_machine.region == 0) {
        // Between tick 1 and the period's end the native engine needs only
        // the NMI sample (tick 4) and the IRQ line (tick 7).
        const uint64_t base = cyc_hw.cycles * 12;
        cyc_clock_service_at(base + 4);
        cyc_cpu_set_nmi_line(cyc_ppu_nmi_output());
        cyc_clock_service_at(base + 7);
        cyc_apu_update_irq_line_inline();
    } else {
        cyc_clock_finish_period_full();
    }
    cyc_hw.tick = 0;

    // A DMA that wants the bus steals whole cycles here, before the CPU's
    // access; it can only want it while the CPU reads.
    const CycApuState& a = cyc_apu;
    if (cyc_hw.cpu_reading && (a.oam_dma | a.dmc_dma))
        cyc_clock_dma_cycles(code);
    cyc_cycle_now = CycBusCycle{addr, cyc_hw.data_bus, code, 0, uint8_t(type == 2), 0};
}

inline void cyc_clock_close_cycle()
{
    if (cyc_hw.tick == 0 && cyc_ppu_native_mode && cyc_machine.region == 0) {
        // Tick 0 of the next period: M2, the native engine's check, the APU.
        cyc_hw.cycles++;
        const uint64_t base = cyc_hw.cycles * 12 + 1;
        if (cyc_cart.m2_clocked)
            cyc_cart_m2_clock();
        cyc_clock_service_at(base);
        if (!cyc_machine.extra_active) {
            if (cyc_apu_operation_active)
                cyc_apu_pending_cycles++;
            else
                cyc_apu_cycle();
        }
        cyc_hw.tick = 1;
        cyc_clock_service_at(base);
        return;
    }
    cyc_clock_close_cycle_full();
}

inline void cyc_cpu_cycle_finish(bool instr_end)
{
    CycApuState& a = cyc_apu;
    if (a.dmc_dma && a.implicit_abort)
        cyc_apu_settle_dmc_abort();
    if (cyc_trace_switch)
        cyc_trace_hooks.end_cycle(instr_end, cyc_hw.data_bus);
    if (cyc_bus_probe)
        cyc_bus_probe(&cyc_cycle_now);
    cyc_clock_close_cycle();
}
