// config.ini: the exact layout of the written file, reading it back, the
// ranges, the messages for values that cannot be read, and the name rules.
#include "default_config.h"
#include "host_test_support.h"

#include <cstring>
#include <functional>

namespace {

class SettingsFile : public ::testing::Test {
protected:
    HostScratch dir;
    // Declared after dir because members are initialized in declaration order and this initializer
    // calls dir.path.
    std::string path = dir.path("config.ini");

    // Reads `text` as a settings file over a defaults record; the messages come back in `messages`.
    HostSettings read_text(const std::string &text, std::string *messages = nullptr,
                           const HostConfigOps *ops = nullptr)
    {
        host_write_file(path, text);
        HostSettings s;
        // The read below changes just what the file names, so these defaults are what a test sees
        // for a line that was ignored or refused.
        host_settings_defaults(&s);
        MessageSink sink;
        // EXPECT and not ASSERT: an ASSERT macro leaves through a plain return, which does not
        // compile in a function that returns a value.
        EXPECT_TRUE(host_settings_read(&s, path.c_str(), sink.file(), ops));
        // Assigned, not appended, so a test that passes the same string to several reads sees the
        // messages of the latest one alone.
        if (messages)
            *messages = sink.text();
        return s;
    }
};

TEST_F(SettingsFile, DefaultsAreWrittenInTheFixedLayout)
{
    HostSettings s;
    host_settings_defaults(&s);
    ASSERT_TRUE(host_settings_write(&s, path.c_str(), nullptr));
    // Comparing the whole file makes a changed order, blank, number or line end fail, not just a
    // missing key.
    EXPECT_EQ(host_read_file(path), k_default_file);
    // Only the file itself is left: the temporary file was renamed into place.
    EXPECT_EQ(dir.names(), std::vector<std::string>{"config.ini"});
}

TEST_F(SettingsFile, OptionalLinesAndTheBandLimitedWord)
{
    HostSettings s;
    host_settings_defaults(&s);
    std::strcpy(s.shader, "shaders/crt.glslp");
    std::strcpy(s.game_profile, "vorthune");
    s.synthesis = 1;
    ASSERT_TRUE(host_settings_write(&s, path.c_str(), nullptr));
    std::string text = host_read_file(path);
    // The neighbouring lines are part of the search, so the place is checked along with the text:
    // Shader stands between VSync and HdPackEnabled, and GameProfile comes first under [Input].
    EXPECT_NE(text.find("VSync = 1\nShader = shaders/crt.glslp\nHdPackEnabled = 1\n"), std::string::npos);
    EXPECT_NE(text.find("[Input]\nGameProfile = vorthune\nPlayer1Source = 1\n"), std::string::npos);
    // The record holds the number 1, the file holds a word for it.
    EXPECT_NE(text.find("Synthesis = band-limited\n"), std::string::npos);
}

TEST_F(SettingsFile, WrittenRecordReadsBackTheSame)
{
    HostSettings s;
    host_settings_defaults(&s);
    // The values are chosen away from the defaults where those matter, such as scale 5 against 3
    // and volume 35 against 100. A field that the writer or the reader loses then comes back as
    // its default and fails the byte compare at the end.
    s.window_scale = 5;
    s.fullscreen = 2;
    s.integer_scale = 0;
    s.linear_filter = 1;
    s.sharp_filter = 1;
    std::strcpy(s.shader, "a b.glslp");
    s.vsync = 0;
    s.audio_enabled = 0;
    s.volume = 35;
    s.skip_launcher = 1;
    s.rewind_enabled = 0;
    s.rewind_depth = 17;
    s.rewind_interval = 9;
    std::strcpy(s.player_name, "Ada");
    s.view_mode = 2;
    s.zapper_mouse = 0;
    s.zapper_crosshair = 0;
    s.hd_pack_enabled = 0;
    std::strcpy(s.hd_pack_dir, "/packs/hd");
    std::strcpy(s.fds_bios, "disksys.rom");
    std::strcpy(s.game_profile, "vorthune");
    s.synthesis = 1;
    HostBindings &b = s.bindings;
    b.player_source[0] = 2;
    b.player_source[1] = 0;
    std::strcpy(b.player_device[1], "030000005e0400008e02000014010000");
    b.player_deadzone[0] = 0;
    b.player_deadzone[1] = 100;
    // A binding is a pair of key code and controller code, in that order. The first index is the
    // player counted from 0, so this is player 2.
    b.buttons[1][HOST_BUTTON_A] = {4, 2};         // A key, controller B
    b.buttons[0][HOST_BUTTON_UP] = {26, 102};     // W, left stick up
    b.extra[0][HOST_EXTRA_L] = {20, 10};          // Q, left shoulder
    // Zero stands for no key, so one half of a binding can be empty while the other is set.
    b.extra[1][HOST_EXTRA_R] = {0, 111};
    // A controller code from 1000 up is a combination: 1000 plus one bit for each button held.
    // Bits 0, 1 and 6 give 1000 + 1 + 2 + 64 = 1067, and the file has to carry all three.
    b.shortcuts[HOST_SHORTCUT_SCREENSHOT] = {70, 1000 + (1 << 0) + (1 << 1) + (1 << 6)};
    // A binding with both halves cleared must come back as zeros, not as whatever the defaults put
    // into r.
    b.shortcuts[HOST_SHORTCUT_MENU] = {0, 0};
    ASSERT_TRUE(host_settings_write(&s, path.c_str(), nullptr));

    HostSettings r;
    host_settings_defaults(&r);
    MessageSink sink;
    ASSERT_TRUE(host_settings_read(&r, path.c_str(), sink.file(), nullptr));
    EXPECT_EQ(sink.text(), "");
    // Reading a [Zapper] value raises its flag, to tell a value the file gave from a default. The
    // record s was filled by hand and has no such flags, so they are checked here and then made
    // equal for the compare below.
    EXPECT_EQ(r.set_flags, HOST_SET_ZAPPER_MOUSE | HOST_SET_ZAPPER_CROSSHAIR);
    r.set_flags = s.set_flags;
    // A raw byte compare, which covers fields nobody listed here. It also counts the bytes behind
    // each string's terminator, so the reader has to leave the same tail as strcpy does over the
    // defaults.
    EXPECT_EQ(std::memcmp(&r, &s, sizeof s), 0);
}

TEST_F(SettingsFile, ReadBackClampsTrimsAndDropsNamelessCodes)
{
    HostSettings s;
    host_settings_defaults(&s);
    // The write succeeds with values outside their ranges; the limits are checked on what the read
    // makes of them.
    s.window_scale = 40;
    s.volume = -3;
    s.rewind_depth = 1;
    s.linear_filter = 7;
    s.fds_mode = 1;
    std::strcpy(s.player_name, "  spaced  ");
    s.bindings.buttons[0][HOST_BUTTON_A].key = 600;
    s.bindings.buttons[0][HOST_BUTTON_B].pad = 60;
    ASSERT_TRUE(host_settings_write(&s, path.c_str(), nullptr));
    HostSettings r;
    host_settings_defaults(&r);
    ASSERT_TRUE(host_settings_read(&r, path.c_str(), nullptr, nullptr));
    EXPECT_EQ(r.window_scale, 8);
    EXPECT_EQ(r.volume, 0);
    EXPECT_EQ(r.rewind_depth, 4);
    EXPECT_EQ(r.linear_filter, 1);
    // The 1 set above does not travel through the file, so r still has the default.
    EXPECT_EQ(r.fds_mode, -1);
    EXPECT_STREQ(r.player_name, "spaced");
    // A code without a name comes back as no key. It does not fall back to the default for this
    // button, which is 29.
    EXPECT_EQ(r.bindings.buttons[0][HOST_BUTTON_A].key, 0);
    EXPECT_EQ(r.bindings.buttons[0][HOST_BUTTON_B].pad, 0);
}

// One row of the table: a whole file, the field to look at and what it should hold. Reaching the
// field through a function lets one loop check plain members and array elements alike.
struct ValueCase
{
    const char *text;                          // the file
    std::function<int(const HostSettings &)> field;
    int expected;
    // Holds the message from the line number on; the loop puts the path in front, since the
    // scratch folder is not known until the test runs.
    const char *message; // "" when the reader is silent
};

TEST_F(SettingsFile, ValuesAreClampedOrReportedWithFileAndLine)
{
    auto scale = [](const HostSettings &s) { return s.window_scale; };
    auto volume = [](const HostSettings &s) { return s.volume; };
    const ValueCase cases[] = {
        {"[Display]\nWindowScale = 12\n", scale, 8, ""},
        {"[Display]\nWindowScale = 0\n", scale, 1, ""},
        {"[Display]\nWindowScale = -99999999999\n", scale, 1, ""},
        {"[Display]\nWindowScale = +6\n", scale, 6, ""},
        {"[Display]\nWindowScale = 5x\n", scale, 3, ":2: cannot read WindowScale = 5x (kept the default)\n"},
        {"[Display]\nWindowScale =\n", scale, 3, ":2: cannot read WindowScale =  (kept the default)\n"},
        {"[Display]\nWindowScale = 4 5\n", scale, 3, ":2: cannot read WindowScale = 4 5 (kept the default)\n"},
        {"[Display]\nWindowScale = 2\nWindowScale = 6\n", scale, 6, ""},
        {"[Display]\nFullscreen = 9\n", [](const HostSettings &s) { return s.fullscreen; }, 2, ""},
        {"[Display]\nVSync = 7\n", [](const HostSettings &s) { return s.vsync; }, 1, ""},
        {"[Display]\nVSync = 0\n", [](const HostSettings &s) { return s.vsync; }, 0, ""},
        {"[Display]\nVSync = on\n", [](const HostSettings &s) { return s.vsync; }, 1,
         ":2: cannot read VSync = on (kept the default)\n"},
        {"[Audio]\nVolume = -5\n", volume, 0, ""},
        {"[Audio]\nVolume = 250\n", volume, 100, ""},
        {"[Audio]\nVolume = loud\n", volume, 100, ":2: cannot read Volume = loud (kept the default)\n"},
        {"[Audio]\nSynthesis = Band-Limited\n", [](const HostSettings &s) { return s.synthesis; }, 1, ""},
        {"[Audio]\nSynthesis = sinc\n", [](const HostSettings &s) { return s.synthesis; }, 0,
         ":2: cannot read Synthesis = sinc (kept the default)\n"},
        {"[Rewind]\nDepth = 2\n", [](const HostSettings &s) { return s.rewind_depth; }, 4, ""},
        {"[Rewind]\nDepth = 3\n", [](const HostSettings &s) { return s.rewind_depth; }, 4, ""},
        {"[Rewind]\nDepth = 241\n", [](const HostSettings &s) { return s.rewind_depth; }, 240, ""},
        {"[Rewind]\nInterval = 0\n", [](const HostSettings &s) { return s.rewind_interval; }, 1, ""},
        {"[Rewind]\nInterval = 61\n", [](const HostSettings &s) { return s.rewind_interval; }, 60, ""},
        {"[Input]\nPlayer1Source = 3\n", [](const HostSettings &s) { return s.bindings.player_source[0]; }, 2, ""},
        {"[Input]\nPlayer2Source = -1\n", [](const HostSettings &s) { return s.bindings.player_source[1]; }, 0, ""},
        {"[Input]\nPlayer2Deadzone = 101\n", [](const HostSettings &s) { return s.bindings.player_deadzone[1]; },
         100, ""},
        {"[Game]\nViewMode = 3\n", [](const HostSettings &s) { return s.view_mode; }, 2, ""},
        {"[Launcher]\nSkipLauncher = -4\n", [](const HostSettings &s) { return s.skip_launcher; }, 1, ""},
        {"[Keyboard.Player1]\na = Return\n", [](const HostSettings &s) { return s.bindings.buttons[0][0].key; },
         40, ""},
        {"[Keyboard.Player1]\na = Nope\n", [](const HostSettings &s) { return s.bindings.buttons[0][0].key; }, 29,
         ":2: cannot read a = Nope (kept the default)\n"},
        {"[Gamepad.Player2]\nR = leftshoulder\n", [](const HostSettings &s) { return s.bindings.extra[1][1].pad; },
         10, ""},
        {"[Gamepad.Shortcuts]\nrewind = a++b\n",
         [](const HostSettings &s) { return s.bindings.shortcuts[HOST_SHORTCUT_REWIND].pad; }, 1272,
         ":2: cannot read rewind = a++b (kept the default)\n"},
        {"[Keyboard.Shortcuts]\nMENU = F1\n",
         [](const HostSettings &s) { return s.bindings.shortcuts[HOST_SHORTCUT_MENU].key; }, 58, ""},
    };
    for (const ValueCase &c : cases) {
        std::string messages;
        HostSettings s = read_text(c.text, &messages);
        EXPECT_EQ(c.field(s), c.expected) << c.text;
        // An exact compare, so a silent row also fails when a message appears that nobody
        // expected.
        EXPECT_EQ(messages, *c.message ? path + c.message : std::string()) << c.text;
    }
}

TEST_F(SettingsFile, TextFields)
{
    std::string long_shader(512, 's');
    std::string messages;
    HostSettings s = read_text("[Display]\nShader = old.glslp\nShader = " + long_shader + "\n", &messages);
    EXPECT_STREQ(s.shader, "old.glslp");
    EXPECT_EQ(messages, path + ":3: cannot read Shader = " + long_shader + " (kept the default)\n");

    std::string just_fits(511, 't');
    s = read_text("[Display]\nShader = " + just_fits + "\n", &messages);
    EXPECT_EQ(std::string(s.shader), just_fits);

    // Every other text longer than its field is cut to the field's size less one byte,
    // without a message, at a whole character and without the blanks the cut leaves at
    // its end; the cut value then stays the same through rewrites.
    const std::string e_acute = "\xC3\xA9", euro = "\xE2\x82\xAC", clef = "\xF0\x9D\x84\x9E";
    // The limits in bytes are 511 for HdPackDir and bios, 63 for PlayerName and GameProfile, and
    // 39 for the devices. With 61 letters and a three-byte character, GameProfile would need 64
    // bytes, so the character goes and 61 stay. For Player1Device the cut after byte 39 leaves 36
    // letters and three blanks, and the blanks go too.
    struct {
        const char *section, *key;
        std::function<const char *(const HostSettings &)> field;
        std::string value, kept;
    } cases[] = {
        {"Display", "HdPackDir", [](const HostSettings &r) { return r.hd_pack_dir; }, std::string(600, 'h'),
         std::string(511, 'h')},
        {"Netplay", "PlayerName", [](const HostSettings &r) { return r.player_name; }, std::string(300, 'n'),
         std::string(63, 'n')},
        // The two-byte character at bytes 62 and 63 does not fit whole.
        {"Netplay", "PlayerName", [](const HostSettings &r) { return r.player_name; },
         std::string(62, 'n') + e_acute + "tail", std::string(62, 'n')},
        // The three-byte character ends at byte 63: it fits whole.
        {"Netplay", "PlayerName", [](const HostSettings &r) { return r.player_name; },
         std::string(60, 'n') + euro + "tail", std::string(60, 'n') + euro},
        {"Input", "GameProfile", [](const HostSettings &r) { return r.game_profile; },
         std::string(61, 'p') + euro + "x", std::string(61, 'p')},
        {"Input", "Player2Device", [](const HostSettings &r) { return r.bindings.player_device[1]; },
         std::string(37, 'g') + clef, std::string(37, 'g')},
        // A cut that ends in blanks loses them, as the next read would.
        {"Input", "Player1Device", [](const HostSettings &r) { return r.bindings.player_device[0]; },
         std::string(36, 'g') + "   xyz", std::string(36, 'g')},
        {"FDS", "bios", [](const HostSettings &r) { return r.fds_bios; }, "/bios/" + std::string(600, 'b'),
         "/bios/" + std::string(505, 'b')},
        {"Display", "HdPackDir", [](const HostSettings &r) { return r.hd_pack_dir; },
         std::string(510, 'h') + clef, std::string(510, 'h')},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.key) + " of " + std::to_string(c.value.size()) + " bytes");
        s = read_text(std::string("[") + c.section + "]\n" + c.key + " = " + c.value + "\n", &messages);
        EXPECT_EQ(messages, "");
        // Round 0 checks the value cut from the long text, round 1 the same value after it was
        // written and read once more.
        for (int round = 0; round < 2; ++round) {
            EXPECT_EQ(std::string(c.field(s)), c.kept) << "round " << round;
            ASSERT_TRUE(host_settings_write(&s, path.c_str(), nullptr));
            // Back to the defaults before the read, or a value missing from the written file would
            // still be in s and pass.
            host_settings_defaults(&s);
            ASSERT_TRUE(host_settings_read(&s, path.c_str(), nullptr, nullptr));
        }
    }

    // Values that just fit come back whole, and unchanged through rewrites.
    const std::string device(37, 'g');
    // The device text is 37 + 2 = 39 bytes, exactly its limit. Its blank stands before the last
    // letter and so is not trimmed.
    const std::string fits = "[Display]\nHdPackDir = " + std::string(511, 'h') + "\n[Netplay]\nPlayerName = " +
                             std::string(63, 'n') + "\n[Input]\nPlayer1Device = " + device + " x\nGameProfile = " +
                             std::string(63, 'p') + "\n[FDS]\nbios = " + std::string(511, 'b') + "\n";
    s = read_text(fits, &messages);
    EXPECT_EQ(messages, "");
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(std::string(s.hd_pack_dir), std::string(511, 'h'));
        EXPECT_EQ(std::string(s.player_name), std::string(63, 'n'));
        EXPECT_EQ(std::string(s.bindings.player_device[0]), device + " x");
        EXPECT_EQ(std::string(s.game_profile), std::string(63, 'p'));
        EXPECT_EQ(std::string(s.fds_bios), std::string(511, 'b'));
        ASSERT_TRUE(host_settings_write(&s, path.c_str(), nullptr));
        host_settings_defaults(&s);
        ASSERT_TRUE(host_settings_read(&s, path.c_str(), nullptr, nullptr));
    }
}

