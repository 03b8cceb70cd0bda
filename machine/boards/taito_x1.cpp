// Taito X1-005 (mappers 80, 207) and X1-017 (82, 552): bank registers at
// $7EF0-$7EFF and internal RAM in $6000-$7FFF that opens only while its enable
// registers hold the chip's key values.
#include "machine/cart_internal.h"

namespace {

bool x1_017() { return cyc_cart.mapper == 82 || cyc_cart.mapper == 552; }

int prg_bank(uint8_t v)
{
    switch (cyc_cart.mapper) {
    case 82: return (v >> 2) & 15;
    case 552: {
        // The board wires the register's six low bits to PRG A13-A18 in reverse.
        int r = 0;
        for (int i = 0; i < 6; ++i)
            r |= ((v >> i) & 1) << (5 - i);
        return r;
    }
    default: return v & 0x3F;
    }
}

}  // namespace

// RAM offset of a $6000-$7FFF address, or -1 while that part is closed.
int cyc_taito_x1_ram_addr(uint16_t addr)
{
    const uint16_t* e = cyc_cart.board.vrc_chr;
    if (x1_017()) {
        if (addr < 0x6800)
            return e[0] == 0xCA ? addr - 0x6000 : -1;
        if (addr < 0x7000)
            return e[1] == 0x69 ? addr - 0x6000 : -1;
        if (addr < 0x7400)
            return e[2] == 0x84 ? addr - 0x6000 : -1;
        return -1;
    }
    if (addr >= 0x7F00)
        return e[0] == 0xA3 ? (addr & 0x7F) : -1;  // 128 bytes seen twice
    return -1;
}

void cyc_taito_x1_apply()
{
    CycCartState& c = cyc_cart;
    const CycCartBoardBlock& b = c.board;
    cyc_cart_prg_8k(0, prg_bank(b.reg[6]));
    cyc_cart_prg_8k(1, prg_bank(b.reg[7]));
    cyc_cart_prg_8k(2, prg_bank(b.chr0));
    cyc_cart_prg_8k(3, -1);
    // On the X1-017 control bit 1 exchanges the two 4 KB pattern halves.
    int flip = (x1_017() && (b.ctrl & 2)) ? 4 : 0;
    cyc_cart_chr_1k(0 ^ flip, b.reg[0] & 0xFE);
    cyc_cart_chr_1k(1 ^ flip, b.reg[0] | 1);
    cyc_cart_chr_1k(2 ^ flip, b.reg[1] & 0xFE);
    cyc_cart_chr_1k(3 ^ flip, b.reg[1] | 1);
    for (int i = 0; i < 4; ++i)
        cyc_cart_chr_1k((4 + i) ^ flip, b.reg[2 + i]);
    c.mirroring = (b.ctrl & 1) ? CYC_MIRROR_VERTICAL : CYC_MIRROR_HORIZONTAL;
}

void cyc_taito_x1_write(uint16_t addr, uint8_t value)
{
    CycCartState& c = cyc_cart;
    CycCartBoardBlock& b = c.board;
    if (addr < 0x6000 || addr >= 0x8000)
        return;
    if (addr >= 0x7EF0 && addr <= 0x7EFF) {
        unsigned r = addr & 15;
        if (r <= 5) {
            b.reg[r] = value;
        } else if (r == 6) {
            b.ctrl = value;
        } else if (x1_017()) {
            switch (r) {
            case 7: case 8: case 9: b.vrc_chr[r - 7] = value; break;
            case 10: b.reg[6] = value; break;
            case 11: b.reg[7] = value; break;
            case 12: b.chr0 = value; break;
            default: return;
            }
        } else {
            switch (r) {
            case 7: return;
            case 8: case 9: b.vrc_chr[0] = value; break;
            case 10: case 11: b.reg[6] = value; break;
            case 12: case 13: b.reg[7] = value; break;
            default: b.chr0 = value; break;
            }
        }
        cyc_taito_x1_apply();
        return;
    }
    int off = cyc_taito_x1_ram_addr(addr);
    if (off >= 0 && c.prg_ram_present && c.prg_ram_total)
        c.prg_ram[uint32_t(off) % c.prg_ram_total] = value;
}

bool cyc_taito_x1_read(uint16_t addr, uint8_t* value)
{
    const CycCartState& c = cyc_cart;
    if (addr < 0x6000 || addr >= 0x8000)
        return false;
    int off = cyc_taito_x1_ram_addr(addr);
    if (off < 0 || !c.prg_ram_present || !c.prg_ram_total)
        return false;
    *value = c.prg_ram[uint32_t(off) % c.prg_ram_total];
    return true;
}

unsigned cyc_taito_x1_nt_page(uint16_t addr)
{
    const CycCartBoardBlock& b = cyc_cart.board;
    uint8_t r = (addr & 0x800) ? b.reg[1] : b.reg[0];
    return (r & 0x80) ? 1024 : 0;
}
