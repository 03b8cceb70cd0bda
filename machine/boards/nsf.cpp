// NSF cartridge (mapper 31): eight 4 KB PRG pages, each set by $5FF8-$5FFF
// (decoded on the low three address bits anywhere in $5000-$5FFF).
#include "machine/cart_internal.h"

void cyc_nsf_power_on()
{
    for (int i = 0; i < 7; ++i)
        cyc_cart_set_prg_page(i, 0);
    // The last page holds the vectors; the register is 8 bits wide.
    uint32_t last = (cyc_cart.prg_pages ? cyc_cart.prg_pages - 1 : 0) & 0xFF;
    cyc_cart_set_prg_page(7, last * 4096);
    cyc_cart_chr_8k(0);
}

void cyc_nsf_write(uint16_t addr, uint8_t value)
{
    if (addr >= 0x5000 && addr < 0x6000) {
        cyc_cart.board.reg[addr & 7] = value;
        uint32_t mask = cyc_cart.prg_pages ? cyc_cart.prg_pages - 1 : 0;
        cyc_cart_set_prg_page(addr & 7, (value & mask) * 4096);
        return;
    }
    cyc_cart_window_write(addr, value);
}
