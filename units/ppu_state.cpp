// The PPU's text dump and hash, and its save-state sections: "PPU " (the
// register block) and "PICR" (the native scratch). Both come from outside, so
// every value that selects a table entry or a frame position is checked before
// anything is copied.
#include <cinttypes>
#include <cstdarg>
#include <cstring>

#include "units/ppu_internal.h"

namespace {

// Shifter rows: the dump shows the two planes of a shifter word apart.
enum { PLAIN = 0, BG_LO, BG_HI, ATTR_LO, ATTR_HI };

// One output row. Plain rows are found by offset and size within the register block; for shifter
// planes the offset is unused, and the size of 2 covers the 16 gathered bits.
struct DumpRow {
    const char* name;
    uint16_t offset;
    uint16_t size;
    uint8_t plane;
};

// The field name is used both as the printed label and for offset and size, so renaming a register
// also renames its line in the dump.
#define ROW(f) {#f, (uint16_t)offsetof(CycPpuRegisters, f), (uint16_t)sizeof(CycPpuRegisters::f), PLAIN}

// The order is part of the result: the dump prints rows in this sequence and the hash depends on
// it, so moving a row changes the hash of an unchanged state. The contents of oam and palette_ram
// have no row here.
const DumpRow k_rows[] = {
    ROW(scanline), ROW(dot), ROW(odd_frame), ROW(skipped_dot), ROW(nmi_enable), ROW(inc32), ROW(sprite16),
    ROW(sprite_table), ROW(bg_table), ROW(greyscale), ROW(emphasis), ROW(show_bg8), ROW(show_spr8), ROW(show_bg),
    ROW(show_spr), ROW(eval_bg), ROW(eval_spr), ROW(instant_bg), ROW(instant_spr), ROW(render_count),
    ROW(w2001_value), ROW(w2001_delay), ROW(w2001_emph_delay), ROW(w2001_oam_delay), ROW(w2001_was_rendering),
    ROW(w2005_value), ROW(w2005_delay), ROW(w2006_delay), ROW(copy_v), ROW(w2006_value), ROW(w2006_old_v), ROW(v),
    ROW(t), ROW(fine_x), ROW(addr_latch), ROW(vblank), ROW(s0hit), ROW(s0hit_late), ROW(s0hit_pending1),
    ROW(s0hit_pending2), ROW(can_s0hit), ROW(overflow), ROW(overflow_late), ROW(vset), ROW(vset_latch1),
    ROW(vset_latch2), ROW(vblank_pending), ROW(read2002), ROW(io_bus), ROW(io_decay_clock), ROW(io_decay_deadline),
    ROW(read_buffer), ROW(oam_addr), ROW(vbus), ROW(octal_latch), ROW(ale), ROW(rd), ROW(wr), ROW(rd_sr), ROW(wr_sr),
    ROW(rl), ROW(wl), ROW(pd_rb), ROW(rd_ale), ROW(wr_ale), ROW(db_par), ROW(tstep_latch), ROW(blnk_latch),
    ROW(pal_enable), ROW(write_data), ROW(par_chr), ROW(fetch_data), ROW(commit), ROW(lo_plane), ROW(hi_plane),
    ROW(attribute), ROW(attr_latch),
    {"bg_lo", 0, 2, BG_LO}, {"bg_hi", 0, 2, BG_HI}, {"attr_lo", 0, 2, ATTR_LO}, {"attr_hi", 0, 2, ATTR_HI},
    ROW(oam2), ROW(oam2_addr), ROW(oam2_full), ROW(oam2_reset), ROW(eval_tick), ROW(eval_wrapped), ROW(eval_nine),
    ROW(eval_odd_corrupt), ROW(sprite_row), ROW(oam_buffer_in), ROW(oam_buffer), ROW(oam_latch), ROW(spr_lo),
    ROW(spr_hi), ROW(spr_attr), ROW(spr_x), ROW(load_tile), ROW(load_attr), ROW(next_has_s0), ROW(cur_has_s0),
    ROW(oamc_disabled), ROW(oamc_disabled_now), ROW(oamc_pending), ROW(oamc_index), ROW(oamc_reenabled),
    ROW(palc_disabled), ROW(palc_v_left), ROW(color), ROW(nat),
};
// Catches a row added or dropped by accident; it does not notice two rows trading places.
static_assert(sizeof k_rows / sizeof k_rows[0] == 110, "the PPU dump has 110 rows");

#undef ROW

// Gathers every other bit of a shifter word, starting at bit `first`.
uint16_t gather_plane(uint32_t word, unsigned first)
{
    // Bit 2k + first of the word becomes bit k of the result. For the word 0xD (binary 1101),
    // first = 0 picks bits 0 and 2 and gives 3, while first = 1 picks bits 1 and 3 and gives 2.
    uint16_t out = 0;
    for (unsigned k = 0; k < 16; k++)
        out |= (uint16_t)(((word >> (2 * k + first)) & 1) << k);
    return out;
}

// The bytes of one row in memory order, with shifter words split into planes.
const uint8_t* row_bytes(const CycPpuRegisters& r, const DumpRow& row, uint8_t plane_bytes[2])
{
    // A plain row returns a pointer into r itself, with no copy, so it is good only while r lives
    // and shows multi-byte fields in the host's byte order.
    if (row.plane == PLAIN)
        return reinterpret_cast<const uint8_t*>(&r) + row.offset;
    uint32_t word = (row.plane == BG_LO || row.plane == BG_HI) ? r.bg_shift : r.attr_shift;
    uint16_t plane = gather_plane(word, (row.plane == BG_HI || row.plane == ATTR_HI) ? 1 : 0);
    // Low byte first, the order a little-endian host gives the plain 16-bit rows. The result lives
    // in the caller's buffer, which must outlast its use.
    plane_bytes[0] = (uint8_t)plane;
    plane_bytes[1] = (uint8_t)(plane >> 8);
    return plane_bytes;
}

// Returning false in every case lets a check report and leave in one statement. A null or
// zero-sized buffer drops the text but not the failure, and vsnprintf cuts a long message to fit
// and still terminates it.
bool fail(char* err, size_t err_size, const char* format, ...)
{
    if (err && err_size) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(err, err_size, format, args);
        va_end(args);
    }
    return false;
}

