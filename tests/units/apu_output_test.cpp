// The mixer, the resampler, the filter chains, the sample ring and the
// "AOUT" section.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "apu_rig.h"
#include "units/apu_internal.h"

namespace {

// The triangle, noise and DMC group is indexed by 3 x triangle + 2 x noise + DMC, so 15, 15 and
// 127 give 45 + 30 + 127 = 202, and the two pulses simply add to 30. The comparisons are exact, so
// each expected value is first rounded to float, the precision the mixer's results carry.
TEST(ApuMixer, TablesFollowTheNonLinearFormulas)
{
    ApuRig rig;
    rig.power_on();
    cyc_apu_audio_start(true, 48000);
    EXPECT_EQ(cyc_apu_mix({0, 0, 0, 0, 0}), 0.0);
    EXPECT_EQ(cyc_apu_mix({0, 0, 0, 0, 127}), double(float(163.67 / (24329.0 / 127 + 100))));
    EXPECT_EQ(cyc_apu_mix({15, 15, 0, 0, 0}), double(float(95.52 / (8128.0 / 30 + 100))));
    EXPECT_EQ(cyc_apu_mix({0, 0, 15, 15, 127}), double(float(163.67 / (24329.0 / 202 + 100))));
    cyc_apu_audio_start(false, 0);
}

// With the famicom chain's coefficient at 1 an emitted value v becomes
// v x 30000, so tests can put known samples into the ring.
void emit_plain(int k)
{
    // The half keeps rounding in the division and multiplication from dropping a value below k.
    // Conversion to 16 bits truncates, so k = 1 becomes 1.5 and is stored as 1.
    cyc_apu_emit_sample((k + 0.5) / 30000.0);
}

// One slot stays free to tell a full ring from an empty one. Writing 0 to 32767 is one sample too
// many, so the oldest, 0, is dropped and reading starts at 1.
TEST(ApuRing, FullRingKeepsTheNewest32767)
{
    ApuRig rig;
    rig.power_on();
    cyc_apu_set_filter_mode(2);
    cyc_apu_audio_start(true, 48000);
    // The chain computes input - previous input + coefficient x previous output. At 1 the terms
    // cancel along the run and the output equals the input, so no decay disturbs the expected
    // samples.
    cyc_audio.fam_coef = 1.0;
    for (int k = 0; k < 32768; ++k)
        emit_plain(k);
    int16_t zero_max[1];
    // A read with room for nothing must not consume anything; the next read still finds all 32767
    // samples.
    EXPECT_EQ(cyc_apu_read_samples(zero_max, 0), 0u);
    std::vector<int16_t> out(40000);
    size_t n = cyc_apu_read_samples(out.data(), out.size());
    ASSERT_EQ(n, 32767u);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[n - 1], 32767);
    EXPECT_EQ(cyc_apu_read_samples(out.data(), out.size()), 0u);
    cyc_apu_audio_start(false, 0);
    // The filter mode is global and not part of the rig, so it is put back to 0 for the tests that
    // follow.
    cyc_apu_set_filter_mode(0);
}

TEST(ApuRing, SamplesAreClampedTo16Bits)
{
    ApuRig rig;
    rig.power_on();
    cyc_apu_set_filter_mode(2);
    cyc_apu_audio_start(true, 48000);
    cyc_audio.fam_coef = 1.0;
    // 2.0 scales to 60000 and -4.0 to -120000, both beyond int16_t. They must stick at the limits
    // rather than wrap.
    cyc_apu_emit_sample(2.0);
    cyc_apu_emit_sample(-4.0);  // the chain sees the difference: -4 - 2 + 2
    int16_t out[4];
    ASSERT_EQ(cyc_apu_read_samples(out, 4), 2u);
    EXPECT_EQ(out[0], 32767);
    EXPECT_EQ(out[1], -32768);
    cyc_apu_audio_start(false, 0);
    cyc_apu_set_filter_mode(0);
}

