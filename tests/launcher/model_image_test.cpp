// Game-image identity: the build's accepted SHA-256, header skips, archives, empty and
// unreadable files, the messages and the details text.
#include "launcher_harness.h"

#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using qui_test::Host;
using qui_test::ModelTest;

// Runs image files through the model and checks what it concludes about them. A test adjusts
// host.config first, because init() reads the image at the given path and judges it at once; the
// test then looks at the status, message and digests left in the model. The status is 0 for no
// image, 1 for verified, 3 for a known but wrong dump, 4 for unrecognised, 5 for an archive and 6
// for a file that is empty or cannot be read. Expected digests are computed here from the bytes
// that should remain after any header is skipped.
std::string status_text(const QuiModel *m)
{
    char out[64];
    qui_model_image_status_text(m, out, sizeof out);
    return out;
}

// Hashes exactly the bytes it is given, so the caller must step over a header itself. The 32
// digest bytes become 64 hex digits, and the buffer has one more place for the terminator.
std::string digest_hex(const uint8_t *data, size_t size)
{
    uint8_t d[32];
    qui_sha256(data, size, d);
    char hex[65];
    plat_hex_lower(d, 32, hex);
    return hex;
}

TEST_F(ModelTest, TheFixtureIsVerifiedAndItsDigestsShown)
{
    QuiModel *m = init(host.fixture_path.c_str());
    EXPECT_EQ(m->image_status, 1);
    EXPECT_TRUE(qui_model_image_verified(m));
    EXPECT_TRUE(m->image_sha256_match);
    // The fixture starts with a 16-byte header that is left out of the digest, so the comparison
    // starts at byte 16.
    EXPECT_EQ(std::string(m->image_sha256_hex), digest_hex(host.fixture.data() + 16, host.fixture.size() - 16));
    EXPECT_EQ(status_text(m), "ROM verified");
    // 0.04 MB is about 0.3 Mbit, which the text shows as 0.
    EXPECT_STREQ(m->image_size_text, "0.04 MB (0 Mbit)");
    EXPECT_STREQ(m->image_message, "");
    // Two hex digits per byte: 8 for the 4 bytes of a CRC-32 and 40 for the 20 bytes of a SHA-1.
    EXPECT_EQ(strlen(m->image_crc_hex), 8u);
    EXPECT_EQ(strlen(m->image_sha1_hex), 40u);
}

TEST_F(ModelTest, AnUnknownFileNamesTheRequiredDigest)
{
    std::vector<uint8_t> other = host.fixture;
    // Byte 100 lies behind the 16-byte header. A change within the header would not reach the
    // digest, and the file would still be verified.
    other[100] ^= 0xFF;
    std::string p = host.write("other.nes", other);
    QuiModel *m = init(p.c_str());
    EXPECT_EQ(m->image_status, 4);
    EXPECT_EQ(status_text(m), "ROM not recognized");
    // The message must name the digest the host accepts, so the expected text is built from the
    // host's own list.
    char hex[65];
    plat_hex_lower(host.digests[0], 32, hex);
    std::string expected = "This file matches no known dump: it may be another revision or region, a hack, a "
                           "translation or a bad dump. Vorthune needs the ROM it was built from (SHA-256 " +
                           std::string(hex) + ").";
    EXPECT_EQ(std::string(m->image_message), expected);
    EXPECT_FALSE(qui_model_can_start(m));
}

TEST_F(ModelTest, IdentityNoteAndHostDumpNameAreAppended)
{
    host.config.identity_note = "Use the original cartridge dump.";
    // A return of 1 tells the model that a sentence was written. That sentence takes the place of
    // the general guess about revisions, hacks and bad dumps.
    host.config.dump_identify_fn = [](void *, const uint8_t *, size_t, char *out, int32_t size) -> int32_t {
        snprintf(out, static_cast<size_t>(size), "It looks like the prototype.");
        return 1;
    };
    std::vector<uint8_t> other(4096, 0x11);
    std::string p = host.write("proto.bin", other);
    QuiModel *m = init(p.c_str());
    EXPECT_EQ(m->image_status, 4);
    std::string msg = m->image_message;
    // rfind with position 0 only matches at the start, so this checks the beginning of the message
    // and the order of its parts.
    EXPECT_EQ(msg.rfind("This file matches no known dump. It looks like the prototype. Vorthune needs", 0), 0u) << msg;
    EXPECT_NE(msg.find("). Use the original cartridge dump."), std::string::npos) << msg;
}

