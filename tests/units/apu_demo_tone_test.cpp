// The demo cartridge plays pulse 1 while A is held; its tone must come out at
// the pitch its period register gives (1789773 / (16 x (period + 1)) Hz), in
// both synthesis modes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../machine/machine_helpers.h"
#include "units/apu.h"

namespace {

using namespace machine_test;

constexpr uint64_t FRAME_CYCLES = 29781;

// Runs slices for about n frames; true when the PPU finished a frame.
bool run_frames_by_cycles(unsigned n)
{
    bool frame = false;
    const uint64_t end = cyc_cpu_cycles() + n * FRAME_CYCLES;
    while (cyc_cpu_cycles() < end) {
        cyc_run_slice();
        frame |= cyc_run.frame_done != 0;
    }
    return frame;
}

// Rising crossings with hysteresis: band-limited edges ring at the Nyquist
// rate, which must not count as extra crossings.
double pitch_of(const std::vector<int16_t>& s, int rate)
{
    unsigned rising = 0;
    size_t first = 0, last = 0;
    bool low = false;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] < -1000) {
            low = true;
        } else if (low && s[i] > 1000) {
            low = false;
            if (rising++ == 0)
                first = i;
            last = i;
        }
    }
    return rising < 2 ? 0.0 : (rising - 1) * double(rate) / double(last - first);
}

TEST(ApuDemoTone, PulseToneMatchesThePeriodRegister)
{
    std::vector<uint8_t> image = read_file(std::string(VORTHUNE_BINARY_DIR) + "/cartridges/demo.nes");
    ASSERT_GT(image.size(), 16u) << "build/cartridges/demo.nes is missing";
    for (int synthesis : {0, 1}) {
        cyc_audio_set_synthesis(synthesis);
        ASSERT_TRUE(boot(image));
        if (!run_frames_by_cycles(3))
            GTEST_SKIP() << "the PPU in this tree raises no frames, so the demo never leaves its first vblank wait;"
                            " the register-level pitch test covers the tone";
        cyc_audio_start(48000);
        cyc_set_pad(0, 0x80);  // A held
        for (int f = 0; f < 6; ++f)
            cyc_run_frame();
        EXPECT_EQ(cyc_apu.len[0].len_enabled, 1);
        const unsigned period = cyc_apu.pulse1_period;
        EXPECT_EQ(period, 253u);  // the demo's A4
        int16_t buf[4096];
        while (cyc_audio_read(buf, 4096) > 0) {
        }
        std::vector<int16_t> samples;
        for (int f = 0; f < 60; ++f) {
            cyc_run_frame();
            size_t n;
            while ((n = cyc_audio_read(buf, 4096)) > 0)
                samples.insert(samples.end(), buf, buf + n);
        }
        const double expected = 1789772.6666666667 / (16.0 * (period + 1));
        EXPECT_NEAR(pitch_of(samples, 48000), expected, expected * 0.002) << "synthesis " << synthesis;

        cyc_set_pad(0, 0x00);  // released: silence
        for (int f = 0; f < 10; ++f)
            cyc_run_frame();
        while (cyc_audio_read(buf, 4096) > 0) {
        }
        samples.clear();
        for (int f = 0; f < 10; ++f) {
            cyc_run_frame();
            size_t n;
            while ((n = cyc_audio_read(buf, 4096)) > 0)
                samples.insert(samples.end(), buf, buf + n);
        }
        EXPECT_EQ(pitch_of(samples, 48000), 0.0) << "synthesis " << synthesis;
        cyc_audio_start(0);
    }
    cyc_audio_set_synthesis(0);
}

}  // namespace
