// The APU's IRQ-line update, inline for the master clock, which runs it once
// every CPU cycle.
#pragma once

#include "units/apu_internal.h"
#include "units/apu_machine.h"

inline void cyc_apu_update_irq_line_inline()
{
    apu_flush_if_due();
    CycApuState& a = cyc_apu;
    apu_set_irq_line(a.dmc_irq || a.frame_irq_out || apu_cart_irq());
    // The output follows the flag one update later.
    if (a.frame_irq && !a.irq_inhibit)
        a.frame_irq_out = 1;
}
