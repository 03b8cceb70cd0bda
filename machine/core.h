// Internal helpers of the machine core shared by its files: the record of the
// current bus cycle, the trace hooks the bus layer reports to, and
// the diagnostics counting done inside the cycles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "machine/machine.h"
#include "machine/trace_hooks.h"

// The CPU cycle in progress, handed to the bus-cycle probe at its end.
extern CycBusCycle cyc_cycle_now;


// The runtime's inspection helpers the machine's dumps and hashes use.
uint64_t cyc_hash_combine(uint64_t seed, uint64_t value);
uint64_t cyc_hash_memory(uint64_t seed, const uint8_t ram[2048], const uint8_t* nametables, size_t nametable_len,
                         const uint8_t oam[256], const uint8_t palette[32], const uint8_t* chr_ram, size_t chr_ram_len,
                         const uint8_t* prg_ram, size_t prg_ram_len, const uint16_t pixels[61440]);
void cyc_dump_memory(FILE* f, uint64_t cycles, const uint8_t ram[2048], const uint8_t* nametables,
                     size_t nametable_len, const uint8_t oam[256], const uint8_t palette[32], const uint8_t* chr_ram,
                     size_t chr_ram_len, const uint8_t* prg_ram, size_t prg_ram_len, const uint16_t pixels[61440]);

// Diagnostics counted inside the cycles.
void cyc_hr_count_instruction();
void cyc_hr_count_dma(bool oam);
void cyc_hr_count_dma_run(unsigned oam_cycles);
void cyc_hr_count_frame();

// The memory-mapped side of a write without the RAM store (a RAM write that
// an observer consumed still makes its bus cycle).
void cyc_bus_write_decode(uint16_t addr, uint8_t value, bool store_ram);

// Interrupt poll shared by the read and write cycles. An NMI edge always
// becomes pending; the IRQ is re-evaluated unless the poll keeps a pending one.
inline void cyc_cpu_poll_inline(uint8_t flags)
{
    if (cyc_cpu.nmi_edge)
        cyc_cpu.nmi_pending = 1;
    if (!(flags & CYC_CF_POLL) && cyc_cpu.irq_pending)
        return;
    cyc_cpu.irq_pending = (cyc_hw.irq_line && !cyc_cpu.i) ? 1 : 0;
}
