// The picture output in a real window on an X server of the test's own: the
// sharp pass's factor for a table of window sizes, integer scaling that steps
// aside for a window smaller than the picture, the game texture's sharp
// target and its failure streaks, and the shader preset's frame counter.
#include "host/host.h"
#include "host/video/video_internal.h"
#include "host_test_support.h"
#include "window_support.h"

#include "machine/machine.h"
#include "platform/files.h"

#include <SDL.h>

#include <string>
#include <vector>

namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// Runs the host's drawing code inside the test process, against the host's own globals for window,
// renderer, presentation and shader. A test changes host_settings, then calls open_window, which
// replaces whatever window was open, so one test can go through several sizes. TearDown also runs
// after a skipped or failed SetUp and has to cope with a half-built state.
class WindowPicture : public ::testing::Test {
protected:
    Xvfb x{"1280x1024x24"};
    HostScratch dir;
    // True only once SetUp has switched the allocation check, so that TearDown does not switch it
    // back after an early skip.
    bool unchecked = false;

    void SetUp() override
    {
        if (x.display().empty())
            GTEST_SKIP() << "Xvfb did not start";
        setenv("DISPLAY", x.display().c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        x_allocations_unchecked(true);
        unchecked = true;
        int init = -1;
        // Up to 250 tries with 20 ms between them, about five seconds in all, before the start
        // counts as failed. The initial -1 makes the loop run at least once.
        for (int i = 0; i < 250 && init != 0; i++) {
            init = SDL_Init(SDL_INIT_VIDEO);
            if (init != 0)
                SDL_Delay(20);
        }
        ASSERT_EQ(init, 0) << SDL_GetError();

        std::vector<uint8_t> image;
        char err[256];
        ASSERT_TRUE(plat_read_file(VORTHUNE_BINARY_DIR "/cartridges/demo.nes", image, err, sizeof err)) << err;
        ASSERT_TRUE(cyc_machine_load_rom(image.data(), image.size()));
        cyc_machine_power_on(0);
        cyc_exec_power_on();
        for (int i = 0; i < 30; i++)
            cyc_run_frame();
        host_settings_defaults(&host_settings);
        // Set after the defaults, which would overwrite it.
        host_settings.vsync = 0;
    }
    void TearDown() override
    {
        // The window, renderer and textures must go while SDL is still initialized, so this stands
        // before SDL_Quit.
        close_window();
        SDL_Quit();
        if (unchecked)
            x_allocations_unchecked(false);
        unsetenv("SDL_VIDEODRIVER");
    }

    // A window of w x h with the host's renderer and game texture.
    bool open_window(int w, int h)
    {
        // The renderer and presentation are single globals, so the earlier window is released
        // before its pointers are replaced. A failure further down returns false and leaves the
        // partial state for the next close_window to release.
        close_window();
        host_window = SDL_CreateWindow("picture", 0, 0, w, h, SDL_WINDOW_SHOWN);
        if (!host_window || !host_create_renderer())
            return false;
        int pw = 0, ph = 0;
        host_current_picture(&pw, &ph);
        return host_prepare_texture(pw, ph);
    }
    void close_window()
    {
        // Goes from the dependent objects to their owners: shader and presentation first, then the
        // renderer, then the window. SDL_DestroyRenderer frees the renderer's textures too, so
        // destroying the presentation after it would touch dead textures. Pointers and flags are
        // reset, which lets the function run again with nothing open.
        host_shader_destroy(host_shader, false);
        host_shader = nullptr;
        host_shader_tried = false;
        host_presentation_destroy(host_presentation);
        host_presentation = nullptr;
        host_texture_ok = false;
        if (host_renderer)
            SDL_DestroyRenderer(host_renderer);
        if (host_window)
            SDL_DestroyWindow(host_window);
        host_renderer = nullptr;
        host_window = nullptr;
    }
};

TEST_F(WindowPicture, TheSharpFactorFollowsTheWindowsSize)
{
    host_settings.integer_scale = 0;
    host_settings.sharp_filter = 1;
    // The factor is the smaller of w / 256 and h / 240, rounded down, and anything below 2 is
    // listed as 0, meaning no sharp pass. For 700x720 the ratios are 2.73 and 3, giving 2; for
    // 1200x500 they are 4.68 and 2.08, also giving 2; 500x480 reaches only 1.95 and gets 0.
    const struct {
        int w, h, factor;
    } cases[] = {
        {256, 240, 0}, {500, 480, 0}, {512, 480, 2}, {700, 720, 2}, {800, 720, 3}, {1100, 960, 4}, {1200, 500, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        ASSERT_TRUE(open_window(c.w, c.h)) << SDL_GetError();
        ASSERT_FALSE(SDL_RenderGetIntegerScale(host_renderer));
        host_render_frame();
        EXPECT_EQ(host_presentation->sharp_width, 256 * c.factor);
        EXPECT_EQ(host_presentation->sharp_height, 240 * c.factor);
        EXPECT_EQ(host_presentation->sharp_target != nullptr, c.factor >= 2);
    }
    // With integer scaling the picture is scaled whole already: no sharp pass.
    host_settings.integer_scale = 1;
    // The same size gave factor 3 in the table above, so only the setting can account for the
    // missing target.
    ASSERT_TRUE(open_window(800, 720));
    host_render_frame();
    EXPECT_EQ(host_presentation->sharp_target, nullptr);
}

TEST_F(WindowPicture, IntegerScalingStepsAsideForAWindowSmallerThanThePicture)
{
    host_settings.integer_scale = 1;
    ASSERT_TRUE(open_window(200, 200));
    EXPECT_FALSE(SDL_RenderGetIntegerScale(host_renderer));
    ASSERT_TRUE(open_window(600, 600));
    EXPECT_TRUE(SDL_RenderGetIntegerScale(host_renderer));
    host_settings.integer_scale = 0;
    // An open renderer takes up the changed setting through this call; the windows above got it
    // while being opened.
    host_update_integer_scale();
    EXPECT_FALSE(SDL_RenderGetIntegerScale(host_renderer));
}

TEST_F(WindowPicture, TheSharpTargetIsKeptRebuiltAndDroppedWithTheSize)
{
    ASSERT_TRUE(open_window(256, 240));
    HostPresentation *p = host_presentation;
    SDL_Texture *source = host_presentation_texture(p);
    const SDL_Rect dst = {0, 0, 256, 240};
    for (int factor : {0, 1}) {
        EXPECT_EQ(host_presentation_draw(p, source, nullptr, &dst, 256, 240, factor), 1);
        EXPECT_EQ(p->sharp_target, nullptr);
    }
    // The destination stays 256x240, so the target's size comes from the source and the factor: 3
    // x 256 by 3 x 240.
    EXPECT_EQ(host_presentation_draw(p, source, nullptr, &dst, 256, 240, 3), 1);
    SDL_Texture *target = p->sharp_target;
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(p->sharp_width, 768);
    EXPECT_EQ(p->sharp_height, 720);
    EXPECT_EQ(host_presentation_draw(p, source, nullptr, &dst, 256, 240, 3), 1);
    // The same pointer shows that an unchanged size reuses the texture instead of building one for
    // each draw.
    EXPECT_EQ(p->sharp_target, target);
    EXPECT_EQ(host_presentation_draw(p, source, nullptr, &dst, 256, 240, 4), 1);
    // Only the sizes are compared here, since a rebuilt texture may get the old one's address.
    EXPECT_EQ(p->sharp_width, 1024);
    EXPECT_EQ(p->sharp_height, 960);

    // A resize to the same size keeps everything; another size drops the target.
    target = p->sharp_target;
    EXPECT_EQ(host_presentation_resize(p, 256, 240), 1);
    EXPECT_EQ(p->sharp_target, target);
    EXPECT_EQ(host_presentation_resize(p, 320, 240), 1);
    EXPECT_EQ(p->sharp_target, nullptr);
    EXPECT_EQ(p->sharp_width, 0);
    // A refused size leaves the presentation as it was, still 320 wide.
    EXPECT_EQ(host_presentation_resize(p, 0, 240), 0);
    EXPECT_EQ(p->width, 320);

    // Uploads need pixels and a pitch.
    std::vector<uint32_t> pixels(320 * 240, 0xFF00FF);
    // The pitch is in bytes: 320 pixels of 4 bytes each.
    EXPECT_EQ(host_presentation_upload(p, pixels.data(), 320 * 4), 1);
    EXPECT_EQ(host_presentation_upload(p, pixels.data(), 0), 0);
    EXPECT_EQ(host_presentation_upload(p, nullptr, 320 * 4), 0);
    EXPECT_EQ(host_presentation_draw(nullptr, source, nullptr, &dst, 256, 240, 0), 0);
    EXPECT_EQ(host_presentation_draw(p, nullptr, nullptr, &dst, 256, 240, 0), 0);
}

TEST_F(WindowPicture, ATargetPastTheRendererLimitIsReportedOncePerStreak)
{
    ASSERT_TRUE(open_window(256, 240));
    SDL_RendererInfo info;
    ASSERT_EQ(SDL_GetRendererInfo(host_renderer, &info), 0);
    // Without a limit the factor below would come out as 1, which needs no target and so cannot
    // fail.
    if (info.max_texture_width <= 0)
        GTEST_SKIP() << "the renderer names no texture limit";
    HostPresentation *p = host_presentation;
    SDL_Texture *source = host_presentation_texture(p);
    const SDL_Rect dst = {0, 0, 256, 240};
    // The smallest factor whose width passes the limit. With a limit of 16384 it is 65, and 65 x
    // 256 = 16640; the height, 15600, would still fit, so the width alone can cause the fallback.
    const int over = info.max_texture_width / 256 + 1;
    const std::string message = "quarn-presentation: sharp target " + std::to_string(256 * over) + "x" +
                                std::to_string(240 * over) + " exceeds renderer limit " +
                                std::to_string(info.max_texture_width) + "x" + std::to_string(info.max_texture_height) +
                                "; using nearest fallback\n";
    CaptureStderr();
    // The draw still returns 1, because the picture is shown without the sharp target. The second
    // failure belongs to the same streak and adds no message.
    EXPECT_EQ(host_presentation_draw(p, source, nullptr, &dst, 256, 240, over), 1);
    EXPECT_EQ(host_presentation_draw(p, source, nullptr, &dst, 256, 240, over), 1);
    EXPECT_EQ(GetCapturedStderr(), message);
    EXPECT_EQ(p->sharp_fallback, 1);
    // A target that can be made ends the streak; the next failure is told again.
    EXPECT_EQ(host_presentation_draw(p, source, nullptr, &dst, 256, 240, 2), 1);
    EXPECT_EQ(p->sharp_fallback, 0);
    CaptureStderr();
    EXPECT_EQ(host_presentation_draw(p, source, nullptr, &dst, 256, 240, over), 1);
    EXPECT_EQ(GetCapturedStderr(), message);
    // An overflowing factor falls back without a word.
    CaptureStderr();
    // 256 times this factor does not fit in an int, so there is no target size to report.
    EXPECT_EQ(host_presentation_draw(p, source, nullptr, &dst, 256, 240, 0x7FFFFFFF), 1);
    EXPECT_EQ(GetCapturedStderr(), "");
}

TEST_F(WindowPicture, TheScaleModeCanBeLeftToSdl)
{
    ASSERT_TRUE(open_window(256, 240));
    HostPresentation *p = host_presentation;
    SDL_ScaleMode mode;
    ASSERT_EQ(SDL_GetTextureScaleMode(p->texture, &mode), 0);
    EXPECT_EQ(mode, SDL_ScaleModeNearest);
    EXPECT_EQ(host_presentation_set_scale_mode(p, 1), 0);
    SDL_GetTextureScaleMode(p->texture, &mode);
    EXPECT_EQ(mode, SDL_ScaleModeLinear);
    // With -1 the texture keeps the mode it had, here the linear one from the call before, while
    // the presentation remembers the -1.
    EXPECT_EQ(host_presentation_set_scale_mode(p, -1), -1);
    SDL_GetTextureScaleMode(p->texture, &mode);
    EXPECT_EQ(mode, SDL_ScaleModeLinear);
    EXPECT_EQ(p->scale_mode, -1);
    EXPECT_EQ(host_presentation_set_scale_mode(nullptr, 5), 5);
}

TEST_F(WindowPicture, TheShaderCountsItsDrawsAndLeavesSdlsStateAlone)
{
    const std::string path = dir.path("count.glsl");
    // The fragment shader's result depends on FrameCount, since a GLSL compiler may drop a uniform
    // that has no effect and its location would then be -1. The counter is never negative, so the
    // picture keeps its full brightness.
    host_write_file(path, "#if defined(VERTEX)\n"
                          "in vec2 VertexCoord;\nin vec2 TexCoord;\nout vec2 uv;\n"
                          "void main() { uv = TexCoord; gl_Position = vec4(VertexCoord * 2.0 - 1.0, 0.0, 1.0); }\n"
                          "#elif defined(FRAGMENT)\n"
                          "uniform sampler2D Texture;\nuniform int FrameCount;\nin vec2 uv;\n"
                          "void main() { gl_FragColor = texture(Texture, uv) * (FrameCount >= 0 ? 1.0 : 0.5); }\n"
                          "#endif\n");
    std::snprintf(host_settings.shader, sizeof host_settings.shader, "%s", path.c_str());
    ASSERT_TRUE(open_window(256, 240));
    for (int i = 0; i < 3; i++)
        host_render_frame();
    ASSERT_NE(host_shader, nullptr);
    EXPECT_EQ(host_shader->frame_count, 3);
    EXPECT_GE(host_shader->u_frame_count, 0);
    EXPECT_EQ(host_shader->u_output_size, -1); // not in the program
    // SDL's own drawing after the shader is still right: a red rectangle lands.
    SDL_SetRenderDrawColor(host_renderer, 255, 0, 0, 255);
    const SDL_Rect box = {10, 10, 4, 4};
    SDL_RenderFillRect(host_renderer, &box);
    uint32_t pixel = 0;
    // One pixel inside the box, which covers 10 to 13 both ways; the mask below leaves alpha out
    // of the comparison.
    const SDL_Rect at = {11, 11, 1, 1};
    ASSERT_EQ(SDL_RenderReadPixels(host_renderer, &at, SDL_PIXELFORMAT_ARGB8888, &pixel, 4), 0);
    EXPECT_EQ(pixel & 0xFFFFFF, 0xFF0000u);
    // The counter wraps to 0 after its largest value.
    host_shader->frame_count = 2147483647;
    host_render_frame();
    EXPECT_EQ(host_shader->frame_count, 0);
    host_settings.shader[0] = '\0';
}

} // namespace
