// The interval engine: after a native CPU span of n cycles the reference
// engine owes 3n dots. Spans are granted only in its quiet state (lines
// 240-260) and its fast-render state (visible lines up to dot 249), so batched
// forms of those dots cover every span and leave the state exactly as the
// per-dot engine would.
#include <algorithm>

#include "units/apu.h"
#include "units/ppu_internal.h"

namespace {

// Brings the PPU forward 3n dots after a CPU span of n cycles. cyc_ppu_interval_run picks the
// route: one bulk step for quiet dots, single dots for short drawn spans, whole tiles for long
// ones on plain boards, and sprite-buffered dots for long ones elsewhere. The long routes first
// read the sprite units into a row buffer and work out their end state, then draw, and write that
// state back last. All of it works on the shared register record, and kind says which half-dot
// comes first and where the CPU cycle falls among the dots.
CycPpuRegisters& R() { return cyc_ppu.regs; }

// A fast-render span ends by dot 249: at most 80 cycles of 3 dots.
enum { ROW_BUFFER_DOTS = 352 };

struct SpriteEnd {
    uint8_t x[8], lo[8], hi[8];
};

// One first half in the fast-render form, as the clock would run it.
void fast_a()
{
    cyc_ppu_fast_dot_a();
    if (cyc_cart.watches_ppu_addr)
        cyc_cart_ppu_addr(R().vbus);
    R().nat.dot_clock++;
}

void fast_a_sprites(uint8_t s)
{
    // The board already gets its address call inside cyc_ppu_fast_dot_sprites, so unlike fast_a
    // none is added here.
    cyc_ppu_fast_dot_sprites(s);
    R().nat.dot_clock++;
}

void fast_b() { cyc_ppu_fast_dot_b(); }

// The sprite units' state after len dots: counters run down, and the
// pattern bytes shifted once for every dot a unit was active.
void sprite_end_state(unsigned len, SpriteEnd* end)
{
    const CycPpuRegisters& r = R();
    for (unsigned k = 0; k < 8; k++) {
        const unsigned X = r.spr_x[k];
        // a is the number of dots the unit was active. With len 24, X = 20 gives a = 4 and a
        // counter of 0, while X = 30 gives a = 0 and a counter of 6.
        const unsigned a = X >= len ? 0 : len - X;
        end->x[k] = (uint8_t)(len < X ? X - len : 0);
        // Eight shifts empty the byte. The test also keeps a long span from shifting by more than
        // the width of an int.
        end->lo[k] = a >= 8 ? 0 : (uint8_t)(r.spr_lo[k] << a);
        end->hi[k] = a >= 8 ? 0 : (uint8_t)(r.spr_hi[k] << a);
    }
}

void apply_sprite_end(const SpriteEnd& end)
{
    CycPpuRegisters& r = R();
    for (unsigned k = 0; k < 8; k++) {
        r.spr_x[k] = end.x[k];
        r.spr_lo[k] = end.lo[k];
        r.spr_hi[k] = end.hi[k];
    }
}

bool raster_board()
{
    // cyc_ppu_render_tile8 reads nametable bytes straight from CIRAM and makes just two address
    // calls a tile, so a board may join this list only if it needs no more than that.
    switch (cyc_cart.mapper) {
    case 0: case 1: case 4: case 66: break;
    default: return false;
    }
    return !(cyc_ppu_rt.board_tile_latch && cyc_cart.board.pattern_pending) && cyc_cart.ciram_chr_mask == 0;
}

// True for the kinds whose span begins on a second half. Their dots run as fast_b then fast_a, the
// other kinds the other way round.
bool late_kind(int kind) { return kind == 0 || kind == 1; }

// The quiet span: nothing is fetched or drawn, only the dot moves.
void quiet_span(unsigned d)
{
    CycPpuRegisters& r = R();
    // The dot is not wrapped at the end of the line, so the span must end before that.
    r.dot = (uint16_t)(r.dot + d);
    r.nat.dot_clock += d;
    if (cyc_ppu_link_zapper_attached())
        cyc_ppu_link_set_zapper_counter(cyc_ppu_link_zapper_counter() + d);
    r.overflow_late = r.overflow;
    r.s0hit_late = r.s0hit;
    r.blnk_latch = 1;
    r.copy_v = 0;
    r.pal_enable = (r.vbus & 0x3F00) == 0x3F00;
    r.rd = r.wr = r.ale = 0;
    r.oam_latch = r.oam_buffer;
    if (ppu_ref_rendering()) {
        r.render_count = 5;
    } else {
        r.render_count = 0;
        r.vbus = r.v;
    }
    // A span has at least three dots, enough to push color[0] through the three later stages.
    r.color[1] = r.color[2] = r.color[3] = r.color[0];
    if (cyc_ppu_link_background_on())
        cyc_ppu_link_background_fill();
    cyc_ppu_decay_advance(d);
}

// Fewer than 8 cycles: dot by dot in the fast-render form. The MMC3 family
// counts A12 edges by CPU cycle, so there the cycle counter moves with the dots.
void short_span(unsigned n, int kind)
{
    const unsigned d = 3 * n;
    if (cyc_cart.mapper == 4) {
        const uint64_t c0 = cyc_ppu_link_cycles();
        for (unsigned i = 0; i < n; i++) {
            auto tick = [&] { cyc_ppu_link_set_cycles(cyc_ppu_link_cycles() + 1); };
            // The tick stands where the CPU cycle ends among the six half-dots. Under kind 0 the
            // third first half already sees the new count; under the other kinds it still sees the
            // old one.
            switch (kind & 3) {
            case 0: fast_b(); fast_a(); fast_b(); fast_a(); fast_b(); tick(); fast_a(); break;
            case 1: fast_b(); fast_a(); fast_b(); fast_a(); fast_b(); fast_a(); tick(); break;
            case 2: fast_a(); fast_b(); fast_a(); fast_b(); fast_a(); tick(); fast_b(); break;
            default: fast_a(); fast_b(); fast_a(); fast_b(); fast_a(); fast_b(); tick(); break;
            }
        }
        // The ticks only place the address calls within the span, so the counter leaves as it
        // came.
        cyc_ppu_link_set_cycles(c0);
        return;
    }
    for (unsigned i = 0; i < d; i++) {
        if (late_kind(kind)) {
            fast_b();
            fast_a();
        } else {
            fast_a();
            fast_b();
        }
    }
}

void raster_span(unsigned n, int kind)
{
    CycPpuRegisters& r = R();
    const unsigned d = 3 * n;
    uint8_t buffer[ROW_BUFFER_DOTS + 8];
    // The buffer and the end state both start from the unit registers as they stand now, so both
    // must be made before any dot runs.
    cyc_ppu_sprite_row_buffer(buffer, d);
    SpriteEnd end;
    sprite_end_state(d, &end);
    const uint64_t c0 = cyc_ppu_link_cycles();
    const bool late = late_kind(kind);
    // A late batch ends with its reload still owed and commit at 8, an early one with commit at 0.
    // The next batch can only follow on from the matching state.
    const uint8_t batch_commit = late ? 8 : 0;
    unsigned p = 0;
    while (p < d) {
        // A batch needs a tile boundary and eight dots left. From dot 5 with d = 24, three single
        // dots lead to batches at p = 3 and p = 11, and five single dots finish. A late batch from
        // dot 56 leaves oam2_reset set, which sends the dots after it one by one until it clears.
        if ((r.dot & 7) == 0 && d - p >= 8 && r.oam2_reset == 0 && r.commit == batch_commit) {
            cyc_ppu_render_tile8(buffer + p, kind, c0, p);
            p += 8;
            continue;
        }
        // Gives each dot the cycle count that the ticks in short_span would: p = 2 is already in
        // the next cycle for kind 0, but for the other kinds only p = 3 is.
        if (cyc_cart.mapper == 4)
            cyc_ppu_link_set_cycles(c0 + (p + (kind == 0 ? 1 : 0)) / 3);
        if (late) {
            fast_b();
            fast_a_sprites(buffer[p]);
        } else {
            fast_a_sprites(buffer[p]);
            fast_b();
        }
        p++;
    }
    cyc_ppu_rt.count.interval_lines++;
    cyc_ppu_rt.count.sprite_dots_ctr += d;
    apply_sprite_end(end);
    cyc_ppu_link_set_cycles(c0);
}

// A span that the batched forms do not cover runs as plain half-dots in the
// order the clock would have run them.
void plain_span(unsigned n, int kind)
{
    for (unsigned i = 0; i < 3 * n; i++) {
        if (late_kind(kind)) {
            cyc_ppu_half_dot2();
            cyc_ppu_half_dot1();
        } else {
            cyc_ppu_half_dot1();
            cyc_ppu_half_dot2();
        }
    }
}

}  // namespace