// Values are widened to 64 bits so that fields of different widths fit one table. They are
// unsigned, so a maximum is enough and no lower bound is needed.
struct Limit {
    const char* name;
    uint64_t value;
    uint64_t max;
};

bool check_limits(const Limit* limits, size_t count, const char* section, char* err, size_t err_size)
{
    // Stops at the first value above its maximum, so the message names one field even if several
    // are bad. The maximum itself passes.
    for (size_t i = 0; i < count; i++)
        if (limits[i].value > limits[i].max)
            return fail(err, err_size, "%s state: %s %" PRIu64 " out of range (at most %" PRIu64 ")", section,
                        limits[i].name, limits[i].value, limits[i].max);
    return true;
}

}  // namespace

void cyc_ppu_dump_state(FILE* out)
{
    // The sync comes first because the rows below are read straight from the live registers.
    cyc_ppu_sync_now();
    const CycPpuRegisters& r = cyc_ppu.regs;
    for (const DumpRow& row : k_rows) {
        uint8_t plane[2];
        const uint8_t* bytes = row_bytes(r, row, plane);
        std::fprintf(out, "ppu.%s", row.name);
        // A space goes before every 32nd byte, starting with the first: a 40-byte row prints as a
        // group of 32 bytes and a group of 8.
        for (unsigned i = 0; i < row.size; i++)
            std::fprintf(out, "%s%02X", i % 32 == 0 ? " " : "", bytes[i]);
        std::fputc('\n', out);
    }
}

