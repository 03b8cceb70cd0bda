// Bandai 74161/7432 (mapper 70) and its one-screen form (152).
#include "machine/cart_internal.h"

// Starts from the UxROM layout, then splits a byte written from $8000 up into CHR and 16 KB PRG
// banks.
void cyc_bandai_74161_power_on()
{
    cyc_cart_uxrom_layout();
    if (cyc_cart.mapper == 152)
        cyc_cart.mirroring = CYC_MIRROR_SCREEN0;
}

void cyc_bandai_74161_write(uint16_t addr, uint8_t value)
{
    if (addr < 0x8000) {
        cyc_cart_window_write(addr, value);
        return;
    }
    uint8_t w = cyc_cart_conflict(addr, value);
    cyc_cart.board.latch = w;
    cyc_cart_chr_8k(w & 15);
    // For 0xA5, mapper 152 takes PRG bank 2 and screen 1, mapper 70 PRG bank 10.
    if (cyc_cart.mapper == 152) {
        cyc_cart_prg_16k(0, (w >> 4) & 7);
        cyc_cart.mirroring = uint8_t(CYC_MIRROR_SCREEN0 + (w >> 7));
    } else {
        cyc_cart_prg_16k(0, (w >> 4) & 15);
    }
}
