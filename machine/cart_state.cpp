// The cartridge's text dump, its state hash and its "CART" save-state section.
#include <cinttypes>
#include <cstring>
#include <initializer_list>

#include "machine/cart.h"
#include "machine/cart_internal.h"
#include "machine/core.h"

namespace {

// Prints the cartridge's registers as text, folds them into a hash, and moves the whole record to
// and from a save-state payload. The dump and the hash choose extra fields by mapper, while the
// save copies the complete record. Loading takes two calls: cyc_cart_state_valid judges a local
// copy without touching the live cartridge, and cyc_cart_state_apply then overwrites it with no
// checks of its own. The PRG and CHR pointers belong to the running process, so saving zeroes them
// and applying keeps the live ones.
struct Fold {
    uint64_t w = 0;
    // Multiplying the earlier sum makes order count: adding 1 then 2 gives 133, but 2 then 1 gives
    // 263. Moving an add, or inserting one, therefore changes the hash. Overflow simply wraps at
    // 64 bits.
    void add(uint64_t v) { w = w * 131 + v; }
    void bytes(const uint8_t* p, size_t n)
    {
        for (size_t i = 0; i < n; ++i)
            add(p[i]);
    }
};

// The four Taito mappers count only when asked for: the hash includes their fields, while the dump
// leaves them out.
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
    // The offsets printed here run from 506 to the 32-bit value at 556, the same 54 bytes that
    // cyc_cart_hash_state folds for mapper 69. A change to that layout must be made in both
    // places.
    const unsigned base = 506;
    std::fprintf(f, "cart.fme7.command %X\n", cyc_cart_block8(base));
    // Register n sits at base + 1 + n, so these are registers 8 to 11; the CHR registers 0 to 7
    // are printed further down.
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
    // Each channel has three register bytes from 412 on, so channel 2 uses 418 to 420. Its step
    // byte is at 424 and its 16-bit timer at 430.
    for (unsigned ch = 0; ch < 3; ++ch)
        std::fprintf(f, "cart.vrc6.ch%u %02X %02X %02X timer=%u step=%u\n", ch, cyc_cart_block8(412 + ch * 3),
                     cyc_cart_block8(413 + ch * 3), cyc_cart_block8(414 + ch * 3), cyc_cart_block16(426 + ch * 2),
                     cyc_cart_block8(422 + ch));
}

void fold_vrc6(Fold& w)
{
    // Covers the nine channel registers, the control byte, the three steps and the accumulator in
    // one run. The timers follow separately because they are folded as 16-bit values.
    for (unsigned i = 412; i <= 425; ++i)
        w.add(cyc_cart_block8(i));
    for (unsigned ch = 0; ch < 3; ++ch)
        w.add(cyc_cart_block16(426 + ch * 2));
}


// Saved flags must be exactly 0 or 1; another nonzero byte is refused even though it would test as
// true.
bool flag(uint8_t v) { return v <= 1; }

// An EEPROM record whose protocol state could have come from the chip.
bool eeprom_valid(const CycEeprom& e)
{
    // Without a chip the remaining fields are not examined, and the address test below could never
    // pass with size 0.
    if (e.size == 0)
        return true;
    if (!flag(e.scl) || !flag(e.sda) || !flag(e.sda_low) || e.state > 6 || e.bit_count > 8 || e.ack_phase > 2)
        return false;
    if (e.next_state != 0 && e.next_state != 2 && e.next_state != 3 && e.next_state != 5)
        return false;
    // Pending bytes belong to a four-byte page, one mask bit for each, so the page address must be
    // a multiple of 4. In a 128-byte chip page 124 passes, while 126 and 128 do not.
    if (e.address >= e.size || e.pending_mask > 15 || (e.pending_page & 3) || e.pending_page >= e.size)
        return false;
    return e.commit_cycle == 0 || e.pending_mask != 0;  // a busy chip has bytes to store
}

// The limit is inclusive: a max of 0x3F accepts any six-bit value.
bool all_at_most(const uint8_t* p, size_t n, unsigned max)
{
    for (size_t i = 0; i < n; ++i)
        if (p[i] > max)
            return false;
    return true;
}

