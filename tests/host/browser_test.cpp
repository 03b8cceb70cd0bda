// The state browser: opening, switching and closing with their messages,
// moves in the slot grid and the rewind strip, its keys and buttons, the
// grid's columns as drawn, the compact layout at scale 1, the colours, and slots of the real
// machine that were edited by hand or cut short.
#include "states_support.h"
#include "launcher/launcher.h"
#include "launcher/services/services.h"
#include "machine/machine.h"
#include "platform/files.h"
#include "runtime/states.h"

#include <SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include <vector>

namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;
namespace fm = fake_machine;

SDL_Event key(SDL_Scancode code, bool repeat = false)
{
    SDL_Event e = {};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = code;
    e.key.repeat = repeat ? 1 : 0;
    return e;
}

SDL_Event button(uint8_t b)
{
    SDL_Event e = {};
    e.type = SDL_CONTROLLERBUTTONDOWN;
    e.cbutton.button = b;
    return e;
}

using Browser = StatesTest;

TEST_F(Browser, OpeningTheSameModeClosesAndTheOtherSwitches)
{
    CaptureStdout();
    EXPECT_TRUE(host_browser_open(false));
    EXPECT_TRUE(host_browser_open(true));
    EXPECT_TRUE(host_browser_open(true));
    EXPECT_TRUE(host_browser_open(false));
    SDL_Event esc = key(SDL_SCANCODE_ESCAPE);
    host_browser_handle_event(&esc);
    fm::allowed = false;
    EXPECT_FALSE(host_browser_open(false));
    EXPECT_EQ(GetCapturedStdout(), "[cyc states] f=0 Save-state browser opened\n"
                                   "[cyc states] f=0 Rewind opened\n"
                                   "[cyc states] f=0 Closed without loading a state\n"
                                   "[cyc states] f=0 Save-state browser opened\n"
                                   "[cyc states] f=0 Closed without loading a state\n"
                                   "[cyc states] f=0 Save states and rewind are unavailable during online play\n");
    EXPECT_FALSE(host_browser_is_open());
}

