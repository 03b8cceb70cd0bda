// Rows that only a host's own tables bring, drawn into an ImGui context without a
// display and driven with the mouse under host tables of the test's own: the
// display page's renderer and resolution lists, the audio page's sound switch and
// managed soundtracks, the controller page's port type and mouse items, the
// PlayStation cover download, the extracted-folder choice, the console keys and
// the assist page. Each is checked by what it changed and which host call it made.
#include <gtest/gtest.h>

#include "drawn_text.h"
#include "imgui_driver.h"
#include "launcher/input/input.h"
#include "launcher/pages/content_pages.h"
#include "launcher/pages/controller_pages.h"
#include "launcher/pages/cover_art.h"
#include "launcher/pages/game_section.h"
#include "launcher/pages/system_section.h"
#include "launcher/services/cover_fetch.h"
#include "launcher/services/jobs.h"
#include "launcher/shell/file_request.h"
#include "launcher/shell/settings_pages.h"
#include "launcher/shell/shader_presets.h"
#include "launcher/shell/shell.h"
#include "launcher_harness.h"
#include "themed_page_fixture.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using imgui_driver::Scope;

class HostRows : public qui_test::ThemedPageTest {
protected:
    HostRows() : ThemedPageTest(1200, 900) {}

    std::function<void(QuiModel *)> page;
    bool own_window = false; // the page begins its own window (the main window)
    std::string text;        // what the last frame drew, as glyphs

    const float body_height = qui_home_body_height;

    void TearDown() override
    {
        qui_home_body_height = body_height;
        qui_cover_path.clear();
        qui_host_folder_table = nullptr;
        qui_browser = QuiBrowserState();
        qui_shader_presets_forget_folder(); // the display page's shader row found it without an asset root
        ThemedPageTest::TearDown();
    }
    void draw()
    {
        imgui_driver::frame([&] {
            if (own_window) {
                page(model.get());
                return;
            }
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1200, 900));
            ImGui::Begin("page");
            page(model.get());
            ImGui::End();
        });
        text = qui_test::drawn_text();
    }
    bool shows(const char *part) { return qui_test::drawn_has(text, part); }
    bool drawn(const std::vector<Scope> &path) { return imgui_driver::path_drawn([&] { draw(); }, page_window, path); }
    bool click_in(ImGuiWindow *(*where)(), const std::vector<Scope> &path)
    {
        return imgui_driver::click_path([&] { draw(); }, where, path);
    }
    bool click(const std::vector<Scope> &path) { return click_in(page_window, path); }
    // Opens the combo at `path` and clicks `label` in its list, under PushID(index)
    // unless index is -1.
    bool choose(const std::vector<Scope> &combo, int index, const char *label)
    {
        return imgui_driver::choose([&] { draw(); }, [&] { return click(combo); }, index, label);
    }
    static ImGuiWindow *page_window() { return imgui_driver::window("page"); }
    static ImGuiWindow *game_child() { return imgui_driver::window("/game"); }
};

// ---------------------------------------------------------------------------
// Display page

