// The game window as the program runs it, on an X server of the test's own:
// a run of a given number of frames with its pacing logs, the benchmark lines
// of an uncapped run, presentation captures against the headless picture at
// scale 1 and 3 and through a shader preset, screenshots, a start without
// sound, sound switched off from the first frame on, a cheat's replay note
// beside its own frame, a session log folder that cannot be used, and what a run
// leaves of the settings it was given: a window scale too large for the screen,
// texts longer than their fields.
#include "host_test_support.h"
#include "window_support.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

class WindowRunTest : public ::testing::Test {
protected:
    Xvfb x{"1280x1024x24"};
    HostScratch dir;

    void SetUp() override
    {
        if (x.display().empty())
            GTEST_SKIP() << "Xvfb did not start";
    }

    // A settings file with the defaults and these lines in [Display].
    std::string config(const std::string &display_lines, const std::string &rest = "")
    {
        std::string path = dir.path("config.ini");
        host_write_file(path, "[Display]\n" + display_lines + rest);
        return path;
    }

    WindowRun run(std::vector<std::string> args, const std::vector<std::pair<std::string, std::string>> &env = {})
    {
        args.insert(args.begin(), demo_cartridge());
        return run_window(x.display(), dir.path(), args, env);
    }

    // The headless picture after `frames` frames.
    PngPicture headless_picture(int frames)
    {
        std::string path = dir.path("headless-" + std::to_string(frames) + ".png");
        WindowRun r = run_window(x.display(), dir.path(),
                                 {demo_cartridge(), "--frames", std::to_string(frames), "--present-out", path});
        EXPECT_EQ(r.code, 0) << r.err;
        PngPicture p;
        EXPECT_TRUE(png_read(path, &p)) << path;
        return p;
    }

    PngPicture capture(const std::string &name)
    {
        PngPicture p;
        EXPECT_TRUE(png_read(dir.path(name), &p)) << name;
        return p;
    }
};

// Every window pixel from row `from` down is the picture's pixel under it at a whole scale.
void expect_scaled(const PngPicture &window, const PngPicture &picture, int scale, uint32_t (*map)(uint32_t),
                   int from = 0)
{
    ASSERT_EQ(window.width, picture.width * scale);
    ASSERT_EQ(window.height, picture.height * scale);
    int wrong = 0;
    for (int y = from; y < window.height && wrong < 5; y++)
        for (int x = 0; x < window.width && wrong < 5; x++)
            if (window.at(x, y) != map(picture.at(x / scale, y / scale))) {
                ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << window.at(x, y) << " instead of "
                              << map(picture.at(x / scale, y / scale));
                wrong++;
            }
}

uint32_t same(uint32_t rgb)
{
    return rgb;
}

uint32_t inverted(uint32_t rgb)
{
    return ~rgb & 0xFFFFFF;
}

size_t count_of(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        n++;
    return n;
}

TEST_F(WindowRunTest, RunsItsFramesPacedAndLogsEveryPass)
{
    const std::string frames_log = dir.path("frames.csv"), present_log = dir.path("presents.log");
    WindowRun r = run({"--config", config("VSync = 0\n"), "--exit-after", "300"},
                      {{"VURUDOVE_PACING_LOG", frames_log}, {"CYC_PACING_LOG", present_log}});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.log.find("[diagnostics] initializing SDL video/controllers/audio\n"), std::string::npos) << r.log;
    EXPECT_TRUE(like(line_of(r.log, "[diagnostics] game window ready "),
                     "[diagnostics] game window ready driver=x11 renderer=@ flags=# texture=256x240 displays=1"))
        << r.log;
    EXPECT_NE(r.log.find("[diagnostics] game loop ended; releasing SDL resources\n"), std::string::npos);

    // One header line, then frame, counter and last present of every pass.
    const std::string frames = window_read_file(frames_log);
    EXPECT_TRUE(like(line_of(frames, "frequency,"), "frequency,#,seconds,0.016639267340")) << frames.substr(0, 80);
    std::vector<std::string> lines;
    std::stringstream in(frames);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 301u);
    for (int f = 1; f <= 300; f++)
        EXPECT_TRUE(like(lines[size_t(f)], std::to_string(f) + ",#,#")) << lines[size_t(f)];

    // One record per present, frames 1 to 300 (no present is skipped without vsync).
    const std::string presents = window_read_file(present_log);
    EXPECT_EQ(count_of(presents, " frame: work "), 300u);
    EXPECT_TRUE(like(line_of(presents, "1 frame: "),
                     "1 frame: work ~ present ~ vsync 0 (late ~ emu+ib ~ extras ~ draw+hold ~) |"))
        << presents.substr(0, 200);
    EXPECT_NE(presents.find("\n300 frame: work "), std::string::npos);
}

