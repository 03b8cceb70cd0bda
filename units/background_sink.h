// The background layer's sink: a second picture of each frame holding only what
// the background drew. The layer itself belongs to the runtime, which points the
// sink at it while the layer is on; the PPU engines test the pointer and, while it
// is set, keep the layer's colour pipeline and store each output pixel into it.
#pragma once

#include <cstdint>

struct CycBackgroundLayer {
    uint8_t enabled;        // the PPU engines record while it is set
    uint8_t complete;       // the last pixel of a frame was stored
    uint8_t registered;     // the "cyc.background" entry exists
    uint8_t pipeline[4];    // byte 3: background colour of the pixel being output
    uint16_t pixels[61440]; // emphasis << 6 | background colour
};

// Null while the layer is off.
extern CycBackgroundLayer *cyc_background_sink;

// One visible pixel: pipeline byte 3 with its emphasis (greyscale keeps the
// colour's brightness bits); the last pixel of line 239 completes the frame.
inline void cyc_background_store(CycBackgroundLayer &layer, unsigned index, unsigned emphasis, bool greyscale)
{
    unsigned colour = layer.pipeline[3];
    if (greyscale)
        colour &= 0x30;
    layer.pixels[index] = uint16_t(emphasis << 6 | colour);
    if (index == 61439)
        layer.complete = 1;
}
