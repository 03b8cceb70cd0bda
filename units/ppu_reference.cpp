// The reference dot engine: the PPU advanced one half-dot at a time, with its
// fetch pipeline, address latch and read strobe, shift registers, pixel delay
// line, vblank-flag pipeline and the delayed effects of $2001/$2005/$2006. It
// draws the boards that watch every PPU fetch. Where nothing unusual can
// happen it runs cheaper forms of a dot (blank, fast render, quiet span).
#include "units/apu.h"
#include "units/ppu_internal.h"

namespace {

CycPpuRegisters& R() { return cyc_ppu.regs; }

bool visible_line() { return R().scanline < 240; }
bool prerender_line() { return R().scanline == ppu_prerender_line(); }
bool render_line() { return visible_line() || prerender_line(); }

// Any of these flags keeps the blank, quiet and fast forms off.
bool corruption_armed()
{
    const CycPpuRegisters& r = R();
    return r.oamc_disabled || r.oamc_disabled_now || r.palc_disabled || r.palc_v_left;
}

bool delays_pending()
{
    const CycPpuRegisters& r = R();
    return r.w2001_delay || r.w2001_emph_delay || r.w2001_oam_delay || r.w2005_delay || r.w2006_delay;
}

// Each layer's enable agrees in all three places it is held.
bool enables_settled()
{
    const CycPpuRegisters& r = R();
    return r.show_bg == r.eval_bg && r.eval_bg == r.instant_bg && r.show_spr == r.eval_spr &&
           r.eval_spr == r.instant_spr;
}

bool tile_latch_note() { return cyc_ppu_rt.board_tile_latch && cyc_cart.board.pattern_pending; }

void zapper_tick()
{
    if (cyc_ppu_link_zapper_attached())
        cyc_ppu_link_set_zapper_counter(cyc_ppu_link_zapper_counter() + 1);
}

// Palette index of the entry v points at while rendering is off.
unsigned v_palette_index()
{
    const uint16_t v = R().v;
    if ((v & 0x3F00) != 0x3F00)
        return 0;
    return (v & 3) ? (v & 0x1F) : (v & 0x0F);
}

void oam2_reset_count_first_half()
{
    if (R().oam2_reset)
        R().oam2_reset--;
}

// The count is set to 3 after the first-half decrement of its dot, so it runs 2, 1, 0 over the
// next three half-dots. A reset started at dot 63 therefore lands here in the second half of dot
// 64.
void oam2_reset_count_second_half()
{
    CycPpuRegisters& r = R();
    if (r.oam2_reset && --r.oam2_reset == 0) {
        r.oam2_addr = 0;
        r.oam2_full = 0;
    }
}

// The dot advance with the line and frame bookkeeping (full dot steps 3-5).
void advance_dot()
{
    CycPpuRegisters& r = R();
    zapper_tick();
    if (++r.dot > 340) {
        r.dot = 0;
        const uint16_t extra = cyc_ppu_link_extra_scanlines();
        const uint16_t line = cyc_ppu_link_extra_line();
        if (r.scanline == 240 && line < extra) {
            cyc_ppu_link_set_extra((uint16_t)(line + 1), true);
        } else {
            cyc_ppu_link_set_extra(0, false);
            r.scanline = r.scanline >= ppu_prerender_line() ? 0 : (uint16_t)(r.scanline + 1);
            if ((int)r.scanline == cyc_ppu_rt.mid_frame_line)
                cyc_ppu_link_mid_frame_event();
        }
    }
    if (r.scanline > 240) {
        // The flag's path: dot 0 raises vblank_pending, the second half of that dot moves it to
        // vset, and dot 1 finds vset high with vset_latch2 still low and sets vblank.
        if (r.scanline == 241 && r.dot == 0) {
            r.vblank_pending = 1;
        } else if (r.scanline == 241 && r.dot == 1) {
            cyc_ppu_rt.count.reference_frames++;
            cyc_ppu_link_frame_done();
        }
        if (r.scanline == (ppu_pal() ? 310 : 260) && r.dot == 340)
            r.odd_frame ^= 1;
        if (r.scanline == ppu_prerender_line() && r.dot == 1) {
            r.vblank = r.s0hit = r.s0hit_late = r.overflow = 0;
            r.can_s0hit = 1;
        }
    }
    // The flag is set in the dot after vblank_pending went through the
    // pipeline; a $2002 read in that dot leaves it clear.
    r.vset_latch1 = !r.vset;
    if (r.vset && !r.vset_latch2)
        r.vblank = 1;
    if (r.read2002) {
        r.read2002 = 0;
        r.vblank = 0;
    }
    r.overflow_late = r.overflow;
}

// Later stages move first, so a flag advances one stage per call. A sprite 0 hit found at dot N is
// in s0hit_pending2 after that dot, in s0hit after N+1 and in s0hit_late after N+2. Likewise vset
// takes vblank_pending before it is cleared.
void second_half_pipelines()
{
    CycPpuRegisters& r = R();
    r.vset = r.vblank_pending;
    r.vset_latch2 = !r.vset_latch1;
    r.s0hit_late = r.s0hit;
    r.vblank_pending = 0;
    if (r.s0hit_pending2) {
        r.s0hit_pending2 = 0;
        r.s0hit = 1;
    }
    if (r.s0hit_pending1) {
        r.s0hit_pending1 = 0;
        r.s0hit_pending2 = 1;
    }
}

// The first write (addr_latch 0) sets fine and coarse X, the second fine and coarse Y. Value $7D
// splits into fine 5 and coarse 15; as a second write it puts $51E0 into t beside the bits kept.
void land_2005()
{
    CycPpuRegisters& r = R();
    const uint8_t value = r.w2005_value;
    if (r.addr_latch) {
        r.t = (uint16_t)((r.t & 0x0C1F) | ((value & 7) << 12) | ((value >> 3) << 5));
    } else {
        r.fine_x = value & 7;
        r.t = (uint16_t)((r.t & 0x7FE0) | (value >> 3));
    }
    r.addr_latch ^= 1;
}

// copy_v tells a Y increment that meets this load to combine with it. The palette test needs the
// old v, so that is saved first: going from $3F05 to $2000 by dot 256 of a visible line arms
// palc_v_left, while leaving $3F00 does not.
void land_2006()
{
    CycPpuRegisters& r = R();
    const uint16_t old = r.v;
    r.copy_v = 1;
    r.v = r.vbus = (uint16_t)(r.t & 0x7FFF);
    // Leaving a palette address with non-zero low bits mid-line disturbs palette RAM.
    const bool old_pal = (old & 0x3F00) == 0x3F00 && (old & 0x0F);
    const bool new_pal = (r.v & 0x3F00) == 0x3F00;
    if (old_pal && !new_pal && visible_line() && r.dot <= 256)
        r.palc_v_left = 1;
}

// A $2001 write takes effect in three parts with separate countdowns, each reading the current
// w2001_value: the layer enables, the OAM corruption, and emphasis with greyscale. The corruption
// is armed when both layers go off on a rendering line after w2001_was_rendering was noted.
void land_2001()
{
    CycPpuRegisters& r = R();
    const uint8_t value = r.w2001_value;
    if (r.w2001_delay && --r.w2001_delay == 0) {
        r.show_bg8 = (value >> 1) & 1;
        r.show_spr8 = (value >> 2) & 1;
        r.show_bg = r.instant_bg = (value >> 3) & 1;
        r.show_spr = r.instant_spr = (value >> 4) & 1;
    }
    if (r.w2001_oam_delay && --r.w2001_oam_delay == 0) {
        if (r.w2001_was_rendering && !(value & 0x18) && render_line() && !r.oamc_pending)
            r.oamc_disabled = 1;
    }
    if (r.w2001_emph_delay && --r.w2001_emph_delay == 0) {
        r.emphasis = (uint8_t)((value >> 5) & 7);
        r.greyscale = value & 1;
    }
}

// Dots 0 and 337-340: the tile address for the coming line and the two
// nametable fetches that end every rendering line.
void line_edge_fetch()
{
    CycPpuRegisters& r = R();
    const unsigned dot = r.dot;
    if (r.rd)
        r.octal_latch = (uint8_t)r.vbus;
    // On the pre-render line dot 0 works out the address but leaves the bus as it was.
    if (dot == 0) {
        cyc_ppu_pattern_address();
        r.par_chr &= 0x1FF7;
        if (!prerender_line())
            r.vbus = r.par_chr;
    } else if (dot == 337 || dot == 339) {
        r.vbus = (uint16_t)(0x2000 | (r.v & 0x0FFF));
    } else if (dot == 338) {
        r.vbus = (uint16_t)(0x2000 | (r.v & 0x0FFF));
        r.fetch_data = cyc_ppu_vbus_access();
        r.commit |= 1;
    } else if (dot == 340) {
        // The second nametable read sets no commit bit, so the tile number from dot 338 stands.
        r.fetch_data = cyc_ppu_vbus_access();
    }
    if (r.ale && !r.rd)
        r.octal_latch = (uint8_t)r.vbus;
}

// Chooses the form of the following half-dot. Quiet is tested first because it can hold with
// rendering enabled, which the later tests would take for GENERAL. With rendering off the next
// half-dot classifies again and may find a blank dot.
void after_full_dot()
{
    CycPpuRuntime& rt = cyc_ppu_rt;
    if (cyc_ppu_quiet_ready())
        rt.dot_state = CYC_PPU_DOT_QUIET;
    else if (ppu_ref_rendering() && cyc_ppu_fast_ready())
        rt.dot_state = CYC_PPU_DOT_RENDER;
    else if (ppu_ref_rendering())
        rt.dot_state = CYC_PPU_DOT_GENERAL;
    else
        rt.dot_state = CYC_PPU_DOT_CLASSIFY;
}

// Runs before the dot advances, so dot is the one just finished. From 253 on, RENDER dots are
// counted apart because cyc_ppu_half_dot1 gives them to the full form.
void count_dot()
{
    CycPpuCounters& c = cyc_ppu_rt.count;
    switch (cyc_ppu_rt.dot_state) {
    case CYC_PPU_DOT_BLANK: c.dots_blank++; break;
    case CYC_PPU_DOT_GENERAL: c.dots_general++; break;
    case CYC_PPU_DOT_RENDER:
        if (R().dot >= 253)
            c.dots_render_ge253++;
        else
            c.dots_render++;
        break;
    case CYC_PPU_DOT_QUIET: c.dots_idle++; break;
    default: c.dots_unknown++; break;
    }
}

// Acts only in the CLASSIFY state. Once chosen, BLANK stays, since blank half-dots do not choose
// again, so a change that ends the blank conditions has to put the state back to CLASSIFY.
void classify()
{
    CycPpuRuntime& rt = cyc_ppu_rt;
    if (rt.dot_state != CYC_PPU_DOT_CLASSIFY)
        return;
    if (cyc_ppu_blank_ready()) {
        // Blank dots leave the port alone; its chain is at rest.
        rt.dot_state = CYC_PPU_DOT_BLANK;
        rt.port_idle = 1;
    } else {
        rt.dot_state = CYC_PPU_DOT_GENERAL;
    }
}

void watch_address()
{
    if (cyc_cart.watches_ppu_addr)
        cyc_cart_ppu_addr(R().vbus);
}

}  // namespace