// At 44100 Hz a sample lasts about 40.584 cycles. Were the fraction lost and each sample took 41
// cycles, one second would give about 43653 samples instead of 44100, far outside the tolerance of
// one.
TEST(ApuBoxAverage, FractionalRateCarriesTheRemainder)
{
    ApuRig rig;
    rig.power_on();
    cyc_apu_audio_start(true, 44100);
    double cps = cyc_audio.cycles_per_sample;
    EXPECT_NE(cps, std::floor(cps));
    uint64_t before = cyc_apu_sample_count();
    const unsigned cycles = 1789773;
    // One second makes more samples than the ring holds, so it is emptied every 10000 cycles,
    // about 246 samples. The last piece is 9773 cycles, which makes the total exact.
    for (unsigned i = 0; i < cycles; i += 10000) {
        rig.idle(std::min(10000u, cycles - i));
        rig.drain();
    }
    uint64_t made = cyc_apu_sample_count() - before;
    EXPECT_NEAR(double(made), cycles / cps, 1.0);
    // What remains in the phase is less than one sample's worth of cycles; a larger value would
    // mean a sample was due but not emitted.
    EXPECT_LT(cyc_audio.phase, cps);
    cyc_apu_audio_start(false, 0);
}

// Both chains contain high-pass filtering, so a step in level shows as a pulse that decays to
// zero. The peak is sought in the first 200 samples, about 4 ms, and the silence at the end of
// roughly 0.4 s.
TEST(ApuFilters, ChainsSettleAConstantLevelToSilence)
{
    for (int chain : {1, 2}) {
        ApuRig rig;
        rig.power_on();
        cyc_apu_set_filter_mode(chain);
        cyc_apu_audio_start(true, 48000);
        EXPECT_EQ(cyc_audio.filter_chain, chain);
        rig.write(0x4011, 0x7F);  // a DC step
        std::vector<int16_t> all;
        // Each round is about 10 ms, or 480 samples at 48000 Hz.
        for (int i = 0; i < 40; ++i) {
            rig.idle(17898);
            auto s = rig.drain();
            all.insert(all.end(), s.begin(), s.end());
        }
        ASSERT_GT(all.size(), 1000u);
        int peak = 0;
        for (size_t i = 0; i < 200; ++i)
            peak = std::max(peak, std::abs(int(all[i])));
        EXPECT_GT(peak, 1000) << "chain " << chain;
        EXPECT_LE(std::abs(int(all.back())), 2) << "chain " << chain;
        cyc_apu_audio_start(false, 0);
    }
    cyc_apu_set_filter_mode(0);
}

TEST(ApuOutput, DefaultStageIsNesWithoutFamicomAudioAndStageCanChangeLive)
{
    ApuRig rig;
    rig.power_on();
    cyc_apu_set_filter_mode(0);
    // Mode 0 means automatic choice: the getter returns the chain it resolves to, not 0.
    EXPECT_EQ(cyc_apu_filter_mode(), 1);
    cyc_apu_audio_start(true, 48000);
    EXPECT_EQ(cyc_audio.filter_chain, 1);
    cyc_apu_set_filter_mode(2);
    EXPECT_EQ(cyc_audio.filter_chain, 2);
    EXPECT_EQ(cyc_apu_filter_mode(), 2);
    cyc_apu_set_filter_mode(0);
    cyc_apu_audio_start(false, 0);
}

// A rate of 0 gives no sample length to derive, so the start turns output off and leaves the
// previous cycles_per_sample in place.
TEST(ApuOutput, StartWithoutARateOnlyStops)
{
    ApuRig rig;
    rig.power_on();
    cyc_apu_audio_start(true, 48000);
    double cps = cyc_audio.cycles_per_sample;
    cyc_apu_audio_start(true, 0);
    EXPECT_EQ(cyc_audio.output_on, 0);
    EXPECT_EQ(cyc_audio.cycles_per_sample, cps);
}

