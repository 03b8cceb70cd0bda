// The CPU's bus cycles, checked as exact sequences of (address, access,
// flags): reset, interrupt entry, NMI hijacking, JAM, indexed page crossings,
// dummy reads and writes, stack and branch timing, and the interrupt polls.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "machine/cart.h"
#include "machine/machine.h"
#include "machine_helpers.h"
#include "machine/native_internal.h"
#include "units/units.h"

using namespace machine_test;

namespace {

// Each vector sits in its own page, so the PC after an entry shows which vector was read. The low
// bytes are all zero, so a PC of $9000 means NMI, $A000 means IRQ or BRK, and $8000 is the usual
// start.
constexpr uint16_t NMI_VEC = 0x9000, RESET_VEC = 0x8000, IRQ_VEC = 0xA000;

// A machine booted on an NROM image whose program the test writes, with the
// first reset already run.
class CpuCycles : public ::testing::Test
{
protected:
    // boot_program builds the cartridge image from these bytes, so a test fills them in before it
    // boots.
    Prg32 prg;

    // Gives every test the default vectors. A test whose code starts elsewhere calls vectors()
    // again before booting.
    void SetUp() override { prg.vectors(NMI_VEC, RESET_VEC, IRQ_VEC); }

    void boot_program(bool run_reset = true)
    {
        ASSERT_TRUE(boot(ines_image(prg.bytes, 0, false)));
        if (run_reset)
            cyc_cpu_reset_kick();
    }

    // This changes only the board's output. The CPU notices the new level when a cycle samples it,
    // so a poll acts on what a cycle has already seen.
    void irq_line(bool high) { cyc_cart.board.irq_out = high ? 1 : 0; }
};

// A probe that records and runs an action at the end of the n-th cycle.
struct TimedAction
{
    // The probe is a plain function pointer with no context argument, so its state is kept in
    // static storage. All TimedAction objects share it, so use one at a time.
    static int& countdown()
    {
        static int n;
        return n;
    }
    // Shared with the probe in the same way as the countdown.
    static std::function<void()>& action()
    {
        static std::function<void()> a;
        return a;
    }
    // Counts bus cycles from the moment the object is built. With a count of 4, the first three
    // cycles take it to 3, 2 and 1, and the fourth takes it to 0 and runs the action.
    static void probe(const CycBusCycle* c)
    {
        // Recording goes to the list that BusRecorder uses, so recorded() works in tests that
        // install this probe instead of a BusRecorder.
        BusRecorder::cycles().push_back(*c);
        // The test for > 0 keeps the count at zero once it gets there, so the action runs a single
        // time however many cycles follow.
        if (countdown() > 0 && --countdown() == 0)
            action()();
    }
    // Build it after boot_program, or the seven reset cycles would use up the count. The probe is
    // installed last, when the count, the action and the empty list are ready for it.
    TimedAction(int cycle, std::function<void()> a)
    {
        countdown() = cycle;
        action() = std::move(a);
        BusRecorder::cycles().clear();
        cyc_bus_probe = probe;
    }
    // Removing the probe matters because an action may capture the test fixture, which must not be
    // called once the test is over.
    ~TimedAction() { cyc_bus_probe = nullptr; }
};

} // namespace

TEST_F(CpuCycles, ResetKickRunsSevenCyclesThroughTheStackWithoutWriting)
{
    // Boots without running the reset, so that the recorder below can see all of its cycles.
    boot_program(false);
    EXPECT_EQ(cyc_cpu.reset_not_run, 1);
    BusRecorder rec;
    cyc_cpu_reset_kick();
    // Reset follows the shape of an interrupt entry, but the three stack cycles are reads. S
    // starts at 0 and drops by one on each: $0100, $01FF, $01FE. Flag 1 marks a polling cycle and
    // flag 4 a last cycle that does not poll.
    std::vector<Cycle> want = {
        {0x0000, '-', 0}, {0x0000, 'R', 0}, {0x0100, 'R', 0}, {0x01FF, 'R', 0},
        {0x01FE, 'R', 1}, {0xFFFC, 'R', 0}, {0xFFFD, 'R', 4},
    };
    EXPECT_EQ(recorded(), want) << describe(recorded());
    EXPECT_EQ(cyc_cpu_cycles(), 7u);
    // Three decrements from 0 wrap through $FF and $FE to $FD.
    EXPECT_EQ(cyc_cpu.s, 0xFD);
    EXPECT_EQ(cyc_cpu.i, 1);
    EXPECT_EQ(cyc_cpu.pc, RESET_VEC);
    EXPECT_EQ(cyc_cpu.reset_pending, 0);
    EXPECT_EQ(cyc_cpu.reset_not_run, 0);
}

