// What the PPU reads and writes of the rest of the machine: the clock record
// (CPU cycles, tick, alignment, data bus, the cached PPU deadline), the region,
// the extra-scanline state, the run flags and the Zapper's light counter. Kept
// in one place so the engines do not depend on the layout of those records.
#pragma once
#include <cstdint>

#include "machine/machine.h"
#include "machine/trace_hooks.h"
#include "units/background_sink.h"

inline uint64_t cyc_ppu_link_cycles() { return cyc_hw.cycles; }
inline uint8_t cyc_ppu_link_tick() { return cyc_hw.tick; }
inline uint8_t cyc_ppu_link_align() { return cyc_hw.align & 3; }
inline uint8_t cyc_ppu_link_data_bus() { return cyc_hw.data_bus; }
inline bool cyc_ppu_link_pal() { return cyc_machine.region != 0; }
inline uint8_t cyc_ppu_link_pal_phase() { return cyc_machine.pal_phase; }
// The machine's isolated mode (cycles counted, no device stepped) is never
// switched on in this system.
inline bool cyc_ppu_link_isolated() { return false; }

inline uint64_t cyc_ppu_link_deadline() { return cyc_ppu_deadline; }
inline void cyc_ppu_link_set_deadline(uint64_t master_time) { cyc_ppu_deadline = master_time; }

inline uint16_t cyc_ppu_link_extra_scanlines() { return cyc_machine.extra_scanlines; }
inline void cyc_ppu_link_set_extra(uint16_t line, bool active)
{
    cyc_machine.extra_line = line;
    cyc_machine.extra_active = active ? 1 : 0;
}

inline void cyc_ppu_link_frame_done()
{
    cyc_run.frame_done = 1;
    cyc_run.stop = 1;
}

inline void cyc_ppu_link_mid_frame_event()
{
    cyc_run.mid_frame_event = 1;
    cyc_run.stop = 1;
}

inline uint16_t cyc_ppu_link_extra_line() { return cyc_machine.extra_line; }
inline bool cyc_ppu_link_extra_active() { return cyc_machine.extra_active != 0; }

inline bool cyc_ppu_link_zapper_attached() { return cyc_machine.zapper_port != 0; }
inline bool cyc_ppu_link_traced() { return cyc_trace_switch != 0; }
inline uint64_t cyc_ppu_link_zapper_counter() { return cyc_machine.light_counter; }
inline void cyc_ppu_link_set_zapper_counter(uint64_t dots) { cyc_machine.light_counter = dots; }

// The runtime's background layer: while it is on, each output pixel's
// background-only colour goes into its pipeline and then into its picture.
// The other calls are made only after this one answered true.
inline bool cyc_ppu_link_background_on() { return cyc_background_sink != nullptr; }
inline void cyc_ppu_link_background_pixel(unsigned index, unsigned emphasis, bool greyscale, uint8_t colour)
{
    cyc_background_sink->pipeline[3] = colour;
    cyc_background_store(*cyc_background_sink, index, emphasis, greyscale);
}

// The native engine draws the layer a line piece at a time: its row of a
// line, then what the piece's last pixel leaves behind (the colour in the
// pipeline, the frame complete after the last pixel of the picture).
inline uint16_t* cyc_ppu_link_background_row(unsigned line) { return &cyc_background_sink->pixels[line * 256]; }
inline void cyc_ppu_link_background_last(unsigned index, uint8_t colour)
{
    cyc_background_sink->pipeline[3] = colour;
    if (index == 61439)
        cyc_background_sink->complete = 1;
}

// The reference engine moves the layer's pipeline a dot at a time: a colour
// enters at [0] and is drawn from [3] three dots later, with the picture's.
inline void cyc_ppu_link_background_shift()
{
    uint8_t *p = cyc_background_sink->pipeline;
    p[3] = p[2];
    p[2] = p[1];
    p[1] = p[0];
}
inline void cyc_ppu_link_background_enter(uint8_t colour) { cyc_background_sink->pipeline[0] = colour; }
inline void cyc_ppu_link_background_fill()
{
    uint8_t *p = cyc_background_sink->pipeline;
    p[1] = p[2] = p[3] = p[0];
}
inline void cyc_ppu_link_background_emit(unsigned index, unsigned emphasis, bool greyscale)
{
    cyc_background_store(*cyc_background_sink, index, emphasis, greyscale);
}
inline uint8_t cyc_ppu_link_background_at(unsigned k) { return cyc_background_sink->pipeline[k & 3]; }
inline void cyc_ppu_link_background_set(unsigned k, uint8_t colour) { cyc_background_sink->pipeline[k & 3] = colour; }

// The CPU cycle counter, which the interval engine moves to the fetch
// positions of a span on boards that count A12 edges by CPU cycle.
inline void cyc_ppu_link_set_cycles(uint64_t cycles) { cyc_hw.cycles = cycles; }
