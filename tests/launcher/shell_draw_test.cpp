// The shell's drawing helpers against an ImGui context without a window:
// widgets' layout rules, the backdrop's layers and tables, emoji text.
#include <gtest/gtest.h>

#include "launcher/services/emoji.h"
#include "launcher/shell/shell.h"

#include <imgui_internal.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// An ImGui context of its own with an 800 x 600 display and its font atlas built.
ImGuiIO &headless_context()
{
    ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    io.DisplaySize = ImVec2(800, 600);
    io.IniFilename = nullptr;
    unsigned char *px = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
    return io;
}

class ImGuiFrame : public ::testing::Test {
protected:
    void SetUp() override
    {
        headless_context();
        ImGui::NewFrame();
    }
    void TearDown() override
    {
        ImGui::EndFrame();
        ImGui::DestroyContext();
    }
};

QuiTheme test_theme()
{
    QuiTheme t{};
    t.background = {0.1f, 0.1f, 0.1f, 1};
    t.background2 = {0.2f, 0.2f, 0.2f, 1};
    t.accent = {1, 0, 0, 1};
    t.scanline_color = {0, 0, 0, 0.18f};
    t.corner_radius = 6;
    return t;
}

// Distinct opaque-ish vertex colours in the order they were written.
std::vector<ImU32> vertex_colours(const ImDrawList *dl)
{
    std::vector<ImU32> out;
    std::set<ImU32> seen;
    for (const ImDrawVert &v : dl->VtxBuffer)
        if ((v.col >> IM_COL32_A_SHIFT) & 0xFF && seen.insert(v.col).second)
            out.push_back(v.col);
    return out;
}

TEST_F(ImGuiFrame, GlowRectLayersGrowAndFade)
{
    ImDrawList *dl = ImGui::GetBackgroundDrawList();
    qui_glow_rect(dl, ImVec2(100, 100), ImVec2(200, 150), 4, ImVec4(1, 1, 1, 1), 1.0f, 4);
    std::vector<ImU32> cols = vertex_colours(dl);
    ASSERT_EQ(cols.size(), 4u);
    // Alphas 0.025, 0.05, 0.075 and 0.1 of the colour's, the widest layer first.
    const int want[4] = {6, 13, 19, 26};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(int((cols[i] >> IM_COL32_A_SHIFT) & 0xFF), want[i]);
    float min_x = 1e9f;
    for (const ImDrawVert &v : dl->VtxBuffer)
        if (v.col == cols[0])
            min_x = std::min(min_x, v.pos.x);
    EXPECT_NEAR(min_x, 100 - 8, 1.0f); // grown by 2 x 4 on the widest layer
    const int before = dl->VtxBuffer.Size;
    qui_glow_rect(dl, ImVec2(0, 0), ImVec2(10, 10), 0, ImVec4(1, 1, 1, 1), 1.0f, 0);
    EXPECT_EQ(dl->VtxBuffer.Size, before); // no layers, nothing drawn
}

TEST_F(ImGuiFrame, BackdropScanlinesAndStyles)
{
    QuiTheme t = test_theme();
    ImDrawList back(ImGui::GetDrawListSharedData()), front(ImGui::GetDrawListSharedData());
    auto draw = [&](uint32_t style, int scanlines) {
        back._ResetForNewFrame();
        front._ResetForNewFrame();
        back.PushClipRectFullScreen();
        front.PushClipRectFullScreen();
        t.backdrop_style = style;
        t.scanlines = scanlines;
        qui_backdrop_draw_on(&back, &front, &t, ImVec2(0, 0), ImVec2(400, 600), 1.0f);
    };
    // One line's vertex count, then 600 high = 200 lines (y, y + 3, ..., y + 597).
    ImDrawList one(ImGui::GetDrawListSharedData());
    one._ResetForNewFrame();
    one.PushClipRectFullScreen();
    one.AddLine(ImVec2(0, 0), ImVec2(400, 0), IM_COL32(0, 0, 0, 46), 1.0f);
    const int per_line = one.VtxBuffer.Size;
    ASSERT_GT(per_line, 0);
    draw(0, 1);
    EXPECT_EQ(front.VtxBuffer.Size, 200 * per_line);
    const int gradient = back.VtxBuffer.Size;
    EXPECT_GT(gradient, 0);
    draw(0, 0);
    EXPECT_EQ(front.VtxBuffer.Size, 0);         // no scanlines: gradients and haze only
    EXPECT_EQ(back.VtxBuffer.Size, gradient);
    draw(7, 1);                                  // unknown styles draw like style 0
    EXPECT_EQ(back.VtxBuffer.Size, gradient);
    EXPECT_EQ(front.VtxBuffer.Size, 200 * per_line);
    draw(1, 1);                                  // scenes ignore the scanline flag
    EXPECT_EQ(front.VtxBuffer.Size, 0);
    EXPECT_GT(back.VtxBuffer.Size, gradient);
    draw(2, 1);
    EXPECT_EQ(front.VtxBuffer.Size, 0);
    EXPECT_GT(back.VtxBuffer.Size, gradient);
    draw(3, 0);                                  // the spiral adds strands to the gradient
    EXPECT_GT(back.VtxBuffer.Size, gradient);
}

