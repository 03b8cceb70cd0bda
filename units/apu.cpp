// The APU record, power-on, the per-cycle step, the register file and $4015.
#include <algorithm>
#include <cstring>

#include "units/apu_internal.h"
#include "units/apu_irq.h"
#include "units/apu_machine.h"

// Advances the APU one CPU cycle at a time and applies the CPU's register accesses to the same
// shared record. A step runs the controller, DMC and frame counter work first, then the clocks
// these raise, then the audible channels, and flips the get/put parity last. Writes and status
// reads flush deferred cycles first, so they meet an up-to-date record. With audio off, the
// quiet-run pair replaces a stretch of steps that would only count: ask for the length, then
// advance by no more than that.
CycApuState cyc_apu;

void cyc_apu_power_on()
{
    cyc_apu_output_power_on();
    cyc_apu_catchup_power_on();
    cyc_apu_reset_state();
}

void cyc_apu_reset_state()
{
    CycApuState& a = cyc_apu;
    std::memset(&a, 0, sizeof a);
    a.put = 1;
    // Zero would count as a restart in progress and keep the step off its counting-only path.
    a.reset_delay = -1;
    a.dmc_rate = apu_tables::dmc_rate[apu_region()][0];
    // The timer falls by 2 per get step and is tested for exactly 2, which an even start value
    // reaches: 1022 takes 510 get steps.
    a.dmc_timer = 1022;
    a.dmc_addr = 0xC000;
    a.dmc_sample_addr = 0xC000;
    a.dmc_sample_len = 1;
    a.dmc_bits = 8;
    a.dmc_silent = 1;
    a.dmc_out_silent = 1;
    // A shift register with XOR feedback never leaves zero, so it needs a set bit.
    a.noise_lfsr = 1;
    a.noise_period = 4;
    a.tri_output = 15;
    apu_mark_mix();
}

void cyc_apu_cycle()
{
    ++cyc_apu_catchup.cycle_calls;
    if (cyc_audio.output_on)
        ++cyc_apu_catchup.audio_on_cycles;
    cyc_apu_step();
}

void cyc_apu_step()
{
    CycApuState& a = cyc_apu;
    bool output = cyc_audio.output_on;

    if (a.shift_delay[0] | a.shift_delay[1] | a.strobe)
        cyc_apu_controller_shift_step();

    if (a.put == 0) {
        if (a.strobe | a.strobed)
            cyc_apu_controller_reload_step();
        // The DMC output unit has work only when its timer runs out.
        if (a.dmc_timer == 2 || a.dmc_dma_cooldown)
            cyc_apu_dmc_get_step();
        else
            a.dmc_timer -= 2;
    } else {
        // A status read only requests the clear; the flag falls here, on the next put step.
        if (a.frame_irq_clear) {
            a.frame_irq_clear = 0;
            a.frame_irq_out = 0;
            a.frame_irq = 0;
        }
        if (a.dmc_start_delay)
            cyc_apu_dmc_put_step();
    }

    if (a.dmc_enable_delay)
        cyc_apu_dmc_enable_delay_step();

    // Between its step points the frame counter only counts.
    const apu_tables::FrameSteps& fs = apu_tables::frame_steps[apu_region()];
    uint16_t next = uint16_t(a.counter + 1);
    // The short path needs an idle restart delay and a next position that is no quarter point and
    // lies before the mode's first late point. Everything else takes the full frame counter step.
    if (a.reset_delay < 0 && next != fs.q1 && next != fs.q2 && next != fs.q3 &&
        next < (a.five_step ? fs.five1 : fs.irq1))
        a.counter = next;
    else
        cyc_apu_frame_counter_step();

    if (a.quarter) {
        a.quarter = 0;
        if (output) {
            cyc_apu_clock_envelope(a.pulse1_env_start, a.pulse1_env_divider, a.pulse1_env_volume, a.reg[0]);
            cyc_apu_clock_envelope(a.pulse2_env_start, a.pulse2_env_divider, a.pulse2_env_volume, a.reg[4]);
            cyc_apu_clock_envelope(a.noise_env_start, a.noise_env_divider, a.noise_env_volume, a.reg[12]);
            cyc_apu_triangle_clock_linear();
            apu_mark_mix();
        }
    }
    if (a.half && output) {
        cyc_apu_pulse_clock_sweep(0);
        cyc_apu_pulse_clock_sweep(1);
        apu_mark_mix();
    }
    // Length counters run even with audio off, because $4015 reports them; envelopes and sweeps
    // above are skipped then. A pending reload needs this call without a half-frame clock too.
    if (a.half | a.len[0].len_reload_pending | a.len[1].len_reload_pending |
        a.len[2].len_reload_pending | a.len[3].len_reload_pending)
        cyc_apu_clock_length();
    cyc_apu_copy_halt_flags();
    a.half = 0;

    if (output)
        cyc_apu_clock_channels();
    a.put ^= 1;
}

