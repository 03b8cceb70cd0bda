// The content pages in the launcher window under an X server of the test's own,
// driven by ZKL_SCRIPT: a harness host that fills the custom-content, game-image
// and native-save tables with fakes that write what they are asked to standard
// error, and the first-run setup window over the main window. Each visit runs
// in a child process so that SDL and GL start fresh.
#include "../host/window_support.h"
#include "launcher_harness.h"

#include <gtest/gtest.h>

#include <stb_image.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

struct Visit {
    int result = -1; // the QuiRunResult; -2 timed out, -3 crashed
    std::string err;
};

Visit run_visit(const std::string &display, qui_test::Host &host, const std::string &script,
                const char *initial_image = nullptr)
{
    const std::string err_path = host.path("visit.err");
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL); // never outlives the test
        const int e = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(e, 2);
        if (chdir(host.dir.c_str()) != 0)
            _exit(120);
        setenv("DISPLAY", display.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("ZKL_SCRIPT", script.c_str(), 1);
        unsetenv("ZKL_SMOKE_FRAMES");
        char out[1024] = "";
        const int r = int(qui_run_standalone("Vorthune - Launcher", &host.live, &host.config, host.dir.c_str(),
                                             initial_image, out, sizeof out));
        std::fflush(stderr);
        _exit(r); // no exit handlers: the X and GL libraries' leftovers stay theirs
    }
    Visit v;
    if (pid < 0)
        return v;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (waitpid(pid, &status, WNOHANG) != pid) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            v.result = -2;
            v.err = window_read_file(err_path);
            return v;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    v.result = WIFEXITED(status) ? WEXITSTATUS(status) : -3;
    v.err = window_read_file(err_path);
    return v;
}

bool contains(const std::string &s, const std::string &part) { return s.find(part) != std::string::npos; }

// Writes a line once per distinct text, so that per-frame calls show once.
void note_once(const std::string &line)
{
    static std::vector<std::string> seen;
    for (const std::string &s : seen)
        if (s == line)
            return;
    seen.push_back(line);
    std::fprintf(stderr, "[fake] %s\n", line.c_str());
}

// The host's importer: one file kind, one installed pack, an import that is
// done two status reads after it started.
int import_polls = -1;
QuiContentImporterOps importer()
{
    QuiContentImporterOps o{};
    o.description = "Level packs made by players.";
    o.kind_count = [](void *) { return int32_t(1); };
    o.kind_get = [](void *, int32_t i, QuiImportKind *out) {
        if (i != 0)
            return false;
        std::snprintf(out->id, sizeof out->id, "%s", "pack");
        std::snprintf(out->text_a, sizeof out->text_a, "%s", "*.zip");
        note_once("kind listed");
        return true;
    };
    o.entry_count = [](void *) { return int32_t(1); };
    o.entry_get = [](void *, int32_t i, QuiImportedEntry *out) {
        if (i != 0)
            return false;
        std::snprintf(out->id, sizeof out->id, "%s", "castle");
        std::snprintf(out->label, sizeof out->label, "%s", "Castle Set");
        note_once("entry listed: castle");
        return true;
    };
    o.start = [](void *, const char *kind, const char *source, const char *, const char *name) {
        note_once(std::string("start ") + kind + " " + source + " as " + name);
        import_polls = 0;
        return true;
    };
    o.status = [](void *, QuiImportStatus *out) {
        out->progress = -1;
        if (import_polls < 0)
            return true;
        out->state = ++import_polls < 3 ? 1 : 2;
        if (out->state == 2)
            note_once("import reported done");
        return true;
    };
    return o;
}

QuiNativeSaveSlot slots[2] = {{1, 1, "First file", "Level 3"}, {2, 1, "", ""}};

QuiGameImageOps images()
{
    QuiGameImageOps o{};
    o.count = [](void *) { return int32_t(1); };
    o.get = [](void *, int32_t i, QuiGameImageEntry *out) {
        if (i != 0)
            return false;
        std::snprintf(out->label, sizeof out->label, "%s", "The game");
        out->primary = 1;
        note_once("image entry listed");
        return true;
    };
    o.set_path = [](void *, int32_t, const char *) { return int32_t(1); };
    return o;
}

