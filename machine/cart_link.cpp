// The cartridge's view of the clock, bus and native span records.
#include "machine/cart_link.h"
#include "machine/machine.h"
#include "machine/trace_hooks.h"
#include "units/apu.h"
#include "units/ppu.h"

// Passes the cartridge boards' reads and writes straight to the live machine records and keeps no
// copy here, so a board that sets the cycle count or the data bus changes the machine itself at
// once. The two watch pointers start null, and cyc_cart_window_write calls back only when both are
// set.
const uint8_t* cyc_cart_window_watch = nullptr;
void (*cyc_cart_window_watch_fn)(unsigned, uint8_t, unsigned) = nullptr;

uint64_t cyc_cart_link_cycle() { return cyc_hw.cycles; }
void cyc_cart_link_set_cycle(uint64_t cycle) { cyc_hw.cycles = cycle; }
uint8_t cyc_cart_link_data_bus() { return cyc_hw.data_bus; }
void cyc_cart_link_set_data_bus(uint8_t value) { cyc_hw.data_bus = value; }
// The mask folds a window number into the eight pages, so 9 lands on page 1.
void cyc_cart_link_live_page(int window, const uint8_t* page) { cyc_span.prg_page[window & 7] = page; }
const uint8_t* cyc_cart_link_live_page_at(int window) { return cyc_span.prg_page[window & 7]; }
bool cyc_cart_link_overlay() { return cyc_run.data_overlay || cyc_run.code_overlay; }
uint8_t cyc_cart_link_length(unsigned index) { return cyc_apu_length_value(index); }
uint8_t* cyc_cart_link_ciram() { return cyc_ppu_ciram(); }

void cyc_cart_link_trace_position(uint32_t* cycle_index, unsigned* scanline, unsigned* dot, unsigned* vaddr)
{
    *cycle_index = cyc_trace_hooks.cycle_index();
    *scanline = cyc_ppu.regs.scanline;
    *dot = cyc_ppu.regs.dot;
    *vaddr = cyc_ppu.regs.v;
}