TEST_F(WindowRunTest, AnUncappedRunPrintsTheBenchmarkLines)
{
    WindowRun r = run({"--config", config(""), "--uncapped", "--exit-after", "60"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(like(line_of(r.out, "window_backend: "),
                     "window_backend: video_driver=x11 renderer=@ flags=# window_w=768 window_h=720 drawable_w=768 "
                     "drawable_h=720 audio_driver=dummy"))
        << r.out;
    EXPECT_TRUE(like(line_of(r.out, "window benchmark: "),
                     "window benchmark: ppu=NATIVE frames=60 seconds=~ fps=~ cycles=# native_cycles=# audio_device=# "
                     "audio_enabled=1 produced_samples=# queued_samples=#"))
        << r.out;
    EXPECT_TRUE(like(line_of(r.out, "native_intervals: "), "native_intervals: cycles=# spans=#")) << r.out;
}

TEST_F(WindowRunTest, WithoutALimitAnUncappedRunIsRefused)
{
    WindowRun r = run({"--config", config(""), "--uncapped"});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("--uncapped requires a positive --exit-after frame limit\n"), std::string::npos) << r.err;
}

TEST_F(WindowRunTest, ACaptureAtScaleOneIsTheHeadlessPicture)
{
    WindowRun r = run({"--config", config("IntegerScale = 1\nLinearFilter = 0\n"), "--scale", "1", "--uncapped",
                       "--exit-after", "101", "--present-out", dir.path("window.png"), "--present-every", "50"});
    ASSERT_EQ(r.code, 0) << r.err;
    // --scale took the place of the window scale, and so went into the settings file.
    EXPECT_NE(window_read_file(dir.path("config.ini")).find("\nWindowScale = 1\n"), std::string::npos);
    // Passes 0, 50 and 100 were captured, after 1, 51 and 101 frames.
    for (int frames : {1, 51, 101}) {
        char name[32];
        std::snprintf(name, sizeof name, "window_%05d.png", frames);
        const std::string window_file = window_read_file(dir.path(name));
        ASSERT_FALSE(window_file.empty()) << name;
        std::string headless = dir.path("headless-" + std::to_string(frames) + ".png");
        headless_picture(frames);
        // The same pixels through the same writer: the same file.
        EXPECT_TRUE(window_file == window_read_file(headless)) << name;
    }
    // The picture is not one colour: the comparison means something.
    PngPicture p = capture("window_00101.png");
    EXPECT_NE(std::count(p.pixels.begin(), p.pixels.end(), p.pixels[0]), std::ptrdiff_t(p.pixels.size()));
}

TEST_F(WindowRunTest, AtScaleThreeEveryGamePixelIsAThreeByThreeBlock)
{
    WindowRun r = run({"--config", config("IntegerScale = 1\nLinearFilter = 0\n"), "--scale", "3", "--uncapped",
                       "--exit-after", "80", "--present-out", dir.path("window.png"), "--present-every", "79"});
    ASSERT_EQ(r.code, 0) << r.err;
    expect_scaled(capture("window_00080.png"), headless_picture(80), 3, same);
}

TEST_F(WindowRunTest, APassThroughShaderPresetDrawsLikeNearest)
{
    // GLSL 1.30 without a version line; the host puts "#version 130" first.
    host_write_file(dir.path("pass.glsl"), "#if defined(VERTEX)\n"
                                           "in vec2 VertexCoord;\n"
                                           "in vec2 TexCoord;\n"
                                           "out vec2 uv;\n"
                                           "void main() { uv = TexCoord; gl_Position = vec4(VertexCoord * 2.0 - 1.0, "
                                           "0.0, 1.0); }\n"
                                           "#elif defined(FRAGMENT)\n"
                                           "uniform sampler2D Texture;\n"
                                           "in vec2 uv;\n"
                                           "void main() { gl_FragColor = texture(Texture, uv); }\n"
                                           "#endif\n");
    host_write_file(dir.path("pass.glslp"), "# our own pass-through preset\nshaders = 1\nshader0 = \"pass.glsl\"\n"
                                            "scale_type0 = viewport\n");
    // Its own version line first; inverting proves the picture went through it.
    host_write_file(dir.path("invert.glsl"), "#version 330\n"
                                             "#if defined(VERTEX)\n"
                                             "in vec2 VertexCoord;\n"
                                             "in vec2 TexCoord;\n"
                                             "out vec2 uv;\n"
                                             "void main() { uv = TexCoord; gl_Position = vec4(VertexCoord * 2.0 - "
                                             "1.0, 0.0, 1.0); }\n"
                                             "#elif defined(FRAGMENT)\n"
                                             "uniform sampler2D Texture;\n"
                                             "in vec2 uv;\n"
                                             "out vec4 color;\n"
                                             "void main() { color = vec4(1.0 - texture(Texture, uv).rgb, 1.0); }\n"
                                             "#endif\n");
    const PngPicture picture = headless_picture(60);
    const struct {
        const char *shader;
        uint32_t (*map)(uint32_t);
    } cases[] = {{"pass.glslp", same}, {"invert.glsl", inverted}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.shader);
        WindowRun r = run({"--config", config("IntegerScale = 1\nLinearFilter = 0\nShader = " + dir.path(c.shader) +
                                              "\n"),
                           "--scale", "2", "--uncapped", "--exit-after", "60", "--present-out",
                           dir.path("shader.png"), "--present-every", "59"});
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.err.find("[Video shader]"), std::string::npos) << r.err;
        expect_scaled(capture("shader_00060.png"), picture, 2, c.map);
    }
}

