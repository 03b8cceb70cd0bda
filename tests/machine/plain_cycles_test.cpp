// The shortcuts of the interpreted cycles (plain cycles while no device can
// act, status reads answered before the PPU has drawn up to them) against
// the full cycles: the same machine state, memory, bus latches and counters
// after the same frames.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "machine/clock_cycle.h"
#include "machine/core.h"
#include "machine/machine.h"
#include "machine_helpers.h"
#include "units/ppu_internal.h"

using namespace machine_test;

namespace {

// Every number of each report line, by the line's first word.
using Numbers = std::map<std::string, std::vector<long long>>;

struct Outcome
{
    uint64_t state_hash = 0, memory_hash = 0;
    CycCpuState cpu{};
    CycHwState hw{};
    CycBusCycle last{};
    Numbers counted; // what the run added to the diagnostics' counters
};

void ignore_cycle(const CycBusCycle*) {}

Numbers numbers(const std::string& report)
{
    Numbers out;
    size_t pos = 0;
    while (pos < report.size()) {
        size_t end = report.find('\n', pos);
        if (end == std::string::npos)
            end = report.size();
        const std::string line = report.substr(pos, end - pos);
        pos = end + 1;
        std::vector<long long>& values = out[line.substr(0, line.find(' '))];
        for (size_t i = line.find(' '); i < line.size(); i++)
            if (std::isdigit(static_cast<unsigned char>(line[i])) && !std::isalnum(static_cast<unsigned char>(line[i - 1]))) {
                char* after = nullptr;
                values.push_back(std::strtoll(line.c_str() + i, &after, 10));
                i = size_t(after - line.c_str());
            }
    }
    return out;
}

Numbers minus(Numbers a, const Numbers& b)
{
    for (auto& [key, values] : a) {
        const auto it = b.find(key);
        for (size_t i = 0; it != b.end() && i < values.size() && i < it->second.size(); i++)
            values[i] -= it->second[i];
    }
    return a;
}

// `shortcuts` off: a bus probe keeps every cycle on the full path and the
// PPU draws before every status read. `dma_bulk` off: sprite DMAs run one
// cycle at a time. `audio`: samples are made (and kept in `samples`).
Outcome run(const std::vector<uint8_t>& image, int frames, bool shortcuts, bool dma_bulk = true,
            bool audio = false, std::vector<int16_t>* samples = nullptr)
{
    Outcome o;
    if (!boot(image))
        return o;
    if (audio)
        cyc_apu_audio_start(true, 48000);
    const Numbers before = numbers(capture_report());
    cyc_ppu_rt.answer_ahead_off = shortcuts ? 0 : 1;
    cyc_bus_probe = shortcuts ? nullptr : ignore_cycle;
    cyc_oam_dma_bulk_on = dma_bulk;
    for (int f = 0; f < frames; f++) {
        cyc_run_frame();
        int16_t buf[4096];
        size_t got;
        while ((got = cyc_apu_read_samples(buf, 4096)) > 0)
            if (samples)
                samples->insert(samples->end(), buf, buf + got);
    }
    cyc_oam_dma_bulk_on = true;
    cyc_bus_probe = nullptr;
    cyc_ppu_rt.answer_ahead_off = 0;
    if (audio)
        cyc_apu_audio_start(false, 0);
    o.state_hash = cyc_machine_hash_state();
    o.memory_hash = cyc_machine_hash_memory();
    o.cpu = cyc_cpu;
    o.hw = cyc_hw;
    o.last = cyc_cycle_now;
    o.counted = minus(numbers(capture_report()), before);
    return o;
}

void expect_same_machine(const Outcome& a, const Outcome& b)
{
    EXPECT_EQ(a.state_hash, b.state_hash);
    EXPECT_EQ(a.memory_hash, b.memory_hash);
    EXPECT_EQ(0, std::memcmp(&a.cpu, &b.cpu, sizeof a.cpu));
    EXPECT_EQ(0, std::memcmp(&a.hw, &b.hw, sizeof a.hw));
    EXPECT_EQ(0, std::memcmp(&a.last, &b.last, sizeof a.last));
    EXPECT_EQ(a.counted, b.counted);
}

} // namespace

