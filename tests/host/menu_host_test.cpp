// The runtime UI host on SDL's display-less video driver with a software
// renderer: start and stop, the menu shortcut with the browser, input that
// the browser or nobody takes, and a UI frame that leaves the renderer's
// logical size and viewport as it found them.
#include "states_support.h"
#include "launcher/shell/menu.h"

#include <SDL.h>

namespace {

namespace fm = fake_machine;

// Each test gets a hidden 768 x 720 window, a software renderer and a UI host that is given its
// settings, its machine callbacks and the base path for state files through one context. The tests
// then drive the host by direct calls or by hand-made SDL events, and read the result back from
// the menu, the browser state, the renderer or the disk. Teardown runs in the reverse order of
// setup.
class MenuHost : public StatesTest {
protected:
    void SetUp() override
    {
        StatesTest::SetUp();
        host_states_shutdown();
        // SDL reads this variable when the video subsystem starts, so it has to be set before the
        // next call.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        window = SDL_CreateWindow("ui", 0, 0, 768, 720, SDL_WINDOW_HIDDEN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
        ASSERT_NE(renderer, nullptr) << SDL_GetError();
        host_settings_defaults(&settings);
        HostMenuContext c = {};
        c.settings = &settings;
        c.frame_counter = fm::frame_counter;
        c.serialize_state = fm::serialize;
        c.load_state = fm::load;
        c.title = "demo";
        // Kept in a member because the context holds only a pointer into the string, which must
        // outlive this function.
        state_path = dir.path("saves/Game.veriraze");
        c.state_path = state_path.c_str();
        ASSERT_TRUE(host_ui_init(window, renderer, &c));
    }
    void TearDown() override
    {
        host_ui_shutdown();
        EXPECT_EQ(host_menu_get(), nullptr);
        // TearDown also runs after a failed ASSERT in SetUp, so either pointer may still be null.
        if (renderer)
            SDL_DestroyRenderer(renderer);
        if (window)
            SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        unsetenv("SDL_VIDEODRIVER");
        StatesTest::TearDown();
    }

    HostSettings settings;
    SDL_Window *window = nullptr;
    SDL_Renderer *renderer = nullptr;
};

TEST_F(MenuHost, TheMenuShortcutTogglesTheMenuAndClosesTheBrowser)
{
    EXPECT_FALSE(host_menu_ui_active());
    host_menu_toggle();
    EXPECT_TRUE(qui_menu_is_open(host_menu_get()));
    EXPECT_TRUE(host_menu_ui_active());
    EXPECT_TRUE(host_menu_open_browser(false)); // the browser takes the menu's place
    EXPECT_FALSE(qui_menu_is_open(host_menu_get()));
    EXPECT_TRUE(host_menu_ui_active());
    host_menu_input(QUI_MENU_INPUT_MENU, false); // keys go to the browser's own feed
    EXPECT_FALSE(qui_menu_is_open(host_menu_get()));
    // With the browser open, the toggle closes it and does not bring the menu up in its place.
    host_menu_toggle();
    EXPECT_FALSE(host_browser_is_open());
    EXPECT_FALSE(qui_menu_is_open(host_menu_get()));
    EXPECT_FALSE(host_menu_ui_active());
}

TEST_F(MenuHost, AUIFrameKeepsTheRenderersLogicalSizeAndViewport)
{
    // A third of the window each way, so a frame that left window-pixel units behind would show in
    // the checks below.
    SDL_RenderSetLogicalSize(renderer, 256, 240);
    int lw = 0, lh = 0;
    SDL_Rect before, after;
    SDL_RenderGetViewport(renderer, &before);
    // Pass 0 draws with nothing opened, pass 1 with the menu open, pass 2 with it closed again and
    // a notice set.
    for (int pass = 0; pass < 3; pass++) {
        if (pass == 1)
            host_menu_toggle(); // the menu
        if (pass == 2) {
            host_menu_toggle();
            host_menu_set_notice("", "STATE SAVED"); // a notice over the game
        }
        SDL_RenderClear(renderer);
        host_ui_draw();
        SDL_RenderGetLogicalSize(renderer, &lw, &lh);
        SDL_RenderGetViewport(renderer, &after);
        EXPECT_EQ(lw, 256) << pass;
        EXPECT_EQ(lh, 240) << pass;
        EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0) << pass;
    }
    host_menu_open_browser(false);
    host_ui_draw();
    SDL_RenderGetLogicalSize(renderer, &lw, &lh);
    EXPECT_EQ(lw, 256);
}

TEST_F(MenuHost, EventsReachTheBrowserThroughTheHost)
{
    host_menu_open_browser(false);
    SDL_Event e = {};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = SDL_SCANCODE_RIGHT;
    host_ui_handle_event(&e);
    // The index counts from 0, so 1 is the slot whose file name says slot02.
    EXPECT_EQ(host_states.selected_slot, 1);
    e.key.keysym.scancode = SDL_SCANCODE_S;
    host_ui_handle_event(&e);
    EXPECT_EQ(host_read_file(dir.path("saves/Game.slot02.veriraze")), "state");
}

} // namespace