TEST_F(WindowRunTest, TheShippedPresetsLoadCompileAndChangeThePicture)
{
    // The presets beside the program, named as the launcher stores them.
    std::vector<std::string> presets;
    for (const auto &entry : std::filesystem::directory_iterator(std::string(VORTHUNE_BINARY_DIR) + "/assets/shaders"))
        if (entry.path().extension() == ".glslp")
            presets.push_back(entry.path().filename().string());
    std::sort(presets.begin(), presets.end());
    ASSERT_EQ(presets, (std::vector<std::string>{"scanlines.glslp", "soft-crt.glslp"}));
    const PngPicture picture = headless_picture(60);
    double plain = 0;
    for (uint32_t p : picture.pixels)
        plain += double((p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF));
    plain /= double(picture.pixels.size());
    for (const std::string &preset : presets) {
        SCOPED_TRACE(preset);
        WindowRun r = run({"--config", config("IntegerScale = 1\nLinearFilter = 0\nShader = assets/shaders/" +
                                              preset + "\n"),
                           "--scale", "3", "--uncapped", "--exit-after", "60", "--present-out",
                           dir.path("preset.png"), "--present-every", "59"});
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.err.find("[Video shader]"), std::string::npos) << r.err; // loaded, compiled and linked
        const PngPicture shown = capture("preset_00060.png");
        ASSERT_EQ(shown.width, 768);
        ASSERT_EQ(shown.height, 720);
        // Drawn through the preset: not the plain 3x picture, yet about as bright; the flat
        // scanlines light the output rows at a picture row's centre more than those at its
        // edges, and the curved glass of the soft CRT leaves the corners black.
        double total = 0, centre = 0, edge = 0;
        int differ = 0;
        for (int y = 0; y < 720; y++)
            for (int x = 0; x < 768; x++) {
                const uint32_t p = shown.at(x, y);
                const double v = double((p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF));
                total += v;
                if (y % 3 == 1)
                    centre += v;
                else if (y % 3 == 0)
                    edge += v;
                differ += p != picture.at(x / 3, y / 3);
            }
        total /= 768.0 * 720.0;
        EXPECT_GT(differ, 768 * 720 / 4);
        EXPECT_GT(total, plain * 0.6);
        EXPECT_LT(total, plain * 1.4);
        if (preset == "scanlines.glslp")
            EXPECT_GT(centre, edge * 1.1);
        else
            EXPECT_EQ(shown.at(0, 0) | shown.at(767, 0) | shown.at(0, 719) | shown.at(767, 719), 0u);
    }
}