// Moves the eight bits of b to the even bit positions, leaving room for the other plane between
// them: $B4 becomes $0B04, then $2310, then $4510.
uint32_t cyc_ppu_spread(uint8_t b)
{
    uint32_t x = b;
    x = (x | (x << 4)) & 0x0F0F;
    x = (x | (x << 2)) & 0x3333;
    x = (x | (x << 1)) & 0x5555;
    return x;
}

// A blank dot does not count down register delays, finish a fetch, clear skipped_dot or run the
// PAL refresh, so each of these rules it out. The eval copies are tested too because they follow
// show_bg and show_spr later.
bool cyc_ppu_blank_ready()
{
    const CycPpuRegisters& r = R();
    if (ppu_pal_refresh_line(r.scanline))
        return false;
    if (r.show_bg | r.show_spr | r.eval_bg | r.eval_spr | r.instant_bg | r.instant_spr)
        return false;
    if (delays_pending() || r.skipped_dot || corruption_armed() || r.commit)
        return false;
    if (!cyc_ppu_port_at_rest())
        return false;
    return true;
}

bool cyc_ppu_quiet_ready()
{
    const CycPpuRegisters& r = R();
    if (ppu_pal() || r.scanline < 240 || r.scanline > 260 || r.dot < 8 || r.dot > 336 || !cyc_ppu_rt.port_idle)
        return false;
    if (ppu_ref_rendering() && r.render_count != 5)
        return false;
    if (!enables_settled() || r.oam_buffer_in != r.oam_buffer)
        return false;
    if (r.s0hit_pending1 | r.s0hit_pending2 | r.commit | r.oam2_reset | r.vblank_pending | r.vset | r.read2002)
        return false;
    if (corruption_armed() || delays_pending() || r.skipped_dot)
        return false;
    return r.vset_latch1 && !r.vset_latch2 && !tile_latch_note();
}

