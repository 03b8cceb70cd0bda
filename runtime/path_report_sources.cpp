// The "[path] report" at start-up and exit, from the machine's counters.
#include "machine/cart.h"
#include "machine/machine.h"
#include "runtime/mod_hooks.h"
#include "runtime/path_report.h"
#include "units/units.h"

#include <cstring>

// Collects the counters of the machine's parts into one record, has it formatted and writes the
// text to a stream. The data goes from the gather function through the formatter in
// path_report.cpp into a static buffer, and from there to the output under a header with the tag.
// A static flag ties the calls together: an exit report is printed only after some other report
// has been. As the buffer is shared between calls, reports must be made one at a time.
size_t cyc_path_report_build(CycReportBuffer *buf, size_t capacity, bool at_exit)
{
    CycPathReportInputs in;
    std::memset(&in, 0, sizeof in);
    cyc_path_report_gather(&in);
    return cyc_path_report_format(buf, capacity, at_exit, &in);
}

static bool g_reported;

void cyc_path_report(FILE *out, const char *tag)
{
    // Only the exact tag "exit" adds the closing totals; a null tag counts as a start-up report.
    bool at_exit = tag && std::strcmp(tag, "exit") == 0;
    if (at_exit && !g_reported)
        return;  // no exit report for a run that never reached its start-up report
    g_reported = true;
    // Static, to keep 16 KB off the stack. A longer report is cut by the append function and stays
    // terminated.
    static char text[16384];
    CycReportBuffer buf = {text, sizeof text, 0};
    cyc_path_report_build(&buf, sizeof text, at_exit);
    std::fprintf(out, "[path] report %s\n%s", tag ? tag : "", text);
    std::fflush(out);
}

void cyc_path_report_gather(CycPathReportInputs *in)
{
    // Clearing first leaves the reason slots beyond reason_count with null names and zero cycles.
    std::memset(in, 0, sizeof *in);
    in->picture_name = cyc_ppu_engine_name();
    in->apu_operation = cyc_apu_operation_eligible();
    in->band_limited = cyc_audio_synthesis() == 1;
    in->native_off_reason = cyc_native_off_reason();
    CycWaitStats w;
    cyc_wait_stats_snapshot(&w);
    in->wait_active = w.active != 0;
    in->wait_cycles = w.cycles;
    in->wait_entries = w.entries;
    in->wait_attempts = w.attempts;
    in->mapper = cyc_cart.header.mapper;
    in->pal = cyc_region() == 1;
    in->native_enabled = cyc_native_enabled;
    in->code_overlay = cyc_run.code_overlay;
    in->data_overlay = cyc_run.data_overlay;
    in->extra_scanlines = cyc_extra_scanlines() != 0;
    in->cheat_codes = cyc_cheat_code_count();
    cyc_ppu_frame_counts(&in->ppu_native_frames, &in->ppu_emulated_frames);
    in->apu_samples = cyc_apu_sample_count();
    CycPrgGuardStats g;
    cyc_prg_guard_stats(&g);
    in->guard_calls = g.calls;
    in->guard_rechecks = g.rechecks;
    in->guard_rejected = g.rejected;
    in->guard_timing_samples = g.timing_samples;
    in->guard_elapsed_ns = g.sampled_ns;
    in->guard_clock_errors = g.clock_errors;
    in->guard_clock = cyc_guard_clock_name();
    in->cycles = cyc_cpu_cycles();
    CycExecCounters e;
    cyc_exec_counters(&e);
    in->native_cycles = e.native_cycles;
    in->interp_rom = e.interp_rom;
    in->interp_ram = e.interp_ram;
    in->interp_6000 = e.interp_6000;
    in->interp_2000 = e.interp_2000;
    in->dispatch_misses = e.dispatch_misses;
    in->ram_instructions = e.ram_instructions;
    // Going through 32 unsigned bits keeps a set top bit from being sign-extended into the 64-bit
    // field.
    in->frames = uint32_t(cyc_frame_number);
    in->interval_cycles = cyc_span_stats.cycles;
    CycReasonCount rows[6];
    uint64_t dma = 0;
    // The limit of 6 matches both rows and in->reasons, and the copy below relies on the returned
    // count staying within it. The same call also fills in the full-clock and DMA totals.
    unsigned n = cyc_hr_full_clock_reasons(rows, 6, &in->full_clock_cycles, &dma);
    in->dma_cycles = dma;
    for (unsigned i = 0; i < n; ++i)
        in->reasons[i] = {rows[i].name, rows[i].cycles};
    in->reason_count = int(n);
}
