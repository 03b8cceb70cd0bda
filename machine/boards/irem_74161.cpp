// Irem 74HC161 / Jaleco JF-16 (mapper 78): submapper 3 switches H/V mirroring,
// the others one-screen.
#include "machine/cart_internal.h"

void cyc_irem_74161_write(uint16_t addr, uint8_t value)
{
    if (addr < 0x8000) {
        cyc_cart_window_write(addr, value);
        return;
    }
    uint8_t w = cyc_cart_conflict(addr, value);
    cyc_cart.board.latch = w;
    cyc_cart_prg_16k(0, w & 7);
    cyc_cart_chr_8k(w >> 4);
    uint8_t bit3 = (w >> 3) & 1;
    cyc_cart.mirroring = cyc_cart.header.submapper == 3 ? bit3 : uint8_t(CYC_MIRROR_SCREEN0 + bit3);
}