TEST_F(HostRows, RendererAndResolutionListsOfTheHost)
{
    static const char *const names[3] = {"Software", "", "OpenGL"};
    static const char *const ids[3] = {"software", "vulkan", "opengl"};
    static const char *const labels[4] = {"Native", "2x", "", "4x"};
    static const int32_t values[4] = {240, 480, 720, 960};
    host.config.has_renderer_choice = 1;
    host.config.renderer_names = names;
    host.config.renderer_ids = ids;
    host.config.renderer_count = 3;
    host.config.renderer_note = "Vulkan needs a recent driver.";
    host.config.has_resolution_list = 1;
    host.config.resolution_labels = labels;
    host.config.resolution_values = values;
    host.config.resolution_count = 4;
    host.config.resolution_note = "Higher heights cost more.";
    host.live.internal_resolution = 480;
    std::snprintf(host.live.renderer_id, sizeof host.live.renderer_id, "%s", "opengl");
    QuiModel *m = init();
    page = [this](QuiModel *model) { qui_page_display(model, &theme); };
    draw();
    EXPECT_TRUE(shows("Renderer")) << text;
    EXPECT_TRUE(shows("OpenGL")) << text; // the stored id's entry is the preview
    EXPECT_TRUE(shows("Vulkan needs a recent driver.")) << text;
    EXPECT_TRUE(shows("Internal resolution")) << text;
    EXPECT_TRUE(shows("2x")) << text;
    EXPECT_TRUE(shows("Higher heights cost more.")) << text;
    EXPECT_FALSE(shows("Supersampling")) << text; // the host's list stands in its place

    // An entry without a display name is listed by its id; choosing it stores both.
    ASSERT_TRUE(choose({"##renderer"}, 1, "vulkan"));
    EXPECT_EQ(m->settings.renderer_index, 1);
    EXPECT_STREQ(m->settings.renderer_id, "vulkan");
    ASSERT_TRUE(choose({"##renderer"}, 0, "Software"));
    EXPECT_EQ(m->settings.renderer_index, 0);
    EXPECT_STREQ(m->settings.renderer_id, "software");

    // A resolution without a label is not listed; a listed one stores its value.
    EXPECT_FALSE(choose({"##internal_resolution"}, 2, ""));
    EXPECT_EQ(m->settings.internal_resolution, 480);
    ASSERT_TRUE(choose({"##internal_resolution"}, 3, "4x"));
    EXPECT_EQ(m->settings.internal_resolution, 960);
    EXPECT_TRUE(shows("4x")) << text;

    // An id list of no entries offers no renderer row; the NES host offers neither row.
    host.config.renderer_count = 0;
    init();
    EXPECT_FALSE(click({"##renderer"}));
    EXPECT_TRUE(click({"##internal_resolution"}));
    host.configure();
    init();
    EXPECT_FALSE(click({"##renderer"}));
    EXPECT_FALSE(click({"##internal_resolution"}));
}

// ---------------------------------------------------------------------------
// Audio page

// The host's managed soundtracks, recording what it was asked to select.
struct Tracks {
    std::string chosen;
    std::vector<std::string> selects;
    static Tracks *self(void *u) { return static_cast<Tracks *>(u); }
    QuiSoundtrackOps table()
    {
        QuiSoundtrackOps o{};
        o.user = this;
        o.count = [](void *) { return int32_t(2); };
        o.get = [](void *, int32_t i, QuiSoundtrack *out) {
            static const char *const ids[2] = {"orchestral", "chip"};
            static const char *const names[2] = {"Orchestral", "Chiptune"};
            if (i < 0 || i > 1)
                return false;
            std::snprintf(out->name, sizeof out->name, "%s", ids[i]);
            std::snprintf(out->label, sizeof out->label, "%s", names[i]);
            return true;
        };
        o.selected = [](void *u) { return self(u)->chosen.c_str(); };
        o.select = [](void *u, const char *id) {
            self(u)->selects.push_back(id);
            self(u)->chosen = id;
        };
        o.note = "Soundtracks come from the music packs you import.";
        o.music_pack_kind = "music-pack";
        o.music_folder_kind = "music-dir";
        return o;
    }
};

