// The cartridge's text dump, its state hash and its "CART" save-state section.
#include <cinttypes>
#include <cstring>
#include <initializer_list>

#include "machine/cart.h"
#include "machine/cart_internal.h"
#include "machine/core.h"

namespace {

struct Fold {
    uint64_t w = 0;
    void add(uint64_t v) { w = w * 131 + v; }
    void bytes(const uint8_t* p, size_t n)
    {
        for (size_t i = 0; i < n; ++i)
            add(p[i]);
    }
};

bool has_vrc_fields(unsigned m, bool with_taito)
{
    switch (m) {
    case 16: case 21: case 22: case 23: case 24: case 25: case 26: case 40: case 65: case 67:
    case 73: case 85: case 153: case 157: case 159:
        return true;
    case 80: case 82: case 207: case 552:
        return with_taito;
    default:
        return false;
    }
}

const uint8_t* block() { return reinterpret_cast<const uint8_t*>(&cyc_cart.board); }

void dump_fme7(FILE* f)
{
    const unsigned base = 506;
    std::fprintf(f, "cart.fme7.command %X\n", cyc_cart_block8(base));
    std::fprintf(f, "cart.fme7.prg %02X %02X %02X %02X\n", cyc_cart_block8(base + 9), cyc_cart_block8(base + 10),
                 cyc_cart_block8(base + 11), cyc_cart_block8(base + 12));
    std::fprintf(f, "cart.fme7.mirror %u\n", cyc_cart_block8(base + 13));
    std::fprintf(f, "cart.fme7.irq_ctrl %02X\n", cyc_cart_block8(base + 14));
    std::fprintf(f, "cart.fme7.counter %04X\n", cyc_cart_block16(base + 16));
    for (unsigned i = 0; i < 8; ++i)
        std::fprintf(f, "cart.fme7.chr[%u] %02X\n", i, cyc_cart_block8(base + 1 + i));
    std::fprintf(f, "cart.5b.address %02X\n", cyc_cart_block8(540));
    std::fprintf(f, "cart.5b.env %u up=%u hold=%u count=%u\n", cyc_cart_block8(545), cyc_cart_block8(546),
                 cyc_cart_block8(547), cyc_cart_block16(554));
    std::fprintf(f, "cart.5b.lfsr %05X\n", cyc_cart_block32(556));
    for (unsigned i = 0; i < 16; ++i)
        std::fprintf(f, "cart.5b.reg%X %02X\n", i, cyc_cart_block8(524 + i));
}

void dump_vrc7(FILE* f)
{
    const CycCartBoardBlock& b = cyc_cart.board;
    std::fprintf(f, "cart.vrc7.address %02X\n", b.vrc7_address);
    std::fprintf(f, "cart.vrc7.phase %llu\n", static_cast<unsigned long long>(b.vrc7_phase));
    std::fprintf(f, "cart.vrc7.output %d\n", b.vrc7_sample);
    for (unsigned i = 0; i < 64; ++i)
        std::fprintf(f, "cart.vrc7.reg%02X %02X\n", i, b.vrc7_regs[i]);
}

void dump_vrc6(FILE* f)
{
    std::fprintf(f, "cart.vrc6.control %u\n", cyc_cart_block8(421));
    std::fprintf(f, "cart.vrc6.accumulator %u\n", cyc_cart_block8(425));
    for (unsigned ch = 0; ch < 3; ++ch)
        std::fprintf(f, "cart.vrc6.ch%u %02X %02X %02X timer=%u step=%u\n", ch, cyc_cart_block8(412 + ch * 3),
                     cyc_cart_block8(413 + ch * 3), cyc_cart_block8(414 + ch * 3), cyc_cart_block16(426 + ch * 2),
                     cyc_cart_block8(422 + ch));
}

void fold_vrc6(Fold& w)
{
    for (unsigned i = 412; i <= 425; ++i)
        w.add(cyc_cart_block8(i));
    for (unsigned ch = 0; ch < 3; ++ch)
        w.add(cyc_cart_block16(426 + ch * 2));
}

}  // namespace

