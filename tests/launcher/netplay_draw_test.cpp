// The netplay pages and modals drawn in ImGui frames without a window, against a
// fake table in many states: every page and modal runs its frames through
// without breaking the ImGui stacks, and the once-per-offer and seat rules hold.
#include <gtest/gtest.h>

#include "drawn_text.h"
#include "fake_netplay.h"
#include "imgui_driver.h"
#include "launcher/pages/netplay.h"
#include "launcher/shell/file_request.h"
#include "launcher/shell/shell.h"
#include "launcher_harness.h"

#include <functional>

namespace {

// Fixture that runs the launcher's drawing code in real ImGui frames with no window behind them. A
// test calls start() to connect the fake table and get a model, changes the fake or the model,
// draws through frames(), and then checks the model's fields or the calls the fake recorded.
class NetplayDraw : public qui_test::ModelTest {
protected:
    qui_test::FakeNetplay fake;
    QuiNetplayOps ops{};
    QuiTheme theme{};

    void SetUp() override
    {
        ImGui::CreateContext();
        ImGuiIO &io = ImGui::GetIO();
        io.DisplaySize = ImVec2(1280, 900);
        // With no ini file ImGui neither loads nor saves window positions, so one run cannot
        // influence the layout of the next.
        io.IniFilename = nullptr;
        unsigned char *px = nullptr;
        int w = 0, h = 0;
        // No renderer backend is there to build the font atlas, which a frame needs; asking for
        // its pixels builds it, and the pixels themselves go unused.
        io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
        theme.text = {1, 1, 1, 1};
        theme.accent = {1, 0, 0, 1};
    }
    void TearDown() override
    {
        ImGui::DestroyContext();
        qui_test::ModelTest::TearDown();
    }

    QuiModel *start()
    {
        // The host configuration keeps a pointer to this table, so it is a member of the fixture:
        // a local would be gone once start() returns.
        ops = fake.table();
        host.config.netplay = &ops;
        host.config.netplay_flag = 1;
        // The reset takes no model, so what it clears lives outside the model and could otherwise
        // carry over from an earlier test in the same process.
        qui_netplay_browser_reset();
        QuiModel *m = init(host.fixture_path.c_str());
        std::snprintf(m->settings.player_name, sizeof m->settings.player_name, "Ann");
        return m;
    }

    // Frames of a full-screen window in which `body` draws.
    void frames(int n, const std::function<void()> &body)
    {
        for (int i = 0; i < n; ++i) {
            // No platform backend measures time here, and ImGui wants a positive time step for
            // each frame after the first.
            ImGui::GetIO().DeltaTime = 1.0f / 60;
            ImGui::NewFrame();
            // Position and size apply to the next Begin, so both have to be set before it, anew in
            // each frame.
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
            ImGui::Begin("##launcher");
            body();
            ImGui::End();
            ImGui::Render();
        }
    }