TEST(BackdropTiles, SameTableEveryRun)
{
    const QuiBackdropTile *a = qui_backdrop_tiles();
    QuiBackdropTile b[90];
    qui_backdrop_build_tiles(b);
    std::set<uint32_t> seeds;
    for (int i = 0; i < 90; ++i) {
        EXPECT_EQ(std::memcmp(&a[i], &b[i], sizeof b[i]), 0);
        EXPECT_FLOAT_EQ(a[i].width, 1.58f);
        EXPECT_FLOAT_EQ(a[i].depth, 1.36f);
        EXPECT_GE(a[i].height, 3.3f);
        EXPECT_LE(a[i].height, 11.9f);
        seeds.insert(a[i].seed);
        // Seeds name the grid cell: 47 c + 809 with c in 0..119.
        const uint32_t c = (a[i].seed - 809) / 47;
        EXPECT_EQ(a[i].seed, 47 * c + 809);
        EXPECT_LT(c, 120u);
        EXPECT_FLOAT_EQ(a[i].x, (float(c % 12) - 5.5f) * 2.25f);
    }
    EXPECT_EQ(seeds.size(), 90u);
}

float width_of(const char *s, void *) { return 10.0f * float(std::strlen(s)); }

TEST(Widgets, FitTextKeepsTheTail)
{
    char out[400];
    qui_fit_text_start_measured("short", 100, out, sizeof out, width_of, nullptr);
    EXPECT_STREQ(out, "short");
    std::string path(200, 'p');
    path.replace(190, 10, "/tail.nes!");
    qui_fit_text_start_measured(path.c_str(), 150, out, sizeof out, width_of, nullptr);
    // The ellipsis is 3 bytes: 30 units, leaving 12 bytes of the tail.
    EXPECT_EQ(std::string(out), "\xE2\x80\xA6" + path.substr(188));
    qui_fit_text_start_measured(path.c_str(), 5, out, sizeof out, width_of, nullptr);
    EXPECT_STREQ(out, "\xE2\x80\xA6");
}

TEST(Widgets, TabStripIndexAndColumns)
{
    EXPECT_EQ(qui_tab_strip_current(10, 12, 0), 7); // 8 shown: index 12 is the last
    EXPECT_EQ(qui_tab_strip_current(4, 0, -1), 3);  // steps wrap
    EXPECT_EQ(qui_tab_strip_current(4, 3, +1), 0);
    EXPECT_EQ(qui_tab_strip_current(4, -5, 0), 0);
    // Four tabs of width 120 in 400: four columns leave 97 each -> two (198) fit.
    EXPECT_EQ(qui_tab_strip_columns(4, 4, 120, 400, 4), 2);
    EXPECT_EQ(qui_tab_strip_columns(4, 4, 250, 400, 4), 1);
    EXPECT_EQ(qui_tab_strip_columns(4, 4, 90, 400, 4), 4);
    EXPECT_EQ(qui_tab_strip_columns(4, 0, 10, 400, 4), 1);
}

TEST_F(ImGuiFrame, DisabledBigButtonNeverClicks)
{
    QuiTheme t = test_theme();
    qui_active_theme = &t;
    ImGui::Begin("w");
    EXPECT_FALSE(qui_big_button("##b", "PLAY", ImVec2(210, 46), false, true));
    ImGui::End();
    qui_active_theme = nullptr;
}

