// Pulling from the audio bridge: the rate control that steers the buffer to
// its target by stretching the resampling ratio a little (at most 0.5% with
// the defaults, below hearing), the band-limited read, and what fills a gap
// when the input runs dry: a loop of the most recent audio at a period found
// by cross-correlation, or the last frame held and faded out.
#include "host/host.h"
#include "host/audio_bridge/audio_bridge_internal.h"

#include <cmath>

namespace {

// Turns the ring into output samples, one pull at a time. Each pull first runs rate_control, which
// sets the step for all of its frames, and then picks a source for every frame: the band-limited
// read at read_pos, a concealment loop, or the last frame held. Only the first source moves
// read_pos, so audio that arrives during a gap waits in the ring. A gain ramp shared by all three
// smooths the changes to and from silence.
inline int64_t slot_of(const AudioBridge *b, int64_t frame)
{
    // A frame before the first reads frame 0.
    return frame < 0 ? 0 : frame % b->capacity;
}

} // namespace

void host_audio_bridge_interpolate(const AudioBridge *b, double p, float out[2])
{
    const int32_t phases = b->config.phases;
    const double base_d = std::floor(p);
    // Truncates to the nearest row below. With 512 phases, p = 100.25 gives base 100 and row 128,
    // and 32 taps then cover frames 85 to 116. The clamps keep a rounded fraction inside the
    // table.
    int64_t phase = int64_t((p - base_d) * phases);
    if (phase > phases - 1)
        phase = phases - 1;
    if (phase < 0)
        phase = 0;
    const float *row = b->kernel + size_t(phase) * size_t(b->config.taps);
    // Convolve writes only the configured channels, so this is what makes the second value 0 in
    // mono.
    out[0] = out[1] = 0;
    // Every mode takes the run-wise form: the same sum in the same order as a
    // modulo per tap, without the division per tap.
    host_audio_bridge_convolve(b, row, int64_t(base_d) - b->half_taps + 1, out);
}

// Does not compare against write_index: the caller must make sure that frame first + taps - 1 has
// been pushed.
void host_audio_bridge_convolve(const AudioBridge *b, const float *row, int64_t first, float out[2])
{
    const int channels = b->config.channels;
    const int32_t taps = b->config.taps;
    for (int ch = 0; ch < channels; ch++) {
        float sum = 0;
        int32_t j = 0;
        // Frames before the first all read frame 0.
        for (; j < taps && first + j < 0; j++)
            sum += row[j] * b->ring[size_t(ch)];
        while (j < taps) {
            // One contiguous run of slots, up to the ring's end.
            int64_t slot = (first + j) % b->capacity;
            // With a capacity of 7234, 32 taps from slot 7220 are read as a run of 14 and then a
            // run of 18 from slot 0.
            int64_t run = b->capacity - slot;
            if (run > taps - j)
                run = taps - j;
            const float *src = b->ring + size_t(slot) * size_t(channels) + size_t(ch);
            for (int64_t k = 0; k < run; k++)
                sum += row[j + k] * src[size_t(k) * size_t(channels)];
            j += int32_t(run);
        }
        out[ch] = sum;
    }
}

double host_audio_bridge_correlation(const AudioBridge *b, int64_t end, int64_t lag, int64_t length, int64_t stride)
{
    const int channels = b->config.channels;
    double xy = 0, xx = 0, yy = 0;
    for (int64_t k = 0; k < length; k += stride) {
        // Only the first channel is compared, so in stereo it sets the loop period for both.
        const double x = b->ring[size_t(slot_of(b, end - k)) * size_t(channels)];
        const double y = b->ring[size_t(slot_of(b, end - lag - k)) * size_t(channels)];
        xy += x * y;
        xx += x * x;
        yy += y * y;
    }
    // Dividing by the energies keeps a loud stretch from winning on level alone. The small
    // constant makes silence score 0 instead of dividing by zero.
    return xy / (std::sqrt(yy * xx) + 1e-9);
}

