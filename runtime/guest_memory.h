// Guest memory: reading and writing the machine's RAM and PRG-RAM without bus
// side effects, for the cheats, the game module and the host's menus.
#pragma once
#include <cstdint>

uint8_t cyc_guest_peek(uint16_t addr);                  // 0 when the address cannot be read
bool cyc_guest_peek_into(uint16_t addr, uint8_t *out);
// RAM ($0000-$1FFF, mirrored) and enabled PRG-RAM ($6000-$7FFF) only; no bus
// cycle is spent and no device sees the write. False for any other address.
bool cyc_guest_poke(uint16_t addr, uint8_t value);
