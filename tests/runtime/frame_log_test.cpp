/*
 * Writes one frame log record from memories seeded with marker bytes, then reads the file back and
 * checks its header, block order and picture against the live machine.
 */
#include "machine/machine.h"
#include "runtime/runtime.h"
#include "test_files.h"

static uint32_t le32(const std::string &s, size_t at)
{
    // The uint8_t casts stop bytes of 0x80 and up from sign-extending over the higher bits where
    // char is signed.
    return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 |
           uint32_t(uint8_t(s[at + 2])) << 16 | uint32_t(uint8_t(s[at + 3])) << 24;
}

TEST(FrameLog, RecordLayout)
{
    // Whatever the machine holds: the record must be laid out from its memories.
    cyc_machine_ram()[5] = 0xA5;
    cyc_machine_oam()[3] = 0x3C;
    cyc_machine_palette_ram()[31] = 0x2A;
    std::string path = scratch_path("log.bin");
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(cyc_frame_log_write(f, -3));
    std::fclose(f);
    std::string r = read_file(path);
    size_t ciram = le32(r, 16), prg = le32(r, 20), chr = le32(r, 24);
    ASSERT_EQ(r.size(), 36 + 32 + 256 + 2048 + ciram + prg + chr + 122880);
    EXPECT_EQ(le32(r, 0), uint32_t(-3));
    uint64_t cycles = uint64_t(le32(r, 8)) << 32 | le32(r, 4);
    EXPECT_EQ(cycles, cyc_cpu_cycles());
    EXPECT_EQ(le32(r, 12), 2048u);
    EXPECT_TRUE(ciram == 2048 || ciram == 4096);
    EXPECT_EQ(le32(r, 28), 0x1E000u);
    EXPECT_EQ(le32(r, 32), 0u);
    EXPECT_EQ(uint8_t(r[36 + 31]), 0x2A);
    EXPECT_EQ(uint8_t(r[68 + 3]), 0x3C);
    EXPECT_EQ(uint8_t(r[324 + 5]), 0xA5);
    // 36 header + 32 palette + 256 OAM + 2048 RAM = 2372, then the blocks sized by the header.
    size_t picture = 2372 + ciram + prg + chr;
    const uint16_t *px = cyc_frame_indices();
    // Last pixel: 122880 / 2 - 1 = 61439, stored low byte first.
    EXPECT_EQ(uint8_t(r[picture + 2 * 61439]), uint8_t(px[61439]));
    EXPECT_EQ(uint8_t(r[picture + 2 * 61439 + 1]), uint8_t(px[61439] >> 8));
}
