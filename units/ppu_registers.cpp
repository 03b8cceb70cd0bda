// The PPU's power-on, its CPU-visible registers with their delayed effects, the
// open-bus latch and its decay, and the small getters of the machine facade.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "units/ppu_internal.h"

// Carries CPU reads and writes of the eight PPU registers to one of two engines, picked at
// power-on and told apart by cyc_ppu_native_mode. Both engines work on this one state. The native
// engine lets drawing lag: an access first catches it up to its own master time, then changes
// registers at once or schedules an event that cyc_ppu_land_event applies at a later dot. The
// reference engine instead sets delay counters and pending flags. After native changes the
// deadline is zeroed or recomputed, so that the next service is never planned from old state.
CycPpuState cyc_ppu;
// Power-on resets only a few fields here, so the engine choice, the unobserved mask and most
// counters carry over from one power-on to the next.
CycPpuRuntime cyc_ppu_rt = {};
CycBackgroundLayer *cyc_background_sink = nullptr;
uint8_t cyc_ppu_native_mode = 1;

namespace {

// The palette RAM the console powers on with.
const uint8_t k_power_on_palette[32] = {
    0x00, 0x00, 0x28, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x01, 0x01, 0x20, 0x00, 0x08, 0x00, 0x02,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x21, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00,
};

// Master ticks per dot. All conversions between ticks and dots go through this and dot_phase().
uint64_t dot_ticks() { return ppu_pal() ? 5 : 4; }

// Master tick at which dot 1 begins.
uint64_t dot_phase()
{
    // The result lies in 1 to 5 on PAL and in 1 to 4 otherwise, never 0, so dot 1 always begins
    // after tick 0.
    if (ppu_pal())
        return 5 - cyc_ppu.regs.nat.pal_phase % 5;
    return 4 - (cyc_ppu_link_align() & 3);
}

// One set bit in the mask is enough to make the frame unobserved. An attached Zapper overrides
// that.
bool frame_observed() { return cyc_ppu_rt.unobserved_mask == 0 || cyc_ppu_link_zapper_attached(); }

// Every driven bit of the open bus starts its decay again at dot `now`.
void refresh_decay(uint8_t mask, uint64_t now)
{
    CycPpuRegisters& r = cyc_ppu.regs;
    for (int i = 0; i < 8; i++)
        if (mask & (1u << i))
            r.io_decay_deadline[i] = now + CYC_PPU_DECAY_DOTS;
}

// The dot the engine stands at for everyone but the drawing.
uint64_t engine_dot() { return std::max(cyc_ppu.regs.nat.dot_clock, cyc_ppu_rt.answered_dot); }

// Uses the further of the drawn and the answered dot, so a status read answered ahead of the
// drawing does not start the decay too early.
void refresh_decay(uint8_t mask) { refresh_decay(mask, engine_dot()); }

// Native decay is lazy: bits fall only when a read asks, by comparing each deadline with `now`. It
// therefore has to run before a read uses io_bus.
void clear_decayed_bits(uint64_t now)
{
    CycPpuRegisters& r = cyc_ppu.regs;
    for (int i = 0; i < 8; i++)
        if ((r.io_bus & (1u << i)) && r.io_decay_deadline[i] <= now)
            r.io_bus &= (uint8_t)~(1u << i);
}

// Each kind of event has one slot, so a second write of the same kind before the first has landed
// replaces it.
void schedule(int index, uint64_t dot, uint16_t value)
{
    cyc_ppu.regs.nat.event_at[index] = dot;
    cyc_ppu.regs.nat.event_value[index] = value;
}

// Tests the eval flags, not the show flags. After a mask write these change one dot later than
// show_bg and show_spr.
bool rendering_now()
{
    const CycPpuRegisters& r = cyc_ppu.regs;
    return (r.eval_bg || r.eval_spr) && ppu_rendering_line(r.scanline);
}

// On these PAL lines OAM is busy whether or not rendering is enabled, so callers test this beside
// their rendering check.
bool pal_refresh_line()
{
    unsigned line = cyc_ppu.regs.scanline;
    return ppu_pal() && line >= 265 && line <= 310;
}

// The access time is read afresh here, so a call after cyc_clock_advance() brings the engine to
// the later moment.
void sync_to_access()
{
    cyc_ppu_native_sync(cyc_ppu_dot_at(ppu_access_time()));
}

// The clock moves two ticks before the control bits change, so dots up to there still run with the
// old ones. The dot of the write and the earlier background table are kept beside the new value.
void write_control(uint8_t value)
{
    CycPpuRegisters& r = cyc_ppu.regs;
    CycPpuNative& n = r.nat;
    cyc_clock_advance(2);
    sync_to_access();
    n.ctrl_written_at = n.dot_clock;
    n.bg_table_before = r.bg_table;
    uint8_t old16 = r.sprite16, old_spr = r.sprite_table, old_bg = r.bg_table;
    r.nmi_enable = (value >> 7) & 1;
    r.inc32 = (value >> 2) & 1;
    r.sprite16 = (value >> 5) & 1;
    r.sprite_table = (value >> 3) & 1;
    r.bg_table = (value >> 4) & 1;
    r.t = (uint16_t)((r.t & ~0x0C00) | ((value & 3) << 10));
    // Sprite size and pattern tables decide which pattern addresses are fetched, and so when A12
    // rises. A prediction made with the old choice no longer holds; NMI, increment and nametable
    // bits do not affect it.
    if (old16 != r.sprite16 || old_spr != r.sprite_table || old_bg != r.bg_table)
        cyc_ppu_drop_irq_prediction();
}

// Splits one write into three events. At alignment 0, g is 2: emphasis and the show bits land at
// now + 1, the eval bits at now + 2. At alignment 2, g is 3: emphasis still lands at now + 1, the
// show bits at now + 2 and the eval bits at now + 3.
void write_mask(uint8_t value)
{
    CycPpuRegisters& r = cyc_ppu.regs;
    uint64_t now = r.nat.dot_clock;
    r.w2001_value = value;
    // The enable bits land a dot later at CPU/PPU alignment 2.
    static const uint8_t k_enable_delay[4] = {2, 2, 3, 2};
    uint64_t g = ppu_pal() ? 2 : k_enable_delay[cyc_ppu_link_align() & 3];
    schedule(CYC_PPU_EVENT_EMPHASIS, now + 1, value);
    schedule(CYC_PPU_EVENT_MASK, now + g - 1, value);
    schedule(CYC_PPU_EVENT_EVAL, now + g, value);
}

// An OAM byte at OAMADDR, which moves on; byte 2 of a sprite has no bits 2-4.
inline void store_oam_byte(CycPpuRegisters& r, uint8_t value)
{
    // The mask 0xE3 clears bits 2 to 4, so writing 0xFF to an attribute byte stores 0xE3.
    r.oam[r.oam_addr] = (r.oam_addr & 3) == 2 ? (uint8_t)(value & 0xE3) : value;
    r.oam_addr++;
}

// A write that goes through makes the cached sprite lines stale, as they were built from the old
// OAM.
void write_oam_data(uint8_t value)
{
    CycPpuRegisters& r = cyc_ppu.regs;
    if (rendering_now() || pal_refresh_line()) {
        // During rendering the write is lost and only bumps the sprite index.
        r.oam_addr = (uint8_t)((r.oam_addr + 4) & 0xFC);
        // OAMADDR moves to the start of the next sprite: 0x06 becomes 0x08, and 0xFD wraps to
        // 0x00.
        return;
    }
    store_oam_byte(r, value);
    cyc_ppu_sprite_lines_stale();
    // With 8x16 sprites the tile number's lowest bit selects the pattern table, so OAM contents
    // can move the A12 edges. With 8x8 sprites the table comes from the control register alone.
    if (r.sprite16)
        cyc_ppu_drop_irq_prediction();
}

void write_scroll(uint8_t value)
{
    CycPpuRegisters& r = cyc_ppu.regs;
    bool late = !ppu_pal() && cyc_ppu_link_align() == 2;
    schedule(CYC_PPU_EVENT_SCROLL, r.nat.dot_clock + (late ? 1 : 0), value);
    // The event may land after the toggle below has flipped, so it carries the half this write
    // belongs to.
    r.nat.event_w_latch = r.addr_latch;
    r.addr_latch ^= 1;
}

// The first write changes only t. The second completes t and schedules its copy into v, so 0x21
// then 0x08 gives t = 0x2108 at once, while v takes it three dots later, or four at alignment 2
// outside PAL.
void write_address(uint8_t value)
{
    CycPpuRegisters& r = cyc_ppu.regs;
    if (!r.addr_latch) {
        // The first write also clears bit 14 of t.
        r.t = (uint16_t)(((value & 0x3F) << 8) | (r.t & 0xFF));
        r.addr_latch = 1;
        return;
    }
    r.t = (uint16_t)((r.t & 0x7F00) | value);
    bool late = !ppu_pal() && cyc_ppu_link_align() == 2;
    // The event takes a copy of t, so later changes to t before it lands do not alter the address
    // loaded.
    schedule(CYC_PPU_EVENT_ADDRESS, r.nat.dot_clock + (late ? 4 : 3), r.t);
    r.addr_latch = 0;
}

// The write happens 7 ticks after the access, at the v the engine holds by then. The address is
// kept before the port increment, because both the VRAM write and the A12 offer need the old one.
void write_data(uint8_t value)
{
    CycPpuRegisters& r = cyc_ppu.regs;
    r.write_data = value;
    cyc_clock_advance(7);
    sync_to_access();
    uint16_t addr = r.v & 0x3FFF;
    cyc_ppu_vram_write(addr, value);
    cyc_ppu_port_increment();
    cyc_ppu_port_a12_offers(addr);
}

// Every write, even to the read-only status register, drives all eight open-bus bits. The engine
// is synced first, so that dots before the access still see the old registers.
void native_write(unsigned reg, uint8_t value)
{
    CycPpuRegisters& r = cyc_ppu.regs;
    cyc_ppu_rt.count.writes++;
    // Control writes touch t in two steps ahead of the access. Outside PAL, for an access at tick
    // T, the nametable bits come from the data bus at T - 4 and from the written value at T - 2.
    // The sync before each step lets the dots in between use the right t.
    if (reg == 0) {
        // For a moment t takes the byte still on the CPU data bus.
        uint64_t t0 = ppu_access_time() - dot_ticks();
        cyc_ppu_native_sync(cyc_ppu_dot_at(t0));
        r.t = (uint16_t)((r.t & ~0x0C00) | ((cyc_ppu_link_data_bus() & 3) << 10));
        cyc_ppu_native_sync(cyc_ppu_dot_at(t0 + 2));
        r.t = (uint16_t)((r.t & ~0x0C00) | ((value & 3) << 10));
    }
    sync_to_access();
    r.io_bus = value;
    refresh_decay(0xFF);
    switch (reg) {
    case 0: write_control(value); break;
    case 1: write_mask(value); break;
    case 2: break;
    case 3: r.oam_addr = value; break;
    case 4: write_oam_data(value); break;
    case 5: write_scroll(value); break;
    case 6: write_address(value); break;
    case 7: write_data(value); break;
    }
    // A zero deadline is already past, so the engine is serviced at the next check and plans again
    // with the changed registers.
    cyc_ppu_link_set_deadline(0);
}

// The status read's first half at dot d: the flag as it was, now cleared.
uint8_t take_vblank(uint64_t d)
{
    CycPpuRegisters& r = cyc_ppu.regs;
    CycPpuNative& n = r.nat;
    // A read just before the vblank dot keeps the flag from being set at all.
    if (!r.vblank && !n.vblank_started && d == n.frame_start + (uint64_t)n.frame_extra_lines * 341 + 82182)
        n.vblank_suppressed = 1;
    const uint8_t old_vblank = r.vblank;
    r.vblank = 0;
    return old_vblank;
}

// Its second half at master time t1, after the clock's advance.
uint8_t status_value(uint8_t old_vblank, uint64_t t1)
{
    CycPpuRegisters& r = cyc_ppu.regs;
    const CycPpuNative& n = r.nat;
    uint8_t value = (uint8_t)((old_vblank ? 0x80 : 0) | (r.io_bus & 0x1F));
    if (n.s0_hit_at != CYC_PPU_NONE && cyc_ppu_dot_at(t1 - 2) > n.s0_hit_at)
        value |= 0x40;
    if (n.overflow_at != CYC_PPU_NONE && cyc_ppu_dot_at(t1) > n.overflow_at)
        value |= 0x20;
    r.addr_latch = 0;
    r.io_bus = value;
    // Only the three flag bits are driven by this read. The low five keep their earlier deadlines
    // and go on decaying.
    refresh_decay(0xE0, engine_dot());
    return value;
}

// `ahead`: the engine answers without drawing (cyc_ppu_native_answer), as
// nothing the read can see changes before it; the drawing follows at the
// next sync.
uint8_t read_status(bool ahead)
{
    const uint8_t old_vblank = take_vblank(cyc_ppu_dot_at(ppu_access_time()));
    cyc_clock_advance(7);
    const uint64_t t1 = ppu_access_time();
    const uint64_t d1 = cyc_ppu_dot_at(t1);
    // The advance may have changed what was foreseen, so the wait is checked again for the dot now
    // reached. If it fails, a full sync brings the flags up to date.
    if (ahead && cyc_ppu_native_status_can_wait(d1 + 1))
        cyc_ppu_native_answer(d1);
    else
        cyc_ppu_native_sync(d1);
    return status_value(old_vblank, t1);
}

// Starts from the byte at OAMADDR, which stays the answer outside rendering and also at dot 0 and
// dots 65 to 256 of a rendering line. OAMADDR does not move on a read.
uint8_t read_oam_data()
{
    CycPpuRegisters& r = cyc_ppu.regs;
    cyc_clock_advance(7);
    sync_to_access();
    uint8_t value = r.oam[r.oam_addr];
    if ((r.show_bg || r.show_spr) && ppu_rendering_line(r.scanline)) {
        // What the sprite unit has on its OAM bus at this dot.
        cyc_ppu_rt.count.oam_read_approx++;
        unsigned dot = r.dot;
        if (dot >= 1 && dot <= 64) {
            value = 0xFF;
        } else if (dot >= 257 && dot <= 320) {
            // Each sprite has eight dots: the first three show bytes 0 to 2, the other five byte
            // 3. At dot 270, byte is 5 and the sprite index is 1, so the entry is 1 * 4 + 3 = 7.
            unsigned byte = (dot - 1) & 7;
            value = r.oam2[(((dot - 257) / 8) * 4 + (byte < 3 ? byte : 3)) & 31];
        } else if (dot >= 321) {
            value = r.oam2[0];
        }
    }
    r.io_bus = value;
    refresh_decay(0xFF);
    return value;
}

// Below the palette the answer is what the previous read left in the buffer, and this read only
// refills it. All work uses the address from before the increment.
uint8_t read_data()
{
    CycPpuRegisters& r = cyc_ppu.regs;
    cyc_cart_count_ppu_read();
    uint16_t addr = r.v & 0x3FFF;
    uint8_t value;
    if (addr >= 0x3F00) {
        // Palette reads answer at once, with the top two bits from the open bus.
        uint8_t p = r.palette_ram[addr & ((addr & 3) ? 0x1F : 0x0F)];
        value = (uint8_t)((p & (r.greyscale ? 0x30 : 0x3F)) | (r.io_bus & 0xC0));
    } else {
        value = r.read_buffer;
    }
    // The buffer fills from the nametable under a palette address too.
    r.read_buffer = (addr & 0x2000) ? cyc_ppu_nt_read(addr) : cyc_ppu_chr_read(addr);
    r.io_bus = value;
    refresh_decay(0xFF);
    cyc_clock_advance(7);
    cyc_ppu_port_increment();
    cyc_ppu_port_a12_offers(addr);
    return value;
}

// The status read of read_status(true) at access time t0 when the clock's
// partial advance has nothing to run: it only moves the access 7 ticks on.
int status_ahead(uint64_t t0)
{
    const uint64_t d0 = cyc_ppu_dot_at(t0), t1 = t0 + 7;
    if (!cyc_ppu_native_status_can_wait(d0 + 4))
        return -1;
    // From here on the read is committed. A byte fits in 0 to 255, so a result never looks like
    // the refusal value -1.
    cyc_ppu_rt.count.reads++;
    cyc_ppu_native_answer(d0);
    clear_decayed_bits(engine_dot());
    const uint8_t old_vblank = take_vblank(d0);
    cyc_ppu_native_answer(cyc_ppu_dot_at(t1));
    return status_value(old_vblank, t1);
}

// Write-only registers return the open bus as it stands after decay, and reading them does not
// renew it.
uint8_t native_read(unsigned reg)
{
    CycPpuRegisters& r = cyc_ppu.regs;
    cyc_ppu_rt.count.reads++;
    const uint64_t d0 = cyc_ppu_dot_at(ppu_access_time());
    // The status read's advance moves at most three dots on.
    const bool ahead = reg == 2 && cyc_ppu_native_status_can_wait(d0 + 4);
    if (ahead)
        cyc_ppu_native_answer(d0);
    else
        cyc_ppu_native_sync(d0);
    clear_decayed_bits(engine_dot());
    switch (reg) {
    case 2: return read_status(ahead);
    case 4: return read_oam_data();
    case 7: return read_data();
    default: return r.io_bus;
    }
}


// Reference engine: the register's effects arrive through the dot pipeline.
void ref_write(unsigned reg, uint8_t value)
{
    CycPpuRegisters& r = cyc_ppu.regs;
    const unsigned align = cyc_ppu_link_align();
    const bool pal = ppu_pal();
    r.io_bus = value;
    cyc_ppu_decay_refresh(0xFF);
    switch (reg) {
    case 0:
        // For a moment t takes the byte still on the CPU data bus.
        r.t = (uint16_t)((r.t & ~0x0C00) | ((cyc_ppu_link_data_bus() & 3) << 10));
        cyc_clock_advance(2);
        r.nmi_enable = (value >> 7) & 1;
        r.inc32 = (value >> 2) & 1;
        r.sprite16 = (value >> 5) & 1;
        r.sprite_table = (value >> 3) & 1;
        r.bg_table = (value >> 4) & 1;
        r.t = (uint16_t)((r.t & ~0x0C00) | ((value & 3) << 10));
        break;
    case 1: {
        static const uint8_t k_enable_delay[4] = {2, 2, 3, 2};
        static const uint8_t k_oam_delay[4] = {2, 3, 3, 2};
        r.w2001_delay = pal ? 2 : k_enable_delay[align];
        r.w2001_oam_delay = pal ? 2 : k_oam_delay[align];
        // Taken from the flags before this write, as the tests below look for rendering being
        // switched off or on.
        const bool was = r.show_bg || r.show_spr;
        r.w2001_was_rendering = was;
        r.instant_bg = r.show_bg;
        r.instant_spr = r.show_spr;
        const bool line_ok = r.scanline <= 240 || r.scanline == ppu_prerender_line();
        if (was && !(value & 0x18) && line_ok) {
            r.oamc_disabled_now = 1;
            if ((r.dot & 6) == 0 && r.dot <= 250 && (r.v & 0x3FFF) >= 0x3C00)
                r.palc_disabled = 1;
        }
        if (!was && (value & 0x18) && line_ok && r.oamc_pending && (align == 1 || align == 2))
            r.oamc_reenabled = 1;
        // Greyscale and blue emphasis follow the bus at once at alignments
        // 0 and 3; red and green take the value at once everywhere.
        uint8_t e = r.emphasis;
        if (align == 0 || align == 3) {
            const uint8_t bus = cyc_ppu_link_data_bus();
            r.greyscale = bus & 1;
            e = (uint8_t)((e & 3) | ((bus >> 7) & 1) << 2);
        }
        // Blue stays as chosen above: from the bus at alignments 0 and 3, otherwise unchanged. The
        // whole byte stays in w2001_value with a delay count for the later step.
        r.emphasis = (uint8_t)((e & 4) | ((value >> 5) & 3));
        r.w2001_emph_delay = 2;
        r.w2001_value = value;
        break;
    }
    case 2: break;
    case 3: r.oam_addr = value; break;
    case 4:
        if ((ppu_ref_rendering() && (r.scanline < 240 || r.scanline >= ppu_prerender_line())) ||
            pal_refresh_line()) {
            r.oam_addr = (uint8_t)((r.oam_addr + 4) & 0xFC);
        } else {
            store_oam_byte(r, value);
        }
        break;
    case 5: {
        r.w2005_value = value;
        r.w2005_delay = (!pal && align == 2) ? 2 : 1;
        // The scroll bits see the bus byte first; the value lands a step later.
        const uint8_t b = cyc_ppu_link_data_bus();
        // The first half splits the byte into fine X and coarse X: 0x7D gives fine_x 5 and coarse
        // X 15. The second puts fine Y in bits 12 to 14 and coarse Y in bits 5 to 9: 0x5E gives
        // 0x6000 | 0x0160. The mask 0x0C1F keeps the nametable bits and coarse X.
        if (!r.addr_latch) {
            r.fine_x = b & 7;
            r.t = (uint16_t)((r.t & 0x7FE0) | (b >> 3));
        } else {
            r.t = (uint16_t)((r.t & 0x0C1F) | ((b & 7) << 12) | ((b & 0xF8) << 2));
        }
        break;
    }
    case 6:
        if (!r.addr_latch) {
            r.t = (uint16_t)(((value & 0x3F) << 8) | (r.t & 0xFF));
            r.addr_latch = 1;
        } else {
            r.t = (uint16_t)((r.t & 0x7F00) | value);
            r.addr_latch = 0;
            // v is not changed here. The old v, the new value and a countdown are left for the dot
            // pipeline.
            r.w2006_old_v = r.v;
            r.w2006_value = r.t;
            r.w2006_delay = (!pal && align == 2) ? 5 : 4;
        }
        break;
    default:
        // Only register 7 arrives here, as callers mask the address to three bits. The byte is
        // parked and wr_sr starts the port sequencer; clearing port_idle marks the port as busy.
        r.write_data = value;
        cyc_clock_advance(7);
        r.wr_sr = 1;
        cyc_ppu_rt.port_idle = 0;
        break;
    }
}

// Mirrors ref_write(): state sampled before cyc_clock_advance() belongs to the start of the read,
// state sampled after it to the end.
uint8_t ref_read(unsigned reg)
{
    CycPpuRegisters& r = cyc_ppu.regs;
    uint8_t value;
    switch (reg) {
    case 2: {
        // Vblank is taken before the advance, but the sprite 0 and overflow flags after it.
        // read2002 is raised in between, so the dots run during the advance can see that a read is
        // under way.
        const uint8_t old_vblank = r.vblank;
        r.read2002 = 1;
        cyc_clock_advance(7);
        r.addr_latch = 0;
        value = (uint8_t)((old_vblank ? 0x80 : 0) | (r.s0hit_late ? 0x40 : 0) | (r.overflow_late ? 0x20 : 0) |
                          (r.io_bus & 0x1F));
        r.io_bus = value;
        cyc_ppu_decay_refresh(0xE0);
        return value;
    }
    case 4:
        cyc_clock_advance(7);
        if ((ppu_ref_rendering() && r.scanline < 240) || pal_refresh_line())
            value = r.oam_latch;
        else
            value = r.oam[r.oam_addr];
        r.io_bus = value;
        cyc_ppu_decay_refresh(0xFF);
        return value;
    case 7:
        cyc_cart_count_ppu_read();
        if ((r.vbus & 0x3FFF) >= 0x3F00) {
            const uint8_t p = r.palette_ram[r.v & ((r.v & 3) ? 0x1F : 0x0F)];
            value = (uint8_t)((p & (r.greyscale ? 0x30 : 0x3F)) | (r.io_bus & 0xC0));
        } else {
            value = r.read_buffer;
        }
        r.io_bus = value;
        cyc_ppu_decay_refresh(0xFF);
        cyc_clock_advance(7);
        // The buffer is loaded by the data-port sequencer a few dots later.
        r.rd_sr = 1;
        cyc_ppu_rt.port_idle = 0;
        return value;
    default:
        return r.io_bus;
    }
}

// The boards that watch every PPU fetch, which the native engine's per-tile
// approximation cannot serve.
const char* reference_reason(unsigned mapper)
{
    switch (mapper) {
    case 5: return "mmc5_ppu_reads";
    case 96: return "nametable_fetch_latch";
    case 153: case 157: return "ppu_address_prg_lines";
    default: return nullptr;
    }
}

}  // namespace

