// The interpreter coverage logs: what the capture log records of RAM code
// and how it merges, the miss log against the instruction trace, and the
// atomic replacement that never loses or overwrites an old log it could not
// read.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../platform/scratch_dir.h"
#include "machine/coverage.h"
#include "machine/machine.h"
#include "machine/native_internal.h"
#include "machine_helpers.h"

using namespace machine_test;

namespace {

// The capture tables and miss counters live for the process; each test
// starts from empty ones.
void reset_capture(bool on)
{
    CycCaptureTables& c = cyc_capture;
    // The row table may still be null in the first test. Each list is freed and then zeroed, since
    // a stale pointer or count would be used again by the next capture.
    if (c.rows)
        for (unsigned r = 0; r < CYC_RAM_ROWS; r++) {
            std::free(c.rows[r].items);
            c.rows[r] = {};
        }
    for (auto& chunk : c.chunks) {
        std::free(chunk.items);
        chunk = {};
    }
    std::free(c.volatiles);
    c.volatiles = nullptr;
    c.volatile_capacity = c.volatile_count = 0;
    c.dropped = 0;
    c.on = false;
    if (on) {
        ASSERT_TRUE(cyc_capture_enable());
    }
}

// Enabling comes first, because the counters and cyc_miss_allocated must be set up before they are
// cleared. The opcode table has 32 bytes for each address, room for one bit per opcode.
void reset_misses()
{
    ASSERT_TRUE(cyc_miss_log_enable());
    std::memset(cyc_miss_counters, 0, cyc_miss_allocated * sizeof(uint32_t));
    std::memset(cyc_miss_ram_counts, 0, 65536 * sizeof(uint32_t));
    std::memset(cyc_miss_ram_opcodes, 0, 65536 * 32);
}

std::string read_text(const std::string& path)
{
    std::vector<uint8_t> b = read_file(path);
    return std::string(b.begin(), b.end());
}

// The newline that ends the text adds no empty string, so back() is the last line written.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// A search from position 0 backwards can match only at the start of a line. File order is kept, so
// comparing with an expected list checks the order of the log too.
std::vector<std::string> with_prefix(const std::string& text, const std::string& prefix)
{
    std::vector<std::string> out;
    for (const std::string& l : lines_of(text))
        if (l.rfind(prefix, 0) == 0)
            out.push_back(l);
    return out;
}

// ROM loop at $8000 calling a RAM routine at $0300 that bumps its own
// immediate operand: LDA #$05 / STA $10 / INC $0301 / RTS.
std::vector<uint8_t> ram_code_image()
{
    Prg32 prg;
    prg.put(0x8000, {0x20, 0x00, 0x03, 0x4C, 0x00, 0x80}); // JSR $0300 / JMP $8000
    prg.vectors(0x8000, 0x8000, 0x8000);
    return ines_image(prg.bytes, 0, false);
}

// The routine is copied straight into RAM after the boot, not through the bus. Copying it anew
// also puts the immediate operand back to $05, so each run of a test meets the same values.
void boot_ram_code()
{
    ASSERT_TRUE(boot(ram_code_image()));
    cyc_cpu_reset_kick();
    const uint8_t routine[] = {0xA9, 0x05, 0x85, 0x10, 0xEE, 0x01, 0x03, 0x60};
    std::memcpy(&cyc_hw.ram[0x300], routine, sizeof routine);
}

// Runs the ROM loop `calls` times through the routine, interpreted.
void call_routine(unsigned calls)
{
    // With native code off, each slice interprets one instruction, so six slices are one round of
    // the loop, four of them in RAM. It is switched on again for the tests that follow.
    cyc_native_enabled = false;
    for (unsigned i = 0; i < calls; i++)
        for (int k = 0; k < 6; k++) // JSR, four routine instructions, JMP
            cyc_run_slice();
    cyc_native_enabled = true;
}

} // namespace