// Fills len bytes with unit << 2 | colour, or 0 where no sprite has an opaque pixel. The colour of
// an opaque pixel is 1 to 3, so even unit 0 never yields 0. The units themselves are not moved.
void cyc_ppu_sprite_row_buffer(uint8_t* buffer, unsigned len)
{
    const CycPpuRegisters& r = R();
    std::fill(buffer, buffer + len, 0);
    // Units 7 down to 0, so the lowest unit wins.
    for (int k = 7; k >= 0; k--) {
        const unsigned X = r.spr_x[k];
        if (!r.show_spr || X >= len || !(r.spr_lo[k] | r.spr_hi[k]))
            continue;
        const unsigned a = len - X;
        // Cuts a sprite off at the end of the span: X = 20 with len 24 writes entries 20 to 23,
        // from bit 7 downwards.
        for (unsigned j = 0; j < std::min(a, 8u); j++) {
            const unsigned c = (((r.spr_hi[k] >> (7 - j)) & 1) << 1) | ((r.spr_lo[k] >> (7 - j)) & 1);
            if (c)
                buffer[X + j] = (uint8_t)((k << 2) | c);
        }
    }
}

// Runs a first half with its sprite pixel taken from the row buffer: s = 14 means unit 3, colour
// 2. The caller has to move dot_clock.
void cyc_ppu_fast_dot_sprites(uint8_t s)
{
    cyc_ppu_fast_dot_head();
    cyc_ppu_mux_pixel(s >> 2, s & 3);
    cyc_ppu_emit_pixel();
    cyc_ppu_decay_step();
    if (cyc_cart.watches_ppu_addr)
        cyc_cart_ppu_addr(R().vbus);
}