// The first argument is a mask of reasons, and output is skipped while a bit is set. The span
// counter goes up once for the whole stretch, not once per cycle. Clearing the phase on return
// makes the first new sample start at a sample boundary.
TEST(ApuOutput, UnobservedOutputMakesNoSamplesAndRestartsThePhase)
{
    ApuRig rig;
    rig.power_on();
    cyc_apu_audio_start(true, 48000);
    uint64_t spans = cyc_audio.unobserved_spans;
    cyc_apu_set_unobserved(1, true);
    uint64_t before = cyc_apu_sample_count();
    rig.idle(10000);
    EXPECT_EQ(cyc_apu_sample_count(), before);
    EXPECT_EQ(cyc_audio.unobserved_spans, spans + 1);
    cyc_apu_set_unobserved(1, false);
    EXPECT_EQ(cyc_audio.phase, 0.0);
    rig.idle(10000);
    EXPECT_GT(cyc_apu_sample_count(), before);
    cyc_apu_audio_start(false, 0);
}

TEST(ApuOutput, PowerOnKeepsTheSincTableAndTheUnobservedMask)
{
    ApuRig rig;
    cyc_apu_set_synthesis(1);
    rig.power_on();
    cyc_apu_audio_start(true, 48000);
    // This tap lies near the middle of the kernel, where it is not zero, so a table cleared by
    // power-on would be noticed.
    double tap = cyc_audio.sinc_table[128][32];
    cyc_apu_set_unobserved(4, true);
    rig.power_on();
    EXPECT_EQ(cyc_audio.output_on, 0);
    EXPECT_EQ(cyc_audio.sinc_table[128][32], tap);
    EXPECT_EQ(cyc_audio.unobserved_mask, 4u);
    EXPECT_EQ(cyc_apu_synthesis(), 1);
    // The mask survives power-on, so it has to be cleared by hand or later tests would make no
    // samples.
    cyc_apu_set_unobserved(4, false);
    cyc_apu_set_synthesis(0);
}

// A row summing to 1 passes a constant level with unity gain at that fractional position. In row
// 0, tap 0 lies 32 samples from the centre, which puts the centre and the peak at tap 32.
TEST(ApuBandLimited, SincRowsAreNormalisedAndCentred)
{
    cyc_apu_build_sinc_table();
    for (int p : {0, 64, 128, 256}) {
        double sum = 0;
        for (int k = 0; k < CYC_SINC_TAPS; ++k)
            sum += cyc_audio.sinc_table[p][k];
        EXPECT_NEAR(sum, 1.0, 1e-12);
    }
    EXPECT_EQ(cyc_audio.sinc_table[0][0], 0.0);  // |t| = 32
    int peak = 0;
    for (int k = 1; k < CYC_SINC_TAPS; ++k)
        if (cyc_audio.sinc_table[0][k] > cyc_audio.sinc_table[0][peak])
            peak = k;
    EXPECT_EQ(peak, 32);
}

TEST(ApuBandLimited, ConstantLevelIntegratesToTheLevel)
{
    ApuRig rig;
    cyc_apu_set_synthesis(1);
    rig.power_on();
    cyc_apu_audio_start(true, 48000);
    // Changing the setting does not affect output already started, as the next assertion confirms.
    // Resetting it here leaves nothing to undo if a later assertion ends the test.
    cyc_apu_set_synthesis(0);
    ASSERT_EQ(cyc_audio.synthesis, 1);
    rig.write(0x4011, 0x40);
    rig.idle(20000);
    double level = cyc_audio.last_mix;
    EXPECT_GT(level, 0.0);
    // The integrator sums the kernel-weighted level changes. As the weights add up to 1, it
    // arrives at the mixer level once the step has passed through the kernel.
    EXPECT_NEAR(cyc_audio.bl_integrator, level, 1e-9);
    // Samples leave 32 output samples after the time they describe.
    double pos = double(cyc_audio.bl_cycle - 1) / cyc_audio.cycles_per_sample;
    // Output n leaves once the position reaches n + 32. At position 536.4, for example, outputs 0
    // to 504 have left and the next index is 505.
    EXPECT_EQ(cyc_audio.bl_out_index, uint64_t(std::floor(pos - 32)) + 1);
    cyc_apu_audio_start(false, 0);
}