TEST_F(CpuCycles, IrqIsTakenAfterTheInstructionFollowingCli)
{
    prg.put(0x8000, {0x58, 0xEA, 0xEA}); // CLI, NOP, NOP
    boot_program();
    irq_line(true);
    // A filler value, so that the $20 checked below can only have come from the status push.
    cyc_hw.ram[0x1FB] = 0xEE;
    BusRecorder rec;
    cyc_cpu_interpret(); // CLI polls with the old I flag
    EXPECT_EQ(cyc_cpu.irq_pending, 0);
    cyc_cpu_interpret(); // NOP's last cycle sees I = 0
    EXPECT_EQ(cyc_cpu.irq_pending, 1);
    cyc_cpu_interpret(); // the fetch of $8002 is dropped for the IRQ
    // The entry takes seven cycles. The dropped fetch at $8002 is followed by a second read of the
    // same address, and the PC does not advance, so $8002 is also the return address that gets
    // pushed.
    std::vector<Cycle> want = {
        {0x8000, 'F', 0}, {0x8001, 'R', 5},                                      // CLI
        {0x8001, 'F', 0}, {0x8002, 'R', 5},                                      // NOP
        {0x8002, 'F', 0}, {0x8002, 'R', 0}, {0x01FD, 'W', 0}, {0x01FC, 'W', 0}, // IRQ entry
        {0x01FB, 'W', 1}, {0xFFFE, 'R', 0}, {0xFFFF, 'R', 4},
    };
    EXPECT_EQ(recorded(), want) << describe(recorded());
    EXPECT_EQ(cyc_cpu.pc, IRQ_VEC);
    EXPECT_EQ(cyc_cpu.i, 1);
    // Three pushes from $FD: PC high, PC low, status.
    EXPECT_EQ(cyc_cpu.s, 0xFA);
    EXPECT_EQ(cyc_hw.ram[0x1FD], 0x80);
    EXPECT_EQ(cyc_hw.ram[0x1FC], 0x02);
    EXPECT_EQ(cyc_hw.ram[0x1FB], 0x20); // B clear, bit 5 set, I clear
    EXPECT_EQ(cyc_cpu.irq_pending, 0);
}

TEST_F(CpuCycles, SeiWithTheIrqLineHighStillTakesOneIrq)
{
    prg.put(0x8000, {0x78, 0xEA}); // SEI, NOP
    boot_program();
    cyc_cpu.i = 0;
    irq_line(true);
    cyc_cpu_interpret(); // SEI polls with I still clear
    EXPECT_EQ(cyc_cpu.irq_pending, 1);
    cyc_cpu_interpret();
    EXPECT_EQ(cyc_cpu.pc, IRQ_VEC);
    EXPECT_EQ(cyc_hw.ram[0x1FC], 0x01); // returns to the NOP after SEI
    EXPECT_EQ(cyc_hw.ram[0x1FB] & 0x04, 0x04); // pushed with I set by SEI
}

TEST_F(CpuCycles, NmiEdgeAtTheLastPollingCycleIsTakenAtTheNextFetch)
{
    prg.put(0x8000, {0xEA, 0xEA});
    boot_program();
    // Raising the line latches nmi_edge. A later polling cycle turns that into nmi_pending, and
    // the next opcode fetch acts on it.
    cyc_cpu_set_nmi_line(true);
    BusRecorder rec;
    cyc_cpu_interpret(); // NOP polls on its last cycle
    EXPECT_EQ(cyc_cpu.nmi_pending, 1);
    cyc_cpu_interpret();
    // The second fetch at $8001 is discarded and the address is read again, as for an IRQ. The
    // difference is the vector pair, $FFFA and $FFFB.
    std::vector<Cycle> want = {
        {0x8000, 'F', 0}, {0x8001, 'R', 5}, {0x8001, 'F', 0}, {0x8001, 'R', 0}, {0x01FD, 'W', 0},
        {0x01FC, 'W', 0}, {0x01FB, 'W', 1}, {0xFFFA, 'R', 0}, {0xFFFB, 'R', 4},
    };
    EXPECT_EQ(recorded(), want) << describe(recorded());
    EXPECT_EQ(cyc_cpu.pc, NMI_VEC);
    // The entry consumes the edge. If it stayed set, the line held high would cause a second NMI.
    EXPECT_EQ(cyc_cpu.nmi_edge, 0);
    EXPECT_EQ(cyc_hw.ram[0x1FC], 0x01);
}

TEST_F(CpuCycles, NmiLatchedBeforeTheStatusPushHijacksBrk)
{
    prg.put(0x8000, {0x00, 0xFF}); // BRK
    boot_program();
    // The edge arrives at the end of the fourth cycle (the low-byte push);
    // the status push of the fifth cycle polls it.
    TimedAction nmi(4, [] { cyc_cpu_set_nmi_line(true); });
    cyc_cpu_interpret();
    // The first five cycles are an ordinary BRK. Only the vector differs: it comes from $FFFA
    // instead of $FFFE, because the status push saw the edge.
    std::vector<Cycle> want = {
        {0x8000, 'F', 0}, {0x8001, 'R', 0}, {0x01FD, 'W', 0}, {0x01FC, 'W', 0},
        {0x01FB, 'W', 1}, {0xFFFA, 'R', 0}, {0xFFFB, 'R', 4},
    };
    EXPECT_EQ(recorded(), want) << describe(recorded());
    EXPECT_EQ(cyc_cpu.pc, NMI_VEC);
    EXPECT_EQ(cyc_hw.ram[0x1FB] & 0x30, 0x30); // B = 1: it was a BRK
    EXPECT_EQ(cyc_hw.ram[0x1FC], 0x02);       // BRK's return address skips its padding byte
    EXPECT_EQ(cyc_cpu.nmi_edge, 0);
    // The hijacked BRK has served the NMI, so neither latch may be left to start another one.
    EXPECT_EQ(cyc_cpu.nmi_pending, 0);
}