// Takes sprite evaluation over the eight dots from first on. With phase false the last second half
// has not run yet, so its effects are left pending.
void cyc_ppu_eval_batch(unsigned first, bool phase)
{
    CycPpuRegisters& r = R();
    const unsigned F = first;
    if (F > 64) {
        if (F == 65)
            r.eval_wrapped = r.eval_nine = r.eval_odd_corrupt = 0;
        // Each pass stands for two dots, a read of OAM and an evaluation step. For F = 65 the
        // steps fall on dots 66, 68, 70 and 72.
        for (unsigned i = 0; i < 4; i++) {
            r.oam_buffer_in = r.oam_buffer = r.oam_latch = r.oam[r.oam_addr];
            // Copied before the step, so it trails an overflow which that step raises.
            r.overflow_late = r.overflow;
            r.dot = (uint16_t)(F + 1 + 2 * i);
            cyc_ppu_sprite_eval_step(false);
            if (i < 3 || phase)
                r.oam_buffer = r.oam_buffer_in;
        }
    } else {
        // Four entries of the secondary OAM cleared to $FF.
        for (unsigned i = 0; i < 4; i++) {
            r.oam2[r.oam2_addr & 31] = 0xFF;
            if (!r.oam2_full)
                cyc_ppu_oam2_step();
        }
        r.overflow_late = r.overflow;
        r.oam_buffer_in = r.oam_buffer = r.oam_latch = 0xFF;
        // The last clearing batch rewinds the secondary OAM for evaluation. If the closing second
        // half is still to come, only the request is set.
        if (F == 57) {
            if (phase) {
                r.oam2_addr = 0;
                r.oam2_full = 0;
            } else {
                r.oam2_reset = 1;
            }
        }
    }
    r.dot = (uint16_t)(F + 7);
}