TEST(CoverageLog, InstructionLengthsAreTheInterpretersSteps)
{
    Prg32 prg;
    prg.vectors(0x8000, 0x8000, 0x8000);
    ASSERT_TRUE(boot(ines_image(prg.bytes, 0, false)));
    cyc_cpu_reset_kick();
    // The step of the PC is a plain measure of length only for an instruction that runs straight
    // on. Jumps, returns, BRK, branches and JAM opcodes are therefore compared with constants, and
    // the others are run.
    for (unsigned op = 0; op < 256; op++) {
        switch (op) {
        case 0x00: EXPECT_EQ(cyc_insn_length(0x00), 2u); continue; // BRK
        case 0x20: case 0x4C: case 0x6C: EXPECT_EQ(cyc_insn_length(uint8_t(op)), 3u) << op; continue;
        case 0x40: case 0x60: EXPECT_EQ(cyc_insn_length(uint8_t(op)), 1u) << op; continue;
        default: break;
        }
        if ((op & 0x1F) == 0x10) {
            EXPECT_EQ(cyc_insn_length(uint8_t(op)), 2u) << op; // branches
            continue;
        }
        // Takes $02, $12 and so on to $72, then $92, $B2, $D2 and $F2. The remaining $82, $A2, $C2
        // and $E2 are two-byte immediates and go on to be run.
        if ((op & 0x0F) == 0x02 && (op <= 0x72 || (op & 0x10))) {
            EXPECT_EQ(cyc_insn_length(uint8_t(op)), 1u) << op; // JAM
            continue;
        }
        // The opcode and its zero operands are written anew each time, because an earlier
        // instruction may have changed memory. From a start at $0200, a PC of $0203 means 3 bytes.
        cyc_hw.ram[0x200] = uint8_t(op);
        cyc_hw.ram[0x201] = 0x00;
        cyc_hw.ram[0x202] = 0x00;
        cyc_cpu.pc = 0x0200;
        cyc_cpu.jammed = 0;
        cyc_cpu_interpret();
        EXPECT_EQ(unsigned(cyc_cpu.pc - 0x0200), cyc_insn_length(uint8_t(op))) << std::hex << op;
    }
}

TEST(CoverageLog, CaptureLogRecordsRamCodeAndASecondRunDoublesItsCounts)
{
    ScratchDir dir;
    const std::string path = dir.path("capture.log");
    std::string first_text;
    for (int run = 1; run <= 2; run++) {
        // The tables are emptied between the runs but the log file stays, so in run 2 the counts
        // can double only by merging that file.
        reset_capture(true);
        boot_ram_code();
        const uint64_t before = cyc_capture_ram_instructions();
        call_routine(3);
        EXPECT_EQ(cyc_capture_ram_instructions() - before, 12u);
        // The result counts the instruction rows: three variants at $0300 and one each at $0302,
        // $0304 and $0307.
        EXPECT_EQ(cyc_capture_log_write(path.c_str(), "game"), 6);
        const std::string text = read_text(path);
        const std::vector<std::string> lines = lines_of(text);
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[0], "# RAM code that ran on the interpreter with no compiled view (cycle backend).");
        EXPECT_EQ(lines[1], "# Written by game --capture-log (merged across runs); game.toml [game] cycle_capture_file.");
        EXPECT_EQ(lines[2], "# insn ADDR BYTES COUNT | code ADDR HASH COUNT PCS + data HEX (1026 bytes) | volatile "
                            "ADDR VALUE IMAGE COUNT");
        // The operand changes from call to call: three variants at $0300.
        const unsigned n = unsigned(run);
        // INC raises the operand after each use, so the three calls run LDA #$05, #$06 and #$07
        // once each and the other instructions three times. The second run starts again at $05 and
        // adds to the same rows.
        const std::vector<std::string> expected_insn = {
            "insn 0300 A905 " + std::to_string(n),    "insn 0300 A906 " + std::to_string(n),
            "insn 0300 A907 " + std::to_string(n),    "insn 0302 8510 " + std::to_string(3 * n),
            "insn 0304 EE0103 " + std::to_string(3 * n), "insn 0307 60 " + std::to_string(3 * n),
        };
        EXPECT_EQ(with_prefix(text, "insn "), expected_insn);
        // One snapshot of chunk 0: only the opcode decides at an address
        // whose operand changes.
        const std::vector<std::string> code = with_prefix(text, "code ");
        ASSERT_EQ(code.size(), 1u) << text;
        EXPECT_EQ(code[0].substr(0, 10), "code 0000 ");
        char tail[48];
        // Three calls of four instructions are 12 captures a run. The comparison starts at column
        // 18, behind the eight hash digits.
        std::snprintf(tail, sizeof tail, " %u 0300,0302,0304,0307", 12 * n);
        EXPECT_EQ(code[0].substr(18), tail);
        const std::vector<std::string> data = with_prefix(text, "data ");
        ASSERT_EQ(data.size(), 1u);
        ASSERT_EQ(data[0].size(), 5u + 2052u);
        // The stored bytes come from the first capture, with operand 05. The later 06 and 07 fall
        // under the same snapshot and do not overwrite it.
        EXPECT_EQ(data[0].substr(5 + 2 * 0x300, 16), "A9058510EE010360");
        if (run == 1)
            first_text = text;
        else
            EXPECT_EQ(data[0], with_prefix(first_text, "data ")[0]);
    }
    reset_capture(false);
}

