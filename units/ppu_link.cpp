// Provisional link records of the PPU, until the clock record (CycHwState), the
// machine settings and the run flags exist in this tree; then these become
// accessors of those records and this storage goes away.
#include "units/ppu_link.h"
#include "units/ppu_link_stub.h"

CycPpuLinkStub cyc_ppu_link_stub = {0, 0, 0, 0, 0, 0, 0, 0, ~0ull, 0, 0, 0, 0, 0, 0, 0};

uint64_t cyc_ppu_link_cycles() { return cyc_ppu_link_stub.cycles; }
uint8_t cyc_ppu_link_tick() { return cyc_ppu_link_stub.tick; }
uint8_t cyc_ppu_link_align() { return cyc_ppu_link_stub.align; }
uint8_t cyc_ppu_link_data_bus() { return cyc_ppu_link_stub.data_bus; }
bool cyc_ppu_link_pal() { return cyc_ppu_link_stub.pal != 0; }
uint8_t cyc_ppu_link_pal_phase() { return cyc_ppu_link_stub.pal_phase; }
bool cyc_ppu_link_isolated() { return cyc_ppu_link_stub.isolated != 0; }
uint64_t cyc_ppu_link_deadline() { return cyc_ppu_link_stub.deadline; }
void cyc_ppu_link_set_deadline(uint64_t master_time) { cyc_ppu_link_stub.deadline = master_time; }
uint16_t cyc_ppu_link_extra_scanlines() { return cyc_ppu_link_stub.extra_scanlines; }

void cyc_ppu_link_set_extra(uint16_t line, bool active)
{
    cyc_ppu_link_stub.extra_line = line;
    cyc_ppu_link_stub.extra_active = active ? 1 : 0;
}

void cyc_ppu_link_frame_done()
{
    cyc_ppu_link_stub.frame_done = 1;
    cyc_ppu_link_stub.stop = 1;
}

void cyc_ppu_link_mid_frame_event()
{
    cyc_ppu_link_stub.mid_frame_event = 1;
    cyc_ppu_link_stub.stop = 1;
}

bool cyc_ppu_link_zapper_attached() { return cyc_ppu_link_stub.zapper_port != 0; }
uint64_t cyc_ppu_link_zapper_counter() { return cyc_ppu_link_stub.zapper_counter; }
void cyc_ppu_link_set_zapper_counter(uint64_t dots) { cyc_ppu_link_stub.zapper_counter = dots; }

void cyc_clock_advance(int ticks)
{
    // On PAL the 7-tick step of a register access runs 9 ticks.
    if (cyc_ppu_link_stub.pal && ticks == 7)
        ticks = 9;
    cyc_ppu_link_stub.tick = (uint8_t)(cyc_ppu_link_stub.tick + ticks);
}

void cyc_zapper_sense(int x, int y, uint16_t pixel)
{
    (void)x;
    (void)y;
    (void)pixel;
}
