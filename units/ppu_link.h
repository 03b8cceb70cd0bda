// What the PPU reads and writes of the rest of the machine: the clock record
// (CPU cycles, tick, alignment, data bus, the cached PPU deadline), the region,
// the extra-scanline state, the run flags and the Zapper's light counter. Kept
// in one place so the PPU does not depend on the layout of the machine records.
#pragma once
#include <cstdint>

uint64_t cyc_ppu_link_cycles();              // CycHwState.cycles
uint8_t cyc_ppu_link_tick();                 // CycHwState.tick
uint8_t cyc_ppu_link_align();                // CycHwState.align, 0-3
uint8_t cyc_ppu_link_data_bus();             // CycHwState.data_bus
bool cyc_ppu_link_pal();                     // the machine runs PAL timing
uint8_t cyc_ppu_link_pal_phase();            // the PAL phase, 0-4
bool cyc_ppu_link_isolated();                // isolated mode: no catch-up runs

uint64_t cyc_ppu_link_deadline();            // the cached PPU deadline (master time)
void cyc_ppu_link_set_deadline(uint64_t master_time);

uint16_t cyc_ppu_link_extra_scanlines();     // the extra-scanlines setting
void cyc_ppu_link_set_extra(uint16_t line, bool active);

void cyc_ppu_link_frame_done();              // frame_done and stop of CycRunFlags
void cyc_ppu_link_mid_frame_event();         // mid_frame_event and stop

bool cyc_ppu_link_zapper_attached();
uint64_t cyc_ppu_link_zapper_counter();      // the Zapper's light counter (dots)
void cyc_ppu_link_set_zapper_counter(uint64_t dots);

// Clock and Zapper operations of the machine core.
void cyc_clock_advance(int ticks);
void cyc_zapper_sense(int x, int y, uint16_t pixel);
