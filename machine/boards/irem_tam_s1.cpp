// Irem TAM-S1 (mapper 97): the fixed bank is at $8000, the switchable one at $C000.
#include "machine/cart_internal.h"

void cyc_irem_tam_s1_power_on()
{
    cyc_cart_prg_16k(0, -1);
    cyc_cart_prg_16k(1, 0);
    cyc_cart_chr_8k(0);
}

void cyc_irem_tam_s1_write(uint16_t addr, uint8_t value)
{
    if (addr < 0x8000) {
        cyc_cart_window_write(addr, value);
        return;
    }
    if (addr >= 0xC000)
        return;
    cyc_cart.board.latch = value;
    cyc_cart_prg_16k(1, value & 31);
    cyc_cart.mirroring = value >> 7;
}
