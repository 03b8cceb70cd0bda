// Cheaper ways to the same APU state: deferred operation (the clock only
// counts cycles until someone can observe the APU), bulk runs after native
// spans, and constant runs advanced in closed form. Also the APU's answers to
// the native-span scheduler and its HR counter lines.
#include <algorithm>
#include <cfenv>

#include "units/apu_internal.h"
#include "units/apu_machine.h"

uint8_t cyc_apu_operation_active = 0;
// Cycles the clock has counted that cyc_apu has not taken yet: while this is nonzero, the APU
// state lags by that many cycles.
uint32_t cyc_apu_pending_cycles = 0;
CycApuCatchup cyc_apu_catchup = {0, 0, 1, "not_powered", 0, 0, 0, 0, 0, 0};

namespace {

// The DMC timer drops by 2 before it is tested for 0, so a timer at 0 wraps to 65534 and needs
// 65536 counts to get back to 0.
unsigned dmc_timer_span(uint16_t t) { return t ? t : 65536u; }

bool cart_clocked() { return apu_cart_clocked(); }

void count_stepped(uint64_t stepped)
{
    cyc_apu_catchup.cycle_calls += stepped;
    if (cyc_audio.output_on)
        cyc_apu_catchup.audio_on_cycles += stepped;
}

// Catch up at the latest when something the CPU can see could change.
// `past_oam_dma`: as if the sprite DMA were over, which the APU's own
// stepping does not look at.
uint32_t next_threshold(bool past_oam_dma = false)
{
    const CycApuState& a = cyc_apu;
    if ((a.oam_dma && !past_oam_dma) || a.dmc_dma || a.dmc_enable_delay || a.dmc_start_delay || a.implicit_abort ||
        a.implicit_abort_armed || a.frame_irq_clear || a.dmc_dma_cooldown || a.reset_delay >= 0)
        return 1;
    uint32_t t = 32768;
    if (!a.five_step && !a.irq_inhibit) {
        // The frame counter increments before it compares, so the distance includes the cycle that
        // raises the flag: from counter 29000 the flag at 29828 comes on the 828th cycle, and 828
        // pending cycles trigger the catch-up.
        unsigned target = a.counter < 29828 ? 29828 : a.counter == 29828 ? 29829 : 29830;
        t = a.counter >= target ? 1 : target - a.counter;
    }
    // An odd timer never passes through 0 in steps of 2, so it cannot end a bit and sets no limit.
    if (a.dmc_bytes && !(a.dmc_timer & 1)) {
        // Cycles up to and including the get step that uses up the last bit and may request a
        // fetch. With one bit left and timer 2 this is 1 for put 0, the very next cycle, and 2 for
        // put 1.
        uint32_t d = a.dmc_bits == 0 ? 1
                                     : (a.dmc_bits - 1u) * a.dmc_rate + dmc_timer_span(a.dmc_timer) + a.put - 1;
        t = std::min(t, d);
    }
    return t;
}

void step_n(unsigned n)
{
    while (n > 0) {
        if (const unsigned r = cyc_apu_quiet_run(n)) {
            cyc_apu_quiet_advance(r);
            n -= r;
        } else {
            cyc_apu_step();
            --n;
        }
    }
}

// cyc_apu_constant_run(1) != 0: no step of the general kind is due in the
// next cycle. The frame counter's step points are those of cyc_apu_step.
bool one_constant()
{
    const CycApuState& a = cyc_apu;
    const CycAudioOutput& o = cyc_audio;
    if ((a.strobe | a.dmc_enable_delay | a.dmc_start_delay | a.implicit_abort | a.implicit_abort_armed |
         a.strobed | a.shift_delay[0] | a.shift_delay[1] | a.frame_irq_clear | a.quarter | a.half |
         a.dmc_dma_cooldown | a.len[0].len_reload_pending | a.len[1].len_reload_pending |
         a.len[2].len_reload_pending | a.len[3].len_reload_pending | o.mix_dirty) != 0 ||
        a.reset_delay >= 0 || o.last_dmc_level != a.dmc_level)
        return false;
    const unsigned next = a.counter + 1u;
    if (next == 7457 || next == 14913 || next == 22371 || next >= (a.five_step ? 37281 : 29828))
        return false;
    if (a.put == 0) {
        if (a.dmc_timer == 2)
            return false;
        // A pulse at timer 0 moves its duty step in this cycle, which matters to the level only
        // when the pulse is audible; skip_one advances a silent one.
        if ((a.pulse1_timer == 0 && cyc_apu_pulse_audible(0)) || (a.pulse2_timer == 0 && cyc_apu_pulse_audible(1)))
            return false;
    }
    if (a.tri_period >= 2) {
        if (apu_triangle_out(a.tri_step) != a.tri_output)
            return false;
        if (a.tri_timer == 0 && a.len[APU_TRIANGLE].len_counter && a.tri_linear)
            return false;
    }
    return !(a.noise_timer == 0 && a.len[APU_NOISE].len_counter);
}

// cyc_apu_skip_run(1) inside a catch-up, as the DMA's cycles take it: a
// timer at 0 reloads, the others count down, and the output takes one cycle
// at the level last mixed.
void skip_one()
{
    CycApuState& a = cyc_apu;
    CycAudioOutput& o = cyc_audio;
    if (a.put == 0) {
        if (a.pulse1_timer == 0) {
            a.pulse1_timer = a.pulse1_period;
            a.pulse1_duty_step = uint8_t((a.pulse1_duty_step + 1) & 7);
        } else {
            --a.pulse1_timer;
        }
        if (a.pulse2_timer == 0) {
            a.pulse2_timer = a.pulse2_period;
            a.pulse2_duty_step = uint8_t((a.pulse2_duty_step + 1) & 7);
        } else {
            --a.pulse2_timer;
        }
        a.dmc_timer = uint16_t(a.dmc_timer - 2);
    }
    if (a.tri_timer == 0) {
        a.tri_timer = a.tri_period;
        if (a.len[APU_TRIANGLE].len_counter && a.tri_linear)
            a.tri_step = uint8_t((a.tri_step + 1) & 31);
    } else {
        --a.tri_timer;
    }
    if (a.noise_timer == 0) {
        a.noise_timer = uint16_t(a.noise_period - 1u);
        cyc_apu_noise_clock_lfsr_times(1);
    } else {
        --a.noise_timer;
    }
    a.counter = uint16_t(a.counter + 1);
    cyc_apu_copy_halt_flags();

    if (o.unobserved_mask) {
        ++o.unobserved_cycles;
    } else if (o.synthesis == 1) {
        ++o.bl_cycle;
        cyc_apu_bandlimited_drain();
    } else if (o.cycles_per_sample >= 1 && o.cycles_per_sample <= 2097152) {
        // A one-cycle chunk: the additions of a single cycle.
        apu_box_cycle(ApuBox{o.phase, o.box_sum, o.box_count}, o.cycles_per_sample, o.last_mix, cyc_apu_emit_sample);
    } else {
        cyc_apu_output_cycle(o.last_mix);
    }

    ++cyc_apu_catchup.constant_runs;
    ++cyc_apu_catchup.skipped_cycles;
    a.put ^= 1;
}

}  // namespace