    // A room and lobby list full of awkward texts. "%s", "%n" and "%d" would be taken as
    // conversions if a name were ever passed as a format string, and "##" makes ImGui hide the
    // rest of a label. One member lacks a file, one message is a system notice, and one lobby has
    // an empty name.
    void busy_room()
    {
        fake.room = true;
        fake.connected = true;
        fake.add_member(0, "Ann", true, true, true, -1);
        QuiNetplayMember &g = fake.add_member(1, "Bob %s", false, false, false, 80);
        g.mods_known = 1;
        g.missing_files = 1;
        std::snprintf(g.missing_text, sizeof g.missing_text, "pkg/feat");
        fake.add_member(2, "Cy ##x", false, false, true, 12);
        fake.add_chat("Bob %s", "hi ##there %n", false, "acc-bob");
        fake.add_chat("Ann", "hello", true);
        QuiNetplayChatMessage notice{};
        std::snprintf(notice.text, sizeof notice.text, "Cy joined");
        notice.system_notice = 1;
        notice.serial = 3;
        fake.chat.push_back(notice);
        fake.add_lobby("abc", "Open %d", 1, 2);
        fake.add_lobby("lan:10.0.0.2:7777", "", 2, 4, true);
    }
};

TEST_F(NetplayDraw, EveryPageAndModalDrawsInEveryMode)
{
    QuiModel *m = start();
    busy_room();
    // Two modes, four sign-in values and the host flag on or off give 16 combinations; at three
    // frames each that is 48 frames, all on the same model and ImGui context, so state left by one
    // combination is carried into the next.
    for (int mode = 1; mode <= 2; ++mode) {
        for (int signin : {0, 1, 2, 3}) {
            fake.signin = signin;
            fake.signed_name = signin == 2 ? "Signed" : "";
            m->lobby_mode = mode;
            for (int host_flag = 0; host_flag < 2; ++host_flag) {
                fake.host = host_flag != 0;
                // The requests are raised again for each combination, so every modal is asked for
                // even when earlier frames have consumed the flags.
                m->host_lobby_request = m->join_direct_request = m->join_lobby_request = true;
                m->automatch_request = m->moderation_request = m->report_request = true;
                m->network_settings_request = m->player_name_request = true;
                m->lobby_settings_request = m->lobby_mods_request = true;
                // ImGui can keep a new window hidden for a frame while it measures the contents,
                // so a single frame might not reach all of the drawing code.
                frames(3, [&] {
                    qui_page_netplay_mode(m, &theme);
                    qui_page_netplay_lobbies(m, &theme);
                    qui_page_netplay_sign_in(m, &theme);
                    qui_page_netplay_room(m, &theme);
                    qui_lobby_room_footer(m, &theme, 0, 800, 46, 1200);
                    qui_netplay_modals(m, &theme);
                });
            }
        }
    }
    EXPECT_GE(fake.count("local_ready_set"), 1);
    EXPECT_GE(fake.count("lobby_source_set"), 1);
    EXPECT_EQ(fake.count("browser_switch"), 2); // once per process, both switches
}

// The slots a frame of the browser and of the room calls, in the order the host relies on.
TEST_F(NetplayDraw, BrowserAndRoomFramesCallTheTableInOrder)
{
    QuiModel *m = start();
    m->lobby_mode = 1;
    fake.add_lobby("abc", "Open", 1, 2);
    // The first frame is a warm-up: the calls it makes are cleared, so the order is checked on a
    // repeated frame and not on one-time setup.
    frames(1, [&] { qui_page_netplay_lobbies(m, &theme); });
    fake.calls.clear();
    frames(1, [&] { qui_page_netplay_lobbies(m, &theme); });
    const char *browse[] = {"poll", "status_code", "launch_ready", "is_connected", "is_connecting",
                            "lobby_source_set", "lobby_count", "lobby_get"};
    int at = -1;
    for (const char *slot : browse) {
        // Each search begins just behind the previous hit. Other calls may therefore come in
        // between, but the named slots must turn up in this sequence.
        const int next = fake.index(slot, at + 1);
        EXPECT_GT(next, at) << slot;
        at = next;
    }
    busy_room();
    fake.calls.clear();
    frames(1, [&] { qui_page_netplay_room(m, &theme); });
    const char *room[] = {"poll", "status_code", "local_ready_set", "launch_ready", "in_room", "is_host",
                          "member_count"};
    at = -1;
    for (const char *slot : room) {
        const int next = fake.index(slot, at + 1);
        EXPECT_GT(next, at) << slot;
        at = next;
    }
    // The call order alone does not show which value was passed; the fake's state shows that the
    // room frame reported the player as ready.
    EXPECT_TRUE(fake.local_ready);
}

// The state goes 0, 2, 3, 0. The flag match_found_shown rises at 2, stays up at 3, so that the
// same offer does not open the modal again, and falls only when the state is back at 0, which
// readies it for the next offer.
TEST_F(NetplayDraw, MatchFoundOpensOncePerOfferAndClosesItself)
{
    QuiModel *m = start();
    int state = 0;
    struct Offer {
        static int32_t automatch_state(void *u) { return *static_cast<int *>(u); }
    };
    // The automatch slots read the state through a table of their own.
    QuiNetplayOps am = ops;
    // From here on `user` points at a plain int, so a copied slot that looks for its own data
    // there would misread it. That is why poll is cleared and only the automatch modals are drawn
    // with this table.
    am.user = &state;
    am.automatch_state = Offer::automatch_state;
    am.poll = nullptr;
    m->netplay = &am;
    frames(2, [&] { qui_netplay_automatch_modals(m, &theme); });
    EXPECT_FALSE(m->match_found_shown);
    state = 2;
    frames(2, [&] { qui_netplay_automatch_modals(m, &theme); });
    EXPECT_TRUE(m->match_found_shown);
    state = 3;
    frames(2, [&] { qui_netplay_automatch_modals(m, &theme); });
    EXPECT_TRUE(m->match_found_shown);
    state = 0;
    frames(2, [&] { qui_netplay_automatch_modals(m, &theme); });
    EXPECT_FALSE(m->match_found_shown);
    // The table `am` is a local, while the model is still around during TearDown, so the model
    // gets the fixture's own table back before `am` goes out of scope.
    m->netplay = &ops;
}

TEST_F(NetplayDraw, LeavingTheRoomShowsTheBrowserAgain)
{
    QuiModel *m = start();
    busy_room();
    m->page = QUI_PAGE_NETPLAY_ROOM;
    frames(1, [&] { qui_page_netplay_room(m, &theme); });
    fake.room = false; // kicked
    frames(1, [&] { qui_page_netplay_room(m, &theme); });
    // The room is put back so that qui_lobby_leave has one to leave. The count of 1 below covers
    // the whole test, so the frame drawn after the kick must not have called lobby_leave itself.
    fake.room = true;
    qui_lobby_leave(m, &ops);
    EXPECT_EQ(fake.count("lobby_leave"), 1);
    EXPECT_EQ(m->page, QUI_PAGE_NETPLAY_LOBBIES);
    EXPECT_EQ(m->netplay_room_size, 0);
    EXPECT_FALSE(m->lobby_list_requested);
}

// The mods service behind the lobby's mod modals: features with their options and
// files, what it was asked to switch and select.
struct LobbyMods {
    std::vector<ModFeatureInfo> features;
    std::vector<ModResourceInfo> resources; // of every feature
    std::vector<std::string> calls;
    uint32_t hide_flagged = 0;