void cyc_cart_dump_state(FILE* f)
{
    const CycCartState& c = cyc_cart;
    const CycCartBoardBlock& b = c.board;
    unsigned m = c.mapper;
    if (m == 69)
        dump_fme7(f);
    if (m == 85)
        dump_vrc7(f);
    if (m == 24 || m == 26)
        dump_vrc6(f);
    if (has_vrc_fields(m, false)) {
        for (unsigned i = 0; i < 8; ++i)
            std::fprintf(f, "cart.vrc_chr[%u] %03X\n", i, b.vrc_chr[i]);
        std::fprintf(f, "cart.irq_latch16 %04X\n", b.irq_latch16);
        std::fprintf(f, "cart.irq_counter16 %04X\n", b.irq_counter16);
        std::fprintf(f, "cart.irq_prescaler %d\n", b.irq_prescaler);
        std::fprintf(f, "cart.irq_mode %u\n", b.irq_mode);
    }
    if (m == 9 || m == 10) {
        std::fprintf(f, "cart.pattern_pending %u\n", b.pattern_pending);
        std::fprintf(f, "cart.pattern_addr %04X\n", b.pattern_addr);
    }
    for (int i = 0; i < 8; ++i)
        std::fprintf(f, "cart.prg_off[%d] %06X\n", i, c.prg_off[i]);
    for (int i = 0; i < 8; ++i)
        std::fprintf(f, "cart.chr_off[%d] %06X\n", i, c.chr_off[i]);
    std::fprintf(f, "cart.mirroring %02X\n", c.mirroring);
    std::fprintf(f, "cart.wram_readable %02X\n", c.wram_readable);
    std::fprintf(f, "cart.wram_writable %02X\n", c.wram_writable);
    std::fprintf(f, "cart.shift %02X\n", b.shift);
    std::fprintf(f, "cart.shift_count %02X\n", b.shift_count);
    std::fprintf(f, "cart.ctrl %02X\n", b.ctrl);
    std::fprintf(f, "cart.chr0 %02X\n", b.chr0);
    std::fprintf(f, "cart.chr1 %02X\n", b.chr1);
    std::fprintf(f, "cart.prg %02X\n", b.prg);
    std::fprintf(f, "cart.bank_select %02X\n", b.bank_select);
    for (int i = 0; i < 8; ++i)
        std::fprintf(f, "cart.reg[%d] %02X\n", i, b.reg[i]);
    std::fprintf(f, "cart.mirror_reg %02X\n", b.mirror_reg);
    std::fprintf(f, "cart.ram_protect %02X\n", b.ram_protect);
    std::fprintf(f, "cart.irq_latch %02X\n", b.irq_latch);
    std::fprintf(f, "cart.irq_counter %02X\n", b.irq_counter);
    std::fprintf(f, "cart.irq_reload %02X\n", b.irq_reload);
    std::fprintf(f, "cart.irq_enable %02X\n", b.irq_enable);
    std::fprintf(f, "cart.irq_out %02X\n", b.irq_out);
    std::fprintf(f, "cart.a12 %02X\n", b.a12);
    std::fprintf(f, "cart.latch %02X\n", b.latch);
}

uint64_t cyc_cart_hash_state(uint64_t h)
{
    const CycCartState& c = cyc_cart;
    const CycCartBoardBlock& b = c.board;
    unsigned m = c.mapper;
    Fold w;
    for (uint32_t v : c.prg_off)
        w.add(v);
    for (uint32_t v : c.chr_off)
        w.add(v);
    for (uint8_t v : {c.mirroring, c.wram_readable, c.wram_writable, b.shift, b.shift_count, b.ctrl, b.chr0,
                      b.chr1, b.prg, b.bank_select})
        w.add(v);
    w.bytes(b.reg, 8);
    for (uint8_t v : {b.mirror_reg, b.ram_protect, b.irq_latch, b.irq_counter, b.irq_reload, b.irq_enable,
                      b.irq_out, b.a12, b.latch})
        w.add(v);
    if (m == 9 || m == 10 || m == 96) {
        w.add(b.pattern_pending);
        w.add(b.pattern_addr);
    }
    if (has_vrc_fields(m, true)) {
        for (uint16_t v : b.vrc_chr)
            w.add(v);
        w.add(b.irq_latch16);
        w.add(b.irq_counter16);
        w.add(uint64_t(int64_t(b.irq_prescaler)));
        w.add(b.irq_mode);
        w.add(b.cycle_mark);
    }
    if (m == 24 || m == 26)
        fold_vrc6(w);
    if (m == 5)
        w.bytes(b.mmc5, sizeof b.mmc5);
    if (m == 85) {
        w.bytes(b.vrc7_regs, sizeof b.vrc7_regs);
        w.add(b.vrc7_address);
        w.add(b.vrc7_phase);
        w.add(uint64_t(int64_t(b.vrc7_sample)));
    }
    if (m == 19 || m == 210) {
        w.bytes(b.namco, sizeof b.namco);
        w.add(c.ciram_chr_mask);
    }
    if (m == 64 || m == 158)
        w.bytes(b.rambo, sizeof b.rambo);
    if (m == 18)
        w.bytes(b.jaleco, sizeof b.jaleco);
    if (m == 69)
        w.bytes(block() + 506, 54);
    if (m == 16 || m == 153 || m == 157 || m == 159) {
        w.bytes(reinterpret_cast<const uint8_t*>(c.eeprom), sizeof c.eeprom);
        if (m == 157)
            w.bytes(reinterpret_cast<const uint8_t*>(&c.datach), sizeof c.datach);
    }
    return cyc_hash_combine(h, w.w);
}