TEST_F(SettingsFile, SectionAndKeyNameRules)
{
    // Q is key code 20, so a line taken from a section that should not match would show as 20 in
    // place of the default. The section [display] and its key match in lower case, and so does the
    // Shortcuts part of a name, but "Player" and its number have to be spelled exactly.
    HostSettings s = read_text("[display]\nwindowscale = 6\n"
                               "[keyboard.player1]\na = Q\n"
                               "[Keyboard.player1]\nb = Q\n"
                               "[Keyboard.Player1x]\nselect = Q\n"
                               "[Keyboard.Player3]\nstart = Q\n"
                               "[Keyboard.SHORTCUTS]\nmenu = F2\n"
                               "[Gamepad.shortcuts]\nmenu = y\n"
                               "[Input]\nplayer1source = 0\nPlayer2SOURCE = 0\nPLAYER2Deadzone = 70\n"
                               "Player3Source = 0\nPlayer12Source = 0\n"
                               "[Display\nIntegerScale = 0\n"
                               "[Nowhere]\nVolume = 1\n");
    EXPECT_EQ(s.window_scale, 6);
    // These four are the defaults, since none of the player sections above has a name that counts.
    EXPECT_EQ(s.bindings.buttons[0][HOST_BUTTON_A].key, 29);
    EXPECT_EQ(s.bindings.buttons[0][HOST_BUTTON_B].key, 27);
    EXPECT_EQ(s.bindings.buttons[0][HOST_BUTTON_SELECT].key, 49);
    EXPECT_EQ(s.bindings.buttons[0][HOST_BUTTON_START].key, 40);
    EXPECT_EQ(s.bindings.shortcuts[HOST_SHORTCUT_MENU].key, 59);
    EXPECT_EQ(s.bindings.shortcuts[HOST_SHORTCUT_MENU].pad, 4);
    // "player1source" fails on its small p, and "Player12Source" is not taken for player 1.
    // "Player2SOURCE" does count, as the letter case after the number is free, which gives the 0
    // below.
    EXPECT_EQ(s.bindings.player_source[0], 1);
    EXPECT_EQ(s.bindings.player_source[1], 0);
    EXPECT_EQ(s.bindings.player_deadzone[1], 30);
    EXPECT_EQ(s.integer_scale, 0); // "[Display" without "]" still names the section
    // Volume is a key of [Audio]; under an unknown section it changes nothing.
    EXPECT_EQ(s.volume, 100);
}