// The host's importer: two music kinds and one other, and the imports it was asked to start.
struct Importer {
    std::vector<std::string> starts;
    static Importer *self(void *u) { return static_cast<Importer *>(u); }
    QuiContentImporterOps table()
    {
        QuiContentImporterOps o{};
        o.user = this;
        o.kind_count = [](void *) { return int32_t(3); };
        o.kind_get = [](void *, int32_t i, QuiImportKind *out) {
            static const char *const ids[3] = {"music-pack", "music-dir", "levels"};
            if (i < 0 || i > 2)
                return false;
            std::snprintf(out->id, sizeof out->id, "%s", ids[i]);
            std::snprintf(out->text_a, sizeof out->text_a, "%s", "*.zip");
            out->value_a = i == 1; // the music folder kind takes a folder
            return true;
        };
        o.entry_count = [](void *) { return int32_t(0); };
        o.entry_get = [](void *, int32_t, QuiImportedEntry *) { return false; };
        o.start = [](void *u, const char *kind, const char *source, const char *, const char *name) {
            self(u)->starts.push_back(std::string(kind) + " " + source + " as " + name);
            return true;
        };
        o.status = [](void *u, QuiImportStatus *out) {
            out->state = self(u)->starts.empty() ? 0 : 1; // idle until started, then running
            out->progress = -1;
            return true;
        };
        return o;
    }
};

TEST_F(HostRows, SoundSwitchOfTheHostsFolderTable)
{
    QuiModel *m = init();
    page = [this](QuiModel *model) { qui_page_audio(model, &theme); };
    EXPECT_FALSE(click({"##host_sound_enabled"})); // the NES host installs no table
    QuiHostFolderTable folders{};
    qui_host_folder_table = &folders;
    EXPECT_FALSE(click({"##host_sound_enabled"})); // a table that does not offer the switch
    folders.sound_switch = 1;
    ASSERT_EQ(m->settings.sound_enabled, 1);
    ASSERT_TRUE(click({"##host_sound_enabled"}));
    EXPECT_EQ(m->settings.sound_enabled, 0);
    ASSERT_TRUE(click({"##host_sound_enabled"}));
    EXPECT_EQ(m->settings.sound_enabled, 1);
    EXPECT_TRUE(shows("Enable sound")) << text;
}

TEST_F(HostRows, ManagedSoundtrackComboAndItsMusicImports)
{
    Tracks tracks;
    const QuiSoundtrackOps ops = tracks.table();
    host.config.has_msu1 = 1;
    host.config.soundtrack_source = &ops;
    QuiModel *m = init();
    page = [this](QuiModel *model) { qui_page_audio(model, &theme); };
    draw();
    EXPECT_TRUE(shows("Soundtrack")) << text;
    EXPECT_TRUE(shows("Installed pack music")) << text;
    EXPECT_TRUE(shows("Soundtracks come from the music packs you import.")) << text;

    ASSERT_TRUE(choose({"##managed_soundtrack"}, 1, "Chiptune"));
    EXPECT_EQ(tracks.selects, (std::vector<std::string>{"chip"}));
    EXPECT_TRUE(shows("Chiptune")) << text;
    ASSERT_TRUE(choose({"##managed_soundtrack"}, -1, "Installed pack music"));
    EXPECT_EQ(tracks.selects, (std::vector<std::string>{"chip", ""}));
    tracks.chosen = "removed-pack";
    draw();
    EXPECT_TRUE(shows("Previously selected soundtrack (not installed)")) << text;

    // The importer's music kinds get a button each; a pack picked there imports at
    // once, without the naming question.
    Importer importer;
    const QuiContentImporterOps content = importer.table();
    host.config.custom_content = &content;
    m = init();
    draw();
    EXPECT_TRUE(shows("Import music pack...")) << text;
    EXPECT_TRUE(shows("Import music folder...")) << text;
    ASSERT_TRUE(click({0, "Import music pack..."}));
    ASSERT_TRUE(qui_browser.open);
    EXPECT_STREQ(qui_browser.title, "Import music pack");
    EXPECT_EQ(qui_browser.kind, int32_t(QUI_FILE_OPEN));
    qui_browser_finish("/music/Orchestra.zip");
    EXPECT_EQ(importer.starts, (std::vector<std::string>{"music-pack /music/Orchestra.zip as Orchestra"}));
    EXPECT_EQ(m->page, 10);
    EXPECT_FALSE(m->name_prompt_open);

    // While that import runs the choice and the buttons wait.
    ASSERT_TRUE(qui_model_importer_busy(m));
    tracks.selects.clear();
    EXPECT_TRUE(click({"##managed_soundtrack"}));
    EXPECT_EQ(imgui_driver::window("##Combo_00"), nullptr);
    EXPECT_TRUE(tracks.selects.empty());
    qui_browser = QuiBrowserState();
    qui_browser.open = true; // the built-in browser stands open: no second request
    EXPECT_TRUE(click({1, "Import music folder..."}));
    EXPECT_STREQ(qui_browser.title, "Select file");
    qui_browser.open = false;
    ASSERT_TRUE(click({1, "Import music folder..."}));
    EXPECT_EQ(qui_browser.kind, int32_t(QUI_FILE_FOLDER));
    EXPECT_STREQ(qui_browser.title, "Import music folder");
    EXPECT_EQ(importer.starts.size(), 1u);
}

