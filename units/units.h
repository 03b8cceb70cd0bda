// The picture and sound units as the machine core sees them: the PPU and the
// APU with its DMA units and controller ports. The clock steps them, the bus
// decode reaches their registers, the facade reads their memories.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// ---------------------------------------------------------------------------
// PPU

void cyc_ppu_power_on();
void cyc_ppu_build_palette();
uint8_t cyc_ppu_read_register(uint16_t addr);
void cyc_ppu_write_register(uint16_t addr, uint8_t value);

// Reference dot engine: the clock runs the two halves of every dot.
void cyc_ppu_half_dot1();
void cyc_ppu_half_dot2();
bool cyc_ppu_try_fast_cycle(unsigned align);

// Native deadline engine: serviced when the master time reaches the
// deadline the engine stored in cyc_ppu_deadline (machine/machine.h).
void cyc_ppu_service(uint64_t master_time);
void cyc_ppu_sync_now();
void cyc_ppu_cart_write_sync(uint16_t addr, bool after);
unsigned cyc_ppu_span_stop_reason();

// 1 while the native deadline engine runs, 0 for the reference dot engine.
extern uint8_t cyc_ppu_native_mode;
// The PPU's NMI output: vblank flag AND the NMI enable of PPUCTRL.
bool cyc_ppu_nmi_output();

// What the facade, the dumps and the hashes read.
const uint16_t* cyc_ppu_frame();          // 256 x 240 palette indices with emphasis
const uint32_t* cyc_ppu_rgb_palette();    // 512 entries, $FF000000 | R << 16 | G << 8 | B
uint8_t* cyc_ppu_ciram();                 // 4096 bytes of nametable RAM
uint8_t* cyc_ppu_oam();                   // 256 bytes
uint8_t* cyc_ppu_palette_ram();           // 32 bytes
uint16_t cyc_ppu_scanline();
uint16_t cyc_ppu_dot();
void cyc_ppu_dump_state(FILE* f);
uint64_t cyc_ppu_hash_state(uint64_t seed);
void cyc_ppu_print_counters();

// ---------------------------------------------------------------------------
// APU, DMA units, audio output and controller ports

#include "units/apu.h"
