/*
 * Installs small hand-built archives into a scratch mods root and compares the error text and the
 * resulting directory tree with exact expectations. The fixture writes archives to a downloads
 * folder beside the root, and its install wrapper passes on a stamp, which names the private
 * folders, and a hook called with the name of a step. Through the hook a test looks at the root in
 * mid-installation, makes a step fail, or tampers with the staging folder before a failure. Trees
 * taken before and after an attempt show whether a failed installation changed anything.
 */
#include "mods/installer.h"
#include "mods/mods.h"
#include "mods_test_support.h"
#include "zip_builder.h"

namespace fs = std::filesystem;

namespace {

// Tests overwrite single fields of the result, such as the CRC or the declared size, to build an
// archive whose headers do not match its data.
TestZipEntry entry(const std::string &name, const std::string &data = "")
{
    TestZipEntry e;
    e.name = name;
    e.data = data;
    return e;
}

class Installer : public ::testing::Test {
protected:
    ScratchDir dir;
    fs::path root;

    // Sets the path without creating the folder, so a test can tell whether an installation got as
    // far as making it.
    void SetUp() override { root = dir.path / "mods"; }

    fs::path archive(const std::string &name, const std::vector<TestZipEntry> &entries)
    {
        fs::path path = dir.path / "downloads" / name;
        std::vector<uint8_t> bytes = build_zip(entries);
        write_file(path, std::string(bytes.begin(), bytes.end()));
        return path;
    }

    // The marker names a file in art/, which shows later which archive an installed copy came
    // from. Archives share one file name unless another is given, so install each before building
    // the next.
    fs::path package_archive(const std::string &version, const std::string &marker, const std::string &name = "mod.zevovu")
    {
        return archive(name, {entry("manifest.toml", manifest_for("demo", version)), entry("art/", ""),
                              entry("art/" + marker + ".txt", marker)});
    }

    // Returns an empty string on success and the error text otherwise. The stamp ends the names of
    // the private folders: 78 gives .staging-78 and .replaced-78. Archives that install through
    // here must have the id "demo".
    std::string install(const fs::path &path, bool replace = false, uint64_t stamp = 77,
                        const InstallStepHook &hook = nullptr)
    {
        std::string error;
        // A failed installation must not write to its outputs, and these values would show it.
        std::string id = "untouched", version = "untouched";
        if (install_mod_package_at(root, path, &id, &version, &error, replace, stamp, hook)) {
            EXPECT_EQ(id, "demo");
            return "";
        }
        EXPECT_EQ(id, "untouched");
        EXPECT_EQ(version, "untouched");
        return error;
    }

