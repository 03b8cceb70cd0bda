// The other consoles' binding files, read, written and read again in a scratch folder:
// the generic keybinds.ini, the Game Boy preferences keys, the Genesis settings.ini
// sections, the N64 input.cfg and the PlayStation keybinds.ini.
#include "launcher/input/input.h"

#include "../support/scratch.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

// Puts each binding store through the same round: write() plants a file in a scratch folder, a
// load or open call brings it in, get and set calls work on it, and read() checks the text that
// comes out. A test loads its own path before it asks for anything, and loads again where a value
// has to come from the file. The generic store counts players from 1, the genesis and psx stores
// from 0. Both file helpers work in binary, so line ends are seen as they are.
std::string read(const std::string &p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write(const std::string &p, const std::string &text)
{
    std::ofstream out(p, std::ios::binary);
    out << text;
}

bool contains(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

// ---------------------------------------------------------------------------
// Generic keybinds file

TEST(GenericKeybinds, MissingFileIsCreatedWithTwoIdenticalPlayers)
{
    TestScratch dir("generic");
    const std::string p = dir.path("keybinds.ini");
    // The keys are process-wide: other tests may have changed them; a missing file is
    // written with the keys as they are.
    for (int player = 1; player <= 8; ++player)
        qui_keybinds_reset_player(player);
    testing::internal::CaptureStdout();
    qui_keybinds_open(p.c_str());
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_EQ(said, "[Keybinds] Wrote " + p + "\n");
    const std::string text = read(p);
    // rfind from position 0 finds a match only at the start, so 0 means the text begins with this
    // line.
    EXPECT_EQ(text.rfind("# Controller Keybinds\n", 0), 0u);
    EXPECT_TRUE(contains(text, "[player1]\na       = X\nb       = Z\n"));
    EXPECT_TRUE(contains(text, "[player2]\na       = X\n"));
    EXPECT_TRUE(contains(text, "select  = Right Shift\n"));
    EXPECT_TRUE(contains(text, "l3      = None\n"));
    EXPECT_FALSE(contains(text, "[player3]"));
}

TEST(GenericKeybinds, SectionsKeysAndMouseNamesRoundTrip)
{
    TestScratch dir("generic");
    const std::string p = dir.path("keybinds.ini");
    // Key names are read in either case and without blanks, [player9] and [player33] are past the
    // last player, and the last header lacks its bracket. Player 1's x keeps its default 22, since
    // the line under [Player1] is dropped.
    write(p, "[player1]\nA = mouse3\nstart=Tab\n[player5]\na = None\n[player9]\nb = Q\n[Player1]\nx = Q\n"
             "[player33]\ny = Q\n[player2\nup = W\n");
    for (int player = 1; player <= 8; ++player)
        qui_keybinds_reset_player(player);
    testing::internal::CaptureStdout();
    qui_keybinds_open(p.c_str());
    // Mouse buttons follow the keyboard codes: 512 + 3 = 515.
    EXPECT_EQ(qui_keybinds_key(1, 0), 515);
    EXPECT_EQ(qui_keybinds_key(1, 6), 43);
    EXPECT_EQ(qui_keybinds_key(1, 2), 22) << "[Player1] selects nothing";
    EXPECT_EQ(qui_keybinds_key(2, 8), 26) << "a header without ']' still opens its section";
    EXPECT_EQ(qui_keybinds_key(5, 0), 0);
    qui_keybinds_save();
    testing::internal::GetCapturedStdout();
    const std::string text = read(p);
    EXPECT_TRUE(contains(text, "[player1]\na       = Mouse3\n"));
    EXPECT_TRUE(contains(text, "[player5]\na       = None\n")) << "a seen section is kept, even unbound";
    EXPECT_FALSE(contains(text, "[player9]"));
    EXPECT_FALSE(contains(text, "[player6]"));
    qui_keybinds_set_key(6, 3, 4);
    testing::internal::CaptureStdout();
    qui_keybinds_save();
    qui_keybinds_open(p.c_str());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(qui_keybinds_key(6, 3), 4) << "a player with a bound key is written";
    qui_keybinds_reset_player(1);
    EXPECT_EQ(qui_keybinds_key(1, 0), 27);
}

TEST(GenericKeybinds, OverlongPathTurnsSavingOff)
{
    TestScratch dir("generic");
    // 5000 characters go past the length the store accepts. The open must then leave the store not
    // ready, so that the later save neither prints nor creates a file.
    std::string p = dir.path(std::string(5000, 'k'));
    testing::internal::CaptureStderr();
    qui_keybinds_open(p.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Keybinds] Host keyboard-bind path is too long\n");
    EXPECT_FALSE(qui_keybinds.ready);
    testing::internal::CaptureStdout();
    qui_keybinds_save();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(dir.names().empty());
}

// ---------------------------------------------------------------------------
// Game Boy preferences keys

TEST(GbPrefs, ConflictsAreSettledOnLoad)
{
    // Inputs run from up at 0 to select at 7, with two slots each. A key has one place: a.0=key:82
    // takes 82 from up, whose first slot becomes 0, and start.1=key:29 takes 29 from a in the same
    // way.
    struct Case {
        const char *name;
        const char *file;
        int input, slot, expect;
    } cases[] = {
        {"moved key keeps its new place", "keyboard.a.0=key:82\n", 4, 0, 82},
        {"its default place is emptied", "keyboard.a.0=key:82\n", 0, 0, 0},
        {"a second slot taking a default key", "keyboard.start.1=key:29\n", 6, 1, 29},
        {"the default owner loses it", "keyboard.start.1=key:29\n", 4, 0, 0},
        {"blanks around '=' are read", "keyboard.up.0 = key:26\n", 0, 0, 26},
        {"case-sensitive keys", "Keyboard.up.0=key:26\n", 0, 0, 82},
        {"none unbinds", "keyboard.b.1=none\n", 5, 1, 0},
        {"other values leave the key", "keyboard.b.1=pad:3\n", 5, 1, 14},
        {"comments are skipped", "  # keyboard.up.0=key:9\n", 0, 0, 82},
    };
    TestScratch dir("gb");
    const std::string p = dir.path("runtime_prefs.ini");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        write(p, c.file);
        // Each row expects defaults for what its file leaves out, so a load has to start from the
        // defaults and not from the row before.
        qui_gb_prefs_load(p.c_str());
        EXPECT_EQ(qui_gb_key(p.c_str(), c.input, c.slot), c.expect);
    }
}

TEST(GbPrefs, WritesOnlyTheKeyLines)
{
    TestScratch dir("gb");
    const std::string p = dir.path("runtime_prefs.ini");
    // One foreign line, one key line with blanks and one in the wrong case: the save rewrites only
    // the second in place, drops the carriage return and adds the missing key lines below.
    write(p, "volume=3\r\nkeyboard.up.0 = key:26\nKeyboard.up.0=key:26\n");
    qui_gb_prefs_load(p.c_str());
    qui_gb_set_key(p.c_str(), 7, 0, 82);
    EXPECT_EQ(qui_gb_key(p.c_str(), 0, 1), 0) << "up's default second key lost to the moved first key";
    const std::string text = read(p);
    EXPECT_EQ(text.rfind("volume=3\nkeyboard.up.0=key:26\nKeyboard.up.0=key:26\n", 0), 0u) << text;
    EXPECT_TRUE(contains(text, "keyboard.up.1=none\n"));
    EXPECT_TRUE(contains(text, "keyboard.select.0=key:82\n"));
    qui_gb_set_key(p.c_str(), 0, 0, 600);
    EXPECT_EQ(qui_gb_key(p.c_str(), 0, 0), 26) << "codes of 512 and more are refused";

    write(p, "[other]\nx=1\n");
    qui_gb_prefs_load(p.c_str());
    qui_gb_reset(p.c_str());
    std::string expected = "[other]\nx=1\n";
    const char *names[8] = {"up", "down", "left", "right", "a", "b", "start", "select"};
    const int keys[8][2] = {{82, 26}, {81, 22}, {80, 4}, {79, 7}, {29, 13}, {27, 14}, {40, 0}, {42, 229}};
    for (int i = 0; i < 8; ++i)
        for (int s = 0; s < 2; ++s)
            expected += "keyboard." + std::string(names[i]) + "." + std::to_string(s) +
                        (keys[i][s] ? "=key:" + std::to_string(keys[i][s]) : std::string("=none")) + "\n";
    // The whole text is compared, which also fixes the order: other lines first, then the inputs
    // from up to select with slot 0 before slot 1.
    EXPECT_EQ(read(p), expected);
    qui_gb_prefs_load(p.c_str());
    EXPECT_EQ(qui_gb_key(p.c_str(), 7, 1), 229);
}

// ---------------------------------------------------------------------------
// Genesis settings-file bindings

TEST(GenesisSettings, ReadsPadAndKeyLines)
{
    // Input 4 is A. Its kind is 0 for none, 1 for a button and 2 for an axis, and the direction is
    // -1 or 1 for an axis and 0 otherwise. The last column is up's key, 82 by default.
    struct Case {
        const char *name;
        const char *lines;
        int kind, number, direction, key_up;
    } cases[] = {
        {"axis negative", "pad.A = axis:2:-", 2, 2, -1, 82},
        {"axis without sign", "pad.A = axis:2", 2, 2, 1, 82},
        {"unknown value clears", "pad.A = stick", 0, 0, 0, 82},
        {"button", "pad.A=button:7\nkey.Up=26", 1, 7, 0, 26},
        {"lower-case keys ignored", "key.up = 26\npad.a = button:3", 1, 1, 0, 82},
    };
    TestScratch dir("genesis");
    const std::string p = dir.path("settings.ini");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        write(p, std::string("[input.p1]\n") + c.lines + "\n");
        qui_genesis_settings_load(p.c_str());
        // 9 is no row's expected value, so a result that the call fails to fill shows up.
        int k = 9, n = 9, d = 9;
        qui_genesis_pad_binding(p.c_str(), 0, 4, &k, &n, &d);
        EXPECT_EQ(k, c.kind);
        EXPECT_EQ(n, c.number);
        EXPECT_EQ(d, c.direction);
        EXPECT_EQ(qui_genesis_key(p.c_str(), 0, 0), c.key_up);
    }
}

