// The content pages of other console editions against a model and an ImGui
// context without a window: what each page says (captured through ImGui's text
// log), its modals, and the answers of its file requests; the NES model shows
// none of them.
#include "launcher/pages/content_pages.h"
#include "launcher/pages/game_section.h"
#include "launcher/services/jobs.h"
#include "launcher/shell/file_request.h"
#include "launcher/services/patches.h"
#include "launcher/shell/settings_pages.h"
#include "launcher/shell/shell.h"
#include "platform/checksum.h"

#include "drawn_text.h"
#include "imgui_driver.h"
#include "imgui_headless.h"
#include "launcher_harness.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using qui_test::ModelTest;

// Texts are read back from the glyphs drawn (see `frames`).
using qui_test::glyph_form;
// The text that frames returns is read back from glyphs, so a search goes through drawn_has, which
// takes both sides to one form. A test that needs the position of a phrase has to convert it with
// glyph_form itself, as the review test does with its notice.
bool has(const std::string &text, const std::string &part) { return qui_test::drawn_has(text, part); }

// Adds an ImGui context without a window to the model and host of ModelTest. A test sets fields of
// the model, draws a page through frames and checks the text it gets back, or presses a button
// through click and checks what the model or the fake host recorded.
class ContentPages : public ModelTest {
protected:
    void SetUp() override
    {
        // The display has the same 1200 by 900 as the window that frames opens, so every spot of
        // that window can be reached by the mouse walk in click.
        qui_test::imgui_headless_begin(1200, 900, &theme);
    }
    void TearDown() override
    {
        // The theme is a member of the fixture while this pointer is global, so it is cleared
        // before the fixture goes away and no later test can draw with a dead theme.
        qui_active_theme = nullptr;
        // The file browser is global as well. A test that opened it would otherwise leave it open,
        // with its title and patterns, for the next test.
        qui_browser = QuiBrowserState();
        ImGui::DestroyContext();
        ModelTest::TearDown();
    }
    // Draws a few frames (modals appear after their first) and answers the text
    // of the last one, read back from the glyph quads of every window drawn.
    std::string frames(const std::function<void()> &draw, int count = 3)
    {
        // Each pass is one complete ImGui frame, and `draw` runs in every one of them. State that
        // a page changes while drawing therefore moves on `count` times, which is why tests that
        // count frames or expect a page to close at once pass 1.
        for (int i = 0; i < count; ++i) {
            // ImGui asserts a positive time step after the first frame, and there is no platform
            // backend here to supply one.
            ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
            ImGui::NewFrame();
            if (wrap) {
                // Position and size apply to the next Begin, so both calls must come before it.
                // They are given on every frame, which keeps the window filling the display
                // whatever the page inside does.
                ImGui::SetNextWindowPos(ImVec2(0, 0));
                ImGui::SetNextWindowSize(ImVec2(1200, 900));
                // ImGui hides whatever follows ## in a title, so this window adds no text of its
                // own. That is what lets a test compare a page that draws nothing with the empty
                // string.
                ImGui::Begin("##launcher");
            }
            draw();
            // ImGui wants an End for every Begin, whatever Begin returned, so its result is not
            // looked at.
            if (wrap)
                ImGui::End();
            // Render closes the frame and builds the draw lists. The glyphs can be read back only
            // after it, so drawn_text is called once the loop is over and sees the last frame
            // alone.
            ImGui::Render();
        }
        return drawn_text();
    }
    // Clicks the item `label` of the window whose name is `window` (inside the ID
    // scope `scope` when given): the mouse walks the window until the item is
    // hovered, then presses and releases.
    bool click(const char *window, const char *label, const std::function<void()> &draw, const char *scope = nullptr)
    {
        // The window has to exist, with its final place and size, before it can be looked up. Two
        // frames are enough for a modal that first appears after the frame that opens it.
        frames(draw, 2);
        ImGuiWindow *w = nullptr;
        // ImGui keeps windows in this list after they are no longer drawn, so a closed modal is
        // still found by name. The Active flag limits the match to windows drawn in the last
        // frame. The whole name must match.
        for (ImGuiWindow *each : GImGui->Windows)
            if (std::strcmp(each->Name, window) == 0 && each->Active)
                w = each;
        if (!w)
            return false;
        // Rebuilds the ID the widget gets: the label is hashed with the ID of the window as seed,
        // or with the ID of `scope` when the page wraps the widget in a PushID. The label must
        // match byte for byte, and an item under a scope is never hovered if the scope is left
        // out.
        const ImGuiID id = scope ? ImHashStr(label, 0, w->GetID(scope)) : w->GetID(label);
        const ImRect r = w->Rect();
        ImGuiIO &io = ImGui::GetIO();
        // Steps of 6 down and 12 across hit any item at least that large. A window of 1200 by 900
        // has 150 rows of 100 points, so a label that is not there costs up to 15000 frames before
        // the walk gives up.
        for (float y = r.Min.y + 2; y < r.Max.y; y += 6) {
            for (float x = r.Min.x + 2; x < r.Max.x; x += 12) {
                io.MousePos = ImVec2(x, y);
                frames(draw, 1);
                // HoveredId is set while the widgets are submitted, so it has to be read after the
                // frame drawn with the new mouse position, not before it.
                if (GImGui->HoveredId != id)
                    continue;
                // Press and release need a frame each: an ImGui button acts on release by default
                // and only if it saw the press start on it. The action of the page runs inside the
                // frame that follows the release.
                io.MouseDown[0] = true;
                frames(draw, 1);
                io.MouseDown[0] = false;
                frames(draw, 1);
                // This position means "no mouse" to ImGui. Without it the item would stay hovered
                // in the frames a test draws next, and the next click would start from there.
                io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
                return true;
            }
        }
        // The mouse is taken away on failure too, so a test that goes on after a false result
        // draws with nothing hovered.
        io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
        return false;
    }
    static std::string drawn_text() { return qui_test::drawn_text(); }
    // Polls until the started job is taken, as the frame loop does.
    void finish_job(QuiModel *m)
    {
        // Allows up to 10000 polls with a millisecond between them, so a job that hangs fails the
        // test after ten seconds or more instead of blocking the run. The loop does nothing when
        // no job is running.
        for (int i = 0; m->job_running && i < 10000; ++i) {
            qui_job_poll(m);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // In a helper, ASSERT returns from the helper only. The test itself goes on, with a
        // failure recorded.
        ASSERT_FALSE(m->job_running);
    }
    QuiTheme theme{};
    // A page that opens a window of its own needs this off; the FMV test does so because it draws
    // qui_main_window.
    bool wrap = true; // draw inside a plain "##launcher" window
};

// A host's prepare service that prepares an image into itself, and what it was given.
std::string prepared_input;
int32_t prepare_into_itself(const char *input, char *out, int32_t out_size, char *, int32_t,
                            QuiProgressCancellableFn, void *)
{
    // Records the path of the latest call only. Tests clear it before they start a job and read it
    // after finish_job, so what they see belongs to that job and is not being written at the time.
    prepared_input = input;
    // Handing the input path back as the output path lets a test check a whole preparation without
    // creating a second file: the image path ends up equal to the file that was picked. The return
    // value of 1 reports success.
    std::snprintf(out, size_t(out_size), "%s", input);
    return 1;
}

// ---------------------------------------------------------------------------
// First-run setup

TEST(SetupFamily, SystemNamesPickTheirTexts)
{
    // Matching ignores case and finds a name anywhere in the text: "my psx box" gives 1. "the
    // snes" gives 3 although it also contains "nes", while null, an empty name and "NES" all give
    // 0. A text naming two consoles still yields a single family, as "GBA / SNES" gives 2.
    const struct {
        const char *name;
        int family;
    } cases[] = {{nullptr, 0},         {"", 0},
                 {"NES", 0},           {"Sony PlayStation", 1},
                 {"my psx box", 1},    {"PS1", 1},
                 {"Game Boy Advance", 2}, {"gba", 2},
                 {"Super Nintendo", 3}, {"the snes", 3},
                 {"PSX and GBA", 1},   {"GBA / SNES", 2}};
    for (const auto &c : cases)
        EXPECT_EQ(qui_platform_family(c.name), c.family) << (c.name ? c.name : "(null)");
}

TEST_F(ContentPages, TheNesModelShowsNoSetup)
{
    // The fixture image is selected and no build is on offer, which is how a plain NES host looks.
    // The first drawing checks the closed setup.
    QuiModel *m = init(host.fixture_path.c_str());
    EXPECT_EQ(frames([&] { qui_page_setup(m, &theme); }), "");
    m->setup_open = true; // open, but the wizard is not offered
    EXPECT_EQ(frames([&] { qui_page_setup(m, &theme); }), "");
}

TEST_F(ContentPages, SetupNumbersItsStepsAndNamesTheConsole)
{
    QuiModel *m = init();
    // The wizard needs both flags: `setup_open` alone draws nothing, as the test before this one
    // shows.
    m->build_available = true;
    m->setup_open = true;
    m->title = "Vorthune";
    std::string text = frames([&] { qui_page_setup(m, &theme); });
    EXPECT_TRUE(has(text, "Setup required")) << text;
    EXPECT_TRUE(has(text, "Vorthune needs a playable ROM before you can launch.")) << text;
    EXPECT_TRUE(has(text, "1. ROM image")) << text;
    EXPECT_TRUE(has(text, "Needed")) << text;
    EXPECT_TRUE(has(text, "(none selected)")) << text;
    EXPECT_TRUE(has(text, "Continue to launcher")) << text;
    EXPECT_TRUE(has(text, "Quit")) << text;
    // Checked before needs_bios is set. As long as no BIOS is needed the ROM step has to be number
    // 1, with no BIOS heading in front of it.
    EXPECT_FALSE(has(text, "BIOS")) << text;

    // The BIOS step goes in front, so the same ROM step now reads "2." instead of "1.".
    m->needs_bios = true;
    // The name is matched loosely to family 3, and the page then prints its own console name and
    // file extensions, not the text given by the host.
    m->system_name = "the snes";
    text = frames([&] { qui_page_setup(m, &theme); });
    EXPECT_TRUE(has(text, "1. BIOS")) << text;
    EXPECT_TRUE(has(text, "2. ROM image")) << text;
    EXPECT_TRUE(has(text, "Vorthune needs a playable Super Nintendo ROM")) << text;
    EXPECT_TRUE(has(text, "Select your Super Nintendo ROM (.sfc / .smc).")) << text;

    // Two consoles in one name resolve to family 1 here, which brings the PlayStation wording and
    // the redumper link. The media noun replaces "playable ROM" in the opening sentence.
    m->system_name = "PSX + GBA";
    m->media_noun = "disc";
    m->openbios_available = false;
    text = frames([&] { qui_page_setup(m, &theme); });
    EXPECT_TRUE(has(text, "Vorthune needs a disc to launch. You must legally own the dumps.")) << text;
    EXPECT_TRUE(has(text, "1. PlayStation BIOS")) << text;
    EXPECT_TRUE(has(text, "Open redumper")) << text;
}

TEST_F(ContentPages, SetupWarnsOfATrackImageWithItsExtension)
{
    // The extension is written in capitals on purpose: the warning has to repeat it as the file
    // has it, ".BIN", while still recognising the file as a track image.
    const std::string track = host.write("Game (Track 1).BIN", std::vector<uint8_t>(2352, 0));
    QuiModel *m = init(track.c_str());
    m->build_available = true;
    m->setup_open = true;
    m->system_name = "PlayStation";
    const std::string text = frames([&] { qui_page_setup(m, &theme); });
    EXPECT_TRUE(has(text, "You picked a track image (.BIN). Prefer the matching .cue")) << text;
}

TEST_F(ContentPages, ContinueExplainsTheFirstThingMissing)
{
    // Starts without an image. Each step below removes the obstacle just reported and puts up the
    // next one, so each reason is seen with nothing before it in the way.
    QuiModel *m = init();
    char why[192];
    EXPECT_STREQ(qui_setup_continue_reason(m, why, sizeof why), "Select a ROM first");
    m->image_selected = true;
    // The flag and the path are set together because init was given no image, and the path names a
    // file that really exists.
    std::snprintf(m->image_path, sizeof m->image_path, "%s", host.fixture_path.c_str());
    m->job_running = true;
    EXPECT_STREQ(qui_setup_continue_reason(m, why, sizeof why), "Wait for the current job to finish");
    m->job_running = false;
    m->needs_bios = true;
    m->bios_needs_build = true;
    // The advice depends on this flag: switching to OpenBIOS is suggested only when there is one
    // to switch to, so the same state gives a shorter sentence three lines further on.
    m->openbios_available = true;
    EXPECT_STREQ(qui_setup_continue_reason(m, why, sizeof why),
                 "Generate & rebuild with this BIOS first, or switch to OpenBIOS");
    m->openbios_available = false;
    EXPECT_STREQ(qui_setup_continue_reason(m, why, sizeof why), "Generate & rebuild with this BIOS first");
    m->bios_needs_build = false;
    // Set explicitly, since clearing the rebuild flag does not make the BIOS ready. The two are
    // separate conditions, and the check is asked for only once no rebuild is pending.
    m->bios_ready = false;
    EXPECT_STREQ(qui_setup_continue_reason(m, why, sizeof why), "BIOS check required");
    m->bios_ready = true;
    // Null is the answer for "nothing is missing", so a caller can use the result both as the text
    // to show and as the test for letting the user go on.
    EXPECT_EQ(qui_setup_continue_reason(m, why, sizeof why), nullptr);
}

TEST_F(ContentPages, ARequiredPreparedImageFinishesSetupByItself)
{
    QuiModel *m = init(host.fixture_path.c_str());
    m->build_available = true;
    m->build_required = true;
    // A build that is required but not done holds the setup open even though an image is already
    // selected.
    m->build_done = false;
    m->setup_open = true;
    std::string text = frames([&] { qui_page_setup(m, &theme); });
    EXPECT_TRUE(m->setup_open);
    EXPECT_FALSE(has(text, "Continue to launcher")) << text; // no button while it is not ready

    m->build_done = true;
    // With the build done the page would now close by itself. A pending run result prevents that,
    // so the launcher does not appear for a moment on its way out.
    m->run_result = 3; // closing for a restart: stay
    frames([&] { qui_page_setup(m, &theme); });
    EXPECT_TRUE(m->setup_open);

    // A copy of the descriptor with another id is enough to change the behaviour, since the page
    // decides by that id. The model keeps only a pointer, so the copy must stay in scope for as
    // long as frames are drawn with it.
    QuiConsoleDescriptor wii = *m->console;
    wii.id = "wii";
    m->console = &wii;
    // Cleared so that nothing but the console id can be what keeps the setup open in the next
    // drawing.
    m->run_result = 0;
    text = frames([&] { qui_page_setup(m, &theme); }); // the Wii confirms with a button instead
    EXPECT_TRUE(m->setup_open);
    EXPECT_TRUE(has(text, "Continue to launcher")) << text;

    // Puts back the host's own descriptor, which also leaves the model without a pointer to the
    // local copy when the test ends.
    m->console = qui_console_descriptor_find(&host.config);
    // One frame is enough, because the page clears `setup_open` while it is being drawn and does
    // not wait for input.
    frames([&] { qui_page_setup(m, &theme); }, 1);
    EXPECT_FALSE(m->setup_open);
}

TEST_F(ContentPages, ContinueAndQuitEndTheSetup)
{
    QuiModel *m = init(host.fixture_path.c_str());
    m->build_available = true;
    m->setup_open = true;
    auto draw = [&] { qui_page_setup(m, &theme); };
    ASSERT_TRUE(click("First-run setup", "Quit", draw));
    // Quit reports through run_result and leaves the setup open. Continue does the opposite: it
    // closes the setup and sets no result.
    EXPECT_EQ(m->run_result, 2);
    EXPECT_TRUE(m->setup_open);
    // The request to quit would otherwise still stand while Continue is tried.
    m->run_result = 0;
    ASSERT_TRUE(click("First-run setup", "Continue to launcher", draw));
    EXPECT_FALSE(m->setup_open);
    EXPECT_EQ(frames(draw), "");
}

TEST_F(ContentPages, ARunningJobShowsOnlyTheProgressModal)
{
    QuiModel *m = init();
    m->title = "Vorthune";
    // Neither `setup_open` nor `build_available` is set here, so a running job is enough by itself
    // to bring up the progress modal.
    m->job_running = true;
    std::snprintf(m->job_title, sizeof m->job_title, "%s", "Compiling BIOS");
    std::snprintf(m->job_status, sizeof m->job_status, "%s", "Step 2 of 5");
    // An error text is shown beside the status while the job still runs; it does not replace it.
    std::snprintf(m->job_error, sizeof m->job_error, "%s", "A warning from the tool");
    const std::string text = frames([&] { qui_page_setup(m, &theme); });
    EXPECT_TRUE(has(text, "Compiling BIOS")) << text;
    EXPECT_TRUE(has(text, "Please wait \xE2\x80\x94 Vorthune is working. Do not close this window.")) << text;
    EXPECT_TRUE(has(text, "Step 2 of 5")) << text;
    EXPECT_TRUE(has(text, "A warning from the tool")) << text;
    EXPECT_FALSE(has(text, "Setup required")) << text;
    EXPECT_TRUE(has(text, "Setup progress")) << text;
    // Switching to the preparing title keeps the same popup.
    const ImGuiID before = GImGui->OpenPopupStack.Size ? GImGui->OpenPopupStack[0].PopupId : 0;
    // Only the visible title changes. A popup is tracked by its ID, so an ID made from the title
    // would change here, and the modal would have to close and open again in the middle of a job.
    m->preparing_from_source = true;
    const std::string preparing = frames([&] { qui_page_setup(m, &theme); });
    EXPECT_TRUE(has(preparing, "Preparing game image")) << preparing;
    // Exactly one entry means that the modal was neither dropped nor stacked on a second one. It
    // also guards the index in the next line.
    ASSERT_EQ(GImGui->OpenPopupStack.Size, 1);
    EXPECT_EQ(GImGui->OpenPopupStack[0].PopupId, before);
}

TEST(SetupStatus, LongStatusIsCutOnACharacterWithAnEllipsis)
{
    // A candidate fits while it has at most 12 bytes.
    auto fits = [](const char *s, void *) { return std::strlen(s) <= 12; };
    EXPECT_EQ(qui_setup_fit_status("short", fits, nullptr), "short");
    // The ellipsis takes three bytes in UTF-8, so of the sixteen letters nine remain: 9 + 3 = 12
    // still fits, and ten letters would give 13.
    EXPECT_EQ(qui_setup_fit_status("abcdefghijklmnop", fits, nullptr), "abcdefghi\xE2\x80\xA6");
    // Never halfway into a two-byte character: "é" is C3 A9.
    EXPECT_EQ(qui_setup_fit_status("abcdefgh\xC3\xA9zzzz", fits, nullptr), "abcdefgh\xE2\x80\xA6");
    // The phrases are looked for as written and anywhere in the status, so capitals matter:
    // "WARNING" counts and "warning" does not. The instruction not to do something is accepted in
    // two spellings, even when other text comes before it.
    EXPECT_TRUE(qui_setup_status_is_warning("WARNING: disk nearly full"));
    EXPECT_TRUE(qui_setup_status_is_warning("Copying. DO NOT unplug"));
    EXPECT_TRUE(qui_setup_status_is_warning("Working... Do not close the window"));
    EXPECT_FALSE(qui_setup_status_is_warning("warning in lower case"));
}

// ---------------------------------------------------------------------------
// Custom content

struct FakeImporter {
    // The callbacks answer from these fields at the moment they are called. A test can therefore
    // add kinds or entries, or change the status, between two drawings without building the table
    // again.
    std::vector<QuiImportKind> kinds;
    std::vector<QuiImportedEntry> entries;
    QuiImportStatus status{};
    std::vector<QuiReviewRow> rows;
    int starts = 0;
    // Holds the last start only, joined as kind|source|name, while `starts` counts all of them. A
    // test that must prove that nothing began looks at the counter.
    std::string started;