// One run of sound to save and replay.
void play(ApuRig& rig, unsigned cycles)
{
    // The enable write comes first because a disabled channel ignores length loads. The halt bits
    // set below keep pulse 1, triangle and noise sounding for the whole run; pulse 1 has period
    // 0x140 = 320, about 348 Hz.
    rig.write(0x4015, 0x0F);
    rig.write(0x4000, 0xBF);
    rig.write(0x4002, 0x40);
    rig.write(0x4003, 0x01);
    rig.write(0x4008, 0xFF);
    rig.write(0x400A, 0x80);
    rig.write(0x400B, 0x00);
    rig.write(0x400C, 0x3F);
    rig.write(0x400E, 0x04);
    rig.write(0x400F, 0x00);
    rig.idle(cycles);
}

class AoutSection : public ::testing::TestWithParam<int> {};

TEST_P(AoutSection, SavedAndReloadedOutputRepeatsItself)
{
    ApuRig rig;
    cyc_apu_set_synthesis(GetParam());
    rig.power_on();
    cyc_apu_audio_start(true, 48000);
    play(rig, 30000);
    std::vector<uint8_t> aout(CYC_AUDIO_SECTION_SIZE);
    ASSERT_EQ(cyc_apu_output_save(aout.data(), aout.size()), CYC_AUDIO_SECTION_SIZE);
    std::vector<uint8_t> apu = rig.state();
    rig.idle(20000);
    // The ring was not drained before the save, so this includes roughly 800 samples from the
    // first run as well as the new ones. The reload must therefore bring back the queued samples
    // too.
    std::vector<int16_t> first = rig.drain();

    ASSERT_TRUE(cyc_apu_state_load(apu.data(), apu.size(), nullptr, 0));
    ASSERT_TRUE(cyc_apu_output_load(aout.data(), aout.size(), true));
    rig.idle(20000);
    std::vector<int16_t> second = rig.drain();
    EXPECT_EQ(first, second);
    cyc_apu_audio_start(false, 0);
    cyc_apu_set_synthesis(0);
}

INSTANTIATE_TEST_SUITE_P(BothSyntheses, AoutSection, ::testing::Values(0, 1));

// The field type is given explicitly at each call so that a plain literal is written at the
// field's width. The copy also works at unaligned offsets.
template <typename T> void poke(std::vector<uint8_t>& b, size_t off, T v) { std::memcpy(b.data() + off, &v, sizeof v); }

