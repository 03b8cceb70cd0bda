// Konami VRC6 (mappers 24 and 26, the two wirings of A0/A1): a 16 KB and an
// 8 KB PRG bank, eight CHR registers with four CHR layouts, nametables from
// CIRAM or CHR chosen per quadrant, the VRC IRQ and the sound chip's ports.
#include "machine/cart_internal.h"

namespace {

unsigned register_number(uint16_t addr)
{
    if (cyc_cart.mapper == 24)
        return addr & 3;
    return ((addr >> 1) & 1) | ((addr & 1) << 1);
}

// Two CHR pages from one register: a 2 KB pair when bit 5 of the control
// register is set, else the same 1 KB page twice.
void pair(int page, uint16_t r, bool split)
{
    cyc_cart_chr_1k(page, split ? (r & 0xFE) : r);
    cyc_cart_chr_1k(page + 1, split ? ((r & 0xFE) | 1) : r);
}

}  // namespace

void cyc_vrc6_apply()
{
    CycCartState& c = cyc_cart;
    const CycCartBoardBlock& b = c.board;
    cyc_cart_prg_16k(0, b.prg);
    cyc_cart_prg_8k(2, b.chr0);
    cyc_cart_prg_8k(3, -1);
    c.wram_readable = c.wram_writable = c.prg_ram_present && (b.ctrl & 0x80);

    const uint16_t* r = b.vrc_chr;
    bool s = (b.ctrl & 0x20) != 0;
    switch (b.ctrl & 3) {
    case 0:
        for (int i = 0; i < 8; ++i)
            cyc_cart_chr_1k(i, r[i]);
        break;
    case 1:
        pair(0, r[0], s);
        pair(2, r[1], s);
        pair(4, r[2], s);
        pair(6, r[3], s);
        break;
    default:
        for (int i = 0; i < 4; ++i)
            cyc_cart_chr_1k(i, r[i]);
        pair(4, r[4], s);
        pair(6, r[5], s);
        break;
    }
}

void cyc_vrc6_power_on()
{
    CycCartBoardBlock& b = cyc_cart.board;
    b.vrc6_sound[10] = 15;  // both pulse duty steps count down from 15
    b.vrc6_sound[11] = 15;
    b.irq_prescaler = 341;
    b.ctrl = 0x20;
    cyc_vrc6_apply();
}

void cyc_vrc6_write(uint16_t addr, uint8_t value)
{
    CycCartBoardBlock& b = cyc_cart.board;
    if (addr < 0x8000) {
        cyc_cart_window_write(addr, value);
        return;
    }
    unsigned r = register_number(addr);
    switch (addr >> 12) {
    case 0x8:
        b.prg = value & 15;
        break;
    case 0x9: case 0xA: case 0xB:
        if ((addr >> 12) == 0xB && r == 3) {
            b.ctrl = value;
            break;
        }
        if ((addr >> 12) == 0x9 && r == 3)
            cyc_vrc6_sound_write(9, value);
        else if (r < 3)
            cyc_vrc6_sound_write(((addr >> 12) - 9) * 3 + r, value);
        return;
    case 0xC:
        b.chr0 = value & 0x1F;
        break;
    case 0xD:
        b.vrc_chr[r] = value;
        break;
    case 0xE:
        b.vrc_chr[4 + r] = value;
        break;
    default:  // $F000
        switch (r) {
        case 0: b.irq_latch = value; break;
        case 1: cyc_vrc_irq_control(value); break;
        case 2: cyc_vrc_irq_ack(); break;
        default: break;
        }
        return;
    }
    cyc_vrc6_apply();
}

uint8_t cyc_vrc6_nt_bank(unsigned q)
{
    const CycCartBoardBlock& b = cyc_cart.board;
    const uint16_t* r = b.vrc_chr;
    q &= 3;
    unsigned v;
    switch (b.ctrl & 7) {
    case 1: case 5: v = r[q + 4]; break;
    case 2: case 3: case 4: v = r[6 + (q & 1)]; break;
    default: v = r[6 + q / 2]; break;
    }
    unsigned mode = b.ctrl & 3;
    if ((b.ctrl & 0x20) && (mode == 0 || mode == 3)) {
        unsigned f = mode == 3 ? 1 : 0;
        unsigned k = ((b.ctrl >> 2) & 3) ^ f;
        bool cross = f != ((b.ctrl >> 2) & 1);
        unsigned base = r[6 + (cross ? (q & 1) : (q >> 1))] & 0xFE;
        switch (k) {
        case 0: v = base | (q & 1); break;
        case 1: v = base | (q >> 1); break;
        case 2: v = base; break;
        default: v = base | 1; break;
        }
    }
    return uint8_t(v);
}

unsigned cyc_vrc6_nt_page(uint16_t addr)
{
    return (cyc_vrc6_nt_bank((addr >> 10) & 3) & 1) ? 1024 : 0;
}

namespace {
// The CHR byte a nametable address shows while bit 4 routes nametables to CHR.
uint32_t nt_chr_offset(uint16_t addr)
{
    const CycCartState& c = cyc_cart;
    uint32_t pages = c.chr_pages ? c.chr_pages : 1;
    return (cyc_vrc6_nt_bank((addr >> 10) & 3) % pages) * 1024 + (addr & 0x3FF);
}
}  // namespace

bool cyc_vrc6_nt_read(uint16_t addr, uint8_t* out)
{
    const CycCartState& c = cyc_cart;
    if (!(c.board.ctrl & 0x10) || !c.chr)
        return false;
    *out = c.chr[nt_chr_offset(addr)];
    return true;
}

bool cyc_vrc6_nt_write(uint16_t addr, uint8_t value)
{
    CycCartState& c = cyc_cart;
    if (!(c.board.ctrl & 0x10))
        return false;
    // CHR-ROM ignores the write; CHR-RAM takes it.
    if (c.chr_is_ram && c.chr)
        c.chr[nt_chr_offset(addr)] = value;
    return true;
}
