// Deferred operation, bulk runs and per-cycle stepping must give the same APU
// state at every access and the same samples.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "apu_rig.h"
#include "units/apu_internal.h"

namespace {

struct Event {
    unsigned gap;  // idle cycles before the access
    int kind;      // 0 write, 1 $4015 read, 2 port read
    uint16_t addr;
    uint8_t value;
};

// A random program of register writes and reads that keeps every channel,
// the DMC with its fetches, the frame counter and the ports busy.
std::vector<Event> make_program(uint32_t seed, size_t count)
{
    std::mt19937 rng(seed);
    std::vector<Event> p;
    auto pick = [&](unsigned n) { return unsigned(rng() % n); };
    for (size_t i = 0; i < count; ++i) {
        Event e{};
        unsigned g = pick(10);
        e.gap = g < 3 ? pick(8) : g < 8 ? pick(400) : pick(30000);
        unsigned k = pick(20);
        if (k == 0) {
            e.kind = 1;
        } else if (k == 1) {
            e.kind = 2;
            e.addr = uint16_t(pick(2));
        } else {
            e.kind = 0;
            static const uint16_t regs[] = {0x4000, 0x4001, 0x4002, 0x4003, 0x4004, 0x4005, 0x4006, 0x4007,
                                            0x4008, 0x400A, 0x400B, 0x400C, 0x400E, 0x400F, 0x4010, 0x4011,
                                            0x4012, 0x4013, 0x4015, 0x4016, 0x4017, 0x4015, 0x4003, 0x4002};
            e.addr = regs[pick(sizeof regs / sizeof regs[0])];
            e.value = uint8_t(rng());
            if (e.addr == 0x4015 && pick(3))
                e.value |= 0x1F;  // mostly keep the channels enabled
            if (e.addr == 0x4017)
                e.value &= 0xC0;
            if (e.addr == 0x4016)
                e.value &= 1;
        }
        p.push_back(e);
    }
    return p;
}

struct RunResult {
    std::vector<std::vector<uint8_t>> states;
    std::vector<int16_t> samples;
    std::vector<uint8_t> reads;
    std::vector<uint64_t> irq_changes;
    std::vector<uint64_t> dma_at;
};

RunResult run(ApuPay pay, int synthesis, bool audio, const std::vector<Event>& program)
{
    ApuRig rig;
    cyc_apu_set_synthesis(synthesis);
    rig.power_on(pay);
    if (audio)
        cyc_apu_audio_start(true, 48000);
    cyc_apu_set_buttons(0, 0x5A);
    cyc_apu_set_buttons(1, 0xC3);
    RunResult r;
    for (const Event& e : program) {
        rig.idle(e.gap);
        if (e.kind == 0)
            rig.write(e.addr, e.value);
        else if (e.kind == 1)
            r.reads.push_back(rig.read_status());
        else
            r.reads.push_back(uint8_t(rig.read_port(e.addr)));
        r.states.push_back(rig.state());
        auto s = rig.drain();
        r.samples.insert(r.samples.end(), s.begin(), s.end());
    }
    r.irq_changes = rig.irq_changes;
    r.dma_at = rig.dma_at;
    cyc_apu_audio_start(false, 0);
    cyc_apu_set_synthesis(0);
    return r;
}

void expect_same(const RunResult& a, const RunResult& b, const char* what)
{
    ASSERT_EQ(a.states.size(), b.states.size());
    for (size_t i = 0; i < a.states.size(); ++i) {
        if (a.states[i] != b.states[i]) {
            size_t off = 0;
            while (a.states[i][off] == b.states[i][off])
                ++off;
            FAIL() << what << ": state differs after event " << i << " at byte " << off;
        }
    }
    EXPECT_EQ(a.reads, b.reads) << what;
    EXPECT_EQ(a.irq_changes, b.irq_changes) << what << ": the IRQ line changed on other cycles";
    EXPECT_EQ(a.dma_at, b.dma_at) << what << ": DMA took other cycles";
    ASSERT_EQ(a.samples.size(), b.samples.size()) << what;
    size_t diffs = 0;
    for (size_t i = 0; i < a.samples.size(); ++i)
        diffs += a.samples[i] != b.samples[i];
    EXPECT_EQ(diffs, 0u) << what << ": samples differ";
}

struct Mode {
    int synthesis;
    bool audio;
    uint32_t seed;
};

class ApuCatchup : public ::testing::TestWithParam<Mode> {};

TEST_P(ApuCatchup, DeferredAndBulkMatchPerCycle)
{
    const Mode m = GetParam();
    std::vector<Event> program = make_program(m.seed, 1500);
    RunResult per_cycle = run(ApuPay::per_cycle, m.synthesis, m.audio, program);
    RunResult deferred = run(ApuPay::deferred, m.synthesis, m.audio, program);
    RunResult bulk = run(ApuPay::bulk, m.synthesis, m.audio, program);
    if (m.audio) {
        EXPECT_GT(per_cycle.samples.size(), 100000u);
    }
    expect_same(per_cycle, deferred, "deferred");
    expect_same(per_cycle, bulk, "bulk");
}

INSTANTIATE_TEST_SUITE_P(Modes, ApuCatchup,
                         ::testing::Values(Mode{0, false, 1}, Mode{0, true, 2}, Mode{1, true, 3}, Mode{0, true, 4},
                                           Mode{1, true, 5}, Mode{0, false, 6}));

// The sounding catch-up keeps the channels as the cycles of their next
// change; against the general loop it stands for, every event must leave the
// same record, the same output state to the last bit of every double, the
// same samples, interrupt and DMA cycles and the same counters.
struct SoundingRun {
    std::vector<std::vector<uint8_t>> states;
    std::vector<uint64_t> outputs;  // a hash of the "AOUT" section after each event
    std::vector<int16_t> samples;
    std::vector<uint64_t> irq_changes, dma_at;
    uint64_t counters[5];
};

SoundingRun run_sounding(uint32_t seed, bool sounding_off, unsigned unobserved_every, bool music, int synthesis,
                         bool sprite_dma = false)
{
    std::vector<Event> program = make_program(seed, 1200);
    if (sprite_dma) {
        // Every third write starts a sprite DMA: 513 or 514 catch-ups of one
        // cycle each, some of them at a channel's step.
        for (size_t i = 0; i < program.size(); i += 3) {
            if (program[i].kind == 0) {
                program[i].addr = 0x4014;
                program[i].value = uint8_t(0x80 + i % 0x7F);
            }
        }
    }
    if (music) {
        // Short noise periods, audible pulses and a running triangle: a step
        // every few cycles, as in a game's music.
        for (Event& e : program) {
            if (e.kind != 0)
                continue;
            if (e.addr == 0x400E)
                e.value &= 0x83;
            if (e.addr == 0x4002 || e.addr == 0x4006 || e.addr == 0x400A)
                e.value |= 0x10;
            if (e.addr == 0x4003 || e.addr == 0x4007 || e.addr == 0x400B)
                e.value = uint8_t((e.value & 0xF8) | 0x01);
            if (e.addr == 0x4017)
                e.value &= 0x80;
        }
    }
    ApuRig rig;
    cyc_apu_catchup.sounding_off = sounding_off ? 1 : 0;
    cyc_apu_set_synthesis(synthesis);
    rig.power_on(ApuPay::deferred);
    const uint64_t before[3] = {cyc_apu_catchup.cycle_calls, cyc_apu_catchup.audio_on_cycles,
                                cyc_audio.unobserved_cycles};
    cyc_apu_audio_start(true, 48000);
    if (music)
        for (uint16_t r : {0x4000, 0x4004, 0x400C})
            rig.write(r, 0x3F);
    SoundingRun out;
    std::vector<uint8_t> aout(CYC_AUDIO_SECTION_SIZE);
    for (size_t i = 0; i < program.size(); ++i) {
        const Event& e = program[i];
        if (unobserved_every && i % unobserved_every == 0)
            cyc_apu_set_unobserved(1, (i / unobserved_every) % 2 == 1);
        rig.idle(e.gap);
        if (e.kind == 0)
            rig.write(e.addr, e.value);
        else if (e.kind == 1)
            rig.read_status();
        else
            rig.read_port(e.addr);
        out.states.push_back(rig.state());
        cyc_apu_output_save(aout.data(), aout.size());
        uint64_t h = 1469598103934665603ull;
        for (uint8_t b : aout)
            h = (h ^ b) * 1099511628211ull;
        out.outputs.push_back(h);
        auto samples = rig.drain();
        out.samples.insert(out.samples.end(), samples.begin(), samples.end());
    }
    out.irq_changes = rig.irq_changes;
    out.dma_at = rig.dma_at;
    out.counters[0] = cyc_apu_catchup.cycle_calls - before[0];
    out.counters[1] = cyc_apu_catchup.audio_on_cycles - before[1];
    out.counters[2] = cyc_audio.unobserved_cycles - before[2];
    out.counters[3] = cyc_apu_catchup.constant_runs;
    out.counters[4] = cyc_apu_catchup.skipped_cycles;
    cyc_apu_set_unobserved(1, false);
    cyc_apu_audio_start(false, 0);
    cyc_apu_set_synthesis(0);
    cyc_apu_catchup.sounding_off = 0;
    return out;
}

struct SoundingMode {
    uint32_t seed;
    unsigned unobserved_every;
    bool music;
    int synthesis;
    bool sprite_dma = false;
};

class ApuSounding : public ::testing::TestWithParam<SoundingMode> {};

TEST_P(ApuSounding, SameAsTheGeneralLoop)
{
    const SoundingMode m = GetParam();
    const SoundingRun fast = run_sounding(m.seed, false, m.unobserved_every, m.music, m.synthesis, m.sprite_dma);
    const SoundingRun general = run_sounding(m.seed, true, m.unobserved_every, m.music, m.synthesis, m.sprite_dma);
    ASSERT_EQ(fast.states.size(), general.states.size());
    for (size_t i = 0; i < fast.states.size(); ++i) {
        ASSERT_EQ(fast.states[i], general.states[i]) << "APU record after event " << i;
        ASSERT_EQ(fast.outputs[i], general.outputs[i]) << "output state after event " << i;
    }
    EXPECT_EQ(fast.samples, general.samples);
    EXPECT_GT(fast.samples.size(), 40000u);
    EXPECT_EQ(fast.irq_changes, general.irq_changes);
    EXPECT_EQ(fast.dma_at, general.dma_at);
    const char* names[] = {"steps", "audio-on steps", "unobserved cycles", "constant runs", "skipped cycles"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(fast.counters[i], general.counters[i]) << names[i];
    EXPECT_GT(fast.counters[3], 1000u);
}

INSTANTIATE_TEST_SUITE_P(Programs, ApuSounding,
                         ::testing::Values(SoundingMode{11, 0, false, 0}, SoundingMode{12, 0, true, 0},
                                           SoundingMode{13, 37, true, 0}, SoundingMode{14, 0, true, 0},
                                           SoundingMode{15, 101, false, 0}, SoundingMode{16, 0, true, 1},
                                           SoundingMode{17, 53, false, 1}, SoundingMode{18, 0, true, 0, true},
                                           SoundingMode{19, 29, true, 0, true}, SoundingMode{20, 0, true, 1, true}));

TEST(ApuCatchupCounters, ConstantRunsSkipCyclesOnlyWithOutputOn)
{
    std::vector<Event> program = make_program(7, 300);
    run(ApuPay::deferred, 0, false, program);
    EXPECT_EQ(cyc_apu_catchup.constant_runs, 0u);
    run(ApuPay::deferred, 0, true, program);
    EXPECT_GT(cyc_apu_catchup.constant_runs, 0u);
    EXPECT_GT(cyc_apu_catchup.skipped_cycles, 0u);
}

TEST(ApuCatchupCounters, FrameInterruptLandsOnTheSameCycleDeferred)
{
    for (ApuPay pay : {ApuPay::per_cycle, ApuPay::deferred}) {
        ApuRig rig;
        rig.power_on(pay);
        unsigned n = 0;
        while (!cyc_apu.frame_irq_out && n < 40000) {
            rig.idle(1);
            ++n;
        }
        EXPECT_EQ(n, 29827u);
    }
}

// With output off, the steps in which only the frame counter and the DMC
// timer count are taken at once; they must end exactly where a step has
// more to do and leave the record as single steps would.
TEST(ApuQuietRun, MatchesSingleStepsUpToTheNextEvent)
{
    struct Case {
        uint16_t counter;
        uint8_t five_step;
        uint16_t dmc_timer;
        uint8_t put;
        unsigned expected;  // steps the quiet run may take (of at most 40000)
    };
    const Case cases[] = {
        {0, 0, 1022, 1, 1021},     // the DMC timer's end comes first (put step first)
        {0, 0, 1022, 0, 1020},     // ... and a step earlier from a get step
        {7400, 0, 1022, 0, 56},    // first quarter-frame point at 7457
        {7456, 0, 1022, 0, 0},     // the next step is a point
        {22370, 0, 1022, 1, 0},
        {22371, 0, 7001, 0, 7456}, // odd timer: never due; up to 29828 (4-step)
        {22371, 1, 7001, 0, 14909}, // 5-step: up to 37281
        {29827, 0, 1022, 0, 0},
        {30000, 0, 1022, 0, 0},    // past the sequence's end: every step is full
        {100, 0, 2, 0, 0},         // timer due on this get step
        {100, 0, 2, 1, 1},         // one put step first
        {100, 0, 0, 0, 7356},      // 0 wraps: 32767 get steps away
    };
    for (const Case& c : cases) {
        ApuRig rig;
        rig.power_on(ApuPay::per_cycle);
        cyc_apu_write_register(0x4000, 0x20); // a halt bit for the copy
        cyc_apu_write_register(0x400C, 0x20);
        cyc_apu_write_register(0x4017, 0x40);
        for (int i = 0; i < 8; ++i)
            cyc_apu_step();
        CycApuState& a = cyc_apu;
        a.counter = c.counter;
        a.five_step = c.five_step;
        a.dmc_timer = c.dmc_timer;
        a.put = c.put;
        a.len[0].len_halt = 0;
        const unsigned r = cyc_apu_quiet_run(40000);
        EXPECT_EQ(r, c.expected) << "counter " << c.counter << " timer " << c.dmc_timer << " put " << unsigned(c.put);
        if (r == 0)
            continue;
        CycApuState stepped = a;
        std::swap(stepped, cyc_apu);
        for (unsigned i = 0; i < r; ++i)
            cyc_apu_step();
        std::swap(stepped, cyc_apu);
        cyc_apu_quiet_advance(r);
        EXPECT_EQ(std::memcmp(&stepped, &cyc_apu, sizeof stepped), 0) << "counter " << c.counter;
        EXPECT_EQ(a.len[0].len_halt, 1u);
    }
}

TEST(ApuQuietRun, NothingWithOutputOnOrWorkDue)
{
    ApuRig rig;
    rig.power_on(ApuPay::per_cycle);
    cyc_apu_write_register(0x4017, 0x40);
    for (int i = 0; i < 8; ++i)
        cyc_apu_step();
    ASSERT_GT(cyc_apu_quiet_run(100), 0u);
    uint8_t CycApuState::*flags[] = {&CycApuState::strobe, &CycApuState::strobed, &CycApuState::dmc_dma_cooldown,
                                     &CycApuState::frame_irq_clear, &CycApuState::dmc_start_delay,
                                     &CycApuState::dmc_enable_delay, &CycApuState::quarter, &CycApuState::half};
    for (auto f : flags) {
        cyc_apu.*f = 1;
        EXPECT_EQ(cyc_apu_quiet_run(100), 0u);
        cyc_apu.*f = 0;
    }
    cyc_apu.len[2].len_reload_pending = 1;
    EXPECT_EQ(cyc_apu_quiet_run(100), 0u);
    cyc_apu.len[2].len_reload_pending = 0;
    cyc_apu.shift_delay[1] = 1;
    EXPECT_EQ(cyc_apu_quiet_run(100), 0u);
    cyc_apu.shift_delay[1] = 0;
    cyc_apu.reset_delay = 2;
    EXPECT_EQ(cyc_apu_quiet_run(100), 0u);
    cyc_apu.reset_delay = -1;
    cyc_apu_audio_start(true, 48000);
    EXPECT_EQ(cyc_apu_quiet_run(100), 0u);
    cyc_apu_audio_start(false, 0);
    EXPECT_EQ(cyc_apu_quiet_run(100), 100u);
}

}  // namespace