const char* cyc_ppu_reference_reason(unsigned mapper) { return reference_reason(mapper); }

// Any negative number means automatic choice by board, 0 the reference engine and any positive
// number the native one. The choice is read only by cyc_ppu_power_on(), so it has no effect on a
// running machine.
void cyc_ppu_select_engine(int engine) { cyc_ppu_rt.engine_choice = engine < 0 ? -1 : engine ? 1 : 0; }

// Gives the first dot that begins at or after master_time. With 4 ticks per dot and phase 4, dot 2
// begins at tick 8: ticks 5 to 8 give 2, and tick 9 gives 3. Times up to the phase give dot 1.
uint64_t cyc_ppu_dot_at(uint64_t master_time)
{
    uint64_t p = dot_phase();
    if (master_time <= p)
        return 1;
    return (master_time - p - 1) / dot_ticks() + 2;
}

// Inverse of cyc_ppu_dot_at() at a dot's first tick. Dots count from 1, so `dot` must not be 0.
uint64_t cyc_ppu_tick_of_dot(uint64_t dot) { return (dot - 1) * dot_ticks() + dot_phase(); }

uint64_t cyc_ppu_cycle_of_dot(uint64_t dot) { return cyc_ppu_tick_of_dot(dot) / ppu_ticks_per_cycle(); }

