// The cartridge operations: each one switches on the mapper number and hands
// the access to the board that decodes it.
#include "machine/cart.h"

#include <cstring>

#include "machine/cart_internal.h"
#include "machine/cart_link.h"

// Holds the single cartridge state and routes each CPU access, PPU fetch and clock tick to a board
// by mapper number. Board writes change the bank offsets, mirroring and register block in
// cyc_cart, and later reads, clocks and nametable lookups work from that shared state. CPU reads
// at $8000 and up normally bypass the read dispatch here, because the bus decoder indexes
// cyc_cart.prg_off itself. Beside the routing, it forecasts the next IRQ and reports which boards
// cannot be run ahead of the PPU or clock.
CycCartState cyc_cart;

namespace {

// Boards whose registers this tree builds. The others keep their table row (name,
// flags) but are refused at load until their board code exists.
bool board_built(unsigned mapper)
{
    // A mapper added here also needs its case in cyc_cart_write; without one its register writes
    // fall through to the PRG-RAM window. Clocked boards need one in cyc_cart_m2_clock too.
    switch (mapper) {
    case 5:
    case 0: case 2: case 3: case 7: case 66: case 11: case 144: case 13: case 34:
    case 70: case 152: case 78: case 89: case 93: case 94: case 180: case 97: case 71:
    case 232: case 72: case 92: case 77: case 96: case 148: case 79: case 146: case 113:
    case 140: case 86: case 87: case 101: case 184: case 41: case 228: case 31: case 185:
    case 1: case 155:
    case 4: case 118: case 119: case 206: case 88: case 95: case 154: case 76: case 64: case 158:
    case 9: case 10:
    case 75: case 21: case 22: case 23: case 25: case 73: case 24: case 26: case 85:
    case 33: case 48: case 80: case 207: case 82: case 552: case 18: case 32: case 65: case 40:
    case 19: case 210: case 67: case 68: case 69:
    case 16: case 159: case 157: case 153:
        return true;
    default:
        return false;
    }
}

}  // namespace

bool cyc_cart_supported(unsigned mapper)
{
    return cyc_board_info(mapper) != nullptr && board_built(mapper);
}

// The offset counts bytes from the start of CycCartBoardBlock and must lie inside it. Callers pass
// literal offsets, so reordering or resizing fields means updating those numbers.
uint8_t cyc_cart_block8(unsigned offset)
{
    return reinterpret_cast<const uint8_t*>(&cyc_cart.board)[offset];
}

uint16_t cyc_cart_block16(unsigned offset)
{
    uint16_t v;
    // memcpy allows an odd offset, where a direct uint16_t load could be misaligned. The bytes are
    // taken in host order.
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(&cyc_cart.board) + offset, sizeof v);
    return v;
}

uint32_t cyc_cart_block32(unsigned offset)
{
    uint32_t v;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(&cyc_cart.board) + offset, sizeof v);
    return v;
}

// On entry *value holds the open-bus byte, so a board may replace only some bits, as the VRC2
// latch does with bit 0. Returning false tells cyc_bus_read that nothing drove the bus, and the
// old value stays.
bool cyc_cart_read(uint16_t addr, uint8_t* value)
{
    // Boards without their own decode leave $4020-$5FFF open and serve
    // $6000-$7FFF from the generic PRG-RAM window.
    switch (cyc_cart.mapper) {
    case 5: return cyc_mmc5_read(addr, value);
    case 21: case 22: case 23: case 25: return cyc_vrc24_read(addr, value);
    case 80: case 207: case 82: case 552: return cyc_taito_x1_read(addr, value);
    case 40: return cyc_ntdec2722_read(addr, value);
    case 19: case 210: return cyc_n163_read(addr, value);
    case 69: return cyc_fme7_read(addr, value);
    case 16: case 159: case 157: case 153: return cyc_bandai_read(addr, value);
    default: return cyc_cart_window_read(addr, value);
    }
}

// Runs after cyc_bus_read has latched the byte. cyc_bus_read_inline sends mapper 5 to the full
// decode for this reason; another board that watches reads needs the same exception there.
void cyc_cart_prg_read_snoop(uint16_t addr, uint8_t value)
{
    // Only MMC5 watches its own PRG reads (NMI vector, PCM read mode).
    if (cyc_cart.mapper == 5)
        cyc_mmc5_prg_snoop(addr, value);
}

