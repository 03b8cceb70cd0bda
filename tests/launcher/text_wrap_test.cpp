// Wrapping at blanks: where the lines break for a measure of one unit a byte (names
// and versions with dots stay whole, long paths break after a separator), and the
// drawn text of qui_text_wrapped under a pushed wrap position.
#include "launcher/shell/text_wrap.h"

#include "drawn_text.h"
#include "imgui_driver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

float bytes(const char *begin, const char *end, void *) { return float(end - begin); }

TEST(WrapAtBlanks, BreaksBetweenWordsOnly)
{
    const struct {
        const char *what;
        const char *text;
        float width;
        const char *want;
    } cases[] = {
        {"fits", "kept as state.toml.bad", 40, "kept as state.toml.bad"},
        {"a file name is never cut after its dots", "the file is kept as state.toml.bad when saved", 30,
         "the file is kept as\nstate.toml.bad when saved"},
        {"a version stays whole", "Removed Big numbers 1.0.2. Nothing else", 21, "Removed Big numbers\n1.0.2. Nothing else"},
        {"the blanks at a break go", "one   two", 4, "one\ntwo"},
        {"the text's own line breaks stay", "a b\nc d e", 3, "a b\nc d\ne"},
        {"a path wider than the line: after a separator", "see /home/player/mods/state.toml now", 18,
         "see\n/home/player/mods/\nstate.toml now"},
        {"a word wider than the line without one: where it ends", "abcdefghij", 4, "abcd\nefgh\nij"},
        {"a character is never cut", "\xC3\xA9\xC3\xA9\xC3\xA9", 3, "\xC3\xA9\n\xC3\xA9\n\xC3\xA9"},
        {"empty", "", 10, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(qui_wrap_at_blanks(c.text, c.width, bytes, nullptr), c.want) << c.what;
}

// Under a wrap position the helper draws one item whose lines break at blanks, where
// the library's own wrap cut "state.toml." from "bad".
TEST(WrapAtBlanks, DrawnUnderTheWrapPosition)
{
    imgui_driver::create(800, 600);
    const char *text = "the file is kept as state.toml.bad when the choices are next saved";
    float name_end = 0;
    std::string want, library_cut;
    imgui_driver::frame([&] {
        // Room up to the name's dots: there the library's wrap would cut it.
        name_end = ImGui::CalcTextSize("the file is kept as state.toml.").x;
        want = qui_wrap_at_blanks(text, name_end + 2);
        const char *cut = ImGui::GetFont()->CalcWordWrapPositionA(1.0f, text, text + std::strlen(text), name_end + 2);
        library_cut = std::string(text, cut);
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(800, 600));
        ImGui::Begin("w");
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + name_end + 2);
        qui_text_wrapped(text);
        ImGui::PopTextWrapPos();
        ImGui::End();
    });
    // The library's wrap ends the first line inside the name.
    EXPECT_EQ(library_cut, "the file is kept as state.toml.");
    EXPECT_EQ(want.find("state.toml.\n"), std::string::npos) << want;
    EXPECT_NE(want.find("as\nstate.toml.bad"), std::string::npos) << want;
    EXPECT_TRUE(qui_test::drawn_has(qui_test::drawn_text(), "state.toml.bad"));
    imgui_driver::destroy();
}

} // namespace