TEST(GenesisSettings, EditsOnlyThePlayersSection)
{
    TestScratch dir("genesis");
    const std::string p = dir.path("settings.ini");
    write(p, "# mine\r\n[video]\r\nscale=2\r\n[input.p1]\r\nkey.Up=82\r\nkey.up = 26\r\n\r\n[audio]\r\nrate=1\r\n");
    qui_genesis_settings_load(p.c_str());
    // The edit rewrites key.Up where it stands, keeps the unknown key.up as a foreign line and
    // completes the section with the inputs it lacked, starting with key.Down; carriage returns go
    // from the whole file.
    qui_genesis_set_key(p.c_str(), 0, 0, 26);
    std::string text = read(p);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(text.rfind("# mine\n[video]\nscale=2\n[input.p1]\nkey.Up = 26\nkey.up = 26\nkey.Down = 81\n", 0), 0u)
        << text;
    EXPECT_TRUE(contains(text, "pad.Mode = button:4\n\n[audio]\nrate=1\n")) << "new lines go before the blank line";

    // Player 2 has no section yet, so one edit appends a full one with defaults for the other
    // inputs, such as key.Up = 12 and pad.Up = button:11.
    qui_genesis_set_key(p.c_str(), 1, 6, 6);
    text = read(p);
    EXPECT_TRUE(contains(text, "rate=1\n\n[input.p2]\nkey.Up = 12\n"));
    EXPECT_TRUE(contains(text, "key.C = 6\n"));
    EXPECT_TRUE(contains(text, "pad.Up = button:11\n"));

    qui_genesis_set_pad_binding(p.c_str(), 1, 4, 2, 3, 0);
    // The reload makes the next checks read from the file, where the axis without a given side
    // comes back as 1.
    qui_genesis_settings_load(p.c_str());
    int k = 0, n = 0, d = 0;
    qui_genesis_pad_binding(p.c_str(), 1, 4, &k, &n, &d);
    EXPECT_EQ(k, 2);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(d, 1) << "direction 0 counts as positive";
    EXPECT_EQ(qui_genesis_key(p.c_str(), 1, 6), 6);
    qui_genesis_set_key(p.c_str(), 6, 0, 4);
    qui_genesis_reset_player(p.c_str(), 1);
    EXPECT_EQ(qui_genesis_key(p.c_str(), 1, 6), 54);
}

