// Sunsoft-1 (mapper 184): two 4 KB CHR banks at $6000; the upper one always
// comes from the second half of CHR.
#include "machine/cart_internal.h"

void cyc_sunsoft1_power_on()
{
    cyc_cart_default_layout();
    cyc_cart_chr_4k(1, 4);
}

void cyc_sunsoft1_write(uint16_t addr, uint8_t value)
{
    if (addr >= 0x6000 && addr < 0x8000) {
        cyc_cart_chr_4k(0, value & 7);
        cyc_cart_chr_4k(1, ((value >> 4) & 3) + 4);
    }
}
