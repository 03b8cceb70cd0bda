// The audio output chain: the non-linear mixer, the box-average resampler,
// the "nes" and "famicom" filter chains and the 32768-sample ring.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "units/apu_internal.h"
#include "units/apu_machine.h"

// Turns mixed levels, one per CPU cycle, into 16-bit samples waiting in a ring.
// cyc_apu_output_level sends each level down one of two paths: box averaging or band-limited
// steps. Box averages go to cyc_apu_emit_sample, which filters, clamps and stores them until
// cyc_apu_read_samples takes them out. Starting, reading, and changing the filter or the
// unobserved mask flush first, so cycles still pending are handled under the old settings.
CycAudioOutput cyc_audio;

// Requests that outlive power-on and apply at the next start.
static int requested_synthesis = 0;
static int requested_stage = 0;  // 0 default, 1 "nes", 2 "famicom"
static uint64_t samples_emitted = 0;

void cyc_apu_output_power_on()
{
    // Clears only the members laid out before unobserved_mask; that one and those after it survive
    // power-on, so member order matters here.
    std::memset(&cyc_audio, 0, offsetof(CycAudioOutput, unobserved_mask));
}

static int resolve_stage(int stage)
{
    if (stage == 1 || stage == 2)
        return stage;
    return apu_cart_has_famicom_audio() ? 2 : 1;
}

static double high_pass_coef(double rc, double dt) { return rc / (rc + dt); }

void cyc_apu_audio_start(bool enable, int rate)
{
    cyc_apu_flush();
    apu_mark_mix();
    CycAudioOutput& o = cyc_audio;
    // A rate of zero or less also switches output off, which keeps it out of the divisions below.
    if (!enable || rate <= 0) {
        o.output_on = 0;
        return;
    }
    o.output_on = 1;
    o.cycles_per_sample = apu_tables::cpu_clock_hz[apu_region()] / rate;
    o.synthesis = requested_synthesis;
    o.box_count = 0;
    o.phase = 0;
    o.box_sum = 0;
    if (o.synthesis == 1) {
        cyc_apu_build_sinc_table();
        o.bl_cycle = 0;
        o.bl_last_level = 0;
        o.bl_integrator = 0;
        o.bl_out_index = 0;
        std::memset(o.bl_accum, 0, sizeof o.bl_accum);
    }
    o.filter_chain = resolve_stage(requested_stage);

    double dt = 1.0 / rate;
    // At 44100 Hz, dt is about 0.0000227 and this coefficient about 0.987; a higher rate brings it
    // closer to 1.
    o.hp1_coef = high_pass_coef(0.0017683882565766166, dt);   // 90 Hz
    o.hp2_coef = high_pass_coef(0.0003617157797543079, dt);   // 440 Hz
    o.lp_coef = dt / (dt + 0.000011368210220849678);          // 14 kHz
    o.fam_coef = high_pass_coef(0.004301484948429608, dt);    // 37 Hz

    // Entry 0 is silence, set apart because the formula divides by n. For n = 30, 8128 / 30 + 100
    // is about 370.9, giving about 0.2575.
    o.pulse_table[0] = 0;
    for (int n = 1; n < 31; ++n)
        o.pulse_table[n] = float(95.52 / (8128.0 / n + 100));
    o.tnd_table[0] = 0;
    for (int n = 1; n < 203; ++n)
        o.tnd_table[n] = float(163.67 / (24329.0 / n + 100));
}

size_t cyc_apu_read_samples(int16_t* out, size_t max)
{
    cyc_apu_flush();
    CycAudioOutput& o = cyc_audio;
    size_t n = 0;
    // Equal indices mean an empty ring. Data that wraps takes two passes: with read 32760, write 8
    // and room for 100, it copies 8 samples, wraps read to 0, then copies 8 more.
    while (n < max && o.ring_read != o.ring_write) {
        // The samples up to the write index or the ring's end, in one copy.
        const uint32_t end = o.ring_write > o.ring_read ? o.ring_write : uint32_t(CYC_AUDIO_RING_SIZE);
        const size_t take = std::min<size_t>(max - n, end - o.ring_read);
        std::memcpy(out + n, o.ring + o.ring_read, take * sizeof *out);
        n += take;
        o.ring_read = uint32_t((o.ring_read + take) % CYC_AUDIO_RING_SIZE);
    }
    return n;
}

int cyc_apu_synthesis()
{
    return cyc_audio.output_on ? cyc_audio.synthesis : requested_synthesis;
}

