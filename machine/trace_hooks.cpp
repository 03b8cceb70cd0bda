// The trace hooks as they stand before the runtime fills them: nothing is traced.
#include "machine/trace_hooks.h"

namespace {

void no_access(uint16_t, uint8_t, bool) {}
void no_dma(bool) {}
void no_end(bool, uint8_t) {}
void no_instruction(uint16_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t) {}
void no_power_on() {}
uint32_t no_cycle_index() { return 0; }

} // namespace

uint8_t cyc_trace_switch;
CycTraceHooks cyc_trace_hooks = {no_access, no_dma, no_end, no_instruction, no_power_on, no_cycle_index};
