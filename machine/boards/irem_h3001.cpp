// Irem H3001 (mapper 65): two 8 KB PRG banks with a swap mode, eight 1 KB CHR
// banks and a 16-bit CPU-cycle down-counter that stops at zero.
#include "machine/cart_internal.h"

// Derives PRG and mirroring from the registers. Control bit 7 trades windows 0 and 2.
void cyc_h3001_apply()
{
    CycCartState& c = cyc_cart;
    const CycCartBoardBlock& b = c.board;
    if (b.ctrl & 0x80) {
        cyc_cart_prg_8k(0, -2);
        cyc_cart_prg_8k(2, b.reg[0]);
    } else {
        cyc_cart_prg_8k(0, b.reg[0]);
        cyc_cart_prg_8k(2, -2);
    }
    cyc_cart_prg_8k(1, b.reg[1]);
    cyc_cart_prg_8k(3, -1);
    static const uint8_t modes[4] = {CYC_MIRROR_VERTICAL, CYC_MIRROR_SCREEN0, CYC_MIRROR_HORIZONTAL,
                                     CYC_MIRROR_SCREEN0};
    // The top two bits pick the mode: 0x80 gives index 2, horizontal, while 1 and 3 both give
    // screen 0.
    c.mirroring = modes[(b.mirror_reg >> 6) & 3];
}

void cyc_h3001_power_on()
{
    // Set before the apply so that window 1 starts on bank 1.
    cyc_cart.board.reg[1] = 1;
    cyc_h3001_apply();
    cyc_cart_chr_8k(0);
}

void cyc_h3001_write(uint16_t addr, uint8_t value)
{
    CycCartBoardBlock& b = cyc_cart.board;
    if (addr < 0x8000) {
        cyc_cart_window_write(addr, value);
        return;
    }
    switch (addr >> 12) {
    case 0x8: b.reg[0] = value; break;
    case 0xA: b.reg[1] = value; break;
    case 0xB:
        if (addr <= 0xB007)
            cyc_cart_chr_1k(addr & 7, value);
        return;
    case 0x9:
        switch (addr) {
        case 0x9000: b.ctrl = value; break;
        case 0x9001: b.mirror_reg = value; break;
        case 0x9003:
            // Enabling does not reload the counter; it resumes from where it stood. Either way the
            // pending IRQ is dropped.
            b.irq_enable = value >> 7;
            b.irq_out = 0;
            return;
        case 0x9004:
            // Only this write moves the latch into the counter, so the two latch halves can be
            // changed while a count is running.
            b.irq_counter16 = b.irq_latch16;
            b.irq_out = 0;
            return;
        case 0x9005:
            b.irq_latch16 = uint16_t((b.irq_latch16 & 0x00FF) | value << 8);
            return;
        case 0x9006:
            b.irq_latch16 = uint16_t((b.irq_latch16 & 0xFF00) | value);
            return;
        default:
            return;
        }
        break;
    default:
        return;
    }
    cyc_h3001_apply();
}

// Raises the IRQ on the step from 1 to 0 and then rests at zero until a reload: a latch of 3 fires
// on the third enabled cycle, a latch of 0 never does.
void cyc_h3001_m2()
{
    CycCartBoardBlock& b = cyc_cart.board;
    if (!b.irq_enable || b.irq_counter16 == 0)
        return;
    if (--b.irq_counter16 == 0)
        b.irq_out = 1;
}
