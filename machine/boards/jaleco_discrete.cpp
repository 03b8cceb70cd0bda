// Jaleco's discrete boards: JF-17 (72) and JF-19 (92) latch a bank on a rising
// select bit; JF-13 (86), JF-10 (101), JF-11/14 (140) and J87 (87) sit at $6000.
#include "machine/cart_internal.h"

void cyc_jaleco_jf17_write(uint16_t addr, uint8_t value)
{
    CycCartState& c = cyc_cart;
    if (addr < 0x8000) {
        cyc_cart_window_write(addr, value);
        return;
    }
    uint8_t w = cyc_cart_conflict(addr, value);
    // The banks load on the 0-to-1 edge of their select bits.
    if ((w & 0x80) && !(c.board.latch & 0x80))
        cyc_cart_prg_16k(c.mapper == 92 ? 1 : 0, w & 15);
    if ((w & 0x40) && !(c.board.latch & 0x40))
        cyc_cart_chr_8k(w & 15);
    c.board.latch = w;
}

void cyc_jaleco_jf13_write(uint16_t addr, uint8_t value)
{
    if (addr >= 0x6000 && addr < 0x7000) {
        cyc_cart_prg_32k((value >> 4) & 3);
        cyc_cart_chr_8k((value & 3) | ((value >> 6) & 1) << 2);
    }
}

void cyc_jaleco_jf10_write(uint16_t addr, uint8_t value)
{
    if (addr >= 0x6000 && addr < 0x8000)
        cyc_cart_chr_8k(value);
}

void cyc_jaleco_jf11_write(uint16_t addr, uint8_t value)
{
    if (addr >= 0x6000 && addr < 0x8000) {
        cyc_cart_prg_32k((value >> 4) & 3);
        cyc_cart_chr_8k(value & 15);
    }
}

void cyc_j87_write(uint16_t addr, uint8_t value)
{
    // The two CHR bank lines are wired crossed.
    if (addr >= 0x6000 && addr < 0x8000)
        cyc_cart_chr_8k(((value & 1) << 1) | ((value >> 1) & 1));
}
