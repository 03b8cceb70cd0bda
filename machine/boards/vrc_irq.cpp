// The Konami VRC IRQ counter of VRC4, VRC6 and VRC7: an 8-bit up-counter that
// reloads from its latch when it overflows, clocked every CPU cycle or, in
// scanline mode, by a prescaler that steps 3 per cycle over 341 (one line of
// PPU dots), so the counter moves after 114, 114 and 113 cycles in turn.
#include "machine/cart_internal.h"
#include "machine/cart_link.h"

void cyc_vrc_irq_control(uint8_t value)
{
    CycCartBoardBlock& b = cyc_cart.board;
    b.irq_out = 0;
    b.irq_mode = value & 7;
    b.irq_enable = (value >> 1) & 1;
    b.irq_prescaler = 341;
    if (value & 2) {
        b.irq_counter = b.irq_latch;
        b.cycle_mark = cyc_cart_link_cycle() + 1;  // the reload takes the next cycle
    }
}

void cyc_vrc_irq_ack()
{
    CycCartBoardBlock& b = cyc_cart.board;
    b.irq_out = 0;
    b.irq_enable = b.irq_mode & 1;
}

void cyc_vrc_irq_m2()
{
    CycCartBoardBlock& b = cyc_cart.board;
    if (!b.irq_enable || cyc_cart_link_cycle() == b.cycle_mark)
        return;
    if (!(b.irq_mode & 4)) {
        int p = b.irq_prescaler;
        if (p >= 4) {
            b.irq_prescaler = int16_t(p - 3);
            return;
        }
        b.irq_prescaler = int16_t(p + 338);
    }
    if (b.irq_counter == 0xFF) {
        b.irq_counter = b.irq_latch;
        b.irq_out = 1;
    } else {
        b.irq_counter++;
    }
}
