// The delta-modulation channel: registers, enable timing, output unit and the
// fetch requests it hands to the DMA unit.
#include "units/apu_internal.h"
#include "units/apu_machine.h"

void cyc_apu_dmc_write(uint16_t addr, uint8_t value)
{
    CycApuState& a = cyc_apu;
    switch (addr & 3) {
    case 0:
        a.dmc_irq_enable = value >> 7;
        a.dmc_loop = (value >> 6) & 1;
        a.dmc_rate = apu_tables::dmc_rate[apu_region()][value & 15];
        if (!(value & 0x80))
            a.dmc_irq = 0;
        break;
    case 1:
        a.dmc_level = value & 0x7F;
        break;
    case 2:
        a.dmc_sample_addr = uint16_t(0xC000 + value * 64);
        break;
    case 3:
        a.dmc_sample_len = uint16_t(value * 16 + 1);
        break;
    }
}

// The DMC half of a $4015 write. The enable reaches the channel a few steps
// later, and an enable or disable that lands next to an output-cycle boundary
// changes what that boundary does.
void cyc_apu_dmc_enable(uint8_t value)
{
    CycApuState& a = cyc_apu;
    bool on = value & 0x10;
    a.dmc_enable = on;
    a.dmc_enable_delay = a.put == 0 ? 4 : 3;
    if (on && a.dmc_bytes == 0) {
        a.dmc_addr = a.dmc_sample_addr;
        a.dmc_bytes = a.dmc_sample_len;
        if (a.dmc_silent)
            a.dmc_start_delay = 2;
    }
    a.dmc_irq = 0;
    if (on) {
        if ((a.dmc_timer == 10 && a.put == 0) || (a.dmc_timer == 8 && a.put == 1))
            a.implicit_abort_armed = 1;
    } else {
        if ((a.dmc_timer == 2 && a.put == 0) || (a.dmc_timer == a.dmc_rate && a.put == 1))
            a.dmc_enable_delay = a.put == 0 ? 6 : 5;
    }
}

static void dmc_request_fetch()
{
    CycApuState& a = cyc_apu;
    a.dmc_dma = 1;
    a.dmc_dma_halt = 1;
}

void cyc_apu_dmc_get_step()
{
    CycApuState& a = cyc_apu;
    a.dmc_timer -= 2;
    if (a.dmc_timer == 0) {
        a.dmc_timer = a.dmc_rate;
        if (!a.dmc_out_silent) {
            // The level saturates: it only rises from 125 or below and only
            // falls from 2 or above.
            if (a.dmc_shifter & 1) {
                if (a.dmc_level <= 125)
                    a.dmc_level += 2;
            } else if (a.dmc_level >= 2) {
                a.dmc_level -= 2;
            }
        }
        a.dmc_shifter >>= 1;
        if (--a.dmc_bits == 0) {
            a.dmc_bits = 8;
            a.dmc_out_silent = !a.dmc_have_buffer;
            if (a.dmc_have_buffer) {
                a.dmc_shifter = a.dmc_buffer;
                a.dmc_have_buffer = 0;
            }
            if (a.dmc_bytes == 0 && !a.implicit_abort_armed) {
                a.dmc_silent = 1;
            } else {
                if (!a.dmc_dma && a.dmc_dma_cooldown != 2)
                    dmc_request_fetch();
                if (a.implicit_abort_armed) {
                    a.implicit_abort = 1;
                    a.implicit_abort_armed = 0;
                }
                a.dmc_silent = 0;
            }
        }
    }
    if (a.dmc_dma_cooldown)
        a.dmc_dma_cooldown -= 2;
}

void cyc_apu_dmc_put_step()
{
    CycApuState& a = cyc_apu;
    if (a.dmc_start_delay && --a.dmc_start_delay == 0 && !a.dmc_dma) {
        dmc_request_fetch();
        a.dmc_silent = 0;
    }
}

void cyc_apu_dmc_enable_delay_step()
{
    CycApuState& a = cyc_apu;
    if (a.dmc_enable_delay && --a.dmc_enable_delay == 0) {
        a.dmc_playing = a.dmc_enable;
        if (!a.dmc_playing)
            a.dmc_bytes = 0;
    }
}
