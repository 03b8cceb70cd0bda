// The script driver's steps against a harness model, without a window:
// pages, waits, model-free steps while a job runs, injected events, stops.
#include <gtest/gtest.h>

#include "launcher/services/jobs.h"
#include "launcher/services/script_driver.h"
#include "launcher_harness.h"

#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

// Feeds short scripts to the script driver and checks, call by call, what it did to the model and
// to SDL's event queue. A test builds a model with init(), hands load() a list of commands parted
// by semicolons, and then calls qui_script_step or qui_script_step_early by hand, with a null
// first argument. The driver keeps its place in the global qui_script, not in the model, so load()
// and TearDown() read the script anew. Commands that inject input are checked through events(),
// which takes the pushed events back out of the queue.
class ScriptSteps : public qui_test::ModelTest {
protected:
    void SetUp() override
    {
        // Only the event subsystem is started, enough for a queue without a window. The flush
        // drops what start-up queued, so the tests can compare exact event counts.
        ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0);
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    void TearDown() override
    {
        // The variable goes before the reload, so the global driver does not carry this test's
        // script into the next one.
        unsetenv("ZKL_SCRIPT");
        qui_script.keep = false;
        qui_script_load();
        SDL_Quit();
        qui_test::ModelTest::TearDown();
    }
    void load(const char *script)
    {
        // The last argument lets a second load() in the same test replace the first script.
        setenv("ZKL_SCRIPT", script, 1);
        qui_script.keep = false;
        qui_script_load();
    }
    // The events the steps pushed, of the given types.
    std::vector<SDL_Event> events(Uint32 first, Uint32 last)
    {
        // SDL_GETEVENT removes what it returns, so a range of types can be read only once. At most
        // 64 events come back, and an SDL error (a negative count) gives an empty list.
        std::vector<SDL_Event> out(64);
        int n = SDL_PeepEvents(out.data(), int(out.size()), SDL_GETEVENT, first, last);
        out.resize(n > 0 ? size_t(n) : 0);
        return out;
    }
};

TEST_F(ScriptSteps, ViewNamesAreExact)
{
    QuiModel *m = init();
    // An unknown name still uses up its step: five commands take five calls, and closing takes a
    // sixth.
    load("view:SETTINGS;view:settings;view:mods;view:dashboard;view:nowhere");
    qui_script_step(nullptr, m);
    EXPECT_EQ(m->page, 0); // capitals name no page
    qui_script_step(nullptr, m);
    EXPECT_EQ(m->page, 1);
    qui_script_step(nullptr, m);
    EXPECT_EQ(m->page, 4);
    qui_script_step(nullptr, m);
    EXPECT_EQ(m->page, 0);
    qui_script_step(nullptr, m);
    EXPECT_EQ(m->page, 0);
    EXPECT_EQ(m->run_result, 0);
    qui_script_step(nullptr, m); // the end of the script closes the launcher
    EXPECT_EQ(m->run_result, 2);
}

TEST_F(ScriptSteps, EarlyStepsRunOnlyModelFreeCommands)
{
    QuiModel *m = init();
    load("wait:1;view:settings;quit");
    EXPECT_FALSE(qui_script_step_early(nullptr)); // wait:1 runs
    EXPECT_FALSE(qui_script_step_early(nullptr)); // the waited step
    EXPECT_FALSE(qui_script_step_early(nullptr)); // view: waits for the model
    EXPECT_FALSE(qui_script_step_early(nullptr));
    // Commands count from 0, so 1 is view:settings: the refused early calls left the cursor on it
    // for the full step below.
    EXPECT_EQ(qui_script.cursor, 1);
    qui_script_step(nullptr, m);
    EXPECT_EQ(m->page, 1);
    EXPECT_TRUE(qui_script_step_early(nullptr)); // quit asks to close
}

