// BIOS choice, its two questions and the host's further system files, driven through a
// fake verify callback and a fake system-file table.
#include "launcher/services/jobs.h"
#include "launcher_harness.h"

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using qui_test::ModelTest;

// The fake host's verdicts, by the file's base name.
struct FakeBios {
    // The empty name stands for no file chosen, which means the built-in BIOS. A name without an
    // entry leaves the caller's result as it was.
    std::map<std::string, QuiBiosCheck> verdicts;
    // Every name asked about, in order, so a test can show that no check took place.
    std::vector<std::string> asked;
    // Makes the check itself fail for named files, which is different from a verdict that the file
    // is unusable.
    bool fail = false;
};
FakeBios *g_bios = nullptr;

// Returns 0 when the check could not be carried out and 1 when it was, whatever the verdict in
// *out. Nothing is read from disk, so the paths in these tests need not exist.
int32_t fake_verify(void *user, const char *path, const char *, QuiBiosCheck *out)
{
    auto *f = static_cast<FakeBios *>(user);
    std::string p = path;
    // For a path without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole
    // string is the name.
    std::string base = p.substr(p.find_last_of('/') + 1);
    f->asked.push_back(base);
    // The empty name is exempt, so the built-in BIOS can still be checked while files fail.
    if (f->fail && !base.empty())
        return 0;
    auto it = f->verdicts.find(base);
    if (it != f->verdicts.end())
        *out = it->second;
    return 1;
}

// Fields that are not passed in stay zero. An empty text leaves the wording of the status to the
// model.
QuiBiosCheck verdict(int usable, int needs_build, const char *text = "", int recognised = 0, int fixed = 0)
{
    QuiBiosCheck c{};
    c.usable = usable;
    c.needs_build = needs_build;
    c.recognised = recognised;
    c.host_fixed = fixed;
    snprintf(c.text, sizeof c.text, "%s", text);
    return c;
}

class BiosTest : public ModelTest {
protected:
    FakeBios fake;