    // The lambdas of the table have no captures, since they must convert to plain function
    // pointers. The object comes back through the `user` argument instead.
    static FakeImporter *self(void *u) { return static_cast<FakeImporter *>(u); }
    // The table stores the address of this object, and the model stores the address of the table.
    // Both must therefore stay in place and in scope for as long as the page is drawn.
    QuiContentImporterOps table()
    {
        QuiContentImporterOps o{};
        o.user = this;
        o.description = "Level packs made by players.";
        o.kind_count = [](void *u) { return int32_t(self(u)->kinds.size()); };
        o.kind_get = [](void *u, int32_t i, QuiImportKind *out) {
            // A negative index or one past the end is refused, so a caller that asks too far gets
            // false and an untouched output instead of a read outside the vector.
            if (i < 0 || size_t(i) >= self(u)->kinds.size())
                return false;
            *out = self(u)->kinds[size_t(i)];
            return true;
        };
        o.entry_count = [](void *u) { return int32_t(self(u)->entries.size()); };
        o.entry_get = [](void *u, int32_t i, QuiImportedEntry *out) {
            if (i < 0 || size_t(i) >= self(u)->entries.size())
                return false;
            *out = self(u)->entries[size_t(i)];
            return true;
        };
        o.start = [](void *u, const char *kind, const char *source, const char *, const char *name) {
            ++self(u)->starts;
            // Building the string needs real pointers, so a missing source or name has to arrive
            // as an empty string. An import without a source is then recorded as "scan||".
            self(u)->started = std::string(kind) + "|" + source + "|" + name;
            // The fake never finishes an import by itself. A test that wants to start a second one
            // sets the state back to 0 and refreshes the model first.
            self(u)->status.state = 1;
            return true;
        };
        o.status = [](void *u, QuiImportStatus *out) {
            *out = self(u)->status;
            return true;
        };
        o.review_row_count = [](void *u) { return int32_t(self(u)->rows.size()); };
        o.review_row_get = [](void *u, int32_t i, QuiReviewRow *out) {
            if (i < 0 || size_t(i) >= self(u)->rows.size())
                return false;
            *out = self(u)->rows[size_t(i)];
            return true;
        };
        // The row index is ignored: each row offers the same two choices. The short value is what
        // an answer or a default holds, and the label is what the page shows for it, so "pal"
        // appears as "PAL (50 Hz)".
        o.review_choice_get = [](void *, int32_t, int32_t i, QuiReviewChoice *out) {
            if (i < 0 || i > 1)
                return false;
            std::snprintf(out->value, sizeof out->value, "%s", i == 0 ? "ntsc" : "pal");
            std::snprintf(out->label, sizeof out->label, "%s", i == 0 ? "NTSC (60 Hz)" : "PAL (50 Hz)");
            return true;
        };
        o.review_submit = [](void *, const QuiReviewAnswer *, int32_t) { return true; };
        o.review_cancel = [](void *) { return true; };
        return o;
    }
    // The record has general-purpose fields, and the page reads them by position: the file
    // patterns travel in text_a, the folder flag in value_a and the "needs no source" flag in
    // value_b. Swapping any of these changes which button and which path the kind gets.
    void add_kind(const char *id, const char *patterns, bool folder, bool no_source = false)
    {
        QuiImportKind k{};
        std::snprintf(k.id, sizeof k.id, "%s", id);
        std::snprintf(k.label, sizeof k.label, "%s", id);
        std::snprintf(k.description, sizeof k.description, "Imports a %s", id);
        std::snprintf(k.text_a, sizeof k.text_a, "%s", patterns);
        std::snprintf(k.text_b, sizeof k.text_b, "%s", "Level packs");
        k.value_a = folder;
        k.value_b = no_source;
        kinds.push_back(k);
    }
};

TEST(CustomContent, KindPatternsAreTrimmedAndNamesProposed)
{
    // Parts are split at commas, blanks and tabs around them go, and parts with nothing left are
    // dropped, so the two empty ones between "*.7z" and "*.pak" leave three patterns.
    EXPECT_EQ(qui_import_patterns(" *.zip ,\t*.7z,, ,*.pak\t"), (std::vector<std::string>{"*.zip", "*.7z", "*.pak"}));
    EXPECT_TRUE(qui_import_patterns("").empty());
    // The patterns of a review row are split but not trimmed, so the blank after the comma stays
    // in " *.iso". The two functions cannot stand in for each other.
    EXPECT_EQ(qui_review_patterns(" *.bin, *.iso"), (std::vector<std::string>{" *.bin", " *.iso"}));
    EXPECT_TRUE(qui_review_patterns("").empty());
    // A trailing slash is ignored. Only a file loses its extension, and only the last one:
    // "levels.v2.zip" becomes "levels.v2". A dot at the very start begins a name, not an
    // extension, so ".hidden" and ".zip" stay whole. A path without any name falls back to a fixed
    // title.
    const struct {
        const char *path;
        bool folder;
        const char *name;
    } cases[] = {{"/packs/Castle Set/", true, "Castle Set"},
                 {"/packs/Castle Set", true, "Castle Set"},
                 {"/packs/levels.v2.zip", false, "levels.v2"},
                 {"/packs/.hidden", false, ".hidden"},
                 {"/packs/noext", false, "noext"},
                 {"/", true, "Custom content"},
                 {"/packs/.zip", false, ".zip"}};
    for (const auto &c : cases)
        EXPECT_EQ(qui_import_proposed_name(c.path, c.folder), c.name) << c.path;
    // The proposal has an upper limit: three hundred letters come back as 127.
    EXPECT_EQ(qui_import_proposed_name(("/p/" + std::string(300, 'x') + ".zip").c_str(), false).size(), 127u);
}

TEST_F(ContentPages, ThePickedSourceOpensTheNamingModal)
{
    QuiModel *m = init();
    FakeImporter fake;
    fake.add_kind("pack", "*.zip", false);
    const QuiContentImporterOps ops = fake.table();
    m->custom_content = &ops;

    // A null path is how the file request reports that the user backed out. It must not open the
    // prompt.
    qui_custom_content_source_answer(m, "pack", false, false, nullptr); // cancelled
    EXPECT_FALSE(m->name_prompt_open);
    // At 1101 characters the path is over the limit. It is refused with a message instead of being
    // cut, because a shortened path would name some other file or none.
    const std::string long_path = "/" + std::string(1100, 'p');
    qui_custom_content_source_answer(m, "pack", false, false, long_path.c_str());
    EXPECT_STREQ(m->import_message, "The selected path is too long to import.");
    EXPECT_FALSE(m->name_prompt_open);

    qui_custom_content_source_answer(m, "pack", false, false, "/packs/castle.zip");
    EXPECT_TRUE(m->name_prompt_open);
    EXPECT_STREQ(m->pending_import_kind, "pack");
    EXPECT_STREQ(m->pending_import_source, "/packs/castle.zip");
    EXPECT_STREQ(m->pending_import_name, "castle");
    // An accepted source also clears the "too long" message left by the attempt before.
    EXPECT_STREQ(m->import_message, "");
    const std::string text = frames([&] { qui_custom_content_name_modal(m, &theme); });
    EXPECT_TRUE(has(text, "Content name")) << text;
    EXPECT_TRUE(has(text, "/packs/castle.zip")) << text;
    EXPECT_TRUE(has(text, "This content will be checked before anything is installed.")) << text;
    EXPECT_TRUE(has(text, "Import")) << text;
    // Picking a source only fills in the pending fields. Nothing reaches the importer until the
    // user confirms the name.
    EXPECT_EQ(fake.starts, 0);

    // The name field may not be empty; "Import" starts the import and closes.
    auto draw = [&] { qui_custom_content_name_modal(m, &theme); };
    m->name_prompt_open = false; // reopened with an empty name
    // Drawing with the prompt switched off lets the popup close, so switching it on again opens a
    // fresh one that starts from the emptied name.
    frames(draw, 2);
    m->pending_import_name[0] = '\0';
    m->name_prompt_open = true;
    // The result of the click is not checked here: what matters is that the importer was not
    // called and that the prompt stayed.
    click("Import custom content", "Import", draw);
    EXPECT_EQ(fake.starts, 0);
    EXPECT_TRUE(m->name_prompt_open);
    std::snprintf(m->pending_import_name, sizeof m->pending_import_name, "%s", "Castle");
    ASSERT_TRUE(click("Import custom content", "Import", draw));
    EXPECT_EQ(fake.started, "pack|/packs/castle.zip|Castle");
    EXPECT_FALSE(m->name_prompt_open);
    // The start left the fake in state 1. Without the reset and the refresh, the model would still
    // see an import under way when the next one is tried.
    fake.status.state = 0;
    qui_model_refresh_import_status(m);

    // A music import starts at once on page 10, without the modal.
    m->name_prompt_open = false;
    qui_custom_content_source_answer(m, "pack", false, true, "/packs/songs.zip");
    EXPECT_FALSE(m->name_prompt_open);
    EXPECT_EQ(m->page, 10);
    // There is no prompt on this path, so the name proposed from the file, "songs", goes straight
    // to the importer.
    EXPECT_EQ(fake.started, "pack|/packs/songs.zip|songs");
}

TEST_F(ContentPages, TheNamingModalIsHiddenWithoutAnImporter)
{
    QuiModel *m = init();
    // The flag is forced on, so what keeps both drawings empty is the missing importer table and
    // not a closed prompt.
    m->name_prompt_open = true;
    EXPECT_EQ(frames([&] { qui_custom_content_name_modal(m, &theme); qui_page_custom_content(m, &theme); }), "");
}

TEST_F(ContentPages, PageListsKindsStatusAndInstalledPacks)
{
    QuiModel *m = init();
    FakeImporter fake;
    const QuiContentImporterOps ops = fake.table();
    m->custom_content = &ops;
    // No kinds yet: the page still shows its heading, the importer's description and the note
    // about an empty list, but has no button to import with.
    std::string text = frames([&] { qui_page_custom_content(m, &theme); });
    EXPECT_TRUE(has(text, "Custom Content")) << text;
    EXPECT_TRUE(has(text, "Level packs made by players.")) << text;
    EXPECT_TRUE(has(text, "No custom content installed yet.")) << text;
    EXPECT_FALSE(has(text, "Import...")) << text;

    fake.add_kind("pack", "*.zip", false);
    fake.add_kind("folder", "", true);
    QuiImportedEntry e{};
    std::snprintf(e.id, sizeof e.id, "%s", "castle");
    std::snprintf(e.label, sizeof e.label, "%s", "Castle Set");
    std::snprintf(e.kind, sizeof e.kind, "%s", "1.2");
    std::snprintf(e.text_a, sizeof e.text_a, "%s", "Needs the original game");
    const int32_t warning = 1;
    // The field begins with a four-byte flag and its text follows at offset 4, hence the copy of
    // an integer and the shifted print below. Text written at offset 0 would be read as the flag.
    std::memcpy(e.text_b, &warning, sizeof warning);
    std::snprintf(e.text_b + 4, sizeof e.text_b - 4, "%s", "Outdated");
    std::snprintf(e.text_c, sizeof e.text_c, "%s", "Made for an older release.");
    fake.entries.push_back(e);
    QuiImportedEntry bare{};
    std::snprintf(bare.id, sizeof bare.id, "%s", "untitled-id");
    fake.entries.push_back(bare);
    fake.status.state = 3;
    // The page reads the status kept in the model, so a change in the fake shows up only after
    // this call. State 3 then reads "Import failed.".
    qui_model_refresh_import_status(m);
    text = frames([&] { qui_page_custom_content(m, &theme); });
    EXPECT_TRUE(has(text, "Import...")) << text;
    EXPECT_TRUE(has(text, "Import folder...")) << text;
    EXPECT_TRUE(has(text, "Import failed.")) << text;
    EXPECT_TRUE(has(text, "Installed content")) << text;
    EXPECT_TRUE(has(text, "Castle Set")) << text;
    EXPECT_TRUE(has(text, "(1.2)")) << text;
    EXPECT_TRUE(has(text, "Needs the original game")) << text;
    EXPECT_TRUE(has(text, "Outdated (?)")) << text;
    EXPECT_TRUE(has(text, "untitled-id")) << text; // the id stands in for an empty title
}

TEST_F(ContentPages, AWaitingReviewReplacesTheNoticeAndTakesAnswers)
{
    QuiModel *m = init();
    FakeImporter fake;
    fake.add_kind("pack", "*.zip", false);
    QuiReviewRow choice{};
    std::snprintf(choice.id, sizeof choice.id, "%s", "region");
    std::snprintf(choice.label, sizeof choice.label, "%s", "Region");
    // The default names the value of a choice, not its label. The page has to look the value up
    // among the choices to show a readable preview.
    std::snprintf(choice.default_value, sizeof choice.default_value, "%s", "pal");
    choice.type = 1;
    // The page learns from this count how many choices to ask the importer for; it matches the two
    // that the fake answers.
    choice.choice_count = 2;
    QuiReviewRow path{};
    std::snprintf(path.id, sizeof path.id, "%s", "music");
    std::snprintf(path.label, sizeof path.label, "%s", "Music folder");
    std::snprintf(path.help, sizeof path.help, "%s", "Where the songs are.");
    // The type decides the widget: 1 gives a list of choices, 2 a path with a browse button.
    path.type = 2;
    fake.rows = {choice, path};
    const QuiContentImporterOps ops = fake.table();
    m->custom_content = &ops;
    fake.status.state = 4;
    std::snprintf(fake.status.title, sizeof fake.status.title, "%s", "Check the pack");
    // The refresh is what brings the rows of the review into the model along with the state, so
    // the answers checked further down exist only after it.
    qui_model_refresh_import_status(m);
    ASSERT_EQ(m->import_state, 4);
    ASSERT_EQ(m->import_review_count, 2);
    std::snprintf(m->import_message, sizeof m->import_message, "%s", "An earlier notice");
    std::string text = frames([&] { qui_page_custom_content(m, &theme); });
    EXPECT_TRUE(has(text, "Check the pack")) << text;
    EXPECT_TRUE(has(text, "Region")) << text;
    EXPECT_TRUE(has(text, "PAL (50 Hz)")) << text; // the preview names the current choice
    EXPECT_TRUE(has(text, "Music folder")) << text;
    EXPECT_TRUE(has(text, "Where the songs are.")) << text;
    EXPECT_TRUE(has(text, "Browse...")) << text;
    // The review shows the notice once, in its own place.
    const std::string notice = glyph_form("An earlier notice");
    // A plain find compares raw characters, so the notice is converted to the form it has when
    // read back from glyphs. Positions are needed here because has cannot tell one appearance from
    // two.
    const size_t first = text.find(notice);
    ASSERT_NE(first, std::string::npos) << text;
    EXPECT_EQ(text.find(notice, first + 1), std::string::npos) << text;

    // The answer finds its row by id, not by position: "music" is the second row and so lands in
    // answer 1. An id that matches no row is ignored.
    qui_custom_content_review_path_answer(m, "music", "/songs");
    EXPECT_STREQ(m->import_review_answers[1].text, "/songs");
    qui_custom_content_review_path_answer(m, "nosuchrow", "/other");
    EXPECT_STREQ(m->import_review_answers[1].text, "/songs");
    const std::string long_path = "/" + std::string(1100, 's');
    // An overlong path leaves the earlier answer standing and only sets the message, so a failed
    // pick does not lose a good one.
    qui_custom_content_review_path_answer(m, "music", long_path.c_str());
    EXPECT_STREQ(m->import_message, "The selected path is too long.");
    EXPECT_STREQ(m->import_review_answers[1].text, "/songs");
}

TEST_F(ContentPages, AKindWithoutSourceStartsOnPageTen)
{
    QuiModel *m = init();
    FakeImporter fake;
    fake.add_kind("scan", "", false, true);
    const QuiContentImporterOps ops = fake.table();
    m->custom_content = &ops;
    // A kind marked as needing no source skips both the file request and the naming prompt. The
    // importer is called at once with an empty source and an empty name.
    qui_custom_content_import_begin(m, &fake.kinds[0]);
    EXPECT_EQ(m->page, 10);
    EXPECT_EQ(fake.started, "scan||");
    EXPECT_FALSE(m->name_prompt_open);
}

// ---------------------------------------------------------------------------
// Disc verdict and disc choice

class DiscPages : public ContentPages {
protected:
    // A member and not a local, since the model of each test points to it after disc_model has
    // returned.
    QuiConsoleDescriptor disc{};
    // The first number is the one the player sees. These paths are not created on disk, so a disc
    // counts as located only when a test writes a file for it.
    QuiDiscEntry set[3] = {{1, 0, "/discs/Game (Disc 1).cue", nullptr},
                           {2, 0, "/discs/Game (Disc 2).cue", nullptr},
                           {3, 0, "/discs/Game (Disc 3).cue", nullptr}};
    // Turns the host's console into a disc console by changing a copy of its descriptor. At most
    // three discs may be asked for, as `set` has no more, and no image is selected yet.
    QuiModel *disc_model(int discs)
    {
        QuiModel *m = init();
        disc = *m->console;
        disc.id = "psx";
        disc.is_disc = 1;
        m->console = &disc;
        m->discs = set;
        m->disc_count = discs;
        m->current_disc = 0;
        return m;
    }
};

TEST_F(DiscPages, NoDiscSelectedReadsDashesWithoutMarks)
{
    QuiModel *m = disc_model(1);
    const std::string text = frames([&] { qui_disc_verdict(m, &theme, 600, true, false); });
    EXPECT_TRUE(has(text, "No disc selected")) << text;
    EXPECT_TRUE(has(text, "Serial")) << text;
    EXPECT_TRUE(has(text, "ISO header")) << text;
    EXPECT_TRUE(has(text, "SBI File")) << text;
    EXPECT_TRUE(has(text, "\xE2\x80\x94")) << text;
    // "N/A" is a finding about a selected disc. With nothing selected, the SBI row has to show a
    // dash like the others, although its state has the same starting value of 0.
    EXPECT_FALSE(has(text, "N/A")) << text;
    EXPECT_FALSE(has(text, "Disc Selection")) << text; // one disc: no choice
    EXPECT_FALSE(has(text, "Tracks")) << text;
}

TEST_F(DiscPages, VerdictRowsFollowTheIdentity)
{
    QuiModel *m = disc_model(2);
    m->image_selected = true;
    std::snprintf(m->image_path, sizeof m->image_path, "%s", set[0].path);
    m->disc_identity.disc_state = 2;
    // The identity is filled in by hand instead of being read from a file, so each row can be
    // checked against a known value.
    std::snprintf(m->disc_identity.serial, sizeof m->disc_identity.serial, "%s", "SLUS-00001");
    std::snprintf(m->disc_identity.region, sizeof m->disc_identity.region, "%s", "NTSC-U");
    m->disc_header_ok = true;
    m->disc_identity.sbi_state = 0;
    std::string text = frames([&] { qui_disc_verdict(m, &theme, 600, true, false); });
    EXPECT_TRUE(has(text, "Disc verified (warnings)")) << text;
    EXPECT_TRUE(has(text, "SLUS-00001")) << text;
    EXPECT_TRUE(has(text, "NTSC-U")) << text;
    EXPECT_TRUE(has(text, "N/A")) << text;
    EXPECT_TRUE(has(text, "Disc Selection")) << text;
    EXPECT_TRUE(has(text, "Disc 1")) << text;
    EXPECT_FALSE(has(text, "Tracks")) << text; // never without netplay

    // Netplay: a count shows, an unknown count shows a dash, a known zero no row.
    m->netplay_enabled = true;
    const struct {
        int tracks;
        bool known;
        const char *want; // null: no row
    } cases[] = {{3, true, "3"}, {0, false, "\xE2\x80\x94"}, {0, true, nullptr}};
    for (const auto &c : cases) {
        m->disc_identity.track_count = c.tracks;
        m->disc_tracks_known = c.known;
        text = frames([&] { qui_disc_verdict(m, &theme, 600, false, false); });
        // The value is looked for only from the label onwards. A dash or a 3 in a row above would
        // otherwise pass for the track count.
        const size_t at = text.find("Tracks");
        if (!c.want) {
            EXPECT_EQ(at, std::string::npos) << text;
            continue;
        }
        ASSERT_NE(at, std::string::npos) << text;
        EXPECT_TRUE(has(text.substr(at), c.want)) << text;
    }

    QuiConsoleDescriptor short_check = disc;
    // With the short check one row, "Disc image", replaces the separate rows for serial and
    // header, and a failed header check reads there as "Mismatch".
    short_check.short_disc_check = 1;
    m->console = &short_check;
    m->disc_header_ok = false;
    text = frames([&] { qui_disc_verdict(m, &theme, 600, false, false); });
    EXPECT_TRUE(has(text, "Disc image")) << text;
    EXPECT_TRUE(has(text, "Mismatch")) << text;
    EXPECT_FALSE(has(text, "Serial")) << text;
}

TEST_F(DiscPages, ANewMismatchMessageAsksForScrollingTwice)
{
    QuiModel *m = disc_model(1);
    m->image_selected = true;
    std::snprintf(m->image_path, sizeof m->image_path, "%s", set[0].path);
    m->disc_identity.disc_state = 3;
    // With this value the message can name both sides: the serial found on the disc and, from
    // `text`, the one this build needs.
    m->disc_identity.known = 2; // a disc of another game
    std::snprintf(m->disc_identity.serial, sizeof m->disc_identity.serial, "%s", "SLES-99999");
    std::snprintf(m->disc_identity.text, sizeof m->disc_identity.text, "%s", "SLUS-00001");
    int requests = 0;
    std::string text;
    for (int frame = 0; frame < 5; ++frame) {
        // The flag is cleared before each single frame, so the count says in how many frames a
        // request was made. Five frames give two; a request in every frame would pull the page
        // back whenever the user scrolled away.
        qui_scroll_request.pending = false;
        text = frames([&] { qui_disc_verdict(m, &theme, 600, false, true); }, 1);
        requests += qui_scroll_request.pending ? 1 : 0;
    }
    EXPECT_EQ(requests, 2);
    EXPECT_TRUE(has(text, "Disc verification failed")) << text;
    EXPECT_TRUE(has(text, "This disc is SLES-99999. This build needs SLUS-00001.")) << text;
    // Drawn without scrolling, the message asks for nothing.
    std::snprintf(m->disc_identity.serial, sizeof m->disc_identity.serial, "%s", "SLES-88888");
    // The serial was changed just before, so the message is a new one. The absence of a request is
    // then due to the argument and not to the message having been seen already.
    qui_scroll_request.pending = false;
    frames([&] { qui_disc_verdict(m, &theme, 600, false, false); }, 1);
    EXPECT_FALSE(qui_scroll_request.pending);
}

TEST_F(DiscPages, TheFramedChoiceNeedsTwoUnlockedDiscs)
{
    QuiModel *m = disc_model(3);
    std::string text = frames([&] { qui_disc_choice(m, &theme, 500, true); });
    EXPECT_TRUE(has(text, "Disc to boot")) << text;
    EXPECT_TRUE(has(text, "Disc 1")) << text;
    // Three discs are still present, so the lock alone hides the choice. Below, the lock is lifted
    // and a single disc alone hides it.
    m->disc_locked = true;
    EXPECT_EQ(frames([&] { qui_disc_choice(m, &theme, 500, true); }), "");
    m->disc_locked = false;
    m->disc_count = 1;
    EXPECT_EQ(frames([&] { qui_disc_choice(m, &theme, 500, false); }), "");
}

TEST_F(DiscPages, SetupListsEveryDiscOfTheSet)
{
    QuiModel *m = disc_model(2);
    const std::string one = host.write("Game (Disc 1).cue", {'F', 'I', 'L', 'E'});
    // Only the first disc has a real file. The second is known by the path in the set, from which
    // the page takes the file name it expects.
    std::snprintf(m->disc_paths[0], sizeof m->disc_paths[0], "%s", one.c_str());
    m->build_available = true;
    m->setup_open = true;
    m->system_name = "PlayStation";
    m->media_noun = "disc";
    const std::string text = frames([&] { qui_page_setup(m, &theme); });
    EXPECT_TRUE(has(text, "1. Disc images (2)")) << text;
    EXPECT_TRUE(has(text, "1 of 2 located")) << text;
    EXPECT_TRUE(has(text, "- all discs are required.")) << text;
    EXPECT_TRUE(has(text, "Game (Disc 2).cue")) << text; // the expected name of the missing disc
    EXPECT_TRUE(has(text, "Find other discs")) << text;

    // "Find other discs" looks beside the first disc and says what it found.
    host.write("Game (Disc 2).cue", {'F', 'I', 'L', 'E'});
    // The search needs the first disc to be located, as it looks in that folder for the expected
    // names. The model then counts two discs, and the user learns of it through the job status.
    ASSERT_TRUE(click("First-run setup", "Find other discs", [&] { qui_page_setup(m, &theme); }));
    EXPECT_STREQ(m->job_status, "Located 1 more disc image(s).");
    EXPECT_EQ(qui_model_discs_located(m), 2);
}

// ---------------------------------------------------------------------------
// Game image list and native saves

struct FakeImages {
    // By default the host lists three images: entry 0 is the primary one and without a file, entry
    // 1 has a file and is verified, entry 2 has neither. Labels follow the index, so entry 0 is
    // "Cartridge A".
    int count = 3;
    int refuse = -1; // the entry whose fetch fails
    std::vector<std::string> set_calls;
    static FakeImages *self(void *u) { return static_cast<FakeImages *>(u); }
    QuiGameImageOps table()
    {
        QuiGameImageOps o{};
        o.user = this;
        o.count = [](void *u) { return int32_t(self(u)->count); };
        // The index is not checked against the count, so a page that asked outside the list would
        // get an entry. Only the index in `refuse` fails, and -1 matches none.
        o.get = [](void *u, int32_t i, QuiGameImageEntry *out) {
            if (i == self(u)->refuse)
                return false;
            std::snprintf(out->label, sizeof out->label, "Cartridge %c", char('A' + i));
            out->primary = i == 0;
            out->status = i == 1 ? 1 : 0;
            if (i == 1)
                std::snprintf(out->path, sizeof out->path, "%s", "/carts/second.bin");
            return true;
        };
        o.set_path = [](void *u, int32_t i, const char *p) {
            self(u)->set_calls.push_back(std::to_string(i) + ":" + p);
            return int32_t(1);
        };
        return o;
    }
};

TEST_F(ContentPages, TheImageListClampsItsIndexAndNamesTheEntry)
{
    QuiModel *m = init();
    FakeImages fake;
    const QuiGameImageOps ops = fake.table();
    m->game_images = &ops;
    // With three entries the last valid index is 2, and the page writes the corrected value back
    // to the model, not just to what it draws.
    m->game_image_index = 5; // more than the host lists now
    std::string text = frames([&] { qui_game_image_list(m, &theme, 500); });
    EXPECT_EQ(m->game_image_index, 2);
    EXPECT_TRUE(has(text, "Choose this game image")) << text;
    EXPECT_TRUE(has(text, "No file selected")) << text;
    EXPECT_TRUE(has(text, "Browse For ROM")) << text;
    EXPECT_TRUE(has(text, "Clear")) << text;

    m->game_image_index = 1;
    text = frames([&] { qui_game_image_list(m, &theme, 500); });
    EXPECT_TRUE(has(text, "Original game image verified")) << text;
    EXPECT_TRUE(has(text, "second.bin")) << text;

    fake.refuse = 1; // a failed fetch is "not supported", not hidden
    text = frames([&] { qui_game_image_list(m, &theme, 500); });
    EXPECT_TRUE(has(text, "This game image is not supported")) << text;

    // Only the count differs from the step before, so it is the nine entries that replace the
    // whole list by this message.
    fake.count = 9;
    text = frames([&] { qui_game_image_list(m, &theme, 500); });
    EXPECT_TRUE(has(text, "The required game images could not be listed.")) << text;
}

struct FakeSaves {
    std::vector<QuiNativeSaveSlot> slots;
    int replaces = 0;
    std::string path = "/saves/other-emulator.srm";
    static FakeSaves *self(void *u) { return static_cast<FakeSaves *>(u); }
    QuiNativeSaveOps table()
    {
        QuiNativeSaveOps o{};
        o.user = this;
        o.get = [](void *u, int32_t, QuiNativeSaveInfo *out) {
            FakeSaves *f = self(u);
            out->valid = 1;
            out->state = 2; // the save holds slots to choose from
            out->replaces = f->replaces;
            std::snprintf(out->path, sizeof out->path, "%s", f->path.c_str());
            out->slot_count = int32_t(f->slots.size());
            // The pointer leads into the vector itself. Adding or removing slots can invalidate
            // it, so a test gives up the open review before it changes the list.
            out->slots = f->slots.data();
            return true;
        };
        // Both calls report success at once and keep no record. What the tests check is the state
        // the model takes on.
        o.preview = [](void *, int32_t, const char *) { return int32_t(1); };
        o.import = [](void *, int32_t, int32_t) { return int32_t(1); };
        return o;
    }
    void add_slot(int id, bool enabled, const char *label, const char *text)
    {
        QuiNativeSaveSlot s{};
        s.id = id;
        s.enabled = enabled;
        std::snprintf(s.slot_label, sizeof s.slot_label, "%s", label);
        std::snprintf(s.slot_text, sizeof s.slot_text, "%s", text);
        slots.push_back(s);
    }
};

TEST_F(ContentPages, TheSaveModalAsksForASlotThenConfirms)
{
    QuiModel *m = init();
    FakeImages images;
    images.count = 1;
    const QuiGameImageOps iops = images.table();
    FakeSaves saves;
    saves.add_slot(1, true, "", "Level 3, 2 hours");
    saves.add_slot(2, false, "Second file", "Empty");
    saves.replaces = 1;
    const QuiNativeSaveOps sops = saves.table();
    m->game_images = &iops;
    m->native_saves = &sops;

    std::string text = frames([&] { qui_native_save_row(m, &theme, 0, 500); });
    EXPECT_TRUE(has(text, "other-emulator.srm")) << text;
    EXPECT_TRUE(has(text, "Choose Save")) << text;

    // The modal draws from the review held in the model, which has to be opened for image 0 before
    // there is anything to show.
    ASSERT_TRUE(qui_model_save_import_open_review(m, 0));
    text = frames([&] { qui_save_import_modal(m, &theme); });
    EXPECT_TRUE(has(text, "Save 1")) << text;      // an empty label reads "Save %d"
    // A slot that cannot be chosen is listed all the same, so the player sees why it is not
    // available.
    EXPECT_TRUE(has(text, "Second file")) << text; // a disabled slot keeps its text
    EXPECT_TRUE(has(text, "Level 3, 2 hours")) << text;
    EXPECT_TRUE(has(text, "Choose a saved file for Cartridge A.")) << text;
    EXPECT_TRUE(has(text, "This replaces the selected destination save.")) << text;
    EXPECT_TRUE(has(text, "Replace Save")) << text;

    // Choosing a slot turns the modal from "Choose a saved file" into the question whether to use
    // this one. The confirming button is pressed only after that.
    ASSERT_TRUE(qui_model_save_import_select_slot(m, 0, 1));
    text = frames([&] { qui_save_import_modal(m, &theme); });
    EXPECT_TRUE(has(text, "Use this save for Cartridge A?")) << text;
    ASSERT_TRUE(click("Import save?", "Replace Save", [&] { qui_save_import_modal(m, &theme); }));
    EXPECT_EQ(m->save_import_state, 2); // the import is asked for
    EXPECT_FALSE(m->save_import_review);
    // Put back by hand, since nothing in this test carries the requested import to its end.
    m->save_import_state = 0;

    // One slot: no radio buttons, the question and the buttons stay.
    qui_model_save_import_cancel(m);
    saves.slots.resize(1);
    // Without a save to replace, the warning turns into the assurance that other progress is kept,
    // and the button reads "Import Save" instead of "Replace Save".
    saves.replaces = 0;
    ASSERT_TRUE(qui_model_save_import_open_review(m, 0));
    text = frames([&] { qui_save_import_modal(m, &theme); });
    EXPECT_FALSE(has(text, "Save 1")) << text;
    EXPECT_TRUE(has(text, "Other saved progress is preserved.")) << text;
    EXPECT_TRUE(has(text, "Import Save")) << text;
    EXPECT_TRUE(has(text, "Cancel")) << text;
}

TEST_F(ContentPages, BatterySectionShowsThePasswordAloneWithoutASave)
{
    QuiModel *m = init();
    const std::string pw = host.write_text("password.txt", "ABCD-1234\n");
    // The model keeps the pointer and not a copy, so the string has to live until the last
    // drawing.
    m->password_text_path = pw.c_str();
    m->password_label = "Continue code";
    std::snprintf(m->password_text, sizeof m->password_text, "%s", "ABCD-1234");
    std::string text = frames([&] { qui_page_save_battery(m, &theme); });
    EXPECT_TRUE(has(text, "Continue code")) << text;
    EXPECT_TRUE(has(text, "ABCD-1234")) << text;
    EXPECT_TRUE(has(text, "Edit")) << text;
    EXPECT_FALSE(has(text, "no save yet")) << text;

    // The file does not exist yet. The section must say so, while a host without any save file, as
    // above, gets no such line.
    const std::string save = host.path("game.sav");
    m->has_save_file = true;
    m->save_path = save.c_str();
    text = frames([&] { qui_page_save_battery(m, &theme); });
    EXPECT_TRUE(has(text, "no save yet")) << text;
    // The model is not set up again: the section notices the new file the next time it is drawn.
    host.write("game.sav", std::vector<uint8_t>(8192, 0xFF));
    text = frames([&] { qui_page_save_battery(m, &theme); });
    EXPECT_TRUE(has(text, "game.sav")) << text;
    EXPECT_TRUE(has(text, "Import")) << text;
}

TEST(SaveName, LongNamesAreCutThenShortened)
{
    // One unit per byte.
    auto bytes = [](const char *s, void *) { return float(std::strlen(s)); };
    const std::string name(200, 'n');
    // Even where the width would take all two hundred letters, the name is first limited to 127.
    EXPECT_EQ(qui_save_name_fit(name.c_str(), 1000, bytes, nullptr), std::string(127, 'n'));
    // The ellipsis counts as three units with this measure, so ten letters remain: 10 + 3 = 13.
    EXPECT_EQ(qui_save_name_fit(name.c_str(), 13, bytes, nullptr), std::string(10, 'n') + "\xE2\x80\xA6");
    // Not even one letter fits beside the ellipsis, so the ellipsis stands alone, although at
    // three units it is itself wider than the two allowed.
    EXPECT_EQ(qui_save_name_fit("abc", 2, bytes, nullptr), "\xE2\x80\xA6");
    EXPECT_EQ(qui_save_name_fit("abc", 0, bytes, nullptr), "abc"); // no room to fit into: unchanged
}

// ---------------------------------------------------------------------------
// DLC packs

TEST(DlcCollect, FoldersAreScannedFilesKeptAndDuplicatesDropped)
{
    qui_test::Host host;
    fs::create_directories(host.dir / "packs" / "sub");
    const std::string a = host.write("packs/a.pak", {1});
    // The extension in capitals shows that the pattern "*.pak" is compared without regard to case.
    const std::string b = host.write("packs/b.PAK", {1});
    host.write("packs/readme.txt", {1});
    host.write("packs/sub/c.pak", {1}); // not recursive
    const std::vector<std::string> patterns = {"*.pak"};
    std::vector<std::string> out;
    // The file `a` is reached twice, through its folder and by its own path, and is counted once:
    // a and b make two.
    EXPECT_EQ(qui_dlc_collect_paths(patterns, {host.path("packs"), a}, &out), 2);
    EXPECT_EQ(out, (std::vector<std::string>{a, b}));
    // A path that does not exist gives -1, whereas an existing folder without a match gives 0. The
    // caller turns these into two different messages, so they must stay apart.
    EXPECT_EQ(qui_dlc_collect_paths(patterns, {host.path("nothing-here")}, &out), -1);
    EXPECT_EQ(qui_dlc_collect_paths(patterns, {host.path("packs/sub/..") + "/sub/none"}, &out), -1);
    fs::create_directories(host.dir / "empty");
    EXPECT_EQ(qui_dlc_collect_paths(patterns, {host.path("empty")}, &out), 0);
}

TEST_F(ContentPages, DlcFailuresAreReportedAndTheBlockExplainsThem)
{
    QuiModel *m = init();
    EXPECT_EQ(frames([&] { qui_dlc_block(m, &theme, 400); }), ""); // not offered: nothing
    m->dlc_offered = true;
    fs::create_directories(host.dir / "empty");
    // No paths at all means that the request was cancelled, which is not a failure.
    qui_dlc_collect(m, {"*.pak"}, {});
    EXPECT_EQ(m->dlc_failed, 0); // cancelled: nothing changes
    qui_dlc_collect(m, {"*.pak"}, {host.path("empty")});
    EXPECT_EQ(m->dlc_failed, 1);
    EXPECT_STREQ(m->dlc_failed_text, "No DLC files found");
    qui_dlc_collect(m, {"*.pak"}, {host.path("missing")});
    EXPECT_STREQ(m->dlc_failed_text, "Folder could not be read");
    std::snprintf(m->dlc_path, sizeof m->dlc_path, "%s", "/dlc/extra-levels.pak");
    m->dlc_count = 1;
    // With one pack the block shows its file name, and from several on only their number. The
    // failure noted earlier stays visible beside it.
    std::string text = frames([&] { qui_dlc_block(m, &theme, 400); });
    EXPECT_TRUE(has(text, "DLC")) << text;
    EXPECT_TRUE(has(text, "extra-levels.pak")) << text;
    EXPECT_TRUE(has(text, "Add DLC packs...")) << text;
    EXPECT_TRUE(has(text, "Some files could not be added")) << text;
    m->dlc_count = 4;
    text = frames([&] { qui_dlc_block(m, &theme, 400); });
    EXPECT_TRUE(has(text, "4 files")) << text;

    // The request: several files or folders, in the built-in browser.
    const char *const patterns[2] = {"*.pak", nullptr};
    m->dlc_patterns = patterns;
    // The second pattern is null and has to be passed over, so the browser ends up with a single
    // one.
    m->dlc_pattern_count = 2;
    ASSERT_TRUE(click("##launcher", "Add DLC packs...", [&] { qui_dlc_block(m, &theme, 400); }));
    EXPECT_TRUE(qui_browser.open);
    EXPECT_EQ(qui_browser.kind, int32_t(QUI_FILE_OPEN_MANY));
    EXPECT_STREQ(qui_browser.title, "DLC");
    EXPECT_TRUE(qui_browser.allow_folder);
    EXPECT_EQ(qui_browser.patterns, (std::vector<std::string>{"*.pak"}));
    // Closed again here, so that the check below proves that the second click did not open it.
    qui_browser = QuiBrowserState();

    // A required common key that is missing keeps the button from acting.
    m->common_key_required = true;
    click("##launcher", "Add DLC packs...", [&] { qui_dlc_block(m, &theme, 400); });
    EXPECT_FALSE(qui_browser.open);
}

// ---------------------------------------------------------------------------
// WAD installer page and console keys

TEST_F(ContentPages, AWaitingWadIsShownWithItsKeyHint)
{
    QuiModel *m = init();
    m->wad_title = "System data";
    m->common_key_required = true;
    // A package still waiting to be installed takes precedence over the one installed earlier, so
    // only its name may appear.
    std::snprintf(m->wad_pending_path, sizeof m->wad_pending_path, "%s", "/wads/Game (USA).wad");
    std::snprintf(m->wad_path, sizeof m->wad_path, "%s", "/wads/Older.wad");
    const std::string text = frames([&] { qui_page_wad(m, &theme, 500); });
    EXPECT_TRUE(has(text, "Game WAD")) << text;
    EXPECT_TRUE(has(text, "Game (USA).wad")) << text;
    EXPECT_FALSE(has(text, "Older.wad")) << text;
    EXPECT_TRUE(has(text, "Import NAND backup...")) << text;
}

TEST_F(ContentPages, ConsoleKeysStayClosedUnlessRequired)
{
    QuiModel *m = init();
    char key[512] = "";
    m->system_source_path_buf = key;
    // The buffer belongs to the caller and the model holds its address and size. Its content can
    // thus change under the model, as it does below.
    m->system_source_path_size = sizeof key;
    std::string text = frames([&] { qui_console_keys(m, &theme); });
    EXPECT_TRUE(has(text, "Console keys (optional)")) << text;
    // While the keys are optional the heading is there but its content stays folded; requiring
    // them opens it without a click.
    EXPECT_FALSE(has(text, "Select keys backup...")) << text;
    m->common_key_required = true;
    text = frames([&] { qui_console_keys(m, &theme); });
    EXPECT_TRUE(has(text, "Select key file...")) << text;
    EXPECT_TRUE(has(text, "Required")) << text;
    EXPECT_TRUE(has(text, "Not selected")) << text;
    std::snprintf(key, sizeof key, "%s", "/keys/keys.bin");
    m->system_source_ready = true;
    // This array holds two texts of 256 bytes each. The first is the rejection message of the
    // keys, shown even beside "Ready"; the second half keeps a path that waits for them.
    std::snprintf(m->system_source_texts, 256, "%s", "Wrong size");
    text = frames([&] { qui_console_keys(m, &theme); });
    EXPECT_TRUE(has(text, "keys.bin")) << text;
    EXPECT_TRUE(has(text, "Ready")) << text;
    EXPECT_TRUE(has(text, "Clear")) << text;
    EXPECT_TRUE(has(text, "File rejected")) << text;
    // Without a buffer the host takes no keys at all, so even the heading disappears.
    m->system_source_path_buf = nullptr;
    EXPECT_EQ(frames([&] { qui_console_keys(m, &theme); }), "");
}

TEST_F(ContentPages, TheWadPageAndTheKeysPrepareWhatIsPicked)
{
    // A host whose image waits for its system source (the console keys).
    char source[512] = "";
    host.use_system_source(source, sizeof source, true, prepare_into_itself);
    QuiModel *m = init(host.fixture_path.c_str());
    m->wad_title = "System data";
    prepared_input.clear();
    // The prepare service hands the picked file back as the image, so the file carries the bytes
    // of the fixture ROM.
    const std::string nand = host.write("nand.bin", host.fixture);

    ASSERT_TRUE(click("##launcher", "Import NAND backup...", [&] { qui_page_wad(m, &theme, 500); }));
    ASSERT_TRUE(qui_browser.open);
    // Plays the part of the user choosing a file in the browser, which runs the answer of the
    // request that opened it.
    qui_browser_finish(nand.c_str());
    EXPECT_FALSE(m->job_running);
    EXPECT_STREQ(m->system_source_texts + 256, nand.c_str()); // waits for the keys

    // Opens the key section, whose button could not be hovered while it is folded.
    m->common_key_required = true;
    auto keys = [&] { qui_console_keys(m, &theme); };
    ASSERT_TRUE(click("##launcher", "Select key file...", keys, "system_media_keys"));
    ASSERT_TRUE(qui_browser.open);
    qui_browser_finish("/keys/keys.bin");
    // The chosen key file completes what the waiting import lacked, so the job starts from here
    // without the user picking the backup again.
    EXPECT_STREQ(source, "/keys/keys.bin");
    ASSERT_TRUE(m->job_running);
    finish_job(m);
    EXPECT_EQ(prepared_input, nand);
    EXPECT_STREQ(m->image_path, nand.c_str());

    ASSERT_TRUE(click("##launcher", "Clear", keys, "system_media_keys"));
    EXPECT_STREQ(source, "");
    EXPECT_FALSE(m->system_source_ready);
}

TEST_F(ContentPages, SetupsPrepareButtonPreparesTheSelectedImage)
{
    // The settings go into the host configuration before init, because the model is built from it.
    host.config.build_available = 1;
    host.config.build_required = 1; // else the build is ready and the step is not shown
    host.config.prepare_progress_fn = prepare_into_itself;
    QuiModel *m = init(host.fixture_path.c_str());
    m->setup_open = true;
    // With this set, the button works on the image already selected and opens no file request.
    m->prepare_uses_image = true;
    prepared_input.clear();
    const std::string text = frames([&] { qui_page_setup(m, &theme); });
    // The label ends in the single ellipsis character, not in three dots. The ID is hashed from
    // these bytes, so the spelling must be exact.
    ASSERT_TRUE(click("First-run setup", "Convert raw dump\xE2\x80\xA6", [&] { qui_page_setup(m, &theme); })) << text;
    ASSERT_TRUE(m->job_running);
    EXPECT_STREQ(qui_job_slot.input_path, host.fixture_path.c_str());
    finish_job(m);
    EXPECT_EQ(prepared_input, host.fixture_path);
    EXPECT_STREQ(m->job_status, "Disc ready.");
}

TEST_F(ContentPages, TheFmvQuestionsStartTheirJobsOrClose)
{
    struct Case {
        // The question is also the name of the modal's window, so it serves click as the window to
        // look in.
        const char *question, *start;
        bool optimize;
    };
    const Case cases[] = {
        {"Optimize FMV Playback?", "Start training", true},
        {"Apply FMV Timing Opt?", "Generate & rebuild", false},
    };
    wrap = false;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.question);
        host.config.build_available = 1;
        (c.optimize ? host.config.pgo_optimize_fn : host.config.fmv_timing_fn) = prepare_into_itself;
        QuiModel *m = init(host.fixture_path.c_str());
        // A reference into the model of this pass. It must be bound again after each init.
        bool &prompt = c.optimize ? m->fmv_optimize_prompt : m->fmv_timing_prompt;
        auto draw = [&] { qui_main_window(m, &theme, 1200, 900); };
        prompt = true;
        // Cancel comes first and must start nothing. The question is then raised again for the
        // button that does start the job.
        ASSERT_TRUE(click(c.question, "Cancel", draw));
        EXPECT_FALSE(prompt);
        EXPECT_FALSE(m->job_running);
        prompt = true;
        prepared_input.clear();
        ASSERT_TRUE(click(c.question, c.start, draw));
        EXPECT_FALSE(prompt);
        ASSERT_TRUE(m->job_running);
        // The kind tells the two jobs apart, which the prepare service cannot do, as both cases
        // install the same function.
        EXPECT_EQ(qui_job_slot.kind, int(c.optimize ? QUI_JOB_PGO_OPTIMIZE : QUI_JOB_FMV_TIMING));
        finish_job(m);
        EXPECT_EQ(prepared_input, host.fixture_path);
    }
}

