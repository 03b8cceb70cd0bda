// The rewind history over a long run, with its memory: the demo cartridge
// on the real machine with the window's default rewind settings (a snapshot
// every 4th frame, 100 entries), and snapshots of 20 MiB from a stand-in
// serialiser, where the 128 MiB limit rather than the depth decides. Each
// run reports the entries and bytes held at its end and the most held at
// any moment, which the limits bound.
#include <benchmark/benchmark.h>

#include "host/host.h"
#include "host/states/states_internal.h"
#include "machine/machine.h"
#include "platform/files.h"
#include "runtime/present.h"
#include "runtime/states.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

int g_frame;
int frame_counter() { return g_frame; }
bool load_nothing(const void *, size_t, char *, size_t) { return true; }

bool big_state(uint8_t **data, size_t *size, char *, size_t)
{
    *size = 20u << 20;
    *data = static_cast<uint8_t *>(std::malloc(*size));
    std::memset(*data, g_frame & 0xFF, 4096); // touch a little; the rest is never read
    return *data != nullptr;
}

uint64_t held_bytes()
{
    uint64_t total = 0;
    for (int i = 0; i < host_states.history_count; i++)
        total += host_history_at(i)->state_size;
    return total;
}

void start(bool (*serialize)(uint8_t **, size_t *, char *, size_t))
{
    host_states_shutdown();
    HostMenuContext c = {};
    c.frame_counter = frame_counter;
    c.serialize_state = serialize;
    c.load_state = load_nothing;
    c.seconds_per_frame = 1.0 / 60.0988;
    c.state_path = "";
    host_rewind_configure(true, 100, 4);
    host_states_init(nullptr, &c);
}

void report(benchmark::State &state, uint64_t most_held, int most_entries, int frames)
{
    state.counters["entries"] = double(host_states.history_count);
    state.counters["most_entries"] = double(most_entries);
    state.counters["held_MiB"] = double(held_bytes()) / (1 << 20);
    state.counters["most_held_MiB"] = double(most_held) / (1 << 20);
    state.counters["limit_MiB"] = double(HOST_REWIND_MAX_TOTAL) / (1 << 20);
    state.counters["thumbnails_MiB"] = double(host_states.history_count) * sizeof(RewindHistoryEntry) / (1 << 20);
    state.counters["store_used"] = double(host_states.store ? host_states.store->used : 0);
    state.counters["frames"] = double(frames);
}

void BM_RewindDemoCartridge(benchmark::State &state)
{
    std::vector<uint8_t> image;
    char err[256];
    if (!plat_read_file(VORTHUNE_BINARY_DIR "/cartridges/demo.nes", image, err, sizeof err) ||
        !cyc_machine_load_rom(image.data(), image.size())) {
        state.SkipWithError("no demo cartridge");
        return;
    }
    const int frames = int(state.range(0));
    uint64_t most_held = 0;
    int most_entries = 0;
    for (auto _ : state) {
        cyc_machine_power_on(0);
        cyc_exec_power_on();
        start(cyc_state_save_buffer);
        for (g_frame = 1; g_frame <= frames; g_frame++) {
            cyc_run_frame();
            if (host_rewind_due(g_frame)) {
                int w = 0, h = 0;
                const uint32_t *pixels = cyc_present_compose(&w, &h);
                host_thumbnail_capture(pixels, w, h);
            }
            host_rewind_capture(g_frame);
            most_held = std::max(most_held, held_bytes());
            most_entries = std::max(most_entries, int(host_states.history_count));
        }
    }
    report(state, most_held, most_entries, frames);
    host_states_shutdown();
}
BENCHMARK(BM_RewindDemoCartridge)->Arg(3600)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_RewindLargeSnapshots(benchmark::State &state)
{
    const int frames = int(state.range(0));
    uint64_t most_held = 0;
    int most_entries = 0;
    for (auto _ : state) {
        start(big_state);
        for (g_frame = 1; g_frame <= frames; g_frame++) {
            host_rewind_capture(g_frame);
            most_held = std::max(most_held, held_bytes());
            most_entries = std::max(most_entries, int(host_states.history_count));
        }
    }
    report(state, most_held, most_entries, frames);
    host_states_shutdown();
}
BENCHMARK(BM_RewindLargeSnapshots)->Arg(4000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