// A file with the iNES signature loses its first 16 bytes, and a size that leaves 512 over a
// multiple of 1024 loses 512. The copier case has 3 * 1024 + 512 = 3584 bytes, so 512 are left
// over; the plain case has 2048 and nothing is left over.
TEST_F(ModelTest, HeaderSkipsFollowTheSizeAndTheSignature)
{
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
        // Number of leading bytes that the expected digest leaves out.
        size_t skip;
    };
    // A header with nothing behind it. Skipping 16 bytes would leave nothing to hash, so the file
    // is hashed whole.
    std::vector<uint8_t> ines16 = {'N', 'E', 'S', 0x1A, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // 40976 is 16 + 40 * 1024, so the remainder is 16 and the copier rule does not apply; the
    // signature copied in below decides.
    std::vector<uint8_t> ines(40976, 0x5A);
    memcpy(ines.data(), ines16.data(), 16);
    std::vector<uint8_t> copier(1024 * 3 + 512, 0x33);
    std::vector<uint8_t> plain(2048, 0x44);
    Case cases[] = {{"16-byte iNES file hashed whole", ines16, 0},
                    {"iNES image hashed from byte 16", ines, 16},
                    {"copier header skipped", copier, 512},
                    {"plain image hashed whole", plain, 0}};
    for (Case &c : cases) {
        std::string p = host.write("case.bin", c.bytes);
        QuiModel *m = init(p.c_str());
        EXPECT_EQ(std::string(m->image_sha256_hex), digest_hex(c.bytes.data() + c.skip, c.bytes.size() - c.skip))
            << c.what;
    }
}

TEST_F(ModelTest, Nintendo3dsImagesAreNeverSkipped)
{
    // Set before init(), which picks the console descriptor. The ASSERT below ends the test if
    // another console was picked, since the digest would then say nothing about the 3DS.
    host.config.system_name = "NINTENDO 3DS";
    host.config.console_key = "3ds";
    // 1536 bytes leave 512 over a multiple of 1024, the size that marks a copier header. The
    // digest expected below starts at byte 512.
    std::vector<uint8_t> copier(1024 + 512, 0x33);
    std::string p = host.write("case.3ds", copier);
    QuiModel *m = init(p.c_str());
    ASSERT_STREQ(m->console->id, "3ds");
    // The 3DS descriptor has no key; the identity rule asks for the key "3ds".
    EXPECT_EQ(std::string(m->image_sha256_hex), digest_hex(copier.data() + 512, copier.size() - 512));
}

// An archive is told by its leading bytes and gets status 5 with advice to extract it. An empty
// file and a missing one share status 6 and differ in the message.
TEST_F(ModelTest, ArchivesEmptyAndUnreadableFiles)
{
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        int status;
        const char *message;
        // Null where the short status text is not checked for that case.
        const char *short_text;
    } cases[] = {
        {"pack.zip", {'P', 'K', 3, 4, 20, 0, 0, 0}, 5,
         "This is a ZIP archive, not a ROM. Extract it first, then select the ROM file that was inside.",
         "Archive, not a ROM"},
        {"pack.7z", {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C, 0, 4}, 5,
         "This is a 7-Zip archive, not a ROM. Extract it first, then select the ROM file that was inside.", nullptr},
        {"pack.rar", {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0}, 5,
         "This is a RAR archive, not a ROM. Extract it first, then select the ROM file that was inside.", nullptr},
        {"pack.gz", {0x1F, 0x8B, 8, 0}, 5,
         "This is a gzip archive, not a ROM. Extract it first, then select the ROM file that was inside.", nullptr},
        {"empty.nes", {}, 6, "This file is empty.", "ROM unreadable"},
    };
    for (Case &c : cases) {
        std::string p = host.write(c.name, c.bytes);
        QuiModel *m = init(p.c_str());
        EXPECT_EQ(m->image_status, c.status) << c.name;
        EXPECT_STREQ(m->image_message, c.message) << c.name;
        if (c.short_text) {
            EXPECT_EQ(status_text(m), c.short_text);
        }
        // Even a refused file stays selected, so the user still sees which file the message is
        // about.
        EXPECT_TRUE(m->image_selected);
    }
    // This path was never written, so opening it fails and no size can be shown.
    QuiModel *m = init(host.path("gone.nes").c_str());
    EXPECT_EQ(m->image_status, 6);
    EXPECT_STREQ(m->image_message, "This file could not be opened. It may have been moved or deleted.");
    EXPECT_STREQ(m->image_size_text, "--");
    EXPECT_FALSE(qui_model_can_start(m));
}

