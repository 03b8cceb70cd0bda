// The two pulse channels: period registers, sweep units, timers and levels.
#include "units/apu_internal.h"

void cyc_apu_pulse_write(int ch, unsigned reg_index, uint8_t value)
{
    ApuPulse p = apu_pulse(ch);
    switch (reg_index) {
    case 1:
        // The flag makes the next sweep clock reload the divider from the register even if it has
        // not reached 0.
        p.sweep_reload = 1;
        break;
    case 2:
        p.period = (p.period & 0x700) | value;
        break;
    case 3:
        cyc_apu_length_load(ch, value);
        p.duty_step = 0;
        p.env_start = 1;
        // Replaces bits 8 to 10 and keeps the low byte: period 0x2AB with value 0x05 becomes
        // 0x5AB.
        p.period = (p.period & 0xFF) | ((value & 7) << 8);
        break;
    default:
        break;
    }
}

void cyc_apu_pulse_clock_sweep(int ch)
{
    ApuPulse p = apu_pulse(ch);
    uint8_t sweep = cyc_apu.reg[ch * 4 + 1];
    // A divider reloaded with 3 counts 3, 2, 1, 0, so the period can change on every fourth clock.
    // A target of 0x800 or more does not fit in 11 bits and leaves the period alone, yet the
    // divider still reloads.
    if (p.sweep_divider == 0) {
        if ((sweep & 0x80) && (sweep & 7) && p.period >= 8) {
            unsigned target = cyc_apu_pulse_target(ch);
            if (target < 0x800)
                p.period = uint16_t(target);
        }
        p.sweep_divider = (sweep >> 4) & 7;
        p.sweep_reload = 0;
    } else if (p.sweep_reload) {
        p.sweep_divider = (sweep >> 4) & 7;
        p.sweep_reload = 0;
    } else {
        --p.sweep_divider;
    }
}

unsigned cyc_apu_pulse_level(int ch)
{
    ApuPulse p = apu_pulse(ch);
    uint8_t ctrl = cyc_apu.reg[ch * 4];
    // Step 0 reads bit 7 of the duty byte and step 7 reads bit 0.
    if (!((apu_tables::duty[ctrl >> 6] >> (7 - p.duty_step)) & 1))
        return 0;
    if (!cyc_apu_pulse_audible(ch))
        return 0;
    return (ctrl & 0x10) ? (ctrl & 15) : p.env_volume;
}

// Clocked on get steps only: one duty step every period + 1 APU cycles.
void cyc_apu_pulse_timer(int ch)
{
    ApuPulse p = apu_pulse(ch);
    if (p.timer == 0) {
        p.timer = p.period;
        p.duty_step = (p.duty_step + 1) & 7;
        if (cyc_apu.len[ch].len_counter != 0 && p.period >= 8)
            apu_mark_mix();
    } else {
        --p.timer;
    }
}
