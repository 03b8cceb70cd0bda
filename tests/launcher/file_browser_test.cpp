// File requests and the built-in browser: routing to the browser when no
// desktop picker exists, the callback contract, the start folder, the
// pattern test, the listing order and the action button's rules.
#include "launcher/shell/file_request.h"

#include "imgui_headless.h"
#include "launcher_harness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

namespace {

namespace fs = std::filesystem;
using qui_test::ModelTest;

void touch(const fs::path &p)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
}

class FileBrowser : public ModelTest {
protected:
    void SetUp() override
    {
        qui_browser = QuiBrowserState();
        saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";
        unsetenv("QUARN_APPIMAGE_PATH");
    }
    void TearDown() override
    {
        qui_browser = QuiBrowserState();
        setenv("HOME", saved_home.c_str(), 1);
        unsetenv("QUARN_APPIMAGE_PATH");
        ModelTest::TearDown();
    }
    std::string saved_home;
};

TEST_F(FileBrowser, RequestsGoToTheBrowserAndAnswerOnce)
{
    QuiModel *m = init();
    qui_desktop_picker_missing = false;
    int calls = 0;
    std::optional<std::string> answer;
    qui_file_request_open(m, "Select ROM", {"*.nes"}, "NES ROM (.nes)", [&](const char *p) {
        ++calls;
        answer = p ? std::optional<std::string>(p) : std::nullopt;
    });
    // No desktop picker: nothing answered yet, the browser holds the request.
    EXPECT_TRUE(qui_desktop_picker_missing);
    EXPECT_EQ(calls, 0);
    ASSERT_TRUE(qui_browser.open);
    EXPECT_STREQ(qui_browser.title, "Select ROM");
    EXPECT_EQ(qui_browser.filter_text, "NES ROM (.nes)");

    ASSERT_TRUE(qui_browser_set_name(host.fixture_path));
    qui_browser_accept();
    EXPECT_EQ(calls, 1);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, host.fixture_path);
    EXPECT_FALSE(qui_browser.open);
    EXPECT_STREQ(qui_browser.title, "Select file"); // reset before the answer
}

TEST_F(FileBrowser, ASecondRequestReplacesTheFirstWhichNeverAnswers)
{
    QuiModel *m = init();
    int first = 0, second = 0;
    qui_file_request_folder(m, nullptr, [&](const char *) { ++first; });
    EXPECT_STREQ(qui_browser.title, "Select folder");
    qui_file_request_save(m, nullptr, {}, nullptr, [&](const char *p) { second += p ? 10 : 1; });
    EXPECT_STREQ(qui_browser.title, "Save file");
    qui_browser_finish(nullptr);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1); // cancel answers with null

    // Several files: the browser even with a desktop picker, an empty list on cancel.
    QuiFileRequest many;
    many.kind = QUI_FILE_OPEN_MANY;
    int lists = -1;
    many.on_paths = [&](std::vector<std::string> v) { lists = int(v.size()); };
    qui_file_request_run(m, std::move(many));
    ASSERT_TRUE(qui_browser.open);
    qui_browser_finish_multi({});
    EXPECT_EQ(lists, 0);

    // An empty callback is simply not called.
    qui_file_request_open(m, nullptr, {}, nullptr, nullptr);
    qui_browser_finish("/x");
    EXPECT_FALSE(qui_browser.open);
}

TEST_F(FileBrowser, ACallbackMayStartTheNextRequest)
{
    QuiModel *m = init();
    bool chained = false;
    qui_file_request_folder(m, "First", [&](const char *) {
        qui_file_request_open(m, "Second", {}, nullptr, [&](const char *) { chained = true; });
    });
    qui_browser_finish(host.dir.c_str());
    ASSERT_TRUE(qui_browser.open);
    EXPECT_STREQ(qui_browser.title, "Second");
    qui_browser_finish(nullptr);
    EXPECT_TRUE(chained);
}

