// PPU memory with the board's routing: nametables in CIRAM or on the board,
// pattern data in the CHR buffer or in CIRAM, palette RAM, the $2007 address
// step and the A12 edges the board sees.
#include <cstddef>
#include <cstring>

#include "units/ppu_internal.h"

namespace {

// CIRAM offset of a nametable page: some boards route it themselves, a
// four-screen board has 4 KB, the rest follow the mirroring mode.
unsigned nt_page(uint16_t addr)
{
    switch (cyc_cart.mapper) {
    case 19: case 24: case 26: case 95: case 118: case 158: case 207:
        return cyc_cart_nt_page(addr) & 0xC00;
    default:
        break;
    }
    if (cyc_cart.header.four_screen)
        return addr & 0xC00;
    switch (cyc_cart.mirroring) {
    case CYC_MIRROR_HORIZONTAL: return (addr >> 1) & 0x400;
    case CYC_MIRROR_VERTICAL: return addr & 0x400;
    case CYC_MIRROR_SCREEN1: return 0x400;
    default: return 0;
    }
}

unsigned nt_index(uint16_t addr) { return ((addr & 0x3FF) | nt_page(addr)) & 0xFFF; }

// The CIRAM byte behind a pattern page that the board maps there.
uint8_t& ciram_pattern(uint16_t addr)
{
    unsigned page = (addr >> 10) & 7;
    return cyc_ppu.regs.ciram[(cyc_cart.chr_off[page] | (addr & 0x3FF)) & 0xFFF];
}

// Offset in the CHR buffer of a pattern address through the page map. The
// buffer is a power of two long, so the final mask keeps a stray page offset
// (a state from outside) inside it.
uint32_t chr_offset(uint16_t addr)
{
    unsigned page = (addr >> 10) & 7;
    uint32_t off = cyc_cart.chr_off[page] + (addr & 0x3FF);
    if (cyc_cart.chr_is_ram && cyc_cart.chr_data_size)
        off %= cyc_cart.chr_data_size;
    return off;
}

uint32_t chr_buffer_mask() { return cyc_cart.chr_pages ? cyc_cart.chr_pages * 1024 - 1 : 0; }

// An index inside the CHR buffer: CHR-RAM beside CHR-ROM (TQROM, LROG017)
// lies past the power-of-two ROM part, so only an offset beyond the whole
// buffer is folded back into it.
uint32_t chr_buffer_index(uint32_t off)
{
    const CycCartState& c = cyc_cart;
    uint32_t size = c.chr_pages * 1024 + (c.chr_ram_offset ? c.chr_ram_length : 0);
    return off < size ? off : off & chr_buffer_mask();
}

void coarse_x_step(uint16_t& v)
{
    if ((v & 0x1F) == 31)
        v = (uint16_t)((v & ~0x1F) ^ 0x400);
    else
        v = (uint16_t)(v + 1);
}

}  // namespace

unsigned cyc_ppu_nt_page(uint16_t addr) { return nt_page(addr); }

void cyc_ppu_pattern_store(uint16_t addr, uint8_t value)
{
    addr &= 0x1FFF;
    unsigned page = (addr >> 10) & 7;
    if (cyc_cart.ciram_chr_mask & (1u << page)) {
        ciram_pattern(addr) = value;
        return;
    }
    if (!cyc_cart.chr_writable[page] || !cyc_cart.chr)
        return;
    uint32_t off = cyc_cart.mapper == 5 ? cyc_cart_mmc5_chr_addr(addr) : chr_offset(addr);
    cyc_cart.chr[chr_buffer_index(off)] = value;
}

uint8_t cyc_ppu_pattern_ciram(uint16_t addr) { return ciram_pattern(addr); }

// Fine Y + 1, carrying into coarse Y; row 29 wraps to the next nametable, row
// 31 (attribute memory) wraps without switching.
void cyc_ppu_y_increment(uint16_t& v)
{
    if ((v & 0x7000) != 0x7000) {
        v = (uint16_t)(v + 0x1000);
        return;
    }
    v &= (uint16_t)~0x7000;
    unsigned y = (v >> 5) & 31;
    if (y == 29) {
        y = 0;
        v ^= 0x800;
    } else if (y == 31) {
        y = 0;
    } else {
        y++;
    }
    v = (uint16_t)((v & ~0x3E0) | (y << 5));
}

void cyc_ppu_coarse_x_step(uint16_t& v) { coarse_x_step(v); }

uint8_t cyc_ppu_nt_read(uint16_t addr)
{
    if (!cyc_ppu_rt.board_nt_direct) {
        uint8_t b = 0;
        if (cyc_cart_nt_read(addr, true, &b))
            return b;
    }
    return cyc_ppu.regs.ciram[nt_index(addr)];
}

uint8_t cyc_ppu_chr_read(uint16_t addr)
{
    addr &= 0x1FFF;
    if (cyc_cart.ciram_chr_mask & (1u << ((addr >> 10) & 7)))
        return ciram_pattern(addr);
    uint8_t b = cyc_cart_chr_read(addr);
    if (cyc_ppu_rt.board_tile_latch && cyc_cart.board.pattern_pending)
        cyc_cart_tile_latch(false);
    return b;
}

