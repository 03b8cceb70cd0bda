// Save states: the whole machine at a frame boundary as tagged sections behind
// the 32-byte "VERIRAZE" header. A state is outside input (files, slots,
// rewind, replay checkpoints), so a load checks every section against the
// running machine before it changes anything, and a load that fails leaves the
// machine exactly as it was.
#include "runtime/states.h"

#include "machine/cart.h"
#include "machine/machine.h"
#include "platform/checksum.h"
#include "platform/files.h"
#include "runtime/state_links.h"
#include "units/units.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Writes and reads the machine as one flat block: a fixed header, then records of tag, length and
// payload, closed by an END record. A save settles pending CPU and PPU work, appends the records
// to a growing buffer and hands that buffer to the caller. A load indexes the records in place,
// runs a chain of checks that fills Sections and Extras, and then lets apply copy from those two.
// The input bytes must therefore stay alive until the load returns. If a named loader refuses its
// bytes during apply, a backup made by the same save code is validated and applied to undo the
// load. The host hooks and the load counter are kept between calls.
constexpr char k_magic[8] = {'V', 'E', 'R', 'I', 'R', 'A', 'Z', 'E'};
// A new buffer starts at 1 MiB and doubles from there, so most appends need no reallocation.
constexpr size_t k_initial_capacity = 1u << 20;
constexpr size_t k_named_limit = 1u << 20;  // bytes one named entry may save
// The name is zero-padded and keeps its terminator, so at most 63 characters tell entries apart.
constexpr size_t k_named_head = 64;         // the entry name in front of its bytes
// The largest state this program writes: the fixed sections stay below 2 MiB even
// with the largest CHR-RAM (1 MiB), and each named entry adds at most its name and 1 MiB.
constexpr size_t k_state_file_max = (size_t(2) << 20) + CYC_STATE_MAX_ENTRIES * (8 + k_named_head + k_named_limit);

// Tags are exactly four characters; shorter ones are padded with spaces, and the padding counts in
// comparisons.
constexpr uint32_t TAG_CPU = cyc_state_tag("CPU ");
constexpr uint32_t TAG_HW = cyc_state_tag("HW  ");
constexpr uint32_t TAG_TIME = cyc_state_tag("TIME");
constexpr uint32_t TAG_REGN = cyc_state_tag("REGN");
constexpr uint32_t TAG_ZAPP = cyc_state_tag("ZAPP");
constexpr uint32_t TAG_CART = cyc_state_tag("CART");
constexpr uint32_t TAG_CHRR = cyc_state_tag("CHRR");
constexpr uint32_t TAG_PPU = cyc_state_tag("PPU ");
constexpr uint32_t TAG_PICI = cyc_state_tag("PICI");
constexpr uint32_t TAG_PICL = cyc_state_tag("PICL");
constexpr uint32_t TAG_PICB = cyc_state_tag("PICB");
constexpr uint32_t TAG_PICR = cyc_state_tag("PICR");
constexpr uint32_t TAG_APU = cyc_state_tag("APU ");
constexpr uint32_t TAG_AOUT = cyc_state_tag("AOUT");
constexpr uint32_t TAG_TRAC = cyc_state_tag("TRAC");
constexpr uint32_t TAG_FDSM = cyc_state_tag("FDSM");
constexpr uint32_t TAG_FDSH = cyc_state_tag("FDSH");
constexpr uint32_t TAG_HOST = cyc_state_tag("HOST");
constexpr uint32_t TAG_MOD = cyc_state_tag("MOD ");
constexpr uint32_t TAG_MOUT = cyc_state_tag("MOUT");
constexpr uint32_t TAG_END = cyc_state_tag("END ");

// Byte layouts: TIME is two 16-bit line values, a flag and three zero bytes; REGN is region, phase
// and six zero bytes; ZAPP is two 64-bit clocks, two 16-bit aim values, port, trigger and two zero
// bytes; TRAC is a 64-bit hash and a 32-bit cycle count. The writer and the checks both rely on
// these offsets.
constexpr uint32_t k_time_size = 8, k_regn_size = 8, k_zapp_size = 24, k_trac_size = 12;
constexpr uint32_t k_max_extra_lines = 262;
// Light seen by the Zapper lasts at most 20 lines of 341 dots.
constexpr uint64_t k_max_light_dots = 20 * 341;
// How far the PPU may stand from the master clock: one line, a margin over the exact match of a save.
constexpr uint64_t k_max_dot_gap = 341;

// With both hooks null, no HOST section is written, and a state that carries one is refused.
const VerIrazeHostHooks k_no_hooks = {nullptr, nullptr};
VerIrazeHostHooks g_host = k_no_hooks;
// Counts loads that went through completely; refused and rolled-back loads leave it unchanged.
uint32_t g_loads;

// Returns false in every case, so a check can report and leave in one return statement. A null or
// zero-sized err drops the text, which the rollback in cyc_state_load_buffer uses.
bool fail(char *err, size_t err_size, const char *text)
{
    if (err && err_size)
        std::snprintf(err, err_size, "%s", text);
    return false;
}

// The format must hold exactly one %s, which receives the name or the reason text.
bool fail_name(char *err, size_t err_size, const char *format, const char *name)
{
    if (err && err_size)
        std::snprintf(err, err_size, format, name);
    return false;
}

// Assembled byte by byte, because payloads follow each other without padding and may start at any
// address. The order is little-endian on every host: bytes 01 02 00 00 give 513.
uint32_t get32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint64_t get64(const uint8_t *p)
{
    return uint64_t(get32(p)) | uint64_t(get32(p + 4)) << 32;
}

