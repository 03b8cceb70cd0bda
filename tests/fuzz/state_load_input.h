// One input of the save-state loader fuzzer: a good state of a small
// cartridge, damaged as the input says (byte edits, then a cut), is loaded;
// a refused state must leave the machine exactly as it was, an accepted one
// must run a frame.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "machine/machine.h"
#include "runtime/states.h"

namespace state_fuzz {

// A 32 KB NROM program with CHR-RAM and 8 KB of PRG-RAM that turns rendering
// on and spins, so frames draw and the NMI runs.
inline std::vector<uint8_t> image()
{
    std::vector<uint8_t> img(16 + 0x8000, 0);
    const uint8_t head[16] = {'N', 'E', 'S', 0x1A, 2, 0, 0x01, 0, 1};
    std::memcpy(img.data(), head, 16);
    uint8_t *prg = img.data() + 16;
    const uint8_t code[] = {
        0xA9, 0x80, 0x8D, 0x00, 0x20,  // LDA #$80, STA $2000: NMI on
        0xA9, 0x1E, 0x8D, 0x01, 0x20,  // LDA #$1E, STA $2001: rendering on
        0xE6, 0x10,                    // loop: INC $10
        0x4C, 0x0A, 0x80,              // JMP loop
        0xE6, 0x11,                    // NMI: INC $11
        0x40,                          // RTI
    };
    std::memcpy(prg, code, sizeof code);
    prg[0x7FFA] = 0x0F;
    prg[0x7FFB] = 0x80;
    prg[0x7FFC] = 0x00;
    prg[0x7FFD] = 0x80;
    prg[0x7FFE] = 0x11;
    prg[0x7FFF] = 0x80;
    return img;
}

inline std::vector<uint8_t> save_now()
{
    uint8_t *data = nullptr;
    size_t size = 0;
    if (!cyc_state_save_buffer(&data, &size, nullptr, 0))
        __builtin_trap();
    std::vector<uint8_t> out(data, data + size);
    std::free(data);
    return out;
}

struct Rig {
    std::vector<uint8_t> good;
    Rig()
    {
        std::vector<uint8_t> img = image();
        if (!cyc_machine_load_rom(img.data(), img.size()))
            __builtin_trap();
        cyc_machine_power_on(0);
        cyc_exec_power_on();
        for (int i = 0; i < 5; i++)
            cyc_run_frame();
        good = save_now();
    }
};

inline void load_one(const uint8_t *data, size_t size)
{
    static Rig rig;
    std::vector<uint8_t> b = rig.good;
    // Edits of 5 bytes each: a 32-bit offset into the state, then the new byte.
    size_t n = size / 5;
    for (size_t i = 0; i < n; i++) {
        uint32_t at = uint32_t(data[5 * i]) | uint32_t(data[5 * i + 1]) << 8 | uint32_t(data[5 * i + 2]) << 16 |
                      uint32_t(data[5 * i + 3]) << 24;
        // Most edits land in the small sections at the front, where the indices are.
        at = (at & 0x80000000u) ? (at & 0x7FFFFFFFu) % b.size() : 32 + at % 2200;
        b[at] = data[5 * i + 4];
    }
    // A remainder of one or more bytes cuts the state.
    if (size % 5)
        b.erase(b.begin() + long(32 + data[size - 1] * (b.size() - 32) / 256), b.end());
    std::vector<uint8_t> before = save_now();
    int32_t frame = cyc_frame_number;
    if (!cyc_state_load_buffer(b.data(), b.size(), nullptr, 0)) {
        if (save_now() != before || cyc_frame_number != frame)
            __builtin_trap();  // a refused state changed the machine
        return;
    }
    cyc_run_frame();
    if (!cyc_state_load_buffer(rig.good.data(), rig.good.size(), nullptr, 0))
        __builtin_trap();
}

}  // namespace state_fuzz
