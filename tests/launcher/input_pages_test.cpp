// The input settings panels drawn into an ImGui frame without a window for each console
// descriptor that shows them (every panel leaves the window and id stacks as it found
// them), and the small helpers behind them.
#include "launcher/input/input.h"
#include "launcher/pages/controller_pages.h"
#include "launcher/pages/input_pages.h"
#include "launcher/shell/file_request.h"
#include "launcher/shell/shell.h"
#include "drawn_text.h"
#include "imgui_driver.h"
#include "imgui_headless.h"
#include "launcher_harness.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <imgui_internal.h>

#include <filesystem>
#include <functional>
#include <string>

namespace {

// Draws the launcher's settings pages into frames that no window shows and works some of them with
// simulated clicks. The fixture creates the ImGui context, console() turns the harness host into a
// chosen console and loads its bindings, and frames() draws a page and compares ImGui's stacks
// around it. Tests write straight into the QuiModel and draw again, so what a page shows follows
// from the model, the theme and globals such as qui_browser. Tests that click pass the driver a
// step function that draws the same page once per call, because ImGui reacts to input while a
// frame is built.
class InputPages : public qui_test::ModelTest {
protected:
    void SetUp() override
    {
        qui_test::imgui_headless_begin(1100, 880, &theme);
    }
    void TearDown() override
    {
        // The global theme pointer may hold the address of this fixture's theme member, which dies
        // with the test object, so it is cleared here.
        qui_active_theme = nullptr;
        ImGui::DestroyContext();
        qui_test::ModelTest::TearDown();
    }
    // Draws the page three times in one fixed window. A page that forgets a PopID, an EndGroup or
    // an End fails here, at its own call, and not in whatever is drawn after it. ImGui lays out
    // some items from sizes measured in the frame before, so the later frames also cover the
    // settled layout.
    void frames(const std::function<void()> &page)
    {
        for (int f = 0; f < 3; ++f) {
            ImGui::NewFrame();
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1100, 880));
            ImGui::Begin("page");
            // The counts are read after Begin, so they belong to the window the page draws into
            // and not to ImGui's fallback window.
            const int ids = ImGui::GetCurrentWindow()->IDStack.Size;
            const int groups = ImGui::GetCurrentContext()->GroupStack.Size;
            page();
            EXPECT_EQ(ImGui::GetCurrentWindow()->IDStack.Size, ids);
            EXPECT_EQ(ImGui::GetCurrentContext()->GroupStack.Size, groups);
            // If the page left a child window open, the current window would have another name and
            // the End below would close the wrong one.
            EXPECT_STREQ(ImGui::GetCurrentWindow()->Name, "page");
            ImGui::End();
            ImGui::Render();
            // NewFrame opens a fallback window that is closed when Render ends the frame, so the
            // stack can be empty only from here on.
            EXPECT_EQ(ImGui::GetCurrentContext()->CurrentWindowStack.Size, 0);
        }
    }
    // A console whose bindings live in its own files in the harness folder.
    QuiModel *console(const char *id)
    {
        host.configure();
        // The preset fills host.config for the console. The fields below are set after it, so
        // their values stand whatever the preset chose.
        qui_platform_preset(id, &host.config);
        host.config.host_shortcuts = 0;
        host.config.players = 2;
        host.config.has_keyboard_mouse = 1;
        host.config.has_gyro = 1;
        host.config.has_solar_sensor = 1;
        host.config.has_launcher_hotkey = 1;
        keybinds = host.path("bindings.ini");
        // keybinds_path is a bare pointer into the member string, which outlives this call as a
        // local would not. The next console() call assigns the string again and may move its
        // buffer, so the pointer is set anew each time.
        host.config.keybinds_path = keybinds.c_str();
        QuiModel *m = init();
        // Anything the load prints is captured and dropped. GoogleTest allows one stdout capture
        // at a time, so it has to be closed before the next console() call.
        testing::internal::CaptureStdout();
        qui_binds_load(m, host.config_ini.c_str(), keybinds.c_str());
        testing::internal::GetCapturedStdout();
        return m;
    }
    QuiTheme theme{};
    std::string keybinds;
};

