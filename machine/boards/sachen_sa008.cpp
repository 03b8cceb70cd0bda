// Sachen SA-008-A / Tengen 800008 (mapper 148).
#include "machine/cart_internal.h"

// From $8000 up, the byte left after cyc_cart_conflict selects PRG by bit 3 and CHR by bits 0-2.
void cyc_sachen_sa008_write(uint16_t addr, uint8_t value)
{
    if (addr < 0x8000) {
        cyc_cart_window_write(addr, value);
        return;
    }
    uint8_t w = cyc_cart_conflict(addr, value);
    cyc_cart.board.latch = w;
    cyc_cart_prg_32k((w >> 3) & 1);
    cyc_cart_chr_8k(w & 7);
}
