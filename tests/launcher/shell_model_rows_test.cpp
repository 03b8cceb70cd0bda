// Shell rows that follow model values, drawn into an ImGui context without a display
// and driven with the mouse: the credits the host gives, Home without the controller
// tab, the shortcut table under a hotkey mask or with fixed keys; where a battery save
// dropped on the window goes; and the Mods page of a run the host started without mods.
#include <gtest/gtest.h>

#include "drawn_text.h"
#include "imgui_driver.h"
#include "launcher/input/input.h"
#include "launcher/pages/controller_pages.h"
#include "launcher/shell/settings_pages.h"
#include "launcher/shell/shell.h"
#include "launcher_harness.h"
#include "themed_page_fixture.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using imgui_driver::Scope;

class ShellRows : public qui_test::ThemedPageTest {
protected:
    ShellRows() : ThemedPageTest(1200, 800) {}

    std::function<void(QuiModel *)> page;

    // The page inside a window "page", or the main window itself when page is empty.
    void draw()
    {
        imgui_driver::frame([&] {
            if (!page) {
                qui_main_window(model.get(), &theme, 1200, 800);
                return;
            }
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1200, 800));
            ImGui::Begin("page");
            page(model.get());
            ImGui::End();
        });
    }
    bool click(ImGuiWindow *(*where)(), const std::vector<Scope> &path)
    {
        return imgui_driver::click_path([&] { draw(); }, where, path);
    }
    bool drawn(ImGuiWindow *(*where)(), const std::vector<Scope> &path)
    {
        return imgui_driver::path_drawn([&] { draw(); }, where, path);
    }
    static ImGuiWindow *launcher_window() { return imgui_driver::window("##launcher"); }
    static ImGuiWindow *credits_child() { return imgui_driver::window("/credits_page"); }
    static ImGuiWindow *page_window() { return imgui_driver::window("page"); }
    static ImGuiWindow *dash_right() { return imgui_driver::window("/dash_r"); }
};

// Credits come from the model: a text gives Home a Credits button, and the page shows
// it instead of the fallback line.
TEST_F(ShellRows, CreditsTextFromTheModel)
{
    QuiModel *m = init(host.fixture_path.c_str());
    EXPECT_FALSE(click(launcher_window, {"Credits"})); // none given: no button
    qui_model_set_page(m, 6);
    draw();
    draw();
    ASSERT_NE(credits_child(), nullptr);
    const float fallback_height = credits_child()->ContentSize.y;

    qui_model_set_page(m, 0);
    m->credits_text = "Programming\nMusic\nGraphics\nTesting\nThanks";
    ASSERT_TRUE(click(launcher_window, {"Credits"}));
    EXPECT_EQ(m->page, 6);
    draw();
    ASSERT_NE(credits_child(), nullptr);
    // Five lines where the fallback had one.
    EXPECT_GE(credits_child()->ContentSize.y, fallback_height + 4 * ImGui::GetTextLineHeight() - 1);
    // The framed child is as high as what it holds, not the whole body below it.
    const float padding = 2 * ImGui::GetStyle().WindowPadding.y;
    EXPECT_NEAR(credits_child()->Size.y, credits_child()->ContentSize.y + padding, 1.0f);
    EXPECT_LT(credits_child()->Size.y, 0.5f * credits_child()->ParentWindow->Size.y);
    EXPECT_EQ(credits_child()->ScrollMax.y, 0.0f);
}

