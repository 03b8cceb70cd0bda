// The key and controller text grammars in both directions, and the labels.
#include "host/host.h"
#include "launcher/input/input.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace {

// Holds the host's key and pad parsers and formatters to tables of texts and codes, so that both
// directions agree on the same numbers. A key code is an SDL scancode, and 0 means no binding. Pad
// codes share one integer: a button is its SDL number plus 1, an axis direction is 100 plus twice
// the axis, plus 1 for the positive side, and a chord is 1000 plus a mask of button bits. The
// label tests turn such codes into the text a player reads and compare the controller part with
// the launcher's.
struct TextCase
{
    const char *text;
    bool accepted;
    int code;
};

TEST(KeyBindingText, ParsesNamesAliasesAndRefusals)
{
    // Case and leading blanks are ignored and a blank text means unbound, but a trailing blank or
    // a shortened name is refused.
    const TextCase cases[] = {
        {"Return", true, 40},  {"return", true, 40},   {"enter", true, 40},   {"ENTER", true, 40},
        {"ESC", true, 41},     {"Escape", true, 41},   {"", true, 0},         {"NONE", true, 0},
        {"none", true, 0},     {"  \t", true, 0},      {"  Z", true, 29},     {"Left Shift", true, 225},
        {"lshift", true, 225}, {"rshift", true, 229},  {"lctrl", true, 224},  {"RCtrl", true, 228},
        {"F12", true, 69},     {"Keypad Enter", true, 88},
        {"Return ", false, 0}, {"Retur", false, 0},    {"NoSuchKey", false, 0},
    };
    for (const TextCase &c : cases) {
        // No binding has the code -77, so finding it afterwards proves that a refused text leaves
        // the output untouched.
        int code = -77;
        EXPECT_EQ(host_parse_key_binding(c.text, &code), c.accepted) << '"' << c.text << '"';
        EXPECT_EQ(code, c.accepted ? c.code : -77) << '"' << c.text << '"';
    }
}

TEST(KeyBindingText, FormatsNamesAndNoneOutsideTheRange)
{
    // 512 is SDL's scancode count, so it is the first value past the range.
    const std::pair<int, const char *> cases[] = {
        {40, "Return"}, {29, "Z"}, {225, "Left Shift"}, {0, "None"}, {-3, "None"}, {600, "None"}, {512, "None"},
    };
    for (const auto &c : cases) {
        char out[96];
        int n = host_format_key_binding(c.first, out, sizeof out);
        EXPECT_STREQ(out, c.second) << c.first;
        EXPECT_EQ(n, int(std::string(c.second).size()));
    }
    // Cut to the buffer, but the length is the whole name's, as snprintf reports it.
    char small[4];
    // "Left Shift" has 10 characters; four bytes hold three of them and the terminator.
    EXPECT_EQ(host_format_key_binding(225, small, sizeof small), 10);
    EXPECT_STREQ(small, "Lef");
}

TEST(PadBindingText, ParsesButtonsChordsAxesAndRefusals)
{
    // Back is button 4 and leftstick button 7, so their chord is 1000 + 16 + 128 = 1144 in either
    // order. Repeating a button sets the same bit, so "a+a" falls back to plain code 1. A comma
    // ends the text, and an axis without a sign is refused.
    const TextCase cases[] = {
        {"A", true, 1},
        {"a", true, 1},
        {"  x", true, 3},
        {"dpup", true, 12},
        {"back+leftstick", true, 1144},
        {"leftstick+back", true, 1144},
        {"BACK+RIGHTSTICK", true, 1272},
        {"a+a", true, 1},
        {"righttrigger+", true, 111},
        {"lefty-", true, 102},
        {"leftx+", true, 101},
        {"leftshoulder,ignored text", true, 10},
        {"leftshoulder \t", true, 10},
        {"none", true, 0},
        {"NONE", true, 0},
        {"", true, 0},
        {" ,a", true, 0},
        {"a++b", false, 0},
        {"a+", false, 0},
        {"+a", false, 0},
        {"nosuchbutton", false, 0},
        {"leftx*", false, 0},
        {"leftx", false, 0},
        {"a-", false, 0},
    };
    for (const TextCase &c : cases) {
        int code = -77;
        EXPECT_EQ(host_parse_pad_binding(c.text, &code), c.accepted) << '"' << c.text << '"';
        EXPECT_EQ(code, c.accepted ? c.code : -77) << '"' << c.text << '"';
    }
}