// Boards receive the full address, from $4020 up, and pass the PRG-RAM range on to
// cyc_cart_window_write themselves. Mapper 5 is also handed writes below $4020 by
// cyc_bus_write_decode.
void cyc_cart_write(uint16_t addr, uint8_t value)
{
    switch (cyc_cart.mapper) {
    case 0: cyc_cart_window_write(addr, value); break;
    case 5: cyc_mmc5_write(addr, value); break;
    case 1: case 155: cyc_mmc1_write(addr, value); break;
    case 2: cyc_uxrom_write(addr, value); break;
    case 3: cyc_cnrom_write(addr, value); break;
    case 7: cyc_axrom_write(addr, value); break;
    case 11: case 144: cyc_color_dreams_write(addr, value); break;
    case 13: cyc_cprom_write(addr, value); break;
    case 31: cyc_nsf_write(addr, value); break;
    case 34: cyc_bnrom_write(addr, value); break;
    case 41: cyc_caltron_write(addr, value); break;
    case 66: cyc_gxrom_write(addr, value); break;
    case 70: case 152: cyc_bandai_74161_write(addr, value); break;
    case 71: cyc_camerica_write(addr, value); break;
    case 72: case 92: cyc_jaleco_jf17_write(addr, value); break;
    case 77: cyc_irem_lrog017_write(addr, value); break;
    case 78: cyc_irem_74161_write(addr, value); break;
    case 79: case 146: cyc_nina03_write(addr, value); break;
    case 86: cyc_jaleco_jf13_write(addr, value); break;
    case 87: cyc_j87_write(addr, value); break;
    case 89: case 93: cyc_sunsoft2_write(addr, value); break;
    case 94: cyc_un1rom_write(addr, value); break;
    case 96: cyc_oeka_kids_write(addr, value); break;
    case 97: cyc_irem_tam_s1_write(addr, value); break;
    case 101: cyc_jaleco_jf10_write(addr, value); break;
    case 113: cyc_hes_write(addr, value); break;
    case 140: cyc_jaleco_jf11_write(addr, value); break;
    case 148: cyc_sachen_sa008_write(addr, value); break;
    case 180: cyc_crazy_climber_write(addr, value); break;
    case 184: cyc_sunsoft1_write(addr, value); break;
    case 185: cyc_cnrom_protect_write(addr, value); break;
    case 228: cyc_active_write(addr, value); break;
    case 4: case 118: case 119: cyc_mmc3_write(addr, value); break;
    case 206: case 88: case 95: case 154: cyc_namco108_write(addr, value); break;
    case 76: cyc_namco109_write(addr, value); break;
    case 64: case 158: cyc_rambo1_write(addr, value); break;
    case 9: case 10: cyc_mmc2_write(addr, value); break;
    case 21: case 22: case 23: case 25: cyc_vrc24_write(addr, value); break;
    case 75: cyc_vrc1_write(addr, value); break;
    case 73: cyc_vrc3_write(addr, value); break;
    case 24: case 26: cyc_vrc6_write(addr, value); break;
    case 85: cyc_vrc7_write(addr, value); break;
    case 33: case 48: cyc_taito_tc0190_write(addr, value); break;
    case 80: case 207: case 82: case 552: cyc_taito_x1_write(addr, value); break;
    case 18: cyc_ss88006_write(addr, value); break;
    case 32: cyc_g101_write(addr, value); break;
    case 65: cyc_h3001_write(addr, value); break;
    case 40: cyc_ntdec2722_write(addr, value); break;
    case 19: case 210: cyc_n163_write(addr, value); break;
    case 67: cyc_sunsoft3_write(addr, value); break;
    case 68: cyc_sunsoft4_write(addr, value); break;
    case 69: cyc_fme7_write(addr, value); break;
    case 16: case 159: case 157: case 153: cyc_bandai_write(addr, value); break;
    case 232: cyc_quattro_write(addr, value); break;
    default: cyc_cart_window_write(addr, value); break;
    }
}

