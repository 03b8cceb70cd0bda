// The mods page over the real mod catalog, drawn without a display: what opening the
// catalog changed (a damaged or missing state.toml, features switched off because they
// cannot run) and option values the options refuse, as the page shows them.
#include "drawn_text.h"
#include "launcher/pages/mods_page.h"
#include "launcher/shell/shell.h"
#include "mods/quarn_mods.h"
#include "themed_page_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <vector>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

class ModsCatalogPage : public qui_test::ThemedPageTest {
protected:
    ModsCatalogPage() : ThemedPageTest(1200, 1400) {}

    const std::string crc = "0badf00d";
    std::string root;

    void SetUp() override
    {
        ThemedPageTest::SetUp();
        root = host.path("mods");
        fs::create_directories(root);
    }
    // One package "p" of one version for the catalog's target, with these sections.
    void package(const std::string &sections)
    {
        fs::create_directories(root + "/packages/p/1.0");
        host.write_text("mods/packages/p/1.0/manifest.toml",
                        "format_version = 1\nid = \"p\"\nversion = \"1.0\"\nname = \"Pack\"\n[[target]]\n"
                        "game_id = \"vorthune-usa\"\nrom_crc32 = \"" + crc + "\"\n" + sections);
    }
    QuiModel *open()
    {
        EXPECT_EQ(quarn_mods_open_catalog(root.c_str(), "vorthune-usa", crc.c_str()), 1) << quarn_mods_last_error();
        host.config.mods = quarn_mods_provider();
        return init();
    }
    // The text of the page after a few frames, with feature `index` in the details.
    std::string page(QuiModel *m, int index = 0)
    {
        m->mods_selected_feature = index;
        for (int i = 0; i < 3; ++i)
            imgui_driver::frame([&] {
                ImGui::SetNextWindowPos(ImVec2(0, 0));
                ImGui::SetNextWindowSize(ImVec2(1200, 1400));
                ImGui::Begin("##launcher");
                qui_page_mods(m, &theme);
                ImGui::End();
            });
        return qui_test::drawn_text();
    }
};

bool has(const std::string &text, const std::string &part) { return qui_test::drawn_has(text, part); }

const char *const k_header = "Opening the mods changed your choices";
const std::string k_feature = "[[feature]]\nid = \"f\"\nname = \"Look\"\n";
const std::string k_damaged = "[[package]]\nid = \"p\"\nversion = 1.0\n"
                              "[[feature]]\npackage_id = \"p\"\nid = \"f\"\nenabled = true\n";

// Each thing opening the catalog did without the player is one line on the page, under
// one header: lines left out of state.toml and the name the original will be kept as
// (the next free one), choices read from a kept original when state.toml is gone, and
// a feature switched off with the checks it failed. A sound catalog shows none.
TEST_F(ModsCatalogPage, WhatOpeningTheCatalogChangedIsShown)
{
    const std::string cart = "[[feature]]\nid = \"c\"\nname = \"Cart sounds\"\n[[external_rom]]\nfeature = \"c\"\n"
                             "id = \"disk\"\nlabel = \"Original cart\"\nformat = \"raw\"\nidentity = \"Cart\"\n"
                             "size = 4\nnormalized_sha1 = \"" + std::string(40, 'a') + "\"\n";
    struct Case {
        const char *what;
        std::string sections;
        std::vector<std::pair<std::string, std::string>> files;
        std::string line;  // empty: no header at all
    };
    const Case cases[] = {
        {"a sound state file", k_feature,
         {{"state.toml", "[[feature]]\npackage_id = \"p\"\nid = \"f\"\nenabled = true\n"}}, ""},
        {"a damaged state file", k_feature, {{"state.toml", k_damaged}},
         "/mods/state.toml: line 3 cannot be used: version = 1.0 (and 1 more); what cannot be used is left out, and "
         "the file is kept as state.toml.bad when the choices are next saved"},
        {"a damaged state file with two originals kept", k_feature,
         {{"state.toml", k_damaged}, {"state.toml.bad", "older"}, {"state.toml.bad.2", "older"}},
         "the file is kept as state.toml.bad.3 when the choices are next saved"},
        {"only the kept original", k_feature, {{"state.toml.bad", k_damaged}},
         "/mods/state.toml is missing, so the mod choices are read from state.toml.bad, where a damaged state.toml "
         "was kept (what cannot be used in it is left out); a new state.toml is written when the choices are next "
         "saved"},
        {"a feature switched off", cart, {{"state.toml", "[[feature]]\npackage_id = \"p\"\nid = \"c\"\nenabled = true\n"}},
         "mod feature p/c (Cart sounds) is switched off, as it cannot run: Original cart: Not selected"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root);
        fs::create_directories(root);
        package(c.sections);
        for (const auto &[name, text] : c.files)
            host.write_text(("mods/" + name).c_str(), text);
        QuiModel *m = open();
        const std::string text = page(m);
        EXPECT_EQ(has(text, k_header), !c.line.empty()) << text;
        if (!c.line.empty()) {
            EXPECT_TRUE(has(text, c.line)) << text;
        }
    }
}