uint64_t cyc_ppu_hash_state(uint64_t seed)
{
    cyc_ppu_sync_now();
    const CycPpuRegisters& r = cyc_ppu.regs;
    uint64_t h = 0;
    for (const DumpRow& row : k_rows) {
        uint8_t plane[2];
        const uint8_t* bytes = row_bytes(r, row, plane);
        // A polynomial hash modulo 2^64, so position counts as well as value: bytes 1, 2 give 1 *
        // 131 + 2 = 133, and bytes 2, 1 give 263.
        for (unsigned i = 0; i < row.size; i++)
            h = h * 131 + bytes[i];
    }
    // Mixing the row hash into the seed lets a caller chain several parts by passing each result
    // on as the next seed.
    return seed ^ ((seed >> 2) + h + (seed << 6) + 0x9E3779B97F4A7C15ull);
}

// Judges a candidate register block without touching the live one, so a refused state leaves the
// running PPU as it was. The tests run from size to single fields to the frame position, and each
// later one relies on the earlier ones having passed.
bool cyc_ppu_check_registers(const void* data, size_t length, char* err, size_t err_size)
{
    // A null pointer is reported as 0 bytes, whatever length was passed with it.
    if (!data || length != sizeof(CycPpuRegisters))
        return fail(err, err_size, "PPU state has %zu bytes, expected %zu", data ? length : (size_t)0,
                    sizeof(CycPpuRegisters));
    // Works on a local copy because data may have any alignment, and reading fields through a cast
    // pointer would require the right one.
    CycPpuRegisters r;
    std::memcpy(&r, data, sizeof r);
    const CycPpuNative& n = r.nat;

    // Maxima are inclusive and follow how a field is used: oam2_addr stops at 31 because secondary
    // OAM has 32 bytes, while oamc_index may be 32 because the evaluation code folds that to 0.
    // The limits for scanline and nat.pal_phase come from ppu_prerender_line() and ppu_pal(), so
    // the machine's region has to be settled before this check runs.
    const Limit limits[] = {
        {"scanline", r.scanline, ppu_prerender_line()},
        {"dot", r.dot, 340},
        {"emphasis", r.emphasis, 7},
        {"render_count", r.render_count, 5},
        {"w2001_delay", r.w2001_delay, 3},
        {"w2001_emph_delay", r.w2001_emph_delay, 2},
        {"w2001_oam_delay", r.w2001_oam_delay, 3},
        {"w2005_delay", r.w2005_delay, 2},
        {"w2006_delay", r.w2006_delay, 5},
        {"w2006_value", r.w2006_value, 0x7FFF},
        {"w2006_old_v", r.w2006_old_v, 0x7FFF},
        {"v", r.v, 0x7FFF},
        {"t", r.t, 0x7FFF},
        {"vbus", r.vbus, 0x7FFF},
        {"fine_x", r.fine_x, 7},
        {"par_chr", r.par_chr, 0x1FFF},
        {"commit", r.commit, 15},
        {"attribute", r.attribute, 3},
        {"attr_latch", r.attr_latch, 3},
        {"oam2_addr", r.oam2_addr, 31},
        {"oam2_reset", r.oam2_reset, 3},
        {"eval_tick", r.eval_tick, 3},
        {"oamc_index", r.oamc_index, 32},
        {"nat.frame_extra_lines", n.frame_extra_lines, 262},
        {"nat.cur_sprite_count", n.cur_sprite_count, 8},
        {"nat.next_sprite_count", n.next_sprite_count, 8},
        {"nat.cur_s0_column", n.cur_s0_column, 31},
        {"nat.next_s0_column", n.next_s0_column, 31},
        {"nat.v_before_load", n.v_before_load, 0x7FFF},
        {"nat.event_value[3]", n.event_value[3], 0x7FFF},
        {"nat.event_value[0]", n.event_value[0], 0xFF},
        {"nat.event_value[1]", n.event_value[1], 0xFF},
        {"nat.event_value[2]", n.event_value[2], 0xFF},
        {"nat.event_value[4]", n.event_value[4], 0xFF},
        {"nat.pal_phase", n.pal_phase, ppu_pal() ? 4u : 0u},
    };
    if (!check_limits(limits, sizeof limits / sizeof limits[0], "PPU", err, err_size))
        return false;

    // Flags are 0 or 1.
    const Limit flags[] = {
        {"odd_frame", r.odd_frame, 1}, {"skipped_dot", r.skipped_dot, 1}, {"nmi_enable", r.nmi_enable, 1},
        {"inc32", r.inc32, 1}, {"sprite16", r.sprite16, 1}, {"sprite_table", r.sprite_table, 1},
        {"bg_table", r.bg_table, 1}, {"greyscale", r.greyscale, 1}, {"show_bg8", r.show_bg8, 1},
        {"show_spr8", r.show_spr8, 1}, {"show_bg", r.show_bg, 1}, {"show_spr", r.show_spr, 1},
        {"eval_bg", r.eval_bg, 1}, {"eval_spr", r.eval_spr, 1}, {"instant_bg", r.instant_bg, 1},
        {"instant_spr", r.instant_spr, 1}, {"w2001_was_rendering", r.w2001_was_rendering, 1},
        {"copy_v", r.copy_v, 1}, {"addr_latch", r.addr_latch, 1}, {"vblank", r.vblank, 1}, {"s0hit", r.s0hit, 1},
        {"s0hit_late", r.s0hit_late, 1}, {"s0hit_pending1", r.s0hit_pending1, 1},
        {"s0hit_pending2", r.s0hit_pending2, 1}, {"can_s0hit", r.can_s0hit, 1}, {"overflow", r.overflow, 1},
        {"overflow_late", r.overflow_late, 1}, {"vset", r.vset, 1}, {"vset_latch1", r.vset_latch1, 1},
        {"vset_latch2", r.vset_latch2, 1}, {"vblank_pending", r.vblank_pending, 1}, {"read2002", r.read2002, 1},
        {"ale", r.ale, 1}, {"rd", r.rd, 1}, {"wr", r.wr, 1}, {"rd_sr", r.rd_sr, 1}, {"wr_sr", r.wr_sr, 1},
        {"pd_rb", r.pd_rb, 1}, {"rd_ale", r.rd_ale, 1}, {"wr_ale", r.wr_ale, 1}, {"db_par", r.db_par, 1},
        {"tstep_latch", r.tstep_latch, 1}, {"blnk_latch", r.blnk_latch, 1}, {"pal_enable", r.pal_enable, 1},
        {"oam2_full", r.oam2_full, 1}, {"eval_wrapped", r.eval_wrapped, 1}, {"eval_nine", r.eval_nine, 1},
        {"eval_odd_corrupt", r.eval_odd_corrupt, 1}, {"next_has_s0", r.next_has_s0, 1},
        {"cur_has_s0", r.cur_has_s0, 1}, {"oamc_disabled", r.oamc_disabled, 1},
        {"oamc_disabled_now", r.oamc_disabled_now, 1}, {"oamc_pending", r.oamc_pending, 1},
        {"oamc_reenabled", r.oamc_reenabled, 1}, {"palc_disabled", r.palc_disabled, 1},
        {"palc_v_left", r.palc_v_left, 1}, {"nat.event_w_latch", n.event_w_latch, 1},
        {"nat.vblank_started", n.vblank_started, 1}, {"nat.vblank_suppressed", n.vblank_suppressed, 1},
        {"nat.a12_level", n.a12_level, 1}, {"nat.bg_table_before", n.bg_table_before, 1},
        {"nat.cur_line_s0", n.cur_line_s0, 1}, {"nat.next_line_s0", n.next_line_s0, 1},
    };
    // Flags need the exact range because a stray 2 would count as true in a test yet go wrong
    // wherever the value is used as a number or compared with 1.
    if (!check_limits(flags, sizeof flags / sizeof flags[0], "PPU", err, err_size))
        return false;
    for (int i = 0; i < 5; i++)
        if (r.rl[i] > 1 || r.wl[i] > 1)
            return fail(err, err_size, "PPU state: data port stage %d out of range", i);
    // Palette entries are six bits wide, so 0x3F passes and 0x40 is refused.
    for (int i = 0; i < 32; i++)
        if (r.palette_ram[i] > 0x3F)
            return fail(err, err_size, "PPU state: palette entry %d = $%02X out of range", i, r.palette_ram[i]);
    for (int i = 0; i < 4; i++)
        if (r.color[i] > 0x3F)
            return fail(err, err_size, "PPU state: pixel delay entry %d = $%02X out of range", i, r.color[i]);

    const Limit engines[] = {
        {"nat.native_allowed", n.native_allowed, 1},
        {"nat.native_active", n.native_active, 1},
    };
    if (!check_limits(engines, 2, "PPU", err, err_size))
        return false;
    // This holds for both engines, so it stands before the early return for the reference engine.
    if (n.dot_clock == 0)
        return fail(err, err_size, "PPU state: dot clock 0 out of range (it starts at 1)");
    // The reference engine runs from scanline and dot alone, and places a
    // hand-over to the native engine in a frame of its own.
    if (!n.native_active)
        return true;
    // The frame position: the dot must lie inside the current frame, or the
    // catch-up would walk through countless empty frames.
    uint64_t frame_dots = ppu_frame_dots(n.frame_extra_lines);
    // The first comparison guards the subtraction: with a start of 1000 and a clock of 900 the
    // unsigned difference would wrap to a huge number. A distance of exactly frame_dots is still
    // accepted.
    if (n.frame_start > n.dot_clock || n.dot_clock - n.frame_start > frame_dots)
        return fail(err, err_size, "PPU state: dot %" PRIu64 " lies outside its frame (start %" PRIu64 ")",
                    n.dot_clock, n.frame_start);
    return true;
}