void put16(uint8_t *p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void put32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        p[i] = uint8_t(v >> (8 * i));
}

void put64(uint8_t *p, uint64_t v)
{
    put32(p, uint32_t(v));
    put32(p + 4, uint32_t(v >> 32));
}

// A null name is hashed as an empty one, so strlen is not handed a null pointer.
uint32_t program_name_crc()
{
    const char *name = cyc_state_link_program_name();
    if (!name)
        name = "";
    return cyc_crc32(0, reinterpret_cast<const uint8_t *>(name), std::strlen(name));
}

// The version follows from what the machine has: region first, then the Zapper port. A version 4
// state may therefore come with or without a ZAPP section, and check_zapper allows both. Version 1
// is still accepted by the parser but not written here.
uint32_t header_version()
{
    if (cyc_machine.region)
        return 4;
    return cyc_machine.zapper_port ? 3 : 2;
}

size_t apu_block_size()
{
    size_t size = 0;
    cyc_apu_state_block(&size);
    return size;
}

// Zero means that the state must not carry a CHRR section at all.
uint32_t chr_ram_size()
{
    size_t size = 0;
    cyc_cart_chr_ram(&size);
    return uint32_t(size);
}

// Doubles the capacity until need fits: from 1 MiB, a need of 2.5 MiB gives 4 MiB. When realloc
// fails, the old block stays in b with its contents, so the caller still has to free it.
bool grow(CycStateBuffer *b, size_t need)
{
    if (need <= b->capacity)
        return true;
    size_t cap = b->capacity ? b->capacity : k_initial_capacity;
    while (cap < need)
        cap *= 2;
    uint8_t *data = static_cast<uint8_t *>(std::realloc(b->data, cap));
    if (!data)
        return false;
    b->data = data;
    b->capacity = cap;
    return true;
}

// ---------------------------------------------------------------------------
// The sections of one state as the validator found them.

struct Sections {
    // Version and frame come from the header; the version decides which optional sections are
    // required or forbidden.
    uint32_t version;
    uint32_t frame;
    // Borrowed: the table belongs to cyc_state_load_buffer, and its payload pointers lead into the
    // state bytes themselves.
    const VerIrazeIndexEntry *index;
    // The END record is not counted.
    int count;

    // First section with this tag, or null.
    const VerIrazeIndexEntry *find(uint32_t tag) const
    {
        for (int i = 0; i < count; i++)
            if (index[i].tag == tag)
                return &index[i];
        return nullptr;
    }

    // The named section of an entry: the last one whose first 64 bytes are its name.
    const VerIrazeIndexEntry *named(const char *name, bool flagged) const
    {
        // Cut and zero-padded the same way as in cyc_state_save_buffer, so a name longer than 63
        // characters still matches its own section.
        char head[k_named_head] = {};
        std::snprintf(head, sizeof head, "%s", name);
        // The flag picks the tag, so bytes saved while an entry was flagged are not found once it
        // is unflagged, and the other way round.
        uint32_t tag = flagged ? TAG_MOUT : TAG_MOD;
        const VerIrazeIndexEntry *found = nullptr;
        // The minimum length also protects the callers, which subtract k_named_head from it and
        // would otherwise wrap below zero.
        for (int i = 0; i < count; i++)
            if (index[i].tag == tag && index[i].length >= k_named_head &&
                std::memcmp(index[i].payload, head, k_named_head) == 0)
                found = &index[i];
        return found;
    }
};

// Decoded TIME, ZAPP and REGN values (the absent values when a section is missing).
struct Extras {
    uint16_t extra_scanlines = 0, extra_line = 0;
    uint8_t extra_active = 0;
    uint64_t light_counter = 0, light_until = 0;
    // The pair -1, -1 is the one position outside the picture that check_zapper accepts.
    int16_t aim_x = -1, aim_y = -1;
    uint8_t zapper_port = 0, trigger = 0;
    uint8_t region = 0, phase = 0;
};

// Takes null, so a missing section and one of the wrong size fail in the same way.
bool has_size(const VerIrazeIndexEntry *e, size_t size)
{
    return e && e->length == size;
}

bool all_zero(const uint8_t *p, size_t n)
{
    for (size_t i = 0; i < n; i++)
        if (p[i])
            return false;
    return true;
}

// Flag bytes of the CPU record are 0 or 1: translated code adds and tests them as such.
bool cpu_valid(const uint8_t *payload)
{
    // Copied into a local record because the payload may not be aligned for the struct.
    CycCpuState s;
    std::memcpy(&s, payload, sizeof s);
    const uint8_t flags[] = {s.c,           s.z,         s.i,           s.d,
                             s.v,           s.n,         s.nmi_line,    s.nmi_edge,
                             s.nmi_pending, s.irq_pending, s.reset_pending, s.jammed,
                             s.reset_not_run};
    for (uint8_t f : flags)
        if (f > 1)
            return false;
    return true;
}

// Covers the flag bytes alone; the ranges of tick and align depend on the region and are checked
// in check_region.
bool hw_flags_valid(const uint8_t *payload)
{
    CycHwState h;
    std::memcpy(&h, payload, sizeof h);
    return h.cpu_reading <= 1 && h.data_driven <= 1 && h.irq_line <= 1;
}