// ---------------------------------------------------------------------------
// Controller page

class HostControllerRows : public HostRows {
protected:
    QuiModel *psx(const std::function<void(QuiLaunchConfig &)> &adjust)
    {
        host.configure();
        qui_platform_preset("psx", &host.config);
        host.config.players = 2;
        adjust(host.config);
        QuiModel *m = init();
        testing::internal::CaptureStdout();
        qui_binds_load(m, host.config_ini.c_str(), host.path("keybinds.ini").c_str());
        testing::internal::GetCapturedStdout();
        m->settings.player_source[0] = 1;
        m->settings.player_source[1] = 1;
        page = [this](QuiModel *model) { qui_page_controller_config(model, &theme); };
        return m;
    }
};

TEST_F(HostControllerRows, TypeRowAndTheMouseItemsOfTheSourceChooser)
{
    QuiModel *m = psx([](QuiLaunchConfig &c) {
        c.has_mouse = 1;
        c.has_guncon = 1;
    });
    // Player 2 takes the GunCon from the Type row, then sets its source to None.
    m->current_player = 1;
    ASSERT_TRUE(choose({"cfg_src", "##padtype"}, 2, "GunCon"));
    EXPECT_EQ(m->settings.player_source[1], 4);
    EXPECT_TRUE(shows("Type")) << text;
    ASSERT_TRUE(choose({"cfg_src", "##csrc"}, -1, "None"));
    EXPECT_EQ(m->settings.player_source[1], 0);
    EXPECT_EQ(qui_model_player_mouse_device(m, 1), 4); // the port still holds the GunCon

    // Player 1 takes the mouse for a PS1 Mouse; its chooser lists only None and Mouse.
    m->current_player = 0;
    ASSERT_TRUE(choose({"cfg_src", "##padtype"}, 1, "PS1 Mouse"));
    EXPECT_EQ(m->settings.player_source[0], 3);
    ASSERT_TRUE(click({"cfg_src", "##csrc"}));
    ImGuiWindow *list = imgui_driver::window("##Combo_00");
    ASSERT_NE(list, nullptr);
    ImRect r;
    EXPECT_FALSE(imgui_driver::item_rect([&] { draw(); }, list, imgui_driver::id_in(list, "Keyboard"), &r));
    EXPECT_TRUE(shows("A PS1 Mouse is driven by the mouse only.")) << text;
    ASSERT_TRUE(imgui_driver::click([&] { draw(); }, list, "None"));
    EXPECT_EQ(m->settings.player_source[0], 0);
    ASSERT_TRUE(choose({"cfg_src", "##csrc"}, -1, "Mouse"));
    EXPECT_EQ(m->settings.player_source[0], 3);

    // Player 2's GunCon cannot have the mouse back while player 1 drives with it.
    m->current_player = 1;
    ASSERT_TRUE(click({"cfg_src", "##csrc"}));
    EXPECT_TRUE(shows("A GunCon is aimed with the mouse only.")) << text;
    list = imgui_driver::window("##Combo_00");
    ASSERT_NE(list, nullptr);
    imgui_driver::click([&] { draw(); }, list, "Mouse");
    EXPECT_EQ(m->settings.player_source[1], 0);

    // Without mouse devices there is no Type row; the NES page has none either.
    psx([](QuiLaunchConfig &) {});
    EXPECT_FALSE(click({"cfg_src", "##padtype"}));
    host.configure();
    init();
    EXPECT_FALSE(click({"cfg_src", "##padtype"}));
    EXPECT_TRUE(click({"cfg_src", "##csrc"}));
}