void cyc_cart_m2_clock()
{
    switch (cyc_cart.mapper) {
    case 5: cyc_mmc5_m2(); break;
    case 64: case 158: cyc_rambo1_m2(); break;
    // Mapper 22 is always VRC2 and has no IRQ. VRC2 boards under 23 and 25 do reach the counter,
    // but their $F000 writes return early and never enable it.
    case 21: case 23: case 25: cyc_vrc_irq_m2(); break;
    case 24: case 26:
        // The counter's early returns end only its own step, so the sound still advances while the
        // IRQ is off.
        cyc_vrc_irq_m2();
        cyc_vrc6_sound_m2();
        break;
    case 85:
        cyc_vrc_irq_m2();
        cyc_vrc7_sound_m2();
        break;
    case 73: cyc_vrc3_m2(); break;
    case 48: cyc_taito_tc0690_m2(); break;
    case 18: cyc_ss88006_m2(); break;
    case 65: cyc_h3001_m2(); break;
    case 40: cyc_ntdec2722_m2(); break;
    case 19: cyc_n163_m2(); break;
    case 67: cyc_sunsoft3_m2(); break;
    case 69: cyc_fme7_m2(); break;
    case 16: case 159: case 157: case 153: cyc_bandai_m2(); break;
    default: break;
    }
}

// Returns how many CPU clocks can pass before the one that raises the IRQ: 0 means it is pending
// or due on the next clock, 0xFFFF that none is forecast. The VRC reload mark, which skips one
// clock, is not counted, so the result can be early.
unsigned cyc_cart_irq_deadline()
{
    const CycCartBoardBlock& b = cyc_cart.board;
    // Tested before m2_clocked so that an IRQ already raised by a board without a CPU-clocked
    // counter still reports 0.
    if (b.irq_out || (cyc_cart.mapper == 5 && cyc_mmc5_irq()))
        return 0;
    if (!cyc_cart.m2_clocked)
        return 0xFFFF;
    switch (cyc_cart.mapper) {
    case 18: {
        uint8_t ctrl = cyc_cart_block8(458 + 16);
        if (!(ctrl & 1))
            return 0xFFFF;
        // The narrowest selected width wins: bit 3 gives 4 bits, bit 2 gives 8, bit 1 gives 12,
        // otherwise 16. Control 0x05 with counter 0x1234 uses mask 0xFF and yields 0x34, or 52
        // clocks.
        uint16_t mask = (ctrl & 8) ? 0x000F : (ctrl & 4) ? 0x00FF : (ctrl & 2) ? 0x0FFF : 0xFFFF;
        return cyc_cart_block16(458 + 18) & mask;
    }
    case 19: {
        uint16_t count = cyc_cart_block16(454);
        // Bit 15 is the enable and the low 15 bits count up, with 0x7FFF treated as stopped. A
        // word of 0xFFF0 gives 0x7FFE - 0x7FF0 = 14.
        if ((count & 0x8000) && (count & 0x7FFF) != 0x7FFF)
            return 0x7FFE - (count & 0x7FFF);
        return 0xFFFF;
    }
    case 40:
        // Counts up towards 4096: 4000 leaves 95 clocks, and from 4096 on nothing more is due.
        return (b.irq_enable && b.irq_counter16 < 4096) ? 4095u - b.irq_counter16 : 0xFFFF;
    case 65:
        // Counts down and fires on reaching zero, so 1 means the next clock. Zero is a stopped
        // counter, and testing it first also keeps the subtraction from wrapping.
        return (b.irq_enable && b.irq_counter16 != 0) ? b.irq_counter16 - 1u : 0xFFFF;
    case 67: case 16: case 153: case 157: case 159:
        // Here zero is a live count that fires on the next clock, unlike mapper 65, so the counter
        // itself is the answer.
        return b.irq_enable ? b.irq_counter16 : 0xFFFF;
    case 69: {
        uint8_t ctrl = cyc_cart_block8(506 + 14);
        return ((ctrl & 0x80) && (ctrl & 1)) ? cyc_cart_block16(506 + 16) : 0xFFFF;
    }
    case 73: {
        // In 8-bit mode the high byte stands still and must be masked off: counter 0x12F0 gives
        // 0xFF - 0xF0 = 15.
        unsigned m = (b.irq_mode & 4) ? 0xFF : 0xFFFF;
        return b.irq_enable ? m - (b.irq_counter16 & m) : 0xFFFF;
    }
    case 5: case 48: case 64: case 158:
        // These boards are all declined by cyc_cart_span_decline, so 0xFFFF is no promise that
        // their IRQ stays quiet.
        return 0xFFFF;
    default: {
        // The VRC IRQ: cycle mode counts CPU cycles, scanline mode 341/3 per line.
        if (!b.irq_enable)
            return 0xFFFF;
        if (b.irq_mode & 4)
            return 255u - b.irq_counter;
        // A prescaler at or below zero steps the counter on the next clock, and would wrap the
        // unsigned arithmetic below.
        if (b.irq_prescaler <= 0)
            return 0;
        // The first step takes the prescaler over 3, rounded up; each later one is taken as 113
        // clocks, the shortest it can be, so the forecast never runs late. Prescaler 341 with
        // counter 255 gives 114 + 0 - 1 = 113; with counter 254 it gives 226, where the real count
        // is 227.
        unsigned d = unsigned(b.irq_prescaler + 2) / 3 + 113u * (255u - b.irq_counter) - 1;
        return d > 0xFFFF ? 0xFFFF : d;
    }
    }
}

