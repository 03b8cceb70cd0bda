// The boards' sound chips against hand-computed samples: a pulse's period and
// level, the VRC6 saw's ramp, the Namco 163's channel rotation, the 5B's
// volume table, and silence from boards without a chip.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "cart_fixture.h"
#include "machine/cart_internal.h"
#include "machine/machine.h"
#include "machine_helpers.h"

namespace {

TestImage board(unsigned mapper, unsigned submapper = 0)
{
    TestImage t;
    t.mapper = mapper;
    t.nes2 = true;
    t.submapper = submapper;
    t.prg_kb = 128;
    t.chr_kb = 128;
    return t;
}

// The expansion sample after each of n CPU cycles.
std::vector<double> run(int n)
{
    std::vector<double> out;
    for (int i = 0; i < n; ++i) {
        cyc_cart_link_set_cycle(cyc_cart_link_cycle() + 1);
        cyc_cart_m2_clock();
        out.push_back(cyc_cart_audio_sample());
    }
    return out;
}

// Cycles between rising edges of a two-level signal, from its second edge on.
std::vector<int> edge_gaps(const std::vector<double>& s)
{
    std::vector<int> edges;
    for (size_t i = 1; i < s.size(); ++i)
        if (s[i] < s[i - 1] - 1e-9)  // levels are negated: louder is lower
            edges.push_back(int(i));
    std::vector<int> gaps;
    for (size_t i = 1; i < edges.size(); ++i)
        gaps.push_back(edges[i] - edges[i - 1]);
    return gaps;
}

constexpr double kPulse = 0.00992;
constexpr double kPcm = 0.004420049150665695;

TEST(ExpansionAudio, Mmc5PulsePeriodAndLevel)
{
    ASSERT_TRUE(test_load(board(5)));
    test_write(0x5015, 0x01);
    test_write(0x5000, 0xB9);  // duty 2 (4 of 8 steps), halt, constant volume 9
    test_write(0x5002, 20);
    test_write(0x5003, 0x08);
    std::vector<double> s = run(4000);
    // One duty step every 2 x (20 + 1) cycles: a period of 8 x 42 cycles.
    for (int gap : edge_gaps(s))
        EXPECT_EQ(gap, 8 * 42);
    double quiet = -(255 * kPcm), loud = -(255 * kPcm + 9 * kPulse);
    int high = 0;
    for (double v : s) {
        ASSERT_TRUE(std::fabs(v - quiet) < 1e-12 || std::fabs(v - loud) < 1e-12) << v;
        high += std::fabs(v - loud) < 1e-12;
    }
    EXPECT_NEAR(high / 4000.0, 0.5, 0.02);
    // Disabling the channel zeroes its length counter: silence, status bit 0 clear.
    EXPECT_EQ(cyc_mmc5_sound_status(), 1);
    test_write(0x5015, 0x00);
    EXPECT_EQ(cyc_mmc5_sound_status(), 0);
    EXPECT_DOUBLE_EQ(run(1).back(), quiet);
}

TEST(ExpansionAudio, Mmc5EnvelopeAndLengthRunOnTheFrameDivider)
{
    ASSERT_TRUE(test_load(board(5)));
    test_write(0x5015, 0x02);
    test_write(0x5004, 0x80);  // duty 2... envelope with period 1, no halt
    test_write(0x5006, 0);
    test_write(0x5007, 0x18);  // length index 3: 2 frames
    CycMmc5Pulse& p = cyc_mmc5().pulse[1];
    EXPECT_EQ(p.length, 2);
    run(7457);
    EXPECT_EQ(p.env_volume, 15) << "the first clock starts the envelope";
    EXPECT_EQ(p.length, 1);
    run(7457);
    EXPECT_EQ(p.env_volume, 14);
    EXPECT_EQ(p.length, 0);
}

TEST(ExpansionAudio, Mmc5PcmLevelAndIrq)
{
    ASSERT_TRUE(test_load(board(5)));
    CycMmc5Block& m = cyc_mmc5();
    EXPECT_EQ(m.pcm_level, 255);
    test_write(0x5011, 0x40);
    EXPECT_EQ(m.pcm_level, 0x40);
    EXPECT_DOUBLE_EQ(cyc_cart_audio_sample(), -(0x40 * kPcm));
    // A zero keeps the level and raises the PCM IRQ flag; the IRQ needs $5010 bit 7.
    test_write(0x5011, 0x00);
    EXPECT_EQ(m.pcm_level, 0x40);
    EXPECT_EQ(m.pcm_irq, 1);
    EXPECT_FALSE(cyc_cart_irq());
    test_write(0x5010, 0x80);
    EXPECT_TRUE(cyc_cart_irq());
    EXPECT_EQ(test_cpu_read(0x5010), 0x81);
    EXPECT_EQ(test_cpu_read(0x5010), 0x01);
    // Read mode: PRG reads of $8000-$BFFF feed the PCM, $5011 is ignored.
    test_write(0x5010, 0x01);
    test_write(0x5011, 0x10);
    EXPECT_EQ(m.pcm_level, 0x40);
    cyc_cart_prg_read_snoop(0x9000, 0x22);
    EXPECT_EQ(m.pcm_level, 0x22);
    cyc_cart_prg_read_snoop(0xC000, 0x33);
    EXPECT_EQ(m.pcm_level, 0x22);
}

TEST(ExpansionAudio, Vrc6PulseSquareWaveAndSawRamp)
{
    for (unsigned mapper : {24u, 26u}) {
        SCOPED_TRACE(mapper);
        ASSERT_TRUE(test_load(board(mapper)));
        const uint16_t a1 = 0x9001, a2 = 0x9002;
        test_write(0x9000, 0x37);           // duty 3 (4 of 16 steps high), volume 7
        test_write(mapper == 24 ? a1 : 0x9002, 99);   // period low
        test_write(mapper == 24 ? a2 : 0x9001, 0x80); // enable, period high 0
        std::vector<double> s = run(10000);
        for (int gap : edge_gaps(s))
            EXPECT_EQ(gap, 16 * 100);
        int high = 0;
        for (double v : s) {
            ASSERT_TRUE(v == 0.0 || std::fabs(v + 7 * kPulse) < 1e-12) << v;
            high += v != 0.0;
        }
        EXPECT_NEAR(high / 10000.0, 4.0 / 16, 0.02);

        // Saw with rate 42: +42 on every other clock, reset on the fourteenth.
        ASSERT_TRUE(test_load(board(mapper)));
        test_write(0xB000, 42);
        test_write(mapper == 24 ? 0xB002 : 0xB001, 0x80);  // period 0: the saw is clocked every cycle
        std::vector<int> acc;
        for (int i = 0; i < 15; ++i) {
            run(1);
            acc.push_back(cyc_cart.board.vrc6_sound[13]);
        }
        const int want[15] = {0, 42, 42, 84, 84, 126, 126, 168, 168, 210, 210, 252, 252, 0, 0};
        for (int i = 0; i < 15; ++i)
            EXPECT_EQ(acc[i], want[i]) << "clock " << i + 1;
        EXPECT_DOUBLE_EQ(cyc_cart_audio_sample(), 0.0);
    }
}

// A Namco 163 voice: channel k's registers at $40 + 8k through the sound port.
void n163_poke(uint8_t addr, uint8_t value)
{
    test_write(0xF800, addr);
    test_write(0x4800, value);
}

TEST(ExpansionAudio, Namco163ChannelsTakeTurns)
{
    for (int channels : {1, 8}) {
        SCOPED_TRACE(channels);
        ASSERT_TRUE(test_load(board(19)));
        // Wave: 4-bit samples 15 then 0 (a two-sample square) at address 0.
        n163_poke(0x00, 0x0F);
        n163_poke(0x7F, uint8_t(((channels - 1) << 4) | 15));  // channel 7: volume 15
        n163_poke(0x7C, 0xFE);  // length 256 - 252 = 4 samples... bits 7-2 = 63: 4 samples
        n163_poke(0x7E, 0x00);
        n163_poke(0x78, 0x00);
        n163_poke(0x7A, 0x00);
        // Each update of channel 7 adds frequency $10000: one sample forward.
        n163_poke(0x7C, 0xFD);  // frequency bits 17-16 = 1, length 4
        CycNamcoBlock& n = cyc_namco();
        int updates = 0;
        int first = -1, second = -1;
        uint32_t phase = 0;
        for (int cycle = 1; cycle <= 400; ++cycle) {
            run(1);
            uint32_t now = cyc_cart.exram[0x79] | cyc_cart.exram[0x7B] << 8 | cyc_cart.exram[0x7D] << 16;
            if (now != phase) {
                phase = now;
                ++updates;
                if (first < 0)
                    first = cycle;
                else if (second < 0)
                    second = cycle;
            }
        }
        EXPECT_EQ(second - first, 15 * channels);
        (void)n;
        (void)updates;
    }
}

TEST(ExpansionAudio, Namco163SampleAndSubmapperGain)
{
    struct Case {
        unsigned submapper;
        double db;  // < 0: silent
    } cases[] = {{0, 12}, {1, 12}, {2, -1}, {3, 12}, {4, 16.5}, {5, 18.75}, {6, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.submapper);
        ASSERT_TRUE(test_load(board(19)));
        cyc_cart.header.submapper = uint8_t(c.submapper);  // the load refuses some of these outright
        cyc_namco().sound_output = -56;  // (nibble 1 - 8) x volume 8
        double want = c.db < 0 ? 0.0 : -56 * std::pow(10.0, c.db / 20) * 0.1488 / 225;
        EXPECT_NEAR(cyc_cart_audio_sample(), want, 1e-12);
        test_write(0xE000, 0x40);  // sound disable
        EXPECT_EQ(cyc_cart_audio_sample(), 0.0);
    }
    // The update: channel 7, volume 8, wave nibble 1 at sample 0.
    ASSERT_TRUE(test_load(board(19)));
    n163_poke(0x00, 0x01);
    n163_poke(0x7F, 0x08);
    n163_poke(0x7C, 0xFC);
    run(15);
    EXPECT_EQ(cyc_namco().sound_output, (1 - 8) * 8);
}

void s5b(uint8_t reg, uint8_t value)
{
    test_write(0xC000, reg);
    test_write(0xE000, value);
}

TEST(ExpansionAudio, Sunsoft5bToneVolumeAndGates)
{
    ASSERT_TRUE(test_load(board(69)));
    s5b(7, 0x3E);   // tone on channel 0 only, noise off everywhere
    s5b(0, 10);     // period 10: the tone flips every 160 cycles
    s5b(1, 0);
    s5b(8, 15);     // fixed volume 15: table entry 31 = 1.0
    std::vector<double> s = run(2000);
    int high = 0;
    for (double v : s) {
        ASSERT_TRUE(v == 0.0 || std::fabs(v - 0.1488) < 1e-12) << v;
        high += v != 0.0;
    }
    EXPECT_NEAR(high / 2000.0, 0.5, 0.05);
    int flips = 0;
    for (size_t i = 1; i < s.size(); ++i)
        flips += s[i] != s[i - 1];
    EXPECT_NEAR(flips, 2000 / 160, 1);

    // Volume 0 is silent even with both gates open; volume 7 is entry 15.
    s5b(7, 0x3F);   // tone and noise gates held open
    s5b(8, 0);
    EXPECT_EQ(run(1).back(), 0.0);
    s5b(8, 7);
    EXPECT_NEAR(run(1).back(), std::pow(10.0, (15 - 31) * 1.5 / 20) * 0.1488, 1e-12);
    // Bit 4 plays the envelope level.
    s5b(13, 0x0D);  // continue, attack, hold: rises to 31 and stays
    s5b(11, 1);
    s5b(12, 0);
    s5b(8, 0x10);
    run(16 * 40);
    EXPECT_EQ(cyc_fme7().s5b_env_level, 31);
    EXPECT_NEAR(cyc_cart_audio_sample(), 0.1488, 1e-12);
}

TEST(ExpansionAudio, Sunsoft5bEnvelopeShapes)
{
    struct Case {
        uint8_t shape;
        int after_ramp;   // level once the first ramp is over and one more step has run
        int hold;
    } cases[] = {
        {0x00, 0, 1},    // decay then off
        {0x04, 0, 1},    // attack then off
        {0x08, 30, 0},   // repeated decay: restarts at 31 and falls again
        {0x09, 0, 1},    // decay and hold at 0
        {0x0B, 31, 1},   // decay, then hold at 31
        {0x0C, 1, 0},    // repeated attack: restarts at 0 and rises again
        {0x0E, 30, 0},   // attack then decay: turns around
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.shape));
        ASSERT_TRUE(test_load(board(69)));
        s5b(11, 1);
        s5b(12, 0);
        s5b(13, c.shape);
        // 31 steps finish the ramp, the 32nd applies the shape, the 33rd moves once more.
        run(16 * 33);
        EXPECT_EQ(cyc_fme7().s5b_env_hold, c.hold);
        EXPECT_EQ(cyc_fme7().s5b_env_level, c.after_ramp);
    }
}