// The scratch counterpart of the register check, with the same order: size first, then a local
// copy, then the fields. Live scratch is not written.
bool cyc_ppu_check_scratch(const void* data, size_t length, char* err, size_t err_size)
{
    if (!data || length != sizeof(CycPpuNativeScratch))
        return fail(err, err_size, "PPU scratch has %zu bytes, expected %zu", data ? length : (size_t)0,
                    sizeof(CycPpuNativeScratch));
    CycPpuNativeScratch s;
    std::memcpy(&s, data, sizeof s);
    // Each buffer holds 34 tiles and tile_valid has one bit for each, so (1 << 34) - 1 is the
    // largest mask with no bit beyond the last tile.
    const Limit limits[] = {
        {"frame_drawn", s.frame_drawn, 1},       {"fetch_buf", s.fetch_buf, 1},
        {"at_latch", s.at_latch, 3},             {"last_line_attr", s.last_line_attr, 3},
        {"prefill_count", s.prefill_count, 16},  {"prefill_pending", s.prefill_pending, 1},
        {"prefill_active", s.prefill_active, 1}, {"tile_valid[0]", s.tile_valid[0], (1ull << 34) - 1},
        {"tile_valid[1]", s.tile_valid[1], (1ull << 34) - 1},
    };
    if (!check_limits(limits, sizeof limits / sizeof limits[0], "PPU scratch", err, err_size))
        return false;
    // Both buffers are checked in full, including tiles whose valid bit is clear.
    for (int b = 0; b < 2; b++)
        for (int i = 0; i < 34; i++)
            if (s.tile_buf[b][i].palette > 3)
                return fail(err, err_size, "PPU scratch: tile %d of buffer %d has palette %u", i, b,
                            s.tile_buf[b][i].palette);
    // Pipeline pixels are four-bit values; 15 is the highest accepted.
    for (int i = 0; i < 16; i++)
        if (s.pipe_pixels[i] > 15 || s.line_start_pixels[i] > 15)
            return fail(err, err_size, "PPU scratch: pipeline pixel %d out of range", i);
    return true;
}