TEST_F(InputPages, EveryConsoleDrawsItsPanels)
{
    // Both variables point the keyboard profile folders into the harness folder, so the user's own
    // profiles stay out of the test. The environment is shared by the whole process, hence the
    // unsetenv calls at the end.
    setenv("QUARN_UI_KEYBOARD_PROFILES_DIR", host.path("profiles").c_str(), 1);
    setenv("REDIVAZE_KEYBOARD_PROFILES_DIR", host.path("psx-profiles").c_str(), 1);
    const char *consoles[] = {"psx", "ps2", "n64", "gba", "genesis", "gb", "snes", "3do"};
    for (const char *id : consoles) {
        SCOPED_TRACE(id);
        QuiModel *m = console(id);
        for (int source = 1; source <= 2; ++source)
            for (int player = 0; player < 2; ++player) {
                m->current_player = player;
                m->settings.player_source[player] = source;
                // Source 2 goes with a pad, so the player also gets a made-up guid: "guid0" for
                // the first player and "guid1" for the second.
                if (source == 2)
                    std::snprintf(m->settings.pad_guid[player], sizeof m->settings.pad_guid[player], "guid%d", player);
                frames([&] { qui_page_controller_config(m, &theme); });
            }
        // The loops end with current_player at 1 and both players on source 2. The capture below
        // waits for a key, so the first player is made current and put back on source 1.
        m->current_player = 0;
        m->settings.player_source[0] = 1;
        // The page is drawn once more while a key capture is pending. The cancel after it lets the
        // hotkeys page start from an idle model.
        qui_model_capture_key_slot(m, 6, 1);
        frames([&] { qui_page_controller_config(m, &theme); });
        qui_model_capture_cancel(m);
        frames([&] { qui_page_hotkeys(m, &theme); });
        // The hotkeys page was drawn idle above and is now drawn while it waits for hotkey 3.
        qui_model_capture_hotkey(m, 3);
        frames([&] { qui_page_hotkeys(m, &theme); });
        qui_model_capture_cancel(m);
        frames([&] { qui_page_input(m, &theme); });
        frames([&] { qui_page_solar_sensor(m, &theme); });
        m->settings.solar_fixed = 1;
        frames([&] { qui_page_solar_sensor(m, &theme); });
        // These panels are called directly and not through a page that could leave them out, so
        // each has to cope with every console in the list.
        frames([&] { qui_page_pak_panel(m, &theme, 0, 300); });
        frames([&] { qui_controller_mouse_panel(m, &theme); });
        frames([&] { qui_controller_motion_panel(m, &theme); });
        frames([&] { qui_controller_camera_panel(m, &theme); });
        frames([&] { qui_tpak_panel(m, &theme, 0); });
    }
    unsetenv("QUARN_UI_KEYBOARD_PROFILES_DIR");
    unsetenv("REDIVAZE_KEYBOARD_PROFILES_DIR");
}

