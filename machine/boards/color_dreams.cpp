// Color Dreams (mapper 11) and its Death Race variant (144), where bit 0 of the
// written value is not connected and comes from the ROM alone.
#include "machine/cart_internal.h"

void cyc_color_dreams_write(uint16_t addr, uint8_t value)
{
    if (addr < 0x8000) {
        cyc_cart_window_write(addr, value);
        return;
    }
    if (cyc_cart.mapper == 144)
        value |= 1;
    uint8_t w = cyc_cart_conflict(addr, value);
    cyc_cart.board.latch = w;
    cyc_cart_prg_32k(w & 3);
    cyc_cart_chr_8k(w >> 4);
}