    // No private folder of an installation is left in the mods root.
    void expect_no_private_folders()
    {
        if (!fs::exists(root))
            return;
        for (const auto &e : fs::directory_iterator(root)) {
            std::string name = e.path().filename().string();
            // Searching backwards from position 0 can match only at the start, so this is a test
            // for a prefix.
            EXPECT_NE(name.rfind(".staging-", 0), 0u) << name;
            EXPECT_NE(name.rfind(".replaced-", 0), 0u) << name;
        }
    }
};

TEST_F(Installer, InstallsIntoPackagesIdVersion)
{
    fs::path mod = package_archive("1.0.0", "first");
    std::string error, id, version;
    ASSERT_TRUE(install_mod_package(root, mod, &id, &version, &error, false)) << error;
    EXPECT_EQ(id, "demo");
    EXPECT_EQ(version, "1.0.0");
    // The whole tree is compared, so a leftover private folder or a stray file would fail here
    // too.
    EXPECT_EQ(tree_of(root), (std::vector<std::string>{"packages", "packages/demo", "packages/demo/1.0.0",
                                                       "packages/demo/1.0.0/art", "packages/demo/1.0.0/art/first.txt",
                                                       "packages/demo/1.0.0/manifest.toml"}));
    // The package scan finds it where the installer put it.
    ModManager m;
    // A manager made by hand, with nothing but its root set, is enough for the scan.
    m.root = root;
    ASSERT_TRUE(scan_packages(m, &error)) << error;
    ASSERT_EQ(m.installed["demo"].count("1.0.0"), 1u);

    // The same again is refused and leaves the installed copy as it was.
    error.clear();
    // The marker differs from the installed copy's, so the files show which one survived. The id
    // and version outputs may be null.
    EXPECT_FALSE(install_mod_package(root, package_archive("1.0.0", "second"), nullptr, nullptr, &error, false));
    EXPECT_EQ(error, "demo 1.0.0 is already installed");
    EXPECT_TRUE(fs::exists(root / "packages/demo/1.0.0/art/first.txt"));
    EXPECT_FALSE(fs::exists(root / "packages/demo/1.0.0/art/second.txt"));
    expect_no_private_folders();

    // Another version installs beside it.
    EXPECT_EQ(install(package_archive("1.1.0", "other")), "");
    EXPECT_TRUE(fs::exists(root / "packages/demo/1.0.0/manifest.toml"));
    EXPECT_TRUE(fs::exists(root / "packages/demo/1.1.0/art/other.txt"));
}

TEST_F(Installer, ReplaceKeepsTheOldCopyUntilTheNewOneIsPublished)
{
    ASSERT_EQ(install(package_archive("1.0.0", "old")), "");
    // The expectations inside the hook count for nothing if the step is never reached, so the test
    // also checks that it was.
    bool looked = false;
    auto observe = [&](const char *step) {
        if (std::string(step) == "publish") {
            looked = true;
            // Just before publishing, the package's place is empty: the old copy is whole in
            // .replaced-78 and the new one whole in .staging-78.
            EXPECT_FALSE(fs::exists(root / "packages/demo/1.0.0"));
            EXPECT_TRUE(fs::exists(root / ".replaced-78/art/old.txt"));
            EXPECT_TRUE(fs::exists(root / ".staging-78/art/new.txt"));
        }
        return std::error_code();
    };
    EXPECT_EQ(install(package_archive("1.0.0", "new"), true, 78, observe), "");
    EXPECT_TRUE(looked);
    // Only the new archive's files: what the old copy had alone is gone.
    EXPECT_EQ(tree_of(root / "packages/demo/1.0.0"),
              (std::vector<std::string>{"art", "art/new.txt", "manifest.toml"}));
    expect_no_private_folders();
}

TEST_F(Installer, FailureAtEveryStepLeavesTheRootAsItWas)
{
    ASSERT_EQ(install(package_archive("1.0.0", "old")), "");
    const std::vector<std::string> before = tree_of(root);
    // The hook returns this as the result of a step, which stands in for a real disk error.
    const std::error_code io(EIO, std::generic_category());
    const std::string io_text = io.message();
    // The last row has no replace: there the installed copy is the reason for the refusal, not the
    // publish step. The lock row expects the message for a busy resource although the hook returns
    // an I/O error, since a failed lock is reported that way.
    const struct {
        const char *step;
        bool replace;
        std::string error;
    } cases[] = {
        {"create-staging", false, "cannot create staging directory: " + io_text},
        {"lock-staging", false,
         "cannot create staging directory: " + std::make_error_code(std::errc::resource_unavailable_try_again).message()},
        {"exists", false, "cannot check the installed package: " + io_text},
        {"replace", true, "cannot replace the installed package: " + io_text},
        {"create-package-folder", true, "cannot publish installed package: " + io_text},
        {"publish", true, "cannot publish installed package: " + io_text},
        {"publish", false, "demo 1.0.0 is already installed"},
    };
    for (const auto &c : cases) {
        // An empty error code lets the installation carry on, so each case fails at its named step
        // alone.
        auto fail_step = [&](const char *step) { return std::string(step) == c.step ? io : std::error_code(); };
        // Stamp 90 serves all the cases, so a private folder left by one would also make the next
        // fail, with a different message.
        EXPECT_EQ(install(package_archive("1.0.0", "new"), c.replace, 90, fail_step), c.error) << c.step;
        // In the replacing cases that fail at "create-package-folder" or "publish" the old copy
        // has already been moved aside, so an equal tree means it was put back.
        EXPECT_EQ(tree_of(root), before) << c.step;
    }
    // A new version whose publishing fails leaves no empty package folder trouble either.
    auto fail_publish = [&](const char *step) { return std::string(step) == "publish" ? io : std::error_code(); };
    EXPECT_EQ(install(package_archive("2.0.0", "two"), false, 91, fail_publish), "cannot publish installed package: " + io_text);
    EXPECT_FALSE(fs::exists(root / "packages/demo/2.0.0"));
    expect_no_private_folders();

    // A staging folder taken away before its lock (another start clearing it) is made
    // again under the next name, and the installation goes on.
    int locks = 0;
    auto lost_once = [&](const char *step) {
        // The counter moves only at the lock step, because && stops before it for the others. The
        // first lock fails with "no such file", the second goes through, hence the 2 below. Other
        // lock errors, like the I/O error above, end the installation instead.
        return std::string(step) == "lock-staging" && locks++ == 0 ? std::make_error_code(std::errc::no_such_file_or_directory)
                                                                  : std::error_code();
    };
    EXPECT_EQ(install(package_archive("2.0.0", "two"), false, 92, lost_once), "");
    EXPECT_EQ(locks, 2);
    EXPECT_TRUE(fs::exists(root / "packages/demo/2.0.0/art/two.txt"));
    expect_no_private_folders();
}

TEST_F(Installer, PrivateFoldersAreCreatedNew)
{
    ASSERT_EQ(install(package_archive("1.0.0", "old")), "");
    // Someone else's folder of the same name is neither used nor removed.
    write_file(root / ".staging-5" / "theirs.txt", "keep");
    EXPECT_EQ(install(package_archive("1.0.0", "new"), true, 5),
              "cannot create staging directory: " + std::error_code(EEXIST, std::generic_category()).message());
    EXPECT_EQ(read_file(root / ".staging-5" / "theirs.txt"), "keep");

    // Here staging succeeds and the clash comes when the old copy is to be moved aside. The
    // installation then has to remove its own .staging-6 and leave both the old copy and the other
    // folder alone.
    write_file(root / ".replaced-6" / "theirs.txt", "keep");
    EXPECT_EQ(install(package_archive("1.0.0", "new"), true, 6),
              "cannot replace the installed package: " + std::error_code(EEXIST, std::generic_category()).message());
    EXPECT_EQ(read_file(root / ".replaced-6" / "theirs.txt"), "keep");
    EXPECT_TRUE(fs::exists(root / "packages/demo/1.0.0/art/old.txt"));
    EXPECT_FALSE(fs::exists(root / ".staging-6"));
}

TEST_F(Installer, CleanUpDoesNotFollowLinks)
{
    ScratchDir outside;
    write_file(outside.path / "precious" / "file.txt", "keep");
    // By the "exists" step the archive is unpacked, so art/ is there to hold the link. The error
    // returned afterwards starts the clean-up with the links in place.
    auto plant_link = [&](const char *step) {
        if (std::string(step) != "exists")
            return std::error_code();
        // A link inside the staging folder, to a folder of the user's, just before a failure.
        fs::create_directory_symlink(outside.path / "precious", root / ".staging-40" / "art" / "link");
        fs::create_symlink(outside.path / "precious" / "file.txt", root / ".staging-40" / "file-link");
        return std::error_code(EIO, std::generic_category());
    };
    EXPECT_NE(install(package_archive("1.0.0", "x"), false, 40, plant_link), "");
    EXPECT_FALSE(fs::exists(root / ".staging-40"));
    EXPECT_EQ(read_file(outside.path / "precious" / "file.txt"), "keep");

    // The staging folder itself swapped for a link: the link goes, its target stays.
    auto swap_folder = [&](const char *step) {
        if (std::string(step) != "exists")
            return std::error_code();
        // The stamp makes the name of the staging folder known in advance, which lets the hook
        // swap it in mid-installation.
        fs::remove_all(root / ".staging-41");
        fs::create_directory_symlink(outside.path / "precious", root / ".staging-41");
        return std::error_code(EIO, std::generic_category());
    };
    EXPECT_NE(install(package_archive("1.0.0", "x"), false, 41, swap_folder), "");
    // symlink_status looks at the link itself. A plain exists would follow it, and would call a
    // link left behind gone if its target had been deleted.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / ".staging-41")));
    EXPECT_EQ(read_file(outside.path / "precious" / "file.txt"), "keep");
}

// A fault is planted in an otherwise plausible archive, and the exact message shows that this
// fault was the one found.
TEST_F(Installer, RefusalsWriteNothing)
{
    std::string manifest = manifest_for("demo", "1.0.0");
    // The version becomes a folder name under packages/demo, so a value such as "../x" would lead
    // out of the package. Quoting it for TOML lets the manifest parse, and the refusal comes from
    // the folder name check.
    auto with_version = [&](const std::string &version) {
        std::string text = "format_version = 1\nid = \"demo\"\nversion = " + toml_quote(version) +
                           "\nname = \"Demo\"\n[[target]]\ngame_id = \"g\"\nrom_crc32 = \"0123abcd\"\n"
                           "[[feature]]\nid = \"main\"\nname = \"Main\"\n";
        return std::vector<TestZipEntry>{entry("manifest.toml", text), entry("art/a.txt", "a")};
    };
    TestZipEntry bad_crc = entry("art/a.txt", "a");
    bad_crc.crc32 = 5;
    // Declares 1000 bytes but unpacks to 300000, so the declared total passes and inflating has to
    // stop it.
    TestZipEntry bomb = entry("big", std::string(300000, 'z'));
    bomb.uncompressed_size = 1000;
    TestZipEntry link = entry("link", "/etc");
    // The upper 16 bits hold the Unix mode, and 0120000 in it marks a symbolic link. The entry's
    // data would be the target.
    link.external_attributes = 0120777u << 16;
    TestZipEntry encrypted = entry("secret", "x");
    // Bit 0 of the flags marks an encrypted entry.
    encrypted.flags = 1;
    TestZipEntry lzma = entry("packed", "x");
    lzma.method = 14;
    TestZipEntry huge_a = entry("a"), huge_b = entry("b");
    // 0x0C000000 is 192 MiB, so the two declare 384 MiB together while holding no data. The
    // refusal rests on the declared sizes alone.
    huge_a.uncompressed_size = 0x0C000000u;
    huge_b.uncompressed_size = 0x0C000000u;
    std::vector<TestZipEntry> many{entry("manifest.toml", manifest)};
    // With the manifest this makes 4097 entries. The numbered names are all different, so no
    // duplicate is reported first.
    for (int i = 0; i < 4096; ++i)
        many.push_back(entry(std::string(1, 'f').append(std::to_string(i))));
    const std::string folder_error = "manifest version cannot be used as a folder name";
    // The root exists before the first snapshot, so creating it cannot show up as a difference.
    fs::create_directories(root);

    const struct {
        const char *what;
        std::vector<TestZipEntry> entries;
        std::string error;
    } cases[] = {
        {"traversal", {entry("manifest.toml", manifest), entry("../escape.txt", "x")}, "unsafe ZIP path: ../escape.txt"},
        {"absolute", {entry("manifest.toml", manifest), entry("/tmp/escape.txt", "x")}, "unsafe ZIP path: /tmp/escape.txt"},
        {"drive", {entry("manifest.toml", manifest), entry("C:/escape.txt", "x")}, "unsafe ZIP path: C:/escape.txt"},
        {"reserved", {entry("manifest.toml", manifest), entry("art/CON.png", "x")}, "unsafe ZIP path: art/CON.png"},
        {"symbolic link", {entry("manifest.toml", manifest), link}, "unsafe ZIP path: link"},
        {"names differing in case", {entry("manifest.toml", manifest), entry("Manifest.TOML", "x")},
         "duplicate ZIP path: Manifest.TOML"},
        {"4097 entries", many, "ZIP central directory is invalid"},
        {"encrypted", {entry("manifest.toml", manifest), encrypted}, "encrypted ZIP entries are not supported"},
        {"unsupported method", {entry("manifest.toml", manifest), lzma}, "ZIP compression method is not supported"},
        {"declared too large", {entry("manifest.toml", manifest), huge_a, huge_b}, "expanded archive exceeds the size limit"},
        {"bomb", {entry("manifest.toml", manifest), bomb}, "cannot inflate ZIP entry: big"},
        {"bad CRC", {entry("manifest.toml", manifest), bad_crc}, "ZIP entry checksum failed: art/a.txt"},
        {"manifest in a folder", {entry("pkg/manifest.toml", manifest)}, "archive has no root manifest.toml"},
        {"manifest as a folder", {entry("manifest.toml/", "")}, "archive has no root manifest.toml"},
        {"bad manifest", {entry("manifest.toml", "format_version = 1\nbogus\n")}, "invalid manifest line 2"},
        {"version leaving the package", with_version("../x"), folder_error},
        {"version of two folders", with_version("a/b"), folder_error},
        {"version with a backslash", with_version("a\\b"), folder_error},
        {"version dot", with_version("."), folder_error},
        {"version dot dot", with_version(".."), folder_error},
        {"version reserved", with_version("nul"), folder_error},
        {"version with a trailing dot", with_version("1.0."), folder_error},
        {"version with a trailing space", with_version("1.0 "), folder_error},
        {"version with a control character", with_version("1\t0"), folder_error},
        {"version with a colon", with_version("1:0"), folder_error},
        {"version .git", with_version(".git"), folder_error},
    };
    for (const auto &c : cases) {
        fs::path path = archive("case.zevovu", c.entries);
        // Taken after the archive is written, so that file is in both snapshots. It covers the
        // parent of the mods root as well, where an entry that climbed out could land.
        std::vector<std::string> before = tree_of(dir.path);
        EXPECT_EQ(install(path), c.error) << c.what;
        // Nothing written anywhere, nothing left behind.
        EXPECT_EQ(tree_of(dir.path), before) << c.what;
        expect_no_private_folders();
    }
    EXPECT_FALSE(fs::exists(root / "packages"));
    EXPECT_FALSE(fs::exists(dir.path / "escape.txt"));
}

TEST_F(Installer, ArchiveFileChecks)
{
    // None of these three files exists, so the name is checked before the file is opened. The
    // extension has to match in case and come last.
    EXPECT_EQ(install(dir.path / "mod.ZEVOVU"), "NES mod archives must use the .zevovu extension");
    EXPECT_EQ(install(dir.path / "mod.zevovu.zip"), "NES mod archives must use the .zevovu extension");
    EXPECT_EQ(install(dir.path / "mod"), "NES mod archives must use the .zevovu extension");
    EXPECT_EQ(install(dir.path / "missing.zevovu"), "cannot open " + (dir.path / "missing.zevovu").string());
    fs::path large = dir.path / "large.zevovu";
    { std::ofstream(large, std::ios::binary).put('\0'); }
    // One byte more than 256 MiB. Growing the file this way avoids writing out its contents.
    fs::resize_file(large, 268435457);
    EXPECT_EQ(install(large), "archive is too large");
    // The text is longer than the 22 bytes of a bare ZIP end record, so the refusal is about the
    // missing record and not the file's length.
    write_file(dir.path / "junk.zevovu", "not an archive at all, just text long enough");
    EXPECT_EQ(install(dir.path / "junk.zevovu"), "ZIP end record is missing");
    // These refusals come before the mods root is created.
    EXPECT_FALSE(fs::exists(root));
}

TEST_F(Installer, OddButValidVersionName)
{
    // Spaces and a letter outside ASCII (é as two UTF-8 bytes) are allowed in a version. The scan
    // afterwards has to accept the folder name that the installer accepted, or the package would
    // be installed but unusable.
    std::string text = "format_version = 1\nid = \"demo\"\nversion = \"2.0 beta \xc3\xa9\"\nname = \"Demo\"\n"
                       "[[target]]\ngame_id = \"g\"\nrom_crc32 = \"0123abcd\"\n[[feature]]\nid = \"main\"\nname = \"Main\"\n";
    EXPECT_EQ(install(archive("odd.zevovu", {entry("manifest.toml", text)})), "");
    EXPECT_TRUE(fs::exists(root / "packages/demo/2.0 beta \xc3\xa9/manifest.toml"));
    ModManager m;
    m.root = root;
    std::string error;
    EXPECT_TRUE(scan_packages(m, &error)) << error;
}

}  // namespace