TEST_F(InputPages, PeripheralsAndTransferPak)
{
    QuiModel *m = console("n64");
    static const QuiPeripheralKind kinds[3] = {{"None", 0}, {"SD card", 1}, {"Modem", 0}};
    // The model keeps just a pointer to the rows and lives until TearDown, when this function's
    // locals are gone, so the rows are static.
    static QuiPeripheralRow rows[2] = {};
    rows[0].name = "Port A";
    rows[0].kinds = kinds;
    rows[0].kind_count = 3;
    // Index 5 lies past the three kinds (0 to 2), so the page has to draw this row without reading
    // kinds[5].
    rows[0].request.kind_index = 5;
    // The second row has no name but does have a path, a status and an error, so the page must
    // manage without the name and still draw the rest.
    rows[1].name = nullptr;
    rows[1].kinds = kinds;
    rows[1].kind_count = 3;
    rows[1].request.kind_index = 1;
    std::snprintf(rows[1].request.path, sizeof rows[1].request.path, "/tmp/card.img");
    std::snprintf(rows[1].status, sizeof rows[1].status, "mounted");
    std::snprintf(rows[1].error, sizeof rows[1].error, "bad");
    m->peripherals = rows;
    m->peripheral_count = 2;
    // The lambda captures nothing, which lets it convert to the plain function pointer the model
    // stores.
    m->peripheral_attach_fn = [](void *, int32_t, const QuiPeripheralRequest *, char *, int32_t) -> int32_t {
        return 1;
    };
    frames([&] { qui_page_peripherals(m, &theme); });
    m->system_source_service = 1;
    frames([&] { qui_page_peripherals(m, &theme); });

    std::snprintf(m->settings.pak_cartridge_path[1], sizeof m->settings.pak_cartridge_path[1], "/x/game.gb");
    // The second player's record is filled by hand as checked and valid, since the test creates no
    // file at /x/game.gb.
    m->pak_records[1].presence_checked = true;
    m->pak_records[1].info_valid = true;
    m->pak_records[1].info.picture = 7;
    std::snprintf(m->pak_records[1].info.game_title, sizeof m->pak_records[1].info.game_title, "GAME");
    frames([&] { qui_tpak_panel(m, &theme, 1); });
    struct Table {
        static int32_t count(void *) { return 2; }
        // Index 0 gives "Red Version" at /carts/0.gb with verified 0, and index 1 gives "Blue
        // Version" at /carts/1.gb with verified 1, so the panel meets both states.
        static bool get(void *, int32_t i, char *name, char *path, int32_t *verified)
        {
            // The signature passes no buffer sizes. 96 and 4096 are what this stub assumes, and
            // they must not exceed what the caller provides.
            std::snprintf(name, 96, i ? "Blue Version" : "Red Version");
            std::snprintf(path, 4096, "/carts/%d.gb", int(i));
            *verified = i;
            return true;
        }
        // Accepts a path that begins with the letter o, so "refused.gb" returns 0 and leads to the
        // message checked below.
        static int32_t set_path(void *, int32_t, const char *path) { return path[0] == 'o'; }
        static const char *status(void *) { return ""; }
    };
    QuiCartridgeOps ops{};
    ops.count = Table::count;
    ops.get = Table::get;
    ops.set_path = Table::set_path;
    ops.status_text = Table::status;
    // ops is a local while the model lives on into TearDown, so the pointer is set back to null
    // once the calls that need it are done.
    m->cartridge_ops = &ops;
    frames([&] { qui_tpak_panel(m, &theme, 1); });
    qui_tpak_locate_picked(m, 1, 0, "refused.gb");
    EXPECT_STREQ(m->pak_records[1].message, "That file is not this cartridge.");
    // The message is emptied first, so that an empty text after the null path shows that the call
    // wrote nothing.
    m->pak_records[1].message[0] = '\0';
    qui_tpak_locate_picked(m, 1, 0, nullptr);
    EXPECT_STREQ(m->pak_records[1].message, "") << "a cancelled request sets no message";
    m->cartridge_ops = nullptr;

    // The 1024 characters are more than the request's path can hold, so the row gets an error.
    qui_storage_image_picked(m, 0, &rows[0].request, std::string(1024, 'p').c_str());
    EXPECT_STREQ(rows[0].error, "The image path is too long.");
}

