// Memory hashes and the text dump of the machine's memories.
#include "runtime/runtime.h"

// Reduces the machine's memories and the picture to one 64-bit hash, and prints the same blocks as
// text. For the hash, a block is first folded to a single number and then mixed into the running
// value, so both the bytes and the order of the blocks count. The dump walks the blocks in the
// same order, prints the cycle count first, and like the hash cuts palette bytes to six bits and
// passes over a null CHR or PRG RAM pointer. A change to the set of blocks has to be made in both
// functions.
uint64_t cyc_hash_combine(uint64_t seed, uint64_t value)
{
    return seed ^ (value + 0x9E3779B97F4A7C15ull + (seed << 6) + (seed >> 2));
}

static uint64_t fold_bytes(uint64_t f, const uint8_t *data, size_t len)
{
    // Multiplying before adding makes position matter: from 0, the bytes 1, 2 give 133 while 2, 1
    // give 263. Arithmetic wraps at 64 bits.
    for (size_t i = 0; i < len; ++i)
        f = f * 131 + data[i];
    return f;
}

uint64_t cyc_hash_memory(uint64_t seed, const uint8_t ram[2048], const uint8_t *nametables,
                         size_t nametable_len, const uint8_t oam[256], const uint8_t palette[32],
                         const uint8_t *chr_ram, size_t chr_ram_len, const uint8_t *prg_ram,
                         size_t prg_ram_len, const uint16_t pixels[61440])
{
    uint64_t h = seed;
    h = cyc_hash_combine(h, fold_bytes(0, ram, 2048));
    h = cyc_hash_combine(h, fold_bytes(0, nametables, nametable_len));
    // OAM and palette are one block; palette RAM holds six bits, the upper two read as open bus.
    uint64_t f = fold_bytes(0, oam, 256);
    for (int i = 0; i < 32; ++i)
        f = f * 131 + (palette[i] & 0x3F);
    h = cyc_hash_combine(h, f);
    if (chr_ram)
        h = cyc_hash_combine(h, fold_bytes(0, chr_ram, chr_ram_len));
    if (prg_ram)
        h = cyc_hash_combine(h, fold_bytes(0, prg_ram, prg_ram_len));
    // The fold starts again from zero. Pixels go in as whole 16-bit values, so the result does not
    // depend on the host's byte order.
    f = 0;
    for (int i = 0; i < 61440; ++i)
        f = f * 131 + pixels[i];
    return cyc_hash_combine(h, f);
}

void cyc_dump_hex(FILE *f, const char *name, const uint8_t *data, size_t len, unsigned mask)
{
    // Rows hold 32 bytes and the last may be shorter: 40 bytes print as row 0000 with 32 and row
    // 0020 with 8. An empty block prints nothing.
    for (size_t off = 0; off < len; off += 32) {
        std::fprintf(f, "%s %04X:", name, unsigned(off));
        size_t end = off + 32 < len ? off + 32 : len;
        for (size_t i = off; i < end; ++i)
            std::fprintf(f, " %02X", data[i] & mask);
        std::fputc('\n', f);
    }
}

void cyc_dump_memory(FILE *f, uint64_t cycles, const uint8_t ram[2048], const uint8_t *nametables,
                     size_t nametable_len, const uint8_t oam[256], const uint8_t palette[32],
                     const uint8_t *chr_ram, size_t chr_ram_len, const uint8_t *prg_ram,
                     size_t prg_ram_len, const uint16_t pixels[61440])
{
    std::fprintf(f, "cycles %llu\n", (unsigned long long)cycles);
    cyc_dump_hex(f, "ram", ram, 2048, 0xFF);
    cyc_dump_hex(f, "ciram", nametables, nametable_len, 0xFF);
    cyc_dump_hex(f, "oam", oam, 256, 0xFF);
    cyc_dump_hex(f, "palette", palette, 32, 63);
    if (chr_ram)
        cyc_dump_hex(f, "chr_ram", chr_ram, chr_ram_len, 0xFF);
    if (prg_ram)
        cyc_dump_hex(f, "wram", prg_ram, prg_ram_len, 0xFF);
    for (int row = 0; row < 240; ++row) {
        std::fprintf(f, "frame %3d:", row);
        for (int x = 0; x < 256; ++x)
            std::fprintf(f, " %03X", unsigned(pixels[row * 256 + x]));
        std::fputc('\n', f);
    }
}
