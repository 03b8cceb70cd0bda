// The frame counter: the quarter- and half-frame clocks and the frame interrupt.
#include "units/apu_internal.h"
#include "units/apu_machine.h"

void cyc_apu_frame_counter_write(uint8_t value)
{
    CycApuState& a = cyc_apu;
    a.five_step = value >> 7;
    a.irq_inhibit = (value >> 6) & 1;
    if (value & 0x80) {
        a.quarter = 1;
        a.half = 1;
    }
    // The output is cleared together with the flag, since the IRQ update only ever sets it.
    if (value & 0x40) {
        a.frame_irq = 0;
        a.frame_irq_out = 0;
    }
    // The sequencer restarts 3 or 4 cycles later, depending on the parity.
    a.reset_delay = a.put == 0 ? 4 : 3;
}

void cyc_apu_frame_counter_step()
{
    CycApuState& a = cyc_apu;
    // A negative delay means no restart is pending. The counter is zeroed before the increment, so
    // the restarting step ends at 1.
    if (a.reset_delay >= 0 && --a.reset_delay < 0)
        a.counter = 0;
    uint16_t c = ++a.counter;
    const apu_tables::FrameSteps& s = apu_tables::frame_steps[apu_region()];
    if (c == s.q1 || c == s.q3) {
        a.quarter = 1;
    } else if (c == s.q2) {
        a.quarter = 1;
        a.half = 1;
    } else if (!a.five_step) {
        if (c == s.irq1) {
            a.frame_irq = 1;
        } else if (c == s.irq2) {
            a.quarter = 1;
            a.half = 1;
            a.frame_irq = 1;
            if (!a.irq_inhibit)
                a.frame_irq_out = 1;
        } else if (c == s.irq3) {
            // With the interrupt inhibited, the flag set at irq1 and irq2 drops again here, so it
            // stands for two steps.
            a.frame_irq = !a.irq_inhibit;
            if (!a.irq_inhibit)
                a.frame_irq_out = 1;
            // The last step point and counter 0 fall in the same cycle, so a four-step round takes
            // 29830 cycles in region 0.
            a.counter = 0;
        }
    } else {
        if (c == s.five1) {
            a.quarter = 1;
            a.half = 1;
        } else if (c == s.five2) {
            a.counter = 0;
        }
    }
}
