// Nintendo MMC5 (mapper 5): four PRG modes over ROM and up to two PRG-RAM
// chips, four CHR modes with separate sprite and background sets for 8x16
// sprites, 1 KB of ExRAM (nametable, extended attributes or CPU RAM), a fill
// nametable, a vertical split, a scanline IRQ found by watching the PPU's own
// fetches, a CPU-cycle timer and an 8x8 multiplier. Its sound is in
// expansion_audio.cpp.
#include <cstdio>
#include <cstdlib>

#include "machine/cart_internal.h"
#include "machine/cart_link.h"

namespace {

// The PPU read strobe was active at some dot since the last M2 edge.
bool strobe_seen = false;

bool rendering(const CycMmc5Block& m) { return (m.ppumask & 0x18) != 0; }

// Puts the line detector back to "outside a frame". 0xFFFF cannot match a fetch address, so the
// next nametable fetch starts a fresh repeat count.
void restart_detector(CycMmc5Block& m)
{
    m.nt_repeats = 0;
    m.last_fetch_addr = 0xFFFF;
    m.split_y = m.split_scroll;
    m.irq_pending = 0;
    m.in_frame = 0;
    m.scanline = 0;
}

// Row 239 wraps to 0, but a scroll value of 240 or more counts on through 255 before it reaches 0.
uint8_t next_split_y(uint8_t y) { return y == 239 ? 0 : uint8_t(y + 1); }

bool trace_on()
{
    static int on = -1;
    if (on < 0)
        on = std::getenv("CYC_MMC5_TRACE") != nullptr;
    return on != 0;
}

// The prg_off word of an 8 KB RAM slot at `half` (0 or 1) of bank value v.
uint32_t ram_word(uint8_t v, unsigned half)
{
    // The open-bus word is passed on untouched, because adding the 4 KB half to it would alter a
    // flag value rather than an offset.
    uint32_t page = cyc_mmc5_prg_ram_page(v);
    return (page & CYC_PRG_OPEN_BUS) ? page : page + half * 4096u;
}

// Bit 7 of the bank value chooses ROM. A RAM bank is entered as two 4 KB pages, so slot 2 fills
// pages 4 and 5.
void map_slot(int slot, uint8_t v, bool rom)
{
    if (rom || (v & 0x80)) {
        cyc_cart_prg_8k(slot, v & 0x7F);
        return;
    }
    cyc_cart_set_prg_page(slot * 2, ram_word(v, 0));
    cyc_cart_set_prg_page(slot * 2 + 1, ram_word(v, 1));
}

uint8_t* exram() { return cyc_cart.exram; }

uint8_t& ciram_at(unsigned page, uint16_t addr) { return cyc_cart_link_ciram()[(page & 1) * 1024 + (addr & 0x3FF)]; }

// The byte of a PRG-RAM word at a CPU address; false for open bus.
bool ram_byte(uint32_t word, uint16_t addr, uint8_t** out)
{
    if (!(word & CYC_PRG_IS_RAM))
        return false;
    *out = &cyc_cart.prg_ram[(word | (addr & 0xFFF)) & 0x1FFFF];
    return true;
}

}  // namespace

// Turns a bank value into a RAM page word: bit 2 picks the chip and bits 0-1 the 8 KB page in it.
// With 8 KB volatile and 8 KB battery RAM, value 0 lands at offset 8192 and value 4 at offset 0. A
// chip that is not fitted gives open bus.
uint32_t cyc_mmc5_prg_ram_page(uint8_t v)
{
    const CycCartState& c = cyc_cart;
    const uint32_t total = c.prg_ram_total;
    if (!c.prg_ram_present || total == 0)
        return CYC_PRG_OPEN_BUS;
    const unsigned chip = (v >> 2) & 1;
    const uint32_t page = (v & 3u) * 8192u;
    const uint32_t vol = c.header.prg_ram_size, bat = c.header.prg_nvram_size;
    uint32_t off;
    if (vol && bat) {
        // The battery-backed chip is the first; it lies after the volatile part.
        off = chip == 0 ? vol + page % bat : page % vol;
    } else if (total == 8192) {
        if (chip)
            return CYC_PRG_OPEN_BUS;
        off = 0;
    } else if (total == 16384) {
        off = chip ? 8192 : 0;
    } else if (total == 32768) {
        if (chip)
            return CYC_PRG_OPEN_BUS;
        off = page;
    } else {
        // Other sizes treat the low four bits as one linear bank number that wraps: with 64 KB,
        // value 9 gives 73728 % 65536 = 8192.
        off = ((v & 15u) * 8192u) % total;
    }
    return CYC_PRG_IS_RAM | (off & 0x1F000);
}

