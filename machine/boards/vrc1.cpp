// Konami VRC1 (mapper 75): three 8 KB PRG banks, two 4 KB CHR banks whose
// fifth bit lives in the mirroring register.
#include "machine/cart_internal.h"

namespace {
void vrc1_chr()
{
    const CycCartBoardBlock& b = cyc_cart.board;
    cyc_cart_chr_4k(0, b.chr0 + 16 * ((b.ctrl >> 1) & 1));
    cyc_cart_chr_4k(1, b.chr1 + 16 * ((b.ctrl >> 2) & 1));
}
}  // namespace

void cyc_vrc1_power_on()
{
    cyc_cart_default_layout();
    cyc_cart_prg_8k(3, -1);
    cyc_cart_chr_4k(1, 0);
    cyc_cart.mirroring = CYC_MIRROR_VERTICAL;
}

void cyc_vrc1_write(uint16_t addr, uint8_t value)
{
    CycCartState& c = cyc_cart;
    CycCartBoardBlock& b = c.board;
    if (addr < 0x8000) {
        cyc_cart_window_write(addr, value);
        return;
    }
    switch (addr >> 12) {
    case 0x8: cyc_cart_prg_8k(0, value & 15); break;
    case 0x9:
        b.ctrl = value;
        c.mirroring = (value & 1) ? CYC_MIRROR_HORIZONTAL : CYC_MIRROR_VERTICAL;
        break;
    case 0xA: cyc_cart_prg_8k(1, value & 15); break;
    case 0xC: cyc_cart_prg_8k(2, value & 15); break;
    case 0xE: b.chr0 = value & 15; break;
    case 0xF: b.chr1 = value & 15; break;
    default: break;  // $B000, $D000
    }
    vrc1_chr();
}