// A result of -1 means nothing was done and the caller must make the ordinary register read.
int cyc_ppu_status_read_ahead(uint64_t access_time)
{
    if (!cyc_ppu_native_mode || ppu_pal())
        return -1;
    return status_ahead(access_time);
}

// Only the low three address bits count, so the registers repeat every eight bytes.
uint8_t cyc_ppu_read_register(uint16_t addr)
{
    if (cyc_ppu_native_mode)
        return native_read(addr & 7);
    // The reference engine classifies its next dot afresh after any access.
    cyc_ppu_rt.dot_state = CYC_PPU_DOT_CLASSIFY;
    uint8_t value = ref_read(addr & 7);
    // Set again because the clock's advance inside the access may have run dots and classified
    // them before the last register change.
    cyc_ppu_rt.dot_state = CYC_PPU_DOT_CLASSIFY;
    return value;
}

void cyc_ppu_write_register(uint16_t addr, uint8_t value)
{
    if (cyc_ppu_native_mode) {
        native_write(addr & 7, value);
        return;
    }
    cyc_ppu_rt.dot_state = CYC_PPU_DOT_CLASSIFY;
    ref_write(addr & 7, value);
    cyc_ppu_rt.dot_state = CYC_PPU_DOT_CLASSIFY;
}

// Does the 256 writes of an OAM DMA in one go when that gives the same result as doing them
// singly. A false return comes before any state changes, so the caller can fall back to single
// writes. `bytes` must hold 256 entries.
bool cyc_ppu_oam_dma_writes(const uint8_t* bytes, uint64_t first_write, uint64_t last_check)
{
    CycPpuRegisters& r = cyc_ppu.regs;
    CycPpuNative& n = r.nat;
    CycPpuRuntime& rt = cyc_ppu_rt;
    // Between frames with nothing scheduled and no board watching the
    // fetches, each write's catch-up and the service after it only count
    // themselves and move the dot on; no write can be lost to rendering.
    if (!cyc_ppu_native_mode || ppu_pal() || cyc_ppu_link_isolated() || cyc_ppu_link_zapper_attached() ||
        cyc_cart.watches_ppu_addr || rt.mid_frame_line >= 0 || n.frame_extra_lines || cyc_ppu_link_extra_scanlines() ||
        cyc_ppu_deadline <= last_check)
        return false;
    // An event landing among the writes could switch rendering or move v partway through, so one
    // pending event is enough to refuse.
    for (uint64_t at : n.event_at)
        if (at != CYC_PPU_NONE)
            return false;
    const uint64_t f = n.frame_start, from = n.dot_clock;
    // The writes lie 24 ticks, 6 dots, apart.
    const uint64_t first_dot = cyc_ppu_dot_at(first_write), first_service = cyc_ppu_dot_at(first_write + 1);
    const uint64_t last_dot = first_service + 6 * 255;
    // Past the vblank dot and short of the pre-render line, whose first dot
    // is then the next deadline after every write.
    const uint64_t pre = f + 341ull * ppu_prerender_line();
    // The tick_of_dot(pre + 1) + 1 term is the time at which a deadline on that dot would fall
    // due, so the whole transfer has to end before it.
    if (rt.answered_dot > from || from <= f + 82182 || last_dot >= pre || cyc_ppu_tick_of_dot(pre + 1) + 1 <= last_check)
        return false;

    // The line pieces the 512 catch-ups would count: one per line each touches.
    uint64_t at = from, pieces = 0;
    const auto sync_to = [&](uint64_t dot) {
        if (dot > at) {
            pieces += (dot - 1 - f) / 341 - (at - f) / 341 + 1;
            at = dot;
        }
    };
    for (unsigned k = 0; k < 256; k++) {
        sync_to(first_dot + 6ull * k);
        sync_to(first_service + 6ull * k);
    }
    // The catch-ups below may count spans of their own, so the old total is saved and later set to
    // what single writes would have given.
    const uint64_t spans = rt.count.spans;
    // Stops at the dot of the last write, not at its service, so the open-bus decay restarted
    // below counts from the same dot as after a single last write.
    cyc_ppu_native_catch_up(first_dot + 6 * 255);
    for (unsigned k = 0; k < 256; k++)
        store_oam_byte(r, bytes[k]);
    r.io_bus = bytes[255];
    refresh_decay(0xFF);
    cyc_ppu_sprite_lines_stale();
    if (r.sprite16)
        cyc_ppu_drop_irq_prediction();
    cyc_ppu_native_catch_up(last_dot);
    // Replaces the zero deadline and service that single writes would have caused.
    cyc_ppu_refresh_deadline();
    rt.count.spans = spans + pieces;
    rt.count.writes += 256;
    rt.count.syncs += 512;
    rt.count.services += 256;
    return true;
}