void cyc_mmc5_apply_prg()
{
    const CycMmc5Block& m = cyc_mmc5();
    const uint8_t* r = m.prg_bank;  // $5113-$5117
    switch (m.prg_mode & 3) {
    case 0:
        // $5117 names a 32 KB bank here, so its low two bits are replaced by the slot number: 0xFF
        // maps banks 0x7C to 0x7F.
        for (int s = 0; s < 4; ++s)
            cyc_cart_prg_8k(s, ((r[4] & 0x7C) + s) & 0x7F);
        break;
    case 1:
        // Clearing or setting bit 0 forms the 16 KB pair, while bit 7 stays in both values, so
        // both halves come from the same kind of memory.
        map_slot(0, uint8_t(r[2] & 0xFE), false);
        map_slot(1, uint8_t(r[2] | 1), false);
        cyc_cart_prg_8k(2, r[4] & 0x7E);
        cyc_cart_prg_8k(3, (r[4] & 0x7E) | 1);
        break;
    case 2:
        map_slot(0, uint8_t(r[2] & 0xFE), false);
        map_slot(1, uint8_t(r[2] | 1), false);
        map_slot(2, r[3], false);
        cyc_cart_prg_8k(3, r[4] & 0x7F);
        break;
    default:
        map_slot(0, r[1], false);
        map_slot(1, r[2], false);
        map_slot(2, r[3], false);
        cyc_cart_prg_8k(3, r[4] & 0x7F);
        break;
    }
}

void cyc_mmc5_power_on()
{
    CycCartState& c = cyc_cart;
    CycMmc5Block& m = cyc_mmc5();
    m.prg_mode = 3;
    m.prg_bank[0] = 0;
    m.prg_bank[1] = 0x80;
    m.prg_bank[2] = 0x81;
    m.prg_bank[3] = 0x82;
    m.prg_bank[4] = 0xFF;
    // RAM writes need 2 in the first protect register and 1 in the second, so these values start
    // with PRG-RAM locked.
    m.ram_protect1 = 1;
    m.ram_protect2 = 2;
    m.exram_mode = 3;
    m.reg5207 = 0xC0;
    m.pcm_level = 0xFF;
    m.last_fetch_addr = 0xFFFF;
    // Must follow the mode and bank assignments above, since the layout is built from them.
    cyc_mmc5_apply_prg();
    cyc_cart_chr_8k(0);
    // The board decodes $6000-$7FFF itself through the $5113 page.
    c.wram_readable = c.wram_writable = 0;
    strobe_seen = false;
}

