// The demo cartridge on the interpreter with each picture engine: the native
// deadline engine that every board but four draws with, and the per-dot
// reference engine of the boards that watch every PPU fetch (mappers 5, 96,
// 153 and 157), forced onto the demo here so that both draw the same program.
// One iteration is 600 frames from power-on, without sound; "fps" is frames
// per second of CPU time. bench/versus_nestopia.py runs it beside the others.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "units/ppu.h"

namespace {

constexpr int frames = 600;

std::vector<uint8_t> demo_image()
{
    std::vector<uint8_t> image;
    const std::string path = std::string(VORTHUNE_BINARY_DIR) + "/cartridges/demo.nes";
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        uint8_t buffer[65536];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
            image.insert(image.end(), buffer, buffer + n);
        std::fclose(f);
    }
    return image;
}

void demo_frames(benchmark::State& state, int engine)
{
    static const std::vector<uint8_t> image = demo_image();
    if (image.empty()) {
        state.SkipWithError("build/cartridges/demo.nes is missing");
        return;
    }
    for (auto _ : state) {
        cyc_ppu_select_engine(engine);
        if (!cyc_machine_load_rom(image.data(), image.size())) {
            state.SkipWithError("the demo cartridge does not load");
            break;
        }
        cyc_machine_power_on(0);
        cyc_exec_power_on();
        for (int f = 0; f < frames; ++f)
            cyc_run_frame();
    }
    cyc_ppu_select_engine(-1);
    state.counters["fps"] = benchmark::Counter(double(frames) * double(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK_CAPTURE(demo_frames, native, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(demo_frames, reference, 0)->Unit(benchmark::kMillisecond);