// Applies a scheduled write at its dot. The slot is freed first, and the deadline zeroed, so the
// next service plans without this event.
void cyc_ppu_land_event(int index)
{
    CycPpuRegisters& r = cyc_ppu.regs;
    CycPpuNative& n = r.nat;
    uint16_t value = n.event_value[index];
    n.event_at[index] = CYC_PPU_NONE;
    cyc_ppu_rt.count.lands++;
    cyc_ppu_link_set_deadline(0);
    switch (index) {
    case CYC_PPU_EVENT_MASK: {
        bool was_on = r.show_bg || r.show_spr;
        bool on = (value & 0x18) != 0;
        // The pipeline is told of the switch while the show flags still hold the old state. A
        // change between background and sprites alone does not count, as rendering stays on.
        if (was_on != on)
            cyc_ppu_pipeline_on_toggle(on);
        r.show_bg8 = (value >> 1) & 1;
        r.show_spr8 = (value >> 2) & 1;
        r.show_bg = r.instant_bg = (value >> 3) & 1;
        r.show_spr = r.instant_spr = (value >> 4) & 1;
        break;
    }
    case CYC_PPU_EVENT_EMPHASIS:
        r.emphasis = (uint8_t)((value >> 5) & 7);
        r.greyscale = value & 1;
        break;
    case CYC_PPU_EVENT_SCROLL:
        // Uses the half saved by write_scroll(), since addr_latch has already flipped.
        if (n.event_w_latch) {
            r.t = (uint16_t)((r.t & 0x0C1F) | ((value & 7) << 12) | ((value & 0xF8) << 2));
        } else {
            r.fine_x = value & 7;
            r.t = (uint16_t)((r.t & 0x7FE0) | ((value & 0xFF) >> 3));
        }
        break;
    case CYC_PPU_EVENT_ADDRESS:
        // The replaced v and the dot of the load are kept, so the change can be placed within the
        // line afterwards.
        n.v_before_load = r.v;
        n.v_loaded_at = n.dot_clock;
        r.v = r.vbus = (uint16_t)(value & 0x7FFF);
        break;
    case CYC_PPU_EVENT_EVAL: {
        bool was = r.eval_bg || r.eval_spr;
        r.eval_bg = (value >> 3) & 1;
        r.eval_spr = (value >> 4) & 1;
        // Only rendering as a whole going on or off drops the prediction; swapping one enabled
        // layer for the other does not.
        if (was != (r.eval_bg || r.eval_spr))
            cyc_ppu_drop_irq_prediction();
        break;
    }
    }
}

