// Bus and instruction trace with the rolling trace hash.
#include "machine/trace_hooks.h"
#include "runtime/runtime.h"

CycTraceState cyc_trace;

void cyc_trace_power_on()
{
    cyc_trace.hash = 0;
    cyc_trace.cycle_index = 0;
    cyc_trace.noted = 0;
    cyc_trace.write = 0;
    cyc_trace.addr = 0;
    cyc_trace.value = 0;
    cyc_trace.dma = 0;
    cyc_trace.halt = 0;
}

void cyc_trace_bus_access(uint16_t addr, uint8_t value, bool write)
{
    // One access per cycle is recorded: the first one is the cycle's bus access.
    if (cyc_trace.noted)
        return;
    cyc_trace.noted = 1;
    cyc_trace.addr = addr;
    cyc_trace.value = value;
    cyc_trace.write = write ? 1 : 0;
}

void cyc_trace_dma_cycle(bool halt)
{
    cyc_trace.dma = 1;
    cyc_trace.halt = halt ? 1 : 0;
}

void cyc_trace_end_cycle(bool last_cycle, uint8_t data_bus)
{
    CycTraceState &t = cyc_trace;
    uint64_t value;
    char kind;
    if (t.dma && t.halt) {
        kind = 'H';
        value = 1ull << 49;
    } else {
        if (t.dma)
            kind = t.noted ? (t.write ? 'w' : 'r') : 'M';
        else
            kind = t.noted ? (t.write ? 'W' : 'R') : '-';
        uint16_t addr = t.noted ? t.addr : 0;
        uint8_t byte = t.noted ? t.value : 0;
        value = uint64_t(uint8_t(kind)) << 40 | uint64_t(addr) << 16 | uint64_t(byte) << 8 | data_bus;
        if (!t.dma && last_cycle)
            value |= 1ull << 48;
    }
    t.hash = cyc_hash_combine(t.hash, value);
    if (t.file) {
        if (kind == 'H')
            std::fprintf(t.file, "%u H (%04X)\n", t.cycle_index, t.noted ? unsigned(t.addr) : 0u);
        else
            std::fprintf(t.file, "%u %c %04X %02X db=%02X%s\n", t.cycle_index, kind,
                         t.noted ? unsigned(t.addr) : 0u, t.noted ? unsigned(t.value) : 0u,
                         unsigned(data_bus), (!t.dma && last_cycle) ? " done" : "");
    }
    t.cycle_index += 1;
    t.noted = 0;
    t.write = 0;
    t.addr = 0;
    t.value = 0;
    t.dma = 0;
    t.halt = 0;
}

void cyc_trace_instruction(uint16_t pc, uint8_t a, uint8_t x, uint8_t y, uint8_t s, uint8_t p)
{
    uint64_t v = 1ull << 48 | uint64_t(pc) << 32 | uint64_t(a) << 24 | uint64_t(x) << 16 |
                 uint64_t(y) << 8 | s;
    cyc_trace.hash = cyc_hash_combine(cyc_trace.hash, v);
    cyc_trace.hash = cyc_hash_combine(cyc_trace.hash, p);
    if (cyc_trace.file)
        std::fprintf(cyc_trace.file, "%u INSN PC=%04X A=%02X X=%02X Y=%02X S=%02X P=%02X\n",
                     cyc_trace.cycle_index, unsigned(pc), unsigned(a), unsigned(x), unsigned(y),
                     unsigned(s), unsigned(p));
}

namespace {

uint32_t trace_cycle_index() { return cyc_trace.cycle_index; }

// The bus layer reaches the trace only through the machine's hooks. They are
// filled before main, so every program that links the trace (the tests' too)
// is traced from its first power-on.
const bool trace_hooks_filled = [] {
    cyc_trace_hooks = CycTraceHooks{cyc_trace_bus_access, cyc_trace_dma_cycle, cyc_trace_end_cycle,
                                    cyc_trace_instruction, cyc_trace_power_on, trace_cycle_index};
    return true;
}();

} // namespace
