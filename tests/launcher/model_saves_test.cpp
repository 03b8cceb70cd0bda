// Native save import through a fake native-save table, clearing the save with its
// backup, and the game password in a save record or a text file.
#include "launcher_harness.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using qui_test::Host;
using qui_test::ModelTest;

// Binary mode keeps the bytes unchanged on each platform. A file that cannot be opened gives an
// empty vector, so size checks fail cleanly.
std::vector<uint8_t> read_bytes(const std::string &p)
{
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A host save table kept in memory. Its callbacks reach the object through the user pointers, so a
// copied or reassigned FakeSaves must have both pointers set again.
struct FakeSaves {
    QuiNativeSaveOps ops{};
    QuiGameImageOps images{};
    int image_count = 2;
    QuiNativeSaveInfo info{};
    std::vector<QuiNativeSaveSlot> slots;

    FakeSaves()
    {
        ops.user = this;
        // The lambdas capture nothing because the table takes plain function pointers; the state
        // comes in through u.
        ops.get = [](void *u, int32_t, QuiNativeSaveInfo *out) {
            auto *f = static_cast<FakeSaves *>(u);
            *out = f->info;
            out->slot_count = int32_t(f->slots.size());
            // The pointer leads into the vector itself and is valid only until add_slot grows it,
            // so the record has to be fetched afresh after a change.
            out->slots = f->slots.empty() ? nullptr : f->slots.data();
            return true;
        };
        // Accepts each check at once; the tests supply the outcome themselves through
        // qui_model_save_import_preview_done.
        ops.preview = [](void *, int32_t, const char *) { return int32_t(1); };
        ops.import = [](void *, int32_t, int32_t) { return int32_t(1); };
        images.user = this;
        images.count = [](void *u) { return int32_t(static_cast<FakeSaves *>(u)->image_count); };
        // No image entries are given; these tests use only the count.
        images.get = [](void *, int32_t, QuiGameImageEntry *) { return false; };
        images.set_path = [](void *, int32_t, const char *) { return int32_t(1); };
        // These defaults make a record that passes the checks, so a test case can spoil one thing
        // at a time.
        info.valid = 1;
        info.state = 2;
        snprintf(info.path, sizeof info.path, "%s", "/saves/picked.sav");
    }
    // Ids are not compared with those already added, which lets a test build a list with a shared
    // id.
    void add_slot(int id, int enabled)
    {
        QuiNativeSaveSlot s{};
        s.id = id;
        s.enabled = enabled;
        snprintf(s.slot_label, sizeof s.slot_label, "Slot %d", id);
        slots.push_back(s);
    }
};

class SaveImportTest : public ModelTest {
protected:
    FakeSaves fake;
    QuiModel *saves()
    {
        // The model gets the tables by pointer, so a test can change the fake after init and the
        // model sees it on its next query.
        host.config.native_saves = &fake.ops;
        host.config.game_images = &fake.images;
        return init();
    }
};

TEST_F(SaveImportTest, TheNesEditionHasNoNativeSaves)
{
    QuiModel *m = init();
    QuiNativeSaveInfo info;
    EXPECT_FALSE(qui_model_native_save_info(m, 0, &info));
    qui_model_save_import_set_source(m, 0, "/x.sav");
    EXPECT_EQ(m->save_import_state, 0);
    EXPECT_FALSE(qui_model_save_import_open_review(m, 0));
    EXPECT_EQ(qui_model_save_path(m), nullptr);
    qui_model_clear_save(m);
    // A well-formed password, so what stops it is the lack of a place to store it, not its text.
    qui_model_save_password(m, "1234-5678-1234");
    EXPECT_STREQ(m->password_text, "");
}

TEST_F(SaveImportTest, InfoRecordsAreChecked)
{
    struct Case {
        const char *name;
        // Spoils one part of an otherwise good record just before the model is built.
        void (*change)(FakeSaves &);
        bool ok;
    } cases[] = {
        {"good", [](FakeSaves &) {}, true},
        {"not valid", [](FakeSaves &f) { f.info.valid = 0; }, false},
        {"kind 4", [](FakeSaves &f) { f.info.state = 4; }, false},
        {"list without path", [](FakeSaves &f) { f.info.path[0] = '\0'; }, false},
        {"shared slot id", [](FakeSaves &f) { f.add_slot(1, 1); }, false},
        {"slot id 0", [](FakeSaves &f) { f.slots[0].id = 0; }, false},
        {"label not terminated", [](FakeSaves &f) { memset(f.slots[0].slot_label, 'x', 128); }, false},
        {"nine images", [](FakeSaves &f) { f.image_count = 9; }, false},
    };
    for (const Case &c : cases) {
        fake = FakeSaves();
        // The assignment above copied pointers to the temporary, which is gone by now; both tables
        // must point at the member again.
        fake.ops.user = &fake;
        fake.images.user = &fake;
        fake.add_slot(1, 1);
        fake.add_slot(2, 0);
        // Runs after the two slots are added because several changes write to slots[0]; the shared
        // id case adds a third slot with id 1.
        c.change(fake);
        QuiModel *m = saves();
        QuiNativeSaveInfo info;
        EXPECT_EQ(qui_model_native_save_info(m, 0, &info), c.ok) << c.name;
        // With two images only indexes 0 and 1 exist, so 2 and -1 fail for the good record as
        // well.
        EXPECT_FALSE(qui_model_native_save_info(m, 2, &info)) << c.name;
        EXPECT_FALSE(qui_model_native_save_info(m, -1, &info)) << c.name;
    }
}

TEST_F(SaveImportTest, PickCheckReviewAndConfirm)
{
    fake.add_slot(1, 1);
    fake.add_slot(2, 0);
    QuiModel *m = saves();
    qui_model_save_import_set_source(m, 1, "/home/me/old.srm");
    EXPECT_EQ(m->save_import_state, 1);
    // The image index is stored with the pick, and the later review and confirm must name the same
    // one.
    EXPECT_EQ(m->save_import_image, 1);
    EXPECT_TRUE(m->save_import_has_source);
    // A second pick while the check is pending is ignored.
    qui_model_save_import_set_source(m, 0, "/other.srm");
    EXPECT_EQ(m->save_import_image, 1);

    // The frame loop starts the check and reports it done.
    m->save_import_state = 0;
    // The test plays the frame loop's part: the state is put back to 0 before the result is
    // reported.
    qui_model_save_import_preview_done(m, 1, true);
    EXPECT_TRUE(m->save_import_review);
    EXPECT_EQ(m->save_import_slot_by_image[1], 1);   // the only enabled slot
    EXPECT_EQ(m->save_import_slot, 1);
    // The review shows the path from the host's record, not the "/home/me/old.srm" that was
    // picked.
    EXPECT_STREQ(m->save_import_path, "/saves/picked.sav");

    EXPECT_FALSE(qui_model_save_import_select_slot(m, 1, 2));   // disabled
    // Confirming takes the image index as well, so a click meant for image 0 cannot confirm the
    // review open for image 1.
    EXPECT_FALSE(qui_model_save_import_confirm(m, 0));          // another image
    EXPECT_TRUE(qui_model_save_import_confirm(m, 1));
    EXPECT_FALSE(m->save_import_review);
    // A confirmed review closes and leaves state 2, as a pick leaves state 1.
    EXPECT_EQ(m->save_import_state, 2);

    // A path that changed under the review is not confirmed.
    m->save_import_state = 0;
    ASSERT_TRUE(qui_model_save_import_open_review(m, 1));
    // The record is changed behind the open review. Confirm reads it again and compares it with
    // the path that was shown, so the user never agrees to a file they did not see.
    snprintf(fake.info.path, sizeof fake.info.path, "%s", "/saves/changed.sav");
    EXPECT_FALSE(qui_model_save_import_confirm(m, 1));
    qui_model_save_import_cancel(m);
    EXPECT_FALSE(m->save_import_review);
}

TEST_F(SaveImportTest, SeveralSlotsWaitForTheUsersChoice)
{
    fake.add_slot(3, 1);
    fake.add_slot(5, 1);
    QuiModel *m = saves();
    qui_model_save_import_set_source(m, 0, "/old.srm");
    m->save_import_state = 0;
    qui_model_save_import_preview_done(m, 0, true);
    ASSERT_TRUE(m->save_import_review);
    // With two enabled slots none is preselected. 0 can mean "no choice" because a record with
    // slot id 0 is rejected.
    EXPECT_EQ(m->save_import_slot, 0);
    EXPECT_FALSE(qui_model_save_import_confirm(m, 0));
    // The argument is the slot's id, not its place in the list: 5 is the second entry here.
    EXPECT_TRUE(qui_model_save_import_select_slot(m, 0, 5));
    EXPECT_EQ(m->save_import_slot, 5);
    EXPECT_TRUE(qui_model_save_import_confirm(m, 0));

    // A failed check opens nothing.
    m->save_import_state = 0;
    m->save_import_review = false;
    qui_model_save_import_preview_done(m, 0, false);
    EXPECT_FALSE(m->save_import_review);
    // No review while a job runs.
    m->job_running = true;
    EXPECT_FALSE(qui_model_save_import_open_review(m, 0));
}

TEST_F(SaveImportTest, TooLongAPathIsRefused)
{
    fake.add_slot(1, 1);
    QuiModel *m = saves();
    std::string path(1024, 'a');
    qui_model_save_import_set_source(m, 0, path.c_str());
    // State 0 shows that no check was queued for the refused path.
    EXPECT_EQ(m->save_import_state, 0);
    EXPECT_STREQ(m->save_import_error, "The save path is too long.");
}

TEST_F(ModelTest, ClearingTheSaveKeepsABackup)
{
    std::string save = host.write_text("game.sav", "progress");
    host.config.save_path = save.c_str();
    QuiModel *m = init();
    m->save_path = save.c_str();
    qui_model_clear_save(m);
    EXPECT_FALSE(std::filesystem::exists(save));
    // The backup holds the old contents under the save's full name with ".bak" added.
    EXPECT_EQ(Host::read_text(save + ".bak"), "progress");

    // Nothing to clear: no backup is made.
    std::filesystem::remove(save + ".bak");
    // The save is already gone and the first backup was removed, so a backup found now could only
    // come from this call.
    qui_model_clear_save(m);
    EXPECT_FALSE(std::filesystem::exists(save + ".bak"));

    // A backup that cannot be written leaves the save in place.
    std::string locked_dir = host.path("locked");
    std::filesystem::create_directory(locked_dir);
    std::string inside = host.write_text("locked/game.sav", "keep");
    std::filesystem::create_directory(inside + ".bak");   // the backup name is taken by a folder
    m->save_path = inside.c_str();
    qui_model_clear_save(m);
    // Clearing must give up when the backup fails; otherwise the only copy of the progress would
    // be lost.
    EXPECT_EQ(Host::read_text(inside), "keep");
}

// A battery save the host refused: it stands only for the image it was found for;
// starting without it goes through the host's set-aside, whose refusal is kept as a
// note and leaves the refusal standing.
TEST_F(ModelTest, ARefusedBatterySaveAsksAndIsSetAsideThroughTheHost)
{
    // Static because the callback captures nothing and could not reach ordinary locals. Statics
    // keep their values if the test is repeated, hence the reset below.
    static int answer;
    static std::string asked;
    answer = 0;
    asked.clear();
    const std::string rom = host.write_text("g.nes", "NES");
    host.config.save_refusal_image = rom.c_str();
    host.config.save_refusal_path = "/saves/g.sav";
    host.config.save_refusal_reason = "invalid save /saves/g.sav: expected exactly 8192 bytes";
    host.config.save_set_aside_fn = [](void *, const char *path, char *kept, int32_t kept_size, char *why,
                                       int32_t why_size) {
        asked = path;
        // The answer chooses the buffer: on success the name the save was kept under, on failure
        // the reason. The same value is then returned as the result.
        std::snprintf(answer ? kept : why, size_t(answer ? kept_size : why_size), "%s",
                      answer ? "/saves/g.sav.bad" : "Permission denied");
        return int32_t(answer);
    };
    QuiModel *m = init(rom.c_str());
    ASSERT_TRUE(qui_model_save_refused(m));
    qui_model_ask_start_without_save(m);
    EXPECT_TRUE(m->save_refusal_prompt);
    // Dismissing closes only the question; the save is still refused, as the next call shows by
    // reaching the host.
    qui_model_dismiss_save_refusal(m);
    EXPECT_FALSE(m->save_refusal_prompt);

    EXPECT_FALSE(qui_model_start_without_save(m));
    EXPECT_EQ(asked, "/saves/g.sav");
    // The host's reason is joined to the model's own sentence, and the failed attempt may be
    // repeated.
    EXPECT_STREQ(m->save_refusal_note, "The save could not be moved aside: Permission denied");
    EXPECT_TRUE(qui_model_save_refused(m));
    answer = 1;
    EXPECT_TRUE(qui_model_start_without_save(m));
    EXPECT_FALSE(qui_model_save_refused(m));
    // A successful second attempt also removes the note of the first.
    EXPECT_STREQ(m->save_refusal_note, "");

    // Another image has a save of its own: no refusal stands for it.
    const std::string other = host.write_text("h.nes", "NES");
    // The host table still carries the refusal for g.nes, so only the comparison with the selected
    // image keeps it from applying here.
    m = init(other.c_str());
    EXPECT_FALSE(qui_model_save_refused(m));
    qui_model_ask_start_without_save(m);
    EXPECT_FALSE(m->save_refusal_prompt);
}

// The question names the file the save will become: the number one above the highest
// kept beside it, so an older save kept aside is never named as the new one.
TEST_F(ModelTest, TheQuestionNamesTheFileTheSaveWillBeKeptAs)
{
    // The bare name counts as number 1. In the last case it is free, yet the expected name is
    // ".3", one above the kept ".2", not the first gap.
    const struct {
        std::vector<std::string> kept;  // already beside the save
        const char *named;
    } cases[] = {
        {{}, "g.sav.bad"},
        {{"g.sav.bad"}, "g.sav.bad.2"},
        {{"g.sav.bad", "g.sav.bad.2", "g.sav.bad.3"}, "g.sav.bad.4"},
        {{"g.sav.bad.2"}, "g.sav.bad.3"},
    };
    const std::string rom = host.write_text("g.nes", "NES");
    const std::string save = host.write_text("g.sav", "short");
    for (const auto &c : cases) {
        // Clears what an earlier case wrote; these three names are all that the cases create.
        for (const char *name : {"g.sav.bad", "g.sav.bad.2", "g.sav.bad.3"})
            std::remove(host.path(name).c_str());
        for (const std::string &k : c.kept)
            host.write_text(k.c_str(), "older");
        host.config.save_refusal_image = rom.c_str();
        host.config.save_refusal_path = save.c_str();
        host.config.save_refusal_reason = "invalid save: expected exactly 8192 bytes";
        QuiModel *m = init(rom.c_str());
        qui_model_ask_start_without_save(m);
        EXPECT_TRUE(m->save_refusal_prompt);
        // The model holds the full path beside the save, so the expected name is joined to the
        // test's folder.
        EXPECT_EQ(std::string(m->save_refusal_kept_as), host.path(c.named)) << c.named;
    }
}

class PasswordTest : public ModelTest {
protected:
    // A member because the model keeps only the pointer from c_str(); a local string would be gone
    // while the model still used it.
    std::string save;
    QuiModel *password(int size = 0, int offset = 0)
    {
        save = host.path("pw.sav");
        QuiModel *m = init();
        // Set after init, so nothing has been read from the file yet; a test calls
        // qui_model_read_password when it wants that.
        m->password_save_path = save.c_str();
        m->password_save_size = size;
        m->password_record_offset = offset;
        return m;
    }
};

TEST_F(PasswordTest, TextsThatAreWrittenAndRefused)
{
    struct Case {
        const char *text;
        const char *shown;
    } cases[] = {
        {"1234-5678-1234", "1234-5678-1234"},
        {" 8765 - 4321 - 1188\r\n", "8765-4321-1188"},
        {"123456781234", "1234-5678-1234"},
        {"1234-5678-1239", ""},       // a 9
        {"1234-5678-123", ""},        // 11 digits
        {"1234-5678-12341", ""},      // 13 digits
        {"1234x5678-1234", ""},
        {"", ""},
    };
    for (const Case &c : cases) {
        QuiModel *m = password();
        // The file of the case before is removed, so its presence afterwards shows whether this
        // text was written.
        std::filesystem::remove(save);
        qui_model_save_password(m, c.text);
        // Reads the record back, so an accepted text is checked after a round through the file. It
        // is shown in groups of four however it was typed.
        qui_model_read_password(m);
        EXPECT_STREQ(m->password_text, c.shown) << c.text;
        EXPECT_EQ(std::filesystem::exists(save), c.shown[0] != '\0') << c.text;
    }
}

TEST_F(PasswordTest, RecordLayoutAndPadding)
{
    QuiModel *m = password(0, 512);
    // A short file with a visible filler: saving must keep these 100 bytes and fill the gap up to
    // the record with zeros.
    host.write("pw.sav", std::vector<uint8_t>(100, 0x77));
    qui_model_save_password(m, "1111-2222-3333");
    std::vector<uint8_t> bytes = read_bytes(save);
    // A configured size of 0 gives a file of 2048 bytes.
    ASSERT_EQ(bytes.size(), 2048u);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(bytes[i], 0x77);
    for (int i = 100; i < 512; ++i)
        ASSERT_EQ(bytes[i], 0) << i;
    EXPECT_EQ(memcmp(bytes.data() + 512, "TZKPASS\0", 8), 0);
    EXPECT_EQ(bytes[520], 1);
    // The digits are stored as the numbers themselves, one per byte, not as text characters.
    const uint8_t digits[12] = {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3};
    EXPECT_EQ(memcmp(bytes.data() + 521, digits, 12), 0);
    // The check byte starts as 0x9A xor the first digit, here 0x9B. For each further digit it is
    // multiplied by 33, xored with the digit and cut to 8 bits: 0x9B * 33 = 0x13FB, xor 1 gives
    // 0x13FA, so 0xFA goes on to the next step.
    unsigned h = 0x9A ^ 1u;
    for (int i = 1; i < 12; ++i)
        h = ((h * 33u) ^ digits[i]) & 0xFF;
    EXPECT_EQ(bytes[533], h);
    EXPECT_STREQ(m->password_text, "1111-2222-3333");

    // A missing file is created and padded the same way; a record past the size grows it.
    std::filesystem::remove(save);
    QuiModel *n = password(16, 40);
    qui_model_save_password(n, "123412341234");
    // The record takes 8 + 1 + 12 + 1 = 22 bytes, so at offset 40 it ends at 62, past the
    // configured 16.
    EXPECT_EQ(read_bytes(save).size(), 62u);

    // A wrong check byte reads back as no password.
    std::vector<uint8_t> b = read_bytes(save);
    // The check byte is the record's last, at offset 21. Flipping one bit leaves the digits
    // intact, so only the check can cause the refusal.
    b[40 + 21] ^= 1;
    host.write("pw.sav", b);
    qui_model_read_password(n);
    EXPECT_STREQ(n->password_text, "");
}

TEST_F(ModelTest, PasswordInATextFile)
{
    std::string text = host.path("password.txt");
    host.config.password_text_path = text.c_str();
    host.write_text("password.txt", "OLD PASS\r\nsecond line\n");
    QuiModel *m = init();
    // Only the first line is taken, without its carriage return.
    EXPECT_STREQ(m->password_text, "OLD PASS");   // read when the record is built
    qui_model_save_password(m, "any text: ABC 99");
    // The text form has no digit rule and replaces the whole file: the old second line is gone and
    // a single newline ends the text.
    EXPECT_EQ(Host::read_text(text), "any text: ABC 99\n");
    EXPECT_STREQ(m->password_text, "any text: ABC 99");
}

} // namespace
