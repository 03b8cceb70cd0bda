// Helpers shared by the APU's files: fixed tables, the per-channel steps and
// the output chain's per-cycle entries.
#pragma once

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
unsigned cyc_apu_pulse_target(int ch);
bool cyc_apu_pulse_audible(int ch);
unsigned cyc_apu_pulse_level(int ch);
void cyc_apu_pulse_timer(int ch);
void cyc_apu_triangle_clock_linear();
void cyc_apu_triangle_timer();
void cyc_apu_noise_timer();
void cyc_apu_noise_clock_lfsr();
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

// Steps in which, with output off, only the frame counter and the DMC timer
// count: how many of the next `max` steps are such, and those steps taken at
// once. The state is exactly that of stepping them one by one.
unsigned cyc_apu_quiet_run(unsigned max);
void cyc_apu_quiet_advance(unsigned n);

// Output chain (audio_output.cpp, audio_bandlimited.cpp).
inline void apu_mark_mix() { cyc_audio.mix_dirty = 1; }
double cyc_apu_mix(const ApuLevels& levels);
void cyc_apu_output_level(double x);
void cyc_apu_output_cycle(double x);
void cyc_apu_emit_sample(double v);
void cyc_apu_build_sinc_table();
void cyc_apu_bandlimited_step(double x);
void cyc_apu_bandlimited_drain();
void cyc_apu_output_power_on();
void cyc_apu_output_skip(unsigned n, bool in_catchup);

// Catch-up (apu_catchup.cpp).
void cyc_apu_catchup_power_on();
inline void apu_flush_if_due()
{
    if (cyc_apu_operation_active && cyc_apu_pending_cycles >= cyc_apu_catchup.threshold)
        cyc_apu_flush();
}
