// The patched-ROM cache prepared at launch and the MSU-1 patched copy beside the image.
#include "launcher_harness.h"

#include "launcher/services/patches.h"
#include "launcher/shell/launch_job.h"
#include "platform/checksum.h"

#include <filesystem>
#include <string>

namespace {

using qui_test::Host;
using qui_test::ModelTest;
namespace fs = std::filesystem;

// An IPS patch that writes "PATCHED" at offset 16 of the image.
std::vector<uint8_t> patch_bytes()
{
    std::string p = "PATCH";
    // The record header holds a three-byte big-endian offset, 00 00 10 = 16, and a two-byte
    // length, 00 07 = 7. The explicit count of 5 is needed because a plain C string would end at
    // its first zero byte and the header would be lost.
    p += std::string("\x00\x00\x10\x00\x07", 5);
    p += "PATCHEDEOF";
    return std::vector<uint8_t>(p.begin(), p.end());
}

// Twenty digest bytes become 40 hex digits, so the buffer has 41 characters with the terminator.
// The tests use this to work out cache names and digests on their own.
std::string sha1_of(const std::vector<uint8_t> &d)
{
    uint8_t digest[20];
    char hex[41];
    qui_sha1(d.data(), d.size(), digest);
    qui_sha1_hex(digest, hex);
    return hex;
}

// Builds the expected image without the patch code: the fixture with the same seven bytes laid
// over offsets 16 to 22, its size unchanged. Keep it in step with patch_bytes().
std::vector<uint8_t> patched_fixture(const Host &host)
{
    std::vector<uint8_t> rom = host.fixture;
    memcpy(rom.data() + 16, "PATCHED", 7);
    return rom;
}

// The config is given a raw pointer into `cache`, so the string is a member and outlives the calls
// that read it.
class RomPatchTest : public ModelTest {
protected:
    std::string cache = host.path("cache");
    std::string patch_path;