TEST(AoutSectionChecks, OutOfRangeFieldsAreRefused)
{
    ApuRig rig;
    cyc_apu_set_synthesis(1);
    rig.power_on();
    cyc_apu_audio_start(true, 48000);
    cyc_apu_set_synthesis(0);
    play(rig, 5000);
    std::vector<uint8_t> good(CYC_AUDIO_SECTION_SIZE);
    cyc_apu_output_save(good.data(), good.size());
    // The unspoiled section must pass first; otherwise the refusals below would say nothing about
    // the changed field.
    ASSERT_TRUE(cyc_apu_output_load(good.data(), good.size(), false));

    const double nan = std::nan("");
    // The NaN is passed as an argument because a lambda that captures cannot convert to a plain
    // function pointer.
    struct Case {
        const char* what;
        void (*spoil)(std::vector<uint8_t>&, double);
    };
    // Values are chosen against the running 48000 Hz setup: a phase of 40 exceeds its 37.29 cycles
    // per sample, and 32768 is one past the last ring index.
    const Case cases[] = {
        {"version", [](std::vector<uint8_t>& b, double) { poke<uint32_t>(b, 0, 3); }},
        {"output_on", [](std::vector<uint8_t>& b, double) { poke<uint32_t>(b, 4, 2); }},
        {"filter chain 3", [](std::vector<uint8_t>& b, double) { poke<int32_t>(b, 8, 3); }},
        {"filter chain 0 while on", [](std::vector<uint8_t>& b, double) { poke<int32_t>(b, 8, 0); }},
        {"box count", [](std::vector<uint8_t>& b, double) { poke<uint32_t>(b, 12, 1000); }},
        {"ring write", [](std::vector<uint8_t>& b, double) { poke<uint32_t>(b, 16, 32768); }},
        {"ring read", [](std::vector<uint8_t>& b, double) { poke<uint32_t>(b, 20, 0xFFFFFFFF); }},
        {"rate", [](std::vector<uint8_t>& b, double) { poke<double>(b, 24, 1789772.6666666667 / 44100); }},
        {"rate nan", [](std::vector<uint8_t>& b, double n) { poke<double>(b, 24, n); }},
        {"rate below 1", [](std::vector<uint8_t>& b, double) { poke<double>(b, 24, 0.5); }},
        {"phase", [](std::vector<uint8_t>& b, double) { poke<double>(b, 32, 40.0); }},
        {"phase negative", [](std::vector<uint8_t>& b, double) { poke<double>(b, 32, -1.0); }},
        {"box sum", [](std::vector<uint8_t>& b, double) { poke<double>(b, 40, 1e300); }},
        {"filter", [](std::vector<uint8_t>& b, double) { poke<double>(b, 56, INFINITY); }},
        {"filter large", [](std::vector<uint8_t>& b, double) { poke<double>(b, 80, 2e6); }},
        {"synthesis", [](std::vector<uint8_t>& b, double) { poke<int32_t>(b, 65640, 2); }},
        {"integrator", [](std::vector<uint8_t>& b, double n) { poke<double>(b, 65672, n); }},
        {"accumulator", [](std::vector<uint8_t>& b, double n) { poke<double>(b, 65680 + 8 * 77, n); }},
        {"output index behind", [](std::vector<uint8_t>& b, double) { poke<uint64_t>(b, 65648, 1ull << 40); }},
        {"output index ahead", [](std::vector<uint8_t>& b, double) { poke<uint64_t>(b, 65656, 1ull << 40); }},
    };
    uint32_t ring_write = cyc_audio.ring_write;
    for (const Case& c : cases) {
        // Each case starts from a fresh copy, so one spoiled field is the sole difference.
        std::vector<uint8_t> bad = good;
        c.spoil(bad, nan);
        EXPECT_FALSE(cyc_apu_output_load(bad.data(), bad.size(), true)) << c.what;
        EXPECT_EQ(cyc_audio.ring_write, ring_write) << c.what;
    }
    EXPECT_FALSE(cyc_apu_output_load(good.data(), good.size() - 1, true));
    EXPECT_FALSE(cyc_apu_output_load(nullptr, good.size(), true));
    cyc_apu_audio_start(false, 0);
}

TEST(AoutSectionChecks, SectionFromAnotherRateIsRefusedWhileBothRun)
{
    ApuRig rig;
    rig.power_on();
    cyc_apu_audio_start(true, 44100);
    play(rig, 5000);
    std::vector<uint8_t> at44(CYC_AUDIO_SECTION_SIZE);
    cyc_apu_output_save(at44.data(), at44.size());
    cyc_apu_audio_start(true, 48000);
    EXPECT_FALSE(cyc_apu_output_load(at44.data(), at44.size(), false));
    // With output off now, it passes and resets the output state.
    cyc_apu_audio_start(false, 0);
    EXPECT_TRUE(cyc_apu_output_load(at44.data(), at44.size(), true));
    // The saved section held about 123 samples, so zero positions show a reset rather than a copy.
    EXPECT_EQ(cyc_audio.ring_write, 0u);
    EXPECT_EQ(cyc_audio.ring_read, 0u);
}

}  // namespace
