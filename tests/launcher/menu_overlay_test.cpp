// The runtime menu overlay in a Dear ImGui context of its own (no window):
// the menu window's size and layout by display size, the toast counted down
// in elapsed time, the value texts of each kind of row, and the colours of the
// menu's theme with a game's overrides.
#include "launcher/shell/menu.h"

#include "../support/scratch.h"
#include "launcher/launcher.h"
#include "launcher/services/theme.h"

#include <fstream>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// What get_value answers from, keyed by menu item key. A key that is absent counts as unreadable,
// and a test may add keys of its own or empty the map, since SetUp fills it afresh for the next
// one.
std::map<std::string, int64_t> values;

// Returns 0 and leaves *out untouched for a key not in the map. The "Unavailable" case of
// ValueTextsOfEachKind is reached this way.
int get_value(void *, const QuiMenuItem *item, int64_t *out)
{
    auto it = values.find(item->key);
    if (it == values.end())
        return 0;
    *out = it->second;
    return 1;
}

// Gives each test its own ImGui context and an open menu titled "demo". The tests drive it through
// frame() and then read ImGui's internal windows and draw lists, which keep the last frame's
// contents until the next NewFrame.
class MenuOverlay : public ::testing::Test {
protected:
    void SetUp() override
    {
        context = ImGui::CreateContext();
        ImGuiIO &io = ImGui::GetIO();
        // Without an ini file ImGui neither loads nor saves window positions and sizes, so no run
        // can influence the layout measured by the next.
        io.IniFilename = nullptr;
        unsigned char *pixels;
        int w, h;
        // Asking for the pixels builds the font atlas, which NewFrame requires. No renderer
        // backend is there to do it, and the pixels themselves go unused.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        values = {{"display.fullscreen", 0}, {"display.window_scale", 3}, {"graphics.integer_scale", 1},
                  {"audio.enabled", 1},      {"audio.volume", 80}};
        QuiRuntimeMenuOptions o = {};
        o.desc.title = "demo";
        o.desc.subtitle = "NES";
        o.desc.get_value = get_value;
        o.item_flags = 0x1C13;
        menu = qui_menu_create_runtime(&o);
        qui_menu_open(menu);
    }
    void TearDown() override
    {
        // The menu goes first, while the context it was created in still exists.
        qui_menu_destroy(menu);
        ImGui::DestroyContext(context);
    }

    // Draws one whole frame of the member menu. dt is the time ImGui is told has passed, so a test
    // can simulate any frame rate without waiting. Where sizes depend on the frame before, the
    // tests call it twice.
    void frame(float w, float h, float dt = 1.0f / 60.0f)
    {
        ImGuiIO &io = ImGui::GetIO();
        io.DisplaySize = ImVec2(w, h);
        io.DeltaTime = dt;
        ImGui::NewFrame();
        qui_menu_draw_overlay(menu);
        ImGui::Render();
    }

    // Looks for a part of the name because ImGui builds a child window's name from its parent's
    // name, its own and an id. Windows stay in the list after they stop being submitted, so Active
    // limits the search to those of the last frame. "##quarn-runtime-ui" is also the start of the
    // toast's name.
    ImGuiWindow *window_named(const char *part)
    {
        for (ImGuiWindow *w : GImGui->Windows)
            if (std::strstr(w->Name, part) && w->Active)
                return w;
        return nullptr;
    }

    ImGuiContext *context = nullptr;
    QuiMenu *menu = nullptr;
};

TEST_F(MenuOverlay, TheWindowIsSizedAndLaidOutByTheDisplay)
{
    // The expected sizes leave 24 pixels free on every side until the width reaches 780: 800x600
    // gives 800 - 48 = 752 by 600 - 48 = 552. At 3840x2160 everything is three times the 1280x720
    // result, 3 * 780 = 2340 by 3 * 672 = 2016. At 600 wide the layout turns narrow.
    struct {
        float w, h, want_w, want_h;
        bool wide;
    } cases[] = {
        {1280, 720, 780, 672, true},
        {3840, 2160, 2340, 2016, true},
        {800, 600, 752, 552, true},
        {600, 480, 552, 432, false},
    };
    for (auto c : cases) {
        frame(c.w, c.h);
        frame(c.w, c.h); // sizes forced on the next frame settle
        ImGuiWindow *w = window_named("##quarn-runtime-ui");
        ASSERT_NE(w, nullptr);
        EXPECT_FLOAT_EQ(w->Size.x, c.want_w) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(w->Size.y, c.want_h) << c.w << "x" << c.h;
        // The menu is centred: at 1280 wide its left edge is (1280 - 780) / 2 = 250.
        EXPECT_FLOAT_EQ(w->Pos.x, (c.w - c.want_w) / 2) << c.w;
        // The two layouts are told apart by their child windows: the wide one has "##sections" and
        // no "##content", the narrow one the reverse.
        ImGuiWindow *sections = window_named("##sections");
        EXPECT_EQ(sections != nullptr, c.wide) << c.w << "x" << c.h;
        EXPECT_EQ(window_named("##content") != nullptr, !c.wide) << c.w << "x" << c.h;
        if (c.w == 1280) {
            EXPECT_FLOAT_EQ(sections->Size.x, 190.0f);
        }
    }
}

