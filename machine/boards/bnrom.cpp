// Mapper 34: BNROM (one 32 KB register at $8000) or NINA-001 (registers at
// $7FFD-$7FFF that also store into the PRG-RAM beneath them).
#include "machine/cart_internal.h"

namespace {
bool is_nina001()
{
    const CycRomHeader& h = cyc_cart.header;
    return h.submapper == 1 || (h.submapper == 0 && h.chr_size > 8192);
}
}  // namespace

void cyc_bnrom_write(uint16_t addr, uint8_t value)
{
    if (is_nina001()) {
        switch (addr) {
        case 0x7FFD: cyc_cart_prg_32k(value & 1); break;
        case 0x7FFE: cyc_cart_chr_4k(0, value & 15); break;
        case 0x7FFF: cyc_cart_chr_4k(1, value & 15); break;
        default: break;
        }
        cyc_cart_window_write(addr, value);
        return;
    }
    if (addr < 0x8000) {
        cyc_cart_window_write(addr, value);
        return;
    }
    uint8_t w = cyc_cart_conflict(addr, value);
    cyc_cart.board.latch = w;
    cyc_cart_prg_32k(w);
}
