// Host configuration import and export of the SNES and Wii hosts, and the NES host
// that keeps no such file.
#include "launcher_harness.h"

#include "launcher/services/host_config.h"
#include "../support/scratch.h"

#include <fstream>
#include <string>

namespace {

using qui_test::Host;

// Each test gets a scratch directory with its own config.ini: write() replaces the file, import
// reads it into a settings block, and export takes a changed block and a baseline and updates the
// file. The fields set in config decide which rows apply, so a test turns on an option before the
// call that depends on it. The member order matters, because ini is built from dir and must be
// declared after it.
class HostConfigTest : public ::testing::Test {
protected:
    TestScratch dir{"qui_host_config_"};
    std::string ini = dir.path("config.ini");
    QuiLaunchConfig config{};
    QuiGameSettings s{};
    const char *res_labels[3] = {"1x", "2x", "3x"};
    int32_t res_values[3] = {1, 2, 3};

    void SetUp() override
    {
        config.system_name = "SUPER NINTENDO";
        // config holds a pointer into ini's buffer, so ini must not be reassigned or resized while
        // config is in use.
        config.host_config_path = ini.c_str();
        Host::fill_settings(s);
    }
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // next import opens the file.
    void write(const std::string &text) { std::ofstream(ini, std::ios::binary) << text; }
    std::string text() const { return Host::read_text(ini); }
};

TEST_F(HostConfigTest, TableAndHostTest)
{
    // Pins the size of the row table; adding or removing a row means changing this number too.
    EXPECT_EQ(qui_host_config_row_count(), 450u);
    EXPECT_TRUE(qui_config_is_snes(&config));
    // Despite its name the check accepts the Wii host as well, and ignores letter case.
    config.system_name = "nintendo wii";
    EXPECT_TRUE(qui_config_is_snes(&config));
    config.system_name = "NES";
    EXPECT_FALSE(qui_config_is_snes(&config));
    config.system_name = nullptr;
    EXPECT_FALSE(qui_config_is_snes(&config));
    EXPECT_FALSE(qui_config_is_snes(nullptr));
}

TEST_F(HostConfigTest, NesHostTouchesNoFile)
{
    Host host;
    host.write_text("config.ini", "[Sound]\nVolume = 5\n");
    QuiGameSettings before = host.live;
    qui_host_config_import(&host.live, &host.config);
    // Comparing the whole block catches a change to any setting, not just the volume that the file
    // names.
    EXPECT_EQ(memcmp(&before, &host.live, sizeof before), 0);
    QuiGameSettings changed = host.live;
    changed.volume = 11;
    qui_host_config_export(&changed, &host.live, &host.config);
    EXPECT_EQ(Host::read_text(host.config_ini), "[Sound]\nVolume = 5\n");
}

TEST_F(HostConfigTest, ImportReadsEachKind)
{
    config.display_aspect_mode = 1;
    config.has_vsync = 1;
    config.has_custom_shader = 1;
    config.has_resolution_list = 1;
    config.resolution_labels = res_labels;
    config.resolution_values = res_values;
    config.resolution_count = 3;
    // Volume appears several times to show which lines count. 150 is out of range and 77 is taken.
    // The unclosed "[Broken" header ends the [Sound] section, so 12 is not read into it. The
    // 2100-digit line is dropped whole, yet EnableAudio after it is still read under [Sound].
    write("# comment\n"
          "Volume = 9\n"                                // outside any section
          "[graphics]\n"
          "  WindowScale = 4 ; the big one\n"
          "vsync=Adaptive\n"
          "OutputMethod = opengl\n"
          "DisplayAspect = SquarePixels\n"
          "IgnoreAspectRatio = TRUE\n"
          "LinearFiltering = 7\n"                       // not a boolean
          "Shader = shaders/crt;v2#x.glslp\n"           // texts keep '#' and ';'
          "InternalResolution = 4\n"                    // not in the host's list
          "Fullscreen = 1x\n"
          "[Sound]\n"
          "Volume = 150\n"
          "AudioFreq = 32000\n"
          "Volume = 77\n"
          "[Broken\n"
          "Volume = 12\n"
          "[Controller]\n"
          "SourceP3 = 2\n"                              // Wii only
          "GuidP1 = 030000005e0400008e02000014010000\n"
          "[BindingsP3]\n"
          "Key0 = 44\n"                                 // bindings not offered
          "[Sound]\n" +
          std::string("Volume = ") + std::string(2100, '1') + "\n"
          "EnableAudio = false\n");
    qui_host_config_import(&s, &config);
    EXPECT_EQ(s.window_scale, 4);
    EXPECT_EQ(s.vsync_mode, 3);
    EXPECT_EQ(s.output_method, 2);
    EXPECT_EQ(s.aspect_index, 1);
    EXPECT_EQ(s.ignore_aspect_ratio, 1);
    EXPECT_EQ(s.linear_filter, 0);
    EXPECT_STREQ(s.custom_shader, "shaders/crt;v2#x.glslp");
    // 4 is missing from res_values {1, 2, 3}, so the row is refused.
    EXPECT_EQ(s.internal_resolution, 0);
    // "1x" is refused as a whole, not read as its leading 1.
    EXPECT_EQ(s.fullscreen, 0);
    EXPECT_EQ(s.volume, 77);
    EXPECT_EQ(s.sample_rate, 32000);
    // Players count from 1 in the file and from 0 in the arrays, so SourceP3 would land in index
    // 2.
    EXPECT_EQ(s.player_source[2], 0);
    EXPECT_STREQ(s.pad_guid[0], "030000005e0400008e02000014010000");
    EXPECT_EQ(s.key_codes[2][0], 0);
    EXPECT_EQ(s.sound_enabled, 0);

    // The same file for a host that offers settings bindings and a resolution value.
    config.host_shortcuts = 1;
    write("[BindingsP3]\nKey0 = 44\nPad0 = 1000\nKey1 = 518\n[Graphics]\nInternalResolution = 2\n");
    qui_host_config_import(&s, &config);
    EXPECT_EQ(s.key_codes[2][0], 44);
    EXPECT_EQ(s.pad_codes[2][0], 1000);
    // Key1 = 518 is refused as a key code, while 44 on the same player is taken.
    EXPECT_EQ(s.key_codes[2][1], 0);
    EXPECT_EQ(s.internal_resolution, 2);
}

TEST_F(HostConfigTest, WiiOnlyRows)
{
    config.system_name = "NINTENDO WII";
    // Three aspects allow ViewMode 0 to 2, and two shortcuts allow Key0 and Key1, so the file
    // below uses the last valid value of each.
    config.aspect_count = 3;
    config.shortcut_count = 2;
    write("[Controller]\nSourceP3 = 2\nNameP8 = Classic Pad\n[Graphics]\nViewMode = 2\n"
          "[HostShortcuts]\nKey1 = 41\n");
    qui_host_config_import(&s, &config);
    EXPECT_EQ(s.player_source[2], 2);
    EXPECT_STREQ(s.pad_name[7], "Classic Pad");
    EXPECT_EQ(s.aspect_index, 2);
    EXPECT_EQ(s.shortcut_keys[1], 41);
    write("[Graphics]\nViewMode = 3\n");
    qui_host_config_import(&s, &config);
    // 3 is one past the end; s still holds the 2 from the first import, so a refused value leaves
    // the setting alone.
    EXPECT_EQ(s.aspect_index, 2);
}

TEST_F(HostConfigTest, ExportWritesOnlyWhatChanged)
{
    config.has_vsync = 1;
    config.has_custom_shader = 1;
    write("; the host's own file\n[Graphics]\nVSync = 1\n[Other]\nkeep = me\n");
    // s stays as the baseline and live carries the edits; a row is written only where the two
    // differ.
    QuiGameSettings live = s;
    live.vsync_mode = 3;
    live.volume = 150;                          // out of range: not written
    snprintf(live.custom_shader, sizeof live.custom_shader, "a\nb"); // a line feed: not written
    live.output_method = 1;
    qui_host_config_export(&live, &s, &config);
    const std::string t = text();
    // The existing "VSync = 1" line gives way to the word for mode 3, the same word that import
    // reads back.
    EXPECT_NE(t.find("VSync = adaptive"), std::string::npos) << t;
    EXPECT_NE(t.find("OutputMethod = SDL-Software"), std::string::npos) << t;
    EXPECT_EQ(t.find("Volume"), std::string::npos) << t;
    EXPECT_EQ(t.find("Shader"), std::string::npos) << t;
    EXPECT_EQ(t.find("WindowScale"), std::string::npos) << t; // unchanged
    EXPECT_NE(t.find("; the host's own file"), std::string::npos);
    EXPECT_NE(t.find("keep = me"), std::string::npos);
    // No player source changed here, so the export adds no gamepad switches.
    EXPECT_EQ(t.find("EnableGamepad"), std::string::npos);
}

TEST_F(HostConfigTest, GamepadSourceChangeSetsEnableGamepad)
{
    config.system_name = "NINTENDO WII";
    // Starting from an empty file, the export has to create the sections itself.
    write("");
    QuiGameSettings live = s;
    live.player_source[0] = 2;
    live.player_source[1] = 1; // was 2
    qui_host_config_export(&live, &s, &config);
    const std::string t = text();
    EXPECT_NE(t.find("[GamepadMap]"), std::string::npos) << t;
    // Source 2 turns the player's gamepad switch on, and moving from 2 to 1 turns it off.
    EXPECT_NE(t.find("EnableGamepad1 = true"), std::string::npos) << t;
    EXPECT_NE(t.find("EnableGamepad2 = false"), std::string::npos) << t;
    EXPECT_NE(t.find("SourceP1 = 2"), std::string::npos) << t;
    // Reading it back gives the same block.
    QuiGameSettings back = s;
    // back starts from the old sources, so the new values can only have come from the file.
    qui_host_config_import(&back, &config);
    EXPECT_EQ(back.player_source[0], 2);
    EXPECT_EQ(back.player_source[1], 1);
}

TEST(HostConfigText, SmallHelpers)
{
    // Trimming may write into the text, so this is a writable array and not a string literal.
    char t[] = " \t value \r\n";
    EXPECT_STREQ(qui_str_trim(t), "value");
    EXPECT_TRUE(qui_str_iequal("Graphics", "GRAPHICS"));
    EXPECT_FALSE(qui_str_iequal("Graphics", "Graphic"));
    EXPECT_FALSE(qui_str_iequal(nullptr, "x"));
    // Starting at -1, outside the 0 to 1 result range, shows that the call stored a value: ff is
    // 255 / 255 = 1.
    float f = -1;
    EXPECT_TRUE(qui_hex_byte("ff", &f));
    EXPECT_FLOAT_EQ(f, 1.0f);
    EXPECT_TRUE(qui_hex_byte("00", &f));
    EXPECT_FLOAT_EQ(f, 0.0f);
    EXPECT_FALSE(qui_hex_byte("g0", &f));
    EXPECT_FALSE(qui_hex_byte("f", &f));
}

} // namespace