// Draws the eight dots from r.dot, which must be a multiple of 8. sprites points to their eight
// row buffer entries; start_cycle and position serve only to time the address calls of mapper 4.
void cyc_ppu_render_tile8(const uint8_t* sprites, int kind, uint64_t start_cycle, unsigned position)
{
    CycPpuRegisters& r = R();
    const bool late = late_kind(kind);
    const unsigned D = r.dot;
    // Runs the second half still owed, so that the shifters are reloaded before the pixels are
    // read.
    if (late)
        cyc_ppu_fast_dot_b();

    // Pixels D .. D+7 from the shifters as they stand, and the row buffer.
    const unsigned fine = r.fine_x & 7;
    // Multiplying by 0x5555 repeats the latch's two bits for eight more pixels, so 2 becomes
    // 0xAAAA. Pixels with k + fine of 8 or more take their attribute from there.
    const uint64_t attr_ext = (uint64_t)r.attr_shift << 16 | (uint64_t)r.attr_latch * 0x5555;
    const uint64_t pattern = (uint64_t)r.bg_shift << 16;
    // Output trails by three dots, so the colours still in the pipeline go in front, oldest first.
    uint8_t line[11] = {r.color[2], r.color[1], r.color[0]};
    uint8_t bg_line[11] = {};
    const bool layer = cyc_ppu_link_background_on();
    if (layer) {
        bg_line[0] = cyc_ppu_link_background_at(2);
        bg_line[1] = cyc_ppu_link_background_at(1);
        bg_line[2] = cyc_ppu_link_background_at(0);
    }
    unsigned hit = 8;
    // A hit from before the batch has passed through all the flag stages by its end, so it is
    // enough to know that there was one.
    const bool pend = r.s0hit || r.s0hit_pending1 || r.s0hit_pending2;
    uint8_t* mask = &cyc_ppu.background_mask[r.scanline * CYC_PPU_WIDTH];
    for (unsigned k = 0; k < 8; k++) {
        // Two bits a pixel: shift 0 picks the top pair of bg_shift, and the largest, 28, picks
        // bits 3 and 2, still inside it.
        const unsigned shift = 2 * (k + fine);
        unsigned b = 0, c = 0;
        if (r.show_bg) {
            b = (unsigned)(pattern >> (46 - shift)) & 3;
            if (b)
                c = (unsigned)(attr_ext >> (30 - shift)) & 3;
        }
        mask[D + k] = b != 0;
        const uint8_t s = sprites[k];
        unsigned index = b ? (b | c << 2) : 0;
        if (s) {
            const unsigned unit = s >> 2;
            const uint8_t attr = r.spr_attr[unit];
            // Tested ahead of priority, because sprite 0 also hits when it is drawn behind the
            // background. Only the first such dot counts.
            if (unit == 0 && r.can_s0hit && r.cur_has_s0 && b && hit == 8) {
                hit = k;
                r.can_s0hit = 0;
            }
            // Sprite palettes fill the upper 16 entries: attribute 1 with colour 2 gives index 22.
            if (!b || !(attr & 0x20))
                index = (s & 3) | ((attr & 3) | 4) << 2;
        }
        line[3 + k] = r.palette_ram[index] & 0x3F;
        if (layer)
            bg_line[3 + k] = r.palette_ram[b ? (b | c << 2) : 0] & 0x3F;
    }

    // The next tile, fetched straight from CIRAM and the CHR pages.
    const uint16_t v = r.v;
    const uint16_t nt_addr = (uint16_t)(0x2000 | (v & 0x0FFF));
    const uint16_t at_addr = (uint16_t)(0x23C0 | (v & 0x0C00) | ((v >> 4) & 0x38) | ((v >> 2) & 7));
    const uint8_t tile = r.ciram[((nt_addr & 0x3FF) | cyc_ppu_nt_page(nt_addr)) & 0xFFF];
    const uint8_t at = r.ciram[((at_addr & 0x3FF) | cyc_ppu_nt_page(at_addr)) & 0xFFF];
    const uint16_t A = (uint16_t)((r.bg_table << 12) | (tile << 4) | ((v >> 12) & 7));
    if (cyc_cart.watches_ppu_addr) {
        // The pattern address goes out four dots after the nametable address. For kind 0 at
        // position 8 the calls fall in cycles 3 and 4 of the span.
        const unsigned offset = kind == 0 ? 1 : 0;
        const bool mmc3 = cyc_cart.mapper == 4;
        if (mmc3)
            cyc_ppu_link_set_cycles(start_cycle + (position + offset) / 3);
        cyc_cart_ppu_addr(nt_addr);
        if (mmc3)
            cyc_ppu_link_set_cycles(start_cycle + (position + offset + 4) / 3);
        cyc_cart_ppu_addr(A);
    }
    const uint8_t lo = cyc_ppu_pattern_fetch(A);
    const uint8_t hi = cyc_ppu_pattern_fetch((uint16_t)(A | 8));
    // Picks the tile's quadrant: v = 0x0445 is column 5, row 2, so the shift is 4 and bits 5 and 4
    // are taken.
    const uint8_t palette = (uint8_t)((at >> ((v & 2) + ((v & 0x40) ? 4 : 0))) & 3);
    r.par_chr = (uint16_t)(A | 8);
    r.octal_latch = (uint8_t)(A | 8);
    r.vbus = (uint16_t)((A & 0xFF00) | hi);
    r.fetch_data = hi;
    r.attribute = palette;
    r.lo_plane = lo;

    if (late) {
        // Seven shifts done, colour 2 shifted in; the eighth and the reload
        // belong to the next second half.
        r.bg_shift = r.bg_shift << 14 | 0x2AAA;
        r.attr_shift = r.attr_shift << 14 | r.attr_latch * 0x1555u;
        r.commit = 8;
    } else {
        // The eight shifts bring in the attribute latched before this fetch; the new palette only
        // enters the latch.
        const uint8_t old_latch = r.attr_latch;
        r.hi_plane = hi;
        r.attr_latch = palette;
        r.bg_shift = r.bg_shift << 16 | cyc_ppu_spread(hi) << 1 | cyc_ppu_spread(lo);
        r.attr_shift = r.attr_shift << 16 | old_latch * 0x5555u;
        r.commit = 0;
        cyc_ppu_coarse_x_step(r.v);
    }

    cyc_ppu_eval_batch(D + 1, !late);
    r.dot = (uint16_t)(D + 8);
    r.nat.dot_clock += 8;

    // The sprite-0 flags the per-dot pipeline holds after the batch's last half.
    const unsigned E = late ? 7 : 8;
    // For a late batch, a hit at pixel 4 or earlier sets both flags, 5 sets s0hit alone, 6 leaves
    // s0hit_pending2 and 7 leaves s0hit_pending1.
    r.s0hit = (pend || hit + 2 <= E) ? 1 : 0;
    r.s0hit_late = (pend || hit + 2 < E) ? 1 : 0;
    // h = 8 stands for no hit, which at E = 8 must not read as a hit on the
    // last first half.
    r.s0hit_pending1 = (hit <= 7 && hit == E) ? 1 : 0;
    r.s0hit_pending2 = (hit <= 7 && hit != E && hit + (E == 7 ? 1 : 0) == 7) ? 1 : 0;
    r.vset_latch2 = 0;
    r.rd = 1;
    r.wr = r.ale = r.copy_v = 0;
    r.blnk_latch = r.pal_enable = 0;

    const unsigned e = ppu_stored_emphasis();
    const bool zapper = cyc_ppu_link_zapper_attached();
    uint16_t* frame = &cyc_ppu.frame[r.scanline * CYC_PPU_WIDTH];
    for (unsigned k = 0; k < 8; k++) {
        // At D = 8 this writes pixels 5 to 12, the first three from the old pipeline.
        const unsigned x = D - 3 + k;
        const uint16_t pixel = (uint16_t)((e << 6) | (r.greyscale ? (line[k] & 0x30) : line[k]));
        frame[x] = pixel;
        if (layer) {
            cyc_ppu_link_background_set(3, bg_line[k]);
            cyc_ppu_link_background_emit(r.scanline * CYC_PPU_WIDTH + x, e, r.greyscale);
        }
        if (zapper) {
            // Counted pixel by pixel, so that each cyc_zapper_sense call finds the count of its
            // own pixel.
            cyc_ppu_link_set_zapper_counter(cyc_ppu_link_zapper_counter() + 1);
            cyc_zapper_sense((int)x, (int)r.scanline, pixel);
        }
    }
    // Refills the pipeline newest first: color[0] is the pixel of dot D + 7, and color[3] the one
    // just written last.
    for (unsigned k = 0; k < 4; k++) {
        r.color[k] = line[10 - k];
        if (layer)
            cyc_ppu_link_background_set(k, bg_line[10 - k]);
    }
    cyc_ppu_decay_advance(8);
    cyc_ppu_rt.count.raster_tiles++;
}

