// The "AOUT" save-state section of the output chain, with its validation.
#include <cmath>
#include <cstring>

#include "units/apu_internal.h"

namespace {

// Packs the output chain into a block of fixed size and restores it. Loading decodes the scalar
// fields into an AoutSection, and section_valid checks them, and the accumulator still in the
// buffer, before cyc_audio is touched. With apply false, loading stops after that check, so a
// caller can test a block without changing anything. Offsets are written out by hand in the
// saving, decoding and loading code, so a layout change must reach all of them and the version.
constexpr uint32_t AOUT_VERSION = 2;
// The seven filter doubles start at 48 and end at 48 + 56 = 104; the ring's 32768 two-byte samples
// then end at 65640.
constexpr size_t OFF_RING = 104;
constexpr size_t OFF_SYNTHESIS = 65640;
// The four-byte synthesis field ends at 65644; four bytes of padding keep the 64-bit fields at
// multiples of eight.
constexpr size_t OFF_BL_CYCLE = 65648;
constexpr size_t OFF_BL_ACCUM = 65680;
static_assert(OFF_BL_ACCUM + 256 * 8 == CYC_AUDIO_SECTION_SIZE);

// Copying bytes avoids any alignment demand on the buffer; values are kept in the host's byte
// order.
template <typename T> void put(uint8_t* b, size_t off, T v) { std::memcpy(b + off, &v, sizeof v); }
template <typename T> T get(const uint8_t* b, size_t off)
{
    T v;
    std::memcpy(&v, b + off, sizeof v);
    return v;
}

// The section's fields, decoded.
struct AoutSection {
    uint32_t version, output_on;
    int32_t filter_chain;
    uint32_t box_count, ring_write, ring_read;
    double cycles_per_sample, phase, box_sum;
    double filters[7];  // hp1_prev_in, hp1_out, hp2_prev_in, hp2_out, lp_out, fam_prev_in, fam_out
    int32_t synthesis;
    uint64_t bl_cycle, bl_out_index;
    double bl_last_level, bl_integrator;
};

AoutSection decode(const uint8_t* b)
{
    AoutSection s;
    s.version = get<uint32_t>(b, 0);
    s.output_on = get<uint32_t>(b, 4);
    s.filter_chain = get<int32_t>(b, 8);
    s.box_count = get<uint32_t>(b, 12);
    s.ring_write = get<uint32_t>(b, 16);
    s.ring_read = get<uint32_t>(b, 20);
    s.cycles_per_sample = get<double>(b, 24);
    s.phase = get<double>(b, 32);
    s.box_sum = get<double>(b, 40);
    for (int i = 0; i < 7; ++i)
        s.filters[i] = get<double>(b, 48 + 8 * i);
    s.synthesis = get<int32_t>(b, OFF_SYNTHESIS);
    s.bl_cycle = get<uint64_t>(b, OFF_BL_CYCLE);
    s.bl_out_index = get<uint64_t>(b, OFF_BL_CYCLE + 8);
    s.bl_last_level = get<double>(b, OFF_BL_CYCLE + 16);
    s.bl_integrator = get<double>(b, OFF_BL_CYCLE + 24);
    return s;
}

// A NaN would never leave the recursive filters, since each output feeds the next, and it would
// slip past the clamp's comparisons.
bool bounded(double v) { return std::isfinite(v) && std::fabs(v) <= 1000000.0; }

bool section_valid(const uint8_t* b, const AoutSection& s)
{
    const CycAudioOutput& o = cyc_audio;
    if (s.version != AOUT_VERSION || s.output_on > 1 || (s.synthesis != 0 && s.synthesis != 1))
        return false;
    // Chain 0 is accepted only with output off; a started output has 1 or 2.
    if (!(s.filter_chain == 1 || s.filter_chain == 2 || (s.filter_chain == 0 && s.output_on == 0)))
        return false;
    double cps = s.cycles_per_sample;
    if (!std::isfinite(cps) || cps < 0 || (s.output_on && cps < 1))
        return false;
    // The phase must lie below one sample's length; the exception admits an output with both
    // values at zero.
    if (!std::isfinite(s.phase) || s.phase < 0 || !(s.phase < cps || (s.phase == 0 && cps == 0)))
        return false;
    // The limit grows with the cycles summed: a box_count of 3 allows up to 4000000 either way.
    if (!std::isfinite(s.box_sum) || std::fabs(s.box_sum) > (double(s.box_count) + 1) * 1000000.0)
        return false;
    // At 40.58 cycles per sample, a count of 41 passes and 42 fails.
    if (double(s.box_count) > std::ceil(cps))
        return false;
    // Both indices address the ring before any modulo is applied, so an out-of-range one would
    // reach outside the array.
    if (s.ring_write >= CYC_AUDIO_RING_SIZE || s.ring_read >= CYC_AUDIO_RING_SIZE)
        return false;
    for (double f : s.filters)
        if (!bounded(f))
            return false;
    if (!bounded(s.bl_last_level) || !bounded(s.bl_integrator))
        return false;
    for (int i = 0; i < 256; ++i)
        if (!bounded(get<double>(b, OFF_BL_ACCUM + 8 * i)))
            return false;
    // Two running outputs must agree on the rate exactly. If either is off the difference passes
    // here, and loading then resets the output instead of copying.
    if (o.output_on && s.output_on && cps != o.cycles_per_sample)
        return false;
    // The band-limited output index must lie within the accumulator's reach of
    // the clock; otherwise the next cycle would emit an unbounded run of samples.
    if (s.output_on && s.synthesis == 1) {
        // With bl_cycle 1000 and 40 cycles per sample, pos is 25, so an output index of 26 passes
        // and 27 fails. In the other direction, index 0 allows pos up to 255.
        double pos = std::floor(double(s.bl_cycle) / cps);
        if (double(s.bl_out_index) > pos + 1 || pos >= double(s.bl_out_index) + 256)
            return false;
    }
    return true;
}

}  // namespace

