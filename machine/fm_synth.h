// A two-operator FM synthesizer of the OPLL family: nine melodic channels, a
// rhythm mode, three built-in instrument sets. The VRC7 board uses one set,
// six channels and no rhythm. The core is a plain record driven by functions.
#pragma once
#include <cstddef>
#include <cstdint>

struct CycFmPatch {
    int tl, fb, eg, ml, ar, dr, sl, rr, kr, kl, am, pm, ws;
};

enum { CYC_FM_ATTACK = 0, CYC_FM_DECAY, CYC_FM_SUSTAIN, CYC_FM_RELEASE, CYC_FM_DAMP };
enum { CYC_FM_UPDATE_WAVE = 1, CYC_FM_UPDATE_TLL = 2, CYC_FM_UPDATE_RKS = 4, CYC_FM_UPDATE_EG = 8,
       CYC_FM_UPDATE_ALL = 15 };

struct CycFmSlot {
    int number;
    int type;                 // 0 modulator, 1 carrier
    int keep_phase;           // rhythm voices keep their phase across key-on
    const CycFmPatch* patch;
    const uint16_t* wave;
    uint32_t phase;           // 10.9 fixed point
    uint32_t phase_top;       // its top 10 bits
    int32_t output[2];        // feedback history
    int eg_state;
    int eg_level;             // 0..127, 127 silent
    int tll;                  // total-level attenuation with key scaling
    int rks;                  // key-scale rate
    int eg_rate_h, eg_rate_l;
    uint32_t eg_shift;
    int key_flag;
    int sus_flag;
    int blk_fnum;             // block << 9 | fnum
    int volume;               // 0..60
    int update;               // CYC_FM_UPDATE_* requests
};

struct CycFmResampler;

struct CycFmCore {
    int clock;
    int rate;
    uint8_t chip_type;        // 1 = VRC7
    double out_time, out_step, inp_step;
    int16_t out;
    uint8_t reg[64];
    CycFmPatch patch[19 * 2];
    CycFmSlot slot[18];
    uint8_t instrument[9];
    uint32_t key_status;      // two bits per channel, plus the rhythm voices
    uint32_t eg_counter;
    uint32_t pm_phase;
    uint32_t am_phase;
    int am_offset;
    uint32_t noise;
    int short_noise;
    int rhythm_mode;
    uint32_t mask;            // bit n mutes channel n, bits 9-13 the rhythm voices
    int16_t ch_out[14];
    CycFmResampler* conv;
};

// Where cores get their zeroed memory; tests replace it to see a failure handled.
extern void* (*cyc_fm_allocate)(size_t size);

void cyc_fm_build_tables();
CycFmCore* cyc_fm_create(int clock, int rate);   // null when out of memory
void cyc_fm_free(CycFmCore* core);
void cyc_fm_reset(CycFmCore* core);
void cyc_fm_set_rate(CycFmCore* core, int rate);
void cyc_fm_set_chip_type(CycFmCore* core, uint8_t type);
void cyc_fm_load_patch_set(CycFmCore* core, int set);
void cyc_fm_decode_patch(const uint8_t* bytes, CycFmPatch* mod, CycFmPatch* car);
uint32_t cyc_fm_set_mask(CycFmCore* core, uint32_t mask);
void cyc_fm_write(CycFmCore* core, uint32_t reg, uint8_t value);
void cyc_fm_update(CycFmCore* core);
int16_t cyc_fm_calc(CycFmCore* core);

// The process-wide tables, for inspection.
const uint16_t* cyc_fm_wave(int half_sine);      // 1024 log-sine entries
int cyc_fm_to_linear(uint16_t log_value);
int cyc_fm_tll(int fnum_hi, int block, int tl, int kl);
int cyc_fm_am_table(int index);                  // 210 entries
int cyc_fm_pm_table(int fnum_hi3, int step);