// ---------------------------------------------------------------------------
// N64 input file

TEST(N64Input, ReadingFollowsTheLineRules)
{
    // Device 0 is kb and 1 is pad. Kinds are 0 none, 1 key, 2 button and 5 joystick button, and
    // none has the number -1. A slot 0 line empties slot 1, so the order of the two lines decides:
    // Z keeps key 6 in slot 1 only when that line comes second.
    struct Case {
        const char *name;
        const char *file;
        int device, input, slot, kind, number;
    } cases[] = {
        {"no file: defaults", nullptr, 0, 2, 1, 1, 44},
        {"slot 0 line clears slot 1", "kb.Z.0=key:225\n", 0, 2, 1, 0, -1},
        {"slot 1 before slot 0 is lost", "kb.Z.1=key:6\nkb.Z.0=key:225\n", 0, 2, 1, 0, -1},
        {"slot 1 after slot 0 stays", "kb.Z.0=key:225\nkb.Z.1=key:6\n", 0, 2, 1, 1, 6},
        {"blanks around '=' ignored", "kb.A.0 = key:27\nkb.A.0=key:9\n", 0, 0, 0, 1, 9},
        {"upper-case device ignored", "KB.A.0=key:5\n", 0, 0, 0, 1, 27},
        {"lower-case input ignored", "kb.a.0=key:5\n", 0, 0, 0, 1, 27},
        {"slot 2 ignored", "kb.A.2=key:5\n", 0, 0, 0, 1, 27},
        {"pad joystick button", "pad.A.0=joybtn:12\n", 1, 0, 0, 5, 12},
        {"none", "pad.B.0=none\n", 1, 1, 0, 0, -1},
        {"bad kind ignored", "pad.B.0=stick:1\n", 1, 1, 0, 2, 1},
    };
    TestScratch dir("n64");
    const std::string p = dir.path("input.cfg");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A null file stands for a missing one, so what the row before wrote has to go first.
        std::remove(p.c_str());
        if (c.file)
            write(p, c.file);
        qui_n64_input_load(p.c_str());
        int kind = -9, number = -9;
        qui_n64_binding(p.c_str(), c.device, c.input, c.slot, &kind, &number);
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(number, c.number);
    }
    EXPECT_TRUE(dir.names().size() == 1) << "reading never creates the file";
}