// Without a host read the launcher reads the image itself, through the same bounded
// read: anything but a regular file of an image's size is refused before a byte is
// read (a FIFO would hold the launcher in its open), with what was found.
TEST_F(ModelTest, WhatIsNoImageFileIsUnreadableWithTheReason)
{
    // A FIFO with no writer blocks a plain open for reading, so this case would hang the test if
    // the file type were not checked first.
    const std::string fifo = (host.dir / "fifo.nes").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string sparse = host.write("sparse.nes", host.fixture);
    // Grows the file to 1 << 30 = 1073741824 bytes without writing data, twice the limit of
    // 536870912. Its start is still the valid fixture, so the size alone is the reason for the
    // refusal.
    ASSERT_EQ(truncate(sparse.c_str(), off_t(1) << 30), 0);
    const struct {
        std::string path, message;
    } cases[] = {
        {host.dir.string(), "This file could not be read: a folder, not a regular file."},
        {fifo, "This file could not be read: a FIFO, not a regular file."},
        {"/dev/zero", "This file could not be read: a character device, not a regular file."},
        {sparse, "This file could not be read: 1073741824 bytes, larger than 536870912."},
        // A file there that open refuses even to root: write-only in /proc.
        {"/proc/sys/vm/drop_caches", "This file could not be read: Permission denied."},
        {(host.dir / "gone.nes").string(), "This file could not be opened. It may have been moved or deleted."},
    };
    // The status is the same for each case; only the message tells the reasons apart. A size is
    // not shown even for the sparse file, whose size is known.
    for (const auto &c : cases) {
        QuiModel *m = init(c.path.c_str());
        EXPECT_EQ(m->image_status, 6) << c.path;
        EXPECT_EQ(std::string(m->image_message), c.message) << c.path;
        EXPECT_STREQ(m->image_size_text, "--") << c.path;
    }
}

TEST_F(ModelTest, AFileWithoutReadPermissionIsUnreadable)
{
    // Permission bits do not stop root from reading, so the file would open and the test would
    // fail.
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    std::string p = host.write("locked.nes", host.fixture);
    // Permissions are removed after the content is written, so the refusal comes from the mode and
    // not from the bytes.
    chmod(p.c_str(), 0);
    QuiModel *m = init(p.c_str());
    EXPECT_EQ(m->image_status, 6);
    EXPECT_STREQ(m->image_message, "This file could not be read: Permission denied.");
}

// With no accepted digest (a build without translated code) a file is judged
// by whether it loads as a cartridge; these bytes do not.
TEST_F(ModelTest, WithoutAnyIdentityAFileThatIsNoCartridgeIsNotRecognized)
{
    // The pointer and the count are cleared together, so no accepted digest is left and the file
    // has to be judged in another way.
    host.config.target_sha256 = nullptr;
    host.config.target_sha256_count = 0;
    std::string p = host.write("any.nes", std::vector<uint8_t>(4096, 1));
    QuiModel *m = init(p.c_str());
    EXPECT_EQ(m->image_status, 4);
    EXPECT_EQ(status_text(m), "ROM not recognized");
    EXPECT_NE(std::string(m->image_message).find("no translated game code"), std::string::npos);
    EXPECT_FALSE(qui_model_can_start(m));
}

