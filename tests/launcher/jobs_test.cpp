// The background job slot with stub host callbacks: start, progress, cancel and the
// poll on the caller's thread, each kind's result, and the imports that use the slot.
#include "launcher_harness.h"

#include "launcher/services/jobs.h"
#include "platform/threads.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace {

using qui_test::Host;
using qui_test::ModelTest;

// One stub callback's script: it reports what the test queued, waits for the test
// between steps, and returns what the test decided.
struct Script {
    PlatEvent step_done{};   // the callback finished a step
    PlatEvent go{};          // the test lets it take the next step
    // The callback reads this on the job's thread, so it is atomic. The plain fields below have no
    // such guard and are set before the job starts.
    std::atomic<int> result{1};
    // What the last progress call returned: 1 to go on, 0 once a cancel has been requested.
    std::atomic<int> last_answer{1};
    std::string output;      // copied into the output buffer ("" = the input)
    std::string message;
    // At most 4, the size of the two arrays below, which run_script indexes without a check.
    int steps = 0;
    float fractions[4] = {};
    const char *texts[4] = {};

    Script()
    {
        // Nothing resets the events by hand, so the handshake relies on each wait using up one
        // signal.
        plat_event_init(&step_done, false, false);
        plat_event_init(&go, false, false);
    }
    ~Script()
    {
        // The events may go once no callback waits on them. JobTest::TearDown polls the job to its
        // end before this destructor runs.
        plat_event_destroy(&step_done);
        plat_event_destroy(&go);
    }
};
// The callback's last argument belongs to the progress function, so run_script has no parameter
// for test data and finds its script here.
Script *script = nullptr;

// Runs on the job's thread in lockstep with the test. Each step reports progress, signals
// step_done and then blocks, so the test can poll and check step 0 before step 1 overwrites it.
int32_t run_script(const char *input, char *out, int32_t out_size, char *msg, int32_t msg_size,
                   QuiProgressCancellableFn progress, void *slot)
{
    Script &s = *script;
    for (int i = 0; i < s.steps; ++i) {
        // The answer is stored before the event is set, so after wait_step() the test reads the
        // answer to this very step.
        s.last_answer = progress(slot, s.fractions[i], s.texts[i]);
        plat_event_set(&s.step_done);
        // Waits without a limit, so a test with two steps has to call next_step() twice. With one
        // call missing the job does not end, and finish() reports it after its 10000 polls.
        plat_event_wait(&s.go, PLAT_WAIT_FOREVER);
    }
    // An empty output echoes the input path, which stands for a preparation that kept the image
    // where it was.
    snprintf(out, static_cast<size_t>(out_size), "%s", s.output.empty() ? input : s.output.c_str());
    snprintf(msg, static_cast<size_t>(msg_size), "%s", s.message.c_str());
    return s.result;
}

// The BIOS callback has no output path, so a small scratch buffer takes it and snprintf cuts what
// does not fit.
int32_t bios_script(const char *input, char *msg, int32_t msg_size, QuiProgressCancellableFn progress, void *slot)
{
    char out[16];
    return run_script(input, out, sizeof out, msg, msg_size, progress, slot);
}

class JobTest : public ModelTest {
protected:
    Script s;
    // A second image at another path, so a test can tell a kept selection from a replaced one. It
    // can use host because the base class is built before this class's members.
    std::string previous = host.write("previous.nes", host.fixture);
    void SetUp() override { script = &s; }
    void TearDown() override
    {
        // The job is finished first, because its callback works with the script and its result
        // goes into the model. The script pointer is cleared last.
        finish(model.get());
        ModelTest::TearDown();
        script = nullptr;
    }

