// Provisional storage behind units/ppu_link.h (see ppu_link.cpp).
#pragma once
#include <cstdint>

// Keeps the values behind the link functions as plain fields; the initialiser fills them by
// position, so moving a field would misplace the all-ones deadline.
struct CycPpuLinkStub {
    uint64_t cycles;
    uint8_t tick;
    uint8_t align;
    uint8_t data_bus;
    uint8_t pal;
    uint8_t pal_phase;
    uint8_t isolated;
    uint8_t zapper_port;
    uint64_t deadline;
    uint64_t zapper_counter;
    uint16_t extra_scanlines;
    uint16_t extra_line;
    uint8_t extra_active;
    uint8_t frame_done;
    uint8_t mid_frame_event;
    uint8_t stop;
};

extern CycPpuLinkStub cyc_ppu_link_stub;
