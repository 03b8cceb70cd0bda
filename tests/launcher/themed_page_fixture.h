// A model test that draws pages into an ImGui context without a display, sized by
// the test, with the "nes" theme active for the whole test.
#pragma once

#include "imgui_driver.h"
#include "launcher_harness.h"

namespace qui_test {

class ThemedPageTest : public ModelTest {
protected:
    explicit ThemedPageTest(float display_width, float display_height)
        : display_width_(display_width), display_height_(display_height)
    {
    }

    QuiTheme theme{};

    void SetUp() override
    {
        imgui_driver::create(display_width_, display_height_);
        theme = qui_theme_resolve("nes");
        qui_active_theme = &theme;
    }
    void TearDown() override
    {
        qui_active_theme = nullptr;
        imgui_driver::destroy();
        ModelTest::TearDown();
    }

private:
    float display_width_;
    float display_height_;
};

} // namespace qui_test
