/*
 * Checks that the 40-byte host section of a saved state survives a save and a load, and that load
 * refuses a wrong version, a negative frame and a short buffer.
 */
#include "machine/machine.h"
#include "runtime/runtime.h"

#include <gtest/gtest.h>
#include <cstring>

TEST(HostSection, RoundTripAndRefusals)
{
    EXPECT_EQ(cyc_state_host_save(nullptr, 0), 40u);
    uint8_t small[39];
    EXPECT_EQ(cyc_state_host_save(small, sizeof small), 40u);

    int32_t saved_frame = cyc_frame_number;
    cyc_frame_number = 1234;
    CycDiskHostState *st = cyc_disk_host_state();
    st->last_side = 3;
    st->provider_b = -7;
    uint8_t buf[40];
    // Filled with a nonzero value so that the zeros checked at bytes 33 to 39 must come from the
    // save.
    std::memset(buf, 0xEE, sizeof buf);
    ASSERT_EQ(cyc_state_host_save(buf, sizeof buf), 40u);
    EXPECT_EQ(buf[0], 1);
    EXPECT_EQ(buf[8] | buf[9] << 8, 1234);
    EXPECT_EQ(buf[15], 0);     // frame zero-extended
    EXPECT_EQ(buf[23], 0xFF);  // provider_b sign-extended
    EXPECT_EQ(buf[24], 0xFF);  // provider_a starts at -1
    for (int i = 33; i < 40; ++i)
        EXPECT_EQ(buf[i], 0);

    uint8_t bad[40];
    std::memcpy(bad, buf, 40);
    bad[0] = 2;  // version
    EXPECT_FALSE(cyc_state_host_load(bad, 40, false));
    std::memcpy(bad, buf, 40);
    std::memset(bad + 8, 0xFF, 8);  // frame -1
    EXPECT_FALSE(cyc_state_host_load(bad, 40, false));
    EXPECT_FALSE(cyc_state_host_load(buf, 39, false));

    // Cleared so that the load with false can be seen to leave the live state alone, and the load
    // with true to restore it.
    st->last_side = 0;
    st->provider_b = 0;
    EXPECT_TRUE(cyc_state_host_load(buf, 40, false));  // validate only
    EXPECT_EQ(st->last_side, 0);
    EXPECT_TRUE(cyc_state_host_load(buf, 40, true));
    EXPECT_EQ(cyc_host_resume_frame(), 1234);
    EXPECT_EQ(st->last_side, 3);
    EXPECT_EQ(st->provider_b, -7);
    cyc_frame_number = saved_frame;
}
