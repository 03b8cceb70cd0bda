// The virtual pad script: reading it, and playing it through SDL's virtual
// controller into the controller list, the snapshot and the mapping.
#include "host_test_support.h"
#include "host/input/input_internal.h"

#include <SDL.h>

#include <cstring>

namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStderr;
using ::testing::internal::GetCapturedStdout;

// The enum value is the bit position: A is 0 and B is 1, so the script line "a b" gives 1 | 2 = 3.
uint32_t bit(SDL_GameControllerButton b)
{
    return 1u << int(b);
}

// The loaded steps live in globals (host_vpad_steps with its count and capacity), not in the
// fixture, so each test has to release them before the next one starts.
class VirtualPadScript : public ::testing::Test {
protected:
    HostScratch dir;
    // Must stay declared after `dir`: members are initialized in declaration order, and this one
    // calls dir.path().
    std::string path = dir.path("pad.txt");

    void TearDown() override { host_virtual_pad_release(); }

    // Overwrites the same file each time, so a test may load twice; the second script then stands
    // alone.
    bool load(const std::string &text)
    {
        host_write_file(path, text);
        return host_virtual_pad_load(path.c_str());
    }
};

// Twelve lines give eight steps: two comments and the blank line are skipped, and so is the line
// that does not begin with a frame number.
TEST_F(VirtualPadScript, LinesBecomeSteps)
{
    ASSERT_TRUE(load("# a comment\n"
                     "\n"
                     "   \t# indented comment\n"
                     "120 a b\n"
                     "130\ta - b\n"
                     "140\n"
                     "150 leftx+ lefty- righttrigger+\n"
                     "160 back+START\r\n"
                     "no frame here a\n"
                     "  170a,ignored\n"
                     "-3 none x\n"
                     "180 leftx- leftx+\n"));
    ASSERT_EQ(host_vpad_count, 8);
    const HostVirtualPadStep *s = host_vpad_steps;
    EXPECT_EQ(s[0].frame, 120);
    EXPECT_EQ(s[0].buttons, bit(SDL_CONTROLLER_BUTTON_A) | bit(SDL_CONTROLLER_BUTTON_B));
    EXPECT_EQ(s[1].frame, 130);
    // The b after the lone dash does not count as an input.
    EXPECT_EQ(s[1].buttons, bit(SDL_CONTROLLER_BUTTON_A));
    EXPECT_EQ(s[2].frame, 140);
    // A bare frame number is still a step, one with nothing held; scripts use it to let go of
    // everything.
    EXPECT_EQ(s[2].buttons, 0u);
    EXPECT_EQ(s[3].buttons, 0u);
    EXPECT_EQ(s[3].axes[SDL_CONTROLLER_AXIS_LEFTX], 32767);
    EXPECT_EQ(s[3].axes[SDL_CONTROLLER_AXIS_LEFTY], -32768);
    EXPECT_EQ(s[3].axes[SDL_CONTROLLER_AXIS_TRIGGERRIGHT], 32767);
    EXPECT_EQ(s[3].axes[SDL_CONTROLLER_AXIS_RIGHTX], 0);
    // Here the plus separates two inputs, while after an axis name it gives the direction. Case
    // does not matter, and the carriage return is not taken as part of the name.
    EXPECT_EQ(s[4].buttons, bit(SDL_CONTROLLER_BUTTON_BACK) | bit(SDL_CONTROLLER_BUTTON_START));
    // The frame number ends at the first character that is no digit, so the a directly behind it
    // is read as a button; the text after the comma raises no unknown-input error.
    EXPECT_EQ(s[5].frame, 170);
    EXPECT_EQ(s[5].buttons, bit(SDL_CONTROLLER_BUTTON_A));
    EXPECT_EQ(s[6].frame, -3);
    EXPECT_EQ(s[6].buttons, bit(SDL_CONTROLLER_BUTTON_X));
    EXPECT_EQ(s[7].axes[SDL_CONTROLLER_AXIS_LEFTX], 32767); // the later input wins
    for (int a = 0; a < HOST_PAD_AXES; a++)
        EXPECT_EQ(s[0].axes[a], 0);
}