void cyc_apu_catchup_power_on()
{
    CycApuCatchup& c = cyc_apu_catchup;
    cyc_apu_pending_cycles = 0;
    c.flushing = 0;
    // A threshold of 1 makes the first counted cycle flush, and that flush works out the real
    // distance.
    c.threshold = 1;
    c.skipped_cycles = 0;
    c.constant_runs = 0;
    // The first condition that fails names the reason. Region 0 is required because the thresholds
    // and frame runs use its step points, such as 29828, as constants.
    if (std::fegetround() != FE_TONEAREST)
        c.decline = "rounding_mode";
    else if (apu_region() != 0)
        c.decline = "region";
    else if (cart_clocked())
        c.decline = "board";
    else
        c.decline = nullptr;
    c.operation_eligible = c.decline == nullptr;
    cyc_apu_operation_active = c.operation_eligible;
}

void cyc_apu_flush()
{
    CycApuCatchup& c = cyc_apu_catchup;
    // A call made during a catch-up returns at once. The count is moved to n and zeroed before any
    // stepping, so cycles added meanwhile wait for a later flush.
    if (c.flushing || cyc_apu_pending_cycles == 0)
        return;
    unsigned n = cyc_apu_pending_cycles;
    cyc_apu_pending_cycles = 0;
    c.flushing = 1;
    uint64_t stepped = 0;
    if (n == 1 && cyc_audio.output_on && !c.sounding_off) {
        // The one-cycle catch-ups of a DMA, every cycle: the general loop's
        // choice between a run and a step, at the cost of one cycle's work.
        if (one_constant()) {
            skip_one();
        } else {
            cyc_apu_step();
            stepped = 1;
        }
        n = 0;
    }
    while (n > 0) {
        // A few cycles cost less through the general loop than the set-up of the sounding one.
        unsigned r = cyc_audio.output_on && n >= 16 ? cyc_apu_sounding_run(n, &stepped) : 0;
        if (r > 0) {
            n -= r;
            continue;
        }
        // A full step is taken only when neither a constant run nor a quiet run can cover the next
        // cycle. Quiet cycles count as stepped, those of a constant run do not.
        r = cyc_audio.output_on ? cyc_apu_constant_run(n) : 0;
        if (r > 0) {
            cyc_apu_skip_run(r);
            n -= r;
        } else if ((r = cyc_apu_quiet_run(n)) > 0) {
            cyc_apu_quiet_advance(r);
            n -= r;
            stepped += r;
        } else {
            cyc_apu_step();
            --n;
            ++stepped;
        }
    }
    count_stepped(stepped);
    // The flag has to stay set throughout the loop, as cyc_apu_constant_run reads it to let runs
    // cross sample boundaries. The threshold is then taken from the caught-up state.
    c.flushing = 0;
    c.threshold = next_threshold();
}