TEST_F(CpuCycles, NmiAfterTheStatusPushLetsBrkFinishThenFollowsOneInstructionLater)
{
    prg.put(0x8000, {0x00, 0xFF});
    // The handler needs a real instruction, because its last cycle is the first poll after the
    // BRK.
    prg.put(IRQ_VEC, {0xEA, 0xEA});
    boot_program();
    // One cycle later than in the hijack test: the edge comes at the end of the status push, after
    // that push has polled, so BRK keeps the IRQ vector.
    TimedAction nmi(5, [] { cyc_cpu_set_nmi_line(true); });
    cyc_cpu_interpret();
    EXPECT_EQ(cyc_cpu.pc, IRQ_VEC);
    // The edge is remembered though nothing has polled it yet. The NOP at the handler's start
    // polls it, and the fetch after that NOP enters the NMI.
    EXPECT_EQ(cyc_cpu.nmi_edge, 1);
    EXPECT_EQ(cyc_cpu.nmi_pending, 0); // the vector reads do not poll
    cyc_cpu_interpret();               // the handler's first instruction runs
    EXPECT_EQ(cyc_cpu.pc, IRQ_VEC + 1);
    cyc_cpu_interpret();
    EXPECT_EQ(cyc_cpu.pc, NMI_VEC);
}

TEST_F(CpuCycles, JamLocksThePcAndLeavesOnlyDummyReads)
{
    prg.put(0x8000, {0x02, 0x55});
    boot_program();
    BusRecorder rec;
    cyc_run_slice();
    // The opcode fetch and operand read are followed by three dummy reads at the top of memory.
    // None of these cycles has a poll flag.
    std::vector<Cycle> want = {
        {0x8000, 'F', 0}, {0x8001, 'R', 0}, {0xFFFF, 'R', 0}, {0xFFFE, 'R', 0}, {0xFFFE, 'R', 0},
    };
    EXPECT_EQ(recorded(), want) << describe(recorded());
    EXPECT_EQ(cyc_cpu.jammed, 1);
    // The PC points back at the JAM opcode rather than past it.
    EXPECT_EQ(cyc_cpu.pc, 0x8000);
    // Empties the list so that the next comparison covers the locked state alone.
    rec.cycles().clear();
    cyc_cpu_set_nmi_line(true); // not even an NMI wakes it
    cyc_run_slice();
    cyc_run_slice();
    // Once locked, each slice makes one read of $FFFF and no more.
    want = {{0xFFFF, 'R', 0}, {0xFFFF, 'R', 0}};
    EXPECT_EQ(recorded(), want) << describe(recorded());
    EXPECT_EQ(cyc_cpu.pc, 0x8000);
    // Only power-on clears it.
    cyc_machine_power_on(0);
    cyc_exec_power_on();
    EXPECT_EQ(cyc_cpu.jammed, 0);
}

