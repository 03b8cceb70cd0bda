// CPROM (mapper 13): 16 KB of CHR-RAM, the upper 4 KB window switchable.
#include "machine/cart_internal.h"

void cyc_cprom_power_on()
{
    cyc_cart_default_layout();
    cyc_cart_chr_4k(1, 0);
    cyc_cart.mirroring = CYC_MIRROR_VERTICAL;
}

void cyc_cprom_write(uint16_t addr, uint8_t value)
{
    if (addr < 0x8000) {
        cyc_cart_window_write(addr, value);
        return;
    }
    uint8_t w = cyc_cart_conflict(addr, value);
    cyc_cart.board.latch = w;
    cyc_cart_chr_4k(1, w & 3);
}
