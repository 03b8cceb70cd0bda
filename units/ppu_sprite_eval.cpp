// The reference engine's sprite unit, a dot at a time: clearing the secondary
// OAM (dots 1-64), evaluating the 64 sprites into it with the hardware's
// overflow search and address quirks (65-256), fetching the eight sprites'
// patterns (257-320), and the OAM corruption a mid-frame rendering disable
// leaves behind.
#include "units/ppu_internal.h"

namespace {

CycPpuRegisters& R() { return cyc_ppu.regs; }

bool prerender() { return R().scanline == ppu_prerender_line(); }

// The line compared with a Y byte: its low 8 bits, except on PAL's refresh
// lines.
unsigned eval_line()
{
    const unsigned line = R().scanline;
    return ppu_pal_refresh_line(line) ? line : (line & 0xFF);
}

unsigned sprite_height() { return R().sprite16 ? 16 : 8; }

// The secondary address at a disable: it is copied over at the re-enable.
void arm_corruption_at_index()
{
    CycPpuRegisters& r = R();
    // The index is taken before the callers step oam2_addr any further. Clearing both disable
    // flags keeps one disable from arming the copy twice.
    r.oamc_index = r.oam2_addr;
    r.oamc_disabled = r.oamc_disabled_now = 0;
    r.oamc_pending = 1;
}

uint8_t reverse_bits(uint8_t b)
{
    // Swaps nibbles, then bit pairs, then neighbouring bits: 0x01 becomes 0x10, 0x40 and at last
    // 0x80.
    b = (uint8_t)((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = (uint8_t)((b & 0xCC) >> 2 | (b & 0x33) << 2);
    b = (uint8_t)((b & 0xAA) >> 1 | (b & 0x55) << 1);
    return b;
}

// A pattern byte of the sprite in hand: an empty slot (row out of range)
// stores 0, a horizontally flipped one its bits reversed.
uint8_t sprite_pattern(uint8_t byte)
{
    const CycPpuRegisters& r = R();
    if (r.sprite_row >= sprite_height())
        return 0;
    return (r.load_attr & 0x40) ? reverse_bits(byte) : byte;
}

// The nametable fetch the sprite slots make and throw away.
void garbage_nametable_fetch()
{
    CycPpuRegisters& r = R();
    r.vbus = (uint16_t)(0x2000 | (r.v & 0x0F00) | r.octal_latch);
    r.fetch_data = cyc_ppu_vbus_access();
    r.commit |= 1;
}

}  // namespace

// Callers test oam2_full first: after byte 31 the address returns to 0 and the full flag is what
// stops further stepping and overwriting.
void cyc_ppu_oam2_step()
{
    CycPpuRegisters& r = R();
    if (r.oam2_addr >= 31) {
        r.oam2_addr = 0;
        r.oam2_full = 1;
    } else {
        r.oam2_addr++;
    }
}

void cyc_ppu_sprite_eval_dot()
{
    CycPpuRegisters& r = R();
    // Rendering back on after a mid-frame disable: OAM row 0 is copied over
    // the row the secondary address pointed at.
    if ((r.instant_bg || r.instant_spr) && r.oamc_pending) {
        r.oamc_pending = 0;
        if (!r.oamc_reenabled) {
            // The saved-state check admits 32 as an index, one past the last row, so it is folded
            // to row 0 here. Row 3, for example, overwrites OAM bytes 24-31 with bytes 0-7, and
            // secondary byte 3 with byte 0.
            if (r.oamc_index >= 32)
                r.oamc_index = 0;
            const unsigned row = r.oamc_index;
            for (unsigned i = 0; i < 8; i++)
                r.oam[8 * row + i] = r.oam[i];
            r.oam2[row] = r.oam2[0];
        }
        r.oamc_reenabled = 0;
    }
    const bool pre = prerender();
    const unsigned dot = r.dot;
    // Dot 0 also takes this branch; the clear step gives it a case of its own.
    if (dot <= 64) {
        cyc_ppu_oam_clear_step(pre);
    } else if (dot <= 256) {
        cyc_ppu_sprite_eval_step(pre);
    } else if (dot <= 320) {
        cyc_ppu_sprite_fetch_step();
    } else {
        if (r.oamc_disabled || r.oamc_disabled_now) {
            r.oamc_disabled = r.oamc_disabled_now = 0;
            r.oamc_pending = 1;
            r.oamc_index = r.oam2_addr;
        }
        r.oam_buffer_in = ppu_ref_rendering() ? r.oam2[r.oam2_addr & 31] : r.oam[r.oam_addr];
        if (dot == 339 && !ppu_ref_rendering())
            for (uint8_t& x : r.spr_x)
                x = 0;
    }
}

void cyc_ppu_oam_clear_step(bool pre)
{
    CycPpuRegisters& r = R();
    const unsigned dot = r.dot;
    // With evaluation off nothing is cleared, but a disable still has to be recorded, and that
    // happens on even dots.
    if (!ppu_ref_eval_on()) {
        if (!(dot & 1) && (r.oamc_disabled || r.oamc_disabled_now))
            arm_corruption_at_index();
        return;
    }
    // Odd dots supply the value and even dots store oam_buffer. The pre-render line supplies the
    // existing secondary byte and skips the store, so its contents survive.
    if (dot & 1) {
        r.oam_buffer_in = pre ? r.oam2[r.oam2_addr & 31] : 0xFF;
        if (dot == 1) {
            r.eval_tick = r.eval_wrapped = 0;
            r.oam2_addr = 0;
        }
        if (r.oamc_disabled || r.oamc_disabled_now)
            arm_corruption_at_index();
        return;
    }
    if (dot == 0) {
        if (!r.oam2_full)
            cyc_ppu_oam2_step();
        return;
    }
    if (!pre)
        r.oam2[r.oam2_addr & 31] = r.oam_buffer;
    // Armed before the step below, so the recorded index is the byte just handled and not the next
    // one.
    if (r.oamc_disabled)
        arm_corruption_at_index();
    if (!r.oam2_full)
        cyc_ppu_oam2_step();
    // This late case sets the pending flag without touching oamc_index, so an earlier index stays
    // in force.
    if (dot == 64 && r.oamc_disabled_now && !r.oamc_disabled) {
        r.oamc_disabled_now = 0;
        r.oamc_pending = 1;
    }
}

void cyc_ppu_sprite_eval_step(bool pre)
{
    CycPpuRegisters& r = R();
    const unsigned dot = r.dot;
    const bool refresh = ppu_pal_refresh_line(r.scanline);
    if (dot == 65 && ppu_ref_eval_on())
        r.eval_wrapped = r.eval_nine = r.eval_odd_corrupt = 0;
    if (!r.instant_bg && !r.instant_spr && !r.oamc_disabled_now && !refresh)
        return;
    // While skip is set, the ordinary OAM address moves are held back; a sprite found in range
    // still moves it by one.
    const bool skip = pre || r.eval_odd_corrupt;
    if (dot & 1) {
        r.oam_buffer_in = r.oam[r.oam_addr];
        // A disable on an odd dot bumps the OAM address once more.
        if (r.oamc_disabled_now) {
            // oamc_disabled_now stays set on purpose: the following even dot finishes the disable
            // at the end of this function.
            r.oamc_disabled = 0;
            if (!pre)
                r.oam_addr++;
            r.eval_odd_corrupt = 1;
        }
        return;
    }
    if (r.eval_wrapped) {
        if (!skip)
            r.oam_addr = (uint8_t)((r.oam_addr + 4) & 0xFC);
        r.oam_buffer_in = r.oam2[r.oam2_addr & 31];
    } else {
        // Address, byte and full flag are captured before anything moves. The wrap test below
        // compares against the old address, and the decisions must not see a full flag raised
        // during this same dot.
        const uint8_t A = r.oam_addr, B = r.oam_buffer, F = r.oam2_full;
        const unsigned before = r.oam2_addr & 31;
        const unsigned H = sprite_height();
        // The Y byte is stored before the range test. If the sprite misses, oam2_addr does not
        // advance, so the next Y simply overwrites it.
        if (!pre && !F)
            r.oam2[before] = B;
        if (r.eval_tick != 0) {
            // The fourth byte, X, is compared as if it were a Y. From an aligned start both
            // outcomes reach the next sprite (7 to 8), but from a misaligned one they differ: 6
            // goes to 7 on a match and back to 4 otherwise.
            if (r.eval_tick == 3) {
                const uint16_t row = (uint16_t)(r.scanline - B);
                if (row < H) {
                    if (!skip)
                        r.oam_addr = (uint8_t)(F ? A + 4 : A + 1);
                } else if (F || !skip) {
                    r.oam_addr = (uint8_t)((A + 1) & 0xFC);
                }
            } else if (!skip) {
                r.oam_addr = (uint8_t)(A + 1);
            }
            r.eval_tick = (uint8_t)((r.eval_tick + 1) & 3);
            if (!pre && !F)
                cyc_ppu_oam2_step();
        } else {
            r.sprite_row = (uint16_t)(eval_line() - B);
            if (!pre && !r.eval_nine && r.sprite_row < H) {
                if (F) {
                    r.eval_nine = 1;
                    r.oam_addr = (uint8_t)(A + 1);
                    r.overflow = 1;
                } else {
                    r.oam_addr = (uint8_t)(A + 1);
                    if (!r.eval_odd_corrupt)
                        cyc_ppu_oam2_step();
                    // Dot 66 judges the first Y byte read, so the sprite zero flag belongs to
                    // whichever sprite oam_addr pointed at then.
                    if (dot == 66)
                        r.next_has_s0 = 1;
                }
                r.eval_tick = 1;
            } else {
                if (dot == 66)
                    r.next_has_s0 = 0;
                // Past eight sprites the search steps the byte offset along
                // with the sprite number: the false overflows of the console.
                if (!skip) {
                    // In the search, 0x24 moves to 0x29 (next sprite, byte 1) and 0x27 to 0x28
                    // (next sprite, byte 0).
                    if (!F || r.eval_nine)
                        r.oam_addr = (uint8_t)((A + 4) & 0xFC);
                    else
                        r.oam_addr = (uint8_t)((A & 3) == 3 ? A + 1 : A + 5);
                }
            }
        }
        r.eval_odd_corrupt = 0;
        // A smaller address alone is no proof of a wrap, since the realignment above can go from 6
        // to 4; 252 to 0 does count.
        if (r.oam_addr < A && r.oam_addr < 4)
            r.eval_wrapped = 1;
        r.oam_buffer_in = r.oam2[before];
    }
    if (r.oamc_disabled_now) {
        r.oamc_disabled = 0;
        r.oamc_pending = 1;
        // A disable in the middle of a sprite rounds the secondary address up to the next group of
        // four: 9 becomes 12, and 30 becomes 0 with the full flag set.
        if ((r.oam2_addr & 3) && !pre && !r.eval_wrapped) {
            unsigned next = (r.oam2_addr & 0xFC) + 4;
            if (next >= 32) {
                next = 0;
                r.oam2_full = 1;
            }
            r.oam2_addr = (uint8_t)next;
        }
        r.oamc_index = (dot == 256 && !r.eval_wrapped) ? 1 : r.oam2_addr;
        r.oamc_disabled_now = 0;
    }
}

void cyc_ppu_sprite_fetch_step()
{
    CycPpuRegisters& r = R();
    const unsigned dot = r.dot;
    // p is the phase within an eight-dot slot and k the slot: dot 257 gives 0 and 0, dot 320 gives
    // 7 and 7.
    const unsigned p = (dot - 1) & 7, k = ((dot - 1) >> 3) & 7;
    r.cur_has_s0 = r.next_has_s0;
    if (r.oamc_disabled)
        arm_corruption_at_index();
    if (r.rd)
        r.octal_latch = (uint8_t)r.vbus;
    if (ppu_ref_eval_on()) {
        r.oam_addr = 0;
        r.oam_buffer_in = r.oam2[r.oam2_addr & 31];
        // oam_buffer is used one phase after its byte was selected: Y in phase 1, tile in 2,
        // attribute in 3, X in 4. The address steps in phases 0, 1, 2 and 7, four bytes a slot, so
        // eight slots cover all 32 and phases 3-6 stay on X.
        switch (p) {
        case 0:
            r.vbus = (uint16_t)(0x2000 | (r.v & 0x0FFF));
            if (!r.oam2_full)
                cyc_ppu_oam2_step();
            break;
        case 1:
            r.sprite_row = (uint16_t)(eval_line() - r.oam_buffer);
            garbage_nametable_fetch();
            if (!r.oam2_full)
                cyc_ppu_oam2_step();
            break;
        case 2:
            r.load_tile = r.oam_buffer;
            r.vbus = (uint16_t)(0x2000 | (r.v & 0x0FFF));
            if (!r.oam2_full)
                cyc_ppu_oam2_step();
            break;
        case 3:
            r.spr_attr[k] = r.load_attr = r.oam_buffer;
            garbage_nametable_fetch();
            break;
        case 4:
            r.spr_x[k] = r.oam_buffer;
            cyc_ppu_pattern_address();
            // Bit 3 of the pattern address picks the plane: cleared here for the low plane, set in
            // phases 6 and 7 for the high one.
            r.par_chr &= 0x1FF7;
            r.vbus = r.par_chr;
            break;
        case 5:
            cyc_ppu_pattern_address();
            r.par_chr &= 0x1FF7;
            // The low address byte comes from the latch, not from par_chr, so whatever the latch
            // caught in the previous phase decides which byte is read.
            r.vbus = (uint16_t)((r.par_chr & 0x1F00) | r.octal_latch);
            r.spr_lo[k] = sprite_pattern(cyc_ppu_vbus_access());
            break;
        case 6:
            cyc_ppu_pattern_address();
            r.par_chr |= 8;
            r.vbus = r.par_chr;
            break;
        default:
            cyc_ppu_pattern_address();
            r.par_chr |= 8;
            r.vbus = (uint16_t)((r.par_chr & 0xFF00) | r.octal_latch);
            r.spr_hi[k] = sprite_pattern(cyc_ppu_vbus_access());
            if (!r.oam2_full)
                cyc_ppu_oam2_step();
            break;
        }
    } else {
        r.oam_buffer_in = r.oam[r.oam_addr];
    }
    // Runs after the switch so that the latch picks up the address this dot has just put on vbus.
    if (r.ale && !r.rd)
        r.octal_latch = (uint8_t)r.vbus;
}
