// GxROM (mapper 66): 32 KB PRG in bits 4-5, 8 KB CHR in bits 0-1.
#include "machine/cart_internal.h"

void cyc_gxrom_write(uint16_t addr, uint8_t value)
{
    if (addr < 0x8000) {
        cyc_cart_window_write(addr, value);
        return;
    }
    cyc_cart.board.latch = value;
    cyc_cart_prg_32k((value >> 4) & 3);
    cyc_cart_chr_8k(value & 3);
}
