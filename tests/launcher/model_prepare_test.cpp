// Choosing the game image, preparing it in the background against a fake host
// table (the prepare, system-source and FMV callbacks other editions' hosts fill),
// the ROM patch choice and the MSU-1 soundtrack choice.
#include "launcher_harness.h"

#include "launcher/model/image_preparation.h"
#include "launcher/services/jobs.h"
#include "platform/threads.h"

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace {

using qui_test::ModelTest;

// Reports success without writing the out buffer or calling progress. The queue test only needs a
// callback in the table so that prepare mode switches on; it never calls
// qui_model_prepare_pending_image.
int32_t accept_prepare(const char *, char *, int32_t, char *, int32_t, QuiProgressCancellableFn, void *) { return 1; }

// What the fake host's callbacks were handed; written on the job's worker thread and
// read after the poll has taken the job.
struct HostCalls {
    // Raised by echo_job and echo_plain alike, so 0 proves that neither callback ran, even if the
    // model showed no sign of a job.
    int count = 0;
    std::string input;
    // Stays false when echo_plain runs, since that form is handed no progress function.
    bool cancellable_progress = false;
};
// A global because the callbacks are plain function pointers and echo_plain gets no context
// argument. SetUp empties it for each test, but not between the cases inside one test, so counts
// add up over a loop.
HostCalls calls;

// A host that "prepares" (or builds) an image into itself.
int32_t echo_job(const char *input, char *out, int32_t out_size, char *, int32_t, QuiProgressCancellableFn progress,
                 void *slot)
{
    ++calls.count;
    calls.input = input;
    // Comparing the pointer tells which progress function the job layer chose to pass, without
    // depending on what a call to it does.
    calls.cancellable_progress = progress == qui_job_progress_cancellable;
    // The slot goes back unchanged as the progress function's first argument; a callback must not
    // look into it.
    progress(slot, 0.5f, "half way");
    // The result path is the input path, so after the job the model's image_path shows which file
    // was handed to the host. snprintf cuts at out_size and still terminates.
    snprintf(out, size_t(out_size), "%s", input);
    return 1;
}

// The form without progress and slot, as prepare_fn takes it. A job run through it cannot be
// cancelled, which the test reads from qui_job_slot.cancellable.
int32_t echo_plain(const char *input, char *out, int32_t out_size, char *, int32_t)
{
    ++calls.count;
    calls.input = input;
    snprintf(out, size_t(out_size), "%s", input);
    return 1;
}

// The host's system-source validator: takes names ending in ".bin" into its buffer.
char source_buffer[64];
// On success the path itself is stored in source_buffer, the same memory with_system_source gives
// the host table as its path buffer. On refusal only the error text is written and the buffer
// keeps what it held.
int32_t validate_source(const char *path, char *error, int32_t error_size)
{
    const size_t n = strlen(path);
    // The length is tested first because path + n - 4 would point before the string for a shorter
    // name: "a.b" has n = 3 and is refused without the comparison, while ".bin" alone has n = 4
    // and passes.
    if (n < 4 || strcmp(path + n - 4, ".bin") != 0) {
        snprintf(error, size_t(error_size), "%s", "Not a key file.");
        return 0;
    }
    snprintf(source_buffer, sizeof source_buffer, "%s", path);
    return 1;
}

class PrepareTest : public ModelTest {
protected:
    void SetUp() override
    {
        // Both records are globals that outlive a test, so what an earlier test left there would
        // otherwise count in the next one.
        calls = HostCalls();
        source_buffer[0] = '\0';
    }
    void TearDown() override
    {
        // Comes before the base class's teardown because a test may end with its job still
        // running, as the system source test does; the worker must be done with the model and the
        // globals first.
        finish();
        ModelTest::TearDown();
    }
    // Polls on this thread until the job is taken, as the frame loop does.
    void finish()
    {
        // The model is null when a test fails before init, so the loop and the final check both
        // allow for that.
        QuiModel *m = model.get();
        // At least 1 ms passes per round, so a stuck job fails the test after ten seconds or a
        // little more instead of hanging the run.
        for (int i = 0; m && m->job_running && i < 10000; ++i) {
            qui_job_poll(m);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // ASSERT_TRUE leaves only this helper, not the test that called it; the checks after
        // finish() still run when the job was not taken.
        ASSERT_TRUE(!m || !m->job_running);
    }
    // A host with a system source: the path buffer is the fake's.
    QuiModel *with_system_source(bool required)
    {
        // The table must be filled before init builds the model. echo_job stands in for the host's
        // build callback, so an image prepared from the source also comes back under its own path.
        host.use_system_source(source_buffer, sizeof source_buffer, required, echo_job);
        return init(host.fixture_path.c_str());
    }
};

TEST_F(ModelTest, SetImageSelectsDirectlyForTheNesHost)
{
    QuiModel *m = init();
    qui_model_set_image(m, host.fixture_path.c_str());
    // Without the prepare flag the selection is complete when the call returns, and nothing is
    // left queued for a later frame.
    EXPECT_TRUE(m->image_selected);
    EXPECT_EQ(m->image_status, 1);
    EXPECT_FALSE(m->image_pending);
}

TEST_F(ModelTest, WithIdentifyPendingOnlyTheSamePathIsTaken)
{
    host.config.identify_pending = 1;
    QuiModel *m = init(host.fixture_path.c_str());
    // The second file really exists, so a missing file cannot be the reason why its path is not
    // taken.
    std::string other = host.write("other.nes", std::vector<uint8_t>(2048, 1));
    qui_model_set_image(m, other.c_str());
    EXPECT_STREQ(m->image_path, host.fixture_path.c_str());
    // A null path does not clear the selection either while identification is pending.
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
    // Old text is planted so that the check below proves queueing wipes it, not that it was empty
    // anyway.
    strcpy(m->job_status, "old status");
    qui_model_set_image(m, host.fixture_path.c_str());
    EXPECT_TRUE(m->image_pending);
    EXPECT_STREQ(m->pending_image_path, host.fixture_path.c_str());
    EXPECT_STREQ(m->job_status, "");
    EXPECT_FALSE(m->image_selected);
    // A queued image is not a selected one, so the game cannot be started until the preparation
    // has delivered it.
    EXPECT_FALSE(qui_model_can_start(m));
    // 1024 characters need 1025 bytes with the terminator. The path is refused with an error
    // rather than cut, since a cut path would name another file.
    std::string longpath(1024, 'p');
    qui_model_set_image(m, longpath.c_str());
    EXPECT_STREQ(m->job_error, "The game image path is too long.");
    m->job_running = true;
    // Cleared by hand so that a second queueing would show: with a job running, the call must
    // leave it false.
    m->image_pending = false;
    qui_model_set_image(m, host.fixture_path.c_str());
    EXPECT_FALSE(m->image_pending);
}

TEST_F(ModelTest, RomPatchChoice)
{
    host.config.has_rom_patch = 1;
    QuiModel *m = init(host.fixture_path.c_str());
    // No patch file has been chosen yet, so the switch stays off and the status says why.
    qui_model_toggle_rom_patch(m);
    EXPECT_EQ(m->settings.rom_patch_enabled, 0);
    EXPECT_STREQ(m->rom_patch_status, "Select a patch file first.");
    // Stands for a ROM patched with an earlier choice. Choosing another patch must drop it, or the
    // old result could pass for the new patch's.
    strcpy(m->patched_rom_path, "/cache/p.nes");
    qui_model_set_rom_patch(m, "/patches/fix.ips");
    EXPECT_EQ(m->settings.rom_patch_enabled, 1);
    EXPECT_STREQ(m->patched_rom_path, "");
    EXPECT_STREQ(m->rom_patch_status, "");
    EXPECT_TRUE(qui_model_can_start(m));
    qui_model_toggle_rom_patch(m);
    EXPECT_EQ(m->settings.rom_patch_enabled, 0);
    // Switched on again so that the clear below has an enabled patch and a planted cache path to
    // undo; the launch path must then be the plain image.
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
    // Not even the "Select a patch file first." message appears when the host does not offer
    // patches.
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
    // Only ids from the host's list are taken; "rock" and the 64-character id are not in it.
    EXPECT_EQ(qui_model_set_msu1_soundtrack(m, "rock"), 0);
    EXPECT_EQ(qui_model_set_msu1_soundtrack(m, std::string(64, 'x').c_str()), 0);
    // The empty string is a valid choice that clears the setting, while null is refused.
    EXPECT_EQ(qui_model_set_msu1_soundtrack(m, ""), 1);
    EXPECT_STREQ(m->settings.msu1_soundtrack, "");
    EXPECT_EQ(qui_model_set_msu1_soundtrack(m, nullptr), 0);
    m->has_msu1 = false;
    EXPECT_EQ(qui_model_set_msu1_soundtrack(m, "chip"), 0);
    qui_model_set_msu1_path(m, "/music");
    // The folder path is stored even with the MSU-1 flag off, unlike the soundtrack id just
    // refused.
    EXPECT_STREQ(m->settings.msu1_path, "/music");
    QuiSoundtrack t;
    EXPECT_FALSE(qui_model_soundtrack_get(m, 0, &t));
}

TEST_F(PrepareTest, PrepareModeQueuesTheImageAndTheNextFrameWithoutAJobPreparesIt)
{
    host.config.prepare_flag = 1;
    host.config.prepare_cancellable_fn = echo_job;
    QuiModel *m = init();
    qui_model_set_image(m, host.fixture_path.c_str());
    ASSERT_TRUE(m->image_pending);
    m->job_running = true; // another job: the queued image waits
    qui_model_prepare_pending_image(m);
    EXPECT_TRUE(m->image_pending);
    m->job_running = false;

    // The same call as above now starts the job, because no other job holds the slot; starting it
    // takes the image out of the queue.
    qui_model_prepare_pending_image(m);
    EXPECT_FALSE(m->image_pending);
    ASSERT_TRUE(m->job_running);
    EXPECT_EQ(qui_job_slot.kind, int(QUI_JOB_PREPARE));
    // The host filled prepare_cancellable_fn, so the job may be cancelled; with prepare_fn alone
    // this is 0.
    EXPECT_EQ(qui_job_slot.cancellable, 1);
    EXPECT_STREQ(m->job_title, "Preparing game image");
    EXPECT_STREQ(m->job_status, "Preparing disc image\xE2\x80\xA6");
    // Still -1 although the worker may already have reported 0.5: the model changes only when this
    // thread polls, which finish() does next.
    EXPECT_FLOAT_EQ(m->job_progress, -1.0f);
    finish();
    EXPECT_EQ(calls.count, 1);
    EXPECT_EQ(calls.input, host.fixture_path);
    EXPECT_TRUE(calls.cancellable_progress);
    EXPECT_TRUE(m->image_selected);
    EXPECT_STREQ(m->image_path, host.fixture_path.c_str());
    EXPECT_STREQ(m->job_status, "Game image ready.");
    EXPECT_STREQ(m->job_error, "");
}

TEST_F(PrepareTest, AChosenFileIsSelectedThenPrepared)
{
    host.config.build_available = 1;
    host.config.prepare_fn = echo_plain;
    host.config.prepare_progress_text = "Converting\xE2\x80\xA6";
    QuiModel *m = init();
    // A copy of the fixture under a second name, so the path checks can tell it from the default
    // image while the contents stay a valid one.
    std::string other = host.write("other.nes", host.fixture);
    qui_model_prepare_image(m, other.c_str());
    EXPECT_STREQ(m->image_path, other.c_str()); // selected before the job
    ASSERT_TRUE(m->job_running);
    EXPECT_EQ(qui_job_slot.cancellable, 0);
    EXPECT_STREQ(m->job_title, "");
    // The host's own progress text replaces the standard one.
    EXPECT_STREQ(m->job_status, "Converting\xE2\x80\xA6");
    finish();
    EXPECT_EQ(calls.input, other);
    EXPECT_STREQ(m->job_status, "Disc ready.");
    EXPECT_TRUE(m->build_done);
}

TEST_F(PrepareTest, NothingStartsWithoutAUsablePathOrService)
{
    struct Case {
        const char *what;
        bool service;
        bool running;
        std::string path;
        const char *error;
    };
    const Case cases[] = {
        {"no build service", false, false, host.fixture_path, ""},
        {"a job runs", true, true, host.fixture_path, ""},
        {"empty path", true, false, "", ""},
        {"path too long", true, false, "/" + std::string(1023, 'p'), "The system source path is too long."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        host.config.build_available = c.service;
        // A case without the service gets neither the flag nor a callback, so nothing is left over
        // from another case.
        host.config.prepare_progress_fn = c.service ? echo_job : nullptr;
        QuiModel *m = init();
        m->job_running = c.running;
        qui_model_prepare_image(m, c.path.c_str());
        // The null call must also leave the message of the call before it alone: the too-long case
        // still expects its error afterwards.
        qui_model_prepare_image(m, nullptr);
        EXPECT_EQ(m->job_running, c.running);
        EXPECT_STREQ(m->job_error, c.error);
        EXPECT_FALSE(m->image_selected);
        // This flag was set by hand with no worker behind it, so it is dropped before the next
        // init or TearDown's finish() could wait on it.
        m->job_running = false;
    }
    EXPECT_EQ(calls.count, 0);
}

TEST_F(PrepareTest, AnImageWaitsForTheSystemSourceAndIsPreparedOnceItIsSet)
{
    QuiModel *m = with_system_source(true);
    std::string image = host.write("disc.bin", host.fixture);
    qui_model_prepare_image(m, image.c_str());
    EXPECT_FALSE(m->job_running);
    // One buffer holds two texts: the validator's message at offset 0 and the path of the waiting
    // image at offset 256.
    EXPECT_STREQ(m->system_source_texts + 256, image.c_str());

    // An empty source or one the buffer cannot hold starts nothing.
    EXPECT_TRUE(qui_model_prepare_from_system_source(m, ""));
    // The empty source is accepted but does not count as ready, so the waiting image stays where
    // it is.
    EXPECT_FALSE(m->system_source_ready);
    // 81 characters cannot fit source_buffer's 64 bytes.
    EXPECT_FALSE(qui_model_prepare_from_system_source(m, ("/" + std::string(80, 'k')).c_str()));
    EXPECT_FALSE(m->job_running);

    EXPECT_TRUE(qui_model_prepare_from_system_source(m, "/keys/keys.bin"));
    // No validator is set here, so the path reached the host's buffer without validate_source.
    EXPECT_STREQ(source_buffer, "/keys/keys.bin");
    EXPECT_TRUE(m->system_source_ready);
    ASSERT_TRUE(m->job_running);
    // Starting the job empties the waiting place, so the same image is not prepared a second time.
    EXPECT_STREQ(m->system_source_texts + 256, "");
    EXPECT_STREQ(m->image_path, host.fixture_path.c_str()); // a source host selects nothing first
    EXPECT_FALSE(qui_model_prepare_from_system_source(m, "/keys/other.bin")); // not while a job runs
    finish();
    EXPECT_EQ(calls.input, image);
    EXPECT_FALSE(calls.cancellable_progress);
    EXPECT_STREQ(m->image_path, image.c_str());

    // A source that is already ready lets a chosen image start at once.
    qui_model_prepare_image(m, host.fixture_path.c_str());
    // Left running on purpose; TearDown takes it.
    EXPECT_TRUE(m->job_running);
}

TEST_F(PrepareTest, TheHostsValidatorDecidesAndExplains)
{
    host.config.system_source_fn = validate_source;
    QuiModel *m = with_system_source(false);
    EXPECT_FALSE(qui_model_prepare_from_system_source(m, "/keys/keys.txt"));
    // The host's own words are shown, and the next accepted source clears them.
    EXPECT_STREQ(m->system_source_texts, "Not a key file.");
    EXPECT_FALSE(m->system_source_ready);
    EXPECT_TRUE(qui_model_prepare_from_system_source(m, "/keys/keys.bin"));
    EXPECT_STREQ(m->system_source_texts, "");
    EXPECT_TRUE(m->system_source_ready);
    EXPECT_FALSE(m->job_running); // nothing was waiting for it

    // Without the host's buffer there is no source to set.
    host.config.system_source_path_buf = nullptr;
    m = init();
    EXPECT_FALSE(qui_model_prepare_from_system_source(m, "/keys/keys.bin"));
}

TEST_F(PrepareTest, FmvJobsRunOnTheSelectedImage)
{
    struct Case {
        bool optimize;
        const char *title, *status, *no_image, *done;
    };
    const Case cases[] = {
        {true, "Optimize FMV Playback", "Optimizing FMV (instrument \xE2\x86\x92 train \xE2\x86\x92 rebuild)\xE2\x80\xA6",
         "Select a disc image before optimizing FMV.", "FMV optimize complete."},
        {false, "Apply FMV Timing Opt", "Regenerating sources and rebuilding\xE2\x80\xA6",
         "Select a disc image before applying FMV timing.", "FMV timing applied."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        auto run = [&](QuiModel *m) { c.optimize ? qui_model_optimize_fmv(m) : qui_model_apply_fmv_timing(m); };
        // Returns a reference, so the same lines can both set and read whichever flag the case is
        // about.
        auto prompt = [&](QuiModel *m) -> bool & { return c.optimize ? m->fmv_optimize_prompt : m->fmv_timing_prompt; };
        host.config.build_available = 1;
        // Both callbacks are emptied in each round, or the one set in the first case would still
        // be on offer in the second.
        host.config.pgo_optimize_fn = nullptr;
        host.config.fmv_timing_fn = nullptr;
        QuiModel *m = init();
        prompt(m) = true;
        run(m); // the host offers no such job: the question stays
        EXPECT_TRUE(prompt(m));

        (c.optimize ? host.config.pgo_optimize_fn : host.config.fmv_timing_fn) = echo_job;
        m = init();
        m->image_selected = false; // the launcher files may remember the last case's image
        m->image_path[0] = '\0';
        prompt(m) = true;
        run(m);
        EXPECT_FALSE(prompt(m));
        // The question closes even though no job can start; the error takes its place.
        EXPECT_STREQ(m->job_error, c.no_image);
        EXPECT_FALSE(m->job_running);

        qui_model_select_image_file(m, host.fixture_path.c_str());
        run(m);
        ASSERT_TRUE(m->job_running);
        EXPECT_EQ(qui_job_slot.kind, int(c.optimize ? QUI_JOB_PGO_OPTIMIZE : QUI_JOB_FMV_TIMING));
        EXPECT_STREQ(m->job_title, c.title);
        EXPECT_STREQ(m->job_status, c.status);
        EXPECT_STREQ(m->job_error, "");
        finish();
        EXPECT_EQ(calls.input, host.fixture_path);
        EXPECT_STREQ(m->job_status, c.done);
    }
    // One job per case. The runs without a callback or without an image must not have reached the
    // host.
    EXPECT_EQ(calls.count, 2);
}

} // namespace
