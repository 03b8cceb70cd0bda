// Konami VRC2 and VRC4 (mappers 21, 22, 23, 25): two switchable 8 KB PRG banks,
// eight 1 KB CHR registers loaded a nibble at a time, and on VRC4 a PRG swap
// mode, one-screen mirroring, a PRG-RAM enable and the VRC IRQ. The boards
// wire different CPU address lines to the chip's two register-select inputs;
// submappers tell the wirings apart.
#include "machine/cart_internal.h"
#include "machine/cart_link.h"

namespace {

// The register number d (0-3) a write reaches within its group.
unsigned register_lines(uint16_t addr)
{
    const CycCartState& c = cyc_cart;
    unsigned primary, secondary;
    switch (c.mapper) {
    case 21:
        primary = (addr >> 1) & 3;
        secondary = (addr >> 6) & 3;
        break;
    case 23:
        primary = addr & 3;
        secondary = (addr >> 2) & 3;
        break;
    default:  // 22, 25: the lines cross
        primary = ((addr >> 1) & 1) | ((addr & 1) << 1);
        secondary = ((addr >> 3) & 1) | (((addr >> 2) & 1) << 1);
        break;
    }
    if (c.mapper == 22)
        return primary;
    switch (c.header.submapper) {
    case 1: case 3: return primary;
    case 2: return secondary;
    default: return primary | secondary;  // unknown wiring: either pair reaches the chip
    }
}

}  // namespace

bool cyc_vrc_is_vrc2()
{
    const CycCartState& c = cyc_cart;
    return c.mapper == 22 || ((c.mapper == 23 || c.mapper == 25) && c.header.submapper == 3);
}

void cyc_vrc24_apply()
{
    CycCartState& c = cyc_cart;
    const CycCartBoardBlock& b = c.board;
    bool vrc2 = cyc_vrc_is_vrc2();
    if (!vrc2 && (b.ctrl & 2)) {
        cyc_cart_prg_8k(0, -2);
        cyc_cart_prg_8k(2, b.reg[0]);
    } else {
        cyc_cart_prg_8k(0, b.reg[0]);
        cyc_cart_prg_8k(2, -2);
    }
    cyc_cart_prg_8k(1, b.reg[1]);
    cyc_cart_prg_8k(3, -1);
    for (int i = 0; i < 8; ++i)
        cyc_cart_chr_1k(i, c.mapper == 22 ? b.vrc_chr[i] >> 1 : b.vrc_chr[i]);
    if (vrc2) {
        c.mirroring = (b.mirror_reg & 1) ? CYC_MIRROR_HORIZONTAL : CYC_MIRROR_VERTICAL;
        c.wram_readable = c.wram_writable = c.prg_ram_present;
    } else {
        cyc_cart_set_mirroring_vh(b.mirror_reg & 3);
        c.wram_readable = c.wram_writable = c.prg_ram_present && (b.ctrl & 1);
    }
}

void cyc_vrc24_power_on()
{
    cyc_cart.board.reg[1] = 1;
    cyc_cart.board.irq_prescaler = 341;
    cyc_vrc24_apply();
}

void cyc_vrc24_write(uint16_t addr, uint8_t value)
{
    CycCartState& c = cyc_cart;
    CycCartBoardBlock& b = c.board;
    if (addr < 0x6000)
        return;
    if (addr < 0x8000) {
        if (cyc_vrc_is_vrc2() && !c.prg_ram_present) {
            if (addr < 0x7000)
                b.latch = value & 1;  // the one-bit microwire latch some VRC2 boards carry
            return;
        }
        if (!cyc_vrc_is_vrc2() && c.prg_ram_total == 2048 && addr >= 0x7000)
            return;
        cyc_cart_window_write(addr, value);
        return;
    }
    bool vrc2 = cyc_vrc_is_vrc2();
    unsigned d = register_lines(addr);
    unsigned group = addr >> 12;
    switch (group) {
    case 0x8: b.reg[0] = value & 0x1F; break;
    case 0xA: b.reg[1] = value & 0x1F; break;
    case 0x9:
        if (vrc2 || d == 0)
            b.mirror_reg = value;
        else if (d == 2)
            b.ctrl = value & 3;
        else
            return;
        break;
    case 0xF:
        if (vrc2)
            return;
        switch (d) {
        case 0: b.irq_latch = uint8_t((b.irq_latch & 0xF0) | (value & 15)); break;
        case 1: b.irq_latch = uint8_t((b.irq_latch & 0x0F) | ((value & 15) << 4)); break;
        case 2: cyc_vrc_irq_control(value); break;
        default: cyc_vrc_irq_ack(); break;
        }
        return;
    default: {  // $B000-$EFFF: CHR registers, two per group
        unsigned n = (group - 11) * 2 + (d >> 1);
        uint16_t& r = b.vrc_chr[n & 7];
        if (!(d & 1))
            r = uint16_t((r & ~0x0Fu) | (value & 15));
        else
            r = uint16_t((r & 0x0F) | ((value & (vrc2 ? 15 : 31)) << 4));
        break;
    }
    }
    cyc_vrc24_apply();
}

bool cyc_vrc24_read(uint16_t addr, uint8_t* value)
{
    const CycCartState& c = cyc_cart;
    if (addr < 0x6000)
        return false;
    if (cyc_vrc_is_vrc2() && !c.prg_ram_present) {
        if (addr >= 0x7000)
            return false;
        *value = uint8_t((*value & 0xFE) | (c.board.latch & 1));  // *value holds the data bus
        return true;
    }
    if (!cyc_vrc_is_vrc2() && c.prg_ram_total == 2048 && addr >= 0x7000)
        return false;
    return cyc_cart_window_read(addr, value);
}
