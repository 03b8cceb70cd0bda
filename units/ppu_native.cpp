// The native deadline engine: nothing runs per dot. When the machine needs the
// PPU (a register access, a cartridge write, a dump, a deadline) it catches up
// in one call, rendering whole line pieces with background and sprite fetches
// taken per tile and per sprite, and offering the board the A12 edges those
// fetches would have made.
#include <algorithm>
#include <bit>
#include <cstring>

#include "units/ppu_internal.h"
#if defined(CYC_PPU_SSSE3)
#include <immintrin.h>
#endif

namespace {

CycPpuRegisters& R() { return cyc_ppu.regs; }
CycPpuNative& N() { return cyc_ppu.regs.nat; }
CycPpuNativeScratch& S() { return cyc_ppu.native_scratch; }

bool eval_on() { return R().eval_bg || R().eval_spr; }

// Frame line index a to the line number the rest of the machine sees: extra
// lines show as line 240.
unsigned visible_line(unsigned a, bool* extra)
{
    unsigned fel = N().frame_extra_lines;
    *extra = a > 240 && a <= 240 + fel;
    if (a <= 240)
        return a;
    return *extra ? 240 : a - fel;
}

uint8_t reverse_bits(uint8_t b)
{
    b = (uint8_t)((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = (uint8_t)((b & 0xCC) >> 2 | (b & 0x33) << 2);
    b = (uint8_t)((b & 0xAA) >> 1 | (b & 0x55) << 1);
    return b;
}

// Pixel byte of a fetched tile slot: palette << 2 | colour, 0 when transparent.
uint8_t slot_pixel(const CycPpuTileSlot& slot, unsigned bit)
{
    unsigned c = (((slot.hi >> (7 - bit)) & 1) << 1) | ((slot.lo >> (7 - bit)) & 1);
    return c ? (uint8_t)(((slot.palette & 3) << 2) | c) : 0;
}

}  // namespace

void cyc_ppu_take_line_snapshot(unsigned line)
{
    const CycPpuRegisters& r = R();
    CycPpuLineSnapshot& s = cyc_ppu.line_snapshot[line];
    s.v = r.v;
    s.fine_x = r.fine_x;
    s.control = (uint8_t)(r.sprite16 << 5 | r.bg_table << 4 | r.sprite_table << 3);
    s.mask = (uint8_t)((r.emphasis & 7) << 5 | r.show_spr << 4 | r.show_bg << 3 | r.show_spr8 << 2 |
                       r.show_bg8 << 1 | r.greyscale);
    s.zero = 0;
}

namespace {

// Sprite-0 hit inside pixels [g, len) of the current line.
void test_sprite0(unsigned g, unsigned len, uint64_t line_start)
{
    CycPpuRegisters& r = R();
    CycPpuNative& n = N();
    if (g >= len || !r.show_bg || !r.show_spr || !n.cur_line_s0 || !r.can_s0hit)
        return;
    uint8_t pattern = n.cur_spr_lo[0] | n.cur_spr_hi[0];
    if (!pattern)
        return;
    unsigned x0 = n.cur_spr_x[0];
    unsigned from = std::max(g, x0);
    if ((!r.show_bg8 || !r.show_spr8) && from < 8)
        from = 8;
    // A hit never happens at x = 255.
    unsigned to = std::min({x0 + 8, len, 255u});
    for (unsigned x = from; x < to; x++) {
        if (!((pattern >> (7 - (x - x0))) & 1))
            continue;
        unsigned i = x + r.fine_x;
        unsigned w = i >> 3;
        if (w < n.cur_s0_column || w > n.cur_s0_column + 2u)
            continue;
        if ((n.cur_s0_bg[w - n.cur_s0_column] >> (7 - (i & 7))) & 1) {
            r.can_s0hit = 0;
            n.s0_hit_at = line_start + x + 3;
            return;
        }
    }
}

// A12 edges of the line piece [b, c), only for boards that watch the PPU address.
void offer_line_a12(unsigned a, unsigned pos, unsigned b, unsigned c, uint64_t line_start)
{
    if (!cyc_cart.watches_ppu_addr)
        return;
    const CycPpuRegisters& r = R();
    if (!eval_on()) {
        cyc_ppu_offer_a12((r.v >> 12) & 1, line_start + b);
        return;
    }
    if (!ppu_rendering_line(pos)) {
        // Between frames only the idle fetch of line 240 drives the bus.
        if (a == 240 && b == 0)
            cyc_ppu_offer_a12(r.bg_table, line_start);
        return;
    }
    bool pre = pos == ppu_prerender_line();
    unsigned first = (pre || (pos == 0 && r.skipped_dot)) ? 1 : 0;
    unsigned mask = cyc_ppu_sprite_a12_mask(pre ? 239 : pos);
    const CycPpuA12Pattern* p = cyc_ppu_a12_pattern(first, r.bg_table, mask);
    for (unsigned i = 0; i < p->count; i++) {
        unsigned s = p->seg[i].start;
        if (s >= b && s < c)
            cyc_ppu_offer_a12(p->seg[i].level, line_start + s);
    }
}

// The line's sprite pixels from the current sprite set, lowest index in front.
void build_sprite_line_pixels()
{
    const CycPpuNative& n = N();
    uint8_t* px = cyc_ppu_rt.sprite_line_pixels;
    std::memset(px, 0, CYC_PPU_WIDTH);
    unsigned count = std::min<unsigned>(n.cur_sprite_count, 8);
    for (unsigned s = count; s-- > 0;) {
        uint8_t lo = n.cur_spr_lo[s], hi = n.cur_spr_hi[s];
        if (!(lo | hi))
            continue;
        uint8_t attr = n.cur_spr_attr[s];
        unsigned x = n.cur_spr_x[s];
        for (unsigned k = 0; k < 8 && x + k < CYC_PPU_WIDTH; k++) {
            unsigned c = (((hi >> (7 - k)) & 1) << 1) | ((lo >> (7 - k)) & 1);
            if (!c)
                continue;
            px[x + k] = (uint8_t)(c | (attr & 3) << 2 | ((attr >> 5) & 1) << 4 | ((s == 0 && n.cur_line_s0) ? 32 : 0));
        }
    }
    cyc_ppu_rt.sprite_line_pixels_valid = 1;
}

}  // namespace

void cyc_ppu_derive_position()
{
    CycPpuRegisters& r = R();
    const CycPpuNative& n = N();
    uint64_t rel = n.dot_clock - n.frame_start;
    uint64_t m = rel / 341;
    r.dot = (uint16_t)(rel % 341);
    unsigned fel = n.frame_extra_lines;
    if (m >= ppu_frame_lines() + fel)
        r.scanline = 0;
    else if (m <= 240)
        r.scanline = (uint16_t)m;
    else if (m <= 240 + fel)
        r.scanline = 240;
    else
        r.scanline = (uint16_t)(m - fel);
}

void cyc_ppu_native_sync(uint64_t dot)
{
    CycPpuNative& n = N();
    cyc_ppu_rt.count.syncs++;
    // The answered reads already stand at answered_dot.
    dot = std::max(dot, cyc_ppu_rt.answered_dot);
    for (;;) {
        int next = -1;
        for (int i = 0; i < 5; i++)
            if (n.event_at[i] != CYC_PPU_NONE && (next < 0 || n.event_at[i] < n.event_at[next]))
                next = i;
        if (next < 0 || n.event_at[next] > dot)
            break;
        cyc_ppu_native_catch_up(n.event_at[next]);
        cyc_ppu_land_event(next);
    }
    cyc_ppu_native_catch_up(dot);
}

void cyc_ppu_native_answer(uint64_t dot)
{
    CycPpuRuntime& rt = cyc_ppu_rt;
    rt.count.syncs++;
    const uint64_t from = std::max(N().dot_clock, rt.answered_dot);
    if (dot <= from)
        return;
    // The line pieces this sync would have drawn: one per line it touches
    // (the range lies inside one frame). The catch-up that draws them counts
    // only its pieces that end beyond answered_dot.
    const uint64_t f = N().frame_start;
    rt.count.spans += (dot - 1 - f) / 341 - (from - f) / 341 + 1;
    rt.answered_dot = dot;
}

bool cyc_ppu_native_status_can_wait(uint64_t to)
{
    const CycPpuRegisters& r = R();
    const CycPpuNative& n = N();
    CycPpuRuntime& rt = cyc_ppu_rt;
    // Boards that take part in the fetches, the Zapper's light, the extra and
    // mid-frame lines and the trace all follow the drawing as it goes.
    if (rt.answer_ahead_off || ppu_pal() || cyc_ppu_link_isolated() || cyc_ppu_link_zapper_attached() || cyc_ppu_link_traced() ||
        !rt.board_nt_direct || !rt.board_chr_direct || rt.board_tile_latch || rt.mid_frame_line >= 0 ||
        n.frame_extra_lines || cyc_ppu_link_extra_scanlines())
        return false;
    // A board that watches A12 is offered its edges with their own cycles
    // whenever they are drawn; the CPU sees them only through an IRQ (whose
    // predicted dot is checked below) or MMC1's PRG lines.
    if (cyc_cart.watches_ppu_addr && (!rt.irq_valid || ppu_a12_switches_prg()))
        return false;
    const uint64_t from = n.dot_clock, f = n.frame_start;
    if (from < f || to - f >= ppu_frame_dots(0))
        return false;
    const auto inside = [&](uint64_t dot) { return dot != CYC_PPU_NONE && dot >= from && dot <= to; };
    for (uint64_t at : n.event_at)
        if (at != CYC_PPU_NONE && at <= to)
            return false;
    // The vblank flag's dot, the pre-render line's clear and the IRQ
    // prediction's dots (the deadline is computed from dot_clock).
    if (inside(f + 82182) || inside(f + 341ull * ppu_prerender_line() + 1) || inside(rt.irq_dot) ||
        inside(rt.irq_horizon))
        return false;
    const unsigned first = (unsigned)((from - f) / 341), last = (unsigned)((to - f) / 341);
    if (first < 240) {
        // Sprite-0 hit and overflow are found while drawing visible lines.
        if (r.can_s0hit && r.show_bg && r.show_spr)
            return false;
        if (n.overflow_at == CYC_PPU_NONE && eval_on()) {
            cyc_ppu_sprite_lines_ensure();
            if (rt.sprite_full_from[first] <= std::min(last, 239u))
                return false;
        }
    }
    return true;
}

void cyc_ppu_native_catch_up(uint64_t dot)
{
    CycPpuRegisters& r = R();
    CycPpuNative& n = N();
    const bool zapper = cyc_ppu_link_zapper_attached();
    if (zapper)
        cyc_ppu_rt.zapper_dot_offset = cyc_ppu_link_zapper_counter() - n.dot_clock;
    // From dot 2 of line 240 up to the pre-render line a piece only counts
    // itself, unless the board watches A12: the many short pieces of the
    // register writes between frames skip the line span's work.
    const bool quiet_ok = !cyc_cart.watches_ppu_addr;
    cyc_ppu_rt.rows.checked = 0;
    while (n.dot_clock < dot) {
        uint64_t rel = n.dot_clock - n.frame_start;
        uint64_t frame_dots = ppu_frame_dots(n.frame_extra_lines);
        if (rel < frame_dots) {
            unsigned m = (unsigned)(rel / 341);
            unsigned h = (unsigned)(rel % 341);
            unsigned l = (unsigned)std::min<uint64_t>(h + (dot - n.dot_clock), 341);
            const uint64_t line_start = n.frame_start + 341ull * m;
            if (quiet_ok && h >= 2 && m >= 240 && m < ppu_prerender_line() + n.frame_extra_lines) {
                if (line_start + l > cyc_ppu_rt.answered_dot)
                    cyc_ppu_rt.count.spans++;
            } else {
                cyc_ppu_native_line_span(m, h, l, line_start);
            }
            n.dot_clock += l - h;
            if (l == 341)
                cyc_ppu_native_end_line(m);
            // The frame ends with its last dot, before any effect that lands on
            // the next frame's first dot: the skip below sees the enable as it
            // was during the pre-render line's last dot.
            if (n.dot_clock - n.frame_start < frame_dots)
                continue;
        }
        // The frame is over. An odd NTSC frame with rendering on skips its first dot.
        uint8_t was_odd = r.odd_frame;
        r.odd_frame ^= 1;
        r.skipped_dot = (!ppu_pal() && !was_odd && eval_on()) ? 1 : 0;
        n.frame_start += frame_dots - r.skipped_dot;
        n.vblank_started = n.vblank_suppressed = 0;
    }
    cyc_ppu_rt.rows.checked = 0;
    if (S().frame_drawn)
        S().last_drawn_dot = n.dot_clock;
    cyc_ppu_derive_position();
    if (n.dot_clock >= n.s0_hit_at)
        r.s0hit = r.s0hit_late = 1;
    if (n.dot_clock >= n.overflow_at)
        r.overflow = r.overflow_late = 1;
    if (zapper)
        cyc_ppu_link_set_zapper_counter(n.dot_clock + cyc_ppu_rt.zapper_dot_offset);
}

void cyc_ppu_native_line_span(unsigned a, unsigned b, unsigned c, uint64_t line_start)
{
    CycPpuRegisters& r = R();
    CycPpuNative& n = N();
    CycPpuRuntime& rt = cyc_ppu_rt;
    if (line_start + c > rt.answered_dot)
        rt.count.spans++;
    bool extra = false;
    unsigned pos = visible_line(a, &extra);
    const unsigned pre = ppu_prerender_line();

    unsigned first_dot = a == 0 ? r.skipped_dot : 0;
    if (b == first_dot) {
        if (extra) {
            cyc_ppu_link_set_extra((uint16_t)(a - 240), true);
        } else {
            cyc_ppu_link_set_extra(0, false);
            if (rt.mid_frame_line >= 0 && pos == (unsigned)rt.mid_frame_line)
                cyc_ppu_link_mid_frame_event();
        }
    }
    if (b < 2 && c > 1) {
        if (pos == 241 && !extra) {
            if (!n.vblank_suppressed)
                r.vblank = 1;
            rt.count.native_frames++;
            n.vblank_started = 1;
            cyc_ppu_link_frame_done();
        } else if (pos == pre) {
            r.overflow = r.overflow_late = r.s0hit = r.s0hit_late = r.vblank = 0;
            r.can_s0hit = 1;
            n.s0_hit_at = n.overflow_at = CYC_PPU_NONE;
        }
    }
    if (pos >= 240) {
        if (pos == pre && eval_on())
            cyc_ppu_native_fetch_span(pos, b, c, line_start, true);
        offer_line_a12(a, pos, b, c, line_start);
        return;
    }

    bool drawn = S().frame_drawn != 0;
    if (drawn && b < 2 && c > 1)
        cyc_ppu_take_line_snapshot(pos);
    if (eval_on())
        cyc_ppu_native_fetch_span(pos, b, c, line_start, false);
    // Pixel x is output at dot x + 1.
    unsigned g = b > 0 ? b - 1 : 0;
    unsigned len = c >= 258 ? 256 : (c > 0 ? c - 1 : 0);
    test_sprite0(g, len, line_start);
    if (drawn && g < len) {
        cyc_ppu_native_draw_pixels(pos, g, len, line_start);
        if (g == 0)
            rt.count.lines_drawn++;
    }
    offer_line_a12(a, pos, b, c, line_start);
}

namespace {

// Straight paths to the nametables and the background's pattern pages, taken
// once per line piece when the board takes no part in the fetches.
struct DirectFetch {
    bool on;
    unsigned nt_page[4];
    const uint8_t* chr_page[4];  // the four pages of the background table
};

DirectFetch direct_fetch(uint64_t line_start, unsigned a, unsigned b)
{
    DirectFetch d{};
    const CycPpuNative& n = N();
    // A v load or $2000 write inside the piece gives some fetch an old value:
    // those pieces take the general path.
    const uint64_t from = line_start + a, to = line_start + b;
    if ((n.v_loaded_at >= from && n.v_loaded_at < to) || (n.ctrl_written_at >= from && n.ctrl_written_at < to))
        return d;
    d.on = cyc_ppu_direct_pages(R().bg_table ? 4 : 0, d.nt_page, d.chr_page);
    return d;
}

void coarse_x_step(uint16_t& v)
{
    if ((v & 0x1F) == 31)
        v = (uint16_t)((v & ~0x1F) ^ 0x400);
    else
        v = (uint16_t)(v + 1);
}

// The four reads of one tile fetch at v through the straight paths.
struct TileRead {
    uint8_t nt, at, lo, hi;
};

TileRead read_tile_direct(const DirectFetch& d, uint16_t v)
{
    TileRead t;
    const uint8_t* nt = &cyc_ppu.regs.ciram[d.nt_page[(v >> 10) & 3]];
    t.nt = nt[v & 0x3FF];
    const uint8_t byte = nt[0x3C0 | ((v >> 4) & 0x38) | ((v >> 2) & 7)];
    t.at = (byte >> (((v >> 4) & 4) | (v & 2))) & 3;
    const unsigned addr = (unsigned)t.nt << 4 | ((v >> 12) & 7);
    const uint8_t* page = d.chr_page[addr >> 10];
    t.lo = page[addr & 0x3FF];
    t.hi = page[(addr + 8) & 0x3FF];
    return t;
}

// Whether the kept rows were read from the pages of `d` and these still hold
// what they held then. Pages other than the kept ones, or a change in them,
// start the rows afresh from the pages as they are now.
bool row_pages_hold(const DirectFetch& d)
{
    CycPpuRowCache& c = cyc_ppu_rt.rows;
    const uint8_t* const ciram = cyc_ppu.regs.ciram;
    const bool same = c.known && std::memcmp(c.nt, d.nt_page, sizeof c.nt) == 0 &&
                      std::memcmp(c.chr, d.chr_page, sizeof c.chr) == 0;
    if (same && c.checked)
        return true;
    bool hold = same;
    for (unsigned k = 0; k < 4 && hold; k++)
        hold = std::memcmp(c.copy[k], ciram + d.nt_page[k], 1024) == 0 &&
               std::memcmp(c.copy[4 + k], d.chr_page[k], 1024) == 0;
    if (!hold) {
        for (unsigned k = 0; k < 4; k++) {
            std::memcpy(c.copy[k], ciram + d.nt_page[k], 1024);
            std::memcpy(c.copy[4 + k], d.chr_page[k], 1024);
        }
        std::memcpy(c.nt, d.nt_page, sizeof c.nt);
        std::memcpy(c.chr, d.chr_page, sizeof c.chr);
        for (CycPpuFetchedRow& row : c.rows)
            row.v = 0xFFFF;
        c.known = 1;
    }
    c.checked = 1;
    return hold;
}

// The whole tile fetches of slots i0 + 2 .. i1 + 2 of the current line (all
// four reads of each inside the piece) through the straight paths, each
// followed by its coarse X step: the same reads and results as
// cyc_ppu_native_fetch_tile, with v and the latches kept in locals.
void fetch_line_tiles_direct(const DirectFetch& d, unsigned i0, unsigned i1, bool store, unsigned pos)
{
    CycPpuRegisters& r = R();
    CycPpuNative& n = N();
    CycPpuNativeScratch& s = S();
    const unsigned buf = s.fetch_buf & 1;
    if (store) {
        // Every tile is kept: the fetches run along the nametable row, at
        // most two runs (the coarse X wrap switches nametables), and sprite
        // 0's columns take their bits from the stored slots.
        CycPpuTileSlot* out = s.tile_buf[buf];
        uint16_t v = r.v;
        unsigned i = i0;
        uint8_t tile = 0;
        // A whole row fetched before from the same v and unchanged pages reads
        // the same: its 32 coarse X steps bring v back to its column in the
        // other nametable.
        CycPpuFetchedRow* row = nullptr;
        if (i0 == 0 && i1 == 31) {
            const bool hold = row_pages_hold(d);
            row = &cyc_ppu_rt.rows.rows[pos];
            if (hold && row->v == v) {
                std::memcpy(&out[2], row->slots, sizeof row->slots);
                tile = row->tile;
                v ^= 0x400;
                i = 32;
                row = nullptr;
            }
        }
        // Fine Y stays for the whole line; the four pages of the table are
        // mostly one straight kilobyte run after the other.
        const unsigned fine_y = (v >> 12) & 7;
        const uint8_t* const* page = d.chr_page;
        const bool flat = page[1] == page[0] + 0x400 && page[2] == page[0] + 0x800 && page[3] == page[0] + 0xC00;
        while (i <= i1) {
            const unsigned x = v & 0x1F;
            const unsigned run = std::min(i1 - i + 1, 32 - x);
            const uint8_t* nt = &r.ciram[d.nt_page[(v >> 10) & 3]];
            const uint8_t* row = nt + (v & 0x3E0);
            const uint8_t* attr = nt + (0x3C0 | ((v >> 4) & 0x38));
            // The palette of each column of the run, four columns to an attribute byte.
            const unsigned y_shift = (v >> 4) & 4;
            alignas(4) uint8_t palette[32];
            for (unsigned q = x >> 2; q <= (x + run - 1) >> 2; q++) {
                const uint32_t a = attr[q] >> y_shift;
                const uint32_t four = (a & 3) * 0x0101u | ((a >> 2) & 3) * 0x01010000u;
                std::memcpy(&palette[4 * q], &four, 4);
            }
            const uint8_t* cols = row + x;
            const uint8_t* pals = palette + x;
            uint8_t* slots = reinterpret_cast<uint8_t*>(&out[i + 2]);
            if (flat) {
                const uint8_t* pattern = page[0] + fine_y;
                for (unsigned k = 0; k < run; k++) {
                    const uint8_t* p = pattern + 16 * (uint32_t)cols[k];
                    const uint32_t slot = (uint32_t)p[0] | (uint32_t)p[8] << 8 | (uint32_t)pals[k] << 16;
                    std::memcpy(slots + 4 * k, &slot, 4);
                }
            } else {
                for (unsigned k = 0; k < run; k++) {
                    const unsigned addr = (unsigned)cols[k] << 4 | fine_y;
                    const uint8_t* in = page[addr >> 10];
                    const uint32_t slot = (uint32_t)in[addr & 0x3FF] | (uint32_t)in[(addr + 8) & 0x3FF] << 8 |
                                          (uint32_t)pals[k] << 16;
                    std::memcpy(slots + 4 * k, &slot, 4);
                }
            }
            tile = cols[run - 1];
            i += run;
            if (x + run == 32)
                v = (uint16_t)((v & ~0x1F) ^ 0x400);
            else
                v = (uint16_t)(v + run);
        }
        if (row) {
            row->v = r.v;
            row->tile = tile;
            std::memcpy(row->slots, &out[2], sizeof row->slots);
        }
        r.v = v;
        const CycPpuTileSlot& last = out[i1 + 2];
        s.nt_latch = tile;
        s.at_latch = last.palette;
        s.pt_lo_latch = last.lo;
        s.last_line_attr = last.palette;
        s.tile_valid[buf] |= ((~0ull) >> (63 - (i1 - i0))) << (i0 + 2);
        if (n.cur_line_s0)
            for (unsigned slot = n.cur_s0_column; slot <= n.cur_s0_column + 2u; slot++)
                if (slot >= i0 + 2 && slot <= i1 + 2)
                    n.cur_s0_bg[slot - n.cur_s0_column] = out[slot].lo | out[slot].hi;
        return;
    }
    const bool line_s0 = n.cur_line_s0 != 0;
    const unsigned column = n.cur_s0_column;
    uint16_t v = r.v;
    TileRead last{s.nt_latch, s.at_latch, s.pt_lo_latch, 0};
    uint8_t last_attr = s.last_line_attr;
    uint64_t valid = s.tile_valid[buf];
    for (unsigned i = i0; i <= i1; i++) {
        const unsigned slot = i + 2;
        const bool s0_column = line_s0 && slot >= column && slot <= column + 2;
        if (store || s0_column) {
            last = read_tile_direct(d, v);
            if (s0_column)
                n.cur_s0_bg[slot - column] = last.lo | last.hi;
            if (store) {
                s.tile_buf[buf][slot] = CycPpuTileSlot{last.lo, last.hi, last.at, 0};
                valid |= 1ull << slot;
                last_attr = last.at;
            }
        }
        coarse_x_step(v);
    }
    r.v = v;
    s.nt_latch = last.nt;
    s.at_latch = last.at;
    s.pt_lo_latch = last.lo;
    s.last_line_attr = last_attr;
    s.tile_valid[buf] = valid;
}

// One whole tile fetch of the next line's slot 0 or 1 through the straight paths.
void fetch_next_tile_direct(const DirectFetch& d, unsigned slot, bool store)
{
    CycPpuNative& n = N();
    CycPpuNativeScratch& s = S();
    const unsigned column = n.next_s0_column;
    const bool s0_column = n.next_line_s0 && slot >= column && slot <= column + 2;
    if (!store && !s0_column)
        return;
    const TileRead t = read_tile_direct(d, R().v);
    s.nt_latch = t.nt;
    s.at_latch = t.at;
    s.pt_lo_latch = t.lo;
    if (s0_column)
        n.next_s0_bg[slot - column] = t.lo | t.hi;
    if (store) {
        const unsigned buf = (s.fetch_buf & 1) ^ 1;
        s.tile_buf[buf][slot] = CycPpuTileSlot{t.lo, t.hi, t.at, 0};
        s.tile_valid[buf] |= 1ull << slot;
        s.last_line_attr = t.at;
    }
}

}  // namespace

void cyc_ppu_native_fetch_span(unsigned pos, unsigned a, unsigned b, uint64_t line_start, bool pre)
{
    CycPpuRegisters& r = R();
    CycPpuNative& n = N();
    const bool draw = S().frame_drawn && !pre;
    // The straight paths of the piece, worked out once: while they are on,
    // every fetch of the piece is a plain read that leaves the board as it was.
    DirectFetch paths{};
    const auto paths_of_piece = [&]() {
        if (!paths.on)
            paths = direct_fetch(line_start, a, b);
        return paths;
    };

    // This line's tiles: slot i + 2 is fetched in the dots of tile group i.
    if (!pre && a <= 256 && b >= 3) {
        // Without a tile to keep there is nothing to read (MMC2/MMC4 take the general path).
        const bool reads = draw || n.cur_line_s0;
        const DirectFetch d = reads ? paths_of_piece() : DirectFetch{};
        for (unsigned i = a < 8 ? 0 : (a - 1) / 8; i <= 31 && 8 * i + 2 < b; i++) {
            const unsigned base = 8 * i;
            if (d.on && base + 2 >= a && base + 8 < b) {
                // The run of tile groups that lie wholly inside the piece.
                const unsigned last = std::min(31u, (b - 9) / 8);
                fetch_line_tiles_direct(d, i, last, draw, pos);
                i = last;
                continue;
            }
            cyc_ppu_native_fetch_tile(i + 2, base, true, draw, a, b, line_start);
            if (base + 8 >= a && base + 8 < b)
                coarse_x_step(r.v);
        }
    }

    // Sprite evaluation for the next line, taken at dot 65.
    if (!pre && a <= 65) {
        if (b < 66)
            return;
        cyc_ppu_sprite_lines_ensure();
        unsigned count = cyc_ppu_rt.sprite_line_count[pos];
        const uint8_t* index = cyc_ppu_rt.sprite_line_index[pos];
        n.next_sprite_count = (uint8_t)std::min(count, 8u);
        n.next_line_s0 = (count > 0 && index[0] == 0) ? 1 : 0;
        n.next_s0_column = r.oam[3] >> 3;
        std::memset(r.oam2, 0xFF, sizeof r.oam2);
        for (unsigned k = 0; k < n.next_sprite_count; k++)
            std::memcpy(&r.oam2[4 * k], &r.oam[4 * index[k]], 4);
        if (count > 7 && n.overflow_at == CYC_PPU_NONE) {
            unsigned e = cyc_ppu_overflow_dot(pos);
            if (e)
                n.overflow_at = line_start + e + 1;
        }
    }

    if (a <= 256 && b > 256)
        cyc_ppu_y_increment(r.v);
    if (a <= 257 && b >= 258) {
        r.oam_addr = 0;
        r.v = (uint16_t)((r.v & 0x7BE0) | (r.t & 0x041F));
    }

    if (pre) {
        if (a <= 304) {
            if (b <= 280)
                return;
            r.v = (uint16_t)((r.t & 0x7BE0) | (r.v & 0x041F));
        }
        if (a > 336)
            return;
    } else if (b > 262 && a <= 318) {
        for (unsigned k = 0; k < 8; k++) {
            unsigned d = 262 + 8 * k;
            if (d >= a && d < b)
                cyc_ppu_native_fetch_sprite(k, pos);
        }
    } else if (a > 336) {
        return;
    }

    if (b < 323)
        return;
    // The first two tiles of the next line.
    bool store = S().frame_drawn && (pre || pos < 239);
    const DirectFetch d = (store || n.next_line_s0) && a <= 330 && b > 328 ? paths_of_piece() : DirectFetch{};
    if (d.on && a <= 322 && b > 328)
        fetch_next_tile_direct(d, 0, store);
    else
        cyc_ppu_native_fetch_tile(0, 320, false, store, a, b, line_start);
    if (a <= 328 && b > 328)
        coarse_x_step(r.v);
    if (d.on && a <= 330 && b > 336)
        fetch_next_tile_direct(d, 1, store);
    else
        cyc_ppu_native_fetch_tile(1, 328, false, store, a, b, line_start);
    if (b > 336)
        coarse_x_step(r.v);
}

void cyc_ppu_native_fetch_tile(unsigned slot, unsigned base, bool cur, bool store, unsigned a, unsigned b,
                               uint64_t line_start)
{
    const CycPpuRegisters& r = R();
    CycPpuNative& n = N();
    CycPpuNativeScratch& s = S();
    uint8_t line_s0 = cur ? n.cur_line_s0 : n.next_line_s0;
    unsigned column = cur ? n.cur_s0_column : n.next_s0_column;
    bool s0_column = line_s0 && slot >= column && slot <= column + 2;
    // Only tiles that are drawn or that matter are read; MMC2/MMC4 see every fetch.
    if (!store && !s0_column && !cyc_ppu_rt.board_tile_latch)
        return;
    const uint64_t e = line_start + base;
    auto in_piece = [&](unsigned d) { return d >= a && d < b; };
    // A v load or $2000 write on the dot of a fetch leaves that fetch the old value.
    auto v_at = [&](unsigned k) { return n.v_loaded_at == e + k ? n.v_before_load : r.v; };
    auto table_at = [&](unsigned k) { return n.ctrl_written_at == e + k ? n.bg_table_before : r.bg_table; };

    if (in_piece(base + 2))
        s.nt_latch = cyc_ppu_nt_read((uint16_t)(0x2000 | (r.v & 0xF00) | (v_at(2) & 0xFF)));
    if (in_piece(base + 4)) {
        uint16_t u = v_at(4);
        uint8_t byte = cyc_ppu_nt_read((uint16_t)(0x23C0 | (r.v & 0x0C00) | ((u >> 4) & 0x38) | ((u >> 2) & 7)));
        s.at_latch = (byte >> (((r.v >> 4) & 4) | (r.v & 2))) & 3;
    }
    if (in_piece(base + 6)) {
        uint16_t addr = (uint16_t)((table_at(6) << 12) | (s.nt_latch << 4) | ((v_at(6) >> 12) & 7));
        s.pt_lo_latch = cyc_ppu_pattern_fetch(addr);
    }
    if (!in_piece(base + 8))
        return;
    uint16_t addr = (uint16_t)((table_at(8) << 12) | (s.nt_latch << 4) | ((v_at(8) >> 12) & 7));
    uint8_t hi = cyc_ppu_pattern_fetch((uint16_t)(addr + 8));
    uint8_t lo = s.pt_lo_latch;
    if (s0_column)
        (cur ? n.cur_s0_bg : n.next_s0_bg)[slot - column] = lo | hi;
    if (store && slot < 34) {
        unsigned buf = cur ? (s.fetch_buf & 1) : ((s.fetch_buf & 1) ^ 1);
        s.tile_buf[buf][slot] = CycPpuTileSlot{lo, hi, s.at_latch, 0};
        s.tile_valid[buf] |= 1ull << slot;
        s.last_line_attr = s.at_latch;
    }
}

void cyc_ppu_native_fetch_sprite(unsigned k, unsigned pos)
{
    const CycPpuRegisters& r = R();
    CycPpuNative& n = N();
    if (k >= n.next_sprite_count)
        return;
    cyc_ppu_sprite_lines_ensure();
    unsigned h = r.sprite16 ? 16 : 8;
    const uint8_t* o = &r.oam[4 * cyc_ppu_rt.sprite_line_index[pos][k]];
    uint8_t y = o[0], tile = o[1], attr = o[2], x = o[3];
    unsigned row = (pos - y) & 15;
    if (attr & 0x80)
        row = (h - 1 - row) & 15;
    uint16_t addr;
    if (h == 16)
        addr = (uint16_t)(((tile & 1) << 12) | ((tile & 0xFE) << 4) | ((row & 8) << 1) | (row & 7));
    else
        addr = (uint16_t)((r.sprite_table << 12) | (tile << 4) | (row & 7));
    uint8_t lo = cyc_ppu_pattern_fetch(addr);
    uint8_t hi = cyc_ppu_pattern_fetch((uint16_t)(addr + 8));
    if (attr & 0x40) {
        lo = reverse_bits(lo);
        hi = reverse_bits(hi);
    }
    n.next_spr_lo[k] = lo;
    n.next_spr_hi[k] = hi;
    n.next_spr_attr[k] = attr;
    n.next_spr_x[k] = x;
}

namespace {

// A pattern byte spread over eight bytes, leftmost pixel (bit 7) first: the
// two planes of a tile are one OR away from its eight 2-bit colours.
struct PlaneSpread {
    uint64_t byte[256];
    constexpr PlaneSpread() : byte()
    {
        for (unsigned b = 0; b < 256; b++)
            for (unsigned k = 0; k < 8; k++)
                byte[b] |= (uint64_t)((b >> (7 - k)) & 1) << (8 * k);
    }
};
constexpr PlaneSpread k_plane_spread;

constexpr uint64_t k_byte_ones = 0x0101010101010101ull;

uint64_t load8(const uint8_t* p)
{
    uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

void store8(uint8_t* p, uint64_t w) { std::memcpy(p, &w, 8); }

// The eight pixel bytes of a tile slot: palette << 2 | colour, 0 where transparent.
uint64_t tile_pixels(const CycPpuTileSlot& tile)
{
    uint64_t c = k_plane_spread.byte[tile.lo] | k_plane_spread.byte[tile.hi] << 1;
    uint64_t opaque = (c | c >> 1) & k_byte_ones;
    return c | opaque * ((tile.palette & 3u) << 2);
}

}  // namespace

// The layer's colour is the backdrop where the background is transparent.
void cyc_ppu_plain_groups_scalar(const uint8_t* bg, unsigned groups, const uint16_t* colour, uint16_t* frame,
                                 uint8_t* mask, uint16_t* layer)
{
    for (unsigned k = 0; k < 8 * groups; k += 8) {
        const uint64_t w = load8(&bg[k]);
        store8(&mask[k], (w | w >> 1) & k_byte_ones);
        for (unsigned j = k; j < k + 8; j++)
            frame[j] = colour[bg[j] & 0x1F];
        if (layer)
            for (unsigned j = k; j < k + 8; j++)
                layer[j] = colour[(bg[j] & 3) ? bg[j] : 0];
    }
}

#if defined(CYC_PPU_SSSE3)
namespace {

// The low and the high bytes of 16 * `tables` colours, as shuffle tables of 16 colours.
__attribute__((target("ssse3"))) inline void colour_tables(const uint16_t* colour, unsigned tables, __m128i* low,
                                                           __m128i* high)
{
    alignas(16) uint8_t lo[32], hi[32];
    for (unsigned i = 0; i < 16 * tables; i++) {
        lo[i] = (uint8_t)colour[i];
        hi[i] = (uint8_t)(colour[i] >> 8);
    }
    for (unsigned t = 0; t < tables; t++) {
        low[t] = _mm_load_si128((const __m128i*)(lo + 16 * t));
        high[t] = _mm_load_si128((const __m128i*)(hi + 16 * t));
    }
}

// The layer's eight colours: the background's entry, the backdrop where it is clear.
__attribute__((target("ssse3"))) inline void store_layer_group(uint16_t* layer, __m128i tlow, __m128i thigh,
                                                               __m128i idx, __m128i clear)
{
    const __m128i shown = _mm_andnot_si128(clear, idx);
    _mm_storeu_si128((__m128i*)layer, _mm_unpacklo_epi8(_mm_shuffle_epi8(tlow, shown), _mm_shuffle_epi8(thigh, shown)));
}

}  // namespace

// The same with byte shuffles: pixel bytes are below 16, so each half of the
// 16-bit colours is one lookup in a 16-byte table.
__attribute__((target("ssse3"))) void cyc_ppu_plain_groups_ssse3(const uint8_t* bg, unsigned groups,
                                                                 const uint16_t* colour, uint16_t* frame,
                                                                 uint8_t* mask, uint16_t* layer)
{
    __m128i low[1], high[1];
    colour_tables(colour, 1, low, high);
    const __m128i tlow = low[0], thigh = high[0];
    const __m128i three = _mm_set1_epi8(3), one = _mm_set1_epi8(1), zero = _mm_setzero_si128();
    for (unsigned k = 0; k < 8 * groups; k += 8) {
        const __m128i idx = _mm_loadl_epi64((const __m128i*)&bg[k]);
        _mm_storeu_si128((__m128i*)&frame[k],
                         _mm_unpacklo_epi8(_mm_shuffle_epi8(tlow, idx), _mm_shuffle_epi8(thigh, idx)));
        const __m128i clear = _mm_cmpeq_epi8(_mm_and_si128(idx, three), zero);
        _mm_storel_epi64((__m128i*)&mask[k], _mm_andnot_si128(clear, one));
        if (layer)
            store_layer_group(&layer[k], tlow, thigh, idx, clear);
    }
}
#endif

void cyc_ppu_sprite_groups_scalar(const uint8_t* bg, const uint8_t* spr, unsigned hidden, unsigned groups,
                                  const uint16_t* colour, uint16_t* frame, uint8_t* mask, uint16_t* layer)
{
    for (unsigned j = 0; j < 8 * groups; j++) {
        const uint8_t b = bg[j], t = spr[j];
        const bool opaque = (b & 3) != 0;
        mask[j] = opaque ? 1 : 0;
        unsigned idx = b;
        if (j >= hidden && (t & 3) && !((t & 0x10) && opaque))
            idx = 0x10u | (t & 0x0F);
        frame[j] = colour[idx & 0x1F];
        if (layer)
            layer[j] = colour[opaque ? b : 0];
    }
}

#if defined(CYC_PPU_SSSE3)
// The same with byte shuffles: the 32 colours are two 16-byte tables a half,
// the sprite's (entries 16-31) taken where bit 4 of the entry is set.
__attribute__((target("ssse3"))) void cyc_ppu_sprite_groups_ssse3(const uint8_t* bg, const uint8_t* spr,
                                                                  unsigned hidden, unsigned groups,
                                                                  const uint16_t* colour, uint16_t* frame,
                                                                  uint8_t* mask, uint16_t* layer)
{
    __m128i low[2], high[2];
    colour_tables(colour, 2, low, high);
    const __m128i tlow = low[0], thigh = high[0], slow = low[1], shigh = high[1];
    const __m128i three = _mm_set1_epi8(3), one = _mm_set1_epi8(1), zero = _mm_setzero_si128();
    const __m128i fifteen = _mm_set1_epi8(15), sixteen = _mm_set1_epi8(16);
    const __m128i lane = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    for (unsigned k = 0; k < 8 * groups; k += 8) {
        const __m128i idx = _mm_loadl_epi64((const __m128i*)&bg[k]);
        const __m128i t = _mm_loadl_epi64((const __m128i*)&spr[k]);
        const __m128i clear = _mm_cmpeq_epi8(_mm_and_si128(idx, three), zero);
        const __m128i behind = _mm_cmpeq_epi8(_mm_and_si128(t, sixteen), sixteen);
        __m128i hide = _mm_or_si128(_mm_cmpeq_epi8(_mm_and_si128(t, three), zero), _mm_andnot_si128(clear, behind));
        if (k < hidden)
            hide = _mm_or_si128(hide, _mm_cmpgt_epi8(_mm_set1_epi8((char)(hidden - k)), lane));
        const __m128i sel = _mm_or_si128(_mm_and_si128(hide, idx),
                                         _mm_andnot_si128(hide, _mm_or_si128(sixteen, _mm_and_si128(t, fifteen))));
        const __m128i at = _mm_and_si128(sel, fifteen);
        const __m128i upper = _mm_cmpeq_epi8(_mm_and_si128(sel, sixteen), sixteen);
        const __m128i lo = _mm_or_si128(_mm_andnot_si128(upper, _mm_shuffle_epi8(tlow, at)),
                                        _mm_and_si128(upper, _mm_shuffle_epi8(slow, at)));
        const __m128i hi = _mm_or_si128(_mm_andnot_si128(upper, _mm_shuffle_epi8(thigh, at)),
                                        _mm_and_si128(upper, _mm_shuffle_epi8(shigh, at)));
        _mm_storeu_si128((__m128i*)&frame[k], _mm_unpacklo_epi8(lo, hi));
        _mm_storel_epi64((__m128i*)&mask[k], _mm_andnot_si128(clear, one));
        if (layer)
            store_layer_group(&layer[k], tlow, thigh, idx, clear);
    }
}
#endif

bool cyc_ppu_have_ssse3()
{
#if defined(CYC_PPU_SSSE3)
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3");
#else
    return false;
#endif
}

namespace {

using PlainGroups = void (*)(const uint8_t*, unsigned, const uint16_t*, uint16_t*, uint8_t*, uint16_t*);
using SpriteGroups = void (*)(const uint8_t*, const uint8_t*, unsigned, unsigned, const uint16_t*, uint16_t*,
                              uint8_t*, uint16_t*);
#if defined(CYC_PPU_SSSE3)
const PlainGroups plain_groups = cyc_ppu_have_ssse3() ? cyc_ppu_plain_groups_ssse3 : cyc_ppu_plain_groups_scalar;
const SpriteGroups sprite_groups = cyc_ppu_have_ssse3() ? cyc_ppu_sprite_groups_ssse3 : cyc_ppu_sprite_groups_scalar;
#else
const PlainGroups plain_groups = cyc_ppu_plain_groups_scalar;
const SpriteGroups sprite_groups = cyc_ppu_sprite_groups_scalar;
#endif

}  // namespace

void cyc_ppu_native_draw_pixels(unsigned pos, unsigned g, unsigned len, uint64_t line_start)
{
    static_assert(std::endian::native == std::endian::little, "pixel bytes are packed little-endian");
    const CycPpuRegisters& r = R();
    const CycPpuNativeScratch& s = S();
    CycPpuRuntime& rt = cyc_ppu_rt;
    const unsigned e = ppu_stored_emphasis() << 6;
    const uint8_t mask = r.greyscale ? 0x30 : 0x3F;
    uint16_t* frame = &cyc_ppu.frame[pos * CYC_PPU_WIDTH];
    uint8_t* bgmask = &cyc_ppu.background_mask[pos * CYC_PPU_WIDTH];
    const bool zapper = cyc_ppu_link_zapper_attached();
    const bool layer = cyc_ppu_link_background_on();
    const bool sprites = r.show_spr && N().cur_sprite_count != 0;

    // A line drawn whole from the inputs it was last drawn whole from keeps the
    // pixels it has, in the picture and in the background layer. Nothing else
    // writes a line of either while this engine runs; whatever replaces them
    // (power-on, a state load, the other engine, the layer switched on)
    // forgets these inputs.
    CycPpuDrawnLine& kept = rt.drawn_lines[pos];
    if (g == 0 && len == CYC_PPU_WIDTH && !zapper && !s.prefill_active && (r.show_bg || r.show_spr)) {
        const CycPpuNative& n = N();
        const uint32_t look = 1u | (r.fine_x & 7u) << 1 | r.show_bg << 4 | r.show_bg8 << 5 | r.show_spr << 6 |
                              r.show_spr8 << 7 | r.greyscale << 8 | e << 3 |
                              (sprites ? (uint32_t)n.cur_sprite_count << 12 : 0) | (layer ? 1u << 16 : 0);
        const CycPpuTileSlot* tiles = s.tile_buf[s.fetch_buf & 1];
        const bool same_sprites = !sprites || (std::memcmp(kept.spr_lo, n.cur_spr_lo, 8) == 0 &&
                                               std::memcmp(kept.spr_hi, n.cur_spr_hi, 8) == 0 &&
                                               std::memcmp(kept.spr_attr, n.cur_spr_attr, 8) == 0 &&
                                               std::memcmp(kept.spr_x, n.cur_spr_x, 8) == 0);
        if (kept.look == look && same_sprites && std::memcmp(kept.tiles, tiles, sizeof kept.tiles) == 0 &&
            std::memcmp(kept.palette, r.palette_ram, sizeof kept.palette) == 0) {
            if (layer)
                cyc_ppu_link_background_last(pos * CYC_PPU_WIDTH + CYC_PPU_WIDTH - 1, kept.layer_last);
            return;
        }
        kept.look = look;
        std::memcpy(kept.tiles, tiles, sizeof kept.tiles);
        std::memcpy(kept.palette, r.palette_ram, sizeof kept.palette);
        if (sprites) {
            std::memcpy(kept.spr_lo, n.cur_spr_lo, 8);
            std::memcpy(kept.spr_hi, n.cur_spr_hi, 8);
            std::memcpy(kept.spr_attr, n.cur_spr_attr, 8);
            std::memcpy(kept.spr_x, n.cur_spr_x, 8);
        }
    } else {
        kept.look = 0;
    }

    // Palette RAM only changes through a register write, which catches up first.
    uint16_t colour[32];
    for (unsigned i = 0; i < 32; i++)
        colour[i] = (uint16_t)((r.palette_ram[i] & mask) | e);

    // `bg_colour` is what the background alone shows at x (the backdrop where it
    // is transparent or hidden), for the background layer.
    auto put = [&](unsigned x, uint16_t pixel, uint8_t opaque, uint8_t bg_colour) {
        frame[x] = pixel;
        bgmask[x] = opaque;
        if (layer)
            cyc_ppu_link_background_pixel(pos * CYC_PPU_WIDTH + x, e >> 6, r.greyscale, bg_colour);
        if (zapper) {
            cyc_ppu_link_set_zapper_counter(line_start + x + rt.zapper_dot_offset + 4);
            cyc_zapper_sense((int)x, (int)pos, pixel);
        }
    };

    // The layer's pixel is what the background alone shows there (the backdrop
    // where it is transparent or hidden): the same colour entry, the same form.
    uint16_t* layer_row = layer && !zapper ? cyc_ppu_link_background_row(pos) : nullptr;

    if (!r.show_bg && !r.show_spr) {
        // With rendering off the picture is the backdrop, or the palette entry v points at.
        unsigned idx = 0;
        if ((r.v & 0x3F00) == 0x3F00)
            idx = (r.v & 3) ? (r.v & 0x1F) : (r.v & 0x0F);
        const uint16_t pixel = colour[idx];
        if (zapper) {
            for (unsigned x = g; x < len; x++)
                put(x, pixel, 0, r.palette_ram[idx] & 0x3F);
            return;
        }
        std::fill(frame + g, frame + len, pixel);
        std::memset(bgmask + g, 0, len - g);
        if (layer_row) {
            std::fill(layer_row + g, layer_row + len, pixel);
            cyc_ppu_link_background_last(pos * CYC_PPU_WIDTH + len - 1, r.palette_ram[idx] & 0x3F);
        }
        return;
    }

    // The background of the span, decoded a tile at a time; position i = x + fine X.
    alignas(8) uint8_t bg_at[CYC_PPU_WIDTH + 16];
    const unsigned fine = r.fine_x & 7;
    const unsigned last = len - 1 + fine;
    if (r.show_bg) {
        const unsigned buf = s.fetch_buf & 1;
        for (unsigned slot = (g + fine) >> 3; slot <= last >> 3; slot++)
            store8(&bg_at[slot * 8], tile_pixels(s.tile_buf[buf][slot]));
        // A line that starts with a pipeline filled before rendering was switched on.
        if (s.prefill_active)
            for (unsigned i = g + fine; i < 16 && i <= last; i++)
                if (!((s.tile_valid[buf] >> (i >> 3)) & 1))
                    bg_at[i] = s.line_start_pixels[i] & 0x0F;
        if (!r.show_bg8)
            for (unsigned x = g; x < 8 && x < len; x++)
                bg_at[x + fine] = 0;
    } else {
        std::memset(&bg_at[g + fine], 0, len - g);
    }

    if (sprites && !rt.sprite_line_pixels_valid)
        build_sprite_line_pixels();
    const uint8_t* spr = rt.sprite_line_pixels;
    // The pixel where a sprite may show: the one place priority is decided.
    auto mixed = [&](unsigned x, uint8_t bg, uint8_t opaque) -> unsigned {
        unsigned idx = bg;
        if (sprites && (x >= 8 || r.show_spr8)) {
            uint8_t t = spr[x];
            if ((t & 3) && !((t & 0x10) && opaque))
                idx = 0x10u | (t & 0x0F);
        }
        return idx & 0x1F;
    };
    if (zapper) {
        // The light gun senses each pixel as it is drawn.
        for (unsigned x = g; x < len; x++) {
            uint8_t bg = bg_at[x + fine];
            uint8_t opaque = (bg & 3) ? 1 : 0;
            put(x, colour[mixed(x, bg, opaque)], opaque, r.palette_ram[opaque ? bg : 0] & 0x3F);
        }
        return;
    }
    // Eight pixels at a time: the runs of groups without a sprite pixel go in
    // bulk, and so do the runs with one, mixed as `mixed` does.
    auto sprite_in = [&](unsigned at) { return sprites && load8(&spr[at]) != 0; };
    unsigned x = g;
    while (x + 8 <= len) {
        const bool with = sprite_in(x);
        unsigned end = x + 8;
        while (end + 8 <= len && sprite_in(end) == with)
            end += 8;
        if (with)
            sprite_groups(&bg_at[x + fine], &spr[x], (!r.show_spr8 && x < 8) ? 8 - x : 0, (end - x) / 8, colour,
                          frame + x, bgmask + x, layer_row ? layer_row + x : nullptr);
        else
            plain_groups(&bg_at[x + fine], (end - x) / 8, colour, frame + x, bgmask + x,
                         layer_row ? layer_row + x : nullptr);
        x = end;
    }
    for (; x < len; x++) {
        uint8_t bg = bg_at[x + fine];
        uint8_t opaque = (bg & 3) ? 1 : 0;
        bgmask[x] = opaque;
        frame[x] = colour[mixed(x, bg, opaque)];
        if (layer_row)
            layer_row[x] = colour[opaque ? bg : 0];
    }
    if (layer_row) {
        const uint8_t bg = bg_at[len - 1 + fine];
        kept.layer_last = r.palette_ram[(bg & 3) ? bg : 0] & 0x3F;
        cyc_ppu_link_background_last(pos * CYC_PPU_WIDTH + len - 1, kept.layer_last);
    }
}

void cyc_ppu_native_end_line(unsigned a)
{
    CycPpuRegisters& r = R();
    CycPpuNative& n = N();
    CycPpuNativeScratch& s = S();
    CycPpuRuntime& rt = cyc_ppu_rt;
    if (a == 240)
        n.frame_extra_lines = cyc_ppu_link_extra_scanlines();
    unsigned d = n.frame_extra_lines;
    const unsigned pre = ppu_prerender_line();
    bool has_line = a <= 240 || a >= 241 + d;
    unsigned line = a <= 240 ? a : a - d;
    if (has_line && (line < 240 || line == pre)) {
        n.cur_sprite_count = n.next_sprite_count;
        n.cur_line_s0 = n.next_line_s0;
        n.cur_s0_column = n.next_s0_column;
        std::memcpy(n.cur_spr_attr, n.next_spr_attr, 8);
        std::memcpy(n.cur_spr_x, n.next_spr_x, 8);
        std::memcpy(n.cur_spr_lo, n.next_spr_lo, 8);
        std::memcpy(n.cur_spr_hi, n.next_spr_hi, 8);
        std::memcpy(n.cur_s0_bg, n.next_s0_bg, 3);
        std::memset(n.next_spr_lo, 0, 8);
        std::memset(n.next_spr_hi, 0, 8);
        std::memset(n.next_s0_bg, 0, 3);
        n.next_line_s0 = 0;
        n.next_sprite_count = 0;

        unsigned drawn = s.fetch_buf & 1;
        s.fetch_buf = (uint8_t)(drawn ^ 1);
        std::memset(s.tile_buf[drawn], 0, sizeof s.tile_buf[drawn]);
        s.tile_valid[drawn] = 0;
        s.prefill_active = s.prefill_pending;
        if (s.prefill_pending) {
            for (unsigned k = 0; k < 16; k++) {
                unsigned src = s.prefill_count + k;
                s.line_start_pixels[k] = src <= 15 ? s.pipe_pixels[src] : (uint8_t)(((s.last_line_attr & 3) << 2) | 2);
            }
            s.prefill_pending = 0;
        }
        rt.sprite_line_pixels_valid = 0;
        if (line == 239 && s.frame_drawn)
            rt.count.frames_drawn++;
    }
    if (a + 1 == d + pre) {
        // Whether the next frame is drawn is decided once, before its pre-render line.
        if (rt.unobserved_mask == 0 || cyc_ppu_link_zapper_attached()) {
            s.frame_drawn = 1;
        } else {
            s.frame_drawn = 0;
            rt.count.frames_undrawn++;
        }
    }
    (void)r;
}

void cyc_ppu_pipeline_on_toggle(bool on)
{
    const CycPpuRegisters& r = R();
    CycPpuNativeScratch& s = S();
    if (!s.frame_drawn || !ppu_rendering_line(r.scanline))
        return;
    const unsigned p = r.dot;
    const bool pre = r.scanline == ppu_prerender_line();
    if (on) {
        s.prefill_pending = 1;
        if (p == 0) {
            s.prefill_count = 0;
        } else if (p <= 256) {
            s.prefill_count = 16;
            if (!pre)
                cyc_ppu_rt.count.pipe_approx++;
        } else if (p <= 320) {
            s.prefill_count = 16;
        } else if (p <= 336) {
            s.prefill_count = (uint8_t)(337 - p);
        } else {
            s.prefill_count = 0;
        }
        return;
    }
    // Switching off: the pixels still in the pipeline come from the fetched tiles.
    unsigned buf = s.fetch_buf & 1;
    unsigned start;
    if (p == 0) {
        start = 0;
    } else if (p <= 257) {
        start = p - 1;
    } else if (p <= 336) {
        start = 256;
        if (p >= 321)
            cyc_ppu_rt.count.pipe_approx++;
    } else {
        start = 0;
        buf ^= 1;
    }
    for (unsigned k = 0; k < 16; k++) {
        unsigned i = start + k;
        unsigned slot = i >> 3;
        if (slot < 34 && ((s.tile_valid[buf] >> slot) & 1))
            s.pipe_pixels[k] = slot_pixel(s.tile_buf[buf][slot], i & 7);
        else
            s.pipe_pixels[k] = (uint8_t)(((s.last_line_attr & 3) << 2) | 2);
    }
    s.prefill_pending = 0;
}
