// The picture a PPU makes of pattern, nametable, palette and OAM data, worked
// out pixel by pixel the plain way: the oracle of the rendering tests.
#pragma once
#include <array>
#include <cstdint>

namespace ppu_test {

// Pattern tables, the two nametables of vertical mirroring, the 32 bytes
// written to $3F00-$3F1F in that order, OAM, and the scroll and table bits.
struct Scene {
    std::array<uint8_t, 8192> chr;
    std::array<uint8_t, 2048> nametables;  // $2000 and $2400
    std::array<uint8_t, 32> palette;
    std::array<uint8_t, 256> oam;
    unsigned scroll_x = 11, scroll_y = 5;
    unsigned bg_table = 1, sprite_table = 0;
};

// The picture a PPU makes of the scene with the given mask register.
inline std::array<uint16_t, 256 * 240> reference(const Scene& s, uint8_t mask)
{
    std::array<uint16_t, 256 * 240> out{};
    const bool show_bg = mask & 0x08, show_spr = mask & 0x10;
    const bool bg8 = mask & 0x02, spr8 = mask & 0x04;
    const uint8_t grey = (mask & 1) ? 0x30 : 0x3F;
    const unsigned emphasis = mask >> 5;
    // Entries $10, $14, $18 and $1C are the cells of $00, $04, $08 and $0C:
    // the later writes win.
    std::array<uint8_t, 32> palette = s.palette;
    for (unsigned i = 0; i < 16; i += 4)
        palette[i] = s.palette[i + 16];
    for (unsigned y = 0; y < 240; y++) {
        // The first eight sprites in range, in OAM order; line 0 has none.
        unsigned set[8], count = 0;
        for (unsigned i = 0; i < 64 && y > 0 && count < 8; i++) {
            int row = (int)y - 1 - s.oam[4 * i];
            if (row >= 0 && row < 8)
                set[count++] = i;
        }
        for (unsigned x = 0; x < 256; x++) {
            unsigned bg = 0;
            if (show_bg && (x >= 8 || bg8)) {
                unsigned sx = x + s.scroll_x, sy = (y + s.scroll_y) % 240;
                unsigned nt = (sx >> 8) & 1;
                sx &= 255;
                const uint8_t* table = &s.nametables[nt * 1024];
                unsigned tile = table[(sy / 8) * 32 + sx / 8];
                unsigned attr = table[0x3C0 + (sy / 32) * 8 + sx / 32];
                unsigned pal = (attr >> (((sy / 16) & 1) * 4 + ((sx / 16) & 1) * 2)) & 3;
                unsigned addr = s.bg_table * 0x1000 + tile * 16 + sy % 8;
                unsigned bit = 7 - sx % 8;
                unsigned c = ((s.chr[addr] >> bit) & 1) | (((s.chr[addr + 8] >> bit) & 1) << 1);
                bg = c ? pal << 2 | c : 0;
            }
            unsigned index = bg;
            if (show_spr && (x >= 8 || spr8)) {
                for (unsigned k = 0; k < count; k++) {
                    const uint8_t* o = &s.oam[4 * set[k]];
                    int col = (int)x - o[3];
                    if (col < 0 || col > 7)
                        continue;
                    unsigned row = y - 1 - o[0];
                    if (o[2] & 0x80)
                        row = 7 - row;
                    unsigned bit = (o[2] & 0x40) ? col : 7 - col;
                    unsigned addr = s.sprite_table * 0x1000 + o[1] * 16 + row;
                    unsigned c = ((s.chr[addr] >> bit) & 1) | (((s.chr[addr + 8] >> bit) & 1) << 1);
                    if (!c)
                        continue;
                    if (!((o[2] & 0x20) && (bg & 3)))
                        index = 0x10 | (o[2] & 3) << 2 | c;
                    break;
                }
            }
            out[y * 256 + x] = (uint16_t)((palette[index] & grey) | emphasis << 6);
        }
    }
    return out;
}

}  // namespace ppu_test
