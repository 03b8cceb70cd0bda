// Sunsoft-4 (mapper 68): a 16 KB PRG bank, four 2 KB CHR banks, and two 1 KB
// CHR-ROM banks that can stand in for the nametables (After Burner).
#include "machine/cart_internal.h"

void cyc_sunsoft4_apply()
{
    CycCartState& c = cyc_cart;
    const CycCartBoardBlock& b = c.board;
    for (int s = 0; s < 4; ++s)
        cyc_cart_chr_2k(s, b.reg[s]);
    cyc_cart_prg_16k(0, b.prg & 15);
    cyc_cart_prg_16k(1, -1);
    cyc_cart_set_mirroring_vh(b.ctrl & 3);
    c.wram_readable = c.wram_writable = c.prg_ram_present && (b.prg & 0x10);
}

void cyc_sunsoft4_write(uint16_t addr, uint8_t value)
{
    CycCartBoardBlock& b = cyc_cart.board;
    if (addr < 0x8000) {
        cyc_cart_window_write(addr, value);
        return;
    }
    switch (addr >> 12) {
    case 0x8: case 0x9: case 0xA: case 0xB: b.reg[(addr >> 12) - 8] = value; break;
    case 0xC: case 0xD: b.reg[4 + ((addr >> 12) - 0xC)] = value | 0x80; break;
    case 0xE: b.ctrl = value; break;
    default: b.prg = value; break;
    }
    cyc_sunsoft4_apply();
}

namespace {
// The CIRAM page the mirroring would select for a nametable address.
unsigned ciram_page(uint16_t addr)
{
    const CycCartState& c = cyc_cart;
    if (c.header.four_screen)
        return (addr >> 10) & 3;
    switch (c.mirroring) {
    case CYC_MIRROR_HORIZONTAL: return (addr >> 11) & 1;
    case CYC_MIRROR_VERTICAL: return (addr >> 10) & 1;
    case CYC_MIRROR_SCREEN1: return 1;
    default: return 0;
    }
}
}  // namespace

bool cyc_sunsoft4_nt_read(uint16_t addr, uint8_t* out)
{
    const CycCartState& c = cyc_cart;
    if (!(c.board.ctrl & 0x10) || !c.chr)
        return false;
    uint8_t bank = (ciram_page(addr) & 1) ? c.board.reg[5] : c.board.reg[4];
    *out = c.chr[(bank & (c.chr_pages - 1)) * 1024u + (addr & 0x3FF)];
    return true;
}

bool cyc_sunsoft4_nt_write(uint16_t addr, uint8_t value)
{
    return (cyc_cart.board.ctrl & 0x10) != 0;  // CHR-ROM nametables drop writes
}