namespace {

struct SequenceCase
{
    // Used as the GoogleTest parameter name, so it must be unique and made of letters, digits and
    // underscores.
    const char* name;
    std::vector<uint8_t> code; // at $8000 unless `at` says otherwise
    // Also written to the reset vector, so the reset lands on the code under test.
    uint16_t at;
    uint8_t x, y;
    // Runs after the reset and before recording starts. It may be null when the case needs no RAM
    // contents.
    std::function<void()> setup;
    // The whole expected sequence. Flags 5 end an instruction with a poll, 4 end it without one, 1
    // polls mid-instruction, and 6 ends it with a poll that keeps an IRQ already found.
    std::vector<Cycle> want;
    uint16_t next_pc;
};

void ram(uint16_t addr, uint8_t v)
{
    // The mask folds an address onto the 2 KB of internal RAM, as the console's mirrors do: $10FF
    // reaches the same byte as $00FF.
    cyc_hw.ram[addr & 0x7FF] = v;
}

// The table is built on the first call, so the range, the test names and the test body can all use
// it regardless of static initialisation order.
const std::vector<SequenceCase>& sequence_cases()
{
    // An indexed address is first formed without the carry into its high byte. For LDA $20F0,X
    // with X = $20 the CPU reads $2010, then $2110. Loads skip the first read when no page is
    // crossed, while stores and read-modify-write instructions always make it. A crossing branch
    // does likewise: offset -4 from $8102 reads $81FE before going to $80FE. In the JMP ($10FF)
    // case the high byte comes from $1000, a mirror of $0000 holding $12. A carry to $1100 would
    // find the $56 planted at $0100 instead.
    static const std::vector<SequenceCase> cases = {
        {"lda_abs_x_page_cross_dummy_reads_the_ppu_mirror", {0xBD, 0xF0, 0x20}, 0x8000, 0x20, 0, nullptr,
         {{0x8000, 'F', 0}, {0x8001, 'R', 0}, {0x8002, 'R', 0}, {0x2010, 'R', 0}, {0x2110, 'R', 5}}, 0x8003},
        {"lda_abs_x_same_page_has_no_dummy", {0xBD, 0x80, 0x02}, 0x8000, 0x10, 0, nullptr,
         {{0x8000, 'F', 0}, {0x8001, 'R', 0}, {0x8002, 'R', 0}, {0x0290, 'R', 5}}, 0x8003},
        {"lda_abs_y_page_cross", {0xB9, 0xFF, 0x02}, 0x8000, 0, 0x01, nullptr,
         {{0x8000, 'F', 0}, {0x8001, 'R', 0}, {0x8002, 'R', 0}, {0x0200, 'R', 0}, {0x0300, 'R', 5}}, 0x8003},
        {"sta_abs_y_always_dummy_reads", {0x99, 0x00, 0x40}, 0x8000, 0, 0x05, nullptr,
         {{0x8000, 'F', 0}, {0x8001, 'R', 0}, {0x8002, 'R', 0}, {0x4005, 'R', 0}, {0x4005, 'W', 5}}, 0x8003},
        {"lda_ind_y_page_cross", {0xB1, 0x10}, 0x8000, 0, 0x20, [] { ram(0x10, 0xF0); ram(0x11, 0x02); },
         {{0x8000, 'F', 0}, {0x8001, 'R', 0}, {0x0010, 'R', 0}, {0x0011, 'R', 0}, {0x0210, 'R', 0}, {0x0310, 'R', 5}},
         0x8002},
        {"lda_ind_y_same_page", {0xB1, 0x10}, 0x8000, 0, 0x05, [] { ram(0x10, 0x00); ram(0x11, 0x02); },
         {{0x8000, 'F', 0}, {0x8001, 'R', 0}, {0x0010, 'R', 0}, {0x0011, 'R', 0}, {0x0205, 'R', 5}}, 0x8002},
        {"lda_ind_y_pointer_wraps_in_zero_page", {0xB1, 0xFF}, 0x8000, 0, 0, [] { ram(0xFF, 0x34); ram(0x00, 0x02); },
         {{0x8000, 'F', 0}, {0x8001, 'R', 0}, {0x00FF, 'R', 0}, {0x0000, 'R', 0}, {0x0234, 'R', 5}}, 0x8002},
        {"sta_ind_y_always_dummy_reads", {0x91, 0x10}, 0x8000, 0, 0x05, [] { ram(0x10, 0x00); ram(0x11, 0x02); },
         {{0x8000, 'F', 0}, {0x8001, 'R', 0}, {0x0010, 'R', 0}, {0x0011, 'R', 0}, {0x0205, 'R', 0}, {0x0205, 'W', 5}},
         0x8002},
        {"lda_ind_x_dummy_reads_the_unindexed_pointer", {0xA1, 0x10}, 0x8000, 0x04, 0,
         [] { ram(0x14, 0x00); ram(0x15, 0x03); },
         {{0x8000, 'F', 0}, {0x8001, 'R', 0}, {0x0010, 'R', 0}, {0x0014, 'R', 0}, {0x0015, 'R', 0}, {0x0300, 'R', 5}},
         0x8002},
        {"lda_zp_x_wraps_in_zero_page", {0xB5, 0xF0}, 0x8000, 0x20, 0, nullptr,
         {{0x8000, 'F', 0}, {0x8001, 'R', 0}, {0x00F0, 'R', 0}, {0x0010, 'R', 5}}, 0x8002},
        {"ldx_zp_y", {0xB6, 0x10}, 0x8000, 0, 0x03, nullptr,
         {{0x8000, 'F', 0}, {0x8001, 'R', 0}, {0x0010, 'R', 0}, {0x0013, 'R', 5}}, 0x8002},
        {"inc_abs_writes_the_old_value_then_the_new", {0xEE, 0x00, 0x02}, 0x8000, 0, 0, nullptr,
         {{0x8000, 'F', 0}, {0x8001, 'R', 0}, {0x8002, 'R', 0}, {0x0200, 'R', 0}, {0x0200, 'W', 0}, {0x0200, 'W', 5}},
         0x8003},
        {"inc_abs_x_always_dummy_reads", {0xFE, 0x00, 0x02}, 0x8000, 0x01, 0, nullptr,
         {{0x8000, 'F', 0},
          {0x8001, 'R', 0},
          {0x8002, 'R', 0},
          {0x0201, 'R', 0},
          {0x0201, 'R', 0},
          {0x0201, 'W', 0},
          {0x0201, 'W', 5}},
         0x8003},
        {"inc_ppu_data_makes_two_writes", {0xEE, 0x07, 0x20}, 0x8000, 0, 0, nullptr,
         {{0x8000, 'F', 0}, {0x8001, 'R', 0}, {0x8002, 'R', 0}, {0x2007, 'R', 0}, {0x2007, 'W', 0}, {0x2007, 'W', 5}},
         0x8003},
        {"asl_accumulator", {0x0A}, 0x8000, 0, 0, nullptr, {{0x8000, 'F', 0}, {0x8001, 'R', 5}}, 0x8001},
        {"nop_zp_x_reads_its_address", {0x14, 0x10}, 0x8000, 0x02, 0, nullptr,
         {{0x8000, 'F', 0}, {0x8001, 'R', 0}, {0x0010, 'R', 0}, {0x0012, 'R', 5}}, 0x8002},
        {"nop_abs_x_page_cross", {0x1C, 0xFF, 0x02}, 0x8000, 0x01, 0, nullptr,
         {{0x8000, 'F', 0}, {0x8001, 'R', 0}, {0x8002, 'R', 0}, {0x0200, 'R', 0}, {0x0300, 'R', 5}}, 0x8003},
        {"jmp_indirect_pointer_high_byte_does_not_carry", {0x6C, 0xFF, 0x10}, 0x8000, 0, 0,
         [] { ram(0x00FF, 0x34); ram(0x0000, 0x12); ram(0x0100, 0x56); },
         {{0x8000, 'F', 0}, {0x8001, 'R', 0}, {0x8002, 'R', 0}, {0x10FF, 'R', 0}, {0x1000, 'R', 5}}, 0x1234},
        {"jsr_pushes_the_address_of_its_last_byte", {0x20, 0x00, 0x90}, 0x8000, 0, 0, nullptr,
         {{0x8000, 'F', 0}, {0x8001, 'R', 0}, {0x01FD, 'R', 0}, {0x01FD, 'W', 0}, {0x01FC, 'W', 0}, {0x8002, 'R', 5}},
         0x9000},
        {"rts_reads_the_pulled_address_then_steps_past_it", {0x60}, 0x8000, 0, 0,
         [] { ram(0x1FE, 0x41); ram(0x1FF, 0x92); },
         {{0x8000, 'F', 0}, {0x8001, 'R', 0}, {0x01FD, 'R', 0}, {0x01FE, 'R', 0}, {0x01FF, 'R', 0}, {0x9241, 'R', 5}},
         0x9242},
        {"rti_pulls_status_then_address", {0x40}, 0x8000, 0, 0,
         [] { ram(0x1FE, 0x00); ram(0x1FF, 0x34); ram(0x100, 0x92); },
         {{0x8000, 'F', 0}, {0x8001, 'R', 0}, {0x01FD, 'R', 0}, {0x01FE, 'R', 0}, {0x01FF, 'R', 0}, {0x0100, 'R', 5}},
         0x9234},
        {"pha", {0x48}, 0x8000, 0, 0, nullptr, {{0x8000, 'F', 0}, {0x8001, 'R', 0}, {0x01FD, 'W', 5}}, 0x8001},
        {"pla", {0x68}, 0x8000, 0, 0, nullptr,
         {{0x8000, 'F', 0}, {0x8001, 'R', 0}, {0x01FD, 'R', 0}, {0x01FE, 'R', 5}}, 0x8001},
        {"branch_not_taken_ends_on_its_operand", {0xF0, 0x10}, 0x8000, 0, 0, nullptr,
         {{0x8000, 'F', 0}, {0x8001, 'R', 5}}, 0x8002},
        {"branch_taken_in_page_polls_on_the_operand", {0xD0, 0x10}, 0x8000, 0, 0, nullptr,
         {{0x8000, 'F', 0}, {0x8001, 'R', 1}, {0x8002, 'R', 4}}, 0x8012},
        {"branch_taken_across_a_page_reads_the_uncorrected_address", {0xD0, 0x20}, 0x80F0, 0, 0, nullptr,
         {{0x80F0, 'F', 0}, {0x80F1, 'R', 1}, {0x80F2, 'R', 0}, {0x8012, 'R', 6}}, 0x8112},
        {"branch_backwards_across_a_page", {0xD0, 0xFC}, 0x8100, 0, 0, nullptr,
         {{0x8100, 'F', 0}, {0x8101, 'R', 1}, {0x8102, 'R', 0}, {0x81FE, 'R', 6}}, 0x80FE},
        {"shx_page_cross_ands_the_address_high_byte", {0x9E, 0xF0, 0x10}, 0x8000, 0x05, 0x20, nullptr,
         {{0x8000, 'F', 0}, {0x8001, 'R', 0}, {0x8002, 'R', 0}, {0x1010, 'R', 0}, {0x0110, 'W', 5}}, 0x8003},
    };
    return cases;
}

// The parameter is an index into sequence_cases(), and the body and the name generator both look
// the case up with it.
class CpuSequence : public CpuCycles, public ::testing::WithParamInterface<size_t>
{
};

} // namespace

