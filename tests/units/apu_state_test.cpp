// The "APU " section: dump format, hash and the checks before a load.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "apu_rig.h"

namespace {

// Captures the text of cyc_apu_dump_state in memory, so the tests can search it and rebuild the
// hash from it. The stream sets buf and len reliably only once flushed or closed, hence fclose
// comes before the copy; the buffer is malloc'd and belongs to the caller, hence the free.
std::string dump()
{
    char* buf = nullptr;
    size_t len = 0;
    FILE* f = open_memstream(&buf, &len);
    cyc_apu_dump_state(f);
    std::fclose(f);
    std::string s(buf, len);
    std::free(buf);
    return s;
}

TEST(ApuState, DumpPrintsNamedFieldsInMemoryOrder)
{
    cyc_apu_reset_state();
    std::string d = dump();
    EXPECT_NE(d.find("apu.put 01\n"), std::string::npos);
    EXPECT_NE(d.find("apu.reset_delay FF\n"), std::string::npos);
    EXPECT_NE(d.find("apu.counter 0000\n"), std::string::npos);
    // Multi-byte fields appear as raw little-endian bytes, low byte first: AC01 is 0x01AC, or 428,
    // and 00C0 below is 0xC000.
    EXPECT_NE(d.find("apu.dmc_rate AC01\n"), std::string::npos);
    EXPECT_NE(d.find("apu.dmc_addr 00C0\n"), std::string::npos);
    EXPECT_NE(d.find("apu.len 0000000000000000000000000000000000000000\n"), std::string::npos);
    EXPECT_EQ(d.find("pulse1"), std::string::npos);
    size_t lines = 0;
    for (char c : d)
        lines += c == '\n';
    EXPECT_EQ(lines, 49u);
}

// The hash folds exactly the bytes the dump prints, in the same order.
TEST(ApuState, HashFoldsTheDumpedBytes)
{
    ApuRig rig;
    rig.power_on();
    rig.write(0x4015, 0x1F);
    rig.write(0x4003, 0x18);
    rig.write(0x4010, 0x4A);
    rig.idle(1234);
    std::istringstream in(dump());
    std::string line;
    // Recomputes the fold from the printed hex alone, wrapping modulo 2^64. Bytes 01 then FF, for
    // example, give 1 * 131 + 255 = 386. A field missing from either side, or two fields swapped,
    // changes the result.
    uint64_t h = 0;
    while (std::getline(in, line)) {
        size_t sp = line.find(' ');
        ASSERT_NE(sp, std::string::npos);
        std::string hex;
        for (char c : line.substr(sp))
            if (c != ' ')
                hex += c;
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            h = h * 131 + std::stoul(hex.substr(i, 2), nullptr, 16);
    }
    // A nonzero seed is needed for the seed / 4 and seed * 64 terms to count; with 0 they would
    // vanish from the comparison.
    const uint64_t seed = 0x1234567890ABCDEFull;
    EXPECT_EQ(cyc_apu_hash_state(seed), seed ^ (seed / 4 + h + seed * 64 + 0x9E3779B97F4A7C15ull));
}

TEST(ApuState, SectionsThatWouldIndexOrDivideBadlyAreRefused)
{
    ApuRig rig;
    rig.power_on();
    std::vector<uint8_t> good = rig.state();
    char why[128];
    ASSERT_TRUE(cyc_apu_state_check(good.data(), good.size(), why, sizeof why));

    struct Case {
        size_t offset;
        uint8_t value;
        const char* what;
    };
    // Most values are the first one past the accepted range, such as 8 for a duty step that runs 0
    // to 7, so an off-by-one limit is caught.
    const Case cases[] = {
        {offsetof(CycApuState, pulse1_duty_step), 8, "pulse 1 duty step"},
        {offsetof(CycApuState, pulse2_duty_step), 255, "pulse 2 duty step"},
        {offsetof(CycApuState, pulse1_env_volume), 16, "pulse 1 volume"},
        {offsetof(CycApuState, noise_env_volume), 200, "noise volume"},
        {offsetof(CycApuState, tri_step), 32, "triangle step"},
        {offsetof(CycApuState, tri_output), 16, "triangle output"},
        {offsetof(CycApuState, dmc_level), 128, "DMC level"},
        {offsetof(CycApuState, dmc_bits), 9, "DMC bits"},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh copy, so the refusal can only come from this one byte.
        std::vector<uint8_t> bad = good;
        bad[c.offset] = c.value;
        // Cleared so that the message of the previous case cannot pass for this one.
        why[0] = 0;
        EXPECT_FALSE(cyc_apu_state_check(bad.data(), bad.size(), why, sizeof why)) << c.what;
        EXPECT_NE(why[0], 0) << c.what;
    }
    std::vector<uint8_t> bad = good;
    // The period is two bytes wide and is refused as zero, so both are cleared.
    bad[offsetof(CycApuState, noise_period)] = 0;
    bad[offsetof(CycApuState, noise_period) + 1] = 0;
    EXPECT_FALSE(cyc_apu_state_check(bad.data(), bad.size(), why, sizeof why));
    EXPECT_FALSE(cyc_apu_state_check(good.data(), good.size() - 1, why, sizeof why));
    EXPECT_FALSE(cyc_apu_state_load(bad.data(), bad.size(), why, sizeof why));
    EXPECT_EQ(std::memcmp(&cyc_apu, good.data(), good.size()), 0);  // nothing applied
}

TEST(ApuState, StateBlockIsTheRecordAfterCatchingUp)
{
    ApuRig rig;
    rig.power_on(ApuPay::deferred);
    rig.idle(500);
    // Proves there is unpaid time first; otherwise the zero check at the end would hold without
    // any catching up.
    EXPECT_GT(cyc_apu_pending_cycles, 0u);
    size_t size = 0;
    void* block = cyc_apu_state_block(&size);
    EXPECT_EQ(size, 132u);
    // The block is the live record itself, not a copy, so later APU activity changes what the
    // pointer shows.
    EXPECT_EQ(block, &cyc_apu);
    EXPECT_EQ(cyc_apu_pending_cycles, 0u);
}

}  // namespace
