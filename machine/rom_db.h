// The database fix-up over a chosen copy of the game database.
#pragma once
#include <cstddef>

#include "machine/rom.h"

void cyc_rom_db_fixup_with(const CycGameDbEntry* db, size_t rows, CycRomHeader* header,
                           const uint8_t* data, size_t length);
