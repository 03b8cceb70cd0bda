// Jaleco SS88006 (mapper 18): every register is written a nibble at a time;
// three 8 KB PRG banks, eight 1 KB CHR banks, a PRG-RAM enable/write-protect
// and a down-counting IRQ whose counting width can be 4, 8, 12 or 16 bits.
#include "machine/cart_internal.h"

namespace {
// Merges four bits into one half of the byte and leaves the other half as it was, so the two
// writes for a bank may come in either order, with a mixed bank mapped in between.
void set_nibble(uint8_t& target, bool high, uint8_t value)
{
    if (high)
        target = uint8_t((target & 0x0F) | ((value & 15) << 4));
    else
        target = uint8_t((target & 0xF0) | (value & 15));
}

uint16_t reload_value(const CycJalecoBlock& j)
{
    return uint16_t(j.ss_reload[0] | j.ss_reload[1] << 4 | j.ss_reload[2] << 8 | j.ss_reload[3] << 12);
}

// Bit 3 is tested before bit 2 and bit 2 before bit 1, so the narrowest width wins: control 0x0C
// gives 0x000F, a 4-bit count.
uint16_t counting_mask(uint8_t ctrl)
{
    return (ctrl & 8) ? 0x000F : (ctrl & 4) ? 0x00FF : (ctrl & 2) ? 0x0FFF : 0xFFFF;
}
}  // namespace

void cyc_ss88006_apply()
{
    CycCartState& c = cyc_cart;
    const CycJalecoBlock& j = cyc_jaleco();
    for (int i = 0; i < 3; ++i)
        cyc_cart_prg_8k(i, j.ss_prg[i] & 0x3F);
    cyc_cart_prg_8k(3, -1);
    for (int i = 0; i < 8; ++i)
        cyc_cart_chr_1k(i, j.ss_chr[i]);
    c.mirroring = j.ss_mirror & 3;  // the chip's order is the machine's: H, V, screen 0, screen 1
    c.wram_readable = c.prg_ram_present && (j.ss_ram_ctrl & 1);
    c.wram_writable = c.prg_ram_present && (j.ss_ram_ctrl & 3) == 3;
}

void cyc_ss88006_write(uint16_t addr, uint8_t value)
{
    CycCartBoardBlock& b = cyc_cart.board;
    CycJalecoBlock& j = cyc_jaleco();
    if (addr < 0x8000) {
        cyc_cart_window_write(addr, value);
        return;
    }
    unsigned g = (addr >> 12) & 7;
    // Numbers the register pairs from $8000, with A0 left to pick the nibble: $9002 gives g = 1, k
    // = 3, while $A000 gives k = 4, the first CHR bank.
    unsigned k = 2 * g + ((addr >> 1) & 1);
    bool high = addr & 1;
    if (k <= 2) {
        set_nibble(j.ss_prg[k], high, value);
    } else if (k == 3) {
        if (high)
            return;  // $9003
        j.ss_ram_ctrl = value & 15;
    } else if (k <= 11) {
        set_nibble(j.ss_chr[k - 4], high, value);
    } else if (k <= 13) {
        j.ss_reload[addr & 3] = value & 15;
    } else {
        switch (addr & 3) {
        case 0:
            b.irq_out = 0;
            j.ss_counter = reload_value(j);
            break;
        case 1:
            j.ss_irq_ctrl = value & 15;
            b.irq_out = 0;
            break;
        case 2:
            j.ss_mirror = value & 3;
            break;
        default:
            return;
        }
    }
    cyc_ss88006_apply();
}

void cyc_ss88006_m2()
{
    CycJalecoBlock& j = cyc_jaleco();
    if (!(j.ss_irq_ctrl & 1))
        return;
    uint16_t mask = counting_mask(j.ss_irq_ctrl);
    if ((j.ss_counter & mask) == 0)
        cyc_cart.board.irq_out = 1;
    // Only the masked bits count and the rest are held, so 0x1230 in 4-bit mode wraps to 0x123F.
    // The zero test comes before the decrement, so the IRQ rises on the clock that wraps.
    j.ss_counter = uint16_t((j.ss_counter & ~mask) | ((j.ss_counter - 1) & mask));
}