// Says whether a fast dot may replace the full one. Dot is the one just finished, so the limit of
// 252 makes 253 the last fast dot. A pending sprite 0 hit is no obstacle, since cyc_ppu_fast_dot_b
// carries that pipeline itself.
bool cyc_ppu_fast_ready()
{
    const CycPpuRegisters& r = R();
    if (r.scanline >= 240 || r.dot < 8 || r.dot > 252 || !ppu_ref_rendering() || !cyc_ppu_rt.port_idle)
        return false;
    if (r.render_count != 5 || !enables_settled())
        return false;
    if (r.vblank_pending | r.vset | r.read2002 | r.skipped_dot)
        return false;
    return !corruption_armed() && !delays_pending() && r.vset_latch1;
}

// The first half advances the dot, fetches and outputs. cyc_ppu_half_dot2 must follow to shift,
// commit the fetch and step the port latches.
void cyc_ppu_half_dot1()
{
    if (cyc_ppu_native_mode)
        return;
    CycPpuRuntime& rt = cyc_ppu_rt;
    CycPpuRegisters& r = R();
    // BLANK would otherwise carry over into PAL refresh lines, where cyc_ppu_blank_ready refuses
    // it, so the choice is made afresh on these dots.
    if (ppu_pal() && r.scanline > 263)
        rt.dot_state = CYC_PPU_DOT_CLASSIFY;
    classify();
    count_dot();
    if (rt.dot_state == CYC_PPU_DOT_BLANK) {
        cyc_ppu_blank_dot();
    } else if (rt.dot_state == CYC_PPU_DOT_RENDER && r.dot < 253) {
        cyc_ppu_fast_dot_a();
    } else {
        cyc_ppu_full_dot();
        after_full_dot();
    }
    watch_address();
    r.nat.dot_clock++;
    // The hand-over comes on the dot that finishes the frame. It turns native mode on, so this
    // dot's second half returns at once.
    if (r.nat.native_allowed && r.scanline == 241 && r.dot == 1 && !cyc_ppu_link_extra_active())
        cyc_ppu_reference_to_native();
}