// Returns how many coming steps would only move the counter, DMC timer and parity, at most max.
// Zero means the next step must be run normally. A new condition for work in cyc_apu_step needs a
// matching test here.
unsigned cyc_apu_quiet_run(unsigned max)
{
    const CycApuState& a = cyc_apu;
    if (cyc_audio.output_on || max == 0)
        return 0;
    if (a.shift_delay[0] | a.shift_delay[1] | a.strobe | a.strobed | a.dmc_dma_cooldown | a.frame_irq_clear |
        a.dmc_start_delay | a.dmc_enable_delay | a.quarter | a.half | a.len[0].len_reload_pending |
        a.len[1].len_reload_pending | a.len[2].len_reload_pending | a.len[3].len_reload_pending)
        return 0;
    if (a.reset_delay >= 0)
        return 0;
    // The frame counter's next point ends the run one step early.
    const apu_tables::FrameSteps& fs = apu_tables::frame_steps[apu_region()];
    const unsigned c = a.counter;
    unsigned point = a.five_step ? fs.five1 : fs.irq1;
    if (c + 1 >= point)
        return 0;
    for (unsigned q : {fs.q1, fs.q2, fs.q3})
        if (q > c && q < point)
            point = q;
    // With the point at 100 and the counter at 90 the run is 9: it ends at 99, and the normal step
    // then reaches 100.
    unsigned run = std::min(max, point - c - 1);
    // The DMC output unit must not reach its timer's end (2) on a get step.
    if (!(a.dmc_timer & 1)) {
        // A timer of 6 allows two get steps, to 4 and then 2. That is 4 steps starting on a get,
        // or 5 starting on a put. An odd timer never equals 2, so it sets no limit.
        const unsigned gets = uint16_t(a.dmc_timer - 2) / 2u;
        run = std::min(run, 2 * gets + a.put);
    }
    return run;
}

void cyc_apu_quiet_advance(unsigned n)
{
    CycApuState& a = cyc_apu;
    // Counts the get steps among n: for n = 5, three when starting on a get and two when starting
    // on a put.
    const unsigned gets = (n + 1 - a.put) / 2;
    a.dmc_timer = uint16_t(a.dmc_timer - 2 * gets);
    a.counter = uint16_t(a.counter + n);
    cyc_apu_copy_halt_flags();
    a.put ^= n & 1;
}

void cyc_apu_update_irq_line()
{
    cyc_apu_update_irq_line_inline();
}