// ---------------------------------------------------------------------------
// The game section hands over to these pages

TEST_F(ContentPages, TheGameSectionDrawsTheHostsMediaPages)
{
    QuiModel *m = init(host.fixture_path.c_str());
    std::string text = frames([&] { qui_page_game(m, &theme, true); });
    EXPECT_TRUE(has(text, "Browse For ROM")) << text; // the NES section as it is
    EXPECT_FALSE(has(text, "DLC")) << text;
    EXPECT_FALSE(has(text, "no save yet")) << text;

    const std::string save = host.path("game.sav");
    // The save file and the packs add rows to the section and take nothing away from it.
    m->has_save_file = true;
    m->save_path = save.c_str();
    m->dlc_offered = true;
    text = frames([&] { qui_page_game(m, &theme, true); });
    EXPECT_TRUE(has(text, "Add DLC packs...")) << text;
    EXPECT_TRUE(has(text, "no save yet")) << text;

    // A package title, on the other hand, takes the section over: the ROM row goes away. It is
    // cleared again further down before the image list is tried.
    m->wad_title = "System data";
    text = frames([&] { qui_page_game(m, &theme, true); });
    EXPECT_TRUE(has(text, "System files have not been imported.")) << text;
    EXPECT_FALSE(has(text, "Browse For ROM")) << text;

    // A game-image host: the list first; a secondary entry ends the section there.
    m->wad_title = nullptr;
    FakeImages fake;
    const QuiGameImageOps ops = fake.table();
    m->game_images = &ops;
    m->game_image_index = 1;
    text = frames([&] { qui_page_game(m, &theme, true); });
    EXPECT_TRUE(has(text, "second.bin")) << text;
    EXPECT_FALSE(has(text, "game.nes")) << text;
    m->game_image_index = 0; // the primary entry goes on with the usual rows
    text = frames([&] { qui_page_game(m, &theme, true); });
    EXPECT_TRUE(has(text, "game.nes")) << text;
}