TEST_F(Browser, MovesInTheGridAndTheStrip)
{
    host_browser_open(false);
    host_states.grid_columns = 4;
    struct {
        int from;
        SDL_Scancode key;
        int to;
    } moves[] = {{2, SDL_SCANCODE_UP, 0},   {2, SDL_SCANCODE_DOWN, 6},  {9, SDL_SCANCODE_DOWN, 11},
                 {0, SDL_SCANCODE_LEFT, 0}, {11, SDL_SCANCODE_RIGHT, 11}, {5, SDL_SCANCODE_RIGHT, 6}};
    for (auto m : moves) {
        host_states.selected_slot = m.from;
        SDL_Event e = key(m.key, true); // held arrows repeat
        host_browser_handle_event(&e);
        EXPECT_EQ(host_states.selected_slot, m.to) << m.from;
    }
    SDL_Event down = button(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    host_states.selected_slot = 1;
    host_browser_handle_event(&down);
    EXPECT_EQ(host_states.selected_slot, 5);

    // Rewind: seven entries select the newest; Up and Down step by one.
    host_rewind_configure(true, 10, 1);
    host_browser_close();
    for (int f = 1; f <= 7; f++)
        host_rewind_capture(f);
    host_browser_open(true);
    EXPECT_EQ(host_states.selected_entry, 6);
    SDL_Event left = key(SDL_SCANCODE_LEFT), right = key(SDL_SCANCODE_RIGHT), up = key(SDL_SCANCODE_UP);
    host_browser_handle_event(&left);
    EXPECT_EQ(host_states.selected_entry, 5);
    host_browser_handle_event(&right);
    host_browser_handle_event(&right);
    EXPECT_EQ(host_states.selected_entry, 6);
    host_browser_handle_event(&up);
    EXPECT_EQ(host_states.selected_entry, 5);
}

TEST_F(Browser, AHeldArrowSpeedsUpInTheRewindStripOnly)
{
    host_rewind_configure(true, 240, 1);
    for (int f = 1; f <= 200; f++)
        host_rewind_capture(f);
    host_browser_open(true);
    ASSERT_EQ(host_states.selected_entry, 199);
    // A press, then repeats: eight repeats at each pace from 1 up to 8 entries.
    SDL_Event press = key(SDL_SCANCODE_LEFT), repeat = key(SDL_SCANCODE_LEFT, true);
    struct {
        int repeats; // repeats after the press
        int moved;   // entries moved in all
    } cases[] = {{0, 1}, {7, 8}, {8, 10}, {16, 27}, {24, 52}, {40, 126}};
    for (auto c : cases) {
        host_states.selected_entry = 199;
        host_browser_handle_event(&press);
        for (int i = 0; i < c.repeats; i++)
            host_browser_handle_event(&repeat);
        EXPECT_EQ(199 - host_states.selected_entry, c.moved) << c.repeats;
    }
    // The pace never passes eight entries a repeat, and a fresh press starts slow again.
    EXPECT_EQ(host_rewind_step(1000), 8);
    SDL_Event right = key(SDL_SCANCODE_RIGHT);
    host_states.selected_entry = 100;
    host_browser_handle_event(&right);
    EXPECT_EQ(host_states.selected_entry, 101);
    // Another arrow's repeat counts from its own start.
    SDL_Event right_held = key(SDL_SCANCODE_RIGHT, true);
    host_browser_handle_event(&press);
    host_browser_handle_event(&right_held);
    EXPECT_EQ(host_states.selected_entry, 101);

    // The slot grid keeps one step a repeat.
    host_browser_open(false);
    host_states.grid_columns = 4;
    host_states.selected_slot = 0;
    SDL_Event held_right = key(SDL_SCANCODE_RIGHT, true);
    for (int i = 0; i < 10; i++)
        host_browser_handle_event(&held_right);
    EXPECT_EQ(host_states.selected_slot, 10);
}

TEST_F(Browser, EachRewindEntryKeepsItsPictureAtItsOwnSize)
{
    host_rewind_configure(true, 10, 1);
    struct {
        int width, height, colours;
        bool indexed;
    } cases[] = {{256, 240, 5, true}, {256, 240, 256, true}, {32, 32, 257, false}, {256, 240, 4000, false}};
    int frame = 0;
    for (auto c : cases) {
        std::vector<uint32_t> picture(size_t(c.width) * size_t(c.height));
        for (size_t i = 0; i < picture.size(); i++)
            picture[i] = uint32_t(i % size_t(c.colours)) | 0x5A000000u; // the top byte is not used
        host_thumbnail_capture(picture.data(), c.width, c.height);
        host_rewind_capture(++frame);
        const RewindHistoryEntry *e = host_history_at(host_states.history_count - 1);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->picture.width, c.width);
        EXPECT_EQ(e->picture.height, c.height);
        EXPECT_EQ(e->picture.indices != nullptr, c.indexed) << c.colours;
        std::vector<uint32_t> back(picture.size());
        host_rewind_picture_pixels(&e->picture, back.data());
        for (size_t i = 0; i < picture.size(); i++)
            if (back[i] != (picture[i] | 0xFF000000u)) {
                ADD_FAILURE() << c.colours << " colours: pixel " << i;
                break;
            }
    }
}

TEST_F(Browser, KeysAndButtonsLoadSaveAndClose)
{
    host_browser_open(false);
    SDL_Event s = key(SDL_SCANCODE_S), held_s = key(SDL_SCANCODE_S, true);
    host_browser_handle_event(&s);
    host_browser_handle_event(&held_s); // a held S saves once
    EXPECT_EQ(fm::serialized, 1);
    SDL_Event x = button(SDL_CONTROLLER_BUTTON_X);
    host_browser_handle_event(&x);
    EXPECT_EQ(fm::serialized, 2);
    SDL_Event held_enter = key(SDL_SCANCODE_RETURN, true);
    host_browser_handle_event(&held_enter);
    EXPECT_TRUE(fm::loaded.empty());
    SDL_Event enter = key(SDL_SCANCODE_KP_ENTER);
    host_browser_handle_event(&enter);
    EXPECT_EQ(fm::loaded.size(), 1u);
    EXPECT_FALSE(host_browser_is_open()); // a load closes it

    host_browser_open(true); // an empty history: Enter resumes nothing
    SDL_Event a = button(SDL_CONTROLLER_BUTTON_A);
    host_browser_handle_event(&a);
    EXPECT_TRUE(host_browser_is_open());
    SDL_Event b = button(SDL_CONTROLLER_BUTTON_B);
    host_browser_handle_event(&b);
    EXPECT_FALSE(host_browser_is_open());
    host_browser_handle_event(&s); // closed: keys do nothing
    EXPECT_EQ(fm::serialized, 2);
}

// Draws one UI frame of the browser on a display of the given width.
void draw_frame(float width)
{
    ImGuiIO &io = ImGui::GetIO();
    io.DisplaySize = ImVec2(width, 720);
    io.DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    host_browser_draw();
    ImGui::Render();
}