void cyc_ppu_half_dot2()
{
    if (cyc_ppu_native_mode)
        return;
    CycPpuRuntime& rt = cyc_ppu_rt;
    CycPpuRegisters& r = R();
    classify();
    if (rt.dot_state == CYC_PPU_DOT_BLANK) {
        oam2_reset_count_second_half();
        second_half_pipelines();
        r.ale = r.wr = 0;
        return;
    }
    if (rt.dot_state == CYC_PPU_DOT_RENDER) {
        cyc_ppu_fast_dot_b();
        return;
    }
    const unsigned dot = r.dot;
    if (ppu_ref_rendering() && render_line() && ((dot >= 1 && dot <= 257) || (dot >= 321 && dot <= 336))) {
        // The freed pair reads as colour 2.
        r.bg_shift = r.bg_shift * 4 + 2;
        r.attr_shift = r.attr_shift * 4 + r.attr_latch;
    }
    oam2_reset_count_second_half();
    // Commit follows the shift, so the eight new pixels land unshifted in the low half of
    // bg_shift. The other way round they would move on one pixel too early.
    if (r.commit)
        cyc_ppu_commit_fetch();
    if (ppu_ref_eval_on() || ppu_ref_rendering())
        r.oam_buffer = r.oam_buffer_in;
    second_half_pipelines();
    cyc_ppu_port_step();
    if (cyc_ppu_quiet_ready())
        rt.dot_state = CYC_PPU_DOT_QUIET;
    else if (!ppu_ref_rendering())
        rt.dot_state = CYC_PPU_DOT_CLASSIFY;
    else if (cyc_ppu_fast_ready())
        rt.dot_state = CYC_PPU_DOT_RENDER;
}

// The order of steps decides which dot sees a register write: $2005 lands first, then v changes
// and the dot advances, then come strobes, $2006, sprite evaluation, $2001, fetch and pixel.
// Sprite evaluation, for one, still runs with the enables from before this dot's land_2001.
void cyc_ppu_full_dot()
{
    CycPpuRegisters& r = R();
    // The updates of v below belong to the dot just finished, so they happen on leaving 256, 257
    // and 280 to 304. They also need render_count non-zero, that is, a rendering dot already
    // behind them.
    const unsigned n = r.dot;
    if (r.w2005_delay && --r.w2005_delay == 0)
        land_2005();
    if (render_line() && ppu_ref_rendering() && r.render_count) {
        if (n == 256) {
            // A $2006 load on the Y-increment dot: both drive v at once.
            if (r.copy_v)
                r.v = (uint16_t)(r.w2006_value & r.w2006_old_v & 0x7FFF);
            else
                cyc_ppu_y_increment(r.v);
        } else if (n == 257) {
            // Coarse X and the horizontal nametable bit come from t here. The pre-render line
            // takes the remaining bits, the vertical scroll, below.
            r.v = (uint16_t)((r.v & 0x7BE0) | (r.t & 0x041F));
        }
        if (prerender_line() && n >= 280 && n <= 304)
            r.v = (uint16_t)((r.t & 0x7BE0) | (r.v & 0x041F));
    }
    advance_dot();
    // An odd NTSC frame with rendering on starts line 0 one dot late; the
    // decision sees the enable as fetching does.
    if (!ppu_pal() && r.odd_frame && (r.eval_bg || r.eval_spr) && r.scanline == 0 && r.dot == 0) {
        r.dot = 1;
        r.skipped_dot = 1;
    }
    if (r.dot == 2)
        r.skipped_dot = 0;
    const unsigned dot = r.dot;
    const bool visible = visible_line(), pre = prerender_line();
    if (visible && dot == 1)
        cyc_ppu_take_line_snapshot(r.scanline);
    // eval_bg and eval_spr trail show_bg and show_spr, which land_2001 changes later in the dot.
    // At alignment 1 they are copied after sprite evaluation instead of before it, so evaluation
    // there sees a change one dot later.
    const unsigned align = cyc_ppu_link_align();
    if (align != 1) {
        r.eval_bg = r.show_bg;
        r.eval_spr = r.show_spr;
    }
    const bool blanked = !ppu_ref_rendering() || (r.scanline >= 240 && !pre);
    cyc_ppu_port_strobes(blanked);
    r.oam_latch = r.oam_buffer;
    // Cleared just before the landing, so copy_v lasts from a load to the same point one dot
    // later. Both this dot's port step and the Y increment on leaving the dot can see it.
    r.copy_v = 0;
    if (r.w2006_delay && --r.w2006_delay == 0)
        land_2006();
    oam2_reset_count_first_half();
    if (visible || pre) {
        cyc_ppu_sprite_eval_dot();
        if (ppu_ref_eval_on() && (dot == 63 || dot == 255 || dot == 339))
            r.oam2_reset = 3;
    } else if (ppu_pal_refresh_line(r.scanline)) {
        // PAL keeps refreshing OAM through its long vertical blank.
        if (dot <= 64)
            cyc_ppu_oam_clear_step(false);
        else if (dot <= 256)
            cyc_ppu_sprite_eval_step(false);
        else if (dot <= 320)
            r.oam_addr = 0;
    }
    if (align == 1) {
        r.eval_bg = r.show_bg;
        r.eval_spr = r.show_spr;
    }
    // The count stops at 5, the value the quiet and fast tests ask for, so those forms wait for
    // five dots of rendering. With rendering off the bus follows v.
    if (ppu_ref_rendering()) {
        if (r.render_count < 5)
            r.render_count++;
    } else {
        r.render_count = 0;
        r.vbus = r.v;
    }
    land_2001();
    // The delay line moves before this dot's pixel enters color[0]. A pixel chosen at dot 1 thus
    // reaches color[3] at dot 4 and is emitted at x 0.
    cyc_ppu_shift_delay_lines();
    if (visible || pre || (r.scanline == 240 && dot == 0)) {
        if (ppu_ref_eval_on()) {
            if ((dot >= 1 && dot <= 256) || (dot >= 321 && dot <= 336))
                cyc_ppu_bg_fetch_step();
            else if (dot == 0 || dot >= 337)
                line_edge_fetch();
        }
    }
    if (dot >= 1 && dot <= 256 && (visible || pre)) {
        if (visible)
            cyc_ppu_output_pixel();
        cyc_ppu_sprite_shifters();
    }
    if (visible)
        cyc_ppu_emit_pixel();
    // With ALE high as well, the data just read becomes the latched low address byte, and the
    // repeated access in cyc_ppu_port_step uses it.
    if (r.pd_rb) {
        r.read_buffer = cyc_ppu_vbus_access();
        if (r.ale)
            r.octal_latch = (uint8_t)r.vbus;
    }
    cyc_ppu_decay_step();
}