// A chunk is 1024 bytes but its snapshot holds two more, so a three-byte instruction that starts
// near the end still fits. Here $07FE is offset 0x3FE of the chunk at $0400, and the last byte
// lands at offset 0x400.
TEST(CoverageLog, InstructionAtTheEndOfRamIsCapturedWhole)
{
    reset_capture(true);
    Prg32 prg;
    prg.vectors(0x8000, 0x8000, 0x8000);
    ASSERT_TRUE(boot(ines_image(prg.bytes, 0, false)));
    cyc_hw.ram[0x7FE] = 0xAD; // LDA $4210: its last byte is $0800, RAM's first again
    cyc_hw.ram[0x7FF] = 0x10;
    cyc_hw.ram[0x000] = 0x42;
    cyc_capture_ram_insn(0x07FE);
    // The stack page and the RAM mirrors are not captured.
    cyc_capture_ram_insn(0x0150);
    cyc_capture_ram_insn(0x0900);
    ScratchDir dir;
    const std::string path = dir.path("capture.log");
    EXPECT_EQ(cyc_capture_log_write(path.c_str(), nullptr), 1);
    const std::string text = read_text(path);
    EXPECT_NE(text.find("# Written by cyc_interp --capture-log"), std::string::npos);
    EXPECT_EQ(with_prefix(text, "insn "), std::vector<std::string>{"insn 07FE AD1042 1"});
    const std::vector<std::string> code = with_prefix(text, "code ");
    ASSERT_EQ(code.size(), 1u);
    EXPECT_EQ(code[0].substr(0, 10), "code 0400 ");
    EXPECT_EQ(with_prefix(text, "data ")[0].substr(5 + 2 * 0x3FE, 6), "AD1042");
    reset_capture(false);
}

TEST(CoverageLog, AChunkTakesAtMost256SnapshotsAndCountsTheRestAsDropped)
{
    reset_capture(true);
    Prg32 prg;
    ASSERT_TRUE(boot(ines_image(prg.bytes, 0, false)));
    static uint8_t image[1026];
    for (unsigned i = 0; i < 256; i++) {
        // A new opcode at $0010 on each pass makes the snapshots differ, so none can merge with
        // another and the 256 places fill up.
        image[0x10] = uint8_t(i);
        cyc_capture_code(0, 0x0010, image, &image[0x10], 1, 1);
    }
    EXPECT_EQ(cyc_capture.chunks[0].count, 256u);
    const uint8_t other = 0x77;
    // $77 at $0011 fits none of the stored snapshots, whose image has 0 there, and no place is
    // left for a new one. Both calls count as dropped, although they are the same capture.
    cyc_capture_code(0, 0x0011, image, &other, 1, 1);
    cyc_capture_code(0, 0x0011, image, &other, 1, 1);
    EXPECT_EQ(cyc_capture.chunks[0].count, 256u);
    ScratchDir dir;
    const std::string path = dir.path("capture.log");
    // The result is 0 because it counts instruction rows, and the calls above added snapshots
    // alone.
    EXPECT_EQ(cyc_capture_log_write(path.c_str(), "game"), 0);
    const std::vector<std::string> lines = lines_of(read_text(path));
    EXPECT_EQ(lines.back(), "# 2 captures dropped (too many snapshots of one chunk)");
    EXPECT_EQ(with_prefix(read_text(path), "code ").size(), 256u);
    reset_capture(false);
}

