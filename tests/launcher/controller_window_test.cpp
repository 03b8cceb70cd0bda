// A scripted launcher visit to the controller page under an X server of the test's
// own: a key captured for player 2 and a controller chord captured for a host
// shortcut come back in the settings block the host stores.
#include "launcher/input/input.h"
#include "launcher_harness.h"
#include "../host/window_support.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The script's virtual controller events carry instance id 42; the chord's other
// button is held on a virtual pad that SDL numbers 42.
SDL_Joystick *virtual_pad_42()
{
    std::vector<SDL_JoystickID> made;
    SDL_Joystick *pad = nullptr;
    for (int i = 0; i < 64 && !pad; ++i) {
        int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                              SDL_CONTROLLER_BUTTON_MAX, 0);
        if (index < 0)
            break;
        SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(index);
        if (id == 42)
            pad = SDL_JoystickOpen(index);
        else
            made.push_back(id);
        if (id > 42)
            break;
    }
    for (SDL_JoystickID id : made)
        for (int k = 0; k < SDL_NumJoysticks(); ++k)
            if (SDL_JoystickGetDeviceInstanceID(k) == id) {
                SDL_JoystickDetachVirtual(k);
                break;
            }
    return pad;
}

class ControllerWindow : public qui_test::ModelTest {};

TEST_F(ControllerWindow, ScriptCapturesAPlayerTwoKeyAndAShortcutChord)
{
    Xvfb x("1280x1024x24");
    if (x.display().empty())
        GTEST_SKIP() << "no Xvfb";
    setenv("DISPLAY", x.display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
    x_allocations_unchecked(true);
    ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    SDL_Joystick *pad = virtual_pad_42();
    ASSERT_NE(pad, nullptr);
    SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_B, 1);

    host.live.player_source[1] = 1; // player 2 on the keyboard: the table shows the key
    const char *keep = std::getenv("VORTHUNE_KEEP_SHOT");
    const std::string shot = keep ? std::string(keep) : host.path("controller.png");
    const std::string script = "view:controller;player:1;wait:2;capbtn:4;key:j;wait:2;capassist:2,1;padbutton:0;"
                               "wait:2;shot:" + shot + ";quit";
    setenv("ZKL_SCRIPT", script.c_str(), 1);
    qui_platform_set_keep_sdl(1);
    char out[1024] = "";
    QuiRunResult r = qui_run_standalone("Vorthune - Launcher", &host.live, &host.config, host.dir.c_str(), "", out,
                                        sizeof out);
    unsetenv("ZKL_SCRIPT");
    SDL_JoystickClose(pad);
    SDL_Quit();
    x_allocations_unchecked(false);

    EXPECT_EQ(r, QUI_RUN_CLOSED);
    EXPECT_EQ(host.live.key_codes[1][4], int(SDL_SCANCODE_J));
    EXPECT_EQ(host.live.key_codes[0][4], 0);
    EXPECT_EQ(host.live.shortcut_pads[2], 1003); // A pressed while B was held
    EXPECT_TRUE(std::filesystem::exists(shot));
    EXPECT_GT(std::filesystem::file_size(shot), 1000u);
}

} // namespace
