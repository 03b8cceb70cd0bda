// The netplay launch hand-over in the real program: the NES host offers no netplay
// table, so a launch record is refused before any window could open, the waiting
// process gets its status file, and the game does not start.
#include "host_test_support.h"
#include "window_support.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace {

TEST(NetplayHandoffRun, NesRefusesTheRecordWithoutAWindow)
{
    char tmpl[] = "/tmp/vnXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    const std::string rom = dir + "/g.nes", record = dir + "/match.rec";
    std::filesystem::copy_file(demo_cartridge(), rom);
    std::ofstream(record) << "{\"match\":1}";
    // No display, and the dummy driver asked for: a window would have made the
    // launcher fail (no GL there), not refuse.
    const WindowRun r = run_window("", dir, {rom, "--config", dir + "/config.ini"},
                                   {{"VURUDOVE_NO_LAUNCHER", "0"},
                                    {"HOME", dir},
                                    {"DISPLAY", ""},
                                    {"SDL_VIDEODRIVER", "dummy"},
                                    {"QUARN_NETPLAY_LAUNCH", record}},
                                   60);
    const std::string why = "this build of the game cannot start a match it did not negotiate itself; update the game";
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("netplay handoff: " + why + "\n"), std::string::npos) << r.err;
    EXPECT_NE(r.log.find("launcher returned action=1"), std::string::npos) << r.log;
    EXPECT_EQ(r.log.find("game presentation ready"), std::string::npos) << r.log;
    EXPECT_EQ(host_read_file(record + ".status"), "{\"ok\":false,\"why\":\"" + why + "\"}\n");
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

} // namespace