TEST_F(MenuOverlay, ASmallWindowGetsTheWholeMenuDrawnSmaller)
{
    // The window at scale 1 and 2 and a narrow strip: the menu fits the display,
    // its text shrinks with it, and the list keeps room for rows above a whole footer.
    const struct {
        // The scales these sizes give are 0.64, 0.6, 1 and 0.625. In the first two the width
        // decides, in the last the height, and 512x480 is large enough to stay at full size.
        float w, h;
    } cases[] = {{256, 240}, {240, 256}, {512, 480}, {400, 200}};
    for (auto c : cases) {
        // Both pages of the narrow layout are measured, first the list of sections and then the
        // rows of one section. Opening the menu again leads back from the rows of the previous
        // size.
        for (int in_items = 0; in_items < 2; in_items++) {
            if (in_items)
                qui_menu_select_section(menu, 2); // Audio: rows with help texts
            else
                qui_menu_open(menu);
            frame(c.w, c.h);
            frame(c.w, c.h);
            ImGuiWindow *w = window_named("##quarn-runtime-ui");
            ASSERT_NE(w, nullptr);
            EXPECT_GE(w->Pos.x, 0.0f) << c.w << "x" << c.h;
            EXPECT_GE(w->Pos.y, 0.0f) << c.w << "x" << c.h;
            EXPECT_LE(w->Pos.x + w->Size.x, c.w) << c.w << "x" << c.h;
            EXPECT_LE(w->Pos.y + w->Size.y, c.h) << c.w << "x" << c.h;
            // The scale is the tighter of width over 400 and height over 320, never above 1. For
            // 256x240 that is min(0.64, 0.75) = 0.64, so the list below has to be at least 3 * 44
            // * 0.64 = 84.48 pixels high.
            const float s = std::min({c.w / 400.0f, c.h / 320.0f, 1.0f});
            EXPECT_NEAR(w->FontWindowScale, s, 1e-4) << c.w << "x" << c.h;
            ImGuiWindow *list = window_named("##content");
            ASSERT_NE(list, nullptr) << c.w << "x" << c.h;
            // Three rows of 44 at the menu's scale, or the sections' list.
            EXPECT_GE(list->Size.y, 3 * 44.0f * s) << c.w << "x" << c.h << " in_items " << in_items;
            ImGuiWindow *footer = window_named("##footer");
            ASSERT_NE(footer, nullptr);
            // The footer must end inside the menu window and begin no higher than the list ends,
            // so neither cuts into the other.
            EXPECT_LE(footer->Pos.y + footer->Size.y, w->Pos.y + w->Size.y) << c.w << "x" << c.h;
            EXPECT_GE(footer->Pos.y, list->Pos.y + list->Size.y) << c.w << "x" << c.h;
        }
    }
}