TEST_F(SettingsFile, ZapperWordsAndFlags)
{
    std::string messages;
    HostSettings s = read_text("[Zapper]\nMouse = off\nCrosshair = TRUE\n", &messages);
    EXPECT_EQ(s.zapper_mouse, 0);
    EXPECT_EQ(s.zapper_crosshair, 1);
    // Crosshair was given the value it has by default and its flag is still raised: the flag
    // records that the file spoke, not that something changed.
    EXPECT_EQ(s.set_flags, HOST_SET_ZAPPER_MOUSE | HOST_SET_ZAPPER_CROSSHAIR);
    EXPECT_EQ(messages, "");

    // The value is judged even when the key is unknown: "Other = 1" passes silently while "Other =
    // maybe" is reported. The unreadable Crosshair keeps its 1 and raises no flag.
    s = read_text("[zapper]\nmouse = 0\nOther = 1\nOther = maybe\nCrosshair = sometimes\n", &messages);
    EXPECT_EQ(s.zapper_mouse, 0);
    EXPECT_EQ(s.zapper_crosshair, 1);
    EXPECT_EQ(s.set_flags, HOST_SET_ZAPPER_MOUSE);
    EXPECT_EQ(messages, path + ":4: cannot read Other = maybe (kept the default)\n" + path +
                            ":5: cannot read Crosshair = sometimes (kept the default)\n");

    s = read_text("[Zapper]\nMouse = 5\n");
    EXPECT_EQ(s.zapper_mouse, 1);
}