double host_audio_bridge_find_period(const AudioBridge *b, int64_t end)
{
    const AudioBridgeConfig &c = b->config;
    // The shortest lag is also the length of the window compared. At 48000 Hz the defaults give
    // 240 frames, and a longest lag of 1200.
    int64_t shortest = int64_t(c.input_rate * c.splice_window_ms / 1000);
    if (shortest < 1)
        shortest = 1;
    int64_t longest = int64_t(c.input_rate * c.splice_search_ms / 1000);
    if (longest < shortest)
        longest = shortest;
    // Only frames the ring still holds may be compared.
    int64_t oldest = int64_t(b->half_taps) + 2 + int64_t(b->write_index) - b->capacity;
    if (oldest < b->half_taps)
        oldest = b->half_taps;
    // The comparison reaches back about one window plus one lag from end, so long lags are given
    // up until that span fits in the ring.
    while (longest > shortest && end - shortest - longest < oldest)
        longest--;
    // Not even the shortest lag fits, so it is returned without any comparison.
    if (end - shortest - longest < oldest)
        return double(shortest);

    int64_t best = shortest;
    double best_c = -1e30;
    if (c.mode != 0) {
        for (int64_t q = shortest; q <= longest; q++) {
            double v = host_audio_bridge_correlation(b, end, q, shortest, 1);
            // The strict test keeps the shortest lag on a tie, as in silence, where every lag
            // scores 0.
            if (v > best_c) {
                best_c = v;
                best = q;
            }
        }
        return double(best);
    }
    // Coarse lags with a thinned correlation, then every lag around the best.
    int64_t g = int64_t(std::ceil(c.input_rate / 24000));
    if (g < 1)
        g = 1;
    for (int64_t q = shortest; q <= longest; q += g) {
        double v = host_audio_bridge_correlation(b, end, q, shortest, g);
        if (v > best_c) {
            best_c = v;
            best = q;
        }
    }
    const int64_t from = best - g > shortest ? best - g : shortest;
    const int64_t to = best + g < longest ? best + g : longest;
    // Thinned scores cannot be compared with full ones, so the second pass starts afresh.
    best_c = -1e30;
    int64_t refined = from;
    for (int64_t q = from; q <= to; q++) {
        double v = host_audio_bridge_correlation(b, end, q, shortest, 1);
        if (v > best_c) {
            best_c = v;
            refined = q;
        }
    }
    return double(refined);
}

namespace {

// Steers the buffer level to the target; once per pull, before any frame.
void rate_control(AudioBridge *b, double avail)
{
    const AudioBridgeConfig &c = b->config;
    b->buffered_ms = (avail > 0 ? avail : 0) * 1000 / c.input_rate;
    // Started stays set until a reset; a buffer that later runs low does not bring the start
    // threshold back.
    if (!b->started && b->buffered_ms >= b->start_threshold_ms)
        b->started = 1;
    // A relative error, positive when too much is buffered. That raises the step, so input is used
    // up faster and the level falls.
    double err = (b->buffered_ms - c.target_ms) / c.target_ms;
    if (b->buffered_ms > c.target_ms - c.dead_band_ms && b->buffered_ms < c.target_ms + c.dead_band_ms)
        err = 0;
    // With the default smoothing of 75 each pull closes 12/87, about 14%, of the gap. It works per
    // pull, not per unit of time, so the pull size affects how fast it reacts.
    b->smoothed_error += 12 / (c.smoothing + 12) * (err - b->smoothed_error);
    double desired = c.rate_gain * b->smoothed_error;
    if (desired > c.max_rate_adjust)
        desired = c.max_rate_adjust;
    if (desired < -c.max_rate_adjust)
        desired = -c.max_rate_adjust;
    // The defaults allow a change of 0.00009 per pull, so going from 0 to the 0.005 limit takes 56
    // pulls.
    const double slew = c.slew_percent / 100 * 0.012;
    if (desired > b->rate_adjust + slew)
        b->rate_adjust += slew;
    else if (desired < b->rate_adjust - slew)
        b->rate_adjust -= slew;
    else
        b->rate_adjust = desired;
    b->stats_rate_adjust = b->rate_adjust;
    b->step = (1 + b->rate_adjust) * c.input_rate / c.output_rate;
}

bool may_conceal(const AudioBridge *b)
{
    const AudioBridgeConfig &c = b->config;
    // Needs more than taps + 4 frames pushed since the reset, so that there is some audio to loop.
    if (!b->started || !c.conceal_enabled || b->write_index <= uint64_t(2 * b->half_taps + 4))
        return false;
    if (c.mode == 2 && c.conceal_limit_ms > 0)
        return b->conceal_run < uint64_t(c.conceal_limit_ms * c.output_rate / 1000);
    return true;
}

// One frame looped from the most recent audio, crossfaded at the seam.
void conceal_frame(AudioBridge *b, double fade, float frame[2])
{
    if (!b->concealing) {
        // The last position whose taps all exist: with 32 taps and 48000 frames pushed it is
        // 47983, whose final tap reads frame 47999.
        int64_t end = int64_t(b->write_index) - b->half_taps - 1;
        if (end < b->half_taps + 2)
            end = b->half_taps + 2;
        b->loop_period = host_audio_bridge_find_period(b, end);
        b->loop_start = double(end) - b->loop_period;
        if (b->loop_start < b->half_taps)
            b->loop_start = b->half_taps;
        b->loop_pos = b->loop_start;
        b->conceal_episodes += 1;
        b->concealing = 1;
    }
    float a[2];
    host_audio_bridge_interpolate(b, b->loop_pos, a);
    const double loop_end = b->loop_start + b->loop_period;
    // How far the position has come into the last fade frames of the loop. Half way through them,
    // w is 0.5.
    const double k = b->loop_pos - (loop_end - fade);
    if (k > 0 && b->loop_period > fade) {
        float s[2];
        // One period earlier is the audio that leads into loop_start, so by the end of the fade
        // the output already matches what follows the jump back. A period no longer than the fade
        // gets no crossfade.
        host_audio_bridge_interpolate(b, b->loop_pos - b->loop_period, s);
        const double w = k / fade < 1 ? k / fade : 1;
        for (int ch = 0; ch < 2; ch++)
            frame[ch] = float(a[ch] * (1 - w) + s[ch] * w);
    } else {
        frame[0] = a[0];
        frame[1] = a[1];
    }
    // Uses the same step as normal reading, so the pitch is kept. Wrapping subtracts the period
    // rather than returning to loop_start, which keeps the fractional overshoot.
    b->loop_pos += b->step;
    if (b->loop_pos >= loop_end)
        b->loop_pos -= b->loop_period;
    b->concealed += 1;
    b->conceal_run += 1;
}

// Clamps before the cast because converting an out-of-range double is undefined, and the filter
// can overshoot full scale.
int16_t to_sample(double v)
{
    if (v > 32767)
        v = 32767;
    if (v < -32768)
        v = -32768;
    return int16_t(std::nearbyint(v)); // ties to even in the default rounding mode
}

} // namespace