TEST_P(CpuSequence, MakesExactlyTheseCycles)
{
    const SequenceCase& c = sequence_cases()[GetParam()];
    SCOPED_TRACE(c.name);
    uint16_t a = c.at;
    for (uint8_t b : c.code)
        prg.at(a++) = b;
    // Set before booting, since the reset reads the vector from the image.
    prg.vectors(NMI_VEC, c.at, IRQ_VEC);
    boot_program();
    cyc_cpu.x = c.x;
    cyc_cpu.y = c.y;
    // With Z clear, the BNE cases ($D0) are taken and the BEQ case ($F0) is not. It is set after
    // the reset so that every case starts alike.
    cyc_cpu.z = 0;
    if (c.setup)
        c.setup();
    // Created after boot and setup, so the list holds the cycles of the one instruction.
    BusRecorder rec;
    cyc_cpu_interpret();
    EXPECT_EQ(recorded(), c.want) << describe(recorded());
    EXPECT_EQ(cyc_cpu.pc, c.next_pc);
}

// The upper bound of Range is excluded, so the indices run from 0 to size() - 1.
INSTANTIATE_TEST_SUITE_P(Table, CpuSequence, ::testing::Range<size_t>(0, sequence_cases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return std::string(sequence_cases()[info.param].name);
                         });

TEST_F(CpuCycles, ShxStoresXAndTheCarriedHighByteAtTheAndedAddress)
{
    prg.put(0x8000, {0x9E, 0xF0, 0x10}); // SHX $10F0,Y
    boot_program();
    cyc_cpu.x = 0x05;
    cyc_cpu.y = 0x20;
    cyc_cpu_interpret();
    // $10F0 + $20 is $1110, whose high byte is $11. X & $11 = $05 & $11 = $01, and that result is
    // both the stored value and the high byte of the address, giving $0110. The table case checks
    // the address; this checks the value.
    EXPECT_EQ(cyc_hw.ram[0x110], 0x01);
}