// Board registers and counters the boards use as indices, modes or counts:
// each must hold a value the board itself can produce.
bool board_state_valid(const CycCartState& s)
{
    const CycCartBoardBlock& b = s.board;
    if (!flag(b.irq_reload) || !flag(b.irq_enable) || !flag(b.irq_out) || !flag(b.a12) || !flag(b.pattern_pending))
        return false;
    if (!flag(s.wram_readable) || !flag(s.wram_writable) || !flag(s.prg_ram_present) ||
        !all_at_most(s.chr_writable, 8, 1))
        return false;
    if (!eeprom_valid(s.eeprom[0]) || !eeprom_valid(s.eeprom[1]))
        return false;
    // Set by the cases whose boards use the VRC interrupt counter, so that its prescaler and mode
    // are tested once, after the switch.
    bool vrc = false;
    switch (s.mapper) {
    // The first six registers may hold six-bit values, the last two only four-bit ones.
    case 206: case 88: case 95: case 154:
        if (b.bank_select > 7 || !all_at_most(b.reg, 6, 0x3F) || !all_at_most(b.reg + 6, 2, 0x0F))
            return false;
        break;
    case 76:
        if (b.bank_select > 7 || !all_at_most(b.reg, 8, 0x3F))
            return false;
        break;
    case 64: case 158: {
        // The board record keeps this chip's registers as raw bytes, so they are viewed through
        // the chip's own struct to test single fields. The other chips with a block of their own
        // are handled the same way.
        const CycRamboBlock& r = *reinterpret_cast<const CycRamboBlock*>(b.rambo);
        if (!flag(r.cpu_mode) || r.prescaler > 3 || r.irq_delay > 2 || !all_at_most(r.nt_page, 8, 1))
            return false;
        break;
    }
    case 9: case 10:
        if (!flag(b.chr0) || !flag(b.chr1) || !all_at_most(b.reg, 4, 0x1F) || b.prg > 15)
            return false;
        break;
    case 48:
        if (b.latch > 22)
            return false;
        break;
    case 21: case 22: case 23: case 25:
        vrc = true;
        if (!all_at_most(b.reg, 2, 0x1F) || b.ctrl > 3 || !flag(b.latch))
            return false;
        // CHR bank numbers here are nine bits wide, which is why they have their own 16-bit array
        // instead of using reg.
        for (uint16_t v : b.vrc_chr)
            if (v > 0x1FF)
                return false;
        break;
    case 24: case 26:
        vrc = true;
        if (b.prg > 15 || b.chr0 > 0x1F)
            return false;
        break;
    case 85:
        vrc = true;
        if (!all_at_most(b.reg, 3, 0x3F))
            return false;
        break;
    case 75:
        if (b.chr0 > 15 || b.chr1 > 15)
            return false;
        break;
    case 73:
        if (b.prg > 7 || b.irq_mode > 7)
            return false;
        break;
    case 18: {
        const CycJalecoBlock& j = *reinterpret_cast<const CycJalecoBlock*>(b.jaleco);
        if (j.ss_ram_ctrl > 15 || !all_at_most(j.ss_reload, 4, 15) || j.ss_irq_ctrl > 15 || j.ss_mirror > 3)
            return false;
        break;
    }
    case 40:
        // The counter may equal 4096, so the limit is one above the largest 12-bit value.
        if (b.prg > 7 || b.irq_counter16 > 4096)
            return false;
        break;
    case 19: case 210: {
        const CycNamcoBlock& n = *reinterpret_cast<const CycNamcoBlock*>(b.namco);
        // The sound address must stay within the chip's 128 bytes of internal RAM, and the channel
        // within its eight.
        if (n.sound_addr > 127 || !flag(n.sound_autoinc) || n.sound_cycle > 14 || n.sound_channel > 7)
            return false;
        break;
    }
    case 67:
        if (!flag(b.irq_mode))
            return false;
        break;
    case 69: {
        const CycFme7Block& f = *reinterpret_cast<const CycFme7Block*>(b.fme7);
        // Register 12 is the mirroring choice, which has four settings, so only two bits are
        // accepted.
        if (f.command > 15 || f.reg[12] > 3)
            return false;
        break;
    }
    case 16: case 159: case 157: case 153:
        if (b.bank_select > 3)
            return false;
        break;
    case 5: {
        const CycMmc5Block& m = *reinterpret_cast<const CycMmc5Block*>(b.mmc5);
        // The limit of 3 fits the two-bit fields, and split_nt must stay below 1024, the size of
        // one nametable.
        if (m.prg_mode > 3 || m.chr_mode > 3 || m.exram_mode > 3 || m.fill_attr > 3 || m.chr_upper > 3 ||
            m.ram_protect1 > 3 || m.ram_protect2 > 3 || m.nt_repeats > 3 || m.idle_cycles > 3 ||
            m.split_nt > 1023 || m.frame_divider > 7456 || m.sound_enable > 3)
            return false;
        for (uint8_t v : {m.last_chr_set, m.in_split, m.line_irq_enable, m.irq_pending, m.in_frame, m.fetch_seen,
                          m.bg_fetch, m.timer_running, m.timer_irq, m.pcm_irq})
            if (!flag(v))
                return false;
        // MMC5 CHR bank numbers are ten bits wide.
        for (uint16_t v : m.chr_bank)
            if (v > 0x3FF)
                return false;
        for (const CycMmc5Pulse& p : m.pulse)
            if (p.duty_step > 7 || p.period_hi > 7 || p.env_volume > 15 || p.env_divider > 15 || !flag(p.env_start))
                return false;
        break;
    }
    // A mapper without a case has passed on the common flag and EEPROM tests alone.
    default:
        break;
    }
    // The VRC prescaler steps down from 341 and never leaves 1..341.
    if (vrc && (b.irq_prescaler < 0 || b.irq_prescaler > 341 || b.irq_mode > 7))
        return false;
    return true;
}

}  // namespace

