// Caltron 6-in-1 (mapper 41): the outer register is the address of a write to
// $6000-$67FF; the inner CHR latch at $8000 is open only in the games whose
// outer PRG bit 2 is set.
#include "machine/cart_internal.h"

namespace {
void caltron_apply()
{
    const CycCartBoardBlock& b = cyc_cart.board;
    cyc_cart_prg_32k(b.prg);
    cyc_cart_chr_8k(b.chr0 * 4 + b.latch);
}
}  // namespace

void cyc_caltron_power_on()
{
    cyc_cart_default_layout();
    cyc_cart.mirroring = CYC_MIRROR_VERTICAL;
}

void cyc_caltron_write(uint16_t addr, uint8_t value)
{
    CycCartState& c = cyc_cart;
    if (addr >= 0x6000 && addr < 0x6800) {
        c.board.prg = addr & 7;
        c.board.chr0 = (addr >> 3) & 3;
        c.mirroring = (addr & 0x20) ? CYC_MIRROR_HORIZONTAL : CYC_MIRROR_VERTICAL;
        caltron_apply();
        return;
    }
    if (addr >= 0x8000) {
        if (c.board.prg & 4) {
            c.board.latch = cyc_cart_conflict(addr, value) & 3;
            caltron_apply();
        }
        return;
    }
    cyc_cart_window_write(addr, value);
}
