// A pulse tone comes out at the pitch its period register gives, in both
// synthesis modes: 1789772.67 / (16 x (period + 1)) Hz.
#include <gtest/gtest.h>

#include <vector>

#include "apu_rig.h"

namespace {

double measured_pitch(int synthesis, unsigned period, ApuPay pay)
{
    ApuRig rig;
    cyc_apu_set_synthesis(synthesis);
    rig.power_on(pay);
    cyc_apu_audio_start(true, 48000);
    rig.write(0x4015, 0x01);
    rig.write(0x4000, 0xBF);  // 50% duty, length halted, constant volume 15
    rig.write(0x4002, period & 0xFF);
    rig.write(0x4003, period >> 8);
    std::vector<int16_t> s;
    for (int i = 0; i < 100; ++i) {
        rig.idle(17898);
        auto part = rig.drain();
        s.insert(s.end(), part.begin(), part.end());
    }
    cyc_apu_audio_start(false, 0);
    cyc_apu_set_synthesis(0);
    // Skip the first 0.1 s while the high-pass filters settle, then count
    // rising crossings with hysteresis: band-limited edges ring at the Nyquist
    // rate, which must not count as extra crossings.
    size_t start = 4800;
    unsigned rising = 0;
    size_t first = 0, last = 0;
    bool low = false;
    for (size_t i = start; i < s.size(); ++i) {
        if (s[i] < -1000) {
            low = true;
        } else if (low && s[i] > 1000) {
            low = false;
            if (rising == 0)
                first = i;
            last = i;
            ++rising;
        }
    }
    if (rising < 2)
        return 0;
    return (rising - 1) * 48000.0 / double(last - first);
}

TEST(ApuPitch, PulseToneMatchesItsPeriodRegister)
{
    for (int synthesis : {0, 1}) {
        for (unsigned period : {253u, 0x1ABu, 100u}) {
            double expected = 1789772.6666666667 / (16.0 * (period + 1));
            for (ApuPay pay : {ApuPay::per_cycle, ApuPay::deferred}) {
                double f = measured_pitch(synthesis, period, pay);
                EXPECT_NEAR(f, expected, expected * 0.002)
                    << "synthesis " << synthesis << " period " << period;
            }
        }
    }
}

}  // namespace
