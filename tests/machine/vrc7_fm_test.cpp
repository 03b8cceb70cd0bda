// The VRC7's FM core: its tables, the phase and envelope steps, a note's
// pitch measured from the samples, and the board's side (register ports,
// sound reset, the test register, channels 6-8, rebuild after a state load).
#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "cart_fixture.h"
#include "machine/cart_internal.h"
#include "machine/fm_synth.h"
#include "machine/machine.h"

namespace {

struct Core {
    CycFmCore* c = cyc_fm_create(3579545, 49716);
    Core()
    {
        cyc_fm_set_chip_type(c, 1);
        cyc_fm_load_patch_set(c, 1);
        c->inp_step = c->out_step;
    }
    ~Core() { cyc_fm_free(c); }
    void w(uint32_t r, uint8_t v) { cyc_fm_write(c, r, v); }
};

// A pure carrier sine on channel 0 from the user instrument: the modulator's
// attack rate 0 keeps it silent, the carrier attacks at once and sustains.
void sine_voice(Core& k, unsigned fnum, unsigned block, uint8_t volume = 0)
{
    k.w(0x00, 0x21);  // modulator: EG, ML 1
    k.w(0x01, 0x21);  // carrier: EG, ML 1
    k.w(0x02, 0x3F);
    k.w(0x03, 0x00);
    k.w(0x04, 0x00);  // modulator AR 0
    k.w(0x05, 0xF0);  // carrier AR 15
    k.w(0x06, 0x00);
    k.w(0x07, 0x00);
    k.w(0x30, volume);
    k.w(0x10, uint8_t(fnum));
    k.w(0x20, uint8_t(0x10 | (block << 1) | (fnum >> 8)));
}

int rising_crossings(const std::vector<int>& s)
{
    int n = 0;
    for (size_t i = 1; i < s.size(); ++i)
        n += s[i - 1] < 0 && s[i] >= 0;
    return n;
}

TEST(FmCore, Tables)
{
    cyc_fm_build_tables();
    const uint16_t* sine = cyc_fm_wave(0);
    const uint16_t* half = cyc_fm_wave(1);
    EXPECT_EQ(sine[0], 2137);  // -log2(sin(pi / 1024)) x 256
    EXPECT_EQ(sine[255], 0);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(sine[511 - i], sine[i]);
    for (int i = 0; i < 512; ++i) {
        EXPECT_EQ(sine[512 + i], sine[i] | 0x8000);
        EXPECT_EQ(half[i], sine[i]);
        EXPECT_EQ(half[512 + i], 0xFFF);
    }
    // Log to linear: full scale, one shift step, the sign, the silent half-sine.
    // exponent[255] = round((2^(255/256) - 1) x 1024) = 1018.
    EXPECT_EQ(cyc_fm_to_linear(0), (1018 + 1024) * 2);
    EXPECT_EQ(cyc_fm_to_linear(0x100), ((1018 + 1024) >> 1) * 2);
    EXPECT_EQ(cyc_fm_to_linear(0x8000), ~(1018 + 1024) * 2);
    EXPECT_EQ(cyc_fm_to_linear(0xFFF), 0);
    // Key scaling: none at block 0, the most at the top note with KL 3.
    EXPECT_EQ(cyc_fm_tll(15, 7, 0, 3), 112);
    EXPECT_EQ(cyc_fm_tll(15, 7, 0, 1), 26);
    EXPECT_EQ(cyc_fm_tll(15, 0, 10, 3), 20);
    EXPECT_EQ(cyc_fm_tll(8, 6, 5, 2), 10 + 40);  // a = 36 - 6 = 30; 30 >> 1 = 15; 15 / 0.375 = 40
    // LFO tables.
    int am_max = 0, am_13 = 0;
    for (int i = 0; i < 210; ++i) {
        am_max = std::max(am_max, cyc_fm_am_table(i));
        am_13 += cyc_fm_am_table(i) == 13;
    }
    EXPECT_EQ(am_max, 13);
    EXPECT_EQ(am_13, 3);
    EXPECT_EQ(cyc_fm_am_table(0), 0);
    EXPECT_EQ(cyc_fm_am_table(209), 0);
    const int pm7[8] = {0, 3, 7, 3, 0, -3, -7, -3};
    for (int s = 0; s < 8; ++s)
        EXPECT_EQ(cyc_fm_pm_table(7, s), pm7[s]);
}

TEST(FmCore, PhaseStepPerUpdate)
{
    struct Case {
        unsigned fnum, block, ml;
        uint32_t step;  // ((2 x fnum x multiplier) << block) >> 2, multiplier twice the factor
    } cases[] = {
        {256, 3, 1, 2048}, {1, 0, 0, 0}, {100, 7, 15, 192000}, {511, 0, 2, 1022}, {300, 5, 11, 96000},
    };
    for (const Case& c : cases) {
        Core k;
        k.w(0x00, uint8_t(c.ml));
        k.w(0x30, 0x00);
        k.w(0x10, uint8_t(c.fnum));
        k.w(0x20, uint8_t((c.block << 1) | (c.fnum >> 8)));
        cyc_fm_update(k.c);
        uint32_t first = k.c->slot[0].phase;
        cyc_fm_update(k.c);
        EXPECT_EQ((k.c->slot[0].phase - first) & 0x7FFFF, c.step) << c.fnum << " " << c.block << " " << c.ml;
        EXPECT_EQ(k.c->slot[0].phase_top, k.c->slot[0].phase >> 9);
    }
}

TEST(FmCore, EnvelopeRatesAndStates)
{
    Core k;
    // Carrier AR 10, DR 5, SL 2, RR 7, no KR; block 4: key-scale rate 8 >> 2 = 2.
    k.w(0x01, 0x01);
    k.w(0x05, 0xA5);
    k.w(0x07, 0x27);
    k.w(0x30, 0x00);
    k.w(0x10, 0x00);
    k.w(0x20, 0x18);
    CycFmSlot& car = k.c->slot[1];
    cyc_fm_update(k.c);
    EXPECT_EQ(car.rks, 2);
    // Damp first: base rate 12, shift 13 - 12.
    EXPECT_EQ(car.eg_state, CYC_FM_DAMP);
    EXPECT_EQ(car.eg_rate_h, 12);
    EXPECT_EQ(car.eg_rate_l, 2);
    EXPECT_EQ(car.eg_shift, 1u);
    int guard = 0;
    while (car.eg_state == CYC_FM_DAMP && ++guard < 100000)
        cyc_fm_update(k.c);
    ASSERT_EQ(car.eg_state, CYC_FM_ATTACK);
    cyc_fm_update(k.c);
    EXPECT_EQ(car.eg_rate_h, 10);
    EXPECT_EQ(car.eg_shift, 3u);
    int prev = car.eg_level;
    while (car.eg_state == CYC_FM_ATTACK && ++guard < 200000) {
        cyc_fm_update(k.c);
        EXPECT_LE(car.eg_level, prev) << "attack only lowers the attenuation";
        prev = car.eg_level;
    }
    ASSERT_EQ(car.eg_state, CYC_FM_DECAY);
    EXPECT_EQ(car.eg_level, 0);
    cyc_fm_update(k.c);
    EXPECT_EQ(car.eg_rate_h, 5);
    EXPECT_EQ(car.eg_shift, 8u);
    while (car.eg_state == CYC_FM_DECAY && ++guard < 400000)
        cyc_fm_update(k.c);
    ASSERT_EQ(car.eg_state, CYC_FM_SUSTAIN);
    EXPECT_EQ(car.eg_level >> 3, 2);
    // Without EG the sustain phase falls at RR.
    cyc_fm_update(k.c);
    EXPECT_EQ(car.eg_rate_h, 7);

    // Key off: the carrier releases, the modulator keeps its state.
    int mod_state = k.c->slot[0].eg_state;
    k.w(0x20, 0x08);
    cyc_fm_update(k.c);
    EXPECT_EQ(car.eg_state, CYC_FM_RELEASE);
    EXPECT_EQ(k.c->slot[0].eg_state, mod_state);
    EXPECT_EQ(car.eg_rate_h, 7 + 0);  // release without sustain flag or EG: base 7

    // AR 15 skips the attack: straight to decay at level 0.
    Core f;
    f.w(0x05, 0xF0);
    f.w(0x30, 0x00);
    f.w(0x20, 0x10);
    guard = 0;
    while (f.c->slot[1].eg_state == CYC_FM_DAMP && ++guard < 100000)
        cyc_fm_update(f.c);
    EXPECT_EQ(f.c->slot[1].eg_state, CYC_FM_DECAY);
    EXPECT_EQ(f.c->slot[1].eg_level, 0);
}

TEST(FmCore, NotePitchFromTheSamples)
{
    struct Case {
        unsigned fnum, block;
    } cases[] = {{289, 4}, {172, 5}, {400, 3}};
    for (const Case& c : cases) {
        Core k;
        sine_voice(k, c.fnum, c.block);
        std::vector<int> s;
        for (int i = 0; i < 2000; ++i)
            cyc_fm_calc(k.c);  // past the attack
        for (int i = 0; i < 49716; ++i)
            s.push_back(cyc_fm_calc(k.c));
        double hz = c.fnum * std::pow(2.0, c.block) * 49716.0 / 524288.0;
        EXPECT_NEAR(rising_crossings(s), hz, 2.0) << c.fnum << " " << c.block;
        int peak = 0;
        for (int v : s)
            peak = std::max(peak, std::abs(v));
        EXPECT_GT(peak, 1900);  // a full-volume carrier: 4084 / 2
        EXPECT_LE(peak, 2046);
    }
}

TEST(FmCore, UserInstrumentChangesEveryChannelThatPlaysIt)
{
    Core k;
    sine_voice(k, 289, 4);
    k.w(0x31, 0x00);  // channel 1 also plays instrument 0
    k.w(0x11, 0x20);
    k.w(0x21, 0x19);  // fnum $120, block 4: high enough for key scaling
    for (int i = 0; i < 1000; ++i)
        cyc_fm_calc(k.c);
    int before0 = k.c->slot[1].tll, before1 = k.c->slot[3].tll;
    k.w(0x03, 0xC0);  // carrier KL 3
    cyc_fm_calc(k.c);
    EXPECT_GT(k.c->slot[1].tll, before0);
    EXPECT_GT(k.c->slot[3].tll, before1);
    // The carrier's wave switch reaches both channels too.
    k.w(0x03, 0x10);
    cyc_fm_calc(k.c);
    EXPECT_EQ(k.c->slot[1].wave, cyc_fm_wave(1));
    EXPECT_EQ(k.c->slot[3].wave, cyc_fm_wave(1));
}

TEST(FmCore, LfoPeriods)
{
    Core k;
    std::vector<int> am;
    for (int i = 0; i < 13440 * 2; ++i) {
        cyc_fm_update(k.c);
        am.push_back(k.c->am_offset);
    }
    for (int i = 0; i < 13440; ++i)
        ASSERT_EQ(am[i], am[i + 13440]);
    // PM: the step index (PM phase >> 10) & 7 repeats every 8192 updates.
    EXPECT_EQ(k.c->pm_phase, 13440u * 2);
    // Test bit 1 holds both at 0, bit 3 speeds them up.
    k.w(0x0F, 0x02);
    cyc_fm_update(k.c);
    EXPECT_EQ(k.c->pm_phase, 0u);
    EXPECT_EQ(k.c->am_phase, 0u);
    k.w(0x0F, 0x08);
    cyc_fm_update(k.c);
    EXPECT_EQ(k.c->pm_phase, 1024u);
    EXPECT_EQ(k.c->am_phase, 64u);
}

// ---- the board ------------------------------------------------------------

TestImage vrc7(unsigned submapper = 0)
{
    TestImage t;
    t.mapper = 85;
    t.nes2 = true;
    t.submapper = submapper;
    t.prg_kb = 128;
    t.chr_kb = 128;
    return t;
}

void reg(uint8_t r, uint8_t v)
{
    test_write(0x9010, r);
    test_write(0x9030, v);
}

// Board samples (signed) at each change over n CPU cycles, and their count.
std::vector<int> board_samples(int cycles, int* made = nullptr)
{
    std::vector<int> out;
    uint64_t phase = cyc_cart.board.vrc7_phase;
    int count = 0;
    for (int i = 0; i < cycles; ++i) {
        cyc_cart_link_set_cycle(cyc_cart_link_cycle() + 1);
        cyc_cart_m2_clock();
        if (cyc_cart.board.vrc7_phase < phase) {
            ++count;
            out.push_back(cyc_cart.board.vrc7_sample);
        }
        phase = cyc_cart.board.vrc7_phase;
    }
    if (made)
        *made = count;
    return out;
}

void board_sine(unsigned fnum, unsigned block)
{
    reg(0x00, 0x21);
    reg(0x01, 0x21);
    reg(0x02, 0x3F);
    reg(0x04, 0x00);
    reg(0x05, 0xF0);
    reg(0x30, 0x00);
    reg(0x10, uint8_t(fnum));
    reg(0x20, uint8_t(0x10 | (block << 1) | (fnum >> 8)));
}

TEST(Vrc7Board, OneSamplePer36CyclesAndTheNotesPitch)
{
    ASSERT_TRUE(test_load(vrc7()));
    board_sine(289, 4);
    board_samples(100000);
    int made = 0;
    const int cycles = 1789773;  // one second of NTSC CPU time
    std::vector<int> s = board_samples(cycles, &made);
    EXPECT_NEAR(made, 49716, 2);
    EXPECT_NEAR(rising_crossings(s), 289 * 16 * 49716.0 / 524288.0, 2.0);
    // The mix takes the sample as -1/32768 of it.
    EXPECT_DOUBLE_EQ(cyc_cart_audio_sample(), cyc_cart.board.vrc7_sample * (-1.0 / 32768.0));
}

TEST(Vrc7Board, SoundResetTestRegisterAndTheRefusedChannels)
{
    ASSERT_TRUE(test_load(vrc7()));
    board_sine(289, 4);
    std::vector<int> s = board_samples(20000);
    ASSERT_NE(*std::max_element(s.begin(), s.end()), 0);

    // Test register bit 2 silences the board although the core runs.
    reg(0x0F, 0x04);
    for (int v : board_samples(2000))
        EXPECT_EQ(v, 0);
    reg(0x0F, 0x00);

    // $E000 bit 6 resets the chip and holds it: writes are ignored, output 0.
    test_write(0xE000, 0x40);
    EXPECT_EQ(cyc_cart.board.vrc7_regs[0x20], 0);
    reg(0x20, 0x18);
    EXPECT_EQ(cyc_cart.board.vrc7_regs[0x20], 0);
    for (int v : board_samples(2000))
        EXPECT_EQ(v, 0);
    // Clearing it resets nothing; the note must be written again.
    test_write(0xE000, 0x00);
    for (int v : board_samples(2000))
        EXPECT_EQ(v, 0);

    // Channels 6-8 are not decoded: their registers never reach the core.
    for (uint8_t r : {0x16, 0x18, 0x26, 0x28, 0x36, 0x38, 0x08, 0x0E, 0x3F}) {
        reg(r, 0x5A);
        EXPECT_EQ(cyc_cart.board.vrc7_regs[r], 0) << int(r);
    }
}

TEST(Vrc7Board, ASubmapper1BoardMakesNoSound)
{
    ASSERT_TRUE(test_load(vrc7(1)));
    test_write(0x9008, 0x30);  // A3 selects the data port on this board
    test_write(0x9028, 0x00);
    board_samples(5000);
    EXPECT_EQ(cyc_cart.board.vrc7_sample, 0);
    EXPECT_EQ(cyc_cart.board.vrc7_phase, 0u);
}

TEST(Vrc7Board, StateLoadRebuildsTheCoreFromItsRegisters)
{
    ASSERT_TRUE(test_load(vrc7()));
    board_sine(289, 4);
    board_samples(20000);
    std::vector<uint8_t> saved(sizeof(CycCartState));
    cyc_cart_state_save(saved.data());
    std::vector<int> reference = board_samples(20000);

    // Another note, then the state comes back: the note restarts from key-on.
    reg(0x10, 0x40);
    reg(0x20, 0x00);
    board_samples(5000);
    ASSERT_TRUE(cyc_cart_state_valid(saved.data(), saved.size()));
    cyc_cart_state_apply(saved.data());
    cyc_cart_vrc7_restore();
    EXPECT_EQ(cyc_cart.board.vrc7_regs[0x20], 0x19);
    std::vector<int> again = board_samples(20000);
    ASSERT_EQ(again.size(), reference.size());
    // After the attack the restarted note plays the same pitch at the same level.
    EXPECT_EQ(rising_crossings(again), rising_crossings(reference));
    EXPECT_EQ(*std::max_element(again.begin() + 100, again.end()),
              *std::max_element(reference.begin() + 100, reference.end()));
}

}  // namespace