    // The service passes its context back as a bare pointer; table() stores `this` there, so the
    // object must stay in place for as long as the table is in use.
    static LobbyMods *self(void *c) { return static_cast<LobbyMods *>(c); }
    void add(const char *package, const char *id, const char *name, bool enabled, uint32_t options = 0,
             uint32_t restricted = 0)
    {
        ModFeatureInfo f{};
        std::snprintf(f.package_id, sizeof f.package_id, "%s", package);
        std::snprintf(f.feature_id, sizeof f.feature_id, "%s", id);
        std::snprintf(f.feature_name, sizeof f.feature_name, "%s", name);
        f.enabled = enabled;
        f.option_count = options;
        f.restricted = restricted;
        features.push_back(f);
    }
    void need(const char *id, const char *label, const char *kind)
    {
        ModResourceInfo r{};
        std::snprintf(r.id, sizeof r.id, "%s", id);
        std::snprintf(r.label, sizeof r.label, "%s", label);
        std::snprintf(r.kind, sizeof r.kind, "%s", kind);
        r.required = 1;
        resources.push_back(r);
    }
    static const char *error(void *) { return "refused"; }
    static int32_t count(void *c) { return int32_t(self(c)->features.size()); }
    static int32_t info(void *c, int32_t i, ModFeatureInfo *out)
    {
        // An index out of range returns 0 and leaves `out` untouched.
        if (i < 0 || i >= count(c))
            return 0;
        *out = self(c)->features[size_t(i)];
        return 1;
    }
    static int32_t set_enabled(void *c, const char *package, const char *id, int32_t on)
    {
        // The call is logged before the search, so a request for an unknown feature shows up too.
        // A match also changes the stored flag, and the next frame then draws the feature as
        // switched.
        self(c)->calls.push_back(std::string(on ? "on " : "off ") + package + "/" + id);
        for (ModFeatureInfo &f : self(c)->features)
            if (!std::strcmp(f.package_id, package) && !std::strcmp(f.feature_id, id))
                f.enabled = on;
        return 1;
    }
    // The same option is described for whichever feature asks, and only index 0 reports success.
    // How many option rows appear is therefore decided by the caller, from option_count and the
    // enabled flag.
    static int32_t option(void *, const char *, const char *, int32_t i, ModOptionInfo *out)
    {
        std::snprintf(out->id, sizeof out->id, "warmth");
        std::snprintf(out->label, sizeof out->label, "Warmth");
        std::snprintf(out->value, sizeof out->value, "2");
        out->type = 2;
        out->max = 4;
        out->step = 1;
        return i == 0;
    }
    // Package and feature are ignored: each feature reports the complete list filled by need().
    static int32_t resource_count(void *c, const char *, const char *) { return int32_t(self(c)->resources.size()); }
    static int32_t resource_info(void *c, const char *, const char *, int32_t i, ModResourceInfo *out)
    {
        if (i < 0 || i >= resource_count(c, nullptr, nullptr))
            return 0;
        *out = self(c)->resources[size_t(i)];
        return 1;
    }
    static int32_t select(void *c, const char *package, const char *feature, const char *id, const char *path)
    {
        // The choice is only recorded, as in "select looks/mono/rom /games/other.nes"; the
        // resource itself stays as it was, still required.
        self(c)->calls.push_back(std::string("select ") + package + "/" + feature + "/" + id + " " + path);
        return 1;
    }
    QuarnModProvider table()
    {
        QuarnModProvider t{};
        t.context = this;
        t.last_error = error;
        t.feature_count = count;
        t.feature_info = info;
        t.set_feature_enabled = set_enabled;
        t.option_info = option;
        t.resource_count = resource_count;
        t.resource_info = resource_info;
        t.select_resource = select;
        // This value is copied, so a test must set hide_flagged before open() builds the table.
        // Features and resources are read through the context at each call and may change
        // afterwards.
        t.hide_flagged_features = hide_flagged;
        return t;
    }
};

// The room's plan of mods and whether the host was told of a change.
struct Plan {
    std::vector<QuiNetplayLobbyMod> mods;
    int changed = 0;
    static Plan *self(void *u) { return static_cast<Plan *>(u); }
    void add(const char *package, const char *name, bool installed, const char *features = "")
    {
        QuiNetplayLobbyMod mod{};
        std::snprintf(mod.package_id, sizeof mod.package_id, "%s", package);
        std::snprintf(mod.name, sizeof mod.name, "%s", name);
        mod.installed = installed;
        std::snprintf(mod.features, sizeof mod.features, "%s", features);
        mods.push_back(mod);
    }
    static void mods_changed(void *u) { ++self(u)->changed; }
    static int32_t mod_count(void *u) { return int32_t(self(u)->mods.size()); }
    static bool mod_get(void *u, int32_t i, QuiNetplayLobbyMod *out)
    {
        if (i < 0 || i >= mod_count(u))
            return false;
        *out = self(u)->mods[size_t(i)];
        return true;
    }
};

// Adds a mods service and a room plan to the drawing fixture. The service stands behind the host's
// configuration, while the plan answers the three lobby mod slots of a separate netplay table that
// step() hands to the modals.
class LobbyModModals : public NetplayDraw {
protected:
    LobbyMods service;
    QuarnModProvider provider{};
    Plan plan;
    QuiNetplayOps table{};

