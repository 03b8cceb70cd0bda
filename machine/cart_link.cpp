// Provisional link records of the cartridge, until the clock (CycHwState) and
// the native span record exist in this tree; then these become accessors of
// those records and this storage goes away.
#include "machine/cart_link.h"

namespace {
uint64_t link_cycles;
uint8_t link_data_bus;
const uint8_t* link_pages[8];
}  // namespace

const uint8_t* cyc_cart_window_watch = nullptr;
void (*cyc_cart_window_watch_fn)(unsigned, uint8_t, unsigned) = nullptr;

uint64_t cyc_cart_link_cycle() { return link_cycles; }
void cyc_cart_link_set_cycle(uint64_t cycle) { link_cycles = cycle; }
uint8_t cyc_cart_link_data_bus() { return link_data_bus; }
void cyc_cart_link_set_data_bus(uint8_t value) { link_data_bus = value; }
void cyc_cart_link_live_page(int window, const uint8_t* page) { link_pages[window & 7] = page; }
const uint8_t* cyc_cart_link_live_page_at(int window) { return link_pages[window & 7]; }
bool cyc_cart_link_overlay() { return false; }
