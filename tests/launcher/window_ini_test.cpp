// launcher-window.ini: where it lies, what is read back and what is refused.
#include <gtest/gtest.h>

#include "launcher/services/window.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Checks how the window-size file's path is built, read and written, using real files on disk. The
// path test works on strings alone, while the reading and writing tests go through IniFile, which
// puts a given text into a temporary file and deletes it when the object goes out of scope.
// Refused input must leave its target alone: the caller's sizes when reading, the old file when
// writing.
struct IniFile {
    std::string path;
    explicit IniFile(const std::string &text)
    {
        // The process id keeps test processes running side by side apart. Within one process the
        // name is the same each time, so two IniFile objects must not be alive at once.
        path = (std::filesystem::temp_directory_path() / ("qui_ini_" + std::to_string(::getpid()) + ".ini")).string();
        // Binary mode keeps the "\r\n" rows byte for byte. The unnamed stream is closed at the end
        // of this statement, so the text is on disk before a test opens the path.
        std::ofstream(path, std::ios::binary) << text;
    }
    ~IniFile() { std::remove(path.c_str()); }
};

TEST(WindowIni, PathBesideTheHostConfiguration)
{
    char out[1024];
    ASSERT_TRUE(qui_window_ini_path("/home/p/game/config.ini", out, sizeof out));
    EXPECT_STREQ(out, "/home/p/game/launcher-window.ini");
    ASSERT_TRUE(qui_window_ini_path("C:\\Games\\x/y\\config.ini", out, sizeof out));
    EXPECT_STREQ(out, "C:\\Games\\x/y\\launcher-window.ini");
    ASSERT_TRUE(qui_window_ini_path("config.ini", out, sizeof out)); // the current folder
    EXPECT_STREQ(out, "launcher-window.ini");
    EXPECT_FALSE(qui_window_ini_path("", out, sizeof out));
    EXPECT_FALSE(qui_window_ini_path(nullptr, out, sizeof out));
    // Folder, name and terminator beyond 1,024 bytes: neither read nor written.
    std::string deep(1005, 'a');
    // The input still fits with 1005 + 11 + 1 = 1017 bytes, but the result needs 1005 + 1 + 19 + 1
    // = 1026, so the length of the output is what counts.
    deep += "/config.ini";
    EXPECT_FALSE(qui_window_ini_path(deep.c_str(), out, sizeof out));
}

struct ReadCase {
    const char *text;
    int want_w, want_h;
};

TEST(WindowIni, ReadsOnlyWholeValidPairs)
{
    const ReadCase cases[] = {
        {"logical_width=1500 \nlogical_height=900\n", 1500, 900},
        {"# Launcher dimensions in logical UI units.\nlogical_width=1200\r\nlogical_height=700\r\n", 1200, 700},
        {"logical_width=1500\nlogical_height=150\n", 1100, 880},  // height below 200: both keep defaults
        {"logical_width=1500\n", 1100, 880},                       // one value alone
        {"logical_width=1500x\nlogical_height=900\n", 1100, 880},  // not a whole number
        {"logical_width=1500\nlogical_height=900\nlogical_width=99999999999999999999\n", 1100, 880}, // a later bad line cancels
        {"logical_width=16384\nlogical_height=200\n", 16384, 200},
        {"logical_width=16385\nlogical_height=900\n", 1100, 880},
    };
    for (const ReadCase &c : cases) {
        IniFile f(c.text);
        // The caller's defaults are set again for each row, so a refused text shows as 1100 x 880
        // and no size leaks in from the row before.
        int w = 1100, h = 880;
        qui_window_ini_read(f.path.c_str(), &w, &h);
        EXPECT_EQ(w, c.want_w) << c.text;
        EXPECT_EQ(h, c.want_h) << c.text;
    }
    int w = 1100, h = 880;
    qui_window_ini_read("/nonexistent/launcher-window.ini", &w, &h);
    EXPECT_EQ(w, 1100);
}

TEST(WindowIni, WritesThreeLinesAndRefusesOddSizes)
{
    IniFile f("logical_width=1300\nlogical_height=800\n");
    // 199 and 16385 lie one step outside the range 200 to 16384. The refusal has to come before
    // the file is truncated, or the old content would be lost.
    EXPECT_FALSE(qui_window_ini_write(f.path.c_str(), 199, 800));
    EXPECT_FALSE(qui_window_ini_write(f.path.c_str(), 800, 16385));
    std::ifstream in1(f.path);
    std::stringstream kept;
    kept << in1.rdbuf();
    EXPECT_EQ(kept.str(), "logical_width=1300\nlogical_height=800\n"); // old content stays
    ASSERT_TRUE(qui_window_ini_write(f.path.c_str(), 1024, 768));
    std::ifstream in2(f.path);
    std::stringstream now;
    now << in2.rdbuf();
    EXPECT_EQ(now.str(), "# Launcher dimensions in logical UI units.\nlogical_width=1024\nlogical_height=768\n");
}

} // namespace
