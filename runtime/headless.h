// The headless frame loop and the counters of its summary.
#pragma once
#include "runtime/command_line.h"

// Runs the frames of a headless run after start-up; returns the exit code.
// `prg` is the program data of the loaded image, for the accuracy-test harness.
int cyc_headless_loop(const CycRunOptions *o, const uint8_t *prg, size_t prg_size);

struct CycSummaryCounters {
    uint64_t interval_cycles, spans;    // native clock intervals
    uint64_t sprite_spans, sprite_dots; // interval-engine spans composed through the sprite row buffer
    uint64_t raster_tiles;              // interval-engine tile batches
    uint64_t apu_spans, apu_cycles;     // APU stretches advanced to its next event in one step
};
void cyc_summary_counters(CycSummaryCounters *out);