QuiNativeSaveOps saves()
{
    QuiNativeSaveOps o{};
    o.get = [](void *, int32_t, QuiNativeSaveInfo *out) {
        out->valid = 1;
        out->state = 2;
        std::snprintf(out->path, sizeof out->path, "%s", "/saves/elsewhere.srm");
        out->slot_count = 2;
        out->slots = slots;
        note_once("save record read");
        return true;
    };
    o.preview = [](void *, int32_t image, const char *path) {
        note_once("preview " + std::to_string(image) + " " + path);
        return int32_t(1);
    };
    o.import = [](void *, int32_t image, int32_t slot) {
        note_once("import " + std::to_string(image) + " into slot " + std::to_string(slot));
        return int32_t(1);
    };
    return o;
}

class ContentWindow : public ::testing::Test {
protected:
    Xvfb xvfb{"1280x1024x24"};
    qui_test::Host host;
    void SetUp() override
    {
        if (xvfb.display().empty())
            GTEST_SKIP() << "no X server could be started";
    }
};

TEST_F(ContentWindow, CustomContentPageImportsThroughTheHostsImporter)
{
    const QuiContentImporterOps ops = importer();
    host.config.custom_content = &ops;
    const std::string pack = host.write("castle.zip", {'P', 'K', 5, 6});
    const std::string shot = host.path("content.png");
    const Visit v = run_visit(xvfb.display(), host,
                              "view:custom_content;wait:3;content-import:pack|" + pack +
                                  "|Castle;wait:8;shot:" + shot + ";quit");
    ASSERT_EQ(v.result, QUI_RUN_CLOSED) << v.err;
    // The page listed the host's kind and its installed pack ...
    EXPECT_TRUE(contains(v.err, "[fake] kind listed\n")) << v.err;
    EXPECT_TRUE(contains(v.err, "[fake] entry listed: castle\n")) << v.err;
    // ... and the import ran through the model to its end.
    EXPECT_TRUE(contains(v.err, "[fake] start pack " + pack + " as Castle\n")) << v.err;
    EXPECT_TRUE(contains(v.err, "[fake] import reported done\n")) << v.err;
    EXPECT_TRUE(contains(v.err, "[dbg] shot -> " + shot)) << v.err;
}

TEST_F(ContentWindow, TheNesHostOffersNoContentPages)
{
    // Without the host's tables the page cannot be chosen and nothing is asked.
    const Visit v = run_visit(xvfb.display(), host, "view:custom_content;wait:3;quit", host.fixture_path.c_str());
    ASSERT_EQ(v.result, QUI_RUN_CLOSED) << v.err;
    EXPECT_FALSE(contains(v.err, "[fake]")) << v.err;
}

TEST_F(ContentWindow, ANativeSaveIsPreviewedReviewedAndImported)
{
    const QuiGameImageOps image_ops = images();
    const QuiNativeSaveOps save_ops = saves();
    host.config.game_images = &image_ops;
    host.config.native_saves = &save_ops;
    const std::string source = host.write("elsewhere.srm", std::vector<uint8_t>(8192, 0x11));
    const Visit v = run_visit(xvfb.display(), host,
                              "wait:2;import-save:" + source + ";wait:10;import-save-file:1;import-save-confirm;"
                                                               "wait:10;quit",
                              host.fixture_path.c_str());
    ASSERT_EQ(v.result, QUI_RUN_CLOSED) << v.err;
    EXPECT_TRUE(contains(v.err, "[fake] image entry listed\n")) << v.err; // the game image list drew the entry
    EXPECT_TRUE(contains(v.err, "[fake] save record read\n")) << v.err;   // and its native-save row
    EXPECT_TRUE(contains(v.err, "[fake] preview 0 " + source + "\n")) << v.err;
    EXPECT_TRUE(contains(v.err, "[dbg] Save preview completed\n")) << v.err;
    EXPECT_TRUE(contains(v.err, "[fake] import 0 into slot 1\n")) << v.err;
    EXPECT_TRUE(contains(v.err, "[dbg] Save import completed\n")) << v.err;
    EXPECT_FALSE(contains(v.err, "refused")) << v.err;
}

// A save check asked for as the window closes still runs to its end; the launcher
// closes when it is done, not before and not later.
TEST_F(ContentWindow, ASaveCheckAskedForWhileClosingRunsAndThenTheLauncherCloses)
{
    const QuiGameImageOps image_ops = images();
    const QuiNativeSaveOps save_ops = saves();
    host.config.game_images = &image_ops;
    host.config.native_saves = &save_ops;
    const std::string source = host.write("elsewhere.srm", std::vector<uint8_t>(8192, 0x11));
    const Visit v = run_visit(xvfb.display(), host, "wait:2;close;import-save:" + source + ";wait:200;bogus",
                              host.fixture_path.c_str());
    ASSERT_EQ(v.result, QUI_RUN_CLOSED) << v.err;
    EXPECT_TRUE(contains(v.err, "[fake] preview 0 " + source + "\n")) << v.err;
    EXPECT_TRUE(contains(v.err, "[dbg] Save preview completed\n")) << v.err;
    EXPECT_FALSE(contains(v.err, "[dbg] unknown command: bogus")) << v.err; // closed, not waited out
}