// Sections for particular chips come first and depend on the mapper; the mapping and the common
// registers follow for every cartridge. Boards share fields such as reg and latch, so a printed
// value has to be read with the mapper in mind.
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

// Folds the mapping and registers into a sum of its own, then combines that with the caller's h,
// so hashes of several units can be chained. PRG-RAM, expansion RAM and CHR contents are not part
// of it, so two states that differ only there hash alike.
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
    // Mapper 96 is folded here too, although the dump prints these two fields only for mappers 9
    // and 10.
    if (m == 9 || m == 10 || m == 96) {
        w.add(b.pattern_pending);
        w.add(b.pattern_addr);
    }
    if (has_vrc_fields(m, true)) {
        for (uint16_t v : b.vrc_chr)
            w.add(v);
        w.add(b.irq_latch16);
        w.add(b.irq_counter16);
        // Widening through int64_t first extends the sign, so a negative prescaler turns into one
        // fixed 64-bit pattern.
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
        // The sound core continues the running sum in place, so this call's position among the
        // adds matters as well.
        cyc_vrc7_fold_core(&w.w);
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

// The caller must supply room for sizeof cyc_cart bytes. CHR data lives behind a pointer, so
// CHR-RAM contents are not in this payload.
void cyc_cart_state_save(uint8_t* out)
{
    std::memcpy(out, &cyc_cart, sizeof cyc_cart);
    CycCartState* copy = reinterpret_cast<CycCartState*>(out);
    // Zeroing the pointers in the copy makes equal states give equal bytes, wherever the buffers
    // were allocated.
    std::memset(&copy->prg, 0, sizeof copy->prg);
    std::memset(&copy->chr, 0, sizeof copy->chr);
}

bool cyc_cart_state_valid(const uint8_t* payload, size_t length)
{
    if (!payload || length != sizeof(CycCartState))
        return false;
    // A local copy gives the fields proper alignment, whatever the alignment of the payload.
    CycCartState s;
    std::memcpy(&s, payload, sizeof s);
    const CycCartState& c = cyc_cart;
    // A state of this cartridge describes the same image and buffers.
    if (std::memcmp(&s.header, &c.header, sizeof s.header) != 0 || s.mapper != c.mapper ||
        s.prg_rom_size != c.prg_rom_size || s.prg_pages != c.prg_pages || s.chr_data_size != c.chr_data_size ||
        s.chr_pages != c.chr_pages || s.chr_is_ram != c.chr_is_ram || s.chr_ram_offset != c.chr_ram_offset ||
        s.chr_ram_length != c.chr_ram_length || s.prg_ram_total != c.prg_ram_total)
        return false;
    // prg_ram_total is the divisor that keeps window accesses in range, so it must not exceed the
    // array itself.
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
    // CHR-RAM beside CHR-ROM starts right after the ROM part, so it extends the range: 32 KB of
    // ROM and 8 KB of RAM allow offsets below 40960.
    uint64_t chr_bytes = uint64_t(c.chr_pages) * 1024 + (c.chr_ram_offset ? c.chr_ram_length : 0);
    uint32_t ciram_bytes = c.header.four_screen ? 4096 : 2048;
    for (int i = 0; i < 8; ++i) {
        // Setting the low ten bits gives the last byte a 1 KB page can reach. With 32 KB of CHR,
        // 0x7C00 ends at 0x7FFF and passes, while 0x8000 ends at 0x83FF and fails.
        uint64_t end = uint64_t(s.chr_off[i]) | 0x3FF;
        // A set bit means this window shows nametable RAM instead of CHR, so the smaller limit
        // applies: with 2048 bytes, offset 0x400 is the last page allowed.
        if (s.ciram_chr_mask & (1u << i)) {
            if (end >= ciram_bytes)
                return false;
        } else if (end >= chr_bytes) {
            return false;
        }
    }
    // The chip sizes were fixed from the header at load, so a state with other sizes belongs to a
    // different setup.
    for (int i = 0; i < 2; ++i)
        if (s.eeprom[i].size != c.eeprom[i].size)
            return false;
    if (!board_state_valid(s))
        return false;
    // The count may equal the array size, meaning that the array is full.
    return s.datach.count <= sizeof s.datach.bits;
}

// The payload must already have passed cyc_cart_state_valid, because its offsets and indexes are
// used from here on without another test.
void cyc_cart_state_apply(const uint8_t* payload)
{
    // Kept aside because the copy below replaces both pointers with the payload's zeros, which
    // would lose the buffers.
    uint8_t* prg = cyc_cart.prg;
    uint8_t* chr = cyc_cart.chr;
    std::memcpy(&cyc_cart, payload, sizeof cyc_cart);
    cyc_cart.prg = prg;
    cyc_cart.chr = chr;
    // The live page pointers belong to the span record, not to the payload, so they are rebuilt
    // from the restored words. This has to follow the restoring of prg, which the setter adds to
    // each ROM offset.
    for (int i = 0; i < 8; ++i)
        cyc_cart_set_prg_page(i, cyc_cart.prg_off[i]);
}
