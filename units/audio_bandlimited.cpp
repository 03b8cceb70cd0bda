// Band-limited synthesis: every level change is inserted as a windowed-sinc
// step into an accumulator of output samples, which is then integrated.
#include <cmath>
#include <numbers>

#include "units/apu_internal.h"

static bool sinc_built = false;

void cyc_apu_build_sinc_table()
{
    if (sinc_built)
        return;
    const double pi = std::numbers::pi;
    for (int p = 0; p < CYC_SINC_PHASES; ++p) {
        double* row = cyc_audio.sinc_table[p];
        double sum = 0;
        for (int k = 0; k < CYC_SINC_TAPS; ++k) {
            double t = k - 32 - p / 256.0;
            double tap = 0;
            if (std::fabs(t) < 32) {
                double sinc = std::fabs(t) < 1e-12 ? 1.0 : std::sin(pi * t) / (pi * t);
                // 4-term Blackman-Harris window centred on the tap.
                double w = 0.35875 + 0.48829 * std::cos(pi * t / 32) + 0.14128 * std::cos(2 * pi * t / 32) +
                           0.01168 * std::cos(3 * pi * t / 32);
                tap = sinc * w;
            }
            row[k] = tap;
            sum += tap;
        }
        for (int k = 0; k < CYC_SINC_TAPS; ++k)
            row[k] /= sum;
    }
    sinc_built = true;
}

// Emits the samples whose accumulator slots can no longer change: they
// leave 32 output samples after the time they describe.
static void drain_to(double c)
{
    CycAudioOutput& o = cyc_audio;
    while (double(o.bl_out_index + 32) <= c) {
        double& slot = o.bl_accum[o.bl_out_index % 256];
        o.bl_integrator += slot;
        slot = 0;
        cyc_apu_emit_sample(o.bl_integrator);
        ++o.bl_out_index;
    }
}

void cyc_apu_bandlimited_step(double x)
{
    CycAudioOutput& o = cyc_audio;
    double c = double(o.bl_cycle) / o.cycles_per_sample;
    double d = std::floor(c);
    if (x != o.bl_last_level) {
        double diff = x - o.bl_last_level;
        double f = (c - d) * 256;
        int r = int(f);
        double e = f - r;
        if (r >= 256) {
            r = 255;
            e = 1;
        }
        const double* lo = o.sinc_table[r];
        const double* hi = o.sinc_table[r + 1];
        int64_t base = int64_t(d) - 32;
        for (int k = 0; k < CYC_SINC_TAPS; ++k) {
            int64_t i = base + k;
            if (i < 0)
                continue;
            o.bl_accum[uint64_t(i) % 256] += (lo[k] + (hi[k] - lo[k]) * e) * diff;
        }
    }
    o.bl_last_level = x;
    drain_to(c);
    ++o.bl_cycle;
}

void cyc_apu_bandlimited_drain()
{
    CycAudioOutput& o = cyc_audio;
    if (o.bl_cycle == 0)
        return;
    drain_to(double(o.bl_cycle - 1) / o.cycles_per_sample);
}
