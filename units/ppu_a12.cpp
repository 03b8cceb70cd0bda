// The A12 level pattern of a rendered line, as the board's scanline counter
// sees it, and the prediction of the next MMC3-family or RAMBO-1 IRQ from those
// patterns, so that native spans can run up to it instead of stopping every line.
#include <algorithm>

#include "units/ppu_internal.h"

namespace {

// A12 of the fetch address the PPU puts out at dot i (1-340) of a rendered line.
unsigned fetch_a12_at(unsigned i, unsigned bg_table, unsigned sprite_mask)
{
    unsigned fetch_high = ((i - 1) >> 2) & 1;  // the pattern half of each 8-dot fetch group
    if (i >= 257 && i <= 320)
        return fetch_high & (sprite_mask >> (((i - 1) / 8) % 8)) & 1;
    if (i >= 337)
        return 0;
    return fetch_high ? bg_table : 0;
}

// A12 level the board sees at dot i: the address latched in a fetch's first dot
// reaches the pins, and the board's filter, one dot later (the MMC3 scanline
// timing tests place the counter clock on that dot). Dot 1 still shows the
// idle dot's nametable address, A12 low.
unsigned a12_level_at(unsigned i, unsigned bg_table, unsigned sprite_mask)
{
    return i <= 1 ? 0 : fetch_a12_at(i - 1, bg_table, sprite_mask);
}

bool mmc3_family(unsigned mapper) { return mapper == 4 || mapper == 48 || mapper == 118 || mapper == 119; }
bool rambo1(unsigned mapper) { return mapper == 64 || mapper == 158; }

// The RAMBO-1 block keeps cpu_mode after its sixteen bank registers.
bool rambo1_cpu_mode() { return cyc_cart.board.rambo[16] != 0; }

}  // namespace

const CycPpuA12Pattern* cyc_ppu_a12_pattern(unsigned first_line, unsigned bg_table, unsigned sprite_mask)
{
    unsigned key = (sprite_mask & 0xFF) | (((bg_table & 1) | (first_line & 1) << 1) << 8);
    CycPpuA12Pattern& p = cyc_ppu_rt.a12_patterns[key];
    if (p.built)
        return &p;

    CycPpuA12Segment raw[342];
    unsigned n = 0;
    unsigned prev;
    unsigned from;
    if (first_line) {
        prev = a12_level_at(1, bg_table & 1, sprite_mask);
        raw[n++] = CycPpuA12Segment{1, (uint8_t)prev, 0};
        from = 2;
    } else {
        prev = bg_table & 1;
        raw[n++] = CycPpuA12Segment{0, (uint8_t)prev, 0};
        from = 1;
    }
    for (unsigned i = from; i <= 340; i++) {
        unsigned level = a12_level_at(i, bg_table & 1, sprite_mask);
        if (level != prev)
            raw[n++] = CycPpuA12Segment{(uint16_t)i, (uint8_t)level, 0};
        prev = level;
    }

    // A12 low for at most 6 dots between two highs does not reach the board's
    // filter: such a low goes, and the high after it merges with the one before.
    p.count = 0;
    for (unsigned j = 0; j < n;) {
        bool keep = j == 0 || raw[j].level || j + 1 == n || raw[j + 1].start - raw[j].start > 6;
        if (!keep) {
            j += 2;
            continue;
        }
        if (p.count < CYC_PPU_A12_SEGMENTS)
            p.seg[p.count++] = raw[j];
        j++;
    }
    p.built = 1;
    return &p;
}

void cyc_ppu_drop_irq_prediction() { cyc_ppu_rt.irq_valid = 0; }

void cyc_ppu_predict_irq()
{
    CycPpuRuntime& rt = cyc_ppu_rt;
    const CycPpuRegisters& r = cyc_ppu.regs;
    const CycPpuNative& n = r.nat;
    const unsigned mapper = cyc_cart.mapper;
    rt.irq_valid = 1;
    rt.irq_dot = CYC_PPU_NONE;
    rt.irq_horizon = CYC_PPU_NONE;
    if (!cyc_cart.watches_ppu_addr || !(r.eval_bg || r.eval_spr))
        return;
    const bool mmc3 = mmc3_family(mapper) && cyc_cart.board.irq_enable;
    const bool rambo = rambo1(mapper) && !rambo1_cpu_mode();
    if (!mmc3 && !rambo)
        return;
    rt.count.irq_predictions++;

    const unsigned lines = ppu_frame_lines();
    const unsigned pre = ppu_prerender_line();
    const uint64_t now = n.dot_clock;
    const uint64_t horizon = now + 341ull * (2 * (lines + n.frame_extra_lines) + 1);
    rt.irq_horizon = horizon;

    unsigned counter = cyc_cart.board.irq_counter;
    bool reload = cyc_cart.board.irq_reload != 0;
    const unsigned latch = cyc_cart.board.irq_latch;
    uint64_t low_cycle = cyc_cart.board.a12_low_cycle;
    unsigned level = n.a12_level;
    bool done = false;

    // One A12 level at dot d: falls note the cycle, filtered rises clock the counter.
    auto offer = [&](uint64_t d, unsigned lvl) {
        if (d < now)
            return;
        if (d >= horizon) {
            done = true;
            return;
        }
        if (lvl == level)
            return;
        level = lvl;
        uint64_t cycle = cyc_ppu_cycle_of_dot(d);
        if (!lvl) {
            low_cycle = cycle;
            return;
        }
        if (cycle - low_cycle < 3)
            return;
        if (rambo) {
            rt.irq_dot = d;
            done = true;
            return;
        }
        if (counter == 0 || reload)
            counter = latch;
        else
            counter--;
        reload = false;
        if (counter == 0) {
            rt.irq_dot = d;
            done = true;
        }
    };

    const bool eval = true;  // a change of the evaluation enable drops the prediction
    uint64_t frame_start = n.frame_start;
    unsigned skipped = r.skipped_dot;
    unsigned odd = r.odd_frame;
    const unsigned x = cyc_ppu_link_extra_scanlines();
    unsigned extra = (now - frame_start < CYC_PPU_LINE241) ? x : n.frame_extra_lines;
    unsigned a = (unsigned)std::min<uint64_t>((now - frame_start) / 341, lines + extra);
    while (!done) {
        const unsigned total = lines + extra;
        for (; a < total && !done; a++) {
            uint64_t line_start = frame_start + 341ull * a;
            if (line_start >= horizon) {
                done = true;
                break;
            }
            if (line_start + 341 <= now)
                continue;
            unsigned pos;
            if (a <= 240)
                pos = a;
            else if (a <= 240 + extra)
                continue;  // extra lines fetch nothing
            else
                pos = a - extra;
            if (pos == 240) {
                offer(line_start, r.bg_table);
                continue;
            }
            if (pos >= 240 && pos != pre)
                continue;
            unsigned first = (pos == pre || (pos == 0 && skipped)) ? 1 : 0;
            unsigned mask = cyc_ppu_sprite_a12_mask(pos == pre ? 239 : pos);
            const CycPpuA12Pattern* p = cyc_ppu_a12_pattern(first, r.bg_table, mask);
            for (unsigned i = 0; i < p->count && !done; i++)
                offer(line_start + p->seg[i].start, p->seg[i].level);
        }
        if (done)
            break;
        unsigned was_odd = odd;
        odd ^= 1;
        skipped = (!ppu_pal() && !was_odd && eval) ? 1 : 0;
        frame_start += 341ull * total - skipped;
        extra = x;
        a = 0;
    }
}
