// Helpers shared by the APU's files: fixed tables, the per-channel steps and
// the output chain's per-cycle entries.
#pragma once

#include <cmath>

#include "units/apu.h"

namespace apu_tables {

inline constexpr uint8_t length[32] = {
    10, 254, 20, 2,  40, 4,  80, 6,  160, 8,  60, 10, 14, 12, 26, 14,
    12, 16,  24, 18, 48, 20, 96, 22, 192, 24, 72, 26, 16, 28, 32, 30,
};

// Duty patterns; the level bit of duty step s is bit (7 - s).
inline constexpr uint8_t duty[4] = {0x40, 0x60, 0x78, 0x9F};

inline constexpr uint16_t noise_period[2][16] = {
    {4, 8, 16, 32, 64, 96, 128, 160, 202, 254, 380, 508, 762, 1016, 2034, 4068},
    {4, 8, 14, 30, 60, 88, 118, 148, 188, 236, 354, 472, 708, 944, 1890, 3778},
};

inline constexpr uint16_t dmc_rate[2][16] = {
    {428, 380, 340, 320, 286, 254, 226, 214, 190, 160, 142, 128, 106, 84, 72, 54},
    {398, 354, 316, 298, 276, 236, 210, 198, 176, 148, 132, 118, 98, 78, 66, 50},
};

// Frame counter step points (values of the counter after its increment):
// three common points, three 4-step points, two 5-step points.
struct FrameSteps {
    uint16_t q1, q2, q3;
    uint16_t irq1, irq2, irq3;
    uint16_t five1, five2;
};
inline constexpr FrameSteps frame_steps[2] = {
    {7457, 14913, 22371, 29828, 29829, 29830, 37281, 37282},
    {8313, 16627, 24939, 33252, 33253, 33254, 41565, 41566},
};

inline constexpr double cpu_clock_hz[2] = {1789772.6666666667, 1662607.03125};

}  // namespace apu_tables

// Length-counter channel indices.
enum { APU_PULSE1 = 0, APU_PULSE2 = 1, APU_TRIANGLE = 2, APU_NOISE = 3 };

// The eight fields of one pulse, bound to pulse 1 or pulse 2 of the record.
struct ApuPulse {
    uint16_t& period;
    uint16_t& timer;
    uint8_t& duty_step;
    uint8_t& env_start;
    uint8_t& env_divider;
    uint8_t& env_volume;
    uint8_t& sweep_divider;
    uint8_t& sweep_reload;
};

inline ApuPulse apu_pulse(int ch)
{
    CycApuState& a = cyc_apu;
    if (ch == 0)
        return {a.pulse1_period, a.pulse1_timer, a.pulse1_duty_step, a.pulse1_env_start,
                a.pulse1_env_divider, a.pulse1_env_volume, a.pulse1_sweep_divider, a.pulse1_sweep_reload};
    return {a.pulse2_period, a.pulse2_timer, a.pulse2_duty_step, a.pulse2_env_start,
            a.pulse2_env_divider, a.pulse2_env_volume, a.pulse2_sweep_divider, a.pulse2_sweep_reload};
}

// Channel steps (apu_pulse.cpp, apu_triangle.cpp, apu_noise.cpp, apu_envelope.cpp,
// apu_length.cpp, apu_dmc.cpp, apu_frame_counter.cpp, controllers.cpp).
void cyc_apu_clock_envelope(uint8_t& start, uint8_t& divider, uint8_t& volume, uint8_t reg);
void cyc_apu_pulse_write(int ch, unsigned reg_index, uint8_t value);
void cyc_apu_pulse_clock_sweep(int ch);
unsigned cyc_apu_pulse_level(int ch);
void cyc_apu_pulse_timer(int ch);
void cyc_apu_triangle_clock_linear();
void cyc_apu_triangle_timer();
void cyc_apu_noise_timer();
// One shift-register clock: feedback from bit 0 and bit 6 (mode bit set) or
// bit 1 enters bit 14.
inline uint16_t apu_lfsr_clocked(uint16_t lfsr, bool mode)
{
    const unsigned feedback = (lfsr ^ (lfsr >> (mode ? 6 : 1))) & 1;
    return uint16_t((lfsr >> 1) | (feedback << 14));
}
void cyc_apu_noise_clock_lfsr();
void cyc_apu_noise_clock_lfsr_times(unsigned k);
unsigned cyc_apu_noise_level();
void cyc_apu_length_load(int ch, uint8_t value);
void cyc_apu_clock_length();
void cyc_apu_dmc_write(uint16_t addr, uint8_t value);
void cyc_apu_dmc_enable(uint8_t value);
void cyc_apu_dmc_get_step();
void cyc_apu_dmc_put_step();
void cyc_apu_dmc_enable_delay_step();
void cyc_apu_frame_counter_write(uint8_t value);
void cyc_apu_frame_counter_step();
void cyc_apu_controller_shift_step();
void cyc_apu_controller_reload_step();
void cyc_apu_controller_strobe(uint8_t value);

