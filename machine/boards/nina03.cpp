// NINA-003/006 (mapper 79) and Sachen 3015 / SA-016 (146): one register that
// answers wherever address lines A15, A14, A13 and A8 read 0, 1, 0, 1.
#include "machine/cart_internal.h"

void cyc_nina03_write(uint16_t addr, uint8_t value)
{
    if ((addr & 0xE100) != 0x4100) {
        cyc_cart_window_write(addr, value);
        return;
    }
    cyc_cart.board.latch = value;
    cyc_cart_prg_32k((value >> 3) & 1);
    cyc_cart_chr_8k(value & 7);
}