TEST(N64Input, WritingRoundTripsAndLabels)
{
    TestScratch dir("n64");
    const std::string p = dir.path("input.cfg");
    qui_n64_input_load(p.c_str());
    EXPECT_TRUE(dir.names().empty());
    // Clearing a binding drops its line rather than writing none, and a missing line means the
    // default, so pad START is button 6 again after the reload.
    qui_n64_set_binding(p.c_str(), 1, 3, 0, 0, -1);
    std::string text = read(p);
    EXPECT_EQ(text.rfind("# TumblevaleQuarn input bindings - managed by the launcher's\n", 0), 0u);
    EXPECT_TRUE(contains(text, "kb.A.0=key:27\nkb.B.0=key:29\nkb.Z.0=key:225\nkb.Z.1=key:44\n"));
    EXPECT_TRUE(contains(text, "pad.C_UP.0=axis-:3\n"));
    EXPECT_FALSE(contains(text, "pad.START.0"));
    qui_n64_input_load(p.c_str());
    int kind = 0, number = 0;
    qui_n64_binding(p.c_str(), 1, 3, 0, &kind, &number);
    EXPECT_EQ(kind, 2) << "a cleared binding comes back as its default";
    EXPECT_EQ(number, 6);

    // Kinds 3 and 4 are the two sides of an axis, so 4 with 3 is the right stick pushed up.
    // Numbers with no name of their own, such as button 20, get a general label, and the unknown
    // kind 9 a dash.
    struct Label {
        int kind, number;
        const char *text;
    } labels[] = {{4, 3, "R-Stick Up"}, {5, 12, "Btn 12"}, {2, 14, "D-Pad Right"}, {2, 20, "Button"},
                  {3, 9, "Axis+"},      {7, 2, "Axis 2-"}, {1, 4, "A"},             {9, 0, "\xE2\x80\x94"}};
    for (const Label &l : labels) {
        char out[32];
        qui_n64_binding_label(l.kind, l.number, out, sizeof out);
        EXPECT_STREQ(out, l.text);
    }
}

// ---------------------------------------------------------------------------
// PlayStation keybinds file

TEST(PsxKeybinds, LoadCreatesOrReplacesForeignFiles)
{
    TestScratch dir("psx");
    const std::string p = dir.path("keybinds.ini");
    // With no file here the load writes one with defaults for five players.
    qui_binds_psx_load(p.c_str());
    std::string text = read(p);
    EXPECT_EQ(text.rfind("# REDIvaze Keyboard Keybinds (keyboard -> DualShock).\n", 0), 0u);
    EXPECT_TRUE(contains(text, "[player5]\nup        = Up\n"));
    EXPECT_TRUE(contains(text, "select    = Right Shift\n"));
    EXPECT_TRUE(contains(text, "rs_right  = None\n"));

    // The section and some names fit, but a and b are not inputs of this console. The load takes
    // the file as foreign and overwrites it, so up is 82 and not W's 26.
    write(p, "[player1]\nup = W\ndown = S\nleft = A\nright = D\na = Z\nb = X\nstart = Return\nselect = Tab\n");
    qui_binds_psx_load(p.c_str());
    EXPECT_EQ(qui_binds_psx_key(p.c_str(), 0, 0, 0), 82) << "an NES file is no PlayStation file";
    EXPECT_TRUE(contains(read(p), "triangle  = A\n"));
}

