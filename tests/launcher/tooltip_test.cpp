// Tooltips beside the hovered item: where the placement puts them for items at
// either edge of the window and for a pointer on no item, and the real Display
// page's Window scale row with the pointer on its list.
#include "launcher/shell/settings_pages.h"
#include "launcher/shell/tooltip.h"

#include "imgui_headless.h"
#include "launcher_harness.h"

#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <string>

namespace {

TEST(TooltipPlace, BesideTheItemLevelWithItsTop)
{
    const ImVec2 size(200, 60), lo(0, 0), hi(1000, 700);
    struct {
        const char *what;
        ImVec2 item_min, item_max, mouse, want;
    } cases[] = {
        {"room on the right", {360, 190}, {510, 222}, {435, 206}, {518, 190}},
        {"at the right edge: to the left", {800, 190}, {990, 222}, {900, 206}, {592, 190}},
        {"a row as wide as the window: beside the pointer", {10, 300}, {990, 330}, {500, 315}, {524, 300}},
        {"near the bottom: raised to stay whole", {360, 680}, {510, 700}, {435, 690}, {518, 640}},
        {"the pointer on no item: beside the pointer", {10, 10}, {50, 30}, {435, 206}, {444, 205}},
        {"no room beside the pointer: kept inside", {10, 300}, {990, 330}, {950, 315}, {800, 300}},
    };
    for (const auto &c : cases) {
        const ImVec2 at = qui_tooltip_place(size, c.item_min, c.item_max, c.mouse, lo, hi);
        EXPECT_EQ(at.x, c.want.x) << c.what;
        EXPECT_EQ(at.y, c.want.y) << c.what;
        // Never over the rows below the hovered one unless it must be.
        if (c.item_min.x <= c.mouse.x && c.mouse.x < c.item_max.x && c.item_max.y < hi.y - size.y) {
            EXPECT_EQ(at.y, c.item_min.y) << c.what;
        }
    }
}

class TooltipOnAPage : public qui_test::ModelTest {
protected:
    void SetUp() override { qui_test::imgui_headless_begin(1000, 700, &theme); }
    void TearDown() override
    {
        qui_active_theme = nullptr;
        ImGui::DestroyContext();
        ModelTest::TearDown();
    }
    // One frame of the Window scale row in a page window; the row's list is its last item.
    ImRect frame(QuiModel *m)
    {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1000, 700));
        ImGui::Begin("##launcher");
        ImGui::Dummy(ImVec2(10, 180));
        qui_display_window_scale_row(m, &theme);
        const ImRect list = GImGui->LastItemData.Rect;
        ImGui::End();
        ImGui::EndFrame();
        return list;
    }
    QuiTheme theme{};
};

TEST_F(TooltipOnAPage, TheWindowScaleHelpStandsBesideItsList)
{
    QuiModel *m = init();
    ImGuiIO &io = ImGui::GetIO();
    io.MousePos = ImVec2(-1, -1);
    ImRect list = frame(m);
    ASSERT_GT(list.GetWidth(), 0.0f);
    io.MousePos = list.GetCenter();
    for (int i = 0; i < 3; i++)
        list = frame(m);
    const ImGuiWindow *tip = ImGui::FindWindowByName("##Tooltip_00");
    ASSERT_NE(tip, nullptr);
    ASSERT_TRUE(tip->WasActive);
    // Level with the row, and clear of the list the pointer is on.
    EXPECT_EQ(tip->Pos.y, list.Min.y);
    EXPECT_TRUE(tip->Pos.x >= list.Max.x || tip->Pos.x + tip->Size.x <= list.Min.x)
        << tip->Pos.x << " " << tip->Size.x << " beside " << list.Min.x << ".." << list.Max.x;
}

} // namespace
