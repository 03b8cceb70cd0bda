// The Memory Card Manager against a card service of the test's own (card
// images from the blank-card writer): listing, copying, deleting, importing
// and exporting saves, the confirmations and the unsaved-changes prompt, every
// refusal text, the card files untouched until Save Card, and the dialogs
// answered by the built-in browser. The window is driven frame by frame in an
// ImGui context without a display, its buttons pressed by their ids.
#include <gtest/gtest.h>

#include "launcher/pages/memcard.h"
#include "launcher/shell/file_request.h"
#include "launcher/shell/shell.h"
#include "imgui_driver.h"
#include "memcard_support.h"
#include "../support/scratch.h"

#include <imgui_internal.h>

#include <sys/stat.h>

#include <algorithm>
#include <cfloat>
#include <memory>
#include <string>
#include <vector>

namespace {

using memcard_test::Service;

ino_t inode_of(const std::string &path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

class Memcard : public ::testing::Test {
protected:
    TestScratch scratch{"qui_memcard_"};
    QuiCardServiceOps ops = Service::table();
    std::unique_ptr<QuiModel> model{new QuiModel()};
    std::string card[2];
    std::vector<uint8_t> original[2];

    Service &svc() { return Service::self(); }

    void SetUp() override
    {
        svc().clear();
        qui_memcard_reset();
        svc().clear();
        qui_browser = QuiBrowserState();
        // Card 1 holds two saves, card 2 is blank; both written by the launcher's writer.
        for (int i = 0; i < 2; ++i) {
            card[i] = scratch.path(i == 0 ? "one.mcd" : "two.mcd");
            ASSERT_EQ(qui_memcard_create_blank_file(card[i].c_str()), 0);
        }
        std::vector<uint8_t> img = memcard_test::read_file(card[0]);
        ASSERT_TRUE(memcard_test::add_save(img, "BASCUS-00001GAME", "Vorthune Quest", 2, 3));
        ASSERT_TRUE(memcard_test::add_save(img, "BASCUS-00002RACE", "Racer \xE6\x97\xA5\xE6\x9C\xAC", 1, 2));
        ASSERT_TRUE(memcard_test::write_file(card[0], img));
        for (int i = 0; i < 2; ++i) {
            std::snprintf(model->settings.card_path[i], sizeof model->settings.card_path[i], "%s", card[i].c_str());
            original[i] = memcard_test::read_file(card[i]);
        }
        model->card_service = &ops;
        imgui_driver::create();
    }
    void TearDown() override
    {
        qui_memcard_reset();
        qui_browser = QuiBrowserState();
        imgui_driver::destroy();
    }

    // One launcher frame: the manager, then the dialog pump between frames.
    bool frame()
    {
        ImGuiIO &io = ImGui::GetIO();
        io.DeltaTime = 1.0f / 60;
        ImGui::NewFrame();
        qui_memcard_manager(model.get());
        ImGui::Render();
        return qui_memcard_dialog_pump();
    }
    void frames(int n)
    {
        for (int i = 0; i < n; ++i)
            frame();
    }

    static ImGuiWindow *window(const std::string &part, int nth = 0) { return imgui_driver::window(part, nth); }
    // Clicks a button of a window, then lets one more frame run.
    bool click(ImGuiWindow *w, const char *label)
    {
        const bool drawn = imgui_driver::click([this] { frame(); }, w, label);
        frames(1);
        return drawn;
    }
    void press(ImGuiWindow *w, const char *label) { ASSERT_TRUE(click(w, label)) << label; }
    void press_in_pane(int card, const char *label) { press(window("/card_pane", card), label); }
    void press_in_body(int card, const char *label) { press(window("/card_body", card), label); }
    void press_in(const char *popup, const char *label) { press(window(popup), label); }

    void open_manager()
    {
        qui_memcard_open(model.get());
        ASSERT_TRUE(qui_memcard.open) << qui_memcard.status;
        frames(2);
    }
    // Chooses a file in the built-in browser that a dialog opened.
    void choose(const std::string &path)
    {
        ASSERT_TRUE(qui_browser.open);
        qui_browser_finish(path.c_str());
        frames(2);
    }
    bool disk_unchanged(int i) { return memcard_test::read_file(card[i]) == original[i]; }
};

TEST_F(Memcard, OpeningListsBothCardsFromTheSettings)
{
    open_manager();
    EXPECT_EQ(svc().creates, 1);
    const QuiCardDraft &a = qui_memcard.drafts[0], &b = qui_memcard.drafts[1];
    EXPECT_EQ(a.path, card[0]);
    ASSERT_EQ(a.saves.size(), 2u);
    EXPECT_EQ(a.saves[0].title, "Vorthune Quest");
    EXPECT_EQ(a.saves[0].file_name, "BASCUS-00001GAME");
    EXPECT_EQ(a.saves[0].block_count, 2u);
    EXPECT_EQ(a.saves[0].icon_frames.size(), 3u);
    EXPECT_EQ(a.saves[1].icon_frames.size(), 2u);
    EXPECT_EQ(a.free_blocks, 12);
    EXPECT_TRUE(a.blocks_used[0] && a.blocks_used[1] && a.blocks_used[2] && !a.blocks_used[3]);
    EXPECT_TRUE(b.present);
    EXPECT_TRUE(b.saves.empty());
    EXPECT_EQ(a.selected, -1);
    EXPECT_NE(window("/card_pane", 1), nullptr);
    // Opening reads the cards and writes nothing.
    EXPECT_TRUE(disk_unchanged(0) && disk_unchanged(1));
}

TEST_F(Memcard, CopyDeleteAndImportChangeOnlyTheDraftsUntilSaveCard)
{
    open_manager();
    // Copy the first save of card 1 to card 2 with the pane's button.
    qui_memcard.drafts[0].selected = 0;
    frames(1);
    press_in_pane(0, "Copy to Card 2");
    EXPECT_EQ(qui_memcard.status, "Save copied to the other card draft. Use Save Card to write it.");
    ASSERT_EQ(qui_memcard.drafts[1].saves.size(), 1u);
    EXPECT_EQ(qui_memcard.drafts[1].saves[0].file_name, "BASCUS-00001GAME");
    EXPECT_TRUE(qui_memcard.drafts[1].modified);

    // Delete the second save of card 1 through the confirmation.
    qui_memcard.drafts[0].selected = 1;
    frames(1);
    press_in_pane(0, "Delete");
    ASSERT_TRUE(qui_memcard.delete_confirm.armed);
    EXPECT_EQ(qui_memcard.delete_confirm.title, "Racer \xE6\x97\xA5\xE6\x9C\xAC");
    ASSERT_NE(window("Delete save from draft"), nullptr);
    press_in("Delete save from draft", "Delete");
    EXPECT_EQ(qui_memcard.status, "Save removed from the draft. Use Save Card to write changes.");
    EXPECT_FALSE(qui_memcard.delete_confirm.armed);
    ASSERT_EQ(qui_memcard.drafts[0].saves.size(), 1u);
    EXPECT_EQ(window("Delete save from draft"), nullptr);

    // Export card 1's remaining save, then import it into card 2 through the dialogs.
    qui_memcard.drafts[0].selected = 0;
    frames(1);
    press_in_pane(0, "Export");
    ASSERT_TRUE(qui_browser.open);
    EXPECT_STREQ(qui_browser.title, "Export PS1 save");
    EXPECT_EQ(std::string(qui_browser.folder), scratch.path());
    EXPECT_EQ(std::string(qui_browser.name), "BASCUS-00001GAME.mcs");
    EXPECT_EQ(qui_browser.patterns, std::vector<std::string>{"*.mcs"});
    EXPECT_NE(window("##memcard_browser"), nullptr);
    const std::string mcs = scratch.path("quest.mcs");
    choose(scratch.path("quest")); // the default extension is added
    EXPECT_EQ(qui_memcard.status, "MCS exported. No card changed and no backup created.");
    EXPECT_EQ(memcard_test::read_file(mcs).size(), memcard_test::kFrame + 2 * memcard_test::kBlock);
    EXPECT_EQ(window("##memcard_browser"), nullptr);
    // A name without extension that names an existing file once completed is not replaced.
    press_in_pane(0, "Export");
    choose(scratch.path("quest"));
    EXPECT_EQ(qui_memcard.status, "quest.mcs already exists. Choose it by its full name to replace it. No card was "
                                  "changed.");

    press_in_pane(1, "Import");
    EXPECT_STREQ(qui_browser.title, "Import PS1 save");
    choose(mcs);
    EXPECT_EQ(qui_memcard.status, "Save imported into the draft. Use Save Card to write changes.");
    EXPECT_EQ(qui_memcard.drafts[1].saves.size(), 2u);

    // Nothing reached the card files.
    EXPECT_TRUE(disk_unchanged(0) && disk_unchanged(1));

    // Save Card needs the backup folders first; then it replaces the file whole.
    qui_memcard_ask_save(1);
    frames(1);
    press_in("Save Card confirmation", "Save");
    EXPECT_EQ(qui_memcard.status, "Choose both backup folders before saving.");
    EXPECT_TRUE(disk_unchanged(1));
    qui_memcard_set_backup_folder(0, scratch.path());
    qui_memcard_set_backup_folder(1, "/tmp");
    const ino_t before = inode_of(card[1]);
    qui_memcard_ask_save(1);
    frames(1);
    press_in("Save Card confirmation", "Save");
    EXPECT_EQ(qui_memcard.status, "Memory Card 2 saved. Backups verified.");
    EXPECT_FALSE(qui_memcard.drafts[1].modified);
    EXPECT_FALSE(disk_unchanged(1));
    EXPECT_NE(inode_of(card[1]), before); // a new file renamed over the old one
    EXPECT_TRUE(disk_unchanged(0));       // card 1's draft was never saved
    // No temporary files were left beside the cards.
    for (const std::string &name : scratch.names())
        EXPECT_TRUE(name == "one.mcd" || name == "two.mcd" || name == "quest.mcs") << name;
}

TEST_F(Memcard, RequestsCarryTheIdsTheUserSaw)
{
    open_manager();
    const uint64_t seen = qui_memcard.drafts[0].card_id;
    // -1 stands for the draft's current id.
    EXPECT_THROW(qui_memcard_call(QUI_CARD_IMPORT, 0, 0, 0, "missing.mcs", false, 7), QuiCardError);
    EXPECT_EQ(svc().requests.back().card_id, 7u);
    EXPECT_THROW(qui_memcard_call(QUI_CARD_IMPORT, 0, 0, 0, scratch.path("none.mcs"), false, -1), QuiCardError);
    EXPECT_EQ(svc().requests.back().card_id, seen);
    EXPECT_EQ(svc().request_paths.back(), scratch.path("none.mcs"));

    // A removal confirmed after the draft changed removes nothing.
    qui_memcard.drafts[0].selected = 0;
    qui_memcard_ask_remove(0);
    qui_memcard_copy_save(0, 1, seen, 1); // changes card 2 only
    qui_memcard_copy_save(0, 1, seen, 0); // changes card 1: a new id
    EXPECT_NE(qui_memcard.drafts[0].card_id, seen);
    const size_t saves = qui_memcard.drafts[0].saves.size();
    qui_memcard_remove_confirmed();
    EXPECT_EQ(qui_memcard.status, "Save selection changed; select it again");
    EXPECT_EQ(qui_memcard.drafts[0].saves.size(), saves);
    EXPECT_FALSE(qui_memcard.delete_confirm.armed);

    // A save confirmed after the draft changed writes nothing.
    qui_memcard_set_backup_folder(0, "/a");
    qui_memcard_set_backup_folder(1, "/b");
    qui_memcard_ask_save(1);
    frames(1);
    qui_memcard_copy_save(0, 0, qui_memcard.drafts[0].card_id, 1);
    press_in("Save Card confirmation", "Save");
    EXPECT_EQ(qui_memcard.status, "Draft changed after confirmation was opened; review and save again.");
    EXPECT_TRUE(disk_unchanged(1));
    EXPECT_FALSE(qui_memcard.save_confirm.armed);

    // A copy with a stale source id is the service's refusal, shown as it is.
    qui_memcard_copy_save(0, 0, seen, 1);
    EXPECT_EQ(qui_memcard.status, "The source card changed; select the save again.");
}

TEST_F(Memcard, ClosingAsksAboutEachCardWithUnsavedChanges)
{
    open_manager();
    qui_memcard_copy_save(0, 0, qui_memcard.drafts[0].card_id, 1);
    qui_memcard_copy_save(0, 1, qui_memcard.drafts[0].card_id, 0);
    ASSERT_TRUE(qui_memcard.drafts[0].modified && qui_memcard.drafts[1].modified);
    qui_memcard_request_close(false);
    frames(1);
    EXPECT_TRUE(qui_memcard.open);
    EXPECT_EQ(qui_memcard.pending.card, 0);
    ASSERT_NE(window("Unsaved card changes"), nullptr);

    // Keep Editing drops the request and keeps everything.
    press_in("Unsaved card changes", "Keep Editing");
    EXPECT_EQ(qui_memcard.pending.kind, QUI_CARD_PENDING_NONE);
    EXPECT_TRUE(qui_memcard.open);
    EXPECT_EQ(window("Unsaved card changes"), nullptr);

    // Quitting: card 1 is discarded, then card 2 is asked about, then the launcher may close.
    qui_memcard_request_close(true);
    frames(1);
    EXPECT_EQ(qui_memcard.pending.card, 0);
    press_in("Unsaved card changes", "Discard Changes");
    EXPECT_EQ(qui_memcard.pending.card, 1);
    EXPECT_TRUE(qui_memcard.open);
    EXPECT_FALSE(qui_memcard.drafts[0].present);
    bool quit = false;
    imgui_driver::click([&] { quit = frame() || quit; }, window("Unsaved card changes"), "Discard Changes");
    EXPECT_TRUE(quit);
    EXPECT_FALSE(qui_memcard.open);
    EXPECT_TRUE(disk_unchanged(0) && disk_unchanged(1));
    frames(2);
    EXPECT_EQ(window("Memory Card Manager"), nullptr);
}

TEST_F(Memcard, SaveAndContinueNeedsAWritableCardAndSaveAsNeverReplaces)
{
    open_manager();
    qui_memcard_set_backup_folder(0, "/a");
    qui_memcard_set_backup_folder(1, "/b");
    qui_memcard_copy_save(0, 0, qui_memcard.drafts[0].card_id, 1);
    svc().cards[1].writable = false;
    qui_memcard_refresh();
    EXPECT_TRUE(qui_memcard.drafts[1].read_only);
    qui_memcard_request_close(false);
    frames(1);
    ASSERT_EQ(qui_memcard.pending.card, 1);
    // Disabled: drawn, but a click does nothing.
    EXPECT_TRUE(click(window("Unsaved card changes"), "Save and Continue"));
    EXPECT_TRUE(qui_memcard.open);
    EXPECT_TRUE(disk_unchanged(1));

    press_in("Unsaved card changes", "Save As and Continue");
    ASSERT_TRUE(qui_browser.open);
    EXPECT_STREQ(qui_browser.title, "Save Card As");
    EXPECT_EQ(std::string(qui_browser.name), "two.mcd");
    choose(card[0]); // an existing file: the service refuses
    EXPECT_EQ(qui_memcard.status, "That file already exists; Save As never overwrites it.");
    EXPECT_TRUE(qui_memcard.open);
    EXPECT_TRUE(disk_unchanged(0));

    press_in("Unsaved card changes", "Save As and Continue");
    const std::string copy = scratch.path("copy.mcd");
    choose(copy);
    EXPECT_EQ(qui_memcard.status, "Memory Card 2 saved. Backups verified.");
    EXPECT_FALSE(qui_memcard.open); // the close went on
    EXPECT_EQ(memcard_test::read_file(copy).size(), memcard_test::kCard);
    EXPECT_TRUE(disk_unchanged(1));
}

TEST_F(Memcard, OpeningAnotherCardWaitsForTheUnsavedDraft)
{
    open_manager();
    const std::string third = scratch.path("three.mcd");
    ASSERT_EQ(qui_memcard_create_blank_file(third.c_str()), 0);
    qui_memcard_copy_save(0, 0, qui_memcard.drafts[0].card_id, 1);
    press_in_body(1, "Open Card");
    EXPECT_STREQ(qui_browser.title, "Open Card");
    EXPECT_EQ(qui_browser.patterns, (std::vector<std::string>{"*.mcd", "*.mcr", "*.mc", "*.srm"}));
    choose(third);
    EXPECT_EQ(qui_memcard.pending.kind, QUI_CARD_PENDING_OPEN_FILE);
    EXPECT_EQ(qui_memcard.drafts[1].path, card[1]); // not yet
    press_in("Unsaved card changes", "Discard Changes");
    EXPECT_EQ(qui_memcard.drafts[1].path, third);
    EXPECT_TRUE(qui_memcard.drafts[1].saves.empty());
    EXPECT_EQ(qui_memcard.pending.kind, QUI_CARD_PENDING_NONE);

    // Reading the card again goes the same way; with no changes it happens at once.
    const size_t before = svc().requests.size();
    press_in_body(1, "   Refresh");
    ASSERT_GT(svc().requests.size(), before);
    EXPECT_EQ(svc().requests.back().op, QUI_CARD_OPEN);
    EXPECT_EQ(svc().request_paths.back(), third);
}

TEST_F(Memcard, CopyToAnEmptySlotOpensACardFirst)
{
    model->settings.card_path[1][0] = '\0';
    open_manager();
    EXPECT_FALSE(qui_memcard.drafts[1].present);
    qui_memcard.drafts[0].selected = 1;
    frames(1);
    press_in_pane(0, "Copy to Card 2");
    ASSERT_TRUE(qui_browser.open); // the callback queued the "Open Card" dialog
    EXPECT_STREQ(qui_browser.title, "Open Card");
    choose(card[1]);
    EXPECT_EQ(qui_memcard.drafts[1].path, card[1]);
    ASSERT_EQ(qui_memcard.drafts[1].saves.size(), 1u);
    EXPECT_EQ(qui_memcard.drafts[1].saves[0].file_name, "BASCUS-00002RACE");
}

TEST_F(Memcard, RefusalsReachTheStatusLine)
{
    // No service instance.
    try {
        qui_memcard_call(QUI_CARD_SAVE, 0, 0, 0, "", true, -1);
        ADD_FAILURE() << "no error without a service";
    } catch (const QuiCardError &e) {
        EXPECT_STREQ(e.what(), "No card service");
    }
    // Creation failing keeps the manager closed.
    svc().fail_create = true;
    qui_memcard_open(model.get());
    EXPECT_FALSE(qui_memcard.open);
    EXPECT_EQ(qui_memcard.status, "Cannot create card service");
    EXPECT_STREQ(model->status_line, "Cannot create card service");
    svc().fail_create = false;
    // Not while the game runs, nor without a service table of form 1.
    model->game_running = true;
    qui_memcard_open(model.get());
    EXPECT_FALSE(qui_memcard.open);
    model->game_running = false;
    ops.form = 2;
    qui_memcard_open(model.get());
    EXPECT_FALSE(qui_memcard.open);
    ops.form = 1;

    // A card that cannot be read: its text in the status line and in the pane.
    const std::string junk = scratch.path("junk.mcd");
    memcard_test::write_file(junk, std::vector<uint8_t>(100, 1));
    std::snprintf(model->settings.card_path[1], sizeof model->settings.card_path[1], "%s", junk.c_str());
    open_manager();
    EXPECT_EQ(qui_memcard.status, "This file is not a PlayStation memory card.");
    EXPECT_EQ(qui_memcard.drafts[1].unavailable, "This file is not a PlayStation memory card.");
    EXPECT_EQ(qui_memcard.drafts[1].path, junk);
    EXPECT_FALSE(qui_memcard.drafts[1].present);

    // A second dialog before the pump ran the first is refused; the first stays.
    qui_memcard_request_dialog(QUI_CARD_DIALOG_IMPORT_SAVE, "", [](const std::string &) {});
    EXPECT_THROW(qui_memcard_request_dialog(QUI_CARD_DIALOG_OPEN_CARD, "", nullptr), QuiCardError);
    EXPECT_EQ(qui_memcard.dialog.kind, QUI_CARD_DIALOG_IMPORT_SAVE);
    // From the pane's buttons the refusal ends in the status line.
    qui_memcard.drafts[0].selected = 0;
    auto draw_only = [this] { imgui_driver::frame([this] { qui_memcard_manager(model.get()); }); };
    draw_only();
    ASSERT_TRUE(imgui_driver::click(draw_only, window("/card_pane", 0), "Export"));
    EXPECT_EQ(qui_memcard.status, "A file selection is already pending");
    frame(); // the pump shows the first
    EXPECT_STREQ(qui_browser.title, "Import PS1 save");
    // Cancelling calls nothing and leaves the status as it was.
    qui_browser_finish(nullptr);
    frames(1);
    EXPECT_EQ(qui_memcard.status, "A file selection is already pending");

    // The manager's reset ends the service instance.
    qui_memcard_reset();
    EXPECT_EQ(svc().destroys, 1);
    EXPECT_FALSE(qui_memcard.open);
    EXPECT_TRUE(qui_memcard.status.empty());
}

TEST_F(Memcard, DetailsShowTheSelectedSave)
{
    open_manager();
    qui_memcard.drafts[0].selected = 0;
    frames(1);
    press_in_pane(0, "Details");
    ASSERT_TRUE(qui_memcard.details_open);
    EXPECT_NE(window("Save details"), nullptr);
    press_in("Save details", "Close");
    EXPECT_FALSE(qui_memcard.details_open);
    EXPECT_EQ(window("Save details"), nullptr);
    // Without a selection the save actions are off.
    qui_memcard.drafts[0].selected = -1;
    frames(1);
    const size_t before = svc().requests.size();
    EXPECT_TRUE(click(window("/card_pane", 0), "Copy to Card 2"));
    EXPECT_TRUE(click(window("/card_pane", 0), "Delete"));
    EXPECT_EQ(svc().requests.size(), before);
    EXPECT_FALSE(qui_memcard.delete_confirm.armed);
}

TEST_F(Memcard, ContextMenuOfASaveRow)
{
    open_manager();
    // Right-click the second row of card 1's table.
    ImGuiWindow *table = window("/saves", 0);
    ASSERT_NE(table, nullptr);
    const float row_h = std::max(36.0f, 2 * ImGui::GetTextLineHeightWithSpacing());
    ImGuiIO &io = ImGui::GetIO();
    io.MousePos = ImVec2(table->Pos.x + 80, table->Pos.y + ImGui::GetFrameHeight() + row_h * 1.5f + 4);
    frame();
    io.MouseDown[1] = true;
    frame();
    io.MouseDown[1] = false;
    frames(2);
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    EXPECT_EQ(qui_memcard.drafts[0].selected, 1); // the click selects the row first
    ImGuiWindow *menu = window("##Popup_");
    ASSERT_NE(menu, nullptr);
    // The copy refreshes the drafts while the row is drawn.
    press(menu, "Copy to Card 2");
    EXPECT_EQ(qui_memcard.status, "Save copied to the other card draft. Use Save Card to write it.");
    ASSERT_EQ(qui_memcard.drafts[1].saves.size(), 1u);
    EXPECT_EQ(qui_memcard.drafts[1].saves[0].file_name, "BASCUS-00002RACE");
}

TEST_F(Memcard, DraggingASaveOntoTheOtherPaneCopiesIt)
{
    open_manager();
    ImGuiWindow *table = window("/saves", 0), *target = window("/card_body", 1);
    ASSERT_TRUE(table && target);
    ImGuiIO &io = ImGui::GetIO();
    const ImVec2 from(table->Pos.x + 80, table->Pos.y + ImGui::GetFrameHeight() + 12);
    const ImVec2 to(target->Pos.x + target->Size.x / 2, target->Pos.y + target->Size.y / 2);
    io.MousePos = from;
    frame();
    io.MouseDown[0] = true;
    frame();
    for (int i = 1; i <= 8; ++i) {
        io.MousePos = ImVec2(from.x + (to.x - from.x) * float(i) / 8, from.y + (to.y - from.y) * float(i) / 8);
        frame();
    }
    io.MouseDown[0] = false;
    frames(2);
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    EXPECT_EQ(qui_memcard.status, "Save copied to the other card draft. Use Save Card to write it.");
    ASSERT_EQ(qui_memcard.drafts[1].saves.size(), 1u);
    EXPECT_EQ(qui_memcard.drafts[1].saves[0].file_name, "BASCUS-00001GAME");
    EXPECT_EQ(svc().requests.back().op, QUI_CARD_COPY);
    EXPECT_EQ(svc().requests.back().card, 0);
    EXPECT_EQ(svc().requests.back().slot, 1);
}

TEST(MemcardText, FitTextEndCutsWholeCharacters)
{
    // One unit per byte: the width in bytes that fit.
    auto bytes = [](const char *s, void *) { return float(std::strlen(s)); };
    struct Case {
        const char *text;
        float width;
        const char *want;
    } cases[] = {
        {"short", 5, "short"},
        {"longer text", 8, "longe..."},
        {"ab\xE6\x97\xA5" "cd", 7, "ab\xE6\x97\xA5" "cd"},
        {"ab\xE6\x97\xA5" "cdef", 7, "ab..."}, // the three-byte character does not fit whole
        {"ab\xE6\x97\xA5" "cdef", 8, "ab\xE6\x97\xA5..."},
        {"abcdef", 2, "..."},
    };
    for (const Case &c : cases)
        EXPECT_EQ(qui_fit_text_end_measured(c.text, c.width, bytes, nullptr), c.want) << c.text << " " << c.width;
}

TEST(MemcardText, IconFramesAndDialogStart)
{
    EXPECT_EQ(qui_memcard_icon_frame(1, 5.0), 0);
    EXPECT_EQ(qui_memcard_icon_frame(0, 5.0), 0);
    EXPECT_EQ(qui_memcard_icon_frame(2, 0.31), 0);
    EXPECT_EQ(qui_memcard_icon_frame(2, 0.33), 1);
    EXPECT_EQ(qui_memcard_icon_frame(2, 0.65), 0);
    EXPECT_EQ(qui_memcard_icon_frame(3, 0.23), 1);
    EXPECT_EQ(qui_memcard_icon_frame(3, 0.45), 2);
    EXPECT_EQ(qui_memcard_icon_frame(3, 0.67), 0);

    TestScratch s("qui_memcard_start_");
    std::string folder, name;
    qui_memcard_dialog_start(s.path("card.mcd"), &folder, &name);
    EXPECT_EQ(folder, s.path());
    EXPECT_EQ(name, "card.mcd");
    qui_memcard_dialog_start(s.path(), &folder, &name); // an existing folder
    EXPECT_EQ(folder, s.path());
    EXPECT_EQ(name, "");
    qui_memcard_dialog_start("card.mcd", &folder, &name); // no folder part
    EXPECT_EQ(folder, "");
    EXPECT_EQ(name, "card.mcd");
}

// Every card dialog has "All files" as its second filter: it lists and takes a card file
// of any name, which the card's own filter leaves out.
TEST_F(Memcard, CardDialogsOfferAllFilesAsTheSecondFilter)
{
    open_manager();
    const std::string other = scratch.path("backup.bin");
    ASSERT_EQ(qui_memcard_create_blank_file(other.c_str()), 0);
    press_in_body(1, "Open Card");
    ASSERT_TRUE(qui_browser.open);
    EXPECT_STREQ(qui_browser.title, "Open Card");
    ASSERT_TRUE(qui_browser.all_files);
    const auto step = [this] { frame(); };
    auto listed = [&] {
        step();
        ImGuiWindow *entries = window("/##builtin_picker_entries");
        ImRect r;
        return entries && imgui_driver::item_rect(step, entries,
                                                  imgui_driver::id_in(entries, ("backup.bin##" + other).c_str()), &r);
    };
    EXPECT_FALSE(listed()) << "the card filter lists card files only";
    ASSERT_TRUE(imgui_driver::click(step, window("##memcard_browser"), "##builtin_picker_filter"));
    ASSERT_TRUE(imgui_driver::click(step, window("##Combo_0"), "All files (*.*)")); // a combo over the modal
    step();
    EXPECT_TRUE(qui_browser.all_files_chosen);
    ASSERT_TRUE(listed());
    ASSERT_TRUE(imgui_driver::click(step, window("/##builtin_picker_entries"), ("backup.bin##" + other).c_str()));
    EXPECT_EQ(std::string(qui_browser.name), other);
    press_in("##memcard_browser", "Use selected file");
    frames(2);
    EXPECT_FALSE(qui_browser.open);
    EXPECT_EQ(qui_memcard.drafts[1].path, other);
}

} // namespace
