// The Home page's player cards drawn into an ImGui context without a display and
// driven with the mouse: the pad-type buttons and combo, the "Mouse in port" combo
// and the pak-kind combo with the pak panel beside or below the card, each checked
// by what it changed in the model.
#include <gtest/gtest.h>

#include "drawn_text.h"
#include "fake_netplay.h"
#include "imgui_driver.h"
#include "launcher/input/input.h"
#include "launcher/pages/controller_pages.h"
#include "launcher/shell/shell.h"
#include "launcher_harness.h"
#include "themed_page_fixture.h"

#include <functional>
#include <string>
#include <vector>

namespace {

using imgui_driver::Scope;

class PlayerCards : public qui_test::ThemedPageTest {
protected:
    PlayerCards() : ThemedPageTest(1200, 900) {}

    float width = 1100;
    std::function<void(QuiModel *)> page = [this](QuiModel *m) { qui_page_controller_tab(m, &theme); };

    QuiModel *console(const char *id, int players, const std::function<void(QuiLaunchConfig &)> &adjust = {})
    {
        host.configure();
        qui_platform_preset(id, &host.config);
        host.config.players = players;
        if (adjust)
            adjust(host.config);
        QuiModel *m = init();
        // The binding files of the consoles that keep their own live in the harness folder.
        testing::internal::CaptureStdout();
        qui_binds_load(m, host.config_ini.c_str(), host.path("keybinds.ini").c_str());
        testing::internal::GetCapturedStdout();
        return m;
    }
    void draw()
    {
        imgui_driver::frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(width + 16, 900));
            ImGui::Begin("page");
            page(model.get());
            ImGui::End();
        });
    }
    ImGuiWindow *page_window() { return imgui_driver::window("page"); }
    // Clicks the item at `path` in the page window.
    bool click(const std::vector<Scope> &path)
    {
        return imgui_driver::click_path([&] { draw(); }, [&] { return page_window(); }, path);
    }
    // Opens the combo at `path` and clicks `label` in its list, under PushID(index)
    // unless index is -1.
    bool choose(const std::vector<Scope> &combo, int index, const char *label)
    {
        return imgui_driver::choose([&] { draw(); }, [&] { return click(combo); }, index, label);
    }
    bool rect(const std::vector<Scope> &path, ImRect *out)
    {
        draw();
        return imgui_driver::item_rect([&] { draw(); }, page_window(), imgui_driver::id_path(page_window(), path), out);
    }
};

// A console whose catalogue has two pad types shows them as buttons on the card.
TEST_F(PlayerCards, PadTypeButtonsSetTheTypeOfTheCardsPlayer)
{
    QuiModel *m = console("genesis", 2);
    struct Case {
        int player;
        const char *button;
        int index;
        int want;
    } cases[] = {{0, "6-Button", 1, 1}, {0, "3-Button", 0, 0}, {1, "6-Button", 1, 1}};
    for (const Case &c : cases) {
        qui_model_set_player_tab(m, c.player);
        char card[24];
        std::snprintf(card, sizeof card, "player%d", c.player + 1);
        ASSERT_TRUE(click({card, "padtypes", c.index, c.button})) << c.button;
        EXPECT_EQ(m->settings.pad_type[c.player], c.want) << c.player << " " << c.button;
    }
    EXPECT_EQ(m->settings.pad_type[0], 0); // the other player's choice left it alone

    // The NES has no pad types: no buttons.
    m = console("nes", 2);
    EXPECT_FALSE(click({"player1", "padtypes", 0, "Analog"}));
}

// On a console with memory cards the side card offers the types in a combo; a mouse
// device taken by one player is refused to the other.
TEST_F(PlayerCards, PadTypeComboTakesAndGivesBackTheMouse)
{
    QuiModel *m = console("psx", 2, [](QuiLaunchConfig &c) {
        c.has_mouse = 1;
        c.has_guncon = 1;
    });
    m->settings.player_source[0] = 1;
    m->settings.player_source[1] = 1;
    // Auto (DualShock), PS1 Mouse, GunCon.
    ASSERT_TRUE(choose({"player1", "##padtype"}, 1, "PS1 Mouse"));
    EXPECT_EQ(m->settings.player_source[0], 3);
    EXPECT_EQ(qui_model_player_mouse_device(m, 0), 3);
    EXPECT_STREQ(qui_model_psx_pad_type_label(m, 0), "PS1 Mouse");

    // Player 2 cannot take the GunCon while player 1 holds the mouse.
    qui_model_set_player_tab(m, 1);
    ASSERT_TRUE(choose({"player2", "##padtype"}, 2, "GunCon"));
    EXPECT_EQ(m->settings.player_source[1], 1);
    EXPECT_EQ(qui_model_player_mouse_device(m, 1), 0);

    // Back to a pad: player 1 gives the mouse up and drives the pad from the keyboard.
    qui_model_set_player_tab(m, 0);
    ASSERT_TRUE(choose({"player1", "##padtype"}, 0, "Auto (DualShock)"));
    EXPECT_EQ(m->settings.player_source[0], 1);
    EXPECT_EQ(qui_model_player_mouse_device(m, 0), 0);

    // With the one catalogue entry only, the combo is drawn but cannot be opened.
    m = console("psx", 2);
    EXPECT_TRUE(click({"player1", "##padtype"}));
    EXPECT_EQ(imgui_driver::window("##Combo_00"), nullptr);
}

