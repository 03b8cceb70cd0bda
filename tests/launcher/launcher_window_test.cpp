// The launcher window under an X server of its own: the harness configuration
// through qui_run_standalone in a child process, smoke frames, a scripted
// visit with its "[dbg]" lines and screenshot, PLAY, launcher-window.ini.
#include <gtest/gtest.h>

#include "../host/window_support.h"
#include "launcher/services/window.h"
#include "launcher_harness.h"
#include "launcher_visit.h"

#include <stb_image.h>

#include <SDL.h>

#include <chrono>
#include <functional>
#include <set>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

bool contains(const std::string &s, const std::string &part) { return s.find(part) != std::string::npos; }

class LauncherWindow : public ::testing::Test {
protected:
    Xvfb xvfb{"1280x1024x24"};
    qui_test::Host host;
    void SetUp() override
    {
        if (xvfb.display().empty())
            GTEST_SKIP() << "no X server could be started";
    }
    std::string ini() const { return host.path("launcher-window.ini"); }
};

TEST_F(LauncherWindow, SmokeFramesCloseAfterThreeFrames)
{
    Visit v = run_visit(xvfb.display(), host, {{"ZKL_SMOKE_FRAMES", "3"}, {"ZKL_BOOT_TIMING", "1"}});
    ASSERT_EQ(v.result, QUI_RUN_CLOSED) << v.err;
    EXPECT_TRUE(contains(v.err, "[launcher] SDL runtime ")) << v.err;
    // The visit's boot marks in their order, the first swap among them.
    const char *marks[] = {"qui:run_window:enter", "qui:platform_open:begin", "qui:platform_open:window+gl_ready",
                           "qui:model+binds_ready", "qui:backend_run:begin", "qui:imgui_gl_ready",
                           "qui:textures_loaded", "qui:fonts_built", "qui:first_swap", "qui:action_requested",
                           "qui:input_closed", "qui:backend_closed", "qui:platform_closed"};
    size_t at = 0;
    for (const char *m : marks) {
        size_t found = v.err.find(std::string("  ") + m + "\n", at);
        ASSERT_NE(found, std::string::npos) << m << "\n" << v.err;
        at = found;
    }
    EXPECT_TRUE(contains(v.err, "[qui] no flag sheet at assets/img/flags.png")) << v.err;
    // The flag sheet is process-wide: a sheet an earlier test installed may still be there.
    EXPECT_TRUE(contains(v.err, "[qui] color emoji backend: none; flags: ")) << v.err;
    // The window's size in logical units, in its three lines.
    std::string text = window_read_file(ini());
    EXPECT_EQ(text.rfind("# Launcher dimensions in logical UI units.\nlogical_width=", 0), 0u) << text;
    EXPECT_TRUE(contains(text, "\nlogical_height=")) << text;
    int w = 0, h = 0;
    qui_window_ini_read(ini().c_str(), &w, &h);
    EXPECT_GE(w, 820);
    EXPECT_GE(h, 600);
}

TEST_F(LauncherWindow, ScriptedVisitPrintsAndShootsTheMainWindow)
{
    const std::string shot = host.path("main.png");
    const std::string script = "view:settings; wait:2;view:dashboard;;click:40,40;key:escape;key:nosuchkey;bogus;"
                               "wait:2;shot:" + shot + ";quit";
    Visit v = run_visit(xvfb.display(), host, {{"ZKL_SCRIPT", script}});
    ASSERT_EQ(v.result, QUI_RUN_CLOSED) << v.err;
    EXPECT_TRUE(contains(v.err, "[dbg] script: 10 commands\n")) << v.err;
    EXPECT_TRUE(contains(v.err, "[dbg] unknown key: nosuchkey\n")) << v.err;
    EXPECT_TRUE(contains(v.err, "[dbg] unknown command: bogus\n")) << v.err;
    EXPECT_TRUE(contains(v.err, "[dbg] shot -> " + shot + " (")) << v.err;
    int w = 0, h = 0, comp = 0;
    unsigned char *px = stbi_load(shot.c_str(), &w, &h, &comp, 3);
    ASSERT_NE(px, nullptr) << v.err;
    EXPECT_GE(w, 820);
    EXPECT_GE(h, 600);
    int lw = 0, lh = 0;
    qui_window_ini_read(ini().c_str(), &lw, &lh);
    EXPECT_EQ(w, lw); // no scaling under Xvfb: the drawable is the logical size
    EXPECT_EQ(h, lh);
    // The main window, not one flat colour: backdrop, header text, scanlines.
    std::set<uint32_t> colours;
    for (int i = 0; i < w * h; ++i)
        colours.insert(uint32_t(px[i * 3]) << 16 | uint32_t(px[i * 3 + 1]) << 8 | px[i * 3 + 2]);
    stbi_image_free(px);
    EXPECT_GT(colours.size(), 8u);
}

TEST_F(LauncherWindow, SixtyFifthCommandNeverRuns)
{
    std::string script;
    for (int i = 0; i < 64; ++i)
        script += "wait:0;";
    script += "bogus65";
    Visit v = run_visit(xvfb.display(), host, {{"ZKL_SCRIPT", script}});
    ASSERT_EQ(v.result, QUI_RUN_CLOSED) << v.err; // the end of the 64 commands closes the launcher
    EXPECT_TRUE(contains(v.err, "[dbg] script: 64 commands\n")) << v.err;
    EXPECT_FALSE(contains(v.err, "bogus65")) << v.err;
}

