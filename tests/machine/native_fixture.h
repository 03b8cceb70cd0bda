// A tiny cartridge and a page function written by hand the way the
// translator writes them, registered in a test-only dispatch table: the
// dispatcher's contract with translated code, checked against the
// interpreter cycle for cycle.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "generic_page.h"
#include "machine/machine.h"
#include "machine_helpers.h"

namespace native_test {

// The fixture program (NROM, code at $C000, PRG bank 4 in window 4):
//   C000 LDX #$08 / C002 LDA #$55 / C004 STA $0200,X / C007 INC $10 /
//   C009 DEX / C00A BNE $C004 / C00C JSR $C020 / C00F LDA $4016 /
//   C012 STA $11 / C014 STA $8000 / C017 JMP $C000 (no entry bit)
//   C020 LDA $10 / C022 RTS
//   C030 INC $12 / C032 RTI (NMI and IRQ handler)
//   C040 LDA #$40 / C042 STA $4017 (no frame IRQ) / C045 CLI / C046 JMP $C000
//   (reset, no entry bits)
std::vector<uint8_t> fixture_image();

// The fixture's translated starts.
extern const uint16_t FIXTURE_STARTS[14];

// Installs the fixture's record ([4][4] in all four variants) for the scope.
// With full_clock the page stops the fast paths on entry, so that every
// cycle takes the clock and reaches the bus probe.
class FixtureTables
{
public:
    explicit FixtureTables(bool full_clock = false);
    ~FixtureTables();
    FixtureTables(const FixtureTables&) = delete;
    FixtureTables& operator=(const FixtureTables&) = delete;
    static unsigned calls; // page function calls

private:
    CycNativeTables saved_;
};

// What the state text dump and the memory dump show, taken from the
// machine's own parts (the runtime's --state-out and --mem-out writers sit
// on top of these): the clock and bus record with the cartridge, PPU and
// APU dumps; RAM, nametables, OAM, palette, CHR-RAM, PRG-RAM and picture.
std::string machine_state_text();
std::string machine_memory_bytes();

} // namespace native_test
