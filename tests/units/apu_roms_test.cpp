// Public test ROMs for the APU, the DMA units and interrupt timing, run on the
// whole machine through the $6000 protocol. A known failure names its reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "../machine/machine_helpers.h"
#include "units/apu.h"

namespace {

using namespace machine_test;

enum Report {
    AT_6000,  // the $6000 protocol
    SCREEN,   // only on screen: "Passed" or "Failed" in the nametable
};

struct RomCase {
    const char* path;
    unsigned frames;           // upper bound; a ROM stops as soon as it reports
    bool needs_prg_ram;        // an NROM image that reports at $6000-$7FFF
    const char* known_failure; // null: must pass
    Report report = AT_6000;
    bool zero_ram = false;     // the ROM counts its tests in RAM it never clears
};

constexpr uint64_t CYCLES_PER_FRAME = 29781;

// These two print the bytes they read and a CRC, but no verdict.
#define NO_VERDICT "prints a CRC and no verdict; what it should read depends on the PPU's data port as well"

const RomCase APU_ROMS[] = {
    {"testroms/apu_test/rom_singles/1-len_ctr.nes", 600, true, nullptr},
    {"testroms/apu_test/rom_singles/2-len_table.nes", 600, true, nullptr},
    {"testroms/apu_test/rom_singles/3-irq_flag.nes", 600, true, nullptr},
    {"testroms/apu_test/rom_singles/4-jitter.nes", 600, true, nullptr},
    {"testroms/apu_test/rom_singles/5-len_timing.nes", 600, true, nullptr},
    {"testroms/apu_test/rom_singles/6-irq_flag_timing.nes", 600, true, nullptr},
    {"testroms/apu_test/rom_singles/7-dmc_basics.nes", 600, true, nullptr},
    {"testroms/apu_test/rom_singles/8-dmc_rates.nes", 600, true, nullptr},
    {"testroms/apu_test/apu_test.nes", 3000, false, nullptr},
    {"testroms/dmc_dma_during_read4/dma_2007_read.nes", 600, false, NO_VERDICT, SCREEN},
    {"testroms/dmc_dma_during_read4/dma_2007_write.nes", 600, false, nullptr, SCREEN},
    {"testroms/dmc_dma_during_read4/dma_4016_read.nes", 600, false, nullptr, SCREEN},
    {"testroms/dmc_dma_during_read4/double_2007_read.nes", 600, false, NO_VERDICT, SCREEN},
    {"testroms/dmc_dma_during_read4/read_write_2007.nes", 600, false, nullptr, SCREEN},
    {"testroms/sprdma_and_dmc_dma/sprdma_and_dmc_dma.nes", 600, true, nullptr},
    {"testroms/sprdma_and_dmc_dma/sprdma_and_dmc_dma_512.nes", 600, true, nullptr},
    {"testroms/instr_timing/rom_singles/1-instr_timing.nes", 2000, true, nullptr},
    {"testroms/instr_timing/rom_singles/2-branch_timing.nes", 600, true, nullptr},
    {"testroms/instr_timing/instr_timing.nes", 3000, false, nullptr, AT_6000, true},
    {"testroms/instr_misc/rom_singles/01-abs_x_wrap.nes", 600, true, nullptr},
    {"testroms/instr_misc/rom_singles/02-branch_wrap.nes", 600, true, nullptr},
    {"testroms/instr_misc/rom_singles/03-dummy_reads.nes", 600, true, nullptr},
    {"testroms/instr_misc/rom_singles/04-dummy_reads_apu.nes", 600, true, nullptr},
    {"testroms/instr_misc/instr_misc.nes", 2000, false, nullptr},
    {"testroms/cpu_interrupts_v2/rom_singles/1-cli_latency.nes", 600, true, nullptr},
    {"testroms/cpu_interrupts_v2/rom_singles/2-nmi_and_brk.nes", 600, true, nullptr},
    {"testroms/cpu_interrupts_v2/rom_singles/3-nmi_and_irq.nes", 600, true, nullptr},
    {"testroms/cpu_interrupts_v2/rom_singles/4-irq_and_dma.nes", 600, true, nullptr},
    {"testroms/cpu_interrupts_v2/rom_singles/5-branch_delays_irq.nes", 600, true, nullptr},
    {"testroms/cpu_interrupts_v2/cpu_interrupts.nes", 3000, false, nullptr},
};

// The nametable text of a ROM that reports only on screen: 0 for "Passed",
// 1 for "Failed", -1 while neither is shown. Its font maps tiles to ASCII.
int screen_verdict()
{
    size_t len = 0;
    const uint8_t* nt = cyc_machine_ciram(&len);
    std::string text(reinterpret_cast<const char*>(nt), len);
    if (text.find("Passed") != std::string::npos)
        return 0;
    if (text.find("Failed") != std::string::npos)
        return 1;
    return -1;
}

// The non-blank nametable rows, for the record of a ROM without a verdict.
std::string screen_text()
{
    size_t len = 0;
    const uint8_t* nt = cyc_machine_ciram(&len);
    std::string out;
    for (size_t row = 0; row < 30; ++row) {
        std::string line;
        for (size_t col = 0; col < 32; ++col) {
            uint8_t c = nt[row * 32 + col];
            line += (c >= 0x20 && c < 0x7F) ? char(c) : ' ';
        }
        size_t end = line.find_last_not_of(' ');
        if (end != std::string::npos)
            out += (out.empty() ? "" : " / ") + line.substr(0, end + 1);
    }
    return out;
}

class ApuRom : public ::testing::TestWithParam<RomCase> {};

TEST_P(ApuRom, ReportsSuccess)
{
    const RomCase& rc = GetParam();
    std::vector<uint8_t> image = read_file(shared_path(rc.path));
    ASSERT_GT(image.size(), 16u) << rc.path;
    if (rc.needs_prg_ram && (image[6] >> 4 | (image[7] & 0xF0)) == 0) {
        // An NES 2.0 header declaring 8 KB of PRG-RAM (64 << 7) for the report.
        image[7] = uint8_t((image[7] & 0xF3) | 0x08);
        image[8] = image[9] = image[12] = 0;
        image[10] = 0x07;
        image[11] = image[5] == 0 ? 0x07 : 0;  // 8 KB of CHR-RAM when there is no CHR ROM
    }
    cyc_set_ram_fill(rc.zero_ram ? 1 : 0);
    bool booted = boot(image);
    cyc_set_ram_fill(0);
    ASSERT_TRUE(booted);
    int status = -1;
    // A known failure still runs, a little, so that a change in it shows.
    const uint64_t limit = (rc.known_failure ? std::min(rc.frames, 300u) : rc.frames) * CYCLES_PER_FRAME;
    while (cyc_cpu_cycles() < limit) {
        for (int i = 0; i < 5000; i++)
            cyc_run_slice();
        status = rc.report == SCREEN ? screen_verdict() : blargg_status();
        if (status >= 0 && status < 0x80)
            break;
    }
    if (rc.known_failure) {
        GTEST_SKIP() << "known failure: " << rc.known_failure << " (status " << status
                     << (rc.report == SCREEN ? "; screen: " + screen_text() : std::string()) << ")";
    }
    EXPECT_EQ(status, 0) << rc.path << ": " << blargg_text() << " (cycles " << cyc_cpu_cycles() << ")";
}

INSTANTIATE_TEST_SUITE_P(Roms, ApuRom, ::testing::ValuesIn(APU_ROMS), [](const ::testing::TestParamInfo<RomCase>& info) {
    std::string name = info.param.path;
    name = name.substr(9);  // past "testroms/"
    name = name.substr(0, name.rfind('.'));
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
});

}  // namespace
