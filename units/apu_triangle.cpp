// The triangle channel: linear counter, timer and 32-step sequencer.
#include "units/apu_internal.h"

void cyc_apu_triangle_clock_linear()
{
    CycApuState& a = cyc_apu;
    if (a.tri_linear_reload)
        a.tri_linear = a.reg[8] & 0x7F;
    else if (a.tri_linear)
        --a.tri_linear;
    if (!(a.reg[8] & 0x80))
        a.tri_linear_reload = 0;
}

void cyc_apu_triangle_timer()
{
    CycApuState& a = cyc_apu;
    if (a.tri_timer == 0) {
        a.tri_timer = a.tri_period;
        if (a.len[APU_TRIANGLE].len_counter && a.tri_linear)
            a.tri_step = (a.tri_step + 1) & 31;
    } else {
        --a.tri_timer;
    }
    // Periods 0 and 1 are ultrasonic; the output holds its last level.
    if (a.tri_period >= 2) {
        uint8_t out = apu_triangle_out(a.tri_step);
        if (out != a.tri_output) {
            a.tri_output = out;
            apu_mark_mix();
        }
    }
}
