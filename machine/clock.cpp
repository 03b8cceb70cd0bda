// The master clock: 12 ticks per CPU cycle on NTSC, 16 on PAL. Every CPU
// cycle is framed by a cycle start and a cycle end; the CPU's bus access
// falls between tick T-1 of one period and tick 0 of the next. The board's
// M2 clock and the APU step on tick 0, the NMI sample on tick 4 (PAL 6), the
// IRQ line on tick 7 (PAL 9), and the PPU either as half-dots placed by the
// CPU/PPU alignment (reference engine) or when the master time reaches the
// native engine's deadline.
#include <algorithm>

#include "machine/cart.h"
#include "machine/clock_cycle.h"
#include "machine/core.h"
#include "machine/machine.h"
#include "machine/native_internal.h"
#include "units/units.h"

CycHwState cyc_hw;
CycMachineSettings cyc_machine;
uint64_t cyc_ppu_deadline = CYC_NO_DEADLINE;
uint8_t cyc_opcode_fetch;
uint8_t cyc_write_watch[2048];
CycBusCycle cyc_cycle_now;
void (*cyc_bus_probe)(const CycBusCycle* cycle);
uint32_t cyc_plain_left;
CycPlainCells cyc_plain_cells;
uint32_t cyc_plain_refreshes;

namespace {

void write_watch_default(uint32_t, uint8_t) {}

constexpr unsigned NMI_TICK_NTSC = 4, NMI_TICK_PAL = 6;
constexpr unsigned IRQ_TICK_NTSC = 7, IRQ_TICK_PAL = 9;

inline void native_service_at(uint64_t master)
{
    if (master >= cyc_ppu_deadline)
        cyc_ppu_service(master);
}

inline void apu_tick0()
{
    if (cyc_machine.extra_active)
        return;
    if (cyc_apu_operation_active)
        cyc_apu_pending_cycles++;
    else
        cyc_apu_cycle();
}

inline void nmi_sample(uint64_t master)
{
    if (cyc_ppu_native_mode)
        native_service_at(master);
    cyc_cpu_set_nmi_line(cyc_ppu_nmi_output());
}

inline void irq_sample(uint64_t master)
{
    if (cyc_ppu_native_mode)
        native_service_at(master);
    cyc_apu_update_irq_line();
}

// One tick t of the period whose CPU cycle count is `period`.
void run_tick(unsigned t, uint64_t period)
{
    const bool pal = cyc_machine.region != 0;
    const unsigned ticks = pal ? 16 : 12;
    const uint64_t base = period * ticks;
    if (t == 0 && cyc_cart.m2_clocked)
        cyc_cart_m2_clock();
    if (t == (pal ? NMI_TICK_PAL : NMI_TICK_NTSC))
        nmi_sample(base + t);
    if (t == (pal ? IRQ_TICK_PAL : IRQ_TICK_NTSC))
        irq_sample(base + t);
    if (!cyc_ppu_native_mode) {
        // A dot is 4 ticks on NTSC and 5 on PAL; its halves lie 2 ticks apart.
        unsigned pos = pal ? (t + cyc_machine.pal_phase) % 5 : (t + cyc_hw.align) & 3;
        if (pos == 0)
            cyc_ppu_half_dot1();
        else if (pos == 2)
            cyc_ppu_half_dot2();
    } else if (t == 0) {
        native_service_at(base + 1);
    }
    if (t == 0)
        apu_tick0();
    // 16 ticks are 3.2 PAL dots: the dot's position in the cycle moves by one.
    if (pal && t == 15)
        cyc_machine.pal_phase = uint8_t((cyc_machine.pal_phase + 1) % 5);
}

// Ticks from..to-1 of `period`. With the native engine only tick 0, the NMI
// tick, the IRQ tick and PAL's tick 15 have work, so the others are passed
// over; `follow` keeps `tick` on the running tick as a partial advance does.
void run_ticks(unsigned from, unsigned to, uint64_t period, bool follow)
{
    unsigned t = from;
    if (cyc_ppu_native_mode) {
        const bool pal = cyc_machine.region != 0;
        const unsigned events[4] = {0, pal ? NMI_TICK_PAL : NMI_TICK_NTSC, pal ? IRQ_TICK_PAL : IRQ_TICK_NTSC,
                                    pal ? 15u : ~0u};
        for (unsigned e : events) {
            if (e < t || e >= to)
                continue;
            if (follow)
                cyc_hw.tick = uint8_t(e);
            run_tick(e, period);
            t = e + 1;
            if (!cyc_ppu_native_mode)
                break; // the reference engine took over: every tick counts again
        }
        if (cyc_ppu_native_mode)
            t = to;
    }
    for (; t < to; t++) {
        if (follow)
            cyc_hw.tick = uint8_t(t);
        run_tick(t, period);
    }
    if (follow)
        cyc_hw.tick = uint8_t(to);
}

// The ticks from `tick` to the end of the current period.
void finish_period()
{
    const bool pal = cyc_machine.region != 0;
    const unsigned ticks = pal ? 16 : 12;
    const uint64_t period = cyc_hw.cycles;
    if (cyc_hw.tick == 1) {
        if (cyc_ppu_native_mode) {
            // Common case: between tick 1 and the period's end the native
            // engine needs only the NMI and IRQ samples.
            const uint64_t base = period * ticks;
            nmi_sample(base + (pal ? NMI_TICK_PAL : NMI_TICK_NTSC));
            irq_sample(base + (pal ? IRQ_TICK_PAL : IRQ_TICK_NTSC));
            if (pal)
                cyc_machine.pal_phase = uint8_t((cyc_machine.pal_phase + 1) % 5);
            return;
        }
        // The reference engine may run the cycle's three dots at once; it
        // then places the NMI and IRQ updates itself.
        if (!pal && cyc_ppu_try_fast_cycle(cyc_hw.align))
            return;
    }
    run_ticks(cyc_hw.tick, ticks, period, false);
}

inline void probe_cycle()
{
    if (cyc_bus_probe)
        cyc_bus_probe(&cyc_cycle_now);
}

// The clock's half of a cycle end: count the cycle and run exactly the tick
// the clock stands on, normally tick 0 of the next period. A PPU register
// access inside the cycle has already run the ticks before it (partial
// advance), so they are not run twice.
void close_cycle()
{
    cyc_hw.cycles++;
    if (cyc_hw.tick == 0 && cyc_ppu_native_mode) {
        // The common case spelled out: M2, the native engine's check, the APU.
        const uint64_t base = cyc_hw.cycles * cyc_ticks_per_cycle();
        if (cyc_cart.m2_clocked)
            cyc_cart_m2_clock();
        native_service_at(base + 1);
        apu_tick0();
        cyc_hw.tick = 1;
        native_service_at(base + 1);
        return;
    }
    run_tick(cyc_hw.tick, cyc_hw.cycles);
    cyc_hw.tick++;
    if (cyc_ppu_native_mode)
        native_service_at(cyc_hw.cycles * cyc_ticks_per_cycle() + cyc_hw.tick);
}

// Stretches of plain cycles (a window, a sprite DMA in one piece) need an
// NTSC machine on the native picture engine with the deferred APU, no board
// that counts cycles or snoops the bus, and no trace, bus probe or open span.
bool nothing_acts_or_watches()
{
    return cyc_ppu_native_mode && cyc_machine.region == 0 && !cyc_machine.extra_active && !cyc_cart.m2_clocked &&
           !cyc_cart.clocked_before_cpu_access && cyc_cart.mapper != 5 && !cyc_trace_switch && !cyc_bus_probe &&
           !(cyc_span.budget | cyc_span.counter) && cyc_apu_operation_active;
}

// Settled lines: each cycle's NMI sample and IRQ update would leave them as
// they are.
bool lines_settled()
{
    const CycApuState& a = cyc_apu;
    return cyc_cpu.nmi_line == (cyc_ppu_nmi_output() ? 1 : 0) && !(a.frame_irq && !a.irq_inhibit && !a.frame_irq_out) &&
           cyc_hw.irq_line == ((a.dmc_irq || a.frame_irq_out || apu_cart_irq()) ? 1 : 0);
}

} // namespace

