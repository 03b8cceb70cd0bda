// Stand-in for the runtime's bus and instruction trace until the runtime's
// trace lands: the switch stays off, so the bus layer never calls these. The
// runtime's trace replaces this file.
#include "machine/core.h"

uint8_t cyc_trace_switch = 0;

void cyc_trace_bus_access(uint16_t, uint8_t, bool) {}
void cyc_trace_end_cycle(bool, uint8_t) {}
void cyc_trace_dma_cycle(bool) {}
void cyc_trace_instruction(uint16_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t) {}
void cyc_trace_power_on() {}