// Stands in for the full dot while cyc_ppu_blank_ready holds, and keeps what goes on without
// rendering: dot and frame counting, OAM bus reads, the sprite X counters, the output delay line
// and the bus decay.
void cyc_ppu_blank_dot()
{
    CycPpuRegisters& r = R();
    advance_dot();
    const unsigned dot = r.dot;
    const bool visible = visible_line(), pre = prerender_line();
    r.blnk_latch = 1;
    r.rd = 0;
    r.pal_enable = (r.vbus & 0x3F00) == 0x3F00;
    cyc_cart_tile_latch(false);
    r.oam_latch = r.oam_buffer;
    oam2_reset_count_first_half();
    r.ale = r.copy_v = 0;
    if (visible || pre) {
        if (dot >= 257 && dot <= 320)
            r.cur_has_s0 = r.next_has_s0;
        if (dot > 256)
            r.oam_buffer_in = r.oam[r.oam_addr];
        if (dot == 339)
            for (uint8_t& x : r.spr_x)
                x = 0;
    }
    r.render_count = 0;
    r.vbus = r.v;
    cyc_ppu_shift_delay_lines();
    if (dot >= 1 && dot <= 256) {
        if (visible) {
            if (dot == 1)
                cyc_ppu_take_line_snapshot(r.scanline);
            cyc_ppu.background_mask[r.scanline * CYC_PPU_WIDTH + dot - 1] = 0;
            // With rendering off the pixel is the palette entry v points at, or entry 0 when v
            // lies outside palette space.
            r.color[0] = r.palette_ram[v_palette_index()] & 0x3F;
            if (cyc_ppu_link_background_on())
                cyc_ppu_link_background_enter(r.color[0]);
        }
        // The X counters run down even with rendering off, while the pattern shifters stay put, as
        // in cyc_ppu_sprite_shifters.
        if (visible || pre)
            for (uint8_t& x : r.spr_x)
                if (x)
                    x--;
    }
    if (visible)
        cyc_ppu_emit_pixel();
    cyc_ppu_decay_step();
}

// Fast dots end at 253, so line wrap, frame flags and the changes of v late in the line need no
// test. Of the three dots that start oam2_reset just 63 is in reach.
void cyc_ppu_fast_dot_head()
{
    CycPpuRegisters& r = R();
    const unsigned old = r.dot;
    zapper_tick();
    r.dot++;
    r.overflow_late = r.overflow;
    // Rendering alternates ALE on odd dots and the read strobe on even ones.
    r.rd = (old & 1) ? 1 : 0;
    r.blnk_latch = r.pal_enable = 0;
    cyc_cart_tile_latch(r.rd);
    r.oam_latch = r.oam_buffer;
    r.ale = !r.rd;
    r.copy_v = 0;
    oam2_reset_count_first_half();
    cyc_ppu_sprite_eval_dot();
    if (r.dot == 63)
        r.oam2_reset = 3;
    cyc_ppu_shift_delay_lines();
    cyc_ppu_bg_fetch_step();
}

