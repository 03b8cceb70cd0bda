// Hook sites and guest memory entry points used by the runtime.
#pragma once
#include <cstdint>

struct CycGuestCpuState {
    uint8_t a, x, y, s, p;
    uint8_t spare;
    uint16_t pc;
};

void cyc_guest_cpu_state(CycGuestCpuState *out);
bool cyc_hooks_validate();
void cyc_isolated_calls_end_frame();