TEST_F(CpuCycles, TakenBranchInPageDelaysAnIrqThatArrivesOnItsLastCycle)
{
    prg.put(0x8000, {0xD0, 0x00, 0xEA, 0xEA}); // BNE +0, NOP, NOP
    boot_program();
    cyc_cpu.i = 0;
    cyc_cpu.z = 0;
    // The line rises after the operand cycle has polled.
    TimedAction irq(2, [this] { irq_line(true); });
    cyc_cpu_interpret();
    EXPECT_EQ(cyc_cpu.pc, 0x8002);
    // The branch polls on its operand cycle, before the line rose, and its last cycle carries flag
    // 4, which does not poll. The IRQ therefore has to wait for the NOP's poll.
    EXPECT_EQ(cyc_cpu.irq_pending, 0);
    cyc_cpu_interpret(); // the NOP runs first
    EXPECT_EQ(cyc_cpu.pc, 0x8003);
    EXPECT_EQ(cyc_cpu.irq_pending, 1);
    cyc_cpu_interpret();
    EXPECT_EQ(cyc_cpu.pc, IRQ_VEC);
    // The return address is $8003, which shows that the NOP at $8002 ran before the entry.
    EXPECT_EQ(cyc_hw.ram[0x1FC], 0x03);
}

TEST_F(CpuCycles, PageCrossingBranchKeepsAnIrqItsOperandFoundEvenWhenTheLineDrops)
{
    prg.put(0x80F0, {0xD0, 0x20});
    prg.put(0x8112, {0xEA});
    // The branch starts at $80F0 so that its target, $80F2 + $20 = $8112, lies in the next page.
    prg.vectors(NMI_VEC, 0x80F0, IRQ_VEC);
    boot_program();
    cyc_cpu.i = 0;
    cyc_cpu.z = 0;
    irq_line(true);
    // The operand cycle polls while the line is still high. The line then falls, and the last
    // cycle sees it low.
    TimedAction drop(2, [this] { irq_line(false); });
    cyc_cpu_interpret();
    EXPECT_EQ(cyc_cpu.pc, 0x8112);
    EXPECT_EQ(cyc_cpu.irq_pending, 1); // the flags-6 cycle kept it
    // The NOP at $8112 is fetched and dropped, and the entry runs although the line is low by now.
    cyc_cpu_interpret();
    EXPECT_EQ(cyc_cpu.pc, IRQ_VEC);
}

TEST_F(CpuCycles, PollFlagsDecideWhetherAPendingIrqSurvivesALowLine)
{
    boot_program();
    cyc_cpu.i = 0;
    struct Case
    {
        uint8_t flags;
        bool line, pending_before, pending_after;
    };
    // Each row gives the flags of one read, the line level, and irq_pending before and after it.
    // The first two rows differ only in the flags, which isolates the effect of END_KEEP on a low
    // line.
    const Case cases[] = {
        {CYC_CF_END, false, true, false},     // re-evaluated: dropped
        {CYC_CF_END_KEEP, false, true, true}, // kept
        {CYC_CF_END_KEEP, true, false, true}, // may still raise it
        {CYC_CF_LAST, true, false, false},    // no poll at all
        {CYC_CF_POLL, true, false, true},
    };
    for (const Case& c : cases) {
        irq_line(c.line);
        cyc_cpu_read(0x0000, 0); // the line is sampled inside a cycle
        // Set after the sampling read, so that the next read starts from exactly this state.
        cyc_cpu.irq_pending = c.pending_before;
        cyc_cpu_read(0x0000, c.flags);
        EXPECT_EQ(cyc_cpu.irq_pending, c.pending_after) << "flags " << int(c.flags) << " line " << c.line;
    }
    // With I set a poll raises nothing.
    cyc_cpu.i = 1;
    irq_line(true);
    // Clears what the loop left behind, so a set flag could only come from the read below.
    cyc_cpu.irq_pending = 0;
    cyc_cpu_read(0x0000, CYC_CF_END);
    EXPECT_EQ(cyc_cpu.irq_pending, 0);
    // A write polls only on bit 0.
    cyc_cpu.i = 0;
    // On a read these same flags could raise the IRQ. They lack bit 0, so on a write they do not.
    cyc_cpu_write(0x0000, 0, CYC_CF_END_KEEP);
    EXPECT_EQ(cyc_cpu.irq_pending, 0);
    cyc_cpu_write(0x0000, 0, CYC_CF_END);
    EXPECT_EQ(cyc_cpu.irq_pending, 1);
}

TEST_F(CpuCycles, RtiRestoresTheIrqDisableBeforeItsLastCyclePolls)
{
    prg.put(0x8000, {0x40}); // RTI
    boot_program();
    cyc_cpu.i = 1;
    irq_line(true);
    cyc_hw.ram[0x1FE] = 0x00; // pulled status: I clear
    // With S at $FD, RTI pulls status from $01FE and the low byte from $01FF, then S wraps and the
    // high byte comes from $0100.
    cyc_hw.ram[0x1FF] = 0x00;
    cyc_hw.ram[0x100] = 0x90;
    cyc_cpu_interpret();
    EXPECT_EQ(cyc_cpu.pc, 0x9000);
    EXPECT_EQ(cyc_cpu.irq_pending, 1);
}

TEST_F(CpuCycles, PlpChangesIOnlyAfterItsPoll)
{
    prg.put(0x8000, {0x28, 0xEA}); // PLP, NOP
    boot_program();
    cyc_cpu.i = 1;
    irq_line(true);
    cyc_hw.ram[0x1FE] = 0x00;
    cyc_cpu_interpret();
    EXPECT_EQ(cyc_cpu.i, 0);
    EXPECT_EQ(cyc_cpu.irq_pending, 0); // polled while I was still set
    cyc_cpu_interpret();
    EXPECT_EQ(cyc_cpu.irq_pending, 1);
}