// After PLAY has saved the choices the line says where the original is kept; a
// feature switched off that the player switches on again is no longer named.
TEST_F(ModsCatalogPage, TheLinesFollowWhatHappensNext)
{
    package(k_feature + "[[feature]]\nid = \"c\"\nname = \"Cart sounds\"\n[[external_rom]]\nfeature = \"c\"\n"
                        "id = \"disk\"\nlabel = \"Original cart\"\nformat = \"raw\"\nidentity = \"Cart\"\n"
                        "size = 4\nnormalized_sha1 = \"" + std::string(40, 'a') + "\"\nrequired = false\n");
    // The cart's file is chosen but gone: its feature cannot run and is switched off.
    host.write_text("mods/state.toml", k_damaged + "[[feature]]\npackage_id = \"p\"\nid = \"c\"\nenabled = true\n"
                                                   "[[resource]]\npackage_id = \"p\"\nid = \"disk\"\npath = \"" +
                                                   root + "/gone.bin\"\n");
    QuiModel *m = open();
    const QuarnModProvider *p = m->mods;
    std::string text = page(m);
    EXPECT_TRUE(has(text, "mod feature p/c (Cart sounds) is switched off, as it cannot run: Original cart: Cannot "
                          "read selected file"))
        << text;
    // The file chosen anew is none: the feature can be switched on again, and is.
    ASSERT_EQ(p->select_resource(p->context, "p", "c", "disk", ""), 1) << p->last_error(p->context);
    ASSERT_EQ(p->set_feature_enabled(p->context, "p", "c", 1), 1) << p->last_error(p->context);
    text = page(m);
    EXPECT_FALSE(has(text, "is switched off")) << text;
    ASSERT_EQ(p->set_feature_enabled(p->context, "p", "c", 0), 1);
    ASSERT_EQ(p->prepare_play(p->context, ""), 1) << p->last_error(p->context);
    text = page(m);
    EXPECT_TRUE(has(text, "/mods/state.toml: line 3 cannot be used: version = 1.0 (and 1 more); what could not be "
                          "used was left out, the original is kept as " + root +
                          "/state.toml.bad and a mended one is written"))
        << text;
    EXPECT_TRUE(has(text, "is switched off")) << text;  // off again, by the player
}