// The question before starting without a refused battery save names the file it will
// be kept as: the plain .bad name, or the next number when older damaged saves hold
// the first names.
TEST_F(ShellRows, TheSaveQuestionNamesTheNameTheSaveWillBeKeptAs)
{
    const struct {
        const char *what;
        std::vector<std::string> older;
        const char *kept;
    } cases[] = {
        {"no older one", {}, "g.sav.bad"},
        {"the plain name taken", {"g.sav.bad"}, "g.sav.bad.2"},
        {"up to the third taken", {"g.sav.bad", "g.sav.bad.2", "g.sav.bad.3"}, "g.sav.bad.4"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = std::string("saves-") + std::to_string(&c - cases);
        std::filesystem::create_directories(host.path(folder.c_str()));
        const std::string save = host.write_text((folder + "/g.sav").c_str(), "");
        for (const std::string &name : c.older)
            host.write_text((folder + "/" + name).c_str(), "older");
        host.config.save_refusal_image = host.fixture_path.c_str();
        host.config.save_refusal_path = save.c_str();
        host.config.save_refusal_reason = "invalid save: expected exactly 8192 bytes";
        QuiModel *m = init(host.fixture_path.c_str());
        qui_model_ask_start_without_save(m);
        ASSERT_TRUE(m->save_refusal_prompt);
        draw();
        draw();
        const std::string kept = host.path(folder.c_str()) + "/" + c.kept;
        EXPECT_TRUE(qui_test::drawn_has(qui_test::drawn_text(),
                                        "is kept beside it as " + kept + "; nothing is deleted."))
            << qui_test::drawn_text();
    }
}

// Every page the launcher script can show has its way back to Home, the netplay room
// page included when no room is open (the NES host has no netplay).
TEST_F(ShellRows, EveryPageHasItsWayBackHome)
{
    QuiModel *m = init(host.fixture_path.c_str());
    struct Case {
        int page;
        int after_back;  // the page "< Back" leads to
    } const cases[] = {{1, 0}, {2, 0}, {3, 8}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 0}, {9, 8}};
    for (const Case &c : cases) {
        qui_model_set_page(m, c.page);
        ASSERT_EQ(m->page, c.page);
        ASSERT_TRUE(click(launcher_window, {"< Back"})) << "page " << c.page;
        EXPECT_EQ(m->page, c.after_back) << "page " << c.page;
        if (m->page != 0) {
            ASSERT_TRUE(click(launcher_window, {"< Back"})) << "page " << c.page;
            EXPECT_EQ(m->page, 0) << "page " << c.page;
        }
    }
    qui_model_set_page(m, 10); // Custom Content: no importer, never entered
    EXPECT_EQ(m->page, 0);
}

// A host that shows no controller tab: Home's right column keeps the save section only.
TEST_F(ShellRows, HiddenControllerTabLeavesTheSaveSection)
{
    host.configure();
    qui_platform_preset("psx", &host.config);
    host.config.players = 2;
    QuiModel *m = init();
    page = [this](QuiModel *model) { qui_page_home(model, &theme, 1100); };
    const std::vector<Scope> source = {"player1", "##src"};
    // The save section's windows inside the right column.
    auto save_drawn = [] {
        ImGuiWindow *right = dash_right();
        for (ImGuiWindow *w : GImGui->Windows) {
            const std::string name = w->Name;
            if (w->Active && right && w->ParentWindow == right &&
                (name.find("mc") != std::string::npos || name.find("/save") != std::string::npos))
                return true;
        }
        return false;
    };
    EXPECT_TRUE(drawn(dash_right, source));
    EXPECT_TRUE(save_drawn());
    m->controller_hidden = true;
    EXPECT_FALSE(drawn(dash_right, source));
    EXPECT_TRUE(save_drawn());
}

// The hotkey mask and the fixed keys come from the host's configuration through the
// model: which table the controller page shows and which buttons it has.
TEST_F(ShellRows, ShortcutTableFollowsTheHotkeyMaskAndFixedKeys)
{
    struct Case {
        uint32_t locked_mask;
        bool keys_fixed;
        const char *table;
        bool key_button_0, key_button_3;
    } cases[] = {
        {0, false, "controller_assist_binds", true, true},
        {1u << 3, false, "controller_shortcuts", true, false}, // action 3 reads "See Hotkeys"
        {0, true, "controller_shortcuts", false, false},      // no Keyboard column
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.table + std::string(c.keys_fixed ? " fixed" : ""));
        host.configure();
        host.config.shortcut_locked_mask = c.locked_mask;
        host.config.shortcut_keys_fixed = c.keys_fixed ? 1 : 0;
        QuiModel *m = init();
        page = [this](QuiModel *model) { qui_page_assist_shortcuts(model, &theme); };
        char key0[64], key3[64], pad0[96];
        qui_binds_key_name(m->settings.shortcut_keys[0], key0, sizeof key0);
        qui_binds_key_name(m->settings.shortcut_keys[3], key3, sizeof key3);
        qui_pad_binding_label(m->settings.shortcut_pads[0], pad0, sizeof pad0);
        EXPECT_EQ(drawn(page_window, {c.table, 3, "key", key3}), c.key_button_3);
        EXPECT_EQ(click(page_window, {c.table, 0, "key", key0}), c.key_button_0);
        EXPECT_EQ(m->capture_active, c.key_button_0);
        qui_model_capture_cancel(m);
        // The controller button is there in every case.
        ASSERT_TRUE(click(page_window, {c.table, 0, "pad", pad0}));
        EXPECT_TRUE(m->capture_active);
        EXPECT_TRUE(m->capture_gamepad);
        qui_model_capture_cancel(m);
    }
}