// ---------------------------------------------------------------------------
// Game section

// The host's disc identification, recording the paths it was asked about.
std::vector<std::string> identified;
int32_t identify_first_disc(const char *path, QuiDiscIdentity *out)
{
    identified.push_back(path ? path : "");
    std::snprintf(out->serial, sizeof out->serial, "%s", "SLUS-00001");
    return 1;
}

// Waits for the process-wide cover fetch to end; its last state.
int fetch_finished()
{
    char serial[QUI_COVER_SERIAL_SIZE];
    int state = qui_cover_fetch_poll(serial);
    for (int i = 0; state == 1 && i < 600; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        state = qui_cover_fetch_poll(serial);
    }
    return state;
}

TEST_F(HostRows, PlayStationCoverDownloadAskedFromTheGameSection)
{
    ASSERT_TRUE(qui_cover_curl_present()) << "curl comes with scripts/install-deps.sh";
    ASSERT_NE(fetch_finished(), 1);
    qui_cover_fetch_take_finished();
    qui_platform_preset("psx", &host.config);
    // A local address that takes no connection: the fetch ends at once, offline.
    host.config.cover_url_template = "https://127.0.0.1/covers/{serial}.jpg";
    QuiModel *m = init();
    qui_home_body_height = 900;
    qui_cover_notice[0] = '\0';
    page = [this](QuiModel *model) { qui_page_game(model, &theme, false); };

    // A disc without a serial has nothing to look up.
    ASSERT_TRUE(click_in(game_child, {"##cover_fetch"}));
    EXPECT_STREQ(qui_cover_notice, "This disc has no serial to look up.");

    // The second disc of a set: its own serial, then the one the host reads from the first disc.
    std::snprintf(m->disc_identity.serial, sizeof m->disc_identity.serial, "%s", "SLUS-00002");
    m->disc_count = 2;
    m->current_disc = 1;
    std::snprintf(m->disc_paths[0], sizeof m->disc_paths[0], "%s", "/discs/disc1.cue");
    m->disc_identify_fn = identify_first_disc;
    identified.clear();
    qui_cover_notice[0] = '\0';
    ASSERT_TRUE(click_in(game_child, {"##cover_fetch"}));
    EXPECT_EQ(identified, (std::vector<std::string>{"/discs/disc1.cue"}));
    const int state = fetch_finished();
    EXPECT_NE(state, 2);
    EXPECT_GE(state, 3);
    // The button says the fetch started, then takes the finished fetch and tells how it
    // ended (a frame after the press may already have done so).
    draw();
    EXPECT_STREQ(qui_cover_notice, qui_cover_status_text(state));
    EXPECT_FALSE(fs::exists(qui_cover_path)); // nothing came back: no cover file
    EXPECT_EQ(qui_cover_path, std::string(qui_model_game_dir(m)) + "launcher-cover.jpg");

    // Without the host's address the button is not there.
    m->cover_url_template = nullptr;
    EXPECT_FALSE(click_in(game_child, {"##cover_fetch"}));
    qui_cover_notice[0] = '\0';
    qui_cover_gallery_reset();
}