TEST_F(VirtualPadScript, RefusedInputAndMissingFile)
{
    CaptureStderr();
    EXPECT_FALSE(load("10 a\n20 b turbo\n30 x\n"));
    EXPECT_EQ(GetCapturedStderr(), path + ": unknown controller input turbo\n");

    std::string missing = dir.path("missing.txt");
    CaptureStderr();
    EXPECT_FALSE(host_virtual_pad_load(missing.c_str()));
    EXPECT_EQ(GetCapturedStderr(), "cannot read " + missing + ": No such file or directory\n");
    // Checked after both failures: the valid line "10 a" ahead of the bad one must not survive as
    // a step.
    EXPECT_EQ(host_vpad_count, 0);
}

TEST_F(VirtualPadScript, StepArrayGrowsByDoubling)
{
    std::string text;
    for (int i = 0; i < 32; i++)
        text += std::to_string(i) + " a\n";
    ASSERT_TRUE(load(text));
    EXPECT_EQ(host_vpad_capacity, 32);
    // The 33rd line no longer fits in 32 entries. A count of 33, not 65, also shows that loading
    // replaces the earlier steps instead of adding to them.
    ASSERT_TRUE(load(text + "99 b\n"));
    EXPECT_EQ(host_vpad_count, 33);
    EXPECT_EQ(host_vpad_capacity, 64);
    EXPECT_EQ(host_vpad_steps[32].frame, 99);
}

// SDL's joystick subsystem without a display: virtual controllers only.
class VirtualController : public VirtualPadScript {
protected:
    void SetUp() override
    {
        // Lets SDL report controller input without keyboard focus, which a test without a window
        // cannot have.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS), 0) << SDL_GetError();
    }
    // Replaces the base class's version, so it has to release the script itself. The controllers
    // are closed while their devices and the subsystem still exist.
    void TearDown() override
    {
        host_close_controllers();
        host_virtual_pad_release();
        // Counts down because detaching a device shifts the later indices: going up, the old index
        // 1 would become 0 and be skipped.
        for (int i = SDL_NumJoysticks() - 1; i >= 0; i--) {
            if (SDL_JoystickIsVirtual(i))
                SDL_JoystickDetachVirtual(i);
        }
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS);
    }

    // One pass of the window's input road: play the due steps, pump, snapshot, map.
    HostInputFrame pass(int32_t frame)
    {
        // The order matters: playing only sets the virtual device's state, the pump makes SDL take
        // it over, and the snapshot reads the result. Without the pump it would see the state of
        // an earlier pass.
        host_virtual_pad_play(frame);
        SDL_PumpEvents();
        HostInputSnapshot snap;
        host_input_snapshot(&snap);
        HostInputFrame f;
        host_map_input(&bindings, &snap, &f);
        return f;
    }

    // Filled by host_bindings_defaults() in each test that calls pass(), before the first call.
    HostBindings bindings;
};