void cyc_apu_run_cycles(unsigned n)
{
    CycApuCatchup& c = cyc_apu_catchup;
    c.interval_cycles += n;
    if (cyc_apu_operation_active) {
        cyc_apu_pending_cycles += n;
        if (cyc_apu_pending_cycles >= c.threshold)
            cyc_apu_flush();
        return;
    }
    const CycApuState& a = cyc_apu;
    bool tri_running = a.len[APU_TRIANGLE].len_counter && a.tri_linear;
    // Timers of running channels bound a constant run, so short intervals and fast triangle or
    // noise periods leave little to skip; those go through step_n alone.
    bool single = n <= 7 || !cyc_audio.output_on || a.strobe || cart_clocked() ||
                  (tri_running && a.tri_period >= 2 && a.tri_period <= 7) ||
                  (a.len[APU_NOISE].len_counter && a.noise_period < 8);
    uint64_t stepped = 0;
    if (!single) {
        while (n > 3) {
            unsigned r = cyc_apu_constant_run(n);
            if (r < 4) {
                cyc_apu_step();
                --n;
                ++stepped;
            } else {
                cyc_apu_skip_run(r);
                n -= r;
            }
        }
    }
    step_n(n);
    stepped += n;
    count_stepped(stepped);
}

// Returns how many of the next max cycles keep the output level, as the minimum over the units
// that could change it. Each bound stops just before the event: a DMC timer of 10 with put 0 gives
// 8 cycles, four get steps that leave the timer at 2, and an audible pulse timer of 3 with put 0
// gives 6, leaving it at 0 with the duty step unmoved.
unsigned cyc_apu_constant_run(unsigned max)
{
    const CycApuState& a = cyc_apu;
    const CycAudioOutput& o = cyc_audio;
    if (a.strobe || a.dmc_enable_delay || a.dmc_start_delay || a.implicit_abort || a.implicit_abort_armed)
        return 0;
    if (o.mix_dirty || o.last_dmc_level != a.dmc_level)
        return 0;
    if (a.strobed || a.shift_delay[0] || a.shift_delay[1])
        return 0;
    if (a.frame_irq_clear || a.quarter || a.half || a.reset_delay >= 0 || a.dmc_dma_cooldown)
        return 0;
    for (const CycApuLength& l : a.len)
        if (l.len_reload_pending)
            return 0;

    unsigned limit = a.five_step ? 37282 : 29830;
    if (a.counter >= limit)
        return 0;
    // From counter 7000 the next point is 7457, so the run is at most 456 cycles and ends at 7456;
    // the step onto 7457 is then a full one.
    unsigned run = std::min<unsigned>(max, cyc_apu_frame_run(a.counter, a.five_step));

    // The DMC output unit must not reach its next bit.
    if (!(a.dmc_timer & 1))
        run = std::min(run, dmc_timer_span(a.dmc_timer) + a.put - 2);
    // Audible pulses must not reach their next duty step.
    for (int ch = 0; ch < 2; ++ch)
        if (cyc_apu_pulse_audible(ch))
            run = std::min<unsigned>(run, a.put + 2u * apu_pulse(ch).timer);
    if (a.tri_period >= 2) {
        if (apu_triangle_out(a.tri_step) != a.tri_output)
            return 0;
        if (a.len[APU_TRIANGLE].len_counter && a.tri_linear)
            run = std::min<unsigned>(run, a.tri_timer);
    }
    if (a.len[APU_NOISE].len_counter)
        run = std::min<unsigned>(run, a.noise_timer);
    // Outside a catch-up the run stops short of the next box-average sample.
    if (!cyc_apu_catchup.flushing && o.unobserved_mask == 0) {
        // With 40.5 cycles per sample and a phase of 10, g is 30.5 and the run is at most 29,
        // which leaves the phase at 39, below the boundary. The upper test keeps the conversion to
        // unsigned in range.
        double g = o.cycles_per_sample - o.phase;
        if (g < 2 || g > 2147483647.0)
            return 0;
        run = std::min(run, unsigned(g) - 1);
    }
    return run;
}

