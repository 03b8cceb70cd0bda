// Desktop pickers: the pattern description, the second extension test and
// the answer of a system without a desktop dialog toolkit.
#include "launcher/services/file_pickers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string describe(const char *label, std::initializer_list<const char *> patterns)
{
    std::vector<const char *> list(patterns);
    char out[512];
    qui_picker_filter_text(label, list.empty() ? nullptr : list.data(), int(list.size()), out, sizeof out);
    return out;
}

TEST(FilePickers, DescriptionsOfPatternLists)
{
    EXPECT_EQ(describe(nullptr, {"*.nes", "*.NES", "*"}), ".nes (other filenames also shown)");
    EXPECT_EQ(describe(nullptr, {}), "Any file");
    EXPECT_EQ(describe("Anything", {}), "Anything (Any file)");
    // A label that names its own list is not followed by a second one.
    EXPECT_EQ(describe("NES ROM (.nes)", {"*.nes"}), "NES ROM (.nes)");
    EXPECT_EQ(describe("GLSL shader (.glsl .glslp)", {"*.glsl", "*.glslp"}), "GLSL shader (.glsl .glslp)");
    EXPECT_EQ(describe("ROM patches", {"*.ips", "*.bps"}), "ROM patches (.ips, .bps)");
    EXPECT_EQ(describe("Saves (old)", {"*.sav"}), "Saves (old)");
    EXPECT_EQ(describe("(hidden) saves", {"*.sav"}), "(hidden) saves (.sav)");
    EXPECT_EQ(describe(nullptr, {"*.fds", "", nullptr, "hires.txt", "*.*"}),
              ".fds, hires.txt (other filenames also shown)");
    char untouched[4] = "abc";
    qui_picker_filter_text(nullptr, nullptr, 0, untouched, 0);
    EXPECT_STREQ(untouched, "abc");
}

TEST(FilePickers, ExtensionTestRefusesOtherTypesWithAWarning)
{
    setenv("SDL_VIDEODRIVER", "dummy", 1); // the warning box cannot show here; the refusal still holds
    const char *nes[] = {"*.nes"};
    const char *whole[] = {"game.nes"};
    const char *any[] = {"*.nes", "*.*"};
    struct Case {
        const char *const *patterns;
        int count;
        const char *path;
        int refused;
    } cases[] = {
        {nes, 1, "/roms/GAME.NES", 0},
        {nes, 1, "/roms.nes/game", 1},   // the dot of a folder is no extension
        {nes, 1, "C:\\roms\\game.nes", 0},
        {nes, 1, "/roms/game.zip", 1},
        {whole, 1, "/roms/game.nes", 1}, // a whole-name pattern never accepts
        {any, 2, "/roms/readme", 0},
        {nullptr, 0, "/roms/anything.bin", 0},
    };
    for (const Case &c : cases) {
        char path[256];
        std::snprintf(path, sizeof path, "%s", c.path);
        EXPECT_EQ(qui_picker_check_extension("Select ROM", c.patterns, c.count, path), c.refused) << c.path;
        if (c.refused)
            EXPECT_STREQ(path, "") << c.path;
        else
            EXPECT_STREQ(path, c.path);
    }
}

TEST(FilePickers, NoDesktopDialogIsAvailable)
{
    char out[64] = "stale";
    const char *nes[] = {"*.nes"};
    EXPECT_FALSE(qui_picker_native_available());
    EXPECT_EQ(qui_picker_open_file("Select ROM", nes, 1, "NES ROM", out, sizeof out), -1);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(qui_picker_save_file(nullptr, nullptr, 0, nullptr, out, sizeof out), -1);
    EXPECT_EQ(qui_picker_select_folder(nullptr, "/tmp", out, sizeof out), -1);
    EXPECT_EQ(qui_picker_open_file(nullptr, nullptr, 0, nullptr, nullptr, 0), -1);
}

TEST(FilePickers, SelfTestRunsOnlyWhenAsked)
{
    struct Case {
        const char *value;
        bool runs;
    } cases[] = {{"0", false}, {"false", false}, {"", false}, {"False", true}, {"1", true}};
    for (const Case &c : cases) {
        setenv("QUARN_UI_PICKER_SELFTEST", c.value, 1);
        testing::internal::CaptureStdout();
        const bool ran = qui_picker_selftest();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(ran, c.runs) << c.value;
        if (c.runs)
            EXPECT_EQ(out, "[picker-selftest] native_available=0\n[picker-selftest] result=-1 path=[]\n"
                           "[picker-selftest] builtin_fallback=yes\n");
        else
            EXPECT_EQ(out, "");
    }
    unsetenv("QUARN_UI_PICKER_SELFTEST");
    EXPECT_FALSE(qui_picker_selftest());
}

} // namespace