// Runs a long span with sprites from the row buffer but the background dot by dot, so the board
// sees an address call on each dot.
void cyc_ppu_interval_sprite_span(unsigned n, int kind)
{
    const unsigned d = 3 * n;
    uint8_t buffer[ROW_BUFFER_DOTS + 8];
    cyc_ppu_sprite_row_buffer(buffer, d);
    SpriteEnd end;
    sprite_end_state(d, &end);
    if (cyc_cart.mapper == 4) {
        const uint64_t c0 = cyc_ppu_link_cycles();
        auto tick = [&] { cyc_ppu_link_set_cycles(cyc_ppu_link_cycles() + 1); };
        unsigned k = 0;
        auto A = [&] { fast_a_sprites(buffer[k++]); };
        for (unsigned i = 0; i < n; i++) {
            switch (kind & 3) {
            case 0: fast_b(); A(); fast_b(); A(); fast_b(); tick(); A(); break;
            case 1: fast_b(); A(); fast_b(); A(); fast_b(); A(); tick(); break;
            case 2: A(); fast_b(); A(); fast_b(); A(); tick(); fast_b(); break;
            default: A(); fast_b(); A(); fast_b(); A(); fast_b(); tick(); break;
            }
        }
        cyc_ppu_link_set_cycles(c0);
    } else {
        for (unsigned k = 0; k < d; k++) {
            if (late_kind(kind)) {
                fast_b();
                fast_a_sprites(buffer[k]);
            } else {
                fast_a_sprites(buffer[k]);
                fast_b();
            }
        }
    }
    cyc_ppu_rt.count.interval_lines++;
    apply_sprite_end(end);
    cyc_ppu_rt.count.sprite_dots_ctr += d;
}

