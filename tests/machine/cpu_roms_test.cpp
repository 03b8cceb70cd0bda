// The public CPU test ROMs run on the interpreter: nestest's instruction
// log, and blargg's instruction tests through the $6000 protocol.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "machine/cart.h"
#include "machine/machine.h"
#include "machine_helpers.h"

using namespace machine_test;

namespace {

// Runs whole test programs on the interpreter and judges them in two ways. For nestest, the log is
// parsed into LogLine records and the CPU is stepped in lockstep with them, comparing registers,
// instruction bytes and the cycle count before every step. The other programs run freely in slices
// until the status they report is final or a cycle limit is reached. Images are patched in memory
// before boot where the header or reset vector has to differ.
struct LogLine
{
    uint16_t pc;
    std::vector<uint8_t> bytes;
    unsigned a, x, y, p, s;
    unsigned long long cycles;
};

// Reads the number after the first occurrence of key. It returns false, with *out untouched, only
// when the key is absent. strtoull skips leading blanks, so padded columns parse as well.
bool field(const std::string& line, const char* key, unsigned base, unsigned long long* out)
{
    size_t at = line.find(key);
    if (at == std::string::npos)
        return false;
    *out = std::strtoull(line.c_str() + at + std::strlen(key), nullptr, base);
    return true;
}

std::vector<LogLine> read_nestest_log()
{
    std::vector<LogLine> lines;
    std::vector<uint8_t> raw = read_file(shared_path("testroms/nestest/nestest.log"));
    std::string text(raw.begin(), raw.end());
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        // Dropping blank and short lines here keeps the fixed column accesses below inside the
        // string.
        if (line.size() < 20)
            continue;
        LogLine l;
        l.pc = uint16_t(std::strtoul(line.substr(0, 4).c_str(), nullptr, 16));
        // Instruction bytes stand at columns 6, 9 and 12, and the first blank ends a shorter
        // instruction: "4C F5 C5" yields three bytes, a lone opcode one.
        for (size_t i = 6; i + 1 < 15 && line[i] != ' '; i += 3)
            l.bytes.push_back(uint8_t(std::strtoul(line.substr(i, 2).c_str(), nullptr, 16)));
        unsigned long long v[6];
        // " A:" and " P:" so that "SP:" and "PPU:" do not match.
        if (!field(line, " A:", 16, &v[0]) || !field(line, " X:", 16, &v[1]) || !field(line, " Y:", 16, &v[2]) ||
            !field(line, " P:", 16, &v[3]) || !field(line, "SP:", 16, &v[4]) || !field(line, "CYC:", 10, &v[5]))
            continue;
        l.a = unsigned(v[0]);
        l.x = unsigned(v[1]);
        l.y = unsigned(v[2]);
        l.p = unsigned(v[3]);
        l.s = unsigned(v[4]);
        l.cycles = v[5];
        lines.push_back(l);
    }
    return lines;
}

} // namespace

TEST(CpuRoms, NestestMatchesTheReferenceLogOnEveryLine)
{
    std::vector<uint8_t> image = read_file(shared_path("testroms/nestest/nestest.nes"));
    ASSERT_GT(image.size(), 16u + 16384u);
    // The automated mode starts at $C000: point the reset vector there (one
    // 16 KB bank, so $FFFC is at bank offset $3FFC).
    image[16 + 0x3FFC] = 0x00;
    image[16 + 0x3FFD] = 0xC0;
    std::vector<LogLine> log = read_nestest_log();
    // The parser skips lines it cannot use without a word, so this count is what catches a
    // truncated or misread log.
    ASSERT_EQ(log.size(), 8991u);
    // The program reports into $02/$03 without clearing them first.
    cyc_set_ram_fill(1);
    ASSERT_TRUE(boot(image));
    // The fill setting outlives the boot, so it goes back to 0 before later tests in the same
    // process start a machine.
    cyc_set_ram_fill(0);
    cyc_cpu_reset_kick();

    // A log line holds the state before its instruction runs, so the comparison comes first and
    // the step last. The ASSERTs stop at the first difference, which is the useful one: once the
    // CPU has diverged, later mismatches are mostly consequences.
    for (size_t i = 0; i < log.size(); i++) {
        const LogLine& l = log[i];
        SCOPED_TRACE("nestest.log line " + std::to_string(i + 1));
        ASSERT_EQ(cyc_cpu.pc, l.pc);
        for (size_t b = 0; b < l.bytes.size(); b++) {
            uint8_t v = 0;
            ASSERT_TRUE(cyc_machine_peek(uint16_t(l.pc + b), &v));
            ASSERT_EQ(v, l.bytes[b]);
        }
        ASSERT_EQ(cyc_cpu.a, l.a);
        ASSERT_EQ(cyc_cpu.x, l.x);
        ASSERT_EQ(cyc_cpu.y, l.y);
        ASSERT_EQ(cyc_cpu_pack_p(false), l.p);
        ASSERT_EQ(cyc_cpu.s, l.s);
        ASSERT_EQ(cyc_cpu_cycles(), l.cycles);
        cyc_cpu_interpret();
    }
    // The program's own verdict: $02 and $03 hold 0 when every test passed.
    EXPECT_EQ(cyc_hw.ram[2], 0);
    EXPECT_EQ(cyc_hw.ram[3], 0);
}

