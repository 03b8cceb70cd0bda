// Bandai Oeka Kids (mapper 96): the lower CHR bank follows PPU A8-A9 of the last
// nametable fetch, so each band of the screen can use its own tiles.
#include "machine/cart_internal.h"

namespace {
void oeka_chr()
{
    const CycCartBoardBlock& b = cyc_cart.board;
    cyc_cart_chr_4k(0, b.ctrl | b.chr0);
    cyc_cart_chr_4k(1, b.ctrl ? 7 : 3);
}
}  // namespace

void cyc_oeka_kids_power_on()
{
    cyc_cart_prg_32k(0);
    cyc_cart.board.pattern_addr = 0;
    oeka_chr();
}

void cyc_oeka_kids_write(uint16_t addr, uint8_t value)
{
    if (addr < 0x8000) {
        cyc_cart_window_write(addr, value);
        return;
    }
    uint8_t w = cyc_cart_conflict(addr, value);
    cyc_cart.board.latch = w;
    cyc_cart_prg_32k(w & 3);
    cyc_cart.board.ctrl = w & 4;
    oeka_chr();
}

void cyc_oeka_kids_ppu_addr(uint16_t addr)
{
    CycCartBoardBlock& b = cyc_cart.board;
    bool nametable = (addr & 0x3000) == 0x2000;
    bool was_nametable = (b.pattern_addr & 0x3000) == 0x2000;
    if (nametable && !was_nametable) {
        b.chr0 = (addr >> 8) & 3;
        oeka_chr();
    }
    b.pattern_addr = addr;
}
