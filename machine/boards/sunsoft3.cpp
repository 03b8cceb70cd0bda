// Sunsoft-3 (mapper 67): a 16 KB PRG bank, four 2 KB CHR banks and a 16-bit
// CPU-cycle down-counter loaded high byte first through one port.
#include "machine/cart_internal.h"

// Writes decoded on the top five address bits change banks, mirroring or the IRQ fields at once,
// and the M2 step counts down what they loaded. The $C800 port alternates bytes through irq_mode.
// A $D800 write resets that order, so the next byte is the high one.
void cyc_sunsoft3_write(uint16_t addr, uint8_t value)
{
    CycCartBoardBlock& b = cyc_cart.board;
    if (addr < 0x8000) {
        cyc_cart_window_write(addr, value);
        return;
    }
    switch (addr & 0xF800) {
    case 0x8000:
        b.irq_out = 0;
        break;
    case 0x8800: case 0x9800: case 0xA800: case 0xB800:
        cyc_cart_chr_2k(((addr >> 12) & 0xF) - 8, value);
        break;
    case 0xC800:
        if (b.irq_mode == 0)
            b.irq_counter16 = uint16_t((b.irq_counter16 & 0x00FF) | value << 8);
        else
            b.irq_counter16 = uint16_t((b.irq_counter16 & 0xFF00) | value);
        b.irq_mode ^= 1;
        break;
    case 0xD800:
        b.irq_mode = 0;
        b.irq_enable = (value >> 4) & 1;
        break;
    case 0xE800:
        cyc_cart_set_mirroring_vh(value & 3);
        break;
    case 0xF800:
        cyc_cart_prg_16k(0, value);
        break;
    default:
        break;
    }
}

void cyc_sunsoft3_m2()
{
    CycCartBoardBlock& b = cyc_cart.board;
    if (!b.irq_enable)
        return;
    // The old value is tested: a count of 3 fires on the fourth enabled step and wraps to $FFFF,
    // where clearing irq_enable holds it.
    if (b.irq_counter16-- == 0) {
        b.irq_enable = 0;
        b.irq_out = 1;
    }
}