void cyc_apu_write_register(uint16_t addr, uint8_t value)
{
    // Deferred cycles must run with the old register values, before this write changes them.
    cyc_apu_flush();
    cyc_apu_catchup.threshold = 1;
    apu_mark_mix();
    CycApuState& a = cyc_apu;
    unsigned r = addr & 0x1F;
    if (r < 16)
        a.reg[r] = value;

    switch (r) {
    case 0x01: case 0x02: case 0x03:
    case 0x05: case 0x06: case 0x07:
        cyc_apu_pulse_write(r >> 2, r & 3, value);
        break;
    case 0x0A:
        a.tri_period = (a.tri_period & 0x700) | value;
        break;
    case 0x0B:
        cyc_apu_length_load(APU_TRIANGLE, value);
        a.tri_linear_reload = 1;
        // The period has 11 bits: 0x34 to $400A and then 0x12 to $400B give 0x234. The upper five
        // bits of the second write select the length.
        a.tri_period = (a.tri_period & 0xFF) | ((value & 7) << 8);
        break;
    case 0x0E:
        a.noise_period = apu_tables::noise_period[apu_region()][value & 15];
        break;
    case 0x0F:
        cyc_apu_length_load(APU_NOISE, value);
        a.noise_env_start = 1;
        break;
    case 0x10: case 0x11: case 0x12: case 0x13:
        cyc_apu_dmc_write(addr, value);
        break;
    case 0x14:
        // This only arms the sprite DMA and notes its source page; no byte is copied here.
        a.oam_dma = 1;
        a.oam_dma_first = 1;
        a.oam_dma_index = 0;
        a.oam_dma_page = value;
        break;
    case 0x15:
        for (int ch = 0; ch < 4; ++ch) {
            a.len[ch].len_enabled = (value >> ch) & 1;
            // Disabling a channel zeroes its length at once, while enabling it does not bring the
            // old count back. Writing 0x05 leaves pulse 1 and triangle enabled and silences pulse
            // 2 and noise.
            if (!a.len[ch].len_enabled)
                a.len[ch].len_counter = 0;
        }
        cyc_apu_dmc_enable(value);
        break;
    case 0x16:
        cyc_apu_controller_strobe(value);
        break;
    case 0x17:
        cyc_apu_frame_counter_write(value);
        break;
    default:
        break;
    }
}

uint8_t cyc_apu_read_status()
{
    cyc_apu_flush();
    cyc_apu_catchup.threshold = 1;
    CycApuState& a = cyc_apu;
    // Bit 5 has no source in the APU and keeps the internal bus value. The frame flag is sampled
    // before its clear is requested, so this read still reports it.
    uint8_t v = (a.dmc_irq << 7) | (a.frame_irq << 6) | (apu_internal_bus() & 0x20);
    if (a.dmc_bytes != 0 && a.dmc_enable)
        v |= 0x10;
    for (int ch = 0; ch < 4; ++ch)
        if (a.len[ch].len_counter)
            v |= 1 << ch;
    a.frame_irq_clear = 1;
    apu_set_internal_bus(v);
    return v;
}

ApuLevels cyc_apu_channel_levels()
{
    const CycApuState& a = cyc_apu;
    return {cyc_apu_pulse_level(0), cyc_apu_pulse_level(1), a.tri_output, cyc_apu_noise_level(), a.dmc_level};
}

void cyc_apu_clock_channels()
{
    CycApuState& a = cyc_apu;
    CycAudioOutput& o = cyc_audio;
    // Pulse timers advance on get steps only, half the rate of the noise and triangle timers.
    if (a.put == 0) {
        cyc_apu_pulse_timer(0);
        cyc_apu_pulse_timer(1);
    }
    cyc_apu_noise_timer();
    cyc_apu_triangle_timer();

    // The mix is recomputed only after a marked change or a new DMC level; other cycles reuse the
    // last one.
    if (o.mix_dirty || o.last_dmc_level != a.dmc_level) {
        o.last_mix = cyc_apu_mix(cyc_apu_channel_levels());
        o.last_dmc_level = a.dmc_level;
        o.mix_dirty = 0;
    }
    if (o.unobserved_mask == 0)
        cyc_apu_output_level(o.last_mix + apu_cart_audio_sample());
    else
        ++o.unobserved_cycles;
}
