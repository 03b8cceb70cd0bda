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
// PPU draws before every status read.
Outcome run(const std::vector<uint8_t>& image, int frames, bool shortcuts)
{
    Outcome o;
    if (!boot(image))
        return o;
    const Numbers before = numbers(capture_report());
    cyc_ppu_rt.answer_ahead_off = shortcuts ? 0 : 1;
    cyc_bus_probe = shortcuts ? nullptr : ignore_cycle;
    for (int f = 0; f < frames; f++)
        cyc_run_frame();
    cyc_bus_probe = nullptr;
    cyc_ppu_rt.answer_ahead_off = 0;
    o.state_hash = cyc_machine_hash_state();
    o.memory_hash = cyc_machine_hash_memory();
    o.cpu = cyc_cpu;
    o.hw = cyc_hw;
    o.last = cyc_cycle_now;
    o.counted = minus(numbers(capture_report()), before);
    return o;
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
        EXPECT_EQ(fast.state_hash, full.state_hash);
        EXPECT_EQ(fast.memory_hash, full.memory_hash);
        EXPECT_EQ(0, std::memcmp(&fast.cpu, &full.cpu, sizeof fast.cpu));
        EXPECT_EQ(0, std::memcmp(&fast.hw, &full.hw, sizeof fast.hw));
        EXPECT_EQ(0, std::memcmp(&fast.last, &full.last, sizeof fast.last));
        EXPECT_EQ(fast.counted, full.counted);
        EXPECT_FALSE(fast.counted.empty());
        EXPECT_GT(fast.hw.cycles, 29000ull * c.frames);
    }
}