// The flags depend on the mapper number alone, so they must be derived again whenever the
// cartridge changes. Mappers 9 and 10 switch pattern banks when certain tiles are fetched, hence
// their own flag.
void cyc_ppu_derive_board_flags()
{
    CycPpuRuntime& rt = cyc_ppu_rt;
    switch (cyc_cart.mapper) {
    case 5: case 19: case 24: case 26: case 68: rt.board_nt_direct = 0; break;
    default: rt.board_nt_direct = 1; break;
    }
    switch (cyc_cart.mapper) {
    case 5: case 9: case 10: case 93: case 185: rt.board_chr_direct = 0; break;
    default: rt.board_chr_direct = 1; break;
    }
    rt.board_tile_latch = (cyc_cart.mapper == 9 || cyc_cart.mapper == 10) ? 1 : 0;
}

// Needed when state changes in bulk, as at power-on: sprite lines, drawn lines and the IRQ
// prediction are all derived from registers and memory that no longer match.
void cyc_ppu_invalidate_caches()
{
    cyc_ppu_rt.sprite_lines_valid = 0;
    cyc_ppu_rt.sprite_line_pixels_valid = 0;
    cyc_ppu_forget_drawn_lines();
    cyc_ppu_drop_irq_prediction();
}

void cyc_ppu_forget_drawn_lines()
{
    for (CycPpuDrawnLine& line : cyc_ppu_rt.drawn_lines)
        line.look = 0;
}

