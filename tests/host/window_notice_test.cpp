// What the game window says on screen, in the real program under Xvfb: the
// fast-forward mark while the pad holds fast-forward, the notice of a
// screenshot, the reason a shader preset cannot be loaded, and a window
// without sound. The window is
// read back through its presentation captures and compared with a run that
// differs only in the one thing.
#include "host_test_support.h"
#include "window_support.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

class WindowNoticeTest : public ::testing::Test {
protected:
    Xvfb x{"1024x768x24"};
    HostScratch dir;
    std::string rom;

    void SetUp() override
    {
        if (x.display().empty())
            GTEST_SKIP() << "Xvfb did not start";
        rom = dir.path("demo.nes");
        std::filesystem::copy_file(demo_cartridge(), rom);
    }

    // A run of `frames` frames at scale 2 with a capture every `every` passes named NAME_FRAME.png.
    WindowRun run(const std::string &name, const std::string &config, const std::string &pad, int frames, int every,
                  const std::vector<std::pair<std::string, std::string>> &env = {})
    {
        host_write_file(dir.path(name + ".ini"), config);
        host_write_file(dir.path(name + ".pad"), pad);
        return run_window(x.display(), dir.path(),
                          {rom, "--config", dir.path(name + ".ini"), "--scale", "2", "--virtual-pad",
                           dir.path(name + ".pad"), "--exit-after", std::to_string(frames), "--present-out",
                           dir.path(name + ".png"), "--present-every", std::to_string(every)},
                          env);
    }
    bool shown(const std::string &name, int frame, PngPicture *out)
    {
        char file[64];
        std::snprintf(file, sizeof file, "%s_%05d.png", name.c_str(), frame);
        return png_read(dir.path(file), out);
    }
    // Pixels of exactly `colour` in the rectangle.
    static int count(const PngPicture &p, int x0, int y0, int x1, int y1, uint32_t colour)
    {
        int n = 0;
        for (int y = y0; y < y1 && y < p.height; y++)
            for (int x = x0; x < x1 && x < p.width; x++)
                n += (p.at(x, y) & 0xFFFFFFu) == colour;
        return n;
    }
    // Pixels that differ between two pictures in the rectangle.
    static int differ(const PngPicture &a, const PngPicture &b, int x0, int y0, int x1, int y1)
    {
        int n = 0;
        for (int y = y0; y < y1 && y < a.height && y < b.height; y++)
            for (int x = x0; x < x1 && x < a.width && x < b.width; x++)
                n += (a.at(x, y) & 0xFFFFFFu) != (b.at(x, y) & 0xFFFFFFu);
        return n;
    }
};

TEST_F(WindowNoticeTest, FastForwardCarriesItsMark)
{
    // The pad's right trigger holds fast-forward from frame 30 to frame 600.
    WindowRun r = run("ff", "", "30 righttrigger+\n600 none\n", 660, 3);
    ASSERT_EQ(r.code, 0) << r.err;
    int with_mark = 0, before = 0, after = 0, marked_outside = 0;
    for (const auto &entry : std::filesystem::directory_iterator(dir.path())) {
        const std::string file = entry.path().filename().string();
        int frame = 0;
        if (std::sscanf(file.c_str(), "ff_%d.png", &frame) != 1)
            continue;
        PngPicture p;
        ASSERT_TRUE(png_read(entry.path().string(), &p)) << file;
        ASSERT_EQ(p.width, 512);
        // The mark: white arrows in the top right corner, which the demo's picture never has.
        const bool marked = count(p, p.width - 72, 0, p.width, 48, 0xFFFFFF) > 40;
        if (frame >= 40 && frame <= 590) {
            with_mark += marked;
        } else if (frame < 30 || frame > 610) {
            (frame < 30 ? before : after)++;
            marked_outside += marked;
        }
    }
    EXPECT_GT(with_mark, 0) << "no capture while fast-forwarding shows the mark";
    EXPECT_GT(before, 0);
    EXPECT_GT(after, 0);
    EXPECT_EQ(marked_outside, 0);
}

