// The fixture cartridge and its hand-translated page function.
#include "native_fixture.h"

#include <cstdio>
#include <cstdlib>

#include "machine/cart.h"
#include "units/units.h"

namespace native_test {

using namespace machine_test;

// Builds a tiny cartridge image, supplies a page function that performs the same instructions in
// C++, and captures machine state so that runs can be compared. While a FixtureTables object
// lives, the dispatch variants lead to one shared record table, whose entry bitmap marks the
// starts and whose page list leads to page_4_0. That function jumps to the label for the current
// PC and runs on from label to label until a stop, an interrupt or an exit, leaving the PC where
// execution goes on. The tables are file-wide, so scopes must not overlap.
const uint16_t FIXTURE_STARTS[14] = {0xC000, 0xC002, 0xC004, 0xC007, 0xC009, 0xC00A, 0xC00C,
                                     0xC00F, 0xC012, 0xC014, 0xC020, 0xC022, 0xC030, 0xC032};

unsigned FixtureTables::calls;

std::vector<uint8_t> fixture_image()
{
    Prg32 prg;
    // The branch operand 0xF8 is -8 counted from $C00C, which gives the loop head $C004.
    prg.put(0xC000, {0xA2, 0x08, 0xA9, 0x55, 0x9D, 0x00, 0x02, 0xE6, 0x10, 0xCA, 0xD0, 0xF8, 0x20, 0x20, 0xC0,
                     0xAD, 0x16, 0x40, 0x85, 0x11, 0x8D, 0x00, 0x80, 0x4C, 0x00, 0xC0});
    prg.put(0xC020, {0xA5, 0x10, 0x60});
    prg.put(0xC030, {0xE6, 0x12, 0x40});
    prg.put(0xC040, {0xA9, 0x40, 0x8D, 0x17, 0x40, 0x58, 0x4C, 0x00, 0xC0});
    prg.vectors(0xC030, 0xC040, 0xC030);
    return ines_image(prg.bytes, 0, false);
}

namespace {

CycCpuState& c = cyc_cpu;

inline void zn(uint8_t v)
{
    c.z = v == 0;
    c.n = v >> 7;
}

// Bank 4, window 4, quarter 0: $C000-$C032, as the translator would write it.
void page_4_0()
{
    // Counts entries, not instructions: the goto back to $C004 adds nothing, while coming back in
    // after an exit does.
    FixtureTables::calls++;
    uint8_t v, lo, hi;
    // The cases must match FIXTURE_STARTS, since a start without a case returns with the PC
    // unmoved.
    switch (c.pc) {
    case 0xC000: goto L_C000;
    case 0xC002: goto L_C002;
    case 0xC004: goto L_C004;
    case 0xC007: goto L_C007;
    case 0xC009: goto L_C009;
    case 0xC00A: goto L_C00A;
    case 0xC00C: goto L_C00C;
    case 0xC00F: goto L_C00F;
    case 0xC012: goto L_C012;
    case 0xC014: goto L_C014;
    case 0xC020: goto L_C020;
    case 0xC022: goto L_C022;
    case 0xC030: goto L_C030;
    case 0xC032: goto L_C032;
    default: return;
    }

L_C000: // LDX #$08
    // The PC is not kept current between instructions, so each exit has to store it first; the
    // switch then resumes at exactly this instruction.
    if (cyc_run.stop) { c.pc = 0xC000; return; }
    if (cyc_cpu_fetch_opcode(0xC000, 0xA2)) { c.pc = 0xC000; cyc_cpu_interrupt(false); return; }
    // The second argument repeats the byte fixture_image places at that address, so the two must
    // be changed together.
    c.x = cyc_cpu_read_folded(0xC001, 0x08, 5);
    zn(c.x);
L_C002: // LDA #$55
    if (cyc_run.stop) { c.pc = 0xC002; return; }
    if (cyc_cpu_fetch_opcode(0xC002, 0xA9)) { c.pc = 0xC002; cyc_cpu_interrupt(false); return; }
    c.a = cyc_cpu_read_folded(0xC003, 0x55, 5);
    zn(c.a);
L_C004: // STA $0200,X
    if (cyc_run.stop) { c.pc = 0xC004; return; }
    if (cyc_cpu_fetch_opcode(0xC004, 0x9D)) { c.pc = 0xC004; cyc_cpu_interrupt(false); return; }
    cyc_cpu_read_folded(0xC005, 0x00, 0);
    cyc_cpu_read_folded(0xC006, 0x02, 0);
    // The 6502 reads the indexed address before storing, with no carry into the high byte. The
    // base's low byte is 0, so both accesses hit the same address, $0208 when X is 8.
    cyc_cpu_read(uint16_t(0x0200 | uint8_t(0x00 + c.x)), 0);
    cyc_cpu_ram_write_observed(0xC004, uint16_t(0x0200 + c.x), c.a, 5);
L_C007: // INC $10
    if (cyc_run.stop) { c.pc = 0xC007; return; }
    if (cyc_cpu_fetch_opcode(0xC007, 0xE6)) { c.pc = 0xC007; cyc_cpu_interrupt(false); return; }
    cyc_cpu_read_folded(0xC008, 0x10, 0);
    v = cyc_cpu_ram_read_observed(0xC007, 0x0010, cyc_cpu_read(0x0010, 0));
    // A read-modify-write instruction puts the old value on the bus before the new one, so both
    // writes are needed.
    cyc_cpu_write(0x0010, v, 0);
    v++;
    zn(v);
    cyc_cpu_ram_write_observed(0xC007, 0x0010, v, 5);
L_C009: // DEX
    if (cyc_run.stop) { c.pc = 0xC009; return; }
    if (cyc_cpu_fetch_opcode(0xC009, 0xCA)) { c.pc = 0xC009; cyc_cpu_interrupt(false); return; }
    // Even a one-byte instruction reads the byte after it; here that is the BNE opcode.
    cyc_cpu_read_folded(0xC00A, 0xD0, 5);
    c.x--;
    zn(c.x);
L_C00A: // BNE $C004
    if (cyc_run.stop) { c.pc = 0xC00A; return; }
    if (cyc_cpu_fetch_opcode(0xC00A, 0xD0)) { c.pc = 0xC00A; cyc_cpu_interrupt(false); return; }
    // X counts from 8 down to 1, so the loop stores at $0208 down to $0201 and increments $10
    // eight times. A taken branch costs one more read, of the opcode at $C00C that is not
    // executed.
    if (!c.z) {
        cyc_cpu_read_folded(0xC00B, 0xF8, 1);
        cyc_cpu_read_folded(0xC00C, 0x20, 4);
        goto L_C004;
    }
    cyc_cpu_read_folded(0xC00B, 0xF8, 5);
L_C00C: // JSR $C020
    if (cyc_run.stop) { c.pc = 0xC00C; return; }
    if (cyc_cpu_fetch_opcode(0xC00C, 0x20)) { c.pc = 0xC00C; cyc_cpu_interrupt(false); return; }
    cyc_cpu_read_folded(0xC00D, 0x20, 0);
    cyc_cpu_read(uint16_t(0x0100 | c.s), 0);
    // Pushes $C00E, the last byte of the JSR, high half first; RTS adds one to reach $C00F. The
    // uint8_t casts keep the stack in page 1, so a push below $0100 wraps to $01FF.
    cyc_cpu_write(uint16_t(0x0100 | c.s), 0xC0, 0);
    cyc_cpu_write(uint16_t(0x0100 | uint8_t(c.s - 1)), 0x0E, 0);
    cyc_cpu_read_folded(0xC00E, 0xC0, 5);
    c.s = uint8_t(c.s - 2);
    goto L_C020;
L_C00F: // LDA $4016
    if (cyc_run.stop) { c.pc = 0xC00F; return; }
    if (cyc_cpu_fetch_opcode(0xC00F, 0xAD)) { c.pc = 0xC00F; cyc_cpu_interrupt(false); return; }
    cyc_cpu_read_folded(0xC010, 0x16, 0);
    cyc_cpu_read_folded(0xC011, 0x40, 0);
    c.a = cyc_cpu_read(0x4016, 5);
    zn(c.a);
L_C012: // STA $11
    if (cyc_run.stop) { c.pc = 0xC012; return; }
    if (cyc_cpu_fetch_opcode(0xC012, 0x85)) { c.pc = 0xC012; cyc_cpu_interrupt(false); return; }
    cyc_cpu_read_folded(0xC013, 0x11, 0);
    cyc_cpu_ram_write_observed(0xC012, 0x0011, c.a, 5);
L_C014: // STA $8000: may switch banks, so the dispatcher looks again
    if (cyc_run.stop) { c.pc = 0xC014; return; }
    if (cyc_cpu_fetch_opcode(0xC014, 0x8D)) { c.pc = 0xC014; cyc_cpu_interrupt(false); return; }
    cyc_cpu_read_folded(0xC015, 0x00, 0);
    cyc_cpu_read_folded(0xC016, 0x80, 0);
    cyc_cpu_write(0x8000, c.a, 5);
    // $C017 has neither a case nor an entry bit, so the JMP there is not run by this function.
    c.pc = 0xC017;
    return;
L_C020: // LDA $10
    if (cyc_run.stop) { c.pc = 0xC020; return; }
    if (cyc_cpu_fetch_opcode(0xC020, 0xA5)) { c.pc = 0xC020; cyc_cpu_interrupt(false); return; }
    cyc_cpu_read_folded(0xC021, 0x10, 0);
    c.a = cyc_cpu_ram_read_observed(0xC020, 0x0010, cyc_cpu_read(0x0010, 5));
    zn(c.a);
L_C022: // RTS
    if (cyc_run.stop) { c.pc = 0xC022; return; }
    if (cyc_cpu_fetch_opcode(0xC022, 0x60)) { c.pc = 0xC022; cyc_cpu_interrupt(false); return; }
    cyc_cpu_read_folded(0xC023, 0xEA, 0);
    cyc_cpu_read(uint16_t(0x0100 | c.s), 0);
    lo = cyc_cpu_read(uint16_t(0x0100 | uint8_t(c.s + 1)), 0);
    hi = cyc_cpu_read(uint16_t(0x0100 | uint8_t(c.s + 2)), 0);
    cyc_cpu_read(uint16_t(hi << 8 | lo), 5);
    c.s = uint8_t(c.s + 2);
    // The target comes from the stack and may lie anywhere, so it goes back through the PC instead
    // of a goto.
    c.pc = uint16_t((hi << 8 | lo) + 1);
    if (cyc_observers.rts_observer)
        cyc_observers.rts_observer();
    return;
L_C030: // INC $12
    if (cyc_run.stop) { c.pc = 0xC030; return; }
    if (cyc_cpu_fetch_opcode(0xC030, 0xE6)) { c.pc = 0xC030; cyc_cpu_interrupt(false); return; }
    cyc_cpu_read_folded(0xC031, 0x12, 0);
    v = cyc_cpu_ram_read_observed(0xC030, 0x0012, cyc_cpu_read(0x0012, 0));
    cyc_cpu_write(0x0012, v, 0);
    v++;
    zn(v);
    cyc_cpu_ram_write_observed(0xC030, 0x0012, v, 5);
L_C032: // RTI
    if (cyc_run.stop) { c.pc = 0xC032; return; }
    if (cyc_cpu_fetch_opcode(0xC032, 0x40)) { c.pc = 0xC032; cyc_cpu_interrupt(false); return; }
    cyc_cpu_read_folded(0xC033, 0xEA, 0);
    cyc_cpu_read(uint16_t(0x0100 | c.s), 0);
    // RTI pulls the flags first, replacing those INC $12 just set, and its return address is used
    // without the +1 of RTS.
    cyc_cpu_set_p(cyc_cpu_read(uint16_t(0x0100 | uint8_t(c.s + 1)), 0));
    lo = cyc_cpu_read(uint16_t(0x0100 | uint8_t(c.s + 2)), 0);
    hi = cyc_cpu_read(uint16_t(0x0100 | uint8_t(c.s + 3)), 5);
    c.s = uint8_t(c.s + 3);
    cyc_hr_context_pop();
    c.pc = uint16_t(hi << 8 | lo);
    return;
}

void page_4_0_full_clock()
{
    cyc_span_stop();
    page_4_0();
}

// One bit for each address of a 4 KB window: 512 * 8 = 4096.
uint8_t entries_4[512];
// One slot per 1 KB quarter; the highest start, offset 0x032, still falls in the first.
const CycPageFn pages_4[4] = {page_4_0, nullptr, nullptr, nullptr};
const CycPageFn pages_4_full_clock[4] = {page_4_0_full_clock, nullptr, nullptr, nullptr};
CycDispatchRecord records[CYC_NATIVE_BANKS][CYC_NATIVE_WINDOWS];

} // namespace

FixtureTables::FixtureTables(bool full_clock) : saved_(cyc_native_data)
{
    for (uint8_t& b : entries_4)
        b = 0;
    for (uint16_t pc : FIXTURE_STARTS) {
        unsigned off = pc & 0xFFF;
        // For $C014 the offset is 0x014, which sets bit 4 of byte 2.
        entries_4[off >> 3] |= uint8_t(1u << (off & 7));
    }
    for (auto& bank : records)
        for (CycDispatchRecord& r : bank)
            r = CycDispatchRecord{nullptr, nullptr};
    records[4][4] = CycDispatchRecord{entries_4, full_clock ? pages_4_full_clock : pages_4};
    // All variants share the same records, so the overlay and histogram flags cannot lead past the
    // fixture. The other fields of cyc_native_data stay as they were.
    for (unsigned v = 0; v < 4; v++)
        cyc_native_data.variant[v] = records;
    calls = 0;
}

FixtureTables::~FixtureTables()
{
    // Puts back the copy taken before the constructor changed anything; calls keeps its count and
    // can still be read.
    cyc_native_data = saved_;
}

namespace {

void append(std::string& out, const void* data, size_t size)
{
    // A null block adds nothing, whatever its size.
    if (data)
        out.append(static_cast<const char*>(data), size);
}

} // namespace

// The blocks are joined without names or lengths, so two results compare meaningfully only for the
// same cartridge.
std::string machine_memory_bytes()
{
    std::string m;
    size_t len = 0;
    append(m, cyc_machine_ram(), 2048);
    const uint8_t* ciram = cyc_machine_ciram(&len);
    append(m, ciram, len);
    append(m, cyc_machine_oam(), 256);
    append(m, cyc_machine_palette_ram(), 32);
    const uint8_t* chr = cyc_cart_chr_ram(&len);
    append(m, chr, len);
    const uint8_t* prg = cyc_cart_prg_ram(&len);
    append(m, prg, len);
    append(m, cyc_frame_indices(), 256 * 240 * sizeof(uint16_t));
    return m;
}

std::string machine_state_text()
{
    char* text = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&text, &size);
    // Must come before the dumps, so that they show a PPU that has caught up with the clock.
    cyc_ppu_sync_now();
    std::fprintf(f, "hw %02X %02X %llu %04X %02X %02X %02X %02X %02X\n", cyc_hw.tick, cyc_hw.align,
                 (unsigned long long)cyc_hw.cycles, cyc_hw.cpu_addr, cyc_hw.cpu_reading, cyc_hw.data_bus,
                 cyc_hw.internal_bus, cyc_hw.data_driven, cyc_hw.irq_line);
    cyc_cart_dump_state(f);
    cyc_ppu_dump_state(f);
    cyc_apu_dump_state(f);
    // Closing the stream flushes it and settles text and size, so the string can be built only
    // afterwards; the buffer is then ours to free.
    std::fclose(f);
    std::string s(text, size);
    std::free(text);
    return s;
}

} // namespace native_test