TEST_F(FileBrowser, StartFolderFollowsItsOrder)
{
    QuiModel *m = init();
    const fs::path app = host.dir / "app" / "Vorthune.AppImage";
    fs::create_directories(app.parent_path());
    const std::string home = (host.dir / "home").string();
    setenv("HOME", home.c_str(), 1);

    // Nothing chosen: HOME (not tested for existence), then QUARN_APPIMAGE_PATH's folder.
    EXPECT_EQ(qui_browser_start_folder(m, ""), home);
    setenv("QUARN_APPIMAGE_PATH", app.c_str(), 1);
    EXPECT_EQ(qui_browser_start_folder(m, ""), app.parent_path().string());
    setenv("QUARN_APPIMAGE_PATH", (host.dir / "gone" / "x").c_str(), 1);
    EXPECT_EQ(qui_browser_start_folder(m, ""), home);

    // The selected image, then an existing start path.
    qui_model_set_image(m, host.fixture_path.c_str());
    EXPECT_EQ(qui_browser_start_folder(m, ""), host.fixture_path);
    EXPECT_EQ(qui_browser_start_folder(m, home + "/missing"), host.fixture_path);
    EXPECT_EQ(qui_browser_start_folder(m, host.dir.string()), host.dir.string());

    // An open request starting at a file lists its folder with the file in the name field.
    QuiFileRequest r;
    r.start_path = host.fixture_path;
    r.patterns = {"*.nes"};
    qui_browser_open(m, std::move(r));
    EXPECT_EQ(std::string(qui_browser.folder), host.dir.string());
    EXPECT_EQ(std::string(qui_browser.name), host.fixture_path);
    EXPECT_TRUE(qui_browser.focus_name);
    // A folder request starting at a file leaves the name empty.
    QuiFileRequest f;
    f.kind = QUI_FILE_FOLDER;
    f.start_path = host.fixture_path;
    qui_browser_open(m, std::move(f));
    EXPECT_STREQ(qui_browser.name, "");

    // A game image named by a bare name, relative to the working folder, still gives
    // an absolute start.
    const fs::path cwd = fs::current_path();
    fs::current_path(host.dir);
    qui_model_set_image(m, fs::path(host.fixture_path).filename().c_str());
    EXPECT_EQ(qui_browser_start_folder(m, ""), host.fixture_path);
    EXPECT_EQ(qui_browser_start_folder(m, "."), (host.dir / ".").string());
    fs::current_path(cwd);
    qui_model_set_image(m, host.fixture_path.c_str());

    // Without a start path of its own a request starts in the game image's folder; the
    // image fills the name only for an open request whose patterns take it.
    struct {
        int32_t kind;
        std::vector<std::string> patterns;
        bool named;
    } from_image[] = {{QUI_FILE_OPEN, {"*.nes"}, true},     {QUI_FILE_OPEN, {}, true},
                      {QUI_FILE_OPEN, {"*.zevovu"}, false}, {QUI_FILE_OPEN, {"*.glsl", "*.glslp"}, false},
                      {QUI_FILE_SAVE, {"*.nes"}, false},    {QUI_FILE_FOLDER, {}, false}};
    for (const auto &c : from_image) {
        QuiFileRequest r2;
        r2.kind = c.kind;
        r2.patterns = c.patterns;
        qui_browser_open(m, std::move(r2));
        EXPECT_EQ(std::string(qui_browser.folder), host.dir.string()) << c.kind;
        EXPECT_EQ(std::string(qui_browser.name), c.named ? host.fixture_path : "") << c.kind;
    }
}

