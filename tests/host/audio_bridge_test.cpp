// The audio bridge on its own: its size and prefill, the init codes, a sine
// through the resampler keeping its pitch and level, the rate control
// holding the buffer for a simulated hour against a consumer 0.5% fast or
// slow, and what fills a gap: concealment, holding with a fade, limits.
#include "host/host.h"
#include "host/audio_bridge/audio_bridge_internal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace {

constexpr double k_pi = 3.141592653589793;

// The host's configuration: mono, concealment mode 0.
AudioBridgeConfig host_config(double in = 48000, double out = 48000)
{
    AudioBridgeConfig c;
    host_audio_bridge_defaults(&c);
    c.mode = 0;
    c.channels = 1;
    c.input_rate = in;
    c.output_rate = out;
    return c;
}

struct Bridge {
    AudioBridge *b;
    explicit Bridge(const AudioBridgeConfig &c) : b(host_audio_bridge_create(&c)) {}
    ~Bridge() { host_audio_bridge_destroy(b); }
    Bridge(const Bridge &) = delete;
    Bridge &operator=(const Bridge &) = delete;
    AudioBridge *operator->() const { return b; }
};

std::vector<int16_t> pull(AudioBridge *b, int n)
{
    std::vector<int16_t> out(size_t(n), 12345);
    host_audio_bridge_pull(b, out.data(), n);
    return out;
}

// A sine of `freq` Hz and amplitude `amp` (of full scale) at `rate`, from sample `from` on.
std::vector<int16_t> sine(double freq, double rate, double amp, int64_t from, int n)
{
    std::vector<int16_t> samples(static_cast<size_t>(n));
    for (int i = 0; i < n; i++)
        samples[size_t(i)] = int16_t(std::lrint(amp * 32767 * std::sin(2 * k_pi * freq * double(from + i) / rate)));
    return samples;
}

// Frequency from the rising zero crossings, interpolated within a sample.
double measured_frequency(const std::vector<int16_t> &s, double rate)
{
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t i = 1; i < s.size(); i++)
        if (s[i - 1] < 0 && s[i] >= 0) {
            double at = double(i - 1) + double(-s[i - 1]) / double(s[i] - s[i - 1]);
            if (first < 0)
                first = at;
            last = at;
            crossings++;
        }
    return crossings > 1 ? (crossings - 1) * rate / (last - first) : 0;
}

double rms(const std::vector<int16_t> &s)
{
    double sum = 0;
    for (int16_t v : s)
        sum += double(v) * double(v);
    return std::sqrt(sum / double(s.size()));
}

uint64_t stat(const AudioBridge *b, int word)
{
    uint64_t words[AUDIO_BRIDGE_STATS_WORDS];
    host_audio_bridge_stats(b, words);
    return words[word];
}

TEST(AudioBridge, IsSizedForItsLongestBufferAndPrefillsToTheTarget)
{
    Bridge b(host_config());
    ASSERT_NE(b.b, nullptr);
    EXPECT_EQ(b->capacity, 7234);
    EXPECT_EQ(b->half_taps, 16);
    EXPECT_EQ(b->read_pos, 15.0);

    // Below the start threshold every pull is silence, counted, but no underrun.
    std::vector<int16_t> loud(2414, 20000);
    host_audio_bridge_push(b.b, loud.data(), int(loud.size()));
    for (int16_t v : pull(b.b, 256))
        ASSERT_EQ(v, 0);
    EXPECT_EQ(b->started, 0u);
    EXPECT_EQ(stat(b.b, 1), 256u);
    EXPECT_EQ(stat(b.b, 2), 0u);

    // 2415 frames make 50 ms beyond the read position's offset: output starts
    // and fades in over 3 ms (144 frames at 48 kHz).
    Bridge c(host_config());
    std::vector<int16_t> loud2(2415, 20000);
    host_audio_bridge_push(c.b, loud2.data(), int(loud2.size()));
    std::vector<int16_t> out = pull(c.b, 200);
    EXPECT_EQ(c->started, 1u);
    EXPECT_GT(out[0], 0);
    EXPECT_LT(out[0], 300);
    for (int i = 1; i < 144; i++)
        EXPECT_GT(out[size_t(i)], out[size_t(i) - 1]) << i;
    EXPECT_NEAR(out[150], 20000, 2);
    EXPECT_EQ(stat(c.b, 0), 2415u);
}

