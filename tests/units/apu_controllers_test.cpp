// Controller ports: strobe, the serial read order and the read-to-shift delay.
#include <gtest/gtest.h>

#include "apu_rig.h"

namespace {

void strobe(ApuRig& rig)
{
    rig.write(0x4016, 1);
    rig.idle(1);  // at least one get step sees the strobe
    rig.write(0x4016, 0);
}

TEST(ApuControllers, EightReadsGiveTheButtonsInOrderThenOnes)
{
    ApuRig rig;
    rig.power_on();
    cyc_apu_set_buttons(0, 0xA5);  // A, SELECT, DOWN, RIGHT
    cyc_apu_set_buttons(1, 0x5A);
    strobe(rig);
    const int expect0[12] = {1, 0, 1, 0, 0, 1, 0, 1, 1, 1, 1, 1};
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(rig.read_port(0), expect0[i]) << "read " << i;
        rig.idle(3);
    }
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(rig.read_port(1), (0x5A >> (7 - i)) & 1) << "read " << i;
        rig.idle(3);
    }
}

TEST(ApuControllers, ConsecutiveReadsReturnTheSameBitAndShiftOnce)
{
    ApuRig rig;
    rig.power_on();
    cyc_apu_set_buttons(0, 0x80 | 0x20);  // A and SELECT
    strobe(rig);
    EXPECT_EQ(rig.read_port(0), 1);
    EXPECT_EQ(rig.read_port(0), 1);  // the shift is two steps away and re-armed
    rig.idle(2);
    EXPECT_EQ(rig.read_port(0), 0);  // B: only one shift happened
    rig.idle(2);
    EXPECT_EQ(rig.read_port(0), 1);  // SELECT
}

TEST(ApuControllers, StrobeHighReturnsAOnEveryRead)
{
    ApuRig rig;
    rig.power_on();
    cyc_apu_set_buttons(0, 0x80);
    rig.write(0x4016, 1);
    for (int i = 0; i < 5; ++i) {
        rig.idle(2);
        EXPECT_EQ(rig.read_port(0), 1) << "read " << i;
    }
}

TEST(ApuControllers, ButtonsChangedDuringStrobeWaitForAReadOrAStrobe)
{
    ApuRig rig;
    rig.power_on();
    cyc_apu_set_buttons(0, 0x00);
    rig.write(0x4016, 1);
    rig.idle(2);
    cyc_apu_set_buttons(0, 0x80);
    rig.idle(4);
    EXPECT_EQ(cyc_apu.shift[0], 0x00);  // still the buttons of the first reload
    EXPECT_EQ(rig.read_port(0), 0);
    rig.idle(2);                        // the read cleared strobed; a get step reloads
    EXPECT_EQ(cyc_apu.shift[0], 0x80);
    rig.write(0x4016, 0);
    EXPECT_EQ(rig.read_port(0), 1);
}

}  // namespace