// Has to run before the other checks and before apply: it proves that the required sections exist
// with the exact size of their records, and later code uses find on them without testing for null.
bool check_fixed_sections(const Sections &s, char *err, size_t err_size)
{
    const char *mismatch = "save state sections do not match this machine";
    const VerIrazeIndexEntry *cpu = s.find(TAG_CPU), *hw = s.find(TAG_HW), *cart = s.find(TAG_CART),
                             *ppu = s.find(TAG_PPU), *pici = s.find(TAG_PICI), *picl = s.find(TAG_PICL),
                             *picb = s.find(TAG_PICB), *apu = s.find(TAG_APU), *trac = s.find(TAG_TRAC),
                             *aout = s.find(TAG_AOUT), *chrr = s.find(TAG_CHRR), *picr = s.find(TAG_PICR);
    // AOUT is the one section here without a fixed size to compare. Its own loader judges the
    // length, called with false for a trial; apply makes the same call with true.
    if (!has_size(cpu, sizeof(CycCpuState)) || !has_size(hw, sizeof(CycHwState)) ||
        !has_size(cart, sizeof(CycCartState)) || !has_size(ppu, sizeof(CycPpuRegisters)) ||
        !has_size(pici, sizeof cyc_ppu.frame) || !has_size(picl, sizeof cyc_ppu.line_snapshot) ||
        !has_size(picb, sizeof cyc_ppu.background_mask) || !has_size(apu, apu_block_size()) ||
        !has_size(trac, k_trac_size) || !aout || !cyc_apu_output_load(aout->payload, aout->length, false))
        return fail(err, err_size, mismatch);
    uint32_t chr_ram = chr_ram_size();
    // With CHR-RAM the section must match its size exactly; without it the section must be absent.
    if (chr_ram ? !has_size(chrr, chr_ram) : chrr != nullptr)
        return fail(err, err_size, mismatch);
    if (!has_size(picr, sizeof(CycPpuNativeScratch)))
        return fail(err, err_size, mismatch);
    // Every value that indexes a table, selects a bank or places the machine in
    // its frame is checked by the record's own validator.
    if (!cpu_valid(cpu->payload) || !hw_flags_valid(hw->payload) ||
        !cyc_cart_state_valid(cart->payload, cart->length) ||
        !cyc_ppu_check_registers(ppu->payload, ppu->length, nullptr, 0) ||
        !cyc_ppu_check_scratch(picr->payload, picr->length, nullptr, 0) ||
        !cyc_ppu_check_pictures(pici->payload, pici->length, picl->payload, picl->length, picb->payload,
                                picb->length, nullptr, 0) ||
        !cyc_apu_state_check(apu->payload, apu->length, nullptr, 0))
        return fail(err, err_size, mismatch);
    return true;
}

// Version 1 states have no TIME section, so the zeros in Extras stand and no extra lines are
// active. Later versions must have one.
bool check_time(const Sections &s, Extras &x, char *err, size_t err_size)
{
    const char *bad = "invalid CPU budget enhancement state";
    const VerIrazeIndexEntry *t = s.find(TAG_TIME);
    if (s.version == 1)
        return t ? fail(err, err_size, bad) : true;
    if (!has_size(t, k_time_size))
        return fail(err, err_size, bad);
    const uint8_t *p = t->payload;
    x.extra_scanlines = uint16_t(p[0] | p[1] << 8);
    x.extra_line = uint16_t(p[2] | p[3] << 8);
    x.extra_active = p[4];
    // The limit itself is allowed: 262 lines pass and 263 fail. The three spare bytes must be
    // zero, as the writer leaves them.
    if (x.extra_scanlines > k_max_extra_lines || x.extra_line > k_max_extra_lines || x.extra_active > 1 ||
        !all_zero(p + 5, 3))
        return fail(err, err_size, bad);
    // A state that uses extra lines is refused when the running program cannot provide them; a
    // count of zero loads either way.
    if (x.extra_scanlines && !cyc_extra_scanlines_supported())
        return fail(err, err_size, bad);
    if ((x.extra_active == 0) != (x.extra_line == 0))
        return fail(err, err_size, bad);
    return true;
}

// Versions 1 and 2 must not have the section, version 3 must, and version 4 may. When it is
// absent, Extras keeps port 0 and no aim, and apply writes those values into the machine.
bool check_zapper(const Sections &s, Extras &x, char *err, size_t err_size)
{
    const char *bad = "invalid Zapper state";
    const VerIrazeIndexEntry *z = s.find(TAG_ZAPP);
    if (s.version <= 2 && z)
        return fail(err, err_size, bad);
    if (s.version == 3 && !z)
        return fail(err, err_size, bad);
    if (!z)
        return true;
    if (z->length != k_zapp_size)
        return fail(err, err_size, bad);
    const uint8_t *p = z->payload;
    x.light_counter = get64(p);
    x.light_until = get64(p + 8);
    x.aim_x = int16_t(p[16] | p[17] << 8);
    x.aim_y = int16_t(p[18] | p[19] << 8);
    x.zapper_port = p[20];
    x.trigger = p[21];
    bool aim_off = x.aim_x == -1 && x.aim_y == -1;
    // The cast turns negative values into large ones, so one comparison covers both ends: -1
    // becomes 65535 and fails. An aim of -1, 100 is thus neither off nor on and is refused.
    bool aim_on = uint16_t(x.aim_x) <= 255 && uint16_t(x.aim_y) <= 239;
    if ((x.zapper_port != 1 && x.zapper_port != 2) || x.trigger > 1 || !(aim_off || aim_on) || p[22] || p[23])
        return fail(err, err_size, bad);
    // Light that has already ended may lie any distance back. Light still to come may lie at most
    // 20 * 341 = 6820 dots ahead. The first comparison keeps the unsigned subtraction from
    // wrapping.
    if (x.light_until > x.light_counter && x.light_until - x.light_counter > k_max_light_dots)
        return fail(err, err_size, bad);
    return true;
}

