// The audio bridge's record: its configuration and checks, the windowed-sinc
// kernel table, the sample ring sized for the longest buffer it may hold,
// reset, push and the statistics. Pulling (rate control, the band-limited
// read and concealment) is audio_bridge_render.cpp.
#include "host/host.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Builds and owns the state that pulling later reads: a table of filter rows and a ring of float
// frames. Init checks the configuration, allocates both buffers, fills the table and ends in
// reset, which puts the bridge in its silent starting state. Push then writes at write_index, a
// count that only grows until the next reset, while read_pos marks the fractional frame where
// output stands; their difference is the buffered audio. Push moves read_pos itself when the ring
// is full, which is why pushes and pulls must not overlap.
constexpr double k_pi = 3.141592653589793;

// The buffer length the ring must hold, in milliseconds.
double ring_ms(const AudioBridgeConfig *c)
{
    // The largest of start_ms + 40, target_ms + 40 and max_ms wins. The defaults give 40, 90 and
    // 150, so 150 ms.
    double m = c->start_ms + 40;
    if (c->target_ms + 40 > m)
        m = c->target_ms + 40;
    if (c->max_ms > m)
        m = c->max_ms;
    return m;
}

bool doubles_acceptable(const AudioBridgeConfig *c)
{
    // Finiteness comes first because a NaN would pass every comparison below. The reserved fields
    // must be finite too.
    const double fields[] = {c->input_rate,      c->output_rate,      c->target_ms,       c->max_ms,
                             c->start_ms,        c->rate_gain,        c->max_rate_adjust, c->smoothing,
                             c->slew_percent,    c->dead_band_ms,     c->reserved_a,      c->reserved_b,
                             c->splice_window_ms, c->splice_search_ms, c->conceal_limit_ms, c->crossfade_ms};
    for (double v : fields)
        if (!std::isfinite(v))
            return false;
    // The rate control divides by target_ms, so zero is refused along with negative values.
    if (c->target_ms <= 0)
        return false;
    const double not_negative[] = {c->max_ms,          c->start_ms,     c->smoothing,    c->rate_gain,
                                   c->max_rate_adjust, c->slew_percent, c->dead_band_ms, c->splice_window_ms,
                                   c->crossfade_ms};
    for (double v : not_negative)
        if (v < 0)
            return false;
    // An adjustment below 1 keeps the resampling step positive, so reading can never stall or run
    // backwards. The second test also keeps splice_search_ms from being negative.
    return c->max_rate_adjust < 1 && c->splice_window_ms <= c->splice_search_ms;
}

bool sizes_acceptable(const AudioBridgeConfig *c)
{
    // Worked out in double so that a huge product can be refused before init converts it to
    // int64_t.
    const double frames = ring_ms(c) * c->input_rate / 1000;
    const double limit = 4611686018427387903.0; // 2^62 - 1
    if (!std::isfinite(frames) || frames >= 9223372036854775808.0 - c->taps - 2 ||
        frames >= std::floor(limit / c->channels) - c->taps - 2)
        return false;
    if (double(c->phases) > std::floor(limit / c->taps))
        return false;
    return c->input_rate * c->splice_search_ms / 1000 < 2147483647.0;
}

