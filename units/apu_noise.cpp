// The noise channel: 15-bit shift register clocked by the period timer.
#include <algorithm>

#include "units/apu_internal.h"

void cyc_apu_noise_clock_lfsr()
{
    CycApuState& a = cyc_apu;
    a.noise_lfsr = apu_lfsr_clocked(a.noise_lfsr, a.reg[14] & 0x80);
}

// Many clocks at once. Within 15 bits a clock is linear over GF(2), so k
// clocks are the register times the k-th power of the one-clock matrix; the
// powers 2^j are kept as tables of their columns' sums, four bits of the
// register a table, one set per mode.
namespace {

struct NoiseJumps {
    uint16_t sums[32][4][16];
};
NoiseJumps jumps[2];
bool jumps_built = false;

uint16_t apply(const uint16_t* columns, uint16_t v)
{
    uint16_t out = 0;
    for (int c = 0; c < 15; ++c)
        if (v & (1u << c))
            out ^= columns[c];
    return out;
}

void build_jumps()
{
    for (int mode = 0; mode < 2; ++mode) {
        uint16_t columns[15];
        for (int c = 0; c < 15; ++c)
            columns[c] = apu_lfsr_clocked(uint16_t(1u << c), mode);
        for (int j = 0; j < 32; ++j) {
            for (unsigned part = 0; part < 4; ++part)
                for (unsigned b = 0; b < 16; ++b)
                    jumps[mode].sums[j][part][b] = apply(columns, uint16_t((b << (4 * part)) & 0x7FFF));
            uint16_t squared[15];
            for (int c = 0; c < 15; ++c)
                squared[c] = apply(columns, columns[c]);
            std::copy(squared, squared + 15, columns);
        }
    }
    jumps_built = true;
}

}  // namespace

void cyc_apu_noise_clock_lfsr_times(unsigned k)
{
    CycApuState& a = cyc_apu;
    if (k == 0)
        return;
    // A 16th bit (only a loaded state has one) shifts into bit 14 by OR.
    if (a.noise_lfsr & 0x8000) {
        cyc_apu_noise_clock_lfsr();
        --k;
    }
    if (k < 8) {
        for (; k > 0; --k)
            cyc_apu_noise_clock_lfsr();
        return;
    }
    if (!jumps_built)
        build_jumps();
    const NoiseJumps& t = jumps[(a.reg[14] & 0x80) ? 1 : 0];
    uint16_t s = a.noise_lfsr;
    for (int j = 0; k; ++j, k >>= 1)
        if (k & 1)
            s = uint16_t(t.sums[j][0][s & 15] ^ t.sums[j][1][(s >> 4) & 15] ^ t.sums[j][2][(s >> 8) & 15] ^
                         t.sums[j][3][s >> 12]);
    a.noise_lfsr = s;
}

void cyc_apu_noise_timer()
{
    CycApuState& a = cyc_apu;
    if (a.noise_timer == 0) {
        cyc_apu_noise_clock_lfsr();
        a.noise_timer = a.noise_period;
        if (a.len[APU_NOISE].len_counter)
            apu_mark_mix();
    }
    --a.noise_timer;
}

unsigned cyc_apu_noise_level()
{
    const CycApuState& a = cyc_apu;
    if (a.len[APU_NOISE].len_counter == 0 || (a.noise_lfsr & 1))
        return 0;
    uint8_t ctrl = a.reg[12];
    return (ctrl & 0x10) ? (ctrl & 15) : a.noise_env_volume;
}
