// The Bandai boards' serial EEPROMs through whole bit-banged sessions on the
// board's port ($800D: clock bit 5, data bit 6, read bit 7; data line on bit 4
// of $6000-$7FFF), the page commit delay, and the battery save of the contents.
#include <vector>

#include <gtest/gtest.h>

#include "cart_fixture.h"
#include "machine/machine.h"

namespace {

// A two-wire bus master driving the board's EEPROM port.
class Master {
public:
    uint64_t cycle = 1000;

    void lines(unsigned scl, unsigned sda, bool release = false)
    {
        cyc_cart_link_set_cycle(++cycle);
        cyc_cart_write(0x800D, uint8_t(scl << 5 | sda << 6 | (release ? 0x80 : 0)));
    }
    // The data line as the CPU reads it (the master releases it first).
    unsigned line()
    {
        uint8_t v = 0x00;
        EXPECT_TRUE(cyc_cart_read(0x6000, &v));
        return (v >> 4) & 1;
    }
    void start()
    {
        lines(0, 1);
        lines(1, 1);
        lines(1, 0);
        lines(0, 0);
    }
    void stop()
    {
        lines(0, 0);
        lines(1, 0);
        lines(1, 1);
    }
    // Eight bits, then the acknowledge clock: true when the EEPROM pulled the line low.
    bool send(uint8_t v)
    {
        for (int i = 7; i >= 0; --i) {
            unsigned b = (v >> i) & 1;
            lines(0, b);
            lines(1, b);
            lines(0, b);
        }
        lines(0, 1, true);
        lines(1, 1, true);
        bool ack = line() == 0;
        lines(0, 1, true);
        return ack;
    }
    uint8_t receive(bool ack)
    {
        uint8_t v = 0;
        for (int i = 0; i < 8; ++i) {
            lines(1, 1, true);
            v = uint8_t(v << 1 | line());
            lines(0, 1, true);
        }
        unsigned a = ack ? 0 : 1;
        lines(0, a);
        lines(1, a);
        lines(0, a);
        lines(0, 1, true);
        return v;
    }
    // Lets the board's M2 clock run up to a cycle (the EEPROM commits there).
    void run_to(uint64_t c)
    {
        cycle = c;
        cyc_cart_link_set_cycle(c);
        cyc_cart_m2_clock();
    }
};

TestImage x24c02_board()
{
    TestImage t;
    t.mapper = 16;
    t.nes2 = true;
    t.submapper = 5;
    t.prg_kb = 256;
    t.chr_kb = 256;
    t.prg_nvram = 256;
    t.battery = true;
    return t;
}

TestImage x24c01_board()
{
    TestImage t = x24c02_board();
    t.mapper = 159;
    t.submapper = 0;
    t.prg_nvram = 128;
    return t;
}

std::vector<uint8_t> read_x24c02(Master& m, uint8_t address, int count)
{
    std::vector<uint8_t> out;
    m.start();
    EXPECT_TRUE(m.send(0xA0));
    EXPECT_TRUE(m.send(address));
    m.start();  // repeated START, then the read direction
    EXPECT_TRUE(m.send(0xA1));
    for (int i = 0; i < count; ++i)
        out.push_back(m.receive(i + 1 < count));
    m.stop();
    return out;
}

TEST(SerialEeprom, X24c02PageWriteWrapsInsideItsPageAndCommitsAfterTheDelay)
{
    ASSERT_TRUE(test_load(x24c02_board()));
    ASSERT_EQ(cyc_cart.eeprom[0].size, 256);
    Master m;
    m.start();
    ASSERT_TRUE(m.send(0xA0));
    ASSERT_TRUE(m.send(0x0E));
    for (uint8_t b : {0x11, 0x22, 0x33, 0x44, 0x55})
        ASSERT_TRUE(m.send(b));
    m.stop();
    uint64_t stop = m.cycle;
    const uint8_t* d = cyc_cart.eeprom[0].data;
    EXPECT_EQ(d[0x0E], 0xFF) << "nothing is visible before the commit";

    // While busy the chip ignores its lines: no acknowledge for its own address.
    m.start();
    EXPECT_FALSE(m.send(0xA0));
    m.stop();

    m.run_to(stop + 8948);
    EXPECT_EQ(d[0x0C], 0xFF);
    m.run_to(stop + 8949);
    EXPECT_EQ(d[0x0C], 0x33);
    EXPECT_EQ(d[0x0D], 0x44);
    EXPECT_EQ(d[0x0E], 0x55) << "the fifth byte replaced the first";
    EXPECT_EQ(d[0x0F], 0x22);
    EXPECT_EQ(d[0x10], 0xFF);
    EXPECT_EQ(d[0x0B], 0xFF);

    EXPECT_EQ(read_x24c02(m, 0x0C, 4), (std::vector<uint8_t>{0x33, 0x44, 0x55, 0x22}));
}

TEST(SerialEeprom, X24c02SequentialReadWrapsToZero)
{
    ASSERT_TRUE(test_load(x24c02_board()));
    cyc_cart.eeprom[0].data[0xFF] = 0x5A;
    cyc_cart.eeprom[0].data[0x00] = 0xA5;
    cyc_cart.eeprom[0].data[0x01] = 0x3C;
    Master m;
    EXPECT_EQ(read_x24c02(m, 0xFF, 3), (std::vector<uint8_t>{0x5A, 0xA5, 0x3C}));
}

TEST(SerialEeprom, X24c02IgnoresAnotherDeviceAddressUntilTheNextStart)
{
    ASSERT_TRUE(test_load(x24c02_board()));
    Master m;
    m.start();
    EXPECT_FALSE(m.send(0xA2));
    EXPECT_FALSE(m.send(0x00));
    EXPECT_FALSE(m.send(0x77));
    m.stop();
    m.run_to(m.cycle + 20000);
    EXPECT_EQ(cyc_cart.eeprom[0].data[0x00], 0xFF);
    // The next START addresses it normally.
    m.start();
    EXPECT_TRUE(m.send(0xA0));
    m.stop();
}

TEST(SerialEeprom, X24c01TakesItsWordAddressInTheFirstByte)
{
    ASSERT_TRUE(test_load(x24c01_board()));
    ASSERT_EQ(cyc_cart.eeprom[0].size, 128);
    Master m;
    m.start();
    ASSERT_TRUE(m.send(uint8_t(0x21 << 1)));  // address $21, write
    ASSERT_TRUE(m.send(0xC3));
    ASSERT_TRUE(m.send(0x3C));
    m.stop();
    m.run_to(m.cycle + 8949);
    EXPECT_EQ(cyc_cart.eeprom[0].data[0x21], 0xC3);
    EXPECT_EQ(cyc_cart.eeprom[0].data[0x22], 0x3C);

    m.start();
    ASSERT_TRUE(m.send(uint8_t(0x21 << 1 | 1)));  // address $21, read
    EXPECT_EQ(m.receive(true), 0xC3);
    EXPECT_EQ(m.receive(false), 0x3C);
    m.stop();
    // Reads past $7F wrap to 0 on the 128-byte chip.
    cyc_cart.eeprom[0].data[0x7F] = 0x01;
    cyc_cart.eeprom[0].data[0x00] = 0x02;
    m.start();
    ASSERT_TRUE(m.send(uint8_t(0x7F << 1 | 1)));
    EXPECT_EQ(m.receive(true), 0x01);
    EXPECT_EQ(m.receive(false), 0x02);
    m.stop();
}

TEST(SerialEeprom, DataLineReadsOnlyWhileTheReadBitIsSet)
{
    ASSERT_TRUE(test_load(x24c02_board()));
    cyc_cart_link_set_cycle(50);
    cyc_cart_write(0x800D, 0x00);
    uint8_t v = 0x5A;
    EXPECT_FALSE(cyc_cart_read(0x6000, &v)) << "open bus without the read bit";
    cyc_cart_write(0x800D, 0x80);
    v = 0x4A;
    ASSERT_TRUE(cyc_cart_read(0x6123, &v));
    EXPECT_EQ(v, 0x5A) << "bit 4 is the released line, the rest the data bus";
}

TEST(SerialEeprom, BatteryContentsSurviveASaveAndReload)
{
    for (const TestImage& t : {x24c02_board(), x24c01_board()}) {
        ASSERT_TRUE(test_load(t));
        Master m;
        m.start();
        if (t.mapper == 16) {
            ASSERT_TRUE(m.send(0xA0));
            ASSERT_TRUE(m.send(0x40));
        } else {
            ASSERT_TRUE(m.send(uint8_t(0x40 << 1)));
        }
        for (uint8_t b : {0xDE, 0xAD, 0xBE, 0xEF})
            ASSERT_TRUE(m.send(b));
        m.stop();
        m.run_to(m.cycle + 9000);

        size_t size = cyc_battery_size(0);
        ASSERT_EQ(size, t.prg_nvram);
        std::vector<uint8_t> saved(size);
        ASSERT_TRUE(cyc_battery_read(0, saved.data(), size));
        EXPECT_EQ(saved[0x40], 0xDE);
        EXPECT_EQ(saved[0x43], 0xEF);

        // A fresh load starts blank; the battery file brings the bytes back and
        // a power-on keeps them.
        ASSERT_TRUE(test_load(t));
        EXPECT_EQ(cyc_cart.eeprom[0].data[0x40], 0xFF);
        ASSERT_TRUE(cyc_battery_write(0, saved.data(), size));
        cyc_cart_power_on();
        Master r;
        if (t.mapper == 16) {
            EXPECT_EQ(read_x24c02(r, 0x40, 4), (std::vector<uint8_t>{0xDE, 0xAD, 0xBE, 0xEF}));
        } else {
            r.start();
            ASSERT_TRUE(r.send(uint8_t(0x40 << 1 | 1)));
            EXPECT_EQ(r.receive(true), 0xDE);
            EXPECT_EQ(r.receive(true), 0xAD);
            EXPECT_EQ(r.receive(true), 0xBE);
            EXPECT_EQ(r.receive(false), 0xEF);
            r.stop();
        }
    }
}

TEST(SerialEeprom, DatachSharesTheDataLineBetweenBothChips)
{
    TestImage t;
    t.mapper = 157;
    t.nes2 = true;
    t.prg_kb = 256;
    t.chr_kb = 0;
    t.chr_ram = 8192;
    t.prg_nvram = 128;
    t.battery = true;
    ASSERT_TRUE(test_load(t));
    ASSERT_EQ(cyc_cart.eeprom[0].size, 256);
    ASSERT_EQ(cyc_cart.eeprom[1].size, 128);
    // The internal X24C02 on control bit 5 answers its device address.
    Master m;
    m.start();
    EXPECT_TRUE(m.send(0xA0));
    m.stop();
    // While it pulls the line low, both chips and the CPU see it low.
    cyc_cart.eeprom[0].sda_low = 1;
    cyc_cart_write(0x800D, 0x80);
    uint8_t v = 0xFF;
    ASSERT_TRUE(cyc_cart_read(0x6000, &v));
    EXPECT_EQ(v & 0x10, 0);
}

}  // namespace