// One row per sub-sample position: a Blackman-windowed sinc, cut off below
// the lower of the two Nyquist bands, scaled to unit gain at DC.
void build_kernel(AudioBridge *b)
{
    const AudioBridgeConfig &c = b->config;
    // The cutoff is a fraction of the input's Nyquist frequency. From 48000 to 44100 Hz the ratio
    // is 0.91875 and fc is 0.84525; when upsampling it stays at 0.92.
    const double ratio = c.output_rate / c.input_rate;
    const double fc = 0.92 * (ratio < 1 ? ratio : 1);
    for (int32_t i = 0; i < c.phases; i++) {
        const double d = double(i) / c.phases;
        float *row = b->kernel + size_t(i) * size_t(c.taps);
        double sum = 0;
        for (int32_t j = 0; j < c.taps; j++) {
            // Distance of tap j from the read position, in input frames. With 32 taps, tap 15 is
            // the frame at the floor of the position and tap 16 the next one, so 15 taps lie
            // before it and 16 after.
            const double x = double(j - b->half_taps + 1) - d;
            const double u = x / b->half_taps;
            const double w = (u > -1 && u < 1) ? 0.42 - 0.5 * std::cos(k_pi * (u + 1)) + 0.08 * std::cos(2 * k_pi * (u + 1))
                                               : 0.0;
            const double t = fc * x;
            // The sinc is 0/0 at its centre, where its limit is 1.
            const double s = (t > -1e-9 && t < 1e-9) ? 1.0 : std::sin(k_pi * t) / (k_pi * t);
            const double h = s * fc * w;
            row[j] = float(h);
            sum += h;
        }
        // Truncation gives each row a slightly different sum. Without this scaling the level of a
        // steady signal would change with the sub-sample position.
        if (sum > 1e-12) {
            const float scale = float(1.0 / sum);
            for (int32_t j = 0; j < c.taps; j++)
                row[j] *= scale;
        }
    }
}

} // namespace

// Every field is set, so a caller can start here and change only what it needs. The config pointer
// must not be null.
void host_audio_bridge_defaults(AudioBridgeConfig *c)
{
    c->mode = 0;
    c->channels = 2;
    c->input_rate = 48000;
    c->output_rate = 48000;
    c->taps = 32;
    c->phases = 512;
    c->target_ms = 50;
    c->max_ms = 150;
    c->rate_gain = 0.02;
    c->max_rate_adjust = 0.005;
    c->smoothing = 75;
    c->slew_percent = 0.75;
    c->dead_band_ms = 1.0;
    c->reserved_a = 12;
    c->reserved_b = 105;
    c->start_ms = 0;
    c->conceal_enabled = 1;
    c->splice_window_ms = 5;
    c->splice_search_ms = 25;
    c->conceal_limit_ms = 80;
    c->crossfade_ms = 4;
}

// Nothing is written to *b until both allocations have succeeded, so a failed call leaves it as it
// was. A bridge already in use must not be passed, because its old buffers would be overwritten
// without being freed. The configuration must not lie inside *b either: the record is cleared
// before the copy.
int host_audio_bridge_init(AudioBridge *b, const AudioBridgeConfig *c)
{
    if (!b || !c)
        return 1;
    if (c->mode > 2)
        return 8;
    if (!doubles_acceptable(c))
        return 9;
    if (c->channels != 1 && c->channels != 2)
        return 2;
    if (c->taps < 4 || (c->taps & 1))
        return 3;
    if (c->phases < 16)
        return 4;
    if (c->input_rate <= 0 || c->output_rate <= 0)
        return 5;
    // Comes after the checks on channels and taps because it divides by both.
    if (!sizes_acceptable(c))
        return 10;

    // The defaults give 32 + 7200 + 2 = 7234 frames.
    const int64_t capacity = int64_t(c->taps) + int64_t(ring_ms(c) * c->input_rate / 1000) + 2;
    float *kernel = static_cast<float *>(std::calloc(size_t(c->phases) * size_t(c->taps), sizeof(float)));
    if (!kernel)
        return 6;
    float *ring = static_cast<float *>(std::calloc(size_t(capacity) * size_t(c->channels), sizeof(float)));
    if (!ring) {
        std::free(kernel);
        return 7;
    }
    std::memset(b, 0, sizeof *b);
    b->config = *c;
    b->half_taps = c->taps / 2;
    b->kernel = kernel;
    b->ring = ring;
    b->capacity = capacity;
    build_kernel(b);
    host_audio_bridge_reset(b);
    return 0;
}

// Returns null for any failure, so a caller that needs the error code has to use init. Init frees
// its own buffers when it fails, which leaves only the record to free here.
AudioBridge *host_audio_bridge_create(const AudioBridgeConfig *config)
{
    AudioBridge *b = static_cast<AudioBridge *>(std::calloc(1, sizeof(AudioBridge)));
    if (!b)
        return nullptr;
    if (host_audio_bridge_init(b, config) != 0) {
        std::free(b);
        return nullptr;
    }
    return b;
}

