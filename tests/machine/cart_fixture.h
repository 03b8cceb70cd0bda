// Test images for the cartridge boards. PRG 4 KB page p is filled with byte p and
// CHR 1 KB page q with byte q, so one read names the page. The last 256 bytes of
// every PRG page are $FF, so a register write there meets no bus conflict.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "machine/cart.h"
#include "machine/cart_link.h"
#include "machine/rom.h"

struct TestImage {
    unsigned mapper = 0;
    unsigned submapper = 0;
    bool nes2 = false;
    uint32_t prg_kb = 32;
    uint32_t chr_kb = 8;        // CHR-ROM; 0 = CHR-RAM
    uint32_t chr_ram = 0;       // NES 2.0 only (iNES boards get their default)
    uint32_t prg_ram = 0;       // NES 2.0 only
    uint32_t prg_nvram = 0;     // NES 2.0 only
    uint8_t ines_ram_banks = 0; // iNES byte 8
    bool vertical = false;
    bool battery = false;
    bool four_screen = false;
};

inline uint8_t test_nes2_ram_nibble(uint32_t bytes)
{
    uint8_t n = 0;
    if (!bytes)
        return 0;
    while ((64u << n) < bytes)
        ++n;
    return n;
}

inline std::vector<uint8_t> test_build_image(const TestImage& t)
{
    std::vector<uint8_t> img(16);
    std::memcpy(img.data(), "NES\x1A", 4);
    uint32_t prg = t.prg_kb * 1024, chr = t.chr_kb * 1024;
    img[4] = uint8_t((prg / 16384) & 0xFF);
    img[5] = uint8_t((chr / 8192) & 0xFF);
    img[6] = uint8_t((t.mapper & 0x0F) << 4 | (t.four_screen ? 8 : 0) | (t.battery ? 2 : 0) | (t.vertical ? 1 : 0));
    img[7] = uint8_t(t.mapper & 0xF0);
    if (t.nes2) {
        img[7] |= 0x08;
        img[8] = uint8_t(((t.mapper >> 8) & 0x0F) | (t.submapper << 4));
        img[9] = uint8_t(((prg / 16384) >> 8) | (((chr / 8192) >> 8) << 4));
        img[10] = uint8_t(test_nes2_ram_nibble(t.prg_ram) | test_nes2_ram_nibble(t.prg_nvram) << 4);
        img[11] = test_nes2_ram_nibble(t.chr_ram);
    } else {
        img[8] = t.ines_ram_banks;
    }
    size_t base = img.size();
    img.resize(base + prg + chr);
    for (uint32_t i = 0; i < prg; ++i)
        img[base + i] = (i & 0xFFF) >= 0xF00 ? 0xFF : uint8_t(i >> 12);
    for (uint32_t i = 0; i < chr; ++i)
        img[base + prg + i] = uint8_t(i >> 10);
    return img;
}

// Parses and loads like the machine's load does; false when either refuses.
inline bool test_load(const std::vector<uint8_t>& img)
{
    CycRomHeader h;
    if (!cyc_rom_parse_for_load(img.data(), img.size(), &h))
        return false;
    return cyc_cart_load(&h, img.data(), img.size());
}

inline bool test_load(const TestImage& t) { return test_load(test_build_image(t)); }

// What a CPU read sees (the bus's decode of the cartridge space), with the data
// bus holding `open` beforehand.
inline uint8_t test_cpu_read(uint16_t addr, uint8_t open = 0xA5)
{
    if (addr >= 0x8000) {
        uint32_t w = cyc_cart.prg_off[(addr >> 12) & 7];
        if (w & CYC_PRG_OPEN_BUS)
            return open;
        if (w & CYC_PRG_IS_RAM)
            return cyc_cart.prg_ram[(w | (addr & 0xFFF)) & 0x1FFFF];
        return cyc_cart.prg[w | (addr & 0xFFF)];
    }
    uint8_t v = open;
    return cyc_cart_read(addr, &v) ? v : open;
}

// The 4 KB page seen in CPU window w ($8000 + w * $1000), -1 for open bus or RAM.
inline int test_prg_page(int w)
{
    uint32_t word = cyc_cart.prg_off[w];
    if (word & (CYC_PRG_OPEN_BUS | CYC_PRG_IS_RAM))
        return -1;
    return int(word / 4096);
}

// The 1 KB CHR page seen in PPU window w.
inline int test_chr_page(int w) { return int(cyc_cart.chr_off[w] / 1024); }

// A CPU write on its own cycle (no back-to-back effects).
inline void test_write(uint16_t addr, uint8_t value)
{
    cyc_cart_link_set_cycle(cyc_cart_link_cycle() + 10);
    cyc_cart_write(addr, value);
}

// Sets the last four bytes of data[0..length) so that its CRC-32 is `target`,
// which lets a test image match a database row. After the first length - 4
// bytes the result depends only on the four table indices the last bytes
// produce, so they are found backwards from the target and the bytes forwards.
inline void test_force_crc32(uint8_t* data, size_t length, uint32_t target)
{
    uint32_t table[256];
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    uint32_t reg = 0xFFFFFFFFu;
    for (size_t i = 0; i < length - 4; ++i)
        reg = table[(reg ^ data[i]) & 0xFF] ^ (reg >> 8);
    uint32_t want = ~target;
    uint8_t index[4];
    for (int k = 3; k >= 0; --k) {
        for (uint32_t i = 0; i < 256; ++i)
            if ((table[i] >> 24) == (want >> 24)) {
                index[k] = uint8_t(i);
                want = (want ^ table[i]) << 8;
                break;
            }
    }
    for (int k = 0; k < 4; ++k) {
        uint8_t b = uint8_t((reg ^ index[k]) & 0xFF);
        data[length - 4 + k] = b;
        reg = table[(reg ^ b) & 0xFF] ^ (reg >> 8);
    }
}