TEST(ExpansionAudio, BoardsWithoutASoundChipAddNothing)
{
    for (unsigned mapper : {0u, 1u, 2u, 4u, 7u, 21u, 16u}) {
        TestImage t = board(mapper);
        t.nes2 = false;
        ASSERT_TRUE(test_load(t)) << mapper;
        run(100);
        EXPECT_EQ(cyc_cart_audio_sample(), 0.0) << mapper;
        EXPECT_FALSE(cyc_cart_has_famicom_audio()) << mapper;
    }
    for (unsigned mapper : {19u, 24u, 26u, 85u}) {
        ASSERT_TRUE(test_load(board(mapper)));
        EXPECT_TRUE(cyc_cart_has_famicom_audio()) << mapper;
    }
    ASSERT_TRUE(test_load(board(5)));
    EXPECT_FALSE(cyc_cart_has_famicom_audio());
}

// A program that starts a VRC6 pulse ($9000-$9002) and spins; on a board
// without the chip the same writes go nowhere.
std::vector<uint8_t> pulse_program(unsigned mapper)
{
    machine_test::Prg32 p;
    p.put(0x8000, {0x78, 0xA9, 0x40, 0x8D, 0x17, 0x40,   // SEI; LDA #$40 STA $4017
                   0xA9, 0x7F, 0x8D, 0x00, 0x90,         // LDA #$7F STA $9000: half duty, volume 15
                   0xA9, 0xFF, 0x8D, 0x01, 0x90,         // period low
                   0xA9, 0x81, 0x8D, 0x02, 0x90,         // enable, period high 1
                   0x4C, 0x15, 0x80});                   // JMP $8015
    p.vectors(0x8015, 0x8000, 0x8015);
    // The program twice: both boards map its first 16 KB at $8000 at power-on
    // and its vectors in their fixed last bank.
    std::vector<uint8_t> image(p.bytes);
    image.insert(image.end(), p.bytes.begin(), p.bytes.end());
    return machine_test::ines_image(image, mapper, false);
}

double audio_rms(unsigned mapper)
{
    if (!machine_test::boot(pulse_program(mapper)))
        return -1;
    cyc_audio_start(48000);
    std::vector<int16_t> buf(8192);
    double sum = 0;
    size_t n = 0;
    for (int f = 0; f < 6; ++f) {
        cyc_run_frame();
        size_t got = cyc_audio_read(buf.data(), buf.size());
        if (f < 2)
            continue;  // past the start and the filters' settling
        double mean = 0;
        for (size_t i = 0; i < got; ++i)
            mean += buf[i];
        mean /= got ? double(got) : 1.0;
        for (size_t i = 0; i < got; ++i)
            sum += (buf[i] - mean) * (buf[i] - mean);
        n += got;
    }
    cyc_audio_start(0);
    return n ? std::sqrt(sum / double(n)) : 0.0;
}

TEST(ExpansionAudioMachine, TheBoardsSoundReachesTheOutputSamples)
{
    double vrc6 = audio_rms(24);
    double none = audio_rms(2);
    ASSERT_GE(vrc6, 0);
    ASSERT_GE(none, 0);
    EXPECT_GT(vrc6, 1000.0) << "a full-volume VRC6 pulse";
    EXPECT_LT(none, 50.0);
}

}  // namespace
