// The catch-up with output on, paid per change of level. Between the steps at
// which an audible channel's output changes, or the frame counter or the DMC
// timer acts, a catch-up takes constant runs that only the output sees, and
// the steps between them only move timers. Here each channel is held as the
// cycle of its next change: a run costs the output's arithmetic, a step the
// changes due at it, and the timers are brought up to date in one go when
// the catch-up hands back. The runs and steps, their counts and every
// operation on the output are those of the catch-up's own loop.
#include <algorithm>
#include <cmath>

#include "units/apu_internal.h"
#include "units/apu_machine.h"

namespace {

constexpr uint32_t never = 0xFFFFFFFFu;
// A catch-up takes at most this many cycles a call, so that no event time
// reaches `never`.
constexpr unsigned most = 1u << 30;

unsigned dmc_span(uint16_t t) { return t ? t : 65536u; }

// Anything that makes a step more than timers and levels, or keeps the
// catch-up's loop from taking constant runs.
bool busy(const CycApuState& a)
{
    return (a.strobe | a.strobed | a.shift_delay[0] | a.shift_delay[1] | a.dmc_enable_delay | a.dmc_start_delay |
            a.implicit_abort | a.implicit_abort_armed | a.frame_irq_clear | a.quarter | a.half | a.dmc_dma_cooldown |
            a.len[0].len_reload_pending | a.len[1].len_reload_pending | a.len[2].len_reload_pending |
            a.len[3].len_reload_pending) != 0 ||
           a.reset_delay >= 0;
}

unsigned pulse_volume(uint8_t ctrl, uint8_t env_volume) { return (ctrl & 0x10) ? (ctrl & 15) : env_volume; }

[[gnu::noinline]] void emit_all(const double* samples, unsigned n)
{
    for (unsigned i = 0; i < n; ++i)
        cyc_apu_emit_sample(samples[i]);
}

// The samples a catch-up makes, queued and emitted in order when the queue
// fills and at the end: the filters see the same values in the same order,
// and the loops make no calls.
struct SampleQueue {
    double v[64];
    unsigned n = 0;
    void push(double x)
    {
        v[n++] = x;
        if (n == 64) {
            emit_all(v, 64);
            n = 0;
        }
    }
    void flush()
    {
        emit_all(v, n);
        n = 0;
    }
};

// A stretch in which only the noise changes, with the box average: the
// runs up to each shift-register clock and the steps at them, between the
// two levels the register moves the mix to. A function of its own, so that
// its few values stay in registers.
struct NoiseStretch {
    uint32_t t, next, runs, steps;  // in and out
    uint16_t lfsr;
    unsigned level_of_noise;
    double level, phase, sum;
    uint32_t count;
    uint32_t stop;  // in
    unsigned period, noise_on;
    bool mode;
    double quiet, loud, cps;
};

[[gnu::noinline]] void box_noise_stretch_general(NoiseStretch& s, SampleQueue& queue)
{
    uint32_t t = s.t, next = s.next, runs = s.runs, steps = s.steps, count = s.count;
    uint16_t lfsr = s.lfsr;
    unsigned noise_level = s.level_of_noise;
    double level = s.level, phase = s.phase, sum = s.sum;
    const uint32_t stop = s.stop;
    const unsigned period = s.period, noise_on = s.noise_on;
    const bool mode = s.mode;
    const double quiet = s.quiet, loud = s.loud, cps = s.cps;
    const ApuBox box{phase, sum, count};
    auto emit = [&](double v) { queue.push(v); };
    // The register's low bit picks the level: a load, not a branch on a bit
    // that is as good as random.
    const double levels[2] = {loud, quiet};
    do {
        if (next > t) {
            const unsigned r = next - t;
            // A run that ends before the sample boundary is one chunk.
            if (cps - phase >= r) {
                count += r;
                phase += r;
                sum += r * level;
                if (phase >= cps)
                    apu_box_emit(box, cps, emit);
            } else {
                apu_box_run(box, cps, r, level, emit);
            }
            ++runs;
            t = next;
        }
        lfsr = apu_lfsr_clocked(lfsr, mode);
        level = levels[lfsr & 1];
        apu_box_cycle(box, cps, level, emit);
        ++steps;
        next = t + period;
        ++t;
    } while (next < stop);
    noise_level = (lfsr & 1) ? 0 : noise_on;
    s.t = t;
    s.next = next;
    s.runs = runs;
    s.steps = steps;
    s.count = count;
    s.lfsr = lfsr;
    s.level_of_noise = noise_level;
    s.level = level;
    s.phase = phase;
    s.sum = sum;
}

// Whether the box average's arithmetic is exact from here on: the phase a
// multiple of the unit of cycles_per_sample's last place and every phase it
// can reach below the next power of two, the levels and the sum multiples of
// 2^-40 far below 2^13. Then every addition the cycles make is exact, and a
// count of cycles at each level times that level, added in any order, is
// the same double as the cycle-by-cycle sums.
bool box_exact(double cps, double phase, double sum, double quiet, double loud)
{
    int e;
    std::frexp(cps, &e);  // 2^(e-1) <= cps < 2^e
    if (!(cps >= 2 && e <= 8 && cps + 1 <= std::ldexp(1.0, e) && phase >= 0 && phase < cps))
        return false;
    auto whole = [](double x) { return x == std::floor(x); };
    for (double x : {quiet, loud})
        if (!(std::fabs(x) <= 4 && whole(std::ldexp(x, 40))))
            return false;
    return std::fabs(sum) <= 4096 && whole(std::ldexp(sum, 40)) && whole(std::ldexp(phase, 53 - e));
}

// The noise stretch while the box arithmetic is exact: from the first clock
// on, each clock is followed by the noise's period at the level it gives
// (the step and the run after it; the last clock by its step only), and a
// window up to the next sample only counts its cycles at each level.
void box_noise_stretch_exact(NoiseStretch& s, SampleQueue& queue)
{
    uint32_t next = s.next, runs = s.runs, steps = s.steps, count = s.count;
    uint16_t lfsr = s.lfsr;
    double phase = s.phase, sum = s.sum;
    const uint32_t stop = s.stop;
    const unsigned period = s.period;
    const bool mode = s.mode;
    const double quiet = s.quiet, loud = s.loud, cps = s.cps;
    uint32_t at_level[2] = {0, 0};  // cycles since the window began, loud and quiet
    uint32_t left = uint32_t(std::ceil(cps - phase));  // cycles until the window's sample
    auto cycles = [&](uint32_t b, unsigned quiet_now) {
        while (b >= left) {
            at_level[quiet_now] += left;
            b -= left;
            const uint32_t k = at_level[0] + at_level[1];
            const double window = sum + double(at_level[0]) * loud + double(at_level[1]) * quiet;
            count += k;
            phase = (phase + k) - cps;
            queue.push(window / count);
            sum = 0;
            count = 0;
            at_level[0] = at_level[1] = 0;
            left = uint32_t(std::ceil(cps - phase));
        }
        at_level[quiet_now] += b;
        left -= b;
    };
    uint32_t t;
    for (;;) {
        lfsr = apu_lfsr_clocked(lfsr, mode);
        ++steps;
        const uint32_t at = next;
        next = at + period;
        if (next >= stop) {
            cycles(1, lfsr & 1);
            t = at + 1;
            break;
        }
        cycles(period, lfsr & 1);
        ++runs;
    }
    const uint32_t k = at_level[0] + at_level[1];
    s.t = t;
    s.next = next;
    s.runs = runs;
    s.steps = steps;
    s.count = count + k;
    s.lfsr = lfsr;
    s.level_of_noise = (lfsr & 1) ? 0 : s.noise_on;
    s.level = (lfsr & 1) ? quiet : loud;
    s.phase = phase + k;
    s.sum = sum + double(at_level[0]) * loud + double(at_level[1]) * quiet;
}

// A stretch in which only the noise changes: the run up to its first clock
// as the general stretch takes it, then the exact form when it applies.
[[gnu::noinline]] void box_noise_stretch(NoiseStretch& s, SampleQueue& queue)
{
    if (s.next > s.t) {
        const ApuBox box{s.phase, s.sum, s.count};
        auto emit = [&](double v) { queue.push(v); };
        const unsigned r = s.next - s.t;
        if (s.cps - s.phase >= r) {
            s.count += r;
            s.phase += r;
            s.sum += r * s.level;
            if (s.phase >= s.cps)
                apu_box_emit(box, s.cps, emit);
        } else {
            apu_box_run(box, s.cps, r, s.level, emit);
        }
        ++s.runs;
        s.t = s.next;
    }
    if (s.period >= 2 && box_exact(s.cps, s.phase, s.sum, s.quiet, s.loud))
        box_noise_stretch_exact(s, queue);
    else
        box_noise_stretch_general(s, queue);
}

}  // namespace

