// The moderation list: reading moderation.ini, the setter that rewrites it, lookups,
// the blocked-id list, and the ids and labels that could break the file.
#include "launcher/services/moderation.h"

#include "../support/scratch.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

// Binary mode keeps line ends as they are on disk, so the text comparisons hold on every platform.
// A file that cannot be opened reads as an empty string.
std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The stream is a temporary that closes at the end of the statement, so the text is on disk before
// the next call loads it.
void write_file(const std::string &path, const std::string &text) { std::ofstream(path, std::ios::binary) << text; }

// The list under test is shared by the whole process and outlives each fixture. Every test
// therefore starts with a load from its own scratch folder, which replaces what the test before it
// left.
class ModerationTest : public ::testing::Test {
protected:
    TestScratch dir{"qui_moderation_"};
    // Initialised from dir, so it has to stay declared after it.
    std::string file = dir.path("moderation.ini");

    std::string entry(int i)
    {
        // These sizes match the longest stored id and label, 39 and 63 characters plus the
        // terminator, so nothing is cut here that the list itself kept.
        char id[40], label[64];
        int state = 0;
        if (!qui_moderation_get(i, id, sizeof id, label, sizeof label, &state))
            return "-";
        return std::string(id) + "|" + label + "|" + std::to_string(state);
    }
};

TEST_F(ModerationTest, ReadsTheFile)
{
    // Covers each rule of the reader: a line without "=" is an id with no label, an empty id or
    // one of 40 characters is skipped, a long label is cut, unknown sections are ignored, and only
    // the first "=" separates.
    write_file(file, "# comment\n; other\nstray = before any section\n[blocked]\n  acc1 = Alice  \r\n"
                     "abc\n = nobody\n" + std::string(40, 'x') + " = too long\n" + std::string(39, 'y') +
                         " = " + std::string(80, 'L') + "\n[friends]\nfriend = ignored section\n[ignored]\n"
                         "acc1 = Alice again\nacc2=Bob=Builder\n\t\n");
    qui_moderation_load(dir.path().c_str());
    ASSERT_EQ(qui_moderation_count(), 5);
    EXPECT_EQ(entry(0), "acc1|Alice|2");
    EXPECT_EQ(entry(1), "abc||2");
    EXPECT_EQ(entry(2), std::string(39, 'y') + "|" + std::string(63, 'L') + "|2");
    EXPECT_EQ(entry(3), "acc1|Alice again|1");
    EXPECT_EQ(entry(4), "acc2|Bob=Builder|1");
    EXPECT_EQ(entry(5), "-");
    // The first entry of an id answers.
    EXPECT_EQ(qui_moderation_state("acc1"), 2);
    EXPECT_TRUE(qui_moderation_is_blocked("acc1"));
    EXPECT_TRUE(qui_moderation_is_listed("acc2"));
    EXPECT_FALSE(qui_moderation_is_blocked("acc2"));
    // Ids are compared with case, and unlisted, empty or null ids all answer 0.
    EXPECT_EQ(qui_moderation_state("ACC1"), 0);
    EXPECT_EQ(qui_moderation_state(""), 0);
    EXPECT_EQ(qui_moderation_state(nullptr), 0);
}

