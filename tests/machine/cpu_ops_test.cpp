// Results and flags of the arithmetic, the status byte and the unofficial
// immediate operations whose rules are easy to get subtly wrong.
#include <gtest/gtest.h>

#include <vector>

#include "machine/machine.h"
#include "machine_helpers.h"

using namespace machine_test;

namespace {

// Runs single 6502 instructions and compares the registers, flags and memory they leave with
// results worked out by hand. The fixture boots a small image, and the tests then write straight
// into the globals cyc_cpu and cyc_hw. Those globals keep their state between table rows, so the
// loops reload the inputs their instruction reads. run_ram loads only A, X, C and PC; a test that
// depends on Y, S or V sets it beforehand.
struct Flags
{
    uint8_t c, z, v, n;
};

Flags flags()
{
    return Flags{cyc_cpu.c, cyc_cpu.z, cyc_cpu.v, cyc_cpu.n};
}

struct ArithCase
{
    bool sbc;
    // c is the carry going in; for SBC a 1 means no borrow.
    uint8_t a, m, c;
    uint8_t result;
    Flags f;
};

// Runs one instruction from RAM at $0300 with the given registers.
void run_ram(std::initializer_list<uint8_t> code, uint8_t a, uint8_t x, uint8_t c)
{
    uint16_t at = 0x300;
    for (uint8_t b : code)
        cyc_hw.ram[at++] = b;
    cyc_cpu.pc = 0x300;
    cyc_cpu.a = a;
    cyc_cpu.x = x;
    cyc_cpu.c = c;
    // One call executes one instruction and leaves PC on the next, so a caller may place two
    // opcodes and step the second itself.
    cyc_cpu_interpret();
}

class CpuOps : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Prg32 prg;
        prg.vectors(0x8000, 0x8000, 0x8000);
        ASSERT_TRUE(boot(ines_image(prg.bytes, 0, false)));
        cyc_cpu_reset_kick();
    }
};

} // namespace

TEST_F(CpuOps, AdcAndSbcSetCarryOverflowZeroNegative)
{
    // $50 + $50 + 1 = $A1 produces no carry, but two positive operands give a negative sum, so V
    // is set. SBC sets C when there is no borrow: $05 - $05 with C = 0 is -1, stored as $FF with C
    // clear.
    const ArithCase cases[] = {
        {false, 0x7F, 0x01, 0, 0x80, {0, 0, 1, 1}},
        {false, 0xFF, 0x01, 0, 0x00, {1, 1, 0, 0}},
        {false, 0x80, 0x80, 0, 0x00, {1, 1, 1, 0}},
        {false, 0x50, 0x50, 1, 0xA1, {0, 0, 1, 1}},
        {false, 0x01, 0x01, 1, 0x03, {0, 0, 0, 0}},
        {true, 0x00, 0x01, 1, 0xFF, {0, 0, 0, 1}},
        {true, 0x80, 0x01, 1, 0x7F, {1, 0, 1, 0}},
        {true, 0x7F, 0xFF, 1, 0x80, {0, 0, 1, 1}},
        {true, 0x05, 0x05, 1, 0x00, {1, 1, 0, 0}},
        {true, 0x05, 0x05, 0, 0xFF, {0, 0, 0, 1}},
    };
    for (const ArithCase& t : cases) {
        for (uint8_t d : {0, 1}) {
            // Reloaded for each D because the operation overwrites A and C.
            cyc_cpu.a = t.a;
            cyc_cpu.c = t.c;
            cyc_cpu.d = d; // no decimal mode: D changes nothing
            if (t.sbc)
                cyc_cpu_sbc(t.m);
            else
                cyc_cpu_adc(t.m);
            SCOPED_TRACE(testing::Message() << (t.sbc ? "SBC " : "ADC ") << int(t.a) << "," << int(t.m) << " c"
                                            << int(t.c) << " d" << int(d));
            EXPECT_EQ(cyc_cpu.a, t.result);
            Flags f = flags();
            EXPECT_EQ(f.c, t.f.c);
            EXPECT_EQ(f.z, t.f.z);
            EXPECT_EQ(f.v, t.f.v);
            EXPECT_EQ(f.n, t.f.n);
        }
    }
}

TEST_F(CpuOps, PlpIgnoresBitsFourAndFiveAndPhpPushesThemSet)
{
    for (uint8_t p : {0xFF, 0x00, 0xCF, 0x30}) {
        cyc_hw.ram[0x1FE] = p;
        // PLP raises S to $FE before it reads, so it pulls $01FE, and PHP then pushes to that same
        // byte.
        cyc_cpu.s = 0xFD;
        run_ram({0x28, 0x08}, 0, 0, 0); // PLP
        EXPECT_EQ(cyc_cpu_pack_p(false), uint8_t((p & 0xCF) | 0x20));
        cyc_cpu_interpret(); // PHP
        EXPECT_EQ(cyc_hw.ram[0x1FE], uint8_t(p | 0x30)) << int(p);
    }
}

