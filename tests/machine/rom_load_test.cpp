// ROM images: header parsing, the iNES defaults, size correction and the game
// database, the header rules, identity hashes and battery regions.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../fuzz/rom_load_input.h"
#include "cart_fixture.h"
#include "machine/machine.h"
#include "platform/checksum.h"

namespace {

constexpr uint32_t KB = 1024;

// Only the 16 header bytes are built, so a caller that parses a whole image must append the data
// itself. The NES 2.0 marker is the 0x08 bit of b7; without it the parser reads the header as iNES
// and b8 counts 8 KB PRG-RAM banks. Bytes 13 to 15 stay zero.
std::vector<uint8_t> header(uint8_t b4, uint8_t b5, uint8_t b6, uint8_t b7, uint8_t b8 = 0, uint8_t b9 = 0,
                            uint8_t b10 = 0, uint8_t b11 = 0, uint8_t b12 = 0)
{
    return {'N', 'E', 'S', 0x1A, b4, b5, b6, b7, b8, b9, b10, b11, b12, 0, 0, 0};
}

// For headers that are expected to parse. The check is EXPECT and not ASSERT because a gtest
// ASSERT needs a function that returns void, so after a failure the caller's field checks still
// run on whatever the record holds.
CycRomHeader parse_header(const std::vector<uint8_t>& img)
{
    CycRomHeader h;
    EXPECT_TRUE(cyc_rom_parse_header(img.data(), img.size(), &h));
    return h;
}

std::vector<uint8_t> read_file(const std::string& path)
{
    // A file that can't be opened gives an empty vector and no error, so callers have to catch it
    // through their own checks. Binary mode keeps the bytes from being translated on platforms
    // that do so.
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

TEST(RomHeader, RefusesWhatIsNotAnImage)
{
    CycRomHeader h;
    std::vector<uint8_t> img = header(1, 1, 0, 0);
    // One byte short of a full header. The pointer is good and the header is otherwise valid, so
    // only the length can cause the refusal.
    EXPECT_FALSE(cyc_rom_parse_header(img.data(), 15, &h));
    EXPECT_FALSE(cyc_rom_parse_header(nullptr, 16, &h));
    for (int i = 0; i < 4; ++i) {
        std::vector<uint8_t> bad = img;
        // Bit 5 is the ASCII case bit, so 'N' becomes 'n' and 0x1A becomes 0x3A. Damaging one
        // position per pass proves that each of the four magic bytes is compared, and compared
        // exactly.
        bad[i] ^= 0x20;
        EXPECT_FALSE(cyc_rom_parse_header(bad.data(), bad.size(), &h)) << i;
    }
    // The undamaged header must still pass, or the refusals above would prove nothing.
    EXPECT_TRUE(cyc_rom_parse_header(img.data(), img.size(), &h));
    // No PRG at all, or less than 4 KB, is no cartridge.
    img = header(0, 1, 0, 0);
    EXPECT_FALSE(cyc_rom_parse_header(img.data(), img.size(), &h));
    EXPECT_EQ(h.mapper, 0);  // the record is cleared on failure too
}

TEST(RomHeader, FieldsOfINesAndNes2)
{
    // Byte 6 is 0x4F: the low nibble sets all four flags and the high nibble gives mapper digit 4.
    // Byte 7 is 0x21: mapper digit 2 and console type 1, so the mapper is 0x24. The trainer moves
    // the data from 16 to 16 + 512 = 528.
    CycRomHeader h = parse_header(header(2, 3, 0x4F, 0x21));
    EXPECT_EQ(h.nes2, 0);
    EXPECT_EQ(h.mapper, 0x24);
    EXPECT_EQ(h.prg_size, 32 * KB);
    EXPECT_EQ(h.chr_size, 24 * KB);
    EXPECT_EQ(h.four_screen, 1);
    EXPECT_EQ(h.trainer, 1);
    EXPECT_EQ(h.battery, 1);
    EXPECT_EQ(h.vertical_mirroring, 1);
    EXPECT_EQ(h.data_offset, 528u);
    EXPECT_EQ(h.console_type, 1);

    // The NES 2.0 mapper number has three digits: 1 from byte 6, 4 from byte 7 and 3 from the low
    // nibble of byte 8, giving 0x341; the high nibble of byte 8 is submapper 5. RAM sizes are
    // shift counts, so 0x97 in byte 10 means 64 << 7 = 8 KB volatile and 64 << 9 = 32 KB
    // battery-backed.
    h = parse_header(header(2, 0, 0x10, 0x08 | 0x40, 0x53, 0x00, 0x97, 0x07, 0x02));
    EXPECT_EQ(h.nes2, 1);
    EXPECT_EQ(h.mapper, 0x341);
    EXPECT_EQ(h.submapper, 5);
    EXPECT_EQ(h.prg_ram_size, 64u << 7);
    EXPECT_EQ(h.prg_nvram_size, 64u << 9);
    EXPECT_EQ(h.chr_ram_size, 64u << 7);
    EXPECT_EQ(h.chr_nvram_size, 0u);
    EXPECT_EQ(h.timing, 2);
    EXPECT_EQ(h.data_offset, 16u);
}

TEST(RomHeader, Nes2SizeField)
{
    struct Row {
        uint8_t low, high;
        uint32_t unit;
        bool ok;
        uint32_t size;
    };
    // With a high nibble below 0xF the size is (high << 8 | low) units. With 0xF the unit is
    // ignored and the low byte splits into a six-bit exponent E and a two-bit M, for 2^E x (2M +
    // 1) bytes: 0x35 is E = 13, M = 1, so 8192 x 3 = 24 KB. Values above 64 MiB are refused, which
    // also keeps the result within 32 bits.
    const Row rows[] = {
        {0x02, 0x0, 16 * KB, true, 32 * KB},    {0x00, 0x1, 16 * KB, true, 256 * 16 * KB},
        {0xFF, 0xE, 16 * KB, true, 3839 * 16 * KB},  // just under the 64 MiB limit
        {0x1F, 0xF, 16 * KB, true, 896},        // 2^7 x 7
        {0x35, 0xF, 16 * KB, true, 24 * KB},    // 2^13 x 3
        {0x68, 0xF, 8 * KB, true, 64u << 20},   // exactly 64 MiB
        {0x69, 0xF, 8 * KB, false, 0},          // 3 x 64 MiB
        {0x6B, 0xF, 8 * KB, false, 0},          // 107, still too large
        {0x6C, 0xF, 8 * KB, false, 0},          // 108 is refused outright
        {0xFF, 0xF, 8 * KB, false, 0},
    };
    for (const Row& r : rows) {
        // The start value is not a size that any row expects, so a call that reports success
        // without writing the result is caught. After a refusal the output is not checked.
        uint32_t size = 0xDEAD;
        EXPECT_EQ(cyc_rom_nes2_size(r.low, r.high, r.unit, &size), r.ok) << int(r.low) << " " << int(r.high);
        if (r.ok) {
            EXPECT_EQ(size, r.size) << int(r.low) << " " << int(r.high);
        }
    }
    // An exponent-form PRG below 4 KB fails the parse.
    CycRomHeader h;
    // The low nibble of byte 9 is the high part of the PRG size, so 0x0F selects the exponent form
    // and 0x1F gives 896 bytes. The second header fails earlier, since its size field is refused
    // by itself.
    std::vector<uint8_t> img = header(0x1F, 0, 0, 0x08, 0, 0x0F);
    EXPECT_FALSE(cyc_rom_parse_header(img.data(), img.size(), &h));
    img = header(0x6C, 0, 0, 0x08, 0, 0x0F);
    EXPECT_FALSE(cyc_rom_parse_header(img.data(), img.size(), &h));
}

TEST(RomHeader, INesMemoryDefaults)
{
    struct Row {
        unsigned mapper;
        bool battery;
        uint8_t ram_banks, chr_banks;
        uint32_t ram, nvram, chr_ram;
        uint8_t four;
    };
    // iNES can't state most RAM sizes, so they follow from the mapper, the battery bit, byte 8 and
    // the CHR size. A battery usually moves the same amount from RAM to NVRAM: mapper 4 has 8 KB
    // of either kind, and byte 8 = 2 raises it to 16 KB. Some boards differ: 210 and 16 ignore
    // byte 8 without a battery, 34 gets RAM only with more than one CHR bank here, and 77 has
    // CHR-RAM beside its CHR-ROM and is four-screen.
    const Row rows[] = {
        {1, false, 0, 0, 32 * KB, 0, 8 * KB, 0},     {1, true, 0, 1, 0, 32 * KB, 0, 0},
        {155, false, 0, 1, 32 * KB, 0, 0, 0},        {5, true, 0, 1, 0, 64 * KB, 0, 0},
        {4, true, 0, 1, 0, 8 * KB, 0, 0},            {4, true, 2, 1, 0, 16 * KB, 0, 0},
        {4, false, 0, 1, 8 * KB, 0, 0, 0},           {0, false, 0, 1, 0, 0, 0, 0},
        {0, false, 1, 1, 8 * KB, 0, 0, 0},           {2, false, 0, 0, 0, 0, 8 * KB, 0},
        {34, false, 0, 1, 0, 0, 0, 0},               {34, false, 0, 2, 8 * KB, 0, 0, 0},
        {18, false, 0, 1, 0, 0, 0, 0},               {18, true, 0, 1, 0, 8 * KB, 0, 0},
        {206, true, 0, 1, 0, 8 * KB, 0, 0},          {210, false, 3, 1, 0, 0, 0, 0},
        {210, true, 0, 1, 0, 8 * KB, 0, 0},          {16, true, 0, 1, 0, 256, 0, 0},
        {16, false, 4, 1, 0, 0, 0, 0},               {80, false, 0, 1, 128, 0, 0, 0},
        {80, true, 0, 1, 0, 128, 0, 0},              {82, true, 0, 1, 0, 5120, 0, 0},
        {207, false, 0, 1, 128, 0, 0, 0},            {153, false, 0, 0, 0, 8 * KB, 8 * KB, 0},
        {157, false, 0, 0, 0, 0, 8 * KB, 0},         {157, true, 0, 0, 0, 128, 8 * KB, 0},
        {159, false, 0, 1, 0, 128, 0, 0},            {13, false, 0, 0, 0, 0, 16 * KB, 0},
        {96, false, 0, 0, 0, 0, 32 * KB, 0},         {119, false, 0, 4, 0, 0, 8 * KB, 0},
        {77, false, 0, 4, 0, 0, 8 * KB, 1},
    };
    for (const Row& r : rows) {
        // The mapper is split over the high nibbles of bytes 6 and 7, with the battery in bit 1 of
        // byte 6. Mapper 210 (0xD2) with a battery becomes 0x22 and 0xD0. The low nibble of byte 7
        // stays clear, so the header remains iNES and the defaults apply.
        std::vector<uint8_t> img = header(2, r.chr_banks, uint8_t((r.mapper & 15) << 4 | (r.battery ? 2 : 0)),
                                          uint8_t(r.mapper & 0xF0), r.ram_banks);
        CycRomHeader h = parse_header(img);
        SCOPED_TRACE("mapper " + std::to_string(r.mapper) + (r.battery ? " battery" : ""));
        EXPECT_EQ(h.prg_ram_size, r.ram);
        EXPECT_EQ(h.prg_nvram_size, r.nvram);
        EXPECT_EQ(h.chr_ram_size, r.chr_ram);
        EXPECT_EQ(h.four_screen, r.four);
    }
}

// An image whose cartridge data carries the CRC of a database row.
std::vector<uint8_t> image_with_crc(std::vector<uint8_t> head, uint32_t data_bytes, uint32_t crc)
{
    std::vector<uint8_t> img = head;
    img.resize(16 + data_bytes);
    // The shifted term makes neighbouring 512-byte blocks differ; i * 7 alone would repeat every
    // 256 bytes.
    for (uint32_t i = 0; i < data_bytes; ++i)
        img[16 + i] = uint8_t(i * 7 + (i >> 9));
    // The CRC covers the data without the header. Tests can therefore edit header bytes of the
    // finished image and still hit the same row, while changing a data byte loses it.
    test_force_crc32(img.data() + 16, data_bytes, crc);
    EXPECT_EQ(cyc_crc32(0, img.data() + 16, data_bytes), crc);
    return img;
}

TEST(GameDatabase, RowsOfTheSpecifiedShape)
{
    size_t n = 0, m = 0;
    const CycGameDbEntry* db = cyc_game_db(&n);
    const CycGameDbEntry* load = cyc_game_db_load(&m);
    // The comparison below reads n rows from both tables, so unequal counts must end the test
    // here.
    ASSERT_EQ(n, m);
    ASSERT_GE(n, 3u);
    // The rows are compared as raw bytes, so padding inside a row, if there is any, must match as
    // well.
    EXPECT_EQ(std::memcmp(db, load, n * sizeof *db), 0);
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 1; j < n; ++j)
            EXPECT_NE(db[i].crc32, db[j].crc32) << "a CRC occurs once";
}

TEST(GameDatabase, RowCorrectsMapperSubmapperMirroringAndRam)
{
    // $077A9F0E: board 210, also matched from header mapper 19; submapper 1, vertical, no RAM.
    std::vector<uint8_t> img = image_with_crc(header(8, 16, 0x32, 0x10), 256 * KB, 0x077A9F0E);
    CycRomHeader h;
    // The header claims mapper 0x13 = 19, horizontal mirroring and a battery. Each of these
    // differs from the result expected below, so the values can only come from the row.
    ASSERT_TRUE(cyc_rom_parse(img.data(), img.size(), &h));
    EXPECT_EQ(h.mapper, 210);
    EXPECT_EQ(h.submapper, 1);
    EXPECT_EQ(h.vertical_mirroring, 1);
    EXPECT_EQ(h.prg_ram_size + h.prg_nvram_size, 0u);
    EXPECT_EQ(h.battery, 0);
    EXPECT_TRUE(cyc_rom_header_valid(&h));

    // The same data under a mapper the row does not name is left alone.
    img[6] = 0x40;
    // Bytes 6 and 7 now spell mapper 4. The CRC still matches, which shows that a row needs both
    // the CRC and a mapper it accepts.
    img[7] = 0x00;
    ASSERT_TRUE(cyc_rom_parse(img.data(), img.size(), &h));
    EXPECT_EQ(h.mapper, 4);

    // NES 2.0 headers are trusted, except board 210 / 185 with submapper 0.
    img = image_with_crc(header(8, 16, 0x20, 0xD8, 0, 0, 0, 0, 0), 256 * KB, 0x077A9F0E);
    // Bytes 6, 7 and 8 give mapper 0xD2 = 210 with submapper 0, so the row may fill in what the
    // header leaves open, mirroring included.
    ASSERT_TRUE(cyc_rom_parse(img.data(), img.size(), &h));
    EXPECT_EQ(h.submapper, 1);
    EXPECT_EQ(h.vertical_mirroring, 1);
    // A stated submapper switches the row off completely: mirroring falls back to the header's
    // horizontal bit instead of the row's vertical.
    img[8] = 0x20;  // submapper 2 given by the header
    ASSERT_TRUE(cyc_rom_parse(img.data(), img.size(), &h));
    EXPECT_EQ(h.submapper, 2);
    EXPECT_EQ(h.vertical_mirroring, 0);
}

TEST(GameDatabase, HeaderPrgRamSizesWinOnTheCommonBoards)
{
    // $2B85420E: board 1, RAM override 2 KB, four-screen.
    std::vector<uint8_t> img = image_with_crc(header(4, 4, 0x12, 0x00, 0), 96 * KB, 0x2B85420E);
    CycRomHeader h;
    // The header is mapper 1 with a battery and byte 8 zero, which by the iNES defaults would mean
    // 32 KB of NVRAM. The row replaces that with 2 KB of volatile RAM and clears the battery flag.
    ASSERT_TRUE(cyc_rom_parse(img.data(), img.size(), &h));
    EXPECT_EQ(h.prg_ram_size, 2048u);
    EXPECT_EQ(h.prg_nvram_size, 0u);
    EXPECT_EQ(h.battery, 0);
    EXPECT_EQ(h.four_screen, 1);
    // With byte 8 set the header's sizes are put back and the battery follows NVRAM.
    img[8] = 2;
    // Two banks of 8 KB with the battery bit set give 16 KB of NVRAM. Only the RAM sizes and the
    // battery return to the header's values; four-screen still comes from the row.
    ASSERT_TRUE(cyc_rom_parse(img.data(), img.size(), &h));
    EXPECT_EQ(h.prg_ram_size, 0u);
    EXPECT_EQ(h.prg_nvram_size, 16 * KB);
    EXPECT_EQ(h.battery, 1);
    EXPECT_EQ(h.four_screen, 1);
}

TEST(GameDatabase, SizeCorrectionTakesTheRowsChrSize)
{
    // $043268BB: board 48 (alt 33), 128 KB + 256 KB. The header claims 248 KB of CHR.
    std::vector<uint8_t> img = image_with_crc(header(8, 31, 0x10, 0x20), 384 * KB, 0x043268BB);
    CycRomHeader h;
    // The file holds 128 + 256 KB while the header accounts for 128 + 31 x 8 = 376 KB. The row
    // supplies the missing 8 KB of CHR and changes mapper 33 to 48.
    ASSERT_TRUE(cyc_rom_parse(img.data(), img.size(), &h));
    EXPECT_EQ(h.chr_size, 256 * KB);
    EXPECT_EQ(h.mapper, 48);
    // An over-claim that the row explains is corrected too...
    img = image_with_crc(header(8, 33, 0x10, 0x20), 384 * KB, 0x043268BB);
    // Here the header asks for 33 x 8 = 264 KB of CHR, 8 KB more than the file has. The size must
    // be corrected before the length check, or this image would be refused as truncated.
    ASSERT_TRUE(cyc_rom_parse(img.data(), img.size(), &h));
    EXPECT_EQ(h.chr_size, 256 * KB);
    // ...one that nothing explains is refused.
    img = image_with_crc(header(8, 33, 0x10, 0x20), 384 * KB, 0x12345678);
    EXPECT_FALSE(cyc_rom_parse(img.data(), img.size(), &h));
    // The same short claim with data of another CRC keeps the header's size.
    img = image_with_crc(header(8, 31, 0x10, 0x20), 384 * KB, 0x12345678);
    ASSERT_TRUE(cyc_rom_parse(img.data(), img.size(), &h));
    EXPECT_EQ(h.chr_size, 248 * KB);
    EXPECT_EQ(h.mapper, 33);
}

TEST(GameDatabase, Mapper257DumpBecomesMmc1)
{
    // NES 2.0, board 257, horizontal, battery, 128 KB PRG, 8 KB PRG-NVRAM, 32 KB CHR-RAM.
    std::vector<uint8_t> img = image_with_crc(header(8, 0, 0x12, 0x08, 0x01, 0, 0x70, 0x09), 128 * KB, 0x67E03149);
    CycRomHeader h;
    // Byte 8 adds the third mapper digit: 0x101 = 257. The correction applies although the header
    // is NES 2.0 and states its sizes in full.
    ASSERT_TRUE(cyc_rom_parse(img.data(), img.size(), &h));
    EXPECT_EQ(h.mapper, 1);
    // Flipping one bit is certain to change a CRC-32, so the data no longer matches.
    img[16 + 5] ^= 1;  // any other data stays board 257
    ASSERT_TRUE(cyc_rom_parse(img.data(), img.size(), &h));
    EXPECT_EQ(h.mapper, 257);
    EXPECT_FALSE(cyc_cart_supported(257));
}

TEST(GameDatabase, BoardFixupsWithoutARow)
{
    CycRomHeader h;
    // Board 78 with the four-screen bit: the H/V-mirroring variant.
    std::vector<uint8_t> img = test_build_image(TestImage{78, 0, false, 128, 128, 0, 0, 0, 0, false, false, true});
    // The four-screen bit serves here as a variant marker. It is turned into submapper 3 and then
    // cleared, so the board is not also set up with four-screen memory.
    ASSERT_TRUE(cyc_rom_parse(img.data(), img.size(), &h));
    EXPECT_EQ(h.submapper, 3);
    EXPECT_EQ(h.four_screen, 0);
    // NES 2.0 Taito X1 without RAM gets its internal RAM.
    for (unsigned m : {80u, 82u, 207u, 552u}) {
        TestImage t;
        t.mapper = m;
        t.nes2 = true;
        t.prg_kb = 128;
        t.chr_kb = 128;
        img = test_build_image(t);
        ASSERT_TRUE(cyc_rom_parse(img.data(), img.size(), &h));
        // Boards 82 and 552 carry 5 KB, the other two 128 bytes. The iNES defaults don't run for
        // these NES 2.0 headers, so the sizes must come from a separate step.
        EXPECT_EQ(h.prg_ram_size, (m == 82 || m == 552) ? 5120u : 128u) << m;
    }
    // Board 210 submapper 0: 1 with a battery, 2 without.
    for (bool battery : {false, true}) {
        TestImage t;
        t.mapper = 210;
        t.prg_kb = 128;
        t.chr_kb = 128;
        t.battery = battery;
        img = test_build_image(t);
        ASSERT_TRUE(cyc_rom_parse(img.data(), img.size(), &h));
        EXPECT_EQ(h.submapper, battery ? 1 : 2);
    }
}

TEST(RomParse, TruncatedAndOversizedImagesAreRefused)
{
    TestImage t;
    t.mapper = 2;
    t.prg_kb = 128;
    t.chr_kb = 0;
    std::vector<uint8_t> img = test_build_image(t);
    CycRomHeader h;
    ASSERT_TRUE(cyc_rom_parse(img.data(), img.size(), &h));
    ASSERT_TRUE(cyc_rom_parse_for_load(img.data(), img.size(), &h));
    // The three cuts take a single byte, one 4 KB page, and everything except the header and one
    // data byte. Both parse functions have to refuse all of them, so neither may rely on the other
    // for the length check.
    for (size_t cut : {size_t(1), size_t(4096), img.size() - 17}) {
        std::vector<uint8_t> short_img(img.begin(), img.end() - long(cut));
        EXPECT_FALSE(cyc_rom_parse(short_img.data(), short_img.size(), &h)) << cut;
        EXPECT_FALSE(cyc_rom_parse_for_load(short_img.data(), short_img.size(), &h)) << cut;
    }
    // A trainer that the file does not hold.
    std::vector<uint8_t> tr = header(1, 0, 0x04, 0);
    // 300 bytes hold the header but not the 512-byte trainer, so the PRG would start past the end
    // of the file.
    tr.resize(300);
    EXPECT_FALSE(cyc_rom_parse(tr.data(), tr.size(), &h));
    // A trainer is skipped: PRG begins at 528.
    tr = header(1, 0, 0x24, 0);
    // Exactly header, trainer and one PRG bank: the length check must count the trainer without
    // asking for a byte more.
    tr.resize(528 + 16 * KB, 0xEA);
    ASSERT_TRUE(cyc_rom_parse(tr.data(), tr.size(), &h));
    EXPECT_EQ(h.data_offset, 528u);
    // NES 2.0 sizes up to 64 MiB parse but a short file is refused before anything is read.
    std::vector<uint8_t> big = header(0xFF, 0, 0x20, 0x08, 0, 0x0E);
    // The header asks for 0xEFF = 3839 banks of 16 KB, about 60 MiB, from a 4 KB file.
    big.resize(4096);
    EXPECT_FALSE(cyc_rom_parse(big.data(), big.size(), &h));
}

TEST(RomValid, BoardAndSizeRules)
{
    struct Row {
        const char* what;
        TestImage t;
        bool ok;
    };
    // Shorthand for an NES 2.0 image. Mind the units: prg_kb and chr_kb are in kilobytes, while
    // chr_ram, ram and nvram are in bytes, so the rows multiply only those by KB.
    auto n2 = [](unsigned mapper, unsigned sub, uint32_t prg_kb, uint32_t chr_kb, uint32_t chr_ram, uint32_t ram,
                 uint32_t nvram = 0) {
        TestImage t;
        t.mapper = mapper;
        t.submapper = sub;
        t.nes2 = true;
        t.prg_kb = prg_kb;
        t.chr_kb = chr_kb;
        t.chr_ram = chr_ram;
        t.prg_ram = ram;
        t.prg_nvram = nvram;
        return t;
    };
    // Rows mostly come in pairs on either side of one limit, so a failure points at a single rule.
    // Volatile and battery-backed PRG-RAM count together: 128 KB plus 8 KB is over the 128 KB
    // limit. The last two rows are iNES, because the board's CHR-RAM comes from the defaults and
    // must be allowed next to its CHR-ROM.
    const Row rows[] = {
        {"UxROM game board", n2(2, 2, 128, 0, 8 * KB, 0), true},
        {"UxROM submapper 3", n2(2, 3, 128, 0, 8 * KB, 0), false},
        {"no CHR of either kind", n2(2, 0, 128, 0, 0, 0), false},
        {"CHR-ROM and CHR-RAM on a plain board", n2(3, 0, 32, 32, 8 * KB, 0), false},
        {"NROM submapper 1", n2(0, 1, 32, 8, 0, 0), false},
        {"PRG-RAM over 128 KB", n2(5, 0, 128, 128, 0, 128 * KB, 8 * KB), false},
        {"CHR-RAM over 1 MB", n2(2, 0, 128, 0, 2048 * KB, 0), false},
        {"MMC1 SNROM", n2(1, 0, 256, 0, 8 * KB, 8 * KB), true},
        {"MMC1 SUROM", n2(1, 0, 512, 0, 8 * KB, 8 * KB), true},
        {"MMC1 over 512 KB", n2(1, 0, 1024, 0, 8 * KB, 8 * KB), false},
        {"MMC1 512 KB with CHR-ROM", n2(1, 0, 512, 16, 0, 8 * KB), false},
        {"MMC1 CHR over 128 KB", n2(1, 0, 256, 256, 0, 8 * KB), false},
        {"MMC1 RAM over 32 KB", n2(1, 0, 256, 0, 8 * KB, 64 * KB), false},
        {"MMC1 NES 2.0 16 KB RAM with 64 KB CHR", n2(1, 0, 256, 64, 0, 16 * KB), true},
        {"MMC1 NES 2.0 32 KB RAM with CHR-ROM", n2(1, 0, 256, 64, 0, 32 * KB), false},
        {"MMC1 NES 2.0 16 KB RAM with 128 KB CHR", n2(1, 0, 256, 128, 0, 16 * KB), false},
        {"MMC1 submapper 1", n2(1, 1, 512, 0, 8 * KB, 8 * KB), true},
        {"MMC1 submapper 1 wrong PRG", n2(1, 1, 256, 0, 8 * KB, 8 * KB), false},
        {"MMC1 submapper 2", n2(1, 2, 256, 0, 8 * KB, 16 * KB), true},
        {"MMC1 submapper 4", n2(1, 4, 256, 0, 8 * KB, 32 * KB), true},
        {"MMC1 submapper 4 wrong RAM", n2(1, 4, 256, 0, 8 * KB, 8 * KB), false},
        {"MMC1 submapper 5", n2(1, 5, 32, 8, 0, 0), true},
        {"MMC1 submapper 6", n2(1, 6, 32, 8, 0, 0), false},
        {"MMC1 submapper 7", n2(1, 7, 128, 8, 0, 0), true},
        {"MMC1 submapper 8", n2(1, 8, 128, 8, 0, 0), false},
        {"CNROM+protection 8 KB CHR", n2(185, 4, 32, 8, 0, 0), true},
        {"CNROM+protection 16 KB CHR", n2(185, 0, 32, 16, 0, 0), false},
        {"CNROM+protection submapper 2", n2(185, 2, 32, 8, 0, 0), false},
        {"Oeka Kids 32 KB CHR-RAM", n2(96, 0, 128, 0, 32 * KB, 0), true},
        {"Oeka Kids 8 KB CHR-RAM", n2(96, 0, 128, 0, 8 * KB, 0), false},
        {"Camerica submapper 1", n2(71, 1, 128, 0, 8 * KB, 0), true},
        {"Camerica submapper 2", n2(71, 2, 128, 0, 8 * KB, 0), false},
        {"Irem 74161 submapper 2", n2(78, 2, 128, 128, 0, 0), false},
        {"LROG017 iNES", TestImage{77, 0, false, 256, 32, 0, 0, 0, 0, false, false, false}, true},
        {"LROG017 64 KB CHR", TestImage{77, 0, false, 256, 64, 0, 0, 0, 0, false, false, false}, false},
    };
    for (const Row& r : rows) {
        std::vector<uint8_t> img = test_build_image(r.t);
        CycRomHeader h;
        // Rows that break a rule must still parse. Parsing covers the header fields and the file
        // length; whether a board can have this layout is decided separately by
        // cyc_rom_header_valid.
        ASSERT_TRUE(cyc_rom_parse(img.data(), img.size(), &h)) << r.what;
        EXPECT_EQ(cyc_rom_header_valid(&h), r.ok) << r.what;
    }
    // The rule check reads only the record, so no image is needed. The zeroed header describes a
    // plain mapper 0 board and must pass first, so that each change after it is the only reason
    // for a refusal.
    CycRomHeader h{};
    h.prg_size = 32 * KB;
    h.chr_size = 8 * KB;
    EXPECT_TRUE(cyc_rom_header_valid(&h));
    h.console_type = 1;  // Vs. System / PlayChoice
    EXPECT_FALSE(cyc_rom_header_valid(&h));
    // The console type is restored so that the timing alone decides the next check.
    h.console_type = 0;
    h.nes2 = 1;
    h.timing = 3;  // Dendy
    EXPECT_FALSE(cyc_rom_header_valid(&h));
    // The disk system's own shape passes the rules; the load refuses the board.
    CycRomHeader d{};
    d.mapper = 20;
    d.prg_size = 8 * KB;
    d.chr_ram_size = 8 * KB;
    d.prg_ram_size = 32 * KB;
    EXPECT_TRUE(cyc_rom_header_valid(&d));
    EXPECT_FALSE(cyc_cart_supported(20));
}

// The reason a refused image is refused, named by the first check it fails.
TEST(RomRefusal, ReasonsInTheLoadersOrder)
{
    // The data is all zero, which is enough because the checks in question look at the header and
    // the length. The size counts from after the header, so a trainer has to fit inside it.
    auto image = [](std::vector<uint8_t> h, size_t data) {
        h.resize(16 + data, 0);
        return h;
    };
    // This string lives outside the table because the row keeps only a pointer to its text. That
    // row uses CYC_ROM_FILE_MAX - 15 bytes of data, and with the 16-byte header this is one byte
    // over the limit.
    const std::string too_large = "too large: " + std::to_string(CYC_ROM_FILE_MAX + 1) + " bytes, larger than " +
                                  std::to_string(CYC_ROM_FILE_MAX);
    // The expected texts contain worked sizes: 2 x 16 KB + 8 KB + 16 = 40976 bytes for the
    // truncated image, and 16 + 512 + 16384 = 16912 with a trainer. The MMC1 row reaches the
    // layout check because its board is supported and its file is complete; submapper 1 with 32 KB
    // of PRG is what fails.
    const struct {
        const char* what;
        std::vector<uint8_t> img;
        const char* reason;  // null: it loads
    } cases[] = {
        {"NROM loads", image(header(2, 1, 0, 0), 40 * KB), nullptr},
        {"15 bytes", image(header(2, 1, 0, 0), 0), "not an NES image"},
        {"other magic", image({'N', 'E', 'Z', 0x1A, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 40 * KB), "not an NES image"},
        {"no PRG", image(header(0, 1, 0, 0), 8 * KB), "the header declares no valid PRG ROM size"},
        {"truncated", image(header(2, 1, 0, 0), 1000), "truncated: the header asks for 40976 bytes, the file has 1016"},
        {"truncated trainer", image(header(1, 0, 0x04, 0), 16 * KB),
         "truncated: the header asks for 16912 bytes, the file has 16400"},
        {"board 99", image(header(2, 1, 0x30, 0x60), 40 * KB), "board 99 is not supported"},
        {"disk system", image(header(1, 0, 0x40, 0x10), 16 * KB), "board 20 is not supported"},
        {"NES 2.0 without CHR", image(header(2, 0, 0, 0x08), 32 * KB),
         "the NES 2.0 header declares no CHR at all (no CHR ROM and no CHR-RAM)"},
        {"another console", image(header(2, 1, 0, 0x01), 40 * KB), "the header is for another console (console type 1)"},
        {"Dendy", image(header(2, 1, 0, 0x08, 0, 0, 0, 0, 3), 40 * KB), "Dendy timing is not supported"},
        {"MMC1 submapper 1 of the wrong size", image(header(2, 1, 0x10, 0x08, 0x10, 0, 0x07), 40 * KB),
         "board 1 (MMC1) does not come with this layout: submapper 1, PRG ROM 32 KB, CHR ROM 8 KB, CHR-RAM 0 KB, "
         "PRG-RAM 8 KB"},
        {"larger than any board addresses", image(header(2, 1, 0, 0), CYC_ROM_FILE_MAX - 15), too_large.c_str()},
    };
    for (const auto& c : cases) {
        // The buffer starts non-empty, so the accepted image also proves that the function clears
        // the text when there is nothing to report.
        char why[256] = "x";
        // The image builder can't make fewer than 16 bytes, so this row is shortened through the
        // size passed in.
        const size_t size = std::strcmp(c.what, "15 bytes") == 0 ? 15 : c.img.size();
        bool refused = cyc_rom_refusal(c.img.data(), size, why, sizeof why);
        EXPECT_EQ(refused, c.reason != nullptr) << c.what;
        EXPECT_STREQ(why, c.reason ? c.reason : "") << c.what;
        // The loader agrees (it is not asked about files the reader never reads).
        if (size <= CYC_ROM_FILE_MAX) {
            // Keeps the explanation and the real decision in step: a rule added to only one of the
            // two functions fails here.
            EXPECT_EQ(cyc_machine_load_rom(c.img.data(), size), !refused) << c.what;
        }
    }
    char tiny[4];
    // Four bytes leave room for three characters and the terminator, so the message is cut to
    // "not". The last call has no buffer at all and must still return the decision.
    EXPECT_TRUE(cyc_rom_refusal(nullptr, 0, tiny, sizeof tiny));
    EXPECT_STREQ(tiny, "not");
    EXPECT_TRUE(cyc_rom_refusal(nullptr, 0, nullptr, 0));
}

TEST(RomHash, MetadataHashMatchesAcrossHeaderKinds)
{
    TestImage t;
    t.mapper = 2;
    t.prg_kb = 128;
    t.chr_kb = 0;
    t.vertical = true;
    std::vector<uint8_t> ines = test_build_image(t);
    CycRomHeader hi;
    ASSERT_TRUE(cyc_rom_parse(ines.data(), ines.size(), &hi));
    // The last two arguments are the header kind and the timing to hash, here iNES and 0. This
    // value is the reference for the comparisons that follow.
    uint32_t expected = cyc_cart_meta_hash(&hi, 0, 0);

    t.nes2 = true;
    // NES 2.0 gets no default CHR-RAM, so it is stated here. It has to equal the 8 KB that iNES
    // assumes for mapper 2, or the two headers would describe different cartridges.
    t.chr_ram = 8 * KB;
    // Timings 0 and 2 both fit a run that is not PAL. Each image must match the iNES reference
    // hash as well as the hash of its own kind and timing.
    for (uint8_t timing : {0, 2}) {
        std::vector<uint8_t> img = test_build_image(t);
        img[12] = timing;
        CycRomHeader h;
        ASSERT_TRUE(cyc_rom_parse(img.data(), img.size(), &h));
        EXPECT_TRUE(cyc_cart_meta_matches(&h, expected, false)) << int(timing);
        EXPECT_TRUE(cyc_cart_meta_matches(&h, cyc_cart_meta_hash(&h, 1, timing), false));
    }
    EXPECT_TRUE(cyc_cart_meta_matches(&hi, expected, false));
    EXPECT_TRUE(cyc_cart_meta_matches(&hi, expected, true));  // iNES fits either region
    EXPECT_FALSE(cyc_cart_meta_matches(&hi, expected ^ 1, false));

    // A PAL NES 2.0 header fits only a PAL run; an NTSC one only an NTSC run.
    std::vector<uint8_t> pal = test_build_image(t);
    pal[12] = 1;
    CycRomHeader hp;
    ASSERT_TRUE(cyc_rom_parse(pal.data(), pal.size(), &hp));
    // The reference was hashed with timing 0 and still matches this PAL header. The region is
    // therefore checked against the header and the last argument, apart from the hash.
    EXPECT_TRUE(cyc_cart_meta_matches(&hp, expected, true));
    EXPECT_FALSE(cyc_cart_meta_matches(&hp, expected, false));
    std::vector<uint8_t> ntsc = test_build_image(t);
    CycRomHeader hn;
    ASSERT_TRUE(cyc_rom_parse(ntsc.data(), ntsc.size(), &hn));
    // Even a hash made for PAL timing can't turn an NTSC header into a match for a PAL run.
    EXPECT_FALSE(cyc_cart_meta_matches(&hn, cyc_cart_meta_hash(&hn, 1, 1), true));

    // Any field of the cartridge changes the hash.
    CycRomHeader other = hi;
    other.vertical_mirroring ^= 1;
    EXPECT_FALSE(cyc_cart_meta_matches(&other, expected, false));

    // Board 71 tries only its own header kind.
    t.mapper = 71;
    t.nes2 = false;
    std::vector<uint8_t> cam = test_build_image(t);
    CycRomHeader hc;
    ASSERT_TRUE(cyc_rom_parse(cam.data(), cam.size(), &hc));
    // Kind 0 is this image's own and matches; kind 1 on the next line does not. For mapper 2
    // above, a NES 2.0 header was accepted under both kinds.
    EXPECT_TRUE(cyc_cart_meta_matches(&hc, cyc_cart_meta_hash(&hc, 0, 0), false));
    EXPECT_FALSE(cyc_cart_meta_matches(&hc, cyc_cart_meta_hash(&hc, 1, 0), false));
}

TEST(RomHash, MetadataHashIsFnv1aOverFifteenWords)
{
    CycRomHeader h{};
    h.prg_size = 0x20000;
    h.chr_ram_size = 0x2000;
    h.mapper = 2;
    h.submapper = 2;
    h.vertical_mirroring = 1;
    // The order and width of these words are part of the hash: moving, adding or resizing one
    // changes every result. The kind and timing words come from the arguments 1 and 2, since h
    // leaves its own nes2 and timing at zero.
    uint32_t words[15] = {0x20000, 0, 0, 0, 0x2000, 0, 2, 2, 1, 0, 1, 0, 0, 2, 0};
    EXPECT_EQ(cyc_cart_meta_hash(&h, 1, 2), plat_fnv1a32(words, sizeof words));
}

TEST(RomHash, ProgramHashCoversPrgRomOnly)
{
    // 24 KB of PRG (NES 2.0 exponent form) in a 32 KB buffer.
    std::vector<uint8_t> img = header(0x35, 1, 0, 0x08, 0, 0x0F);
    img.resize(16 + 24 * KB + 8 * KB);
    for (size_t i = 16; i < img.size(); ++i)
        img[i] = uint8_t(i * 13);
    ASSERT_TRUE(test_load(img));
    // Pages are 4 KB, so eight of them are the 32 KB buffer to which the 24 KB image is rounded
    // up. prg_rom_size keeps the true size, and the hash must stop there, before the padding.
    EXPECT_EQ(cyc_cart.prg_pages, 8u);
    EXPECT_EQ(cyc_cart.prg_rom_size, 24 * KB);
    uint32_t expected = plat_fnv1a32(img.data() + 16, 24 * KB);
    EXPECT_EQ(cyc_prg_hash(), expected);
    EXPECT_EQ(cyc_prg_hash(), expected);  // cached
    // The first PRG byte changes while all sizes stay the same, so a cached hash that survived the
    // load would show up as the old value.
    img[16] ^= 0xFF;
    ASSERT_TRUE(test_load(img));
    EXPECT_EQ(cyc_prg_hash(), plat_fnv1a32(img.data() + 16, 24 * KB));  // a new load drops the cache
}

TEST(Battery, RegionsOfTheLoadedBoard)
{
    TestImage t;
    t.mapper = 1;
    t.nes2 = true;
    t.prg_kb = 256;
    t.chr_kb = 0;
    t.prg_ram = 8 * KB;
    t.prg_nvram = 16 * KB;
    t.chr_ram = 8 * KB;
    ASSERT_TRUE(test_load(t));
    CycBatteryRegions r = cyc_battery_regions(0);
    // PRG-RAM is one block with the 8 KB of volatile memory first. The saved region has to start
    // after it, or volatile contents would be kept and the end of the NVRAM lost.
    EXPECT_EQ(r.first, cyc_cart.prg_ram + 8 * KB);
    EXPECT_EQ(r.first_length, 16 * KB);
    EXPECT_EQ(r.second_length, 0u);
    EXPECT_EQ(r.third_length, 0u);
    EXPECT_EQ(cyc_battery_regions(1).first_length, 0u);

    // Volatile RAM first, battery-backed after it; CHR-NVRAM after the CHR-RAM.
    TestImage u;
    u.mapper = 2;
    u.nes2 = true;
    u.prg_kb = 128;
    u.chr_kb = 0;
    u.prg_ram = 0;
    u.chr_ram = 8 * KB;
    std::vector<uint8_t> img = test_build_image(u);
    // The high nibble of byte 11 is the CHR-NVRAM shift count: 64 << 7 = 8 KB. It is patched in by
    // hand because the fixture fields set here only ask for CHR-RAM.
    img[11] = 0x77;  // 8 KB CHR-RAM, 8 KB CHR-NVRAM
    ASSERT_TRUE(test_load(img));
    r = cyc_battery_regions(0);
    EXPECT_EQ(r.first_length, 0u);
    // CHR-NVRAM is reported as the second region while the first is empty. A caller has to check
    // each length and can't stop at the first zero.
    EXPECT_EQ(r.second, cyc_cart.chr + 8 * KB);
    EXPECT_EQ(r.second_length, 8 * KB);
    EXPECT_EQ(cyc_cart.chr_data_size, 16 * KB);
}

TEST(Board, TableRowsAndBuiltBoards)
{
    std::vector<unsigned> seen;
    int built = 0;
    for (const CycBoardInfo& r : cyc_board_table) {
        ASSERT_NE(r.name, nullptr);
        for (unsigned m : seen)
            EXPECT_NE(m, r.mapper) << "mapper listed twice";
        seen.push_back(r.mapper);
        EXPECT_EQ(std::string(cyc_cart_name(r.mapper)), r.name);
        // The bool adds one for each supported board. The total must equal the number of rows, so
        // every board in the table has to be supported.
        built += cyc_cart_supported(r.mapper);
    }
    EXPECT_EQ(seen.size(), 79u);
    EXPECT_EQ(built, 79);
    EXPECT_EQ(std::string(cyc_cart_name(20)), "unsupported");
    EXPECT_EQ(std::string(cyc_cart_name(300)), "unsupported");
    EXPECT_FALSE(cyc_cart_supported(20));
    // Both lists are compared in both directions: a listed board without the flag fails, and so
    // does a flagged board that is not listed. Adding a flag to the table means adding the mapper
    // here and raising the count below.
    const unsigned watches[] = {64, 158, 48, 157, 153, 96, 1, 155, 4, 118, 119};
    const unsigned ram[] = {5, 69, 68, 153, 85, 24, 26, 21, 23, 25, 73, 10, 1, 155, 4, 118};
    int w = 0, p = 0;
    for (const CycBoardInfo& r : cyc_board_table) {
        bool want_w = false, want_p = false;
        for (unsigned m : watches)
            want_w |= m == r.mapper;
        for (unsigned m : ram)
            want_p |= m == r.mapper;
        EXPECT_EQ(r.watches_ppu_addr, want_w) << r.mapper;
        EXPECT_EQ(r.prg_ram_default, want_p) << r.mapper;
        w += r.watches_ppu_addr;
        p += r.prg_ram_default;
    }
    // The loop visits only table rows, so a listed mapper that is absent from the table would go
    // unnoticed there. The totals, equal to the lengths of the two lists, catch that.
    EXPECT_EQ(w, 11);
    EXPECT_EQ(p, 16);
}

TEST(Board, UnbuiltBoardIsRefusedAndTheOldCartridgeStays)
{
    ASSERT_TRUE(test_load(TestImage{2, 0, false, 128, 0}));
    uint8_t* prg = cyc_cart.prg;
    for (const CycBoardInfo& r : cyc_board_table) {
        if (cyc_cart_supported(r.mapper))
            continue;
        TestImage t;
        t.mapper = r.mapper;
        t.nes2 = true;
        t.prg_kb = 128;
        t.chr_kb = 128;
        std::vector<uint8_t> img = test_build_image(t);
        CycRomHeader h;
        ASSERT_TRUE(cyc_rom_parse_for_load(img.data(), img.size(), &h));
        EXPECT_FALSE(cyc_cart_load(&h, img.data(), img.size())) << r.mapper;
        EXPECT_EQ(cyc_cart.mapper, 2);
        EXPECT_EQ(cyc_cart.prg, prg);
    }
}

TEST(Board, LoadRefusesAHeaderThatAsksForMoreThanTheImage)
{
    TestImage t{2, 0, false, 128, 0};
    std::vector<uint8_t> img = test_build_image(t);
    CycRomHeader h;
    ASSERT_TRUE(cyc_rom_parse_for_load(img.data(), img.size(), &h));
    // The header was parsed from the full image, so this shows that the load measures the buffer
    // it is given and doesn't depend on the earlier parse.
    EXPECT_FALSE(cyc_cart_load(&h, img.data(), img.size() - 1));
    // The offset lies past the end of the image. A check written as size minus offset would wrap
    // around to a huge value and pass, so the offset needs its own comparison.
    h.data_offset = img.size() + 1;
    EXPECT_FALSE(cyc_cart_load(&h, img.data(), img.size()));
    EXPECT_FALSE(cyc_cart_load(&h, nullptr, 0));
}

// Every public test cartridge parses; those on boards built here load.
TEST(RomParse, PublicTestRoms)
{
    int loaded = 0, parsed = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(VORTHUNE_SHARED_DIR "/testroms")) {
        if (entry.path().extension() != ".nes")
            continue;
        std::vector<uint8_t> img = read_file(entry.path().string());
        CycRomHeader h;
        ASSERT_TRUE(cyc_rom_parse(img.data(), img.size(), &h)) << entry.path();
        ++parsed;
        EXPECT_TRUE(cyc_rom_header_valid(&h)) << entry.path();
        bool ok = test_load(img);
        // Loading must succeed exactly when the board is supported, so a supported board that
        // fails and an unsupported one that loads are both errors.
        EXPECT_EQ(ok, cyc_cart_supported(h.mapper)) << entry.path();
        if (!ok)
            continue;
        ++loaded;
        // The reset vector lies in the last page and reads through the map.
        uint16_t reset = uint16_t(test_cpu_read(0xFFFC) | test_cpu_read(0xFFFD) << 8);
        EXPECT_GE(reset, 0x8000) << entry.path();
        // $FFFC is four bytes below the top of the address space, so it must read the fourth byte
        // from the end of the PRG data, wherever the header and a trainer put that in the file.
        EXPECT_EQ(test_cpu_read(0xFFFC), img[h.data_offset + h.prg_size - 4]) << entry.path();
    }
    // Without these minimums, an empty directory would let the test pass without checking
    // anything.
    EXPECT_GT(parsed, 50);
    EXPECT_GT(loaded, 40);
}

TEST(RomParse, Nestest)
{
    std::vector<uint8_t> img = read_file(VORTHUNE_SHARED_DIR "/testroms/nestest/nestest.nes");
    CycRomHeader h;
    ASSERT_TRUE(cyc_rom_parse(img.data(), img.size(), &h));
    EXPECT_EQ(h.mapper, 0);
    EXPECT_EQ(h.prg_size, 16 * KB);
    EXPECT_EQ(h.chr_size, 8 * KB);
    ASSERT_TRUE(test_load(img));
    // A 16 KB image is seen at both halves.
    EXPECT_EQ(test_cpu_read(0xC000), test_cpu_read(0x8000));
    // The file has no trainer, so its first PRG byte is at 16, and with 16 KB of PRG that byte
    // appears at $C000 too.
    EXPECT_EQ(test_cpu_read(0xC000), img[16]);
}

}  // namespace

