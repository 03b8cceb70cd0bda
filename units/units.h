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