// A row with step buttons wraps its help before the buttons: in a window at scale 1,
// drawn smaller, no letter of the help lies under "-" or "+".
TEST_F(MenuOverlay, TheHelpOfARowWithStepButtonsStopsBeforeThem)
{
    static const QuiMenuItem row = {"test.scale", "Display", "Window scale",
                                    "Resize the window in native-size steps, as far as the display allows.",
                                    QUI_MENU_RANGE, 1, 8, 1, nullptr, 0, nullptr};
    // The row needs a readable value, here the lowest of its range 1 to 8.
    values["test.scale"] = 1;
    QuiRuntimeMenuOptions o = {};
    o.desc.title = "demo";
    o.desc.get_value = get_value;
    o.extra_items = &row;
    o.extra_count = 1;
    QuiMenu *own = qui_menu_create_runtime(&o);
    ASSERT_NE(own, nullptr);
    qui_menu_open(own);
    qui_menu_select_section(own, 0); // into its rows: the row is current, its value in the accent colour
    // frame() draws the member menu, so the test's own menu takes its place for two frames. It is
    // swapped back before any assertion can leave the test, because TearDown destroys whatever the
    // member holds.
    std::swap(menu, own);
    frame(256, 240);
    frame(256, 240);
    std::swap(menu, own);
    ImGuiWindow *list = window_named("##content"), *whole = window_named("##quarn-runtime-ui");
    ASSERT_NE(list, nullptr);
    ASSERT_NE(whole, nullptr);
    const float s = whole->FontWindowScale; // the menu drawn smaller, its metrics with it
    // The left edge of the step buttons, counted back from the right edge of the list: a margin of
    // 8, two buttons of 38 and a gap of 6, together 90 at full size. At scale 0.64 that is 57.6
    // pixels.
    const float buttons = list->WorkRect.Max.x - 8.0f * s - 2.0f * 38.0f * s - 6.0f * s;
    const QuiTheme t = qui_theme_resolve(nullptr); // the menu's, which names no theme
    // The help is recognised by its colour alone. Vertices store colours packed in 32 bits, so the
    // theme's colour is packed the same way and compared exactly.
    const ImU32 muted = ImGui::ColorConvertFloat4ToU32(ImVec4(t.text_muted.r, t.text_muted.g, t.text_muted.b,
                                                              t.text_muted.a));
    int help = 0;
    float rightmost = 0;
    // Every corner of a glyph's quad is a vertex, so the largest x is the right edge of the
    // rightmost letter and not its starting point.
    for (const ImDrawVert &v : list->DrawList->VtxBuffer)
        if (v.col == muted) {
            help++;
            rightmost = std::max(rightmost, v.pos.x);
        }
    qui_menu_destroy(own);
    // With no muted vertex found, rightmost would stay 0 and the comparison below would pass
    // without having measured anything.
    ASSERT_GT(help, 0) << "no help drawn";
    EXPECT_LE(rightmost, buttons);
}

