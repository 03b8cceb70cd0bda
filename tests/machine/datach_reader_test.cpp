// The Datach barcode reader: EAN-13, EAN-8 and UPC-A digits against module
// patterns built here from the symbology's code tables, the refusals, and the
// swipe's timing through the board's $6000 reads.
#include <string>

#include <gtest/gtest.h>

#include "cart_fixture.h"
#include "machine/machine.h"

namespace {

// The symbology's tables, 1 = bar.
const char* const L[10] = {"0001101", "0011001", "0010011", "0111101", "0100011",
                           "0110001", "0101111", "0111011", "0110111", "0001011"};
const char* const G[10] = {"0100111", "0110011", "0011011", "0100001", "0011101",
                           "0111001", "0000101", "0010001", "0001001", "0010111"};
const char* const R[10] = {"1110010", "1100110", "1101100", "1000010", "1011100",
                           "1001110", "1010000", "1000100", "1001000", "1110100"};
const char* const PARITY[10] = {"LLLLLL", "LLGLGG", "LLGGLG", "LLGGGL", "LGLLGG",
                                "LGGLLG", "LGGGLL", "LGLGLG", "LGLGGL", "LGGLGL"};

// The light (1) / dark (0) stream a swipe of the code produces.
std::string expected_stream(std::string d)
{
    std::string bars;
    if (d.size() == 12)
        d = "0" + d;
    bars += "101";
    if (d.size() == 13) {
        for (int i = 1; i <= 6; ++i)
            bars += PARITY[d[0] - '0'][i - 1] == 'G' ? G[d[i] - '0'] : L[d[i] - '0'];
        bars += "01010";
        for (int i = 7; i <= 12; ++i)
            bars += R[d[i] - '0'];
    } else {
        for (int i = 0; i < 4; ++i)
            bars += L[d[i] - '0'];
        bars += "01010";
        for (int i = 4; i < 8; ++i)
            bars += R[d[i] - '0'];
    }
    bars += "101";
    std::string light(33, '1');
    for (char b : bars)
        light += b == '1' ? '0' : '1';
    return light + std::string(32, '1');
}

std::string stream_of(const CycDatachReader& r)
{
    std::string s;
    for (uint32_t i = 0; i < r.count; ++i)
        s += char('0' + r.bits[i]);
    return s;
}

TEST(DatachReader, ValidCodesGiveTheirModulePatterns)
{
    struct Case {
        const char* digits;
        uint32_t modules;
    } cases[] = {
        {"4006381333931", 160}, {"9780201379624", 160}, {"0012345678905", 160},
        {"96385074", 132},      {"036000291452", 160},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.digits);
        CycDatachReader r{};
        ASSERT_TRUE(cyc_datach_reader_load(&r, c.digits, 100, 5000));
        EXPECT_EQ(r.count, c.modules);
        EXPECT_EQ(stream_of(r), expected_stream(c.digits));
        EXPECT_EQ(r.module_cycles, 100u);
        EXPECT_EQ(r.start_cycle, 5000u);
    }
    // UPC-A plays exactly as the EAN-13 code with a leading 0.
    CycDatachReader a{}, b{};
    ASSERT_TRUE(cyc_datach_reader_load(&a, "036000291452", 7, 0));
    ASSERT_TRUE(cyc_datach_reader_load(&b, "0036000291452", 7, 0));
    EXPECT_EQ(stream_of(a), stream_of(b));
}

TEST(DatachReader, RefusalsLeaveTheReaderAlone)
{
    struct Case {
        const char* digits;
        unsigned cycles;
    } cases[] = {
        {"4006381333932", 1000},  // wrong check digit
        {"4006381333930", 1000},
        {"96385075", 1000},
        {"036000291453", 1000},
        {"400638133", 1000},      // 9 digits
        {"4006381333", 1000},     // 10
        {"40063813339", 1000},    // 11
        {"40063813339310", 1000}, // 14
        {"400638133393A", 1000},
        {"4006381 33931", 1000},
        {"", 1000},
        {nullptr, 1000},
        {"4006381333931", 0},
        {"4006381333931", 1000001},
    };
    CycDatachReader r{};
    ASSERT_TRUE(cyc_datach_reader_load(&r, "96385074", 10, 1));
    const std::string before = stream_of(r);
    for (const Case& c : cases) {
        EXPECT_FALSE(cyc_datach_reader_load(&r, c.digits, c.cycles, 99)) << (c.digits ? c.digits : "null");
        EXPECT_EQ(stream_of(r), before);
        EXPECT_EQ(r.start_cycle, 1u);
    }
    EXPECT_TRUE(cyc_datach_reader_load(&r, "4006381333931", 1000000, 0));
}

TestImage datach()
{
    TestImage t;
    t.mapper = 157;
    t.prg_kb = 256;
    t.chr_kb = 0;
    return t;
}

// Bit 3 of a $6000 read while the board's read enable ($800D bit 7) is set.
unsigned reader_bit()
{
    return (test_cpu_read(0x6000, 0x00) >> 3) & 1;
}

TEST(DatachReader, TheSwipePlaysAgainstTheCpuCycleCount)
{
    ASSERT_TRUE(test_load(datach()));
    cyc_cart_link_set_cycle(10000);
    cyc_cart_write(0x800D, 0x80);
    EXPECT_EQ(reader_bit(), 0u) << "no barcode";
    ASSERT_TRUE(cyc_datach_barcode("4006381333931", 1000));
    const std::string want = expected_stream("4006381333931");
    for (uint32_t i = 0; i < 160; ++i) {
        cyc_cart_link_set_cycle(10000 + i * 1000 + 999);
        ASSERT_EQ(reader_bit(), unsigned(want[i] - '0')) << "module " << i;
    }
    // The first bar starts 33000 cycles after the load.
    cyc_cart_link_set_cycle(10000 + 32999);
    EXPECT_EQ(reader_bit(), 1u);
    cyc_cart_link_set_cycle(10000 + 33000);
    EXPECT_EQ(reader_bit(), 0u);
    // After the last module the reader reads 0.
    cyc_cart_link_set_cycle(10000 + 160000);
    EXPECT_EQ(reader_bit(), 0u);
    // A refused code keeps the loaded one; other boards refuse every code.
    EXPECT_FALSE(cyc_datach_barcode("4006381333932", 1000));
    EXPECT_EQ(cyc_cart.datach.count, 160u);
    TestImage other = datach();
    other.mapper = 16;
    other.chr_kb = 128;
    ASSERT_TRUE(test_load(other));
    EXPECT_FALSE(cyc_datach_barcode("4006381333931", 1000));
}

}  // namespace
