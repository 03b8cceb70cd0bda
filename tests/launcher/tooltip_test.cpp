// Tooltips beside what they explain: where the placement puts them for rows at each
// edge of the window and beside status lines, and the real pages' tooltips with the
// pointer on them: the Display page's Window scale list, a feature's check box on the
// Mods page (beside its whole row, not over its name), and "Disable all", whose tooltip
// stays off the status line its click writes.
#include "launcher/pages/mods_page.h"
#include "launcher/shell/settings_pages.h"
#include "launcher/shell/tooltip.h"

#include "imgui_driver.h"
#include "imgui_headless.h"
#include "launcher_harness.h"

#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>
#include <cstdio>
#include <string>
#include <vector>

namespace {

bool overlaps(const ImRect &a, const ImRect &b)
{
    return a.Min.x < b.Max.x && b.Min.x < a.Max.x && a.Min.y < b.Max.y && b.Min.y < a.Max.y;
}

TEST(TooltipPlace, BesideTheRowRightElseBelowElseLeftNeverOverAStatusLine)
{
    const ImVec2 size(200, 60);
    const QuiTipRect area{{0, 0}, {1000, 700}};
    struct Case {
        const char *what;
        QuiTipRect row;
        std::vector<QuiTipRect> clear;
        ImVec2 want;
    } cases[] = {
        {"room on the right: level with the row's top", {{360, 190}, {510, 222}}, {}, {518, 190}},
        {"at the right edge: below", {{800, 190}, {990, 222}}, {}, {800, 230}},
        {"a row as wide as the window: below", {{10, 300}, {990, 330}}, {}, {10, 338}},
        {"at the right edge and the bottom: left", {{800, 650}, {990, 690}}, {}, {592, 640}},
        {"as wide as the window at the bottom: above", {{10, 650}, {990, 690}}, {}, {10, 582}},
        {"near the bottom: raised to stay whole", {{360, 680}, {510, 700}}, {}, {518, 640}},
        // "Disable all" with its status line just under it: raised clear of the line.
        {"a status line under the button", {{24, 200}, {110, 227}}, {{{24, 231}, {600, 248}}}, {118, 163}},
        // The status line under a row as wide as the window: below the row, past the line's end.
        {"a status line under a wide row", {{10, 300}, {990, 330}}, {{{10, 334}, {700, 351}}}, {708, 338}},
    };
    for (const Case &c : cases) {
        const ImVec2 at = qui_tooltip_place(size, c.row, c.clear.data(), int(c.clear.size()), area);
        EXPECT_EQ(at.x, c.want.x) << c.what;
        EXPECT_EQ(at.y, c.want.y) << c.what;
        const ImRect tip(at, ImVec2(at.x + size.x, at.y + size.y));
        EXPECT_FALSE(overlaps(tip, ImRect(c.row.min, c.row.max))) << c.what;
        for (const QuiTipRect &k : c.clear)
            EXPECT_FALSE(overlaps(tip, ImRect(k.min, k.max))) << c.what;
        EXPECT_TRUE(tip.Min.x >= 0 && tip.Min.y >= 0 && tip.Max.x <= 1000 && tip.Max.y <= 700) << c.what;
    }
    // No side clear of the status line: still not over the row.
    const QuiTipRect row{{10, 10}, {990, 690}}, line{{0, 0}, {1000, 700}};
    const ImVec2 at = qui_tooltip_place(ImVec2(200, 5), row, &line, 1, area);
    EXPECT_FALSE(overlaps(ImRect(at, ImVec2(at.x + 200, at.y + 5)), ImRect(row.min, row.max)));
}

// The pages drawn in a window as the launcher's body holds them, with the pointer on
// an item: where the tooltip shows.
class TooltipOnAPage : public qui_test::ModelTest {
protected:
    void SetUp() override { qui_test::imgui_headless_begin(1000, 700, &theme); }
    void TearDown() override
    {
        qui_active_theme = nullptr;
        ImGui::DestroyContext();
        ModelTest::TearDown();
    }
    void frame(const std::function<void()> &page)
    {
        imgui_driver::frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1000, 700));
            ImGui::Begin("##launcher");
            ImGui::Dummy(ImVec2(10, 180));
            page();
            ImGui::End();
        });
    }
    // The tooltip of the last frame, or an empty rectangle.
    static ImRect tooltip()
    {
        const ImGuiWindow *tip = ImGui::FindWindowByName("##Tooltip_00");
        if (!tip || !tip->WasActive)
            return ImRect();
        return ImRect(tip->Pos, ImVec2(tip->Pos.x + tip->Size.x, tip->Pos.y + tip->Size.y));
    }
    // Where the last frame drew text in `colour` in the window `w`.
    static ImRect drawn_in(const ImGuiWindow *w, const QuiColor &colour)
    {
        const ImU32 want = ImGui::ColorConvertFloat4ToU32(ImVec4(colour.r, colour.g, colour.b, colour.a));
        ImRect r(ImVec2(FLT_MAX, FLT_MAX), ImVec2(-FLT_MAX, -FLT_MAX));
        for (const ImDrawVert &v : w->DrawList->VtxBuffer)
            if (v.col == want)
                r.Add(v.pos);
        return r;
    }
    QuiTheme theme{};
};