// The host's cartridge table and netplay operations as the drop route sees them.
struct DropTables {
    bool in_room = true;
    bool busy = false;
    bool has_my_game_text = false;
    std::vector<std::string> saves;

    static DropTables *self(void *u) { return static_cast<DropTables *>(u); }
    static void set_save(void *u, const char *path) { self(u)->saves.push_back(path); }
    static bool busy_fn(void *u) { return self(u)->busy; }
    static const char *my_game(void *) { return "Your game comes from the host."; }
    static bool in_room_fn(void *u) { return self(u)->in_room; }

    QuiCartridgeOps cartridges()
    {
        QuiCartridgeOps c{};
        c.user = this;
        c.set_save = set_save;
        c.busy = busy_fn;
        if (has_my_game_text)
            c.my_game_text = my_game;
        return c;
    }
    QuiNetplayOps netplay()
    {
        QuiNetplayOps n{};
        n.user = this;
        n.in_room = in_room_fn;
        return n;
    }
};

TEST_F(ShellRows, ABatterySaveDroppedOnTheRoomGoesToTheCartridgeTable)
{
    struct Case {
        const char *what;
        int page;
        const char *path;
        bool in_room, busy, my_game_text, tables;
        bool taken;
    } cases[] = {
        {"save on the room", 7, "/saves/Pokemon.sav", true, false, false, true, true},
        {"upper-case .SRM", 7, "/saves/GAME.SRM", true, false, false, true, true},
        {"bare extension", 7, ".sav", true, false, false, true, true},
        {"another file", 7, "/roms/game.gb", true, false, false, true, false},
        {"too short", 7, "sav", true, false, false, true, false},
        {"another page", 0, "/saves/Pokemon.sav", true, false, false, true, false},
        {"not in a room", 7, "/saves/Pokemon.sav", false, false, false, true, false},
        {"table busy", 7, "/saves/Pokemon.sav", true, true, false, true, false},
        {"host words its own choice", 7, "/saves/Pokemon.sav", true, false, true, true, false},
        {"no tables", 7, "/saves/Pokemon.sav", true, false, false, false, false},
    };
    QuiModel *m = init();
    for (const Case &c : cases) {
        DropTables t;
        t.in_room = c.in_room;
        t.busy = c.busy;
        t.has_my_game_text = c.my_game_text;
        const QuiCartridgeOps cart = t.cartridges();
        const QuiNetplayOps np = t.netplay();
        m->cartridge_ops = c.tables ? &cart : nullptr;
        m->netplay = c.tables ? &np : nullptr;
        m->page = c.page;
        EXPECT_EQ(qui_drop_battery_save(m, c.path), c.taken) << c.what;
        EXPECT_EQ(t.saves, c.taken ? std::vector<std::string>{c.path} : std::vector<std::string>{}) << c.what;
    }
    m->cartridge_ops = nullptr;
    m->netplay = nullptr;
}

// A host that started without mods hands the launcher its reason: Home keeps the Mods
// button, and the page says why, where a page without a provider would be empty.
// Without a reason there is nothing to show and no button; with a provider the page
// is the provider's.
TEST_F(ShellRows, AHostWithoutModsSaysWhyOnTheModsPage)
{
    const std::string reason =
        "cannot read the mod catalog /opt/vorthune/mods: cannot create mods directory: Permission denied";
    const struct Case {
        const char *what;
        bool provider;
        const char *reason;
        bool button, note;
    } cases[] = {
        {"no provider, with a reason", false, reason.c_str(), true, true},
        {"no provider, no reason", false, nullptr, false, false},
        {"no provider, an empty reason", false, "", false, false},
        {"a provider, and a reason it makes stale", true, reason.c_str(), true, false},
    };
    for (const Case &c : cases) {
        host.config.mods = c.provider ? &host.provider : nullptr;
        host.config.mods_off_reason = c.reason;
        QuiModel *m = init(host.fixture_path.c_str());
        ASSERT_EQ(click(launcher_window, {"Mods"}), c.button) << c.what;
        if (!c.button)
            continue;
        EXPECT_EQ(m->page, 4) << c.what;
        draw();
        draw();
        const std::string text = qui_test::drawn_text();
        EXPECT_EQ(qui_test::drawn_has(text, "Mods are off for this run"), c.note) << c.what << "\n" << text;
        EXPECT_EQ(qui_test::drawn_has(text, reason), c.note) << c.what << "\n" << text;
        EXPECT_EQ(qui_test::drawn_has(text, "The game starts without mods. They are looked for again at the next start."),
                  c.note)
            << c.what << "\n" << text;
    }
}

} // namespace
