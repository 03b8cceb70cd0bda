// The reference engine's data port: a $2007 access only raises a request, and
// a chain of two-phase latches carries it out a few dots later through the
// PPU's own address latch enable, read strobe and write strobe on the bus the
// rendering fetches share. Also the PPU bus cycle itself, and the palette-RAM
// corruption a rendering disable at a sensitive moment causes.
#include "units/ppu_internal.h"

namespace {

CycPpuRegisters& R() { return cyc_ppu.regs; }

bool in_palette_space(uint16_t addr) { return (addr & 0x3FFF) >= 0x3F00; }

}  // namespace

// At rest the inverting latches rl[1], rl[3], wl[1] and wl[3] read high and everything else in the
// chain low. Another pass through the strobes and the step would leave the latches as they are.
bool cyc_ppu_port_at_rest()
{
    const CycPpuRegisters& r = R();
    return r.rl[1] && r.rl[3] && r.wl[1] && r.wl[3] && !(r.rl[0] | r.rl[2] | r.rl[4] | r.wl[0] | r.wl[2] | r.wl[4]) &&
           !(r.rd_sr | r.wr_sr | r.pd_rb | r.rd_ale | r.wr_ale | r.db_par | r.tstep_latch);
}

// First-half side of the port: it samples the latches cyc_ppu_port_step left and settles rd and
// ale. It must run before the dot's fetch, which uses both to decide when octal_latch follows the
// bus.
void cyc_ppu_port_strobes(bool blanked)
{
    CycPpuRegisters& r = R();
    const bool o = r.dot & 1;
    r.blnk_latch = blanked;
    r.pal_enable = blanked && in_palette_space(r.vbus);
    // With the chain at rest only rendering drives the strobes. Raising rd_sr or wr_sr must go
    // with clearing port_idle, or both halves return early and the request stays unserved.
    if (cyc_ppu_rt.port_idle) {
        if (blanked || o) {
            r.rd = 0;
            cyc_cart_tile_latch(false);
            r.ale = (o && !blanked) ? 1 : 0;
        } else {
            r.rd = 1;
            cyc_cart_tile_latch(true);
            r.ale = 0;
        }
        return;
    }
    // Sampled before the latches are rewritten, since the new values come from the old. A read,
    // counted in calls: the first takes rd_sr into rl[0], the second finds r1 low and r3 high and
    // raises rd_ale, the third just moves the latches on, and the fourth finds r1 high and r3 low
    // and raises pd_rb.
    const uint8_t r1 = r.rl[1], r3 = r.rl[3], w1 = r.wl[1], w3 = r.wl[3];
    r.rl[0] = r.rd_sr;
    r.rl[2] = !r1;
    r.rl[4] = !r3;
    if (!r3 && r1) {
        r.pd_rb = 1;
        r.rd_ale = 0;
    } else {
        r.pd_rb = 0;
        r.rd_ale = r3 && !r1;
    }
    r.rd = (r.pd_rb || (!blanked && !o)) ? 1 : 0;
    cyc_cart_tile_latch(r.rd);
    r.wl[0] = r.wr_sr;
    r.wl[2] = !w1;
    r.wl[4] = !w3;
    // Delays the address increment of a write to the dot after its data. Counted like the read
    // above, the address goes out in dot 2, the data in dot 3 and v moves in dot 4.
    r.tstep_latch = r.db_par;
    r.wr_ale = w3 && !w1;
    r.ale = (r.rd_ale || r.wr_ale || (!blanked && o)) ? 1 : 0;
    // The port drives its address only when the read strobe leaves the bus free.
    if ((r.rd_ale || r.wr_ale) && !r.rd) {
        r.vbus = r.v;
        r.octal_latch = (uint8_t)r.v;
    }
}

void cyc_ppu_port_step()
{
    CycPpuRegisters& r = R();
    if (cyc_ppu_rt.port_idle) {
        r.ale = r.wr = 0;
        return;
    }
    // A finished access advances v. While rendering it gets the Y increment, unless a $2006 load
    // landed in this dot, when v becomes the AND of w2006_value and w2006_old_v. The access below
    // addresses through vbus, so moving v first does not disturb it.
    if (r.tstep_latch || r.pd_rb) {
        if (r.blnk_latch)
            r.v = (uint16_t)((r.v + (r.inc32 ? 32 : 1)) & 0x7FFF);
        else if (r.copy_v)
            r.v = (uint16_t)(r.w2006_value & r.w2006_old_v & 0x7FFF);
        else
            cyc_ppu_y_increment(r.v);
    }
    r.ale = r.rd_ale || r.wr_ale;
    // cyc_ppu_full_dot has made this access already. Repeating it reaches the same address, unless
    // ALE reloaded octal_latch in between, because the low byte comes from the latch and not from
    // the bus, which now holds data.
    if (r.pd_rb)
        r.read_buffer = cyc_ppu_vbus_access();
    if (r.ale)
        r.octal_latch = (uint8_t)r.vbus;
    const uint8_t m = r.octal_latch;
    r.rl[1] = !r.rl[0];
    r.rl[3] = !r.rl[2];
    // Held any longer, the request would keep rl[1] low and pd_rb could not rise.
    if (r.rl[2])
        r.rd_sr = 0;
    r.wl[1] = !r.wl[0];
    r.wl[3] = !r.wl[2];
    if (r.wl[2])
        r.wr_sr = 0;
    r.db_par = !r.wl[0] && r.wl[2];
    r.wr = r.db_par && !r.pal_enable;
    if (r.db_par) {
        const uint16_t a = r.vbus & 0x3FFF;
        // Entries with zero low bits are shared by background and sprites: $3F10 is masked with
        // 0x0F to index 0, while $3F11 is masked with 0x1F to index 0x11.
        if (a >= 0x3F00) {
            // Palette RAM is written even while the write strobe is held off.
            r.palette_ram[a & ((a & 3) ? 0x1F : 0x0F)] = r.write_data & 0x3F;
        } else if (a & 0x2000) {
            if (!cyc_cart_nt_write((uint16_t)(m | (a & 0x3F00)), r.write_data))
                r.ciram[cyc_ppu_nt_ciram_index()] = r.write_data;
        } else if (r.wr) {
            cyc_ppu_pattern_store((uint16_t)((a & 0x1F00) | m), r.write_data);
        }
    }
    cyc_ppu_rt.port_idle = cyc_ppu_port_at_rest();
}

