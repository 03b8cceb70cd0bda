// PLAY in the footer, drawn into an ImGui context without a display under host
// tables of the test's own (the other editions' system data, console keys, a BIOS
// that must be prepared, first-run setup) and driven with the mouse, the keyboard
// and a virtual pad: its label, its tooltip, what a press asks, what a click on the
// disabled button opens, and the buttons that give it the keyboard focus.
#include <gtest/gtest.h>

#include "drawn_text.h"
#include "imgui_driver.h"
#include "launcher/input/input.h"
#include "launcher/shell/footer.h"
#include "launcher/shell/shell.h"
#include "launcher_harness.h"
#include "themed_page_fixture.h"

#include <SDL.h>

#include <cfloat>
#include <cstdio>
#include <string>

namespace {

// A BIOS file the host cannot use as it is.
int32_t not_usable(void *, const char *, const char *, QuiBiosCheck *out)
{
    out->usable = 0;
    return 1;
}

int32_t prepared(const char *input, char *out, int32_t out_size, char *, int32_t, QuiProgressCancellableFn, void *)
{
    std::snprintf(out, size_t(out_size), "%s", input);
    return 1;
}

class FooterPlay : public qui_test::ThemedPageTest {
protected:
    FooterPlay() : ThemedPageTest(1000, 700) {}

    std::string text; // what the last frame drew, as glyphs
    ImRect play;      // where PLAY is drawn

    void draw(QuiModel *m)
    {
        imgui_driver::frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1000, 700));
            ImGui::Begin("##launcher");
            ImGui::SetCursorScreenPos(ImVec2(24, 580));
            const ImVec2 origin = ImGui::GetCursorScreenPos();
            const float width = ImGui::GetContentRegionAvail().x;
            qui_footer(m, &theme, 92);
            const float top = origin.y + 1.5f + (92 - 1.5f - 46) / 2;
            play = ImRect(origin.x + width - 210, top, origin.x + width, top + 46);
            ImGui::End();
        });
        text = qui_test::drawn_text();
    }
    bool shows(const char *part) const { return qui_test::drawn_has(text, part); }
    // Frames with the pointer resting on PLAY.
    void hover(QuiModel *m)
    {
        draw(m);
        ImGui::GetIO().MousePos = play.GetCenter();
        draw(m);
        draw(m);
    }
    // A left click on PLAY, whether it takes clicks or not.
    void click(QuiModel *m)
    {
        hover(m);
        ImGui::GetIO().MouseDown[0] = true;
        draw(m);
        ImGui::GetIO().MouseDown[0] = false;
        draw(m);
        ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    }
    ImGuiID play_id() const { return imgui_driver::id_in(imgui_driver::window("##launcher"), "##play"); }
};