// Compares the state's region with the running machine, so a load cannot switch regions, and then
// tests whether the CPU and PPU clocks fit together.
bool check_region(const Sections &s, Extras &x, char *err, size_t err_size)
{
    const char *bad = "save state has incompatible region or invalid clock phase";
    const VerIrazeIndexEntry *r = s.find(TAG_REGN);
    if (s.version == 4 ? !has_size(r, k_regn_size) : r != nullptr)
        return fail(err, err_size, bad);
    if (r) {
        x.region = r->payload[0];
        x.phase = r->payload[1];
        if (!all_zero(r->payload + 2, 6))
            return fail(err, err_size, bad);
    }
    // Region 0 has no phase and must store 0; otherwise the phase runs from 0 to 4.
    if (x.region != cyc_machine.region || (x.region == 0 ? x.phase != 0 : x.phase >= 5))
        return fail(err, err_size, bad);
    // Both sections are known to exist with the right size because check_fixed_sections ran
    // earlier in validate.
    CycHwState hw;
    std::memcpy(&hw, s.find(TAG_HW)->payload, sizeof hw);
    CycPpuRegisters ppu;
    std::memcpy(&ppu, s.find(TAG_PPU)->payload, sizeof ppu);
    if (s.version == 4 && (x.region != 1 || hw.tick > 16 || hw.align > 3 || ppu.scanline > 311 || ppu.dot > 340))
        return fail(err, err_size, bad);
    // The clock's position in its CPU period and the CPU/PPU alignment, for every version.
    if (hw.tick > (x.region ? 16 : 12) || hw.align > 3)
        return fail(err, err_size, bad);
    // The PPU's dot clock must stand where the master clock puts it (a save draws the
    // PPU up to now); a gap would make the next frame run through countless dots or
    // CPU cycles without a picture.
    const uint64_t ticks = x.region ? 16 : 12, dot_ticks = x.region ? 5 : 4;
    // Offset in master ticks before the dot count starts to advance: 1 to 5 when region is set,
    // otherwise 1 to 4. With region 0, align 0 gives 4 and align 3 gives 1.
    const uint64_t phase = x.region ? 5 - ppu.nat.pal_phase % 5 : 4 - (hw.align & 3);
    // Keeps the multiplication below from overflowing. The margin of 16 leaves room for hw.tick,
    // whose upper bound was tested just above.
    if (hw.cycles > (UINT64_MAX - 16) / ticks)
        return fail(err, err_size, bad);
    const uint64_t master = hw.cycles * ticks + hw.tick;
    // The first branch avoids an unsigned wrap while the master clock has not passed the offset.
    // Example with region 0, align 0, 100 cycles and tick 0: master is 1200, phase is 4, and 1195
    // / 4 + 2 gives 300.
    const uint64_t expected = master <= phase ? 1 : (master - phase - 1) / dot_ticks + 2;
    const uint64_t dot = ppu.nat.dot_clock;
    // Subtracts the smaller from the larger because both are unsigned. For an expected dot of 300,
    // values from 0 to 641 pass.
    if ((dot > expected ? dot - expected : expected - dot) > k_max_dot_gap)
        return fail(err, err_size, bad);
    return true;
}

// A state and the running machine must agree on having a disk: without one, either disk section is
// enough to refuse the state.
bool check_disk(const Sections &s, char *err, size_t err_size)
{
    const VerIrazeIndexEntry *m = s.find(TAG_FDSM), *h = s.find(TAG_FDSH);
    if (!cyc_state_link_disk_present())
        return (m || h) ? fail(err, err_size, "save state of a disk program") : true;
    // A provider would check its disk RAM here; none is part of this system.
    if (!m || !has_size(h, cyc_state_link_disk_record_size()))
        return fail(err, err_size, "save state of another disk image or FDS options");
    return true;
}

// With a load hook the section is required, and the hook is asked with false to judge the bytes
// without taking them. Without the hook the section must be absent. A host therefore has to set
// both hooks or neither, or it cannot load its own saves.
bool check_host(const Sections &s, char *err, size_t err_size)
{
    const VerIrazeIndexEntry *h = s.find(TAG_HOST);
    bool ok = g_host.load ? (h && g_host.load(h->payload, h->length, false)) : h == nullptr;
    return ok ? true : fail(err, err_size, "save state's host section does not match this host");
}

// Walks the registered entries, not the sections, so a named section with no registered entry is
// passed over without an error.
bool check_named(const Sections &s, char *err, size_t err_size)
{
    for (int i = 0; i < cyc_state_entry_count(); i++) {
        VerIrazeCheckFn validate = cyc_state_entry_validator(i);
        if (!validate)
            continue;
        const char *name = cyc_state_entry_name(i);
        const VerIrazeIndexEntry *e = s.named(name, cyc_state_entry_flag(i) != 0);
        // An entry with no section in the state is asked with null and 0, which lets its validator
        // decide whether starting without saved bytes is acceptable.
        int ok = e ? validate(e->payload + k_named_head, int(e->length - k_named_head)) : validate(nullptr, 0);
        if (!ok)
            return fail_name(err, err_size, "mod state '%s' is incompatible; nothing loaded", name);
    }
    return true;
}