TEST(PadBindingText, FormatsAndReadsBack)
{
    // 50 lies between buttons and axes, 1000 is a chord with an empty mask, and bit 25 is beyond
    // SDL's buttons; all read as none.
    const std::pair<int, const char *> cases[] = {
        {1144, "back+leftstick"}, {111, "righttrigger+"}, {102, "lefty-"}, {1, "a"},     {10, "leftshoulder"},
        {0, "none"},              {-1, "none"},           {50, "none"},    {1000, "none"}, {1000 + (1 << 25), "none"},
    };
    for (const auto &c : cases) {
        char out[96];
        host_format_pad_binding(c.first, out, sizeof out);
        EXPECT_STREQ(out, c.second) << c.first;
    }
    // Every code SDL names reads back to itself; a chord of one button to its plain code.
    for (int code = 1; code <= 21; code++) {
        char out[96];
        host_format_pad_binding(code, out, sizeof out);
        int back = 0;
        EXPECT_TRUE(host_parse_pad_binding(out, &back)) << out;
        EXPECT_EQ(back, code) << out;
    }
    // Six axes with two directions each: even codes are the negative side, odd ones the positive.
    for (int code = 100; code < 112; code++) {
        char out[96];
        host_format_pad_binding(code, out, sizeof out);
        int back = 0;
        EXPECT_TRUE(host_parse_pad_binding(out, &back)) << out;
        EXPECT_EQ(back, code) << out;
    }
    char one[96];
    // Bit 4 alone formats as a single name, which reads back as 4 + 1 = 5, not as 1016.
    host_format_pad_binding(1000 + (1 << 4), one, sizeof one);
    int back = 0;
    EXPECT_TRUE(host_parse_pad_binding(one, &back));
    EXPECT_EQ(back, 5);
}

TEST(PadBindingText, ChordThatDoesNotFitEndsAtTheLastWholeName)
{
    // Eleven characters fit, which would cut the chord to "back+leftst", a text the parser could
    // not read back.
    char out[12];
    host_format_pad_binding(1144, out, sizeof out); // "back+leftstick" is 14 characters
    EXPECT_STREQ(out, "back");
}

TEST(BindingLabel, DefaultShortcutsAndUnbound)
{
    HostBindings b;
    host_bindings_defaults(&b);
    // In shortcut order; a shortcut with no pad code shows its key alone, without the separator.
    const char *expected[HOST_SHORTCUT_COUNT] = {
        "D / L1", "ESCAPE / R1", "TAB / R2", "F12", "F11", "F7 / SELECT + L3", "F8 / SELECT + R3",
    };
    for (int k = 0; k < HOST_SHORTCUT_COUNT; k++) {
        char out[96];
        host_binding_label(&b.shortcuts[k], out, sizeof out);
        EXPECT_STREQ(out, expected[k]) << host_shortcut_name(k);
    }
    // A zero half is left out, but an out-of-range key such as 600 still counts as present and
    // reads NONE. 102 is the negative side of the left stick's vertical axis, which SDL reports as
    // up.
    const std::pair<HostBinding, const char *> cases[] = {
        {{0, 0}, "UNBOUND"},
        {{0, 109}, "L2"},
        {{0, 8}, "L3"},
        {{0, 5}, "SELECT"},
        {{0, 7}, "START"},
        {{0, 6}, "GUIDE"},
        {{0, 102}, "LS_UP"},
        {{0, 1000 + 3}, "A + B"},
        {{225, 0}, "LEFT SHIFT"},
        {{600, 1}, "NONE / A"},
    };
    for (const auto &c : cases) {
        char out[96];
        host_binding_label(&c.first, out, sizeof out);
        EXPECT_STREQ(out, c.second);
    }
}

// One name per controller input for the player: the menu's label is the launcher's, in
// the menu's capitals, for every button, both directions of every axis and chords.
TEST(BindingLabel, ControllerInputsReadAsTheLauncherNamesThem)
{
    std::vector<int> codes;
    for (int button = 0; button < HOST_PAD_BUTTONS; button++)
        codes.push_back(button + 1);
    for (int code = 100; code < 112; code++)
        codes.push_back(code);
    for (int chord : {1144, 1272, 1003, 1000 + (1 << 9) + (1 << 10)})
        codes.push_back(chord);
    for (int code : codes) {
        char launcher[96], menu[96];
        qui_pad_binding_label(code, launcher, sizeof launcher);
        for (char *c = launcher; *c; c++)
            *c = char(std::toupper(static_cast<unsigned char>(*c)));
        // With no key, the label is the controller part alone and can be compared whole.
        const HostBinding b = {0, code};
        host_binding_label(&b, menu, sizeof menu);
        EXPECT_STREQ(menu, launcher) << code;
    }
}

} // namespace