TEST(CoverageLog, MergeTakesOnlyWellFormedLines)
{
    reset_capture(true);
    Prg32 prg;
    ASSERT_TRUE(boot(ines_image(prg.bytes, 0, false)));
    std::string data = "data ";
    // The code line's chunk starts at $0400, so offsets 0x10 and 0x12 hold the opcodes for its
    // addresses $0410 and $0412.
    for (unsigned i = 0; i < 1026; i++) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", i == 0x10 ? 0xA9 : i == 0x12 ? 0xE8 : 0);
        data += hex;
    }
    ScratchDir dir;
    const std::string path = dir.path("capture.log");
    // Line order matters, because a code line takes the next line as its data. The first one at
    // 0000 gets a data line that is too short, so both are lost. The second is followed by an insn
    // line, which costs the code line but is itself still read.
    write_bytes(path, "# a comment\n"
                      "garbage line\n"
                      "insn 0300 A9F 4\r\n"       // keeps $A9 only
                      "insn 0800 EA 1\n"          // a mirror: no row
                      "insn 0300 ZZ 1\n"          // not hexadecimal
                      "insn 0300 A901020304 1\n"  // too long
                      "volatile 0301 22 CAFE0001 3\n"
                      "volatile 0301 122 CAFE0001 3\n" // not a byte
                      "code 0400 DEADBEEF 5 0410,0412,0900\n" + data + "\n"
                      "code 0000 DEADBEEF 5 0010\n"
                      "data 00\n"                 // a bad data line drops its code line
                      "code 0000 DEADBEEF 5 0010\n"
                      "insn 0302 8510 2\n");      // no data line: read as the next line
    EXPECT_EQ(cyc_capture_log_write(path.c_str(), "game"), 2);
    const std::string text = read_text(path);
    EXPECT_EQ(with_prefix(text, "insn "), (std::vector<std::string>{"insn 0300 A9 4", "insn 0302 8510 2"}));
    EXPECT_EQ(with_prefix(text, "volatile "), std::vector<std::string>{"volatile 0301 22 CAFE0001 3"});
    const std::vector<std::string> code = with_prefix(text, "code ");
    ASSERT_EQ(code.size(), 1u) << text;
    EXPECT_EQ(code[0].substr(0, 10), "code 0400 ");
    // $0900 lies outside the chunk, $0400 to $07FF, and drops out of the address list while the
    // rest of the line is kept.
    EXPECT_EQ(code[0].substr(18), " 5 0410,0412");
    EXPECT_EQ(with_prefix(text, "data ")[0], data);
    reset_capture(false);
}

TEST(CoverageLog, LogsAreReplacedWholeAndAnUnreadableOneIsLeftAlone)
{
    ScratchDir dir;
    reset_capture(true);
    boot_ram_code();
    call_routine(1);

    // A directory where the log should be cannot be read: reported, untouched.
    const std::string folder = dir.path("is-a-folder");
    std::filesystem::create_directory(folder);
    EXPECT_EQ(cyc_capture_log_write(folder.c_str(), "game"), CYC_LOG_UNREADABLE);
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    // A log that cannot be written reports that, and leaves nothing behind.
    EXPECT_EQ(cyc_capture_log_write(dir.path("missing/capture.log").c_str(), "game"), CYC_LOG_WRITE_FAILED);

    const std::string path = dir.path("capture.log");
    EXPECT_GT(cyc_capture_log_write(path.c_str(), "game"), 0);
    // The listing has to hold just these two names: a temporary file left by a failed write or by
    // the good one would show up as a third.
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"capture.log", "is-a-folder"}));
    const std::string written = read_text(path);

    // A capture that is off writes nothing and is no failure.
    reset_capture(false);
    EXPECT_EQ(cyc_capture_log_write(path.c_str(), "game"), 0);
    EXPECT_EQ(read_text(path), written);
}