void cyc_ppu_fast_dot_a()
{
    cyc_ppu_fast_dot_head();
    cyc_ppu_output_pixel();
    cyc_ppu_sprite_shifters();
    cyc_ppu_emit_pixel();
    cyc_ppu_decay_step();
}

// The second half without the tests cyc_ppu_fast_ready has settled. Zero is written to vset_latch2
// outright because vset_latch1 is known to be high. The shift still precedes the commit, and
// s0hit_pending2 is handled before s0hit_pending1.
void cyc_ppu_fast_dot_b()
{
    CycPpuRegisters& r = R();
    r.bg_shift = r.bg_shift * 4 + 2;
    r.attr_shift = r.attr_shift * 4 + r.attr_latch;
    oam2_reset_count_second_half();
    if (r.commit)
        cyc_ppu_commit_fetch();
    r.oam_buffer = r.oam_buffer_in;
    r.s0hit_late = r.s0hit;
    r.vset_latch2 = 0;
    if (r.s0hit_pending2) {
        r.s0hit_pending2 = 0;
        r.s0hit = 1;
    }
    if (r.s0hit_pending1) {
        r.s0hit_pending1 = 0;
        r.s0hit_pending2 = 1;
    }
    r.ale = r.wr = 0;
}

// Runs the half-dots of one CPU cycle in a single call, or returns false with nothing changed. At
// most three dots start here, so an entry at dot 249 ends at 252, still within the fast range.
bool cyc_ppu_try_fast_cycle(unsigned align)
{
    if (cyc_ppu_native_mode || cyc_ppu_rt.dot_state != CYC_PPU_DOT_RENDER || R().dot > 249)
        return false;
    CycPpuCounters& c = cyc_ppu_rt.count;
    c.tail_calls++;
    // This must match the number of A calls below: two for alignment 0, three for the others.
    c.tail_dots += (align & 3) == 0 ? 2 : 3;
    auto A = [] {
        cyc_ppu_fast_dot_a();
        watch_address();
        R().nat.dot_clock++;
    };
    auto B = [] { cyc_ppu_fast_dot_b(); };
    auto N = [] { cyc_cpu_set_nmi_line(cyc_ppu_nmi_output()); };
    auto I = [] { cyc_apu_update_irq_line(); };
    // Ticks 1-11 of the cycle: the half-dots where the alignment puts them,
    // the NMI sample on tick 4 and the IRQ line on tick 7, each before that
    // tick's half-dot.
    switch (align & 3) {
    case 0: B(); N(); A(); B(); I(); A(); B(); break;
    case 1: B(); A(); N(); B(); I(); A(); B(); A(); break;
    case 2: A(); N(); B(); A(); I(); B(); A(); break;
    default: A(); B(); N(); A(); I(); B(); A(); B(); break;
    }
    return true;
}

// Even phases put an address on the bus. Odd phases rebuild it from the latch, read, and note in
// commit what the second half has to store.
void cyc_ppu_bg_fetch_step()
{
    CycPpuRegisters& r = R();
    // When port and rendering strobes overlap, ALE and read are high together, and the latch
    // follows the bus before its low byte is used. In a plain address phase it is loaded at the
    // end instead.
    if (r.ale && r.rd)
        r.octal_latch = (uint8_t)r.vbus;
    const uint8_t m = r.octal_latch;
    const unsigned dot = r.dot;
    const unsigned p = (dot >= 257 && dot <= 320) ? 1 : ((dot - 1) & 7);
    switch (p) {
    case 0: r.vbus = (uint16_t)(0x2000 | (r.v & 0x0FFF)); break;
    case 1:
        r.vbus = (uint16_t)(0x2000 | (r.v & 0x0F00) | m);
        r.fetch_data = cyc_ppu_vbus_access();
        r.commit |= 1;
        break;
    case 2:
        // One attribute byte covers four by four tiles. With v = $0C46, coarse X 6 gives column 1
        // and coarse Y 2 gives row 0, so the address is $2FC1.
        r.vbus = (uint16_t)(0x23C0 | (r.v & 0x0C00) | ((r.v >> 4) & 0x38) | ((r.v >> 2) & 7));
        break;
    case 3:
        r.vbus = (uint16_t)(0x2300 | (r.v & 0x0C00) | m);
        r.fetch_data = cyc_ppu_vbus_access();
        r.commit |= 2;
        break;
    case 4:
        cyc_ppu_pattern_address();
        r.par_chr &= 0x1FF7;
        r.vbus = r.par_chr;
        break;
    case 5:
        r.vbus = (uint16_t)((r.par_chr & 0xFF00) | m);
        r.fetch_data = cyc_ppu_vbus_access();
        r.commit |= 4;
        break;
    case 6:
        cyc_ppu_pattern_address();
        r.par_chr |= 8;
        r.vbus = r.par_chr;
        break;
    default:
        r.vbus = (uint16_t)((r.par_chr & 0xFF00) | m);
        r.fetch_data = cyc_ppu_vbus_access();
        r.commit |= 8;
        break;
    }
    if (r.ale && !r.rd)
        r.octal_latch = (uint8_t)r.vbus;
}