// A host's MSU-1 patch for the verified ROM: the section offers it in its own block, whose
// two buttons patch a copy beside the ROM and select it, or withdraw the offer.
TEST_F(ContentPages, TheGameSectionOffersTheHostsMsu1Patch)
{
    std::string p = "PATCH";
    // The length is given because the bytes contain zeros, at which a plain literal would end.
    // They form the head of a single IPS record, and the final 7 is the length of the word PATCHED
    // that follows it.
    p += std::string("\x00\x00\x10\x00\x07", 5);
    p += "PATCHEDEOF";
    const std::string patch = host.write("msu1.ips", std::vector<uint8_t>(p.begin(), p.end()));
    host.config.has_msu1 = 1;
    host.config.msu1_patch_path = patch.c_str();
    // The first sixteen bytes, the header of the NES file, are left out of the checksum. The offer
    // is made only for a ROM that matches the target.
    host.config.target_crc32 = host_crc32(host.fixture.data() + 16, host.fixture.size() - 16);
    host.config.target_crc32_set = 1;
    struct Case {
        const char *button;
        const char *prompt; // the host's, or null for the built-in text
        bool patched;
    } const cases[] = {
        {"Patch ROM", nullptr, true},
        {"Skip (Play Unpatched)", "Patch it for the orchestral soundtrack?", false},
    };
    for (const Case &c : cases) {
        host.config.msu1_patch_prompt = c.prompt;
        // A new model for each case, since answering the offer in one would leave nothing to
        // answer in the other.
        QuiModel *m = init(host.fixture_path.c_str());
        ASSERT_TRUE(m->msu1_patch_offer) << c.button;
        const auto draw = [&] { qui_page_game(m, &theme, true); };
        std::string text = frames(draw);
        EXPECT_TRUE(has(text, "MSU-1 patch available")) << text;
        EXPECT_TRUE(has(text, c.prompt ? c.prompt
                                        : "An MSU-1 patch exists for this game. Patch a copy beside your ROM (the "
                                          "original is never modified)?"))
            << text;
        const auto step = [&] { frames(draw, 1); };
        // The buttons are in a child window. ImGui names those after their parent with an added
        // ID, so click, which compares whole names, would not find it.
        ImGuiWindow *block = imgui_driver::window("/msu1_patch_block");
        ASSERT_NE(block, nullptr) << c.button;
        ASSERT_TRUE(imgui_driver::click_id(step, block, imgui_driver::id_in(block, c.button))) << c.button;
        EXPECT_FALSE(m->msu1_patch_offer) << c.button;
        // Both answers count as done, so a skipped offer does not come back on the next drawing.
        EXPECT_TRUE(m->msu1_patch_done) << c.button;
        // Patching selects the new copy beside the ROM; skipping leaves the selection as it was.
        EXPECT_EQ(std::string(m->image_path), c.patched ? host.path("game.msu1.nes") : host.fixture_path) << c.button;
        text = frames(draw);
        EXPECT_FALSE(has(text, "MSU-1 patch available")) << c.button;
        std::error_code ec;
        // Removes the copy so that the next case does not find it. After skipping there is none,
        // and the error code keeps any failure from throwing.
        std::filesystem::remove(host.path("game.msu1.nes"), ec);
    }
}