// Turns the next deadline dot into a master time. The added tick matters: at the tick a dot
// begins, cyc_ppu_dot_at() still returns that dot, and only one tick later does it move past it.
// The reference engine has no deadline.
void cyc_ppu_refresh_deadline()
{
    if (!cyc_ppu_native_mode) {
        cyc_ppu_link_set_deadline(CYC_PPU_NONE);
        return;
    }
    uint64_t d = cyc_ppu_next_deadline_dot();
    cyc_ppu_link_set_deadline(d == CYC_PPU_NONE ? CYC_PPU_NONE : cyc_ppu_tick_of_dot(d) + 1);
}

// Clearing the registers also clears the native part within them, so fields for which 0 is a real
// dot are set to CYC_PPU_NONE afterwards. In the nametable RAM bytes 0 and 1 get 0xF0, bytes 2 and
// 3 get 0x0F, and the two swap every 16 bytes, so byte 16 gets 0x0F.
void cyc_ppu_power_on()
{
    CycPpuRegisters& r = cyc_ppu.regs;
    CycPpuNative& n = r.nat;
    std::memset(&r, 0, sizeof r);
    cyc_ppu_rt.count.sprite_dots_ctr = 0;
    cyc_ppu_rt.count.interval_lines = 0;
    cyc_ppu_rt.port_idle = 0;
    cyc_ppu_rt.dot_state = 0;

    std::memset(r.oam2, 0xFF, sizeof r.oam2);
    r.io_decay_next = CYC_PPU_NONE;
    r.odd_frame = 1;
    // The nametable RAM powers on in stripes of four bytes.
    for (unsigned i = 0; i < 2048; i++)
        r.ciram[i] = (((i >> 1) & 1) == ((i >> 4) & 1)) ? 0xF0 : 0x0F;
    std::memcpy(r.palette_ram, k_power_on_palette, sizeof r.palette_ram);

    std::memset(cyc_ppu.frame, 0, sizeof cyc_ppu.frame);
    std::memset(cyc_ppu.line_snapshot, 0, sizeof cyc_ppu.line_snapshot);
    std::memset(cyc_ppu.background_mask, 0, sizeof cyc_ppu.background_mask);
    std::memset(&cyc_ppu.native_scratch, 0, sizeof cyc_ppu.native_scratch);
    // Dots count from 1. The answered dot starts below that, so engine_dot() begins at the drawn
    // one.
    n.dot_clock = 1;
    cyc_ppu_rt.answered_dot = 0;
    n.s0_hit_at = n.overflow_at = CYC_PPU_NONE;
    for (uint64_t& e : n.event_at)
        e = CYC_PPU_NONE;
    // Must be set before the deadline is worked out at the end, as dot_phase() depends on it.
    n.pal_phase = ppu_pal() ? (uint8_t)(cyc_ppu_link_pal_phase() % 5) : 0;
    n.frame_extra_lines = cyc_ppu_link_extra_scanlines();

    // The boards that watch every PPU fetch get the reference engine; a test
    // may choose the engine for any board.
    const unsigned mapper = cyc_cart.mapper;
    const char* reason = reference_reason(mapper);
    const int choice = cyc_ppu_rt.engine_choice;
    // An explicit choice wins over the board: 1 runs the native engine even where a reason exists.
    // Only the automatic choice records a reason, counts a fallback and prints the message.
    if (choice == 0 || (choice < 0 && reason)) {
        cyc_ppu_native_mode = n.native_allowed = n.native_active = 0;
        cyc_ppu_rt.fallback_reason = choice < 0 ? reason : nullptr;
        if (choice < 0) {
            cyc_ppu_rt.count.fallback_powerons++;
            std::fprintf(stderr,
                         "[ppu native] mapper %u: reference picture for this cartridge (%s); counted on "
                         "HR_ppu_native\n",
                         mapper, reason);
        }
    } else {
        cyc_ppu_rt.fallback_reason = nullptr;
        cyc_ppu_native_mode = n.native_allowed = n.native_active = 1;
    }

    cyc_ppu_derive_board_flags();
    cyc_ppu_invalidate_caches();
    cyc_ppu.native_scratch.frame_drawn = (cyc_ppu_native_mode && frame_observed()) ? 1 : 0;
    // Comes last because it needs the chosen engine, the PAL phase and the emptied event slots.
    cyc_ppu_refresh_deadline();
}

