// The audio bridge's own steps, shared by its files and its tests.
#pragma once
#include "host/host.h"

// The band-limited read at fractional frame position p (second value 0 in mono).
void host_audio_bridge_interpolate(const AudioBridge *bridge, double p, float out[2]);
// The kernel row's sum over the taps from frame `first` on, in contiguous
// runs of ring slots.
void host_audio_bridge_convolve(const AudioBridge *bridge, const float *row, int64_t first, float out[2]);
// Normalised correlation of the `length` frames ending at `end` with those `lag` earlier.
double host_audio_bridge_correlation(const AudioBridge *bridge, int64_t end, int64_t lag, int64_t length,
                                     int64_t stride);
// The loop period for a concealment episode whose audio ends at frame `end`.
double host_audio_bridge_find_period(const AudioBridge *bridge, int64_t end);
void host_audio_bridge_render(AudioBridge *bridge, int16_t *out, int frames);
