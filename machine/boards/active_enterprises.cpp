// Active Enterprises (mapper 228): the register is the address of a write to
// $8000-$FFFF plus two data bits. Up to four 512 KB PRG chips; the 1.5 MB
// image has no chip 2, so its third chip is stored where chip 2 would be.
#include "machine/cart_internal.h"

namespace {
void active_apply()
{
    CycCartState& c = cyc_cart;
    const CycCartBoardBlock& b = c.board;
    unsigned chip = (b.chr1 >> 3) & 3;
    bool missing = false;
    if (c.prg_rom_size == 1572864) {
        if (chip == 2)
            missing = true;
        else if (chip == 3)
            chip = 2;
    }
    if (missing) {
        for (int i = 0; i < 8; ++i)
            cyc_cart_set_prg_page(i, CYC_PRG_OPEN_BUS);
    } else {
        int e = int(((b.chr1 * 4) & 31) | (b.latch >> 6) | chip * 32);
        if (b.latch & 0x20) {
            cyc_cart_prg_16k(0, e);
            cyc_cart_prg_16k(1, e);
        } else {
            cyc_cart_prg_16k(0, e & ~1);
            cyc_cart_prg_16k(1, e | 1);
        }
    }
    uint32_t mask = c.chr_pages ? c.chr_pages - 1 : 0;
    for (uint32_t i = 0; i < 8; ++i)
        c.chr_off[i] = (((b.latch & 15u) * 32 + b.chr0 * 8u + i) & mask) * 1024;
    c.mirroring = (b.chr1 & 0x20) ? CYC_MIRROR_HORIZONTAL : CYC_MIRROR_VERTICAL;
}
}  // namespace

void cyc_active_power_on()
{
    cyc_cart.board.latch = 0;
    cyc_cart.board.chr0 = 0;
    cyc_cart.board.chr1 = 0x80;
    active_apply();
}

void cyc_active_write(uint16_t addr, uint8_t value)
{
    if (addr < 0x8000) {
        cyc_cart_window_write(addr, value);
        return;
    }
    cyc_cart.board.latch = addr & 0xFF;
    cyc_cart.board.chr1 = addr >> 8;
    cyc_cart.board.chr0 = value & 3;
    active_apply();
}