TEST_F(TooltipOnAPage, TheWindowScaleHelpStandsBesideItsList)
{
    QuiModel *m = init();
    ImGuiIO &io = ImGui::GetIO();
    io.MousePos = ImVec2(-1, -1);
    ImRect list;
    auto row = [&] {
        qui_display_window_scale_row(m, &theme);
        list = GImGui->LastItemData.Rect;
    };
    frame(row);
    ASSERT_GT(list.GetWidth(), 0.0f);
    io.MousePos = list.GetCenter();
    for (int i = 0; i < 3; i++)
        frame(row);
    const ImRect tip = tooltip();
    ASSERT_GT(tip.GetWidth(), 0.0f);
    // Right of the list where there is room, else under it: never over it.
    EXPECT_FALSE(overlaps(tip, list)) << tip.Min.x << "," << tip.Min.y << " over " << list.Min.x << "," << list.Min.y;
    EXPECT_TRUE(tip.Min.x >= list.Max.x || tip.Min.y >= list.Max.y);
}

// The Mods page's Features view on a provider of the test's own.
class TooltipOnTheModsPage : public TooltipOnAPage {
protected:
    std::vector<ModFeatureInfo> features;
    static TooltipOnTheModsPage *self(void *c) { return static_cast<TooltipOnTheModsPage *>(c); }
    static int32_t count(void *c) { return int32_t(self(c)->features.size()); }
    static int32_t info(void *c, int32_t i, ModFeatureInfo *out)
    {
        if (i < 0 || i >= count(c))
            return 0;
        *out = self(c)->features[size_t(i)];
        return 1;
    }
    static int32_t set_enabled(void *c, const char *, const char *id, int32_t on)
    {
        for (ModFeatureInfo &f : self(c)->features)
            if (std::string(f.feature_id) == id)
                f.enabled = on ? 1 : 0;
        return 1;
    }
    QuarnModProvider provider{};

    QuiModel *with_features()
    {
        for (const char *name : {"Warm glow", "Big numbers"}) {
            ModFeatureInfo f{};
            std::snprintf(f.package_id, sizeof f.package_id, "%s", "looks");
            std::snprintf(f.feature_id, sizeof f.feature_id, "%c", name[0]);
            std::snprintf(f.feature_name, sizeof f.feature_name, "%s", name);
            std::snprintf(f.description, sizeof f.description, "%s", "A softer light over the whole picture.");
            f.enabled = 1;
            features.push_back(f);
        }
        provider.context = this;
        provider.feature_count = count;
        provider.feature_info = info;
        provider.set_feature_enabled = set_enabled;
        host.config.mods = &provider;
        return init();
    }
    void page(QuiModel *m)
    {
        frame([&] { qui_mods_features_view(m, &theme); });
    }
    ImGuiWindow *window() const { return imgui_driver::window("##launcher"); }
};

TEST_F(TooltipOnTheModsPage, AFeaturesBoxHelpStandsBesideItsWholeRow)
{
    QuiModel *m = with_features();
    page(m);
    ImGuiWindow *list = imgui_driver::window("/##mod_feature_list");
    ASSERT_NE(list, nullptr);
    const std::vector<imgui_driver::Scope> box = {"##general", "looks", "W", "##enabled"};
    const std::vector<imgui_driver::Scope> name = {"##general", "looks", "W", "Warm glow"};
    ImRect box_rect, name_rect;
    auto step = [&] { page(m); };
    ASSERT_TRUE(imgui_driver::item_rect(step, list, imgui_driver::id_path(list, box), &box_rect));
    ASSERT_TRUE(imgui_driver::item_rect(step, list, imgui_driver::id_path(list, name), &name_rect));
    ImGui::GetIO().MousePos = box_rect.GetCenter();
    for (int i = 0; i < 3; i++)
        page(m);
    const ImRect tip = tooltip();
    ASSERT_GT(tip.GetWidth(), 0.0f) << "no tooltip on the box";
    ImRect row = box_rect;
    row.Add(name_rect);
    EXPECT_FALSE(overlaps(tip, row)) << "over the row at " << tip.Min.x << "," << tip.Min.y;
}

TEST_F(TooltipOnTheModsPage, DisableAllsHelpStaysOffTheStatusLineItsClickWrote)
{
    QuiModel *m = with_features();
    auto step = [&] { page(m); };
    page(m);
    ASSERT_TRUE(imgui_driver::click(step, window(), "Disable all"));
    ASSERT_STREQ(m->status_line, "All mod features disabled. Changes apply on PLAY.");
    EXPECT_EQ(m->status_kind, QUI_STATUS_SUCCESS);
    // The pointer back on the button: the help shows, the line in the success colour.
    ImRect button;
    ASSERT_TRUE(imgui_driver::item_rect(step, window(), imgui_driver::id_in(window(), "Disable all"), &button));
    ImGui::GetIO().MousePos = button.GetCenter();
    for (int i = 0; i < 3; i++)
        page(m);
    const ImRect line = drawn_in(window(), theme.good);
    ASSERT_GT(line.GetWidth(), 100.0f) << "the status line is not in the success colour";
    const ImRect tip = tooltip();
    ASSERT_GT(tip.GetWidth(), 0.0f) << "no tooltip on Disable all";
    EXPECT_FALSE(overlaps(tip, line)) << "over the status line: " << tip.Min.x << "," << tip.Min.y << " "
                                      << tip.Max.x << "," << tip.Max.y;
    EXPECT_FALSE(overlaps(tip, button));
}

} // namespace