TEST_F(SettingsFile, LinesCommentsAndLineEnds)
{
    std::string messages;
    // A 1500-character line is read as 1023 characters and then the rest as a line of its own.
    std::string long_line = "# " + std::string(1021, 'c') + "Volume = 12" + std::string(467, ' ');
    HostSettings s = read_text("Volume = 50\n[Audio]\n" + long_line + "\n; Volume = 13\n# Volume = 14\n"
                               "Volume 15\nVolume = x\n",
                               &messages);
    // The "# " and 1021 letters fill the first piece exactly, so the second starts with "Volume =
    // 12" and is read as a setting. The commented lines after it, and the one without "=", change
    // nothing.
    EXPECT_EQ(s.volume, 12);
    // Both pieces of the long line count as lines, 3 and 4, which moves the last line from 7 to 8.
    EXPECT_EQ(messages, path + ":8: cannot read Volume = x (kept the default)\n");

    // The carriage return counts as a blank at the end of a line, so files with either line end
    // read alike, and blanks around section, key and value do not matter.
    s = read_text("[Display]\r\nWindowScale = 2\r\n\r\n  [Audio]  \r\n  Volume  =  40  \r\n");
    EXPECT_EQ(s.window_scale, 2);
    EXPECT_EQ(s.volume, 40);
}

