// Bandai FCG / LZ93D50 (mapper 16), LZ93D50 with an X24C01 (159), the Datach
// base unit (157, two EEPROMs, CHR-RAM) and BA-JUMP2 (153, 512 KB PRG selected
// partly by the CHR registers, 8 KB PRG-RAM). One register file: eight CHR
// registers, PRG, mirroring, a 16-bit down-counting IRQ and the EEPROM port.
#include "machine/cart_internal.h"
#include "machine/cart_link.h"

namespace {

// The data line the CPU drives: released (high) by bit 6 or the read bit 7.
unsigned master_data(uint8_t ctrl) { return ((ctrl >> 6) | (ctrl >> 7)) & 1; }

void ba_jump2_prg()
{
    const CycCartBoardBlock& b = cyc_cart.board;
    int outer = 16 * (b.reg[b.bank_select & 3] & 1);
    cyc_cart_prg_16k(0, (b.prg & 15) | outer);
    cyc_cart_prg_16k(1, 15 | outer);
}

}  // namespace

void cyc_bandai_apply()
{
    CycCartState& c = cyc_cart;
    const CycCartBoardBlock& b = c.board;
    switch (c.mapper) {
    case 153:
        ba_jump2_prg();
        cyc_cart_chr_8k(0);
        c.wram_readable = c.wram_writable = c.prg_ram_present && (b.ctrl & 0x20);
        break;
    case 157:
        cyc_cart_prg_16k(0, b.prg & 15);
        cyc_cart_prg_16k(1, -1);
        cyc_cart_chr_8k(0);
        break;
    default:
        cyc_cart_prg_16k(0, b.prg & 15);
        cyc_cart_prg_16k(1, -1);
        for (int i = 0; i < 8; ++i)
            cyc_cart_chr_1k(i, b.reg[i]);
        break;
    }
    cyc_cart_set_mirroring_vh(b.mirror_reg & 3);
}

// Datach: the internal X24C02 is clocked by control bit 5, the cartridge's
// X24C01 by bit 3 of the CHR register of the current nametable quadrant; both
// share the data line. Three passes let an acknowledge one drives reach the other.
void cyc_eeprom_clock_pair()
{
    CycCartState& c = cyc_cart;
    const CycCartBoardBlock& b = c.board;
    uint64_t now = cyc_cart_link_cycle();
    unsigned scl0 = (b.ctrl >> 5) & 1;
    unsigned scl1 = (b.reg[b.bank_select & 3] >> 3) & 1;
    for (int pass = 0; pass < 3; ++pass) {
        unsigned line = master_data(b.ctrl) && !c.eeprom[0].sda_low && !c.eeprom[1].sda_low;
        cyc_eeprom_clock(&c.eeprom[0], scl0, line, now);
        line = master_data(b.ctrl) && !c.eeprom[0].sda_low && !c.eeprom[1].sda_low;
        cyc_eeprom_clock(&c.eeprom[1], scl1, line, now);
    }
}

void cyc_bandai_eeprom_lines()
{
    CycCartState& c = cyc_cart;
    if (c.mapper == 157) {
        cyc_eeprom_clock_pair();
        return;
    }
    uint8_t ctrl = c.board.ctrl;
    cyc_eeprom_clock(&c.eeprom[0], (ctrl >> 5) & 1, master_data(ctrl), cyc_cart_link_cycle());
}

void cyc_bandai_write(uint16_t addr, uint8_t value)
{
    CycCartState& c = cyc_cart;
    CycCartBoardBlock& b = c.board;
    if (c.mapper == 153 && addr >= 0x6000 && addr < 0x8000) {
        if (c.wram_writable && c.prg_ram_total)
            c.prg_ram[(addr & 0x1FFF) % c.prg_ram_total] = value;
        return;
    }
    if (addr < 0x6000)
        return;
    bool high = addr >= 0x8000;
    if (c.mapper == 16 && c.header.submapper == 4 && high)
        return;
    if ((c.mapper != 16 || c.header.submapper == 5) && !high)
        return;
    unsigned r = addr & 15;
    if (r <= 7) {
        b.reg[r] = value;
        cyc_bandai_apply();
        if (c.mapper == 157)
            cyc_bandai_eeprom_lines();
        return;
    }
    switch (r) {
    case 8:
        b.prg = value;
        cyc_bandai_apply();
        break;
    case 9:
        b.mirror_reg = value;
        cyc_bandai_apply();
        break;
    case 10:
        b.irq_enable = value & 1;
        b.irq_out = 0;
        if (high)
            b.irq_counter16 = b.irq_latch16;
        b.cycle_mark = cyc_cart_link_cycle() + 1;
        break;
    case 11: case 12: {
        // The FCG-1/2 load the counter itself, the LZ93D50 a latch copied at $xxxA.
        uint16_t& t = high ? b.irq_latch16 : b.irq_counter16;
        if (r == 11)
            t = uint16_t((t & 0xFF00) | value);
        else
            t = uint16_t((t & 0x00FF) | value << 8);
        break;
    }
    case 13:
        if (!high)
            break;
        b.ctrl = value;
        if (c.mapper == 153)
            cyc_bandai_apply();
        else
            cyc_bandai_eeprom_lines();
        break;
    default:
        break;
    }
}

bool cyc_bandai_read(uint16_t addr, uint8_t* value)
{
    const CycCartState& c = cyc_cart;
    const CycCartBoardBlock& b = c.board;
    if (addr < 0x6000 || addr >= 0x8000)
        return false;
    if (c.mapper == 153) {
        if (c.wram_readable && c.prg_ram_total)
            *value = c.prg_ram[(addr & 0x1FFF) % c.prg_ram_total];
        else if (!(b.ctrl & 0x80))
            return false;
        if (b.ctrl & 0x80)
            *value &= 0xEF;
        return true;
    }
    if ((c.mapper == 16 && c.header.submapper == 4) || !(b.ctrl & 0x80))
        return false;
    // Bit 4 reads the shared data line; the other bits keep the data bus.
    bool low = c.eeprom[0].sda_low || (c.mapper == 157 && c.eeprom[1].sda_low);
    *value = uint8_t((*value & 0xEF) | (low ? 0 : 0x10));
    if (c.mapper == 157)
        *value = uint8_t((*value & 0xF7) | cyc_datach_reader_bit(&c.datach, cyc_cart_link_cycle()) << 3);
    return true;
}

void cyc_bandai_ppu_addr(uint16_t addr)
{
    CycCartState& c = cyc_cart;
    CycCartBoardBlock& b = c.board;
    uint8_t q = (addr >> 10) & 3;
    if (q == b.bank_select)
        return;
    b.bank_select = q;
    if (c.mapper == 157)
        cyc_bandai_eeprom_lines();
    else
        ba_jump2_prg();
}

void cyc_bandai_m2()
{
    CycCartState& c = cyc_cart;
    CycCartBoardBlock& b = c.board;
    uint64_t now = cyc_cart_link_cycle();
    cyc_eeprom_commit_due(&c.eeprom[0], now);
    cyc_eeprom_commit_due(&c.eeprom[1], now);
    if (!b.irq_enable || now == b.cycle_mark)
        return;
    if (b.irq_counter16-- == 0)
        b.irq_out = 1;
}

bool cyc_bandai_code_pages_stable()
{
    const CycCartState& c = cyc_cart;
    if (c.mapper != 153 || c.prg_pages <= 64)
        return true;
    const uint8_t* r = c.board.reg;
    uint8_t all = r[0] & r[1] & r[2] & r[3] & 1, any = (r[0] | r[1] | r[2] | r[3]) & 1;
    return all == any;
}
