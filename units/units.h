// The picture and sound units as the machine core sees them: the PPU and the
// APU with its DMA units and controller ports. The clock steps them, the bus
// decode reaches their registers, the facade reads their memories.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// ---------------------------------------------------------------------------
// PPU: its records, registers and engines (units/ppu.h)

#include "units/ppu.h"

// ---------------------------------------------------------------------------
// APU, DMA units and controller ports

void cyc_apu_power_on();
void cyc_apu_cycle();
void cyc_apu_update_irq_line();
uint8_t cyc_apu_read_status();
void cyc_apu_write_register(uint16_t addr, uint8_t value);

// Deferred operation: while active the clock only counts the APU's cycles.
extern uint8_t cyc_apu_operation_active;
extern uint32_t cyc_apu_pending_cycles;

bool cyc_apu_dma_pending();
void cyc_apu_dma_step();
void cyc_apu_settle_dmc_abort();
bool cyc_apu_oam_dma_active();

uint8_t cyc_apu_read_controller(int port);
void cyc_apu_set_buttons(int port, uint8_t buttons);

void cyc_apu_audio_start(bool enable, int rate);
size_t cyc_apu_read_samples(int16_t* out, size_t max);
void cyc_apu_set_synthesis(int mode); // requested synthesis, used at the next start
int cyc_apu_synthesis();              // in use while output runs, else the requested one
int cyc_apu_filter_mode();
void cyc_apu_set_filter_mode(int mode);

void cyc_apu_dump_state(FILE* f);
uint64_t cyc_apu_hash_state(uint64_t seed);
void cyc_apu_print_counters();