bool cyc_ppu_check_pictures(const void* frame, size_t frame_length, const void* lines, size_t lines_length,
                            const void* mask, size_t mask_length, char* err, size_t err_size)
{
    // The three blocks are judged together, and one missing or mis-sized block refuses them all
    // before any byte is read.
    if (!frame || frame_length != sizeof cyc_ppu.frame || !lines || lines_length != sizeof cyc_ppu.line_snapshot ||
        !mask || mask_length != sizeof cyc_ppu.background_mask)
        return fail(err, err_size, "PPU pictures have the wrong size");
    const uint8_t* f = static_cast<const uint8_t*>(frame);
    for (size_t i = 0; i < CYC_PPU_PIXELS; i++) {
        // Pixels are assembled low byte first: the bytes 0x34, 0x01 make 0x134 and pass, while
        // 0x00, 0x02 make 0x200 and are refused as more than nine bits.
        unsigned value = f[2 * i] | f[2 * i + 1] << 8;
        if (value > 0x1FF)
            return fail(err, err_size, "PPU picture: pixel %zu = $%03X out of range", i, value);
    }
    const uint8_t* m = static_cast<const uint8_t*>(mask);
    for (size_t i = 0; i < CYC_PPU_PIXELS; i++)
        if (m[i] > 1)
            return fail(err, err_size, "PPU picture: background flag %zu out of range", i);
    for (size_t line = 0; line < CYC_PPU_HEIGHT; line++) {
        CycPpuLineSnapshot s;
        std::memcpy(&s, static_cast<const uint8_t*>(lines) + line * sizeof s, sizeof s);
        // v is limited to 15 bits and fine_x to three. Only bits 3-5 may be set in control, so
        // 0x38 passes and 0x40 does not, and the field named zero has to be 0.
        if (s.v > 0x7FFF || s.fine_x > 7 || (s.control & ~0x38u) || s.zero)
            return fail(err, err_size, "PPU picture: line snapshot %zu out of range", line);
    }
    return true;
}

