/*
 * Pins the exact results of the memory hash and the text dump. Memories supplies zeroed blocks to
 * both; a test alters a few values, then compares the hash with a baseline or searches the dump
 * for exact rows. cyc_hash_combine and cyc_dump_hex are also tested on their own.
 */
#include "runtime/runtime.h"
#include "test_files.h"

#include <vector>

struct Memories {
    std::vector<uint8_t> ram = std::vector<uint8_t>(2048, 0);
    std::vector<uint8_t> ciram = std::vector<uint8_t>(2048, 0);
    std::vector<uint8_t> oam = std::vector<uint8_t>(256, 0);
    std::vector<uint8_t> palette = std::vector<uint8_t>(32, 0);
    // Left empty, these reach both functions as null with size 0, which stands for an absent
    // memory.
    std::vector<uint8_t> chr, prg;
    std::vector<uint16_t> pixels = std::vector<uint16_t>(61440, 0);

    uint64_t hash(uint64_t seed = 7) const
    {
        return cyc_hash_memory(seed, ram.data(), ciram.data(), ciram.size(), oam.data(),
                               palette.data(), chr.empty() ? nullptr : chr.data(), chr.size(),
                               prg.empty() ? nullptr : prg.data(), prg.size(), pixels.data());
    }
    std::string dump() const
    {
        std::string path = scratch_path("dump.txt");
        FILE *f = std::fopen(path.c_str(), "w");
        // The cycle count is above 2^32, so cutting it to 32 bits would fail the first-line check
        // in RowsAndFormats.
        cyc_dump_memory(f, 123456789012ull, ram.data(), ciram.data(), ciram.size(), oam.data(),
                        palette.data(), chr.empty() ? nullptr : chr.data(), chr.size(),
                        prg.empty() ? nullptr : prg.data(), prg.size(), pixels.data());
        std::fclose(f);
        return read_file(path);
    }
};

TEST(HashCombine, GoldenRatioConstantAndMixing)
{
    EXPECT_EQ(cyc_hash_combine(0, 0), 0x9E3779B97F4A7C15ull);
    // A nonzero seed brings the two shift terms into play; with seed 0 they vanish. The sum wraps
    // modulo 2^64.
    uint64_t seed = 0x0123456789ABCDEFull, value = 42;
    EXPECT_EQ(cyc_hash_combine(seed, value),
              seed ^ (value + 0x9E3779B97F4A7C15ull + (seed << 6) + (seed >> 2)));
}

TEST(MemoryHash, CoversEveryBlockButThePaletteTopBits)
{
    Memories base;
    const uint64_t h0 = base.hash();
    Memories m = base;
    m.palette[5] = 0xC0;  // only the two bits palette RAM does not hold
    EXPECT_EQ(m.hash(), h0);
    struct Change {
        const char *what;
        void (*apply)(Memories &);
    } changes[] = {
        {"ram", [](Memories &x) { x.ram[2047] = 1; }},
        {"ciram", [](Memories &x) { x.ciram[0] = 1; }},
        {"oam", [](Memories &x) { x.oam[255] = 1; }},
        {"palette", [](Memories &x) { x.palette[31] = 1; }},
        {"pixel", [](Memories &x) { x.pixels[61439] = 0x1C0; }},
        {"chr present", [](Memories &x) { x.chr.assign(8192, 0); }},
        {"prg present", [](Memories &x) { x.prg.assign(8192, 0); }},
    };
    // The single-value changes sit at the first or last element, so a block hashed one short at
    // that end is caught. The two assign cases add only zeros: presence alone must change the
    // hash.
    for (const Change &c : changes) {
        Memories changed = base;
        c.apply(changed);
        EXPECT_NE(changed.hash(), h0) << c.what;
    }
    EXPECT_NE(base.hash(8), h0);  // the seed (cycle count) is part of it
}

TEST(MemoryDump, RowsAndFormats)
{
    Memories m;
    m.ram[0x21] = 0xAB;
    m.palette[1] = 0xFF;  // masked to 3F
    // Index 61439 is the last pixel of row 239, so the dump must end with it.
    m.pixels[256 * 239 + 255] = 0x1FF;
    std::string d = m.dump();
    EXPECT_EQ(d.rfind("cycles 123456789012\nram 0000: 00", 0), 0u);
    EXPECT_NE(d.find("\nram 0020: 00 AB 00"), std::string::npos);
    EXPECT_NE(d.find("\nram 07E0:"), std::string::npos);
    EXPECT_NE(d.find("\nciram 07E0:"), std::string::npos);
    EXPECT_NE(d.find("\noam 00E0:"), std::string::npos);
    EXPECT_NE(d.find("\npalette 0000: 00 3F 00"), std::string::npos);
    EXPECT_EQ(d.find("chr_ram"), std::string::npos);
    EXPECT_EQ(d.find("wram"), std::string::npos);
    EXPECT_NE(d.find("\nframe   0: 000 000"), std::string::npos);
    EXPECT_NE(d.find(" 1FF\n"), std::string::npos);
    EXPECT_EQ(d.substr(d.size() - 5), " 1FF\n");

    m.ciram.assign(4096, 0);
    m.prg.assign(8192, 0x5A);
    // Rows hold 32 bytes, so 33 give a second row at 0020 with one value, and wram must start on
    // the next line.
    m.chr.assign(33, 1);
    d = m.dump();
    EXPECT_NE(d.find("\nciram 0FE0:"), std::string::npos);
    EXPECT_EQ(d.find("\nciram 1000:"), std::string::npos);
    EXPECT_NE(d.find("\nchr_ram 0020: 01\nwram 0000: 5A"), std::string::npos);
    EXPECT_NE(d.find("\nwram 1FE0: 5A"), std::string::npos);
    size_t frame_lines = 0;
    for (size_t p = d.find("\nframe "); p != std::string::npos; p = d.find("\nframe ", p + 1))
        ++frame_lines;
    EXPECT_EQ(frame_lines, 240u);
}

TEST(DumpHex, ShortTailAndEmpty)
{
    std::string path = scratch_path("hex.txt");
    FILE *f = std::fopen(path.c_str(), "w");
    uint8_t data[34];
    for (int i = 0; i < 34; ++i)
        data[i] = uint8_t(0xF0 + i);
    cyc_dump_hex(f, "x", data, 34, 0x0F);
    cyc_dump_hex(f, "none", data, 0, 0xFF);
    std::fclose(f);
    std::string d = read_file(path);
    EXPECT_EQ(d.substr(0, 14), "x 0000: 00 01 ");
    // data[32] and data[33] are 0x10 and 0x11, which the mask 0x0F turns into 00 and 01. The
    // comparison runs to the end of the file, so the empty block must print nothing.
    EXPECT_EQ(d.substr(d.find("\nx 0020:")), "\nx 0020: 00 01\n");
}
