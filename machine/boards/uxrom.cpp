// UxROM (mapper 2) and its relatives with one 16 KB switchable bank:
// UN1ROM (94) and Crazy Climber (180, switchable bank at $C000).
#include "machine/cart_internal.h"

void cyc_uxrom_power_on()
{
    cyc_cart_uxrom_layout();
}

void cyc_uxrom_write(uint16_t addr, uint8_t value)
{
    if (addr < 0x8000) {
        cyc_cart_window_write(addr, value);
        return;
    }
    // Submapper 2: the ROM drives the bus during the write, so the two values AND.
    if (cyc_cart.header.submapper == 2)
        value = cyc_cart_conflict(addr, value);
    cyc_cart.board.latch = value;
    cyc_cart_prg_16k(0, value);
}

void cyc_un1rom_write(uint16_t addr, uint8_t value)
{
    if (addr < 0x8000) {
        cyc_cart_window_write(addr, value);
        return;
    }
    uint8_t w = cyc_cart_conflict(addr, value);
    cyc_cart.board.latch = w;
    cyc_cart_prg_16k(0, (w >> 2) & 7);
}

void cyc_crazy_climber_power_on()
{
    cyc_cart_prg_16k(0, 0);
    cyc_cart_prg_16k(1, 0);
    cyc_cart_chr_8k(0);
}

void cyc_crazy_climber_write(uint16_t addr, uint8_t value)
{
    if (addr < 0x8000) {
        cyc_cart_window_write(addr, value);
        return;
    }
    uint8_t w = cyc_cart_conflict(addr, value);
    cyc_cart.board.latch = w;
    cyc_cart_prg_16k(1, w & 7);
}