// A host that takes DLC files: one picked file and a picked list each go to the host's
// import in the model's job, file by file.
int32_t import_dlc(void *, const char *path, char *, int32_t)
{
    note_once(std::string("dlc ") + path);
    return 1;
}

TEST_F(ContentWindow, OneDlcFileAndAListOfThemAreImported)
{
    host.config.dlc_import_fn = import_dlc;
    struct {
        const char *command;
        std::vector<std::string> imported;
    } cases[] = {
        {"dlc:/dlc/one.pkg", {"/dlc/one.pkg"}},
        {"dlcs:/dlc/two.pkg|/dlc/three.pkg", {"/dlc/two.pkg", "/dlc/three.pkg"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        const Visit v = run_visit(xvfb.display(), host, std::string("wait:2;") + c.command + ";wait:30;quit",
                                  host.fixture_path.c_str());
        ASSERT_EQ(v.result, QUI_RUN_CLOSED) << v.err;
        size_t at = 0;
        for (const std::string &path : c.imported) {
            at = v.err.find("[fake] dlc " + path + "\n", at);
            EXPECT_NE(at, std::string::npos) << path << "\n" << v.err;
        }
        size_t calls = 0;
        for (size_t p = v.err.find("[fake] dlc "); p != std::string::npos; p = v.err.find("[fake] dlc ", p + 1))
            ++calls;
        EXPECT_EQ(calls, c.imported.size()) << v.err;
    }
}

// The share of pixels that differ between two shots of the same size.
double changed_share(const std::string &a, const std::string &b)
{
    int w1 = 0, h1 = 0, w2 = 0, h2 = 0, c = 0;
    unsigned char *p1 = stbi_load(a.c_str(), &w1, &h1, &c, 3);
    unsigned char *p2 = stbi_load(b.c_str(), &w2, &h2, &c, 3);
    double share = -1;
    if (p1 && p2 && w1 == w2 && h1 == h2 && w1 > 0) {
        long changed = 0;
        // The middle third, where the setup window sits.
        for (int y = h1 / 3; y < 2 * h1 / 3; ++y)
            for (int x = w1 / 3; x < 2 * w1 / 3; ++x) {
                const int i = (y * w1 + x) * 3;
                if (std::abs(p1[i] - p2[i]) + std::abs(p1[i + 1] - p2[i + 1]) + std::abs(p1[i + 2] - p2[i + 2]) > 24)
                    ++changed;
            }
        share = double(changed) / (double(w1 / 3) * double(h1 / 3));
    }
    stbi_image_free(p1);
    stbi_image_free(p2);
    return share;
}

TEST_F(ContentWindow, TheSetupWindowStandsInFrontUntilTheGameIsChosen)
{
    host.write_text("launcher-window.ini", "logical_width=1000\nlogical_height=700\n");
    const std::string plain = host.path("plain.png"), setup = host.path("setup.png");
    Visit v = run_visit(xvfb.display(), host, "wait:3;shot:" + plain + ";quit");
    ASSERT_EQ(v.result, QUI_RUN_CLOSED) << v.err;
    // A host with a build step offers the wizard; without a game it opens at start.
    host.config.build_available = 1;
    v = run_visit(xvfb.display(), host, "wait:3;shot:" + setup + ";play;quit");
    ASSERT_EQ(v.result, QUI_RUN_CLOSED) << v.err;
    EXPECT_TRUE(contains(v.err, "[dbg] Play refused by the normal launch gate\n")) << v.err;
    if (const char *keep = std::getenv("VORTHUNE_KEEP_SHOT")) // a folder to look at the shots in
        for (const std::string &f : {plain, setup})
            std::filesystem::copy_file(f, std::string(keep) + "/" + std::filesystem::path(f).filename().string(),
                                       std::filesystem::copy_options::overwrite_existing);
    EXPECT_GT(changed_share(plain, setup), 0.1) << v.err;
}

} // namespace