TEST_F(HostRows, ExtractedFolderChoiceFindsTheNamedFile)
{
    QuiModel *m = init();
    qui_home_body_height = 900;
    page = [this](QuiModel *model) { qui_page_game(model, &theme, false); };
    EXPECT_FALSE(click_in(game_child, {"Choose extracted folder..."})); // the NES host names no file

    fs::create_directories(host.dir / "extracted" / "data");
    const std::string file = (host.dir / "extracted" / "game.nes").string();
    fs::copy_file(host.fixture_path, file);
    std::snprintf(m->extracted_file_name, sizeof m->extracted_file_name, "%s", "GAME.NES");
    ASSERT_TRUE(click_in(game_child, {"Choose extracted folder..."}));
    ASSERT_TRUE(qui_browser.open);
    EXPECT_EQ(qui_browser.kind, int32_t(QUI_FILE_FOLDER));
    EXPECT_STREQ(qui_browser.title, "Select extracted game folder");
    qui_browser_finish((host.dir / "extracted").string().c_str());
    EXPECT_STREQ(m->image_path, file.c_str()); // found whatever its letter case
    EXPECT_TRUE(qui_model_image_verified(m));

    ASSERT_TRUE(click_in(game_child, {"Choose extracted folder..."}));
    qui_browser_finish((host.dir / "extracted" / "data").string().c_str());
    EXPECT_STREQ(m->job_error, "The extracted folder does not contain GAME.NES.");
    EXPECT_STREQ(m->image_path, file.c_str());

    // Names that are paths, and a running game, offer no choice.
    for (const char *name : {"..", ".", "sub/game.nes", "c:game.nes"}) {
        std::snprintf(m->extracted_file_name, sizeof m->extracted_file_name, "%s", name);
        EXPECT_FALSE(click_in(game_child, {"Choose extracted folder..."})) << name;
    }
    std::snprintf(m->extracted_file_name, sizeof m->extracted_file_name, "%s", "game.nes");
    m->game_running = true;
    EXPECT_FALSE(click_in(game_child, {"Choose extracted folder..."}));
}

// ---------------------------------------------------------------------------
// Console keys

// The host's key check: refuses a file named "bad.bin", else takes it into its buffer.
char key_buffer[512];
std::vector<std::string> checked_keys;
int32_t check_key(const char *path, char *error, int32_t size)
{
    checked_keys.push_back(path);
    if (std::strstr(path, "bad.bin")) {
        std::snprintf(error, size_t(size), "%s", "Not a keys file.");
        return 0;
    }
    std::snprintf(key_buffer, sizeof key_buffer, "%s", path);
    return 1;
}

TEST_F(HostRows, ConsoleKeysGoThroughTheHostsSystemSource)
{
    key_buffer[0] = '\0';
    checked_keys.clear();
    host.config.system_source_service = 1;
    host.config.system_source_path_buf = key_buffer;
    host.config.system_source_path_size = sizeof key_buffer;
    host.config.system_source_fn = check_key;
    QuiModel *m = init();
    m->standalone_media = true; // the settings' system section carries the block
    page = [this](QuiModel *model) { qui_page_system(model, &theme); };
    draw();
    EXPECT_TRUE(shows("Console keys (optional)")) << text;
    const std::vector<Scope> select = {"Console keys (optional)", "system_media_keys", "Select keys backup..."};
    EXPECT_FALSE(drawn(select)); // closed until opened
    ASSERT_TRUE(click({"Console keys (optional)"}));
    EXPECT_TRUE(shows("Not selected")) << text;

    ASSERT_TRUE(click(select));
    ASSERT_TRUE(qui_browser.open);
    EXPECT_STREQ(qui_browser.title, "Console keys");
    qui_browser_finish("/keys/bad.bin");
    draw();
    EXPECT_EQ(checked_keys, (std::vector<std::string>{"/keys/bad.bin"}));
    EXPECT_TRUE(shows("File rejected")) << text;
    EXPECT_FALSE(m->system_source_ready);

    ASSERT_TRUE(click(select));
    qui_browser_finish("/keys/keys.bin");
    draw();
    EXPECT_EQ(checked_keys.back(), "/keys/keys.bin");
    EXPECT_TRUE(m->system_source_ready);
    EXPECT_TRUE(shows("keys.bin")) << text;
    EXPECT_FALSE(shows("File rejected")) << text;

    // A required key shows its state; Clear hands the host an empty path.
    m->common_key_required = true;
    draw();
    EXPECT_TRUE(shows("Ready")) << text;
    ASSERT_TRUE(click({"system_media_keys", "Clear"}));
    EXPECT_EQ(checked_keys.back(), "");
}