TEST(InputPageHelpers, PadListGyroAndPakTable)
{
    QuiPadListEntry exclude[1] = {};
    std::snprintf(exclude[0].guid, sizeof exclude[0].guid, "taken");
    QuiPadListEntry entries[2] = {};
    // The list starts empty with one excluded guid and room for two entries. Of the five adds
    // below, the empty guid, the excluded "taken" and "g3", which finds the list full, are
    // dropped, leaving g1 and g2.
    QuiPadList list{1, exclude, 0, 2, entries};
    qui_pad_list_add(&list, "", "x", 1, 0);
    qui_pad_list_add(&list, "taken", "x", 1, 0);
    qui_pad_list_add(&list, "g1", "Gamepad", 3, 1);
    qui_pad_list_add(&list, "g2", "Gamepad Pro", 4, 0);
    qui_pad_list_add(&list, "g3", "Full", 5, 0);
    ASSERT_EQ(list.count, 2);
    // The bare name "Gamepad" is replaced by "Controller", while "Gamepad Pro", which merely
    // contains it, is kept. Instance id 3 shows that this entry is g1.
    EXPECT_STREQ(entries[0].name, "Controller");
    EXPECT_EQ(entries[0].instance_id, 3);
    EXPECT_STREQ(entries[1].name, "Gamepad Pro");

    // With 4.0 as the second argument the slope is -512 per unit, so 0.5 gives -256. At that slope
    // 4.0 would give -2048, but the result stops at -1536, and the same limit holds on the other
    // side.
    EXPECT_FLOAT_EQ(qui_gyro_output(0.5f, 4.0f), -256.0f);
    EXPECT_FLOAT_EQ(qui_gyro_output(4.0f, 4.0f), -1536.0f);
    EXPECT_FLOAT_EQ(qui_gyro_output(-4.0f, 4.0f), 1536.0f);

    EXPECT_STREQ(qui_pak_kind_entry(1)->label, "Transfer Pak");
    // Kind 5 gives the entry of kind 0 and not null, so the result can be used without a check.
    EXPECT_EQ(qui_pak_kind_entry(5)->kind, 0);
    // An entry may have no panel function, so callers must test the pointer before they call it.
    EXPECT_EQ(qui_pak_kind_entry(2)->panel, nullptr);

    QuiProfileList plist{};
    std::snprintf(plist.names[0], 33, "Racing");
    plist.count = 1;
    // The search ignores letter case but returns the spelling stored in the list. A name that is
    // not there gives null.
    EXPECT_STREQ(qui_profile_find(&plist, "RACING"), "Racing");
    EXPECT_EQ(qui_profile_find(&plist, "Other"), nullptr);
}

// The profile row keeps the chosen profile while the folder still has it, in the letter
// case the folder now gives it; once it is gone, the row falls back to the profile that
// matches the keys, or Default.
TEST_F(InputPages, TheProfileRowKeepsItsChoiceInTheFoldersLetterCase)
{
    const std::string folder = host.path("psx-profiles");
    setenv("REDIVAZE_KEYBOARD_PROFILES_DIR", folder.c_str(), 1);
    QuiModel *m = console("psx");
    m->current_player = 0;
    // The save counts players from 1, while current_player counts from 0. It creates Racing.ini in
    // the folder, and a result of 0 means success.
    ASSERT_EQ(qui_binds_profile_save(m, 2, "Racing", 0), 0); // keys of player 2: player 1's differ
    // Draws one frame with just the profile row. The driver calls it between mouse moves and
    // button changes, as ImGui needs a frame to notice each of them.
    auto step = [&] {
        ImGui::GetIO().DeltaTime = 1.0f / 60;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1100, 880));
        ImGui::Begin("page");
        qui_profile_row(m, &theme, 0);
        ImGui::End();
        ImGui::Render();
    };
    // The window does not exist until the first step has drawn it, so it is looked up on demand.
    auto page = [] { return imgui_driver::window("page"); };
    auto open_combo = [&] { return imgui_driver::click_path(step, page, {"kb_profile_row", "##kb_profile"}); };
    // A fresh frame is drawn before the text is read, so the text shows the state after the last
    // click.
    auto shown = [&] {
        step();
        return qui_test::drawn_text();
    };
    ASSERT_TRUE(imgui_driver::choose(step, open_combo, -1, "Racing"));
    EXPECT_TRUE(qui_test::drawn_has(shown(), "Profile Racing"));
    struct {
        const char *stored; // the profile's name in the folder now, or null when removed
        const char *shown;
    } cases[] = {{"RACING", "RACING"}, {"racing", "racing"}, {nullptr, "Default"}};
    // Holds the file's present name, because each case starts from what the last one left: Racing,
    // then RACING, then racing, then no file.
    std::string current = "Racing";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.shown);
        const std::string from = folder + "/" + current + ".ini";
        if (c.stored) {
            std::filesystem::rename(from, folder + "/" + c.stored + ".ini");
            current = c.stored;
        } else {
            std::filesystem::remove(from);
        }
        // Opening the list reads the folder again.
        ASSERT_TRUE(open_combo());
        // A click on an empty spot closes the list.
        ImGuiIO &io = ImGui::GetIO();
        // ImGui sees a click as a press in one frame and a release in a later one, with the
        // pointer already in place, so each change gets its own step. The point (1000, 800) is
        // still inside the 1100 by 880 window.
        io.MousePos = ImVec2(1000, 800);
        step();
        io.MouseDown[0] = true;
        step();
        io.MouseDown[0] = false;
        step();
        const std::string text = shown();
        // The combo's preview, right of its caption.
        EXPECT_TRUE(qui_test::drawn_has(text, (std::string("Profile ") + c.shown).c_str())) << text;
    }
    unsetenv("REDIVAZE_KEYBOARD_PROFILES_DIR");
}

