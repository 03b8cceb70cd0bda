// The spam driver: walks the test ROM's menu to one test row, then keeps that
// row (and the one below it) running with random presses of A and, with the
// d-pad on, random moves between the two rows, counting every result that
// completes. It reads $EC (menu ready), $14 (the page shown) and $16 (the
// selected row, $FF for none).
#include "runtime/acccoin.h"

#include <cstring>

namespace {

constexpr uint16_t k_menu_ready = 0xEC;
constexpr uint16_t k_page_shown = 0x14;
constexpr uint16_t k_row_selected = 0x16;

uint32_t random_step(CycSpamDriver *d)
{
    uint32_t x = d->rng;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    d->rng = x;
    return x;
}

void enter(CycSpamDriver *d, int state)
{
    d->state = state;
    d->frames = 0;
}

// A test in progress leaves 3 in its result byte; any other value but 0 after
// a 3 is the finished result.
void watch(CycSpamDriver *d, const uint8_t *ram, uint16_t address, uint8_t *last, int row, FILE *out)
{
    if (address == 0)
        return;  // no such row on the page
    const uint8_t v = ram[address & 0x7FF];
    if (*last == 3 && v != 3 && v != 0) {
        d->results += 1;
        if (v & 1)
            d->passed += 1;
        else if (out)
            std::fprintf(out, "frame %ld: row %d FAIL error %u ($%03X=%02X) after %d results\n",
                         long(d->calls), row, unsigned(v >> 2), unsigned(address), unsigned(v),
                         int(d->results));
    }
    *last = v;
}

}  // namespace

uint16_t cyc_spam_start(CycSpamDriver *d, const uint8_t *prg, size_t prg_size, int page, int row,
                        uint32_t seed, bool dpad)
{
    std::memset(d, 0, sizeof *d);
    d->page = page;
    d->row = row;
    d->rng = seed ? seed : 1;  // xorshift never leaves 0
    d->dpad = dpad ? 1 : 0;
    d->row_result = page >= 0 ? cyc_spam_result_address(prg, prg_size, unsigned(page), row) : 0;
    d->next_result = page >= 0 ? cyc_spam_result_address(prg, prg_size, unsigned(page), row + 1) : 0;
    return d->next_result;
}

uint8_t cyc_spam_input(CycSpamDriver *d, const uint8_t *ram, FILE *out)
{
    d->calls += 1;
    d->frames += 1;
    switch (d->state) {
    case 0:
        if (ram[k_menu_ready] >= 10 && d->frames > 30)
            enter(d, 1);
        return 0;
    case 1:
        if (ram[k_page_shown] == uint8_t(d->page)) {
            enter(d, 2);
            return 0;
        }
        return (random_step(d) & 1) ? CYC_PAD_RIGHT : 0;
    case 2:
        if (ram[k_row_selected] != 0xFF) {
            enter(d, 3);
            return 0;
        }
        return (random_step(d) & 1) ? CYC_PAD_DOWN : 0;
    case 3:
        if (ram[k_row_selected] >= uint8_t(d->row)) {
            enter(d, 4);
            if (out)
                std::fprintf(out, "spam: page %d row %d, results $%03X and $%03X\n", int(d->page + 1),
                             int(d->row), unsigned(d->row_result), unsigned(d->next_result));
            return 0;
        }
        return (random_step(d) & 1) ? CYC_PAD_DOWN : 0;
    default: {
        watch(d, ram, d->row_result, &d->row_last, d->row, out);
        watch(d, ram, d->next_result, &d->next_last, d->row + 1, out);
        uint8_t pad = (random_step(d) & 1) ? CYC_PAD_A : 0;
        if (d->dpad && (random_step(d) & 1))
            pad |= ram[k_row_selected] == uint8_t(d->row) ? CYC_PAD_DOWN : CYC_PAD_UP;
        return pad;
    }
    }
}
