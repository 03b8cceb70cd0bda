// Disc sets: labels, paths, the current disc, finding sibling discs and the mismatch texts.
#include "launcher_harness.h"

#include <string>

namespace {

using qui_test::ModelTest;

// Builds a model over a small set of disc entries and checks how it labels, locates and selects
// them. Tests call discs(), which fills the host's entries, runs init() and then turns the model's
// console into a disc console. The model goes on reading the entries array after init, so a test
// can change an entry's path and see the change in the next query. Paths set through the model lie
// over the host's own ones, and selecting a disc moves its path into image_path.
class DiscTest : public ModelTest {
protected:
    QuiConsoleDescriptor console{};
    QuiDiscEntry entries[4] = {};
    std::string d1, d2;

    // The console is swapped only after init(), on a copy, so the descriptor that init() chose
    // stays as it was. The copy, the entries and the path strings are fixture members because the
    // model and the entries hold bare pointers to them.
    QuiModel *discs(int count = 3)
    {
        d1 = host.write_text("Game (Disc 1).cue", "disc one");
        // Only the path is made here and no file is written, so disc 2 counts as missing until a
        // test writes it.
        d2 = host.path("Game (Disc 2).cue");
        entries[0] = {1, 0, d1.c_str(), nullptr};
        // Number 0 leaves the disc without a number of its own; the model then uses index + 1,
        // here 2.
        entries[1] = {0, 0, d2.c_str(), nullptr};
        entries[2] = {3, 0, "/nowhere/Game (Disc 3).cue", "Bonus disc"};
        entries[3] = {4, 0, "/nowhere/d4.cue", nullptr};
        host.config.discs = entries;
        host.config.disc_count = count;
        QuiModel *m = init();
        console = *m->console;
        console.id = "psx";
        console.is_disc = 1;
        m->console = &console;
        return m;
    }
};

// With no entries the queries answer with empty text, 0 or -1 instead of failing, and the setters
// leave the image path as it was.
TEST_F(DiscTest, TheNesEditionHasNoDiscs)
{
    QuiModel *m = init();
    EXPECT_EQ(qui_model_disc_count(m), 0);
    EXPECT_EQ(qui_model_current_disc(m), -1);
    EXPECT_STREQ(qui_model_disc_label(m, 0), "");
    EXPECT_STREQ(qui_model_disc_path(m, 0), "");
    EXPECT_EQ(qui_model_find_sibling_discs(m), 0);
    std::string image = m->image_path;
    qui_model_select_disc(m, 0);
    qui_model_set_disc_path(m, 0, "/x.cue");
    EXPECT_EQ(image, m->image_path);
    char buf[64];
    // Starts as true so that the check below proves the call clears it.
    bool flag = true;
    EXPECT_STREQ(qui_model_disc_mismatch_text(m, buf, sizeof buf, &flag), "");
    EXPECT_FALSE(flag);
    EXPECT_FALSE(qui_model_take_new_disc_mismatch(m));
    EXPECT_EQ(m->netplay_disc_selected, -1);
}

// The host announces four entries but the third has a null path. Counting stops there, so the
// result is 2 although the fourth entry has a path again.
TEST_F(DiscTest, TheSetEndsAtTheFirstEntryWithoutAPath)
{
    entries[2].path = nullptr;
    d1 = host.write_text("Game (Disc 1).cue", "disc one");
    entries[0] = {1, 0, d1.c_str(), nullptr};
    entries[1] = {0, 0, "/b.cue", nullptr};
    entries[3] = {4, 0, "/d.cue", nullptr};
    host.config.discs = entries;
    host.config.disc_count = 4;
    QuiModel *m = init();
    EXPECT_EQ(qui_model_disc_count(m), 2);
}

// An entry's own label wins over "Disc N". An index outside the set gives empty text or number 0.
// Being located depends on the file existing: only disc 1 was written, so one of three is located.
TEST_F(DiscTest, LabelsNumbersAndPaths)
{
    QuiModel *m = discs();
    ASSERT_EQ(qui_model_disc_count(m), 3);
    EXPECT_STREQ(qui_model_disc_label(m, 0), "Disc 1");
    EXPECT_STREQ(qui_model_disc_label(m, 1), "Disc 2");   // number 0 at index 1
    EXPECT_STREQ(qui_model_disc_label(m, 2), "Bonus disc");
    EXPECT_STREQ(qui_model_disc_label(m, 3), "");
    EXPECT_EQ(qui_model_disc_number(m, 1), 2);
    EXPECT_EQ(qui_model_disc_number(m, 5), 0);
    EXPECT_STREQ(qui_model_disc_default_name(m, 2), "Game (Disc 3).cue");
    EXPECT_TRUE(qui_model_disc_present(m, 0));
    EXPECT_FALSE(qui_model_disc_present(m, 1));
    EXPECT_EQ(qui_model_discs_located(m), 1);

    qui_model_set_disc_path(m, 2, "/mine/bonus.cue");
    EXPECT_STREQ(qui_model_disc_path(m, 2), "/mine/bonus.cue");
    // Null removes the path set two lines up, and the host's path shows through again.
    qui_model_set_disc_path(m, 2, nullptr);
    EXPECT_STREQ(qui_model_disc_path(m, 2), "/nowhere/Game (Disc 3).cue");
}

TEST_F(DiscTest, SelectingADiscSelectsItsImageOnce)
{
    QuiModel *m = discs();
    qui_model_select_disc(m, 0);
    int current = qui_model_current_disc(m);
    // Copied into a string, because image_path itself may change with the next call.
    std::string before = m->image_path;
    qui_model_select_disc(m, current);
    EXPECT_EQ(before, m->image_path);
    // The file of disc 3 does not exist, yet its path becomes the image path: selecting does not
    // require a present disc.
    qui_model_select_disc(m, 2);
    EXPECT_EQ(qui_model_current_disc(m), 2);
    EXPECT_STREQ(m->image_path, "/nowhere/Game (Disc 3).cue");
    // A new path for the current disc is selected at once.
    std::string mine = host.write_text("mine.cue", "x");
    qui_model_set_disc_path(m, 2, mine.c_str());
    EXPECT_STREQ(m->image_path, mine.c_str());
    // Index 7 is outside the set of three, so the selection stays at 2.
    qui_model_select_disc(m, 7);
    EXPECT_EQ(qui_model_current_disc(m), 2);
}

TEST_F(DiscTest, SbiFilesNeedADiscAndTheHostsCheck)
{
    QuiModel *m = discs();
    // An empty path leaves entry 1 without a disc that the SBI file could belong to. The
    // upper-case extension must still be recognised, or the SBI file itself would become the
    // disc's path.
    entries[1].path = "";
    qui_model_set_disc_path(m, 1, "/x/game.SBI");
    EXPECT_STREQ(qui_model_disc_path(m, 1), "");
    EXPECT_STREQ(m->job_error, "Select a supported disc first, then select its matching SBI file.");

    // Stands in for the host's check: 1 with a path in result means a match, 0 with a text in msg
    // means a refusal. The disc's path decides, so disc 1 passes and disc 3 fails.
    m->sbi_check_fn = [](const char *disc, const char *, char *result, int32_t size, char *msg, int32_t msize) {
        if (strstr(disc, "Disc 1")) {
            snprintf(result, size, "%s", "/patched/disc1.cue");
            return 1;
        }
        snprintf(msg, msize, "%s", "The SBI file does not match this disc.");
        return 0;
    };
    qui_model_set_disc_path(m, 0, "/x/game.sbi");
    // The disc gets the path the check returned, not that of the SBI file, and the earlier error
    // is cleared.
    EXPECT_STREQ(qui_model_disc_path(m, 0), "/patched/disc1.cue");
    EXPECT_STREQ(m->job_error, "");
    qui_model_set_disc_path(m, 2, "/x/game.sbi");
    EXPECT_STREQ(m->job_error, "The SBI file does not match this disc.");
    // A refused SBI file leaves the disc's path unchanged.
    EXPECT_STREQ(qui_model_disc_path(m, 2), "/nowhere/Game (Disc 3).cue");
}

TEST_F(DiscTest, FindOtherDiscsBesideTheFirstFound)
{
    QuiModel *m = discs();
    entries[1].path = "/nowhere/second.cue";   // the host's own path is missing
    host.write_text("Game (Disc 2).cue", "disc two");
    // Disc 1 exists, so its name with the number changed to 2 is looked up in the same folder.
    // Disc 3 has no such file, hence one new disc and two located in all.
    EXPECT_EQ(qui_model_find_sibling_discs(m), 1);
    EXPECT_STREQ(qui_model_disc_path(m, 1), d2.c_str());
    EXPECT_EQ(qui_model_discs_located(m), 2);

    // The joined form with the word's own case.
    std::string cd1 = host.write_text("GAME_CD1.bin", "1");
    std::string cd2 = host.write_text("GAME_CD2.bin", "2");
    // Calling discs() again resets the entries, so the two CD paths have to be put in afterwards.
    QuiModel *n = discs(2);
    entries[0].path = cd1.c_str();
    entries[1].path = "/missing.bin";
    EXPECT_EQ(qui_model_find_sibling_discs(n), 1);
    EXPECT_STREQ(qui_model_disc_path(n, 1), cd2.c_str());
}

TEST_F(DiscTest, MismatchTextsAndTheirTwoFrameSignal)
{
    QuiModel *m = discs();
    m->image_selected = true;
    // A reference into the model, so the writes below set the identity directly, with no disc
    // being read.
    QuiDiscIdentity &id = m->disc_identity;
    struct Case {
        const char *serial, *expected;
        int kind;
        const char *text;
    } cases[] = {
        {"SLUS-00001", "SLUS-00002", 2, "This disc is SLUS-00001. This build needs SLUS-00002."},
        {"", "SLUS-00002", 2, "No serial was found on this disc. This build needs SLUS-00002."},
        {"SLUS-00001", "", 2, "This disc is SLUS-00001. This build is made for another disc."},
        {"SLUS-00001", "SLUS-00002", 1, ""},
        {"", "", 2, ""},
    };
    // Kind 2 gives a text if at least one serial is filled in; kind 1 gives none even though the
    // serials differ. The flag follows the text: true exactly when it is not empty.
    for (const Case &c : cases) {
        snprintf(id.serial, sizeof id.serial, "%s", c.serial);
        snprintf(id.text, sizeof id.text, "%s", c.expected);
        id.known = c.kind;
        char buf[256];
        bool flag = false;
        EXPECT_STREQ(qui_model_disc_mismatch_text(m, buf, sizeof buf, &flag), c.text);
        EXPECT_EQ(flag, c.text[0] != '\0');
    }
    // The netplay note shows only with netplay on and the netplay flag clear.
    snprintf(id.note, sizeof id.note, "%s", "This disc cannot be used for netplay.");
    char buf[256];
    EXPECT_STREQ(qui_model_disc_mismatch_text(m, buf, sizeof buf, nullptr), "");
    m->netplay_enabled = true;
    EXPECT_STREQ(qui_model_disc_mismatch_text(m, buf, sizeof buf, nullptr), "This disc cannot be used for netplay.");
    EXPECT_FALSE(qui_model_take_new_disc_mismatch(m));   // a note is not a mismatch

    id.known = 2;
    snprintf(id.serial, sizeof id.serial, "%s", "SLUS-00001");
    // One mismatch is reported by two calls in a row and then goes quiet, although the mismatch
    // itself remains.
    EXPECT_TRUE(qui_model_take_new_disc_mismatch(m));
    EXPECT_TRUE(qui_model_take_new_disc_mismatch(m));
    EXPECT_FALSE(qui_model_take_new_disc_mismatch(m));
    id.disc_state = 3;
    EXPECT_TRUE(qui_model_disc_serial_mismatch(m));
    EXPECT_FALSE(qui_model_disc_serial_ok(m));
    m->image_needs_build = true;
    EXPECT_TRUE(qui_model_disc_not_source_image(m));
}

TEST_F(DiscTest, NetplayDiscEntries)
{
    QuiModel *m = discs();
    // No netplay list has been set yet, so the choice stays at -1.
    qui_model_select_netplay_disc(m, 0);
    EXPECT_EQ(m->netplay_disc_selected, -1);
    // The second number of an entry is matched with a disc's number, not its index: 3 in the first
    // entry leads to disc index 2.
    QuiNetplayDiscEntry list[3] = {{1, 3}, {2, 0}, {5, 1}};
    m->netplay_disc_entries = list;
    m->netplay_disc_count = 3;
    // Set beforehand to show that choosing a netplay disc turns replay recording off.
    m->settings.record_replay = 1;
    qui_model_select_netplay_disc(m, 0);
    EXPECT_EQ(m->netplay_disc_selected, 0);
    EXPECT_EQ(qui_model_current_disc(m), 2);
    EXPECT_EQ(m->settings.record_replay, 0);
    // Another disc number drops the netplay choice.
    qui_model_select_disc(m, 0);
    EXPECT_EQ(m->netplay_disc_selected, -1);
    qui_model_select_netplay_disc(m, 1);
    EXPECT_EQ(m->netplay_disc_selected, 1);
    qui_model_select_netplay_disc(m, 2);
    // The call does not keep the former choice of 1; it ends with none.
    EXPECT_EQ(m->netplay_disc_selected, -1);
}

} // namespace
