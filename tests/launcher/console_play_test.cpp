// PLAY and the launch commit with the other editions' services: a BIOS that must be
// prepared, a native-save import under way, system files, paks and host cards.
#include "launcher/shell/footer.h"
#include "launcher/shell/launch_job.h"
#include "launcher/shell/shell.h"

#include "launcher_harness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>

namespace {

using qui_test::ModelTest;

// Checks when PLAY and the launch commit must refuse, and which reason the player then sees. Each
// test fills the host configuration, builds the model from it, sets model fields or callback
// tables, and then calls the play action, the disabled reason or the commit. A refusal must leave
// no launch pending and the run result at 0. The callback tables are locals that the model only
// points to, so they must outlive their use. This stub calls a BIOS usable but asks for a build
// whenever a path is given.
int32_t needs_preparing(void *, const char *path, const char *, QuiBiosCheck *out)
{
    out->usable = 1;
    out->needs_build = path[0] != '\0';
    return 1;
}

TEST_F(ModelTest, PlayOpensTheBiosQuestionInsteadOfLaunching)
{
    host.config.needs_bios = 1;
    host.config.bios_verify_fn = needs_preparing;
    QuiModel *m = init(host.fixture_path.c_str());
    snprintf(m->settings.bios_path, sizeof m->settings.bios_path, "%s", "/bios/retail.bin");
    // The path was written straight into the settings after init, so the BIOS must be resolved
    // again before the model knows that it needs a build.
    qui_model_resolve_bios(m);
    ASSERT_TRUE(qui_model_bios_blocks_play(m));
    EXPECT_EQ(qui_play_action(m), 0);
    EXPECT_TRUE(m->bios_not_ready_prompt);
    EXPECT_FALSE(qui_model_launch_pending(m));
    qui_model_dismiss_bios_not_ready(m);
    EXPECT_FALSE(m->bios_not_ready_prompt);
}

TEST_F(ModelTest, PlayWithTheRomDeletedSinceItWasChosenStaysWithTheReason)
{
    QuiModel *m = init(host.fixture_path.c_str());
    ASSERT_TRUE(qui_model_image_verified(m));
    // The model still holds the image as verified, so PLAY can only notice the loss by going back
    // to the file.
    ASSERT_EQ(std::remove(host.fixture_path.c_str()), 0);
    EXPECT_EQ(qui_play_action(m), 0);
    EXPECT_FALSE(qui_model_launch_pending(m));
    EXPECT_EQ(m->image_status, 6);
    EXPECT_STREQ(m->image_message, "This file could not be opened. It may have been moved or deleted. "
                                   "(No such file or directory)");
    char status[64];
    qui_model_image_status_text(m, status, sizeof status);
    EXPECT_STREQ(status, "ROM unreadable");
    // Back where it was chosen, PLAY goes on as before.
    host.fixture_path = host.write("game.nes", host.fixture);
    // Selecting the restored file replaces the failed status, and PLAY returns 1 again.
    qui_model_select_image_file(m, host.fixture_path.c_str());
    EXPECT_EQ(qui_play_action(m), 1);
}

TEST_F(ModelTest, PlayWaitsForASaveImportAndTheSystemFiles)
{
    QuiModel *m = init(host.fixture_path.c_str());
    // A running import and one awaiting review each block PLAY alone, so they are set and cleared
    // one at a time.
    m->save_import_state = 1;
    EXPECT_EQ(qui_play_action(m), 0);
    m->save_import_state = 0;
    m->save_import_review = true;
    EXPECT_EQ(qui_play_action(m), 0);
    m->save_import_review = false;

    QuiSystemFileOps files{};
    files.count = [](void *) { return int32_t(1); };
    // One required file without a path is enough to block PLAY. Taking the table away lifts the
    // block, which shows that nothing else was in the way.
    files.get = [](void *, int32_t, QuiSystemFileEntry *out) {
        snprintf(out->name, sizeof out->name, "%s", "keys");
        out->required = 1;
        return true;
    };
    files.set = [](void *, const char *, const char *) { return int32_t(0); };
    m->system_file_ops = &files;
    EXPECT_EQ(qui_play_action(m), 0);
    m->system_file_ops = nullptr;
    EXPECT_EQ(qui_play_action(m), 1);
}

// The loop's start of a native-save check or import: a worker that cannot start leaves
// its reason for the save row; one started while the launcher closes ends it when done.
std::string previewed;
// Called from the save worker, so the test reads the recorded text only after the job has been
// collected. Image 0 gives "0 /saves/other.srm".
int32_t preview_ok(void *, int32_t image, const char *path)
{
    previewed = std::to_string(image) + " " + path;
    return 1;
}
int32_t import_ok(void *, int32_t, int32_t) { return 1; }

TEST_F(ModelTest, ASaveWorkerThatCannotStartSaysSoAndOneStartedWhileClosingEndsTheLauncher)
{
    // A worker needs both the preview and the import callback; the two tables below lack one each
    // and must not start.
    const QuiNativeSaveOps full{nullptr, nullptr, preview_ok, import_ok, nullptr};
    const QuiNativeSaveOps no_preview{nullptr, nullptr, nullptr, import_ok, nullptr};
    const QuiNativeSaveOps no_import{nullptr, nullptr, preview_ok, nullptr, nullptr};
    struct {
        const char *name;
        const QuiNativeSaveOps *ops;
        const char *earlier_error; // left in the worker by its last run
        bool closing;
        int close_state;
        // quit_after is expected only for a worker that started while the window was closing or
        // the run result was already set. The "no import" row is closing too, but starts nothing
        // and so must not ask to quit.
        bool started, quit_after;
    } cases[] = {
        {"no table", nullptr, "", false, 0, false, false},
        {"no preview", &no_preview, "", false, 0, false, false},
        {"no import", &no_import, "", true, 0, false, false},
        {"an earlier run's text", nullptr, "The card is full.", false, 0, false, false},
        {"open", &full, "", false, 0, true, false},
        {"window closing", &full, "", true, 0, true, true},
        {"closed by the page", &full, "", false, 2, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QuiModel *m = init(host.fixture_path.c_str());
        m->native_saves = c.ops;
        m->save_import_state = 1;
        m->save_import_image = 0;
        snprintf(m->save_import_path, sizeof m->save_import_path, "%s", "/saves/other.srm");
        m->run_result = c.close_state;
        QuiSaveJob save;
        // Text left from an earlier run must not reach the save row; a failed start shows its own
        // fixed message instead.
        snprintf(save.error, sizeof save.error, "%s", c.earlier_error);
        previewed.clear();
        bool quit_after = false;
        qui_save_job_start(m, &save, c.closing, &quit_after);
        EXPECT_EQ(m->save_import_state, 0); // the request is taken either way
        EXPECT_EQ(save.busy, c.started);
        EXPECT_EQ(quit_after, c.quit_after);
        if (!c.started) {
            EXPECT_STREQ(m->save_message, "The save operation could not start.");
            continue;
        }
        // Waits for the worker to finish before the job, a local of this loop pass, is destroyed.
        while (!qui_launch_job_collect(&save))
            std::this_thread::yield();
        EXPECT_TRUE(save.ok);
        EXPECT_EQ(previewed, "0 /saves/other.srm");
        EXPECT_STREQ(m->save_message, "");
    }
}

TEST_F(ModelTest, TheCommitRetestsPaksAndHostCards)
{
    host.config.pak_slots = 1;
    host.config.paks_required = 1;
    QuiModel *m = init(host.fixture_path.c_str());
    QuiLaunchJob job;
    // The commit uses this global, which points to a local job here and is cleared at the end so
    // that no later test sees a dead object.
    qui_active_launch_job = &job;
    // A pak marked present with no cartridge or save chosen is what blocks the launch.
    qui_model_set_pak_present(m, 0, true);
    EXPECT_FALSE(qui_play_enabled(m));
    char reason[256];
    qui_play_disabled_reason(m, reason, sizeof reason);
    EXPECT_STREQ(reason, "Select a cartridge and battery save for Player 1's Transfer Pak");
    // The commit makes the test again by itself, puts the reason in the status line and leaves the
    // run result at 0.
    EXPECT_FALSE(qui_launch_commit(m));
    EXPECT_STREQ(m->status_line, "Select a cartridge and battery save for Player 1's Transfer Pak");
    EXPECT_EQ(m->run_result, 0);

    qui_model_set_pak_present(m, 0, false);
    // The model's descriptor is changed through a local copy, so the shared one keeps its card
    // mode.
    QuiConsoleDescriptor console = *m->console;
    console.card_mode = 3;
    m->console = &console;
    QuiMemoryCardSlotInfo slots[1] = {};
    QuiMemoryCardOps cards{};
    cards.slots = slots;
    cards.slot_count = 1;
    cards.status = [](void *, int32_t, const char *, QuiMemoryCardStatus *out) {
        snprintf(out->text, sizeof out->text, "%s", "Card is not formatted.");
        return int32_t(0);
    };
    m->host_card_ops = &cards;
    snprintf(m->settings.card_path[0], 512, "%s", "/cards/a.mcr");
    // Asks the host for each card's status and stores it; the reason below is built from that
    // stored text. The slot has no name, so it is called "Card 1".
    qui_model_check_host_cards(m);
    qui_play_disabled_reason(m, reason, sizeof reason);
    EXPECT_STREQ(reason, "Card 1: Card is not formatted.");
    EXPECT_FALSE(qui_launch_commit(m));
    EXPECT_STREQ(m->status_line, "Card 1: Card is not formatted.");

    // Without the host's card table there is no card left to refuse, and the same commit goes
    // through with run result 1.
    m->host_card_ops = nullptr;
    EXPECT_TRUE(qui_launch_commit(m));
    EXPECT_EQ(m->run_result, 1);
    qui_active_launch_job = nullptr;
}

} // namespace

namespace {

int32_t refuse_all(void *, const char *, const char *, QuiBiosCheck *out)
{
    // Returning 1 is not the verdict, since the stub for the usable BIOS returns it too; the
    // refusal lies in the usable field.
    out->usable = 0;
    return 1;
}

TEST_F(ModelTest, PlayTooltipOrderForSystemFilesAndTheBios)
{
    host.config.needs_bios = 1;
    host.config.bios_noun = "FDS BIOS";
    host.config.bios_verify_fn = refuse_all;
    QuiModel *m = init(host.fixture_path.c_str());
    ASSERT_FALSE(m->bios_ready);
    char reason[256];
    qui_play_disabled_reason(m, reason, sizeof reason);
    EXPECT_STREQ(reason, "Select the FDS BIOS first");
    // Without a noun the general sentence is used, which unlike the one with a noun ends in a
    // period.
    m->bios_noun = nullptr;
    qui_play_disabled_reason(m, reason, sizeof reason);
    EXPECT_STREQ(reason, "Select a valid BIOS first.");

    QuiSystemFileOps files{};
    files.count = [](void *) { return int32_t(17); };   // more than the launcher reads
    // An entry that cannot be read still blocks PLAY. The BIOS is not ready either, so the text
    // below shows that system files are named first.
    files.get = [](void *, int32_t, QuiSystemFileEntry *) { return false; };
    files.set = [](void *, const char *, const char *) { return int32_t(0); };
    m->system_file_ops = &files;
    qui_play_disabled_reason(m, reason, sizeof reason);
    EXPECT_STREQ(reason, "Select and verify the required system files in Settings first.");
}

TEST_F(ModelTest, AnUnusableHostCardIsNamedByTheHost)
{
    QuiModel *m = init(host.fixture_path.c_str());
    QuiConsoleDescriptor console = *m->console;
    console.card_mode = 3;
    m->console = &console;
    QuiMemoryCardSlotInfo slots[2] = {};
    slots[1].name = "Memory Card B";
    QuiMemoryCardOps cards{};
    cards.slots = slots;
    cards.slot_count = 2;
    m->host_card_ops = &cards;
    // The status is valid but its text is empty, so a general sentence follows the slot's own
    // name.
    m->host_card_status_valid[1] = true;
    char text[128];
    qui_model_host_card_refusal_text(m, 1, text, sizeof text);
    EXPECT_STREQ(text, "Memory Card B: This memory card cannot be used.");
    // Slot 0 has a status text but no name, so its label is made from the index plus one.
    snprintf(m->host_card_status[0].status, 160, "%s", "Locked");
    qui_model_host_card_refusal_text(m, 0, text, sizeof text);
    EXPECT_STREQ(text, "Card 1: Locked");
}

} // namespace
