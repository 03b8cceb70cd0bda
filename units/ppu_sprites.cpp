// The native engine's per-line sprite sets, built from OAM once and kept until
// OAM or the sprite height changes, with the overflow search and the A12 mask
// of a line's sprite fetches.
#include "units/ppu_internal.h"

void cyc_ppu_sprite_lines_stale() { cyc_ppu_rt.sprite_lines_valid = 0; }

void cyc_ppu_sprite_lines_ensure()
{
    CycPpuRuntime& rt = cyc_ppu_rt;
    const CycPpuRegisters& r = cyc_ppu.regs;
    unsigned h = r.sprite16 ? 16 : 8;
    if (rt.sprite_lines_valid && rt.sprite_lines_height == h)
        return;
    for (unsigned line = 0; line < CYC_PPU_HEIGHT; line++)
        rt.sprite_line_count[line] = 0;
    for (unsigned s = 0; s < 64; s++) {
        unsigned y = r.oam[4 * s];
        for (unsigned d = 0; d < h && y + d < CYC_PPU_HEIGHT; d++) {
            unsigned line = y + d;
            uint8_t& count = rt.sprite_line_count[line];
            if (count < 8)
                rt.sprite_line_index[line][count] = (uint8_t)s;
            if (count < 255)
                count++;
        }
    }
    rt.sprite_full_from[CYC_PPU_HEIGHT] = CYC_PPU_HEIGHT;
    for (unsigned line = CYC_PPU_HEIGHT; line-- > 0;)
        rt.sprite_full_from[line] = rt.sprite_line_count[line] > 7 ? (uint8_t)line : rt.sprite_full_from[line + 1];
    rt.sprite_lines_valid = 1;
    rt.sprite_lines_height = (uint8_t)h;
}

unsigned cyc_ppu_sprite_a12_mask(unsigned line)
{
    const CycPpuRegisters& r = cyc_ppu.regs;
    if (!r.sprite16)
        return r.sprite_table ? 0xFF : 0;
    // 8x16 sprites take their table from the tile number; empty slots fetch
    // tile $FF from $1000.
    cyc_ppu_sprite_lines_ensure();
    unsigned mask = 0xFF;
    if (line >= CYC_PPU_HEIGHT)
        return mask;
    unsigned count = cyc_ppu_rt.sprite_line_count[line];
    if (count > 8)
        count = 8;
    for (unsigned k = 0; k < count; k++) {
        unsigned tile = r.oam[4 * cyc_ppu_rt.sprite_line_index[line][k] + 1];
        if (!(tile & 1))
            mask &= ~(1u << k);
    }
    return mask;
}

unsigned cyc_ppu_overflow_dot(unsigned line)
{
    const CycPpuRegisters& r = cyc_ppu.regs;
    const int h = r.sprite16 ? 16 : 8;
    auto in_range = [&](uint8_t y) {
        int d = (int)line - (int)y;
        return d >= 0 && d < h;
    };
    unsigned dot = 65;
    unsigned n = 0;
    unsigned found = 0;
    while (n < 64 && found < 8) {
        if (in_range(r.oam[4 * n])) {
            dot += 8;
            found++;
        } else {
            dot += 2;
        }
        n++;
    }
    if (found < 8)
        return 0;
    // After eight sprites the hardware steps the byte offset along with the
    // sprite number, so it reads tile, attribute and X bytes as Y values.
    unsigned m = 0;
    while (n < 64 && dot <= 255) {
        dot += 2;
        if (in_range(r.oam[4 * n + m]))
            return dot - 1;
        n++;
        m = (m + 1) & 3;
    }
    return 0;
}
