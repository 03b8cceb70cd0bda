// The Zapper mouse in a real window under Xvfb with SDL's x11 driver: the
// pointer over a window twice the picture's size aims at half its position.
#include "host/host.h"

#include "machine/machine.h"

#include <SDL.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
// The X libraries SDL loads keep a few allocations of their own past SDL_Quit,
// after they are unloaded; they are not this program's to free.
static void x_allocations_unchecked(bool on)
{
    if (on)
        __lsan_disable();
    else
        __lsan_enable();
}
#else
static void x_allocations_unchecked(bool) {}
#endif

namespace {

// An X server of our own for the test; it asks the server for a free display number.
class Xvfb {
public:
    Xvfb()
    {
        // Servers started at the same moment by other tests can claim the same display
        // number; the loser exits. Start again until one stays up with its socket.
        for (int attempt = 0; attempt < 5 && display_.empty(); attempt++)
            start();
    }
    ~Xvfb()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string &display() const { return display_; }

private:
    void start()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", "-nolisten", "tcp",
                   static_cast<char *>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        if (pid_ < 0) {
            close(fds[0]);
            return;
        }
        char buf[32] = {};
        ssize_t n = read(fds[0], buf, sizeof buf - 1);
        close(fds[0]);
        while (n > 0 && (buf[n - 1] == '\n' || buf[n - 1] == '\r'))
            buf[--n] = '\0';
        std::string socket = std::string("/tmp/.X11-unix/X") + buf;
        for (int i = 0; n > 0 && i < 200; i++) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_)
                break;  // lost the display to another server
            if (access(socket.c_str(), F_OK) == 0) {
                display_ = std::string(":") + buf;
                return;
            }
            usleep(10000);
        }
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    pid_t pid_ = -1;
    std::string display_;
};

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
