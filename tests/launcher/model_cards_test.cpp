// Memory cards, accessory paks and the device status kept beside them, driven through
// fake host tables of the test's own.
#include "launcher_harness.h"

#include <fstream>
#include <string>
#include <vector>

namespace {

using qui_test::Host;
using qui_test::ModelTest;

// A file that cannot be opened gives an empty vector, so a missing card shows up as a size or
// content mismatch in the calling test. Binary mode keeps newline translation from altering image
// bytes.
std::vector<uint8_t> read_bytes(const std::string &p)
{
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(MemcardImage, BlankImageHasTheStandardLayout)
{
    // The 0x55 fill is none of the values expected below, so a byte the function forgets to write
    // fails its check.
    std::vector<uint8_t> img(QUI_MEMCARD_IMAGE_SIZE, 0x55);
    qui_memcard_blank_image(img.data());
    EXPECT_EQ(img[0], 'M');
    EXPECT_EQ(img[1], 'C');
    for (int i = 2; i < 127; ++i)
        ASSERT_EQ(img[i], 0) << i;
    // The last byte of a 128-byte frame is the XOR of the 127 before it: 'M' is 0x4D and 'C' is
    // 0x43, and 0x4D ^ 0x43 = 0x0E.
    EXPECT_EQ(img[127], 0x0E);
    // Frames 1 to 15 are the directory, one per block. In the checksum the two 0xFF bytes cancel
    // each other, which leaves the 0xA0 of the first byte.
    for (int f = 1; f <= 15; ++f) {
        const uint8_t *p = img.data() + f * 128;
        EXPECT_EQ(p[0], 0xA0);
        EXPECT_EQ(p[8], 0xFF);
        EXPECT_EQ(p[9], 0xFF);
        EXPECT_EQ(p[127], 0xA0) << "directory frame " << f;
        for (int i : {1, 7, 10, 126})
            EXPECT_EQ(p[i], 0);
    }
    // Here six 0xFF bytes, four at the start and two at offsets 8 and 9, cancel in pairs, so the
    // checksum is 0x00.
    for (int f = 16; f <= 35; ++f) {
        const uint8_t *p = img.data() + f * 128;
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(p[i], 0xFF);
        EXPECT_EQ(p[4], 0);
        EXPECT_EQ(p[8], 0xFF);
        EXPECT_EQ(p[9], 0xFF);
        EXPECT_EQ(p[127], 0x00) << "broken-frame entry " << f;
    }
    // Frames 36 to 62, bytes 4608 to 8063, stay zero and carry no checksum of their own, since the
    // XOR of zeros is zero.
    for (int i = 36 * 128; i < 63 * 128; ++i)
        ASSERT_EQ(img[i], 0) << i;
    // Frame 63, the last of the first block, repeats the header frame byte for byte, checksum
    // included.
    EXPECT_TRUE(std::equal(img.begin(), img.begin() + 128, img.begin() + 63 * 128));
    // 8192 is 64 frames of 128 bytes, the end of the first block. Everything after it is filled
    // with 0xFF, not zero.
    for (int i = 8192; i < QUI_MEMCARD_IMAGE_SIZE; ++i)
        ASSERT_EQ(img[i], 0xFF) << i;
}

TEST(MemcardImage, CreateWritesANewFileAndNeverReplacesOne)
{
    Host host;
    std::string card = host.path("card1.mcd");
    ASSERT_EQ(qui_memcard_create_blank_file(card.c_str()), 0);
    std::vector<uint8_t> bytes = read_bytes(card);
    // The file must equal the in-memory image exactly, so the layout checked in the test above
    // holds for created files too.
    std::vector<uint8_t> expect(QUI_MEMCARD_IMAGE_SIZE);
    qui_memcard_blank_image(expect.data());
    EXPECT_EQ(bytes, expect);

    // An existing file makes the call fail before its content is touched. Losing this rule would
    // let a create wipe a player's saves.
    std::string other = host.write_text("save.mcd", "keep me");
    EXPECT_EQ(qui_memcard_create_blank_file(other.c_str()), -1);
    EXPECT_EQ(Host::read_text(other), "keep me");
    EXPECT_EQ(qui_memcard_create_blank_file(""), -1);
    EXPECT_EQ(qui_memcard_create_blank_file(nullptr), -1);
    // Missing parent directories are not made on the way; the call just fails.
    EXPECT_EQ(qui_memcard_create_blank_file(host.path("no/such/dir/card.mcd").c_str()), -1);
}

// A fake host-card service that records what the launcher asked of it.
struct FakeCards {
    QuiMemoryCardSlotInfo info[2] = {};
    QuiMemoryCardOps ops{};
    // Each of the result fields is handed back unchanged by its callback. The tests use 0 for
    // success and other values for failure.
    int use_result = 0;
    int create_result = 0;
    int convert_result = 0;
    const char *convert_out = "/cards/converted.mcr";
    // Copied into the error buffer by the callbacks that have one. Left empty, it makes the
    // launcher fall back on its own wording, which several tests rely on.
    const char *host_text = "";
    int status_result = 0;
    QuiMemoryCardStatus status{};
    int default_result = 0;
    const char *default_path = "/cards/default.mcr";
    // One entry per logged call, in order. It grows until a test clears it, also across several
    // models made in one test.
    std::vector<std::string> calls;

    // The table keeps pointers to this object and its slot array, so a FakeCards must stay where
    // it was built: a copy would still work on the original's fields.
    FakeCards()
    {
        ops.slots = info;
        ops.slot_count = 2;
        ops.user = this;
        // The callbacks capture nothing, so they convert to plain function pointers; the fake's
        // state reaches them through the user pointer.
        ops.use = [](void *u, int32_t slot, const char *path, char *err, int32_t size) {
            auto *f = static_cast<FakeCards *>(u);
            f->calls.push_back("use " + std::to_string(slot) + " " + path);
            snprintf(err, size, "%s", f->host_text);
            return f->use_result;
        };
        ops.create = [](void *u, int32_t slot, const char *path, char *err, int32_t size) {
            auto *f = static_cast<FakeCards *>(u);
            f->calls.push_back("create " + std::to_string(slot) + " " + path);
            snprintf(err, size, "%s", f->host_text);
            return f->create_result;
        };
        // Status queries are not logged, so the call lists the tests compare hold just the
        // operations that change or choose a card.
        ops.status = [](void *u, int32_t, const char *, QuiMemoryCardStatus *out) {
            auto *f = static_cast<FakeCards *>(u);
            *out = f->status;
            return f->status_result;
        };
        ops.default_card = [](void *u, int32_t, char *path, int32_t psize, char *err, int32_t esize) {
            auto *f = static_cast<FakeCards *>(u);
            f->calls.push_back("default");
            snprintf(path, psize, "%s", f->default_path);
            snprintf(err, esize, "%s", f->host_text);
            return f->default_result;
        };
        // The output path is written even when the result is a failure, which lets a test prove
        // that the launcher ignores it then.
        ops.convert = [](void *u, int32_t, const char *src, char *out, int32_t osize, char *err, int32_t esize) {
            auto *f = static_cast<FakeCards *>(u);
            f->calls.push_back(std::string("convert ") + src);
            snprintf(out, osize, "%s", f->convert_out);
            snprintf(err, esize, "%s", f->host_text);
            return f->convert_result;
        };
    }
};

class CardTest : public ModelTest {
protected:
    // A copy of the model's descriptor, so tests can change the card mode or slot count without
    // altering the record the launcher looks up.
    QuiConsoleDescriptor console{};
    FakeCards cards;

    // Gives a fresh model on each call, but the fake's results, slot count and log carry over from
    // the call before. The console and card table are put in after init(), because the copy needs
    // the descriptor that init() chose.
    QuiModel *host_cards(bool ejectable = false)
    {
        QuiModel *m = init();
        console = *m->console;
        console.id = "psx";
        console.has_memory_cards = 1;
        // Mode 3 takes its slots from the host table; mode 2, used by some tests below, takes them
        // from the descriptor and works on card files directly.
        console.card_mode = 3;
        m->console = &console;
        cards.ops.ejectable = ejectable;
        m->host_card_ops = &cards.ops;
        return m;
    }
};

TEST_F(CardTest, TheNesEditionHasNoCardsOrPaks)
{
    QuiModel *m = init();
    EXPECT_FALSE(qui_model_has_memory_cards(m));
    EXPECT_EQ(qui_model_card_count(m), 0);
    EXPECT_EQ(qui_model_host_card_count(m), 0);
    EXPECT_EQ(qui_model_pak_slot_count(m), 0);
    // -1 means that no slot stands in the way of play, which is also the answer when there are no
    // slots at all.
    EXPECT_EQ(qui_model_first_unusable_host_card(m), -1);
    EXPECT_EQ(qui_model_first_incomplete_pak(m), -1);
    // A refusal is a 0 result plus a text in the slot's status, even on a console without cards,
    // so the page has something to show.
    EXPECT_EQ(qui_model_set_host_card(m, 0, "/x.mcr", QUI_HOST_CARD_USE), 0);
    EXPECT_STREQ(m->card_status[0], "Host memory-card paths are unavailable.");
    qui_model_check_host_cards(m);
    EXPECT_FALSE(m->host_card_status_valid[0]);
    qui_model_set_pak_cartridge(m, 0, "/cart.gb");
    EXPECT_STREQ(m->settings.pak_cartridge_path[0], "");
    // The inserted flag is read from the settings without asking whether the console has cards.
    // Slot 2 is past the two slots and reads as not inserted.
    EXPECT_TRUE(qui_model_card_inserted(m, 0));
    EXPECT_FALSE(qui_model_card_inserted(m, 2));
    // Null records.
    EXPECT_EQ(qui_model_card_count(nullptr), 0);
    EXPECT_EQ(qui_model_card_block_mask(nullptr, 0), 0);
    qui_model_refresh_host_card(nullptr, 0);
    qui_model_refresh_pak(nullptr, 0);
}

// In mode 2 the descriptor's count is capped at two, then at the limit if that is not 0: 3 slots
// with limit 1 give 1, and 2 slots with limit 5 stay 2. In mode 3 the host's count is used, but 3
// host slots give 0 instead of being cut to 2. Modes 0 and 1 give none.
TEST_F(CardTest, CardCountFollowsTheModeSlotsAndLimit)
{
    struct Case {
        int mode, descriptor_slots, limit, host_slots;
        int expect;
    } cases[] = {
        {2, 2, 0, 0, 2}, {2, 1, 0, 0, 1}, {2, 3, 0, 0, 2}, {2, 3, 1, 0, 1}, {2, 2, 5, 0, 2},
        {3, 0, 0, 1, 1}, {3, 0, 0, 2, 2}, {3, 0, 0, 3, 0}, {1, 2, 0, 2, 0}, {0, 2, 0, 2, 0},
    };
    for (const Case &c : cases) {
        QuiModel *m = host_cards();
        console.card_mode = c.mode;
        console.card_slots = c.descriptor_slots;
        m->card_slot_limit = c.limit;
        cards.ops.slot_count = c.host_slots;
        EXPECT_EQ(qui_model_card_count(m), c.expect) << c.mode << " " << c.descriptor_slots << " " << c.limit;
    }
}

TEST_F(CardTest, CardFilesAndTheirBlockMaps)
{
    QuiModel *m = host_cards();
    console.card_mode = 2;
    console.card_slots = 2;
    m->host_card_ops = nullptr;
    // Without any block reader the page draws a sample map.
    EXPECT_EQ(qui_model_card_block_mask(m, 0), 37);
    EXPECT_EQ(qui_model_card_block_mask(m, 1), 9);
    EXPECT_EQ(qui_model_card_block_mask(m, 2), 0);

    std::string card = host.path("new.mcd");
    qui_model_create_memory_card(m, 0, card.c_str());
    EXPECT_STREQ(m->settings.card_path[0], card.c_str());
    // The fresh mark is what turns the sample map into an empty one: the launcher has just written
    // this card, so it knows that no block is used.
    EXPECT_TRUE(m->card_fresh[0]);
    EXPECT_EQ(qui_model_card_block_mask(m, 0), 0);
    EXPECT_EQ(read_bytes(card).size(), size_t(QUI_MEMCARD_IMAGE_SIZE));

    // A second create at the same path fails and keeps the earlier choice.
    qui_model_set_memory_card(m, 0, "/elsewhere.mcd");
    qui_model_create_memory_card(m, 0, card.c_str());
    EXPECT_STREQ(m->settings.card_path[0], "/elsewhere.mcd");
    EXPECT_FALSE(m->card_fresh[0]);

    // The config's block reader gives the map.
    m->card_block_fn = [](const char *, QuiCardBlockRecord *out) {
        out->has_data = 1;
        out->used[0] = 1;
        out->used[2] = 7;
        out->used[14] = 1;
        return true;
    };
    qui_model_set_memory_card(m, 1, "/b.mcd");
    EXPECT_TRUE(m->card_block_mask_valid[1]);
    EXPECT_TRUE(m->card_has_data[1]);
    EXPECT_EQ(qui_model_card_block_mask(m, 1), (1 << 0) | (1 << 2) | (1 << 14));
    // A reader that fails leaves an empty map, not the sample map: the sample is for a launcher
    // with no reader at all.
    m->card_block_fn = [](const char *, QuiCardBlockRecord *) { return false; };
    qui_model_set_memory_card(m, 1, "/c.mcd");
    EXPECT_FALSE(m->card_block_mask_valid[1]);
    EXPECT_EQ(qui_model_card_block_mask(m, 1), 0);

    // A path that does not fit the settings is not stored cut.
    std::string longer(600, 'a');
    qui_model_set_memory_card(m, 1, longer.c_str());
    EXPECT_STREQ(m->settings.card_path[1], "/c.mcd");
}

// Each row gives the host's answers, then the expected result, status text and calls joined with
// "|". Create and import are two steps, the second being a use of the new card, and a failed first
// step stops the second. A running game is refused before the host is asked, so its call list is
// empty. Import also fails when the conversion reports success but returns no path.
TEST_F(CardTest, HostCardOperationsAndTheirRefusals)
{
    struct Case {
        int mode;
        int use, create, convert;
        const char *convert_out;
        const char *host_text;
        bool running;
        int expect;
        const char *status;
        const char *calls;
    } cases[] = {
        {QUI_HOST_CARD_USE, 0, 0, 0, "", "", false, 1, "", "use 0 /in.mcr"},
        {QUI_HOST_CARD_USE, 5, 0, 0, "", "", false, 0, "The host rejected this memory card.", "use 0 /in.mcr"},
        {QUI_HOST_CARD_USE, 5, 0, 0, "", "Card is locked", false, 0, "Card is locked", "use 0 /in.mcr"},
        {QUI_HOST_CARD_USE, 0, 0, 0, "", "", true, 0, "Close the game before changing memory cards.", ""},
        {QUI_HOST_CARD_CREATE, 0, 0, 0, "", "", false, 1, "", "create 0 /in.mcr|use 0 /in.mcr"},
        {QUI_HOST_CARD_CREATE, 0, 2, 0, "", "", false, 0, "The host rejected this memory card.", "create 0 /in.mcr"},
        {QUI_HOST_CARD_IMPORT, 0, 0, 0, "/out.mcr", "", false, 1, "", "convert /in.mcr|use 0 /out.mcr"},
        {QUI_HOST_CARD_IMPORT, 0, 0, 0, "", "", false, 0, "The host rejected this memory card.", "convert /in.mcr"},
        {QUI_HOST_CARD_IMPORT, 0, 0, 3, "/out.mcr", "Bad card", false, 0, "Bad card", "convert /in.mcr"},
    };
    for (const Case &c : cases) {
        QuiModel *m = host_cards();
        // The log belongs to the fixture and outlives each model, so without this a row would also
        // see the calls of earlier rows.
        cards.calls.clear();
        cards.use_result = c.use;
        cards.create_result = c.create;
        cards.convert_result = c.convert;
        cards.convert_out = c.convert_out;
        cards.host_text = c.host_text;
        m->game_running = c.running;
        EXPECT_EQ(qui_model_set_host_card(m, 0, "/in.mcr", c.mode), c.expect) << c.calls;
        EXPECT_STREQ(m->card_status[0], c.status) << c.calls;
        std::string calls;
        for (const std::string &s : cards.calls)
            calls += (calls.empty() ? "" : "|") + s;
        EXPECT_EQ(calls, c.calls);
        // An import stores the converted file, not the one the player picked. A refused operation
        // stores nothing, and the new model's path stays empty.
        const char *stored = c.expect ? (c.mode == QUI_HOST_CARD_IMPORT ? "/out.mcr" : "/in.mcr") : "";
        EXPECT_STREQ(m->settings.card_path[0], stored);
    }

    QuiModel *m = host_cards();
    // A host may leave out an operation. The slot then gets a text of its own, even though the
    // fake still holds "Bad card" from the last row.
    cards.ops.create = nullptr;
    EXPECT_EQ(qui_model_set_host_card(m, 1, "/in.mcr", QUI_HOST_CARD_CREATE), 0);
    EXPECT_STREQ(m->card_status[1], "Creating memory cards is unavailable.");
    // 512 characters need 513 bytes with the terminator, one more than the field holds, so 511 is
    // the longest path that fits.
    std::string longer(512, 'p');
    EXPECT_EQ(qui_model_set_host_card(m, 1, longer.c_str(), QUI_HOST_CARD_USE), 0);
    EXPECT_STREQ(m->card_status[1], "The memory-card path is too long.");
    // Slot 1 no longer exists with one slot, and that gives the same text as having no host table.
    cards.ops.slot_count = 1;
    EXPECT_EQ(qui_model_set_host_card(m, 1, "/in.mcr", QUI_HOST_CARD_USE), 0);
    EXPECT_STREQ(m->card_status[1], "Host memory-card paths are unavailable.");
}

// The total is raised to at least 0 first, then the used count is held between 0 and that total. A
// total of -3 with 2 used therefore becomes 0 and 0, and 8 with 10 used becomes 8 and 8. An absent
// card keeps its numbers but blocks play.
TEST_F(CardTest, HostCardStatusIsClampedAndBlocksPlayWhenAbsent)
{
    struct Case {
        int present, total, used;
        int expect_total, expect_used;
    } cases[] = {{1, 8, 10, 8, 8}, {1, -3, 2, 0, 0}, {1, 15, -1, 15, 0}, {0, 15, 4, 15, 4}, {1, 0, 5, 0, 0}};
    for (const Case &c : cases) {
        QuiModel *m = host_cards();
        // Written straight into the settings, so the refresh below is what fills the status, with
        // no earlier choice involved.
        snprintf(m->settings.card_path[0], 512, "%s", "/a.mcr");
        cards.status = QuiMemoryCardStatus{c.present, c.total, c.used, "Card text"};
        qui_model_refresh_host_card(m, 0);
        ASSERT_TRUE(m->host_card_status_valid[0]);
        EXPECT_EQ(m->host_card_status[0].total_blocks, c.expect_total);
        EXPECT_EQ(m->host_card_status[0].used_blocks, c.expect_used);
        EXPECT_STREQ(m->host_card_status[0].status, "Card text");
        EXPECT_EQ(qui_model_first_unusable_host_card(m), c.present ? -1 : 0);
    }
    QuiModel *m = host_cards();
    // With a default card on offer the check could give slot 0 a path, and the absent status would
    // then make slot 0 the first bad one. Empty, it does not block play, so the answer is slot 1.
    cards.ops.default_card = nullptr;   // slot 0 stays empty
    snprintf(m->settings.card_path[1], 512, "%s", "/b.mcr");
    cards.status = QuiMemoryCardStatus{0, 15, 0, ""};
    qui_model_check_host_cards(m);
    EXPECT_EQ(qui_model_first_unusable_host_card(m), 1);
    char text[128];
    qui_model_host_card_refusal_text(m, 1, text, sizeof text);
    // Slots count from 0 but the text counts from 1. The empty status text from the host is
    // replaced by the launcher's own sentence.
    EXPECT_STREQ(text, "Card 2: This memory card cannot be used.");
    // A failing status query stores nothing.
    cards.status_result = -1;
    // The slot held a valid status until now. The failed query must drop it, so that old block
    // counts are not taken for current ones.
    qui_model_refresh_host_card(m, 1);
    EXPECT_FALSE(m->host_card_status_valid[1]);
}

TEST_F(CardTest, DefaultCardIsPreparedWhenAnEmptySlotIsInserted)
{
    QuiModel *m = host_cards(true);
    EXPECT_TRUE(qui_model_host_cards_ejectable(m));
    EXPECT_FALSE(qui_model_card_inserted(m, 0));
    // Set before the toggle, because inserting into an empty slot runs the whole chain at once:
    // the default path is fetched and stored, then its status is queried, which is where the 3
    // used blocks come from.
    cards.status = QuiMemoryCardStatus{1, 15, 3, ""};
    qui_model_toggle_host_card(m, 0);
    EXPECT_EQ(m->settings.card_inserted[0], 1);
    EXPECT_STREQ(m->settings.card_path[0], "/cards/default.mcr");
    EXPECT_TRUE(m->host_card_status_valid[0]);
    EXPECT_EQ(m->host_card_status[0].used_blocks, 3);

    // Ejecting stores 0, which the next visit reads as inserted.
    qui_model_toggle_host_card(m, 0);
    EXPECT_EQ(m->settings.card_inserted[0], 0);
    EXPECT_FALSE(qui_model_card_inserted(m, 0));

    // A default card the host cannot prepare leaves a usable refusal.
    cards.calls.clear();
    m->settings.card_path[1][0] = '\0';
    // The failure is kept as a valid status record with a text, so the play check finds it like
    // any other unusable card. The empty host text selects the launcher's own wording.
    cards.default_result = 1;
    qui_model_toggle_host_card(m, 1);
    EXPECT_TRUE(m->host_card_status_valid[1]);
    EXPECT_STREQ(m->host_card_status[1].status, "The default memory card could not be prepared.");
    EXPECT_EQ(qui_model_first_unusable_host_card(m), 1);
    // While the game runs, card problems no longer count against play, and the toggle below is
    // ignored, so slot 1 stays inserted.
    m->game_running = true;
    EXPECT_EQ(qui_model_first_unusable_host_card(m), -1);
    qui_model_toggle_host_card(m, 1);
    EXPECT_EQ(m->settings.card_inserted[1], 1);
}

TEST_F(CardTest, CardTabsAndInsertedToggle)
{
    QuiModel *m = host_cards();
    // Tabs are clamped to the slots there are: 5 becomes 1 with two slots, and -2 becomes 0.
    qui_model_set_card_tab(m, 5);
    EXPECT_EQ(m->card_tab, 1);
    // The slot count shrinks after the tab was stored, so the getter has to clamp as well;
    // otherwise the page would show a slot that is gone.
    cards.ops.slot_count = 1;
    EXPECT_EQ(qui_model_card_tab(m), 0);
    qui_model_set_card_tab(m, -2);
    EXPECT_EQ(m->card_tab, 0);
    m->settings.card_inserted[0] = 0;
    qui_model_toggle_card_inserted(m, 0);
    EXPECT_EQ(m->settings.card_inserted[0], 1);
    qui_model_toggle_card_inserted(m, 0);
    EXPECT_EQ(m->settings.card_inserted[0], 0);
    // The stored value has three states. This toggle turns 0 into 1, while -1 is treated like 1
    // and becomes 0.
    m->settings.card_inserted[0] = -1;
    qui_model_toggle_card_inserted(m, 0);
    EXPECT_EQ(m->settings.card_inserted[0], 0);
}

// A pak check that refuses files whose name holds "bad".
bool pak_check(const char *cart, const char *save, QuiPakCheck *out)
{
    out->cartridge_refused = strstr(cart, "bad") != nullptr;
    out->save_refused = save && strstr(save, "bad") != nullptr;
    // A name with "quiet" leaves the text as the caller handed it over. That, like a refusal of
    // the save alone, exercises the launcher's own fallback text.
    if (strstr(cart, "quiet") == nullptr)
        snprintf(out->text, sizeof out->text, "%s", out->cartridge_refused ? "Not a Game Boy cartridge" : "");
    return true;
}

class PakTest : public ModelTest {
protected:
    // The pak settings go into the config before init(), which carries them into the model.
    QuiModel *paks()
    {
        host.config.pak_slots = 2;
        host.config.paks_required = 1;
        host.config.pak_verify_fn = pak_check;
        return init();
    }
};

TEST_F(PakTest, PresenceFollowsTheSettingAndTheCartridge)
{
    QuiModel *m = paks();
    ASSERT_EQ(qui_model_pak_slot_count(m), 2);
    EXPECT_FALSE(qui_model_pak_present(m, 0));
    EXPECT_EQ(qui_model_pak_kind(m, 0), 0);
    // Presence is undecided at first, so a cartridge path alone is enough to make the pak present
    // and give it kind 1.
    snprintf(m->settings.pak_cartridge_path[0], 512, "%s", "/x.gb");
    EXPECT_TRUE(qui_model_pak_present(m, 0));
    EXPECT_EQ(qui_model_pak_kind(m, 0), 1);
    qui_model_set_pak_present(m, 0, false);
    // -1 records an explicit removal, which wins over a cartridge path that is still stored. A
    // plain 0 would let the path bring the pak back.
    EXPECT_EQ(m->settings.pak_present[0], -1);
    EXPECT_FALSE(qui_model_pak_present(m, 0));
    // Choosing a cartridge overrides the removal. The file need not exist for this, as the fake
    // check looks at names alone.
    qui_model_set_pak_cartridge(m, 0, "/y.gb");
    EXPECT_EQ(m->settings.pak_present[0], 1);
    EXPECT_TRUE(qui_model_pak_present(m, 0));
    // Slots beyond the count are ignored.
    qui_model_set_pak_cartridge(m, 2, "/z.gb");
    EXPECT_STREQ(m->settings.pak_cartridge_path[2], "");
    EXPECT_EQ(qui_model_pak_kinds_offered(), 1);
}

TEST_F(PakTest, CartridgeAndSaveChoicesAreCheckedByTheHost)
{
    QuiModel *m = paks();
    // Real files are needed here, because completeness depends on what is on disk and not just on
    // the stored paths.
    std::string cart = host.write_text("red.gb", "cart");
    std::string save = host.write_text("red.sav", "save");
    std::string other = host.write_text("blue.gb", "cart");
    std::string empty = host.write_text("empty.sav", "");

    qui_model_set_pak_cartridge(m, 0, cart.c_str());
    EXPECT_STREQ(m->settings.pak_cartridge_path[0], cart.c_str());
    EXPECT_EQ(qui_model_first_incomplete_pak(m), 0);   // no battery save yet
    qui_model_set_pak_save(m, 0, save.c_str());
    EXPECT_TRUE(m->pak_record_valid[0]);
    // The first index is the kind of file, 0 for the cartridge and 1 for the save; the second is
    // the slot.
    EXPECT_TRUE(m->pak_files_present[0][0]);
    EXPECT_TRUE(m->pak_files_present[1][0]);
    EXPECT_EQ(qui_model_first_incomplete_pak(m), -1);

    // Refused files are not stored; the refusal text stays for the page.
    qui_model_set_pak_cartridge(m, 0, "/bad.gb");
    EXPECT_STREQ(m->settings.pak_cartridge_path[0], cart.c_str());
    EXPECT_STREQ(m->pak_refusal[0], "Not a Game Boy cartridge");
    // The cartridge passes and just the save is refused, so the host's text is empty and the
    // launcher's sentence is used.
    qui_model_set_pak_save(m, 0, "/bad.sav");
    EXPECT_STREQ(m->settings.pak_save_path[0], save.c_str());
    EXPECT_STREQ(m->pak_refusal[0], "This file cannot be used here.");
    // An accepted choice clears the old refusal, even when it names the file that is already
    // stored.
    qui_model_set_pak_save(m, 0, save.c_str());
    EXPECT_STREQ(m->pak_refusal[0], "");

    // Another cartridge drops the old battery save.
    qui_model_set_pak_cartridge(m, 0, other.c_str());
    EXPECT_STREQ(m->settings.pak_save_path[0], "");
    qui_model_set_pak_save(m, 0, empty.c_str());
    EXPECT_EQ(qui_model_first_incomplete_pak(m), 0);   // an empty save holds no data

    qui_model_clear_pak_cartridge(m, 0);
    EXPECT_STREQ(m->settings.pak_cartridge_path[0], "");
    EXPECT_STREQ(m->settings.pak_save_path[0], "");
    // Clearing goes back to undecided, not to the explicit -1, so the slot counts as empty and no
    // longer blocks play.
    EXPECT_EQ(m->settings.pak_present[0], 0);
    EXPECT_FALSE(m->pak_record_valid[0]);
    EXPECT_EQ(qui_model_first_incomplete_pak(m), -1);

    // A present pak without files stops PLAY, unless the game runs.
    qui_model_set_pak_present(m, 1, true);
    EXPECT_EQ(qui_model_first_incomplete_pak(m), 1);
    m->game_running = true;
    EXPECT_EQ(qui_model_first_incomplete_pak(m), -1);
}

// A save is judged only beside a cartridge: with an empty cartridge path even "/bad.sav" is not
// refused. A null and an empty save both mean that there is none.
TEST_F(PakTest, FileRefusalAsksTheHostOnce)
{
    QuiModel *m = paks();
    struct Case {
        const char *cart, *save;
        int expect;
        const char *text;
    } cases[] = {
        {"/ok.gb", nullptr, 0, ""},
        {"/bad.gb", nullptr, 1, "Not a Game Boy cartridge"},
        {"/quiet-bad.gb", nullptr, 1, "This file cannot be used here."},
        {"/ok.gb", "/bad.sav", 1, "This file cannot be used here."},
        {"/ok.gb", "", 0, ""},
        {"", "/bad.sav", 0, ""},
    };
    for (const Case &c : cases) {
        // The old text proves that each call rewrites the refusal, clearing it when the files are
        // accepted.
        snprintf(m->pak_refusal[1], 192, "%s", "old");
        EXPECT_EQ(qui_model_pak_file_refusal(m, 1, c.cart, c.save), c.expect) << c.cart;
        EXPECT_STREQ(m->pak_refusal[1], c.text) << c.cart;
    }
    // Without a check function nothing can be refused, so a name the fake would turn down passes.
    m->pak_verify_fn = nullptr;
    EXPECT_EQ(qui_model_pak_file_refusal(m, 1, "/bad.gb", nullptr), 0);
}

// The word matches in any case and keeps its spelling, so "CD1" becomes "CD3". The number must
// stand alone: looking for 1 leaves "Disc 12" and "Disc 10" as they are. With sep set, "Disc1"
// does not match because nothing parts word and number. The result counts the replacements, 2 for
// "cd1/cd1.bin".
TEST(DiscNames, RenumberKeepsTheNamesOwnSpelling)
{
    struct Case {
        const char *name, *word;
        bool sep;
        int n, to;
        const char *out;
        int count;
    } cases[] = {
        {"Game (Disc 1).cue", "disc", true, 1, 2, "Game (Disc 2).cue", 1},
        {"Game (Disc 12).cue", "disc", true, 1, 2, "Game (Disc 12).cue", 0},
        {"Game (Disc 10).cue", "disc", true, 1, 2, "Game (Disc 10).cue", 0},
        {"GAME_CD1.bin", "cd", false, 1, 3, "GAME_CD3.bin", 1},
        {"cd1/cd1.bin", "cd", false, 1, 2, "cd2/cd2.bin", 2},
        {"Disc1.cue", "disc", true, 1, 2, "Disc1.cue", 0},
        {"", "disc", true, 1, 2, "", 0},
    };
    for (const Case &c : cases) {
        char out[64];
        EXPECT_EQ(qui_disc_name_renumber(c.name, c.word, c.sep, c.n, c.to, out, sizeof out), c.count) << c.name;
        EXPECT_STREQ(out, c.out) << c.name;
    }
    // The name has 15 characters and needs 16 bytes, so it cannot fit in 8, and the result is 0
    // although the name holds a match.
    char small[8];
    EXPECT_EQ(qui_disc_name_renumber("Game Disc 1.cue", "disc", true, 1, 2, small, sizeof small), 0);
}

TEST_F(ModelTest, RendererIdAndPlayerDeviceQuestions)
{
    QuiModel *m = init();
    const char *ids[] = {"soft", "gl"};
    m->renderer_ids = ids;
    m->renderer_count = 2;
    m->settings.renderer_index = 1;
    qui_model_sync_renderer_id(m);
    EXPECT_STREQ(m->settings.renderer_id, "gl");
    // Two renderers make 1 the last valid index. An index past the end empties the id, so the
    // earlier "gl" does not linger.
    m->settings.renderer_index = 2;
    qui_model_sync_renderer_id(m);
    EXPECT_STREQ(m->settings.renderer_id, "");

    EXPECT_TRUE(qui_model_lacks_pad_catalogue(m));
    m->current_player = 1;
    // Source 2 alone is not enough; the player has a pad once a pad GUID is stored as well.
    m->settings.player_source[1] = 2;
    EXPECT_FALSE(qui_model_current_player_has_pad(m));
    snprintf(m->settings.pad_guid[1], 40, "%s", "03000000");
    EXPECT_TRUE(qui_model_current_player_has_pad(m));
    // The clamp lands on index 7, whose settings hold no pad, so the answer differs from player
    // index 1 above.
    m->current_player = 12;   // clamped to player 8
    EXPECT_FALSE(qui_model_current_player_has_pad(m));

    // The answer is the index of the player who uses that mouse, or -1 for nobody. Source 4 stands
    // for mouse 0, so mouse 1 stays free.
    EXPECT_EQ(qui_model_mouse_user(m, 0), -1);
    m->settings.player_source[1] = 4;
    EXPECT_EQ(qui_model_mouse_user(m, 0), 1);
    EXPECT_EQ(qui_model_mouse_user(m, 1), -1);
}

} // namespace

namespace {

// The ejected state has two forms: init() turns a stored 0 back into inserted, while -1 survives
// into the new visit. Both values must be in place before init(), as that is where the change
// happens.
TEST_F(ModelTest, ANewVisitReinsertsAnEjectedHostCard)
{
    host.config.system_name = "NINTENDO GAMECUBE";   // host cards
    QuiMemoryCardSlotInfo slots[2] = {};
    QuiMemoryCardOps cards{};
    cards.slots = slots;
    cards.slot_count = 2;
    cards.ejectable = 1;
    host.config.host_card_ops = &cards;
    host.live.card_inserted[0] = 0;    // ejected during the last visit
    host.live.card_inserted[1] = -1;   // ejected on purpose
    QuiModel *m = init();
    // Stops the test if the system name did not lead to a host-card console, since the checks
    // below would then say nothing about ejecting.
    ASSERT_EQ(m->console->card_mode, 3);
    EXPECT_TRUE(qui_model_card_inserted(m, 0));
    EXPECT_FALSE(qui_model_card_inserted(m, 1));
    EXPECT_EQ(qui_model_card_count(m), 2);
}

} // namespace
