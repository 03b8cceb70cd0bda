// MMC1 (mapper 1) and MMC1A (155): a serial port that loads four 5-bit
// registers, 16/32 KB PRG and 4/8 KB CHR banking, and on the large boards
// (SUROM, SOROM, SXROM) outer PRG and PRG-RAM bank bits taken from the CHR
// registers, which makes the PRG layout follow the PPU's A12 line.
#include "machine/cart_internal.h"
#include "machine/cart_link.h"

namespace {

constexpr uint32_t KB = 1024;

// The CHR register the board's outer bank lines follow right now.
uint8_t effective_chr()
{
    const CycCartBoardBlock& b = cyc_cart.board;
    return ((b.ctrl & 0x10) && b.a12) ? b.chr1 : b.chr0;
}

bool fixed_banks_follow_prg4()
{
    return cyc_cart.mapper == 155 || cyc_cart.header.submapper == 3;
}

}  // namespace

void cyc_mmc1_apply()
{
    CycCartState& c = cyc_cart;
    CycCartBoardBlock& b = c.board;
    if (c.header.submapper == 7)
        c.mirroring = c.header.vertical_mirroring ? CYC_MIRROR_VERTICAL : CYC_MIRROR_HORIZONTAL;
    else
        c.mirroring = uint8_t("\x02\x03\x01\x00"[b.ctrl & 3]);

    uint8_t r = effective_chr();
    int outer = c.prg_pages > 64 ? (r & 0x10) : 0;  // SUROM: a 256 KB half per A12
    int low = b.prg & 15;

    int fixed_first = 0, fixed_last = 15;
    if (fixed_banks_follow_prg4() && (b.prg & 0x10)) {
        fixed_first = b.prg & 8;
        fixed_last = (b.prg & 8) | 7;
    }
    switch ((b.ctrl >> 2) & 3) {
    case 0:
    case 1:
        cyc_cart_prg_32k((low | outer) >> 1);
        break;
    case 2:
        cyc_cart_prg_16k(0, fixed_first | outer);
        cyc_cart_prg_16k(1, low | outer);
        break;
    default:
        cyc_cart_prg_16k(0, low | outer);
        cyc_cart_prg_16k(1, fixed_last | outer);
        break;
    }
    if (c.header.submapper == 5)
        cyc_cart_prg_32k(0);

    if (b.ctrl & 0x10) {
        cyc_cart_chr_4k(0, b.chr0);
        cyc_cart_chr_4k(1, b.chr1);
    } else {
        cyc_cart_chr_8k(b.chr0 >> 1);
    }

    // SOROM / SXROM: the PRG-RAM bank comes from CHR register lines.
    unsigned bank = 0;
    if (c.chr_pages > 8 && c.prg_ram_total >= 16 * KB)
        bank = (r >> 4) & 1;
    else if (c.prg_ram_total == 32 * KB)
        bank = (r >> 2) & 3;
    else if (c.prg_ram_total == 16 * KB)
        bank = (r >> 3) & 1;
    c.prg_ram_offset = bank * 8 * KB;

    // MMC1B disables PRG-RAM with PRG bit 4; SNROM also wires CHR bit 4 to its enable.
    bool disabled = ((b.prg & 0x10) && !fixed_banks_follow_prg4()) ||
                    (c.chr_pages <= 8 && c.prg_pages <= 64 && c.prg_ram_total == 8 * KB && (r & 0x10));
    c.wram_readable = c.wram_writable = !disabled;
}

void cyc_mmc1_power_on()
{
    CycCartBoardBlock& b = cyc_cart.board;
    b.shift = 0;
    b.shift_count = 0;
    b.ctrl = 0x0C;
    b.chr0 = b.chr1 = b.prg = 0;
    cyc_mmc1_apply();
}

void cyc_mmc1_write(uint16_t addr, uint8_t value)
{
    if (addr < 0x8000) {
        cyc_cart_window_write(addr, value);
        return;
    }
    CycCartBoardBlock& b = cyc_cart.board;
    uint64_t now = cyc_cart_link_cycle();
    // The serial port ignores a write on the cycle right after an accepted one, so
    // the two writes of a read-modify-write instruction load a single bit.
    if (now == b.cycle_mark + 1)
        return;
    b.cycle_mark = now;
    if (value & 0x80) {
        b.ctrl |= 0x0C;
        b.shift = 0;
        b.shift_count = 0;
        cyc_mmc1_apply();
        return;
    }
    b.shift = uint8_t(((value & 1) << 4) | (b.shift >> 1));
    if (++b.shift_count < 5)
        return;
    switch ((addr >> 13) & 3) {
    case 0: b.ctrl = b.shift; break;
    case 1: b.chr0 = b.shift; break;
    case 2: b.chr1 = b.shift; break;
    default: b.prg = b.shift; break;
    }
    b.shift = 0;
    b.shift_count = 0;
    cyc_mmc1_apply();
}

void cyc_mmc1_ppu_addr(uint16_t addr)
{
    CycCartBoardBlock& b = cyc_cart.board;
    uint8_t level = (addr >> 12) & 1;
    if (level == b.a12)
        return;
    b.a12 = level;
    // Only when the two 4 KB registers differ in the outer lines does A12 move anything.
    if ((b.ctrl & 0x10) && ((b.chr0 ^ b.chr1) & 0x1C))
        cyc_mmc1_apply();
}

bool cyc_mmc1_plain_board()
{
    const CycCartState& c = cyc_cart;
    return c.mapper == 1 && c.header.submapper == 0 && c.prg_ram_present && c.prg_ram_total == 8 * KB &&
           c.chr_is_ram && c.chr_pages <= 8 && c.prg_pages <= 64;
}

bool cyc_mmc1_ram_view_ok()
{
    const CycCartBoardBlock& b = cyc_cart.board;
    uint8_t chr = b.chr0 | ((b.ctrl & 0x10) ? b.chr1 : 0);
    return cyc_mmc1_plain_board() && cyc_cart.wram_readable && cyc_cart.prg_ram_offset == 0 &&
           !(b.prg & 0x10) && !(chr & 0x10);
}
