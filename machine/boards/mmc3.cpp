// MMC3 (mapper 4) with TxSROM (118, nametables from CHR bit 7) and TQROM (119,
// CHR-ROM and CHR-RAM side by side); the bank layout is shared with the Namco
// 108 family. The scanline counter is clocked by filtered rises of PPU A12 and
// is shared with the Taito TC0690 (mapper 48).
#include <cstdio>
#include <cstdlib>

#include "machine/cart_internal.h"
#include "machine/cart_link.h"

namespace {

// The eight pattern-page values the registers select, before the board's wiring.
void chr_values(uint8_t out[8])
{
    const CycCartBoardBlock& b = cyc_cart.board;
    unsigned base = (b.bank_select & 0x80) ? 4 : 0;
    out[base + 0] = b.reg[0] & 0xFE;
    out[base + 1] = b.reg[0] | 1;
    out[base + 2] = b.reg[1] & 0xFE;
    out[base + 3] = b.reg[1] | 1;
    for (unsigned i = 0; i < 4; ++i)
        out[(base ^ 4) + i] = b.reg[2 + i];
}

void map_chr_page(unsigned page, uint8_t v)
{
    CycCartState& c = cyc_cart;
    unsigned m = c.mapper;
    if (m == 88 || m == 154)
        v = uint8_t((v & 0x3F) | (page >= 4 ? 0x40 : 0));  // CHR A16 follows PPU A12
    if (m == 119) {
        if (v & 0x40) {
            c.chr_off[page] = c.chr_ram_offset + (v & 7) * 1024u;
            c.chr_writable[page] = 1;
        } else {
            cyc_cart_chr_1k(int(page), v & 0x3F);
            c.chr_writable[page] = 0;
        }
        return;
    }
    cyc_cart_chr_1k(int(page), v);
    c.chr_writable[page] = c.chr_is_ram;
}

int trace_enabled = -1;  // looked up once, at the first counter clock

void trace_clock()
{
    if (trace_enabled < 0)
        trace_enabled = std::getenv("CYC_MMC3_TRACE") != nullptr;
    if (!trace_enabled)
        return;
    uint32_t tc;
    unsigned sl, dot, vbus;
    cyc_cart_link_trace_position(&tc, &sl, &dot, &vbus);
    std::fprintf(stderr, "MMC3 clk tc=%u sl=%u dot=%u ctr=%02X out=%u vbus=%04X\n", tc, sl, dot,
                 cyc_cart.board.irq_counter, cyc_cart.board.irq_out, vbus);
}

}  // namespace

void cyc_mmc3_apply()
{
    CycCartState& c = cyc_cart;
    const CycCartBoardBlock& b = c.board;
    if (b.bank_select & 0x40) {
        cyc_cart_prg_8k(0, -2);
        cyc_cart_prg_8k(2, b.reg[6]);
    } else {
        cyc_cart_prg_8k(0, b.reg[6]);
        cyc_cart_prg_8k(2, -2);
    }
    cyc_cart_prg_8k(1, b.reg[7]);
    cyc_cart_prg_8k(3, -1);
    if (c.mapper == 206 && c.header.submapper == 1)
        cyc_cart_prg_32k(0);

    uint8_t v[8];
    chr_values(v);
    for (unsigned i = 0; i < 8; ++i)
        map_chr_page(i, v[i]);
}

void cyc_mmc3_power_on()
{
    CycCartState& c = cyc_cart;
    c.board.reg[7] = 1;
    c.wram_readable = c.wram_writable = c.prg_ram_present;
    cyc_mmc3_apply();
    c.mirroring = CYC_MIRROR_VERTICAL;
}

void cyc_mmc3_write(uint16_t addr, uint8_t value)
{
    CycCartState& c = cyc_cart;
    CycCartBoardBlock& b = c.board;
    if (addr < 0x8000) {
        cyc_cart_window_write(addr, value);
        return;
    }
    switch (addr & 0xE001) {
    case 0x8000:
        b.bank_select = value;
        cyc_mmc3_apply();
        break;
    case 0x8001:
        b.reg[b.bank_select & 7] = value;
        cyc_mmc3_apply();
        break;
    case 0xA000:
        b.mirror_reg = value;
        if (c.mapper != 118)
            c.mirroring = (value & 1) ? CYC_MIRROR_HORIZONTAL : CYC_MIRROR_VERTICAL;
        break;
    case 0xA001:
        b.ram_protect = value;
        c.wram_readable = (value & 0x80) ? 1 : 0;
        c.wram_writable = (value & 0xC0) == 0x80 ? 1 : 0;
        break;
    case 0xC000:
        b.irq_latch = value;
        break;
    case 0xC001:
        b.irq_counter = 0;
        b.irq_reload = 1;
        break;
    case 0xE000:
        b.irq_enable = 0;
        b.irq_out = 0;
        break;
    default:  // $E001
        b.irq_enable = 1;
        break;
    }
}

void cyc_mmc3_a12(uint16_t addr, uint64_t cycle)
{
    CycCartBoardBlock& b = cyc_cart.board;
    unsigned level = (addr >> 12) & 1;
    if (level && !b.a12) {
        b.a12 = 1;
        // The counter's filter needs A12 low for a few M2 cycles before a rise counts.
        if (cycle - b.a12_low_cycle < 3)
            return;
        if (b.irq_counter == 0 || b.irq_reload)
            b.irq_counter = b.irq_latch;
        else
            b.irq_counter--;
        if (b.irq_counter == 0 && b.irq_enable) {
            if (cyc_cart.mapper == 48) {
                // TC0690: the IRQ follows the counter by 22 CPU cycles.
                if (b.latch == 0 && !b.irq_out)
                    b.latch = 22;
            } else {
                b.irq_out = 1;
            }
        }
        b.irq_reload = 0;
        trace_clock();
    } else if (!level && b.a12) {
        b.a12 = 0;
        b.a12_low_cycle = cycle;
    }
}

unsigned cyc_txsrom_nt_page(uint16_t addr)
{
    const CycCartBoardBlock& b = cyc_cart.board;
    unsigned page = ((addr >> 10) & 7) ^ ((b.bank_select & 0x80) ? 4 : 0);
    uint8_t r = page < 4 ? b.reg[page >> 1] : b.reg[2 + (page - 4)];
    return (r & 0x80) ? 1024 : 0;
}