// Copies every checked section over the machine. Returns the name of a named
// loader that refused its bytes, or null.
const char *apply(const Sections &s, const Extras &x)
{
    cyc_hr_context_flush();
    // The open span is dropped, not paid: the state replaces what it would pay into.
    cyc_span.budget = 0;
    cyc_span.counter = 0;
    cyc_span.irq_guard = nullptr;
    cyc_span.fast_on = 0;

    // The find calls in this function need no null test for required sections, and the copies need
    // no size test: check_fixed_sections has compared both with these same records.
    std::memcpy(&cyc_cpu, s.find(TAG_CPU)->payload, sizeof cyc_cpu);
    std::memcpy(&cyc_hw, s.find(TAG_HW)->payload, sizeof cyc_hw);

    // Written even when the state had no ZAPP or TIME section, so values from before the load do
    // not survive: a state without a Zapper sets the port to 0.
    cyc_machine.light_counter = x.light_counter;
    cyc_machine.light_until = x.light_until;
    cyc_machine.aim_x = x.aim_x;
    cyc_machine.aim_y = x.aim_y;
    cyc_machine.zapper_port = x.zapper_port;
    cyc_machine.trigger = x.trigger;
    cyc_machine.extra_scanlines = x.extra_scanlines;
    cyc_machine.extra_line = x.extra_line;
    cyc_machine.extra_active = x.extra_active;
    cyc_machine.region = x.region;
    cyc_machine.pal_phase = x.phase;

    cyc_cart_state_apply(s.find(TAG_CART)->payload);
    if (const VerIrazeIndexEntry *chrr = s.find(TAG_CHRR)) {
        size_t size = 0;
        uint8_t *chr_ram = cyc_cart_chr_ram(&size);
        // The size is compared once more because the pointer and size are fetched anew after the
        // cart record was applied.
        if (chr_ram && size == chrr->length)
            std::memcpy(chr_ram, chrr->payload, size);
    }

    cyc_ppu_load_registers(s.find(TAG_PPU)->payload);
    cyc_ppu_load_pictures(s.find(TAG_PICI)->payload, s.find(TAG_PICL)->payload, s.find(TAG_PICB)->payload);
    cyc_ppu_load_scratch(s.find(TAG_PICR)->payload);
    const VerIrazeIndexEntry *apu = s.find(TAG_APU);
    // The result is not needed here: the same block already passed cyc_apu_state_check.
    cyc_apu_state_load(apu->payload, apu->length, nullptr, 0);
    const VerIrazeIndexEntry *aout = s.find(TAG_AOUT);
    cyc_apu_output_load(aout->payload, aout->length, true);
    const uint8_t *trac = s.find(TAG_TRAC)->payload;
    cyc_state_link_set_trace(get64(trac), get32(trac + 8));

    // These calls come after the CPU, cart, PPU and APU records are in place, since they work on
    // the loaded machine and not on the old one.
    cyc_ppu_after_state_load();
    cyc_hr_rebase();
    cyc_cart_vrc7_restore();
    cyc_state_link_ramview_revalidate();

    // The run flags are not part of a state, so they are reset here and do not carry over from the
    // run before the load.
    cyc_run.frame_done = 0;
    cyc_run.mid_frame_event = 0;
    cyc_run.stop = 0;
    cyc_state_link_forget_hook_site();
    cyc_break_out = false;
    // The header holds the number as unsigned 32 bits; casting back restores negative values, so
    // -1 survives the round trip.
    cyc_frame_number = int32_t(s.frame);

    // Runs after the machine's own records, so the hook finds the loaded machine. check_host has
    // proved that the section exists whenever this hook is set.
    if (g_host.load) {
        const VerIrazeIndexEntry *h = s.find(TAG_HOST);
        g_host.load(h->payload, h->length, true);
    }

    // The first refusal is remembered but the loop goes on, so the remaining loaders still run.
    // The caller undoes a refusal by applying a backup, which calls the loaders again with the old
    // bytes.
    const char *refused = nullptr;
    for (int i = 0; i < cyc_state_entry_count(); i++) {
        const char *name = cyc_state_entry_name(i);
        VerIrazeLoadFn load = cyc_state_find_loader(name);
        if (!load)
            continue;
        const VerIrazeIndexEntry *e = s.named(name, cyc_state_entry_flag(i) != 0);
        // As in check_named, a loader whose entry has no section gets null and 0, and its bytes
        // start behind the 64-byte name.
        int ok = e ? load(e->payload + k_named_head, int(e->length - k_named_head)) : load(nullptr, 0);
        if (!ok && !refused)
            refused = name;
    }
    return refused;
}

// Fills s and x for apply without changing the machine's records itself. The index must have room
// for CYC_STATE_MAX_SECTIONS entries and must outlive s.
bool validate(const void *data, size_t size, VerIrazeIndexEntry *index, Sections &s, Extras &x, char *err,
              size_t err_size)
{
    int count = cyc_state_parse_index(data, size, index, err, err_size);
    if (count < 0)
        return false;
    // Offsets 8 and 28 lie inside the header, whose full size cyc_state_parse_index has just
    // confirmed.
    s.version = get32(static_cast<const uint8_t *>(data) + 8);
    s.frame = get32(static_cast<const uint8_t *>(data) + 28);
    s.index = index;
    s.count = count;
    // The order matters because the first failure stops the chain: check_region relies on the
    // sections proved by the fixed checks, and the host and named callbacks see only states whose
    // machine sections have passed.
    return check_fixed_sections(s, err, err_size) && check_time(s, x, err, err_size) &&
           check_zapper(s, x, err, err_size) && check_region(s, x, err, err_size) &&
           check_disk(s, err, err_size) && check_host(s, err, err_size) && check_named(s, err, err_size);
}

}  // namespace