// With the launcher's window padding (24) and frame padding (8 high), a combo's list
// starts its first row one frame padding below its top, not a row's height of empty
// space; its side margin is the one the combo frame's text has.
TEST(Widgets, AComboListStartsAtTheFramesPadding)
{
    ImGuiIO &io = headless_context();
    ImGuiStyle &style = ImGui::GetStyle();
    style.WindowPadding = ImVec2(24, 24);
    style.FramePadding = ImVec2(16, 8);
    float first_row = -1, list_top = -1;
    for (int frame = 0; frame < 3; frame++) {
        io.DeltaTime = 1.0f / 60;
        ImGui::NewFrame();
        ImGui::Begin("w");
        if (frame == 0) // the combo's own list, as a click on it opens it
            ImGui::OpenPopupEx(ImHashStr("##ComboPopup", 0, ImGui::GetID("##scale")));
        if (qui_combo_begin("##scale", "3x")) {
            list_top = ImGui::GetWindowPos().y;
            first_row = ImGui::GetCursorScreenPos().y;
            ImGui::Selectable("1x");
            ImGui::EndCombo();
        }
        ImGui::End();
        ImGui::Render();
    }
    ImGui::DestroyContext();
    ASSERT_GE(list_top, 0.0f) << "the list never opened";
    EXPECT_EQ(first_row - list_top, 8.0f);
}

TEST(Widgets, PackedTabColours)
{
    QuiTheme t{};
    t.panel = {0, 0, 1, 1};
    t.accent = {1, 0, 0, 1};
    t.corner_radius = 5;
    QuiTabColors c{};
    qui_theme_pack_colors(&c, &t);
    EXPECT_EQ(c.tab_selected, IM_COL32(0, 0, 255, 255));
    EXPECT_EQ(c.underline, IM_COL32(255, 0, 0, 255));
    EXPECT_FLOAT_EQ(c.height, 34);
    EXPECT_FLOAT_EQ(c.gap, 4);
    EXPECT_FLOAT_EQ(c.corner, 5);
    EXPECT_EQ(qui_color_scale_alpha(ImVec4(1, 1, 1, 1), 0.5f) >> IM_COL32_A_SHIFT, 128u);
    EXPECT_STREQ(qui_text(nullptr), "");
}

TEST(EmojiText, UnchangedWithoutGlyphs)
{
    qui_emoji_system_reset("/nonexistent/emoji.ttf"); // a machine without the colour emoji font
    qui_emoji_registry_reset();
    const char *text = "a\xF0\x9F\x98\x80" "b";
    EXPECT_EQ(qui_emoji_glyph("\xF0\x9F\x98\x80", 4), 0u); // before the first font build
    char out[64];
    qui_emoji_encode_text(text, out, sizeof out);
    EXPECT_STREQ(out, text);
    qui_emoji_px = 18; // as after a font build
    qui_emoji_encode_text(text, out, sizeof out);
    EXPECT_STREQ(out, text); // no renderer for this cluster: it stays plain
    EXPECT_EQ(qui_emoji_registry_size(), 1u);
    EXPECT_FALSE(qui_emoji_dirty);
    // A private-use character beyond the registry decodes unchanged.
    const char *pua = "x\xF3\xB0\x80\x85y"; // U+F0005
    qui_emoji_decode_text(pua, out, sizeof out);
    EXPECT_STREQ(out, pua);
    // Copies are cut to the buffer, never mid-character of an encoded glyph.
    qui_emoji_encode_text("abcdef", out, 4);
    EXPECT_STREQ(out, "abc");
    qui_emoji_registry_reset();
    qui_emoji_system_reset(nullptr);
}

