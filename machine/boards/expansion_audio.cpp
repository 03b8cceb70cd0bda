// The boards' own sound chips as the console mixes them with the APU: the
// MMC5's two pulses and PCM, the Namco 163 wavetable, the Sunsoft 5B and the
// VRC6. Each chip advances once per CPU cycle from its board's M2 clock; the
// APU asks for one expansion sample per cycle.
#include <cmath>
#include <cstring>

#include "machine/cart_internal.h"
#include "machine/cart_link.h"

namespace {

// Full-scale level of one 4-bit pulse step in the APU's mix.
constexpr double kPulseMix = 0.00992;
// The APU's full-scale DMC mix value over 127.
constexpr double kPcmMix = 0.004420049150665695;

// Attenuation table for the 5B's 32 volume steps, 1.5 dB apart, filled by
// cyc_expansion_audio_power_on. Entries 0 and 1 stay 0.0, so both are silent.
double s5b_volume[32];

uint16_t get16(const uint8_t* p)
{
    // The VRC6 timers sit inside a plain byte array, so they are copied out rather than read
    // through a uint16_t pointer that might be misaligned.
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

void put16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

// ---- MMC5 pulses -----------------------------------------------------------

unsigned mmc5_pulse_level(const CycMmc5Pulse& p)
{
    // Bit n of an entry is the output at duty step n: 0x02 is high for one step in eight, 0x06 for
    // two, 0x1E for four and 0xF9 for six.
    static const uint8_t duty[4] = {0x02, 0x06, 0x1E, 0xF9};
    if (!p.length || !((duty[p.control >> 6] >> p.duty_step) & 1))
        return 0;
    return (p.control & 0x10) ? (p.control & 15u) : p.env_volume;
}

// Clocks the length counter and the envelope together. Control bit 5 both freezes the length and
// makes the envelope loop from 0 back to 15.
void mmc5_frame_clock(CycMmc5Pulse& p)
{
    if (p.length && !(p.control & 0x20))
        p.length--;
    // A restart requested by a register write takes effect here, at the next frame clock, and uses
    // up that clock without decaying the volume.
    if (p.env_start) {
        p.env_start = 0;
        p.env_divider = p.control & 15;
        p.env_volume = 15;
    } else if (p.env_divider == 0) {
        p.env_divider = p.control & 15;
        if (p.env_volume)
            p.env_volume--;
        else if (p.control & 0x20)
            p.env_volume = 15;
    } else {
        p.env_divider--;
    }
}

// ---- VRC6 ------------------------------------------------------------------

unsigned vrc6_pulse_level(const uint8_t* s, unsigned ch)
{
    const uint8_t* r = s + ch * 3;
    if (!(r[2] & 0x80))
        return 0;
    unsigned duty = (r[0] >> 4) & 7;
    // Bit 7 ignores the duty and holds the level. Otherwise duty 3 sounds on steps 0 to 3, a
    // quarter of the 16 steps.
    return ((r[0] & 0x80) || duty >= s[10 + ch]) ? (r[0] & 15u) : 0;
}

// ---- Namco 163 -------------------------------------------------------------

double n163_gain()
{
    // Loudness relative to a full-scale APU pulse (15 * kPulseMix = 0.1488); 225 is 15 * 15, the
    // nibble range times the volume range.
    double db;
    switch (cyc_cart.header.submapper) {
    case 0: case 1: case 3: db = 12.0; break;
    case 4: db = 16.5; break;
    case 5: db = 18.75; break;
    default: return 0.0;  // submapper 2 and unknown ones have no sound
    }
    return std::pow(10.0, db / 20.0) * 0.1488 / 225.0;
}

// Advances one wavetable channel and leaves its level in sound_output until the next call, so the
// channels take turns instead of being summed. Their phases live in the sound RAM itself.
void n163_channel(CycNamcoBlock& n)
{
    uint8_t* ram = cyc_cart.exram;
    unsigned k = n.sound_channel & 7;
    uint8_t* g = ram + 0x40 + 8 * k;
    uint32_t freq = g[0] | g[2] << 8 | (g[4] & 3u) << 16;
    uint32_t phase = g[1] | g[3] << 8 | uint32_t(g[5]) << 16;
    // The length runs from 4 to 256 samples. The phase has 16 fraction bits, so the wrapped value
    // always fits the three phase bytes.
    uint32_t length = 256u - (g[4] & 0xFC);
    phase = (phase + freq) % (length << 16);
    g[1] = uint8_t(phase);
    g[3] = uint8_t(phase >> 8);
    g[5] = uint8_t(phase >> 16);
    // The sample position counts nibbles, two to a byte with the low one first: position 5 is the
    // high nibble of byte 2.
    unsigned s = ((phase >> 16) + g[6]) & 0xFF;
    uint8_t byte = ram[s >> 1];
    int nibble = (s & 1) ? byte >> 4 : byte & 15;
    n.sound_output = int16_t((nibble - 8) * (g[7] & 15));
    // Channels are served from 7 downwards. With 3 in bits 4-6 of $7F, last is 4 and the order is
    // 7, 6, 5, 4, 7.
    unsigned last = 7 - ((ram[0x7F] >> 4) & 7);
    n.sound_channel = uint8_t(k > last ? k - 1 : 7);
}

// ---- Sunsoft 5B ------------------------------------------------------------

uint32_t s5b_lfsr(const CycFme7Block& f) { return f.s5b_lfsr[0] | uint32_t(f.s5b_lfsr[1]) << 16; }

// Moves the envelope one level along its ramp. The shape register matters only once the ramp has
// reached its end.
void s5b_envelope_step(CycFme7Block& f)
{
    if (f.s5b_env_hold)
        return;
    if (f.s5b_env_rising && f.s5b_env_level <= 30) {
        f.s5b_env_level++;
        return;
    }
    if (!f.s5b_env_rising && f.s5b_env_level > 0) {
        f.s5b_env_level--;
        return;
    }
    uint8_t shape = f.s5b_reg[13];
    if (!(shape & 8)) {
        f.s5b_env_level = 0;
        f.s5b_env_hold = 1;
    } else if (shape & 1) {
        f.s5b_env_hold = 1;
        // The held level depends on direction and the alternate bit: shape 13 rises and stays at
        // 31, shape 11 falls and then jumps to 31, shapes 9 and 15 end at 0.
        f.s5b_env_level = (f.s5b_env_rising == ((shape >> 1) & 1)) ? 0 : 31;
    } else if (shape & 2) {
        // Only the direction flips, so the end level of a triangle lasts for two steps.
        f.s5b_env_rising ^= 1;
    } else {
        f.s5b_env_level = f.s5b_env_rising ? 0 : 31;
    }
}

}  // namespace

// ---- per-cycle steps -------------------------------------------------------

void cyc_mmc5_sound_m2()
{
    CycMmc5Block& m = cyc_mmc5();
    for (CycMmc5Pulse& p : m.pulse) {
        if (p.timer == 0) {
            // Counting down through zero makes a step last 2 * (period + 1) cycles: period 253
            // reloads 507 and gives 508.
            p.timer = uint16_t(((p.period_hi & 7u) << 8 | p.period_lo) * 2 + 1);
            p.duty_step = (p.duty_step + 1) & 7;
        } else {
            p.timer--;
        }
    }
    // The divider wraps every 7457 cycles, which clocks lengths and envelopes at about 240 Hz on
    // an NTSC CPU.
    if (m.frame_divider >= 7456) {
        m.frame_divider = 0;
        mmc5_frame_clock(m.pulse[0]);
        mmc5_frame_clock(m.pulse[1]);
    } else {
        m.frame_divider++;
    }
}

void cyc_mmc5_sound_write(uint16_t addr, uint8_t value)
{
    CycMmc5Block& m = cyc_mmc5();
    if (addr <= 0x5007) {
        CycMmc5Pulse& p = m.pulse[(addr >> 2) & 1];
        switch (addr & 3) {
        case 0: p.control = value; break;
        case 1: break;  // no sweep unit
        case 2: p.period_lo = value; break;
        default:
            p.period_hi = value & 7;
            // The length loads only while the channel is enabled, but the duty and envelope
            // restart either way.
            if (m.sound_enable & (1u << ((addr >> 2) & 1)))
                p.length = cyc_cart_link_length(value >> 3);
            p.duty_step = 0;
            p.env_start = 1;
            break;
        }
    } else if (addr == 0x5010) {
        m.pcm_mode = value;
    } else if (addr == 0x5011) {
        // CPU writes reach the PCM level only while bit 0 of the mode is clear.
        if (!(m.pcm_mode & 1))
            cyc_mmc5_pcm_feed(value);
    } else if (addr == 0x5015) {
        m.sound_enable = value & 3;
        // Disabling silences a pulse at once; enabling it again does not bring back the length,
        // which needs a new write to the fourth register.
        for (unsigned i = 0; i < 2; ++i)
            if (!(value & (1u << i)))
                m.pulse[i].length = 0;
    }
}

void cyc_mmc5_pcm_feed(uint8_t value)
{
    CycMmc5Block& m = cyc_mmc5();
    // A zero byte is a marker, not a sample: it keeps the old level and sets pcm_irq, which any
    // other value clears.
    if (value)
        m.pcm_level = value;
    m.pcm_irq = value == 0;
}

uint8_t cyc_mmc5_sound_status()
{
    const CycMmc5Block& m = cyc_mmc5();
    return uint8_t((m.pulse[0].length ? 1 : 0) | (m.pulse[1].length ? 2 : 0));
}

void cyc_vrc6_sound_m2()
{
    // Bytes 0-8 are the channel registers, 9 the control, 10-11 the pulse steps, 12-13 the saw
    // step and accumulator, and 14-19 the three timers.
    uint8_t* s = cyc_cart.board.vrc6_sound;
    if (s[9] & 1)
        return;
    // Bit 2 wins over bit 1, so with both set the periods are divided by 256.
    unsigned shift = (s[9] & 4) ? 8 : (s[9] & 2) ? 4 : 0;
    for (unsigned ch = 0; ch < 3; ++ch) {
        uint8_t* t = s + 14 + ch * 2;
        uint16_t timer = get16(t);
        const uint8_t* r = s + ch * 3;
        if (timer) {
            put16(t, uint16_t(timer - 1));
            continue;
        }
        put16(t, uint16_t((((r[2] & 15u) << 8) | r[1]) >> shift));
        // The timer of a disabled channel keeps reloading; only its waveform stands still.
        if (!(r[2] & 0x80))
            continue;
        if (ch < 2) {
            s[10 + ch] = (s[10 + ch] - 1) & 15;
        } else {
            uint8_t step = s[12];
            if (step == 13) {
                s[12] = 0;
                s[13] = 0;
            } else {
                // The saw adds its rate on steps 1, 3, 5, 7, 9 and 11, then clears on step 13.
                // Rate 42 peaks at 252; a larger one wraps the 8-bit accumulator.
                if (step & 1)
                    s[13] = uint8_t(s[13] + (s[6] & 0x3F));
                s[12] = uint8_t(step + 1);
            }
        }
    }
}

void cyc_n163_tick()
{
    CycNamcoBlock& n = cyc_namco();
    // Bit 15 enables the 15-bit IRQ counter, which stops at 0x7FFF and so never carries into the
    // enable bit.
    if ((n.irq_count & 0x8000) && (n.irq_count & 0x7FFF) != 0x7FFF) {
        n.irq_count++;
        if ((n.irq_count & 0x7FFF) == 0x7FFF)
            cyc_cart.board.irq_out = 1;
    }
    if (n.n163_reg[12] & 0x40)
        return;
    // One channel is updated every 15 cycles, so with all eight in use each gets its turn every
    // 120.
    if (++n.sound_cycle < 15)
        return;
    n.sound_cycle = 0;
    n163_channel(n);
}

void cyc_5b_tick()
{
    CycFme7Block& f = cyc_fme7();
    if (++f.s5b_prescaler < 16)
        return;
    f.s5b_prescaler = 0;
    for (unsigned ch = 0; ch < 3; ++ch) {
        unsigned period = (f.s5b_reg[ch * 2 + 1] & 15u) << 8 | f.s5b_reg[ch * 2];
        if (!period)
            period = 1;
        // Comparing with >= lets a period lowered below the running count take effect on the next
        // tick.
        if (++f.s5b_tone_count[ch] >= period) {
            f.s5b_tone_count[ch] = 0;
            f.s5b_tone_out ^= uint8_t(1u << ch);
        }
    }
    unsigned env_period = unsigned(f.s5b_reg[12]) << 8 | f.s5b_reg[11];
    if (!env_period)
        env_period = 1;
    if (++f.s5b_env_count >= env_period) {
        f.s5b_env_count = 0;
        s5b_envelope_step(f);
    }
    // Noise is clocked on every second prescaled tick, once per 32 CPU cycles at period 1.
    f.s5b_noise_half ^= 1;
    if (!f.s5b_noise_half) {
        unsigned period = f.s5b_reg[6] & 0x1F;
        if (!period)
            period = 1;
        if (++f.s5b_noise_count >= period) {
            f.s5b_noise_count = 0;
            uint32_t l = s5b_lfsr(f);
            l = ((l & 0xFFFF) | (((l ^ (l >> 3)) & 1) << 16)) >> 1;
            f.s5b_lfsr[0] = uint16_t(l);
            f.s5b_lfsr[1] = uint16_t(l >> 16);
        }
    }
}

double cyc_5b_sample()
{
    const CycFme7Block& f = cyc_fme7();
    uint32_t lfsr = s5b_lfsr(f);
    double sum = 0.0;
    for (unsigned ch = 0; ch < 3; ++ch) {
        // A set mixer bit forces its source high, so a channel with tone and noise both off
        // outputs its volume as a constant level.
        bool tone = ((f.s5b_reg[7] >> ch) & 1) || ((f.s5b_tone_out >> ch) & 1);
        bool noise = ((f.s5b_reg[7] >> (ch + 3)) & 1) || (lfsr & 1);
        if (!tone || !noise)
            continue;
        uint8_t v = f.s5b_reg[8 + ch];
        // A 4-bit volume v uses entry 2v + 1, so 15 reaches the same full level as envelope step
        // 31.
        unsigned index = (v & 0x10) ? (f.s5b_env_level & 31u) : (v & 15) ? 2u * (v & 15) + 1 : 0;
        sum += s5b_volume[index];
    }
    return sum * 0.1488;
}

void cyc_expansion_audio_power_on()
{
    CycCartState& c = cyc_cart;
    // Entry 31 becomes 1.0, so the table is built only once.
    if (s5b_volume[31] == 0.0)
        for (int i = 2; i < 32; ++i)
            s5b_volume[i] = std::pow(10.0, (i - 31) * 1.5 / 20.0);
    CycFme7Block& f = cyc_fme7();
    std::memset(f.s5b_reg, 0, 16);
    f.s5b_address = 0;
    f.s5b_prescaler = f.s5b_noise_half = f.s5b_noise_count = f.s5b_tone_out = 0;
    f.s5b_env_level = f.s5b_env_rising = f.s5b_env_hold = 0;
    std::memset(f.s5b_tone_count, 0, sizeof f.s5b_tone_count);
    f.s5b_env_count = 0;
    if (c.mapper == 69) {
        // The noise register needs a set bit: from all zeros its feedback would stay zero for
        // good.
        f.s5b_lfsr[0] = 1;
        f.s5b_lfsr[1] = 0;
    }
    if (c.mapper == 5)
        cyc_mmc5().pcm_level = 255;
}

double cyc_cart_audio_sample()
{
    const CycCartState& c = cyc_cart;
    switch (c.mapper) {
    case 5: {
        const CycMmc5Block& m = cyc_mmc5();
        return -(m.pcm_level * kPcmMix + (mmc5_pulse_level(m.pulse[0]) + mmc5_pulse_level(m.pulse[1])) * kPulseMix);
    }
    case 19: {
        const CycNamcoBlock& n = cyc_namco();
        // sound_output keeps its last value while the sound is disabled, so the mute has to be
        // applied here too.
        if (n.n163_reg[12] & 0x40)
            return 0.0;
        return n.sound_output * n163_gain();
    }
    case 24: case 26: {
        const uint8_t* s = c.board.vrc6_sound;
        // The saw contributes its top five bits, so the sum reaches at most 31 + 15 + 15 = 61.
        unsigned level = (s[13] >> 3) + vrc6_pulse_level(s, 0) + vrc6_pulse_level(s, 1);
        return -double(level) * kPulseMix;
    }
    case 69: return cyc_5b_sample();
    case 85: return c.board.vrc7_sample * (-1.0 / 32768.0);
    default: return 0.0;  // the disk system's provider is absent: silence
    }
}

bool cyc_cart_has_expansion_audio()
{
    switch (cyc_cart.mapper) {
    case 5: case 19: case 24: case 26: case 69: case 85: return true;  // the boards cyc_cart_audio_sample hears
    default: return false;
    }
}

// Unlike cyc_cart_has_expansion_audio this counts mapper 20, whose sample is 0.0 here, and leaves
// out 5 and 69.
bool cyc_cart_has_famicom_audio()
{
    switch (cyc_cart.mapper) {
    case 19: case 20: case 24: case 26: case 85: return true;
    default: return false;
    }
}