    QuiModel *open()
    {
        theme = qui_theme_resolve("nes"); // every colour set: muted text is drawn too
        provider = service.table();
        // The provider has to be in the configuration before start() runs init, and it is a member
        // because the configuration holds its address.
        host.config.mods = &provider;
        QuiModel *m = start();
        // The copy comes after start(), which is what fills `ops`. Swapping `user` here leaves the
        // fixture's table, and so the fake, unchanged.
        table = ops;
        table.user = &plan;
        table.lobby_mods_changed = Plan::mods_changed;
        table.lobby_mod_count = Plan::mod_count;
        table.lobby_mod_get = Plan::mod_get;
        m->lobby_mods_request = true;
        return m;
    }
    void TearDown() override
    {
        // The browser state is global, so a file request left open by a test that stopped early
        // would leak into the next one. Finishing with null ends it without a path, before the
        // rest of the fixture is taken down.
        qui_browser_finish(nullptr);
        NetplayDraw::TearDown();
    }
    // Returns a function that draws exactly one frame, so that click_id can draw frames itself
    // while it works the mouse. The arguments are captured by value because the function outlives
    // this call.
    std::function<void()> step(QuiModel *m, bool host, bool files = false)
    {
        return [this, m, host, files] {
            frames(1, [&] {
                if (files)
                    qui_lobby_mod_files_modal(m, &theme, &table, host);
                else
                    qui_lobby_mods_modal(m, &theme, &table, host);
            });
        };
    }
};

// The host's list holds what the Mods page would show, with the options of the features
// that are on; switching a feature on tells the room and asks for the files it needs.
TEST_F(LobbyModModals, TheHostListsWhatTheModsPageShowsAndAsksForFiles)
{
    // The five features cover the cases: off without options, on with an option, off with an
    // option, a package that the page leaves out, and a restricted feature.
    service.add("looks", "mono", "Monochrome", false);
    service.add("looks", "warm", "Warm tint", true, 1);
    service.add("looks", "cold", "Cold tint", false, 1);
    service.add("psx.runtime.settings", "s", "Runtime settings", true);
    service.add("secret", "x", "Flagged thing", false, 0, 1);
    service.need("rom", "Other game ROM", "");
    QuiModel *m = open();
    const auto draw = step(m, true);
    draw();
    draw();
    const std::string text = qui_test::drawn_text();
    for (const char *shown : {"Monochrome", "Warm tint", "Cold tint", "Warmth"})
        EXPECT_TRUE(qui_test::drawn_has(text, shown)) << shown << "\n" << text;
    for (const char *hidden : {"Runtime settings", "Flagged thing"})
        EXPECT_FALSE(qui_test::drawn_has(text, hidden)) << hidden;
    // One option row: the enabled feature's, not the disabled one's.
    EXPECT_EQ(text.find("Warmth"), text.rfind("Warmth"));

    ImGuiWindow *list = imgui_driver::window("/##lobby_mod_list");
    ASSERT_NE(list, nullptr);
    // The ids nest by package, then feature, then the switch's own label, so features with the
    // same switch label stay apart.
    ASSERT_TRUE(imgui_driver::click_id(draw, list, imgui_driver::id_path(list, {"looks", "mono", "##en"})));
    // The whole list is compared: one switch was made, and no file has been selected yet.
    EXPECT_EQ(service.calls, (std::vector<std::string>{"on looks/mono"}));
    EXPECT_EQ(plan.changed, 1);
    ASSERT_TRUE(qui_browser.open) << "the feature's required file is asked for";
    EXPECT_STREQ(qui_browser.title, "Other game ROM");
    // Finishing with a path completes the pending request, which must lead to a select call for
    // the feature just switched on.
    qui_browser_finish("/games/other.nes");
    EXPECT_EQ(service.calls.back(), "select looks/mono/rom /games/other.nes");
}

// Which vanilla line the host sees follows what the Mods page would list, and a guest's
// plan leaves out installed mods whose package the Mods page hides.
TEST_F(LobbyModModals, VanillaTextsAndHiddenPackagesFollowTheModsPage)
{
    service.add("psx.runtime.settings", "s", "Runtime settings", true);
    service.add("secret", "x", "Flagged thing", false, 0, 1);
    service.add("shown", "y", "Shown feature", false);
    service.hide_flagged = 1;
    QuiModel *m = open();
    // Only the two features hidden from the page remain, so the host must read that nothing is
    // installed, although the service still counts two. The modal sees the change because the
    // service is asked again in each frame.
    service.features.pop_back();
    step(m, true)();
    step(m, true)();
    EXPECT_TRUE(qui_test::drawn_has(qui_test::drawn_text(), "No mod features installed.")) << qui_test::drawn_text();
    EXPECT_FALSE(qui_test::drawn_has(qui_test::drawn_text(), "vanilla match"));

    service.add("shown", "y", "Shown feature", false);
    // The package "secret" appears twice: as installed it is left out, since its only feature is
    // hidden, and as missing it stays listed. "shown" has a visible feature again and is listed.
    plan.add("secret", "Secret mod", true);
    plan.add("shown", "Shown mod", true);
    plan.add("secret", "Missing secret", false);
    step(m, false)();
    step(m, false)();
    const std::string text = qui_test::drawn_text();
    EXPECT_TRUE(qui_test::drawn_has(text, "Shown mod")) << text;
    EXPECT_TRUE(qui_test::drawn_has(text, "Missing secret")) << "a mod not installed here is always listed";
    EXPECT_FALSE(qui_test::drawn_has(text, "Secret mod")) << text;
}

// "Mod files needed" asks through the Mods page's own picker: a folder for a folder kind.
TEST_F(LobbyModModals, NeededFilesUseTheModsPagePicker)
{
    service.add("looks", "mono", "Monochrome", true);
    service.need("art", "Artwork folder", "folder");
    // The last text names the feature the room uses as package/feature, matching the one added to
    // the service above; its required file is what the modal asks for.
    plan.add("looks", "Looks", true, "looks/mono");
    QuiModel *m = open();
    // open() asks for the mod list, but this test draws the files modal alone.
    m->lobby_mods_request = false;
    const auto draw = step(m, true, true);
    draw();
    draw();
    ImGuiWindow *w = imgui_driver::window("Mod files needed");
    ASSERT_NE(w, nullptr) << qui_test::drawn_text();
    ASSERT_TRUE(imgui_driver::click_id(draw, w, imgui_driver::id_path(w, {"looks/mono/art", "Select file"})));
    ASSERT_TRUE(qui_browser.open);
    // The kind "folder" given to need() has to become a folder request here.
    EXPECT_EQ(qui_browser.kind, QUI_FILE_FOLDER);
    EXPECT_STREQ(qui_browser.title, "Artwork folder");
    qui_browser_finish("/games/art");
    EXPECT_EQ(service.calls.back(), "select looks/mono/art /games/art");
}

} // namespace
