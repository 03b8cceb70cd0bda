// Camerica boards: the plain one (mapper 71) and the Quattro multicart (232)
// with its outer 64 KB block.
#include "machine/cart_internal.h"

void cyc_camerica_write(uint16_t addr, uint8_t value)
{
    CycCartState& c = cyc_cart;
    if (addr < 0x8000) {
        cyc_cart_window_write(addr, value);
        return;
    }
    if (addr >= 0xC000) {
        cyc_cart_prg_16k(0, value & 15);
        return;
    }
    // One board of this family wires one-screen mirroring; iNES images cannot
    // say which, so they take it at $9000-$9FFF where the others ignore writes.
    bool mirror_reg = c.header.nes2 ? (c.header.submapper == 1 && addr < 0xA000) : (addr >= 0x9000 && addr < 0xA000);
    if (mirror_reg)
        c.mirroring = uint8_t(CYC_MIRROR_SCREEN0 + ((value >> 4) & 1));
}

namespace {
void quattro_apply()
{
    cyc_cart_prg_16k(0, cyc_cart.board.ctrl | cyc_cart.board.prg);
    cyc_cart_prg_16k(1, cyc_cart.board.ctrl | 3);
}
}  // namespace

void cyc_quattro_power_on()
{
    cyc_cart_prg_16k(0, 0);
    cyc_cart_prg_16k(1, 3);
    cyc_cart_chr_8k(0);
}

void cyc_quattro_write(uint16_t addr, uint8_t value)
{
    CycCartState& c = cyc_cart;
    if (addr < 0x8000) {
        cyc_cart_window_write(addr, value);
        return;
    }
    if (addr < 0xC000) {
        if (c.header.submapper == 1)  // the Aladdin board swaps the two outer bank lines
            c.board.ctrl = uint8_t(((value >> 4) & 1) << 2 | ((value >> 3) & 1) << 3);
        else
            c.board.ctrl = (value >> 1) & 12;
    } else {
        c.board.prg = value & 3;
    }
    quattro_apply();
}
