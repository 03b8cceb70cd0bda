// The headless frame loop and the counters of its summary.
#pragma once
#include "runtime/command_line.h"

// Runs the frames of a headless run after start-up; returns the exit code.
// `prg` is the program data of the loaded image, for the accuracy-test harness.
int cyc_headless_loop(const CycRunOptions *o, const uint8_t *prg, size_t prg_size);

// A headless run told to stop (SIGINT, SIGTERM or SIGHUP) ends after the frame that is
// running, takes away the temporaries of the outputs it did not finish and names them;
// then, once every other exit handler has run, the process ends by that signal.
// cyc_stop_exit_hook goes first in the program (so its exit handler runs last);
// cyc_stop_watch_begin starts the watch for a headless run.
void cyc_stop_exit_hook();
void cyc_stop_watch_begin();
// The signal that asked the run to stop, or 0.
int cyc_stop_signal();
const char *cyc_stop_signal_name(int sig);

struct CycSummaryCounters {
    uint64_t interval_cycles, spans;    // native clock intervals
    uint64_t sprite_spans, sprite_dots; // interval-engine spans composed through the sprite row buffer
    uint64_t raster_tiles;              // interval-engine tile batches
    uint64_t apu_spans, apu_cycles;     // APU stretches advanced to its next event in one step
};
void cyc_summary_counters(CycSummaryCounters *out);