// Fingerprints the record sizes, so a state from a build with different sizes is refused before a
// payload is read. Reordering two fields of equal size leaves the hash the same; such a change
// needs one of the constants in this list to change as well.
uint32_t cyc_state_layout_hash()
{
    const uint64_t values[12] = {
        sizeof(CycCpuState),
        sizeof(CycHwState),
        sizeof(CycCartState),
        sizeof(CycPpuRegisters),
        apu_block_size(),
        cyc_state_link_disk_record_size(),
        6,
        cyc_ramview_table_count,  // compiled RAM views
        cyc_apu_output_save(nullptr, 0),
        0x505055484C450001ull,  // "PPUHLE", version 1: the PPU engines
        0x4E41544956450001ull,  // "NATIVE", version 1: the translated code
        sizeof(CycPpuNativeScratch),
    };
    // Each value is written as eight little-endian bytes, 96 in all, so the hash does not depend
    // on the host's byte order. The loop count must follow the array when a value is added.
    uint8_t bytes[sizeof values];
    for (size_t i = 0; i < 12; i++)
        put64(bytes + 8 * i, values[i]);
    return plat_fnv1a32(bytes, sizeof bytes);
}

void cyc_state_set_host_section(const VerIrazeHostHooks *hooks)
{
    // The hooks are copied, so the caller's struct need not outlive the call. Null removes the
    // hooks.
    g_host = hooks ? *hooks : k_no_hooks;
}

uint32_t cyc_state_load_count()
{
    return g_loads;
}

// Failure is sticky: after one failed growth, further appends do nothing, so a caller can append a
// whole series and test b->failed once at the end. Payload may be null when length is 0, as for
// END.
void cyc_state_append_section(CycStateBuffer *b, uint32_t tag, const void *payload, uint32_t length)
{
    if (!b || b->failed)
        return;
    // Eight bytes of tag and length precede the payload: with 32 bytes used, a 12-byte payload
    // brings the total to 52.
    if (!grow(b, b->used + 8 + length)) {
        b->failed = true;
        return;
    }
    put32(b->data + b->used, tag);
    put32(b->data + b->used + 4, length);
    if (length)
        std::memcpy(b->data + b->used + 8, payload, length);
    b->used += 8 + length;
}

// Returns the number of sections before END, or -1; the comma after each fail call replaces its
// false with -1. Entries point into data and nothing is copied, so data must outlive the index.
int cyc_state_parse_index(const void *data, size_t size, VerIrazeIndexEntry index[CYC_STATE_MAX_SECTIONS], char *err,
                          size_t err_size)
{
    const uint8_t *p = static_cast<const uint8_t *>(data);
    // The size is tested before the compare and before the fixed offsets below are read.
    if (!p || size < sizeof(VerIrazeHeader) || std::memcmp(p, k_magic, sizeof k_magic) != 0)
        return fail(err, err_size, "not a save state"), -1;
    uint32_t version = get32(p + 8);
    if (version < 1 || version > 4)
        return fail(err, err_size, "save state of another version"), -1;
    if (get32(p + 12) != cyc_prg_hash() || get32(p + 16) != cyc_state_link_meta_hash())
        return fail(err, err_size, "save state of another program"), -1;
    if (get32(p + 24) != program_name_crc())
        return fail(err, err_size, "save state of another program"), -1;
    // Comes after the program checks, so a state from a different program is reported as that and
    // not as one from another build.
    if (get32(p + 20) != cyc_state_layout_hash())
        return fail(err, err_size, "save state of another build"), -1;

    size_t at = sizeof(VerIrazeHeader);
    int count = 0;
    // The cursor cannot pass size, because each length is tested before it is added; the
    // subtraction therefore does not wrap. END needs a slot too, so at most CYC_STATE_MAX_SECTIONS
    // - 1 sections can precede it.
    while (size - at >= 8 && count < CYC_STATE_MAX_SECTIONS) {
        uint32_t tag = get32(p + at), length = get32(p + at + 4);
        // Compares the length with what remains, so a huge length cannot overflow a sum. With size
        // 52 and the cursor at 32, 12 payload bytes fit and 13 count as truncated.
        if (size - at - 8 < length)
            return fail(err, err_size, "truncated save state"), -1;
        // Unknown and repeated tags are indexed as well. Of repeated sections, find uses the first
        // and named uses the last.
        index[count] = VerIrazeIndexEntry{tag, length, p + at + 8};
        at += 8 + size_t(length);
        if (tag == TAG_END) {
            if (at != size)
                return fail(err, err_size, "trailing bytes after the save state"), -1;
            return count;
        }
        count++;
    }
    // Reached when fewer than 8 bytes remain without an END record, or when the table is full.
    return fail(err, err_size, "truncated save state"), -1;
}