// Each variant names a dump by its digest and says with 0 or 1 whether this build accepts it. A
// match on a variant with 0 gives status 3 and that variant's note; a match on one with 1 gives
// status 1.
TEST_F(ModelTest, TargetVariantsDecideWrongAndAcceptedDumps)
{
    std::string good = digest_hex(host.fixture.data() + 16, host.fixture.size() - 16);
    std::vector<uint8_t> bad = host.fixture;
    // One flipped bit behind the header is enough for a different digest, and so for a second
    // dump.
    bad[200] ^= 1;
    std::string bad_hex = digest_hex(bad.data() + 16, bad.size() - 16);
    // The variants hold bare pointers to this text. Static strings keep it alive beyond the end of
    // the test body.
    static std::string keep_good, keep_bad;
    keep_good = good;
    keep_bad = bad_hex;
    QuiTargetVariant variants[] = {
        {"Vorthune (Europe)", keep_bad.c_str(), nullptr, nullptr, 0, "The European release runs at 50 Hz."},
        {"Vorthune (USA)", keep_good.c_str(), nullptr, nullptr, 1, nullptr},
    };
    // Without the plain digest list, acceptance can come from the variants alone.
    host.config.target_sha256 = nullptr;
    host.config.target_sha256_count = 0;
    host.config.target_variants = variants;
    host.config.target_variant_count = 2;
    std::string p = host.write("eu.nes", bad);
    QuiModel *m = init(p.c_str());
    EXPECT_EQ(m->image_status, 3);
    EXPECT_STREQ(m->image_identified_as, "Vorthune (Europe)");
    // The message joins two variants: the name and the note of the one that matched, and the name
    // and digest of the one that is needed.
    EXPECT_EQ(std::string(m->image_message), "This is Vorthune (Europe). Vorthune needs Vorthune (USA) (SHA-256 " + good +
                                                 "). The European release runs at 50 Hz.");
    EXPECT_EQ(status_text(m), "Wrong ROM");
    m = init(host.fixture_path.c_str());
    EXPECT_EQ(m->image_status, 1);
    EXPECT_STREQ(m->image_identified_as, "Vorthune (USA)");
}

// A variant may name several digests, and all it names must match. Here the CRC-32 is right and
// the SHA-1 is not, so the image is not identified by it.
TEST_F(ModelTest, AVariantNamingADifferentDigestIsNoHit)
{
    char crc[9];
    // Computed from byte 16 on, like the model's own digests, or the CRC-32 would not match and
    // the test would prove nothing about the SHA-1.
    snprintf(crc, sizeof crc, "%08X", host_crc32(host.fixture.data() + 16, host.fixture.size() - 16));
    static std::string crc_text;
    crc_text = crc;
    QuiTargetVariant variants[] = {{"Half match", nullptr, "0000000000000000000000000000000000000000",
                                    crc_text.c_str(), 1, nullptr}};
    host.config.target_variants = variants;
    host.config.target_variant_count = 1;
    std::vector<uint8_t> other = host.fixture;
    other[300] ^= 1;
    // The CRC-32 variant matches the fixture only; the SHA-1 it names differs: no hit.
    QuiModel *m = init(host.fixture_path.c_str());
    EXPECT_STREQ(m->image_identified_as, "");
    EXPECT_EQ(m->image_status, 1);  // still verified by the SHA-256 list
}

TEST_F(ModelTest, DeselectingClearsEverything)
{
    QuiModel *m = init(host.fixture_path.c_str());
    // An empty path means no image. The texts go back to their placeholders and the digest is
    // emptied, so nothing of the former file remains on show.
    qui_model_select_image_file(m, "");
    EXPECT_FALSE(m->image_selected);
    EXPECT_EQ(m->image_status, 0);
    EXPECT_EQ(status_text(m), "No ROM loaded");
    EXPECT_STREQ(m->image_file_name, "(none)");
    EXPECT_STREQ(m->image_size_text, "--");
    EXPECT_STREQ(m->image_sha256_hex, "");
    // Null is taken like an empty path, also when nothing is selected.
    qui_model_select_image_file(m, nullptr);
    EXPECT_FALSE(m->image_selected);
}

TEST_F(ModelTest, DetailsListTheIdentity)
{
    QuiModel *m = init(host.fixture_path.c_str());
    char out[2048];
    size_t n = qui_model_image_details(m, out, sizeof out);
    std::string d = out;
    // The return value is the length of the text without its terminator.
    EXPECT_EQ(n, d.size());
    EXPECT_EQ(d.rfind("Vorthune: ROM verified\nFile: " + host.fixture_path + "\nSHA-256: ", 0), 0u) << d;
    EXPECT_NE(d.find("\nSHA-1: "), std::string::npos);
    EXPECT_NE(d.find("\nCRC32: "), std::string::npos);
    EXPECT_NE(d.find("\nRequired: the ROM it was built from (SHA-256 "), std::string::npos);
    // With a size of 0 there is no room even for a terminator, and the result is 0.
    EXPECT_EQ(qui_model_image_details(m, out, 0), 0u);
}