// Collects what the two callbacks are called with, so the test can check the order, the trimming
// and the number of calls afterwards.
struct GameKeys
{
    std::vector<std::pair<std::string, std::string>> read;
    int writes = 0;
};

TEST_F(SettingsFile, GameSectionGoesThroughTheOperations)
{
    GameKeys keys;
    // The lambdas capture nothing, so the address of keys goes in as the first member and comes
    // back to them as `user`.
    HostConfigOps ops = {
        &keys,
        [](void *user, const char *key, const char *value) {
            static_cast<GameKeys *>(user)->read.emplace_back(key, value);
        },
        [](void *user, FILE *out) {
            static_cast<GameKeys *>(user)->writes++;
            std::fputs("Turbo = 1\n", out);
        },
    };
    HostSettings s = read_text("[Game]\nViewMode = 1\nTurbo = 1\nExtra =  two words \n[Audio]\nTurbo = 0\n",
                               nullptr, &ops);
    EXPECT_EQ(s.view_mode, 1);
    // ViewMode is handled by the reader itself and the Turbo under [Audio] is not a game key,
    // which leaves two. ASSERT stops the test before a shorter list is indexed.
    ASSERT_EQ(keys.read.size(), 2u);
    EXPECT_EQ(keys.read[0], (std::pair<std::string, std::string>("Turbo", "1")));
    EXPECT_EQ(keys.read[1], (std::pair<std::string, std::string>("Extra", "two words")));

    ASSERT_TRUE(host_settings_write(&s, path.c_str(), &ops));
    EXPECT_EQ(keys.writes, 1);
    std::string text = host_read_file(path);
    EXPECT_EQ(text.substr(text.size() - 30), "[Game]\nViewMode = 1\nTurbo = 1\n");

    // Without operations the [Game] keys are ignored and the section holds ViewMode alone.
    HostSettings plain = read_text("[Game]\nTurbo = 1\n");
    ASSERT_TRUE(host_settings_write(&plain, path.c_str(), nullptr));
    text = host_read_file(path);
    EXPECT_EQ(text.substr(text.size() - 20), "[Game]\nViewMode = 0\n");
}