TEST_F(WindowRunTest, AMalformedPresetIsReportedOnceAndTheStandardPictureShown)
{
    host_write_file(dir.path("pass.glsl"), "void main() {}\n");
    host_write_file(dir.path("two.glslp"), "shaders = 2\nshader0 = pass.glsl\n");
    host_write_file(dir.path("scaled.glslp"), "shaders = 1\nshader0 = pass.glsl\nscale0 = 2\n");
    host_write_file(dir.path("broken.glsl"), "this is not GLSL\n");
    const PngPicture picture = headless_picture(40);
    // Each with the reason given on standard error and in a notice at the top of the window.
    const struct {
        const char *shader;
        const char *why;
    } cases[] = {
        {"two.glslp", "two.glslp: a preset here has exactly one pass (shaders = 1) and names its shader0 file"},
        {"scaled.glslp", "scaled.glslp: \"scale0 = 2\" is not a setting this one-pass output can honour"},
        {"missing.glslp", "missing.glslp cannot be read (No such file or directory)"},
        {"broken.glsl", "broken.glsl: the shader does not compile: "}, // named, as the others are
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.shader);
        WindowRun r = run({"--config", config("IntegerScale = 1\nLinearFilter = 0\nShader = " + dir.path(c.shader) +
                                              "\n"),
                           "--scale", "2", "--uncapped", "--exit-after", "40", "--present-out",
                           dir.path("fallback.png"), "--present-every", "39"});
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(count_of(r.err, "[Video shader] unavailable; using standard SDL output\n"), 1u) << r.err;
        EXPECT_NE(r.err.find("[Video shader] " + dir.path(c.shader) + ": " + c.why), std::string::npos) << r.err;
        const PngPicture shown = capture("fallback_00040.png");
        // Below the notice, the standard picture.
        expect_scaled(shown, picture, 2, same, 240);
        int notice = 0;
        for (int y = 0; y < 120 && y < shown.height; y++)
            for (int x = 0; x < shown.width; x++)
                notice += shown.at(x, y) != picture.at(x / 2, y / 2);
        EXPECT_GT(notice, 500) << "no notice over the picture";
    }
}