size_t cyc_apu_output_save(void* buffer, size_t size)
{
    // A null or short buffer gets nothing written and the needed size back. Success returns the
    // same number, so the caller must compare sizes itself.
    if (!buffer || size < CYC_AUDIO_SECTION_SIZE)
        return CYC_AUDIO_SECTION_SIZE;
    cyc_apu_flush();
    const CycAudioOutput& o = cyc_audio;
    uint8_t* b = static_cast<uint8_t*>(buffer);
    // Zeroing first gives the padding fixed contents, so equal states produce equal blocks.
    std::memset(b, 0, CYC_AUDIO_SECTION_SIZE);
    put<uint32_t>(b, 0, AOUT_VERSION);
    put<uint32_t>(b, 4, o.output_on ? 1 : 0);
    put<int32_t>(b, 8, o.filter_chain);
    put<uint32_t>(b, 12, o.box_count);
    put<uint32_t>(b, 16, o.ring_write);
    put<uint32_t>(b, 20, o.ring_read);
    put<double>(b, 24, o.cycles_per_sample);
    put<double>(b, 32, o.phase);
    put<double>(b, 40, o.box_sum);
    const double filters[7] = {o.hp1_prev_in, o.hp1_out, o.hp2_prev_in, o.hp2_out, o.lp_out, o.fam_prev_in, o.fam_out};
    for (int i = 0; i < 7; ++i)
        put<double>(b, 48 + 8 * i, filters[i]);
    std::memcpy(b + OFF_RING, o.ring, sizeof o.ring);
    put<int32_t>(b, OFF_SYNTHESIS, o.synthesis);
    put<uint64_t>(b, OFF_BL_CYCLE, o.bl_cycle);
    put<uint64_t>(b, OFF_BL_CYCLE + 8, o.bl_out_index);
    put<double>(b, OFF_BL_CYCLE + 16, o.bl_last_level);
    put<double>(b, OFF_BL_CYCLE + 24, o.bl_integrator);
    std::memcpy(b + OFF_BL_ACCUM, o.bl_accum, sizeof o.bl_accum);
    return CYC_AUDIO_SECTION_SIZE;
}

bool cyc_apu_output_load(const void* data, size_t length, bool apply)
{
    if (!data || length != CYC_AUDIO_SECTION_SIZE)
        return false;
    const uint8_t* b = static_cast<const uint8_t*>(data);
    AoutSection s = decode(b);
    if (!section_valid(b, s))
        return false;
    if (!apply)
        return true;

    // Pending cycles must run into the old state; flushed later, they would advance the restored
    // one.
    cyc_apu_flush();
    CycAudioOutput& o = cyc_audio;
    // Exact comparison of the doubles works because the rate is saved bit for bit. The saved
    // filter_chain is not applied: the current choice stays, and the memories of both chains are
    // restored.
    bool same = s.output_on == o.output_on && s.cycles_per_sample == o.cycles_per_sample &&
                s.synthesis == o.synthesis;
    if (same) {
        o.hp1_prev_in = s.filters[0];
        o.hp1_out = s.filters[1];
        o.hp2_prev_in = s.filters[2];
        o.hp2_out = s.filters[3];
        o.lp_out = s.filters[4];
        o.fam_prev_in = s.filters[5];
        o.fam_out = s.filters[6];
        std::memcpy(o.ring, b + OFF_RING, sizeof o.ring);
        o.ring_write = s.ring_write;
        o.ring_read = s.ring_read;
        o.phase = s.phase;
        o.box_sum = s.box_sum;
        o.box_count = s.box_count;
        o.bl_cycle = s.bl_cycle;
        o.bl_out_index = s.bl_out_index;
        o.bl_last_level = s.bl_last_level;
        o.bl_integrator = s.bl_integrator;
        std::memcpy(o.bl_accum, b + OFF_BL_ACCUM, sizeof o.bl_accum);
    } else {
        // Made at another rate or synthesis: start the output afresh.
        o.hp1_prev_in = o.hp1_out = o.hp2_prev_in = o.hp2_out = o.lp_out = 0;
        o.fam_prev_in = o.fam_out = 0;
        o.phase = o.box_sum = 0;
        o.box_count = 0;
        o.bl_cycle = o.bl_out_index = 0;
        o.bl_last_level = o.bl_integrator = 0;
        std::memset(o.bl_accum, 0, sizeof o.bl_accum);
        std::memset(o.ring, 0, sizeof o.ring);
        // Equal indices leave the ring empty, so samples not yet read are dropped.
        o.ring_write = o.ring_read = 0;
    }
    apu_mark_mix();
    return true;
}
