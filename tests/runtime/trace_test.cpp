/*
 * Feeds the cycle trace hand-made instructions, bus accesses and DMA cycles, then checks the lines
 * it prints and the hash it accumulates. Instruction, DMA and bus calls come before the
 * end-of-cycle call that closes their cycle. Everything gathers in the global cyc_trace, which the
 * fixture resets around each test along with the switch.
 */
#include "runtime/runtime.h"
#include "test_files.h"

class TraceTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        cyc_trace = CycTraceState{};
        cyc_trace_switch = 1;
    }
    void TearDown() override
    {
        cyc_trace = CycTraceState{};
        cyc_trace_switch = 0;
    }
};

TEST_F(TraceTest, CycleLinesForEachKind)
{
    std::string path = scratch_path("trace.txt");
    FILE *f = std::fopen(path.c_str(), "w");
    cyc_trace.file = f;

    cyc_trace_instruction(0xC000, 1, 2, 3, 0xFD, 0x24);
    cyc_trace_bus_access(0xC000, 0xA9, false);
    cyc_trace_bus_access(0x1234, 0x55, true);  // later accesses of a cycle are not noted
    cyc_trace_end_cycle(false, 0xA9);
    cyc_trace_bus_access(0x0200, 0x07, true);
    cyc_trace_end_cycle(true, 0x07);
    cyc_trace_end_cycle(false, 0x40);           // nothing noted
    cyc_trace_dma_cycle(true);                  // halted cycle of DMA
    cyc_trace_bus_access(0x8003, 0x11, false);
    cyc_trace_end_cycle(false, 0x11);
    cyc_trace_dma_cycle(false);
    cyc_trace_bus_access(0x0300, 0x22, false);
    cyc_trace_end_cycle(true, 0x22);            // DMA cycles never say "done"
    cyc_trace_dma_cycle(false);
    cyc_trace_bus_access(0x2004, 0x22, true);
    cyc_trace_end_cycle(false, 0x22);
    cyc_trace_dma_cycle(false);
    cyc_trace_end_cycle(false, 0x33);
    std::fclose(f);
    cyc_trace.file = nullptr;

    // The leading number is the cycle index, which the INSN line shares with the cycle that
    // follows it. Capital R and W mark ordinary accesses, lowercase ones DMA; a cycle with no
    // access prints - or, under DMA, M.
    EXPECT_EQ(read_file(path),
              "0 INSN PC=C000 A=01 X=02 Y=03 S=FD P=24\n"
              "0 R C000 A9 db=A9\n"
              "1 W 0200 07 db=07 done\n"
              "2 - 0000 00 db=40\n"
              "3 H (8003)\n"
              "4 r 0300 22 db=22\n"
              "5 w 2004 22 db=22\n"
              "6 M 0000 00 db=33\n");
    // Seven end-of-cycle calls were made; instruction and DMA calls do not advance the index.
    EXPECT_EQ(cyc_trace.cycle_index, 7u);
}

TEST_F(TraceTest, RollingHashFollowsTheRecordValues)
{
    cyc_trace_instruction(0x8000, 0x10, 0x20, 0x30, 0x40, 0x25);
    cyc_trace_bus_access(0x8000, 0xEA, false);
    cyc_trace_end_cycle(true, 0xEA);
    cyc_trace_dma_cycle(true);
    cyc_trace_end_cycle(false, 0);

    uint64_t h = 0;
    // PC, A, X, Y and S are packed below a set bit 48, here 0x0001800010203040; P is combined as a
    // second value.
    h = cyc_hash_combine(h, 1ull << 48 | 0x8000ull << 32 | 0x10ull << 24 | 0x20ull << 16 | 0x30ull << 8 | 0x40);
    h = cyc_hash_combine(h, 0x25);
    // Kind, address and both data bytes share one word, with bit 48 set for a done cycle:
    // 0x000152008000EAEA.
    h = cyc_hash_combine(h, uint64_t('R') << 40 | 0x8000ull << 16 | 0xEAull << 8 | 0xEA | 1ull << 48);
    h = cyc_hash_combine(h, 1ull << 49);
    EXPECT_EQ(cyc_trace.hash, h);

    // The file only selects what is printed; the hash is the same without one.
    uint64_t with_file = h;
    // Clears the hash and index so the second run starts from the same state as the first.
    SetUp();
    std::string path = scratch_path("t.txt");
    cyc_trace.file = std::fopen(path.c_str(), "w");
    cyc_trace_instruction(0x8000, 0x10, 0x20, 0x30, 0x40, 0x25);
    cyc_trace_bus_access(0x8000, 0xEA, false);
    cyc_trace_end_cycle(true, 0xEA);
    cyc_trace_dma_cycle(true);
    cyc_trace_end_cycle(false, 0);
    std::fclose(cyc_trace.file);
    cyc_trace.file = nullptr;
    EXPECT_EQ(cyc_trace.hash, with_file);

    // Power-on clears the hash and index but leaves tracing switched on.
    cyc_trace_power_on();
    EXPECT_EQ(cyc_trace.hash, 0u);
    EXPECT_EQ(cyc_trace.cycle_index, 0u);
    EXPECT_EQ(cyc_trace_switch, 1);
}
