// Every test ROM that reports through $6000 runs through the real program:
// vorthune ROM --frames N --mem-frame N-1 --mem-out FILE, and the result is
// read from the "wram" rows of the memory dump. ROMs that report on screen only
// (branch_timing_tests, cpu_dummy_reads, sprite_hit_tests) are not here.
#include "run_program.h"

#include <sstream>

struct RomCase {
    const char *rom;       // below testroms/
    int frames;            // enough for the ROM to finish, with margin
    const char *expected;  // "pass", or the known failure's result text
    const char *reason;    // why a known failure fails; null for a pass
    const char *ram_init;  // power-on RAM fill, null for the default pattern
};

static void PrintTo(const RomCase &c, std::ostream *os)
{
    *os << c.rom;
}

// $6000 protocol: status byte, then DE B0 61 once the text is valid, the text at $6004.
struct RomResult {
    bool dumped = false;
    bool signature = false;
    int status = -1;
    std::string text;
};

static RomResult read_result(const std::string &dump)
{
    RomResult r;
    std::vector<int> wram;
    std::istringstream in(dump);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("wram ", 0) != 0)
            continue;
        std::istringstream row(line.substr(line.find(':') + 1));
        std::string byte;
        while (row >> byte)
            wram.push_back(std::stoi(byte, nullptr, 16));
        if (wram.size() >= 0x1000)
            break;
    }
    if (wram.size() < 8)
        return r;
    r.dumped = true;
    r.status = wram[0];
    r.signature = wram[1] == 0xDE && wram[2] == 0xB0 && wram[3] == 0x61;
    for (size_t i = 4; i < wram.size() && wram[i] != 0; ++i)
        r.text += char(wram[i]);
    return r;
}

static std::string outcome(const RomResult &r)
{
    if (!r.dumped)
        return "no wram rows";
    if (!r.signature)
        return "no result signature";
    if (r.status == 0x80 || r.status == 0x81)
        return "still running";
    return r.status == 0 ? "pass" : "result " + std::to_string(r.status);
}

