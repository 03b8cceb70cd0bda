// The "save" and "system" sections drawn into an ImGui context without a
// display, with host tables of the test's own: the card panels' requests and
// what their answers change, the manager button, the system-file list, the BIOS
// request and prompts, the standalone switch and a host's folder rows.
#include <gtest/gtest.h>

#include "imgui_driver.h"
#include "launcher/pages/memcard.h"
#include "launcher/pages/save_section.h"
#include "launcher/pages/system_section.h"
#include "launcher/shell/file_request.h"
#include "launcher/shell/settings_pages.h"
#include "launcher_harness.h"
#include "memcard_support.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Fields not set here stay zero from the initialiser.
QuiTheme test_theme()
{
    QuiTheme t{};
    t.spacing_small = 8;
    t.spacing = 16;
    t.accent = {1, 0, 0, 1};
    t.text = {1, 1, 1, 1};
    t.text_muted = {0.5f, 0.5f, 0.5f, 1};
    t.warn = {1, 0.5f, 0, 1};
    t.good = {0, 1, 0, 1};
    return t;
}

// Draws a section through the ImGui driver against a real model. The console descriptor is a copy,
// so a test can change card modes and slot counts without touching the one that init() supplied.
// The browser, the card manager and the folder table are globals, which is why they are reset
// around each test.
class Sections : public qui_test::ModelTest {
protected:
    QuiTheme theme = test_theme();
    QuiConsoleDescriptor console{};
    QuiModel *m = nullptr;

    // The model must exist before its descriptor can be copied and redirected, and the ImGui
    // context must exist before the first draw.
    void SetUp() override
    {
        m = init();
        console = *m->console;
        m->console = &console;
        imgui_driver::create();
        qui_browser = QuiBrowserState();
        qui_memcard_reset();
    }
    // The folder table may point at a local of the test that has just ended, so it is cleared
    // here. The base class is torn down last because the model belongs to it.
    void TearDown() override
    {
        qui_memcard_reset();
        qui_browser = QuiBrowserState();
        qui_host_folder_table = nullptr;
        imgui_driver::destroy();
        ModelTest::TearDown();
    }
    // Two frames of the section in a host window: the press lands in the first.
    void draw(void (*section)(QuiModel *, const QuiTheme *), int frames = 2)
    {
        for (int i = 0; i < frames; ++i)
            imgui_driver::frame([&] {
                ImGui::SetNextWindowSize(ImVec2(900, 800));
                ImGui::Begin("host");
                section(m, &theme);
                ImGui::End();
                // The manager is called after End(), outside the host window, so it can open as a
                // window of its own in the same frame.
                qui_memcard_manager(m);
            });
    }
    // Clicks an item of the section (drawn or not: false when it is not).
    bool click(void (*section)(QuiModel *, const QuiTheme *), const char *window, const char *label,
               const std::vector<int> &pushed = {})
    {
        // One frame first lays the section out, so that the window exists when the driver looks it
        // up. The click then redraws the section as it needs, and a last frame lets the result
        // show. `pushed` lists the ids pushed around the item, which tell rows with equal labels
        // apart. A true result means the item was drawn, not that it reacted: a disabled button
        // also gives true.
        draw(section, 1);
        const bool drawn = imgui_driver::click([&] { draw(section, 1); }, imgui_driver::window(window), label, pushed);
        draw(section, 1);
        return drawn;
    }
    // For items that must be there. A fatal assertion leaves only this helper, so the calling test
    // still runs on after a failure.
    void press(void (*section)(QuiModel *, const QuiTheme *), const char *window, const char *label,
               const std::vector<int> &pushed = {})
    {
        ASSERT_TRUE(click(section, window, label, pushed)) << window << " " << label;
    }
};