// The reference engine's decay has its own clock, io_decay_clock. The nearest deadline still ahead
// is kept in io_decay_next, so that advancing need not look at every bit; a mask of 0 only
// recomputes it.
void cyc_ppu_decay_refresh(uint8_t mask)
{
    CycPpuRegisters& r = cyc_ppu.regs;
    for (int i = 0; i < 8; i++)
        if (mask & (1u << i))
            r.io_decay_deadline[i] = r.io_decay_clock + CYC_PPU_DECAY_DOTS;
    r.io_decay_next = CYC_PPU_NONE;
    for (uint64_t d : r.io_decay_deadline)
        if (d > r.io_decay_clock && d < r.io_decay_next)
            r.io_decay_next = d;
}

// Jumps from deadline to deadline. With the next one 100 dots away and 250 to go, the clock moves
// 100, the bits due then fall, and 150 remain for the next round. Once the bus reaches 0, the
// remaining dots are dropped.
void cyc_ppu_decay_advance(uint64_t dots)
{
    CycPpuRegisters& r = cyc_ppu.regs;
    // The decay clock stands still while no bit is driven.
    while (dots > 0 && r.io_bus != 0) {
        if (r.io_decay_next == CYC_PPU_NONE || r.io_decay_next - r.io_decay_clock > dots) {
            r.io_decay_clock += dots;
            return;
        }
        dots -= r.io_decay_next - r.io_decay_clock;
        r.io_decay_clock = r.io_decay_next;
        for (int i = 0; i < 8; i++)
            if (r.io_decay_deadline[i] == r.io_decay_clock)
                r.io_bus &= (uint8_t)~(1u << i);
        cyc_ppu_decay_refresh(0);
    }
}

