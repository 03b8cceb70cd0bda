// NTDEC 2722 (mapper 40): fixed 8 KB banks 4, 5 and 7 with one switchable bank
// at $C000, ROM bank 6 readable at $6000-$7FFF, and a 12-bit up-counting IRQ
// that fires 4096 CPU cycles after it is enabled.
#include "machine/cart_internal.h"
#include "machine/cart_link.h"

void cyc_ntdec2722_power_on()
{
    cyc_cart_prg_8k(0, 4);
    cyc_cart_prg_8k(1, 5);
    cyc_cart_prg_8k(2, 0);
    cyc_cart_prg_8k(3, 7);
    cyc_cart_chr_8k(0);
}

void cyc_ntdec2722_write(uint16_t addr, uint8_t value)
{
    CycCartBoardBlock& b = cyc_cart.board;
    if (addr < 0x8000)
        return;
    switch (addr >> 13) {
    case 4:  // $8000-$9FFF
        b.irq_enable = 0;
        b.irq_out = 0;
        b.irq_counter16 = 0;
        break;
    case 5:  // $A000-$BFFF
        if (!b.irq_enable)
            b.cycle_mark = cyc_cart_link_cycle() + 1;
        b.irq_enable = 1;
        break;
    case 7:  // $E000-$FFFF
        b.prg = value & 7;
        cyc_cart_prg_8k(2, b.prg);
        break;
    default:
        break;
    }
}

bool cyc_ntdec2722_read(uint16_t addr, uint8_t* value)
{
    const CycCartState& c = cyc_cart;
    if (addr < 0x6000 || addr >= 0x8000 || !c.prg)
        return false;
    uint32_t page = ((c.prg_pages - 1) & 0xC) + ((addr >> 12) & 1);
    *value = c.prg[(page & (c.prg_pages - 1)) * 4096 + (addr & 0xFFF)];
    return true;
}

void cyc_ntdec2722_m2()
{
    CycCartBoardBlock& b = cyc_cart.board;
    if (!b.irq_enable || cyc_cart_link_cycle() == b.cycle_mark || b.irq_counter16 > 4095)
        return;
    if (++b.irq_counter16 == 4096)
        b.irq_out = 1;
}
