// The native engine's deadlines: the next dot at which the rest of the machine
// could observe the PPU, the service the clock runs when it is reached, the
// catch-ups around cartridge writes, and the span budget of native CPU spans.
#include "units/ppu_internal.h"

namespace {

uint64_t master_now() { return ppu_ticks_per_cycle() * cyc_ppu_link_cycles() + cyc_ppu_link_tick(); }

// MMC3 with the background at $1000 and A12 low: the next fetch clocks its
// counter, which a span does not follow.
bool mmc3_a12_pending()
{
    return cyc_cart.mapper == 4 && cyc_ppu.regs.bg_table && !cyc_cart.board.a12;
}

unsigned reference_budget()
{
    const unsigned dot = cyc_ppu.regs.dot;
    switch (cyc_ppu_rt.dot_state) {
    case CYC_PPU_DOT_QUIET: return dot < 334 ? (337 - dot) / 3 : 0;
    case CYC_PPU_DOT_RENDER:
        if (dot >= 249 || mmc3_a12_pending())
            return 0;
        return (249 - dot) / 3;
    default: return 0;
    }
}

unsigned reference_stop_reason()
{
    const unsigned dot = cyc_ppu.regs.dot;
    const unsigned state = cyc_ppu_rt.dot_state;
    if (state == CYC_PPU_DOT_QUIET)
        return dot < 334 ? 6 : 3;
    if (mmc3_a12_pending())
        return 4;
    switch (state) {
    case CYC_PPU_DOT_BLANK: return 0;
    case CYC_PPU_DOT_GENERAL: return 1;
    case CYC_PPU_DOT_RENDER: return (dot > 248 || 249 - dot < 3) ? 5 : 6;
    default: return 2;
    }
}

}  // namespace

namespace {

// The first of the frame's own deadlines at or after dot N.
uint64_t first_frame_deadline(uint64_t N, uint64_t F, uint64_t c, uint64_t x, bool before_vblank)
{
    const CycPpuRuntime& rt = cyc_ppu_rt;
    const uint64_t lines = ppu_frame_lines();
    const uint64_t P = ppu_prerender_line();
    const bool has_g = rt.mid_frame_line >= 0 && (uint64_t)rt.mid_frame_line < lines;
    const uint64_t g = has_g ? (uint64_t)rt.mid_frame_line : 0;
    uint64_t best = CYC_PPU_NONE;
    auto add = [&](uint64_t d) {
        if (d >= N && d < best)
            best = d;
    };

    const uint64_t e = before_vblank ? x : c;
    add(F + 341 * e + 82182);                  // vblank
    add(F + 341 * (P + e) + 1);                // pre-render dot 1
    if (e > 0) {
        add(F + CYC_PPU_LINE241);              // extra lines begin
        add(F + 341 * e + CYC_PPU_LINE241);    // and end
    }
    if (has_g)
        add(F + 341 * (g > 240 ? g + e : g));
    const bool also_plain = before_vblank && e > 0;
    if (also_plain) {
        add(F + 82182);
        add(F + 341 * P + 1);
        if (has_g)
            add(F + 341 * g);
    }
    // The following frame, a dot early for its possible skipped first dot.
    auto next_frame = [&](uint64_t G) {
        add(G + 341 * x + 341 * P);
        add(G + 341 * x + CYC_PPU_LINE241);
        if (x > 0) {
            add(G + 341 * x + CYC_PPU_LINE241 - 1);
            add(G + CYC_PPU_LINE241 - 1);
        }
        if (has_g)
            add(G + 341 * (g > 240 ? x + g : g) - 1);
        add(G + CYC_PPU_LINE241);
        add(G + 341 * P);
        if (x > 0 && has_g)
            add(G + 341 * g - 1);
    };
    next_frame(F + 341 * (lines + e));
    if (also_plain)
        next_frame(F + 341 * lines);
    return best;
}

}  // namespace