TEST_F(FileBrowser, AFolderMessageClearsOnceTheTypedFolderOpens)
{
    QuiTheme theme;
    qui_test::imgui_headless_begin(800, 700, &theme);
    auto frame = [&] {
        ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        ImGui::Begin("browser");
        qui_browser_draw(nullptr, &theme, false);
        ImGui::End();
        ImGui::Render();
    };
    QuiModel *m = init();
    QuiFileRequest r;
    r.start_path = host.dir.string();
    qui_browser_open(m, std::move(r));
    // Part-way through typing a folder that does not exist yet.
    ASSERT_TRUE(qui_browser_set_folder((host.dir / "no").string()));
    frame();
    EXPECT_STREQ(qui_browser.message, "Unable to open this folder.");
    ASSERT_TRUE(qui_browser_set_folder(host.dir.string()));
    frame();
    EXPECT_STREQ(qui_browser.message, "");
    // Other warnings stay until their own clearing action.
    qui_browser_set_message("Select an existing file of the right type.");
    frame();
    EXPECT_STREQ(qui_browser.message, "Select an existing file of the right type.");
    qui_browser = QuiBrowserState();
    ImGui::DestroyContext();
    qui_active_theme = nullptr;
}

TEST(BrowserPatterns, NameMatches)
{
    struct Case {
        const char *path;
        std::vector<std::string> patterns;
        bool match;
    } cases[] = {
        {"/a/Game.NES", {"*.nes"}, true},
        {"/a/game.nes.bak", {"*.nes"}, false},
        {"/a/readme", {}, true},
        {"/a/readme", {"*.nes", "*"}, true},
        {"/a/readme", {"*.*"}, true},
        {"/a/hires.txt", {"*.zip", "hires.txt"}, true},
        {"/a/HIRES.TXT", {"hires.txt"}, true},
        {"/a/old_hires.txt", {"hires.txt"}, false},
        {"/a/backup", {"*up"}, true},  // a star without a dot matches any ending
        {"/a/g?.nes", {"g?.nes"}, true}, // "?" is an ordinary character
        {"/a/gx.nes", {"g?.nes"}, false},
        {"/a/x.nes", {"*.n*s"}, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(qui_browser_name_matches(c.path, c.patterns), c.match) << c.path;
    EXPECT_EQ(qui_lower_copy("AbC\xC3\x89Z"), "abc\xC3\x89z");
}

TEST_F(FileBrowser, ListingPutsFoldersFirstAndFiltersFiles)
{
    const fs::path d = host.dir / "list";
    touch(d / "b.nes");
    touch(d / "A.NES");
    touch(d / "c.txt");
    touch(d / "Zfolder" / "x");
    touch(d / "afolder" / "x");
    std::vector<QuiBrowserEntry> e;
    ASSERT_TRUE(qui_browser_list(d.c_str(), QUI_FILE_OPEN, {"*.nes"}, &e));
    std::vector<std::string> names;
    for (const QuiBrowserEntry &x : e)
        names.push_back((x.is_folder ? "[" : "") + x.name);
    EXPECT_EQ(names, (std::vector<std::string>{"[afolder", "[Zfolder", "A.NES", "b.nes"}));
    ASSERT_TRUE(qui_browser_list(d.c_str(), QUI_FILE_FOLDER, {"*.nes"}, &e));
    EXPECT_EQ(e.size(), 2u);
    EXPECT_FALSE(qui_browser_list((d / "none").c_str(), QUI_FILE_OPEN, {}, &e));
    EXPECT_TRUE(e.empty());
}

TEST_F(FileBrowser, ActionRulesOfEachKind)
{
    QuiModel *m = init();
    const fs::path d = host.dir / "act";
    touch(d / "old.sav");
    touch(d / "notes.txt");
    std::optional<std::string> got;
    auto record = [&](const char *p) { got = p ? std::optional<std::string>(p) : std::nullopt; };

    // Open: the name must be an existing file that matches.
    QuiFileRequest open;
    open.patterns = {"*.sav"};
    open.start_path = d.string();
    open.on_path = record;
    qui_browser_open(m, std::move(open));
    qui_browser_accept();
    EXPECT_STREQ(qui_browser.message, "Select an existing file matching: .sav");
    ASSERT_TRUE(qui_browser_set_name((d / "notes.txt").string()));
    qui_browser_accept();
    EXPECT_TRUE(qui_browser.open);
    ASSERT_TRUE(qui_browser_set_name((d / "old.sav").string()));
    qui_browser_accept();
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, (d / "old.sav").string());

    // Open: a typed name is looked up in the listed folder, not the working folder,
    // which holds a file of the same name.
    touch(host.dir / "old.sav");
    touch(d / "sub" / "inner.sav");
    struct {
        const char *typed;
        std::optional<std::string> answer;
    } typed[] = {
        {"old.sav", (d / "old.sav").string()},
        {"sub/inner.sav", (d / "sub" / "inner.sav").string()},
        {"inner.sav", std::nullopt},
        {"notes.txt", std::nullopt},
    };
    const fs::path cwd = fs::current_path();
    fs::current_path(host.dir);
    for (const auto &c : typed) {
        got.reset();
        QuiFileRequest o;
        o.patterns = {"*.sav"};
        o.start_path = d.string();
        o.on_path = record;
        qui_browser_open(m, std::move(o));
        ASSERT_TRUE(qui_browser_set_name(c.typed));
        qui_browser_accept();
        EXPECT_EQ(got, c.answer) << c.typed;
        EXPECT_EQ(qui_browser.open, !c.answer.has_value()) << c.typed;
    }
    fs::current_path(cwd);
    qui_browser = QuiBrowserState();

    // Save: a bare name lands in the listed folder; an existing file needs a second press.
    got.reset();
    QuiFileRequest save;
    save.kind = QUI_FILE_SAVE;
    save.start_path = d.string();
    save.on_path = record;
    qui_browser_open(m, std::move(save));
    qui_browser_accept();
    EXPECT_STREQ(qui_browser.message, "Type a file name to save as.");
    ASSERT_TRUE(qui_browser_set_name("missing/x.sav"));
    qui_browser_accept();
    EXPECT_STREQ(qui_browser.message, "That folder does not exist.");
    ASSERT_TRUE(qui_browser_set_name("old.sav"));
    qui_browser_accept();
    EXPECT_TRUE(qui_browser.overwrite_armed);
    EXPECT_STREQ(qui_browser.message, "That file already exists. Press Overwrite to replace it.");
    EXPECT_FALSE(got.has_value());
    qui_browser_accept();
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, (d / "old.sav").string());
    got.reset();
    QuiFileRequest save2;
    save2.kind = QUI_FILE_SAVE;
    save2.start_path = d.string();
    save2.on_path = record;
    qui_browser_open(m, std::move(save2));
    ASSERT_TRUE(qui_browser_set_name("new.sav"));
    qui_browser_accept();
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, (d / "new.sav").string());

    // Folder: the listed folder must exist.
    got.reset();
    QuiFileRequest folder;
    folder.kind = QUI_FILE_FOLDER;
    folder.start_path = d.string();
    folder.on_path = record;
    qui_browser_open(m, std::move(folder));
    ASSERT_TRUE(qui_browser_set_folder((d / "nope").string()));
    qui_browser_accept();
    EXPECT_STREQ(qui_browser.message, "Open an existing folder first.");
    ASSERT_TRUE(qui_browser_set_folder(d.string()));
    qui_browser_accept();
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, d.string());
}

TEST_F(FileBrowser, OverlongPathsAreRefusedWhole)
{
    const std::string deep(1100, 'a');
    EXPECT_FALSE(qui_browser_set_name("/" + deep));
    EXPECT_FALSE(qui_browser_set_folder("/" + deep));
    EXPECT_TRUE(qui_browser_set_name("/" + std::string(1022, 'b')));
    EXPECT_EQ(std::strlen(qui_browser.name), 1023u);
}

} // namespace