const uint8_t* cyc_ppu_background_mask() { return cyc_ppu.background_mask; }

const uint16_t* cyc_ppu_frame() { return cyc_ppu.frame; }
const uint32_t* cyc_ppu_rgb_palette() { return cyc_ppu.rgb_palette; }
// This and the next two getters point into the live state. Writing through them skips the stale
// marks and prediction drops that the register path makes, so cached lines must be invalidated
// separately.
uint8_t* cyc_ppu_ciram() { return cyc_ppu.regs.ciram; }
uint8_t* cyc_ppu_oam() { return cyc_ppu.regs.oam; }
uint8_t* cyc_ppu_palette_ram() { return cyc_ppu.regs.palette_ram; }
uint16_t cyc_ppu_scanline() { return cyc_ppu.regs.scanline; }
uint16_t cyc_ppu_dot() { return cyc_ppu.regs.dot; }

// Either pointer may be null when the caller wants only the other count.
void cyc_ppu_frame_counts(uint64_t* native_frames, uint64_t* reference_frames)
{
    if (native_frames)
        *native_frames = cyc_ppu_rt.count.native_frames;
    if (reference_frames)
        *reference_frames = cyc_ppu_rt.count.reference_frames;
}

// Each caller can own a bit of the mask, so clearing one leaves the frame unobserved while another
// is still set.
void cyc_ppu_set_unobserved(uint32_t mask, bool on)
{
    if (on)
        cyc_ppu_rt.unobserved_mask |= mask;
    else
        cyc_ppu_rt.unobserved_mask &= ~mask;
}

const char* cyc_ppu_engine_name() { return "NATIVE"; }

// Any negative line is stored as -1, meaning none. While a line is set, cyc_ppu_oam_dma_writes()
// refuses its shortcut. The zero deadline makes the native engine plan again with the new line.
void cyc_ppu_set_mid_frame_line(int line)
{
    cyc_ppu_rt.mid_frame_line = line < 0 ? -1 : line;
    if (cyc_ppu_native_mode)
        cyc_ppu_link_set_deadline(0);
}

int cyc_ppu_mid_frame_line() { return cyc_ppu_rt.mid_frame_line; }

void cyc_ppu_print_counters()
{
    const CycPpuCounters& c = cyc_ppu_rt.count;
    // %llu needs exactly unsigned long long, while uint64_t is a different type on some platforms,
    // hence the casts.
    typedef unsigned long long ull;
    cyc_hr_printf("HR_ppu_frame calls=%llu dots=%llu rows=%llu\n", 0ull, 0ull, 0ull);
    cyc_hr_printf("HR_ppu_fullclock_dots unknown=%llu blank=%llu general=%llu render=%llu idle=%llu "
                "render_ge253=%llu tail_calls=%llu tail_dots=%llu\n",
                (ull)c.dots_unknown, (ull)c.dots_blank, (ull)c.dots_general, (ull)c.dots_render, (ull)c.dots_idle,
                (ull)c.dots_render_ge253, (ull)c.tail_calls, (ull)c.tail_dots);
    cyc_hr_printf("HR_ppu_interval_dots calls=%llu idle_bulk=%llu raster_span=%llu raster_tiles=%llu sprite_span=%llu "
                "short=%llu sprite_dots_ctr=%llu\n",
                (ull)c.interval_calls, (ull)c.idle_bulk, (ull)c.raster_span, (ull)c.raster_tiles,
                (ull)c.sprite_span, (ull)c.short_dots, (ull)c.sprite_dots_ctr);
    cyc_hr_printf("HR_ppu_native on=%d fallback=%s fallback_powerons=%llu syncs=%llu spans=%llu services=%llu "
                "reads=%llu writes=%llu cart_syncs=%llu lands=%llu frames_drawn=%llu frames_undrawn=%llu "
                "lines_drawn=%llu a12_offers=%llu irq_predictions=%llu interval_cycles=%llu oam_read_approx=%llu "
                "hdpack_frames_unserved=%llu pipe_approx=%llu a12_prg_edges=%llu hdpack_switches=%llu\n",
                (int)cyc_ppu_native_mode, cyc_ppu_rt.fallback_reason ? cyc_ppu_rt.fallback_reason : "none",
                (ull)c.fallback_powerons, (ull)c.syncs, (ull)c.spans, (ull)c.services, (ull)c.reads, (ull)c.writes,
                (ull)c.cart_syncs, (ull)c.lands, (ull)c.frames_drawn, (ull)c.frames_undrawn, (ull)c.lines_drawn,
                (ull)c.a12_offers, (ull)c.irq_predictions, (ull)c.interval_cycles, (ull)c.oam_read_approx, 0ull,
                (ull)c.pipe_approx, (ull)c.a12_prg_edges, (ull)c.hdpack_switches);
}
