// Home, Settings, PLAY and the launch job against a model and an ImGui context
// without a window: the refusals and tooltips of PLAY, the commit and its
// failure text, the worker, the section registry, the rows and the shader
// presets.
#include "launcher/shell/footer.h"
#include "launcher/shell/launch_job.h"
#include "launcher/shell/settings_pages.h"
#include "launcher/shell/shader_presets.h"
#include "launcher/shell/shell.h"

#include "drawn_text.h"
#include "imgui_headless.h"
#include "launcher_harness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <imgui.h>

#include <cmath>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using qui_test::ModelTest;

// Adds an ImGui context without a window and a theme to ModelTest, which supplies the host and
// init(). Tests set up host first and call init() afterwards, because the model is built from that
// state.
class LauncherPages : public ModelTest {
protected:
    void SetUp() override
    {
        qui_test::imgui_headless_begin(1000, 700, &theme);
    }
    void TearDown() override
    {
        // Tests point qui_active_launch_job at a job on their own stack, which is gone by now.
        // Clearing both globals keeps the next test from following a dead pointer.
        qui_active_theme = nullptr;
        qui_active_launch_job = nullptr;
        ImGui::DestroyContext();
        ModelTest::TearDown();
    }
    // One frame of a page inside a window.
    template <class F> void frame(F draw)
    {
        // Ends with EndFrame and not Render, so the page code runs but no draw data is made. Tests
        // that read the drawn text run their own frames and call Render.
        ImGui::NewFrame();
        ImGui::SetNextWindowSize(ImVec2(1000, 700));
        ImGui::Begin("##launcher");
        draw();
        ImGui::End();
        ImGui::EndFrame();
    }
    QuiTheme theme{};
};

TEST_F(LauncherPages, PlayWithoutARomIsDisabledAndSaysWhy)
{
    QuiModel *m = init();
    EXPECT_FALSE(qui_play_enabled(m));
    char reason[256];
    qui_play_disabled_reason(m, reason, sizeof reason);
    EXPECT_STREQ(reason, "Select a valid ROM first");
    EXPECT_STREQ(qui_play_label(m, false), "PLAY");
    // The action has to refuse by itself as well as through the disabled button: it returns 0 and
    // leaves no launch pending.
    EXPECT_EQ(qui_play_action(m), 0);
    EXPECT_FALSE(qui_model_launch_pending(m));
}

TEST_F(LauncherPages, AnUnknownRomShowsItsVerdictAndNote)
{
    std::vector<uint8_t> other = qui_test::fixture_rom();
    // Flipping bits in one byte keeps the size and changes the content, so the file no longer
    // matches the known dump.
    other[999] ^= 0x55;
    QuiModel *m = init(host.write("other.nes", other).c_str());
    EXPECT_FALSE(qui_play_enabled(m));
    char reason[1200];
    qui_play_disabled_reason(m, reason, sizeof reason);
    // rfind with position 0 can match only at the start, so this is a prefix test; the rest of the
    // note may change freely.
    EXPECT_EQ(std::string(reason).rfind("ROM not recognized\nThis file matches no known dump", 0), 0u) << reason;
}