// On success the caller owns the block and must release it with free. On failure, given valid
// output pointers, they hold null and 0 and everything allocated here has been freed. Saving also
// acts on the running machine, because it first settles its pending work.
bool cyc_state_save_buffer(uint8_t **data, size_t *size, char *err, size_t err_size)
{
    if (!data || !size)
        return fail(err, err_size, "out of memory");
    *data = nullptr;
    *size = 0;
    // A consistent point: the open span paid, the picture drawn up to now.
    cyc_state_link_span_flush();
    // Also brings the dot clock level with the master clock; check_region refuses a state in which
    // the two stand more than a line apart.
    cyc_ppu_sync_now();

    CycStateBuffer b = {};
    if (!grow(&b, k_initial_capacity))
        return fail(err, err_size, "out of memory");
    // Valid only until the first append, since growing the buffer may move it. The header is
    // therefore written completely before any section.
    uint8_t *h = b.data;
    std::memcpy(h, k_magic, sizeof k_magic);
    put32(h + 8, header_version());
    put32(h + 12, cyc_prg_hash());
    put32(h + 16, cyc_state_link_meta_hash());
    put32(h + 20, cyc_state_layout_hash());
    put32(h + 24, program_name_crc());
    put32(h + 28, uint32_t(cyc_frame_number));
    b.used = sizeof(VerIrazeHeader);

    cyc_state_append_section(&b, TAG_CPU, &cyc_cpu, sizeof cyc_cpu);
    cyc_state_append_section(&b, TAG_HW, &cyc_hw, sizeof cyc_hw);
    // Zeroed first, because check_time refuses a state whose last three bytes are not zero.
    uint8_t time[k_time_size] = {};
    put16(time, cyc_machine.extra_scanlines);
    put16(time + 2, cyc_machine.extra_line);
    time[4] = cyc_machine.extra_active;
    cyc_state_append_section(&b, TAG_TIME, time, sizeof time);
    if (cyc_machine.region) {
        // The constant 1 is the one region that check_region accepts in a version 4 state. The
        // other six bytes are zero by initialisation.
        uint8_t regn[k_regn_size] = {1, cyc_machine.pal_phase};
        cyc_state_append_section(&b, TAG_REGN, regn, sizeof regn);
    }
    if (cyc_machine.zapper_port) {
        uint8_t zapp[k_zapp_size] = {};
        put64(zapp, cyc_machine.light_counter);
        put64(zapp + 8, cyc_machine.light_until);
        put16(zapp + 16, uint16_t(cyc_machine.aim_x));
        put16(zapp + 18, uint16_t(cyc_machine.aim_y));
        zapp[20] = cyc_machine.zapper_port;
        zapp[21] = cyc_machine.trigger;
        cyc_state_append_section(&b, TAG_ZAPP, zapp, sizeof zapp);
    }

    uint8_t *cart = static_cast<uint8_t *>(std::malloc(sizeof(CycCartState)));
    if (!cart) {
        std::free(b.data);
        return fail(err, err_size, "out of memory");
    }
    cyc_cart_state_save(cart);
    cyc_state_append_section(&b, TAG_CART, cart, sizeof(CycCartState));
    std::free(cart);
    size_t chr_size = 0;
    // A cart without CHR-RAM gets no section, which is what check_fixed_sections expects when the
    // size is 0.
    if (const uint8_t *chr_ram = cyc_cart_chr_ram(&chr_size); chr_ram && chr_size)
        cyc_state_append_section(&b, TAG_CHRR, chr_ram, uint32_t(chr_size));

    cyc_state_append_section(&b, TAG_PPU, &cyc_ppu.regs, sizeof cyc_ppu.regs);
    cyc_state_append_section(&b, TAG_PICI, cyc_ppu.frame, sizeof cyc_ppu.frame);
    cyc_state_append_section(&b, TAG_PICL, cyc_ppu.line_snapshot, sizeof cyc_ppu.line_snapshot);
    cyc_state_append_section(&b, TAG_PICB, cyc_ppu.background_mask, sizeof cyc_ppu.background_mask);
    cyc_state_append_section(&b, TAG_PICR, &cyc_ppu.native_scratch, sizeof cyc_ppu.native_scratch);
    size_t apu_size = 0;
    const void *apu = cyc_apu_state_block(&apu_size);
    cyc_state_append_section(&b, TAG_APU, apu, uint32_t(apu_size));

    // The first call, with a null buffer, asks for the size; the second fills the block.
    size_t aout_size = cyc_apu_output_save(nullptr, 0);
    uint8_t *aout = static_cast<uint8_t *>(std::malloc(aout_size));
    if (!aout) {
        std::free(b.data);
        return fail(err, err_size, "out of memory");
    }
    cyc_apu_output_save(aout, aout_size);
    cyc_state_append_section(&b, TAG_AOUT, aout, uint32_t(aout_size));
    std::free(aout);

    uint8_t trac[k_trac_size];
    uint64_t trace_hash = 0;
    uint32_t trace_cycles = 0;
    cyc_state_link_trace(&trace_hash, &trace_cycles);
    put64(trac, trace_hash);
    put32(trac + 8, trace_cycles);
    cyc_state_append_section(&b, TAG_TRAC, trac, sizeof trac);

    // No disk-system provider is part of this system, so "FDSM" and "FDSH" are never written.

    if (g_host.save) {
        // Asks for the size first, then for the bytes. At least one byte is allocated because
        // malloc(0) may return null, which would look like a lack of memory.
        size_t n = g_host.save(nullptr, 0);
        uint8_t *block = static_cast<uint8_t *>(std::malloc(n ? n : 1));
        if (!block) {
            std::free(b.data);
            return fail(err, err_size, "out of memory");
        }
        // The hook must write exactly the size it announced, or the whole save fails.
        if (g_host.save(block, n) != n) {
            std::free(block);
            std::free(b.data);
            return fail(err, err_size, "host section failed");
        }
        cyc_state_append_section(&b, TAG_HOST, block, uint32_t(n));
        std::free(block);
    }

    if (cyc_state_entry_count() > 0) {
        // One block of 64 bytes plus 1 MiB serves each entry in turn; the append copies out of it
        // before the next entry writes.
        uint8_t *scratch = static_cast<uint8_t *>(std::malloc(k_named_head + k_named_limit));
        if (!scratch) {
            std::free(b.data);
            return fail(err, err_size, "out of memory");
        }
        for (int i = 0; i < cyc_state_entry_count(); i++) {
            const char *name = cyc_state_entry_name(i);
            VerIrazeSaveFn save = cyc_state_entry_saver(i);
            // An entry without a saver gets no section, so on load its validator and loader are
            // called with null and 0.
            if (!name || !save)
                continue;
            // Clearing the name area is enough: it removes the rest of a longer previous name, and
            // of the data behind it only the bytes the entry reports are stored.
            std::memset(scratch, 0, k_named_head);
            std::snprintf(reinterpret_cast<char *>(scratch), k_named_head, "%s", name);
            // -1 (the entry's answer for a block too small) is above the limit as unsigned.
            unsigned result = unsigned(save(scratch + k_named_head, int(k_named_limit)));
            if (result > k_named_limit) {
                std::free(scratch);
                std::free(b.data);
                return fail_name(err, err_size, "mod state '%s' does not fit; nothing saved", name);
            }
            // The stored length includes the name: an entry that reports 100 bytes makes a section
            // of 164.
            cyc_state_append_section(&b, cyc_state_entry_flag(i) ? TAG_MOUT : TAG_MOD, scratch,
                                     uint32_t(k_named_head + result));
        }
        std::free(scratch);
    }

    cyc_state_append_section(&b, TAG_END, nullptr, 0);
    // The one place where a failed append shows up; the incomplete block is dropped.
    if (b.failed) {
        std::free(b.data);
        return fail(err, err_size, "out of memory");
    }
    *data = b.data;
    *size = b.used;
    return true;
}