// Null means no objection; otherwise the result is a string literal naming the reason, which the
// caller must not free.
const char* cyc_cart_span_decline()
{
    switch (cyc_cart.mapper) {
    case 5: return "mmc5_scanline_detector_samples_ppu_reads";
    case 48: return "tc0690_a12_counter_with_cpu_delay";
    case 64: case 158: return "rambo1_a12_and_cpu_cycle_counter";
    case 118: case 119: return "mmc3_variant_a12_deadline_board4_only";
    case 153: case 157: return "bandai_ppu_address_selects_prg";
    case 20: return "no_disk_system_provider_in_this_build";
    default: return cyc_cart.clocked_before_cpu_access ? "clocked_before_cpu_access" : nullptr;
    }
}

bool cyc_cart_code_pages_stable()
{
    const CycCartState& c = cyc_cart;
    // On large MMC1 boards bit 4 of the CHR registers selects the upper PRG bank. In 4 KB CHR mode
    // the PPU address decides which register applies, so PRG can move between fetches if those
    // bits differ: 0x10 and 0x02 are unstable, 0x10 and 0x12 are stable.
    if ((c.mapper == 1 || c.mapper == 155) && c.prg_pages > 64)
        return !((c.board.ctrl & 0x10) && ((c.board.chr0 ^ c.board.chr1) & 0x10));
    return cyc_bandai_code_pages_stable();
}

uint8_t cyc_cart_chr_byte(uint16_t addr)
{
    const CycCartState& c = cyc_cart;
    if (!c.chr)
        return 0;
    // Each slot offset is a multiple of 1 KB, so OR adds the low ten bits: $1423 reads slot 5 at
    // byte 0x23.
    uint32_t off = c.chr_off[(addr >> 10) & 7] | (addr & 0x3FF);
    // Bank numbers can point past a small CHR-RAM, so the offset wraps to its size; the size test
    // avoids a division by zero.
    if (c.chr_is_ram && c.chr_data_size)
        off %= c.chr_data_size;
    return c.chr[off];
}

uint8_t cyc_cart_chr_read(uint16_t addr)
{
    switch (cyc_cart.mapper) {
    case 5: return cyc_mmc5_chr_read(addr);
    case 9: case 10: return cyc_mmc2_chr_read(addr);
    case 93: return cyc_sunsoft2_chr_read(addr);
    case 185: return cyc_cnrom_protect_chr_read(addr);
    default: return cyc_cart_chr_byte(addr);
    }
}

uint32_t cyc_cart_mmc5_chr_addr(uint16_t addr)
{
    if (cyc_cart.mapper == 5)
        return cyc_mmc5_chr_addr(addr);
    return cyc_cart.chr_off[(addr >> 10) & 7] | (addr & 0x3FF);
}