    // A prepare job a test started runs on its own thread: it ends before the model goes.
    void TearDown() override
    {
        QuiModel *m = model.get();
        // Polling is repeated from this thread until the model no longer reports a job, with at
        // most 10000 waits of a millisecond so a stuck job cannot hang the run. The model may be
        // null if a test never created one.
        for (int i = 0; m && m->job_running && i < 10000; ++i) {
            qui_job_poll(m);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_TRUE(!m || !m->job_running);
        ModelTest::TearDown();
    }

    // The host's configuration has to be complete before init, which builds the model from it.
    // Without the callback the model has no one to ask about a file.
    QuiModel *bios(bool with_verify = true)
    {
        host.config.needs_bios = 1;
        if (with_verify) {
            host.config.bios_verify_fn = fake_verify;
            host.config.bios_verify_user = &fake;
        }
        fake.verdicts[""] = verdict(1, 0);   // the built-in OpenBIOS is usable
        g_bios = &fake;
        return init(host.fixture_path.c_str());
    }
};

TEST_F(BiosTest, TheNesEditionWithoutABiosIsAlwaysReady)
{
    QuiModel *m = init();
    EXPECT_TRUE(m->bios_ready);
    EXPECT_FALSE(qui_model_bios_choice_shown(m));
    EXPECT_FALSE(qui_model_bios_blocks_play(m));
    EXPECT_FALSE(qui_model_bios_missing(m));
    EXPECT_EQ(qui_model_generate_block_reason(m), nullptr);
    EXPECT_EQ(qui_model_system_file_count(m), 0);
    EXPECT_TRUE(qui_model_system_files_ready(m));
    EXPECT_FALSE(qui_model_set_system_file(m, "key", "/k.bin"));
    EXPECT_STREQ(qui_model_prepare_bios_title(m), "Prepare this BIOS");
    EXPECT_STREQ(qui_model_prepare_bios_label(m), "Prepare BIOS");
    EXPECT_FALSE(qui_model_can_prepare_bios(m));
    EXPECT_FALSE(qui_model_rebuild_available(m));
    EXPECT_FALSE(qui_model_bios_blocks_play(nullptr));
    // Passes if it returns at all: a null model has to be tolerated.
    qui_model_select_bios(nullptr, "/x");
}

TEST_F(BiosTest, WithoutAnyCheckerTheChoiceIsStoredUntested)
{
    QuiModel *m = bios(false);
    EXPECT_STREQ(m->bios_status, "Using OpenBIOS.");
    EXPECT_TRUE(m->bios_ready);
    // With no checker only the file's presence can be judged. The path is stored even though
    // nothing is there, and the model is then not ready.
    qui_model_select_bios(m, "/nowhere/scph.bin");
    EXPECT_STREQ(m->settings.bios_path, "/nowhere/scph.bin");
    EXPECT_FALSE(m->bios_ready);
    EXPECT_STREQ(m->bios_status, "BIOS file not found.");
    qui_model_select_bios(m, "");
    EXPECT_STREQ(m->settings.bios_path, "");
    EXPECT_STREQ(m->bios_status, "Using OpenBIOS.");
}

TEST_F(BiosTest, SelectingABiosFollowsTheHostsVerdict)
{
    // A needed build outweighs usability: (1, 1) and (0, 1) both raise the question and store
    // nothing yet. Without one, usable decides between storing and rejecting. A text from the host
    // becomes the status, and an empty one is replaced by the model's own sentence.
    struct Case {
        const char *file;
        QuiBiosCheck check;
        bool stored, prompt, rejected;
        const char *status;
    } cases[] = {
        {"good.bin", verdict(1, 0, "Known retail BIOS", 1), true, false, false, "Known retail BIOS"},
        {"junk.bin", verdict(0, 0), false, false, true, "That file is not a usable BIOS."},
        {"junk2.bin", verdict(0, 0, "Too small"), false, false, true, "Too small"},
        {"retail.bin", verdict(1, 1), false, true, false,
         "This retail BIOS is not compiled into the current build. Generate & rebuild to add it (or Use OpenBIOS)."},
        {"retail2.bin", verdict(0, 1, "Needs preparing"), false, true, false, "Needs preparing"},
    };
    for (const Case &c : cases) {
        // Goes through init again for each case instead of selecting on the model that the case
        // before has changed.
        QuiModel *m = bios();
        fake.verdicts[c.file] = c.check;
        std::string path = std::string("/bios/") + c.file;
        qui_model_select_bios(m, path.c_str());
        EXPECT_EQ(std::string(m->settings.bios_path) == path, c.stored) << c.file;
        EXPECT_EQ(m->bios_switch_prompt, c.prompt) << c.file;
        EXPECT_EQ(m->bios_rejected, c.rejected) << c.file;
        EXPECT_STREQ(m->bios_status, c.status) << c.file;
        // A file that awaits an answer is kept as pending, apart from the stored setting, until
        // the question is confirmed or cancelled.
        if (c.prompt) {
            EXPECT_STREQ(m->bios_pending_path, path.c_str());
        }
    }
}

TEST_F(BiosTest, SameFileInOtherCaseDoesNothing)
{
    QuiModel *m = bios();
    fake.verdicts["good.bin"] = verdict(1, 0);
    qui_model_select_bios(m, "/bios/good.bin");
    // Forgets the checks made so far, so an empty list afterwards shows that the second choice was
    // dropped before the host was asked. The stored path keeps its first spelling.
    fake.asked.clear();
    qui_model_select_bios(m, "/BIOS/GOOD.BIN");
    EXPECT_TRUE(fake.asked.empty());
    EXPECT_STREQ(m->settings.bios_path, "/bios/good.bin");
}

TEST_F(BiosTest, AFailedCheckAsksToSwitchOutsideSetup)
{
    QuiModel *m = bios();
    fake.fail = true;
    // A check that fails says nothing about the file, so it is neither stored nor rejected: the
    // user is asked, and the path waits as pending.
    qui_model_select_bios(m, "/bios/odd.bin");
    EXPECT_TRUE(m->bios_switch_prompt);
    EXPECT_STREQ(m->bios_status, "BIOS verification failed.");
    EXPECT_STREQ(m->bios_pending_path, "/bios/odd.bin");

    // Confirming switches, and the prepare step, finding no build on this host,
    // puts the previous BIOS back.
    fake.fail = false;
    // The host now answers that the file needs preparing, which is what leads the confirmed switch
    // on to the prepare step.
    fake.verdicts["odd.bin"] = verdict(0, 1);
    qui_model_confirm_bios_switch(m);
    EXPECT_FALSE(m->bios_switch_prompt);
    EXPECT_STREQ(m->settings.bios_path, "");
    EXPECT_FALSE(m->bios_previous_saved);
    EXPECT_STREQ(m->bios_pending_path, "");
}

TEST_F(BiosTest, CancelClosesTheQuestionAndReturnsToSetup)
{
    QuiModel *m = bios();
    fake.verdicts["retail.bin"] = verdict(1, 1);
    // Set by hand to stand for a choice that began in the setup step. Cancelling uses it to open
    // setup again and then clears it.
    m->bios_switch_from_setup = true;
    qui_model_select_bios(m, "/bios/retail.bin");
    ASSERT_TRUE(m->bios_switch_prompt);
    qui_model_cancel_bios_switch(m);
    EXPECT_FALSE(m->bios_switch_prompt);
    EXPECT_STREQ(m->bios_pending_path, "");
    EXPECT_TRUE(m->setup_open);
    EXPECT_FALSE(m->bios_switch_from_setup);
    EXPECT_STREQ(m->settings.bios_path, "");
}

TEST_F(BiosTest, SetupStepAppliesAtOnceAndRemembersTheFirstPrevious)
{
    QuiModel *m = bios();
    fake.verdicts["good.bin"] = verdict(1, 0);
    fake.verdicts["a.bin"] = verdict(1, 1, "Needs preparing");
    fake.verdicts["b.bin"] = verdict(1, 1);
    qui_model_select_bios(m, "/bios/good.bin");
    // Opened only after good.bin was chosen, so that file is the working BIOS the setup step has
    // to remember.
    m->setup_open = true;
    // In setup a file that needs a build is stored at once, without the question, and the BIOS
    // before it is kept as the previous one.
    qui_model_select_bios(m, "/bios/a.bin");
    EXPECT_FALSE(m->bios_switch_prompt);
    EXPECT_STREQ(m->settings.bios_path, "/bios/a.bin");
    EXPECT_STREQ(m->bios_previous_path, "/bios/good.bin");
    EXPECT_STREQ(m->bios_status, "Needs preparing");
    qui_model_select_bios(m, "/bios/b.bin");
    EXPECT_STREQ(m->settings.bios_path, "/bios/b.bin");
    // Still good.bin and not a.bin: a second choice must not replace the remembered path, or going
    // back would lead to a BIOS that was never prepared.
    EXPECT_STREQ(m->bios_previous_path, "/bios/good.bin");
    EXPECT_TRUE(m->bios_needs_build);
    EXPECT_TRUE(qui_model_bios_blocks_play(m));
}

TEST_F(BiosTest, WhatBlocksPlayDependsOnTheNoun)
{
    QuiModel *m = bios();
    ASSERT_TRUE(m->image_selected);
    fake.verdicts["bad.bin"] = verdict(0, 0);
    fake.verdicts["prep.bin"] = verdict(1, 1);
    // Without a noun both an unusable file and one that needs a build block play. With the noun
    // set only the needed build does, so bad.bin lets the game start.
    struct Case {
        const char *noun;
        const char *file;
        bool blocks;
    } cases[] = {
        {nullptr, "bad.bin", true}, {nullptr, "prep.bin", true}, {"FDS BIOS", "bad.bin", false},
        {"FDS BIOS", "prep.bin", true},
    };
    for (const Case &c : cases) {
        m->bios_noun = c.noun;
        // Written straight into the settings and then resolved, because choosing bad.bin the
        // normal way would reject it and leave nothing stored to test.
        snprintf(m->settings.bios_path, sizeof m->settings.bios_path, "/bios/%s", c.file);
        qui_model_resolve_bios(m);
        EXPECT_EQ(qui_model_bios_blocks_play(m), c.blocks) << c.file << (c.noun ? " noun" : "");
    }
    // A running job lifts the block even though prep.bin still needs its build.
    m->job_running = true;
    EXPECT_FALSE(qui_model_bios_blocks_play(m));
    m->job_running = false;
    // No path means the built-in BIOS, which the fake calls usable with no build needed.
    m->settings.bios_path[0] = '\0';
    qui_model_resolve_bios(m);
    EXPECT_FALSE(qui_model_bios_blocks_play(m));

    // The prompt opens and "Use OpenBIOS" chooses no file.
    snprintf(m->settings.bios_path, sizeof m->settings.bios_path, "%s", "/bios/prep.bin");
    qui_model_show_bios_not_ready(m);
    EXPECT_TRUE(m->bios_not_ready_prompt);
    qui_model_use_openbios_from_prompt(m);
    EXPECT_FALSE(m->bios_not_ready_prompt);
    EXPECT_STREQ(m->settings.bios_path, "");
}

TEST_F(BiosTest, GenerateReasons)
{
    QuiModel *m = bios();
    fake.verdicts["prep.bin"] = verdict(1, 1);
    // Not enough by itself: the reason checked below stays until a prepare function is set as
    // well.
    m->build_available = true;
    snprintf(m->settings.bios_path, sizeof m->settings.bios_path, "%s", "/bios/prep.bin");
    qui_model_resolve_bios(m);
    ASSERT_TRUE(m->bios_needs_build);
    EXPECT_TRUE(qui_model_bios_needs_prepare(m));
    EXPECT_STREQ(qui_model_generate_block_reason(m), "Generate is unavailable (project/SDK not found)");
    // A lambda without captures converts to the plain function pointer the model expects. It is
    // enough to clear the reason and to make a rebuild available.
    m->prepare_fn = [](const char *, char *, int32_t, char *, int32_t) { return 1; };
    EXPECT_EQ(qui_model_generate_block_reason(m), nullptr);
    EXPECT_TRUE(qui_model_rebuild_available(m));
    // The image and the running job are each taken away and put back, so each reason is seen with
    // everything else in order.
    m->image_selected = false;
    EXPECT_STREQ(qui_model_generate_block_reason(m), "Select a disc image first");
    m->image_selected = true;
    m->job_running = true;
    EXPECT_STREQ(qui_model_generate_block_reason(m), "Wait for the current job to finish");
    m->job_running = false;
    m->bios_prepare_fn = [](const char *, char *, int32_t, QuiProgressCancellableFn, void *) { return 1; };
    EXPECT_EQ(qui_model_generate_block_reason(m), nullptr);
    EXPECT_TRUE(qui_model_can_prepare_bios(m));
    // Starting the build from an open setup has to be remembered, so the flag is expected
    // afterwards. A job started here is waited for in TearDown.
    m->setup_open = true;
    qui_model_generate_and_rebuild(m);
    EXPECT_TRUE(m->bios_switch_from_setup);
}

// A fake table of further system files.
struct FakeFiles {
    // The table itself. The callbacks read it on each call, so a test can change an entry and the
    // model sees it at once.
    std::vector<QuiSystemFileEntry> entries;
    // What the set callback returns: 1 accepts the assignment, 0 refuses it.
    int accept = 1;
    std::vector<std::string> set_calls;
    QuiSystemFileOps ops{};
    FakeFiles()
    {
        // The callbacks find their table through this pointer, so the object must stay where it
        // was built: a copy would still refer to the first one.
        ops.user = this;
        ops.count = [](void *u) { return int32_t(static_cast<FakeFiles *>(u)->entries.size()); };
        // Takes the index as given, so callers have to stay below the count.
        ops.get = [](void *u, int32_t i, QuiSystemFileEntry *out) {
            *out = static_cast<FakeFiles *>(u)->entries[size_t(i)];
            return true;
        };
        // Records the call before answering and leaves the entries alone. The length of set_calls
        // therefore shows whether a request reached the host.
        ops.set = [](void *u, const char *name, const char *path) {
            auto *f = static_cast<FakeFiles *>(u);
            f->set_calls.push_back(std::string(name) + "=" + path);
            return int32_t(f->accept);
        };
    }
    // Adds without looking for the same name, which the test uses to build a table with a
    // duplicate.
    void add(const char *name, int required, int ready, const char *path = "", const char *status = "")
    {
        QuiSystemFileEntry e{};
        snprintf(e.name, sizeof e.name, "%s", name);
        snprintf(e.path, sizeof e.path, "%s", path);
        snprintf(e.status, sizeof e.status, "%s", status);
        e.required = required;
        e.ready = ready;
        entries.push_back(e);
    }
};

TEST_F(ModelTest, SystemFilesReadinessAndAssignment)
{
    QuiModel *m = init();
    FakeFiles files;
    m->system_file_ops = &files.ops;
    EXPECT_EQ(qui_model_system_file_count(m), 0);
    EXPECT_TRUE(qui_model_system_files_ready(m));

    // One required file that is ready and one optional file that is not: only the required one
    // counts, so the table is ready until entry 0 loses its ready mark.
    files.add("keys", 1, 1, "/k/keys.txt");
    files.add("firmware", 0, 0);
    EXPECT_EQ(qui_model_system_file_count(m), 2);
    EXPECT_TRUE(qui_model_system_files_ready(m));
    files.entries[0].ready = 0;
    EXPECT_FALSE(qui_model_system_files_ready(m));
    files.entries[0].ready = 1;

    EXPECT_TRUE(qui_model_set_system_file(m, "firmware", "/f.bin"));
    // A name that is not in the table is refused.
    EXPECT_FALSE(qui_model_set_system_file(m, "nothing", "/f.bin"));
    files.accept = 0;
    // When the host refuses a file, the entry's status becomes the error shown. Once that is
    // empty, the model's own sentence is used.
    snprintf(files.entries[1].status, 512, "%s", "Wrong firmware version");
    EXPECT_FALSE(qui_model_set_system_file(m, "firmware", "/g.bin"));
    EXPECT_STREQ(m->system_file_error, "Wrong firmware version");
    files.entries[1].status[0] = '\0';
    EXPECT_FALSE(qui_model_set_system_file(m, "firmware", "/g.bin"));
    EXPECT_STREQ(m->system_file_error, "This system file was not accepted.");
    files.accept = 1;
    m->job_running = true;
    // The count is taken before the refused requests. It has to stay the same both during a job
    // and for a duplicated name, as the model turns those away without calling the host.
    size_t calls = files.set_calls.size();
    EXPECT_FALSE(qui_model_set_system_file(m, "firmware", "/g.bin"));
    EXPECT_EQ(files.set_calls.size(), calls);
    m->job_running = false;

    // Two entries of one name: never ready, never assigned.
    files.add("keys", 0, 1);
    EXPECT_FALSE(qui_model_system_files_ready(m));
    EXPECT_FALSE(qui_model_set_system_file(m, "keys", "/k2.txt"));
    EXPECT_EQ(files.set_calls.size(), calls);

    // A broken table.
    files.entries.resize(17);
    // A table of 17 entries is reported as -1, which differs from the 0 of an empty table: an
    // empty one is ready, a broken one is not.
    EXPECT_EQ(qui_model_system_file_count(m), -1);
    EXPECT_FALSE(qui_model_system_files_ready(m));
    // Back to a single entry, so the absent set callback is the one thing left that makes the
    // table invalid.
    files.entries.resize(1);
    files.ops.set = nullptr;
    EXPECT_EQ(qui_model_system_file_count(m), -1);
    QuiSystemFileEntry e;
    // Reading is refused too, though entry 0 exists and the get callback is still set: a broken
    // table is not used in part.
    EXPECT_FALSE(qui_model_system_file_get(m, 0, &e));
}

} // namespace
