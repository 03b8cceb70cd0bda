/*
 * Checks which asset paths a package may name, how such a path is resolved on disk, and how an IPS
 * patch is laid over an image. The first two tests feed tables of text to the path predicates and
 * touch no files. The Resolve fixture then builds a small package in a scratch folder and resolves
 * paths through it, with links placed at different depths. The patch tests build patches byte by
 * byte and compare the whole image afterwards, since a refused patch can still have changed it.
 */
#include "mods/mods.h"
#include "mods_test_support.h"

namespace fs = std::filesystem;

namespace {

// Only a whole component of "." or ".." is refused, so ".hd", "..hd" and "..." pass, as do doubled
// and trailing slashes. A colon or backslash anywhere is refused, which covers drive prefixes, and
// so is a byte that is not valid UTF-8.
TEST(AssetPaths, PackageRelativeRule)
{
    const struct {
        const char *text;
        bool ok;
    } cases[] = {
        {"hd", true}, {"hd/pack/", true}, {".hd", true}, {"..hd", true}, {"...", true}, {"a//b", true},
        {"hd/.hidden/x", true}, {"", false}, {"/hd", false}, {"D:/hd", false}, {"hd:x", false},
        {"hd\\pack", false}, {"./hd", false}, {"hd/../x", false}, {"hd/.", false}, {"..", false},
        {"hd/\xff", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(is_package_relative_path(c.text), c.ok) << c.text;
}

// Here a backslash separates components like a slash, but a trailing separator of either kind is
// refused. Device names are matched on the part before the first dot and without regard to case,
// so "prn.tar.gz" and "Com3.png" fail while "com0" and "com10.png" pass. The ".git" match does
// regard case: ".GIT/config" passes.
TEST(AssetPaths, SafeAssetRule)
{
    const struct {
        // A std::string, because the rows at the length limit (512 bytes passes, 513 fails) are
        // built at run time.
        std::string text;
        bool ok;
    } cases[] = {
        {"textures/a.png", true}, {"a//b.png", true}, {"a\\b.png", true}, {"x/.gitignore", true},
        {".GIT/config", true}, {"com10.png", true}, {"console.png", true}, {"com0", true},
        {"\xc3\xa9t\xc3\xa9.png", true}, {std::string(512, 'a'), true},
        {"a/b/", false}, {"a\\", false}, {".git/config", false}, {"x/.git", false}, {"NUL.txt", false},
        {"sub/Com3.png", false}, {"lpt9", false}, {"aux", false}, {"prn.tar.gz", false}, {"", false},
        {std::string(513, 'a'), false}, {"D:pack/x.png", false}, {"/x.png", false}, {"\\x.png", false},
        {"a/../b", false}, {"./a", false}, {"name.", false}, {"name ", false}, {"a\tb", false},
        {"a<b", false}, {"a>b", false}, {"a:b", false}, {"a\"b", false}, {"a|b", false}, {"a?b", false},
        {"a*b", false}, {"bad\xff", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(is_safe_asset_path(c.text), c.ok) << c.text;
}

class Resolve : public ::testing::Test {
protected:
    ScratchDir dir;
    ModPackage package;

    void SetUp() override
    {
        package.directory = dir.path / "pkg";
        write_file(package.directory / "art" / "hires.txt", "hires");
    }

    // Gives "" when the path resolves, so a test expecting a message also fails if the path is
    // wrongly accepted.
    std::string resolve_error(const std::string &text)
    {
        fs::path out;
        std::string error;
        if (package.resolve_hd_asset(text, out, &error))
            return "";
        return error;
    }
};

TEST_F(Resolve, InsideThePackage)
{
    fs::path out;
    // A marker text, to show that success leaves the caller's message alone.
    std::string error = "untouched";
    ASSERT_TRUE(package.resolve_hd_asset("art/hires.txt", out, &error));
    EXPECT_EQ(out, package.directory / "art" / "hires.txt");
    EXPECT_EQ(error, "untouched");
    ASSERT_TRUE(package.resolve_path("art//", out, nullptr, "Thing"));
    // Paths compare by component, and the trailing slash counts as an empty last one: "art//"
    // equals "art/" but not "art".
    EXPECT_EQ(out, package.directory / "art" / "");

    // This would lead back into the package, yet it is refused on its text alone.
    EXPECT_EQ(resolve_error("../pkg/art"), "HD pack asset path must be relative to its package");
    EXPECT_EQ(resolve_error("art/missing.txt"), "HD pack asset is missing or is a link: art/missing.txt");
    package.resolve_path("x", out, &error, "Patch");
    EXPECT_EQ(error, "Patch is missing or is a link: x");
}

TEST_F(Resolve, LinkAnywhereIsRefused)
{
    // A link in the middle of the path, even one that points inside the package.
    fs::create_directory_symlink(package.directory / "art", package.directory / "alias");
    EXPECT_EQ(resolve_error("alias/hires.txt"), "HD pack asset is missing or is a link: alias/hires.txt");
    // A link as the target.
    fs::create_symlink(package.directory / "art" / "hires.txt", package.directory / "art" / "link.txt");
    EXPECT_EQ(resolve_error("art/link.txt"), "HD pack asset is missing or is a link: art/link.txt");
    // The package folder itself a link.
    fs::create_directory_symlink(package.directory, dir.path / "pkglink");
    package.directory = dir.path / "pkglink";
    EXPECT_EQ(resolve_error("art/hires.txt"), "HD pack asset root is missing or is a link");
    package.directory = dir.path / "absent";
    EXPECT_EQ(resolve_error("art/hires.txt"), "HD pack asset root is missing or is a link");

    std::error_code ec;
    EXPECT_TRUE(is_link_or_reparse_point(dir.path / "pkglink", ec));
    EXPECT_FALSE(ec);
    // A path that cannot be inspected is reported as a link with the error set, so a caller that
    // refuses links refuses it too.
    EXPECT_TRUE(is_link_or_reparse_point(dir.path / "absent", ec));
    EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
    // The same ec still holds the error from the call before, so this also shows that a successful
    // call clears it.
    EXPECT_FALSE(is_link_or_reparse_point(dir.path / "pkg", ec));
    EXPECT_FALSE(ec);
}

std::vector<uint8_t> bytes(std::initializer_list<int> list)
{
    std::vector<uint8_t> out;
    for (int b : list)
        out.push_back(uint8_t(b));
    return out;
}

// Puts the records between the "PATCH" and "EOF" markers, with the trailer after them; with
// neither, the result is the 8-byte minimal patch.
std::vector<uint8_t> ips(const std::vector<uint8_t> &records, const std::vector<uint8_t> &trailer = {})
{
    std::vector<uint8_t> out;
    for (char c : std::string("PATCH"))
        out.push_back(uint8_t(c));
    for (uint8_t b : records)
        out.push_back(b);
    for (char c : std::string("EOF"))
        out.push_back(uint8_t(c));
    for (uint8_t b : trailer)
        out.push_back(b);
    return out;
}

// A record is a 3-byte offset and a 2-byte size, high byte first, then the data. Size 0 marks a
// run, with a 2-byte length and one value: 0, 0, 20, 0, 0, 0, 3, 0xFF writes 0xFF at 20, 21 and
// 22. After "EOF" only nothing or a 3-byte length equal to the image size (32 here) is accepted.
TEST(IpsOverlay, RecordsRunsTrailerAndRefusals)
{
    // No record writes 0x11, so each written byte shows as a change.
    const std::vector<uint8_t> image(32, 0x11);
    const struct {
        const char *what;
        std::vector<uint8_t> patch;
        uint64_t lowest;
        bool ok;
        std::vector<std::pair<size_t, uint8_t>> changed;  // offsets that differ afterwards
    } cases[] = {
        {"bare PATCH EOF", ips({}), 16, true, {}},
        {"seven bytes", bytes({'P', 'A', 'T', 'C', 'H', 'E', 'O'}), 0, false, {}},
        {"wrong magic", bytes({'P', 'A', 'T', 'C', 'X', 'E', 'O', 'F'}), 0, false, {}},
        {"copy record", ips(bytes({0, 0, 16, 0, 2, 0xAA, 0xBB})), 16, true, {{16, 0xAA}, {17, 0xBB}}},
        {"copy below the lowest offset", ips(bytes({0, 0, 15, 0, 1, 0xAA})), 16, false, {}},
        {"copy ending at the last byte", ips(bytes({0, 0, 31, 0, 1, 0xAA})), 16, true, {{31, 0xAA}}},
        {"copy one byte past the end", ips(bytes({0, 0, 31, 0, 2, 0xAA, 0xBB})), 16, false, {}},
        {"offset past the end", ips(bytes({0, 0, 33, 0, 1, 0xAA})), 0, false, {}},
        {"run record", ips(bytes({0, 0, 20, 0, 0, 0, 3, 0xFF})), 16, true, {{20, 0xFF}, {21, 0xFF}, {22, 0xFF}}},
        {"run of length 0", ips(bytes({0, 0, 20, 0, 0, 0, 0, 0xFF})), 16, false, {}},
        {"run past the end", ips(bytes({0, 0, 30, 0, 0, 0, 3, 0xFF})), 16, false, {}},
        {"later record overwrites", ips(bytes({0, 0, 20, 0, 1, 0xAA, 0, 0, 20, 0, 1, 0xBB})), 0, true, {{20, 0xBB}}},
        {"length trailer equal", ips(bytes({0, 0, 20, 0, 1, 0xAA}), bytes({0, 0, 32})), 0, true, {{20, 0xAA}}},
        {"length trailer other", ips({}, bytes({0, 0, 33})), 0, false, {}},
        {"trailer of one byte", ips({}, bytes({0})), 0, false, {}},
        {"trailer of two bytes", ips({}, bytes({0, 0})), 0, false, {}},
        {"trailer of four bytes", ips({}, bytes({0, 0, 0, 32})), 0, false, {}},
        {"record cut in its size", bytes({'P', 'A', 'T', 'C', 'H', 0, 0, 20, 0}), 0, false, {}},
        {"record data past the patch", bytes({'P', 'A', 'T', 'C', 'H', 0, 0, 20, 0, 4, 1, 2}), 0, false, {}},
        {"run cut short", bytes({'P', 'A', 'T', 'C', 'H', 0, 0, 20, 0, 0, 0, 1}), 0, false, {}},
    };
    for (const auto &c : cases) {
        std::vector<uint8_t> patched = image;
        std::string error;
        EXPECT_EQ(apply_hd_ips_patch(c.patch, patched, c.lowest, &error), c.ok) << c.what;
        EXPECT_EQ(patched.size(), image.size()) << c.what;
        if (!c.ok) {
            EXPECT_EQ(error, "Invalid or incompatible HD pack IPS patch") << c.what;
            // The bytes are not compared after a refusal, because records before the bad one may
            // already be written.
            continue;
        }
        std::vector<uint8_t> expected = image;
        for (auto [at, value] : c.changed)
            expected[at] = value;
        EXPECT_EQ(patched, expected) << c.what;
    }
}

TEST(IpsOverlay, EndMarkerOffsetAndMissingMarker)
{
    // Offset 0x454F46 reads as "EOF": the patch ends there, so the record after it is
    // trailing garbage and the patch is refused.
    std::vector<uint8_t> big(0x454F50, 0);
    // The image reaches past 0x454F46, so the offset itself is in range. The three bytes after the
    // marker are 0, 1, 0xAA, which as a length give 426, not the image size.
    std::vector<uint8_t> patch = bytes({'P', 'A', 'T', 'C', 'H', 'E', 'O', 'F', 0, 1, 0xAA});
    EXPECT_FALSE(apply_hd_ips_patch(patch, big, 0, nullptr));
    EXPECT_EQ(big[0x454F46], 0);

    // A last record without "EOF" after it is written, then the patch is refused.
    std::vector<uint8_t> image(8, 0);
    std::string error;
    EXPECT_FALSE(apply_hd_ips_patch(bytes({'P', 'A', 'T', 'C', 'H', 0, 0, 1, 0, 1, 0x77, 'E', 'O'}), image, 0, &error));
    // The patch is applied in place with no rollback, so a caller must discard the image when the
    // call returns false.
    EXPECT_EQ(image[1], 0x77);
    EXPECT_EQ(error, "Invalid or incompatible HD pack IPS patch");
}

}  // namespace
