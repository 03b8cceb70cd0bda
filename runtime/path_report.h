// What the "[path]" report is built from, gathered from the machine at report time.
#pragma once
#include "runtime/runtime.h"

struct CycPathReason {
    const char *name;
    uint64_t cycles;
};

struct CycPathReportInputs {
    // providers
    const char *picture_name;
    bool apu_operation;        // the deferred APU mode is eligible
    bool band_limited;         // audio synthesis mode 1
    const char *native_off_reason;  // null: native clock intervals run
    bool wait_active;          // the native wait is always built; this is its switch
    // image
    unsigned mapper;
    bool pal;
    bool native_enabled;
    bool code_overlay;
    bool data_overlay;
    bool extra_scanlines;
    unsigned cheat_codes;
    // picture and audio units
    uint64_t ppu_native_frames;
    uint64_t ppu_emulated_frames;
    uint64_t apu_samples;
    // PRG guards
    uint64_t guard_calls, guard_rechecks, guard_rejected, guard_timing_samples,
        guard_elapsed_ns, guard_clock_errors;
    const char *guard_clock;
    // CPU time by execution path
    uint64_t cycles;
    uint64_t native_cycles;
    uint64_t interp_rom, interp_ram, interp_6000, interp_2000;
    uint64_t dispatch_misses;
    uint64_t ram_instructions;
    // clock
    uint64_t frames;
    uint64_t interval_cycles;
    uint64_t full_clock_cycles;
    uint64_t dma_cycles;
    CycPathReason reasons[6];  // largest first
    int reason_count;
    // native wait
    uint64_t wait_cycles;
    uint64_t wait_entries;
    uint64_t wait_attempts;
};

// Reads the machine's counters.
void cyc_path_report_gather(CycPathReportInputs *in);

// Builds the report lines from given inputs; returns the text length.
size_t cyc_path_report_format(CycReportBuffer *buf, size_t capacity, bool at_exit,
                              const CycPathReportInputs *in);