void cyc_mmc5_write(uint16_t addr, uint8_t value)
{
    CycMmc5Block& m = cyc_mmc5();
    if (addr == 0x2000) {
        m.ppuctrl = value;
        return;
    }
    if (addr == 0x2001) {
        // The old state is read from the stored mask, so the mask may be updated only after this
        // comparison. Turning rendering on restarts line detection; turning it off just ends
        // background and split fetching.
        bool was = rendering(m), now = (value & 0x18) != 0;
        if (now && !was)
            restart_detector(m);
        else if (!now && was)
            m.bg_fetch = m.in_split = 0;
        m.ppumask = value;
        return;
    }
    if (addr < 0x5000)
        return;
    if (addr >= 0x6000) {
        // $6000-$7FFF is worked out from $5113 on each access. Higher addresses use the page word
        // left by the last PRG layout, and ROM pages are dropped by ram_byte.
        uint32_t word = addr < 0x8000 ? cyc_mmc5_prg_ram_page(m.prg_bank[0]) | (addr & 0x1000)
                                      : cyc_cart.prg_off[(addr >> 12) & 7];
        uint8_t* cell;
        if (ram_byte(word, addr, &cell) && m.ram_protect1 == 2 && m.ram_protect2 == 1)
            *cell = value;
        return;
    }
    if (addr >= 0x5C00) {
        // In modes 0 and 1 a write outside the frame stores 0 instead of the value. Mode 2 stores
        // it as is and mode 3 ignores it.
        switch (m.exram_mode & 3) {
        case 3: break;
        case 2: exram()[addr & 0x3FF] = value; break;
        default: exram()[addr & 0x3FF] = m.in_frame ? value : 0; break;
        }
        return;
    }
    if (addr >= 0x5113 && addr <= 0x5117) {
        m.prg_bank[addr - 0x5113] = value;
        cyc_mmc5_apply_prg();
        return;
    }
    if (addr >= 0x5120 && addr <= 0x512B) {
        // The bank is scaled to 1 KB pages with the CHR mode in force at the write, so a later
        // mode change does not rescale it. In mode 1, value 5 becomes (5 << 2) | 1 = 21, and the
        // lookup masks off the low two bits to get page 20.
        unsigned v = ((unsigned(m.chr_upper & 3) * 256 + value) << (3 - (m.chr_mode & 3))) | (value & 1u);
        m.chr_bank[addr - 0x5120] = uint16_t(v & 0x3FF);
        // Remembers which set was written last, the background one being $5128-$512B. With 8x16
        // sprites it decides which set serves pattern reads outside rendering.
        m.last_chr_set = addr > 0x5127;
        return;
    }
    switch (addr) {
    case 0x5000: case 0x5001: case 0x5002: case 0x5003:
    case 0x5004: case 0x5005: case 0x5006: case 0x5007:
    case 0x5010: case 0x5011: case 0x5015:
        cyc_mmc5_sound_write(addr, value);
        break;
    case 0x5100: m.prg_mode = value & 3; cyc_mmc5_apply_prg(); break;
    case 0x5101: m.chr_mode = value & 3; break;
    case 0x5102: m.ram_protect1 = value & 3; break;
    case 0x5103: m.ram_protect2 = value & 3; break;
    case 0x5104: m.exram_mode = value & 3; break;
    case 0x5105: m.nt_mapping = value; break;
    case 0x5106: m.fill_tile = value; break;
    case 0x5107: m.fill_attr = value & 3; break;
    case 0x5130: m.chr_upper = value & 3; break;
    case 0x5200: m.split_ctrl = value; break;
    case 0x5201:
        m.split_scroll = value;
        // Inside a frame the new scroll waits for the next frame start, where split_y is loaded
        // from split_scroll.
        if (!m.in_frame)
            m.split_y = value;
        break;
    case 0x5202: m.split_bank = value; break;
    case 0x5203: m.irq_line = value; break;
    case 0x5204: m.line_irq_enable = (value >> 7) & 1; break;
    case 0x5205: m.mul_a = value; break;
    case 0x5206: m.mul_b = value; break;
    case 0x5207: m.reg5207 = value; break;
    case 0x5208: m.reg5208 = value; break;
    case 0x5209:
        m.timer = uint16_t((m.timer & 0xFF00) | value);
        // Only the low-byte write starts the timer, and it tests the full 16 bits, so the high
        // byte should be written first. The start cycle is one ahead so that cyc_mmc5_m2 skips the
        // count on that cycle.
        m.timer_running = m.timer != 0;
        m.timer_start_cycle = cyc_cart_link_cycle() + 1;
        break;
    case 0x520A:
        m.timer = uint16_t((m.timer & 0x00FF) | value << 8);
        m.timer_start_cycle = cyc_cart_link_cycle() + 1;
        break;
    default:
        break;
    }
}

