// The picture and sound units as the machine core sees them: the PPU and the
// APU with its DMA units and controller ports. The clock steps them, the bus
// decode reaches their registers, the facade reads their memories.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// ---------------------------------------------------------------------------
// PPU: its records, registers and engines (units/ppu.h)

#include "units/ppu.h"

// ---------------------------------------------------------------------------
// APU, DMA units, audio output and controller ports

#include "units/apu.h"