void cyc_ppu_commit_fetch()
{
    CycPpuRegisters& r = R();
    const uint8_t c = r.commit;
    if (c & 1) {
        // In dots 256 to 320 load_tile replaces the byte just read as the tile number.
        const unsigned tile = (r.dot >= 256 && r.dot <= 320) ? r.load_tile : (r.vbus & 0xFF);
        r.par_chr = (uint16_t)((r.par_chr & 0x100F) | (tile << 4));
    }
    // Bit 1 of coarse X and of coarse Y picks the quadrant: v = $0C46 gives a shift of 2 + 4 = 6,
    // the top two bits of the byte.
    if (c & 2)
        r.attribute = (uint8_t)((r.fetch_data >> ((r.v & 2) + ((r.v & 0x40) ? 4 : 0))) & 3);
    if (c & 4)
        r.lo_plane = r.fetch_data;
    if (c & 8) {
        r.hi_plane = r.fetch_data;
        r.attr_latch = r.attribute;
        // The tile enters the low half as eight two-bit pixels. Eight shifts bring it to the top,
        // and meanwhile attr_latch has fed eight matching pairs into attr_shift. Coarse X steps
        // last, so the four fetches of a tile share one v.
        r.bg_shift = (r.bg_shift & 0xFFFF0000u) | cyc_ppu_spread(r.hi_plane) << 1 | cyc_ppu_spread(r.lo_plane);
        cyc_ppu_coarse_x_step(r.v);
    }
    r.commit = 0;
}

// Sets the table and row in par_chr but keeps bit 3, the plane select, which the callers clear or
// set afterwards.
void cyc_ppu_pattern_address()
{
    CycPpuRegisters& r = R();
    unsigned table, row;
    if (r.dot >= 256 && r.dot <= 320) {
        // A vertical flip complements the row: row 2 gets low bits 5 with bit 3 set, which in a
        // 16-line sprite is row 13, or 15 - 2.
        row = (r.load_attr & 0x80) ? (uint16_t)~r.sprite_row : r.sprite_row;
        if (r.sprite16) {
            // For 8x16 sprites tile bit 0 picks the table and row bit 3 the upper or lower half.
            // Tile $25 at row 9 gives $1251 with the plane bit clear: table 1, tile $25, row 1.
            r.par_chr = (uint16_t)((r.par_chr & 0x0FE8) | ((r.load_tile & 1) << 12) | (((row >> 3) & 1) << 4) |
                                   (row & 7));
            return;
        }
        table = r.sprite_table;
    } else {
        table = r.bg_table;
        row = r.v >> 12;
    }
    r.par_chr = (uint16_t)((r.par_chr & 0x0FF8) | (row & 7) | (table << 12));
}

// Merges a sprite pixel with the background and leaves the colour in color[0]. A sprite_colour of
// 0 means transparent, and unit is then ignored.
void cyc_ppu_mux_pixel(unsigned unit, unsigned sprite_colour)
{
    CycPpuRegisters& r = R();
    const unsigned dot = r.dot, x = dot - 1;
    unsigned b = 0, c = 0;
    if (r.show_bg && (dot > 8 || r.show_bg8)) {
        // Fine X counts pixels of two bits from the top of each register: fine_x 3 shifts by 6 and
        // picks bits 25-24 of bg_shift and bits 9-8 of attr_shift.
        const unsigned shift = 2 * r.fine_x;
        b = ((r.bg_shift << shift) >> 30) & 3;
        if (b)
            c = ((r.attr_shift << shift) >> 14) & 3;
    }
    cyc_ppu.background_mask[r.scanline * CYC_PPU_WIDTH + x] = b != 0;
    unsigned colour = b, palette = c;
    if (sprite_colour) {
        const uint8_t attr = r.spr_attr[unit & 7];
        // Sprite 0 over an opaque background; the flag shows two half-dot steps later.
        if (unit == 0 && r.can_s0hit && r.cur_has_s0 && r.show_bg && r.show_spr && b && (dot > 8 || r.show_spr8) &&
            dot < 256) {
            r.s0hit_pending1 = 1;
            r.can_s0hit = 0;
        }
        if (!b || !(attr & 0x20)) {
            colour = sprite_colour;
            palette = (attr & 3) | 4;
        }
    }
    unsigned h;
    if (ppu_ref_rendering())
        h = colour ? (colour | palette << 2) : 0;
    else
        h = v_palette_index();
    // The flags are cleared so the damage is done once, and before the lookup, so this pixel
    // already shows it.
    if (r.palc_disabled || r.palc_v_left) {
        r.palc_disabled = r.palc_v_left = 0;
        cyc_ppu_palette_corrupt(h & 3);
    }
    r.color[0] = r.palette_ram[h & 31] & 0x3F;
    if (cyc_ppu_link_background_on())
        cyc_ppu_link_background_enter(r.palette_ram[ppu_ref_rendering() ? (b ? (b | c << 2) : 0) : h & 31] & 0x3F);
}

