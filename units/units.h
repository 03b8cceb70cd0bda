// The units library: the PPU and the APU with its DMA units, audio output and
// controller ports.
#pragma once

#include "units/apu.h"