// "Change image..." asks for the storage image through the file request; its answer is
// attached with the row's kind and read-only flag, and a path the request record cannot
// hold is refused on the row.
TEST_F(InputPages, APickedStorageImageIsAttachedWithTheRowsRequest)
{
    QuiModel *m = console("n64");
    static const QuiPeripheralKind kinds[2] = {{"None", 0}, {"SD card", 1}};
    static QuiPeripheralRow rows[1] = {};
    // Static rows keep their values if the test is repeated in one process, so the row is reset
    // before it is filled.
    rows[0] = QuiPeripheralRow{};
    rows[0].name = "Port A";
    rows[0].kinds = kinds;
    rows[0].kind_count = 2;
    rows[0].request.kind_index = 1;
    rows[0].request.read_only = 1;
    std::snprintf(rows[0].request.path, sizeof rows[0].request.path, "/cards/old.img");
    // The attach lambda must stay free of captures to become a plain function pointer, and it can
    // still reach a static. The clear below serves repeated runs.
    static std::vector<std::string> attached;
    attached.clear();
    m->peripherals = rows;
    m->peripheral_count = 1;
    // Notes each call as row, kind, read-only flag and path, for example "0 1 1 /cards/new.img".
    m->peripheral_attach_fn = [](void *, int32_t row, const QuiPeripheralRequest *r, char *, int32_t) -> int32_t {
        attached.push_back(std::to_string(row) + " " + std::to_string(r->kind_index) + " " +
                           std::to_string(r->read_only) + " " + r->path);
        return 1;
    };
    const auto step = [&] {
        imgui_driver::frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1100, 880));
            ImGui::Begin("page");
            qui_page_peripherals(m, &theme);
            ImGui::End();
        });
    };
    // The first path fits and the second does not. A single entry in attached at the end shows
    // that the long path never reached the attach function.
    for (const std::string &picked : {std::string("/cards/new.img"), std::string(1024, 'p')}) {
        step();
        ImGuiWindow *page = imgui_driver::window("page");
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(imgui_driver::click_id(step, page, imgui_driver::id_path(page, {"peripherals", 0, "Change image..."})));
        ASSERT_TRUE(qui_browser.open);
        EXPECT_STREQ(qui_browser.title, "Mount storage image");
        // Gives the answer a user would give in the browser. qui_browser is one shared object, so
        // this request is finished before the next turn opens another.
        qui_browser_finish(picked.c_str());
    }
    EXPECT_EQ(attached, (std::vector<std::string>{"0 1 1 /cards/new.img"}));
    EXPECT_STREQ(rows[0].error, "The image path is too long.");
}