void cyc_ppu_interval_run(unsigned n, int kind)
{
    CycPpuRuntime& rt = cyc_ppu_rt;
    const unsigned d = 3 * n;
    rt.count.interval_calls++;
    // A span the budget would not have granted (none is) runs half-dot by half-dot.
    const unsigned budget = cyc_ppu_span_budget();
    // An empty span must not reach quiet_span, which counts on at least three dots; here it simply
    // does nothing.
    if (n == 0 || n > budget) {
        plain_span(n, kind);
        return;
    }
    if (rt.dot_state == CYC_PPU_DOT_QUIET) {
        rt.count.idle_bulk += d;
        quiet_span(d);
    } else if (n >= 8 && raster_board()) {
        // Eight cycles are 24 dots, which hold at least two whole aligned tiles wherever the span
        // starts.
        rt.count.raster_span += d;
        raster_span(n, kind);
    } else if (n >= 8) {
        rt.count.sprite_span += d;
        cyc_ppu_interval_sprite_span(n, kind);
    } else {
        rt.count.short_dots += d;
        short_span(n, kind);
    }
}

// Hands out running totals that are not reset here. Both long routes feed the first two; the third
// counts tiles of eight dots.
void cyc_ppu_interval_output_counts(uint64_t* row_buffer_runs, uint64_t* row_buffer_dots, uint64_t* tile_batches)
{
    *row_buffer_runs = cyc_ppu_rt.count.interval_lines;
    *row_buffer_dots = cyc_ppu_rt.count.sprite_dots_ctr;
    *tile_batches = cyc_ppu_rt.count.raster_tiles;
}