TEST(PlainCycles, LeaveTheMachineAsTheFullCyclesDo)
{
    // Status polling on MMC1 with text drawn in, and 64 sprites (overflow,
    // sprite 0) on NROM; idle loops skipped in bulk: spritecans polls a RAM
    // flag between frames, AccuracyCoin's menu and the finished test ROM
    // jump to themselves.
    const struct
    {
        const char* rom;
        int frames;
    } cases[] = {{"testroms/instr_test-v5/rom_singles/11-stack.nes", 240},
                 {"testroms/instr_test-v5/official_only.nes", 240},
                 {"testroms/spritecans-2011/spritecans.nes", 120},
                 {"testroms/accuracycoin/AccuracyCoin.nes", 90},
                 {"testroms/sprite_hit_tests_2005.10.05/02.alignment.nes", 60}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rom);
        const std::vector<uint8_t> image = read_file(shared_path(c.rom));
        ASSERT_GT(image.size(), 16u);
        const Outcome fast = run(image, c.frames, true);
        const Outcome full = run(image, c.frames, false);
        expect_same_machine(fast, full);
        EXPECT_FALSE(fast.counted.empty());
        EXPECT_GT(fast.hw.cycles, 29000ull * c.frames);
    }
}

namespace {

// Every NMI writes OAMADDR from a frame count (so the copy wraps at every
// offset), then DMAs page 2 of RAM or page $C0 of the program on alternate
// frames, with rendering and 8x16 sprites on.
std::vector<uint8_t> dma_program()
{
    Prg32 prg;
    prg.put(0x8000, {0x78, 0xD8, 0xA2, 0xFF, 0x9A, 0xA2, 0x00,   // SEI CLD LDX #$FF TXS LDX #0
                     0x8A, 0x9D, 0x00, 0x02, 0xE8, 0xD0, 0xF9,   // fill $0200-$02FF with 0..255
                     0xA9, 0xA0, 0x8D, 0x00, 0x20,               // LDA #$A0 STA $2000
                     0xA9, 0x18, 0x8D, 0x01, 0x20,               // LDA #$18 STA $2001
                     0x4C, 0x18, 0x80});                         // JMP *
    prg.put(0x8100, {0x48, 0xE6, 0x10, 0xA5, 0x10, 0x8D, 0x03, 0x20,  // PHA INC $10 LDA $10 STA $2003
                     0x29, 0x01, 0xF0, 0x08,                          // AND #1 BEQ ram
                     0xA9, 0xC0, 0x8D, 0x14, 0x40, 0x4C, 0x19, 0x81,  // LDA #$C0 STA $4014 JMP done
                     0xA9, 0x02, 0x8D, 0x14, 0x40,                    // ram: LDA #$02 STA $4014
                     0x68, 0x40});                                    // done: PLA RTI
    for (unsigned i = 0; i < 256; i++)
        prg.at(uint16_t(0xC000 + i)) = uint8_t(i * 7 + 3);
    prg.vectors(0x8100, 0x8000, 0x8000);
    return ines_image(prg.bytes, 0, false);
}

} // namespace

TEST(OamDma, InOnePieceLeavesTheMachineAsCycleByCycle)
{
    // spritecans DMAs every frame with its music playing; AccuracyCoin's DMA
    // tests mostly take the cycle-by-cycle path; the demo DMAs in its NMI.
    const struct
    {
        const char* rom;
        int frames;
        bool bulk_expected;
    } cases[] = {{"", 60, true},
                 {"testroms/spritecans-2011/spritecans.nes", 120, true},
                 {"testroms/accuracycoin/AccuracyCoin.nes", 60, false},
                 {"demo", 120, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(*c.rom ? c.rom : "DMA program");
        std::vector<uint8_t> image;
        if (!*c.rom)
            image = dma_program();
        else if (std::string(c.rom) == "demo")
            image = read_file(std::string(VORTHUNE_BINARY_DIR) + "/cartridges/demo.nes");
        else
            image = read_file(shared_path(c.rom));
        if (image.empty() && std::string(c.rom) == "demo")
            continue; // the demo cartridge is built with the release targets
        ASSERT_GT(image.size(), 16u);
        for (const bool audio : {false, true}) {
            SCOPED_TRACE(audio ? "with samples" : "silent");
            std::vector<int16_t> bulk_samples, single_samples;
            const uint64_t runs_before = cyc_oam_dma_bulk_runs;
            const Outcome bulk = run(image, c.frames, true, true, audio, &bulk_samples);
            const uint64_t runs = cyc_oam_dma_bulk_runs - runs_before;
            const Outcome single = run(image, c.frames, true, false, audio, &single_samples);
            EXPECT_EQ(cyc_oam_dma_bulk_runs - runs_before, runs);
            if (c.bulk_expected) {
                EXPECT_GT(runs, uint64_t(c.frames / 2));
            }
            expect_same_machine(bulk, single);
            EXPECT_GT(bulk.counted.at("HR_full")[4], 0);
            EXPECT_EQ(bulk_samples, single_samples);
            if (audio) {
                EXPECT_GT(bulk_samples.size(), 700u * c.frames);
            }
        }
    }
}
