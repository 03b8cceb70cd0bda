// The 6502 core of the 2A03: the one read cycle and the one write cycle that
// all CPU bus traffic passes through, interrupt polling, the seven-cycle
// interrupt/BRK/reset entry, JAM, the NMI input, power-on and the first
// reset, ADC/SBC without decimal mode and the status byte.
#include <cstring>

#include "machine/clock_cycle.h"
#include "machine/cpu_cycles.h"
#include "machine/core.h"
#include "machine/machine.h"
#include "machine/native_internal.h"

CycCpuState cyc_cpu;
CycObserverSlots cyc_observers;

uint8_t cyc_cpu_read(uint16_t addr, uint8_t flags)
{
    return cyc_cpu_read_inline(addr, flags);
}

void cyc_cpu_write(uint16_t addr, uint8_t value, uint8_t flags)
{
    cyc_cpu_write_inline(addr, value, flags);
}

void cyc_cpu_poll(uint8_t flags)
{
    cyc_cpu_poll_inline(flags);
}

uint8_t cyc_cpu_pack_p(bool b_flag)
{
    return uint8_t(cyc_cpu.n << 7 | cyc_cpu.v << 6 | 0x20 | (b_flag ? 0x10 : 0) | cyc_cpu.d << 3 |
                   cyc_cpu.i << 2 | cyc_cpu.z << 1 | cyc_cpu.c);
}

void cyc_cpu_interrupt(bool is_brk)
{
    uint16_t pc = cyc_cpu.pc;
    cyc_cpu_read(is_brk ? uint16_t(pc + 1) : pc, 0);
    uint16_t ret = is_brk ? uint16_t(pc + 2) : pc;
    if (cyc_cpu.reset_pending) {
        // A reset runs the same sequence with the write line held off: the
        // three stack cycles become reads, S still drops by three.
        cyc_cpu_read(0x100 | cyc_cpu.s, 0);
        cyc_cpu.s--;
        cyc_cpu_read(0x100 | cyc_cpu.s, 0);
        cyc_cpu.s--;
        cyc_cpu_read(0x100 | cyc_cpu.s, CYC_CF_POLL);
        cyc_cpu.s--;
    } else {
        cyc_cpu_write(0x100 | cyc_cpu.s, uint8_t(ret >> 8), 0);
        cyc_cpu.s--;
        cyc_cpu_write(0x100 | cyc_cpu.s, uint8_t(ret), 0);
        cyc_cpu.s--;
        // This cycle polls: an NMI edge up to here takes over the vector.
        cyc_cpu_write(0x100 | cyc_cpu.s, cyc_cpu_pack_p(is_brk), CYC_CF_POLL);
        cyc_cpu.s--;
    }
    uint16_t vector = cyc_cpu.nmi_pending ? 0xFFFA : cyc_cpu.reset_pending ? 0xFFFC : 0xFFFE;
    if (!is_brk)
        cyc_hr_context_push(vector);
    if (vector == 0xFFFA)
        cyc_cpu.nmi_edge = 0;
    uint8_t lo = cyc_cpu_read(vector, 0);
    uint8_t hi = cyc_cpu_read(uint16_t(vector + 1), CYC_CF_LAST);
    cyc_cpu.nmi_pending = 0;
    cyc_cpu.irq_pending = 0;
    cyc_cpu.pc = uint16_t(hi << 8 | lo);
    cyc_cpu.reset_pending = 0;
    cyc_cpu.i = 1;
}

void cyc_cpu_jam()
{
    // The locked CPU keeps driving addresses; PC stays on the opcode.
    cyc_cpu_read(uint16_t(cyc_cpu.pc + 1), 0);
    cyc_cpu_read(0xFFFF, 0);
    cyc_cpu_read(0xFFFE, 0);
    cyc_cpu_read(0xFFFE, 0);
    cyc_cpu.jammed = 1;
}

void cyc_cpu_dummy_read()
{
    cyc_cpu_read(0xFFFF, 0);
}

