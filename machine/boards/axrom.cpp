// AxROM (mapper 7): 32 KB banks and one-screen mirroring chosen by bit 4.
#include "machine/cart_internal.h"

// Starts on screen 0 with the default layout, then lets a write from $8000 up replace the bank and
// the screen together.
void cyc_axrom_power_on()
{
    cyc_cart_default_layout();
    cyc_cart.mirroring = CYC_MIRROR_SCREEN0;
}

void cyc_axrom_write(uint16_t addr, uint8_t value)
{
    if (addr < 0x8000) {
        cyc_cart_window_write(addr, value);
        return;
    }
    if (cyc_cart.header.submapper == 2)
        value = cyc_cart_conflict(addr, value);
    cyc_cart.board.latch = value;
    cyc_cart_prg_32k(value & 7);
    // Writing 0x13 selects bank 3 and the second screen.
    cyc_cart.mirroring = uint8_t(CYC_MIRROR_SCREEN0 + ((value >> 4) & 1));
}
