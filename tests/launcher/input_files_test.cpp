// The INI line editor and the NES keybinds file, on files in a scratch folder.
#include "launcher/input/input.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Checks an INI line editor and a keybinds file by putting small texts on disk, calling the input
// functions on their paths and comparing the bytes or key codes that come back. Both fixture names
// are aliases of this one class, so their tests share its helpers, and each such test gets a
// folder of its own that is emptied before it and deleted after it. The keybinds tests load a path
// first, then query or change the bindings by that same path. The text trimming and key name tests
// need no folder.
class ScratchFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps two runs at the same time apart and the test name keeps tests of
        // one run apart. The suite name is not part of it, so equal test names in both suites
        // would give the same folder.
        dir_ = fs::temp_directory_path() / ("vorthune-input-" + std::to_string(getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that was killed never reached TearDown, and its leftovers under a reused process
        // id would spoil the count from entries().
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string path(const char *name) const { return (dir_ / name).string(); }
    static std::string read(const std::string &p)
    {
        // Binary mode keeps carriage returns visible to the comparisons. A file that cannot be
        // opened reads as an empty string, the same as an empty file.
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    static void write(const std::string &p, const std::string &text)
    {
        // Opening truncates, so earlier contents are gone, and the stream's destructor closes the
        // file before the code under test opens it.
        std::ofstream out(p, std::ios::binary);
        out << text;
    }
    // Counts the direct children of the folder; the default-constructed iterator is the end
    // marker.
    size_t entries() const { return size_t(std::distance(fs::directory_iterator(dir_), fs::directory_iterator())); }
    fs::path dir_;
};

using IniSet = ScratchFolder;

TEST_F(IniSet, EditsOneKeyAndKeepsEverythingElse)
{
    // Each row gives the whole file before and after one edit, so a change to any other line fails
    // the row too.
    struct Case {
        const char *name;
        const char *before;
        // The value may be null, which has to come out as "Turbo = " with the trailing space still
        // there.
        const char *section, *key, *value;
        const char *after;
    } cases[] = {
        {"missing section appended after a blank line", "[A]\nx = 1\n", "KeyMap", "Turbo", "Tab",
         "[A]\nx = 1\n\n[KeyMap]\nTurbo = Tab\n"},
        {"empty file gets header and line only", "", "KeyMap", "Turbo", "Tab", "[KeyMap]\nTurbo = Tab\n"},
        {"header matched ignoring case", "[keymap]\nReset = Ctrl+R\n", "KeyMap", "Turbo", "Tab",
         "[keymap]\nReset = Ctrl+R\nTurbo = Tab\n"},
        {"existing key replaced, comment kept", "# mine\n[KeyMap]\nturbo=F1\n; x\n", "KeyMap", "Turbo", "Tab",
         "# mine\n[KeyMap]\nTurbo = Tab\n; x\n"},
        {"commented-out entry becomes active", "[KeyMap]\n# Turbo = F1\nReset = R\n", "KeyMap", "Turbo", "Tab",
         "[KeyMap]\nTurbo = Tab\nReset = R\n"},
        {"active entry wins over a commented one", "[KeyMap]\n#Turbo = F1\nTurbo = F2\n", "KeyMap", "Turbo", "Tab",
         "[KeyMap]\n#Turbo = F1\nTurbo = Tab\n"},
        {"new key lands before the separating blank lines", "[KeyMap]\nReset = R\n\n\n[Other]\ny = 2\n", "KeyMap",
         "Turbo", "Tab", "[KeyMap]\nReset = R\nTurbo = Tab\n\n\n[Other]\ny = 2\n"},
        {"prefix of another key is not the key", "[KeyMap]\nTurboToggle = F9\n", "KeyMap", "Turbo", "Tab",
         "[KeyMap]\nTurboToggle = F9\nTurbo = Tab\n"},
        {"carriage returns dropped, null value empty", "[KeyMap]\r\nTurbo = F1\r\n", "KeyMap", "Turbo", nullptr,
         "[KeyMap]\nTurbo = \n"},
        {"missing ] still a header", "[KeyMap\nTurbo = F1\n", "KeyMap", "Turbo", "Tab", "[KeyMap\nTurbo = Tab\n"},
        {"last piece without a line feed is a line", "[KeyMap]\nReset = R", "KeyMap", "Turbo", "Tab",
         "[KeyMap]\nReset = R\nTurbo = Tab\n"},
    };
    // The rows reuse one path. That works because write() replaces the contents, so no row sees
    // the result of the one before.
    for (const Case &c : cases) {
        // The comparison sits on the same line for every row, so the trace is what tells which row
        // failed.
        SCOPED_TRACE(c.name);
        std::string p = path("config.ini");
        write(p, c.before);
        // A commented-out entry can be taken only once the whole section has been searched: at
        // "#Turbo = F1" it is not yet known that an active "Turbo = F2" follows. A new key goes
        // after the section's last non-blank line, which keeps the gap before the next header.
        qui_ini_set(p.c_str(), c.section, c.key, c.value);
        EXPECT_EQ(read(p), c.after);
    }
}

TEST_F(IniSet, MissingFileIsCreatedThroughARenameLeavingNoTemporary)
{
    std::string p = path("new.ini");
    qui_ini_set(p.c_str(), "zapper", "mouse", "true");
    EXPECT_EQ(read(p), "[zapper]\nmouse = true\n");
    // The one entry is new.ini itself; a temporary file left beside it would make two.
    EXPECT_EQ(entries(), 1u);
}

TEST_F(IniSet, RefusesLineBreaksThatWouldAddLinesOrSections)
{
    std::string p = path("config.ini");
    const std::string before = "[KeyMap]\nTurbo = F1\n";
    write(p, before);
    // Written as given, this value would end the Turbo line and open a [Display] section with a
    // key of its own.
    qui_ini_set(p.c_str(), "KeyMap", "Turbo", "Tab\n[Display]\nShader = evil");
    qui_ini_set(p.c_str(), "KeyMap", "Turbo", "Tab\r");
    qui_ini_set(p.c_str(), "KeyMap\n[X]", "Turbo", "Tab");
    qui_ini_set(p.c_str(), "KeyMap", "Tur\nbo", "Tab");
    // One comparison covers all four calls. Cutting the text at the break would fail as well,
    // since "Tab" would then have replaced F1.
    EXPECT_EQ(read(p), before);
}

TEST(IniText, TrimAndReadAll)
{
    char text[] = " \t value \t\r\n";
    EXPECT_STREQ(qui_text_trim(text), "value");
    // Starts at 7 so that the 0 below proves a failed read sets the size.
    size_t n = 7;
    EXPECT_EQ(qui_file_read_all("/nonexistent/file.ini", &n), nullptr);
    EXPECT_EQ(n, 0u);
}

// ---------------------------------------------------------------------------

using NesKeybinds = ScratchFolder;

// Compared byte for byte, so a change to the default text, its comments included, has to be made
// here too. In "select = \\\nstart" the first two characters are one backslash, the key's name,
// and the rest is the line end.
const char kDefaultFile[] = "# NES Controller Keybinds\n"
                            "# Edit key names to customize. Use SDL key names.\n"
                            "# Common keys: Z, X, Tab, Return, Up, Down, Left, Right\n"
                            "# A, B, C, ..., W, S, D, K, L, Space, Left Shift, Right Shift\n"
                            "\n"
                            "[player1]\n"
                            "a = Z\nb = X\nselect = \\\nstart = Return\nup = Up\ndown = Down\nleft = Left\n"
                            "right = Right\n"
                            "\n"
                            "[player2]\n"
                            "a = K\nb = L\nselect = Right Shift\nstart = \\\nup = W\ndown = S\nleft = A\n"
                            "right = D\n"
                            "\n"
                            "[zapper]\n"
                            "# Mouse as the Zapper light gun (default on for Zapper games):\n"
                            "# left click = trigger, mouse position = aim.  Set false to disable.\n"
                            "mouse = true\n"
                            "# Show a crosshair at the aim point (and hide the OS cursor).\n"
                            "crosshair = true\n"
                            "\n"
                            "[camera]\n"
                            "# Optional Voxel/3D camera keys. Gamepad look defaults to the right stick.\n"
                            "look_up = Keypad 8\nlook_down = Keypad 2\nlook_left = Keypad 4\nlook_right = Keypad 6\n"
                            "roll_left = Keypad 7\nroll_right = Keypad 9\nzoom_in = Keypad +\nzoom_out = Keypad -\n"
                            "sprite_smaller = Keypad 1\nsprite_larger = Keypad 3\nreset = Keypad 5\ntoggle = Keypad 0\n"
                            "\n"
                            "# Gamepad bindings (SDL game-controller button names).\n"
                            "# Values may list multiple buttons separated by commas, e.g. \"a, b\".\n"
                            "# Valid names: a b x y back start guide leftshoulder rightshoulder\n"
                            "#   leftstick rightstick dpup dpdown dpleft dpright (use \"none\" to unbind).\n"
                            "# deadzone: left-stick threshold 0-32767.  analog: stick also moves the d-pad.\n"
                            "# Names are positional (a=bottom, b=right, x=left, y=top on an Xbox pad).\n"
                            "\n"
                            "[gamepad1]\n"
                            "a = a,b\nb = x,y\nselect = back\nstart = start\nup = dpup\ndown = dpdown\nleft = dpleft\n"
                            "right = dpright\ndeadzone = 16000\nanalog = true\n"
                            "\n"
                            "[gamepad2]\n"
                            "a = a,b\nb = x,y\nselect = back\nstart = start\nup = dpup\ndown = dpdown\nleft = dpleft\n"
                            "right = dpright\ndeadzone = 16000\nanalog = true\n"
                            "\n";

TEST_F(NesKeybinds, MissingFileIsWrittenWithTheDefaults)
{
    std::string p = path("keybinds.ini");
    qui_binds_nes_load(p.c_str());
    EXPECT_EQ(read(p), kDefaultFile);
    // Button indexes do not follow the file's order: 0 to 3 are up, down, left and right, 4 is a,
    // 5 is b, 6 is start and 7 is select. So player 1's 7 and player 2's 6 are both the backslash
    // key, 49.
    EXPECT_EQ(qui_binds_nes_key(p.c_str(), 0, 0), 82);
    EXPECT_EQ(qui_binds_nes_key(p.c_str(), 1, 7), 229);
    EXPECT_EQ(qui_binds_nes_key(p.c_str(), 0, 7), 49);
    EXPECT_EQ(qui_binds_nes_key(p.c_str(), 1, 6), 49);
    EXPECT_EQ(qui_binds_nes_key(p.c_str(), 2, 0), 0);
    // Camera indexes do follow the file's order, from look_up at 0 to toggle at 11; 98 is Keypad
    // 0.
    EXPECT_EQ(qui_binds_nes_camera_key(p.c_str(), 11), 98);
    // Both start at the opposite of the expected value, so the getter must really write them.
    int mouse = 0, crosshair = 0;
    qui_binds_nes_zapper(p.c_str(), &mouse, &crosshair);
    EXPECT_EQ(mouse, 1);
    EXPECT_EQ(crosshair, 1);
    // Reading its own output gives the same state back.
    qui_binds_nes_load(p.c_str());
    EXPECT_EQ(read(p), kDefaultFile);
    EXPECT_EQ(qui_binds_nes_key(p.c_str(), 1, 4), 14);
}

TEST_F(NesKeybinds, ReadingRules)
{
    std::string p = path("keybinds.ini");
    write(p, "up = Z\n"          // before any section: ignored
             "[player1]\n"
             "UP = return\n"     // key lower-cased, SDL name ignoring case
             "down = None\n"     // unbound
             "left = Keypad 8\n" // 96
             "right = esc\n"     // alias
             "a = nonsense\n"    // unknown: unbound
             "b = X\nb = C\n"    // last value wins
             "[player3\n"        // missing ] tolerated
             "start = Space\n"
             "[Player2]\n"       // case-sensitive: nothing selected
             "up = Tab\n"
             "[zapper]\n"
             "mouse = YES\n"
             "crosshair = on\n"
             "[camera]\n"
             "look_up = F1\n");
    qui_binds_nes_load(p.c_str());
    EXPECT_EQ(qui_binds_nes_key(p.c_str(), 0, 0), 40);
    EXPECT_EQ(qui_binds_nes_key(p.c_str(), 0, 1), 0);
    EXPECT_EQ(qui_binds_nes_key(p.c_str(), 0, 2), 96);
    EXPECT_EQ(qui_binds_nes_key(p.c_str(), 0, 3), 41);
    EXPECT_EQ(qui_binds_nes_key(p.c_str(), 0, 4), 0);
    EXPECT_EQ(qui_binds_nes_key(p.c_str(), 0, 5), int(SDL_SCANCODE_C));
    EXPECT_EQ(qui_binds_nes_key(p.c_str(), 2, 6), 44);
    EXPECT_EQ(qui_binds_nes_key(p.c_str(), 1, 0), 26); // player 2 keeps its default
    // A player the file does not name, a player index of 4 and a button index past 7 all answer 0,
    // the same as an unbound key.
    EXPECT_EQ(qui_binds_nes_key(p.c_str(), 3, 0), 0);
    EXPECT_EQ(qui_binds_nes_key(p.c_str(), 4, 0), 0);
    EXPECT_EQ(qui_binds_nes_key(p.c_str(), 0, 8), 0);
    EXPECT_EQ(qui_binds_nes_camera_key(p.c_str(), 0), int(SDL_SCANCODE_F1));
    // "YES" counts as true whatever its case, while "on" turns the crosshair off and does not fall
    // back to the default of true.
    int mouse = 0, crosshair = 1;
    qui_binds_nes_zapper(p.c_str(), &mouse, &crosshair);
    EXPECT_EQ(mouse, 1);
    EXPECT_EQ(crosshair, 0);
    // The camera keys the file did not name were added to its [camera] section, the rest kept.
    std::string text = read(p);
    EXPECT_NE(text.find("[camera]\nlook_up = F1\nlook_down = Keypad 2\n"), std::string::npos);
    EXPECT_NE(text.find("toggle = Keypad 0\n"), std::string::npos);
    // The first and last occurrence coincide, so look_up was not added a second time.
    EXPECT_EQ(text.rfind("look_up"), text.find("look_up"));
    // Position 0 means the file still opens with its own lines, the ignored one and the upper-case
    // key included.
    EXPECT_EQ(text.find("up = Z\n[player1]\nUP = return\n"), 0u);
}

TEST_F(NesKeybinds, FileNamingAllCameraKeysIsLeftUntouched)
{
    std::string p = path("keybinds.ini");
    std::string text = "[camera]\n";
    // Twelve names cover the whole camera section. A key set to None still counts as named, so
    // loading finds nothing to add.
    for (int i = 0; i < 12; ++i)
        text += std::string(qui_binds_nes_camera_name(i)) + "=None\n";
    write(p, text);
    qui_binds_nes_load(p.c_str());
    EXPECT_EQ(read(p), text);
    // Index 5 is roll_right, which would answer Keypad 9 if None were taken for a missing entry.
    EXPECT_EQ(qui_binds_nes_camera_key(p.c_str(), 5), 0);
}

TEST_F(NesKeybinds, WritesKeepOtherLines)
{
    std::string p = path("keybinds.ini");
    write(p, "# my notes\n[player1]\n# keep me\na = Z\n\n[camera]\n");
    qui_binds_nes_load(p.c_str());
    // Button 4 is a, and code 0 is written as None.
    qui_binds_nes_set_key(p.c_str(), 0, 4, 0);
    // The file has no [player2] section, so this write has to create it.
    qui_binds_nes_set_key(p.c_str(), 1, 0, int(SDL_SCANCODE_I));
    // Any non-zero flag is written as true, here 7 for the crosshair.
    qui_binds_nes_set_zapper(p.c_str(), 0, 7);
    std::string text = read(p);
    EXPECT_EQ(text.find("# my notes\n[player1]\n# keep me\na = None\n\n[camera]\n"), 0u);
    EXPECT_NE(text.find("[player2]\nup = I\n"), std::string::npos);
    EXPECT_NE(text.find("[zapper]\nmouse = false\ncrosshair = true\n"), std::string::npos);
    EXPECT_EQ(qui_binds_nes_key(p.c_str(), 0, 4), 0);

    qui_binds_nes_set_key(p.c_str(), 0, 3, 1000); // a code SDL has no name for is written None
    EXPECT_NE(read(p).find("right = None"), std::string::npos);

    // Puts back the two keys changed above, a and right.
    qui_binds_nes_reset_player(p.c_str(), 0);
    text = read(p);
    EXPECT_NE(text.find("a = Z\n"), std::string::npos);
    EXPECT_NE(text.find("right = Right\n"), std::string::npos);
    qui_binds_nes_set_camera_key(p.c_str(), 2, int(SDL_SCANCODE_J));
    EXPECT_NE(read(p).find("look_left = J\n"), std::string::npos);
    qui_binds_nes_reset_camera(p.c_str());
    EXPECT_NE(read(p).find("look_left = Keypad 4\n"), std::string::npos);
}

TEST(NesKeyNames, ParseAliasesAndSdlNames)
{
    // Code 0 stands for an empty text, None and an unknown name alike, so a caller cannot tell a
    // misspelt key from an unbound one.
    struct {
        const char *text;
        int code;
    } cases[] = {{"", 0},          {"None", 0},      {"Return", 40},   {"enter", 40},   {"TAB", 43},
                 {"space", 44},    {"lshift", 225},  {"RShift", 229},  {"lctrl", 224},  {"rctrl", 228},
                 {"backslash", 49}, {"Escape", 41},  {"esc", 41},      {"Backspace", 42}, {"Keypad 8", 96},
                 {"Right Shift", 229}, {"zz", 0}};
    for (const auto &c : cases)
        EXPECT_EQ(qui_binds_nes_parse_key(c.text), c.code) << c.text;
}

} // namespace