namespace {

bool work_out_direct_pages(unsigned table, unsigned nt[4], const uint8_t* chr[4])
{
    const CycCartState& c = cyc_cart;
    const CycPpuRuntime& rt = cyc_ppu_rt;
    if (!rt.board_nt_direct || !rt.board_chr_direct || rt.board_tile_latch || c.ciram_chr_mask != 0 || !c.chr)
        return false;
    switch (c.mapper) {
    case 19: case 24: case 26: case 95: case 118: case 158: case 207:
        return false;  // the board routes every nametable read itself
    default:
        break;
    }
    for (unsigned q = 0; q < 4; q++)
        nt[q] = nt_page((uint16_t)(0x2000 | q << 10));
    // Each page must be one straight run of the buffer: neither the CHR-RAM
    // wrap nor the fold into the buffer may split it.
    const uint32_t wrap = c.chr_is_ram ? c.chr_data_size : 0;
    const uint32_t size = c.chr_pages * 1024 + (c.chr_ram_offset ? c.chr_ram_length : 0);
    const uint32_t mask = chr_buffer_mask();
    for (unsigned k = 0; k < 4; k++) {
        uint32_t off = c.chr_off[(table + k) & 7];
        if (wrap) {
            off = (wrap & (wrap - 1)) ? off % wrap : off & (wrap - 1);
            if (off + 0x3FF >= wrap)
                return false;
        }
        if (off + 0x3FF < size)
            chr[k] = c.chr + off;
        else if (off >= size && (off & mask) + 0x3FF <= mask)
            chr[k] = c.chr + (off & mask);
        else
            return false;
    }
    return true;
}

}  // namespace

bool cyc_ppu_direct_pages(unsigned table, unsigned nt[4], const uint8_t* chr[4])
{
    const CycCartState& c = cyc_cart;
    CycPpuRuntime& rt = cyc_ppu_rt;
    // The paths change only with the board's banks and mirroring: most line
    // pieces find them as the last one left them.
    // Read straight from the record, word by word: the fields of the last key
    // were stored long before, so nothing waits on a store just made.
    static_assert(offsetof(CycCartState, prg_off) - offsetof(CycCartState, chr) == 40 &&
                      offsetof(CycCartState, ciram_chr_mask) < offsetof(CycCartState, prg_off) &&
                      sizeof c.chr_off == 32,
                  "the CHR fields of the cartridge record are five words, its page map four");
    CycPpuDirectKey key;
    const uint8_t* record = reinterpret_cast<const uint8_t*>(&c);
    std::memcpy(&key.word[0], record + offsetof(CycCartState, chr), 40);
    std::memcpy(&key.word[5], c.chr_off, 32);
    key.word[9] = (uint64_t)c.mapper | (uint64_t)c.mirroring << 16 | (uint64_t)c.header.four_screen << 24 |
                  (uint64_t)table << 32 |
                  (uint64_t)(rt.board_nt_direct | rt.board_chr_direct << 1 | rt.board_tile_latch << 2) << 40;
    uint64_t differ = rt.direct_known ? 0 : 1;
    for (unsigned w = 0; w < 10; w++)
        differ |= key.word[w] ^ rt.direct_key.word[w];
    if (differ) {
        rt.direct_key = key;
        rt.direct_known = 1;
        rt.direct_on = work_out_direct_pages(table, rt.direct_nt, rt.direct_chr) ? 1 : 0;
    }
    if (!rt.direct_on)
        return false;
    std::memcpy(nt, rt.direct_nt, sizeof rt.direct_nt);
    std::memcpy(chr, rt.direct_chr, sizeof rt.direct_chr);
    return true;
}

uint8_t cyc_ppu_pattern_fetch(uint16_t addr)
{
    addr &= 0x1FFF;
    if (cyc_ppu_rt.board_chr_direct && cyc_cart.ciram_chr_mask == 0) {
        if (!cyc_cart.chr)
            return 0;
        return cyc_cart.chr[chr_buffer_index(chr_offset(addr))];
    }
    return cyc_ppu_chr_read(addr);
}

void cyc_ppu_vram_write(uint16_t addr, uint8_t value)
{
    CycPpuRegisters& r = cyc_ppu.regs;
    addr &= 0x3FFF;
    if (addr >= 0x3F00) {
        // $3F10/$3F14/$3F18/$3F1C are the same cells as $3F00/$3F04/$3F08/$3F0C.
        r.palette_ram[addr & ((addr & 3) ? 0x1F : 0x0F)] = value & 0x3F;
        return;
    }
    if (addr >= 0x2000) {
        if (!cyc_cart_nt_write(addr, value))
            r.ciram[nt_index(addr)] = value;
        return;
    }
    cyc_ppu_pattern_store(addr, value);
}

void cyc_ppu_port_increment()
{
    CycPpuRegisters& r = cyc_ppu.regs;
    if ((r.eval_bg || r.eval_spr) && ppu_rendering_line(r.scanline)) {
        // While rendering, the port's step is the rendering increments of v.
        coarse_x_step(r.v);
        cyc_ppu_y_increment(r.v);
        return;
    }
    r.v = (uint16_t)((r.v + (r.inc32 ? 32 : 1)) & 0x7FFF);
}

void cyc_ppu_port_a12_offers(uint16_t addr)
{
    const CycPpuRegisters& r = cyc_ppu.regs;
    if (!cyc_cart.watches_ppu_addr)
        return;
    bool eval = r.eval_bg || r.eval_spr;
    if (!(eval && ppu_rendering_line(r.scanline)))
        cyc_ppu_offer_a12((addr >> 12) & 1, r.nat.dot_clock);
    if (!eval)
        cyc_ppu_offer_a12((r.v >> 12) & 1, r.nat.dot_clock);
}

void cyc_ppu_offer_a12(unsigned level, uint64_t dot)
{
    CycPpuNative& n = cyc_ppu.regs.nat;
    level &= 1;
    if (level == n.a12_level)
        return;
    n.a12_level = (uint8_t)level;
    cyc_ppu_rt.count.a12_offers++;
    if (ppu_a12_switches_prg())
        cyc_ppu_rt.count.a12_prg_edges++;
    cyc_cart_a12_at(level ? 0x1000 : 0, cyc_ppu_cycle_of_dot(dot));
}
