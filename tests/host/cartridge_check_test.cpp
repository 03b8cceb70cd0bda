// The NES host's answer to the launcher's cartridge check: what the machine can
// load as a cartridge.
#include "host/menu/launcher_handoff.h"

#include "../launcher/launcher_harness.h"
#include "machine/cart.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

bool loads(const std::vector<uint8_t> &rom, size_t size)
{
    char reason[128];
    return host_cartridge_check(nullptr, rom.data(), size, reason, sizeof reason) != 0;
}

TEST(CartridgeCheck, HeaderRules)
{
    std::vector<uint8_t> rom = qui_test::fixture_rom();
    EXPECT_TRUE(loads(rom, rom.size()));
    EXPECT_FALSE(loads(rom, 15));
    EXPECT_FALSE(loads(rom, rom.size() - 4096)) << "shorter than its header says";
    char reason[8];
    EXPECT_EQ(host_cartridge_check(nullptr, nullptr, 0, reason, sizeof reason), 0);

    // A board the machine does not build.
    unsigned mapper = 255;
    while (mapper > 0 && cyc_cart_supported(mapper))
        --mapper;
    ASSERT_GT(mapper, 0u);
    std::vector<uint8_t> other = rom;
    other[6] = uint8_t((mapper & 15) << 4);
    other[7] = uint8_t(mapper & 0xF0);
    EXPECT_FALSE(loads(other, other.size())) << "mapper " << mapper;

    rom[3] = 0; // no "NES\x1A" signature
    EXPECT_FALSE(loads(rom, rom.size()));
}

} // namespace
