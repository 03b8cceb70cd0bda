// Stand-in for the PPU until the picture unit lands: the functions the
// machine calls, with a PPU that never raises vblank or NMI. The picture
// unit replaces this file.
#include "units/units.h"

uint8_t cyc_ppu_native_mode = 1;

namespace {
uint16_t seam_frame[256 * 240];
uint32_t seam_rgb[512];
uint8_t seam_ciram[4096];
uint8_t seam_oam[256];
uint8_t seam_palette[32];
}

void cyc_ppu_power_on() {}
void cyc_ppu_build_palette() {}
uint8_t cyc_ppu_read_register(uint16_t) { return 0; }
void cyc_ppu_write_register(uint16_t, uint8_t) {}
void cyc_ppu_half_dot1() {}
void cyc_ppu_half_dot2() {}
bool cyc_ppu_try_fast_cycle(unsigned) { return false; }
void cyc_ppu_service(uint64_t) {}
void cyc_ppu_sync_now() {}
void cyc_ppu_cart_write_sync(uint16_t, bool) {}
unsigned cyc_ppu_span_stop_reason() { return 0; }
bool cyc_ppu_nmi_output() { return false; }
const uint16_t* cyc_ppu_frame() { return seam_frame; }
const uint32_t* cyc_ppu_rgb_palette() { return seam_rgb; }
uint8_t* cyc_ppu_ciram() { return seam_ciram; }
uint8_t* cyc_ppu_oam() { return seam_oam; }
uint8_t* cyc_ppu_palette_ram() { return seam_palette; }
uint16_t cyc_ppu_scanline() { return 0; }
uint16_t cyc_ppu_dot() { return 0; }
void cyc_ppu_dump_state(FILE*) {}
uint64_t cyc_ppu_hash_state(uint64_t seed) { return seed; }
void cyc_ppu_print_counters() {}
// With no deadline the span budget is the largest a span can count.
unsigned cyc_ppu_span_budget() { return 65535; }
void cyc_ppu_run_span(unsigned, int) {}