TEST_F(WindowNoticeTest, AScreenshotAndAShaderThatCannotLoadSaySoInTheWindow)
{
    // The pad's X takes the screenshot at frame 40; the same run without it is the reference.
    const std::string shortcut = "[Gamepad.Shortcuts]\nscreenshot = x\n";
    WindowRun shot = run("shot", shortcut, "40 x\n41 none\n", 80, 5);
    WindowRun plain = run("plain", shortcut, "40 none\n", 80, 5);
    ASSERT_EQ(shot.code, 0) << shot.err;
    ASSERT_EQ(plain.code, 0) << plain.err;
    EXPECT_NE(shot.out.find("saved cyc_shot_0000.png\n"), std::string::npos) << shot.out;
    // A preset whose shader file is missing.
    host_write_file(dir.path("broken.glslp"), "shaders = 1\nshader0 = missing.glsl\n");
    WindowRun shader = run("shader", shortcut + "[Display]\nShader = " + dir.path("broken.glslp") + "\n", "40 none\n",
                           80, 5);
    ASSERT_EQ(shader.code, 0) << shader.err;
    EXPECT_NE(shader.err.find("[Video shader] " + dir.path("broken.glslp") +
                              ": broken.glslp: its shader missing.glsl cannot be read (No such file or directory)\n"),
              std::string::npos)
        << shader.err;

    // A frame the three runs all show, a little after the press.
    PngPicture a, b, c;
    int frame = 50;
    while (frame < 80 && !(shown("shot", frame, &a) && shown("plain", frame, &b) && shown("shader", frame, &c)))
        frame++;
    ASSERT_LT(frame, 80) << "no frame shown by all three runs";
    // The notice is a panel at the top centre; the rest of the window is the same picture.
    EXPECT_GT(differ(a, b, 96, 0, 416, 120), 500) << "no screenshot notice";
    EXPECT_EQ(differ(a, b, 0, 240, 512, 480), 0);
    EXPECT_GT(differ(c, b, 96, 0, 416, 120), 500) << "no shader notice";
    EXPECT_EQ(differ(c, b, 0, 240, 512, 480), 0);
}

// A preset whose shader does not compile: the reason names the preset, the notice
// stays inside the window, and the session log keeps all the compiler said, past the
// 512 bytes standard error gets.
TEST_F(WindowNoticeTest, AShaderThatDoesNotCompileIsNamedAndItsWholeLogKept)
{
    std::string body = "#ifdef VERTEX\nvoid main() { gl_Position = vec4(0.0); }\n#else\nvoid main() {\n";
    for (int i = 0; i < 40; i++)
        body += "  float v" + std::to_string(i) + " = missing_value_" + std::to_string(i) + ";\n";
    body += "  gl_FragColor = vec4(1.0);\n}\n#endif\n";
    host_write_file(dir.path("bad.glsl"), body);
    host_write_file(dir.path("bad.glslp"), "shaders = 1\nshader0 = bad.glsl\n");
    WindowRun shader = run("bad", "[Display]\nShader = " + dir.path("bad.glslp") + "\n", "40 none\n", 60, 5);
    WindowRun plain = run("fine", "", "40 none\n", 60, 5);
    ASSERT_EQ(shader.code, 0) << shader.err;
    ASSERT_EQ(plain.code, 0) << plain.err;
    EXPECT_NE(shader.err.find("[Video shader] " + dir.path("bad.glslp") + ": bad.glslp: the shader does not compile: "),
              std::string::npos)
        << shader.err;
    EXPECT_NE(shader.log.find("shader not loaded path=" + dir.path("bad.glslp") +
                              " reason=bad.glslp: the shader does not compile: "),
              std::string::npos)
        << shader.log;
    const size_t kept = shader.log.find("shader compiler log of " + dir.path("bad.glslp") + ":\nfragment stage:\n");
    ASSERT_NE(kept, std::string::npos) << shader.log;
    // The last error is in the log, and beyond what standard error was given.
    EXPECT_NE(shader.log.find("missing_value_39", kept), std::string::npos) << shader.log;
    EXPECT_EQ(shader.err.find("missing_value_39"), std::string::npos);

    PngPicture a, b;
    int frame = 30;
    while (frame < 60 && !(shown("bad", frame, &a) && shown("fine", frame, &b)))
        frame++;
    ASSERT_LT(frame, 60) << "no frame shown by both runs";
    EXPECT_GT(differ(a, b, 96, 0, 416, 120), 500) << "no notice";
    // Wrapped inside the window: its edges show the picture.
    EXPECT_EQ(differ(a, b, 0, 0, 4, 240), 0);
    EXPECT_EQ(differ(a, b, 508, 0, 512, 240), 0);
}

// No sound device: the window says so in a notice, not only on standard error.
TEST_F(WindowNoticeTest, WithoutASoundDeviceTheWindowSaysSo)
{
    WindowRun silent = run("silent", "", "40 none\n", 60, 5, {{"SDL_AUDIODRIVER", "no-such-driver"}});
    WindowRun plain = run("sound", "", "40 none\n", 60, 5);
    ASSERT_EQ(silent.code, 0) << silent.err;
    ASSERT_EQ(plain.code, 0) << plain.err;
    EXPECT_NE(silent.err.find("SDL audio: "), std::string::npos) << silent.err;
    PngPicture a, b;
    int frame = 30;
    while (frame < 60 && !(shown("silent", frame, &a) && shown("sound", frame, &b)))
        frame++;
    ASSERT_LT(frame, 60) << "no frame shown by both runs";
    EXPECT_GT(differ(a, b, 96, 0, 416, 120), 500) << "no notice";
    EXPECT_EQ(differ(a, b, 0, 240, 512, 480), 0);
}

} // namespace