TEST_F(VirtualController, ScriptDrivesThePadsThroughTheOrdinaryRoad)
{
    host_bindings_defaults(&bindings);
    bindings.disabled_shortcuts = 1;
    ASSERT_TRUE(load("3 dpright a\n"
                     "5 leftx- \n"
                     "8\n"
                     "9 back+leftstick\n"));
    CaptureStdout();
    ASSERT_TRUE(host_virtual_pad_attach());
    host_open_controllers();
    std::string out = GetCapturedStdout();
    // The first line is 50 characters with its newline; the 5 more show that another log line
    // follows directly.
    EXPECT_EQ(out.substr(0, 55), "[cyc input] virtual controller attached (4 steps)\n[cyc ");
    EXPECT_NE(out.find("[cyc input] controller 0: VURUdove virtual controller ("), std::string::npos) << out;
    ASSERT_EQ(host_controller_count, 1);
    EXPECT_EQ(std::string(host_controller_guids[0]).size(), 32u);

    CaptureStdout();
    uint8_t pads[11];
    uint8_t state_menu[11];
    for (int frame = 0; frame <= 10; frame++) {
        HostInputFrame f = pass(frame);
        pads[frame] = f.pads[0];
        state_menu[frame] = f.shortcuts[HOST_SHORTCUT_STATE_MENU];
        EXPECT_EQ(f.player_controller[0], 0);
    }
    EXPECT_EQ(GetCapturedStdout(), "[cyc input] f=3 virtual controller step 1\n"
                                   "[cyc input] f=5 virtual controller step 2\n"
                                   "[cyc input] f=8 virtual controller step 3\n"
                                   "[cyc input] f=9 virtual controller step 4\n");
    // A is 0x80 and right is 0x01, so step 1 gives 0x81 and holds through frame 4. The stick to
    // the left gives 0x02 for frames 5 to 7, and the empty step clears it at 8. Back with the left
    // stick button leaves the pad at 0 and shows up as the state menu shortcut instead.
    const uint8_t expected[11] = {0, 0, 0, 0x81, 0x81, 0x02, 0x02, 0x02, 0, 0, 0};
    for (int frame = 0; frame <= 10; frame++) {
        EXPECT_EQ(pads[frame], expected[frame]) << frame;
        EXPECT_EQ(state_menu[frame], frame >= 9) << frame;
    }
}

TEST_F(VirtualController, StepInTheFutureHoldsBackTheLaterOnes)
{
    host_bindings_defaults(&bindings);
    // Steps play in file order and are not sorted by frame, so the step for frame 5 waits behind
    // the one for frame 10.
    ASSERT_TRUE(load("10 a\n5 x\n"));
    CaptureStdout();
    ASSERT_TRUE(host_virtual_pad_attach());
    host_open_controllers();
    // Drops the attach messages and ends this capture; only one capture of stdout may be active at
    // a time.
    GetCapturedStdout();
    CaptureStdout();
    for (int frame = 0; frame < 10; frame++)
        EXPECT_EQ(pass(frame).pads[0], 0) << frame;
    // Both at once at frame 10, the step for frame 5 last: X (NES B), not A.
    EXPECT_EQ(pass(10).pads[0], 0x40);
    // Two steps fell due in one call, yet only the last is reported.
    EXPECT_EQ(GetCapturedStdout(), "[cyc input] f=10 virtual controller step 2\n");
    EXPECT_EQ(host_vpad_next, 2);
}

TEST_F(VirtualController, AtMostEightControllersAreOpened)
{
    SDL_VirtualJoystickDesc desc;
    std::memset(&desc, 0, sizeof desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    // Six axes and 21 buttons cover SDL's full set of game controller inputs.
    desc.naxes = 6;
    desc.nbuttons = 21;
    for (int i = 0; i < 9; i++)
        ASSERT_GE(SDL_JoystickAttachVirtualEx(&desc), 0) << SDL_GetError();
    CaptureStdout();
    host_open_controllers();
    std::string out = GetCapturedStdout();
    EXPECT_EQ(host_controller_count, 8);
    // Controllers are numbered from 0, so 7 is the eighth and last.
    EXPECT_NE(out.find("[cyc input] controller 7: "), std::string::npos);
    EXPECT_EQ(out.find("[cyc input] controller 8: "), std::string::npos);

    // Unplugging one lets the ninth in at the next rebuild.
    SDL_JoystickDetachVirtual(0);
    CaptureStdout();
    host_open_controllers();
    GetCapturedStdout();
    EXPECT_EQ(host_controller_count, 8);
    EXPECT_EQ(SDL_NumJoysticks(), 8);
}

} // namespace