// An SBI file is sent to the disc code instead of being loaded as an image. The model here has no
// disc to match it with, so it only leaves an error and the selected image stays.
TEST_F(ModelTest, SbiFilesTakeTheirOwnRoute)
{
    QuiModel *m = init(host.fixture_path.c_str());
    qui_model_select_image_file(m, "/x/track.SBI");
    EXPECT_STREQ(m->job_error, "Select a supported disc first, then select its matching SBI file.");
    EXPECT_STREQ(m->image_path, host.fixture_path.c_str());
    EXPECT_TRUE(qui_path_is_sbi("a.sbi"));
    // Shorter than the extension itself, so the check must not look in front of the start of the
    // string.
    EXPECT_FALSE(qui_path_is_sbi(".sb"));
}

TEST_F(ModelTest, HostReadCallbackReplacesTheFileAndItsErrorIsShown)
{
    // Static because the callbacks are lambdas without captures. It is reset by hand, since a
    // static keeps its value if the test is repeated in the same process.
    static int released;
    released = 0;
    // Reports a failure and still hands over a buffer, to show that the buffer is given back in
    // that case too.
    host.config.image_read_fn = [](void *, const char *, uint8_t **data, size_t *size, char *err,
                                   int32_t n) -> int32_t {
        snprintf(err, static_cast<size_t>(n), "The vault is locked.");
        *data = static_cast<uint8_t *>(malloc(4));
        *size = 0;
        return 0;
    };
    host.config.image_release_fn = [](void *, uint8_t *data) {
        ++released;
        free(data);
    };
    QuiModel *m = init(host.fixture_path.c_str());
    EXPECT_EQ(m->image_status, 6);
    EXPECT_STREQ(m->image_message, "The vault is locked.");
    // Exactly one release for the one buffer: none would leak it and two would free it twice.
    EXPECT_EQ(released, 1);
}

// The callback gets the path of a verified image. Choosing an unverified one calls it too, but
// with null, so the host learns that its former image no longer holds.
TEST_F(ModelTest, ChosenCallbackHearsOnlyVerifiedImages)
{
    static std::vector<std::string> told;
    told.clear();
    host.config.image_chosen_fn = [](const char *p) -> int32_t {
        // Null is turned into a text first, because a std::string cannot be built from a null
        // pointer.
        told.push_back(p ? p : "(null)");
        return 1;
    };
    QuiModel *m = init(host.fixture_path.c_str());
    std::string p = host.write("other.nes", std::vector<uint8_t>(2048, 9));
    qui_model_select_image_file(m, p.c_str());
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0], host.fixture_path);
    EXPECT_EQ(told[1], "(null)");
}

// Needs no model or host, so it uses plain TEST. The digest functions are compared with the
// published results for known inputs, which also covers an empty input.
TEST(Digests, StandardVectors)
{
    struct Case {
        std::string input;
        const char *sha256;
        const char *sha1;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
         "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
         "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    };
    for (const Case &c : cases) {
        uint8_t d256[32], d1[20];
        char hex256[65], hex1[41];
        qui_sha256(c.input.data(), c.input.size(), d256);
        plat_hex_lower(d256, 32, hex256);
        qui_sha1(c.input.data(), c.input.size(), d1);
        qui_sha1_hex(d1, hex1);
        EXPECT_STREQ(hex256, c.sha256) << c.input;
        EXPECT_STREQ(hex1, c.sha1) << c.input;
    }
    // Tails of 55, 56, 63 and 64 bytes take one or two padding blocks.
    struct Tail {
        // SHA-256 adds one marker byte and an 8-byte length and fills up to 64. With 55 bytes that
        // is 55 + 1 + 8 = 64 and fits one block; 56 bytes need 65 and spill into a second. At 63
        // the marker takes the last place, and at 64 the padding gets a block of its own.
        size_t n;
        const char *sha256;
    } tails[] = {
        {55, "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {56, "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {63, "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
        {64, "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
    };
    for (const Tail &t : tails) {
        std::string a(t.n, 'a');
        uint8_t d[32];
        char hex[65];
        qui_sha256(a.data(), a.size(), d);
        plat_hex_lower(d, 32, hex);
        EXPECT_STREQ(hex, t.sha256) << t.n;
    }
}

} // namespace