// The sweep's target period. Pulse 1 negates with one's complement, pulse 2
// with two's complement, so their downward targets differ by one.
inline unsigned cyc_apu_pulse_target(int ch)
{
    ApuPulse p = apu_pulse(ch);
    uint8_t sweep = cyc_apu.reg[ch * 4 + 1];
    int change = p.period >> (sweep & 7);
    int target;
    if (sweep & 0x08)
        target = p.period - change - (ch == 0 ? 1 : 0);
    else
        target = p.period + change;
    return target < 0 ? 0u : unsigned(target);
}

// A pulse sounds only with a running length counter, a period of at least 8
// and a sweep target inside 11 bits, whether or not the sweep is enabled.
inline bool cyc_apu_pulse_audible(int ch)
{
    ApuPulse p = apu_pulse(ch);
    return cyc_apu.len[ch].len_counter != 0 && p.period >= 8 && cyc_apu_pulse_target(ch) < 0x800;
}

// The length clock uses the halt bits as they stood at the end of the
// previous step: every step copies them from the registers.
inline void cyc_apu_copy_halt_flags()
{
    CycApuState& a = cyc_apu;
    a.len[APU_PULSE1].len_halt = (a.reg[0] >> 5) & 1;
    a.len[APU_PULSE2].len_halt = (a.reg[4] >> 5) & 1;
    a.len[APU_TRIANGLE].len_halt = (a.reg[8] >> 7) & 1;
    a.len[APU_NOISE].len_halt = (a.reg[12] >> 5) & 1;
}

// Channel levels and mixing (apu.cpp).
struct ApuLevels {
    unsigned pulse1, pulse2, triangle, noise, dmc;
};
ApuLevels cyc_apu_channel_levels();
void cyc_apu_clock_channels();

// The triangle's output level at sequencer position `step`.
inline uint8_t apu_triangle_out(unsigned step) { return uint8_t(step < 16 ? 15 - step : step - 16); }

// A channel timer over many cycles, exactly as that many steps would take it.
// A pulse over `gets` get steps: each counts its timer down and a timer at 0
// reloads with the period and moves the duty step on.
inline void apu_pulse_advance(ApuPulse p, unsigned gets)
{
    if (p.timer < gets) {
        unsigned r = gets - 1 - p.timer;
        unsigned len = p.period + 1u;
        // Most advances wrap at most once: no division for those.
        const unsigned wraps = r < len ? 0 : r / len;
        p.timer = uint16_t(p.period - (r - wraps * len));
        p.duty_step = uint8_t((p.duty_step + wraps + 1) & 7);
    } else {
        p.timer = uint16_t(p.timer - gets);
    }
}

// The triangle over n cycles; the sequencer moves only while the channel
// runs, and the output level is left as it is.
inline void apu_triangle_advance(unsigned n)
{
    CycApuState& a = cyc_apu;
    unsigned k = 0;
    if (a.tri_timer < n) {
        unsigned r = n - 1 - a.tri_timer;
        unsigned len = a.tri_period + 1u;
        const unsigned wraps = r < len ? 0 : r / len;
        a.tri_timer = uint16_t(a.tri_period - (r - wraps * len));
        k = wraps + 1;
    } else {
        a.tri_timer = uint16_t(a.tri_timer - n);
    }
    if (a.len[APU_TRIANGLE].len_counter && a.tri_linear)
        a.tri_step = uint8_t((a.tri_step + k) & 31);
}

// The noise over n cycles: one shift-register clock each time the timer
// runs out.
inline void apu_noise_advance(unsigned n)
{
    CycApuState& a = cyc_apu;
    if (a.noise_timer < n) {
        unsigned r = n - 1 - a.noise_timer;
        const unsigned wraps = r < a.noise_period ? 0 : r / a.noise_period;
        a.noise_timer = uint16_t((a.noise_period - 1u) - (r - wraps * a.noise_period));
        cyc_apu_noise_clock_lfsr_times(wraps + 1);
    } else {
        a.noise_timer = uint16_t(a.noise_timer - n);
    }
}