TEST(EmojiText, ClustersBecomePrivateGlyphsWithTheFont)
{
    qui_emoji_system_reset(nullptr);
    if (!qui_emoji_available())
        GTEST_SKIP() << "the colour emoji font (fonts-noto-color-emoji) is not installed";
    qui_emoji_registry_reset();
    qui_emoji_px = 18;
    const char *text = "a\xF0\x9F\x98\x80" "b\xF0\x9F\x98\x80";
    char out[64];
    qui_emoji_encode_text(text, out, sizeof out);
    // Both copies of the cluster share one glyph in the atlas, waiting for the next font build.
    EXPECT_EQ(qui_emoji_registry_size(), 1u);
    EXPECT_TRUE(qui_emoji_dirty);
    const uint32_t glyph = qui_emoji_glyph("\xF0\x9F\x98\x80", 4);
    ASSERT_NE(glyph, 0u);
    char expected[16];
    int n = 0;
    expected[n++] = 'a';
    n += qui_utf8_encode(glyph, expected + n);
    expected[n++] = 'b';
    n += qui_utf8_encode(glyph, expected + n);
    expected[n] = '\0';
    EXPECT_STREQ(out, expected);
    char back[64];
    qui_emoji_decode_text(out, back, sizeof back);
    EXPECT_STREQ(back, text);
    // The next font build puts the picture into the atlas as a glyph of the base font.
    ImGui::CreateContext();
    const bool reported = qui_emoji_backend_reported;
    QuiTheme t{};
    t.font_size = 18;
    qui_fonts_build(&t, 1.0f, "/usr/share/fonts/truetype/lato/Lato-Regular.ttf", "", "", "");
    ImFont *font = ImGui::GetIO().Fonts->Fonts[0];
    const ImFontGlyph *g = font->FindGlyphNoFallback(ImWchar(glyph));
    ASSERT_NE(g, nullptr);
    EXPECT_GT(g->X1 - g->X0, 8.0f);
    unsigned char *pixels = nullptr;
    int tw = 0, th = 0;
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &tw, &th);
    const int cx = int((g->U0 + g->U1) / 2 * float(tw)), cy = int((g->V0 + g->V1) / 2 * float(th));
    const unsigned char *centre = pixels + (size_t(cy) * tw + cx) * 4;
    EXPECT_EQ(centre[3], 255); // the face's colour, not the atlas's white
    EXPECT_LT(centre[2], 160);
    ImGui::DestroyContext();
    qui_emoji_backend_reported = reported;
    qui_emoji_registry_reset();
}

} // namespace

namespace {

QuiTheme metric_theme()
{
    QuiTheme t{};
    t.font_size = 18;
    t.spacing_small = 8;
    t.spacing = 16;
    t.spacing_large = 24;
    t.corner_radius = 6;
    t.window_corner_radius = 14;
    t.control = {0.2f, 0.3f, 0.4f, 1};
    t.accent = {0.9f, 0.1f, 0.1f, 1};
    t.focus_ring = {1, 1, 0, 1};
    t.text = {1, 1, 1, 1};
    return t;
}

TEST(Fonts, AtlasAtTheScaleLayoutInLogicalUnits)
{
    ImGui::CreateContext();
    const bool reported = qui_emoji_backend_reported; // later window tests look for the first build's line
    QuiTheme t = metric_theme();
    const char *lato = "/usr/share/fonts/truetype/lato/Lato-Regular.ttf";
    const char *symbols = "/usr/share/fonts/truetype/noto/NotoSansSymbols2-Regular.ttf";
    qui_fonts_build(&t, 2.0f, lato, "/nonexistent/jp.ttf", symbols, "/nonexistent/emoji.ttf");
    ImGuiIO &io = ImGui::GetIO();
    ASSERT_EQ(io.Fonts->Fonts.Size, 1); // everything merges into the base font
    EXPECT_FLOAT_EQ(io.Fonts->Fonts[0]->FontSize, 36.0f); // rasterised at 18 x 2
    EXPECT_FLOAT_EQ(io.FontGlobalScale, 0.5f);            // drawn at 18 logical units
    EXPECT_TRUE(io.Fonts->IsBuilt());
    ImGuiStyle &s = ImGui::GetStyle();
    EXPECT_FLOAT_EQ(s.WindowPadding.x, 24);
    EXPECT_FLOAT_EQ(s.FramePadding.y, 8);
    EXPECT_FLOAT_EQ(s.WindowRounding, 14);
    EXPECT_FLOAT_EQ(s.FrameBorderSize, 1);
    EXPECT_FLOAT_EQ(s.Colors[ImGuiCol_Button].y, 0.3f);
    EXPECT_FLOAT_EQ(s.Colors[ImGuiCol_ButtonActive].x, 0.9f);
    EXPECT_FLOAT_EQ(s.Colors[ImGuiCol_NavHighlight].z, 0.0f);
    // A missing base font falls back to ImGui's own at the same size; a scale of 0 counts as 1.
    qui_fonts_build(&t, 0.0f, "", "", "", "");
    ASSERT_EQ(io.Fonts->Fonts.Size, 1);
    EXPECT_FLOAT_EQ(io.Fonts->Fonts[0]->FontSize, 18.0f);
    EXPECT_FLOAT_EQ(io.FontGlobalScale, 1.0f);
    ImGui::DestroyContext();
    qui_emoji_backend_reported = reported;
}

} // namespace