TEST_F(CpuOps, UnofficialImmediateOperations)
{
    struct Case
    {
        const char* name;
        uint8_t op, a, x, c, operand;
        uint8_t want_a, want_x;
        Flags f;
    };
    // ARR on $80 AND $80 rotates in a clear carry to give $40; bit 6 goes to C and bit 6 XOR bit 5
    // to V. SBX computes ($0F AND $FC) - $02 = $0A and ignores the incoming carry.
    const Case cases[] = {
        {"ane_ignores_a", 0x8B, 0x00, 0xFF, 0, 0x5A, 0x5A, 0xFF, {0, 0, 0, 0}},
        {"anc_copies_n_to_c", 0x0B, 0xF0, 0, 0, 0x80, 0x80, 0, {1, 0, 0, 1}},
        {"alr_and_then_shift", 0x4B, 0xFF, 0, 0, 0x03, 0x01, 0, {1, 0, 0, 0}},
        {"arr_rotates_in_carry", 0x6B, 0xFF, 0, 1, 0xFF, 0xFF, 0, {1, 0, 0, 1}},
        {"arr_v_is_bit6_xor_bit5", 0x6B, 0x80, 0, 0, 0x80, 0x40, 0, {1, 0, 1, 0}},
        {"lxa_loads_both", 0xAB, 0x12, 0x34, 0, 0x81, 0x81, 0x81, {0, 0, 0, 1}},
        {"sbx_subtracts_from_a_and_x", 0xCB, 0x0F, 0xFC, 0, 0x02, 0x0F, 0x0A, {1, 0, 0, 0}},
        {"sbx_borrow", 0xCB, 0x01, 0x01, 1, 0x02, 0x01, 0xFF, {0, 0, 0, 1}},
        {"sbc_eb_is_sbc", 0xEB, 0x10, 0, 1, 0x01, 0x0F, 0, {1, 0, 0, 0}},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        // LXA and SBX leave V alone, so without this the V set by the ARR row before them would
        // leak into their checks.
        cyc_cpu.v = 0;
        run_ram({t.op, t.operand}, t.a, t.x, t.c);
        EXPECT_EQ(cyc_cpu.a, t.want_a);
        EXPECT_EQ(cyc_cpu.x, t.want_x);
        Flags f = flags();
        EXPECT_EQ(f.c, t.f.c);
        EXPECT_EQ(f.z, t.f.z);
        EXPECT_EQ(f.v, t.f.v);
        EXPECT_EQ(f.n, t.f.n);
        EXPECT_EQ(cyc_cpu.pc, 0x302);
    }
}

TEST_F(CpuOps, ReadModifyWriteCombinationsUpdateMemoryAndA)
{
    struct Case
    {
        const char* name;
        uint8_t op, a, c, mem;
        uint8_t want_mem, want_a, want_c;
    };
    // The carry of the first half feeds the second: RRA rotates $02 with C = 1 into $81 and clears
    // C, so the add is $01 + $81 + 0 = $82.
    const Case cases[] = {
        {"slo", 0x07, 0x01, 0, 0x81, 0x02, 0x03, 1},
        {"rla", 0x27, 0x0F, 1, 0x81, 0x03, 0x03, 1},
        {"sre", 0x47, 0xFF, 0, 0x03, 0x01, 0xFE, 1},
        {"rra", 0x67, 0x01, 1, 0x02, 0x81, 0x82, 0},
        {"dcp", 0xC7, 0x05, 0, 0x06, 0x05, 0x05, 1},
        {"isc", 0xE7, 0x05, 1, 0x04, 0x05, 0x00, 1},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        cyc_hw.ram[0x40] = t.mem;
        run_ram({t.op, 0x40}, t.a, 0, t.c);
        EXPECT_EQ(cyc_hw.ram[0x40], t.want_mem);
        EXPECT_EQ(cyc_cpu.a, t.want_a);
        EXPECT_EQ(cyc_cpu.c, t.want_c);
    }
}

TEST_F(CpuOps, LasAndsTheStackPointerIntoThreeRegisters)
{
    cyc_hw.ram[0x250] = 0x3C;
    cyc_cpu.s = 0xF5;
    cyc_cpu.y = 0x00;
    // $3C AND $F5 = $34. A and X go in as 0, so neither can match by leftover state.
    run_ram({0xBB, 0x50, 0x02}, 0, 0, 0);
    EXPECT_EQ(cyc_cpu.a, 0x34);
    EXPECT_EQ(cyc_cpu.x, 0x34);
    EXPECT_EQ(cyc_cpu.s, 0x34);
}

TEST_F(CpuOps, StoreHighGroupOnAPageCrossing)
{
    // SHY $02F0,X with X = $20 and Y = $FF: the carried high byte $03
    // becomes Y AND 3, and that is both the address high byte and the value.
    cyc_cpu.y = 0xFF;
    cyc_hw.ram[0x310] = 0;
    run_ram({0x9C, 0xF0, 0x02}, 0, 0x20, 0);
    EXPECT_EQ(cyc_hw.ram[0x310], 0x03);
    // SHX without crossing stores X AND (H + 1) at the plain address.
    cyc_cpu.y = 0x01;
    run_ram({0x9E, 0x40, 0x02}, 0, 0xFF, 0);
    EXPECT_EQ(cyc_hw.ram[0x241], 0x03);
    // TAS sets S to A AND X first.
    cyc_cpu.y = 0x00;
    run_ram({0x9B, 0x60, 0x02}, 0xF3, 0x3F, 0);
    EXPECT_EQ(cyc_cpu.s, 0x33);
    EXPECT_EQ(cyc_hw.ram[0x260], uint8_t(0xF3 & (0x3F | 0xF5) & 0x03));
}