// Get steps among n cycles that begin with parity `put`.
inline unsigned apu_get_steps(unsigned n, unsigned put) { return (n + 1 - put) / 2; }

// Cycles a constant run may take before the frame counter's next step point
// (NTSC: neither spans nor deferred operation run on PAL), whose step is a
// full one; 0 when that step is the next.
inline unsigned cyc_apu_frame_run(uint16_t counter, bool five_step)
{
    constexpr unsigned points[6] = {7457, 14913, 22371, 29828, 29829, 29830};
    const unsigned limit = five_step ? 37282 : 29830;
    if (counter >= limit)
        return 0;
    unsigned next = limit;
    for (int i = 0; i < (five_step ? 3 : 6); ++i) {
        if (points[i] > counter) {
            next = points[i];
            break;
        }
    }
    if (next == limit && five_step && counter < 37281)
        next = 37281;
    return next - counter - 1;
}

// The catch-up with output on, paid per change of level (apu_sounding.cpp):
// the runs and steps of up to n cycles, as the catch-up's loop would take
// them; 0 when the next one is not of that kind.
unsigned cyc_apu_sounding_run(unsigned n, uint64_t* stepped);

// Steps in which, with output off, only the frame counter and the DMC timer
// count: how many of the next `max` steps are such, and those steps taken at
// once. The state is exactly that of stepping them one by one.
unsigned cyc_apu_quiet_run(unsigned max);
void cyc_apu_quiet_advance(unsigned n);

// Output chain (audio_output.cpp, audio_bandlimited.cpp).
inline void apu_mark_mix() { cyc_audio.mix_dirty = 1; }
// The mix of pulse_table[pulses] and tnd_table[tnd].
inline double apu_mix_of(unsigned pulses, unsigned tnd)
{
    return double(cyc_audio.pulse_table[pulses]) + double(cyc_audio.tnd_table[tnd]);
}
inline double cyc_apu_mix(const ApuLevels& l)
{
    return apu_mix_of(l.pulse1 + l.pulse2, 3 * l.triangle + 2 * l.noise + l.dmc);
}

void cyc_apu_output_level(double x);
void cyc_apu_output_cycle(double x);
void cyc_apu_emit_sample(double v);
void cyc_apu_build_sinc_table();
void cyc_apu_bandlimited_step(double x);
void cyc_apu_bandlimited_drain();
void cyc_apu_output_power_on();
void cyc_apu_output_skip(unsigned n, bool in_catchup);

// The box average's state, held where the caller keeps it. Its samples go
// to `emit`, which is cyc_apu_emit_sample or a caller's queue in front of it.
struct ApuBox {
    double& phase;
    double& sum;
    uint32_t& count;
};

template <class Emit> inline void apu_box_emit(ApuBox b, double cycles_per_sample, Emit&& emit)
{
    b.phase -= cycles_per_sample;
    emit(b.sum / b.count);
    b.sum = 0;
    b.count = 0;
}

// One cycle at level x.
template <class Emit> inline void apu_box_cycle(ApuBox b, double cycles_per_sample, double x, Emit&& emit)
{
    ++b.count;
    b.sum += x;
    b.phase += 1;
    if (b.phase >= cycles_per_sample)
        apu_box_emit(b, cycles_per_sample, emit);
}

// n cycles at level x inside a catch-up, in chunks that end at the sample
// boundaries (1 <= cycles_per_sample <= 2097152).
template <class Emit> inline void apu_box_run(ApuBox b, double cycles_per_sample, unsigned n, double x, Emit&& emit)
{
    unsigned rest = n;
    while (rest) {
        unsigned chunk = rest;
        double to_boundary = cycles_per_sample - b.phase;
        if (to_boundary < rest) {
            double up = std::ceil(to_boundary);
            chunk = up < 1 ? 1u : unsigned(up);
        }
        b.count += chunk;
        b.phase += chunk;
        b.sum += chunk * x;
        if (b.phase >= cycles_per_sample)
            apu_box_emit(b, cycles_per_sample, emit);
        rest -= chunk;
    }
}

// Catch-up (apu_catchup.cpp).
void cyc_apu_catchup_power_on();
inline void apu_flush_if_due()
{
    if (cyc_apu_operation_active && cyc_apu_pending_cycles >= cyc_apu_catchup.threshold)
        cyc_apu_flush();
}
