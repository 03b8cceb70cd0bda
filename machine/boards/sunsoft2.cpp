// Sunsoft-2 on the Sunsoft-3 board (mapper 89, CHR-ROM banks, one-screen
// mirroring) and on the Sunsoft-3R board (93, a CHR enable bit instead).
#include "machine/cart_internal.h"

void cyc_sunsoft2_power_on()
{
    cyc_cart_uxrom_layout();
    cyc_cart.board.ctrl = 1;
}

void cyc_sunsoft2_write(uint16_t addr, uint8_t value)
{
    if (addr < 0x8000) {
        cyc_cart_window_write(addr, value);
        return;
    }
    CycCartState& c = cyc_cart;
    uint8_t w = cyc_cart_conflict(addr, value);
    c.board.latch = w;
    cyc_cart_prg_16k(0, (w >> 4) & 7);
    if (c.mapper == 89) {
        cyc_cart_chr_8k((w & 7) | ((w >> 7) << 3));
        c.mirroring = uint8_t(CYC_MIRROR_SCREEN0 + ((w >> 3) & 1));
    } else {
        c.board.ctrl = w & 1;
        for (uint8_t& writable : c.chr_writable)
            writable = c.chr_is_ram && c.board.ctrl;
    }
}

uint8_t cyc_sunsoft2_chr_read(uint16_t addr)
{
    // With the CHR chip disabled the PPU reads back its own address byte.
    return cyc_cart.board.ctrl ? cyc_cart_chr_byte(addr) : uint8_t(addr & 0xFF);
}