TEST_F(Browser, TheGridHasOneToFourColumnsByItsWidth)
{
    ImGuiContext *context = ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    unsigned char *pixels;
    int w, h;
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    host_slot_save();
    host_browser_open(false);
    for (auto [width, columns] : {std::pair{400.0f, 1}, {1280.0f, 4}, {700.0f, 2}}) {
        draw_frame(width);
        EXPECT_EQ(host_states.grid_columns, columns) << width;
    }
    host_browser_open(true);
    draw_frame(1280);
    EXPECT_TRUE(host_browser_is_open());
    ImGui::DestroyContext(context);
}

// Draws `frames` UI frames of the browser on a display of this size.
void draw_frames(float width, float height, int frames = 3)
{
    ImGuiIO &io = ImGui::GetIO();
    for (int frame = 0; frame < frames; frame++) {
        io.DisplaySize = ImVec2(width, height);
        io.DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        host_browser_draw();
        ImGui::Render();
    }
}

ImGuiWindow *active_window(const std::string &name)
{
    for (ImGuiWindow *w : GImGui->Windows)
        if (w->Active && std::string(w->Name) == name)
            return w;
    return nullptr;
}

ImGuiWindow *slot_grid()
{
    for (ImGuiWindow *w : GImGui->Windows)
        if (w->Active && std::string(w->Name).find("/slots_") != std::string::npos)
            return w;
    return nullptr;
}

// Twelve rewind entries, the eleventh selected: the strip shows five.
void fill_history()
{
    host_rewind_configure(true, 20, 1);
    std::vector<uint32_t> picture(256 * 240, 0x204060u);
    for (int f = 1; f <= 12; f++) {
        host_thumbnail_capture(picture.data(), 256, 240);
        host_rewind_capture(f);
    }
    ASSERT_EQ(host_states.history_count, 12);
}

// In the 256 x 240 window of scale 1 the browser is drawn smaller, but in a compact
// layout whose text keeps at least 60% of its own size (the in-game menu's at 1x),
// and everything, grid, strip, buttons and status line, lies inside the window.
TEST_F(Browser, AtScaleOneTheCompactLayoutFitsWithReadableText)
{
    ImGuiContext *context = ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    io.IniFilename = nullptr;
    unsigned char *pixels;
    int w, h;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    fill_history();
    host_states.selected_entry = 10;
    const struct {
        bool rewind;
        const char *title;
    } modes[] = {{false, "Save states"}, {true, "Rewind"}};
    for (const auto &mode : modes) {
        SCOPED_TRACE(mode.title);
        host_browser_open(mode.rewind);
        if (mode.rewind)
            host_browser_move(-1); // onto the eleventh of twelve
        draw_frames(256, 240);
        const ImGuiWindow *browser = active_window(mode.title);
        ASSERT_NE(browser, nullptr);
        EXPECT_LT(browser->FontWindowScale, 1.0f);
        EXPECT_GE(browser->FontWindowScale, 0.6f) << "text too small to read";
        EXPECT_LE(browser->Pos.y + browser->Size.y, 240.0f);
        // Nothing runs past the window's edge, so nothing is cut off or scrolled away.
        EXPECT_EQ(browser->ScrollMax.x, 0.0f);
        EXPECT_EQ(browser->ScrollMax.y, 0.0f);
        EXPECT_LE(browser->DC.CursorMaxPos.y, browser->Pos.y + browser->Size.y);
        EXPECT_LE(browser->DC.CursorMaxPos.x, browser->Pos.x + browser->Size.x);
        if (!mode.rewind) {
            const ImGuiWindow *grid = slot_grid();
            ASSERT_NE(grid, nullptr);
            EXPECT_GE(grid->Size.y, 100.0f) << "the grid is a strip";
            EXPECT_GE(host_states.grid_columns, 2);
        }
    }
    // A window with room enough keeps the full layout at its own size.
    host_browser_open(false);
    draw_frames(1280, 720);
    ASSERT_NE(active_window("Save states"), nullptr);
    EXPECT_EQ(active_window("Save states")->FontWindowScale, 1.0f);
    ImGui::DestroyContext(context);
}

// Whether the window drew any vertex of this colour.
bool drew_colour(const ImGuiWindow *w, ImU32 want)
{
    return std::any_of(w->DrawList->VtxBuffer.begin(), w->DrawList->VtxBuffer.end(),
                       [&](const ImDrawVert &v) { return v.col == want; });
}

