// Building the launcher state record: copies from the host, repairs of values out of
// range, the initial image and the write-back.
#include "launcher_harness.h"

#include <cstring>
#include <string>

namespace {

using qui_test::Host;
using qui_test::ModelTest;

// The fixture is not used here, so the test owns the record and has to call qui_model_destroy
// itself. All three optional arguments of init may be null together: every field checked below
// then gets a usable default instead of staying unset.
TEST(ModelInit, WithoutConfigOrSettingsGivesTheDefaults)
{
    std::unique_ptr<QuiModel> m(new QuiModel());
    qui_model_init(m.get(), nullptr, nullptr, nullptr);
    EXPECT_STREQ(m->title, "Unknown Game");
    EXPECT_STREQ(m->version, "");
    EXPECT_STREQ(m->media_noun, "ROM");
    EXPECT_EQ(m->players, 2);
    EXPECT_EQ(m->shortcut_pad_index, -1);
    EXPECT_STREQ(m->console->id, "snes");
    EXPECT_EQ(m->settings.rewind_depth, 50);
    EXPECT_EQ(m->settings.rewind_interval, 15);
    EXPECT_FALSE(m->image_selected);
    // Without an image the text fields hold placeholders, not empty strings. The "--" in the size
    // text matters beyond display, since qui_model_can_start refuses to play while it is there.
    EXPECT_STREQ(m->image_file_name, "(none)");
    EXPECT_STREQ(m->image_size_text, "--");
    qui_model_destroy(m.get());
}

// Checks what init takes from the harness's NES host and what it fills in alone. No image path is
// passed, so nothing here depends on image verification.
TEST_F(ModelTest, NesHostConfigurationIsCopied)
{
    QuiModel *m = init();
    EXPECT_STREQ(m->title, "Vorthune");
    EXPECT_STREQ(m->console->id, "nes");
    EXPECT_EQ(m->players, 2);
    // The model keeps the host's own pointer, not a copy of the provider, so the provider has to
    // live as long as the model uses it.
    EXPECT_EQ(m->mods, &host.provider);
    EXPECT_EQ(m->target_sha256_count, 1u);
    EXPECT_TRUE(m->has_defaults);
    EXPECT_TRUE(m->has_rewind);
    EXPECT_FALSE(m->has_renderer_choice);
    EXPECT_EQ(m->shortcut_count, 10);
    EXPECT_EQ(m->page, QUI_PAGE_HOME);
    EXPECT_EQ(m->lobby_selected, -1);
    EXPECT_STREQ(m->lobby_port_text, "7777");
    EXPECT_STREQ(m->lobby_public_address_text, "Detecting...");
    EXPECT_STREQ(m->direct_address_text, "127.0.0.1");
    // The netplay values are filled in even though netplay_enabled is false for this host, so code
    // that reads them does not have to test the flag first.
    EXPECT_EQ(m->netplay_input_delay, 6);
    EXPECT_EQ(m->netplay_prediction, 10);
    EXPECT_TRUE(m->netplay_rollback);
    EXPECT_EQ(m->netplay_room_size, 2);
    EXPECT_FALSE(m->netplay_enabled);
    EXPECT_EQ(m->import_progress, -1);
    // The stored folder ends in a slash, so a file name can be appended directly.
    std::string folder = host.dir.string() + "/";
    EXPECT_EQ(std::string(m->game_folder), folder);
    // The first index is the player, the second the button. Player 0 has stored keys, while player
    // 1 has none and gets the "(unbound)" text in place of an empty label.
    EXPECT_STREQ(m->key_labels[0][0], "Up");
    EXPECT_STREQ(m->key_labels[0][4], "X");
    EXPECT_STREQ(m->key_labels[1][0], "(unbound)");
    EXPECT_STREQ(m->pad_labels[0][7], "(unbound)");
}

// The player count goes through two repairs: the host's count is limited by the console, then a
// non-zero forced count replaces it under a separate limit of 8.
TEST_F(ModelTest, PlayerCountsAreRepaired)
{
    // Zero counts as not given and becomes 2, while -3 is a real but too small number and becomes
    // 1. 9 is cut to the console's 4. A forced 5 passes that console limit and stays 5, but a
    // forced 12 is cut to 8.
    struct Case {
        int players, forced, expect;
    } cases[] = {{0, 0, 2}, {9, 0, 4}, {-3, 0, 1}, {3, 0, 3}, {1, 5, 5}, {9, 12, 8}};
    // Each row sets both fields, because host.config keeps the values of the row before.
    for (const Case &c : cases) {
        host.config.players = c.players;
        host.config.forced_players = c.forced;
        // The NES descriptor allows four players.
        EXPECT_EQ(init()->players, c.expect) << c.players << " forced " << c.forced;
    }
    host.config.system_name = "SUPER NINTENDO";
    host.config.players = 9;
    // The last row left a forced count of 12, which would give 8 by itself. Clearing it makes the
    // 8 below come from the console's own limit.
    host.config.forced_players = 0;
    EXPECT_EQ(init()->players, 8);
}

// A table of single repairs made by init. Each row changes the stored settings, and where needed
// the host's offer, then looks at the finished model. Many repairs depend on the offer: the same
// stored value can be kept, changed or cleared according to what the host says it supports.
TEST_F(ModelTest, OutOfRangeSettingsComeBackAsThePartGives)
{
    // The lambdas are stored as plain function pointers, so they cannot capture anything. A row
    // can reach only the settings, the configuration and the model passed to it.
    struct Case {
        const char *what;
        void (*set)(QuiGameSettings &, QuiLaunchConfig &);
        bool (*check)(const QuiModel &);
    } cases[] = {
        {"rewind interval 30 -> 15", [](QuiGameSettings &s, QuiLaunchConfig &) { s.rewind_interval = 30; },
         [](const QuiModel &m) { return m.settings.rewind_interval == 15; }},
        {"rewind interval 12 stays", [](QuiGameSettings &s, QuiLaunchConfig &) { s.rewind_interval = 12; },
         [](const QuiModel &m) { return m.settings.rewind_interval == 12; }},
        {"rewind depth 75 -> 50", [](QuiGameSettings &s, QuiLaunchConfig &) { s.rewind_depth = 75; },
         [](const QuiModel &m) { return m.settings.rewind_depth == 50; }},
        {"window size 1024 -> 960 when offered",
         [](QuiGameSettings &s, QuiLaunchConfig &c) { s.internal_width = 1024; c.has_window_size = 1; },
         [](const QuiModel &m) { return m.settings.internal_width == 960; }},
        {"window size untouched when not offered", [](QuiGameSettings &s, QuiLaunchConfig &) { s.internal_width = 1024; },
         [](const QuiModel &m) { return m.settings.internal_width == 1024; }},
        {"present target 165 with a 144 Hz limit -> 0",
         [](QuiGameSettings &s, QuiLaunchConfig &c) {
             // 165 lies above the limit of 144, and the result is 0, not the nearest lower target.
             // The limit also shortens the list of offered targets from 6 to 4.
             s.present_target = 165;
             c.present_target_limit = 144;
             c.has_frame_interpolation = 1;
         },
         [](const QuiModel &m) { return m.settings.present_target == 0 && m.present_target_count == 4; }},
        {"present target count 6 by default", [](QuiGameSettings &, QuiLaunchConfig &) {},
         [](const QuiModel &m) { return m.present_target_count == 6; }},
        {"mouse sensitivity 0.7 -> 0.5",
         [](QuiGameSettings &s, QuiLaunchConfig &c) { s.mouse_sensitivity = 0.7f; c.has_keyboard_mouse = 1; },
         [](const QuiModel &m) { return m.settings.mouse_sensitivity == 0.5f; }},
        {"mouse sensitivity 0.001 -> 0.01",
         [](QuiGameSettings &s, QuiLaunchConfig &c) { s.mouse_sensitivity = 0.001f; c.has_keyboard_mouse = 1; },
         [](const QuiModel &m) { return m.settings.mouse_sensitivity == 0.01f; }},
        {"mouse sensitivity 0 restores the mouse defaults",
         [](QuiGameSettings &s, QuiLaunchConfig &c) {
             // Zero is not raised to the minimum of 0.01 as 0.001 is. It marks the mouse block as
             // never set, so the whole block is replaced, including the source of player 0, which
             // goes from 2 to 1.
             s.mouse_sensitivity = 0;
             s.player_source[0] = 2;
             c.has_keyboard_mouse = 1;
         },
         [](const QuiModel &m) {
             const QuiGameSettings &s = m.settings;
             // The float comparisons are exact on purpose: the values are assigned from constants,
             // not calculated, so no rounding is involved.
             return s.mouse_sensitivity == 0.06f && s.player_source[0] == 1 && s.keyboard_mouse == 1 &&
                    s.mouse_invert_x == 0 && s.mouse_invert_y == 1 && s.mouse_buttons[0] == 0 &&
                    s.mouse_buttons[1] == 2 && s.mouse_buttons[2] == -1;
         }},
        {"shortcut key 0 takes the default", [](QuiGameSettings &s, QuiLaunchConfig &) { s.shortcut_keys[1] = 0; },
         [](const QuiModel &m) { return m.settings.shortcut_keys[1] == 43 && m.shortcut_default_keys[1] == 43; }},
        {"without config defaults the stored codes become the defaults",
         [](QuiGameSettings &s, QuiLaunchConfig &c) {
             // With no default table from the host, the stored code 99 serves both as the current
             // key and as the default to return to. The row before shows the other direction,
             // where a stored 0 takes the host's default 43.
             s.shortcut_keys[3] = 99;
             c.shortcut_default_keys = nullptr;
         },
         [](const QuiModel &m) { return m.shortcut_default_keys[3] == 99 && m.settings.shortcut_keys[3] == 99; }},
        {"vsync 7 -> 1", [](QuiGameSettings &s, QuiLaunchConfig &) { s.vsync_mode = 7; },
         [](const QuiModel &m) { return m.settings.vsync_mode == 1; }},
        {"vsync 4 kept with VRR",
         [](QuiGameSettings &s, QuiLaunchConfig &c) { s.vsync_mode = 4; c.vsync_has_vrr = 1; },
         [](const QuiModel &m) { return m.settings.vsync_mode == 4; }},
        {"ROM patch off without the offer",
         [](QuiGameSettings &s, QuiLaunchConfig &) {
             // When the host does not offer patches, the path is cleared together with the flag,
             // so no leftover path stays behind a disabled option.
             s.rom_patch_enabled = 1;
             strcpy(s.rom_patch_path, "x.ips");
         },
         [](const QuiModel &m) { return m.settings.rom_patch_enabled == 0 && !m.settings.rom_patch_path[0]; }},
        {"ROM patch kept with the offer and a path",
         [](QuiGameSettings &s, QuiLaunchConfig &c) {
             // Any non-zero flag is normalized, here 5 to 1. The path survives, but the stored
             // SHA-1 text is dropped even though the patch itself is kept.
             s.rom_patch_enabled = 5;
             strcpy(s.rom_patch_path, "x.ips");
             strcpy(s.rom_patch_sha1, "abc");
             c.has_rom_patch = 1;
         },
         [](const QuiModel &m) { return m.settings.rom_patch_enabled == 1 && !m.settings.rom_patch_sha1[0]; }},
        {"fast forward 0 -> minimum 2", [](QuiGameSettings &s, QuiLaunchConfig &) { s.ff_speed = 0; },
         [](const QuiModel &m) { return m.settings.ff_speed == 2; }},
        {"fast forward above the maximum",
         [](QuiGameSettings &s, QuiLaunchConfig &c) {
             // 50 is cut to the host's maximum of 8. The row before leaves both limits as the
             // harness set them, and there 0 is raised to 2.
             s.ff_speed = 50;
             c.ff_speed_min = 2;
             c.ff_speed_max = 8;
         },
         [](const QuiModel &m) { return m.settings.ff_speed == 8; }},
        {"smoothing cleared while linear filtering",
         [](QuiGameSettings &s, QuiLaunchConfig &) {
             // Two repairs in order: the filter value 3 becomes 1, and because filtering is then
             // on, the smoothing flag is cleared. The two options do not stay on together.
             s.linear_filter = 3;
             s.affine_smoothing = 1;
         },
         [](const QuiModel &m) { return m.settings.linear_filter == 1 && m.settings.affine_smoothing == 0; }},
        {"record replay off without the offer", [](QuiGameSettings &s, QuiLaunchConfig &) { s.record_replay = 1; },
         [](const QuiModel &m) { return m.settings.record_replay == 0; }},
        {"netplay match zeroed", [](QuiGameSettings &s, QuiLaunchConfig &) { s.netplay_match.enabled = 1; },
         [](const QuiModel &m) { return m.settings.netplay_match.enabled == 0; }},
        {"deadzone steps of 5",
         [](QuiGameSettings &s, QuiLaunchConfig &c) {
             // 73 is not a multiple of 5. It is not rounded to 75 or 70 but falls back to 50, the
             // value that the untouched second player also shows.
             s.pad_deadzone[0] = 73;
             c.deadzone_steps_of_5 = 1;
         },
         [](const QuiModel &m) { return m.settings.pad_deadzone[0] == 50 && m.settings.pad_deadzone[1] == 50; }},
        {"aspect index clamped to the list",
         [](QuiGameSettings &s, QuiLaunchConfig &c) {
             // The array is static because the configuration stores only a pointer to it, and init
             // reads it after this lambda has returned.
             static const char *const names[] = {"a", "b"};
             // Index 5 in a list of two names is clamped to the last valid index, 1.
             s.aspect_index = 5;
             c.aspect_names = names;
             c.aspect_count = 2;
         },
         [](const QuiModel &m) { return m.settings.aspect_index == 1; }},
        {"aspect index stepped down to an allowed ratio",
         [](QuiGameSettings &s, QuiLaunchConfig &c) {
             // Mask 2 has only bit 1 set, so ratio 1 is the only one allowed, and the search goes
             // down from 9 until it reaches it.
             s.aspect_index = 9;
             c.aspect_mode_mask = 2;
         },
         [](const QuiModel &m) { return m.settings.aspect_index == 1; }},
        {"the settings block's last byte terminates it",
         [](QuiGameSettings &s, QuiLaunchConfig &) { memset(s.msu1_soundtrack, 'x', sizeof s.msu1_soundtrack); },
         [](const QuiModel &m) { return strlen(m.settings.msu1_soundtrack) == sizeof m.settings.msu1_soundtrack - 1; }},
    };
    // Settings and configuration are both rebuilt before each row, so that no row sees the changes
    // of another and rows can be added or moved freely. The row's own change has to come last, or
    // the rebuild would overwrite it.
    for (const Case &c : cases) {
        Host::fill_settings(host.live);
        host.configure();
        c.set(host.live, host.config);
        // A failed row is reported by its text, and the loop goes on to the remaining rows.
        EXPECT_TRUE(c.check(*init())) << c.what;
    }
}

// A configuration name without a directory part still gives a full folder, taken from the
// process's working directory.
TEST_F(ModelTest, GameFolderFromABareConfigNameIsTheCurrentFolder)
{
    host.config.host_config_path = "config.ini";
    QuiModel *m = init();
    char cwd[512];
    // The comparison below reads this buffer, so the test has to stop here if getcwd fails.
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(std::string(m->game_folder), std::string(cwd) + "/");
    // No path at all is a different case from a bare name: the folder stays empty and does not
    // fall back to the working directory.
    host.config.host_config_path = nullptr;
    EXPECT_STREQ(init()->game_folder, "");
}

// An image path given to init is loaded and checked at once, so the model is already in its final
// state when init returns. Status 1 stands for a verified image.
TEST_F(ModelTest, InitialImageIsSelectedAndVerified)
{
    QuiModel *m = init(host.fixture_path.c_str());
    EXPECT_TRUE(m->image_selected);
    EXPECT_EQ(m->image_status, 1);
    EXPECT_STREQ(m->image_file_name, "game.nes");
}

TEST_F(ModelTest, RememberedImageIsUsedWhenTheInitialPathDoesNotOpen)
{
    // The remembered path has to be on disk before init runs. The file ends in a newline that must
    // not become part of the path, as the exact comparison of image_path shows.
    host.write_text("rom.cfg", host.fixture_path + "\n");
    // The missing file is never created, so opening it fails and init turns to the remembered
    // path.
    QuiModel *m = init(host.path("missing.nes").c_str());
    EXPECT_STREQ(m->image_path, host.fixture_path.c_str());
    EXPECT_EQ(m->image_status, 1);
}

// A path that does not fit must not be cut short, because a shortened path could name another
// file. Init leaves the image neither selected nor pending and puts the reason in job_error.
TEST_F(ModelTest, TooLongInitialPathInPrepareModeIsReported)
{
    host.config.prepare_flag = 1;
    host.config.prepare_cancellable_fn = [](const char *, char *, int32_t, char *, int32_t, QuiProgressCancellableFn,
                                            void *) -> int32_t { return 1; };
    host.config.identify_pending = 1;  // the initial path is used as given
    // 1100 characters exceed what the model accepts for an image path.
    std::string longpath(1100, 'a');
    QuiModel *m = init(longpath.c_str());
    EXPECT_FALSE(m->image_selected);
    EXPECT_FALSE(m->image_pending);
    EXPECT_STREQ(m->job_error, "The game image path is too long.");
}

// Write-back has two results: the settings go to the caller's block, and the path of the verified
// image goes to the small file that a later init reads as the remembered image.
TEST_F(ModelTest, WriteBackCopiesTheSettingsAndRemembersTheVerifiedImage)
{
    QuiModel *m = init(host.fixture_path.c_str());
    m->settings.volume = 35;
    // The block starts zeroed, so the 35 found afterwards can only come from the copy.
    QuiGameSettings out{};
    qui_model_write_back(m, &out);
    EXPECT_EQ(out.volume, 35);
    EXPECT_EQ(Host::read_text(host.rom_cfg), host.fixture_path + "\n");
}

// The record owns these blocks, so they are allocated here with malloc and calloc, as the model's
// release expects, and are not freed by the test.
TEST_F(ModelTest, DestroyReleasesTheHeapBlocks)
{
    QuiModel *m = init();
    m->dlc_report = static_cast<char *>(malloc(16));
    m->import_review_rows = static_cast<QuiReviewRow *>(calloc(1, sizeof(QuiReviewRow)));
    m->import_review_count = 1;
    qui_model_destroy(m);
    // The record itself stays readable after destroy. Only its blocks are gone, and the cleared
    // pointers and count keep later code from using freed memory.
    EXPECT_EQ(m->dlc_report, nullptr);
    EXPECT_EQ(m->import_review_rows, nullptr);
    EXPECT_EQ(m->import_review_count, 0);
    // Null is accepted and ignored.
    qui_model_destroy(nullptr);
}

} // namespace