// Returns false, with the value untouched, for addresses not answered here, including $8000 and
// up. On entry the value matters for $5208, which keeps its low six bits. Reading $5010, $5204 or
// $5209 also clears the matching IRQ flag, so a read made only to inspect state changes it.
bool cyc_mmc5_read(uint16_t addr, uint8_t* value)
{
    CycMmc5Block& m = cyc_mmc5();
    if (addr >= 0x6000) {
        uint8_t* cell;
        if (addr >= 0x8000 || !ram_byte(cyc_mmc5_prg_ram_page(m.prg_bank[0]) | (addr & 0x1000), addr, &cell))
            return false;
        *value = *cell;
        return true;
    }
    if (addr >= 0x5C00) {
        if ((m.exram_mode & 3) < 2)
            return false;
        *value = exram()[addr & 0x3FF];
        return true;
    }
    switch (addr) {
    case 0x5010:
        *value = (m.pcm_irq && (m.pcm_mode & 0x80)) ? 0x81 : 0x01;
        m.pcm_irq = 0;
        return true;
    case 0x5015:
        *value = cyc_mmc5_sound_status();
        return true;
    case 0x5204:
        *value = uint8_t((m.irq_pending ? 0x80 : 0) | (m.in_frame ? 0x40 : 0));
        m.irq_pending = 0;
        return true;
    // The product is formed at read time: 0xFF times 0xFF is 0xFE01, so $5205 gives 0x01 and $5206
    // gives 0xFE.
    case 0x5205:
        *value = uint8_t(m.mul_a * m.mul_b);
        return true;
    case 0x5206:
        *value = uint8_t((m.mul_a * m.mul_b) >> 8);
        return true;
    case 0x5208:
        *value = uint8_t((*value & 0x3F) | (m.reg5208 & ~m.reg5207 & 0xC0));
        return true;
    case 0x5209:
        *value = m.timer_irq ? 0x80 : 0;
        m.timer_irq = 0;
        return true;
    default:
        return false;
    }
}

void cyc_mmc5_prg_snoop(uint16_t addr, uint8_t value)
{
    CycMmc5Block& m = cyc_mmc5();
    // A fetch of the NMI vector is taken as the end of the frame. PCM read mode instead takes its
    // samples from reads in $8000-$BFFF.
    if (addr == 0xFFFA || addr == 0xFFFB)
        restart_detector(m);
    else if (addr >= 0x8000 && addr < 0xC000 && (m.pcm_mode & 1))
        cyc_mmc5_pcm_feed(value);
}

void cyc_mmc5_ppu_fetch(uint16_t addr)
{
    CycMmc5Block& m = cyc_mmc5();
    // One PPU fetch may be reported more than once while the strobe is active. It is counted once,
    // until cyc_mmc5_strobe sees the strobe end.
    if (m.fetch_seen)
        return;
    if (trace_on())
        std::fprintf(stderr, "M5 %04x fetch=%u line=%u frame=%u repeats=%u split=%u y=%u nt=%u\n", addr,
                     m.fetch_index, m.scanline, m.in_frame, m.nt_repeats, m.in_split, m.split_y, m.split_nt);
    m.fetch_seen = 1;
    // Three nametable fetches in a row from one address mark a line boundary. The third is fetch 0
    // of the new line, so the fetch after it enters here and becomes number 1.
    const bool line_start = m.nt_repeats == 3;
    if (!line_start) {
        if (m.in_frame)
            m.fetch_index++;
    } else {
        if (m.in_frame) {
            uint8_t old = m.scanline;
            m.scanline++;
            if (old == 239) {
                restart_detector(m);
            } else if (m.irq_line != 0 && m.irq_line == m.scanline) {
                m.irq_pending = 1;
            }
            m.split_y = next_split_y(m.split_y);
        } else {
            m.split_y = m.split_scroll;
            m.in_frame = 1;
            m.scanline = 0;
            m.irq_pending = 0;
        }
        m.fetch_index = 1;
        m.nt_repeats = 0;
    }
    const bool nametable = addr >= 0x2000 && addr < 0x3000;
    if (nametable && addr == m.last_fetch_addr)
        m.nt_repeats++;
    else
        m.nt_repeats = nametable ? 1 : 0;
    m.last_fetch_addr = addr;
    if (m.nt_repeats == 3)
        m.fetch_index = 0;
    // Fetches 0-127 draw the background and 128-159 the sprites; from 160 on they load the next
    // line's first tiles. The third repeat is let through before in_frame is set, because it
    // already belongs to the first line.
    m.bg_fetch = rendering(m) && (m.in_frame || m.nt_repeats == 3) && (m.fetch_index < 128 || m.fetch_index >= 160);

    if (nametable && (addr & 0x3FF) < 960 && m.bg_fetch) {
        // The first two tiles of a line were loaded at the end of the line before, so fetch 0 is
        // column 2 and fetch 4 column 3, while fetches 160 and 164 are columns 0 and 1.
        unsigned column = m.fetch_index >= 128 ? (m.fetch_index - 160u) / 4 : (m.fetch_index / 4u + 2) & 31;
        column &= 31;
        // Latched on the tile fetch because the attribute and pattern fetches that follow need
        // this tile's ExRAM byte, and their own addresses no longer point to it.
        m.ext_attr = exram()[addr & 0x3FF];
        unsigned edge = m.split_ctrl & 31;
        bool right = (m.split_ctrl & 0x40) != 0;
        m.in_split = (m.split_ctrl & 0x80) && (m.exram_mode & 3) < 2 && (right ? column >= edge : column < edge);
        // Fetches for the next line's first tiles, and the line-start fetch, belong to the next row.
        uint8_t y = (m.fetch_index >= 160 || m.nt_repeats == 3) ? next_split_y(m.split_y) : m.split_y;
        // Scroll values past the last row still name a row of ExRAM.
        m.split_nt = uint16_t((((y >> 3) & 31u) * 32 + column) & 0x3FF);
        // Held for the nametable read in progress, while split_nt stays valid for the attribute
        // fetch after it. Row 20 and column 5 give index 2 * 32 + 5 = 69.
        m.split_tile = exram()[m.split_nt];
    }
}