void (*cyc_write_watch_fn)(uint32_t offset, uint8_t value) = write_watch_default;

void cyc_plain_refresh()
{
    cyc_plain_left = 0;
    cyc_plain_refreshes++;
    const CycApuState& a = cyc_apu;
    if (cyc_hw.tick != 1 || !nothing_acts_or_watches() || cyc_span.fast_on || (a.oam_dma | a.dmc_dma) ||
        !lines_settled())
        return;
    // The deferred APU catches up at its threshold.
    const uint32_t pending = cyc_apu_pending_cycles, threshold = cyc_apu_catchup.threshold;
    if (pending >= threshold)
        return;
    // Cycle c checks the deadline at master times 12c+4, 12c+7 and 12c+13.
    const uint64_t d = cyc_ppu_deadline, c = cyc_hw.cycles;
    if (d < 12 * c + 14)
        return;
    const uint64_t by_ppu = (d - 14) / 12 - c + 1;
    cyc_plain_cells.ram_read = cyc_hr_far_deadline_cell(CYC_KIND_RAM_R);
    cyc_plain_cells.ram_write = cyc_hr_far_deadline_cell(CYC_KIND_RAM_W);
    uint16_t pages = 0x0003;
    for (unsigned w = 0; w < 8; w++)
        if (!(cyc_cart.prg_off[w] & (CYC_PRG_OPEN_BUS | CYC_PRG_IS_RAM)))
            pages |= uint16_t(0x100u << w);
    cyc_plain_cells.pages = pages;
    cyc_plain_left = uint32_t(std::min<uint64_t>(by_ppu, threshold - pending));
}

void cyc_clock_finish_period_full()
{
    finish_period();
}

void cyc_clock_close_cycle_full()
{
    close_cycle();
}