bool drew_colour(const ImGuiWindow *w, const QuiColor &c, float alpha_scale = 1.0f)
{
    return drew_colour(w, ImGui::ColorConvertFloat4ToU32(ImVec4(c.r, c.g, c.b, c.a * alpha_scale)));
}

// The browser's own colours: its window, the empty thumbnail and the selected slot's
// outline; the buttons keep the in-game menu's.
TEST_F(Browser, SlotsAndRewindDrawInTheirOwnColours)
{
    ImGuiContext *context = ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    unsigned char *pixels;
    int w, h;
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    fill_history();
    const QuiTheme theme = qui_theme_resolve("nes");
    const ImU32 window_colour = ImGui::ColorConvertFloat4ToU32(ImVec4(0.055f, 0.07f, 0.10f, 1.0f));
    const ImU32 empty = IM_COL32(0x19, 0x20, 0x2D, 0xFF), outline = IM_COL32(0x64, 0xB2, 0xFF, 0xFF);
    const struct {
        bool rewind;
        const char *title;
    } modes[] = {{false, "Save states"}, {true, "Rewind"}};
    for (const auto &mode : modes) {
        SCOPED_TRACE(mode.title);
        host_browser_open(mode.rewind);
        for (float width : {1280.0f, 256.0f}) {
            draw_frames(width, width * 0.75f, 1);
            ImGuiWindow *window = active_window(mode.title);
            ASSERT_NE(window, nullptr);
            EXPECT_TRUE(drew_colour(window, window_colour)) << width;
            EXPECT_TRUE(drew_colour(window, theme.control)) << width; // buttons
            EXPECT_EQ(GImGui->ColorStack.Size, 0);
            // Thumbnails without a picture (no renderer here) are the empty colour.
            const ImGuiWindow *pictures = mode.rewind ? window : slot_grid();
            ASSERT_NE(pictures, nullptr);
            EXPECT_TRUE(drew_colour(pictures, empty)) << width;
            EXPECT_EQ(drew_colour(pictures, outline), !mode.rewind) << width;
        }
    }
    ImGui::DestroyContext(context);
}

// The real machine's states through the real loader.
class BrowserOnTheMachine : public Browser {
protected:
    void SetUp() override
    {
        Browser::SetUp();
        std::vector<uint8_t> image;
        char err[256];
        ASSERT_TRUE(plat_read_file(VORTHUNE_BINARY_DIR "/cartridges/demo.nes", image, err, sizeof err)) << err;
        ASSERT_TRUE(cyc_machine_load_rom(image.data(), image.size()));
        cyc_machine_power_on(0);
        cyc_exec_power_on();
        host_states.serialize_state = cyc_state_save_buffer;
        host_states.load_state = host_load_state_buffer;
    }
};

TEST_F(BrowserOnTheMachine, EditedOrTruncatedSlotsAreRefusedAndTheBrowserStays)
{
    for (int f = 0; f < 30; f++)
        cyc_run_frame();
    host_browser_open(false);
    host_slot_save();
    const std::string good = host_read_file(slot_file(0));
    ASSERT_GT(good.size(), 64u);
    std::string flipped = good;
    flipped[0] ^= 0x20; // the header's magic
    const std::string spoiled[] = {good.substr(0, good.size() / 2), good.substr(0, 7), flipped};
    for (const std::string &bytes : spoiled) {
        host_write_file(slot_file(0), bytes);
        host_browser_open(false); // refreshes the slots
        if (!host_browser_is_open())
            host_browser_open(false);
        EXPECT_FALSE(host_states.slots[0].thumbnail.valid);
        CaptureStdout();
        host_slot_load();
        const std::string out = GetCapturedStdout();
        EXPECT_EQ(out.find("State loaded"), std::string::npos) << out;
        EXPECT_TRUE(host_browser_is_open()) << out;
        EXPECT_GT(std::strlen(host_states.status), 0u);
    }
    // The good bytes still load, after the machine ran on: the state loaded
    // is the state saved.
    for (int f = 0; f < 10; f++)
        cyc_run_frame();
    host_write_file(slot_file(0), good);
    CaptureStdout();
    host_slot_load();
    EXPECT_NE(GetCapturedStdout().find("State loaded"), std::string::npos);
    uint8_t *again = nullptr;
    size_t size = 0;
    char err[256] = "";
    ASSERT_TRUE(cyc_state_save_buffer(&again, &size, err, sizeof err)) << err;
    EXPECT_TRUE(std::string(reinterpret_cast<char *>(again), size) == good);
    std::free(again);
}

} // namespace