void cyc_mmc5_m2()
{
    CycMmc5Block& m = cyc_mmc5();
    if (strobe_seen) {
        m.idle_cycles = 0;
        strobe_seen = false;
    } else if (m.idle_cycles < 3 && ++m.idle_cycles == 3) {
        // No PPU read for three cycles: rendering has stopped.
        m.split_y = m.split_scroll;
        // irq_pending is left set, so a line IRQ already raised survives the end of rendering
        // until $5204 is read or the detector restarts.
        m.in_split = m.bg_fetch = m.nt_repeats = m.in_frame = 0;
        m.last_fetch_addr = 0xFFFF;
    }
    // A value of 3 takes three counted cycles: 3 to 2, 2 to 1, then the IRQ is raised as 1 drops
    // to 0.
    if (m.timer_running && cyc_cart_link_cycle() != m.timer_start_cycle) {
        if (m.timer == 1) {
            m.timer_running = 0;
            m.timer_irq = 1;
        }
        m.timer--;
    }
    cyc_mmc5_sound_m2();
}

void cyc_mmc5_strobe(bool read_active)
{
    if (read_active)
        strobe_seen = true;
    else
        cyc_mmc5().fetch_seen = 0;
}

bool cyc_mmc5_irq()
{
    const CycMmc5Block& m = cyc_mmc5();
    // The line IRQ is recorded even while disabled, so enabling it with a match pending asserts
    // the output at once.
    return (m.line_irq_enable && m.irq_pending) || m.timer_irq || (m.pcm_irq && (m.pcm_mode & 0x80));
}

