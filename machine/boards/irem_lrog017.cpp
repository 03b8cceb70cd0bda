// Irem LROG017 (mapper 77): a 2 KB CHR-ROM window at $0000, CHR-RAM for the
// rest of the pattern tables and four-screen nametables.
#include "machine/cart_internal.h"

namespace {
void lrog017_chr(unsigned bank)
{
    CycCartState& c = cyc_cart;
    uint32_t mask = c.chr_pages ? c.chr_pages - 1 : 0;
    for (int i = 0; i < 2; ++i) {
        c.chr_off[i] = ((bank * 2 + i) & mask) * 1024;
        c.chr_writable[i] = 0;
    }
    for (int i = 2; i < 8; ++i) {
        c.chr_off[i] = c.chr_ram_offset + (i - 2) * 1024;
        c.chr_writable[i] = 1;
    }
}
}  // namespace

void cyc_irem_lrog017_power_on()
{
    cyc_cart_prg_32k(0);
    lrog017_chr(0);
}

void cyc_irem_lrog017_write(uint16_t addr, uint8_t value)
{
    if (addr < 0x8000) {
        cyc_cart_window_write(addr, value);
        return;
    }
    uint8_t w = cyc_cart_conflict(addr, value);
    cyc_cart.board.latch = w;
    cyc_cart_prg_32k(w & 15);
    lrog017_chr(w >> 4);
}