TEST(CoverageLog, MissLogListsExactlyTheRomInstructionStartsAndMergesOnTheSecondRun)
{
    ScratchDir dir;
    const std::string path = dir.path("miss.log");
    // Filled from the bus record of run 1 and used for both runs, since both execute the same
    // rounds.
    std::map<uint16_t, unsigned> trace;
    std::vector<std::string> first;
    for (int run = 1; run <= 2; run++) {
        boot_ram_code();
        reset_misses();
        cyc_native_enabled = false;
        BusRecorder rec;
        // Five rounds of six instructions: the JSR at $8000 and the JMP at $8003 start five times
        // each, as does each of the four instructions in RAM.
        for (int i = 0; i < 6 * 5; i++)
            cyc_run_slice();
        cyc_native_enabled = true;
        // A cycle code with both low bits set is taken as the start of an instruction. The address
        // test leaves out the starts in RAM.
        if (run == 1)
            for (const CycBusCycle& c : BusRecorder::cycles())
                if ((c.code & 3) == 3 && c.addr >= 0x8000)
                    trace[c.addr]++;
        testing::internal::CaptureStdout();
        EXPECT_EQ(cyc_miss_log_write(path.c_str(), "game"), 0);
        const std::string out = testing::internal::GetCapturedStdout();
        // The summary counts the addresses of the present run, so it gives the same number both
        // times although the log holds merged counts.
        EXPECT_EQ(out, "miss-log: " + std::to_string(trace.size()) +
                           " ROM addresses started an instruction on the interpreter this run -> " + path + "\n");
        const std::string text = read_text(path);
        const std::vector<std::string> lines = lines_of(text);
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[0], "# ROM instruction starts executed by the interpreter: PRG bank, address, count.");
        EXPECT_EQ(lines[1], "# Written by game --miss-log (merged across runs).");
        std::vector<std::string> expected;
        for (const auto& [addr, count] : trace) {
            char line[32];
            // In run 2 the file already has the counts of run 1, so the row of $8003 goes from 5
            // to 10.
            std::snprintf(line, sizeof line, "4k:%02X:%04X %u", cyc_prg_bank_of(addr), addr, count * run);
            expected.push_back(line);
        }
        EXPECT_EQ(with_prefix(text, "4k:"), expected);
        // The RAM routine's four starts, each with one opcode, as comments.
        EXPECT_NE(text.find("# 4 RAM addresses also started an instruction this run (not seedable).\n"),
                  std::string::npos)
            << text;
        // The 5 is the count and the 1 the number of opcodes seen. The count is still 5 in run 2,
        // because the RAM part covers the present run and is not merged. The changing operand adds
        // no opcode.
        EXPECT_NE(text.find("# 0300 5 1\n"), std::string::npos) << text;
        EXPECT_NE(text.find("# 4 addresses with one opcode, 0 with several\n"), std::string::npos);
    }
}

TEST(CoverageLog, MissLogMergesTheOlderLineForms)
{
    ScratchDir dir;
    const std::string path = dir.path("miss.log");
    Prg32 prg;
    ASSERT_TRUE(boot(ines_image(prg.bytes, 0, false))); // 8 pages of 4 KB
    reset_misses();
    // The image has pages 0 to 7. 8 KB bank 1 covers pages 2 and 3, and bit 12 of $9000 picks page
    // 3. Bank 4 would start at page 8, which does not exist.
    write_bytes(path, "# old log\n"
                      "8000 5\n"        // address only: the page mapped there now
                      "1:9000 3\n"      // an 8 KB bank: page 2 + bit 12
                      "4k:07:F000\n"    // no count: one
                      "4k:08:8000 1\n"  // no such page
                      "7000 4\n"        // not program ROM
                      "4:8000 1\n");    // no such 8 KB bank
    testing::internal::CaptureStdout();
    EXPECT_EQ(cyc_miss_log_write(path.c_str(), nullptr), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "miss-log: 0 ROM addresses started an instruction on the interpreter this run -> " + path + "\n");
    const std::string text = read_text(path);
    // The three usable old forms come out in the one present form, page, address and count; the
    // other rows vanish when the log is rewritten.
    EXPECT_EQ(with_prefix(text, "4k:"),
              (std::vector<std::string>{"4k:00:8000 5", "4k:03:9000 3", "4k:07:F000 1"}));
    EXPECT_NE(text.find("# Written by cyc_interp --miss-log"), std::string::npos);

    // An unreadable log is left alone; the summary line still comes.
    const std::string folder = dir.path("folder");
    std::filesystem::create_directory(folder);
    testing::internal::CaptureStdout();
    EXPECT_EQ(cyc_miss_log_write(folder.c_str(), "game"), CYC_LOG_UNREADABLE);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("miss-log: ", 0), 0u) << out;
    EXPECT_TRUE(std::filesystem::is_directory(folder));
}