// Frame counts: where each ROM ends on this machine, with a margin.
static const RomCase k_roms[] = {
    {"instr_test-v5/rom_singles/01-basics.nes", 90, "pass", nullptr, nullptr},
    {"instr_test-v5/rom_singles/02-implied.nes", 150, "pass", nullptr, nullptr},
    {"instr_test-v5/rom_singles/03-immediate.nes", 150, "pass", nullptr, nullptr},
    {"instr_test-v5/rom_singles/04-zero_page.nes", 150, "pass", nullptr, nullptr},
    {"instr_test-v5/rom_singles/05-zp_xy.nes", 360, "pass", nullptr, nullptr},
    {"instr_test-v5/rom_singles/06-absolute.nes", 150, "pass", nullptr, nullptr},
    {"instr_test-v5/rom_singles/07-abs_xy.nes", 450, "pass", nullptr, nullptr},
    {"instr_test-v5/rom_singles/08-ind_x.nes", 240, "pass", nullptr, nullptr},
    {"instr_test-v5/rom_singles/09-ind_y.nes", 240, "pass", nullptr, nullptr},
    {"instr_test-v5/rom_singles/10-branches.nes", 90, "pass", nullptr, nullptr},
    {"instr_test-v5/rom_singles/11-stack.nes", 240, "pass", nullptr, nullptr},
    {"instr_test-v5/rom_singles/12-jmp_jsr.nes", 90, "pass", nullptr, nullptr},
    {"instr_test-v5/rom_singles/13-rts.nes", 90, "pass", nullptr, nullptr},
    {"instr_test-v5/rom_singles/14-rti.nes", 90, "pass", nullptr, nullptr},
    {"instr_test-v5/rom_singles/15-brk.nes", 90, "pass", nullptr, nullptr},
    {"instr_test-v5/rom_singles/16-special.nes", 90, "pass", nullptr, nullptr},
    {"instr_test-v5/official_only.nes", 2100, "pass", nullptr, nullptr},
    {"instr_test-v5/all_instrs.nes", 2800, "pass", nullptr, nullptr},
    {"instr_misc/rom_singles/01-abs_x_wrap.nes", 90, "pass", nullptr, nullptr},
    {"instr_misc/rom_singles/02-branch_wrap.nes", 90, "pass", nullptr, nullptr},
    {"instr_misc/rom_singles/03-dummy_reads.nes", 90, "pass", nullptr, nullptr},
    {"instr_misc/rom_singles/04-dummy_reads_apu.nes", 240, "pass", nullptr, nullptr},
    {"instr_misc/instr_misc.nes", 300, "pass", nullptr, nullptr},
    {"instr_timing/rom_singles/1-instr_timing.nes", 1200, "pass", nullptr, nullptr},
    {"cpu_interrupts_v2/rom_singles/1-cli_latency.nes", 90, "pass", nullptr, nullptr},
    {"cpu_interrupts_v2/rom_singles/2-nmi_and_brk.nes", 150, "pass", nullptr, nullptr},
    {"cpu_interrupts_v2/rom_singles/3-nmi_and_irq.nes", 240, "pass", nullptr, nullptr},
    {"cpu_interrupts_v2/rom_singles/4-irq_and_dma.nes", 150, "pass", nullptr, nullptr},
    {"cpu_interrupts_v2/rom_singles/5-branch_delays_irq.nes", 450, "pass", nullptr, nullptr},
    {"cpu_interrupts_v2/cpu_interrupts.nes", 850, "pass", nullptr, nullptr},
    {"cpu_exec_space/test_cpu_exec_space_ppuio.nes", 90, "pass", nullptr, nullptr},
    {"cpu_exec_space/test_cpu_exec_space_apu.nes", 400, "pass", nullptr, nullptr},
    {"ppu_vbl_nmi/rom_singles/01-vbl_basics.nes", 240, "pass", nullptr, nullptr},
    {"ppu_vbl_nmi/rom_singles/02-vbl_set_time.nes", 300, "pass", nullptr, nullptr},
    {"ppu_vbl_nmi/rom_singles/03-vbl_clear_time.nes", 240, "pass", nullptr, nullptr},
    {"ppu_vbl_nmi/rom_singles/04-nmi_control.nes", 90, "pass", nullptr, nullptr},
    {"ppu_vbl_nmi/rom_singles/05-nmi_timing.nes", 300, "pass", nullptr, nullptr},
    {"ppu_vbl_nmi/rom_singles/06-suppression.nes", 300, "pass", nullptr, nullptr},
    {"ppu_vbl_nmi/rom_singles/07-nmi_on_timing.nes", 300, "pass", nullptr, nullptr},
    {"ppu_vbl_nmi/rom_singles/08-nmi_off_timing.nes", 300, "pass", nullptr, nullptr},
    {"ppu_vbl_nmi/rom_singles/09-even_odd_frames.nes", 150, "pass", nullptr, nullptr},
    {"ppu_vbl_nmi/rom_singles/10-even_odd_timing.nes", 240, "pass", nullptr, nullptr},
    {"ppu_vbl_nmi/ppu_vbl_nmi.nes", 2000, "pass", nullptr, nullptr},
    {"oam_read/oam_read.nes", 90, "pass", nullptr, nullptr},
    {"oam_stress/oam_stress.nes", 2000, "pass", nullptr, nullptr},
    {"apu_test/rom_singles/1-len_ctr.nes", 90, "pass", nullptr, nullptr},
    {"apu_test/rom_singles/2-len_table.nes", 90, "pass", nullptr, nullptr},
    {"apu_test/rom_singles/3-irq_flag.nes", 90, "pass", nullptr, nullptr},
    {"apu_test/rom_singles/4-jitter.nes", 90, "pass", nullptr, nullptr},
    {"apu_test/rom_singles/5-len_timing.nes", 150, "pass", nullptr, nullptr},
    {"apu_test/rom_singles/6-irq_flag_timing.nes", 90, "pass", nullptr, nullptr},
    {"apu_test/rom_singles/7-dmc_basics.nes", 90, "pass", nullptr, nullptr},
    {"apu_test/rom_singles/8-dmc_rates.nes", 90, "pass", nullptr, nullptr},
    {"apu_test/apu_test.nes", 360, "pass", nullptr, nullptr},
    {"sprdma_and_dmc_dma/sprdma_and_dmc_dma.nes", 240, "pass", nullptr, nullptr},
    {"sprdma_and_dmc_dma/sprdma_and_dmc_dma_512.nes", 240, "pass", nullptr, nullptr},
    {"ppu_read_buffer/test_ppu_read_buffer.nes", 1700, "pass", nullptr, nullptr},
    // It expects zeroed RAM at power-on; the known failure below runs it with the default fill.
    {"instr_timing/instr_timing.nes", 1500, "pass", nullptr, "zeros"},
    // Known failures, each with its reason.
    {"instr_timing/instr_timing.nes", 1500, "still running",
     "with the power-on RAM pattern its second test (2-branch_timing) never reports", nullptr},
    {"dmc_dma_during_read4/dma_2007_read.nes", 600, "no result signature", "reports on screen only", nullptr},
    {"dmc_dma_during_read4/dma_2007_write.nes", 600, "no result signature", "reports on screen only", nullptr},
    {"dmc_dma_during_read4/dma_4016_read.nes", 600, "no result signature", "reports on screen only", nullptr},
    {"dmc_dma_during_read4/double_2007_read.nes", 600, "no result signature", "reports on screen only", nullptr},
    {"dmc_dma_during_read4/read_write_2007.nes", 600, "no result signature", "reports on screen only", nullptr},
    // They ask for the console's reset button ($6000 = $81), which a headless run cannot press.
    {"apu_reset/4015_cleared.nes", 300, "still running", "needs a console reset press", nullptr},
    {"apu_reset/4017_timing.nes", 300, "still running", "needs a console reset press", nullptr},
    {"apu_reset/4017_written.nes", 300, "still running", "needs a console reset press", nullptr},
    {"apu_reset/irq_flag_cleared.nes", 300, "still running", "needs a console reset press", nullptr},
    {"apu_reset/len_ctrs_enabled.nes", 300, "still running", "needs a console reset press", nullptr},
    {"apu_reset/works_immediately.nes", 300, "still running", "needs a console reset press", nullptr},
    {"mmc3_test_2/rom_singles/1-clocking.nes", 60, "pass", nullptr, nullptr},
    {"mmc3_test_2/rom_singles/2-details.nes", 60, "pass", nullptr, nullptr},
    {"mmc3_test_2/rom_singles/3-A12_clocking.nes", 60, "pass", nullptr, nullptr},
    {"mmc3_test_2/rom_singles/4-scanline_timing.nes", 450, "pass", nullptr, nullptr},
    {"mmc3_test_2/rom_singles/5-MMC3.nes", 60, "pass", nullptr, nullptr},
    {"mmc3_test_2/rom_singles/6-MMC3_alt.nes", 90, "result 2",
     "tests the other MMC3 revision (no IRQ when a natural zero reloads to 0), which the board does not model",
     nullptr},
};

