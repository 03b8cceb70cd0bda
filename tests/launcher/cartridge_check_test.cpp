// Image identity of a build without translated code: no accepted digest, so
// any image that loads as an NES cartridge is accepted and the note says so.
#include "launcher/services/cartridge_check.h"

#include "launcher_harness.h"
#include "machine/rom.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using qui_test::ModelTest;

class NoTargetImage : public ModelTest {
protected:
    QuiModel *init_without_digests()
    {
        host.config.target_sha256 = nullptr;
        host.config.target_sha256_count = 0;
        return init();
    }
    std::string verdict()
    {
        char text[64];
        qui_model_image_status_text(model.get(), text, sizeof text);
        return text;
    }
};

TEST_F(NoTargetImage, AnyCartridgeIsAcceptedAndTheNoteSaysWhy)
{
    QuiModel *m = init_without_digests();
    std::vector<uint8_t> other = qui_test::fixture_rom();
    other[100] ^= 0xFF; // another dump altogether: no digest to compare with
    qui_model_set_image(m, host.write("other.nes", other).c_str());
    EXPECT_TRUE(qui_model_image_verified(m));
    EXPECT_EQ(verdict(), "ROM verified");
    EXPECT_NE(std::string(m->image_message).find("no translated game code"), std::string::npos) << m->image_message;

    // A file that is no cartridge is not accepted.
    qui_model_set_image(m, host.write_text("notes.nes", std::string(4096, 'x')).c_str());
    EXPECT_FALSE(qui_model_image_verified(m));
    EXPECT_EQ(verdict(), "ROM not recognized");
    EXPECT_NE(std::string(m->image_message).find("but this file does not: not an NES image."), std::string::npos)
        << m->image_message;

    // A header promising more data than the file holds.
    std::vector<uint8_t> cut = qui_test::fixture_rom();
    cut.resize(cut.size() - 4096);
    qui_model_set_image(m, host.write("cut.nes", cut).c_str());
    EXPECT_EQ(verdict(), "ROM not recognized");
    // The note gives the reason the runtime would print for the same file.
    char why[256];
    ASSERT_TRUE(cyc_rom_refusal(cut.data(), cut.size(), why, sizeof why));
    EXPECT_EQ(std::string(why).rfind("truncated: the header asks for ", 0), 0u) << why;
    EXPECT_NE(std::string(m->image_message).find(std::string("does not: ") + why + "."), std::string::npos)
        << m->image_message;
}

TEST_F(NoTargetImage, WithADigestListOnlyThatImageIsVerified)
{
    QuiModel *m = init();
    qui_model_set_image(m, host.fixture_path.c_str());
    EXPECT_EQ(verdict(), "ROM verified");
    EXPECT_STREQ(m->image_message, "");
    std::vector<uint8_t> other = qui_test::fixture_rom();
    other[100] ^= 0xFF;
    qui_model_set_image(m, host.write("other.nes", other).c_str());
    EXPECT_EQ(verdict(), "ROM not recognized");
    EXPECT_NE(std::string(m->image_message).find("matches no known dump"), std::string::npos);
}

// The host's machine answers the cartridge check: the launcher hands it the whole
// file and passes its reason on; with no check in the host table no file loads.
struct FakeCheck {
    int calls = 0;
    size_t size = 0;
    uint8_t first = 0;
    int32_t answer = 0;
    const char *reason = "";
    static int32_t fn(void *user, const uint8_t *bytes, size_t size, char *reason, int32_t reason_size)
    {
        FakeCheck *f = static_cast<FakeCheck *>(user);
        ++f->calls;
        f->size = size;
        f->first = bytes[0];
        std::snprintf(reason, size_t(reason_size), "%s", f->reason);
        return f->answer;
    }
};

TEST_F(NoTargetImage, TheHostTableAnswersAndItsReasonIsShown)
{
    FakeCheck check;
    check.reason = "board 255 is not supported";
    host.config.cartridge_check_fn = FakeCheck::fn;
    host.config.cartridge_check_user = &check;
    QuiModel *m = init_without_digests();
    qui_model_set_image(m, host.fixture_path.c_str());
    EXPECT_EQ(check.calls, 1);
    EXPECT_EQ(check.size, host.fixture.size()) << "the whole file, header included";
    EXPECT_EQ(check.first, 'N');
    EXPECT_EQ(verdict(), "ROM not recognized");
    EXPECT_NE(std::string(m->image_message).find("but this file does not: board 255 is not supported."),
              std::string::npos)
        << m->image_message;

    char reason[64] = "stale";
    EXPECT_FALSE(qui_image_loads_as_cartridge(m, host.fixture.data(), host.fixture.size(), reason, sizeof reason));
    EXPECT_STREQ(reason, "board 255 is not supported");
    check.answer = 1;
    EXPECT_TRUE(qui_image_loads_as_cartridge(m, host.fixture.data(), host.fixture.size(), reason, sizeof reason));
    EXPECT_STREQ(reason, "");
    qui_model_set_image(m, host.fixture_path.c_str());
    EXPECT_EQ(verdict(), "ROM verified");
}

TEST_F(NoTargetImage, WithoutAHostCheckNoCartridgeRuleApplies)
{
    host.config.cartridge_check_fn = nullptr;
    QuiModel *m = init_without_digests();
    EXPECT_FALSE(qui_model_identity_by_cartridge(m));
    char reason[16];
    EXPECT_FALSE(qui_image_loads_as_cartridge(m, host.fixture.data(), host.fixture.size(), reason, sizeof reason));
    qui_model_set_image(m, host.fixture_path.c_str());
    EXPECT_FALSE(qui_model_image_verified(m));
    EXPECT_EQ(std::string(m->image_message).find("no translated game code"), std::string::npos) << m->image_message;
}

} // namespace