TEST_F(SettingsFile, MissingFileLeavesTheRecordAlone)
{
    HostSettings s;
    host_settings_defaults(&s);
    // Differs from the default 100, so a read that reset the record before it found no file would
    // show.
    s.volume = 55;
    HostSettings before = s;
    EXPECT_FALSE(host_settings_read(&s, dir.path("absent.ini").c_str(), nullptr, nullptr));
    EXPECT_EQ(std::memcmp(&s, &before, sizeof s), 0);
}

TEST_F(SettingsFile, FailedWriteKeepsTheOldFileAndLeavesNoTemporary)
{
    HostSettings s;
    host_settings_defaults(&s);
    // The parent folder does not exist and is not created; the listing at the end of the test
    // would show it.
    EXPECT_FALSE(host_settings_write(&s, dir.path("missing/config.ini").c_str(), nullptr));

    // A folder in the file's place cannot be replaced by the rename.
    std::filesystem::create_directory(path);
    // With a file inside, the folder cannot be removed as an empty one to make room.
    host_write_file(path + "/keep", "x");
    EXPECT_FALSE(host_settings_write(&s, path.c_str(), nullptr));
    EXPECT_TRUE(std::filesystem::is_directory(path));
    // The listing does not go into folders. A temporary file left beside config.ini by either
    // failed write would appear here.
    EXPECT_EQ(dir.names(), std::vector<std::string>{"config.ini"});
}