void cyc_cart_state_save(uint8_t* out)
{
    std::memcpy(out, &cyc_cart, sizeof cyc_cart);
    CycCartState* copy = reinterpret_cast<CycCartState*>(out);
    std::memset(&copy->prg, 0, sizeof copy->prg);
    std::memset(&copy->chr, 0, sizeof copy->chr);
}

bool cyc_cart_state_valid(const uint8_t* payload, size_t length)
{
    if (!payload || length != sizeof(CycCartState))
        return false;
    CycCartState s;
    std::memcpy(&s, payload, sizeof s);
    const CycCartState& c = cyc_cart;
    // A state of this cartridge describes the same image and buffers.
    if (std::memcmp(&s.header, &c.header, sizeof s.header) != 0 || s.mapper != c.mapper ||
        s.prg_rom_size != c.prg_rom_size || s.prg_pages != c.prg_pages || s.chr_data_size != c.chr_data_size ||
        s.chr_pages != c.chr_pages || s.chr_is_ram != c.chr_is_ram || s.chr_ram_offset != c.chr_ram_offset ||
        s.chr_ram_length != c.chr_ram_length || s.prg_ram_total != c.prg_ram_total)
        return false;
    if (s.mirroring > CYC_MIRROR_SCREEN1 || s.prg_ram_total > sizeof s.prg_ram)
        return false;
    // The $6000 window's bank lies inside the PRG-RAM.
    if (s.prg_ram_total ? s.prg_ram_offset >= s.prg_ram_total : s.prg_ram_offset != 0)
        return false;
    // Every mapped page must lie inside its buffer.
    uint64_t prg_bytes = uint64_t(c.prg_pages) * 4096;
    // ROM pages are whole pages: the live pointers add the address inside the page.
    for (uint32_t w : s.prg_off)
        if (!(w & (CYC_PRG_IS_RAM | CYC_PRG_OPEN_BUS)) && ((w & 0xFFF) != 0 || w >= prg_bytes))
            return false;
    uint64_t chr_bytes = uint64_t(c.chr_pages) * 1024 + (c.chr_ram_offset ? c.chr_ram_length : 0);
    uint32_t ciram_bytes = c.header.four_screen ? 4096 : 2048;
    for (int i = 0; i < 8; ++i) {
        uint64_t end = uint64_t(s.chr_off[i]) | 0x3FF;
        if (s.ciram_chr_mask & (1u << i)) {
            if (end >= ciram_bytes)
                return false;
        } else if (end >= chr_bytes) {
            return false;
        }
    }
    for (int i = 0; i < 2; ++i)
        if (s.eeprom[i].size != c.eeprom[i].size)
            return false;
    return s.datach.count <= sizeof s.datach.bits;
}

void cyc_cart_state_apply(const uint8_t* payload)
{
    uint8_t* prg = cyc_cart.prg;
    uint8_t* chr = cyc_cart.chr;
    std::memcpy(&cyc_cart, payload, sizeof cyc_cart);
    cyc_cart.prg = prg;
    cyc_cart.chr = chr;
    for (int i = 0; i < 8; ++i)
        cyc_cart_set_prg_page(i, cyc_cart.prg_off[i]);
}
