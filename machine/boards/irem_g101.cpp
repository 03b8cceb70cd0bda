// Irem G-101 (mapper 32): two 8 KB PRG banks with a swap mode, eight directly
// written 1 KB CHR banks; submapper 1 (Major League) wires one-screen mirroring.
#include "machine/cart_internal.h"

// Rebuilds the PRG layout and mirroring from the stored registers, so it has to run after any of
// them changes.
void cyc_g101_apply()
{
    CycCartState& c = cyc_cart;
    const CycCartBoardBlock& b = c.board;
    bool one_screen = c.header.submapper == 1;
    // Control bit 1 trades the switchable and the fixed bank between windows 0 and 2; submapper 1
    // ignores it.
    if ((b.ctrl & 2) && !one_screen) {
        cyc_cart_prg_8k(0, -2);
        cyc_cart_prg_8k(2, b.reg[0] & 0x1F);
    } else {
        cyc_cart_prg_8k(0, b.reg[0] & 0x1F);
        cyc_cart_prg_8k(2, -2);
    }
    cyc_cart_prg_8k(1, b.reg[1] & 0x1F);
    cyc_cart_prg_8k(3, -1);
    if (one_screen)
        c.mirroring = CYC_MIRROR_SCREEN1;
    else
        c.mirroring = (b.ctrl & 1) ? CYC_MIRROR_HORIZONTAL : CYC_MIRROR_VERTICAL;
}

// CHR is selected separately because cyc_g101_apply leaves it alone.
void cyc_g101_power_on()
{
    cyc_g101_apply();
    cyc_cart_chr_8k(0);
}

void cyc_g101_write(uint16_t addr, uint8_t value)
{
    CycCartBoardBlock& b = cyc_cart.board;
    if (addr < 0x8000) {
        cyc_cart_window_write(addr, value);
        return;
    }
    switch (addr >> 12) {
    case 0x8: b.reg[0] = value; break;
    case 0x9: b.ctrl = value; break;
    case 0xA: b.reg[1] = value; break;
    case 0xB:
        if (addr <= 0xB007)
            cyc_cart_chr_1k(addr & 7, value);
        // CHR banks are switched directly and not kept in reg, so nothing needs rebuilding.
        return;
    default: return;
    }
    cyc_g101_apply();
}