// Valid only for an n that cyc_apu_constant_run has just allowed: nothing here checks for events
// on the way.
void cyc_apu_skip_run(unsigned n)
{
    CycApuState& a = cyc_apu;
    // Pulses and DMC count on get cycles only: 5 cycles hold 3 gets from put 0 and 2 from put 1.
    const unsigned g = apu_get_steps(n, a.put);
    // Same result as single gets: timer 3, period 10 and 5 gets run 2, 1, 0, 10, 9, with one duty
    // step.
    apu_pulse_advance(apu_pulse(0), g);
    apu_pulse_advance(apu_pulse(1), g);
    apu_triangle_advance(n);
    apu_noise_advance(n);
    a.dmc_timer = uint16_t(a.dmc_timer - 2 * g);
    a.counter = uint16_t(a.counter + n);
    cyc_apu_copy_halt_flags();

    cyc_apu_output_skip(n, cyc_apu_catchup.flushing);

    ++cyc_apu_catchup.constant_runs;
    cyc_apu_catchup.skipped_cycles += n;
    a.put ^= n & 1;
}

static bool span_allowed(bool ignore_oam)
{
    apu_flush_if_due();
    const CycApuState& a = cyc_apu;
    if (a.dmc_irq || a.frame_irq_out || a.implicit_abort_armed || a.implicit_abort || a.dmc_start_delay ||
        a.dmc_enable_delay || a.dmc_dma)
        return false;
    if (!ignore_oam && a.oam_dma)
        return false;
    // The frame interrupt must be inhibited, or the counter in five-step mode, which never raises
    // the flag. A flag left from four-step mode still blocks the span, since the IRQ update would
    // copy it to the output.
    return a.irq_inhibit || (a.five_step && !a.frame_irq);
}

bool cyc_apu_span_allowed() { return span_allowed(false); }
bool cyc_apu_span_allowed_in_dma() { return span_allowed(true); }

