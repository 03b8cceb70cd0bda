// The virtual pad script moving the demo cartridge's ball: script steps go
// through SDL's virtual controller, the controller list, the snapshot and the
// mapping into the machine's pad port, one window pass per frame, and the
// ball in sprite 0 moves as the script says.
#include "host_test_support.h"
#include "machine/machine.h"
#include "platform/files.h"

#include <SDL.h>

#include <cstdlib>
#include <vector>

namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

struct Ball
{
    int x, y;
};

Ball ball()
{
    const uint8_t *oam = cyc_machine_oam();
    return {oam[3], oam[0]};
}

class DemoVirtualPad : public ::testing::Test {
protected:
    HostScratch dir;

    void SetUp() override
    {
        // The window's subsystems under SDL's display-less video driver; the
        // controller road is SDL's joystick layer either way.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS), 0) << SDL_GetError();
    }
    void TearDown() override
    {
        host_close_controllers();
        host_virtual_pad_release();
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS);
        unsetenv("SDL_VIDEODRIVER");
    }
};

TEST_F(DemoVirtualPad, BallFollowsTheScript)
{
    std::vector<uint8_t> image;
    char err[256];
    ASSERT_TRUE(plat_read_file(VORTHUNE_BINARY_DIR "/cartridges/demo.nes", image, err, sizeof err)) << err;
    ASSERT_TRUE(cyc_machine_load_rom(image.data(), image.size()));
    cyc_machine_power_on(0);
    cyc_exec_power_on();

    // Right for 30 frames, then down with the stick for 20, then up and down
    // together (they cancel) for 10, then nothing.
    std::string script = dir.path("demo.pad");
    host_write_file(script, "# demo ball\n"
                            "60 dpright\n"
                            "90 none\n"
                            "100 lefty+\n"
                            "120 dpup lefty+\n"
                            "130\n");
    ASSERT_TRUE(host_virtual_pad_load(script.c_str()));
    CaptureStdout();
    ASSERT_TRUE(host_virtual_pad_attach());
    host_open_controllers();

    host_settings_defaults(&host_settings);
    host_settings.bindings.disabled_shortcuts = 1; // no disk system
    std::vector<Ball> at;
    for (host_frame = 0; host_frame < 150; host_frame++) {
        host_virtual_pad_play(host_frame);
        SDL_PumpEvents();
        HostInputSnapshot snap;
        host_input_snapshot(&snap);
        HostInputFrame in;
        host_map_input(&host_settings.bindings, &snap, &in);
        cyc_set_pad(0, in.pads[0]);
        cyc_set_pad(1, in.pads[1]);
        cyc_run_frame();
        at.push_back(ball());
    }
    std::string out = GetCapturedStdout();
    EXPECT_NE(out.find("[cyc input] virtual controller attached (5 steps)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[cyc input] controller 0: VURUdove virtual controller ("), std::string::npos) << out;
    EXPECT_NE(out.find("[cyc input] f=60 virtual controller step 1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[cyc input] f=130 virtual controller step 5\n"), std::string::npos) << out;

    // The title screen starts the ball at (124, 160) and leaves it there until the script moves it.
    EXPECT_EQ(at[58].x, 124);
    EXPECT_EQ(at[58].y, 160);
    EXPECT_EQ(at[59].x, at[58].x);
    // Each held frame moves it one pixel.
    EXPECT_EQ(at[95].x - at[58].x, 30);
    EXPECT_EQ(at[95].y, 160);
    EXPECT_EQ(at[125].y - at[95].y, 20);
    EXPECT_EQ(at[125].x, at[95].x);
    EXPECT_EQ(at[149].x, at[125].x);
    EXPECT_EQ(at[149].y, at[125].y);
    // It moved only while the script held a direction.
    for (int f = 20; f < 150; f++) {
        EXPECT_LE(std::abs(at[f].x - at[f - 1].x) + std::abs(at[f].y - at[f - 1].y), 1) << f;
    }
}

} // namespace