void cyc_apu_set_synthesis(int mode)
{
    requested_synthesis = mode == 1 ? 1 : 0;
}

int cyc_apu_filter_mode()
{
    return resolve_stage(requested_stage);
}

void cyc_apu_set_filter_mode(int mode)
{
    cyc_apu_flush();
    // Unlike the synthesis, a new filter takes effect at once while output is on.
    requested_stage = (mode == 1 || mode == 2) ? mode : 0;
    if (cyc_audio.output_on)
        cyc_audio.filter_chain = resolve_stage(requested_stage);
}

void cyc_apu_set_unobserved(uint32_t mask, bool on)
{
    CycAudioOutput& o = cyc_audio;
    uint32_t next = on ? (o.unobserved_mask | mask) : (o.unobserved_mask & ~mask);
    if (next == o.unobserved_mask)
        return;
    cyc_apu_flush();
    // Counts a span only when the mask leaves zero; further bits join the open span.
    if (o.unobserved_mask == 0)
        ++o.unobserved_spans;
    o.unobserved_mask = next;
    // Once the last bit clears, averaging restarts so that no partial box from before the gap
    // leaks into the next sample.
    if (next == 0) {
        o.phase = 0;
        o.box_sum = 0;
        o.box_count = 0;
    }
}

uint64_t cyc_apu_sample_count()
{
    return samples_emitted;
}

void cyc_apu_output_level(double x)
{
    if (cyc_audio.synthesis == 1)
        cyc_apu_bandlimited_step(x);
    else
        cyc_apu_output_cycle(x);
}

static ApuBox box() { return {cyc_audio.phase, cyc_audio.box_sum, cyc_audio.box_count}; }

void cyc_apu_output_cycle(double x)
{
    apu_box_cycle(box(), cyc_audio.cycles_per_sample, x, cyc_apu_emit_sample);
}

void cyc_apu_emit_sample(double v)
{
    CycAudioOutput& o = cyc_audio;
    // Both chains run on every sample, whichever is heard, so switching filter_chain finds current
    // filter memories. Each previous input is replaced only after its use.
    o.hp1_out = (o.hp1_out + v - o.hp1_prev_in) * o.hp1_coef;
    o.hp1_prev_in = v;
    o.hp2_out = (o.hp2_out + o.hp1_out - o.hp2_prev_in) * o.hp2_coef;
    o.hp2_prev_in = o.hp1_out;
    o.lp_out += (o.hp2_out - o.lp_out) * o.lp_coef;
    o.fam_out = (o.fam_out + v - o.fam_prev_in) * o.fam_coef;
    o.fam_prev_in = v;

    double s = (o.filter_chain == 2 ? o.fam_out : o.lp_out) * 30000.0;
    // Clamping keeps the int16_t conversion in range: a level of 1.2 scales to 36000 and is stored
    // as 32767.
    if (s > 32767.0)
        s = 32767.0;
    else if (s < -32768.0)
        s = -32768.0;

    // One slot stays empty to tell a full ring from an empty one.
    uint32_t next = (o.ring_write + 1) % CYC_AUDIO_RING_SIZE;
    if (o.ring_read == next)  // full: the oldest sample is lost
        o.ring_read = (o.ring_read + 1) % CYC_AUDIO_RING_SIZE;
    o.ring[o.ring_write] = int16_t(s);
    o.ring_write = next;
    ++samples_emitted;
}

// The output side of a skipped constant run: n cycles at the level last mixed.
void cyc_apu_output_skip(unsigned n, bool in_catchup)
{
    CycAudioOutput& o = cyc_audio;
    if (o.unobserved_mask) {
        o.unobserved_cycles += n;
        return;
    }
    if (o.synthesis == 1) {
        // A constant level adds no step, so only the clock moves before the drain.
        o.bl_cycle += n;
        cyc_apu_bandlimited_drain();
        return;
    }
    double x = o.last_mix;
    if (!in_catchup) {
        // Same additions in the same order as n steps; the run stops short of
        // the next sample boundary.
        for (unsigned i = 0; i < n; ++i) {
            // Multiplying x by n could round differently: ten additions of 0.1 do not give exactly
            // 1.
            o.box_sum += x;
            o.phase += 1;
        }
        o.box_count += n;
        return;
    }
    if (o.cycles_per_sample >= 1 && o.cycles_per_sample <= 2097152) {
        apu_box_run(box(), o.cycles_per_sample, n, x, cyc_apu_emit_sample);
    } else {
        for (unsigned i = 0; i < n; ++i)
            cyc_apu_output_cycle(x);
    }
}