// A saved value its option refuses is shown as it is, marked with why, until one is
// set: not as the nearest allowed value, the first choice or "off". Values the option
// takes are not marked.
TEST_F(ModsCatalogPage, ARefusedValueIsShownAsItIsUntilOneIsSet)
{
    const std::string integer = "type = \"integer\"\ndefault = 2\nmin = 0\nmax = 4\n";
    struct Case {
        const char *what;
        std::string option, stored, shown, line, allowed;
    };
    const Case cases[] = {
        {"above the range", integer, "9", "9", "The saved value \"9\" is refused: the option takes 0 to 4.", "3"},
        {"below the range", integer, "-2", "-2", "The saved value \"-2\" is refused: the option takes 0 to 4.", "0"},
        {"off the steps", integer + "step = 2\n", "3", "3",
         "The saved value \"3\" is refused: the option takes 0 to 4 in steps of 2.", "4"},
        {"no number", integer, "two", "two", "The saved value \"two\" is refused: the option takes 0 to 4.", "1"},
        {"no choice", "type = \"choice\"\ndefault = \"soft\"\n[[option.choice]]\nvalue = \"soft\"\nlabel = \"Soft\"\n"
                      "[[option.choice]]\nvalue = \"sharp\"\nlabel = \"Sharp\"\n",
         "neon", "neon", "The saved value \"neon\" is refused: it is none of the choices.", "sharp"},
        {"no boolean", "type = \"boolean\"\ndefault = false\n", "yes", "",
         "The saved value \"yes\" is refused: it is neither on nor off.", "true"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root);
        fs::create_directories(root);
        package(k_feature + "[[option]]\nfeature = \"f\"\nid = \"warmth\"\nlabel = \"Warmth\"\n" + c.option);
        host.write_text("mods/state.toml", "[[feature]]\npackage_id = \"p\"\nid = \"f\"\nenabled = true\n"
                                           "[feature.values]\nwarmth = \"" + c.stored + "\"\n");
        QuiModel *m = open();
        std::string text = page(m);
        EXPECT_TRUE(has(text, "Warmth" + c.shown)) << text;
        EXPECT_TRUE(has(text, c.line + " Set a value to replace it.")) << text;
        const QuarnModProvider *p = m->mods;
        ASSERT_EQ(p->set_option(p->context, "p", "f", "warmth", c.allowed.c_str()), 1) << p->last_error(p->context);
        text = page(m);
        EXPECT_FALSE(has(text, "is refused")) << text;
    }
}

// The lines of glyphs the last frame drew, top to bottom: each a string of the glyphs
// that stand on one line, in drawing order (blanks leave none).
std::vector<std::string> drawn_lines()
{
    const ImFont *font = ImGui::GetIO().Fonts->Fonts[0];
    std::map<std::pair<float, float>, const ImFontGlyph *> glyphs;
    for (const ImFontGlyph &g : font->Glyphs)
        if (g.Visible)
            glyphs[{g.U0, g.V0}] = &g;
    std::map<float, std::string> lines;
    const ImDrawData *dd = ImGui::GetDrawData();
    for (int l = 0; dd && l < dd->CmdListsCount; ++l) {
        const ImDrawList *dl = dd->CmdLists[l];
        for (int i = 0; i + 5 < dl->IdxBuffer.Size; i += 6) {
            const ImDrawVert &v = dl->VtxBuffer[dl->IdxBuffer[i]];
            auto it = glyphs.find({v.uv.x, v.uv.y});
            if (it != glyphs.end() && it->second->Codepoint < 0x80)
                lines[std::round(v.pos.y - it->second->Y0)] += char(it->second->Codepoint);
        }
    }
    std::vector<std::string> out;
    for (auto &[y, text] : lines)
        out.push_back(text);
    return out;
}

// The notice of a damaged state.toml names the file it will be kept as: however wide
// the window, "state.toml.bad" stands whole on one line (the library's own wrap broke
// it after its dots), and the notice still reads in order.
TEST_F(ModsCatalogPage, TheDamagedStateNoticeKeepsTheKeptNameWhole)
{
    package(k_feature);
    host.write_text("mods/state.toml", k_damaged);
    QuiModel *m = open();
    int name_starts_a_line = 0;
    for (float width = 420; width <= 1100; width += 2) {
        for (int i = 0; i < 2; ++i)
            imgui_driver::frame([&] {
                ImGui::SetNextWindowPos(ImVec2(0, 0));
                ImGui::SetNextWindowSize(ImVec2(width, 1400));
                ImGui::Begin("##launcher");
                qui_page_mods(m, &theme);
                ImGui::End();
            });
        std::string all, named;
        for (const std::string &line : drawn_lines()) {
            all += line;
            if (line.find("state.toml.bad") != std::string::npos)
                named = line;
        }
        EXPECT_FALSE(named.empty()) << "the kept name is cut at the width " << width;
        EXPECT_TRUE(has(all, "the file is kept as state.toml.bad when the choices are next saved")) << width;
        // A break just before the name: where the library's wrap cut it after "state.toml.".
        if (named.rfind("state.toml.bad", 0) == 0)
            ++name_starts_a_line;
    }
    EXPECT_GT(name_starts_a_line, 0) << "no width broke the notice at the kept name";
}

}  // namespace
