// MMC2 (mapper 9) and MMC4 (10): each 4 KB pattern half has a latch that flips
// when the PPU fetches the pattern of tile $FD or $FE, choosing one of two CHR
// registers. The latch moves once the read strobe of that fetch has ended, so
// the triggering tile is still drawn from the old bank.
#include "machine/cart_internal.h"

void cyc_mmc2_apply_chr()
{
    const CycCartBoardBlock& b = cyc_cart.board;
    cyc_cart_chr_4k(0, b.reg[b.chr0 & 1]);
    cyc_cart_chr_4k(1, b.reg[2 + (b.chr1 & 1)]);
}

void cyc_mmc2_power_on()
{
    CycCartBoardBlock& b = cyc_cart.board;
    if (cyc_cart.mapper == 9) {
        cyc_cart_prg_8k(0, 0);
        // The last three 8 KB banks are fixed at $A000-$FFFF (bank numbers wrap).
        uint32_t banks = cyc_cart.prg_pages / 2;
        cyc_cart_prg_8k(1, int(banks + 64 - 3));
        cyc_cart_prg_8k(2, -2);
        cyc_cart_prg_8k(3, -1);
    } else {
        cyc_cart_uxrom_layout();
    }
    b.chr0 = 1;
    b.chr1 = 1;
    cyc_mmc2_apply_chr();
}

void cyc_mmc2_write(uint16_t addr, uint8_t value)
{
    CycCartState& c = cyc_cart;
    CycCartBoardBlock& b = c.board;
    if (addr < 0x8000) {
        cyc_cart_window_write(addr, value);
        return;
    }
    switch (addr >> 12) {
    case 0xA:
        b.prg = value & 15;
        if (c.mapper == 9)
            cyc_cart_prg_8k(0, b.prg);
        else
            cyc_cart_prg_16k(0, b.prg);
        break;
    case 0xB: case 0xC: case 0xD: case 0xE:
        b.reg[(addr >> 12) - 0xB] = value & 0x1F;
        cyc_mmc2_apply_chr();
        break;
    case 0xF:
        c.mirroring = (value & 1) ? CYC_MIRROR_HORIZONTAL : CYC_MIRROR_VERTICAL;
        break;
    default:
        break;
    }
}

uint8_t cyc_mmc2_chr_read(uint16_t addr)
{
    CycCartBoardBlock& b = cyc_cart.board;
    // The first pattern address after the last latch check is the one that counts.
    if (!b.pattern_pending) {
        b.pattern_pending = 1;
        b.pattern_addr = addr;
    }
    return cyc_cart_chr_byte(addr);
}

void cyc_mmc2_tile_latch()
{
    CycCartBoardBlock& b = cyc_cart.board;
    if (!b.pattern_pending)
        return;
    b.pattern_pending = 0;
    uint16_t a = b.pattern_addr & 0x1FFF;
    // MMC2 matches the $0000 half's address exactly; MMC4 and MMC2's $1000 half
    // decode only down to the 8-byte pattern row.
    uint16_t low = cyc_cart.mapper == 9 ? a : uint16_t(a & 0x1FF8);
    uint16_t high = uint16_t(a & 0x1FF8);
    if (low == 0x0FD8)
        b.chr0 = 0;
    else if (low == 0x0FE8)
        b.chr0 = 1;
    else if (high == 0x1FD8)
        b.chr1 = 0;
    else if (high == 0x1FE8)
        b.chr1 = 1;
    else
        return;
    cyc_mmc2_apply_chr();
}