TEST(PsxKeybinds, KeysSlotsAndNames)
{
    TestScratch dir("psx");
    const std::string p = dir.path("keybinds.ini");
    // A comma parts the two slots, and mmb is another name for mouse2, so triangle and circle both
    // read as 512 + 2 = 514; two inputs may share a code here. Player 2's section unbinds
    // everything.
    write(p, "[player1]\ncross = X, Space\ntriangle = mouse2\ncircle = mmb\n[player2]\nup=None\ndown=None\n"
             "left=None\nright=None\ntriangle=None\ncircle=None\ncross=None\nsquare=None\nl1=None\nl2=None\nr1=None\n"
             "r2=None\nl3=None\nr3=None\nstart=None\nselect=None\nls_up=None\nls_down=None\nls_left=None\n"
             "ls_right=None\n");
    qui_binds_psx_load(p.c_str());
    EXPECT_EQ(qui_binds_psx_key(p.c_str(), 0, 6, 0), 27);
    EXPECT_EQ(qui_binds_psx_key(p.c_str(), 0, 6, 1), 44);
    EXPECT_EQ(qui_binds_psx_key(p.c_str(), 0, 4, 0), 514);
    EXPECT_EQ(qui_binds_psx_key(p.c_str(), 0, 5, 0), 514);
    EXPECT_EQ(qui_binds_psx_key(p.c_str(), 1, 4, 0), 4) << "a player with every key unbound gets the defaults";
    EXPECT_EQ(qui_binds_psx_key(p.c_str(), 1, 4, 1), 0);
    // Square's default is key 29 in slot 0. Giving slot 1 the same key empties slot 0, and the
    // file keeps the place with None, Z.
    qui_binds_psx_set_key(p.c_str(), 0, 7, 1, 29);
    EXPECT_EQ(qui_binds_psx_key(p.c_str(), 0, 7, 0), 0) << "the same key in both slots leaves the other one";
    const std::string text = read(p);
    EXPECT_TRUE(contains(text, "cross     = X, Space\n"));
    EXPECT_TRUE(contains(text, "triangle  = Mouse2\n"));
    EXPECT_TRUE(contains(text, "square    = None, Z\n"));
    EXPECT_EQ(qui_binds_psx_is_default(p.c_str(), 1), 1);
    EXPECT_EQ(qui_binds_psx_is_default(p.c_str(), 0), 0);
    qui_binds_psx_reset_player(p.c_str(), 0);
    EXPECT_EQ(qui_binds_psx_is_default(p.c_str(), 0), 1);
}

TEST(PsxKeybinds, ProfilesReadTheirPlayerOrFirstSection)
{
    TestScratch dir("psx");
    const std::string p = dir.path("keybinds.ini");
    const std::string prof = dir.path("three.ini");
    qui_binds_psx_load(p.c_str());
    write(prof, "[player3]\ncross = Q\nup = W\n");
    // The file has only [player3], and player 1 finds neither its own section nor another to fall
    // back on; index 2 is player 3. These calls answer 1 for success.
    EXPECT_EQ(qui_binds_psx_load_profile(p.c_str(), 0, prof.c_str()), 0);
    EXPECT_EQ(qui_binds_psx_load_profile(p.c_str(), 2, prof.c_str()), 1);
    EXPECT_EQ(qui_binds_psx_key(p.c_str(), 2, 6, 0), 20);
    EXPECT_EQ(qui_binds_psx_profile_matches(p.c_str(), 2, prof.c_str()), 1);
    write(prof, "[player1]\nup = W\nl2 = Q\n");
    EXPECT_EQ(qui_binds_psx_parse_profile(prof.c_str(), 0, nullptr, nullptr), 0) << "no counted input";
    const std::string mine = dir.path("mine.ini");
    qui_binds_psx_set_key(p.c_str(), 3, 6, 1, 44);
    // The profile is written as [player1] whoever it came from, so player 4's keys can be loaded
    // for another player, as the last check does with Space in slot 1.
    ASSERT_EQ(qui_binds_psx_write_profile(p.c_str(), 3, mine.c_str()), 1);
    EXPECT_EQ(read(mine).rfind("# psxquarn keyboard profile", 0), 0u);
    EXPECT_TRUE(contains(read(mine), "[player1]\nup        = Up\n"));
    EXPECT_EQ(qui_binds_psx_profile_matches(p.c_str(), 3, mine.c_str()), 1) << "read back from its [player1] section";
    EXPECT_EQ(qui_binds_psx_load_profile(p.c_str(), 0, mine.c_str()), 1);
    EXPECT_EQ(qui_binds_psx_key(p.c_str(), 0, 6, 1), 44);
}

} // namespace
