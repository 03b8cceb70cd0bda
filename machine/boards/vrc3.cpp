// Konami VRC3 (mapper 73): one switchable 16 KB PRG bank and a 16-bit (or
// 8-bit) up-counting CPU-cycle IRQ with a latch loaded a nibble at a time.
#include "machine/cart_internal.h"
#include "machine/cart_link.h"

void cyc_vrc3_write(uint16_t addr, uint8_t value)
{
    CycCartBoardBlock& b = cyc_cart.board;
    if (addr < 0x8000) {
        cyc_cart_window_write(addr, value);
        return;
    }
    unsigned group = addr >> 12;
    switch (group) {
    case 0x8: case 0x9: case 0xA: case 0xB: {
        unsigned shift = (group - 8) * 4;
        b.irq_latch16 = uint16_t((b.irq_latch16 & ~(0xFu << shift)) | ((value & 15u) << shift));
        break;
    }
    case 0xC:
        b.irq_out = 0;
        b.irq_mode = value & 7;
        b.irq_enable = (value >> 1) & 1;
        if (value & 2) {
            b.irq_counter16 = b.irq_latch16;
            b.cycle_mark = cyc_cart_link_cycle() + 1;
        }
        break;
    case 0xD:
        b.irq_out = 0;
        b.irq_enable = b.irq_mode & 1;
        break;
    case 0xF:
        b.prg = value & 7;
        cyc_cart_prg_16k(0, b.prg);
        break;
    default:
        break;
    }
}

void cyc_vrc3_m2()
{
    CycCartBoardBlock& b = cyc_cart.board;
    if (!b.irq_enable || cyc_cart_link_cycle() == b.cycle_mark)
        return;
    if (b.irq_mode & 4) {
        // 8-bit mode: only the low byte counts and reloads.
        if ((b.irq_counter16 & 0xFF) == 0xFF) {
            b.irq_counter16 = uint16_t((b.irq_counter16 & 0xFF00) | (b.irq_latch16 & 0xFF));
            b.irq_out = 1;
        } else {
            b.irq_counter16 = uint16_t((b.irq_counter16 & 0xFF00) | ((b.irq_counter16 + 1) & 0xFF));
        }
    } else if (b.irq_counter16 == 0xFFFF) {
        b.irq_counter16 = b.irq_latch16;
        b.irq_out = 1;
    } else {
        b.irq_counter16++;
    }
}
