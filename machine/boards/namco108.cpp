// Namco 108 family without IRQ: DxROM (206) and the Namco 118 wirings (88, 95,
// 154), which share the MMC3's bank layout with a 3-bit select; and Namco 109
// (76) with its 2 KB CHR banks. Registers decode only $8000-$9FFF.
#include "machine/cart_internal.h"

void cyc_namco108_power_on()
{
    cyc_cart.board.reg[7] = 1;
    cyc_mmc3_apply();
    if (cyc_cart.mapper == 154)
        cyc_cart.mirroring = CYC_MIRROR_SCREEN0;
}

void cyc_namco108_write(uint16_t addr, uint8_t value)
{
    CycCartBoardBlock& b = cyc_cart.board;
    if (addr < 0x8000) {
        cyc_cart_window_write(addr, value);
        return;
    }
    // Mapper 154 wires D6 to one-screen nametable select on every write.
    if (cyc_cart.mapper == 154)
        cyc_cart.mirroring = uint8_t(CYC_MIRROR_SCREEN0 + ((value >> 6) & 1));
    if (addr >= 0xA000)
        return;
    if (!(addr & 1)) {
        b.bank_select = value & 7;
    } else {
        unsigned r = b.bank_select & 7;
        b.reg[r] = value & (r < 6 ? 0x3F : 0x0F);
    }
    cyc_mmc3_apply();
}

unsigned cyc_namco118_nt_page(uint16_t addr)
{
    // CHR A15 drives CIRAM A10: R0 for the upper nametables, R1 for the lower.
    const uint8_t r = (addr & 0x800) ? cyc_cart.board.reg[1] : cyc_cart.board.reg[0];
    return (r & 0x20) ? 1024 : 0;
}

namespace {
void namco109_apply()
{
    const CycCartBoardBlock& b = cyc_cart.board;
    cyc_cart_prg_8k(0, b.reg[6] & 15);
    cyc_cart_prg_8k(1, b.reg[7] & 15);
    cyc_cart_prg_16k(1, -1);
    for (int s = 0; s < 4; ++s)
        cyc_cart_chr_2k(s, b.reg[2 + s]);
}
}  // namespace

void cyc_namco109_power_on()
{
    cyc_cart_uxrom_layout();
    cyc_cart.board.reg[7] = 1;
    for (int s = 0; s < 4; ++s)
        cyc_cart_chr_2k(s, 0);
}

void cyc_namco109_write(uint16_t addr, uint8_t value)
{
    CycCartBoardBlock& b = cyc_cart.board;
    if (addr < 0x8000) {
        cyc_cart_window_write(addr, value);
        return;
    }
    if (addr >= 0xA000)
        return;
    if (!(addr & 1))
        b.bank_select = value & 7;
    else
        b.reg[b.bank_select & 7] = value & 0x3F;
    namco109_apply();
}
