// Taito TC0190 (mapper 33) and TC0690 (48): two 8 KB PRG banks, two 2 KB and
// four 1 KB CHR banks; the TC0690 adds the MMC3-style scanline counter with
// its IRQ output delayed by 22 CPU cycles.
#include "machine/cart_internal.h"

void cyc_taito_tc0190_apply()
{
    CycCartState& c = cyc_cart;
    const CycCartBoardBlock& b = c.board;
    cyc_cart_prg_8k(0, b.reg[0] & 0x3F);
    cyc_cart_prg_8k(1, b.reg[1] & 0x3F);
    cyc_cart_prg_8k(2, -2);
    cyc_cart_prg_8k(3, -1);
    cyc_cart_chr_2k(0, b.reg[2]);
    cyc_cart_chr_2k(1, b.reg[3]);
    for (int i = 0; i < 4; ++i)
        cyc_cart_chr_1k(4 + i, b.reg[4 + i]);
    c.mirroring = (b.mirror_reg & 0x40) ? CYC_MIRROR_HORIZONTAL : CYC_MIRROR_VERTICAL;
}

void cyc_taito_tc0190_write(uint16_t addr, uint8_t value)
{
    CycCartState& c = cyc_cart;
    CycCartBoardBlock& b = c.board;
    if (addr < 0x8000) {
        cyc_cart_window_write(addr, value);
        return;
    }
    // The TC0190 does not decode A14, so $C000-$FFFF repeat $8000-$BFFF.
    unsigned reg = c.mapper == 33 ? (addr & 0xA003) : (addr & 0xE003);
    switch (reg) {
    case 0x8000:
        b.reg[0] = value;
        if (c.mapper == 33)
            b.mirror_reg = value;
        break;
    case 0x8001: case 0x8002: case 0x8003:
        b.reg[reg & 3] = value;
        break;
    case 0xA000: case 0xA001: case 0xA002: case 0xA003:
        b.reg[4 + (reg & 3)] = value;
        break;
    case 0xC000:
        b.irq_latch = value ^ 0xFF;
        break;
    case 0xC001:
        b.irq_counter = 0;
        b.irq_reload = 1;
        break;
    case 0xC002:
        b.irq_enable = 1;
        break;
    case 0xC003:
        b.irq_enable = 0;
        b.irq_out = 0;
        b.latch = 0;
        break;
    case 0xE000:
        b.mirror_reg = value;
        break;
    default:
        return;
    }
    cyc_taito_tc0190_apply();
}

void cyc_taito_tc0690_m2()
{
    CycCartBoardBlock& b = cyc_cart.board;
    if (b.latch && --b.latch == 0)
        b.irq_out = 1;
}
