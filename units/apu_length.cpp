// Length counters of pulse 1, pulse 2, triangle and noise.
#include "units/apu_internal.h"

uint8_t cyc_apu_length_value(unsigned index) { return apu_tables::length[index & 31]; }

// A load lands in the next step, where it races the half-frame clock.
void cyc_apu_length_load(int ch, uint8_t value)
{
    CycApuLength& l = cyc_apu.len[ch];
    if (!l.len_enabled)
        return;
    l.len_reload_pending = 1;
    l.len_reload_value = apu_tables::length[value >> 3];
}

void cyc_apu_clock_length()
{
    CycApuState& a = cyc_apu;
    if (!a.half) {
        for (CycApuLength& l : a.len) {
            if (l.len_reload_pending)
                l.len_counter = l.len_reload_value;
            l.len_reload_pending = 0;
        }
    } else {
        for (CycApuLength& l : a.len) {
            bool reloaded = false;
            if (l.len_reload_pending) {
                // A load on a running counter is lost to the clock; on a counter
                // at 0 it wins and stays pending for the next step.
                if (l.len_counter == 0) {
                    l.len_counter = l.len_reload_value;
                    reloaded = true;
                } else {
                    l.len_reload_pending = 0;
                }
            }
            if (!l.len_enabled)
                l.len_counter = 0;
            else if (l.len_counter && !l.len_halt && !reloaded)
                --l.len_counter;
        }
    }
    apu_mark_mix();
}