uint32_t cyc_mmc5_chr_addr(uint16_t addr)
{
    const CycCartState& c = cyc_cart;
    const CycMmc5Block& m = cyc_mmc5();
    unsigned page = (addr >> 10) & 7;
    if (m.bg_fetch && m.in_split) {
        // The split bank counts in 4 KB units: bank 3 with pattern page 5 gives 1 KB page 12 + 1 =
        // 13.
        page = m.split_bank * 4u + (page & 3);
    } else if (m.bg_fetch && (m.exram_mode & 3) == 1) {
        page = (m.ext_attr & 0x3Fu) * 4 + (page & 3) + (m.chr_upper & 3u) * 256;
    } else {
        const unsigned b = 8u >> (m.chr_mode & 3);
        const bool during = m.in_frame && rendering(m);
        // Without 8x16 sprites the first eight registers serve both kinds of fetch. With them, the
        // current fetch decides during rendering and the last written set decides otherwise.
        const bool bg_set = (m.ppuctrl & 0x20) && (during ? m.bg_fetch : m.last_chr_set);
        // Each bank is ruled by the last register of its group. In mode 1, b is 4, so page 5 uses
        // index 7 ($5127) in the sprite set and index 11 ($512B) in the background set.
        unsigned index = bg_set ? (((page & 3) | (b - 1)) & 3) + 8 : (page & 7) | (b - 1);
        page = (m.chr_bank[index] & ~(b - 1)) | (page & (b - 1));
    }
    uint32_t pages = c.chr_pages ? c.chr_pages : 1;
    // The mask wraps pages correctly only when the page count is a power of two.
    uint32_t off = (page & (pages - 1)) * 1024u + (addr & 0x3FF);
    if (c.chr_is_ram && c.chr_data_size)
        off %= c.chr_data_size;
    return off;
}

uint8_t cyc_mmc5_chr_read(uint16_t addr)
{
    // The fetch has to be counted before the address is worked out, since it updates bg_fetch,
    // which selects the bank source.
    cyc_mmc5_ppu_fetch(addr & 0x1FFF);
    const CycCartState& c = cyc_cart;
    if (!c.chr)
        return 0;
    return c.chr[cyc_mmc5_chr_addr(addr)];
}

bool cyc_mmc5_nt_read(uint16_t addr, bool read, uint8_t* out)
{
    CycMmc5Block& m = cyc_mmc5();
    if (!read) {
        *out = uint8_t(addr);  // nothing drives the bus: the address byte stays
        return true;
    }
    // Folds $3000-$3EFF onto $2000-$2EFF, so the detector and its repeat test see one address for
    // both mirrors.
    uint16_t a = uint16_t(0x2000 | (addr & 0x0FFF));
    cyc_mmc5_ppu_fetch(a);
    const unsigned off = a & 0x3FF;
    const bool attribute = off >= 960;
    if (m.bg_fetch && m.in_split) {
        if (!attribute) {
            *out = m.split_tile;
        } else {
            // The attribute byte comes from ExRAM's own table at 960. Index 69 is row 2, column 5:
            // byte 961, shifted by 4. Multiplying by 0x55 copies the two bits into all four
            // quadrants, so whichever one the PPU picks gives the same palette.
            unsigned row = (m.split_nt >> 5) & 31, column = m.split_nt & 31;
            uint8_t byte = exram()[(960 + (row / 4) * 8 + column / 4) & 0x3FF];
            *out = uint8_t(((byte >> ((row & 2) * 2 + (column & 2))) & 3) * 0x55);
        }
        return true;
    }
    if (m.bg_fetch && (m.exram_mode & 3) == 1 && attribute) {
        *out = uint8_t((m.ext_attr >> 6) * 0x55);
        return true;
    }
    // Each quadrant takes two bits of $5105, lowest first: 0x44 gives CIRAM pages 0, 1, 0, 1.
    unsigned q = (a >> 10) & 3;
    switch ((m.nt_mapping >> (2 * q)) & 3) {
    case 0: case 1: *out = ciram_at((m.nt_mapping >> (2 * q)) & 1, a); break;
    case 2: *out = (m.exram_mode & 3) < 2 ? exram()[off] : 0; break;
    default: *out = attribute ? uint8_t((m.fill_attr & 3) * 0x55) : m.fill_tile; break;
    }
    return true;
}

bool cyc_mmc5_nt_write(uint16_t addr, uint8_t value)
{
    const CycMmc5Block& m = cyc_mmc5();
    unsigned q = (addr >> 10) & 3;
    switch ((m.nt_mapping >> (2 * q)) & 3) {
    case 0: case 1: ciram_at((m.nt_mapping >> (2 * q)) & 1, addr) = value; break;
    case 2:
        // ExRAM takes PPU writes only in modes 0 and 1, the same modes in which it reads back as a
        // nametable. Writes to a fill quadrant are dropped, yet the function still returns true.
        if ((m.exram_mode & 3) < 2)
            exram()[addr & 0x3FF] = value;
        break;
    default: break;
    }
    return true;
}