uint64_t cyc_ppu_next_deadline_dot()
{
    const CycPpuNative& n = cyc_ppu.regs.nat;
    CycPpuRuntime& rt = cyc_ppu_rt;
    const uint64_t N = n.dot_clock;
    const uint64_t F = n.frame_start;
    const uint64_t c = n.frame_extra_lines;
    const uint64_t x = cyc_ppu_link_extra_scanlines();
    // Before line 241 the extra lines of this frame are still the setting's.
    const bool before_vblank = N - F < CYC_PPU_LINE241;
    // No frame deadline lies between the dot the last one was found from and
    // that deadline, so it holds for every dot in between.
    const uint64_t key = c | x << 16 | (uint64_t)(rt.mid_frame_line + 1) << 32 | (uint64_t)ppu_frame_lines() << 48 |
                         (uint64_t)before_vblank << 60;
    if (!rt.frame_deadline_known || rt.frame_deadline_key[0] != F || rt.frame_deadline_key[1] != key ||
        N < rt.frame_deadline_from || N > rt.frame_deadline) {
        rt.frame_deadline = first_frame_deadline(N, F, c, x, before_vblank);
        rt.frame_deadline_known = 1;
        rt.frame_deadline_key[0] = F;
        rt.frame_deadline_key[1] = key;
        rt.frame_deadline_from = N;
    }
    uint64_t best = rt.frame_deadline;
    auto add = [&](uint64_t d) {
        if (d >= N && d < best)
            best = d;
    };
    for (uint64_t at : n.event_at)
        add(at);

    if (!rt.irq_valid || (rt.irq_dot != CYC_PPU_NONE && rt.irq_dot < N) ||
        (rt.irq_horizon != CYC_PPU_NONE && N >= rt.irq_horizon))
        cyc_ppu_predict_irq();
    add(rt.irq_dot);
    add(rt.irq_horizon);
    return best;
}

void cyc_ppu_service(uint64_t master_time)
{
    cyc_ppu_rt.count.services++;
    if (!cyc_ppu_native_mode) {
        cyc_ppu_link_set_deadline(CYC_PPU_NONE);
        return;
    }
    if (!cyc_ppu_link_isolated())
        cyc_ppu_native_sync(cyc_ppu_dot_at(master_time));
    cyc_ppu_refresh_deadline();
}

void cyc_ppu_sync_now()
{
    if (!cyc_ppu_native_mode || cyc_ppu_link_isolated())
        return;
    cyc_ppu_native_sync(cyc_ppu_dot_at(master_now()));
}

void cyc_ppu_cart_write_sync(uint16_t addr, bool after)
{
    if (!cyc_ppu_native_mode)
        return;
    if (addr >= 0x6000 && addr < 0x8000) {
        // Only these boards have registers in $6000-$7FFF that change what the
        // PPU fetches: the discrete CHR latches, the Taito X1 bank registers at
        // $7EF0 and the Bandai FCG's CHR registers.
        switch (cyc_cart.mapper) {
        case 34: case 86: case 87: case 101: case 140: case 184: break;
        case 80: case 82: case 207: case 552: case 16: break;
        default: return;
        }
    }
    if (!after) {
        cyc_ppu_rt.count.cart_syncs++;
        if (!cyc_ppu_link_isolated())
            cyc_ppu_native_sync(cyc_ppu_dot_at(ppu_access_time()));
        return;
    }
    bool irq_registers = false;
    switch (cyc_cart.mapper) {
    case 4: case 48: case 118: case 119: irq_registers = addr >= 0xC000; break;
    case 64: case 158: irq_registers = true; break;
    default: break;
    }
    if (irq_registers) {
        cyc_ppu_drop_irq_prediction();
        cyc_ppu_link_set_deadline(0);
    }
}

unsigned cyc_ppu_span_budget()
{
    if (!cyc_ppu_native_mode)
        return reference_budget();
    uint64_t d = cyc_ppu_link_deadline();
    if (d == 0) {
        cyc_ppu_refresh_deadline();
        d = cyc_ppu_link_deadline();
    }
    const uint64_t tpc = ppu_ticks_per_cycle();
    const uint64_t now = tpc * cyc_ppu_link_cycles();
    if (d < now + (ppu_pal() ? 18 : 14))
        return 0;
    uint64_t budget = (d - now - 2) / tpc;
    return budget > 65535 ? 65535u : (unsigned)budget;
}

unsigned cyc_ppu_span_stop_reason()
{
    if (!cyc_ppu_native_mode)
        return reference_stop_reason();
    // The budget's own test without its division: the diagnostics ask this
    // on every counted full-clock cycle.
    uint64_t d = cyc_ppu_link_deadline();
    if (d == 0) {
        cyc_ppu_refresh_deadline();
        d = cyc_ppu_link_deadline();
    }
    if (d >= ppu_ticks_per_cycle() * cyc_ppu_link_cycles() + (ppu_pal() ? 18 : 14))
        return 6;
    const CycPpuRuntime& rt = cyc_ppu_rt;
    if (rt.irq_valid && rt.irq_dot != CYC_PPU_NONE && cyc_ppu_link_deadline() == cyc_ppu_tick_of_dot(rt.irq_dot) + 1)
        return 4;
    return 3;
}

void cyc_ppu_run_span(unsigned cpu_cycles, int kind)
{
    if (!cyc_ppu_native_mode) {
        cyc_ppu_interval_run(cpu_cycles, kind);
        return;
    }
    // The native engine catches up by time; it only counts the span's cycles.
    cyc_ppu_rt.count.interval_cycles += cpu_cycles;
}
