// Play readiness, the launch handshake, the page switch and the fresh-error notice.
#include "launcher_harness.h"

#include <string>

namespace {

using qui_test::ModelTest;

// The launch state runs 0 idle, 1 requested, 2 armed, 3 launched. The take call is made once per
// frame: the first moves 1 to 2 and returns false, the second moves 2 to 3 and returns true. One
// full frame can thus be drawn between the press and the launch.
TEST_F(ModelTest, LaunchHandshakeRunsOverFrames)
{
    QuiModel *m = init(host.fixture_path.c_str());
    EXPECT_FALSE(qui_model_launch_pending(m));
    qui_model_request_launch(m);
    // The second press finds state 1 and changes nothing, so it cannot skip the waiting frame or
    // queue another launch.
    qui_model_request_launch(m);  // two presses in one frame
    EXPECT_EQ(m->launch_state, 1);
    EXPECT_TRUE(qui_model_launch_pending(m));
    EXPECT_FALSE(qui_model_take_launch_request(m));
    EXPECT_EQ(m->launch_state, 2);
    EXPECT_TRUE(qui_model_take_launch_request(m));
    EXPECT_EQ(m->launch_state, 3);
    // True is returned once per launch. Further calls leave state 3 alone, so the caller cannot
    // start the game twice.
    EXPECT_FALSE(qui_model_take_launch_request(m));
    EXPECT_EQ(m->launch_state, 3);
    qui_model_request_launch(m);
    EXPECT_EQ(m->launch_state, 3);
    // A failed launch returns to 0, which is what makes a new request possible. In state 3
    // requests are ignored.
    qui_model_finish_launch(m, false);
    EXPECT_EQ(m->launch_state, 0);
    qui_model_request_launch(m);
    EXPECT_EQ(m->launch_state, 1);
    // Success leads to 3 from any earlier step, here directly from 1, and so blocks further
    // requests.
    qui_model_finish_launch(m, true);
    EXPECT_EQ(m->launch_state, 3);
}

// A non-zero run_result holds an armed request at state 2. The request is neither taken nor
// dropped.
TEST_F(ModelTest, ArmedRequestWaitsWhileTheVisitIsEnding)
{
    QuiModel *m = init();
    qui_model_request_launch(m);
    EXPECT_FALSE(qui_model_take_launch_request(m));
    m->run_result = 1;
    EXPECT_FALSE(qui_model_take_launch_request(m));
    EXPECT_EQ(m->launch_state, 2);
    EXPECT_FALSE(qui_model_take_launch_request(nullptr));
    EXPECT_FALSE(qui_model_launch_pending(nullptr));
}

// Starting needs a verified image and no work in progress. Each blocking field is set by itself
// and reset before the next, so every refusal has exactly one cause.
TEST_F(ModelTest, CanStartNeedsTheVerifiedImage)
{
    EXPECT_TRUE(qui_model_can_start(init(host.fixture_path.c_str())));
    // The same host without an image: nothing is selected, so play is refused.
    EXPECT_FALSE(qui_model_can_start(init()));
    QuiModel *m = init(host.fixture_path.c_str());
    m->job_running = true;
    EXPECT_FALSE(qui_model_can_start(m));
    m->job_running = false;
    m->import_state = 4;
    EXPECT_FALSE(qui_model_can_start(m));
    m->import_state = 0;
    m->image_pending = true;
    EXPECT_FALSE(qui_model_can_start(m));
    EXPECT_FALSE(qui_model_can_start(nullptr));
}

// The size text is part of the readiness test, not just something to show. Changing how it is
// worded or when it is filled can therefore disable Play.
TEST_F(ModelTest, ReadinessTestsTheSizeTextNotTheStatusText)
{
    QuiModel *m = init(host.fixture_path.c_str());
    ASSERT_TRUE(qui_model_can_start(m));
    // Only the text changes. The image stays selected and its status stays 1, yet the start is
    // refused.
    strcpy(m->image_size_text, "--");
    EXPECT_FALSE(qui_model_can_start(m));
}

// Goes through three builds with the same file: digests listed, no digests on the SNES, and no
// digests on the NES. Status 2 means loaded but not verified, and only the first build refuses it.
TEST_F(ModelTest, AStatusTwoImageBlocksOnlyWhenTheBuildListsDigests)
{
    QuiModel *m = init(host.fixture_path.c_str());
    // The status is set by hand, because this file matches the listed digest and would otherwise
    // be 1.
    m->image_status = 2;
    EXPECT_FALSE(qui_model_can_start(m));
    // Without any digest a cartridge console takes what it cannot verify.
    host.config.target_sha256 = nullptr;
    host.config.target_sha256_count = 0;
    host.config.system_name = "SUPER NINTENDO";
    m = init(host.fixture_path.c_str());
    EXPECT_EQ(m->image_status, 2);
    EXPECT_TRUE(qui_model_can_start(m));
    // The NES build without translated code plays whatever loads as a cartridge.
    host.config.system_name = "NINTENDO ENTERTAINMENT SYSTEM";
    m = init(host.fixture_path.c_str());
    // The same file without digests had status 2 on the SNES. Here it has 1, so the status depends
    // on the console as well as on the file.
    EXPECT_EQ(m->image_status, 1);
    EXPECT_TRUE(qui_model_can_start(m));
}

// A host list that the test can change while the model is in use. The count is held apart from the
// array so that unusual counts can be reported.
struct ImageList {
    int count = 2;
    QuiGameImageEntry entries[2] = {};
    static int32_t count_fn(void *u) { return static_cast<ImageList *>(u)->count; }
    static bool get_fn(void *u, int32_t i, QuiGameImageEntry *out)
    {
        *out = static_cast<ImageList *>(u)->entries[i];
        return true;
    }
    static int32_t set_fn(void *, int32_t, const char *) { return 1; }
};

// Both entries are verified, so the number of primary entries is the only thing that decides at
// first. Two primaries are refused just as firmly as an incomplete list.
TEST_F(ModelTest, HostImageListNeedsExactlyOnePrimary)
{
    ImageList list;
    for (QuiGameImageEntry &e : list.entries) {
        snprintf(e.path, sizeof e.path, "%s", host.fixture_path.c_str());
        e.status = 1;
        e.primary = 1;
    }
    QuiGameImageOps ops{&list, ImageList::count_fn, ImageList::get_fn, ImageList::set_fn, nullptr};
    host.config.game_images = &ops;
    QuiModel *m = init(host.fixture_path.c_str());
    EXPECT_FALSE(qui_model_game_images_ready(m));
    EXPECT_FALSE(qui_model_can_start(m));
    // The model is not built again: it asks the list on each call, so a change by the host takes
    // effect at once.
    list.entries[1].primary = 0;
    EXPECT_TRUE(qui_model_game_images_ready(m));
    EXPECT_TRUE(qui_model_can_start(m));
    // Both an empty list and one of nine entries are refused, even with a valid primary entry in
    // the array.
    for (int bad : {0, 9}) {
        list.count = bad;
        EXPECT_FALSE(qui_model_can_start(m)) << bad;
    }
}

// Finishing the setup closes it, clears the old error and saves the image path, but only if the
// setup is ready. Otherwise the call leaves it open.
TEST_F(ModelTest, SetupReadyAndFinishSetupSaveThePointerFiles)
{
    QuiModel *m = init();
    EXPECT_FALSE(qui_model_setup_ready(m));
    qui_model_select_image_file(m, host.fixture_path.c_str());
    m->setup_open = true;
    strcpy(m->job_error, "old");
    EXPECT_TRUE(qui_model_setup_ready(m));
    qui_model_finish_setup(m);
    EXPECT_FALSE(m->setup_open);
    EXPECT_STREQ(m->job_error, "");
    EXPECT_EQ(qui_test::Host::read_text(host.rom_cfg), host.fixture_path + "\n");
    // The image is still verified, so the required build alone makes the setup unready.
    m->build_required = true;
    m->setup_open = true;
    EXPECT_FALSE(qui_model_setup_ready(m));
    qui_model_finish_setup(m);
    EXPECT_TRUE(m->setup_open);
}

// An invalid page is ignored, not clamped. The test starts from the mods page, so that a fallback
// to the home page would be noticed.
TEST_F(ModelTest, PageSwitchIgnoresPagesOutOfRange)
{
    QuiModel *m = init();
    qui_model_set_page(m, QUI_PAGE_MODS);
    EXPECT_EQ(m->page, QUI_PAGE_MODS);
    // The custom content page is a named page, but in this configuration it is refused like the
    // plain numbers.
    for (int p : {11, -1, -100, static_cast<int>(QUI_PAGE_CUSTOM_CONTENT)}) {
        qui_model_set_page(m, p);
        EXPECT_EQ(m->page, QUI_PAGE_MODS) << p;
    }
    qui_model_set_page(m, QUI_PAGE_HOME);
    EXPECT_EQ(m->page, QUI_PAGE_HOME);
}

// Unlike the page, the player is clamped: 12 becomes 7 and -3 becomes 0. The limit is the eight
// player slots, not the two players of this host.
TEST_F(ModelTest, ConfigurePlayerClampsThePlayer)
{
    QuiModel *m = init();
    qui_model_configure_player(m, 12);
    EXPECT_EQ(m->page, QUI_PAGE_CONTROLLER);
    EXPECT_EQ(m->current_player, 7);
    qui_model_configure_player(m, -3);
    EXPECT_EQ(m->current_player, 0);
}

// The patched path wins while it is set, and the function returns it without looking for the file,
// which the test never creates.
TEST_F(ModelTest, LaunchImagePathPrefersThePatchedImageUntilTheNextChoice)
{
    QuiModel *m = init(host.fixture_path.c_str());
    EXPECT_STREQ(qui_model_launch_image_path(m), host.fixture_path.c_str());
    strcpy(m->patched_rom_path, "/cache/patched.nes");
    EXPECT_STREQ(qui_model_launch_image_path(m), "/cache/patched.nes");
    // Choosing an image clears the patched path, even when the same file is chosen again, so a
    // patch result is not reused after a new choice.
    qui_model_select_image_file(m, host.fixture_path.c_str());
    EXPECT_STREQ(qui_model_launch_image_path(m), host.fixture_path.c_str());
    // Null gives an empty string, so the result can be used as text without a check.
    EXPECT_STREQ(qui_model_launch_image_path(nullptr), "");
}

// A new error text is reported as new by two calls in a row and then no more. The caller gets two
// frames to react to it.
TEST_F(ModelTest, NewErrorIsReportedByExactlyTwoCalls)
{
    QuiModel *m = init();
    EXPECT_FALSE(qui_model_take_new_error(m));
    strcpy(m->job_error, "Broken");
    EXPECT_TRUE(qui_model_take_new_error(m));
    EXPECT_TRUE(qui_model_take_new_error(m));
    EXPECT_FALSE(qui_model_take_new_error(m));
    // Writing the same text again does not count as a new error, because the text is compared and
    // not the act of writing.
    strcpy(m->job_error, "Broken");
    EXPECT_FALSE(qui_model_take_new_error(m));
    m->job_error[0] = '\0';
    // This call sees the empty text. After that, the same message counts as new again.
    EXPECT_FALSE(qui_model_take_new_error(m));
    strcpy(m->job_error, "Broken");
    EXPECT_TRUE(qui_model_take_new_error(m));
}

// A running job and a disc identification each lock the mods by themselves.
TEST_F(ModelTest, ModsAreEditableWithoutAJob)
{
    QuiModel *m = init();
    EXPECT_TRUE(qui_model_mods_editable(m));
    m->job_running = true;
    EXPECT_FALSE(qui_model_mods_editable(m));
    m->job_running = false;
    m->disc_identify_flag = true;
    EXPECT_FALSE(qui_model_mods_editable(m));
}

} // namespace