// ---------------------------------------------------------------------------
// Controller page shortcuts

// Every controller binding of the host's shortcuts reads by the console's names, an
// axis as well as a button or a chord: no SDL name among them.
TEST_F(HostRows, ShortcutBindingsReadByTheConsolesNames)
{
    const int axis = 100, chord = 1000;
    struct {
        int row;
        int32_t code;
        const char *shown;
    } rows[] = {
        {0, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER + 1, "r1"},
        {1, axis + 2 * SDL_CONTROLLER_AXIS_TRIGGERRIGHT + 1, "r2"},
        {2, axis + 2 * SDL_CONTROLLER_AXIS_TRIGGERLEFT + 1, "l2"},
        {3, axis + 2 * SDL_CONTROLLER_AXIS_LEFTX, "ls_left"},
        {4, chord + (1 << SDL_CONTROLLER_BUTTON_BACK) + (1 << SDL_CONTROLLER_BUTTON_LEFTSTICK), "select+l3"},
        {5, axis + 2 * SDL_CONTROLLER_AXIS_RIGHTY, "rs_up"},
    };
    for (const auto &r : rows)
        host.live.shortcut_pads[r.row] = r.code;
    init(host.fixture_path.c_str());
    page = [this](QuiModel *model) {
        qui_model_set_page(model, 2);
        qui_main_window(model, &theme, 1200, 900);
    };
    own_window = true;
    draw();
    // The table's controller column, top to bottom.
    std::string column = "Controller";
    for (const auto &r : rows)
        column += r.shown;
    EXPECT_TRUE(shows(column.c_str())) << column << "\n" << text;
    for (const char *sdl : {"trigger", "shoulder", "leftx", "righty", "back", "leftstick"})
        EXPECT_FALSE(shows(sdl)) << sdl << "\n" << text;
}

// ---------------------------------------------------------------------------
// Assist tools

TEST_F(HostRows, AssistModeOpensItsPageFromHome)
{
    host.config.assist_controls = 1;
    host.config.assist_help = "Shortcuts for the practice mode.";
    QuiModel *m = init(host.fixture_path.c_str());
    page = [this](QuiModel *model) { qui_main_window(model, &theme, 1200, 900); };
    own_window = true;
    ASSERT_TRUE(click_in([] { return imgui_driver::window("##launcher"); }, {"Assist Tools"}));
    EXPECT_EQ(m->page, 5);

    own_window = false;
    page = [this](QuiModel *model) { qui_page_assist_tools(model, &theme); };
    draw();
    EXPECT_TRUE(shows("Shortcuts for the practice mode.")) << text;
    EXPECT_TRUE(shows("ASSIST CONTROLS")) << text;
    ASSERT_EQ(m->settings.assist_enabled, 0);
    ASSERT_TRUE(click({"assist_tools_page", "Enable Assist Tools / Cheats"}));
    EXPECT_EQ(m->settings.assist_enabled, 1);
    char key[64];
    qui_binds_key_name(m->settings.shortcut_keys[1], key, sizeof key);
    ASSERT_TRUE(click({"assist_tools_page", "assist_binds", 1, "key", key}));
    EXPECT_TRUE(m->capture_active);
    EXPECT_EQ(m->capture_target, 1);
    qui_model_capture_cancel(m);

    // The NES host declares no assist mode: no button on Home.
    host.configure();
    init(host.fixture_path.c_str());
    page = [this](QuiModel *model) { qui_main_window(model, &theme, 1200, 900); };
    own_window = true;
    EXPECT_FALSE(click_in([] { return imgui_driver::window("##launcher"); }, {"Assist Tools"}));
}

} // namespace