unsigned cyc_apu_sounding_run(unsigned n, uint64_t* stepped)
{
    CycApuState& a = cyc_apu;
    CycAudioOutput& o = cyc_audio;
    const bool observed = o.unobserved_mask == 0;
    const double cps = o.cycles_per_sample;
    if (cyc_apu_catchup.sounding_off || n == 0 || apu_region() != 0 || busy(a))
        return 0;
    const bool box_on = observed && o.synthesis == 0;
    const bool band_on = observed && o.synthesis == 1;
    if (observed && !band_on && !(box_on && cps >= 1 && cps <= 2097152))
        return 0;
    // A triangle whose output lags its sequencer takes a step of the general kind first.
    if (a.tri_period >= 2 && apu_triangle_out(a.tri_step) != a.tri_output)
        return 0;
    // The frame counter's step points are full steps, taken by the caller.
    const uint32_t frame_at = cyc_apu_frame_run(a.counter, a.five_step);
    if (frame_at == 0)
        return 0;
    n = std::min(n, most);

    const unsigned put0 = a.put;
    auto gets = [put0](uint32_t t) { return (t + 1 - put0) >> 1; };

    // The pulses: their timers and duty steps stand at cycle pulse_at; while
    // audible, pulse_next is the get step of the next duty step.
    uint32_t pulse_at[2] = {0, 0}, pulse_next[2];
    unsigned pulse_level[2], pulse_on[2];
    uint8_t pulse_duty[2];
    for (int ch = 0; ch < 2; ++ch) {
        const ApuPulse q = apu_pulse(ch);
        const uint8_t ctrl = a.reg[ch * 4];
        const bool audible = cyc_apu_pulse_audible(ch);
        pulse_next[ch] = audible ? put0 + 2u * q.timer : never;
        pulse_on[ch] = audible ? pulse_volume(ctrl, q.env_volume) : 0;
        pulse_duty[ch] = apu_tables::duty[ctrl >> 6];
        pulse_level[ch] = ((pulse_duty[ch] >> (7 - q.duty_step)) & 1) ? pulse_on[ch] : 0;
    }

    // The noise: while it runs, its register clocks at noise_next; the timer
    // is the distance to it.
    const bool noise_mode = a.reg[14] & 0x80;
    const unsigned noise_on = a.len[APU_NOISE].len_counter ? pulse_volume(a.reg[12], a.noise_env_volume) : 0;
    const bool noise_runs = a.len[APU_NOISE].len_counter != 0;
    uint32_t noise_next = noise_runs ? a.noise_timer : never;
    uint16_t lfsr = a.noise_lfsr;
    unsigned noise_level = noise_runs && !(lfsr & 1) ? noise_on : 0;

    // The triangle: timer and sequencer stand at tri_at; while it runs with a
    // period of 2 or more, the sequencer moves at tri_next.
    const bool tri_moves = a.tri_period >= 2 && a.len[APU_TRIANGLE].len_counter && a.tri_linear;
    uint32_t tri_at = 0, tri_next = tri_moves ? a.tri_timer : never;

    // The DMC timer stands at cycle dmc_at; it acts on the get step where it is 2.
    uint32_t dmc_at = 0;
    uint16_t dmc_timer = a.dmc_timer;
    auto dmc_next_from = [put0](uint32_t at, uint16_t timer) {
        return (timer & 1) ? never : at + dmc_span(timer) + (put0 ^ (at & 1)) - 2;
    };
    uint32_t dmc_next = dmc_next_from(0, dmc_timer);

    double phase = o.phase, sum = o.box_sum;
    uint32_t count = o.box_count;
    const ApuBox box{phase, sum, count};
    // The level mixed last and the two table indices it came from; a mix
    // that was due when the catch-up began is made in its first step.
    double level = o.last_mix;
    unsigned pulse_index = ~0u, tnd_index = ~0u;
    uint32_t remix = never;
    if (o.mix_dirty || o.last_dmc_level != a.dmc_level) {
        remix = 0;
    } else {
        pulse_index = pulse_level[0] + pulse_level[1];
        tnd_index = 3u * a.tri_output + 2u * noise_level + a.dmc_level;
    }
    const bool cart_sound = observed && apu_cart_has_expansion_audio();
    SampleQueue queue;
    auto emit = [&](double v) { queue.push(v); };

    // The output of a constant run and of a step, in either synthesis.
    auto run_out = [&](unsigned r) {
        if (box_on) {
            apu_box_run(box, cps, r, level, emit);
        } else if (band_on) {
            o.bl_cycle += r;
            cyc_apu_bandlimited_drain();
        }
    };
    auto step_out = [&](double x) {
        if (box_on)
            apu_box_cycle(box, cps, x, emit);
        else if (band_on)
            cyc_apu_bandlimited_step(x);
    };

    uint32_t t = 0, runs = 0, steps = 0;
    uint32_t other = std::min({frame_at, dmc_next, pulse_next[0], pulse_next[1], tri_next, remix});
    for (;;) {
        if (noise_next < other && noise_next < n && box_on && !cart_sound) {
            // Only the noise changes before anything else does.
            const unsigned rest = 3u * a.tri_output + a.dmc_level;
            NoiseStretch stretch{t, noise_next, runs, steps, lfsr, noise_level, level, phase, sum, count,
                                 std::min(other, n), a.noise_period, noise_on, noise_mode,
                                 apu_mix_of(pulse_index, rest), apu_mix_of(pulse_index, rest + 2 * noise_on), cps};
            box_noise_stretch(stretch, queue);
            t = stretch.t;
            noise_next = stretch.next;
            runs = stretch.runs;
            steps = stretch.steps;
            lfsr = stretch.lfsr;
            noise_level = stretch.level_of_noise;
            level = stretch.level;
            phase = stretch.phase;
            sum = stretch.sum;
            count = stretch.count;
            tnd_index = rest + 2 * noise_level;
            if (t == n)
                break;
        }
        const uint32_t next = std::min(other, noise_next);
        if (next > t) {
            // A constant run up to the next change, or to the end.
            const uint32_t end = std::min(next, n);
            run_out(end - t);
            ++runs;
            t = end;
            if (t == n)
                break;
        }
        if (next == frame_at)
            break;

        // The step at cycle t, with the changes due at it.
        if (dmc_next == t) {
            a.dmc_timer = uint16_t(dmc_timer - 2 * (gets(t) - gets(dmc_at)));
            cyc_apu_dmc_get_step();
            dmc_at = t + 1;
            dmc_timer = a.dmc_timer;
            dmc_next = dmc_next_from(dmc_at, dmc_timer);
        }
        for (int ch = 0; ch < 2; ++ch) {
            if (pulse_next[ch] != t)
                continue;
            ApuPulse q = apu_pulse(ch);
            q.timer = q.period;
            q.duty_step = uint8_t((q.duty_step + 1) & 7);
            pulse_at[ch] = t + 1;
            pulse_next[ch] = t + 2 + 2u * q.period;
            pulse_level[ch] = ((pulse_duty[ch] >> (7 - q.duty_step)) & 1) ? pulse_on[ch] : 0;
        }
        if (noise_next == t) {
            lfsr = apu_lfsr_clocked(lfsr, noise_mode);
            noise_next = t + a.noise_period;
            noise_level = (lfsr & 1) ? 0 : noise_on;
        }
        if (tri_next == t) {
            a.tri_timer = a.tri_period;
            a.tri_step = uint8_t((a.tri_step + 1) & 31);
            a.tri_output = apu_triangle_out(a.tri_step);
            tri_at = t + 1;
            tri_next = t + 1 + a.tri_period;
        }
        // The mix of levels already mixed is the level already made.
        const unsigned p_index = pulse_level[0] + pulse_level[1];
        const unsigned t_index = 3u * a.tri_output + 2u * noise_level + a.dmc_level;
        if (p_index != pulse_index || t_index != tnd_index) {
            pulse_index = p_index;
            tnd_index = t_index;
            level = apu_mix_of(p_index, t_index);
        }
        remix = never;
        other = std::min({frame_at, dmc_next, pulse_next[0], pulse_next[1], tri_next});
        if (observed)
            step_out(cart_sound ? level + apu_cart_audio_sample() : level);
        ++steps;
        if (++t == n)
            break;
    }

    queue.flush();

    // Every timer to cycle t.
    const unsigned gets_now = gets(t);
    for (int ch = 0; ch < 2; ++ch)
        apu_pulse_advance(apu_pulse(ch), gets_now - gets(pulse_at[ch]));
    if (noise_next != never) {
        a.noise_lfsr = lfsr;
        a.noise_timer = uint16_t(noise_next - t);
    } else {
        apu_noise_advance(t);
    }
    apu_triangle_advance(t - tri_at);
    a.dmc_timer = uint16_t(dmc_timer - 2 * (gets_now - gets(dmc_at)));
    a.counter = uint16_t(a.counter + t);
    a.put = uint8_t(put0 ^ (t & 1));
    if (t > 0)
        cyc_apu_copy_halt_flags();

    if (box_on) {
        o.phase = phase;
        o.box_sum = sum;
        o.box_count = count;
    }
    o.last_mix = level;
    if (steps) {
        o.last_dmc_level = a.dmc_level;
        o.mix_dirty = 0;
    }
    if (!observed)
        o.unobserved_cycles += t;
    cyc_apu_catchup.constant_runs += runs;
    cyc_apu_catchup.skipped_cycles += t - steps;
    *stepped += steps;
    return t;
}