void host_audio_bridge_render(AudioBridge *b, int16_t *out, int frames)
{
    const AudioBridgeConfig &c = b->config;
    const double avail = double(b->write_index) - b->read_pos;
    rate_control(b, avail);
    double fade = c.input_rate * c.crossfade_ms / 1000;
    if (fade < 1)
        fade = 1;
    const double ramp = 1 / (0.003 * c.output_rate);
    // In mode 0 a running concealment goes on until the buffer is back at its target (2400 frames
    // by default), so a trickle of input does not switch back and forth. It is decided once, on
    // entry to the pull.
    const bool low_water = c.mode == 0 && b->concealing && avail < c.input_rate * c.target_ms / 1000;
    const int channels = c.channels;

    for (int i = 0; i < frames; i++) {
        const int64_t base = int64_t(std::floor(b->read_pos));
        // The last tap's frame. After a reset base is 15 and newest 31, so 32 frames must be
        // pushed before a real read is possible.
        const int64_t newest = base + b->half_taps;
        float frame[2] = {0, 0};
        double target;
        if (b->started && !low_water && newest < int64_t(b->write_index) && base - b->half_taps + 1 >= 0) {
            b->concealing = 0;
            b->conceal_run = 0;
            host_audio_bridge_interpolate(b, b->read_pos, frame);
            b->read_pos += b->step;
            b->held[0] = frame[0];
            b->held[1] = frame[1];
            target = 1;
        } else if (may_conceal(b)) {
            conceal_frame(b, fade, frame);
            b->held[0] = frame[0];
            b->held[1] = frame[1];
            target = 1;
        } else {
            frame[0] = b->held[0];
            frame[1] = b->held[1];
            // Silence before the start does not count as an underrun, nor does a concealed frame.
            if (b->started && newest >= int64_t(b->write_index))
                b->underruns += 1;
            target = 0;
        }
        // A full swing takes 3 ms, 144 frames at 48000 Hz, and the last step lands exactly on the
        // target.
        if (b->gain < target)
            b->gain = b->gain + ramp < target ? b->gain + ramp : target;
        else if (b->gain > target)
            b->gain = b->gain - ramp > target ? b->gain - ramp : target;
        for (int ch = 0; ch < channels; ch++)
            out[size_t(i) * size_t(channels) + size_t(ch)] = to_sample(double(frame[ch]) * b->gain * 32768);
    }
    // Counts every frame delivered, including concealed, held and silent ones.
    b->pulled += uint64_t(frames);
}

// Leaves the output buffer untouched when it returns early, so the caller must not play it as if
// it were filled.
void host_audio_bridge_pull(AudioBridge *b, int16_t *out, int frames)
{
    if (!b || !out || frames <= 0)
        return;
    host_audio_bridge_render(b, out, frames);
}
