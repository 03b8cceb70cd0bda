// Konami VRC7 (mapper 85): three 8 KB PRG banks, eight 1 KB CHR registers,
// mirroring and PRG-RAM enable in the control register, the VRC IRQ, and the
// register ports of its FM sound chip. One address line (A3 or A4, by board)
// picks the register within each $1000 group.
#include "machine/cart_internal.h"

namespace {

unsigned line_a(uint16_t addr)
{
    switch (cyc_cart.header.submapper) {
    case 1: return (addr >> 3) & 1;
    case 2: return (addr >> 4) & 1;
    default: return ((addr >> 3) | (addr >> 4)) & 1;
    }
}

}  // namespace

void cyc_vrc7_apply()
{
    CycCartState& c = cyc_cart;
    const CycCartBoardBlock& b = c.board;
    cyc_cart_prg_8k(0, b.reg[0]);
    cyc_cart_prg_8k(1, b.reg[1]);
    cyc_cart_prg_8k(2, b.reg[2]);
    cyc_cart_prg_8k(3, -1);
    for (int i = 0; i < 8; ++i)
        cyc_cart_chr_1k(i, b.vrc_chr[i]);
    c.wram_readable = c.wram_writable = c.prg_ram_present && (b.ctrl & 0x80);
    cyc_cart_set_mirroring_vh(b.ctrl & 3);
}

void cyc_vrc7_power_on()
{
    CycCartBoardBlock& b = cyc_cart.board;
    b.reg[1] = 1;
    b.reg[2] = 2;
    b.irq_prescaler = 341;
    cyc_vrc7_apply();
}

void cyc_vrc7_write(uint16_t addr, uint8_t value)
{
    CycCartBoardBlock& b = cyc_cart.board;
    if (addr < 0x8000) {
        cyc_cart_window_write(addr, value);
        return;
    }
    unsigned a = line_a(addr);
    unsigned group = addr >> 12;
    if (addr & 0x20) {
        // Only the sound data port ($9030) decodes A5.
        if (group == 0x9 && a == 1 && !(b.ctrl & 0x40))
            cyc_vrc7_sound_data(value);
        return;
    }
    switch (group) {
    case 0x8:
        b.reg[a] = value & 0x3F;
        break;
    case 0x9:
        if (a == 0) {
            b.reg[2] = value & 0x3F;
            break;
        }
        if (!(b.ctrl & 0x40))
            b.vrc7_address = value;
        return;
    case 0xA: case 0xB: case 0xC: case 0xD:
        b.vrc_chr[(group - 10) * 2 + a] = value;
        break;
    case 0xE:
        if (a == 1) {
            b.irq_latch = value;
            return;
        }
        // Bit 6 holds the sound chip in reset; its rising edge resets the chip.
        if ((value & 0x40) && !(b.ctrl & 0x40)) {
            b.ctrl = value;
            cyc_vrc7_reset(false);
            break;
        }
        b.ctrl = value;
        break;
    default:  // $F000
        if (a == 0)
            cyc_vrc_irq_control(value);
        else
            cyc_vrc_irq_ack();
        return;
    }
    cyc_vrc7_apply();
}