void cyc_cpu_power_on()
{
    cyc_hr_reset();
    std::memset(&cyc_cpu, 0, sizeof cyc_cpu);
    cyc_cpu.reset_pending = 1;
    cyc_cpu.reset_not_run = 1;
}

void cyc_cpu_reset_kick()
{
    cyc_cpu.reset_not_run = 0;
    // One bare cycle without a bus access, then the reset sequence: seven
    // CPU cycles before the first opcode fetch.
    cyc_cpu_cycle_begin(0, CYC_CODE_RESET_KICK);
    cyc_cpu_cycle_finish(false);
    cyc_cpu_interrupt(false);
}

void cyc_cpu_adc(uint8_t m)
{
    unsigned a = cyc_cpu.a;
    unsigned sum = a + m + cyc_cpu.c;
    cyc_cpu.v = ((~(a ^ m) & (a ^ sum)) & 0x80) ? 1 : 0;
    cyc_cpu.c = sum > 0xFF ? 1 : 0;
    cyc_cpu.a = uint8_t(sum);
    cyc_cpu.z = cyc_cpu.a == 0;
    cyc_cpu.n = cyc_cpu.a >> 7;
}

void cyc_cpu_sbc(uint8_t m)
{
    int a = cyc_cpu.a;
    int diff = a - m - (1 - cyc_cpu.c);
    cyc_cpu.v = (((a ^ m) & (a ^ diff)) & 0x80) ? 1 : 0;
    cyc_cpu.c = diff >= 0 ? 1 : 0;
    cyc_cpu.a = uint8_t(diff);
    cyc_cpu.z = cyc_cpu.a == 0;
    cyc_cpu.n = cyc_cpu.a >> 7;
}

void cyc_cpu_set_p(uint8_t p)
{
    // Bits 4 and 5 exist only on the stack.
    cyc_cpu.c = p & 1;
    cyc_cpu.z = (p >> 1) & 1;
    cyc_cpu.i = (p >> 2) & 1;
    cyc_cpu.d = (p >> 3) & 1;
    cyc_cpu.v = (p >> 6) & 1;
    cyc_cpu.n = (p >> 7) & 1;
}

uint8_t cyc_cpu_ram_read_observed(uint16_t pc, uint16_t addr, uint8_t value)
{
    if (addr < 0x2000 && cyc_observers.ram_read_observer) {
        cyc_span_flush(); // the observer sees the devices up to date
        value = cyc_observers.ram_read_observer(pc, addr & 0x7FF, value);
        cyc_plain_left = 0; // the observer may have changed what the window assumed
    }
    return value;
}

void cyc_cpu_ram_write_observed(uint16_t pc, uint16_t addr, uint8_t value, uint8_t flags)
{
    bool consumed = false;
    if (addr < 0x2000 && cyc_observers.ram_write_observer) {
        cyc_span_flush();
        consumed = cyc_observers.ram_write_observer(pc, addr & 0x7FF, value);
    }
    if (consumed) {
        // Consumed: the cycle still happens, only RAM keeps its byte.
        cyc_cpu_cycle_begin(addr, CYC_CODE_RAM_WRITE);
        cyc_cycle_now.flags = flags;
        if (flags & CYC_CF_POLL)
            cyc_cpu_poll_inline(CYC_CF_POLL);
        cyc_bus_write_decode(addr, value, false);
        cyc_cpu_cycle_finish(flags & CYC_CF_LAST);
        return;
    }
    cyc_cpu_write(addr, value, flags);
}

void cyc_cpu_trace_insn(uint16_t pc)
{
    // The traced status byte has bits 4 and 5 clear.
    uint8_t p = uint8_t(cyc_cpu_pack_p(false) & ~0x30);
    cyc_trace_hooks.instruction(pc, cyc_cpu.a, cyc_cpu.x, cyc_cpu.y, cyc_cpu.s, p);
}