// What the section shows below the browse button takes its height from the cover, the
// rows of the MSU-1 offer and of a BIOS notice included; a BIOS the host fixes is no notice.
TEST_F(ContentPages, TheCoverMakesRoomForTheRowsBelowIt)
{
    // A patch without any record will do, as this test only shows the offer and never applies it.
    const std::string patch = host.write("msu1.ips", {'P', 'A', 'T', 'C', 'H', 'E', 'O', 'F'});
    struct Case {
        const char *what;
        bool msu1, bios, fixed;
        float less;      // cover height given up to the rows
        bool bios_line;  // "BIOS required" is shown
    } const cases[] = {
        {"nothing below", false, false, false, 0, false},
        {"the MSU-1 offer", true, false, false, 198, false},
        {"a BIOS not chosen", false, true, false, 110, true},
        {"a BIOS the host fixes", false, true, true, 0, false},
    };
    const float saved_body = qui_home_body_height;
    const bool saved_missing = qui_desktop_picker_missing;
    // The cover takes its height from what is left of this body height, so it is fixed for the
    // test and put back at the end, like the picker flag.
    qui_home_body_height = 545;
    qui_desktop_picker_missing = false;
    float base = 0;
    for (const Case &c : cases) {
        // Starts each case from the host's default configuration, so a setting of the case before
        // cannot take up height.
        host.configure();
        host.config.has_msu1 = c.msu1;
        host.config.msu1_patch_path = c.msu1 ? patch.c_str() : nullptr;
        host.config.target_crc32 = host_crc32(host.fixture.data() + 16, host.fixture.size() - 16);
        host.config.target_crc32_set = 1;
        QuiModel *m = init(host.fixture_path.c_str());
        // A message about the image would take a row of its own and spoil the comparison.
        m->image_message[0] = '\0';
        m->bios_noun = c.bios ? "BIOS" : nullptr;
        m->needs_bios = c.bios;
        m->bios_host_fixed = c.fixed;
        // Not ready in every case, so the last one shows that a BIOS fixed by the host gives no
        // notice even then.
        m->bios_ready = false;
        const auto step = [&] { frames([&] { qui_page_game(m, &theme, true); }, 1); };
        step();
        ImGuiWindow *game = imgui_driver::window("/game");
        ImRect r;
        ASSERT_TRUE(imgui_driver::item_rect(step, game, imgui_driver::id_in(game, "Browse For ROM"), &r)) << c.what;
        // The first case sets the reference that the others are measured against, so it has to
        // stay first in the table.
        if (!c.msu1 && !c.bios)
            base = r.Min.y;
        // The button sits right under the cover, so the amount it moves up is the height the cover
        // gave away: 198 for the patch offer, 110 for the BIOS notice.
        EXPECT_FLOAT_EQ(base - r.Min.y, c.less) << c.what;
        EXPECT_EQ(has(qui_test::drawn_text(), "BIOS required"), c.bios_line) << c.what;
    }
    qui_home_body_height = saved_body;
    qui_desktop_picker_missing = saved_missing;
}

// With a set of two or more discs, the browse button names the host's number of the
// current disc, not its place in the set.
TEST_F(ContentPages, TheBrowseButtonNamesTheHostsDiscNumber)
{
    // The numbers differ from the positions on purpose. The second disc has number 7, so a label
    // made from its place would read 2 or 1 and fail.
    QuiDiscEntry set[2] = {{4, 0, "/discs/side-a.nes", nullptr}, {7, 0, "/discs/side-b.nes", nullptr}};
    QuiModel *m = init();
    m->discs = set;
    m->disc_count = 2;
    m->current_disc = 1;
    std::string text = frames([&] { qui_page_game(m, &theme, true); });
    EXPECT_TRUE(has(text, "Browse For ROM 7")) << text;
    m->disc_count = 1;
    text = frames([&] { qui_page_game(m, &theme, true); });
    EXPECT_TRUE(has(text, "Browse For ROM")) << text;
    // Needed beside the check above, which would also accept a label with a number after it.
    EXPECT_FALSE(has(text, "Browse For ROM 7")) << text;
}

} // namespace