TEST_F(ScriptSteps, ClicksKeysAndPadEvents)
{
    QuiModel *m = init();
    load("click:10,20,6;click:30.5,40;key:escape;padaxis:6,100;padaxis:1,40000;padaxis:2,-32768;"
         "padbutton:32;padbutton:3;text:abcdefghijklmnopqrstuvwxyz0123456789");
    // One call for each of the nine commands; those that push nothing use up a call too.
    for (int i = 0; i < 9; ++i)
        qui_script_step(nullptr, m);
    std::vector<SDL_Event> mouse = events(SDL_MOUSEMOTION, SDL_MOUSEWHEEL);
    ASSERT_EQ(mouse.size(), 3u); // button 6 does nothing; x, y alone click with button 1
    EXPECT_EQ(mouse[0].type, SDL_MOUSEMOTION);
    EXPECT_EQ(mouse[0].motion.x, 30);
    EXPECT_EQ(mouse[1].type, SDL_MOUSEBUTTONDOWN);
    EXPECT_EQ(mouse[1].button.button, 1);
    EXPECT_EQ(mouse[1].button.clicks, 1);
    EXPECT_EQ(mouse[2].type, SDL_MOUSEBUTTONUP);
    EXPECT_EQ(mouse[2].button.y, 40);
    std::vector<SDL_Event> keys = events(SDL_KEYDOWN, SDL_KEYUP);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].key.keysym.sym, SDLK_ESCAPE);
    std::vector<SDL_Event> axes = events(SDL_CONTROLLERAXISMOTION, SDL_CONTROLLERAXISMOTION);
    // SDL's axes run from 0 to 5 and their values from -32768 to 32767, so the lowest value
    // passes.
    ASSERT_EQ(axes.size(), 1u); // axis 6 and the value 40000 do nothing
    EXPECT_EQ(axes[0].caxis.which, 42);
    EXPECT_EQ(axes[0].caxis.value, -32768);
    std::vector<SDL_Event> buttons = events(SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLERBUTTONUP);
    ASSERT_EQ(buttons.size(), 2u); // button 32 does nothing
    EXPECT_EQ(buttons[0].cbutton.button, 3);
    EXPECT_EQ(buttons[0].cbutton.state, SDL_PRESSED);
    EXPECT_EQ(buttons[1].cbutton.state, SDL_RELEASED);
    std::vector<SDL_Event> text = events(SDL_TEXTINPUT, SDL_TEXTINPUT);
    ASSERT_EQ(text.size(), 1u);
    // SDL's text field has 32 bytes with the terminator: 26 letters and 5 digits fit.
    EXPECT_STREQ(text[0].text.text, "abcdefghijklmnopqrstuvwxyz01234"); // its first 31 bytes
}

TEST_F(ScriptSteps, PlayRefusedStopsTheRun)
{
    QuiModel *m = init(); // no image: PLAY's gate refuses
    load("player:9;play;view:settings");
    // The hook stands in for PLAY and returns the gate's answer, 0 here, which the driver takes as
    // a refusal and closes with run_result 2.
    qui_script_set_play_hook([](QuiModel *model, const char *) { return int(qui_model_can_start(model)); });
    qui_script_step(nullptr, m);
    EXPECT_EQ(m->current_player, 7); // clamped to 0..7
    qui_script_step(nullptr, m);
    EXPECT_EQ(m->run_result, 2);
    qui_script_step(nullptr, m); // a closing model runs nothing more
    EXPECT_EQ(m->page, 0);
    // The hook is set without naming a model, so it would otherwise stay for later tests.
    qui_script_set_play_hook(nullptr);
}

TEST_F(ScriptSteps, RefusedNetplayAndMalformedSystemFiles)
{
    QuiModel *m = init();
    // A malformed selection is reported but does not end the script, and wait-ready does not hold
    // it up here: the third call reaches netplay:join.
    load("system-file:|x;wait-ready;netplay:join");
    testing::internal::CaptureStderr();
    qui_script_step(nullptr, m);
    qui_script_step(nullptr, m);
    qui_script_step(nullptr, m);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[dbg] Invalid system-file selection\n"), std::string::npos) << err;
    EXPECT_NE(err.find("[dbg] netplay command refused: netplay:join\n"), std::string::npos) << err;
    EXPECT_EQ(m->run_result, 2);
}

// A plain function pointer cannot carry state, so the path it was given is kept here.
std::string prepared;
int32_t prepare_into_itself(const char *input, char *out, int32_t out_size, char *, int32_t, QuiProgressCancellableFn,
                            void *)
{
    prepared = input;
    std::snprintf(out, size_t(out_size), "%s", input);
    return 1;
}

TEST_F(ScriptSteps, MediaWaitsForItsKeyThenIsPrepared)
{
    char source[256] = "";
    // The host's source path starts empty, which is what makes the media command wait for a key.
    host.use_system_source(source, sizeof source, true, prepare_into_itself);
    QuiModel *m = init(host.fixture_path.c_str());
    const std::string disc = host.write("disc.bin", host.fixture);
    load(("media:" + disc + ";media-key:/keys/keys.bin").c_str());
    qui_script_step(nullptr, m);
    EXPECT_FALSE(m->job_running);
    // The waiting disc path is kept 256 bytes into system_source_texts.
    EXPECT_STREQ(m->system_source_texts + 256, disc.c_str());
    // The key fills the host's own buffer and starts the waiting job in the same step.
    qui_script_step(nullptr, m);
    EXPECT_STREQ(source, "/keys/keys.bin");
    ASSERT_TRUE(m->job_running);
    // The bound of 10000 rounds, at least 1 ms each, makes a stuck job fail the assertion below
    // instead of hanging the test.
    for (int i = 0; m->job_running && i < 10000; ++i) {
        qui_job_poll(m);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(m->job_running);
    EXPECT_EQ(prepared, disc);

    // Without a system-source service "media:" is not the host's to take.
    host.config.system_source_service = 0;
    host.config.build_available = 1;
    m = init(host.fixture_path.c_str());
    load(("media:" + disc).c_str());
    qui_script_step(nullptr, m);
    EXPECT_FALSE(m->job_running);
    // The image given to init() is still selected; the disc path was not taken.
    EXPECT_STREQ(m->image_path, host.fixture_path.c_str());
}

} // namespace