    // Polls on this thread until the job is taken.
    static void finish(QuiModel *m)
    {
        // The result reaches the model through a poll on this thread, so waiting alone would not
        // end the job. With 1 ms between polls the limit is ten seconds or a little more. A null
        // model is allowed, for a test that ended before it built one.
        for (int i = 0; m && m->job_running && i < 10000; ++i) {
            qui_job_poll(m);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(!m || !m->job_running);
    }
    // The limit turns a callback that never reports into a failed test and not a hang.
    void wait_step() { ASSERT_TRUE(plat_event_wait(&s.step_done, 10000)); }
    void next_step() { plat_event_set(&s.go); }

    // A started image prepare of kind 0 in deferred (cancellable) mode.
    QuiModel *start_cancellable()
    {
        host.config.build_available = 1;
        host.config.prepare_flag = 1;
        // The config is complete before init(), which builds the model from it.
        host.config.prepare_cancellable_fn = run_script;
        QuiModel *m = init();
        // The selection a failed preparation must keep.
        qui_model_select_image_file(m, previous.c_str());
        EXPECT_TRUE(qui_job_fill(m, QUI_JOB_PREPARE, host.fixture_path.c_str()));
        // Set between filling and starting the slot, since the job's thread works with the slot
        // from the start on.
        qui_job_slot.cancellable = 1;
        m->job_running = true;
        EXPECT_EQ(qui_job_start(m), 1);
        return m;
    }
};

TEST_F(JobTest, CancellablePrepareProgressAndCancel)
{
    // The first step reports a fraction outside 0 to 1. The second reports after the cancel, so
    // its text must not reach the model.
    s.steps = 2;
    s.fractions[0] = 1.5f;
    s.texts[0] = "Reading tracks";
    s.fractions[1] = 0.5f;
    s.texts[1] = "never stored";
    QuiModel *m = start_cancellable();
    // A value that neither the script nor the poll uses, so the -1 below shows that the poll wrote
    // it.
    m->job_progress = 0.3f;
    wait_step();
    qui_job_poll(m);
    EXPECT_FLOAT_EQ(m->job_progress, -1.0f); // outside 0..1: indeterminate
    EXPECT_STREQ(m->job_status, "Reading tracks");
    EXPECT_TRUE(qui_job_can_cancel(m));
    EXPECT_FALSE(qui_job_cancel_requested(m));
    qui_job_cancel(m);
    EXPECT_TRUE(qui_job_cancel_requested(m));
    // A cancel is just a request. The callback learns of it from the answer to its next progress
    // call, so it has to take another step before last_answer can be 0.
    next_step();
    wait_step();
    EXPECT_EQ(s.last_answer.load(), 0);
    qui_job_poll(m);
    EXPECT_STREQ(m->job_status, "Reading tracks");
    next_step();
    finish(m);
    // The script still returns 1 here, but a job with a cancel request ends as canceled, with a
    // status and no error.
    EXPECT_STREQ(m->job_status, "Game image preparation canceled.");
    EXPECT_STREQ(m->job_error, "");
    EXPECT_FALSE(qui_job_can_cancel(m));
    EXPECT_EQ(qui_job_slot.owner, nullptr);
}

TEST_F(JobTest, CancelAfterTheCallbackEndedStillCancels)
{
    QuiModel *m = start_cancellable();
    // Waits for the done flag without polling, because a poll would take the result and leave
    // nothing to cancel. The flag is read under the lock, as the job's thread sets it.
    for (int i = 0; i < 10000; ++i) {
        qui_job_lock();
        const bool done = qui_job_slot.done;
        qui_job_unlock();
        if (done)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The callback has returned 1 but the result has not been taken yet. The cancel wins, and the
    // earlier selection stays.
    qui_job_cancel(m);
    finish(m);
    EXPECT_STREQ(m->job_status, "Game image preparation canceled.");
    EXPECT_STREQ(m->image_path, previous.c_str());
}

TEST_F(JobTest, CancellablePrepareResults)
{
    struct Case {
        const char *what;
        int result;
        const char *output;
        const char *message;
        const char *status;
        const char *error;
    } cases[] = {
        {"same path, verified", 1, "", "", "Game image ready.", ""},
        {"another path", 1, "/elsewhere.nes", "", "", "The prepared game image did not retain its original source."},
        {"failed", 0, "", "", "", "Game image preparation failed; previous selection retained."},
        {"failed with a message", 0, "", "disc unreadable", "", "disc unreadable"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // One script serves all four cases, so result, output and message are set again on each
        // turn, before the thread starts.
        s.result = c.result;
        // In the second case the callback returns 1, yet the job fails: a cancellable prepare has
        // to hand back the path it was given, and "/elsewhere.nes" is another one.
        s.output = c.output;
        s.message = c.message;
        QuiModel *m = start_cancellable();
        finish(m);
        EXPECT_STREQ(m->job_status, c.status);
        EXPECT_STREQ(m->job_error, c.error);
        EXPECT_STREQ(m->job_title, "");
        // An empty status marks a failed case. A successful one sets build_done and selects the
        // new image, a failed one does neither.
        EXPECT_EQ(m->build_done, c.status[0] != '\0');
        EXPECT_EQ(m->image_path, c.status[0] ? host.fixture_path : previous);
    }
}

TEST_F(JobTest, PlainPrepareKeepsTheBarAndCutsTexts)
{
    const std::string long_text(300, 'x');
    s.steps = 3;
    s.fractions[0] = 0.5f;
    s.texts[0] = "half";
    s.fractions[1] = -1.0f;
    s.texts[1] = "";
    s.fractions[2] = 0.75f;
    s.texts[2] = long_text.c_str();
    // Unlike the cancellable kind, a plain prepare may return another path, which then becomes the
    // selected image. The file is written so that this path exists.
    const std::string out = host.write("prepared.nes", host.fixture);
    s.output = out;
    host.config.build_available = 1;
    host.config.prepare_progress_fn = run_script;
    host.config.prepare_progress_text = "Working…";
    QuiModel *m = init(host.fixture_path.c_str());
    qui_model_start_prepare(m);
    ASSERT_TRUE(m->job_running);
    EXPECT_STREQ(m->job_status, "Working…");
    EXPECT_STREQ(m->job_title, "");
    // A second start while the job runs does nothing.
    qui_model_start_prepare(m);
    wait_step();
    qui_job_poll(m);
    EXPECT_FLOAT_EQ(m->job_progress, 0.5f);
    EXPECT_STREQ(m->job_status, "half");
    next_step();
    wait_step();
    qui_job_poll(m);
    EXPECT_FLOAT_EQ(m->job_progress, 0.5f); // -1 of a plain job is not copied
    EXPECT_STREQ(m->job_status, "half");    // nor an empty text
    next_step();
    wait_step();
    qui_job_poll(m);
    // The text of 300 characters is cut to its first 255.
    EXPECT_EQ(std::string(m->job_status), long_text.substr(0, 255));
    next_step();
    finish(m);
    EXPECT_STREQ(m->job_status, "Disc ready.");
    EXPECT_TRUE(m->build_done);
    EXPECT_STREQ(m->image_path, out.c_str());
}

TEST_F(JobTest, MissingCallbacksAndDefaultFailures)
{
    struct Case {
        int kind;
        const char *error;
    } cases[] = {
        {QUI_JOB_PREPARE, "No prepare callback."},
        {QUI_JOB_REBUILD, "No rebuild callback."},
        {QUI_JOB_PGO_OPTIMIZE, "No PGO optimize callback."},
        {QUI_JOB_FMV_TIMING, "No FMV timing optimize callback."},
        {QUI_JOB_BIOS, "No BIOS prepare callback."},
        {QUI_JOB_DLC_IMPORT, "No DLC import callback."},
    };
    QuiModel *m = init(host.fixture_path.c_str());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        // The slot is filled by hand, so each kind gets as far as looking for its callback. The
        // host sets none of them here.
        ASSERT_TRUE(qui_job_fill(m, c.kind, "in"));
        m->job_running = true;
        ASSERT_EQ(qui_job_start(m), 1);
        finish(m);
        // A DLC import sums up its batch in dlc_status. With no files queued the sum is "0
        // installed".
        if (c.kind == QUI_JOB_DLC_IMPORT) {
            EXPECT_EQ(std::string(m->dlc_status), "0 installed");
            continue;
        }
        EXPECT_STREQ(m->job_error, c.error);
    }
}

TEST_F(JobTest, BuildJobsAndTheRestartAfterABuild)
{
    host.config.build_available = 1;
    host.config.rebuild_fn = run_script;
    host.config.pgo_optimize_fn = run_script;
    host.config.build_flag_a = 1;
    QuiModel *m = init(host.fixture_path.c_str());
    s.output = "/build/out.exe";
    EXPECT_EQ(qui_model_start_rebuild(m), 1);
    EXPECT_STREQ(m->job_status, "Building game…");
    finish(m);
    EXPECT_STREQ(m->job_status, "Build complete — restarting…");
    EXPECT_STREQ(m->job_output_path, "/build/out.exe");
    EXPECT_EQ(m->run_result, 3);
    // The successful rebuild set this to 3. It is cleared so that the check at the end shows a
    // failed build leaves it alone.
    m->run_result = 0;
    s.result = 0;
    // A failed build puts the saved BIOS path back into the settings and clears the flag, so the
    // saved path is used once.
    m->bios_previous_saved = true;
    strcpy(m->bios_previous_path, "/bios/old.bin");
    strcpy(m->settings.bios_path, "/bios/new.bin");
    ASSERT_TRUE(qui_job_fill(m, QUI_JOB_PGO_OPTIMIZE, m->image_path));
    m->job_running = true;
    qui_job_start(m);
    finish(m);
    EXPECT_STREQ(m->job_error, "FMV optimize failed.");
    EXPECT_STREQ(m->settings.bios_path, "/bios/old.bin");
    EXPECT_FALSE(m->bios_previous_saved);
    EXPECT_EQ(m->run_result, 0);
}

TEST_F(JobTest, BiosJob)
{
    host.config.build_available = 1;
    host.config.bios_prepare_fn = bios_script;
    QuiModel *m = init(host.fixture_path.c_str());
    // With a BIOS path in the settings and bios_prepare_fn set, qui_model_start_prepare picks the
    // BIOS job here, as the title below shows.
    strcpy(m->settings.bios_path, host.fixture_path.c_str());
    m->setup_open = true;
    qui_model_start_prepare(m);
    EXPECT_FALSE(m->setup_open);
    EXPECT_STREQ(m->job_title, "Prepare this BIOS");
    EXPECT_STREQ(m->job_status, "Compiling your BIOS for this build…");
    finish(m);
    EXPECT_STREQ(m->job_status, "BIOS ready.");
    s.result = 0;
    // An empty message makes the job show its default failure text.
    s.message = "";
    // With this flag set, a failed BIOS job opens the setup again. The earlier start closed it, so
    // setup_open can only be true through the failure.
    m->bios_switch_from_setup = true;
    qui_model_start_prepare(m);
    finish(m);
    EXPECT_STREQ(m->job_error, "BIOS prepare failed.");
    EXPECT_TRUE(m->setup_open);
    EXPECT_FALSE(m->bios_switch_from_setup);
}

// DLC imports: the first entry of every batch whose name holds "bad" fails.
std::atomic<int> dlc_calls{0};
// Counts its calls in an atomic, because it runs on the job's thread while the test reads the
// count. It writes err when it returns 0 and leaves it alone otherwise.
int32_t import_dlc(void *, const char *path, char *err, int32_t size)
{
    ++dlc_calls;
    if (strstr(path, "bad")) {
        snprintf(err, static_cast<size_t>(size), "not a DLC package");
        return 0;
    }
    return 1;
}

TEST_F(JobTest, DlcBatchReportsEachFile)
{
    host.config.dlc_import_fn = import_dlc;
    QuiModel *m = init(host.fixture_path.c_str());
    // The 605 characters are more than a batch entry can hold.
    const std::string overlong = "/dlc/" + std::string(600, 'o');
    // The last path uses backslashes, and its report line must still show just "c.pkg".
    const char *paths[4] = {"/dlc/a.pkg", "/dlc/bad.pkg", overlong.c_str(), "C:\\dlc\\c.pkg"};
    // The counter is a global and may hold calls from an earlier run.
    dlc_calls = 0;
    qui_model_import_dlc(m, paths, 4);
    ASSERT_TRUE(m->dlc_import_running);
    EXPECT_STREQ(m->job_title, "Importing DLC");
    // Nothing else starts while it runs.
    qui_model_import_dlc(m, paths, 1);
    finish(m);
    EXPECT_EQ(dlc_calls.load(), 3); // the overlong path is never handed over
    EXPECT_FALSE(m->dlc_import_running);
    EXPECT_TRUE(m->dlc_message_visible);
    // The two failures are bad.pkg, which the callback refused, and the overlong path, which
    // counts although no callback saw it.
    EXPECT_STREQ(m->dlc_status, "2 installed, 2 failed");
    EXPECT_STREQ(m->dlc_folder, "C:\\dlc\\c.pkg");
    ASSERT_NE(m->dlc_report, nullptr);
    // The overlong path was never stored, so its line has no name.
    EXPECT_STREQ(m->dlc_report, "a.pkg: Installed\nbad.pkg: not a DLC package\n"
                                ": Invalid or overlong DLC path\nc.pkg: Installed\n");

    // With the game running, the summary adds that a restart is needed. This batch has no failure,
    // so the message flag set by the first batch goes back to false. dlc_installed is 3 and not 5,
    // so it counts this batch alone.
    m->game_running = true;
    const char *good[3] = {"/dlc/x", "/dlc/y", "/dlc/z"};
    qui_model_import_dlc(m, good, 3);
    finish(m);
    EXPECT_STREQ(m->dlc_status, "3 installed; restart to use");
    EXPECT_FALSE(m->dlc_message_visible);
    EXPECT_EQ(m->dlc_installed, 3u);
}

TEST_F(JobTest, DlcRefusals)
{
    host.config.dlc_import_fn = import_dlc;
    QuiModel *m = init(host.fixture_path.c_str());
    const char *one[1] = {"/dlc/a"};
    qui_model_import_dlc(m, one, 0);
    EXPECT_FALSE(m->job_running);
    // The missing key stops the import before a job starts, and the reason goes into dlc_status.
    m->system_source_required = true;
    qui_model_import_dlc(m, one, 1);
    EXPECT_STREQ(m->dlc_status, "Common key required in Settings");
    EXPECT_TRUE(m->dlc_message_visible);
    EXPECT_FALSE(m->job_running);
}

struct ImportStub {
    std::string package, feature, resource, source, image;
    int result = 1;
};
ImportStub *import_stub = nullptr;
// Copies its arguments into the stub, reports progress once and returns the stub's result, with an
// error text on failure. The test reads the stub after finish(), so plain strings need no lock.
int32_t import_resource(void *, const char *package, const char *feature, const char *resource, const char *source,
                        const char *image, QuarnModProgressFn progress, void *data, char *err, int32_t size)
{
    ImportStub &s = *import_stub;
    s.package = package;
    s.feature = feature;
    s.resource = resource;
    s.source = source;
    s.image = image;
    progress(data, 0.5f, "unpacking");
    if (!s.result)
        snprintf(err, static_cast<size_t>(size), "the archive is damaged");
    return s.result;
}

TEST_F(JobTest, ContentImportIsQueuedForTheUiLoop)
{
    ImportStub stub;
    import_stub = &stub;
    host.provider.import_resource = import_resource;
    QuiModel *m = init();
    qui_model_import_mod_resource(m, "pkg", "feat", "res", "/src/pack.zip");
    EXPECT_STREQ(m->preset_error, "Select your game image before importing content.");
    qui_model_select_image_file(m, host.fixture_path.c_str());
    // 96 characters are too many for the package name, so the request is refused before it is
    // queued.
    const std::string too_long(96, 'p');
    qui_model_import_mod_resource(m, too_long.c_str(), "feat", "res", "/src/pack.zip");
    EXPECT_STREQ(m->preset_error, "The selected resource path is too long or invalid.");
    qui_model_import_mod_resource(m, "pkg", "feat", "res", "");
    EXPECT_STREQ(m->preset_error, "The selected resource path is too long or invalid.");
    // Emptied so that the check after the second import shows that it wrote no message.
    m->preset_error[0] = '\0';

    qui_model_import_mod_resource(m, "pkg", "feat", "res", "/src/pack.zip");
    // job_running is already true although the import is just queued. qui_job_start_queued starts
    // it, called here in place of the UI loop, and without that call finish() would poll in vain.
    ASSERT_TRUE(m->job_running);
    EXPECT_STREQ(m->job_title, "Importing game content");
    EXPECT_STREQ(m->job_status, "Checking your files and preparing content...");
    // Another import while this one waits does nothing and shows nothing.
    qui_model_import_mod_resource(m, "other", "feat", "res", "/src/other.zip");
    EXPECT_STREQ(m->preset_error, "");
    qui_job_start_queued(m);
    finish(m);
    // "pkg" and not "other" also shows that the second request did not overwrite the waiting one.
    EXPECT_EQ(stub.package, "pkg");
    EXPECT_EQ(stub.source, "/src/pack.zip");
    EXPECT_EQ(stub.image, host.fixture_path);
    // preset_error carries the success text as well, so a text in it does not mean failure.
    EXPECT_STREQ(m->preset_error, "Content imported. Changes apply on PLAY.");
    EXPECT_STREQ(m->job_title, "");

    stub.result = 0;
    qui_model_import_mod_resource(m, "pkg", "feat", "res", "/src/pack.zip");
    qui_job_start_queued(m);
    finish(m);
    EXPECT_STREQ(m->preset_error, "the archive is damaged");
    // The stub is a local, so the global pointer must not outlive this function.
    import_stub = nullptr;
}

TEST_F(ModelTest, NativeSaveImport)
{
    const std::string save = host.write_text("game.sav", "OLDSAVE!");
    host.config.save_path = save.c_str();
    // Both test saves, "OLDSAVE!" and "NEWSAVE!", have exactly these 8 bytes.
    host.config.save_import_size = 8;
    QuiModel *m = init(host.fixture_path.c_str());
    struct Case {
        const char *what;
        std::string source;
        const char *status;
    } cases[] = {
        {"the save itself", save, "That file is already the current save."},
        {"wrong size", host.write_text("small.sav", "abc"), "Save import rejected: 3 bytes; expected 8 native save bytes."},
        {"missing", host.path("none.sav"), "Save import rejected: -1 bytes; expected 8 native save bytes."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        testing::internal::CaptureStderr();
        qui_model_import_save_file(m, c.source.c_str());
        testing::internal::GetCapturedStderr();
        EXPECT_STREQ(m->save_status, c.status);
        // Each refusal has to leave the current save untouched. The size of -1 in the last case
        // stands for a file that could not be read.
        EXPECT_EQ(Host::read_text(save), "OLDSAVE!");
    }
    const std::string good = host.write_text("new.sav", "NEWSAVE!");
    testing::internal::CaptureStderr();
    qui_model_import_save_file(m, good.c_str());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_STREQ(m->save_status, "Imported 8 native save bytes.");
    EXPECT_EQ(Host::read_text(save), "NEWSAVE!");
    // The import keeps the replaced save next to the new one, so both contents are checked.
    EXPECT_EQ(Host::read_text(save + ".bak"), "OLDSAVE!");
    EXPECT_NE(err.find("[launcher:save-import] imported source=\"" + good + "\""), std::string::npos);

    // With an expected size of 0 the message names no number of bytes, and an empty file is still
    // refused.
    m->save_import_size = 0;
    qui_model_import_save_file(m, host.write_text("empty.sav", "").c_str());
    EXPECT_STREQ(m->save_status, "Save import rejected: the file is empty or unreadable.");
}

} // namespace
