// Counters of the native-code dispatcher and the native spans used by the reports.
#pragma once
#include <cstdint>

struct CycExecCounters {
    uint64_t native_cycles;     // run by translated pages and RAM views
    uint64_t interp_rom;        // interpreted, PC in program ROM
    uint64_t interp_ram;        // interpreted, PC below $2000
    uint64_t interp_6000;       // interpreted, PC at $6000 or above outside ROM
    uint64_t interp_2000;       // interpreted, PC in $2000-$5FFF
    uint64_t dispatch_misses;   // interpreted instructions with PC in program ROM
    uint64_t ram_instructions;  // interpreted instructions with PC in RAM or at $6000+
};
void cyc_exec_counters(CycExecCounters *out);

// Why native clock intervals cannot run; null when they can.
const char *cyc_native_off_reason();