namespace {

// Base cycle counts of the NMOS 6502 (branches not taken, no page crossing);
// 0 for the JAM opcodes.
// clang-format off
const uint8_t NMOS_CYCLES[256] = {
    7,6,0,8,3,3,5,5,3,2,2,2,4,4,6,6, 2,5,0,8,4,4,6,6,2,4,2,7,4,4,7,7,
    6,6,0,8,3,3,5,5,4,2,2,2,4,4,6,6, 2,5,0,8,4,4,6,6,2,4,2,7,4,4,7,7,
    6,6,0,8,3,3,5,5,3,2,2,2,3,4,6,6, 2,5,0,8,4,4,6,6,2,4,2,7,4,4,7,7,
    6,6,0,8,3,3,5,5,4,2,2,2,5,4,6,6, 2,5,0,8,4,4,6,6,2,4,2,7,4,4,7,7,
    2,6,2,6,3,3,3,3,2,2,2,2,4,4,4,4, 2,6,0,6,4,4,4,4,2,5,2,5,5,5,5,5,
    2,6,2,6,3,3,3,3,2,2,2,2,4,4,4,4, 2,5,0,5,4,4,4,4,2,4,2,4,4,4,4,4,
    2,6,2,8,3,3,5,5,2,2,2,2,4,4,6,6, 2,5,0,8,4,4,6,6,2,4,2,7,4,4,7,7,
    2,6,2,8,3,3,5,5,2,2,2,2,4,4,6,6, 2,5,0,8,4,4,6,6,2,4,2,7,4,4,7,7,
};
// clang-format on

// Opcodes whose indexed read takes one more cycle on a page crossing.
bool read_with_crossing_penalty(uint8_t op)
{
    // The low five bits give the opcode's column, which rules out the non-indexed modes. The
    // switch then picks the reads from what is left: STA abs,X ($9D) shares its column with LDA
    // abs,X ($BD) but returns false, because its base count already includes the dummy read.
    unsigned lo = op & 0x1F;
    bool indexed_mode = lo == 0x11 || lo == 0x13 || lo == 0x19 || lo == 0x1B || lo == 0x1C || lo == 0x1D ||
                        lo == 0x1E || lo == 0x1F;
    if (!indexed_mode)
        return false;
    switch (op) {
    case 0x11: case 0x31: case 0x51: case 0x71: case 0xB1: case 0xD1: case 0xF1:             // (zp),Y
    case 0x19: case 0x39: case 0x59: case 0x79: case 0xB9: case 0xD9: case 0xF9:             // abs,Y
    case 0x1D: case 0x3D: case 0x5D: case 0x7D: case 0xBD: case 0xDD: case 0xFD:             // abs,X
    case 0x1C: case 0x3C: case 0x5C: case 0x7C: case 0xDC: case 0xFC:                        // NOP abs,X
    case 0xBC: case 0xBE: case 0xB3: case 0xBF: case 0xBB:                                   // LDY, LDX, LAX, LAS
        return true;
    default:
        return false;
    }
}

bool is_branch(uint8_t op)
{
    // Matches the eight conditional branches, $10, $30 and so on up to $F0.
    return (op & 0x1F) == 0x10;
}

} // namespace

TEST_F(CpuCycles, EveryOpcodeTakesTheNmosCycleCount)
{
    boot_program();
    for (int crossing = 0; crossing < 2; crossing++) {
        for (unsigned op = 0; op < 256; op++) {
            if (NMOS_CYCLES[op] == 0)
                continue;
            // A fresh power-on and reset for each opcode stops the stack pointer, RAM or interrupt
            // state left by one from changing the next.
            cyc_machine_power_on(0);
            cyc_exec_power_on();
            cyc_cpu_reset_kick();
            // The instruction runs from RAM at $0300: zero page $10 points at
            // $0210, absolute operands name $0210.
            cyc_hw.ram[0x300] = uint8_t(op);
            // The same two bytes serve every mode: $10 as an immediate, zero page address or
            // branch offset, and $0210 as an absolute address.
            cyc_hw.ram[0x301] = 0x10;
            cyc_hw.ram[0x302] = 0x02;
            cyc_hw.ram[0x10] = 0x10;
            cyc_hw.ram[0x11] = 0x02;
            cyc_cpu.pc = 0x300;
            // $0210 + $FF = $030F crosses into the next page, while an index of 0 stays in page 2.
            // Zero page indexing wraps instead, so it gains no cycle.
            cyc_cpu.x = cyc_cpu.y = crossing ? 0xFF : 0x00;
            cyc_cpu.n = cyc_cpu.v = cyc_cpu.c = cyc_cpu.z = 0;
            // The reset has already used cycles, so the instruction is measured as a difference.
            uint64_t before = cyc_cpu_cycles();
            cyc_cpu_interpret();
            unsigned want = NMOS_CYCLES[op];
            if (crossing && read_with_crossing_penalty(uint8_t(op)))
                want++;
            // With all flags clear BPL, BVC, BCC and BNE are taken (to $0312,
            // the same page).
            if (is_branch(uint8_t(op)) && (op == 0x10 || op == 0x50 || op == 0x90 || op == 0xD0))
                want++;
            EXPECT_EQ(cyc_cpu_cycles() - before, want) << "opcode " << std::hex << op << " crossing " << crossing;
        }
    }
}

