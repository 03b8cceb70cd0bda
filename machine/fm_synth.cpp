// The OPLL-type FM core: log-sine waves turned linear through an exponent
// table, a 7-bit envelope stepped on a shared counter, an LFO for vibrato and
// tremolo, two operators per channel with modulator feedback.
#include "machine/fm_synth.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {
// Turns register writes into FM samples. cyc_fm_write decodes a register into patches and slots
// and flags what has become stale; cyc_fm_update then advances one chip sample by refreshing
// flagged slots, stepping envelopes and phases, and filling the channel outputs. cyc_fm_calc runs
// that as often as the output rate demands, mixes the channels and resamples if needed. Even slots
// are modulators and odd slots carriers, while rhythm mode turns slots 14 to 17 into single
// voices. The lookup tables are shared by all cores and built by cyc_fm_create; other playing
// state lives in the core.
void* zeroed(size_t size) { return std::calloc(1, size); }
}  // namespace

// A replacement must return zeroed memory, because cyc_fm_create leads to a free of c->conv before
// that field has been assigned. The block must also be acceptable to std::free, which cyc_fm_free
// uses.
void* (*cyc_fm_allocate)(size_t size) = zeroed;

namespace {

constexpr int kPgBits = 10;
constexpr int kPgWidth = 1 << kPgBits;
// The phase counter has 19 bits: the top 10 pick a wave entry and the low 9 are the fraction.
constexpr int kDpBits = 19;
constexpr uint32_t kDpMask = (1u << kDpBits) - 1;
constexpr int kDpBaseBits = kDpBits - kPgBits;
// Envelope levels are attenuation, so 0 is loudest and 127 quietest.
constexpr int kEgMute = 127;
constexpr int kEgAudible = 124;   // levels from here on output nothing
constexpr int kDampEnd = 122;     // a damped slot restarts above this level

bool tables_built = false;
// Entries are logarithmic attenuation in 1/256 octave with the sign in bit 15, so volume changes
// are additions instead of multiplications.
uint16_t full_sine[kPgWidth];
uint16_t half_sine[kPgWidth];
uint16_t exp_table[256];
uint8_t tll_table[16][8][64][4];
uint8_t rks_table[16][2];
int8_t pm_table[8][8];
uint8_t am_table[210];

// Multipliers are stored doubled so that index 0 can stand for one half; phase_step shifts the
// extra factor out again.
const uint8_t ml_table[16] = {1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 20, 24, 24, 30, 30};

// Rows are picked by the low two rate bits and hold 4, 5, 6 or 7 ones in eight places, which
// spaces in-between rates evenly.
const uint8_t eg_step_table[4][8] = {
    {0, 1, 0, 1, 0, 1, 0, 1},
    {0, 1, 0, 1, 1, 1, 0, 1},
    {0, 1, 1, 1, 0, 1, 1, 1},
    {0, 1, 1, 1, 1, 1, 1, 1},
};

// Three instrument sets of 19 entries, 8 register-format bytes each. Entry 0 is
// the user instrument (registers $00-$07); 16-18 are the rhythm voices.
const uint8_t patch_sets[3][19][8] = {
    {
        // The YM2413's tones.
        {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
        {0x71, 0x61, 0x1E, 0x17, 0xD0, 0x78, 0x00, 0x17},
        {0x13, 0x41, 0x1A, 0x0D, 0xD8, 0xF7, 0x23, 0x13},
        {0x13, 0x01, 0x99, 0x00, 0xF2, 0xC4, 0x21, 0x23},
        {0x11, 0x61, 0x0E, 0x07, 0x8D, 0x64, 0x70, 0x27},
        {0x32, 0x21, 0x1E, 0x06, 0xE1, 0x76, 0x01, 0x28},
        {0x31, 0x22, 0x16, 0x05, 0xE0, 0x71, 0x00, 0x18},
        {0x21, 0x61, 0x1D, 0x07, 0x82, 0x81, 0x11, 0x07},
        {0x33, 0x21, 0x2D, 0x13, 0xB0, 0x70, 0x00, 0x07},
        {0x61, 0x61, 0x1B, 0x06, 0x64, 0x65, 0x10, 0x17},
        {0x41, 0x61, 0x0B, 0x18, 0x85, 0xF0, 0x81, 0x07},
        {0x33, 0x01, 0x83, 0x11, 0xEA, 0xEF, 0x10, 0x04},
        {0x17, 0xC1, 0x24, 0x07, 0xF8, 0xF8, 0x22, 0x12},
        {0x61, 0x50, 0x0C, 0x05, 0xD2, 0xF5, 0x40, 0x42},
        {0x01, 0x01, 0x55, 0x03, 0xE9, 0x90, 0x03, 0x02},
        {0x41, 0x41, 0x89, 0x03, 0xF1, 0xE4, 0xC0, 0x13},
        {0x01, 0x01, 0x18, 0x0F, 0xDF, 0xF8, 0x6A, 0x6D},
        {0x01, 0x01, 0x00, 0x00, 0xC8, 0xD8, 0xA7, 0x68},
        {0x05, 0x01, 0x00, 0x00, 0xF8, 0xAA, 0x59, 0x55},
    },
    {
        // The VRC7's tones.
        {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
        {0x03, 0x21, 0x05, 0x06, 0xE8, 0x81, 0x42, 0x27},
        {0x13, 0x41, 0x14, 0x0D, 0xD8, 0xF6, 0x23, 0x12},
        {0x11, 0x11, 0x08, 0x08, 0xFA, 0xB2, 0x20, 0x12},
        {0x31, 0x61, 0x0C, 0x07, 0xA8, 0x64, 0x61, 0x27},
        {0x32, 0x21, 0x1E, 0x06, 0xE1, 0x76, 0x01, 0x28},
        {0x02, 0x01, 0x06, 0x00, 0xA3, 0xE2, 0xF4, 0xF4},
        {0x21, 0x61, 0x1D, 0x07, 0x82, 0x81, 0x11, 0x07},
        {0x23, 0x21, 0x22, 0x17, 0xA2, 0x72, 0x01, 0x17},
        {0x35, 0x11, 0x25, 0x00, 0x40, 0x73, 0x72, 0x01},
        {0xB5, 0x01, 0x0F, 0x0F, 0xA8, 0xA5, 0x51, 0x02},
        {0x17, 0xC1, 0x24, 0x07, 0xF8, 0xF8, 0x22, 0x12},
        {0x71, 0x23, 0x11, 0x06, 0x65, 0x74, 0x18, 0x16},
        {0x01, 0x02, 0xD3, 0x05, 0xC9, 0x95, 0x03, 0x02},
        {0x61, 0x63, 0x0C, 0x00, 0x94, 0xC0, 0x33, 0xF6},
        {0x21, 0x72, 0x0D, 0x00, 0xC1, 0xD5, 0x56, 0x06},
        {0x01, 0x01, 0x18, 0x0F, 0xDF, 0xF8, 0x6A, 0x6D},
        {0x01, 0x01, 0x00, 0x00, 0xC8, 0xD8, 0xA7, 0x68},
        {0x05, 0x01, 0x00, 0x00, 0xF8, 0xAA, 0x59, 0x55},
    },
    {
        // The YMF281B's tones.
        {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
        {0x62, 0x21, 0x1A, 0x07, 0xF0, 0x6F, 0x00, 0x16},
        {0x40, 0x10, 0x45, 0x00, 0xF6, 0x83, 0x73, 0x63},
        {0x13, 0x01, 0x99, 0x00, 0xF2, 0xC3, 0x21, 0x23},
        {0x01, 0x61, 0x0B, 0x0F, 0xF9, 0x64, 0x70, 0x17},
        {0x32, 0x21, 0x1E, 0x06, 0xE1, 0x76, 0x01, 0x28},
        {0x60, 0x01, 0x82, 0x0E, 0xF9, 0x61, 0x20, 0x27},
        {0x21, 0x61, 0x1C, 0x07, 0x84, 0x81, 0x11, 0x07},
        {0x37, 0x32, 0xC9, 0x01, 0x66, 0x64, 0x40, 0x28},
        {0x01, 0x21, 0x07, 0x03, 0xA5, 0x71, 0x51, 0x07},
        {0x06, 0x01, 0x5E, 0x07, 0xF3, 0xF3, 0xF6, 0x13},
        {0x00, 0x00, 0x18, 0x06, 0xF5, 0xF3, 0x20, 0x23},
        {0x17, 0xC1, 0x24, 0x07, 0xF8, 0xF8, 0x22, 0x12},
        {0x35, 0x64, 0x00, 0x00, 0xFF, 0xF3, 0x77, 0xF5},
        {0x11, 0x31, 0x00, 0x07, 0xDD, 0xF3, 0xFF, 0xFB},
        {0x3A, 0x21, 0x00, 0x07, 0x95, 0x84, 0x0F, 0xF5},
        {0x01, 0x01, 0x18, 0x0F, 0xDF, 0xF8, 0x6A, 0x6D},
        {0x01, 0x01, 0x00, 0x00, 0xC8, 0xD8, 0xA7, 0x68},
        {0x05, 0x01, 0x00, 0x00, 0xF8, 0xAA, 0x59, 0x55},
    },
};

// Gives a reset slot a valid patch to point at until an instrument write supplies a real one.
const CycFmPatch null_patch = {};

// Rhythm voices: bass drum on channel 6, hi-hat and snare on channel 7, tom
// and cymbal on channel 8. Their key bits in $0E: BD 4, SD 3, TOM 2, CYM 1, HH 0.
constexpr int kSlotBd1 = 12, kSlotBd2 = 13, kSlotHh = 14, kSlotSd = 15, kSlotTom = 16, kSlotCym = 17;

// ---- sample arithmetic ---------------------------------------------------

int to_linear(uint16_t v)
{
    // The low 8 bits are a fraction of an octave and the next 5 a right shift. v=0 gives 1018 +
    // 1024 = 2042, doubled to 4084; v=0x100 is one octave down, 2042. With the sign bit set, the
    // complement makes v=0x8000 give -4086.
    int t = exp_table[255 - (v & 0xFF)] + 1024;
    int res = t >> ((v >> 8) & 31);
    return ((v & 0x8000) ? ~res : res) * 2;
}

int slot_linear(const CycFmSlot& s, uint32_t wave_index, int am)
{
    if (s.eg_level >= kEgAudible)
        return 0;
    // Attenuations add because they are logarithmic. The cap keeps the sum below at no more than
    // 0xFFF + 127 * 16 = 6127, which cannot reach the sign in bit 15.
    int att = s.eg_level + s.tll + am;
    if (att > kEgMute)
        att = kEgMute;
    // The mask wraps the index, so a negative modulation offset converted to unsigned still lands
    // in the wave.
    return to_linear(uint16_t(s.wave[wave_index & (kPgWidth - 1)] + att * 16));
}

// ---- resampler -----------------------------------------------------------

}  // namespace

// A 16-point windowed-sinc filter. The taps hold one side of the symmetric curve, 8 samples long
// at 256 steps per sample; history keeps the newest input last.
struct CycFmResampler {
    double ratio;
    double timer;
    int16_t taps[2048];
    int16_t history[16];
};

namespace {

double sinc(double x) { return x == 0.0 ? 1.0 : std::sin(M_PI * x) / (M_PI * x); }

// The caller owns the result. Null means no memory, in which case cyc_fm_calc runs on without
// filtering.
CycFmResampler* resampler_new(double in_rate, double out_rate)
{
    CycFmResampler* r = static_cast<CycFmResampler*>(std::calloc(1, sizeof(CycFmResampler)));
    if (!r)
        return nullptr;
    r->ratio = in_rate / out_rate;
    bool down = r->ratio > 1.0;
    for (int j = 0; j < 2048; ++j) {
        double t = j / 256.0;
        // When reducing the rate, stretching the curve lowers its cutoff to suit the output, and
        // dividing the tap by the same ratio further down keeps the overall gain at one.
        if (down)
            t /= r->ratio;
        // Maps t=0 to the centre of a Blackman window, where the weight is 1, so taps[0] is 4096
        // when the ratio is 1 or less.
        double d = 0.5 + t / 16.0;
        double w = 0.42 - 0.5 * std::cos(2 * M_PI * d) + 0.08 * std::cos(4 * M_PI * d);
        double tap = sinc(t) * w * 4096.0;
        if (down)
            tap /= r->ratio;
        r->taps[j] = int16_t(std::lround(tap));
    }
    return r;
}

void resampler_put(CycFmResampler* r, int16_t v)
{
    std::memmove(r->history, r->history + 1, sizeof r->history - sizeof r->history[0]);
    r->history[15] = v;
}

int16_t resampler_get(CycFmResampler* r)
{
    // The fraction places the output between history[7] and history[8]; the whole part is not
    // needed, since cyc_fm_calc decides how many inputs arrive.
    r->timer += r->ratio;
    double frac = r->timer - std::floor(r->timer);
    int32_t sum = 0;
    for (int k = 0; k < 16; ++k) {
        double dist = std::fabs(k - 7 - frac) * 256.0;
        // At a fraction of 0, entry 15 is exactly 8 samples away, or index 2048, one past the
        // table, hence the clamp.
        int index = dist > 2047.0 ? 2047 : int(dist);
        sum += r->history[k] * r->taps[index];
    }
    // Removes the factor of 4096 built into the taps.
    return int16_t(sum >> 12);
}

// ---- slot parameters -----------------------------------------------------

void request(CycFmSlot& s, int flags) { s.update |= flags; }

void slot_set_patch(CycFmCore* c, CycFmSlot& s, int instrument)
{
    // Patches lie in modulator and carrier pairs: instrument 3 on slot 5 uses patch[7].
    s.patch = &c->patch[instrument * 2 + (s.number & 1)];
    request(s, CYC_FM_UPDATE_ALL);
}

int base_rate(const CycFmSlot& s)
{
    const CycFmPatch& p = *s.patch;
    switch (s.eg_state) {
    case CYC_FM_ATTACK: return p.ar;
    case CYC_FM_DECAY: return p.dr;
    // With eg set the level holds in sustain; otherwise it keeps falling at rr, even while the key
    // is down.
    case CYC_FM_SUSTAIN: return p.eg ? 0 : p.rr;
    case CYC_FM_RELEASE: return s.sus_flag ? 5 : p.eg ? p.rr : 7;
    default: return 12;  // damp
    }
}

// Recomputes only what the flags ask for, once per sample at most, so several register writes cost
// one refresh. The key-scale value must be updated before the rates, which use it.
void slot_refresh(CycFmSlot& s)
{
    const CycFmPatch& p = *s.patch;
    if (s.update & CYC_FM_UPDATE_WAVE)
        s.wave = p.ws ? half_sine : full_sine;
    if (s.update & CYC_FM_UPDATE_TLL) {
        // Carriers take their level from the volume register and modulators from the patch. Rhythm
        // mode sets type to 1 on the hi-hat and tom slots to move them to the first case.
        int level = (s.type & 1) ? s.volume : p.tl;
        s.tll = tll_table[(s.blk_fnum >> 5) & 15][(s.blk_fnum >> 9) & 7][level & 63][p.kl & 3];
    }
    // The index is the block plus the top pitch bit: blk_fnum 0xB00 gives 11, which yields 11 with
    // kr set and 2 without.
    if (s.update & CYC_FM_UPDATE_RKS)
        s.rks = rks_table[(s.blk_fnum >> 8) & 15][p.kr ? 1 : 0];
    // A modulator whose key is up keeps the rates it last had, matching slot_key_off, which leaves
    // its envelope state alone.
    if ((s.update & (CYC_FM_UPDATE_RKS | CYC_FM_UPDATE_EG)) && ((s.type & 1) || s.key_flag)) {
        int base = base_rate(s);
        if (base == 0) {
            s.eg_rate_h = s.eg_rate_l = 0;
            s.eg_shift = 0;
        } else {
            // Key scaling speeds up higher notes: base 12 with rks 11 gives 12 + 2 = 14 and low
            // bits 3. A base of 0 skips this, so a held level stays still however high the note.
            int h = base + (s.rks >> 2);
            if (h > 15)
                h = 15;
            s.eg_rate_h = h;
            s.eg_rate_l = s.rks & 3;
            // The shift sets how many counter ticks pass between steps, doubling for each lower
            // rate. Attack needs none from rate 12 up, where attack_step varies the step size
            // instead.
            if (s.eg_state == CYC_FM_ATTACK)
                s.eg_shift = (h > 0 && h < 12) ? uint32_t(13 - h) : 0;
            else
                s.eg_shift = h < 13 ? uint32_t(13 - h) : 0;
        }
    }
    s.update = 0;
}

void start_envelope(CycFmSlot& s)
{
    int rate = s.patch->ar + (s.rks >> 2);
    // At the top rate there is no attack to step through: attack_step returns 0 for rate 15, so
    // the level has to be set to full here.
    if (rate >= 15) {
        s.eg_state = CYC_FM_DECAY;
        s.eg_level = 0;
    } else {
        s.eg_state = CYC_FM_ATTACK;
    }
    request(s, CYC_FM_UPDATE_EG);
}

void slot_key_on(CycFmSlot& s)
{
    s.key_flag = 1;
    // A new note first fades out whatever the slot was playing; envelope_step calls start_envelope
    // once the level is low enough.
    s.eg_state = CYC_FM_DAMP;
    request(s, CYC_FM_UPDATE_EG);
}

void slot_key_off(CycFmSlot& s)
{
    s.key_flag = 0;
    // Only carriers enter release. The modulator keeps its envelope running, so the timbre holds
    // while the carrier fades.
    if (s.type & 1) {
        s.eg_state = CYC_FM_RELEASE;
        request(s, CYC_FM_UPDATE_EG);
    }
}

// The result is a shift applied to the current level, so a smaller number means a faster attack,
// except 0, which means no step.
int attack_step(const CycFmSlot& s, uint32_t counter)
{
    const uint8_t* row = eg_step_table[s.eg_rate_l & 3];
    switch (s.eg_rate_h) {
    case 12: return 4 - row[(counter >> 1) & 6];
    case 13: return 3 - row[(counter >> 1) & 6];
    case 14: return 2 - row[(counter >> 1) & 6];
    case 15: return 0;
    default: return row[(counter >> s.eg_shift) & 7] ? 4 : 0;
    }
}

// The result is the amount of attenuation to add, from 0 to 2.
int decay_step(const CycFmSlot& s, uint32_t counter)
{
    const uint8_t* row = eg_step_table[s.eg_rate_l & 3];
    switch (s.eg_rate_h) {
    case 0: return 0;
    case 13: return row[((counter >> 1) & 6) | (counter & 1)];
    case 14: return row[(counter >> 1) & 6] + 1;
    case 15: return 2;
    default: return row[(counter >> s.eg_shift) & 7];
    }
}

void envelope_step(CycFmCore* c, CycFmSlot& s, CycFmSlot* buddy)
{
    const uint32_t counter = c->eg_counter;
    const uint32_t mask = (1u << s.eg_shift) - 1;
    if (s.eg_state == CYC_FM_ATTACK) {
        // Ignoring the low two mask bits lets slow attacks step on four ticks in a row: with a
        // shift of 5, ticks 0 to 3 of each 32 qualify.
        if (s.eg_level > 0 && s.eg_rate_h > 0 && (counter & mask & ~3u) == 0) {
            int step = attack_step(s, counter);
            // The step shrinks as the level nears 0, giving a curved rise: level 100 with step 4
            // becomes 100 - 6 - 1 = 93. The extra 1 makes sure small levels still reach 0.
            if (step > 0)
                s.eg_level = s.eg_level - (s.eg_level >> step) - 1;
        }
    } else if (s.eg_rate_h > 0 && (counter & mask) == 0) {
        int level = s.eg_level + decay_step(s, counter);
        s.eg_level = level > kEgMute ? kEgMute : level;
    }
    switch (s.eg_state) {
    case CYC_FM_DAMP:
        // Tested on the same tick grid as the level steps, so a slot that is already quiet also
        // waits for its next step before it restarts.
        if (s.eg_level > kDampEnd && (counter & mask) == 0) {
            start_envelope(s);
            if (s.type & 1) {
                // The carrier resets both phases, so the pair starts each note aligned. A
                // modulator does not reset its own, and rhythm slots with keep_phase run on
                // freely.
                if (!s.keep_phase)
                    s.phase = 0;
                if (buddy && !buddy->keep_phase)
                    buddy->phase = 0;
            }
        }
        break;
    case CYC_FM_ATTACK:
        if (s.eg_level == 0) {
            s.eg_state = CYC_FM_DECAY;
            request(s, CYC_FM_UPDATE_EG);
        }
        break;
    case CYC_FM_DECAY:
        // Compares in groups of 8 levels: sl 3 matches 24 to 31. Equality is enough because a
        // decay step of at most 2 cannot jump over a group.
        if ((s.eg_level >> 3) == s.patch->sl) {
            s.eg_state = CYC_FM_SUSTAIN;
            request(s, CYC_FM_UPDATE_EG);
        }
        break;
    default:
        break;
    }
    // Bit 0 of the test register overrides the envelope and holds the slot at full level.
    if (c->reg[0x0F] & 1)
        s.eg_level = 0;
}

void phase_step(CycFmCore* c, CycFmSlot& s)
{
    const int fnum = s.blk_fnum & 0x1FF, block = (s.blk_fnum >> 9) & 7;
    // The vibrato offset changes every 1024 samples and repeats after 8192. Row 0 is all zeros, so
    // a tiny fnum cannot be pushed below zero.
    int pm = s.patch->pm ? pm_table[(fnum >> 6) & 7][(c->pm_phase >> 10) & 7] : 0;
    if (c->reg[0x0F] & 4)
        s.phase = 0;
    // With fnum 290, block 4 and multiplier entry 2, this is (580 * 2 << 4) >> 2 = 4640 per
    // sample, or about 113 samples for the 524288 steps of one wave.
    uint32_t step = (uint32_t((pm + 2 * fnum) * ml_table[s.patch->ml & 15]) << block) >> 2;
    s.phase = (s.phase + step) & kDpMask;
    s.phase_top = s.phase >> kDpBaseBits;
}

void update_slots(CycFmCore* c)
{
    c->eg_counter++;
    for (int i = 0; i < 18; ++i) {
        CycFmSlot& s = c->slot[i];
        // Refreshing first lets the envelope step with the rates of the latest register writes.
        if (s.update)
            slot_refresh(s);
        // In rhythm mode slots 14 to 17 are separate voices, so one must not reset another's
        // phase; the bass drum on 12 and 13 stays a pair.
        bool paired = (i & 1) && !(c->rhythm_mode && i >= kSlotHh);
        envelope_step(c, s, paired ? &c->slot[i - 1] : nullptr);
        phase_step(c, s);
    }
}

int modulator_output(CycFmSlot& s, int am)
{
    // Feedback is drawn from the last two outputs, which damps oscillation between samples. The
    // shift runs from 8 at fb 1 down to 2 at fb 7, doubling the effect each time.
    int fb = s.patch->fb > 0 ? (s.output[0] + s.output[1]) >> (9 - s.patch->fb) : 0;
    s.output[1] = s.output[0];
    s.output[0] = slot_linear(s, uint32_t(int(s.phase_top) + fb), s.patch->am ? am : 0);
    return s.output[0];
}

int carrier_output(CycFmSlot& s, int fm, int am)
{
    s.output[1] = s.output[0];
    // The modulator's output shifts the phase directly in units of 1024 per wave, so a peak of
    // 4084 moves the carrier by almost four waves.
    s.output[0] = slot_linear(s, uint32_t(int(s.phase_top) + 2 * (fm >> 1)), s.patch->am ? am : 0);
    return s.output[0];
}

int16_t channel_output(CycFmCore* c, int ch)
{
    CycFmSlot& mod = c->slot[ch * 2];
    CycFmSlot& car = c->slot[ch * 2 + 1];
    // The modulator goes first so the carrier uses this sample's value, not the previous one.
    int m = modulator_output(mod, c->am_offset);
    return int16_t((-carrier_output(car, m, c->am_offset)) >> 1);
}

// The rhythm voices: the bass drum is a normal two-operator voice; hi-hat,
// snare and cymbal take their phase from the noise and the hi-hat/cymbal
// phase bits; the tom is the channel-8 modulator alone.
void rhythm_output(CycFmCore* c)
{
    CycFmSlot* s = c->slot;
    const int am = c->am_offset;
    // Mask bits run opposite to the outputs: bit 13 mutes output 9, the bass drum, and bit 9 mutes
    // output 13, the cymbal.
    c->ch_out[9] = (c->mask & (1u << 13)) ? 0 : channel_output(c, 6);
    uint32_t hh = s[kSlotHh].phase_top, cym = s[kSlotCym].phase_top;
    // One bit mixed from two unrelated phases gives a metallic, non-harmonic rhythm, and it is
    // shared by the hi-hat and the cymbal.
    int bit = (((hh >> 2) ^ (hh >> 7)) | (hh >> 3) | ((cym >> 3) ^ (cym >> 5))) & 1;
    int noise = c->noise & 1;
    if (!(c->mask & (1u << 12))) {
        // Noise decides the sign, as 0xD0 and 0x34 lie in the positive half of the wave and 0x234
        // and 0x2D0 in the negative one; the mixed bit selects between two magnitudes.
        uint32_t phase = bit ? (noise ? 0xD0u : 0x234u) : (noise ? 0x34u : 0x2D0u);
        c->ch_out[10] = int16_t(-(slot_linear(s[kSlotHh], phase, s[kSlotHh].patch->am ? am : 0)) >> 1);
    } else {
        c->ch_out[10] = 0;
    }
    if (!(c->mask & (1u << 11))) {
        // The hi-hat phase sets the half of the wave and noise flips between its peak and its zero
        // crossing, so the snare has a tone under the noise.
        uint32_t phase = ((hh >> 8) & 1) ? (noise ? 0x300u : 0x200u) : (noise ? 0x000u : 0x100u);
        c->ch_out[11] = int16_t(-(slot_linear(s[kSlotSd], phase, s[kSlotSd].patch->am ? am : 0)) >> 1);
    } else {
        c->ch_out[11] = 0;
    }
    if (!(c->mask & (1u << 10)))
        c->ch_out[12] = int16_t(-(slot_linear(s[kSlotTom], s[kSlotTom].phase_top, s[kSlotTom].patch->am ? am : 0)) >> 1);
    else
        c->ch_out[12] = 0;
    if (!(c->mask & (1u << 9))) {
        // Switches between the negative and the positive peak without noise.
        uint32_t phase = bit ? 0x300u : 0x100u;
        c->ch_out[13] = int16_t(-(slot_linear(s[kSlotCym], phase, s[kSlotCym].patch->am ? am : 0)) >> 1);
    } else {
        c->ch_out[13] = 0;
    }
}

// ---- register effects ----------------------------------------------------

void set_blk_fnum(CycFmCore* c, int ch)
{
    // Joins the pitch to 12 bits, leaving out the key bit: 0x19 and 0x22 give 0x922, which is
    // block 4 and fnum 290. Level scaling and rates depend on pitch, so both slots are flagged for
    // them.
    int v = (c->reg[0x20 + ch] & 0x0F) << 8 | c->reg[0x10 + ch];
    for (int k = 0; k < 2; ++k) {
        CycFmSlot& s = c->slot[ch * 2 + k];
        s.blk_fnum = v;
        request(s, CYC_FM_UPDATE_TLL | CYC_FM_UPDATE_RKS | CYC_FM_UPDATE_EG);
    }
}

void update_rhythm_patches(CycFmCore* c)
{
    // In rhythm mode channels 6-8 play instruments 16-18, and the hi-hat and
    // tom modulators take their levels from the volume register's high nibble.
    for (int ch = 6; ch < 9; ++ch) {
        // Leaving rhythm mode takes the instrument back from the register's high nibble, which may
        // have been written as a rhythm volume meanwhile.
        int inst = c->rhythm_mode ? 16 + ch - 6 : (c->reg[0x30 + ch] >> 4);
        slot_set_patch(c, c->slot[ch * 2], inst);
        slot_set_patch(c, c->slot[ch * 2 + 1], inst);
        // Recording 16 to 18 here also stops for_instrument0 from flagging these channels when the
        // user instrument is edited.
        c->instrument[ch] = uint8_t(inst);
    }
    for (int i = kSlotHh; i <= kSlotCym; ++i)
        c->slot[i].keep_phase = c->rhythm_mode && i != kSlotBd1 && i != kSlotBd2;
    if (c->rhythm_mode) {
        c->slot[kSlotHh].volume = (c->reg[0x37] >> 4) << 2;
        c->slot[kSlotTom].volume = (c->reg[0x38] >> 4) << 2;
        // Type 1 makes these two slots act as carriers in every test of that bit: volume source,
        // release on key-off and phase restart.
        c->slot[kSlotHh].type = 1;
        c->slot[kSlotTom].type = 1;
    } else {
        c->slot[kSlotHh].type = 0;
        c->slot[kSlotTom].type = 0;
    }
}

// Edits to the user instrument matter only to channels playing instrument 0. slot_kind is 0 for
// the modulator and 1 for the carrier.
void for_instrument0(CycFmCore* c, int slot_kind, int flags)
{
    for (int ch = 0; ch < 9; ++ch)
        if (c->instrument[ch] == 0)
            request(c->slot[ch * 2 + slot_kind], flags);
}

}  // namespace

// ---- tables --------------------------------------------------------------

void cyc_fm_build_tables()
{
    if (tables_built)
        return;
    uint16_t quarter[256];
    // Sampling at half steps avoids the infinite logarithm of sin 0: entry 0 is 2137 and entry 255
    // rounds to 0, the peak.
    for (int x = 0; x < 256; ++x)
        quarter[x] = uint16_t(std::lround(-std::log2(std::sin((x + 0.5) * M_PI / 512.0)) * 256.0));
    for (int i = 0; i < 256; ++i) {
        full_sine[i] = quarter[i];
        full_sine[511 - i] = quarter[i];
    }
    for (int i = 0; i < 512; ++i)
        full_sine[512 + i] = uint16_t(0x8000 | full_sine[i]);
    for (int i = 0; i < 512; ++i) {
        half_sine[i] = full_sine[i];
        // An attenuation of 0xFFF shifts the value right by 15 in to_linear, leaving 0, so this
        // half of the wave is silent.
        half_sine[512 + i] = 0xFFF;
    }
    for (int i = 0; i < 256; ++i)
        exp_table[i] = uint16_t(std::lround((std::pow(2.0, i / 256.0) - 1.0) * 1024.0));

    static const double kl_base[16] = {0.0,  18.0, 24.0,  27.75, 30.0,  32.25, 33.75, 35.25,
                                       36.0, 37.5, 38.25, 39.0,  39.75, 40.5,  41.25, 42.0};
    for (int f = 0; f < 16; ++f)
        for (int b = 0; b < 8; ++b) {
            // Key scaling falls by 6 for each block below 7, and results of 0 or less add nothing.
            // For f=15, b=7 it is 42, which adds 112 steps at k=3 and 26 at k=1.
            int a = int(kl_base[f] - 6.0 * (7 - b));
            for (int t = 0; t < 64; ++t)
                for (int k = 0; k < 4; ++k) {
                    // One level unit equals two envelope steps, which are 0.375 dB each.
                    int v = 2 * t;
                    if (k > 0 && a > 0)
                        v += int((a >> (3 - k)) / 0.375);
                    tll_table[f][b][t][k] = uint8_t(v > 255 ? 255 : v);
                }
        }
    for (int n = 0; n < 16; ++n) {
        rks_table[n][1] = uint8_t(n);
        rks_table[n][0] = uint8_t(n >> 2);
    }
    static const int8_t pm_rows[8][8] = {
        {0, 0, 0, 0, 0, 0, 0, 0},     {0, 0, 1, 0, 0, 0, -1, 0},   {0, 1, 2, 1, 0, -1, -2, -1},
        {0, 1, 3, 1, 0, -1, -3, -1},  {0, 2, 4, 2, 0, -2, -4, -2}, {0, 2, 5, 2, 0, -2, -5, -2},
        {0, 3, 6, 3, 0, -3, -6, -3},  {0, 3, 7, 3, 0, -3, -7, -3},
    };
    std::memcpy(pm_table, pm_rows, sizeof pm_table);
    // A rise and fall between 0 and 13: 104 + 3 + 96 + 7 entries make exactly 210, the size of the
    // table and the modulus used to read it.
    int n = 0;
    for (int v = 0; v <= 12; ++v)
        for (int k = 0; k < 8; ++k)
            am_table[n++] = uint8_t(v);
    for (int k = 0; k < 3; ++k)
        am_table[n++] = 13;
    for (int v = 12; v >= 1; --v)
        for (int k = 0; k < 8; ++k)
            am_table[n++] = uint8_t(v);
    for (int k = 0; k < 7; ++k)
        am_table[n++] = 0;
    tables_built = true;
}

// These readers return zeros until cyc_fm_build_tables has run.
const uint16_t* cyc_fm_wave(int half) { return half ? half_sine : full_sine; }
int cyc_fm_to_linear(uint16_t v) { return to_linear(v); }
int cyc_fm_tll(int f, int b, int t, int k) { return tll_table[f & 15][b & 7][t & 63][k & 3]; }
int cyc_fm_am_table(int index) { return am_table[index % 210]; }
int cyc_fm_pm_table(int f, int step) { return pm_table[f & 7][step & 7]; }

// ---- core ----------------------------------------------------------------

void cyc_fm_decode_patch(const uint8_t* b, CycFmPatch* mod, CycFmPatch* car)
{
    *mod = CycFmPatch{};
    *car = CycFmPatch{};
    mod->am = (b[0] >> 7) & 1;
    mod->pm = (b[0] >> 6) & 1;
    mod->eg = (b[0] >> 5) & 1;
    mod->kr = (b[0] >> 4) & 1;
    mod->ml = b[0] & 15;
    car->am = (b[1] >> 7) & 1;
    car->pm = (b[1] >> 6) & 1;
    car->eg = (b[1] >> 5) & 1;
    car->kr = (b[1] >> 4) & 1;
    car->ml = b[1] & 15;
    mod->kl = (b[2] >> 6) & 3;
    mod->tl = b[2] & 63;
    // Bytes 2 and 3 break the alternation of the other pairs: byte 3 carries settings of both
    // slots. The carrier gets no tl, because its level comes from the channel volume.
    car->kl = (b[3] >> 6) & 3;
    car->ws = (b[3] >> 4) & 1;
    mod->ws = (b[3] >> 3) & 1;
    mod->fb = b[3] & 7;
    mod->ar = (b[4] >> 4) & 15;
    mod->dr = b[4] & 15;
    car->ar = (b[5] >> 4) & 15;
    car->dr = b[5] & 15;
    mod->sl = (b[6] >> 4) & 15;
    mod->rr = b[6] & 15;
    car->sl = (b[7] >> 4) & 15;
    car->rr = b[7] & 15;
}

void cyc_fm_load_patch_set(CycFmCore* c, int set)
{
    // Wraps out-of-range sets, including negative ones: -1 selects set 2. The user instrument is
    // overwritten as well, and levels or rates already derived stay until their slot is flagged
    // again.
    set = ((set % 3) + 3) % 3;
    for (int i = 0; i < 19; ++i)
        cyc_fm_decode_patch(patch_sets[set][i], &c->patch[i * 2], &c->patch[i * 2 + 1]);
}

CycFmCore* cyc_fm_create(int clock, int rate)
{
    cyc_fm_build_tables();
    CycFmCore* c = static_cast<CycFmCore*>(cyc_fm_allocate(sizeof(CycFmCore)));
    if (!c)
        return nullptr;
    cyc_fm_load_patch_set(c, 0);
    c->clock = clock;
    // Must be stored before the reset, which passes it to cyc_fm_set_rate.
    c->rate = rate;
    cyc_fm_reset(c);
    cyc_fm_set_chip_type(c, 0);
    return c;
}

void cyc_fm_free(CycFmCore* c)
{
    if (!c)
        return;
    std::free(c->conv);
    std::free(c);
}

void cyc_fm_set_rate(CycFmCore* c, int rate)
{
    c->rate = rate;
    // The chip makes one sample per 72 clocks. Changing the rate also discards the filter and its
    // history.
    const double in_rate = c->clock / 72.0;
    c->out_time = 0;
    c->out_step = in_rate;
    c->inp_step = rate;
    std::free(c->conv);
    c->conv = nullptr;
    // No filter is made when the rates agree after rounding down or to nearest. A clock of 3579545
    // gives about 49715.9, so 49715 and 49716 both play directly.
    if (std::floor(in_rate) != rate && std::floor(in_rate + 0.5) != rate)
        c->conv = resampler_new(in_rate, rate);
}

// Type 1 makes cyc_fm_write ignore the effects of register 0x0E, so rhythm mode cannot be entered.
void cyc_fm_set_chip_type(CycFmCore* c, uint8_t type) { c->chip_type = type; }

uint32_t cyc_fm_set_mask(CycFmCore* c, uint32_t mask)
{
    uint32_t old = c->mask;
    // A set bit silences an output, but its slots keep running, so unmuting resumes in step.
    c->mask = mask;
    return old;
}

void cyc_fm_reset(CycFmCore* c)
{
    c->eg_counter = 0;
    c->pm_phase = 0;
    c->am_phase = 0;
    c->am_offset = 0;
    c->rhythm_mode = 0;
    // Must not be zero, because the shift register would then produce zeros for good.
    c->noise = 1;
    c->short_noise = 0;
    c->key_status = 0;
    cyc_fm_set_rate(c, c->rate);
    for (int i = 0; i < 18; ++i) {
        CycFmSlot& s = c->slot[i];
        s = CycFmSlot{};
        s.number = i;
        s.type = i & 1;
        s.patch = &null_patch;
        s.wave = full_sine;
        s.eg_state = CYC_FM_RELEASE;
        s.eg_level = kEgMute;
    }
    std::memset(c->instrument, 0, sizeof c->instrument);
    // Clearing through cyc_fm_write brings patches, pitches and instrument pointers in line with
    // the registers; the slots need real patches in place of null_patch. The built-in instruments
    // are kept.
    for (int r = 0; r < 64; ++r)
        cyc_fm_write(c, uint32_t(r), 0);
    std::memset(c->ch_out, 0, sizeof c->ch_out);
    c->out = 0;
    c->mask = 0;
}

static void key_update(CycFmCore* c)
{
    // One bit per slot: a key on channel 2 sets bits 4 and 5. In rhythm mode the drum bits are
    // added to the channel keys, so either one holds a voice.
    uint32_t status = 0;
    for (int ch = 0; ch < 9; ++ch)
        if (c->reg[0x20 + ch] & 0x10)
            status |= 3u << (ch * 2);
    if (c->rhythm_mode) {
        uint8_t r = c->reg[0x0E];
        if (r & 0x10)
            status |= 3u << kSlotBd1;
        if (r & 0x01)
            status |= 1u << kSlotHh;
        if (r & 0x08)
            status |= 1u << kSlotSd;
        if (r & 0x04)
            status |= 1u << kSlotTom;
        if (r & 0x02)
            status |= 1u << kSlotCym;
    }
    // Only slots whose bit changed are acted on, so rewriting a register with the key still down
    // does not restart the note.
    uint32_t changed = status ^ c->key_status;
    for (int i = 0; i < 18; ++i) {
        if (!(changed & (1u << i)))
            continue;
        if (status & (1u << i))
            slot_key_on(c->slot[i]);
        else
            slot_key_off(c->slot[i]);
    }
    c->key_status = status;
}

void cyc_fm_write(CycFmCore* c, uint32_t r, uint8_t v)
{
    if (r >= 64)
        return;
    // Folds the unused addresses onto the channels nine below, so 0x19 acts as 0x10 and 0x3F as
    // 0x36.
    if ((r >= 0x19 && r <= 0x1F) || (r >= 0x29 && r <= 0x2F) || (r >= 0x39 && r <= 0x3F))
        r -= 9;
    // Stored before the switch because set_blk_fnum and key_update read the register array, not v.
    c->reg[r] = v;
    CycFmPatch* user = c->patch;  // instrument 0: modulator, carrier
    switch (r) {
    case 0x00: case 0x01: {
        CycFmPatch& p = user[r & 1];
        p.am = (v >> 7) & 1;
        p.pm = (v >> 6) & 1;
        p.eg = (v >> 5) & 1;
        p.kr = (v >> 4) & 1;
        p.ml = v & 15;
        for_instrument0(c, int(r & 1), CYC_FM_UPDATE_RKS | CYC_FM_UPDATE_EG);
        break;
    }
    case 0x02:
        user[0].kl = (v >> 6) & 3;
        user[0].tl = v & 63;
        for_instrument0(c, 0, CYC_FM_UPDATE_TLL);
        break;
    case 0x03:
        user[1].kl = (v >> 6) & 3;
        user[1].ws = (v >> 4) & 1;
        user[0].ws = (v >> 3) & 1;
        user[0].fb = v & 7;
        // The feedback amount needs no flag, since modulator_output reads it from the patch each
        // sample.
        for_instrument0(c, 0, CYC_FM_UPDATE_WAVE);
        for_instrument0(c, 1, CYC_FM_UPDATE_WAVE | CYC_FM_UPDATE_TLL);
        break;
    case 0x04: case 0x05:
        user[r & 1].ar = (v >> 4) & 15;
        user[r & 1].dr = v & 15;
        for_instrument0(c, int(r & 1), CYC_FM_UPDATE_EG);
        break;
    case 0x06: case 0x07:
        user[r & 1].sl = (v >> 4) & 15;
        user[r & 1].rr = v & 15;
        for_instrument0(c, int(r & 1), CYC_FM_UPDATE_EG);
        break;
    case 0x0E:
        if (c->chip_type == 1)
            break;
        // Patches are switched only when the mode really changes, and before key_update, because
        // slot_key_off depends on the slot types set there.
        if (((v >> 5) & 1) != c->rhythm_mode) {
            c->rhythm_mode = (v >> 5) & 1;
            update_rhythm_patches(c);
        }
        key_update(c);
        break;
    case 0x0F:
        break;
    default:
        if (r >= 0x10 && r <= 0x18) {
            set_blk_fnum(c, int(r - 0x10));
        } else if (r >= 0x20 && r <= 0x28) {
            int ch = int(r - 0x20);
            set_blk_fnum(c, ch);
            c->slot[ch * 2 + 1].sus_flag = (v >> 5) & 1;
            request(c->slot[ch * 2 + 1], CYC_FM_UPDATE_EG);
            key_update(c);
        } else if (r >= 0x30 && r <= 0x38) {
            int ch = int(r - 0x30);
            CycFmSlot& car = c->slot[ch * 2 + 1];
            // Scales 0 to 15 up to 0 to 60, in the same units as a patch's tl.
            car.volume = (v & 15) << 2;
            request(car, CYC_FM_UPDATE_TLL);
            if (c->rhythm_mode && ch >= 6) {
                // The high nibble is a rhythm voice's volume, not an instrument.
                if (ch == 7 || ch == 8) {
                    c->slot[ch * 2].volume = (v >> 4) << 2;
                    request(c->slot[ch * 2], CYC_FM_UPDATE_TLL);
                }
            } else {
                // In normal mode the high nibble selects the instrument, and both slots are
                // repointed and fully refreshed.
                c->instrument[ch] = uint8_t(v >> 4);
                slot_set_patch(c, c->slot[ch * 2], v >> 4);
                slot_set_patch(c, car, v >> 4);
            }
        }
        break;
    }
}

void cyc_fm_update(CycFmCore* c)
{
    const uint8_t test = c->reg[0x0F];
    // Test bit 1 holds both modulation phases at zero. Bit 3 speeds them up so that each sample
    // moves one full table step.
    if (test & 2) {
        c->pm_phase = 0;
        c->am_phase = 0;
    } else {
        c->pm_phase += (test & 8) ? 1024 : 1;
        c->am_phase += (test & 8) ? 64 : 1;
    }
    // Each tremolo entry lasts 64 samples, so a full cycle takes 13440.
    c->am_offset = am_table[(c->am_phase >> 6) % 210];
    update_slots(c);
    for (int ch = 0; ch < 6; ++ch)
        c->ch_out[ch] = (c->mask & (1u << ch)) ? 0 : channel_output(c, ch);
    if (c->rhythm_mode) {
        // Each mode zeroes the outputs that only the other one fills, so stale samples do not leak
        // into the mix.
        c->ch_out[6] = c->ch_out[7] = c->ch_out[8] = 0;
        rhythm_output(c);
    } else {
        for (int ch = 6; ch < 9; ++ch)
            c->ch_out[ch] = (c->mask & (1u << ch)) ? 0 : channel_output(c, ch);
        for (int i = 9; i < 14; ++i)
            c->ch_out[i] = 0;
    }
    // When a 1 is about to leave the register it is fed back: 1 becomes 0x800201 and then 0x400100
    // after the shift. This follows the outputs, so drums use the bit from before the step.
    if (c->noise & 1)
        c->noise ^= 0x800200;
    c->noise >>= 1;
    c->short_noise = c->noise & 1;
}

int16_t cyc_fm_calc(CycFmCore* c)
{
    // Balances the two rates without drift. With a chip rate of 49716 and an output of 44100, the
    // first call runs twice and leaves 38484, and the next runs once. The output rate must be
    // positive, or the loop would not end.
    while (c->out_step > c->out_time) {
        c->out_time += c->inp_step;
        cyc_fm_update(c);
        int16_t mix = 0;
        // The sum fits 16 bits: at most 11 outputs are active, each within 2043, for a total of
        // 22473.
        for (int16_t v : c->ch_out)
            mix = int16_t(mix + v);
        c->out = mix;
        if (c->conv)
            resampler_put(c->conv, mix);
    }
    c->out_time -= c->out_step;
    // Without a filter the latest mix is returned, and repeated if this call needed no new chip
    // sample.
    if (c->conv)
        c->out = resampler_get(c->conv);
    return c->out;
}
