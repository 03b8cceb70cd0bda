// The Zapper mouse in a real window under Xvfb with SDL's x11 driver: the
// pointer over a window twice the picture's size aims at half its position.
#include "host/host.h"
#include "window_support.h"

#include "machine/machine.h"

#include <SDL.h>

#include <gtest/gtest.h>

namespace {

class ZapperWindow : public ::testing::Test {
protected:
    Xvfb x;
    SDL_Window *window = nullptr;
    SDL_Renderer *renderer = nullptr;
    bool unchecked = false;

    void SetUp() override
    {
        if (x.display().empty())
            GTEST_SKIP() << "Xvfb did not start";
        setenv("DISPLAY", x.display().c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        x_allocations_unchecked(true);
        unchecked = true;
        // A server that has just named its display may not take connections yet.
        int init = -1;
        for (int i = 0; i < 250 && init != 0; i++) {
            init = SDL_Init(SDL_INIT_VIDEO);
            if (init != 0)
                SDL_Delay(20);
        }
        ASSERT_EQ(init, 0) << SDL_GetError();
        window = SDL_CreateWindow("zapper", 0, 0, 512, 480, SDL_WINDOW_SHOWN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
        ASSERT_NE(renderer, nullptr) << SDL_GetError();
        SDL_RenderSetLogicalSize(renderer, 256, 240);
        host_window = window;
        host_renderer = renderer;
        host_settings_defaults(&host_settings);
        cyc_zapper_set_port(1);
    }
    void TearDown() override
    {
        host_window = nullptr;
        host_renderer = nullptr;
        cyc_zapper_set_port(0);
        if (renderer)
            SDL_DestroyRenderer(renderer);
        if (window)
            SDL_DestroyWindow(window);
        SDL_Quit();
        if (unchecked)
            x_allocations_unchecked(false);
        unsetenv("SDL_VIDEODRIVER");
    }

    // Moves the pointer and waits for the window to report it (mouse focus and
    // position). The warp is repeated: before the server has mapped the window it
    // does nothing.
    bool point_at(int wx, int wy)
    {
        for (int i = 0; i < 2000; i++) {
            if (i % 20 == 0)
                SDL_WarpMouseInWindow(window, wx, wy);
            SDL_PumpEvents();
            int mx, my;
            SDL_GetMouseState(&mx, &my);
            if ((SDL_GetWindowFlags(window) & SDL_WINDOW_MOUSE_FOCUS) && mx == wx && my == wy)
                return true;
            SDL_Delay(5);
        }
        return false;
    }
};

TEST_F(ZapperWindow, PointerAimsThroughTheLogicalSize)
{
    ASSERT_TRUE(point_at(21, 41));
    host_zapper_update();
    CycZapperState z;
    cyc_zapper_state(&z);
    EXPECT_EQ(z.x, 10);
    EXPECT_EQ(z.y, 20);
    EXPECT_EQ(z.trigger, 0);
    EXPECT_EQ(host_crosshair_x, 10);
    EXPECT_EQ(host_crosshair_y, 20);

    ASSERT_TRUE(point_at(511, 479));
    host_zapper_update();
    cyc_zapper_state(&z);
    EXPECT_EQ(z.x, 255);
    EXPECT_EQ(z.y, 239);

    // With the Zapper mouse off the aim is off-screen and no crosshair shows.
    host_settings.zapper_mouse = 0;
    host_zapper_update();
    cyc_zapper_state(&z);
    EXPECT_EQ(z.x, -1);
    EXPECT_EQ(host_crosshair_x, -1);
    EXPECT_EQ(host_crosshair_y, -1);

    // No Zapper connected: nothing is touched.
    host_settings.zapper_mouse = 1;
    cyc_zapper_set_port(0);
    host_crosshair_x = 77;
    host_zapper_update();
    EXPECT_EQ(host_crosshair_x, 77);
}

} // namespace