// Copies without any test or failure result, so cyc_ppu_check_pictures must have accepted these
// same buffers first. Each one has to hold the full size of its destination.
void cyc_ppu_load_pictures(const void* frame, const void* lines, const void* mask)
{
    std::memcpy(cyc_ppu.frame, frame, sizeof cyc_ppu.frame);
    std::memcpy(cyc_ppu.line_snapshot, lines, sizeof cyc_ppu.line_snapshot);
    std::memcpy(cyc_ppu.background_mask, mask, sizeof cyc_ppu.background_mask);
}

// Replaces the whole register block, native part included. The caller checks the data with
// cyc_ppu_check_registers beforehand and runs cyc_ppu_after_state_load once everything is copied.
void cyc_ppu_load_registers(const void* data) { std::memcpy(&cyc_ppu.regs, data, sizeof cyc_ppu.regs); }

// Needs data that passed cyc_ppu_check_scratch, since nothing is verified here.
void cyc_ppu_load_scratch(const void* data)
{
    std::memcpy(&cyc_ppu.native_scratch, data, sizeof cyc_ppu.native_scratch);
}

// Brings everything outside the saved blocks into line with them. It reads both the registers and
// the scratch, so it must run after both are loaded; called earlier, it would take the engine
// choice and the drawn position from the old state.
void cyc_ppu_after_state_load()
{
    CycPpuNativeScratch& s = cyc_ppu.native_scratch;
    cyc_ppu_rt.port_idle = 0;
    cyc_ppu_rt.dot_state = 0;
    cyc_ppu_rt.answered_dot = 0;
    // The engine choice travels with the state: a state saved under one engine switches the
    // machine to that engine.
    cyc_ppu_native_mode = cyc_ppu.regs.nat.native_active;
    cyc_ppu_derive_board_flags();
    // Results cached from the old state no longer match the loaded one and would otherwise go on
    // being used.
    cyc_ppu_invalidate_caches();
    // A picture that was not drawn up to the saved dot cannot be continued.
    if (cyc_ppu.regs.nat.dot_clock != s.last_drawn_dot)
        s.frame_drawn = 0;
    // Reads the mode set from the loaded registers above, so that assignment has to come first.
    if (cyc_ppu_native_mode) {
        cyc_ppu_link_set_deadline(0);
    } else {
        // The nearest decay deadline is not part of the dump; a state from
        // outside gets it computed from the deadlines it carries.
        cyc_ppu_decay_refresh(0);
        cyc_ppu_link_set_deadline(CYC_PPU_NONE);
    }
}