// A title is what follows the last slash or backslash, cut to 39 characters: the 46-character name
// ends at "ABC" although the buffer holds 64. When nothing follows, the title is "Memory Card" and
// the slot number counted from one.
TEST(SaveSectionText, TitlesCountsAndGrid)
{
    char out[64];
    struct Title {
        const char *path;
        int card;
        const char *want;
    } titles[] = {
        {"/cards/slot1.mcd", 0, "slot1.mcd"},
        {"C:\\cards\\slot2.mcr", 1, "slot2.mcr"},
        {"/cards/", 1, "Memory Card 2"},
        {"", 0, "Memory Card 1"},
        {"/x/abcdefghijklmnopqrstuvwxyz0123456789ABCDEF.mcd", 0, "abcdefghijklmnopqrstuvwxyz0123456789ABC"},
    };
    for (const Title &t : titles) {
        qui_card_title(t.path, t.card, out, sizeof out);
        EXPECT_STREQ(out, t.want) << t.path;
    }
    // Blocks 0, 3 and 14; bit 15 is not a block.
    const int mask = 1 | 8 | 0x4000 | 0x8000;
    EXPECT_EQ(qui_card_used_blocks(mask), 3);
    // Slot index 1 is shown as "Card 2". The escaped bytes are a middle dot in UTF-8, and 15 is
    // the number of blocks on a card.
    qui_card_tab_label(1, mask, out, sizeof out);
    EXPECT_STREQ(out, "Card 2 \xC2\xB7 3/15");

    // Cells are 300 wide with a gap of 8. A width of 700 holds two (608) but not three (916),
    // while 1000 holds three. There are no more columns than slots, and a width below 300 shrinks
    // the single cell to fit.
    struct Grid {
        int slots;
        float avail;
        int columns;
        float cell;
    } grids[] = {{2, 700, 2, 300}, {3, 700, 2, 300}, {2, 250, 1, 250}, {1, 2000, 1, 300}, {3, 1000, 3, 300}};
    for (const Grid &g : grids) {
        float cell = 0;
        EXPECT_EQ(qui_card_grid_columns(g.slots, g.avail, 8, &cell), g.columns) << g.avail;
        EXPECT_FLOAT_EQ(cell, g.cell) << g.avail;
    }
}

// Walks one card slot through its requests. qui_browser_finish() stands in for the player's choice
// and runs the answer of the request that is open, so each press must come before its finish.
TEST_F(Sections, CardPanelRequestsAndTheManagerButton)
{
    console.card_mode = 2;
    console.has_memory_cards = 1;
    console.card_slots = 2;
    // The model keeps a pointer to this local table, so the table has to outlive the draws that
    // use it.
    QuiCardServiceOps ops = memcard_test::Service::table();
    memcard_test::Service::self().clear();
    m->card_service = &ops;

    // Browse: an existing card image; the answer becomes the card's path.
    press(qui_page_save, "/mcp", "Browse", {0});
    ASSERT_TRUE(qui_browser.open);
    EXPECT_STREQ(qui_browser.title, "Select memory card image");
    EXPECT_EQ(qui_browser.patterns, (std::vector<std::string>{"*.mcd", "*.mcr", "*.mc"}));
    const std::string card = host.path("slot.mcd");
    // Browse expects an existing card, so a blank one is written before its path is given as the
    // answer.
    ASSERT_EQ(qui_memcard_create_blank_file(card.c_str()), 0);
    qui_browser_finish(card.c_str());
    EXPECT_STREQ(m->settings.card_path[0], card.c_str());

    // New: a save request; the blank card is written there.
    press(qui_page_save, "/mcp", "New", {0});
    EXPECT_STREQ(qui_browser.title, "Create new memory card");
    EXPECT_EQ(qui_browser.kind, QUI_FILE_SAVE);
    const std::string fresh = host.path("fresh.mcd");
    qui_browser_finish(fresh.c_str());
    EXPECT_STREQ(m->settings.card_path[0], fresh.c_str());
    // The file has the full size of a card, so New wrote an image and did not just note the path.
    EXPECT_EQ(memcard_test::read_file(fresh).size(), memcard_test::kCard);
    // A cancelled request changes nothing.
    press(qui_page_save, "/mcp", "Browse", {0});
    qui_browser_finish(nullptr);
    EXPECT_STREQ(m->settings.card_path[0], fresh.c_str());

    // The enable switch.
    const int before = m->settings.card_inserted[0];
    press(qui_page_save, "/mcp", "Enabled", {0});
    EXPECT_NE(m->settings.card_inserted[0] != 0, before != 0);

    // The manager button: not while the game runs.
    m->game_running = true;
    EXPECT_TRUE(click(qui_page_save, "host", "Open Memory Card Manager")); // drawn, disabled
    EXPECT_FALSE(qui_memcard.open);
    m->game_running = false;
    press(qui_page_save, "host", "Open Memory Card Manager");
    EXPECT_TRUE(qui_memcard.open);
    // The manager opens with the first slot's current card as its first draft.
    EXPECT_EQ(qui_memcard.drafts[0].path, fresh);
    EXPECT_NE(imgui_driver::window("Memory Card Manager"), nullptr);

    // Without a service table there is no button.
    qui_memcard_reset();
    m->card_service = nullptr;
    EXPECT_FALSE(click(qui_page_save, "host", "Open Memory Card Manager"));
    EXPECT_FALSE(qui_memcard.open);
}