TEST_F(CpuCycles, JamOpcodesAllLock)
{
    // These are the twelve opcodes with a zero entry in NMOS_CYCLES, which the cycle count test
    // skips.
    for (uint8_t op : {0x02, 0x12, 0x22, 0x32, 0x42, 0x52, 0x62, 0x72, 0x92, 0xB2, 0xD2, 0xF2}) {
        prg.put(0x8000, {op});
        // Boots again on every pass to load the new opcode and to start from an unlocked CPU.
        boot_program();
        uint64_t before = cyc_cpu_cycles();
        cyc_cpu_interpret();
        EXPECT_EQ(cyc_cpu.jammed, 1) << int(op);
        // The fetch, the operand read and three dummy reads.
        EXPECT_EQ(cyc_cpu_cycles() - before, 5u);
        EXPECT_EQ(cyc_cpu.pc, 0x8000);
    }
}

TEST_F(CpuCycles, TranslatedCodeCyclesMatchTheInterpretersAndReportInterrupts)
{
    prg.put(0x8000, {0xA9, 0x42}); // LDA #$42
    boot_program();
    // What a translated LDA #$42 does: opcode fetch, folded operand (5).
    BusRecorder rec;
    // The return value tells translated code whether an interrupt is waiting; false means it can
    // go on with the instruction.
    EXPECT_FALSE(cyc_cpu_fetch_opcode(0x8000, 0xA9));
    EXPECT_EQ(cyc_cpu_read_folded(0x8001, 0x42, CYC_CF_END), 0x42);
    ASSERT_EQ(rec.cycles().size(), 2u);
    // The code field records which access path made the cycle, so a folded constant can be told
    // from a real ROM fetch.
    EXPECT_EQ(rec.cycles()[0].code, CYC_CODE_FETCH_ROM);
    EXPECT_EQ(rec.cycles()[1].code, CYC_CODE_ROM_FOLD);
    EXPECT_EQ(rec.cycles()[1].flags, CYC_CF_END);
    EXPECT_EQ(cyc_hw.data_bus, 0x42);
    EXPECT_EQ(cyc_hw.data_driven, 1);
    // The bus carries the compiled byte, whatever the ROM says.
    EXPECT_EQ(cyc_cpu_read_folded(0x8001, 0x99, 0), 0x99);
    EXPECT_EQ(cyc_hw.internal_bus, 0x99);
    // The live read takes the mapped image's byte.
    EXPECT_EQ(cyc_cpu_read_live(0x8001, 0x99, 0), 0x42);
    // A folded read that polls latches an NMI edge; the next fetch reports it.
    cyc_cpu_set_nmi_line(true);
    cyc_cpu_read_folded(0x8001, 0x42, CYC_CF_END);
    EXPECT_TRUE(cyc_cpu_fetch_opcode(0x8002, 0xEA));
    // The fetch reports the NMI without consuming it. The latch stays set for the interrupt entry
    // that the caller still has to run.
    EXPECT_EQ(cyc_cpu.nmi_pending, 1);
}

TEST_F(CpuCycles, UnderTheDataOverlayFoldedReadsTakeTheCurrentImage)
{
    prg.put(0x8000, {0xA9, 0x42}); // LDA #$42
    boot_program();
    // With the overlay on, a constant compiled into translated code may differ from the byte now
    // mapped. The tests pass $99 where the image holds $42 to show which one is used.
    cyc_run.data_overlay = 1;
    // Off a span the compiled byte gives way to the mapped image's, on the
    // bus too; the opcode fetch puts the image's byte there as well.
    EXPECT_EQ(cyc_cpu_read_folded(0x8001, 0x99, CYC_CF_END), 0x42);
    EXPECT_EQ(cyc_hw.data_bus, 0x42);
    // The opcode passed in is $00 but the image holds $A9, so the bus value shows where the byte
    // came from.
    cyc_cpu_fetch_opcode(0x8000, 0x00);
    EXPECT_EQ(cyc_hw.data_bus, 0xA9);
    // In a span the compiled byte stands unless cheats are active.
    cyc_apu_write_register(0x4017, 0x40); // no frame IRQ to end the span
    cyc_span_setup_rom();
    ASSERT_TRUE(cyc_span_begin());
    EXPECT_EQ(cyc_cpu_read_folded(0x8001, 0x99, 0), 0x99);
    // Turned on with the span still open, so the change from $99 to $42 is due to this flag alone.
    cyc_run.cheats_active = 1;
    EXPECT_EQ(cyc_cpu_read_folded(0x8001, 0x99, 0), 0x42);
    cyc_span_stop();
    cyc_run.cheats_active = 0;
    cyc_run.data_overlay = 0;
    // With the overlay off, the compiled byte is used outside a span too.
    EXPECT_EQ(cyc_cpu_read_folded(0x8001, 0x99, 0), 0x99);
}

TEST_F(CpuCycles, ObserverSlotsAreEmptySoObservedAccessesPassStraightThrough)
{
    boot_program();
    EXPECT_EQ(cyc_observers.ram_read_observer, nullptr);
    EXPECT_EQ(cyc_observers.ram_write_observer, nullptr);
    EXPECT_EQ(cyc_observers.rts_observer, nullptr);
    // With no observer installed, the value handed in comes back unchanged.
    EXPECT_EQ(cyc_cpu_ram_read_observed(0x8000, 0x0010, 0x5A), 0x5A);
    BusRecorder rec;
    cyc_cpu_ram_write_observed(0x8000, 0x0010, 0xA5, CYC_CF_END);
    EXPECT_EQ(cyc_hw.ram[0x10], 0xA5);
    // The observed write is still one ordinary RAM write on the bus, with no extra cycle for the
    // observer check.
    ASSERT_EQ(rec.cycles().size(), 1u);
    EXPECT_EQ(rec.cycles()[0].code, CYC_CODE_RAM_WRITE);
}