// True when the frame interrupt already holds the IRQ line and the APU's own stepping would not
// change that: the four-step counter only sets the flag again, and with no DMC bytes left no fetch
// is requested.
bool cyc_apu_irq_steady()
{
    apu_flush_if_due();
    const CycApuState& a = cyc_apu;
    return a.frame_irq && a.frame_irq_out && !a.irq_inhibit && !a.five_step && !a.frame_irq_clear &&
           a.reset_delay < 0 && !a.implicit_abort_armed && !a.implicit_abort && !a.dmc_start_delay &&
           !a.dmc_enable_delay && !a.dmc_irq && !a.dmc_dma && !a.oam_dma && a.dmc_bytes == 0;
}

// Cycles that fit before the get step that ends the last DMC bit, not counting that step. With 3
// bits, rate 428, timer 100 and put 1 it is 98 + 856 + 1 = 955.
unsigned cyc_apu_dmc_span_limit(unsigned max)
{
    const CycApuState& a = cyc_apu;
    if (!a.dmc_bytes || (a.dmc_timer & 1))
        return max;
    if (a.dmc_bits == 0)
        return 0;
    uint64_t d = dmc_timer_span(a.dmc_timer) - 2 + uint64_t(a.dmc_bits - 1) * a.dmc_rate + a.put;
    if (cyc_apu_operation_active) {
        if (cyc_apu_pending_cycles >= d)
            return 0;
        // The state is behind by the pending cycles, which use up part of the distance: 55 pending
        // leave 900 of 955.
        d -= cyc_apu_pending_cycles;
    }
    return unsigned(std::min<uint64_t>(max, d));
}

// The first match wins: 1 for sprite DMA, 2 for DMC activity, 3 for a frame interrupt that is
// raised or can come, 4 when none of these applies. It reads the state without a flush.
int cyc_apu_span_block_reason()
{
    const CycApuState& a = cyc_apu;
    if (a.oam_dma)
        return 1;
    if (a.dmc_irq || a.implicit_abort_armed || a.implicit_abort || a.dmc_start_delay || a.dmc_enable_delay ||
        a.dmc_dma)
        return 2;
    if (a.frame_irq_out)
        return 3;
    if (a.irq_inhibit)
        return 4;
    if (a.five_step)
        return a.frame_irq ? 3 : 4;
    return 3;
}

uint32_t cyc_apu_quiet_cycles_past_oam_dma()
{
    return next_threshold(true);
}

bool cyc_apu_operation_eligible()
{
    return cyc_apu_catchup.operation_eligible != 0;
}

void cyc_apu_print_counters()
{
    const CycApuCatchup& c = cyc_apu_catchup;
    const CycApuState& a = cyc_apu;
    apu_hr_printf("HR_apu apu_cycle_calls=%llu interval_cycles=%llu constant_skipped_cycles=%llu "
                  "constant_spans=%llu audio_on_cycles=%llu irq_inhibit=%u five_step=%u dmc_playing=%u\n",
                  (unsigned long long)c.cycle_calls, (unsigned long long)c.interval_cycles,
                  (unsigned long long)c.skipped_cycles, (unsigned long long)c.constant_runs,
                  (unsigned long long)c.audio_on_cycles, unsigned(a.irq_inhibit), unsigned(a.five_step),
                  unsigned(a.dmc_playing));
    // The reason is null when operation is eligible, and a null must not reach %s.
    apu_hr_printf("HR_apu_operation built=1 eligible=%u active=%u decline=%s board=%u\n",
                  unsigned(c.operation_eligible), unsigned(cyc_apu_operation_active),
                  c.decline ? c.decline : "none", apu_cart_mapper());
    apu_hr_printf("HR_unobserved audio_output_cycles=%llu spans=%llu now=%u picture=produced\n",
                  (unsigned long long)cyc_audio.unobserved_cycles, (unsigned long long)cyc_audio.unobserved_spans,
                  unsigned(cyc_audio.unobserved_mask));
}
