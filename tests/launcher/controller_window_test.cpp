// A scripted launcher visit to the controller page under an X server of the test's
// own: a key captured for player 2 and a controller chord captured for a host
// shortcut come back in the settings block, and the host's hand-off stores them in
// config.ini.
#include "launcher/input/input.h"
#include "launcher_harness.h"
#include "../host/window_support.h"
#include "host/host.h"
#include "host/menu/launcher_handoff.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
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

// The visit runs in a child process so that SDL, GL and the launcher's statics start
// fresh and stay out of the other tests of this program.
TEST_F(ControllerWindow, ScriptCapturesAPlayerTwoKeyAndAShortcutChord)
{
    Xvfb x("1280x1024x24");
    if (x.display().empty())
        GTEST_SKIP() << "no Xvfb";
    host.live.player_source[1] = 1; // player 2 on the keyboard: the table shows the key
    const char *keep = std::getenv("VORTHUNE_KEEP_SHOT");
    const std::string shot = keep ? std::string(keep) : host.path("controller.png");
    const std::string codes = host.path("codes.txt"), err = host.path("visit.err");
    const std::string script = "view:controller;player:1;wait:2;capbtn:4;key:j;wait:2;capassist:2,1;padbutton:0;"
                               "wait:2;shot:" + shot + ";quit";
    pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL); // never outlives the test
        int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(e, 2);
        setenv("DISPLAY", x.display().c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("ZKL_SCRIPT", script.c_str(), 1);
        SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
        if (SDL_Init(SDL_INIT_GAMECONTROLLER) != 0)
            _exit(100);
        SDL_Joystick *pad = virtual_pad_42();
        if (!pad)
            _exit(101);
        SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_B, 1);
        qui_platform_set_keep_sdl(1);
        char out[1024] = "";
        QuiRunResult r = qui_run_standalone("Vorthune - Launcher", &host.live, &host.config, host.dir.c_str(), "",
                                            out, sizeof out);
        // As the host ends its visit: the block back into its settings, then config.ini.
        {
            HostSettings h;
            host_settings_defaults(&h);
            const int order[6] = {1, 2, 3, 4, 5, 6};
            host_settings_from_launcher(&host.live, &h, order, 6);
            host_settings_write(&h, host.config_ini.c_str(), nullptr);
        }
        if (FILE *f = std::fopen(codes.c_str(), "wb")) {
            std::fprintf(f, "%d %d %d\n", host.live.key_codes[1][4], host.live.key_codes[0][4],
                         host.live.shortcut_pads[2]);
            std::fclose(f);
        }
        std::fflush(stderr);
        _exit(int(r)); // no exit handlers: the X and GL libraries' leftovers stay theirs
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (waitpid(pid, &status, WNOHANG) != pid) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            FAIL() << "the visit did not end\n" << window_read_file(err);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(WIFEXITED(status)) << window_read_file(err);
    EXPECT_EQ(WEXITSTATUS(status), int(QUI_RUN_CLOSED)) << window_read_file(err);
    int player2 = -1, player1 = -1, chord = -1;
    std::FILE *f = std::fopen(codes.c_str(), "rb");
    ASSERT_NE(f, nullptr) << window_read_file(err);
    EXPECT_EQ(std::fscanf(f, "%d %d %d", &player2, &player1, &chord), 3);
    std::fclose(f);
    EXPECT_EQ(player2, int(SDL_SCANCODE_J));
    EXPECT_EQ(player1, 0);
    EXPECT_EQ(chord, 1003); // A pressed while B was held
    HostSettings stored;
    host_settings_defaults(&stored);
    ASSERT_TRUE(host_settings_read(&stored, host.config_ini.c_str(), nullptr, nullptr))
        << qui_test::Host::read_text(host.config_ini);
    const std::string ini = qui_test::Host::read_text(host.config_ini);
    EXPECT_EQ(stored.bindings.buttons[1][HOST_BUTTON_A].key, int(SDL_SCANCODE_J)) << ini;
    EXPECT_EQ(stored.bindings.shortcuts[HOST_SHORTCUT_SCREENSHOT].pad, 1003) << ini;
    EXPECT_NE(ini.find("[Keyboard.Player2]\na = J\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("screenshot = a+b\n"), std::string::npos) << ini;
    EXPECT_TRUE(std::filesystem::exists(shot));
    EXPECT_GT(std::filesystem::file_size(shot), 1000u);
}

} // namespace