TEST(AudioBridge, InitRefusesWithTheFirstFailingCode)
{
    struct Case {
        const char *what;
        void (*change)(AudioBridgeConfig *);
        int code;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    static double s_nan;
    s_nan = nan;
    const Case cases[] = {
        {"defaults", [](AudioBridgeConfig *) {}, 0},
        {"smallest filter", [](AudioBridgeConfig *c) { c->taps = 4, c->phases = 16; }, 0},
        {"mode 3 with other faults", [](AudioBridgeConfig *c) { c->mode = 3, c->channels = 0, c->taps = 3; }, 8},
        {"NaN reserved_b", [](AudioBridgeConfig *c) { c->reserved_b = s_nan; }, 9},
        {"infinite input rate", [](AudioBridgeConfig *c) { c->input_rate = INFINITY; }, 9},
        {"max_rate_adjust 1", [](AudioBridgeConfig *c) { c->max_rate_adjust = 1.0; }, 9},
        {"target 0", [](AudioBridgeConfig *c) { c->target_ms = 0; }, 9},
        {"negative crossfade", [](AudioBridgeConfig *c) { c->crossfade_ms = -1; }, 9},
        {"window past the search", [](AudioBridgeConfig *c) { c->splice_window_ms = 30; }, 9},
        {"channels 0", [](AudioBridgeConfig *c) { c->channels = 0; }, 2},
        {"taps 3", [](AudioBridgeConfig *c) { c->taps = 3; }, 3},
        {"taps 6 phases 15", [](AudioBridgeConfig *c) { c->taps = 6, c->phases = 15; }, 4},
        {"input rate 0", [](AudioBridgeConfig *c) { c->input_rate = 0; }, 5},
        {"negative output rate", [](AudioBridgeConfig *c) { c->output_rate = -48000; }, 5},
        {"a ring past any memory", [](AudioBridgeConfig *c) { c->input_rate = 1e300; }, 10},
        {"a splice search past 2^31", [](AudioBridgeConfig *c) { c->splice_search_ms = 1e8; }, 10},
    };
    for (const Case &c : cases) {
        AudioBridgeConfig config = host_config();
        c.change(&config);
        AudioBridge *raw = static_cast<AudioBridge *>(std::calloc(1, sizeof(AudioBridge)));
        EXPECT_EQ(host_audio_bridge_init(raw, &config), c.code) << c.what;
        if (c.code == 0) {
            std::free(raw->kernel);
            std::free(raw->ring);
        }
        std::free(raw);
        AudioBridge *made = host_audio_bridge_create(&config);
        EXPECT_EQ(made != nullptr, c.code == 0) << c.what;
        host_audio_bridge_destroy(made);
    }
    AudioBridgeConfig config = host_config();
    EXPECT_EQ(host_audio_bridge_init(nullptr, &config), 1);
    AudioBridge raw = {};
    EXPECT_EQ(host_audio_bridge_init(&raw, nullptr), 1);
}

TEST(AudioBridge, NullBridgesAndEmptyCallsDoNothing)
{
    uint64_t words[AUDIO_BRIDGE_STATS_WORDS];
    std::memset(words, 0xAB, sizeof words);
    host_audio_bridge_stats(nullptr, words);
    for (uint64_t w : words)
        EXPECT_EQ(w, 0u);
    EXPECT_EQ(host_audio_bridge_buffered_ms(nullptr), 0.0);
    host_audio_bridge_reset(nullptr);
    host_audio_bridge_destroy(nullptr);
    int16_t sample = 5;
    host_audio_bridge_push(nullptr, &sample, 1);
    host_audio_bridge_pull(nullptr, &sample, 1);
    EXPECT_EQ(sample, 5);
    Bridge b(host_config());
    host_audio_bridge_push(b.b, &sample, 0);
    host_audio_bridge_push(b.b, nullptr, 1);
    host_audio_bridge_pull(b.b, &sample, 0);
    EXPECT_EQ(sample, 5);
    EXPECT_EQ(b->write_index, 0u);
    EXPECT_EQ(stat(b.b, 1), 0u);
}

// Fills the bridge to its start level, then pulls device blocks and pushes
// input in the proportion of the two rates, as a device and a frame loop on
// the same clock would; returns the output after the first `settle` seconds.
std::vector<int16_t> run_sine(AudioBridge *b, double freq, double seconds, double settle)
{
    const double in = b->config.input_rate, out = b->config.output_rate;
    const int block = 1024;
    const int64_t prefill = int64_t(std::ceil(in * 0.05)) + b->half_taps - 1;
    std::vector<int16_t> first = sine(freq, in, 0.5, 0, int(prefill));
    host_audio_bridge_push(b, first.data(), int(prefill));
    int64_t produced = prefill;
    double due = double(prefill);
    std::vector<int16_t> kept;
    for (int64_t pulled = 0; double(pulled) < seconds * out; pulled += block) {
        std::vector<int16_t> o = pull(b, block);
        if (double(pulled) >= settle * out)
            kept.insert(kept.end(), o.begin(), o.end());
        due += double(block) * in / out;
        const int64_t n = int64_t(due) - produced;
        std::vector<int16_t> s = sine(freq, in, 0.5, produced, int(n));
        host_audio_bridge_push(b, s.data(), int(n));
        produced += n;
    }
    return kept;
}

TEST(AudioBridge, ASineKeepsItsPitchAndLevelThroughTheResampler)
{
    struct Rates {
        double in, out;
    };
    for (Rates r : {Rates{48000, 48000}, Rates{44100, 48000}, Rates{48000, 44100}, Rates{48000, 47999.5}}) {
        SCOPED_TRACE(std::to_string(r.in) + " -> " + std::to_string(r.out));
        Bridge b(host_config(r.in, r.out));
        std::vector<int16_t> out = run_sine(b.b, 1000, 6, 0.5);
        ASSERT_GT(out.size(), 100000u);
        EXPECT_NEAR(measured_frequency(out, r.out), 1000, 1000 * 0.001);
        EXPECT_NEAR(rms(out), 0.5 * 32767 / std::sqrt(2.0), 0.5 * 32767 / std::sqrt(2.0) * 0.01);
        EXPECT_EQ(stat(b.b, 2), 0u);
        EXPECT_EQ(stat(b.b, 3), 0u);
        EXPECT_EQ(stat(b.b, 4), 0u);
    }
}

TEST(AudioBridge, EqualRatesWithoutAdjustmentReadOnWholeFrames)
{
    AudioBridgeConfig c = host_config();
    c.rate_gain = 0;
    Bridge b(c);
    std::vector<int16_t> s = sine(440, 48000, 0.5, 0, 4000);
    host_audio_bridge_push(b.b, s.data(), 4000);
    pull(b.b, 1000);
    EXPECT_EQ(b->step, 1.0);
    EXPECT_EQ(b->read_pos, 1015.0);
    EXPECT_EQ(b->rate_adjust, 0.0);
}

TEST(AudioBridge, FullScaleClampsTo32767AndReachesMinus32768)
{
    Bridge b(host_config());
    std::vector<int16_t> top(3000, 32767), bottom(3000, -32768);
    host_audio_bridge_push(b.b, top.data(), 3000);
    std::vector<int16_t> out = pull(b.b, 600);
    EXPECT_EQ(out[599], 32767);
    host_audio_bridge_push(b.b, bottom.data(), 3000);
    out = pull(b.b, 3000);
    EXPECT_EQ(*std::min_element(out.begin(), out.end()), -32768);
    EXPECT_EQ(*std::max_element(out.begin(), out.end()), 32767);
}

TEST(AudioBridge, AFullRingDropsItsOldestFrames)
{
    Bridge b(host_config());
    const int64_t free_frames = b->capacity + b->half_taps - 2; // 7248
    std::vector<int16_t> s(size_t(free_frames), 100);
    host_audio_bridge_push(b.b, s.data(), int(free_frames));
    EXPECT_EQ(stat(b.b, 3), 0u);
    host_audio_bridge_push(b.b, s.data(), 500);
    EXPECT_EQ(stat(b.b, 3), 500u);
    EXPECT_EQ(double(b->write_index) - b->read_pos, double(b->capacity - 1));
    EXPECT_EQ(stat(b.b, 0), uint64_t(free_frames + 500));
}

TEST(AudioBridge, WithoutConcealmentAGapHoldsAndFadesThenFadesBackIn)
{
    AudioBridgeConfig c = host_config();
    c.conceal_enabled = 0;
    Bridge b(c);
    std::vector<int16_t> dc(2600, 16000);
    host_audio_bridge_push(b.b, dc.data(), 2600);
    std::vector<int16_t> out = pull(b.b, 2600 - 15 - 16); // all the input there is
    EXPECT_NEAR(out.back(), 16000, 2);
    EXPECT_EQ(stat(b.b, 2), 0u);

    // Empty: the last frame, fading to nothing over 3 ms (144 frames), one
    // underrun per frame.
    out = pull(b.b, 300);
    for (int i = 1; i < 144; i++)
        EXPECT_LT(out[size_t(i)], out[size_t(i) - 1]) << i;
    EXPECT_EQ(out[144], 0);
    EXPECT_EQ(out[299], 0);
    EXPECT_EQ(stat(b.b, 2), 300u);
    EXPECT_EQ(stat(b.b, 5), 0u);

    // Input again: no second prefill, a 3 ms fade-in.
    host_audio_bridge_push(b.b, dc.data(), 1000);
    out = pull(b.b, 300);
    EXPECT_GT(out[0], 0);
    for (int i = 1; i < 144; i++)
        EXPECT_GT(out[size_t(i)], out[size_t(i) - 1]) << i;
    EXPECT_NEAR(out[200], 16000, 2);
    EXPECT_EQ(stat(b.b, 2), 300u);
}

TEST(AudioBridge, AGapIsConcealedWithTheMostRecentAudioAndCounted)
{
    Bridge b(host_config());
    // A 480 Hz sine: a whole number of samples (100) per period.
    std::vector<int16_t> s = sine(480, 48000, 0.5, 0, 4800);
    host_audio_bridge_push(b.b, s.data(), 4800);
    std::vector<int16_t> out = pull(b.b, 4800 - 31);
    ASSERT_EQ(stat(b.b, 2), 0u);
    // The gap: 2400 frames of loop, at the pitch and level that were playing.
    std::vector<int16_t> gap = pull(b.b, 2400);
    EXPECT_EQ(stat(b.b, 5), 1u);
    EXPECT_EQ(stat(b.b, 4), 2400u);
    EXPECT_EQ(stat(b.b, 2), 0u);
    EXPECT_NEAR(measured_frequency(gap, 48000), 480, 480 * 0.01);
    EXPECT_NEAR(rms(gap), 0.5 * 32767 / std::sqrt(2.0), 0.5 * 32767 / std::sqrt(2.0) * 0.05);
    // The period found is whole periods of the sine.
    EXPECT_EQ(std::fmod(b->loop_period, 100.0), 0.0) << b->loop_period;
}

TEST(AudioBridge, ModeTwoConcealsAtMost80MillisecondsThenHolds)
{
    AudioBridgeConfig c = host_config();
    c.mode = 2;
    Bridge b(c);
    std::vector<int16_t> s = sine(480, 48000, 0.5, 0, 4800);
    host_audio_bridge_push(b.b, s.data(), 4800);
    pull(b.b, 4800 - 31);
    pull(b.b, 4000);
    EXPECT_EQ(stat(b.b, 4), 3840u);
    EXPECT_EQ(stat(b.b, 2), 160u);
    EXPECT_EQ(stat(b.b, 5), 1u);
}

TEST(AudioBridge, TheReadIsTheKernelRowOverTheRingModuloItsLength)
{
    for (uint32_t mode : {0u, 2u}) {
        AudioBridgeConfig c = host_config();
        c.mode = mode;
        Bridge b(c);
        std::vector<int16_t> s = sine(997, 48000, 0.7, 0, 9000);
        // Past the ring's end, so reads wrap around.
        host_audio_bridge_push(b.b, s.data(), 9000);
        for (double p : {3.0, 3000.0, 7233.5, 7240.25, 8000.75, 8950.0}) {
            const double base = std::floor(p);
            const int64_t phase = int64_t((p - base) * c.phases);
            const float *row = b->kernel + size_t(phase) * size_t(c.taps);
            float expected = 0;
            for (int j = 0; j < c.taps; j++) {
                int64_t frame = int64_t(base) - b->half_taps + 1 + j;
                expected += row[j] * b->ring[frame < 0 ? 0 : frame % b->capacity];
            }
            float got[2];
            host_audio_bridge_interpolate(b.b, p, got);
            EXPECT_EQ(got[0], expected) << mode << " at " << p;
            EXPECT_EQ(got[1], 0.0f);
        }
    }
}

TEST(AudioBridge, EachKernelRowHasUnitGainAtDc)
{
    Bridge b(host_config(48000, 44100));
    for (int32_t i = 0; i < b->config.phases; i += 37) {
        double sum = 0;
        for (int32_t j = 0; j < b->config.taps; j++)
            sum += b->kernel[size_t(i) * size_t(b->config.taps) + size_t(j)];
        EXPECT_NEAR(sum, 1.0, 1e-5) << i;
    }
}

TEST(AudioBridge, TheRateAdjustmentSlewsAtMostNinetyMillionthsPerPull)
{
    Bridge b(host_config());
    std::vector<int16_t> s(7000, 1000);
    host_audio_bridge_push(b.b, s.data(), 7000); // far above the target
    double last = 0;
    for (int i = 0; i < 100; i++) {
        pull(b.b, 16);
        EXPECT_LE(std::fabs(b->rate_adjust - last), 9e-5 + 1e-12) << i;
        last = b->rate_adjust;
    }
    EXPECT_NEAR(b->rate_adjust, 0.005, 1e-12);
}

// A simulated hour: the frame loop pushes 800 frames at 60 Hz; the device
// pulls blocks of 1024, each `period` times its nominal length apart.
void simulated_hour(double period)
{
    AudioBridgeConfig c = host_config();
    c.taps = 4; // the rate control does not depend on the filter; a short one keeps the hour quick
    c.phases = 16;
    Bridge b(c);
    const double frame = 1.0 / 60, block = 1024 * period / 48000;
    double next_frame = 0, next_block = 0;
    std::vector<int16_t> s(800, 1000), out(1024);
    double low = 1e9, high = -1e9;
    while (next_block < 3600) {
        if (next_frame <= next_block) {
            host_audio_bridge_push(b.b, s.data(), 800);
            next_frame += frame;
        } else {
            host_audio_bridge_pull(b.b, out.data(), 1024);
            if (next_block > 60) {
                low = std::min(low, b->buffered_ms);
                high = std::max(high, b->buffered_ms);
            }
            next_block += block;
        }
    }
    // The ratio makes up the skew (the most it may, 0.5%), and the level
    // stays in its band for the whole hour: no gap, no drop.
    EXPECT_EQ(stat(b.b, 2), 0u);
    EXPECT_EQ(stat(b.b, 3), 0u);
    EXPECT_EQ(stat(b.b, 4), 0u);
    EXPECT_GT(low, 20.0);
    EXPECT_LT(high, 100.0);
    EXPECT_NEAR(b->rate_adjust, period - 1, 1e-9);
}

TEST(AudioBridge, RateControlHoldsAConsumerHalfAPercentFastForAnHour)
{
    simulated_hour(0.995);
}

TEST(AudioBridge, RateControlHoldsAConsumerHalfAPercentSlowForAnHour)
{
    simulated_hour(1.005);
}

} // namespace
