// What the cartridge boards read and write of the rest of the machine: the CPU
// cycle count, the data bus, the live PRG page pointers of the native span
// record, and the RAM-view watch over the $6000 window. Kept in one place so the
// boards do not depend on the layout of the clock and span records.
#pragma once
#include <cstdint>

uint64_t cyc_cart_link_cycle();                 // CPU cycles completed (CycHwState.cycles)
void cyc_cart_link_set_cycle(uint64_t cycle);
uint8_t cyc_cart_link_data_bus();               // last value on the external data bus
void cyc_cart_link_set_data_bus(uint8_t value);
void cyc_cart_link_live_page(int window, const uint8_t* page);  // span record's prg_page
const uint8_t* cyc_cart_link_live_page_at(int window);
bool cyc_cart_link_overlay();
uint8_t cyc_cart_link_length(unsigned index);
uint8_t* cyc_cart_link_ciram();                 // the console's nametable RAM (MMC5 routes it itself)   // the APU's length table, for the MMC5 pulses                   // a code or data overlay flag is set

// RAM-view watch over PRG-RAM: null while no usable view folds a $6000 byte.
// One flag per PRG-RAM index below 32 KB; the callback gets (row, value, mapper).
extern const uint8_t* cyc_cart_window_watch;
extern void (*cyc_cart_window_watch_fn)(unsigned row, uint8_t value, unsigned mapper);

// Where the machine stands for a board's trace line: the bus trace's cycle
// count, the PPU's scanline and dot, and its current video address.
void cyc_cart_link_trace_position(uint32_t* cycle_index, unsigned* scanline, unsigned* dot, unsigned* vaddr);