TEST_F(LauncherPages, PlayAsksForALaunchOnceAndTheCommitEndsTheLauncher)
{
    QuiModel *m = init(host.fixture_path.c_str());
    QuiLaunchJob job;
    // qui_launch_commit takes only the model, so the job is published through this global before
    // the commit.
    qui_active_launch_job = &job;
    ASSERT_TRUE(qui_play_enabled(m));
    EXPECT_EQ(qui_play_action(m), 1);
    EXPECT_EQ(qui_play_action(m), 0); // the second press in the same frame is refused
    EXPECT_STREQ(qui_play_label(m, qui_play_enabled(m)), "Launching...");
    // The loop: one frame later the launch state reaches the commit.
    EXPECT_FALSE(qui_model_take_launch_request(m));
    ASSERT_TRUE(qui_model_take_launch_request(m));
    const bool ok = qui_launch_commit(m);
    qui_model_finish_launch(m, ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(m->run_result, 1);
    // Two presses and one commit must add up to a single preparation, made with the path of the
    // chosen ROM.
    EXPECT_EQ(host.stub.prepare_play_calls, 1);
    EXPECT_EQ(host.stub.prepare_play_path, host.fixture_path);
}

TEST_F(LauncherPages, AFailingPreparationLeavesTheProviderTextAndShowsTheModsPage)
{
    host.stub.prepare_play_result = 0;
    host.stub.last_error = "Feature 'fast' conflicts with 'slow'.";
    QuiModel *m = init(host.fixture_path.c_str());
    QuiLaunchJob job;
    qui_active_launch_job = &job;
    ASSERT_EQ(qui_play_action(m), 1);
    // The first take answers false, as the test above checks, so its result is ignored here; the
    // second one reaches the commit.
    qui_model_take_launch_request(m);
    ASSERT_TRUE(qui_model_take_launch_request(m));
    const bool ok = qui_launch_commit(m);
    qui_model_finish_launch(m, ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(m->run_result, 0);
    EXPECT_STREQ(m->status_line, "Feature 'fast' conflicts with 'slow'.");
    // A failed preparation moves the user to the mods page, with the provider's sentence in the
    // status line, and run_result stays 0 so the launcher does not end.
    EXPECT_EQ(m->page, QUI_PAGE_MODS);
    EXPECT_FALSE(qui_model_launch_pending(m)); // PLAY can be pressed again

    // An empty provider text falls back to the launcher's own.
    host.stub.last_error = "";
    // The answers of qui_launch_job_begin seen in these tests are 1 for ready to launch, 2 for a
    // worker that has to run first, and 3 for a failure with its text in error2.
    EXPECT_EQ(qui_launch_job_begin(&job, m->mods, false, host.fixture_path.c_str()), 3);
    EXPECT_STREQ(job.error2, "The mod operation failed.");
    // No provider, or one without prepare_play: nothing to prepare.
    EXPECT_EQ(qui_launch_job_begin(&job, nullptr, false, ""), 1);
    // Value initialisation leaves every pointer null, prepare_play included, which must count as
    // nothing to prepare and not as a failure.
    QuarnModProvider bare{};
    EXPECT_EQ(qui_launch_job_begin(&job, &bare, false, ""), 1);
}

// A staged provider: prepare_begin says whether the image is prepared for the current plan.
struct Staged {
    // 1 lets the commit follow at once; 0 sends the job to the worker first.
    int begin_answer = 1;
    int commits = 0;
    // The provider is a table of plain function pointers, so these are static and get their object
    // back from the context pointer.
    static int32_t begin(void *ctx, const char *) { return static_cast<Staged *>(ctx)->begin_answer; }
    // The fixed 7 is found again in job.plan_token, which shows that the wait's answer was kept.
    static uint64_t wait(void *) { return 7; }
    static int32_t commit(void *ctx, const char *)
    {
        ++static_cast<Staged *>(ctx)->commits;
        return 1;
    }
    // Reports 1000 steps from 0 to 0.999. A progress answer of zero means cancelled, and the work
    // then returns 0, which the job counts as a failure.
    static int worker(void *, const char *, QuiWorkerProgressFn progress, QuiWorkerJob *w)
    {
        for (int i = 0; i < 1000; ++i)
            if (!progress(w, i / 1000.0f, "working"))
                return 0; // cancelled
        return 1;
    }
};

TEST_F(LauncherPages, StagedPreparationCommitsAtOnceWhenAlreadyPrepared)
{
    Staged s;
    QuarnModProvider p{};
    p.context = &s;
    p.prepare_play = Staged::commit;
    // The provider stores these with their types erased. Calling a function through a wrong type
    // is undefined, so the signatures in Staged must stay exactly those the launcher casts back
    // to.
    p.prepare_begin = reinterpret_cast<QuarnModOpaqueFn>(Staged::begin);
    p.prepare_wait = reinterpret_cast<QuarnModOpaqueFn>(Staged::wait);
    p.prepare_worker = reinterpret_cast<void *>(Staged::worker);
    QuiLaunchJob job;
    // With begin answering 1 the whole preparation happens inside this call: one commit, the token
    // stored and no thread left to wait for.
    EXPECT_EQ(qui_launch_job_begin(&job, &p, false, "/x.nes"), 1);
    EXPECT_EQ(s.commits, 1);
    EXPECT_EQ(job.plan_token, 7u);
    EXPECT_FALSE(job.busy);

    // Not prepared yet: the worker runs; cancelling it stops the work, which then fails.
    s.begin_answer = 0;
    // The same job is used again after a finished run. This time begin only records the work; the
    // thread starts later, at the spawn, and commit_after notes that a commit is still owed.
    EXPECT_EQ(qui_launch_job_begin(&job, &p, false, "/x.nes"), 2);
    EXPECT_TRUE(job.busy && job.start_pending && job.commit_after && job.has_worker);
    // Set before the thread exists, so the result does not depend on how many of the 1000 steps a
    // fast worker gets through.
    job.cancel = true;
    qui_worker_job_spawn(&job);
    // Collect answers without blocking until the worker is done, so the loop polls it. After the
    // last call the thread has been joined, which the check on joinable confirms.
    while (!qui_launch_job_collect(&job)) {
    }
    EXPECT_FALSE(job.ok);
    EXPECT_FALSE(job.thread.joinable());
    qui_worker_job_destroy(&job);
}

int work_ok(void *, const char *) { return 1; }
int work_fails(void *, const char *) { return 0; }
// An exception that left a thread's function would end the process. The job has to catch it on the
// worker and hand its what() text over as the error.
int work_throws(void *, const char *) { throw std::runtime_error("disk full"); }
// An empty provider text, so the failing case must show the launcher's own sentence.
const char *no_text(void *) { return ""; }

TEST(LaunchWorker, RunsWorkOnItsThreadAndReportsFailures)
{
    QuiWorkerJob w;
    // A request without a work function is refused and must leave the job free for the requests
    // below.
    EXPECT_FALSE(qui_worker_job_request(&w, nullptr, nullptr, nullptr, "", nullptr));
    struct Case {
        QuiWorkFn work;
        bool ok;
        const char *error;
    } cases[] = {{work_ok, true, ""}, {work_fails, false, "The mod operation failed."}, {work_throws, false, "disk full"}};
    // One job serves all three cases in turn, so it has to accept a new request after each
    // collected run, a failed one included.
    for (const Case &c : cases) {
        ASSERT_TRUE(qui_worker_job_request(&w, c.work, no_text, nullptr, "/p", nullptr));
        // Refused even before the spawn, since the request itself claims the job. In the two
        // failing cases the run still fails, so the refused work_ok did not replace the waiting
        // work.
        EXPECT_FALSE(qui_worker_job_request(&w, work_ok, nullptr, nullptr, "", nullptr)); // one at a time
        qui_worker_job_spawn(&w);
        while (!qui_launch_job_collect(&w)) {
        }
        EXPECT_EQ(w.ok, c.ok);
        EXPECT_STREQ(w.error, c.error);
    }
    // Progress values outside 0..1 (and NaN) are shown as indeterminate.
    EXPECT_EQ(qui_worker_job_progress(&w, 1.5f, "x"), 1);
    EXPECT_EQ(w.progress, -1.0f);
    // NaN makes every ordered comparison false, so a test written as below 0 or above 1 would let
    // it through. The null message has to be accepted too.
    EXPECT_EQ(qui_worker_job_progress(&w, std::nanf(""), nullptr), 1);
    EXPECT_EQ(w.progress, -1.0f);
    EXPECT_EQ(qui_worker_job_progress(&w, 0.25f, "a quarter"), 1);
    EXPECT_EQ(w.progress, 0.25f);
    EXPECT_STREQ(w.message, "a quarter");
    // From here progress answers 0, the sign on which a worker such as Staged::worker gives up.
    w.cancel = true;
    EXPECT_EQ(qui_worker_job_progress(&w, 0.5f, "later"), 0);
    qui_worker_job_destroy(&w);
}

TEST_F(LauncherPages, RegistryFollowsTheDescriptorLists)
{
    QuiModel *m = init();
    // A section is found only if the console's list names it, the launcher knows it and it has
    // something to show for this model. The checks below break one of these conditions at a time.
    const char *const *home = m->console->home_sections;
    const char *const *settings = m->console->settings_sections;
    EXPECT_NE(qui_settings_tab_find(home, "game", m), nullptr);
    EXPECT_NE(qui_settings_tab_find(home, "controller", m), nullptr);
    EXPECT_EQ(qui_settings_tab_find(home, "video", m), nullptr);    // known, not listed for Home
    EXPECT_EQ(qui_settings_tab_find(settings, "hotkeys", m), nullptr); // not listed for the NES
    EXPECT_NE(qui_settings_tab_find(settings, "video", m), nullptr);
    EXPECT_NE(qui_settings_tab_find(settings, "audio", m), nullptr);
    EXPECT_EQ(qui_settings_tab_find(settings, "system", m), nullptr); // listed, but no BIOS to choose
    EXPECT_EQ(qui_settings_tab_find(nullptr, "video", m), nullptr);
    // The lists end with a null pointer. "nothing" is listed here but not known to the launcher,
    // so being listed is not enough.
    const char *const odd[] = {"nothing", "video", nullptr};
    EXPECT_EQ(qui_settings_tab_find(odd, "nothing", m), nullptr);
    EXPECT_TRUE(qui_display_has_options(m));
    EXPECT_TRUE(qui_display_uses_full_layout(m)); // rewind selects the full layout
    EXPECT_FALSE(qui_audio_has_optional_rows(m));
}

TEST_F(LauncherPages, PagesDrawAndKeepAWindowScaleSetInTheGame)
{
    // Set before init(), so that the model takes the 7 over from the live state.
    host.live.window_scale = 7;
    QuiModel *m = init(host.fixture_path.c_str());
    // The pages are drawn several times, Home in a wide and a narrow layout, so a widget that
    // clamps its value while drawing would show up in the settings checked afterwards.
    for (int i = 0; i < 3; ++i) {
        frame([&] { qui_page_settings(m, &theme); });
        frame([&] { qui_page_home(m, &theme, 1000); });
        frame([&] { qui_page_home(m, &theme, 600); });
        frame([&] { qui_footer(m, &theme, 92); });
    }
    EXPECT_EQ(m->settings.window_scale, 7); // offered 1-6, but a stored 7 is not cut
    EXPECT_EQ(m->settings.volume, 80);
}

TEST(SettingsRows, BuiltInHelpMatchesExactLabels)
{
    EXPECT_NE(qui_row_label_help("Volume"), nullptr);
    // A trailing blank or another letter case is a different label, so renaming a row also means
    // renaming its help entry.
    EXPECT_EQ(qui_row_label_help("Volume "), nullptr);
    EXPECT_EQ(qui_row_label_help("volume"), nullptr);
    EXPECT_STREQ(qui_row_label_help("VSync"), "Synchronize presentation with the display to reduce tearing. This does "
                                              "not increase game simulation speed.");
    const char *caption = nullptr;
    struct Case {
        int ms, position;
        const char *caption;
    } cases[] = {{17, 0, "Experimental"},   {20, 0, "Experimental / Unstable"}, {65, 9, "Experimental"},
                 {70, 10, "Recommended"},   {75, 11, "More reserve"},           {200, 32, "More reserve"}};
    // Near 70 ms one position is 5 ms: 65, 70 and 75 give 9, 10 and 11. 200 ms gives 32, so the
    // step is not the same over the whole range. 17 and 20 share position 0 but not the caption,
    // so the caption follows the milliseconds.
    for (const Case &c : cases) {
        EXPECT_EQ(qui_audio_buffer_position(c.ms, &caption), c.position) << c.ms;
        EXPECT_STREQ(caption, c.caption) << c.ms;
    }
}

TEST(ShaderPresets, NamesAndFiles)
{
    struct Case {
        const char *relative, *name;
    } names[] = {
        {"crt-easy_mode.glslp", "Crt Easy Mode"},
        {"crt/lottes.glsl", "Crt Lottes"},
        {"sharp bilinear.glslp", "Sharp Bilinear"},
        {"v1.2/scan.lines.glsl", "V1.2 Scan.lines"},
        {".glsl", ".glsl"}, // a dot that starts the name is no extension
    };
    // "v1.2/scan.lines.glsl" loses only what follows its last dot, the slash becomes a blank and
    // each word gets a capital, which gives "V1.2 Scan.lines". Dashes and underscores turn into
    // blanks as well.
    for (const Case &c : names)
        EXPECT_EQ(qui_shader_preset_name(c.relative), c.name) << c.relative;
    // The ending is compared without regard to case, and only the last one counts, so "x.glsl.txt"
    // is no preset.
    EXPECT_TRUE(qui_shader_is_preset_file("a/B.GLSLP"));
    EXPECT_TRUE(qui_shader_is_preset_file("x.glsl"));
    EXPECT_FALSE(qui_shader_is_preset_file("x.glsl.txt"));
    EXPECT_FALSE(qui_shader_is_preset_file("readme.txt"));
    // A leading underscore or dot hides a path whether it stands on a folder or on the file
    // itself.
    EXPECT_TRUE(qui_shader_path_hidden("_includes/common.glsl"));
    EXPECT_TRUE(qui_shader_path_hidden(".git/x.glsl"));
    EXPECT_TRUE(qui_shader_path_hidden("crt/_draft.glslp"));
    EXPECT_FALSE(qui_shader_path_hidden("crt/easy.glslp"));
}

TEST_F(LauncherPages, PresetsFolderListsVisiblePresetsSortedAndMatchesStoredForms)
{
    QuiModel *m = init();
    const fs::path root = host.dir / "shaders";
    // Creates the parent folders as needed. The content is a placeholder, since the scan is
    // expected to go by path and name.
    auto put = [&](const char *rel) {
        fs::create_directories((root / rel).parent_path());
        std::ofstream(root / rel) << "void main() {}";
    };
    put("zfast.glsl");
    put("crt-easy_mode.glslp");
    put("crt/Lottes.GLSL");
    put("_inc/common.glsl");
    put(".hidden.glslp");
    put("notes.txt");
    qui_shader_presets_scan_folder(root.string());
    std::vector<std::string> listed;
    for (const QuiShaderPreset &p : qui_shader_presets)
        listed.push_back(p.name);
    // Three of the six files remain: the underscore folder, the dot file and the text file drop
    // out. The order is that of the shown names, not that in which the files were made.
    EXPECT_EQ(listed, (std::vector<std::string>{"Crt Easy Mode", "Crt Lottes", "Zfast"}));
    const std::string easy = (root / "crt-easy_mode.glslp").string();
    EXPECT_TRUE(qui_shader_path_matches(easy, easy));
    // The same file spelt through "crt/..", so comparing the strings is not enough. The crt folder
    // exists because a preset was put there above.
    EXPECT_TRUE(qui_shader_path_matches(easy, (root / "crt" / ".." / "crt-easy_mode.glslp").string()));
    EXPECT_FALSE(qui_shader_path_matches(easy, ""));
    EXPECT_FALSE(qui_shader_path_matches(easy, (root / "zfast.glsl").string()));
    // A path to a file that does not exist has to compare as different and must not raise an
    // error.
    EXPECT_FALSE(qui_shader_path_matches(easy, (root / "gone.glsl").string()));
    // Every scan replaces the global list, so a folder that is missing leaves it empty and not
    // filled with the last results.
    qui_shader_presets_scan_folder((host.dir / "missing").string());
    EXPECT_TRUE(qui_shader_presets.empty());
    (void)m;
}

TEST_F(LauncherPages, APresetTheGameCannotLoadIsMarkedWithTheGamesReason)
{
    // The host's check answers; without one nothing is marked.
    host.config.shader_check_fn = [](const char *path, char *why, int32_t size) -> int32_t {
        const bool broken = std::string(path).find("broken") != std::string::npos;
        std::snprintf(why, size_t(size), "%s", broken ? "broken.glslp: its shader missing.glsl cannot be read" : "");
        return broken ? 0 : 1;
    };
    QuiModel *m = init();
    EXPECT_EQ(qui_shader_problem(m, "/presets/broken.glslp"), "broken.glslp: its shader missing.glsl cannot be read");
    EXPECT_EQ(qui_shader_problem(m, "/presets/fine.glslp"), "");
    EXPECT_EQ(qui_shader_problem(m, ""), "");
    host.config.shader_check_fn = nullptr;
    // The model is built again after the check has been taken out of the config.
    m = init();
    EXPECT_EQ(qui_shader_problem(m, "/presets/broken.glslp"), "");
}

// The Shader combo's preview in the room it has: whole, the name shortened so that the
// marker stays whole, or the name alone; never a marker cut in the middle, never a cut
// inside a character. Here each character is 10 pixels wide.
TEST(ShaderPresets, ThePreviewGivesWayWithTheNameFirst)
{
    // Counts characters rather than bytes: UTF-8 continuation bytes have the form 10xxxxxx and add
    // nothing, so a two-byte letter is 10 wide. The dots, three bytes long, are 10 wide too.
    auto measure = [](const char *text, void *) {
        float w = 0;
        for (const char *c = text; *c; ++c)
            if ((static_cast<unsigned char>(*c) & 0xC0) != 0x80)
                w += 10;
        return w;
    };
    const std::string marker = "(cannot load)", dots = "\xE2\x80\xA6";
    struct {
        const char *name;
        std::string marker;
        float width;
        std::string shown;
    } cases[] = {
        {"Broken Compile", marker, 400, "Broken Compile (cannot load)"},
        {"Broken Compile", marker, 280, "Broken Compile (cannot load)"},
        {"Broken Compile", marker, 270, "Broken Compi" + dots + " (cannot load)"},
        {"Broken Compile", marker, 220, "Broken" + dots + " (cannot load)"}, // no blank before the dots
        {"Broken Compile", marker, 150, "Broken Compile"}, // the name whole, the marker left out
        {"Broken Compile", marker, 120, "Broken Comp" + dots},
        {"Broken Compile", "", 100, "Broken Co" + dots},
        {"Broken Compile", marker, 5, dots},
        {"\xC3\x89" "b\xC3\xA8" "ne", marker, 40, "\xC3\x89" "b\xC3\xA8" + dots},
        {"Scanlines", "", 400, "Scanlines"},
    };
    // Name, blank and marker are 14 + 1 + 13 characters, so 280 just fits. At 270 the blank and
    // marker take 140 and leave 130: twelve letters and the dots. At 150 only the dots would be
    // left for the name, so the marker goes. At 5 the dots are given although they do not fit.
    for (const auto &c : cases)
        EXPECT_EQ(qui_shader_fit_preview(c.name, c.marker, c.width, measure, nullptr), c.shown)
            << c.name << " " << c.width;
}

// The row as the window draws it (in the test's own font): the preview ends where the
// combo's frame does, with the marker whole or not at all.
TEST_F(LauncherPages, TheShaderComboNeverCutsItsMarker)
{
    // Refuses every preset, so the row always has a marker to place.
    host.config.shader_check_fn = [](const char *, char *why, int32_t size) -> int32_t {
        std::snprintf(why, size_t(size), "%s", "the shader does not compile");
        return 0;
    };
    const fs::path root = host.dir / "root";
    fs::create_directories(root / "assets" / "shaders");
    std::ofstream(root / "assets" / "shaders" / "broken_compile.glslp") << "shaders = 1\n";
    qui_set_asset_root(root.string().c_str());
    // The presets folder is remembered between calls, so a changed asset root takes effect only
    // after this. The end of the test undoes both, since they are global.
    qui_shader_presets_forget_folder();
    QuiModel *m = init();
    qui_model_set_custom_shader(m, "assets/shaders/broken_compile.glslp");
    struct {
        float width;
        const char *shown;
    } cases[] = {
        {600, "BrokenCompile(cannotload)"},
        {480, "Broken\xE2\x80\xA6(cannotload)"},
        {420, "BrokenCompi\xE2\x80\xA6"},
    };
    for (const auto &c : cases) {
        // ImGui takes some sizes from the frame before, so the row is drawn twice and the text of
        // the second frame is read.
        for (int i = 0; i < 2; ++i) {
            ImGui::NewFrame();
            ImGui::SetNextWindowSize(ImVec2(1000, 700));
            ImGui::Begin("##launcher");
            ImGui::BeginChild("row", ImVec2(c.width, 60));
            qui_display_shader_row(m, &theme, 0);
            ImGui::EndChild();
            ImGui::End();
            ImGui::Render();
        }
        const std::string text = qui_test::drawn_text();
        // The expected text runs from the label through the preview to the buttons, so a piece of
        // a cut marker between them would break the match.
        EXPECT_TRUE(qui_test::drawn_has(text, std::string("Shader") + c.shown + "BrowseFolderClear")) << c.width << "\n"
                                                                                                   << text;
    }
    qui_set_asset_root(nullptr);
    qui_shader_presets_forget_folder();
}

TEST_F(LauncherPages, ThePresetsFolderIsTheOneTheGameLoadsFromAndShipsTwoPresets)
{
    // Under an asset root, with or without its assets folder: ROOT/assets/shaders, where
    // the game finds "assets/shaders/..." and where the Folder button's tooltip points.
    for (bool with_assets : {true, false}) {
        const fs::path root = host.dir / (with_assets ? "with" : "without");
        fs::create_directories(with_assets ? root / "assets" : root);
        qui_set_asset_root(root.string().c_str());
        qui_shader_presets_forget_folder();
        // The shaders folder is created in neither case, so the answer must be built from the root
        // and not depend on what exists on disk.
        EXPECT_EQ(fs::path(qui_shader_presets_folder()), root / "assets" / "shaders") << with_assets;
    }
    // Beside the program: the two presets we ship, their sources hidden from the list.
    qui_set_asset_root(VORTHUNE_BINARY_DIR);
    qui_shader_presets_forget_folder();
    qui_shader_presets_scan();
    std::vector<std::string> listed;
    for (const QuiShaderPreset &p : qui_shader_presets)
        listed.push_back(p.name);
    EXPECT_EQ(listed, (std::vector<std::string>{"Scanlines", "Soft Crt"}));
    QuiModel *m = init();
    // An assertion and not an expectation, because the next lines index the first entry.
    ASSERT_FALSE(qui_shader_presets.empty());
    // A preset under the asset root is stored relative to it, with the assets prefix, so the
    // setting does not depend on where the program is installed.
    EXPECT_EQ(qui_shader_stored_form(m, qui_shader_presets[0].path), "assets/shaders/scanlines.glslp");
    qui_set_asset_root(nullptr);
    qui_shader_presets_forget_folder();
}

// The Transfer Pak section is there for every slot whose pak has a panel, a slot that
// waits for its cartridge included; the save section of host cards for a host that has
// cards.
TEST_F(LauncherPages, PakAndHostCardSectionsFollowWhatTheSlotsHold)
{
    struct Case {
        const char *what;
        int present[2];    // the settings' pak presence (no kind table)
        // In the rows below, without a table 1 is a Transfer Pak and -1 no pak. With a table the
        // kind decides: 1 is a Transfer Pak, 2 a Rumble Pak.
        int32_t kinds[2];  // a host kind table, 0 0 for none
        bool minimal;
        const char *panel; // the header of the one panel drawn, or null for no section
    } const cases[] = {
        {"a Transfer Pak waiting for its cartridge", {1, -1}, {0, 0}, true, "PLAYER 1 - TRANSFER PAK"},
        {"no pak at all", {-1, -1}, {0, 0}, true, nullptr},
        {"Rumble Paks only", {0, 0}, {2, 2}, true, nullptr},
        {"a Rumble Pak and a Transfer Pak", {0, 0}, {2, 1}, true, "PLAYER 2 - TRANSFER PAK"},
        {"a host that draws its own controller page", {1, 1}, {0, 0}, false, nullptr},
    };
    for (const Case &c : cases) {
        // Each case sets the host up again before the preset and its own values, and init() comes
        // after all of them.
        host.configure();
        qui_platform_preset("n64", &host.config);
        host.config.pak_slots = 2;
        host.config.controller_page_minimal = c.minimal;
        for (int i = 0; i < 2; ++i) {
            host.live.pak_present[i] = c.present[i];
            // An empty path stands for a slot still waiting for its cartridge, which the panel
            // shows as "No cartridge".
            host.live.pak_cartridge_path[i][0] = '\0';
        }
        // The global below points at this local table, so it is set back to null before the end of
        // each round.
        int32_t table[4] = {c.kinds[0], c.kinds[1], 0, 0};
        qui_pak_kind_table = c.kinds[0] || c.kinds[1] ? table : nullptr;
        QuiModel *m = init();
        EXPECT_EQ(qui_tab_tpak_visible(m) != 0, c.panel != nullptr) << c.what;
        for (int i = 0; i < 2; ++i) {
            ImGui::NewFrame();
            ImGui::SetNextWindowSize(ImVec2(1000, 700));
            ImGui::Begin("##launcher");
            // Drawn even when the section is not visible; in that case no panel header may appear
            // in the text.
            qui_settings_tab_draw(m, &theme, "tpak");
            ImGui::End();
            ImGui::Render();
        }
        const std::string text = qui_test::drawn_text();
        if (c.panel) {
            EXPECT_TRUE(qui_test::drawn_has(text, c.panel)) << c.what << "\n" << text;
            EXPECT_TRUE(qui_test::drawn_has(text, "No cartridge")) << c.what;
        }
        EXPECT_EQ(qui_test::drawn_has(text, "TRANSFER PAK"), c.panel != nullptr) << c.what;
        // The slot without a Transfer Pak must not get a header of its own beside the other one.
        EXPECT_FALSE(qui_test::drawn_has(text, "PLAYER 1 - TRANSFER PAK") &&
                     qui_test::drawn_has(text, "PLAYER 2 - TRANSFER PAK"))
            << c.what;
        qui_pak_kind_table = nullptr;
    }

    static const QuiMemoryCardSlotInfo slots[2] = {{"Slot A", "", nullptr, 0, nullptr},
                                                   {"Slot B", "", nullptr, 0, nullptr}};
    // One or two cards show the section. Three is more than the array holds, so the count has to
    // be judged before any slot is read.
    for (int count : {0, 1, 2, 3}) {
        QuiMemoryCardOps cards{};
        cards.slots = slots;
        cards.slot_count = count;
        host.configure();
        qui_platform_preset("gamecube", &host.config);
        host.config.host_card_ops = &cards;
        QuiModel *m = init();
        EXPECT_EQ(qui_tab_save_visible(m) != 0, count == 1 || count == 2) << count << " host cards";
    }
}

} // namespace

#include "launcher/pages/cover_art.h"

namespace {

TEST(CoverGallery, ScanOrderKeysAndKinds)
{
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/qui_cover_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const fs::path root = tmpl;
    const fs::path key = root / "SLUS-00001";
    // A folder with a picture's name, to be left out of the scan. The call also makes the key
    // folder above it.
    fs::create_directories(key / "sub.png");
    for (const char *name : {"zz.jpeg", "disc1.tga", "front.jpg", "Back.PNG", "notes.txt", "frontback.png"})
        std::ofstream(key / name) << "x";
    // The link points to a real picture in the same folder and is still left out, so zz.jpeg is
    // listed once.
    fs::create_symlink(key / "zz.jpeg", key / "link.png");
    std::vector<std::string> names;
    for (const std::string &p : qui_cover_gallery_scan(root.string(), "SLUS-00001"))
        names.push_back(fs::path(p).filename().string());
    // Front pictures first (frontback counts as front), then back, disc, the rest; no links or folders.
    EXPECT_EQ(names, (std::vector<std::string>{"front.jpg", "frontback.png", "Back.PNG", "disc1.tga", "zz.jpeg"}));
    // The key becomes a folder name under the root, so one with ".." in it would lead out of the
    // root. Such a key gives an empty list, as does one of 65 characters.
    EXPECT_TRUE(qui_cover_gallery_scan(root.string(), "../x").empty());
    EXPECT_TRUE(qui_cover_gallery_scan(root.string(), std::string(65, 'a')).empty());
    // 64 characters is the longest key accepted, one less than the refused key above.
    EXPECT_TRUE(qui_cover_key_valid(std::string(64, 'a')));
    EXPECT_FALSE(qui_cover_key_valid(".hidden"));
    EXPECT_FALSE(qui_cover_key_valid("a/b"));
    // The kind is read from the file name without regard to case and gives the order of the
    // gallery: 0 for front pictures, 3 for those that match no word.
    EXPECT_EQ(qui_cover_kind("/x/FRONT_cover.png"), 0);
    EXPECT_EQ(qui_cover_kind("/x/other.png"), 3);
    std::error_code ec;
    // The error_code form does not throw, so a failed clean-up cannot fail the test.
    fs::remove_all(root, ec);
}

} // namespace
