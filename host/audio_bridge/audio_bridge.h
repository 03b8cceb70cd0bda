// The audio bridge: an adaptive windowed-sinc resampler between the machine's
// samples and the audio device, with concealment of short gaps. It takes no
// lock; the caller serialises every call on one bridge.
#pragma once

#include <cstdint>

struct AudioBridgeConfig
{
    uint32_t mode;     // concealment variant 0, 1 or 2
    int32_t channels;  // 1 or 2, interleaved
    double input_rate; // Hz of pushed frames
    double output_rate;
    int32_t taps;      // filter length in input frames, even, >= 4
    int32_t phases;    // sub-sample positions of the kernel table, >= 16
    double target_ms;  // buffer level the rate control steers to
    double max_ms;     // buffer length the ring is sized for
    double rate_gain;
    double max_rate_adjust;
    double smoothing;
    double slew_percent;
    double dead_band_ms;
    double reserved_a; // read by nothing
    double reserved_b;
    double start_ms;   // output starts once max(start_ms, target_ms) is buffered
    uint32_t conceal_enabled;
    double splice_window_ms;
    double splice_search_ms;
    double conceal_limit_ms; // mode 2 only; <= 0 no limit
    double crossfade_ms;
};

struct AudioBridge
{
    AudioBridgeConfig config;
    int32_t half_taps;
    float *kernel;     // phases rows of taps values
    float *ring;       // capacity frames of channels values, in [-1, 1)
    int64_t capacity;  // frames
    uint64_t write_index; // frames pushed since the last reset; frame n at slot n mod capacity
    double read_pos;
    double step;       // input frames consumed per output frame
    double smoothed_error;
    double rate_adjust;
    double gain;       // output ramp, 0 to 1
    uint32_t started;
    double start_threshold_ms;
    float held[2];     // the last frame produced
    uint32_t concealing;
    double loop_start, loop_period, loop_pos;
    uint64_t conceal_run;
    // Statistics, in the order host_audio_bridge_stats copies them.
    uint64_t pushed, pulled, underruns, overflow_drops, concealed, conceal_episodes;
    double buffered_ms;
    double stats_rate_adjust;
};

// Words 0-5 counters (pushed, pulled, underruns, overflow_drops, concealed,
// conceal_episodes), 6 and 7 the bits of buffered_ms and rate_adjust.
constexpr int AUDIO_BRIDGE_STATS_WORDS = 8;

void host_audio_bridge_defaults(AudioBridgeConfig *config);
AudioBridge *host_audio_bridge_create(const AudioBridgeConfig *config);
// 0 success; 1 null; 8 mode; 9 a double out of range; 2 channels; 3 taps;
// 4 phases; 5 rates; 10 sizes; 6 kernel allocation; 7 ring allocation.
int host_audio_bridge_init(AudioBridge *bridge, const AudioBridgeConfig *config);
void host_audio_bridge_destroy(AudioBridge *bridge);
void host_audio_bridge_push(AudioBridge *bridge, const int16_t *frames, int count);
void host_audio_bridge_pull(AudioBridge *bridge, int16_t *out, int frames);
double host_audio_bridge_buffered_ms(const AudioBridge *bridge);
void host_audio_bridge_reset(AudioBridge *bridge);
void host_audio_bridge_stats(const AudioBridge *bridge, uint64_t out[AUDIO_BRIDGE_STATS_WORDS]);
