// Board IRQ counters in the running machine: a program arms the counter, then
// counts in a RAM loop until the IRQ handler notes the count. The board's M2
// clock runs from the master clock, and the CPU must take the IRQ just after
// the counter's length has passed; a run watched by a bus observer sees the
// same count as one without.
#include <vector>

#include <gtest/gtest.h>

#include "machine_helpers.h"

namespace {

using machine_test::boot;
using machine_test::ines_image;

struct IrqProgram {
    const char* name;
    unsigned mapper;
    size_t prg_bytes;
    std::vector<std::pair<uint16_t, uint8_t>> arm;  // register writes that start the counter
    unsigned cycles;                                // about how long the counter runs
};

std::vector<uint8_t> build(const IrqProgram& p)
{
    std::vector<uint8_t> prg(p.prg_bytes, 0xEA);
    size_t base = p.prg_bytes - 0x2000;  // the fixed last 8 KB at $E000
    auto at = [&](uint16_t addr) -> uint8_t& { return prg[base + (addr - 0xE000)]; };
    uint16_t pc = 0xE000;
    auto emit = [&](std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes)
            at(pc++) = b;
    };
    emit({0x78, 0xD8, 0xA2, 0xFF, 0x9A});  // SEI CLD LDX #$FF TXS
    emit({0xA9, 0x00, 0x85, 0x10, 0x85, 0x11, 0x85, 0x22});  // the power-on RAM holds a pattern
    std::vector<std::pair<uint16_t, uint8_t>> writes = {{0x4017, 0x40}};  // no APU frame IRQ
    writes.insert(writes.end(), p.arm.begin(), p.arm.end());
    for (auto [addr, value] : writes)
        emit({0xA9, value, 0x8D, uint8_t(addr), uint8_t(addr >> 8)});  // LDA #v STA addr
    emit({0x58});                                                     // CLI
    uint16_t loop = pc;
    emit({0xE6, 0x10, 0xD0, 0xFC, 0xE6, 0x11, 0x4C, uint8_t(loop), uint8_t(loop >> 8)});
    uint16_t irq = pc;
    // LDA $10 STA $20 LDA $11 STA $21 INC $22, then stay here.
    emit({0xA5, 0x10, 0x85, 0x20, 0xA5, 0x11, 0x85, 0x21, 0xE6, 0x22});
    uint16_t spin = pc;
    emit({0x4C, uint8_t(spin), uint8_t(spin >> 8)});
    at(0xFFFA) = uint8_t(spin);
    at(0xFFFB) = uint8_t(spin >> 8);
    at(0xFFFC) = 0x00;
    at(0xFFFD) = 0xE0;
    at(0xFFFE) = uint8_t(irq);
    at(0xFFFF) = uint8_t(irq >> 8);
    return ines_image(prg, p.mapper, false);
}

// Bus cycles seen by the observer: the last write of the arming register and
// the IRQ vector fetch, as cycle numbers.
struct Seen {
    uint64_t cycle = 0, armed = 0, vector = 0;
    uint16_t arm_addr = 0;
};
Seen seen;

void observe(const CycBusCycle* c)
{
    ++seen.cycle;
    if (c->write && c->addr == seen.arm_addr && !seen.vector)
        seen.armed = seen.cycle;
    if (!c->write && c->addr == 0xFFFE && !seen.vector)
        seen.vector = seen.cycle;
}

// The loop count the handler saw, or -1 when no IRQ came within the frames.
int count_at_irq(const std::vector<uint8_t>& image, bool observed, uint16_t arm_addr)
{
    if (!boot(image))
        return -2;
    seen = Seen{};
    seen.arm_addr = arm_addr;
    cyc_bus_probe = observed ? observe : nullptr;
    int result = -1;
    for (int frame = 0; frame < 8 && result < 0; ++frame) {
        cyc_run_frame();
        const uint8_t* ram = cyc_machine_ram();
        if (ram[0x22])
            result = ram[0x20] | ram[0x21] << 8;
    }
    cyc_bus_probe = nullptr;
    return result;
}

TEST(BoardIrqMachine, TheCpuTakesTheBoardsIrqWhenTheCounterRunsOut)
{
    const IrqProgram programs[] = {
        {"FME-7", 69, 0x8000, {{0x8000, 14}, {0xA000, 0xB8}, {0x8000, 15}, {0xA000, 0x0B}, {0x8000, 13},
                               {0xA000, 0x81}}, 3000},
        {"VRC4 scanline mode", 21, 0x8000, {{0xF000, 0x0}, {0xF002, 0xF}, {0xF004, 0x02}}, 16 * 341 / 3},
        {"Bandai LZ93D50", 16, 0x8000, {{0x800B, 0xB8}, {0x800C, 0x0B}, {0x800A, 1}}, 3000},
        {"Namco 163", 19, 0x8000, {{0x5000, 0x47}, {0x5800, 0xF4}}, 3000},
        {"Sunsoft-3", 67, 0x8000, {{0xC800, 0x0B}, {0xC800, 0xB8}, {0xD800, 0x10}}, 3000},
        {"Irem H3001", 65, 0x8000, {{0x9005, 0x0B}, {0x9006, 0xB8}, {0x9004, 0}, {0x9003, 0x80}}, 3000},
        {"Jaleco SS88006", 18, 0x8000,
         {{0xE000, 0x8}, {0xE001, 0xB}, {0xE002, 0xB}, {0xE003, 0x0}, {0xF000, 0}, {0xF001, 1}}, 3000},
        {"VRC3", 73, 0x8000, {{0x8000, 0x7}, {0x9000, 0x4}, {0xA000, 0x4}, {0xB000, 0xF}, {0xC000, 0x02}}, 3000},
        {"NTDEC 2722", 40, 0x10000, {{0xA000, 0}}, 4096},
        {"RAMBO-1 CPU mode", 64, 0x8000, {{0xC000, 200}, {0xC001, 1}, {0xE001, 0}}, 4 * 202},
    };
    for (const IrqProgram& p : programs) {
        SCOPED_TRACE(p.name);
        std::vector<uint8_t> image = build(p);
        uint16_t arm = p.arm.back().first;
        int plain = count_at_irq(image, false, arm);
        int watched = count_at_irq(image, true, arm);
        ASSERT_GE(watched, 0) << "no IRQ";
        EXPECT_EQ(plain, watched);
        // The vector is fetched once the instruction under way when the line
        // rises has ended: at most a few cycles after the counter's length.
        ASSERT_NE(seen.vector, 0u);
        uint64_t took = seen.vector - seen.armed;
        EXPECT_GE(took, p.cycles);
        EXPECT_LE(took, p.cycles + 16);
    }
}

}  // namespace
