// The mod table handed to the launcher: PLAY and feature switches pass through the
// diagnostics session on their way to the mod system's own functions.
#include "mods/mod_provider.h"
#include "runtime/diag_session.h"

#include "diag_test_support.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

using namespace diag_test;

namespace {

// Checks that a diagnostics session can sit between a mod table and whoever calls it. The fake
// functions share one global record, which the table carries as its context, so a call that comes
// through the wrapped copy can be seen there. One case compares the slots of the copy and calls
// through it in this process; the other makes the calls in a child process and reads the log it
// left. The fakes take their result from the record, so prepare_result has to be set before each
// PLAY call.
struct FakeMods {
    int prepare_calls = 0;
    std::string prepared_rom;
    int32_t prepare_result = 0;
    int toggles = 0;
};

FakeMods g_fake;

int32_t fake_package_count(void *)
{
    return 7;
}

int32_t fake_feature_count(void *)
{
    return 3;
}

int32_t fake_feature_info(void *ctx, int32_t index, ModFeatureInfo *out)
{
    // A wrong context yields no feature at all, so listing the features also proves that the
    // session passes the context through unchanged.
    if (ctx != &g_fake || index > 2)
        return 0;
    std::snprintf(out->package_id, sizeof out->package_id, "pkg%d", int(index));
    std::snprintf(out->package_version, sizeof out->package_version, "1.%d", int(index));
    std::snprintf(out->feature_id, sizeof out->feature_id, "feat%d", int(index));
    // Only index 1 is off. A listing of enabled features therefore has to skip pkg1 and keep pkg0
    // at version 1.0 and pkg2 at version 1.2.
    out->enabled = index != 1;
    return 1;
}

// The context is cast without a check, so whatever stands in front of this function has to hand on
// the table's own context.
int32_t fake_prepare_play(void *ctx, const char *rom)
{
    static_cast<FakeMods *>(ctx)->prepare_calls++;
    static_cast<FakeMods *>(ctx)->prepared_rom = rom;
    return static_cast<FakeMods *>(ctx)->prepare_result;
}

const char *fake_last_error(void *)
{
    return "the ROM is not the one the mods were made for";
}

int32_t fake_set_feature_enabled(void *ctx, const char *, const char *, int32_t)
{
    static_cast<FakeMods *>(ctx)->toggles++;
    return 1;
}

QuarnModProvider fake_table()
{
    QuarnModProvider p;
    // Slots that are not assigned below must read as null, not as leftover stack bytes.
    std::memset(&p, 0, sizeof p);
    p.context = &g_fake;
    p.package_count = fake_package_count;
    p.feature_count = fake_feature_count;
    p.feature_info = fake_feature_info;
    p.prepare_play = fake_prepare_play;
    p.last_error = fake_last_error;
    p.set_feature_enabled = fake_set_feature_enabled;
    p.archive_extension = ".zevovu";
    return p;
}

}  // namespace

TEST(DiagMods, CopyReplacesOnlyTheTwoSlots)
{
    // No table in means no table out; the null is passed on, not wrapped.
    EXPECT_EQ(cyc_diag_wrap_mod_provider(nullptr), nullptr);
    QuarnModProvider table = fake_table();
    const QuarnModProvider *copy = cyc_diag_wrap_mod_provider(&table);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy, &table);
    EXPECT_EQ(copy->context, &g_fake);
    EXPECT_EQ(copy->package_count, &fake_package_count);
    EXPECT_EQ(copy->feature_info, &fake_feature_info);
    EXPECT_STREQ(copy->archive_extension, ".zevovu");
    EXPECT_EQ(copy->prepare_play, &cyc_diag_play_commit);
    EXPECT_EQ(copy->set_feature_enabled, &cyc_diag_feature_toggle);

    // Through the copy the mod system's own functions still run.
    g_fake = FakeMods{};
    // The record's default result is 0, so a 1 coming back can only be the fake's own answer.
    g_fake.prepare_result = 1;
    EXPECT_EQ(copy->prepare_play(copy->context, "game.nes"), 1);
    EXPECT_EQ(g_fake.prepare_calls, 1);
    EXPECT_EQ(g_fake.prepared_rom, "game.nes");
    EXPECT_EQ(copy->set_feature_enabled(copy->context, "p", "f", 1), 1);
    EXPECT_EQ(g_fake.toggles, 1);

    // A slot the table leaves empty stays empty.
    QuarnModProvider sparse = fake_table();
    // With no function behind it, a wrapper in this slot would have nothing to forward to. The
    // other slot is still replaced, so each is decided separately.
    sparse.prepare_play = nullptr;
    copy = cyc_diag_wrap_mod_provider(&sparse);
    EXPECT_EQ(copy->prepare_play, nullptr);
    EXPECT_EQ(copy->set_feature_enabled, &cyc_diag_feature_toggle);
}

TEST(DiagMods, PlayAndSwitchesAreLogged)
{
    Scratch dir;
    // PLAY is tried twice, first with result 0 and then with 1, so that both forms of the commit
    // line are logged. The child starts the session before wrapping the table, as the lines can
    // only go to a running session.
    EXPECT_EXIT(
        {
            setenv("VURUDOVE_DIAGNOSTICS_DIR", dir.path("diag").c_str(), 1);
            cyc_diag_begin_main();
            QuarnModProvider table = fake_table();
            const QuarnModProvider *copy = cyc_diag_wrap_mod_provider(&table);
            g_fake.prepare_result = 0;
            copy->prepare_play(copy->context, "game.nes");
            g_fake.prepare_result = 1;
            copy->prepare_play(copy->context, "game.nes");
            copy->set_feature_enabled(copy->context, "vurudove.developer.diagnostics", "diagnostics", 0);
            cyc_diag_exit_record(0);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    std::vector<std::string> names = dir.names("diag");
    ASSERT_EQ(names.size(), 1u);
    std::vector<std::string> mod_lines;
    // Lines are picked by how they start and keep their order; session, machine and exit lines
    // fall away here.
    for (const std::string &line : lines_of(read_file(dir.path("diag/" + names[0]))))
        for (const char *start : {"[diagnostics] enabled mod ", "[diagnostics] PLAY", "[diagnostics] launcher "})
            if (line.rfind(start, 0) == 0)
                mod_lines.push_back(line);
    // The enabled features are listed once ahead of any PLAY, then again within each one. Only the
    // commit with result 0 carries the error text.
    const std::vector<std::string> expected = {
        "[diagnostics] enabled mod package=pkg0 version=1.0 feature=feat0",
        "[diagnostics] enabled mod package=pkg2 version=1.2 feature=feat2",
        "[diagnostics] PLAY: committing selected mods and verifying ROM",
        "[diagnostics] enabled mod package=pkg0 version=1.0 feature=feat0",
        "[diagnostics] enabled mod package=pkg2 version=1.2 feature=feat2",
        "[diagnostics] PLAY commit result=0 error=the ROM is not the one the mods were made for",
        "[diagnostics] PLAY: committing selected mods and verifying ROM",
        "[diagnostics] enabled mod package=pkg0 version=1.0 feature=feat0",
        "[diagnostics] enabled mod package=pkg2 version=1.2 feature=feat2",
        "[diagnostics] PLAY commit result=1",
        "[diagnostics] launcher feature package=vurudove.developer.diagnostics feature=diagnostics enabled=0 "
        "result=1",
    };
    EXPECT_EQ(mod_lines, expected);
}