// A label that would run into its row's value wraps before it: the binding a shortcut's
// label names stays readable at scale 1 instead of printing over "OPEN".
TEST_F(MenuOverlay, ALongLabelWrapsBeforeTheValue)
{
    const QuiTheme t = qui_theme_resolve(nullptr);
    const ImU32 text = ImGui::ColorConvertFloat4ToU32(ImVec4(t.text.r, t.text.g, t.text.b, t.text.a));
    // The value of the current row is drawn in accent2 and its label in the text colour, which
    // lets the loop below tell the two apart.
    const ImU32 accent = ImGui::ColorConvertFloat4ToU32(ImVec4(t.accent2.r, t.accent2.g, t.accent2.b, t.accent2.a));
    const struct {
        const char *label;
        size_t lines;
    } cases[] = {{"Save-state menu: F7 / SELECT + L3", 2}, {"Fullscreen: F11", 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        const QuiMenuItem row = {"test.long", "Controls", c.label, nullptr, QUI_MENU_ACTION, 0, 0, 0, nullptr, 0,
                                 nullptr};
        QuiRuntimeMenuOptions o = {};
        o.desc.title = "demo";
        o.desc.get_value = get_value;
        o.extra_items = &row;
        o.extra_count = 1;
        QuiMenu *own = qui_menu_create_runtime(&o);
        ASSERT_NE(own, nullptr);
        qui_menu_open(own);
        qui_menu_select_section(own, 0); // the row is current: its value in the accent colour
        std::swap(menu, own);
        frame(256, 240);
        frame(256, 240);
        std::swap(menu, own);
        // The menu can go before its output is examined: the window and its draw list belong to
        // the ImGui context, and no new frame has begun.
        qui_menu_destroy(own);
        ImGuiWindow *list = window_named("##content");
        ASSERT_NE(list, nullptr);
        // The lines of text: the list's heading first, then the row's label.
        std::vector<float> tops;
        float label_right = 0, value_left = 1e9f;
        const ImVector<ImDrawVert> &v = list->DrawList->VtxBuffer;
        // ImGui draws a glyph as four vertices, clockwise from the top left. So v[i] gives a
        // letter's left and top, and v[i + 1] and v[i + 2] its right side.
        for (int i = 0; i + 3 < v.Size; i += 4) {
            if (v[i].col == text) {
                // Letters of one line start at different heights, a hyphen lower than a capital,
                // so a new line is counted only when the top lies more than 0.8 of the font size
                // below the last recorded one. With a font of 10 pixels, anything up to 8 pixels
                // lower is still the same line.
                if (tops.empty() || v[i].pos.y > tops.back() + 0.8f * list->CalcFontSize())
                    tops.push_back(v[i].pos.y);
                // The first line is the list's heading, which may reach further right than the
                // label and must not be measured.
                if (tops.size() > 1)
                    label_right = std::max(label_right, std::max(v[i + 1].pos.x, v[i + 2].pos.x));
            } else if (v[i].col == accent) {
                // The smallest x is where the value begins, the limit every line of the label has
                // to stay left of.
                value_left = std::min(value_left, v[i].pos.x);
            }
        }
        ASSERT_GE(tops.size(), 2u) << "no label drawn";
        ASSERT_LT(value_left, 1e9f) << "no value drawn";
        // One is taken off for the heading: the long label gives three tops and two lines, the
        // short one two tops and one line.
        EXPECT_EQ(tops.size() - 1, c.lines);
        EXPECT_LT(label_right, value_left);
    }
}

TEST_F(MenuOverlay, ANinetyFrameToastEndsAfterASecondAndAHalfAtThirtyFramesASecond)
{
    // The length is given in frames of a sixtieth of a second. A frame lasting 1/30 second uses up
    // two of them, so 90 are gone after 45 frames, or 1.5 seconds.
    qui_menu_toast_for(menu, "Saved", 90);
    int frames = 0;
    // The limit of 100 ends the loop even if the counter never falls, and the count then fails the
    // check below.
    while (menu->toast_frames > 0 && frames < 100) {
        frame(1280, 720, 1.0f / 30.0f);
        frames++;
    }
    EXPECT_EQ(frames, 45);
}

TEST_F(MenuOverlay, ToastsAndNoticesAreDrawnInTheColourOfWhatTheySay)
{
    // Whether a glyph quad of the colour is among the vertices drawn.
    auto drawn_in = [](const QuiColor &c) {
        // Alpha is part of the packed colour, so a toast still fading in or out would not match.
        const ImU32 want = ImGui::ColorConvertFloat4ToU32(ImVec4(c.r, c.g, c.b, c.a));
        const ImDrawData *dd = ImGui::GetDrawData();
        // Every draw list is searched, as the toast and the notice may be in any window. The draw
        // data is null before a first Render.
        for (int l = 0; dd && l < dd->CmdListsCount; ++l)
            for (const ImDrawVert &v : dd->CmdLists[l]->VtxBuffer)
                if (v.col == want)
                    return true;
        return false;
    };
    // The fixture's menu names no theme, so the test expects its tones to be those "nes" resolves
    // to.
    const QuiTheme t = qui_theme_resolve("nes");
    const struct {
        int32_t tone;
        QuiColor colour;
    } cases[] = {{QUI_MENU_TONE_GOOD, t.good}, {QUI_MENU_TONE_WARN, t.warn}};
    for (const auto &c : cases) {
        qui_menu_toast_tone(menu, "Saved", c.tone);
        frame(1280, 720);
        frame(1280, 720); // a window drawn for the first time shows its contents a frame later
        EXPECT_TRUE(drawn_in(c.colour)) << c.tone;
        // An empty text takes the toast away. Otherwise its colour could still be on screen and
        // satisfy the check meant for the notice, which is drawn with the menu closed.
        qui_menu_toast_tone(menu, "", c.tone);
        qui_menu_close(menu);
        qui_menu_set_notice_tone(menu, "SCREENSHOT SAVED", "cyc_shot_0000.png", c.tone);
        frame(1280, 720);
        frame(1280, 720);
        EXPECT_TRUE(drawn_in(c.colour)) << c.tone;
        // Clears the notice and reopens the menu, so the next tone, and the check after the loop,
        // start with neither message showing.
        qui_menu_set_notice(menu, "", "");
        qui_menu_open(menu);
    }
    // Neither colour is drawn without them.
    frame(1280, 720);
    EXPECT_FALSE(drawn_in(t.good));
    EXPECT_FALSE(drawn_in(t.warn));
}

TEST_F(MenuOverlay, NothingIsDrawnOnAnEmptyDisplayOrAClosedMenuWithoutNotice)
{
    // One zero dimension is enough to count as an empty display, even though the menu is open.
    frame(0, 720);
    EXPECT_EQ(window_named("##quarn-runtime-ui"), nullptr);
    qui_menu_close(menu);
    frame(1280, 720);
    EXPECT_EQ(window_named("##quarn-runtime-ui"), nullptr);
    EXPECT_EQ(window_named("##quarn-runtime-ui-toast"), nullptr);
    // A notice with an empty first text still appears. One frame is enough here, because only the
    // window's presence is asked for and not what it contains.
    qui_menu_set_notice(menu, "", "STATE SAVED");
    frame(1280, 720);
    EXPECT_NE(window_named("##quarn-runtime-ui-toast"), nullptr);
}

TEST_F(MenuOverlay, ValueTextsOfEachKind)
{
    static const int32_t tens[] = {10, 20};
    static const char *const tens_labels[] = {"ten", "twenty"};
    static const char *const abc[] = {"a", "b", "c"};
    // A choice with a value array looks the value up there and ignores its range: 20 lies outside
    // 0 to 1 and still reads "twenty", while 15 is not listed. Without the array the label is
    // counted from the minimum: 6 - 5 = 1 gives "b", and 8 - 5 = 3 is past the three labels. The
    // large numbers would go wrong in 32-bit or overflowing arithmetic, and the gyro key is shown
    // in hundredths, 125 as "1.25x".
    struct {
        QuiMenuItem item;
        int64_t value; // -999: unreadable
        const char *want;
    } cases[] = {
        {{"act", "S", "", nullptr, QUI_MENU_ACTION, 0, 0, 0, nullptr, 0, nullptr}, 0, "OPEN"},
        {{"tog", "S", "", nullptr, QUI_MENU_TOGGLE, 0, 1, 1, nullptr, 0, nullptr}, 1, "On"},
        {{"tog", "S", "", nullptr, QUI_MENU_TOGGLE, 0, 1, 1, nullptr, 0, nullptr}, 0, "Off"},
        {{"tog", "S", "", nullptr, QUI_MENU_TOGGLE, 0, 1, 1, nullptr, 0, nullptr}, -999, "Unavailable"},
        {{"ch", "S", "", nullptr, QUI_MENU_CHOICE, 0, 1, 1, tens_labels, 2, tens}, 20, "twenty"},
        {{"ch", "S", "", nullptr, QUI_MENU_CHOICE, 0, 1, 1, tens_labels, 2, tens}, 15, "Unavailable"},
        {{"ch", "S", "", nullptr, QUI_MENU_CHOICE, 5, 7, 1, abc, 3, nullptr}, 6, "b"},
        {{"ch", "S", "", nullptr, QUI_MENU_CHOICE, 5, 7, 1, abc, 3, nullptr}, 8, "Unavailable"},
        {{"rng", "S", "", nullptr, QUI_MENU_RANGE, 0, 100, 5, nullptr, 0, nullptr}, 85, "85"},
        {{"rng", "S", "", nullptr, QUI_MENU_RANGE, 0, 4000000000, 1000000000, nullptr, 0, nullptr}, 3000000000,
         "3000000000"},
        {{"rng", "S", "", nullptr, QUI_MENU_RANGE, INT64_MIN, INT64_MAX, 1, nullptr, 0, nullptr}, INT64_MIN,
         "-9223372036854775808"},
        {{"rng", "S", "", nullptr, QUI_MENU_RANGE, INT64_MIN, INT64_MAX, 1, nullptr, 0, nullptr}, INT64_MAX,
         "9223372036854775807"},
        {{"ch", "S", "", nullptr, QUI_MENU_CHOICE, INT64_MAX - 2, INT64_MAX, 1, abc, 3, nullptr}, INT64_MAX, "c"},
        {{"input.gyro_sensitivity", "S", "", nullptr, QUI_MENU_RANGE, 0, 400, 5, nullptr, 0, nullptr}, 125,
         "1.25x"},
    };
    for (auto &c : cases) {
        // Several cases share a key, so a value left by the one before would make the unreadable
        // toggle readable.
        values.clear();
        if (c.value != -999)
            values[c.item.key] = c.value;
        char text[128];
        qui_menu_value_text(menu, &c.item, text, sizeof text);
        EXPECT_STREQ(text, c.want) << c.item.key << " " << c.value;
    }
}

// Whether any vertex the window drew has this colour.
bool drew_colour(const ImGuiWindow *w, const ImVec4 &c)
{
    const ImU32 want = ImGui::ColorConvertFloat4ToU32(c);
    return std::any_of(w->DrawList->VtxBuffer.begin(), w->DrawList->VtxBuffer.end(),
                       [&](const ImDrawVert &v) { return v.col == want; });
}

// Only the alpha is scaled, which is how the window background follows the menu's opacity.
ImVec4 vec(const QuiColor &c, float alpha_scale = 1.0f)
{
    return ImVec4(c.r, c.g, c.b, c.a * alpha_scale);
}

TEST_F(MenuOverlay, ColoursComeFromTheThemeOfItsKeyWithTheGamesOverrides)
{
    // The overrides are shared by the whole process and the test changes them, so a copy is kept
    // and put back at the end for the tests that follow.
    const QuiThemeOverrides saved = *qui_theme_overrides();
    TestScratch dir("qui_overlay_theme_");
    {
        // The stream lives in a block of its own, so the file is closed and complete before the
        // theme code reads it.
        std::ofstream ini(dir.path("theme_game.ini"));
        ini << "[colors]\nbackground = #802010\naccent2 = #10E040\n";
    }
    struct Case {
        const char *key;
        bool overrides;
    } cases[] = {{"nes", false}, {"psx", false}, {"nes", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.key) + (c.overrides ? " with overrides" : ""));
        qui_theme_read_file(c.overrides ? dir.path("theme_game.ini").c_str() : nullptr);
        // Has to come after the file is read, because the resolved theme includes the overrides in
        // force at that moment.
        const QuiTheme want = qui_theme_resolve(c.key);
        if (c.overrides) {
            // Proves the file took effect: 0x80 is 128, and 128 / 255 is about 0.502. Without
            // this, ignored overrides would go unnoticed, since the drawn colours are compared
            // with the same resolved theme.
            EXPECT_NEAR(want.background.r, 0x80 / 255.0f, 1e-6);
            EXPECT_NEAR(want.accent2.g, 0xE0 / 255.0f, 1e-6);
        }
        // The key is changed on the live menu, so the colours have to be looked up when drawing
        // and not once at creation.
        menu->desc.theme_key = c.key;
        frame(1280, 720);
        ImGuiWindow *w = window_named("##quarn-runtime-ui");
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(drew_colour(w, vec(want.background, menu->opacity * 0.98f)));
        EXPECT_TRUE(drew_colour(w, vec(want.accent2))); // the title
        EXPECT_TRUE(drew_colour(w, vec(want.control))); // the Resume button
    }
    // The two families differ, so a fixed palette could not pass both.
    qui_theme_read_file(nullptr);
    // accent2 is one of the colours the file overrides, so the overrides have to be off before the
    // two families can be told apart by it.
    EXPECT_NE(ImGui::ColorConvertFloat4ToU32(vec(qui_theme_resolve("nes").accent2)),
              ImGui::ColorConvertFloat4ToU32(vec(qui_theme_resolve("psx").accent2)));

    // A host window beside the menu gets the same colours, and gives back what it pushed.
    qui_theme_read_file(dir.path("theme_game.ini").c_str());
    const QuiTheme want = qui_theme_resolve("nes");
    ImGuiIO &io = ImGui::GetIO();
    io.DisplaySize = ImVec2(1280, 720);
    // The frame is opened by hand because the pushed colours can only be inspected between the
    // push and the pop, which frame() leaves no room for.
    ImGui::NewFrame();
    const int before = GImGui->ColorStack.Size;
    // The return value is the number of colours pushed, and the caller must pop exactly that many.
    // The stack's size is compared on both sides to show that the number is right.
    const int pushed = qui_menu_push_window_colors("nes", 1.0f);
    EXPECT_EQ(GImGui->ColorStack.Size, before + pushed);
    // GetColorU32 also multiplies by the style's global alpha, which is 1 by default, so an
    // opacity of 1.0 leaves just the background's own factor of 0.98.
    EXPECT_EQ(ImGui::GetColorU32(ImGuiCol_WindowBg), ImGui::ColorConvertFloat4ToU32(vec(want.background, 0.98f)));
    EXPECT_EQ(ImGui::GetColorU32(ImGuiCol_NavHighlight), ImGui::ColorConvertFloat4ToU32(vec(want.accent2)));
    EXPECT_EQ(ImGui::GetColorU32(ImGuiCol_FrameBg), ImGui::ColorConvertFloat4ToU32(vec(want.control)));
    ImGui::PopStyleColor(pushed);
    EXPECT_EQ(GImGui->ColorStack.Size, before);
    ImGui::Render();
    *qui_theme_overrides() = saved;
}

} // namespace