TEST_F(ModerationTest, SetterRewritesTheFile)
{
    qui_moderation_load(dir.path().c_str());
    EXPECT_EQ(qui_moderation_count(), 0);
    qui_moderation_set("a1", "Ann", 1);
    qui_moderation_set("b2", "Ben", 2);
    qui_moderation_set("c3", "", 2);
    qui_moderation_set("a1", "", 2); // new state, label kept
    const std::string text = read_file(file);
    // Searching backwards from position 0 can only match at the very start, so this checks how the
    // file begins.
    EXPECT_EQ(text.rfind("# Players you have chosen not to hear from, or not to meet.\n#\n", 0), 0u);
    EXPECT_NE(text.find("# Written by the launcher; safe to edit by hand while it is closed.\n"
                        "\n[blocked]\na1 = Ann\nb2 = Ben\nc3 = \n"),
              std::string::npos)
        << text;
    // A section without entries is not written at all.
    EXPECT_EQ(text.find("\n[ignored]\n"), std::string::npos);
    // Removing the first of three moves the last into its place.
    qui_moderation_set("a1", nullptr, 0);
    EXPECT_EQ(entry(0), "c3||2");
    EXPECT_EQ(entry(1), "b2|Ben|2");
    qui_moderation_set("missing", nullptr, 0);
    EXPECT_EQ(qui_moderation_count(), 2);
    // What was written is what loads.
    qui_moderation_load(dir.path().c_str());
    EXPECT_EQ(entry(0), "c3||2");
    EXPECT_EQ(entry(1), "b2|Ben|2");
    // The setter cuts a long id to 39 characters.
    qui_moderation_set(std::string(45, 'z').c_str(), "Zed", 1);
    EXPECT_EQ(entry(2), std::string(39, 'z') + "|Zed|1");
}

TEST_F(ModerationTest, IdsAndLabelsThatWouldBreakTheFileAreNotStored)
{
    qui_moderation_load(dir.path().c_str());
    // A line break, a bracket or "=" in an id would be read back as another line, a section or a
    // different id, so the whole entry is refused.
    for (const char *id : {"evil\nid", "[blocked]", "a]b", "x=y", "cr\rid"})
        qui_moderation_set(id, "name", 2);
    EXPECT_EQ(qui_moderation_count(), 0);
    // A bad label costs only the label: the id is still stored, so the player stays blocked.
    qui_moderation_set("ok1", "Mallory\n[ignored]\nvictim = x", 2);
    qui_moderation_set("ok2", "[TAG] Eve", 1);
    EXPECT_EQ(entry(0), "ok1||2");
    EXPECT_EQ(entry(1), "ok2||1");
    qui_moderation_load(dir.path().c_str());
    EXPECT_EQ(qui_moderation_count(), 2);
    EXPECT_EQ(qui_moderation_state("victim"), 0);
}

TEST_F(ModerationTest, FullTableAndBlockedIds)
{
    qui_moderation_load(dir.path().c_str());
    qui_moderation_set("aaaaa", "", 2);
    qui_moderation_set("iiiii", "", 1);
    qui_moderation_set("bbbbb", "", 2);
    // The full list is 11 characters and does not fit in 10 bytes. Only whole ids are copied, and
    // the result is still the full length, so a caller can measure first with a null buffer.
    char buf[10];
    EXPECT_EQ(qui_moderation_blocked_ids(buf, sizeof buf), 11u);
    EXPECT_STREQ(buf, "aaaaa");
    char big[32];
    EXPECT_EQ(qui_moderation_blocked_ids(big, sizeof big), 11u);
    EXPECT_STREQ(big, "aaaaa;bbbbb");
    EXPECT_EQ(qui_moderation_blocked_ids(nullptr, 0), 11u);
    // Three entries exist already, so "id3" lands at index 3 and "id511" takes the last of the 512
    // places; later ones are dropped.
    for (int i = 3; i < 520; ++i)
        qui_moderation_set(("id" + std::to_string(i)).c_str(), "", 1);
    EXPECT_EQ(qui_moderation_count(), 512);
    EXPECT_EQ(qui_moderation_state("id515"), 0);
    EXPECT_EQ(qui_moderation_state("id511"), 1);
}

TEST_F(ModerationTest, MissingFileAndSavingBeforeALoad)
{
    // A fresh process-wide table is not available here, so only the missing file is
    // shown: it loads empty and the first change creates it.
    qui_moderation_load(dir.path("sub").c_str());
    EXPECT_EQ(qui_moderation_count(), 0);
    EXPECT_EQ(qui_moderation_save(), -1); // the folder does not exist
    qui_moderation_load(dir.path().c_str());
    EXPECT_EQ(qui_moderation_save(), 0);
    EXPECT_EQ(read_file(file).find("\n[ignored]\n"), std::string::npos);
    char t[] = " \t text \t\r\n";
    EXPECT_STREQ(qui_moderation_trim(t), "text");
}

} // namespace
