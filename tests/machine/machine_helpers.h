// Shared pieces of the machine tests: building small cartridge images in
// memory, booting the machine on them and recording its bus cycles.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "machine/cart.h"
#include "machine/machine.h"

namespace machine_test {

// The diagnostics report as the program prints it.
inline std::string capture_report()
{
    FILE* f = std::tmpfile();
    cyc_hr_out = f;
    cyc_hr_report();
    cyc_hr_out = nullptr;
    std::string text;
    std::rewind(f);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        text.append(buf, n);
    std::fclose(f);
    return text;
}


inline std::string shared_path(const std::string& rel)
{
    return std::string(VORTHUNE_SHARED_DIR) + "/" + rel;
}

inline std::vector<uint8_t> read_file(const std::string& path)
{
    std::vector<uint8_t> data;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return data;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        data.insert(data.end(), buf, buf + n);
    std::fclose(f);
    return data;
}

// A 32 KB NROM program image ($8000-$FFFF) with the vectors set.
struct Prg32
{
    std::vector<uint8_t> bytes = std::vector<uint8_t>(0x8000, 0xEA);

    uint8_t& at(uint16_t addr) { return bytes[addr - 0x8000]; }
    void put(uint16_t addr, std::initializer_list<uint8_t> code)
    {
        for (uint8_t b : code)
            at(addr++) = b;
    }
    void vectors(uint16_t nmi, uint16_t reset, uint16_t irq)
    {
        put(0xFFFA, {uint8_t(nmi), uint8_t(nmi >> 8), uint8_t(reset), uint8_t(reset >> 8), uint8_t(irq),
                     uint8_t(irq >> 8)});
    }
};

// An iNES image around a PRG image: mapper, 8 KB of CHR ROM or CHR-RAM.
inline std::vector<uint8_t> ines_image(const std::vector<uint8_t>& prg, unsigned mapper, bool chr_ram)
{
    std::vector<uint8_t> img(16 + prg.size() + (chr_ram ? 0 : 8192), 0);
    img[0] = 'N';
    img[1] = 'E';
    img[2] = 'S';
    img[3] = 0x1A;
    img[4] = uint8_t(prg.size() / 16384);
    img[5] = chr_ram ? 0 : 1;
    img[6] = uint8_t((mapper & 0x0F) << 4 | 1);
    img[7] = uint8_t(mapper & 0xF0);
    for (size_t i = 0; i < prg.size(); i++)
        img[16 + i] = prg[i];
    return img;
}

// Loads the image and powers the machine on, as the runtime does.
inline bool boot(const std::vector<uint8_t>& image, uint32_t seed = 0)
{
    if (!cyc_machine_load_rom(image.data(), image.size()))
        return false;
    cyc_machine_power_on(seed);
    cyc_exec_power_on();
    return true;
}

// Records every bus cycle while it lives.
struct BusRecorder
{
    static std::vector<CycBusCycle>& cycles()
    {
        static std::vector<CycBusCycle> c;
        return c;
    }
    static void probe(const CycBusCycle* c) { cycles().push_back(*c); }
    BusRecorder()
    {
        cycles().clear();
        cyc_bus_probe = probe;
    }
    ~BusRecorder() { cyc_bus_probe = nullptr; }
};

// One expected bus cycle: 'F' opcode fetch, 'R' read, 'W' write, '-' a bare
// cycle without access; flags as passed to the cycle.
struct Cycle
{
    uint16_t addr;
    char kind;
    uint8_t flags;
    bool operator==(const Cycle& o) const { return addr == o.addr && kind == o.kind && flags == o.flags; }
};

inline Cycle cycle_of(const CycBusCycle& c)
{
    char kind = "-RWF"[c.code & 3];
    if (c.dma)
        kind = 'D';
    return Cycle{c.addr, kind, c.flags};
}

inline std::vector<Cycle> recorded()
{
    std::vector<Cycle> out;
    for (const CycBusCycle& c : BusRecorder::cycles())
        out.push_back(cycle_of(c));
    return out;
}

inline std::string describe(const std::vector<Cycle>& cycles)
{
    std::string s;
    char buf[32];
    for (const Cycle& c : cycles) {
        std::snprintf(buf, sizeof buf, "%04X %c %u\n", c.addr, c.kind, c.flags);
        s += buf;
    }
    return s;
}

// The $6000 protocol of the blargg test ROMs: the result code, or -1 while
// the text is not valid yet.
inline int blargg_status()
{
    uint8_t sig[3];
    for (int i = 0; i < 3; i++)
        if (!cyc_machine_peek(uint16_t(0x6001 + i), &sig[i]))
            return -1;
    if (sig[0] != 0xDE || sig[1] != 0xB0 || sig[2] != 0x61)
        return -1;
    uint8_t status = 0;
    cyc_machine_peek(0x6000, &status);
    return status;
}

inline std::string blargg_text()
{
    std::string s;
    for (uint16_t a = 0x6004; a < 0x7000; a++) {
        uint8_t c = 0;
        if (!cyc_machine_peek(a, &c) || !c)
            break;
        s += char(c);
    }
    return s;
}

} // namespace machine_test
