// The netplay pages and modals drawn in ImGui frames without a window, against a
// fake table in many states: every page and modal runs its frames through
// without breaking the ImGui stacks, and the once-per-offer and seat rules hold.
#include <gtest/gtest.h>

#include "fake_netplay.h"
#include "launcher/pages/netplay.h"
#include "launcher/shell/shell.h"
#include "launcher_harness.h"

#include <functional>

namespace {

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
        io.IniFilename = nullptr;
        unsigned char *px = nullptr;
        int w = 0, h = 0;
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
        ops = fake.table();
        host.config.netplay = &ops;
        host.config.netplay_flag = 1;
        qui_netplay_browser_reset();
        QuiModel *m = init(host.fixture_path.c_str());
        std::snprintf(m->settings.player_name, sizeof m->settings.player_name, "Ann");
        return m;
    }

    // Frames of a full-screen window in which `body` draws.
    void frames(int n, const std::function<void()> &body)
    {
        for (int i = 0; i < n; ++i) {
            ImGui::GetIO().DeltaTime = 1.0f / 60;
            ImGui::NewFrame();
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
            ImGui::Begin("##launcher");
            body();
            ImGui::End();
            ImGui::Render();
        }
    }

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
    for (int mode = 1; mode <= 2; ++mode) {
        for (int signin : {0, 1, 2, 3}) {
            fake.signin = signin;
            fake.signed_name = signin == 2 ? "Signed" : "";
            m->lobby_mode = mode;
            for (int host_flag = 0; host_flag < 2; ++host_flag) {
                fake.host = host_flag != 0;
                m->host_lobby_request = m->join_direct_request = m->join_lobby_request = true;
                m->automatch_request = m->moderation_request = m->report_request = true;
                m->network_settings_request = m->player_name_request = true;
                m->lobby_settings_request = m->lobby_mods_request = true;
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
    frames(1, [&] { qui_page_netplay_lobbies(m, &theme); });
    fake.calls.clear();
    frames(1, [&] { qui_page_netplay_lobbies(m, &theme); });
    const char *browse[] = {"poll", "status_code", "launch_ready", "is_connected", "is_connecting",
                            "lobby_source_set", "lobby_count", "lobby_get"};
    int at = -1;
    for (const char *slot : browse) {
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
    EXPECT_TRUE(fake.local_ready);
}

TEST_F(NetplayDraw, MatchFoundOpensOncePerOfferAndClosesItself)
{
    QuiModel *m = start();
    int state = 0;
    struct Offer {
        static int32_t automatch_state(void *u) { return *static_cast<int *>(u); }
    };
    // The automatch slots read the state through a table of their own.
    QuiNetplayOps am = ops;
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
    fake.room = true;
    qui_lobby_leave(m, &ops);
    EXPECT_EQ(fake.count("lobby_leave"), 1);
    EXPECT_EQ(m->page, QUI_PAGE_NETPLAY_LOBBIES);
    EXPECT_EQ(m->netplay_room_size, 0);
    EXPECT_FALSE(m->lobby_list_requested);
}

} // namespace