TEST_F(WindowRunTest, ScreenshotsTakeTheNamesNothingHoldsAndKeepEveryEarlierFile)
{
    // A folder others share, with pictures of earlier runs, another user's link that
    // points where nothing is yet, and a FIFO under the names a run counts through.
    ASSERT_EQ(chmod(dir.path().c_str(), 01777), 0);
    host_write_file(dir.path("cyc_shot_0000.png"), "earlier");
    ASSERT_EQ(symlink(dir.path("planted.png").c_str(), dir.path("cyc_shot_0001.png").c_str()), 0);
    ASSERT_EQ(lchown(dir.path("cyc_shot_0001.png").c_str(), 65534, 65534), 0);
    ASSERT_EQ(mkfifo(dir.path("cyc_shot_0002.png").c_str(), 0644), 0);
    host_write_file(dir.path("cyc_shot_0004.png"), "earlier too");
    host_write_file(dir.path("shots.pad"), "10 leftstick\n11\n20 leftstick\n21\n");
    WindowRun r = run({"--config", config("", "[Gamepad.Shortcuts]\nscreenshot = leftstick\n"), "--uncapped",
                       "--exit-after", "30", "--virtual-pad", dir.path("shots.pad")});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(count_of(r.out, "saved cyc_shot_"), 2u) << r.out;
    const size_t first = r.out.find("saved cyc_shot_0003.png\n");
    const size_t second = r.out.find("saved cyc_shot_0005.png\n");
    ASSERT_NE(first, std::string::npos) << r.out;
    ASSERT_NE(second, std::string::npos) << r.out;
    EXPECT_LT(first, second);
    EXPECT_EQ(window_read_file(dir.path("cyc_shot_0000.png")), "earlier");
    EXPECT_EQ(window_read_file(dir.path("cyc_shot_0004.png")), "earlier too");
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path("cyc_shot_0001.png")));
    EXPECT_FALSE(std::filesystem::exists(dir.path("planted.png"))) << "the link was followed";
    EXPECT_TRUE(std::filesystem::is_fifo(dir.path("cyc_shot_0002.png")));
    // The game picture at its own size, before the pass's frame ran.
    PngPicture shot = capture("cyc_shot_0003.png");
    PngPicture picture = headless_picture(10);
    EXPECT_EQ(shot.width, 256);
    EXPECT_EQ(shot.height, 240);
    EXPECT_TRUE(shot.pixels == picture.pixels);
    EXPECT_EQ(capture("cyc_shot_0005.png").pixels, headless_picture(20).pixels);
    // No temporary file is left beside them.
    for (const std::string &name : dir.names())
        EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;
}

TEST_F(WindowRunTest, WithoutSoundTheGameStillRuns)
{
    WindowRun r = run({"--config", config(""), "--uncapped", "--exit-after", "20"},
                      {{"SDL_AUDIODRIVER", "no-such-driver"}});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string audio = line_of(r.err, "SDL audio: ");
    EXPECT_GT(audio.size(), 40u) << r.err;
    EXPECT_EQ(audio.substr(audio.size() < 27 ? 0 : audio.size() - 27), " (continuing without sound)") << r.err;
    EXPECT_NE(r.out.find("window benchmark: ppu=NATIVE frames=20 "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" audio_device=0 audio_enabled=1 "), std::string::npos) << r.out;
    EXPECT_NE(r.log.find("[diagnostics] audio device=0 driver=none rate=0 device_rate=0 bridge=quarn-audio-core "
                         "game_controllers=0\n"),
              std::string::npos)
        << r.log;
    // Without a bridge there are no statistics to report.
    EXPECT_EQ(r.log.find("audio bridge: "), std::string::npos);
}