class TestRom : public ::testing::TestWithParam<RomCase> {};

// NROM and CNROM boards have PRG-RAM only when the header declares it, and the
// single-test images do not. A scratch copy gets an NES 2.0 header with 8 KB of
// PRG-RAM (and 8 KB of CHR-RAM where the image has no CHR-ROM), so their report
// at $6000 has memory to live in.
static std::string image_with_prg_ram(const std::string &path)
{
    std::string image = read_file(path);
    if (image.size() < 16)
        return path;
    unsigned mapper = (uint8_t(image[6]) >> 4) | (uint8_t(image[7]) & 0xF0);
    bool nes2 = (uint8_t(image[7]) & 0x0C) == 0x08;
    if (nes2 || (mapper != 0 && mapper != 3))
        return path;
    image[7] = char((uint8_t(image[7]) & 0xF3) | 0x08);
    image[8] = 0;
    image[9] = 0;
    image[10] = 0x07;  // 64 << 7 bytes of PRG-RAM
    image[11] = image[5] == 0 ? 0x07 : 0;
    image[12] = 0;
    std::string copy = scratch_path("image.nes");
    std::ofstream(copy, std::ios::binary) << image;
    return copy;
}

TEST_P(TestRom, ReportsItsExpectedResult)
{
    const RomCase &c = GetParam();
    std::string dump = scratch_path("mem.txt");
    std::remove(dump.c_str());
    std::vector<std::string> args = {image_with_prg_ram(test_rom(c.rom)), "--headless", "--frames",
                                     std::to_string(c.frames), "--mem-frame", std::to_string(c.frames - 1),
                                     "--mem-out", dump};
    if (c.ram_init) {
        args.push_back("--ram-init");
        args.push_back(c.ram_init);
    }
    // Only a hang should reach the limit: the machine may be busy with other tests.
    ProgramRun run = run_program(args, "", 300);
    std::string got;
    RomResult r;
    if (run.code == -2) {
        got = "timed out";
    } else if (run.code == 2 && run.err.find("cannot load selected ROM") != std::string::npos) {
        got = "refused";
    } else {
        ASSERT_EQ(run.code, 0) << run.err;
        r = read_result(read_file(dump));
        got = outcome(r);
    }
    EXPECT_EQ(got, c.expected) << c.rom << (c.reason ? std::string(" (known failure: ") + c.reason + ")" : "")
                               << "\n" << r.text;
}

static std::string case_name(const ::testing::TestParamInfo<RomCase> &info)
{
    std::string n;
    for (const char *p = info.param.rom; *p; ++p)
        n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    n = n.substr(0, n.size() - 4);  // without "_nes"
    if (info.param.ram_init)
        n += std::string("_ram_") + info.param.ram_init;
    return n;
}

INSTANTIATE_TEST_SUITE_P(Blargg, TestRom, ::testing::ValuesIn(k_roms), case_name);

// AccuracyCoin's whole run through the program on the native PPU engine
// prints a line for every test that did not pass and the summary; both must
// equal the recorded report of that engine (its passing lines left out).
TEST(AccuracyCoin, ProgramPrintsTheRecordedReport)
{
    std::istringstream recorded(read_file(VORTHUNE_SOURCE_DIR "/tests/roms/accuracycoin/native.txt"));
    std::string expected, line;
    while (std::getline(recorded, line))
        if ((line.rfind("  [", 0) == 0 && line.rfind("  [PASS]", 0) != 0) || line.rfind("AccuracyCoin: ", 0) == 0)
            expected += line + "\n";
    ASSERT_NE(expected.find("AccuracyCoin: 130/141 passed"), std::string::npos);

    ProgramRun run = run_program({test_rom("accuracycoin/AccuracyCoin.nes"), "--acccoin"}, "", 300);
    ASSERT_NE(run.code, -2) << "the run did not end";
    std::istringstream out(run.out);
    std::string got;
    while (std::getline(out, line))
        if (line.rfind("  [", 0) == 0 || line.rfind("AccuracyCoin: ", 0) == 0)
            got += line + "\n";
    EXPECT_EQ(got, expected);
    EXPECT_EQ(run.code, 1);  // tests failed
}