// The operation tables take plain function pointers, so the lambdas cannot capture and keep their
// records in this singleton. It outlives a single test and has to be cleared before use.
struct FakeHostCards {
    std::vector<std::string> imported;
    static FakeHostCards &self()
    {
        static FakeHostCards f;
        return f;
    }
};

// A chosen file goes through `convert` first, and `use` receives the converted path. The null
// entry in the middle of the patterns is left out of the browser's list.
TEST_F(Sections, HostCardBrowseUsesTheSlotsPatterns)
{
    console.card_mode = 3;
    console.has_memory_cards = 1; // two host slots: tabs
    const char *patterns[3] = {"*.raw", nullptr, "*.gci"};
    QuiMemoryCardSlotInfo slots[2] = {{"Slot A", "Insert a card", patterns, 3, "Host cards"}, {nullptr, nullptr, nullptr, 0, nullptr}};
    QuiMemoryCardOps ops{};
    ops.slots = slots;
    ops.slot_count = 2;
    ops.use = [](void *, int32_t, const char *path, char *, int32_t) -> int32_t {
        FakeHostCards::self().imported.push_back(path);
        return 0;
    };
    ops.default_card = [](void *, int32_t, char *, int32_t, char *, int32_t) -> int32_t { return -1; };
    // The suffix marks the path, so the record shows whether the converted name or the original
    // was handed on.
    ops.convert = [](void *, int32_t, const char *source, char *out, int32_t size, char *, int32_t) -> int32_t {
        std::snprintf(out, size_t(size), "%s.converted", source);
        return 0;
    };
    m->host_card_ops = &ops;
    FakeHostCards::self().imported.clear();
    press(qui_page_save, "/host_mc", "Browse", {0});
    ASSERT_TRUE(qui_browser.open);
    EXPECT_STREQ(qui_browser.title, "Slot A");
    EXPECT_EQ(qui_browser.patterns, (std::vector<std::string>{"*.raw", "*.gci"}));
    qui_browser_finish(host.path("mine.raw").c_str());
    // back() on an empty vector is undefined, so the test must stop here if nothing was recorded.
    ASSERT_FALSE(FakeHostCards::self().imported.empty());
    EXPECT_EQ(FakeHostCards::self().imported.back(), host.path("mine.raw") + ".converted");

    // The second slot has no name: "Card 2".
    qui_model_set_card_tab(m, 1);
    press(qui_page_save, "/host_mc", "Browse", {1});
    EXPECT_STREQ(qui_browser.title, "Card 2");
}

// A host with a list of system files in memory. `set` records the call even when `accept` is 0, so
// a test can tell a refused request from one that was not sent.
struct FakeSystemFiles {
    std::vector<QuiSystemFileEntry> entries;
    std::vector<std::pair<std::string, std::string>> sets;
    int accept = 1;
    static FakeSystemFiles &self()
    {
        static FakeSystemFiles f;
        return f;
    }
    static QuiSystemFileOps table()
    {
        QuiSystemFileOps t{};
        t.count = [](void *) -> int32_t { return int32_t(self().entries.size()); };
        // An index outside the list gives false and leaves `out` untouched.
        t.get = [](void *, int32_t i, QuiSystemFileEntry *out) -> bool {
            if (i < 0 || i >= int32_t(self().entries.size()))
                return false;
            *out = self().entries[size_t(i)];
            return true;
        };
        t.set = [](void *, const char *name, const char *path) -> int32_t {
            self().sets.emplace_back(name, path);
            return self().accept;
        };
        return t;
    }
};