// A one-player game's mouse moves between the two ports from player 1's card.
TEST_F(PlayerCards, MousePortComboMovesTheMouse)
{
    QuiModel *m = console("psx", 1, [](QuiLaunchConfig &c) { c.has_mouse = 1; });
    page = [this](QuiModel *model) { qui_player_card(model, &theme, 0, width); };
    EXPECT_FALSE(click({"player1", "##mouse_port"})); // no mouse plugged in: no row
    m->settings.player_source[0] = 3;
    m->settings.player_source[1] = 0;
    ASSERT_TRUE(choose({"player1", "##mouse_port"}, 1, "Mouse in port 2"));
    EXPECT_EQ(qui_model_mouse_port(m), 2);
    EXPECT_EQ(m->settings.player_source[1], 3);
    EXPECT_EQ(m->settings.player_source[0], 0);
    ASSERT_TRUE(choose({"player1", "##mouse_port"}, 0, "Mouse in port 1"));
    EXPECT_EQ(qui_model_mouse_port(m), 1);
    EXPECT_EQ(m->settings.player_source[0], 3);
    // Only player 1's card carries the row.
    page = [this](QuiModel *model) { qui_player_card(model, &theme, 1, width); };
    EXPECT_FALSE(click({"player2", "##mouse_port"}));
}

// The pak-kind combo puts a Transfer Pak in the port; its panel stands beside a wide
// card and below a narrow one, and goes with the pak.
TEST_F(PlayerCards, PakKindComboAndThePakPanelBesideOrBelow)
{
    QuiModel *m = console("n64", 2, [](QuiLaunchConfig &c) { c.pak_slots = 2; });
    const std::vector<Scope> kind = {"player1", "pak", "##pakkind"};
    const std::vector<Scope> browse = {"pk0", "pak0", 0, "cartridge", "Browse"};
    ImRect r;
    EXPECT_FALSE(rect(browse, &r)); // no pak yet, no panel
    ASSERT_TRUE(choose(kind, -1, "Transfer Pak"));
    EXPECT_EQ(qui_model_pak_kind(m, 0), 1);

    struct Case {
        float width;
        bool beside;
    } cases[] = {{1100, true}, {500, false}};
    for (const Case &c : cases) {
        width = c.width;
        ImRect combo, panel;
        ASSERT_TRUE(rect(kind, &combo)) << c.width;
        ASSERT_TRUE(rect(browse, &panel)) << c.width;
        if (c.beside) {
            EXPECT_GT(panel.Min.x, combo.Max.x) << c.width;
            EXPECT_LT(panel.Min.y, combo.Min.y) << c.width; // from the card's top
        } else {
            EXPECT_LT(panel.Min.x, combo.Max.x) << c.width;
            EXPECT_GT(panel.Min.y, combo.Max.y) << c.width;
        }
    }
    ASSERT_TRUE(choose(kind, -1, "None"));
    EXPECT_EQ(qui_model_pak_kind(m, 0), 0);
    EXPECT_FALSE(rect(browse, &r));
    // Player 2's port takes a pak too; the NES has none.
    qui_model_set_player_tab(m, 1);
    EXPECT_TRUE(rect({"player2", "pak", "##pakkind"}, &r));
    m = console("nes", 2);
    EXPECT_FALSE(rect({"player1", "pak", "##pakkind"}, &r));
}

// A host that reads its system data for the pad picture has none to show before that:
// its card leaves the empty picture box out and starts with the source list; once the
// picture is loaded it stands there again.
TEST_F(PlayerCards, ThePadPictureIsLeftOutUntilTheSystemDataBringsIt)
{
    auto source_top = [this](bool service) {
        console("nes", 2, [&](QuiLaunchConfig &c) { c.system_source_service = service ? 1 : 0; });
        ImRect r;
        EXPECT_TRUE(rect({"player1", "##src"}, &r));
        return r.Min.y;
    };
    const float plain = source_top(false);
    // The 78 high picture and the 6 below it, each with the item spacing after it.
    EXPECT_FLOAT_EQ(source_top(true), plain - 78 - 6 - 2 * ImGui::GetStyle().ItemSpacing.y);
    // The list is there to use.
    ASSERT_TRUE(choose({"player1", "##src"}, -1, "None"));
    EXPECT_EQ(model->settings.player_source[0], 0);
    // A loaded picture is shown whatever brings it.
    const QuiTexture kept = qui_pad_textures[0];
    qui_pad_textures[0] = QuiTexture{1, 240, 156};
    EXPECT_FLOAT_EQ(source_top(true), plain);
    qui_pad_textures[0] = kept;
}

// While netplay is on, player 1's card names the seat the room gives the local player,
// not the one a finished match left in the settings.
TEST_F(PlayerCards, TheFirstCardNamesTheLocalNetplaySeat)
{
    qui_test::FakeNetplay fake;
    QuiNetplayOps ops = fake.table();
    QuiModel *m = console("nes", 2, [&](QuiLaunchConfig &c) {
        c.netplay = &ops;
        c.netplay_flag = 1;
    });
    ASSERT_TRUE(m->netplay_enabled);
    m->settings.netplay_match.local_slot = 0;
    fake.add_member(0, "Ann", false, true, true, 10);
    fake.add_member(2, "Me", true, false, true, -1);
    draw();
    std::string text = qui_test::drawn_text();
    EXPECT_TRUE(qui_test::drawn_has(text, "PLAYER 3 / NETPLAY")) << text;
    m->netplay_enabled = false;
    draw();
    text = qui_test::drawn_text();
    EXPECT_FALSE(qui_test::drawn_has(text, "NETPLAY")) << text;
    EXPECT_TRUE(qui_test::drawn_has(text, "PLAYER 1")) << text;
}

} // namespace