namespace {

TEST(RomLoad, ImageThatIsNotAPowerOfTwoKeepsItsLastBankLast)
{
    // 80 KB of MMC1 PRG in a 128 KB buffer: the fixed bank at $C000 must be the
    // image's last 16 KB, as the cartridge's program expects.
    TestImage t;
    t.mapper = 1;
    t.prg_kb = 80;
    t.chr_kb = 0;
    ASSERT_TRUE(test_load(t));
    // 32 pages of 4 KB are the 128 KB buffer; the image fills 20 of them. If the fixed bank were
    // simply the buffer's last 16 KB with the image copied to the start, $C000 would show padding
    // and no reset vector.
    EXPECT_EQ(cyc_cart.prg_pages, 32u);
    EXPECT_EQ(test_cpu_read(0xC000), 16);  // the image's page 16 (of 0-19)
    EXPECT_EQ(test_cpu_read(0xFFFC), 0xFF);
    EXPECT_EQ(test_cpu_read(0x8000), 0);
    // UxROM's "last bank" too.
    t.mapper = 2;
    t.prg_kb = 48;
    ASSERT_TRUE(test_load(t));
    // 48 KB are 12 pages, so the last 16 KB start at page 8. The first byte of a fixture page
    // reads back as its page number.
    EXPECT_EQ(test_cpu_read(0xC000), 8);
    // The hash still covers the image only.
    std::vector<uint8_t> img = test_build_image(t);
    EXPECT_EQ(cyc_prg_hash(), plat_fnv1a32(img.data() + 16, 48 * KB));
}

}  // namespace


namespace {

// The fuzzer's corpus, run through the same steps as the fuzzer.
TEST(RomLoad, FuzzCorpusRegression)
{
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(VORTHUNE_SOURCE_DIR "/tests/fuzz/corpus")) {
        std::vector<uint8_t> img = read_file(entry.path().string());
        SCOPED_TRACE(entry.path().filename().string());
        // No result is compared here, since corpus files may be valid or broken. What counts is
        // that each one goes through the shared steps without a crash or a failed check.
        vorthune_rom_load_one(img.data(), img.size());
        ++files;
    }
    // A moved or emptied corpus directory would otherwise go unnoticed.
    EXPECT_GE(files, 8);
}

}  // namespace
