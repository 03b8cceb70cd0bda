// Namco 163 (mapper 19) and its simpler relatives Namco 175 and 340 (210):
// 8 KB PRG banks and eight 1 KB CHR registers; the 163 can also put CIRAM into
// the pattern tables and CHR-ROM into the nametables, has a 15-bit up-counting
// IRQ, a write-protected PRG-RAM and the 128-byte RAM of its wavetable sound.
#include "machine/cart_internal.h"

namespace {

bool is_163() { return cyc_cart.mapper == 19; }

uint8_t& sound_ram(uint8_t addr) { return cyc_cart.exram[addr & 0x7F]; }

void sound_port_step()
{
    CycNamcoBlock& n = cyc_namco();
    if (n.sound_autoinc && n.sound_addr < 127)
        n.sound_addr++;
}

}  // namespace

void cyc_n163_apply()
{
    CycCartState& c = cyc_cart;
    const CycNamcoBlock& n = cyc_namco();
    c.ciram_chr_mask = 0;
    for (int k = 0; k < 8; ++k) {
        uint8_t v = n.n163_reg[k];
        bool ram_off = (n.n163_reg[13] >> (k < 4 ? 6 : 7)) & 1;
        if (is_163() && v >= 0xE0 && !ram_off) {
            c.chr_off[k] = (v & 1) * 1024u;
            c.chr_writable[k] = 1;
            c.ciram_chr_mask |= uint8_t(1u << k);
        } else {
            cyc_cart_chr_1k(k, v);
            c.chr_writable[k] = 0;
        }
    }
    cyc_cart_prg_8k(0, n.n163_reg[12] & 0x3F);
    cyc_cart_prg_8k(1, n.n163_reg[13] & 0x3F);
    cyc_cart_prg_8k(2, n.n163_reg[14] & 0x3F);
    cyc_cart_prg_8k(3, -1);
    if (c.mapper == 210 && c.header.submapper == 2) {
        static const uint8_t modes[4] = {CYC_MIRROR_SCREEN0, CYC_MIRROR_VERTICAL, CYC_MIRROR_SCREEN1,
                                         CYC_MIRROR_HORIZONTAL};
        c.mirroring = modes[(n.n163_reg[12] >> 6) & 3];
    }
    if (is_163()) {
        // Reads see PRG-RAM; writes go through the 163's own protection.
        c.wram_readable = c.prg_ram_present;
        c.wram_writable = 0;
    } else {
        c.wram_readable = c.wram_writable = c.prg_ram_present && (n.ram_enable & 1);
    }
}

void cyc_n163_power_on()
{
    cyc_namco().sound_channel = 7;
    cyc_n163_apply();
}

void cyc_n163_write(uint16_t addr, uint8_t value)
{
    CycCartState& c = cyc_cart;
    CycNamcoBlock& n = cyc_namco();
    if (addr < 0x8000) {
        if (!is_163()) {
            cyc_cart_window_write(addr, value);
            return;
        }
        if (addr >= 0x4800 && addr < 0x5000) {
            sound_ram(n.sound_addr) = value;
            sound_port_step();
        } else if (addr >= 0x5000 && addr < 0x5800) {
            n.irq_count = uint16_t((n.irq_count & 0xFF00) | value);
            c.board.irq_out = 0;
        } else if (addr >= 0x5800 && addr < 0x6000) {
            n.irq_count = uint16_t((n.irq_count & 0x00FF) | value << 8);
            c.board.irq_out = 0;
        } else if (addr >= 0x6000) {
            // $F800 bits 4-7 = 4 opens the RAM; bits 0-3 protect its 2 KB quarters.
            uint8_t p = n.n163_reg[15];
            unsigned quarter = (addr >> 11) & 3;
            if ((p & 0xF0) == 0x40 && !((p >> quarter) & 1) && c.prg_ram_present && c.prg_ram_total)
                c.prg_ram[((addr & 0x1FFF) + c.prg_ram_offset) % c.prg_ram_total] = value;
        }
        return;
    }
    unsigned r = (addr >> 11) & 15;
    if (is_163()) {
        n.n163_reg[r] = value;
        if (r == 15) {
            n.sound_autoinc = value >> 7;
            n.sound_addr = value & 0x7F;
        }
    } else if (r < 8 || (r >= 12 && r <= 14)) {
        n.n163_reg[r] = value;
    } else if (r == 8 && c.header.submapper == 1) {
        n.ram_enable = value;
    }
    cyc_n163_apply();
}

bool cyc_n163_read(uint16_t addr, uint8_t* value)
{
    CycNamcoBlock& n = cyc_namco();
    if (is_163()) {
        if (addr >= 0x4800 && addr < 0x5000) {
            *value = sound_ram(n.sound_addr);
            sound_port_step();
            return true;
        }
        if (addr >= 0x5000 && addr < 0x5800) {
            *value = uint8_t(n.irq_count);
            return true;
        }
        if (addr >= 0x5800 && addr < 0x6000) {
            *value = uint8_t(n.irq_count >> 8);
            return true;
        }
    }
    return cyc_cart_window_read(addr, value);
}

void cyc_n163_m2()
{
    // The IRQ counter runs in the same per-cycle step as the wavetable sound.
    cyc_n163_tick();
}

unsigned cyc_n163_nt_page(uint16_t addr)
{
    uint8_t v = cyc_namco().n163_reg[8 + ((addr >> 10) & 3)];
    return (v >= 0xE0 && (v & 1)) ? 1024 : 0;
}

bool cyc_n163_nt_read(uint16_t addr, uint8_t* out)
{
    const CycCartState& c = cyc_cart;
    uint8_t v = cyc_namco().n163_reg[8 + ((addr >> 10) & 3)];
    if (v >= 0xE0 || !c.chr)
        return false;
    *out = c.chr[(v & (c.chr_pages - 1)) * 1024u + (addr & 0x3FF)];
    return true;
}

bool cyc_n163_nt_write(uint16_t addr, uint8_t value)
{
    // A quadrant that shows CHR-ROM drops the write.
    return cyc_namco().n163_reg[8 + ((addr >> 10) & 3)] < 0xE0;
}