    // The config is filled in before init(), and the patch is chosen on the finished model. A null
    // image means the host's fixture.
    QuiModel *init_patch(const char *image = nullptr)
    {
        host.config.has_rom_patch = 1;
        host.config.rom_patch_cache_dir = cache.c_str();
        patch_path = host.write("fix.ips", patch_bytes());
        QuiModel *m = init(image ? image : host.fixture_path.c_str());
        qui_model_set_rom_patch(m, patch_path.c_str());
        return m;
    }
};

// This test calls init() directly, so no patch is configured. Applying then counts as success:
// leftovers from an earlier patch are wiped, the source becomes the plain image and the launch
// path falls back to it.
TEST_F(RomPatchTest, PatchOffClearsTheCacheFields)
{
    QuiModel *m = init(host.fixture_path.c_str());
    strcpy(m->patched_rom_path, "/old");
    strcpy(m->settings.rom_patch_sha1, "abc");
    strcpy(m->settings.rom_patch_crc, "1234");
    EXPECT_TRUE(qui_model_apply_rom_patch(m));
    EXPECT_STREQ(m->patched_rom_path, "");
    EXPECT_STREQ(m->settings.rom_patch_source, host.fixture_path.c_str());
    EXPECT_STREQ(m->settings.rom_patch_sha1, "");
    EXPECT_STREQ(m->settings.rom_patch_crc, "");
    EXPECT_STREQ(qui_model_launch_image_path(m), host.fixture_path.c_str());
    EXPECT_FALSE(qui_model_apply_rom_patch(nullptr));
}

// The cache name is the source image's SHA-1, a dash, the patch file's SHA-1 and the extension, so
// a change to either input gives a different file.
TEST_F(RomPatchTest, PreparedRomIsPublishedUnderBothDigests)
{
    QuiModel *m = init_patch();
    // An older cache file of the same name is replaced whole.
    const std::vector<uint8_t> expected = patched_fixture(host);
    const std::string name = cache + "/" + std::string(m->image_sha1_hex) + "-" + sha1_of(patch_bytes()) + ".nes";
    fs::create_directories(cache);
    host.write("cache/placeholder", {});
    {
        // The inner block destroys the stream, so "stale" is on disk before the patch is applied.
        std::ofstream(name) << "stale";
    }
    ASSERT_TRUE(qui_model_apply_rom_patch(m)) << m->rom_patch_status;
    EXPECT_STREQ(m->rom_patch_status, "Patch prepared and checksum-verified.");
    EXPECT_EQ(m->patched_rom_path, name);
    const std::string content = Host::read_text(name);
    EXPECT_EQ(std::vector<uint8_t>(content.begin(), content.end()), expected);
    // This digest is of the patched output, unlike the two in the file name, which belong to the
    // inputs.
    EXPECT_EQ(std::string(m->patched_rom_sha1), sha1_of(expected));
    EXPECT_STREQ(m->settings.rom_patch_sha1, m->patched_rom_sha1);
    char crc[9];
    snprintf(crc, sizeof crc, "%08x", host_crc32(expected.data(), expected.size()));
    EXPECT_STREQ(m->settings.rom_patch_crc, crc);
    EXPECT_STREQ(m->settings.rom_patch_source, host.fixture_path.c_str());
    EXPECT_EQ(std::string(qui_model_launch_image_path(m)), name);
    // Nothing but the cache file (and the test's placeholder) is left behind.
    int files = 0;
    // The comparison adds 1 for an entry that is not the placeholder, so a forgotten temporary
    // file would make the total 2.
    for (const auto &e : fs::directory_iterator(cache))
        files += e.path().filename() != "placeholder";
    EXPECT_EQ(files, 1);
}

// The image's extension is kept up to 12 characters with its dot: ".abcdefghijk" just fits, while
// one letter more, or no extension, gives ".rom". A slash at the end of the folder must not be
// doubled in the result.
TEST_F(RomPatchTest, CacheNameExtensionAndSeparator)
{
    struct Case {
        const char *image;
        bool trailing_slash;
        const char *ext;
    } cases[] = {
        {"plain.nes", false, ".nes"},
        {"noext", true, ".rom"},
        {"long.abcdefghijkl", false, ".rom"}, // a dot and 12 letters: 13 characters
        {"fits.abcdefghijk", false, ".abcdefghijk"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.image);
        const std::string image = host.write(c.image, host.fixture);
        const std::string dir = cache + (c.trailing_slash ? "/" : "");
        host.config.rom_patch_cache_dir = dir.c_str();
        QuiModel *m = init_patch(image.c_str());
        // init_patch() has just pointed the config back at `cache` without the slash, so the
        // config and the model are both set to this case's folder again.
        host.config.rom_patch_cache_dir = dir.c_str();
        m->rom_patch_cache_dir = dir.c_str();
        ASSERT_TRUE(qui_model_apply_rom_patch(m)) << m->rom_patch_status;
        const std::string expected = cache + "/" + m->image_sha1_hex + "-" + sha1_of(patch_bytes()) + c.ext;
        EXPECT_EQ(m->patched_rom_path, expected);
        EXPECT_TRUE(fs::exists(expected));
    }
}

// Every case starts from a model that is ready to patch and spoils one thing. The refusal must
// return false, give its own status and leave no patched path for the launch to pick up.
TEST_F(RomPatchTest, Refusals)
{
    struct Case {
        const char *what;
        std::function<void(QuiModel *)> spoil;
        const char *status;
    } cases[] = {
        {"unverified source", [](QuiModel *m) { m->image_status = 2; },
         "The source ROM must verify before applying a patch."},
        {"no cache folder", [](QuiModel *m) { m->rom_patch_cache_dir = ""; },
         "Patch file or cache directory is unavailable."},
        {"unreadable patch", [&](QuiModel *m) { strcpy(m->settings.rom_patch_path, host.path("none.ips").c_str()); },
         "Could not read the source ROM or patch file."},
        {"patch that does not apply",
         [&](QuiModel *m) { strcpy(m->settings.rom_patch_path, host.write_text("bad.ips", "NOPATCH").c_str()); },
         "Patch rejected: wrong source, invalid data, or checksum failure."},
        {"another release", [](QuiModel *m) { m->rom_patch_expected_sha1 = "0000000000000000000000000000000000000000"; },
         "This executable was built for a different patch release."},
        {"cache path too long",
         [&](QuiModel *m) {
             // The model keeps the bare pointer after the lambda returns, so the string is static.
             // With separators, two 40-digit digests and ".nes", the name comes to 507 characters
             // even before the cache path is counted.
             static std::string deep;
             deep = cache + "/" + std::string(420, 'd');
             m->rom_patch_cache_dir = deep.c_str();
         },
         "The patched-ROM cache path is too long."},
        {"cache folder is a file",
         [&](QuiModel *m) {
             static std::string file_dir;
             file_dir = host.write_text("not_a_dir", "x");
             m->rom_patch_cache_dir = file_dir.c_str();
         },
         "Could not write the patched-ROM cache."},
        {"a folder holds the cache name",
         [&](QuiModel *m) {
             // A folder with something in it sits at the exact final name, so the finished file
             // cannot take its place.
             fs::create_directories(cache + "/" + m->image_sha1_hex + "-" + sha1_of(patch_bytes()) + ".nes/inner");
         },
         "Could not publish the patched-ROM cache."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ec;
        // The error code overload does not throw, and the removal clears what the previous case
        // left, such as the folder at the cache name.
        fs::remove_all(cache, ec);
        QuiModel *m = init_patch();
        c.spoil(m);
        EXPECT_FALSE(qui_model_apply_rom_patch(m));
        EXPECT_STREQ(m->rom_patch_status, c.status);
        EXPECT_STREQ(m->patched_rom_path, "");
        // No temporary file is left in the cache folder.
        if (fs::is_directory(cache)) {
            for (const auto &e : fs::directory_iterator(cache)) {
                EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
            }
        }
    }
}

// A failed patch stops the commit and shows the mods page, where the status can be read. The same
// model can then launch once the cause is gone.
TEST_F(RomPatchTest, LaunchStopsOnTheModsPageWhenThePatchFails)
{
    QuiModel *m = init_patch();
    m->rom_patch_expected_sha1 = "0000000000000000000000000000000000000000";
    EXPECT_FALSE(qui_launch_commit(m));
    EXPECT_EQ(m->page, QUI_PAGE_MODS);
    EXPECT_STREQ(m->rom_patch_status, "This executable was built for a different patch release.");
    // A null digest means that no particular release is expected, so the check is skipped.
    m->rom_patch_expected_sha1 = nullptr;
    EXPECT_TRUE(qui_launch_commit(m));
    EXPECT_NE(std::string(qui_model_launch_image_path(m)).find(cache), std::string::npos);
}

class Msu1Test : public ModelTest {
protected:
    std::string patch_path;
    // The offer is raised by hand after init(), since run() does nothing without it.
    QuiModel *init_msu1(const std::string &image)
    {
        patch_path = host.write("msu1.ips", patch_bytes());
        host.config.has_msu1 = 1;
        host.config.msu1_patch_path = patch_path.c_str();
        QuiModel *m = init(image.c_str());
        m->msu1_patch_offer = true;
        return m;
    }
    // The outcome is reported on stderr, so the captured text tells success, refusal and silence
    // apart.
    std::string run(QuiModel *m)
    {
        testing::internal::CaptureStderr();
        qui_model_apply_msu1_patch(m);
        return testing::internal::GetCapturedStderr();
    }
};

TEST_F(Msu1Test, WritesTheCopyBesideTheImageAndSelectsIt)
{
    QuiModel *m = init_msu1(host.fixture_path);
    const std::string out = host.path("game.msu1.nes");
    EXPECT_EQ(run(m), "launcher: wrote MSU-1 patched ROM: " + out + "\n");
    const std::string content = Host::read_text(out);
    const std::vector<uint8_t> expected = patched_fixture(host);
    EXPECT_EQ(std::vector<uint8_t>(content.begin(), content.end()), expected);
    EXPECT_STREQ(m->image_path, out.c_str());
    EXPECT_TRUE(m->msu1_patch_done);
    EXPECT_FALSE(m->msu1_patch_offer);
    // The offer is gone for the rest of the run, even when the original is chosen again.
    qui_model_select_image_file(m, host.fixture_path.c_str());
    EXPECT_FALSE(m->msu1_patch_offer);
    EXPECT_EQ(run(m), "");
}

// With no extension, ".msu1" is simply appended. A differing file is left alone and the offer
// stays open, so a later attempt can still succeed.
TEST_F(Msu1Test, ImageWithoutExtensionAndAnExistingFile)
{
    const std::string image = host.write("cart", host.fixture);
    QuiModel *m = init_msu1(image);
    const std::string out = host.path("cart.msu1");
    host.write_text("cart.msu1", "the player's own file");
    EXPECT_EQ(run(m), "launcher: " + out + " already exists and differs; not overwritten\n");
    EXPECT_EQ(Host::read_text(out), "the player's own file");
    EXPECT_TRUE(m->msu1_patch_offer);
    EXPECT_STREQ(m->image_path, image.c_str());
    // The same bytes from an earlier run are used as they are.
    host.write("cart.msu1", patched_fixture(host));
    // The message is the same "wrote" line although a matching file was already there.
    EXPECT_EQ(run(m), "launcher: wrote MSU-1 patched ROM: " + out + "\n");
    EXPECT_STREQ(m->image_path, out.c_str());
}

// A bad patch leaves no output file. In prepare mode the copy is queued as the pending image
// instead of being selected at once, and nothing is queued while a job runs.
TEST_F(Msu1Test, PatchFailureAndDeferredPreparation)
{
    QuiModel *m = init_msu1(host.fixture_path);
    host.write_text("msu1.ips", "garbage");
    EXPECT_EQ(run(m), "launcher: IPS patch failed (" + patch_path + ")\n");
    EXPECT_FALSE(fs::exists(host.path("game.msu1.nes")));
    host.write("msu1.ips", patch_bytes());
    m->prepare_image_mode = true;
    m->job_running = true;
    run(m);
    EXPECT_FALSE(m->image_pending);
    // The offer is raised again so that the second run is sure to get past the offer check.
    m->msu1_patch_offer = true;
    m->job_running = false;
    strcpy(m->job_status, "old");
    run(m);
    EXPECT_TRUE(m->image_pending);
    EXPECT_EQ(m->pending_image_path, host.path("game.msu1.nes"));
    EXPECT_STREQ(m->job_status, "");
    // The current image stays selected; the new copy is named only in the pending path.
    EXPECT_STREQ(m->image_path, host.fixture_path.c_str());
}

} // namespace