// The label through the host's system data and the console keys; a running game is resumed.
TEST_F(FooterPlay, TheLabelFollowsTheHostsSystemData)
{
    struct {
        const char *wad_title;
        bool key_required, running;
        const char *label, *not_label;
    } cases[] = {
        {nullptr, false, false, "PLAY", "LAUNCH"},
        {"System data", false, false, "LAUNCH", "PLAY"},
        {"System data", true, false, "PLAY", "LAUNCH"},
        {"System data", false, true, "RESUME", "LAUNCH"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        QuiModel *m = init(host.fixture_path.c_str());
        m->wad_title = c.wad_title;
        m->common_key_required = c.key_required;
        m->game_running = c.running;
        draw(m);
        EXPECT_TRUE(shows(c.label)) << text;
        EXPECT_FALSE(shows(c.not_label)) << text;
    }
}

// Hovering the disabled button gives the first reason that holds: the console key comes
// before everything else.
TEST_F(FooterPlay, TheTooltipAsksForTheCommonKeyFirst)
{
    char source[512] = "";
    host.use_system_source(source, sizeof source, true, prepared);
    struct {
        bool key_required;
        const char *image;
        const char *reason;
    } cases[] = {
        {true, "", "Select the common key in Settings first."},
        {true, "game", "Select the common key in Settings first."},
        {false, "", "Select a valid ROM first"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.reason);
        QuiModel *m = init(c.image[0] ? host.fixture_path.c_str() : nullptr);
        m->common_key_required = c.key_required;
        ASSERT_FALSE(qui_play_enabled(m));
        hover(m);
        EXPECT_TRUE(shows(c.reason)) << text;
    }
    // With the key chosen, PLAY no longer asks for it.
    QuiModel *m = init(host.fixture_path.c_str());
    m->common_key_required = true;
    m->system_source_ready = true;
    hover(m);
    EXPECT_FALSE(shows("Select the common key in Settings first.")) << text;
}

// A chosen BIOS that is not ready keeps PLAY pressable, and the press asks about it
// instead of launching.
TEST_F(FooterPlay, APressWithABiosToPrepareAsksAboutIt)
{
    host.config.needs_bios = 1;
    host.config.bios_verify_fn = not_usable;
    QuiModel *m = init(host.fixture_path.c_str());
    snprintf(m->settings.bios_path, sizeof m->settings.bios_path, "%s", "/bios/retail.bin");
    qui_model_resolve_bios(m);
    ASSERT_TRUE(qui_model_bios_blocks_play(m));
    ASSERT_FALSE(qui_model_can_start(m));
    EXPECT_TRUE(qui_play_enabled(m));
    click(m);
    EXPECT_TRUE(m->bios_not_ready_prompt);
    EXPECT_FALSE(qui_model_launch_pending(m));
}

// A BIOS that the host's check now refuses, as a changed file would be.
bool g_bios_usable = true;
int32_t bios_as_set(void *, const char *, const char *, QuiBiosCheck *out)
{
    out->usable = g_bios_usable ? 1 : 0;
    std::snprintf(out->text, sizeof out->text, "%s", g_bios_usable ? "BIOS verified." : "The BIOS file has changed.");
    return 1;
}

// RESUME commits at once, without the loop's worker: the BIOS is checked again then, and
// one that no longer passes keeps the launcher open with its status in the status line.
TEST_F(FooterPlay, ResumingChecksTheBiosAgain)
{
    host.config.needs_bios = 1;
    host.config.bios_verify_fn = bios_as_set;
    g_bios_usable = true;
    QuiModel *m = init(host.fixture_path.c_str());
    snprintf(m->settings.bios_path, sizeof m->settings.bios_path, "%s", "/bios/retail.bin");
    qui_model_resolve_bios(m);
    ASSERT_TRUE(m->bios_ready);
    m->game_running = true;
    g_bios_usable = false; // changed on disk since it was checked
    click(m);
    EXPECT_EQ(m->run_result, 0) << "resumed with a BIOS that no longer passes";
    EXPECT_STREQ(m->status_line, "The BIOS file has changed.");
    EXPECT_EQ(m->status_kind, QUI_STATUS_ERROR);
    EXPECT_FALSE(m->bios_ready);
    // Put right, the next click resumes.
    g_bios_usable = true;
    qui_model_resolve_bios(m);
    click(m);
    EXPECT_EQ(m->run_result, 1) << m->status_line;
}

// A click on the disabled PLAY opens first-run setup where the host offers it; an enabled
// PLAY asks for the launch instead.
TEST_F(FooterPlay, AClickOnTheDisabledButtonOpensFirstRunSetup)
{
    struct {
        bool offered;
        bool image;
        bool setup_open, pending;
    } cases[] = {
        {true, false, true, false},
        {false, false, false, false},
        {true, true, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "offered " << c.offered << " image " << c.image);
        QuiModel *m = init(c.image ? host.fixture_path.c_str() : nullptr);
        m->first_run_setup_offered = c.offered;
        m->setup_open = false;
        click(m);
        EXPECT_EQ(m->setup_open, c.setup_open);
        EXPECT_EQ(qui_model_launch_pending(m), c.pending);
    }
}

// "Skip launcher on boot" says, while hovered, how the launcher is opened again once
// it is skipped: the command-line option, and the setting in the host's settings file.
TEST_F(FooterPlay, TheSkipChoiceSaysHowToOpenTheLauncherAgain)
{
    const char *const settings[] = {"/games/vorthune/config.ini", nullptr};
    for (const char *path : settings) {
        SCOPED_TRACE(path ? path : "no settings file");
        QuiModel *m = init(host.fixture_path.c_str());
        m->host_config_path = path;
        draw(m);
        EXPECT_FALSE(shows("--launcher")) << text;
        // The choice's label, in the footer's left corner.
        ImGui::GetIO().MousePos = ImVec2(110, 627);
        draw(m);
        draw(m);
        EXPECT_TRUE(shows("To open the launcher again, start the program with --launcher.")) << text;
        EXPECT_EQ(shows("Or set SkipLauncher = 0 in /games/vorthune/config.ini."), path != nullptr) << text;
        ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    }
}

// The pad's right face button, its Start button and Backspace each give PLAY the focus.
class FooterPlayWithPad : public FooterPlay {
protected:
    void SetUp() override
    {
        FooterPlay::SetUp();
        SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
        ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
        const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                                    SDL_CONTROLLER_BUTTON_MAX, 0);
        ASSERT_GE(index, 0) << SDL_GetError();
        const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(index);
        QuiPadInfo pads[8];
        ASSERT_EQ(qui_pad_refresh(pads, 8, 0), 1);
        joystick = SDL_JoystickFromInstanceID(id);
        ASSERT_NE(joystick, nullptr);
    }
    void TearDown() override
    {
        qui_pad_close_all();
        for (int k = 0; k < SDL_NumJoysticks(); ++k)
            if (SDL_JoystickIsVirtual(k))
                SDL_JoystickDetachVirtual(k--);
        SDL_Quit();
        FooterPlay::TearDown();
    }
    void hold(int button, bool down)
    {
        SDL_JoystickSetVirtualButton(joystick, button, down ? 1 : 0);
        SDL_JoystickUpdate();
    }
    SDL_Joystick *joystick = nullptr;
};

TEST_F(FooterPlayWithPad, TheRightFaceStartAndBackspaceFocusPlay)
{
    ImGuiIO &io = ImGui::GetIO();
    io.KeyMap[ImGuiKey_Backspace] = SDL_SCANCODE_BACKSPACE;
    struct {
        const char *name;
        int button; // -1: Backspace
    } cases[] = {
        {"right face", SDL_CONTROLLER_BUTTON_B},
        {"start", SDL_CONTROLLER_BUTTON_START},
        {"backspace", -1},
        {"left face", SDL_CONTROLLER_BUTTON_X},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QuiModel *m = init(host.fixture_path.c_str());
        draw(m);
        GImGui->NavId = 0;
        draw(m);
        ASSERT_NE(GImGui->NavId, play_id());
        if (c.button >= 0)
            hold(c.button, true);
        else
            io.KeysDown[SDL_SCANCODE_BACKSPACE] = true;
        draw(m);
        draw(m);
        if (c.button >= 0)
            hold(c.button, false);
        else
            io.KeysDown[SDL_SCANCODE_BACKSPACE] = false;
        draw(m);
        EXPECT_EQ(GImGui->NavId == play_id(), c.button != SDL_CONTROLLER_BUTTON_X);
    }
}

} // namespace