namespace {

// Stands in for the host's side of netplay. The open callback receives no user pointer, so what it
// records has to be in static members.
struct NetplayHost {
    static int opened;
    static int last_open;
    static bool in_room;
    static int32_t max_players(void *, int32_t) { return 6; }
    static int32_t max_players_set(void *, int32_t n) { return n >= 6 ? 0 : 1; }
    static bool room(void *) { return in_room; }
    static const char *name(void *) { return "Ayla"; }
    static const char *url(void *) { return "wss://lobby.example/v1"; }
    // Counts the calls and keeps the last argument, which lets the test tell entering (1) from
    // leaving (0) and notice repeated calls.
    static void open(int32_t entered)
    {
        ++opened;
        last_open = entered;
    }
};
int NetplayHost::opened;
int NetplayHost::last_open;
bool NetplayHost::in_room;

// With a netplay table present, init asks the host for the lobby defaults and, when open at start
// is requested, goes straight to the lobby page. The second half follows the open callback across
// page changes.
TEST_F(ModelTest, NetplayTableFillsTheLobbyDefaultsAndOpensAtStart)
{
    // The static members outlive a test, so they are reset before use.
    NetplayHost::opened = 0;
    NetplayHost::in_room = false;
    // The braces set every callback to null, and only five are assigned, so init has to work with
    // a partly filled table.
    QuiNetplayOps ops{};
    ops.max_players = NetplayHost::max_players;
    ops.max_players_set = NetplayHost::max_players_set;
    ops.in_room = NetplayHost::room;
    ops.default_player_name = NetplayHost::name;
    ops.lobby_url_get = NetplayHost::url;
    host.config.netplay = &ops;
    host.config.netplay_flag = 1;
    host.config.netplay_open_at_start = 1;
    host.config.netplay_open_fn = NetplayHost::open;
    QuiModel *m = init();
    EXPECT_TRUE(m->netplay_enabled);
    EXPECT_STREQ(m->settings.player_name, "Ayla");
    EXPECT_STREQ(m->lobby_player_name, "Ayla");
    // The lobby name is built from the player name, so "Ayla" gives "Ayla's Lobby".
    EXPECT_STREQ(m->lobby_name, "Ayla's Lobby");
    EXPECT_STREQ(m->lobby_url, "wss://lobby.example/v1");
    // The room size comes from max_players and replaces the 2 used without a table.
    EXPECT_EQ(m->netplay_room_size, 6);
    // The plain NES host, which has no netplay table, gets true for this flag.
    EXPECT_FALSE(m->netplay_rollback);
    EXPECT_EQ(m->page, QUI_PAGE_NETPLAY_LOBBIES);
    EXPECT_EQ(NetplayHost::opened, 1);
    EXPECT_EQ(NetplayHost::last_open, 1);
    // Lobby list and room both belong to netplay, so moving between them makes no call. Going to
    // the home page leaves netplay and makes the second call, with 0.
    qui_model_set_page(m, QUI_PAGE_NETPLAY_ROOM);
    EXPECT_EQ(NetplayHost::opened, 1);
    qui_model_set_page(m, QUI_PAGE_HOME);
    EXPECT_EQ(NetplayHost::opened, 2);
    EXPECT_EQ(NetplayHost::last_open, 0);
    EXPECT_FALSE(m->netplay_browser_opened);
}

// A host list with a single entry. The callbacks are static and reach the object through the user
// pointer that is stored in the operations table.
struct PrimaryList {
    QuiGameImageEntry entry{};
    static int32_t count(void *) { return 1; }
    static bool get(void *u, int32_t, QuiGameImageEntry *out)
    {
        *out = static_cast<PrimaryList *>(u)->entry;
        return true;
    }
    // Replaces only the path. The entry keeps status 1, so a lower status seen later must come
    // from the model and not from this list.
    static int32_t set(void *u, int32_t, const char *path)
    {
        // The sizeof operand is not evaluated, which is why a static function may name the member
        // here.
        snprintf(static_cast<PrimaryList *>(u)->entry.path, sizeof entry.path, "%s", path);
        return 1;
    }
};

// The host's primary entry takes precedence over the path passed to init. The second part replaces
// that image through the model and checks that the host's earlier verdict does not carry over to
// the new file.
TEST_F(ModelTest, PrimaryEntryOfTheHostListIsTheInitialImage)
{
    PrimaryList list;
    snprintf(list.entry.path, sizeof list.entry.path, "%s", host.fixture_path.c_str());
    list.entry.primary = 1;
    list.entry.status = 1;
    QuiGameImageOps ops{&list, PrimaryList::count, PrimaryList::get, PrimaryList::set, nullptr};
    host.config.game_images = &ops;
    QuiModel *m = init(host.path("ignored.nes").c_str());
    EXPECT_STREQ(m->image_path, host.fixture_path.c_str());
    EXPECT_EQ(m->image_status, 1);
    EXPECT_TRUE(qui_model_game_images_ready(m));
    // An unverified own image downgrades the host's verified primary entry.
    std::string other = host.write("other.nes", std::vector<uint8_t>(2048, 5));
    // The new file is 2048 bytes of the value 5 and matches no digest. The list still says status
    // 1 for it, but the model reports 2, which blocks the start.
    qui_model_select_image_file(m, other.c_str());
    QuiGameImageEntry e;
    ASSERT_TRUE(qui_model_game_image_get(m, 0, &e));
    EXPECT_EQ(std::string(e.path), other);
    EXPECT_EQ(e.status, 2);
    EXPECT_FALSE(qui_model_can_start(m));
}

} // namespace
