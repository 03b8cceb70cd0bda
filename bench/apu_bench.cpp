// Cost of the APU per emulated second (1789773 CPU cycles): one iteration is
// one second of a music-driver-like load, paid per cycle, deferred or in bulk,
// with output off, box average or band-limited synthesis.
#include <benchmark/benchmark.h>

#include <vector>

#include "machine/machine.h"
#include "units/apu.h"

namespace {

// Each call of apu_second runs setup once, then times run_second, which plays 60 driver frames and
// idles through the cycles left over. Register accesses in driver_frame first let pending DMA
// finish through access and then spend one cycle in tick, while idle covers the gaps between them.
// Everything works on one global APU, so its state carries over from one iteration to the next.
// Bulk differs from per_cycle only inside idle, since tick treats the two alike.
enum Pay { per_cycle, deferred, bulk };

constexpr unsigned second = 1789773;
constexpr unsigned frame = 29781;

void tick(Pay pay)
{
    cyc_apu_settle_dmc_abort();
    if (pay == deferred)
        ++cyc_apu_pending_cycles;
    else
        cyc_apu_cycle();
    cyc_apu_update_irq_line();
}

void access(Pay pay)
{
    // DMA steps cost cycles of their own, so each one ticks, and the loop asks again because that
    // tick may leave more DMA pending.
    while (cyc_apu_dma_pending()) {
        cyc_apu_dma_step();
        cyc_apu_settle_dmc_abort();
        tick(pay);
    }
}

// Idle CPU work between register accesses.
void idle(Pay pay, unsigned n)
{
    if (pay != bulk) {
        for (unsigned i = 0; i < n; ++i) {
            access(pay);
            tick(pay);
        }
        return;
    }
    while (n) {
        // A limit of 0 falls back to one ordinary cycle, so the loop always advances. The unsigned
        // n relies on the limit never exceeding it.
        unsigned b = cyc_apu_span_allowed() ? cyc_apu_dmc_span_limit(n) : 0;
        if (b) {
            cyc_apu_run_cycles(b);
            cyc_apu_update_irq_line();
            n -= b;
        } else {
            access(pay);
            tick(pay);
            --n;
        }
    }
}

void write(Pay pay, uint16_t addr, uint8_t value)
{
    access(pay);
    cyc_apu_write_register(addr, value);
    tick(pay);
}

// One frame of a sound driver: new notes on the pulses and triangle every few
// frames, envelope-driven noise, the controllers read once.
void driver_frame(Pay pay, unsigned f)
{
    write(pay, 0x4016, 1);
    write(pay, 0x4016, 0);
    // Sixteen reads alternate between the two ports, eight each, and every read takes four cycles:
    // its own tick and three idle ones.
    for (int i = 0; i < 16; ++i) {
        access(pay);
        (void)cyc_apu_read_controller(i & 1);
        tick(pay);
        idle(pay, 3);
    }
    write(pay, 0x4000, 0xB0 | (f & 15));
    write(pay, 0x4004, 0x70 | ((f >> 1) & 15));
    if (f % 8 == 0) {
        write(pay, 0x4002, uint8_t(0x40 + f));
        write(pay, 0x4003, 0x09);
        write(pay, 0x4006, uint8_t(0x90 - f));
        write(pay, 0x4007, 0x09);
        write(pay, 0x400A, uint8_t(0x20 + f));
        write(pay, 0x400B, 0x0A);
    }
    // Hits frames 4, 20, 36 and 52, never a frame that also starts notes, because those are
    // multiples of 8.
    if (f % 16 == 4) {
        write(pay, 0x400C, 0x0F);
        write(pay, 0x400E, uint8_t(f & 15));
        write(pay, 0x400F, 0x08);
    }
}

// An NROM cartridge of NOPs, so that the machine's bus decode has a board.
void load_cartridge()
{
    // The size must agree with the header: two 16 KiB program banks (0x8000) and one 8 KiB
    // character bank (0x2000).
    std::vector<uint8_t> img(16 + 0x8000 + 0x2000, 0xEA);
    const uint8_t header[16] = {'N', 'E', 'S', 0x1A, 2, 1, 1, 0};
    std::copy(header, header + 16, img.begin());
    cyc_machine_load_rom(img.data(), img.size());
}

void setup(Pay pay, int synthesis, bool audio)
{
    cyc_apu_set_synthesis(synthesis);
    load_cartridge();
    cyc_machine_power_on(0);
    cyc_apu_operation_active = pay == deferred;
    cyc_hw.cpu_reading = 1;
    if (audio)
        cyc_apu_audio_start(true, 48000);
    cyc_apu_set_buttons(0, 0x81);
    cyc_apu_write_register(0x4015, 0x0F);
    cyc_apu_write_register(0x4017, 0x40);
    cyc_apu_write_register(0x4008, 0xC0);
}

void run_second(Pay pay)
{
    static int16_t sink[4096];
    unsigned used = 0;
    // 60 frames of 29781 cycles make 1786860, which leaves 2913 for the idle call after the loop.
    for (unsigned f = 0; used + frame <= second; ++f, used += frame) {
        driver_frame(pay, f);
        // The 200 cycles held back leave room for driver_frame, whose accesses tick 68 to 74
        // cycles before any DMA.
        idle(pay, frame - 200);
        while (cyc_apu_read_samples(sink, 4096) > 0) {
        }
    }
    idle(pay, second - used);
}

void apu_second(benchmark::State& state, Pay pay, int synthesis, bool audio)
{
    setup(pay, synthesis, audio);
    for (auto _ : state)
        run_second(pay);
    // One iteration is one emulated second, so this rate reads as emulated seconds per second of
    // CPU time.
    state.counters["emulated_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK_CAPTURE(apu_second, per_cycle_silent, per_cycle, 0, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(apu_second, per_cycle_box, per_cycle, 0, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(apu_second, per_cycle_bandlimited, per_cycle, 1, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(apu_second, deferred_silent, deferred, 0, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(apu_second, deferred_box, deferred, 0, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(apu_second, deferred_bandlimited, deferred, 1, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(apu_second, bulk_box, bulk, 0, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(apu_second, bulk_bandlimited, bulk, 1, true)->Unit(benchmark::kMillisecond);
