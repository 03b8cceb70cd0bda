// The bus trace's hooks. While the switch is on, the bus layer reports every
// access, every cycle end and every instruction start through them, and the
// DMA unit marks its cycles; power-on clears the trace. The trace itself lives
// above the machine (the runtime fills the table before the first frame), so
// the machine reaches it only through this table; until it is filled every
// hook does nothing.
#pragma once

#include <cstdint>

struct CycTraceHooks {
    void (*bus_access)(uint16_t addr, uint8_t value, bool write);
    void (*dma_cycle)(bool halt);  // the cycle belongs to DMA; halt: the CPU is halted in it
    void (*end_cycle)(bool last_cycle, uint8_t data_bus);
    void (*instruction)(uint16_t pc, uint8_t a, uint8_t x, uint8_t y, uint8_t s, uint8_t p);
    void (*power_on)();            // clears the rolling hash and the cycle index
    uint32_t (*cycle_index)();     // CPU cycles closed since power-on
};

// Off at start; the runner turns it on when a hash or trace output is asked for.
// The bus layer tests it on every cycle, so the hooks cost nothing while it is off.
extern uint8_t cyc_trace_switch;
extern CycTraceHooks cyc_trace_hooks;
