// The APU inside the whole machine: sprite DMA cycles taken from the CPU,
// whether deferred operation may run, the HR lines, and deferred against
// per-cycle operation over whole test-ROM runs.
#include <gtest/gtest.h>

#include <cfenv>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../machine/machine_helpers.h"
#include "units/apu.h"

namespace {

using namespace machine_test;

// An NROM image with 8 KB of CHR ROM around a 32 KB program.
std::vector<uint8_t> nrom(const Prg32& prg)
{
    std::vector<uint8_t> img;
    img.reserve(16 + prg.bytes.size() + 8192);
    const uint8_t header[16] = {'N', 'E', 'S', 0x1A, 2, 1, 1, 0};
    img.assign(header, header + 16);
    img.insert(img.end(), prg.bytes.begin(), prg.bytes.end());
    img.resize(img.size() + 8192, 0);
    return img;
}

// A program that starts a sprite DMA from page 2 after `pad` cycles of
// zero-page loads, then idles.
std::vector<uint8_t> sprite_dma_program(int pad)
{
    Prg32 prg;
    uint16_t at = 0x8000;
    for (int i = 0; i < pad; ++i) {
        prg.put(at, {0xA5, 0x00});  // LDA $00: 3 cycles
        at += 2;
    }
    prg.put(at, {0xA9, 0x02, 0x8D, 0x14, 0x40});  // LDA #$02; STA $4014
    at += 5;
    prg.put(at, {0x4C, uint8_t(at), uint8_t(at >> 8)});  // JMP *
    prg.vectors(0x8000, 0x8000, 0x8000);
    return nrom(prg);
}

TEST(ApuMachine, SpriteDmaStealsTheCyclesOfItsParity)
{
    std::vector<unsigned> counts;
    for (int pad = 0; pad < 2; ++pad) {
        ASSERT_TRUE(boot(sprite_dma_program(pad)));
        BusRecorder rec;
        for (int i = 0; i < 400; ++i)
            cyc_run_slice();
        const std::vector<Cycle> cycles = recorded();
        unsigned dma = 0, reads = 0, writes = 0;
        size_t first = cycles.size();
        for (size_t i = 0; i < cycles.size(); ++i) {
            if (cycles[i].kind != 'D')
                continue;
            if (first == cycles.size())
                first = i;
            ++dma;
            const CycBusCycle& c = BusRecorder::cycles()[i];
            if (c.write) {
                ++writes;
                EXPECT_EQ(c.addr, 0x2004);
            } else if (c.addr >= 0x0200 && c.addr < 0x0300) {
                ++reads;
            }
        }
        ASSERT_LT(first, cycles.size());
        // The DMA starts on the read that follows the $4014 write.
        EXPECT_EQ(cycles[first - 1].kind, 'W');
        EXPECT_EQ(cycles[first - 1].addr, 0x4014);
        EXPECT_EQ(reads, 256u);
        EXPECT_EQ(writes, 256u);
        counts.push_back(dma);
    }
    // One extra CPU cycle before the write flips the parity of the first
    // stolen cycle: 513 on a put cycle, 514 on a get cycle.
    ASSERT_EQ(counts.size(), 2u);
    EXPECT_EQ(counts[0] + counts[1], 513u + 514u);
}

// A DMA read of a PPU register advances the clock inside the stolen cycle,
// as the CPU's own register reads do; the cycle must still run each tick
// once, so the APU steps once per stolen cycle and the DMA ends.
TEST(ApuMachine, StolenCycleWithAPartialAdvanceStepsTheApuOnce)
{
    ASSERT_TRUE(boot(sprite_dma_program(0)));
    static unsigned dma_cycles;
    dma_cycles = 0;
    cyc_bus_probe = [](const CycBusCycle* c) {
        // Past 2000 stolen cycles the DMA would never end; stop advancing so
        // that the test can report it.
        if (c->dma && cyc_hw.tick == 0 && ++dma_cycles < 2000)
            cyc_clock_advance(7);
    };
    uint64_t calls = cyc_apu_catchup.cycle_calls;
    cyc_apu_operation_active = 0;
    for (int i = 0; i < 400 && dma_cycles < 1000; ++i)
        cyc_run_slice();
    cyc_bus_probe = nullptr;
    EXPECT_FALSE(cyc_apu_oam_dma_active());
    EXPECT_GE(dma_cycles, 513u);
    EXPECT_LE(dma_cycles, 514u);
    EXPECT_EQ(cyc_apu_catchup.cycle_calls - calls, cyc_cpu_cycles());  // one step per CPU cycle
}

TEST(ApuMachine, DeferredOperationDeclinesPalBoardsAndRounding)
{
    Prg32 prg;
    prg.vectors(0x8000, 0x8000, 0x8000);
    std::vector<uint8_t> image = nrom(prg);

    ASSERT_TRUE(boot(image));
    EXPECT_TRUE(cyc_apu_operation_eligible());
    EXPECT_EQ(cyc_apu_operation_active, 1);
    EXPECT_EQ(cyc_apu_catchup.decline, nullptr);

    ASSERT_TRUE(cyc_set_region(1));
    ASSERT_TRUE(boot(image));
    EXPECT_FALSE(cyc_apu_operation_eligible());
    EXPECT_EQ(cyc_apu_operation_active, 0);
    EXPECT_STREQ(cyc_apu_catchup.decline, "region");
    // PAL tables: the DMC's power-on rate and the noise periods.
    EXPECT_EQ(cyc_apu.dmc_rate, 398);
    cyc_apu_write_register(0x400E, 0x02);
    EXPECT_EQ(cyc_apu.noise_period, 14);
    ASSERT_TRUE(cyc_set_region(0));

    ASSERT_TRUE(boot(image));
    cyc_cart.m2_clocked = 1;
    cyc_apu_power_on();
    EXPECT_STREQ(cyc_apu_catchup.decline, "board");
    cyc_cart.m2_clocked = 0;

    std::fesetround(FE_UPWARD);
    cyc_apu_power_on();
    std::fesetround(FE_TONEAREST);
    EXPECT_STREQ(cyc_apu_catchup.decline, "rounding_mode");
    EXPECT_EQ(cyc_apu_operation_active, 0);
}

TEST(ApuMachine, CounterLinesGoThroughTheHrPrinter)
{
    Prg32 prg;
    prg.vectors(0x8000, 0x8000, 0x8000);
    ASSERT_TRUE(boot(nrom(prg)));
    char* buf = nullptr;
    size_t len = 0;
    cyc_hr_out = open_memstream(&buf, &len);
    cyc_apu_print_counters();
    std::fclose(cyc_hr_out);
    cyc_hr_out = nullptr;
    std::string out(buf, len);
    std::free(buf);
    EXPECT_NE(out.find("HR_apu apu_cycle_calls="), std::string::npos);
    EXPECT_NE(out.find(" irq_inhibit=0 five_step=0 dmc_playing=0\n"), std::string::npos);
    EXPECT_NE(out.find("HR_apu_operation built=1 eligible=1 active=1 decline=none board=0\n"), std::string::npos);
    EXPECT_NE(out.find("HR_unobserved audio_output_cycles="), std::string::npos);
    EXPECT_NE(out.find(" now=0 picture=produced\n"), std::string::npos);
}

// A whole ROM run with audio on, per cycle or deferred: the APU hash and the
// samples after every slice batch.
struct RomRun {
    std::vector<uint64_t> hashes;
    std::vector<int16_t> samples;
    int status = -1;
};

RomRun run_rom(const std::string& path, bool deferred, int synthesis, uint64_t max_cycles)
{
    RomRun r;
    std::vector<uint8_t> image = read_file(shared_path(path));
    image[7] = uint8_t((image[7] & 0xF3) | 0x08);  // NES 2.0 with 8 KB of PRG-RAM
    image[8] = image[9] = image[12] = 0;
    image[10] = 0x07;
    image[11] = image[5] == 0 ? 0x07 : 0;
    cyc_audio_set_synthesis(synthesis);
    if (!boot(image))
        return r;
    cyc_apu_operation_active = deferred ? 1 : 0;
    cyc_audio_start(48000);
    int16_t buf[4096];
    while (cyc_cpu_cycles() < max_cycles) {
        for (int i = 0; i < 2000; i++)
            cyc_run_slice();
        r.hashes.push_back(cyc_apu_hash_state(0));
        size_t n;
        while ((n = cyc_audio_read(buf, 4096)) > 0)
            r.samples.insert(r.samples.end(), buf, buf + n);
        r.status = blargg_status();
        if (r.status >= 0 && r.status < 0x80)
            break;
    }
    cyc_audio_start(0);
    cyc_audio_set_synthesis(0);
    return r;
}

TEST(ApuMachine, DeferredMatchesPerCycleOverWholeRomRuns)
{
    const char* roms[] = {
        "testroms/apu_test/rom_singles/4-jitter.nes",
        "testroms/apu_test/rom_singles/5-len_timing.nes",
        "testroms/apu_test/rom_singles/7-dmc_basics.nes",
        "testroms/apu_test/rom_singles/8-dmc_rates.nes",
        "testroms/cpu_interrupts_v2/rom_singles/4-irq_and_dma.nes",
        "testroms/sprdma_and_dmc_dma/sprdma_and_dmc_dma.nes",
    };
    for (const char* rom : roms) {
        for (int synthesis : {0, 1}) {
            RomRun per_cycle = run_rom(rom, false, synthesis, 600 * 29781ull);
            RomRun deferred = run_rom(rom, true, synthesis, 600 * 29781ull);
            EXPECT_EQ(per_cycle.status, 0) << rom;
            EXPECT_EQ(deferred.status, 0) << rom;
            EXPECT_EQ(per_cycle.hashes, deferred.hashes) << rom << " synthesis " << synthesis;
            EXPECT_GT(per_cycle.samples.size(), 1000u) << rom;
            EXPECT_EQ(per_cycle.samples, deferred.samples) << rom << " synthesis " << synthesis;
        }
    }
}

// The demo cartridge with its tone: A pressed, held and released.
RomRun run_demo(bool deferred, int synthesis)
{
    RomRun r;
    std::vector<uint8_t> image = read_file(std::string(VORTHUNE_BINARY_DIR) + "/cartridges/demo.nes");
    cyc_audio_set_synthesis(synthesis);
    if (!boot(image))
        return r;
    cyc_apu_operation_active = deferred ? 1 : 0;
    cyc_audio_start(48000);
    int16_t buf[4096];
    for (int f = 0; f < 90; ++f) {
        cyc_set_pad(0, f >= 10 && f < 60 ? 0x80 : 0x00);
        cyc_run_frame();
        r.hashes.push_back(cyc_apu_hash_state(0));
        size_t n;
        while ((n = cyc_audio_read(buf, 4096)) > 0)
            r.samples.insert(r.samples.end(), buf, buf + n);
    }
    cyc_audio_start(0);
    cyc_audio_set_synthesis(0);
    return r;
}

TEST(ApuMachine, DeferredMatchesPerCycleOverTheDemoTone)
{
    for (int synthesis : {0, 1}) {
        RomRun per_cycle = run_demo(false, synthesis);
        RomRun deferred = run_demo(true, synthesis);
        ASSERT_EQ(per_cycle.hashes.size(), 90u);
        EXPECT_EQ(per_cycle.hashes, deferred.hashes) << "synthesis " << synthesis;
        EXPECT_GT(per_cycle.samples.size(), 60000u);
        EXPECT_EQ(per_cycle.samples, deferred.samples) << "synthesis " << synthesis;
    }
}

}  // namespace