// Frees the record as well as its buffers, so it suits bridges from create and not one initialised
// in the caller's own storage.
void host_audio_bridge_destroy(AudioBridge *b)
{
    if (!b)
        return;
    std::free(b->kernel);
    std::free(b->ring);
    std::free(b);
}

// Keeps the configuration, kernel and allocations, and clears audio, rate control, concealment and
// statistics alike. The bridge must have been initialised.
void host_audio_bridge_reset(AudioBridge *b)
{
    if (!b)
        return;
    std::memset(b->ring, 0, size_t(b->capacity) * size_t(b->config.channels) * sizeof(float));
    b->write_index = 0;
    // The earliest position whose first tap is frame 0. With 32 taps that is 15, so the buffered
    // level starts slightly negative.
    b->read_pos = b->half_taps - 1;
    b->step = b->config.input_rate / b->config.output_rate;
    b->smoothed_error = 0;
    b->rate_adjust = 0;
    b->gain = 0;
    b->started = 0;
    b->concealing = 0;
    b->loop_start = b->loop_period = b->loop_pos = 0;
    b->conceal_run = 0;
    b->start_threshold_ms = b->config.start_ms > b->config.target_ms ? b->config.start_ms : b->config.target_ms;
    b->held[0] = b->held[1] = 0;
    b->pushed = b->pulled = b->underruns = b->overflow_drops = b->concealed = b->conceal_episodes = 0;
    b->buffered_ms = 0;
    b->stats_rate_adjust = 0;
}

void host_audio_bridge_push(AudioBridge *b, const int16_t *frames, int count)
{
    if (!b || !frames || count <= 0)
        return;
    const int channels = b->config.channels;
    const double full = double(b->capacity - 1);
    uint64_t slot = b->write_index % uint64_t(b->capacity); // frame n lives at slot n mod capacity
    for (int i = 0; i < count; i++) {
        // A full ring drops its oldest frame rather than the newest.
        if (double(b->write_index) - b->read_pos >= full) {
            // A whole frame is skipped so that the fractional part of the position, and with it
            // the kernel phase, stays the same.
            b->read_pos += 1;
            b->overflow_drops += 1;
        }
        float *dst = b->ring + size_t(slot) * size_t(channels);
        // The factor is 1/32768, which maps -32768 to exactly -1; rendering multiplies by 32768
        // again.
        for (int ch = 0; ch < channels; ch++)
            dst[ch] = float(frames[size_t(i) * size_t(channels) + size_t(ch)]) * 3.0517578125e-05f;
        b->write_index += 1;
        if (++slot == uint64_t(b->capacity))
            slot = 0;
    }
    b->pushed += uint64_t(count);
}

// Measured at the time of the call, unlike the buffered_ms field, which keeps the level seen by
// the last pull. The difference is negative just after a reset and then counts as 0.
double host_audio_bridge_buffered_ms(const AudioBridge *b)
{
    if (!b)
        return 0;
    const double avail = double(b->write_index) - b->read_pos;
    return (avail > 0 ? avail : 0) * 1000 / b->config.input_rate;
}

void host_audio_bridge_stats(const AudioBridge *b, uint64_t out[AUDIO_BRIDGE_STATS_WORDS])
{
    if (!out)
        return;
    if (!b) {
        std::memset(out, 0, AUDIO_BRIDGE_STATS_WORDS * sizeof(uint64_t));
        return;
    }
    out[0] = b->pushed;
    out[1] = b->pulled;
    out[2] = b->underruns;
    out[3] = b->overflow_drops;
    out[4] = b->concealed;
    out[5] = b->conceal_episodes;
    // The doubles travel as raw bits, so a reader must copy them back into a double rather than
    // convert the integer.
    std::memcpy(&out[6], &b->buffered_ms, sizeof(double));
    std::memcpy(&out[7], &b->stats_rate_adjust, sizeof(double));
}