bool cyc_oam_dma_bulk_on = true;
uint64_t cyc_oam_dma_bulk_runs;

namespace {

// The sprite DMA in one piece, from its first cycle: 256 bytes of CPU RAM or
// program ROM to $2004 between frames, while nothing can act or watch inside
// it: no DMC fetch or APU event due, settled interrupt lines, no board that
// counts cycles or snoops the bus, no trace or bus probe, and the halted CPU
// held on a RAM or ROM address (its repeated reads change nothing). The
// cycles then leave the machine and every counter as one by one.
bool oam_dma_bulk(uint8_t code)
{
    const CycApuState& a = cyc_apu;
    if (!cyc_oam_dma_bulk_on || cyc_hw.tick != 0 || !nothing_acts_or_watches() || !cyc_hw.cpu_reading ||
        !a.oam_dma || !a.oam_dma_first)
        return false;
    const uint16_t held = cyc_hw.cpu_addr;
    if (held >= 0x2000 && held < 0x8000)
        return false;
    const uint16_t page = uint16_t(a.oam_dma_page << 8);
    const uint8_t* src = nullptr;
    if (page < 0x2000) {
        src = cyc_hw.ram + (page & 0x7FF);
    } else if (page >= 0x8000) {
        const uint32_t entry = cyc_cart.prg_off[(page >> 12) & 7];
        if (!(entry & (CYC_PRG_OPEN_BUS | CYC_PRG_IS_RAM)))
            src = cyc_cart.prg + (entry | (page & 0xFFF));
    }
    if (!src)
        return false;

    // The first DMA cycle catches the APU up before anything else.
    cyc_apu_flush();
    const unsigned n = cyc_apu_oam_dma_bulk_cycles();
    if (!n || n + 1 >= cyc_apu_quiet_cycles_past_oam_dma())
        return false;
    if (!lines_settled())
        return false;

    // Cycle i's access falls at master time 12 (c + i + 1); the first write
    // follows the first read, the last write ends the DMA, and the last
    // checks are the NMI and IRQ samples of the period after it.
    const uint64_t c = cyc_hw.cycles;
    const uint64_t first_write = 12 * (c + (n - 512) + 2), last_check = 12 * (c + n) + 7;
    if (!cyc_ppu_oam_dma_writes(src, first_write, last_check))
        return false;
    const uint8_t last = src[255];
    cyc_apu_oam_dma_bulk_done(last, n);

    cyc_hr_count_dma_run(n);
    cyc_hw.cycles = c + n;
    cyc_span.dma_run += n;
    cyc_hw.data_bus = last;
    cyc_hw.internal_bus = last;
    cyc_hw.data_driven = 1;
    cyc_cycle_now = CycBusCycle{0x2004, last, code, 0, 1, 1};
    cyc_oam_dma_bulk_runs++;
    return true;
}

} // namespace

void cyc_clock_dma_cycles(uint8_t code)
{
    // NTSC halts only read cycles (the DMA unit checks that); PAL waits for
    // an opcode fetch.
    const bool pal = cyc_machine.region != 0;
    if (!pal && oam_dma_bulk(code))
        return;
    while ((!pal || cyc_opcode_fetch) && cyc_apu_dma_pending()) {
        cyc_hr_count_dma(cyc_apu_oam_dma_active());
        cyc_cycle_now = CycBusCycle{cyc_hw.cpu_addr, cyc_hw.data_bus, code, 0, 0, 1};
        cyc_apu_dma_step();
        cyc_apu_settle_dmc_abort();
        if (cyc_trace_switch)
            cyc_trace_hooks.end_cycle(false, cyc_hw.data_bus);
        probe_cycle();
        // A DMA read of a PPU register (the halted CPU's $2007 read repeated)
        // advances the clock inside the stolen cycle like the CPU's own.
        close_cycle();
        cyc_span.dma_run++;
        finish_period();
        cyc_hw.tick = 0;
    }
}

void cyc_cpu_cycle_start(uint16_t addr, uint8_t code)
{
    cyc_cpu_cycle_begin(addr, code);
}

void cyc_cpu_cycle_end(bool instr_end)
{
    cyc_cpu_cycle_finish(instr_end);
}

void cyc_clock_advance(int ticks)
{
    // On PAL a PPU register access advances 9 ticks where NTSC takes 7.
    if (cyc_machine.region && ticks == 7)
        ticks = 9;
    // These ticks belong to the period that begins after the current access.
    if (ticks > 0)
        run_ticks(cyc_hw.tick, cyc_hw.tick + unsigned(ticks), cyc_hw.cycles + 1, true);
}

void cyc_clock_span_samples(uint64_t period)
{
    const uint64_t base = period * cyc_ticks_per_cycle();
    nmi_sample(base + (cyc_machine.region ? NMI_TICK_PAL : NMI_TICK_NTSC));
    cyc_apu_update_irq_line();
}

bool cyc_cpu_irq_line()
{
    return cyc_hw.irq_line != 0;
}