// Address and data share the low bus lines, so the address is built from the high bits of vbus and
// the latched low byte, and the byte read then replaces the low half of vbus. A caller that needs
// the address afterwards must rebuild it from the latch.
uint8_t cyc_ppu_vbus_access()
{
    CycPpuRegisters& r = R();
    const uint16_t a = r.vbus & 0x3FFF;
    const uint8_t m = r.octal_latch, c = (uint8_t)r.vbus;
    uint8_t byte;
    // Palette addresses come this way too and read the nametable memory beneath them.
    if (a >= 0x2000) {
        if (cyc_ppu_rt.board_nt_direct || !cyc_cart_nt_read((uint16_t)((a & 0x3F00) | m), r.rd, &byte))
            byte = r.ciram[cyc_ppu_nt_ciram_index()];
    } else {
        const uint16_t e = (uint16_t)((a & 0x1F00) | m);
        const unsigned page = (e >> 10) & 7;
        // Pattern space is eight pages of 1 KB, so $1400 is page 5, and a set mask bit serves that
        // page from CIRAM. With the read strobe low the bus keeps its own low byte.
        if (cyc_cart.ciram_chr_mask & (1u << page)) {
            byte = r.rd ? cyc_ppu_pattern_ciram(e) : c;
            if (r.wr)
                cyc_ppu_pattern_store(e, c);
        } else {
            byte = r.rd ? cyc_cart_chr_read(e) : c;
            if (r.wr)
                cyc_ppu_pattern_store(e, c);
        }
    }
    r.vbus = (uint16_t)((r.vbus & 0xFF00) | byte);
    return byte;
}

unsigned cyc_ppu_nt_ciram_index()
{
    const CycPpuRegisters& r = R();
    const uint16_t addr = (uint16_t)((r.vbus & 0x3F00) | r.octal_latch);
    return ((((r.vbus >> 8) & 3) << 8 | r.octal_latch) | cyc_ppu_nt_page(addr)) & 0xFFF;
}

