// Sunsoft FME-7 and 5B (mapper 69): a command/parameter register pair, eight
// 1 KB CHR banks, three 8 KB PRG banks, a $6000 window of ROM or banked RAM, a
// 16-bit CPU-cycle down-counter and the ports of the 5B sound.
#include "machine/cart_internal.h"

void cyc_fme7_apply()
{
    CycCartState& c = cyc_cart;
    const CycFme7Block& f = cyc_fme7();
    for (int i = 0; i < 8; ++i)
        cyc_cart_chr_1k(i, f.reg[i]);
    cyc_cart_prg_8k(0, f.reg[9] & 0x3F);
    cyc_cart_prg_8k(1, f.reg[10] & 0x3F);
    cyc_cart_prg_8k(2, f.reg[11] & 0x3F);
    cyc_cart_prg_8k(3, -1);
    cyc_cart_set_mirroring_vh(f.reg[12] & 3);
    c.prg_ram_offset = c.prg_ram_total ? ((f.reg[8] & 0x3Fu) * 8192u) % c.prg_ram_total : 0;
    // Bit 6 selects RAM, bit 7 enables it.
    c.wram_readable = c.wram_writable = c.prg_ram_present && f.reg[8] >= 0xC0;
}

void cyc_fme7_write(uint16_t addr, uint8_t value)
{
    CycFme7Block& f = cyc_fme7();
    if (addr < 0x8000) {
        cyc_cart_window_write(addr, value);
        return;
    }
    switch (addr >> 13) {
    case 4:  // $8000-$9FFF
        f.command = value & 15;
        break;
    case 5:  // $A000-$BFFF
        switch (f.command) {
        case 12: f.reg[12] = value & 3; break;
        case 13:
            f.irq_ctrl = value;
            cyc_cart.board.irq_out = 0;
            return;
        case 14: f.counter = uint16_t((f.counter & 0xFF00) | value); return;
        case 15: f.counter = uint16_t((f.counter & 0x00FF) | value << 8); return;
        default: f.reg[f.command] = value; break;
        }
        cyc_fme7_apply();
        break;
    case 6:  // $C000-$DFFF
        f.s5b_address = value;
        break;
    default:  // $E000-$FFFF
        cyc_5b_write(value);
        break;
    }
}

bool cyc_fme7_read(uint16_t addr, uint8_t* value)
{
    const CycCartState& c = cyc_cart;
    const CycFme7Block& f = cyc_fme7();
    if (addr < 0x6000 || addr >= 0x8000)
        return false;
    if (f.reg[8] & 0x40)
        return cyc_cart_window_read(addr, value);
    if (!c.prg)
        return false;
    uint32_t banks = c.prg_pages / 2 ? c.prg_pages / 2 : 1;
    uint32_t bank = (f.reg[8] & 0x3Fu) & (banks - 1);
    *value = c.prg[(bank * 8192u + (addr & 0x1FFF)) & (c.prg_pages * 4096u - 1)];
    return true;
}

void cyc_fme7_m2()
{
    CycFme7Block& f = cyc_fme7();
    if (f.irq_ctrl & 0x80) {
        if (f.counter-- == 0 && (f.irq_ctrl & 1))
            cyc_cart.board.irq_out = 1;
    }
    cyc_5b_tick();
}