// With the sound switched off, the first frame is already unheard: it produces no
// samples, and every cycle the window ran counts as unobserved output.
TEST_F(WindowRunTest, WithTheSoundOffNoFrameMakesSamples)
{
    WindowRun r = run({"--config", config("", "[Audio]\nEnabled = 0\n"), "--uncapped", "--exit-after", "20"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find(" audio_enabled=0 produced_samples=0 queued_samples=0\n"), std::string::npos) << r.out;
    EXPECT_TRUE(like(line_of(r.out, "HR_unobserved "), "HR_unobserved audio_output_cycles=# spans=1 now=1 picture=produced"))
        << r.out;
}

// A cheat of the window's input script acts before the replay's frame begins: its
// note stands right before the line of the frame it was made in.
TEST_F(WindowRunTest, ACheatsReplayNoteGoesWithItsOwnFrame)
{
    host_write_file(dir.path("cheats.txt"), "10 POKE 0300 42\n14 POKE 0301 07\n");
    const std::string replays = dir.path("replays");
    WindowRun r = run({"--config", config(""), "--window-input", dir.path("cheats.txt"), "--uncapped", "--exit-after",
                       "20"},
                      {{"VURUDOVE_REPLAY_DIR", replays}, {"VURUDOVE_REPLAY_RECORD", "1"}});
    ASSERT_EQ(r.code, 0) << r.err;
    std::string segment;
    for (const auto &entry : std::filesystem::directory_iterator(replays))
        if (entry.path().extension() == ".cycreplay")
            segment = window_read_file(entry.path().string());
    ASSERT_FALSE(segment.empty()) << r.out;
    for (const char *pair : {"P 10 0300 42\nE 10 ", "P 14 0301 07\nE 14 "})
        EXPECT_NE(segment.find(pair), std::string::npos) << pair << "\n" << segment;
    EXPECT_EQ(count_of(segment, "\nP "), 2u) << segment;
}

// The strongest frequency between `low` and `high` Hz, to a tenth of a hertz.
double strongest_frequency(const std::vector<int16_t> &s, double rate, double low, double high)
{
    double best = 0, best_power = -1;
    for (double f = low; f <= high; f += 0.1) {
        double re = 0, im = 0;
        for (size_t i = 0; i < s.size(); i++) {
            const double phase = 2 * 3.141592653589793 * f * double(i) / rate;
            re += s[i] * std::cos(phase);
            im += s[i] * std::sin(phase);
        }
        if (re * re + im * im > best_power) {
            best_power = re * re + im * im;
            best = f;
        }
    }
    return best;
}

TEST_F(WindowRunTest, TheDemosToneComesOutAtItsPitch)
{
    // A held from frame 30 to 200: pulse 1 plays A4, 1789773 / (16 x 254) Hz.
    host_write_file(dir.path("tone.pad"), "30 a\n200\n");
    const std::string raw = dir.path("sound.raw");
    WindowRun r = run({"--config", config("VSync = 0\n"), "--exit-after", "240", "--virtual-pad",
                       dir.path("tone.pad")},
                      {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", raw}});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.log.find("[diagnostics] audio device=2 driver=disk rate=48000 device_rate=48000 "
                         "bridge=quarn-audio-core game_controllers=0\n"),
              std::string::npos)
        << r.log;
    const std::string bridge_line = line_of(r.log, "[diagnostics] audio bridge: ");
    EXPECT_TRUE(like(bridge_line, "[diagnostics] audio bridge: pushed=# pulled=# underruns=# overflow_drops=# "
                                  "concealed=#/# stall_silences=#"))
        << r.log;

    const std::string bytes = window_read_file(raw);
    std::vector<int16_t> sound(bytes.size() / 2);
    std::memcpy(sound.data(), bytes.data(), sound.size() * 2);
    // The loud stretch is the tone; its middle second is measured.
    size_t first = 0, last = 0;
    for (size_t i = 0; i < sound.size(); i++)
        if (std::abs(sound[i]) > 1000) {
            if (!first)
                first = i;
            last = i;
        }
    ASSERT_GT(last, first + 96000) << "no tone of two seconds";
    const size_t middle = (first + last) / 2;
    std::vector<int16_t> second(sound.begin() + std::ptrdiff_t(middle - 24000), sound.begin() + std::ptrdiff_t(middle + 24000));
    const double expected = 1789773.0 / (16 * 254);
    // The rate control may stretch the pitch by at most half a percent.
    EXPECT_NEAR(strongest_frequency(second, 48000, 400, 480), expected, expected * 0.006);
}

TEST_F(WindowRunTest, APausedRunLeavesTheDeviceSilentAndReportsZeroCounts)
{
    WindowRun r = run({"--config", config(""), "--paused", "--exit-after", "0"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.log.find("[diagnostics] audio bridge: pushed=0 pulled=0 underruns=0 overflow_drops=0 "
                         "concealed=0/0 stall_silences=0\n"),
              std::string::npos)
        << r.log;
}

// A window scale the screen (1280 x 1024, 976 pixels high after the 48 kept for the
// bars) has no room for opens a smaller window, the largest whole multiple that fits,
// and stays the setting: config.ini keeps the player's choice for a larger screen.
TEST_F(WindowRunTest, AScaleTooLargeForTheScreenShrinksOnlyTheWindow)
{
    const struct {
        int scale, shown;
    } cases[] = {{6, 4}, {8, 4}, {4, 4}, {2, 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE("WindowScale = " + std::to_string(c.scale));
        const std::string shot = dir.path("scale" + std::to_string(c.scale) + ".png");
        WindowRun r = run({"--config", config("WindowScale = " + std::to_string(c.scale) + "\n"), "--exit-after", "3",
                           "--present-out", shot, "--present-every", "1"});
        ASSERT_EQ(r.code, 0) << r.err;
        const PngPicture window = capture("scale" + std::to_string(c.scale) + "_00001.png");
        EXPECT_EQ(window.width, 256 * c.shown);
        EXPECT_EQ(window.height, 240 * c.shown);
        const std::string line = "[cyc ui] window scale " + std::to_string(c.scale) +
                                 " does not fit the 1280x976 the display 1280x1024 leaves; using " +
                                 std::to_string(c.shown) + "\n";
        EXPECT_EQ(count_of(r.out, line), c.shown < c.scale ? 1u : 0u) << r.out;
        const std::string saved = window_read_file(dir.path("config.ini"));
        EXPECT_NE(saved.find("\nWindowScale = " + std::to_string(c.scale) + "\n"), std::string::npos) << saved;
    }
}

// Texts longer than their fields come back cut to what the field holds, never empty.
TEST_F(WindowRunTest, TextsLongerThanTheirFieldsComeBackCutNotEmpty)
{
    const std::string hd = "/packs/" + std::string(593, 'h'), name = std::string(300, 'n');
    WindowRun r = run({"--config", config("HdPackDir = " + hd + "\n", "[Netplay]\nPlayerName = " + name + "\n"),
                       "--exit-after", "3"});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string saved = window_read_file(dir.path("config.ini"));
    EXPECT_NE(saved.find("\nHdPackDir = " + hd.substr(0, 511) + "\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\nPlayerName = " + name.substr(0, 63) + "\n"), std::string::npos) << saved;
    EXPECT_EQ(r.err.find("cannot read"), std::string::npos) << r.err;
}

} // namespace

namespace {

// A log folder where nothing can be made: one line on standard error for the whole run,
// though a window start syncs the session again when the mod catalog opens, when the
// plugins start and when the launcher's PLAY commits the mods.
TEST_F(WindowRunTest, AnUnusableLogFolderIsReportedOnce)
{
    host_write_file(dir.path("file"), "x");
    std::filesystem::create_directories(dir.path("mods"));
    const std::string folder = dir.path("file/diagnostics");
    struct Case {
        const char *what;
        std::vector<std::string> args;
        std::vector<std::pair<std::string, std::string>> env;
    };
    const Case cases[] = {
        {"a window", {"--exit-after", "30"}, {}},
        {"a window with a mods root", {"--exit-after", "30", "--mods-root", dir.path("mods")}, {}},
        {"the launcher's PLAY with a mods root",
         {"--config", dir.path("config.ini"), "--exit-after", "30", "--mods-root", dir.path("mods")},
         {{"VURUDOVE_NO_LAUNCHER", "0"}, {"HOME", dir.path()}, {"ZKL_SCRIPT", "size:1000x700;wait:5;play"}}},
    };
    for (const Case &c : cases) {
        std::vector<std::pair<std::string, std::string>> env = c.env;
        env.emplace_back("VURUDOVE_DIAGNOSTICS_DIR", folder);
        const WindowRun r = run(c.args, env);
        EXPECT_EQ(r.code, 0) << c.what << ": " << r.err;
        EXPECT_EQ(count_of(r.err, "[diagnostics] Cannot create a session log (errno=20)\n"), 1u) << c.what << ": " << r.err;
        EXPECT_EQ(count_of(r.err, "Cannot create a session log"), 1u) << c.what;
        EXPECT_TRUE(r.log.empty()) << c.what;
    }
}

} // namespace
