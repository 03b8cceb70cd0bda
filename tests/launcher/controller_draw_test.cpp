// The controller pages drawn into an ImGui frame without a window, for the consoles
// and states whose panels differ: every page leaves the window and id stacks as it
// found them.
#include "launcher/input/input.h"
#include "launcher/pages/controller_pages.h"
#include "launcher/shell/shell.h"
#include "imgui_headless.h"
#include "launcher_harness.h"

#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <functional>
#include <string>

namespace {

// Draws the controller pages inside a headless ImGui context and compares ImGui's stack depths
// before and after each page. SetUp creates the context with the fixture's theme, console() builds
// a model for one platform preset, and the tests then change that model's fields before each draw.
// The page goes as a callable to frames(), which does the drawing and the checks. So console() has
// to come first, and the model's state at the moment of the call decides which panels are drawn.
class ControllerDraw : public qui_test::ModelTest {
protected:
    void SetUp() override
    {
        qui_test::imgui_headless_begin(1100, 880, &theme);
    }
    void TearDown() override
    {
        // The theme is a member of this fixture and dies with it, so the global pointer is cleared
        // before another test could read it.
        qui_active_theme = nullptr;
        ImGui::DestroyContext();
        qui_test::ModelTest::TearDown();
    }
    // Draws one page in a window for a few frames and checks the stacks are balanced.
    void frames(const std::function<void()> &page)
    {
        // ImGui carries window state from one frame to the next, so the later passes also cover a
        // window that already exists.
        for (int f = 0; f < 3; ++f) {
            ImGui::NewFrame();
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1100, 880));
            ImGui::Begin("page");
            // The baseline is taken after Begin because a window's id stack already holds the
            // window's own id; comparing with zero would fail.
            const int ids = ImGui::GetCurrentWindow()->IDStack.Size;
            const int groups = ImGui::GetCurrentContext()->GroupStack.Size;
            page();
            EXPECT_EQ(ImGui::GetCurrentWindow()->IDStack.Size, ids);
            EXPECT_EQ(ImGui::GetCurrentContext()->GroupStack.Size, groups);
            // A child window left open, or one End too many, would make another window current
            // here.
            EXPECT_STREQ(ImGui::GetCurrentWindow()->Name, "page");
            ImGui::End();
            ImGui::Render();
            EXPECT_EQ(ImGui::GetCurrentContext()->CurrentWindowStack.Size, 0);
        }
    }
    QuiModel *console(const char *id)
    {
        host.configure();
        qui_platform_preset(id, &host.config);
        host.config.players = 2;
        host.config.shortcut_names = host.shortcut_names;
        host.config.shortcut_count = 10;
        QuiModel *m = init();
        // The binding files of the consoles that keep their own live in the harness folder.
        keybinds = host.path("keybinds.ini");
        // What the load prints is captured and dropped, which keeps it out of the test's output.
        testing::internal::CaptureStdout();
        qui_binds_load(m, host.config_ini.c_str(), keybinds.c_str());
        testing::internal::GetCapturedStdout();
        return m;
    }
    std::string keybinds;
    QuiTheme theme{};
};

TEST_F(ControllerDraw, EveryConsoleAndStateKeepsTheStacksBalanced)
{
    const char *consoles[] = {"nes", "snes", "ps2", "psx", "wii", "n64", "gba"};
    for (const char *id : consoles) {
        SCOPED_TRACE(id);
        QuiModel *m = console(id);
        for (int source = 0; source <= 2; ++source) {
            for (int player = 0; player < 2; ++player) {
                m->current_player = player;
                m->settings.player_source[player] = source;
                frames([&] { qui_page_controller_config(m, &theme); });
                frames([&] { qui_page_controller_tab(m, &theme); });
            }
        }
        // The key capture is still pending while the page is drawn, so its waiting state is
        // covered too; the shortcut capture below does the same.
        qui_model_capture_key(m, 1);
        frames([&] { qui_page_controller_config(m, &theme); });
        qui_model_capture_shortcut(m, 2, true);
        frames([&] { qui_page_controller_config(m, &theme); });
        qui_model_capture_cancel(m);
        frames([&] { qui_page_assist_tools(m, &theme); });
    }
}

TEST_F(ControllerDraw, FastForwardBlockAndAssistPage)
{
    QuiModel *m = console("nes");
    // With 10 units to a speed of 1.0, the range 10 to 50 stands for 1.0 to 5.0.
    m->ff_speed_step = 10;
    m->ff_speed_min = 10;
    m->ff_speed_max = 50;
    m->assist_controls = true;
    frames([&] { qui_page_assist_shortcuts(m, &theme); });
    frames([&] { qui_page_assist_tools(m, &theme); });
    frames([&] { qui_assist_binds_table(m, &theme, "limited", 3, true); });
}

} // namespace