// The PlayStation's list of gamepads holds what its pad store remembers: an unplugged
// pad says so and can still be chosen, which takes its stored settings.
TEST_F(InputPages, ThePlayStationSourceListTakesThePadStore)
{
    QuiModel *ps = console("psx");
    // The hint is set before SDL_Init so that the HIDAPI joystick drivers are off when the
    // controller subsystem starts.
    SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
    ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    // A virtual pad with SDL's full set of axes and buttons and no hats stands in for hardware.
    // The call returns a device index, or a negative number on failure.
    const int index =
        SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MAX, 0);
    ASSERT_GE(index, 0) << SDL_GetError();
    QuiPadInfo pads[8];
    // The virtual pad must be the only one found. A real pad plugged into the machine would raise
    // the count to 2 and stop the test here.
    ASSERT_EQ(qui_pad_refresh(pads, 8, 0), 1);
    const std::string plugged = pads[0].guid, plugged_name = pads[0].name;
    // The guid ties the plugged pad to its entry in the store, so the checks below need one that
    // is not empty.
    ASSERT_FALSE(plugged.empty());
    // The store: an unplugged stick with the user's own name and deadzone, and the plugged pad.
    qui_model_set_player_source(ps, 0, 2, -1, "Arcade Stick", "guidbbbb00000002");
    // The deadzone is set before the save so that it is stored with the stick. The same 37 has to
    // come back when the stick is chosen.
    ps->settings.pad_deadzone[0] = 37;
    qui_binds_psx_save_device(ps, 1);
    qui_binds_psx_rename_device(ps, 1, "Arcade Stick");
    // The same player moves on to the plugged pad, without a name, and is saved again, which makes
    // the second device in the store.
    qui_model_set_player_source(ps, 0, 2, pads[0].instance_id, "", plugged.c_str());
    qui_binds_psx_save_device(ps, 1);
    ASSERT_EQ(qui_binds_psx_store_device_count(), 2);
    // The player goes back to source 1 with a deadzone of 5, so source 2 and deadzone 37 at the
    // end can only come from the click.
    qui_model_set_player_source(ps, 0, 1, 0, nullptr, nullptr);
    ps->settings.pad_deadzone[0] = 5;

    const auto step = [&] {
        imgui_driver::frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1100, 880));
            ImGui::Begin("page");
            qui_source_list(ps, 0);
            ImGui::End();
        });
    };
    step();
    const std::string text = qui_test::drawn_text();
    EXPECT_TRUE(qui_test::drawn_has(text, "Arcade Stick (disconnected)")) << text;
    EXPECT_TRUE(qui_test::drawn_has(text, plugged_name)) << "the store's made-up name gives way to the pad's";
    // The plugged pad is known both to SDL and to the store, and its name must not also appear as
    // a disconnected device.
    EXPECT_FALSE(qui_test::drawn_has(text, plugged_name + " (disconnected)")) << text;

    ImGuiWindow *w = imgui_driver::window("page");
    bool chosen = false;
    // Rows carry their position in their id, and the test does not assume where the stick lands,
    // so it tries positions 0 to 2. item_rect tells whether such an item was drawn before it is
    // clicked. The "##dev" part counts for the id but is not shown.
    for (int i = 0; i < 3 && !chosen; ++i) {
        ImRect r;
        const ImGuiID id = imgui_driver::id_path(w, {i, "Arcade Stick (disconnected)##dev"});
        if (imgui_driver::item_rect(step, w, id, &r))
            chosen = imgui_driver::click_id(step, w, id);
    }
    ASSERT_TRUE(chosen) << text;
    EXPECT_EQ(ps->settings.player_source[0], 2);
    EXPECT_STREQ(ps->settings.pad_guid[0], "guidbbbb00000002");
    EXPECT_EQ(ps->settings.pad_deadzone[0], 37) << "the stored device's settings come with it";
    SDL_JoystickDetachVirtual(index);
    // The refresh runs after the detach and before SDL quits, so the pad code can notice the loss
    // while the subsystem is still up.
    qui_pad_refresh(pads, 8, 0);
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

} // namespace
