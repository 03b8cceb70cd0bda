// Choosing the game image, the ROM patch choice and the MSU-1 soundtrack choice.
#include "launcher_harness.h"

#include <string>

namespace {

using qui_test::ModelTest;

int32_t accept_prepare(const char *, char *, int32_t, char *, int32_t, QuiProgressCancellableFn, void *) { return 1; }

TEST_F(ModelTest, SetImageSelectsDirectlyForTheNesHost)
{
    QuiModel *m = init();
    qui_model_set_image(m, host.fixture_path.c_str());
    EXPECT_TRUE(m->image_selected);
    EXPECT_EQ(m->image_status, 1);
    EXPECT_FALSE(m->image_pending);
}

TEST_F(ModelTest, WithIdentifyPendingOnlyTheSamePathIsTaken)
{
    host.config.identify_pending = 1;
    QuiModel *m = init(host.fixture_path.c_str());
    std::string other = host.write("other.nes", std::vector<uint8_t>(2048, 1));
    qui_model_set_image(m, other.c_str());
    EXPECT_STREQ(m->image_path, host.fixture_path.c_str());
    qui_model_set_image(m, nullptr);
    EXPECT_TRUE(m->image_selected);
    qui_model_set_image(m, host.fixture_path.c_str());
    EXPECT_EQ(m->image_status, 1);
}

TEST_F(ModelTest, PrepareModeQueuesTheImage)
{
    host.config.prepare_flag = 1;
    host.config.prepare_cancellable_fn = accept_prepare;
    QuiModel *m = init();
    ASSERT_TRUE(m->prepare_image_mode);
    strcpy(m->job_status, "old status");
    qui_model_set_image(m, host.fixture_path.c_str());
    EXPECT_TRUE(m->image_pending);
    EXPECT_STREQ(m->pending_image_path, host.fixture_path.c_str());
    EXPECT_STREQ(m->job_status, "");
    EXPECT_FALSE(m->image_selected);
    EXPECT_FALSE(qui_model_can_start(m));
    std::string longpath(1024, 'p');
    qui_model_set_image(m, longpath.c_str());
    EXPECT_STREQ(m->job_error, "The game image path is too long.");
    m->job_running = true;
    m->image_pending = false;
    qui_model_set_image(m, host.fixture_path.c_str());
    EXPECT_FALSE(m->image_pending);
}

TEST_F(ModelTest, RomPatchChoice)
{
    host.config.has_rom_patch = 1;
    QuiModel *m = init(host.fixture_path.c_str());
    qui_model_toggle_rom_patch(m);
    EXPECT_EQ(m->settings.rom_patch_enabled, 0);
    EXPECT_STREQ(m->rom_patch_status, "Select a patch file first.");
    strcpy(m->patched_rom_path, "/cache/p.nes");
    qui_model_set_rom_patch(m, "/patches/fix.ips");
    EXPECT_EQ(m->settings.rom_patch_enabled, 1);
    EXPECT_STREQ(m->patched_rom_path, "");
    EXPECT_STREQ(m->rom_patch_status, "");
    EXPECT_TRUE(qui_model_can_start(m));
    qui_model_toggle_rom_patch(m);
    EXPECT_EQ(m->settings.rom_patch_enabled, 0);
    qui_model_toggle_rom_patch(m);
    strcpy(m->patched_rom_path, "/cache/p.nes");
    qui_model_clear_rom_patch(m);
    EXPECT_EQ(m->settings.rom_patch_enabled, 0);
    EXPECT_STREQ(m->settings.rom_patch_path, "");
    EXPECT_STREQ(qui_model_launch_image_path(m), host.fixture_path.c_str());
}

TEST_F(ModelTest, RomPatchIsIgnoredWithoutTheOffer)
{
    QuiModel *m = init(host.fixture_path.c_str());
    qui_model_set_rom_patch(m, "/patches/fix.ips");
    EXPECT_STREQ(m->settings.rom_patch_path, "");
    qui_model_toggle_rom_patch(m);
    EXPECT_STREQ(m->rom_patch_status, "");
}

TEST_F(ModelTest, Msu1SoundtrackMustBeListed)
{
    static const QuiMsu1SoundtrackEntry list[] = {{"orchestral", "Orchestral"}, {"chip", "Chiptune"}};
    host.config.has_msu1 = 1;
    host.config.msu1_soundtracks = list;
    host.config.msu1_soundtrack_count = 2;
    QuiModel *m = init();
    EXPECT_EQ(qui_model_set_msu1_soundtrack(m, "chip"), 1);
    EXPECT_STREQ(m->settings.msu1_soundtrack, "chip");
    EXPECT_EQ(qui_model_set_msu1_soundtrack(m, "rock"), 0);
    EXPECT_EQ(qui_model_set_msu1_soundtrack(m, std::string(64, 'x').c_str()), 0);
    EXPECT_EQ(qui_model_set_msu1_soundtrack(m, ""), 1);
    EXPECT_STREQ(m->settings.msu1_soundtrack, "");
    EXPECT_EQ(qui_model_set_msu1_soundtrack(m, nullptr), 0);
    m->has_msu1 = false;
    EXPECT_EQ(qui_model_set_msu1_soundtrack(m, "chip"), 0);
    qui_model_set_msu1_path(m, "/music");
    EXPECT_STREQ(m->settings.msu1_path, "/music");
    QuiSoundtrack t;
    EXPECT_FALSE(qui_model_soundtrack_get(m, 0, &t));
}

} // namespace