namespace {

void* no_memory(size_t) { return nullptr; }

TEST(Vrc7Board, ACoreThatCannotBeAllocatedRefusesTheLoad)
{
    TestImage plain;
    plain.mapper = 2;
    plain.prg_kb = 128;
    plain.chr_kb = 0;
    ASSERT_TRUE(test_load(plain));  // no VRC7 core survives this power-on
    void* (*saved)(size_t) = cyc_fm_allocate;
    cyc_fm_allocate = no_memory;
    bool loaded = test_load(vrc7());
    cyc_fm_allocate = saved;
    EXPECT_FALSE(loaded);
    ASSERT_NE(cyc_cart_load_error, nullptr);
    EXPECT_STREQ(cyc_cart_load_error, "Unable to allocate VRC7 sound core");
    EXPECT_EQ(cyc_cart.mapper, 2) << "the old cartridge stays";
    // The same through the machine's load, which the runner reports.
    std::vector<uint8_t> img = test_build_image(vrc7());
    cyc_fm_allocate = no_memory;
    loaded = cyc_machine_load_rom(img.data(), img.size());
    cyc_fm_allocate = saved;
    EXPECT_FALSE(loaded);
    EXPECT_STREQ(cyc_machine_load_error(), "Unable to allocate VRC7 sound core");
    EXPECT_TRUE(cyc_machine_load_rom(img.data(), img.size()));
    EXPECT_EQ(cyc_machine_load_error(), nullptr);
}

}  // namespace
