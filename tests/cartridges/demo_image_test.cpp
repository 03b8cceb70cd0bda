// The built demo cartridge: its header describes the game's board, and the program's
// layout holds what the board and the translator fixtures rely on.
#include "platform/files.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

constexpr size_t k_header = 16;
constexpr size_t k_bank = 16384;
constexpr size_t k_prg = 8 * k_bank;

class DemoImage : public ::testing::Test {
protected:
    void SetUp() override
    {
        char err[512] = "";
        ASSERT_TRUE(plat_read_file(VORTHUNE_BINARY_DIR "/cartridges/demo.nes", image, err, sizeof err))
            << err;
        ASSERT_EQ(image.size(), k_header + k_prg);
    }

    // A CPU address in the fixed bank at $C000-$FFFF.
    uint8_t fixed(unsigned addr) const { return image[k_header + 7 * k_bank + (addr - 0xC000)]; }
    unsigned fixed_word(unsigned addr) const { return fixed(addr) | fixed(addr + 1) << 8; }

    std::vector<uint8_t> image;
};

} // namespace

TEST_F(DemoImage, HeaderDescribesUxromWithBusConflictsAndChrRam)
{
    const uint8_t *h = image.data();
    EXPECT_EQ(h[0], 'N');
    EXPECT_EQ(h[1], 'E');
    EXPECT_EQ(h[2], 'S');
    EXPECT_EQ(h[3], 0x1A);
    EXPECT_EQ(h[7] & 0x0C, 0x08) << "NES 2.0 signature";
    EXPECT_EQ(h[7] & 0x03, 0) << "plain console";

    unsigned mapper = (h[6] >> 4) | (h[7] & 0xF0) | (h[8] & 0x0F) << 8;
    EXPECT_EQ(mapper, 2u);
    EXPECT_EQ(h[8] >> 4, 2) << "submapper 2: bus conflicts";

    unsigned prg_units = h[4] | (h[9] & 0x0F) << 8;
    unsigned chr_units = h[5] | (h[9] & 0xF0) << 4;
    EXPECT_EQ(prg_units * k_bank, 128u * 1024);
    EXPECT_EQ(chr_units, 0u) << "no CHR ROM";
    EXPECT_EQ(64u << (h[11] & 0x0F), 8192u) << "8 KB CHR-RAM";
    EXPECT_EQ(h[11] >> 4, 0) << "no battery-backed CHR-RAM";
    EXPECT_EQ(h[10], 0) << "no PRG-RAM";

    EXPECT_EQ(h[6] & 0x01, 1) << "vertical mirroring";
    EXPECT_EQ(h[6] & 0x0E, 0) << "no battery, trainer or four-screen";
    EXPECT_EQ(h[12] & 0x03, 0) << "NTSC";
}

TEST_F(DemoImage, VectorsPointIntoTheFixedBank)
{
    for (unsigned vec : {0xFFFAu, 0xFFFCu, 0xFFFEu}) {
        unsigned target = fixed_word(vec);
        EXPECT_GE(target, 0xC000u) << std::hex << vec;
    }
}

TEST_F(DemoImage, InstructionAtDFFFHasItsOperandAtE000AndIsReachedFromNmi)
{
    // LDA #$01 (the controller strobe), then STA $4016.
    EXPECT_EQ(fixed(0xDFFF), 0xA9);
    EXPECT_EQ(fixed(0xE000), 0x01);
    EXPECT_EQ(fixed(0xE001), 0x8D);
    EXPECT_EQ(fixed_word(0xE002), 0x4016u);

    // The NMI handler runs straight into it: walk its instructions from the vector.
    unsigned pc = fixed_word(0xFFFA);
    ASSERT_LE(pc, 0xDFFFu);
    while (pc < 0xDFFF) {
        uint8_t op = fixed(pc);
        unsigned len = 0;
        switch (op) {
        case 0x48: case 0x8A: case 0x98: len = 1; break; // PHA, TXA, TYA
        case 0xA9: len = 2; break;                      // LDA #
        case 0x8D: len = 3; break;                      // STA abs
        default: FAIL() << "unexpected opcode " << std::hex << int(op) << " at " << pc;
        }
        pc += len;
    }
    EXPECT_EQ(pc, 0xDFFFu);
}

TEST_F(DemoImage, BankSelectStoresHitATableOfTheirOwnNumbers)
{
    // Every STA abs,Y into ROM must target a table whose entry i holds i, so the AND
    // with the ROM byte on the bus leaves the bank number as written.
    int stores = 0;
    for (unsigned pc = 0xC000; pc + 2 < 0xFFFA; pc++) {
        if (fixed(pc) != 0x99)
            continue;
        unsigned target = fixed_word(pc + 1);
        if (target < 0x8000)
            continue;
        ASSERT_GE(target, 0xC000u) << "the table must lie in the fixed bank";
        stores++;
        for (unsigned i = 0; i < 8; i++)
            EXPECT_EQ(fixed(target + i), i) << "table at " << std::hex << target;
    }
    EXPECT_GE(stores, 1);
}