// The lowest-numbered unit with an opaque pixel wins before its priority against the background is
// considered. A sprite behind the background can therefore hide a later one in front of it.
void cyc_ppu_output_pixel()
{
    CycPpuRegisters& r = R();
    unsigned unit = 0, colour = 0;
    if (r.show_spr && (r.dot > 8 || r.show_spr8)) {
        for (unsigned k = 0; k < 8; k++) {
            // A unit is active once its X counter is zero. On the skipped dot the counters are
            // ignored and the eight units count as active.
            if (!r.skipped_dot && r.spr_x[k] != 0)
                continue;
            const unsigned s = ((r.spr_hi[k] >> 7) << 1) | (r.spr_lo[k] >> 7);
            if (s) {
                unit = k;
                colour = s;
                break;
            }
        }
    }
    cyc_ppu_mux_pixel(unit, colour);
}

// Must follow cyc_ppu_output_pixel, which reads the top bits shifted out here. A unit loaded with
// X = 5 counts down on dots 1 to 5 and shows its first pixel on dot 6, at x 5.
void cyc_ppu_sprite_shifters()
{
    CycPpuRegisters& r = R();
    const bool rendering = ppu_ref_rendering();
    for (unsigned k = 0; k < 8; k++) {
        if (!r.skipped_dot && r.spr_x[k] != 0) {
            r.spr_x[k]--;
        } else if (rendering) {
            r.spr_lo[k] = (uint8_t)(r.spr_lo[k] << 1);
            r.spr_hi[k] = (uint8_t)(r.spr_hi[k] << 1);
        }
    }
}

void cyc_ppu_shift_delay_lines()
{
    CycPpuRegisters& r = R();
    r.color[3] = r.color[2];
    r.color[2] = r.color[1];
    r.color[1] = r.color[0];
    if (cyc_ppu_link_background_on())
        cyc_ppu_link_background_shift();
}

// Runs up to dot 259 to drain the delay line: the pixel chosen at dot 256 leaves there as x 255.
// Emphasis and greyscale are applied on leaving, so a $2001 change also reaches pixels already
// waiting.
void cyc_ppu_emit_pixel()
{
    const CycPpuRegisters& r = R();
    const unsigned dot = r.dot;
    if (dot < 4 || dot > 259)
        return;
    // The delay line shows a pixel three dots after it was chosen.
    const unsigned x = dot - 4;
    const unsigned index = r.scanline * CYC_PPU_WIDTH + x;
    const unsigned e = ppu_stored_emphasis();
    // Emphasis sits above the six colour bits: emphasis 5 with colour $21 gives $161, and
    // greyscale turns that into $160.
    const uint16_t pixel = (uint16_t)((e << 6) | (r.greyscale ? (r.color[3] & 0x30) : r.color[3]));
    cyc_ppu.frame[index] = pixel;
    if (cyc_ppu_link_background_on())
        cyc_ppu_link_background_emit(index, e, r.greyscale);
    if (cyc_ppu_link_zapper_attached())
        cyc_zapper_sense((int)x, (int)r.scanline, pixel);
}

// The decay clock stands still while io_bus is zero, as no bit is left to fade. Each bit has its
// own deadline, so bits refreshed at different times fall separately.
void cyc_ppu_decay_step()
{
    CycPpuRegisters& r = R();
    if (!r.io_bus)
        return;
    if (++r.io_decay_clock == r.io_decay_next) {
        for (int i = 0; i < 8; i++)
            if (r.io_decay_deadline[i] == r.io_decay_clock)
                r.io_bus &= (uint8_t)~(1u << i);
        cyc_ppu_decay_refresh(0);
    }
}

void cyc_ppu_reference_to_native()
{
    CycPpuRegisters& r = R();
    CycPpuNative& n = r.nat;
    n.frame_extra_lines = cyc_ppu_link_extra_scanlines();
    n.vblank_started = 1;
    n.vblank_suppressed = 0;
    for (uint64_t& e : n.event_at)
        e = CYC_PPU_NONE;
    // Line 241 dot 1 has run: the native engine's next dot follows it.
    n.frame_start = n.dot_clock - (uint64_t)n.frame_extra_lines * 341 - 82183;
    n.cur_sprite_count = 0;
    n.cur_line_s0 = 0;
    n.s0_hit_at = r.s0hit ? 0 : (uint64_t)CYC_PPU_NONE;
    n.overflow_at = r.overflow ? 0 : (uint64_t)CYC_PPU_NONE;
    n.a12_level = cyc_cart.board.a12 & 1;
    // The native engine measures decay in dots of its own clock.
    for (uint64_t& d : r.io_decay_deadline)
        if (d > r.io_decay_clock)
            d += n.dot_clock - r.io_decay_clock;
    cyc_ppu.native_scratch.frame_drawn = 0;
    cyc_ppu_native_mode = n.native_active = 1;
    cyc_ppu_derive_board_flags();
    cyc_ppu_invalidate_caches();
    cyc_ppu_rt.count.hdpack_switches++;
    cyc_ppu_link_set_deadline(0);
}