// Rewrites some of the first sixteen palette entries, chosen by colour and the low four bits of v.
// Results come from the copy P, since one case sets several entries and must not read back its own
// results.
void cyc_ppu_palette_corrupt(unsigned colour)
{
    // Only the alignment at which the palette address and the disable meet.
    if (cyc_ppu_link_align() != 2)
        return;
    CycPpuRegisters& r = R();
    uint8_t P[16];
    for (int i = 0; i < 16; i++)
        P[i] = r.palette_ram[i];
    uint8_t* out = r.palette_ram;
    const unsigned e = r.v & 15;
    const uint8_t M1 = P[3] & (P[2] | P[1]), M2 = P[7] & (P[6] | P[5]), M3 = P[11] & (P[10] | P[9]);
    const uint8_t M4 = P[5] & (P[7] | P[6]), M5 = P[7] & (P[6] | P[13]);
    auto set = [&](unsigned index, unsigned value) { out[index] = (uint8_t)value; };
    switch (colour & 3) {
    // When e is a multiple of 4, a and b are the same entry, and the majority leaves it unchanged.
    case 0: {
        // The bitwise majority of entry 0, the row's entry 0 and entry e.
        const uint8_t a = P[r.v & 12], b = P[e];
        set(e, (a & b) | (P[0] & (a | b)));
        break;
    }
    case 1:
        switch (e) {
        case 0: set(0, P[0] | (P[1] & P[13])); set(4, P[5]); set(8, P[9]); set(12, P[13]); break;
        case 2:
            set(2, P[3] & (P[2] | P[13])); set(3, M1); set(6, M2); set(10, M3); set(14, P[13]); set(15, P[13]);
            break;
        case 3: set(3, P[3] & (P[1] | P[13])); set(15, P[13]); break;
        case 4: set(0, P[1]); set(4, P[4] | (P[5] & P[13])); set(8, P[9]); set(12, P[13]); break;
        case 6:
            set(2, M1); set(6, (P[7] | P[6]) & P[13]); set(7, M4); set(10, M3); set(14, P[13]); set(15, P[13]);
            break;
        case 7: set(7, P[7] & (P[5] | P[13])); set(15, P[13]); break;
        case 8: set(0, P[1]); set(4, P[5]); set(8, P[8] | (P[13] & P[9])); set(12, P[13]); break;
        case 10:
            set(2, M1); set(6, M5); set(10, P[10] & (P[11] | P[13])); set(11, M3); set(14, P[13]); set(15, P[13]);
            break;
        case 11: set(11, P[11] & (P[9] | P[13])); set(15, P[13]); break;
        case 12: set(0, P[1]); set(4, P[5]); set(8, P[9]); set(12, P[13]); break;
        case 14: set(2, M1); set(6, M5); set(10, M3); set(14, P[13]); set(15, P[13]); break;
        case 15: set(15, P[13]); break;
        // Here e is 1, 5, 9 or 13, the column of the colour itself, and nothing changes. The same
        // holds for colour 2 with 2, 6, 10 and 14, and for colour 3 with 3, 7, 11 and 15.
        default: break;
        }
        break;
    case 2:
        switch (e) {
        case 0: set(0, P[0] | (P[2] & P[14])); set(4, P[6]); set(8, P[10]); set(12, P[14]); break;
        case 1:
            set(1, P[14] | M1); set(3, P[3] & (P[2] | P[14] | 0x3C)); set(5, M4); set(9, P[9] & (P[11] | P[10]));
            set(13, P[14]); set(15, P[14]);
            break;
        case 3: set(3, P[3] & (P[2] | P[14])); set(15, P[14]); break;
        case 4: set(0, P[2]); set(4, P[4] | (P[6] & P[14])); set(8, P[10]); set(12, P[14]); break;
        case 5:
            set(1, M1); set(5, P[5] & (P[6] | P[14])); set(7, P[7] & (P[6] | P[14])); set(13, P[14]);
            set(15, P[14]);
            break;
        case 7: set(7, P[7] & (P[6] | P[14])); break;
        case 8: set(0, P[2]); set(4, P[6]); set(8, P[8] | (P[14] & P[10])); set(12, P[14]); break;
        case 9:
            set(1, M1); set(5, M2); set(9, P[9] & (P[10] | P[14] | 1)); set(11, P[11] & (P[10] | P[14] | 0x31));
            set(13, P[14]); set(15, P[14]);
            break;
        case 11: set(11, P[11] & (P[10] | P[14])); set(15, P[14]); break;
        case 12: set(0, P[2]); set(4, P[6]); set(8, P[10]); set(12, P[14]); break;
        case 13: set(1, M1); set(5, M2); set(9, M3); set(13, P[14]); set(15, P[14]); break;
        case 15: set(15, P[14]); break;
        default: break;
        }
        break;
    default: {
        const uint8_t M6 = (uint8_t)(~P[15] | P[2] | P[1] | P[3]);
        const uint8_t M7 = (uint8_t)((~P[12] | P[11] | P[15]) & P[8]);
        switch (e) {
        case 0:
            set(0, P[3] | (P[15] & P[0])); set(4, P[7] & P[4]); set(8, P[8] & (P[10] | P[9] | P[11] | P[15] | 0x22));
            set(12, P[15]);
            break;
        case 1: set(1, P[3] & (P[15] | P[1])); set(5, P[7]); set(9, P[11]); set(13, P[15]); break;
        case 2: case 14: set(2, P[3]); set(6, P[7]); set(10, P[11]); set(14, P[15]); break;
        case 4: set(0, P[0] & (M6 | 7)); set(4, (P[15] | P[7]) & P[4]); set(8, M7); set(12, P[12] | (P[15] & P[7])); break;
        case 5: set(1, P[3]); set(5, P[7] & (P[15] | P[5])); set(9, P[11]); set(13, P[15]); break;
        case 6: set(2, P[3]); set(6, P[7] & (P[15] | P[6])); set(10, P[11]); set(14, P[15]); break;
        case 8:
            set(0, P[0] & (M6 | 0x23)); set(4, P[7]); set(8, M7); set(12, P[12] | (P[15] & P[11]));
            break;
        case 9: set(1, P[3]); set(5, P[7]); set(9, P[11] & (P[15] | P[9])); set(13, P[15]); break;
        case 10: set(2, P[3]); set(6, P[7]); set(10, P[11] & (P[15] | P[10])); set(14, P[15]); break;
        case 12: set(0, P[0] & (M6 | 0x37)); set(4, P[7]); set(8, P[8] & (P[11] | 0x2F)); set(12, P[15]); break;
        case 13: set(1, P[3]); set(5, P[7]); set(9, P[11]); set(13, P[15]); break;
        default: break;
        }
        break;
    }
    }
    for (uint8_t& p : r.palette_ram)
        p &= 0x3F;
}