TEST(SettingsDefaults, RecordAndDefaultPath)
{
    HostSettings s;
    // Fills the record with a value no default has, so a four-byte field that the function does
    // not set reads 0x77777777 and not a lucky zero.
    std::memset(&s, 0x77, sizeof s);
    host_settings_defaults(&s);
    EXPECT_EQ(s.window_scale, 3);
    EXPECT_EQ(s.fullscreen, 0);
    EXPECT_EQ(s.integer_scale, 1);
    EXPECT_EQ(s.vsync, 1);
    EXPECT_EQ(s.audio_enabled, 1);
    EXPECT_EQ(s.volume, 100);
    EXPECT_EQ(s.rewind_enabled, 1);
    EXPECT_EQ(s.rewind_depth, 100);
    EXPECT_EQ(s.rewind_interval, 4);
    EXPECT_EQ(s.zapper_mouse, 1);
    EXPECT_EQ(s.zapper_crosshair, 1);
    EXPECT_EQ(s.hd_pack_enabled, 1);
    EXPECT_EQ(s.fds_mode, -1);
    EXPECT_EQ(s.set_flags, 0u);
    EXPECT_EQ(s.synthesis, 0);
    EXPECT_STREQ(s.shader, "");
    EXPECT_STREQ(s.fds_bios, "");
    EXPECT_EQ(s.bindings.player_source[1], 2);

    // config.ini beside this test program.
    std::string expected = std::filesystem::canonical("/proc/self/exe").parent_path().string() + "/config.ini";
    // On Linux /proc/self/exe links to the running program, so the expected path does not depend
    // on the folder the test was started from.
    EXPECT_EQ(std::string(host_default_config_path()), expected);
}

TEST(SettingsTrim, CutsBothEnds)
{
    // Writable arrays, because host_trim takes a plain char pointer and a string literal is const
    // in C++.
    char a[] = " \t\v\f\r\n key \r\n";
    EXPECT_STREQ(host_trim(a), "key");
    char b[] = "   ";
    // Blanks alone give an empty string, not a null pointer.
    EXPECT_STREQ(host_trim(b), "");
    char c[] = "a b";
    EXPECT_STREQ(host_trim(c), "a b");
}

} // namespace