namespace {

// A checker whose verdict the test can switch. It returns 1 even for an unusable file, so the
// verdict is in out->usable and not in the return value.
struct DiskBios {
    static bool usable;
    static int32_t verify(void *, const char *path, const char *, QuiBiosCheck *out)
    {
        // An empty path is accepted without any text, which is why the status line at the end of
        // the test is empty.
        if (!*path) {
            out->usable = 1;
            out->host_fixed = 0;
            return 1;
        }
        out->usable = usable;
        snprintf(out->text, sizeof out->text, "%s", usable ? "Disk System BIOS (Nintendo)" : "Not a Disk System BIOS");
        return 1;
    }
};
bool DiskBios::usable;

using qui_test::ModelTest;

// Without a usable BIOS neither play nor setup is ready, even though the image is verified. The
// verdict is stored in the model, so a new one needs qui_model_resolve_bios.
TEST_F(ModelTest, DiskSystemBiosDecidesPlay)
{
    host.config.needs_bios = 1;
    host.config.bios_noun = "FDS BIOS";
    host.config.bios_verify_fn = DiskBios::verify;
    // The checker never reads the file, so its content does not matter.
    std::string bios = host.write_text("disksys.rom", std::string(8192, 'b'));
    snprintf(host.live.bios_path, sizeof host.live.bios_path, "%s", bios.c_str());
    DiskBios::usable = true;
    QuiModel *m = init(host.fixture_path.c_str());
    EXPECT_TRUE(m->bios_ready);
    EXPECT_STREQ(m->bios_status, "Disk System BIOS (Nintendo)");
    EXPECT_TRUE(qui_model_can_start(m));
    DiskBios::usable = false;
    // Changing the checker's answer has no effect until this call asks it again.
    qui_model_resolve_bios(m);
    EXPECT_FALSE(m->bios_ready);
    EXPECT_STREQ(m->bios_status, "Not a Disk System BIOS");
    EXPECT_FALSE(qui_model_can_start(m));
    EXPECT_FALSE(qui_model_setup_ready(m));
    m->settings.bios_path[0] = '\0';
    qui_model_resolve_bios(m);
    EXPECT_TRUE(m->bios_ready);
    EXPECT_STREQ(m->bios_status, "");
}

// Without a checker the decision rests on the path: a named file has to exist, while an empty path
// is ready because OpenBIOS is used.
TEST_F(ModelTest, BiosWithoutAChecker)
{
    host.config.needs_bios = 1;
    // The file is never created, so the path names something that is not there.
    snprintf(host.live.bios_path, sizeof host.live.bios_path, "%s", host.path("none.rom").c_str());
    QuiModel *m = init(host.fixture_path.c_str());
    EXPECT_FALSE(m->bios_ready);
    EXPECT_STREQ(m->bios_status, "BIOS file not found.");
    m->settings.bios_path[0] = '\0';
    qui_model_resolve_bios(m);
    EXPECT_TRUE(m->bios_ready);
    EXPECT_STREQ(m->bios_status, "Using OpenBIOS.");
}

} // namespace
