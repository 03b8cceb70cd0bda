// rom.cfg: the first line, beside the settings file.
#include "host_test_support.h"

namespace {

TEST(RomCfg, FirstLineBesideTheSettingsFile)
{
    HostScratch dir;
    std::string config = dir.path("config.ini");
    char out[64];
    EXPECT_FALSE(host_read_rom_cfg(config.c_str(), out, sizeof out));
    EXPECT_STREQ(out, "");

    host_write_file(dir.path("rom.cfg"), "/games/vorthune.nes\r\nsecond line\n");
    EXPECT_TRUE(host_read_rom_cfg(config.c_str(), out, sizeof out));
    EXPECT_STREQ(out, "/games/vorthune.nes");

    host_write_file(dir.path("rom.cfg"), "no line end");
    EXPECT_TRUE(host_read_rom_cfg(config.c_str(), out, sizeof out));
    EXPECT_STREQ(out, "no line end");

    host_write_file(dir.path("rom.cfg"), "\nlater\n");
    EXPECT_FALSE(host_read_rom_cfg(config.c_str(), out, sizeof out));
    host_write_file(dir.path("rom.cfg"), "");
    EXPECT_FALSE(host_read_rom_cfg(config.c_str(), out, sizeof out));

    // Too long for the buffer: refused, not cut.
    host_write_file(dir.path("rom.cfg"), std::string(100, 'p') + "\n");
    EXPECT_FALSE(host_read_rom_cfg(config.c_str(), out, sizeof out));
    EXPECT_STREQ(out, "");
    // Exactly filling the buffer with the file ending there is a whole line.
    host_write_file(dir.path("rom.cfg"), std::string(63, 'q'));
    EXPECT_TRUE(host_read_rom_cfg(config.c_str(), out, sizeof out));
    EXPECT_EQ(std::string(out), std::string(63, 'q'));

    EXPECT_FALSE(host_read_rom_cfg(config.c_str(), nullptr, 10));
    char one[1];
    EXPECT_FALSE(host_read_rom_cfg(config.c_str(), one, sizeof one));
}

} // namespace