// Returns a byte offset into the 2 KB of CIRAM, either 0 or 0x400, not a page index.
unsigned cyc_cart_nt_page(uint16_t addr)
{
    // Boards that route nametables themselves answer here; the rest follow mirroring.
    switch (cyc_cart.mapper) {
    case 95: return cyc_namco118_nt_page(addr);
    case 118: return cyc_txsrom_nt_page(addr);
    case 158: return cyc_rambo1_nt_page(addr);
    case 24: case 26: return cyc_vrc6_nt_page(addr);
    case 207: return cyc_taito_x1_nt_page(addr);
    case 19: return cyc_n163_nt_page(addr);
    default: break;
    }
    switch (cyc_cart.mirroring) {
    // Moves address bit 11 down to bit 10, so $2000 and $2400 share page 0 while $2800 and $2C00
    // share 0x400.
    case CYC_MIRROR_HORIZONTAL: return (addr >> 1) & 0x400;
    case CYC_MIRROR_VERTICAL: return addr & 0x400;
    case CYC_MIRROR_SCREEN1: return 0x400;
    default: return 0;
    }
}

bool cyc_cart_nt_read(uint16_t addr, bool read, uint8_t* out)
{
    // Boards that can put CHR into the nametables answer; false is CIRAM.
    switch (cyc_cart.mapper) {
    case 5: return cyc_mmc5_nt_read(addr, read, out);
    case 24: case 26: return cyc_vrc6_nt_read(addr, out);
    case 19: return cyc_n163_nt_read(addr, out);
    case 68: return cyc_sunsoft4_nt_read(addr, out);
    default: return false;
    }
}

// True means the board consumed the write, even if it dropped it as VRC6 does for CHR-ROM, so the
// caller must not store it in CIRAM as well.
bool cyc_cart_nt_write(uint16_t addr, uint8_t value)
{
    switch (cyc_cart.mapper) {
    case 5: return cyc_mmc5_nt_write(addr, value);
    case 24: case 26: return cyc_vrc6_nt_write(addr, value);
    case 19: return cyc_n163_nt_write(addr, value);
    case 68: return cyc_sunsoft4_nt_write(addr, value);
    default: return false;
    }
}

void cyc_cart_ppu_addr(uint16_t addr)
{
    switch (cyc_cart.mapper) {
    case 1: case 155: cyc_mmc1_ppu_addr(addr); break;
    case 96: cyc_oeka_kids_ppu_addr(addr); break;
    case 4: case 48: case 118: case 119: cyc_mmc3_a12(addr, cyc_cart_link_cycle()); break;
    case 64: case 158: cyc_rambo1_ppu_addr(addr); break;
    case 153: case 157: cyc_bandai_ppu_addr(addr); break;
    default: break;
    }
}

void cyc_cart_a12_at(uint16_t addr, uint64_t cpu_cycle)
{
    switch (cyc_cart.mapper) {
    case 4: case 48: case 118: case 119:
        cyc_mmc3_a12(addr, cpu_cycle);  // the MMC3-style counters take the cycle directly
        break;
    default: {
        // A replayed address change is seen at the cycle it belongs to.
        uint64_t now = cyc_cart_link_cycle();
        // Boards read the time through cyc_cart_link_cycle, so the clock is set back for this
        // call. It must be restored afterwards, or IRQ code comparing it with cycle_mark would see
        // the wrong cycle.
        cyc_cart_link_set_cycle(cpu_cycle);
        cyc_cart_ppu_addr(addr);
        cyc_cart_link_set_cycle(now);
        break;
    }
    }
}

void cyc_cart_count_ppu_read()
{
    // Stops at 255, since wrapping to 0 would look as if no reads had happened.
    if (cyc_cart.mapper == 185 && cyc_cart.board.ppu_read_count < 255)
        cyc_cart.board.ppu_read_count++;
}

// MMC5 receives both edges of the strobe, while mappers 9 and 10 ignore its start.
void cyc_cart_tile_latch(bool read_active)
{
    // MMC2/MMC4 latches move when the strobe ends; MMC5 samples one fetch per strobe.
    if (!read_active && (cyc_cart.mapper == 9 || cyc_cart.mapper == 10))
        cyc_mmc2_tile_latch();
    else if (cyc_cart.mapper == 5)
        cyc_mmc5_strobe(read_active);
}