namespace {

struct RomCase
{
    const char* path;
    bool needs_prg_ram; // an NROM image that writes its report to $6000-$7FFF
};

const RomCase INSTR_ROMS[] = {
    {"testroms/instr_test-v5/rom_singles/01-basics.nes", true},
    {"testroms/instr_test-v5/rom_singles/02-implied.nes", true},
    {"testroms/instr_test-v5/rom_singles/03-immediate.nes", true},
    {"testroms/instr_test-v5/rom_singles/04-zero_page.nes", true},
    {"testroms/instr_test-v5/rom_singles/05-zp_xy.nes", true},
    {"testroms/instr_test-v5/rom_singles/06-absolute.nes", true},
    {"testroms/instr_test-v5/rom_singles/07-abs_xy.nes", true},
    {"testroms/instr_test-v5/rom_singles/08-ind_x.nes", true},
    {"testroms/instr_test-v5/rom_singles/09-ind_y.nes", true},
    {"testroms/instr_test-v5/rom_singles/10-branches.nes", true},
    {"testroms/instr_test-v5/rom_singles/11-stack.nes", true},
    {"testroms/instr_test-v5/rom_singles/12-jmp_jsr.nes", true},
    {"testroms/instr_test-v5/rom_singles/13-rts.nes", true},
    {"testroms/instr_test-v5/rom_singles/14-rti.nes", true},
    {"testroms/instr_test-v5/rom_singles/15-brk.nes", true},
    {"testroms/instr_test-v5/rom_singles/16-special.nes", true},
    {"testroms/instr_test-v5/official_only.nes", false},
    {"testroms/instr_test-v5/all_instrs.nes", false},
};

class InstrTest : public ::testing::TestWithParam<RomCase>
{
};

} // namespace

TEST_P(InstrTest, EndsWithResultZero)
{
    const RomCase& rc = GetParam();
    std::vector<uint8_t> image = read_file(shared_path(rc.path));
    ASSERT_GT(image.size(), 16u);
    if (rc.needs_prg_ram) {
        // Give the copy an NES 2.0 header that declares 8 KB of PRG-RAM
        // (64 << 7 bytes), so the report at $6000 has memory to live in.
        image[7] = uint8_t((image[7] & 0xF3) | 0x08);
        // Bytes 8 to 12 take on NES 2.0 meanings once that mark is set, so old contents must not
        // survive as a submapper, extra ROM size or CHR-RAM.
        image[8] = 0;
        image[9] = 0;
        image[10] = 0x07;
        image[11] = 0;
        image[12] = 0;
    }
    ASSERT_TRUE(boot(image));
    cyc_cpu_reset_kick();
    // Long enough for all_instrs; each ROM stops far earlier when it ends.
    const uint64_t limit = 400000000ull;
    // Stays negative until the program has reported; a run that never reports therefore fails the
    // final check too.
    int status = -1;
    while (cyc_cpu_cycles() < limit) {
        // The status is polled once per 10000 slices, so a run can pass both its end and the cycle
        // limit by up to one batch.
        for (int i = 0; i < 10000; i++)
            cyc_run_slice();
        status = blargg_status();
        // In this protocol $80 means still running and $81 asks for a reset; a value below $80 is
        // the final result, with 0 for success.
        if (status >= 0 && status < 0x80)
            break;
    }
    EXPECT_EQ(status, 0) << rc.path << ": " << blargg_text() << " (cycles " << cyc_cpu_cycles() << ", pc "
                         << std::hex << cyc_cpu.pc << ")";
}

INSTANTIATE_TEST_SUITE_P(Blargg, InstrTest, ::testing::ValuesIn(INSTR_ROMS),
                         [](const ::testing::TestParamInfo<RomCase>& info) {
                             std::string name = info.param.path;
                             // GoogleTest accepts only letters, digits and underscores here, so
                             // ".../01-basics.nes" becomes "01_basics".
                             name = name.substr(name.rfind('/') + 1);
                             name = name.substr(0, name.rfind('.'));
                             for (char& c : name)
                                 if (!isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });
