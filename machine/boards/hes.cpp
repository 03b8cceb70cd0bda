// HES (mapper 113): the NINA-003 decode with wider PRG and CHR fields and a
// mirroring bit.
#include "machine/cart_internal.h"

void cyc_hes_write(uint16_t addr, uint8_t value)
{
    if ((addr & 0xE100) != 0x4100) {
        cyc_cart_window_write(addr, value);
        return;
    }
    cyc_cart.board.latch = value;
    cyc_cart_prg_32k((value >> 3) & 7);
    cyc_cart_chr_8k((value & 7) | ((value >> 6) & 1) << 3);
    cyc_cart.mirroring = value >> 7;
}
