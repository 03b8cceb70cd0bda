// The question the controller page asks when a captured key or button is
// already bound elsewhere, drawn without a display and answered with the mouse.
#include <gtest/gtest.h>

#include "imgui_driver.h"
#include "launcher/input/input.h"
#include "launcher/pages/controller_pages.h"
#include "launcher/shell/shell.h"
#include "launcher_harness.h"
#include "themed_page_fixture.h"

#include <SDL.h>

namespace {

class BindingConflict : public qui_test::ThemedPageTest {
protected:
    BindingConflict() : ThemedPageTest(1200, 900) {}

    void draw()
    {
        imgui_driver::frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1200, 900));
            ImGui::Begin("page");
            qui_page_controller_config(model.get(), &theme);
            qui_binding_conflict_modal(model.get());
            ImGui::End();
        });
    }
    // Presses `key` for the armed capture.
    void press(SDL_Scancode key)
    {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.scancode = key;
        qui_binds_capture_event(model.get(), &e);
    }
    bool answer(const char *label)
    {
        draw();
        draw();
        return imgui_driver::click([&] { draw(); }, imgui_driver::window("Binding already in use"), label);
    }
};

TEST_F(BindingConflict, EachAnswerDoesWhatItSays)
{
    QuiModel *m = init();
    const int K = SDL_SCANCODE_K, J = SDL_SCANCODE_J, TAB = SDL_SCANCODE_TAB;
    // The answer, what B and A (or fast forward) hold afterwards.
    const struct {
        const char *label;
        SDL_Scancode pressed;
        int b, other;
    } cases[] = {
        {"Swap", SDL_SCANCODE_K, K, J},
        {"Move here", SDL_SCANCODE_K, K, 0},
        {"Cancel", SDL_SCANCODE_K, J, K},
        {"Move here", SDL_SCANCODE_TAB, TAB, 0},
    };
    for (const auto &c : cases) {
        m->settings.key_codes[0][4] = K; // A
        m->settings.key_codes[0][5] = J; // B
        m->settings.shortcut_keys[1] = TAB;
        qui_model_capture_key(m, 5);
        press(c.pressed);
        ASSERT_TRUE(m->bind_conflict.active) << c.label;
        ASSERT_TRUE(answer(c.label)) << c.label;
        draw();
        EXPECT_FALSE(m->bind_conflict.active) << c.label;
        EXPECT_EQ(imgui_driver::window("Binding already in use"), nullptr) << c.label;
        EXPECT_EQ(m->settings.key_codes[0][5], c.b) << c.label;
        const int other = c.pressed == SDL_SCANCODE_TAB ? m->settings.shortcut_keys[1] : m->settings.key_codes[0][4];
        EXPECT_EQ(other, c.other) << c.label;
    }
}

TEST_F(BindingConflict, AShortcutTheHostLeftUnboundIsNotGivenItsDefault)
{
    // -1 from the host stays unbound; 0 still means the default.
    host.live.shortcut_keys[1] = -1;
    host.live.shortcut_keys[2] = 0;
    QuiModel *m = init();
    EXPECT_EQ(m->settings.shortcut_keys[1], -1);
    EXPECT_EQ(m->settings.shortcut_keys[2], 69);
}

} // namespace
