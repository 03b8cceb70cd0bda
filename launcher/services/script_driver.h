// The developer script driver: ZKL_SCRIPT commands, one per frame, that click,
// type, switch pages, take screenshots and end the launcher run.
#pragma once
#include "launcher/services/window.h"

struct QuiModel;

using QuiScriptPlayHook = int (*)(QuiModel *model, const char *text);
using QuiScriptNetplayHook = int (*)(QuiModel *model, const char *text);

constexpr int kQuiScriptMaxCommands = 64;

// Process-wide script state.
struct QuiScript {
    char text[2048]; // private copy of ZKL_SCRIPT, cut into commands in place
    char *commands[kQuiScriptMaxCommands];
    int count;
    int cursor;
    int wait;
    bool active;
    bool keep;              // resumes at the cursor in the next launcher run
    bool awaiting_launch;   // a "play" was accepted and the launch has not finished
    QuiScriptPlayHook play_hook;
    QuiScriptNetplayHook netplay_hook;
    char input[256];
};

extern QuiScript qui_script;

void qui_script_load();
bool qui_script_active();
void qui_script_set_play_hook(QuiScriptPlayHook hook);
void qui_script_set_netplay_hook(QuiScriptNetplayHook hook);
void qui_script_step(QuiPlatformWindow *pw, QuiModel *model);
bool qui_script_step_early(QuiPlatformWindow *pw);
void qui_script_suspend();
bool qui_script_run_command(QuiPlatformWindow *pw, QuiModel *model);
bool qui_script_screenshot(const char *file, int width, int height);
void qui_script_inject_mouse(QuiPlatformWindow *pw, float x, float y, int button);
void qui_script_inject_key(QuiPlatformWindow *pw, SDL_Keycode keycode);
void qui_script_inject_axis(int axis, int value);
void qui_script_inject_button(int button);

// The virtual controller's joystick instance id in injected events.
constexpr SDL_JoystickID kQuiScriptPadInstance = 42;

// The commands any frame may run (size, click, key, text, wait, shot, quit):
// *handled tells whether the command was one; the answer is "stop".
bool qui_script_run_free_command(QuiPlatformWindow *pw, const char *command, bool *handled);
bool qui_script_model_free(const char *command);
