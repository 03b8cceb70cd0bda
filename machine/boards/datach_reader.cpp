// The Datach barcode reader: a card swipe turned into a stream of light and
// dark modules (EAN-13 / EAN-8 / UPC-A), played one module per fixed number of
// CPU cycles into bit 3 of the board's $6000-$7FFF reads.
#include <cstring>

#include "machine/cart_internal.h"
#include "machine/cart_link.h"

namespace {

// L-set codes, most significant of the seven bits first; 1 = bar.
const uint8_t kLeftOdd[10] = {0x0D, 0x19, 0x13, 0x3D, 0x23, 0x31, 0x2F, 0x3B, 0x37, 0x0B};
// Parity of digits 2-7 by the first digit, bit 5 for digit 2; 1 = G set.
const uint8_t kParity[10] = {0x00, 0x0B, 0x0D, 0x0E, 0x13, 0x19, 0x1C, 0x15, 0x16, 0x1A};

uint8_t right_code(unsigned d) { return uint8_t(~kLeftOdd[d] & 0x7F); }

uint8_t even_code(unsigned d)
{
    // The G set is the R set read backwards.
    uint8_t r = right_code(d), g = 0;
    for (int i = 0; i < 7; ++i)
        if (r & (1u << i))
            g |= uint8_t(1u << (6 - i));
    return g;
}

struct Stream {
    uint8_t* bits;
    uint32_t n = 0;
    void put(uint8_t light) { bits[n++] = light; }
    void code(uint8_t c)
    {
        for (int i = 6; i >= 0; --i)
            put((c >> i) & 1 ? 0 : 1);
    }
    void light(unsigned count)
    {
        while (count--)
            put(1);
    }
    void guard(const char* pattern)
    {
        for (; *pattern; ++pattern)
            put(*pattern == 'L');
    }
};

}  // namespace

bool cyc_datach_reader_load(CycDatachReader* reader, const char* digits, unsigned module_cycles,
                            uint64_t start_cycle)
{
    if (!reader || !digits || module_cycles < 1 || module_cycles > 1000000)
        return false;
    size_t n = std::strlen(digits);
    if (n != 8 && n != 12 && n != 13)
        return false;
    unsigned sum = 0;
    for (size_t i = 0; i < n; ++i) {
        if (digits[i] < '0' || digits[i] > '9')
            return false;
        unsigned d = unsigned(digits[i] - '0');
        sum += ((n - 1 - i) & 1) ? 3 * d : d;
    }
    if (sum % 10 != 0)
        return false;

    unsigned d[13];
    unsigned len = unsigned(n);
    for (unsigned i = 0; i < len; ++i)
        d[i] = unsigned(digits[i] - '0');
    if (len == 12) {
        for (unsigned i = 12; i > 0; --i)
            d[i] = d[i - 1];
        d[0] = 0;
        len = 13;
    }

    CycDatachReader r;
    std::memset(&r, 0, sizeof r);
    Stream s{r.bits};
    s.light(33);
    s.guard("DLD");
    if (len == 13) {
        uint8_t parity = kParity[d[0]];
        for (unsigned i = 1; i <= 6; ++i)
            s.code(((parity >> (6 - i)) & 1) ? even_code(d[i]) : kLeftOdd[d[i]]);
        s.guard("LDLDL");
        for (unsigned i = 7; i <= 12; ++i)
            s.code(right_code(d[i]));
    } else {
        for (unsigned i = 0; i < 4; ++i)
            s.code(kLeftOdd[d[i]]);
        s.guard("LDLDL");
        for (unsigned i = 4; i < 8; ++i)
            s.code(right_code(d[i]));
    }
    s.guard("DLD");
    s.light(32);
    r.count = s.n;
    r.module_cycles = module_cycles;
    r.start_cycle = start_cycle;
    *reader = r;
    return true;
}

unsigned cyc_datach_reader_bit(const CycDatachReader* reader, uint64_t cycle)
{
    if (!reader->module_cycles || cycle < reader->start_cycle)
        return 0;
    uint64_t i = (cycle - reader->start_cycle) / reader->module_cycles;
    // A count from a state file is checked on load; the bound keeps it inside the table anyway.
    return i < reader->count && i < sizeof reader->bits ? reader->bits[i] : 0;
}

bool cyc_datach_barcode(const char* digits, unsigned module_cycles)
{
    if (cyc_cart.mapper != 157)
        return false;
    return cyc_datach_reader_load(&cyc_cart.datach, digits, module_cycles, cyc_cart_link_cycle());
}
