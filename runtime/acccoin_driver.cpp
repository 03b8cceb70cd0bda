// The run automaton: waits for the test ROM's menu, presses START to run every
// test, waits until the run has ended and stayed ended, then lets the result
// table settle. It reads the ROM's RAM: $EC (10 or more: the menu is ready)
// and $35 (1 while a test run is in progress).
#include "runtime/acccoin.h"

#include <cstring>

namespace {

constexpr uint16_t k_menu_ready = 0xEC;
constexpr uint16_t k_running = 0x35;

void enter(CycAcccoinDriver *d, int state)
{
    d->state = state;
    d->frames = 0;
}

}  // namespace

void cyc_acccoin_reset(CycAcccoinDriver *d)
{
    std::memset(d, 0, sizeof *d);
}

uint8_t cyc_acccoin_input(CycAcccoinDriver *d, const uint8_t *ram)
{
    d->frames += 1;
    const bool menu = ram[k_menu_ready] >= 10;
    switch (d->state) {
    case 0:
        if (menu && d->frames > 30) {
            enter(d, 1);
        } else if (!menu && d->frames > 3600) {
            d->done = 1;
            d->timed_out = 1;
            enter(d, 5);
        }
        return 0;
    case 1:
        // START is held for four frames.
        if (d->frames >= 4)
            enter(d, 2);
        return CYC_PAD_START;
    case 2:
        if (ram[k_running] == 1)
            enter(d, 3);
        else if (d->frames > 120)
            enter(d, 1);
        return 0;
    case 3:
        if (ram[k_running] == 0 && menu) {
            d->stable += 1;
            if (d->stable >= 60) {
                enter(d, 4);
                return 0;
            }
        } else {
            d->stable = 0;
        }
        if (d->frames > 72000) {
            d->timed_out = 1;
            enter(d, 4);
        }
        return 0;
    case 4:
        if (d->frames > 120) {
            d->done = 1;
            enter(d, 5);
        }
        return 0;
    default:
        return 0;
    }
}