TEST_F(LauncherWindow, RefusedSizeIsNotSaved)
{
    const char kept[] = "# Launcher dimensions in logical UI units.\nlogical_width=900\nlogical_height=700\n";
    host.write_text("launcher-window.ini", kept);
    Visit v = run_visit(xvfb.display(), host, {{"ZKL_SCRIPT", "size:150x150;wait:3;quit"}});
    ASSERT_EQ(v.result, QUI_RUN_CLOSED) << v.err;
    EXPECT_EQ(window_read_file(ini()), kept);
}

TEST_F(LauncherWindow, ScriptedPlayHandsBackTheImage)
{
    Visit v = run_visit(xvfb.display(), host, {{"ZKL_SCRIPT", "wait:2;play;wait:30;quit"}},
                        host.fixture_path.c_str());
    ASSERT_EQ(v.result, QUI_RUN_PLAY) << v.err;
    EXPECT_TRUE(contains(v.err, "[dbg] Play requested through the normal button action\n")) << v.err;
    EXPECT_EQ(v.out_path, host.fixture_path);
}

TEST_F(LauncherWindow, FailedPreparationAfterPlayEndsTheScript)
{
    host.stub.prepare_play_result = 0; // the mods plan cannot be prepared
    Visit v = run_visit(xvfb.display(), host, {{"ZKL_SCRIPT", "play;wait:30;quit"}}, host.fixture_path.c_str());
    ASSERT_EQ(v.result, QUI_RUN_CLOSED) << v.err;
    EXPECT_TRUE(contains(v.err, "[dbg] Play requested through the normal button action\n")) << v.err;
    EXPECT_TRUE(contains(v.err, "[dbg] Play preparation refused: stub provider refused\n")) << v.err;
}

TEST_F(LauncherWindow, PlayRefusedWithoutAVerifiedImage)
{
    Visit v = run_visit(xvfb.display(), host, {{"ZKL_SCRIPT", "play;quit"}});
    ASSERT_EQ(v.result, QUI_RUN_CLOSED) << v.err;
    EXPECT_TRUE(contains(v.err, "[dbg] Play refused by the normal launch gate\n")) << v.err;
}

TEST_F(LauncherWindow, ForcedScaleDoublesTheWindowNotTheLayout)
{
    host.write_text("launcher-window.ini", "logical_width=500\nlogical_height=400\n");
    const std::string shot = host.path("scaled.png");
    Visit v = run_visit(xvfb.display(), host, {{"ZKL_FORCE_SCALE", "2"}, {"ZKL_SCRIPT", "wait:2;shot:" + shot + ";quit"}});
    ASSERT_EQ(v.result, QUI_RUN_CLOSED) << v.err;
    EXPECT_TRUE(contains(v.err, "[dbg] shot -> " + shot + " (1000x800)\n")) << v.err;
    int w = 0, h = 0;
    qui_window_ini_read(ini().c_str(), &w, &h);
    EXPECT_EQ(w, 500); // logical units: the drawable divided by the forced scale
    EXPECT_EQ(h, 400);
}

TEST_F(LauncherWindow, HostWindowWithoutOpenGLIsRefused)
{
    const char kept[] = "logical_width=900\nlogical_height=700\n";
    host.write_text("launcher-window.ini", kept);
    Visit v = run_child(xvfb.display(), host, {}, [&](char *out, size_t size) {
        if (SDL_Init(SDL_INIT_VIDEO) != 0)
            return 100;
        SDL_Window *plain = SDL_CreateWindow("host", 0, 0, 320, 240, SDL_WINDOW_HIDDEN);
        if (!plain)
            return 101;
        const int r = int(qui_run_window(plain, "Launcher", &host.live, &host.config, host.dir.c_str(), nullptr, out,
                                         size));
        SDL_DestroyWindow(plain);
        return r;
    });
    EXPECT_EQ(v.result, QUI_RUN_FAILURE) << v.err;
    EXPECT_EQ(window_read_file(ini()), kept); // a host window: the size file is left alone
}

TEST_F(LauncherWindow, AttachedToAHostWindowItDrawsThereAndKeepsIt)
{
    const std::string shot = host.path("attached.png");
    Visit v = run_child(xvfb.display(), host, {{"ZKL_SCRIPT", "wait:1;shot:" + shot + ";quit"}},
                        [&](char *out, size_t size) {
                            if (SDL_Init(SDL_INIT_VIDEO) != 0)
                                return 100;
                            SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
                            SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
                            SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
                            SDL_Window *game = SDL_CreateWindow("game", 0, 0, 640, 480, SDL_WINDOW_OPENGL);
                            if (!game)
                                return 101;
                            const int r = int(qui_run_window(game, "Launcher", &host.live, &host.config,
                                                             host.dir.c_str(), nullptr, out, size));
                            // The host's window outlives the visit.
                            if (SDL_GetWindowID(game) == 0)
                                return 102;
                            SDL_DestroyWindow(game);
                            return r;
                        });
    ASSERT_EQ(v.result, QUI_RUN_CLOSED) << v.err;
    EXPECT_TRUE(contains(v.err, "[dbg] shot -> " + shot + " (640x480)\n")) << v.err;
    EXPECT_FALSE(std::filesystem::exists(ini())); // no size file for a host window
}

} // namespace