// The entry is zeroed first, so its status starts empty. The four strings must not be null; a long
// one is cut to its field.
QuiSystemFileEntry entry(const char *name, const char *label, const char *path, const char *patterns, int required)
{
    QuiSystemFileEntry e{};
    std::snprintf(e.name, sizeof e.name, "%s", name);
    std::snprintf(e.label, sizeof e.label, "%s", label);
    std::snprintf(e.path, sizeof e.path, "%s", path);
    std::snprintf(e.patterns, sizeof e.patterns, "%s", patterns);
    e.required = required;
    return e;
}

// Commas and semicolons separate patterns, spaces and tabs around them are trimmed and empty
// pieces are dropped. " ,;\t ; " leaves nothing, so the result is "*" and the browser still has a
// pattern to match.
TEST(SystemSectionText, PatternsAreCutTrimmedAndNeverEmpty)
{
    struct Case {
        const char *text;
        std::vector<std::string> want;
    } cases[] = {
        {"*.bin; *.rom", {"*.bin", "*.rom"}},
        {" ,;\t ; ", {"*"}},
        {"", {"*"}},
        {"\t*.key ,*.pem;", {"*.key", "*.pem"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(qui_system_file_patterns(c.text), c.want) << c.text;
}

TEST_F(Sections, SystemFileListSelectsAndClearsThroughTheModel)
{
    FakeSystemFiles &f = FakeSystemFiles::self();
    // Wipes the records and the answer left in the singleton by an earlier test.
    f = FakeSystemFiles();
    f.entries = {entry("bios", "Console BIOS", "", "*.bin; *.rom", 1),
                 entry("key", "", "/keys/common.key", " , ; ", 0)};
    QuiSystemFileOps ops = FakeSystemFiles::table();
    m->system_file_ops = &ops;

    // The pushed id is the entry's index, which picks one of the equally labelled buttons.
    press(qui_page_system, "host", "Select...", {0});
    ASSERT_TRUE(qui_browser.open);
    EXPECT_STREQ(qui_browser.title, "Select Console BIOS");
    EXPECT_EQ(qui_browser.patterns, (std::vector<std::string>{"*.bin", "*.rom"}));
    qui_browser_finish("/roms/scph.bin");
    ASSERT_EQ(f.sets.size(), 1u);
    EXPECT_EQ(f.sets[0], (std::pair<std::string, std::string>{"bios", "/roms/scph.bin"}));

    // An entry without a label is a "System file"; only separators leave "*".
    press(qui_page_system, "host", "Select...", {1});
    EXPECT_STREQ(qui_browser.title, "Select System file");
    EXPECT_EQ(qui_browser.patterns, std::vector<std::string>{"*"});
    // A cancel must not reach the host. The count of 2 after Clear confirms it: one call for the
    // BIOS and one for the key.
    qui_browser_finish(nullptr);

    // Clear hands an empty path over; a refusal leaves the host's status under the list.
    f.accept = 0;
    // The host's text is set before the press because the model reads it after the refusal.
    std::snprintf(f.entries[1].status, sizeof f.entries[1].status, "%s", "Key is damaged.");
    press(qui_page_system, "host", "Clear", {1});
    ASSERT_EQ(f.sets.size(), 2u);
    EXPECT_EQ(f.sets[1], (std::pair<std::string, std::string>{"key", ""}));
    EXPECT_STREQ(m->system_file_error, "Key is damaged.");

    // Nothing while a job runs.
    m->job_running = true;
    // The button is still drawn, so the click returns true; the unchanged count shows that it did
    // nothing.
    EXPECT_TRUE(click(qui_page_system, "host", "Clear", {1}));
    EXPECT_EQ(f.sets.size(), 2u);
    m->job_running = false;
}

// With no title and no host patterns, the request falls back to its own title and to "*.bin" and
// "*.rom". Host patterns replace these, without the empty one.
TEST_F(Sections, BiosRequestUsesTheHostsPatternsOrTheDefaults)
{
    qui_bios_file_request(m, nullptr, false);
    EXPECT_STREQ(qui_browser.title, "Select BIOS file");
    EXPECT_EQ(qui_browser.patterns, (std::vector<std::string>{"*.bin", "*.rom"}));
    EXPECT_NE(qui_browser.filter_text.find("BIOS image"), std::string::npos);
    qui_browser_finish(nullptr);

    const char *patterns[3] = {"*.fds", "", "*.bios"};
    m->bios_patterns = patterns;
    m->bios_pattern_count = 3;
    // With no text from the host, the filter line is built from the patterns and starts with "BIOS
    // image (".
    m->bios_filter_text = nullptr;
    qui_bios_file_request(m, "Select FDS BIOS", true);
    EXPECT_STREQ(qui_browser.title, "Select FDS BIOS");
    EXPECT_TRUE(qui_browser.show_inline);
    EXPECT_EQ(qui_browser.patterns, (std::vector<std::string>{"*.fds", "*.bios"}));
    // rfind() from position 0 can match only at the start, so this tests the prefix.
    EXPECT_EQ(qui_browser.filter_text.rfind("BIOS image (", 0), 0u) << qui_browser.filter_text;
    qui_browser_finish(nullptr);
}

// Joins both prompts under the signature that draw() and click() take for a section.
void prompts(QuiModel *m, const QuiTheme *t)
{
    qui_bios_switch_modal(m, t);
    qui_bios_not_ready_modal(m, t);
}

TEST_F(Sections, BiosPromptsFollowTheirFlags)
{
    m->bios_switch_prompt = true;
    m->openbios_available = false;
    std::snprintf(m->bios_pending_path, sizeof m->bios_pending_path, "%s", "/bios/retail.bin");
    draw(prompts);
    ASSERT_NE(imgui_driver::window("Switch BIOS?"), nullptr);
    // No prepare job, no image, no project or SDK path: the generate button does nothing.
    EXPECT_TRUE(click(prompts, "Switch BIOS?", "Generate & rebuild\xE2\x80\xA6"));
    // The click was delivered, but the prompt stays open because there is nothing to build from.
    EXPECT_TRUE(m->bios_switch_prompt);
    EXPECT_FALSE(click(prompts, "Switch BIOS?", "Use OpenBIOS")); // OpenBIOS is not available
    press(prompts, "Switch BIOS?", "Cancel");
    // Cancel also drops the pending path, so a later prompt cannot pick up an old choice.
    EXPECT_FALSE(m->bios_switch_prompt);
    EXPECT_STREQ(m->bios_pending_path, "");
    draw(prompts);
    EXPECT_EQ(imgui_driver::window("Switch BIOS?"), nullptr);
    // With OpenBIOS: the switch is cancelled and no file is chosen.
    m->openbios_available = true;
    m->bios_switch_prompt = true;
    std::snprintf(m->bios_pending_path, sizeof m->bios_pending_path, "%s", "/bios/retail.bin");
    press(prompts, "Switch BIOS?", "Use OpenBIOS");
    EXPECT_FALSE(m->bios_switch_prompt);
    EXPECT_STREQ(m->bios_pending_path, "");
    // Choosing OpenBIOS leaves the path setting empty; the pending retail file is not taken over.
    EXPECT_STREQ(m->settings.bios_path, "");

    // A flag cleared elsewhere closes the prompt at the next frame.
    m->bios_not_ready_prompt = true;
    draw(prompts);
    ASSERT_NE(imgui_driver::window("BIOS not ready to Play"), nullptr);
    m->bios_not_ready_prompt = false;
    draw(prompts);
    EXPECT_EQ(imgui_driver::window("BIOS not ready to Play"), nullptr);

    m->bios_not_ready_prompt = true;
    draw(prompts);
    press(prompts, "BIOS not ready to Play", "Cancel");
    EXPECT_FALSE(m->bios_not_ready_prompt);
}

// Starts at -1, which is neither switch value, so a call to the writer is visible.
int32_t g_stored = -1;
int32_t g_writer_answer = 1;
// Records the value even when it answers 0, which stands for a failed write.
int32_t writer(int32_t value)
{
    g_stored = value;
    return g_writer_answer;
}

// The switch hands the wanted value, 1, to the writer and leaves `setting` to the host. An answer
// of 0 raises the unsaved notice, and the next write that succeeds takes it down.
TEST_F(Sections, StandaloneSwitchReportsAFailedWrite)
{
    int32_t setting = 0;
    m->standalone_media = true;
    m->system_options_value = &setting;
    m->system_options_fn = writer;
    g_writer_answer = 0;
    press(qui_page_system, "host", "Show original system options");
    EXPECT_EQ(g_stored, 1);
    EXPECT_EQ(setting, 0); // the launcher never writes the host's value itself
    EXPECT_TRUE(qui_system_option_unsaved());
    g_writer_answer = 1;
    press(qui_page_system, "host", "Show original system options");
    EXPECT_FALSE(qui_system_option_unsaved());

    // Without a writer the value is stored directly.
    m->system_options_fn = nullptr;
    // The setting is still 0 after two presses, so this press stores 1.
    press(qui_page_system, "host", "Show original system options");
    EXPECT_EQ(setting, 1);
}

// Turns on one reason for the section at a time, with the others off, so that each is seen to be
// enough by itself.
TEST_F(Sections, TheNesSettingsPageHasNoSystemSection)
{
    // The NES host gives no system files, no standalone media, no folders and no BIOS need.
    EXPECT_EQ(qui_tab_system_visible(m), 0);
    m->standalone_media = true;
    EXPECT_NE(qui_tab_system_visible(m), 0);
    m->standalone_media = false;
    QuiHostFolderEntry none{};
    QuiHostFolderTable empty{nullptr, nullptr, nullptr, &none, 0, nullptr, 0};
    qui_host_folder_table = &empty;
    EXPECT_EQ(qui_tab_system_visible(m), 0); // a table without entries does not count
    // The global points at this table, so the new count takes effect without setting it again.
    empty.entry_count = 1;
    EXPECT_NE(qui_tab_system_visible(m), 0);
}

// Each row edits a buffer owned by the host. The new path is copied in and the host is told the
// entry's index, here 2.
TEST_F(Sections, HostFolderRowsEditTheirBuffers)
{
    static char buffers[20][32];
    static QuiHostFolderEntry entries[20];
    // Static, because the callback in the table is a plain function pointer and cannot capture a
    // local.
    static int changed_index = -1;
    for (int i = 0; i < 20; ++i) {
        std::snprintf(buffers[i], sizeof buffers[i], "/games/%d", i);
        entries[i] = QuiHostFolderEntry{"Games folder", nullptr, buffers[i], sizeof buffers[i], 0};
    }
    entries[3].buffer_size = 1; // outside 2..65,536: skipped
    QuiHostFolderTable table{nullptr, "Folders", "Where the host looks.", entries, 20,
                             [](void *, int32_t index) -> const char * {
                                 changed_index = index;
                                 return nullptr;
                             },
                             0};
    qui_host_folder_table = &table;
    press(qui_page_system, "host", "Choose folder", {2});
    ASSERT_TRUE(qui_browser.open);
    EXPECT_EQ(qui_browser.kind, QUI_FILE_FOLDER);
    EXPECT_STREQ(qui_browser.title, "Games folder");
    qui_browser_finish("/new/place");
    EXPECT_STREQ(buffers[2], "/new/place");
    EXPECT_EQ(changed_index, 2);

    // A path longer than the buffer is dropped without a word.
    changed_index = -1;
    press(qui_page_system, "host", "Choose folder", {2});
    // The path has 42 characters and needs 43 bytes, more than the buffer's 32. The old text stays
    // whole and the callback is not run.
    qui_browser_finish("/a/folder/name/that/is/far/too/long/for/it");
    EXPECT_STREQ(buffers[2], "/new/place");
    EXPECT_EQ(changed_index, -1);

    // Entries past the sixteenth, and skipped ones, have no row.
    EXPECT_FALSE(click(qui_page_system, "host", "Choose folder", {17}));
    EXPECT_FALSE(click(qui_page_system, "host", "Choose folder", {3}));
    EXPECT_TRUE(click(qui_page_system, "host", "Choose folder", {15}));
    EXPECT_TRUE(qui_browser.open);
}

} // namespace