// Validates first, then takes a backup if one could be needed, then applies. The machine's records
// are overwritten only in apply, and a refusal there is undone before this returns false.
bool cyc_state_load_buffer(const void *data, size_t size, char *err, size_t err_size)
{
    VerIrazeIndexEntry *index =
        static_cast<VerIrazeIndexEntry *>(std::malloc(sizeof(VerIrazeIndexEntry) * CYC_STATE_MAX_SECTIONS));
    if (!index)
        return fail(err, err_size, "out of memory");
    Sections s = {};
    Extras x;
    if (!validate(data, size, index, s, x, err, err_size)) {
        std::free(index);
        return false;
    }

    // A named loader may still refuse bytes its validator passed (or it has no
    // validator). The machine as it stands is kept aside so that such a refusal
    // can put everything back and fail the whole load.
    uint8_t *backup = nullptr;
    size_t backup_size = 0;
    // Without a registered loader apply cannot return a refusal, so the cost of a full backup is
    // skipped.
    bool loaders = false;
    for (int i = 0; i < cyc_state_entry_count(); i++)
        loaders = loaders || cyc_state_find_loader(cyc_state_entry_name(i)) != nullptr;
    if (loaders && !cyc_state_save_buffer(&backup, &backup_size, nullptr, 0)) {
        std::free(index);
        return fail(err, err_size, "out of memory");
    }

    const char *refused = apply(s, x);
    if (refused) {
        // Copied before the rollback, which runs the entries' loaders again, so the message does
        // not depend on the entry's own string.
        char name[k_named_head];
        std::snprintf(name, sizeof name, "%s", refused);
        Sections old = {};
        Extras old_x;
        // The backup goes through validate because apply needs its Sections and Extras. The index
        // table is reused, which ends the use of s; its entries now point into the backup, so the
        // backup is freed only after the apply.
        if (validate(backup, backup_size, index, old, old_x, nullptr, 0))
            apply(old, old_x);
        std::free(backup);
        std::free(index);
        return fail_name(err, err_size, "mod state '%s' is incompatible; nothing loaded", name);
    }
    // Still null when no loader was registered, which free accepts.
    std::free(backup);
    std::free(index);
    g_loads++;
    return true;
}

bool cyc_state_load_file(const char *path, char *err, size_t err_size)
{
    // Only a regular file no larger than any state this program writes is read at all:
    // a FIFO would block the load and a huge file would be read whole to be refused.
    std::vector<uint8_t> data;
    char why[128];
    PlatReadResult r = plat_read_regular_file(path, k_state_file_max, data, why, sizeof why);
    if (r == PLAT_READ_MISSING)
        return fail(err, err_size, "no save state there");
    // A successful read of an empty file leaves no reason text, so one is supplied for the message
    // below.
    if (r == PLAT_READ_OK && data.empty())
        std::snprintf(why, sizeof why, "the file is empty");
    if (r != PLAT_READ_OK || data.empty())
        return fail_name(err, err_size, "cannot read the save state file: %s", why);
    return cyc_state_load_buffer(data.data(), data.size(), err, err_size);
}

// Builds the whole state in memory before the file is touched, so a failed save does not reach the
// path.
bool cyc_state_save_file(const char *path, char *err, size_t err_size)
{
    uint8_t *data = nullptr;
    size_t size = 0;
    if (!cyc_state_save_buffer(&data, &size, err, err_size))
        return false;
    bool ok = cyc_atomic_write_file(path, data, size);
    // Kept before free runs, since later library calls may change errno and the message would then
    // name the wrong cause.
    const int cause = errno;
    std::free(data);
    return ok ? true : fail_name(err, err_size, "cannot write the save state file: %s", cyc_atomic_error_text(cause));
}
