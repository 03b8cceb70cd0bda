// The noise channel: 15-bit shift register clocked by the period timer.
#include "units/apu_internal.h"

void cyc_apu_noise_clock_lfsr()
{
    CycApuState& a = cyc_apu;
    unsigned tap = (a.reg[14] & 0x80) ? 6 : 1;
    unsigned feedback = (a.noise_lfsr ^ (a.noise_lfsr >> tap)) & 1;
    a.noise_lfsr = uint16_t((a.noise_lfsr >> 1) | (feedback << 14));
}

void cyc_apu_noise_timer()
{
    CycApuState& a = cyc_apu;
    if (a.noise_timer == 0) {
        cyc_apu_noise_clock_lfsr();
        a.noise_timer = a.noise_period;
        if (a.len[APU_NOISE].len_counter)
            apu_mark_mix();
    }
    --a.noise_timer;
}

unsigned cyc_apu_noise_level()
{
    const CycApuState& a = cyc_apu;
    if (a.len[APU_NOISE].len_counter == 0 || (a.noise_lfsr & 1))
        return 0;
    uint8_t ctrl = a.reg[12];
    return (ctrl & 0x10) ? (ctrl & 15) : a.noise_env_volume;
}
