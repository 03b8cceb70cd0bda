/*
 * Builds package trees on disk, runs scan_packages over them and checks which packages end up in
 * `installed`, which in `damaged` and which in neither. The fixture points one ModManager at a
 * scratch folder; a test writes its tree first, then scans, then reads the manager's maps, because
 * later writes are not seen without another scan. Some tests go on to the version in use, the
 * feature list and the target check, which read the manager's current fields. The last test needs
 * no manager and covers the size limit and the error texts of read_bounded_file.
 */
#include "mods/mods.h"
#include "mods_test_support.h"
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

class PackageScan : public ::testing::Test {
protected:
    ScratchDir dir;
    ModManager m;

    void SetUp() override
    {
        // ScratchDir creates only its own path, so until a test writes something the root does not
        // exist and the scan has to create it.
        m.root = dir.path / "mods";
        // This id and the checksum below equal those in manifest_for's [[target]], so packages
        // written by install() support the target.
        m.game_id = "vorthune-usa";
        m.target_crc32 = "0123abcd";
    }

    fs::path version_folder(const std::string &id, const std::string &version)
    {
        return m.root / "packages" / id / version;
    }

    // Uses the same id and version for the folders and the manifest, as the scan requires. A
    // failed ASSERT in write_file ends only that helper, not the calling test.
    void install(const std::string &id, const std::string &version)
    {
        write_file(version_folder(id, version) / "manifest.toml", manifest_for(id, version));
    }

    // Keeps the order of `installed`, which the tests compare. Indexing adds an empty entry for an
    // id that is not there, so check sizes and counts before calling this.
    std::vector<std::string> versions_of(const std::string &id)
    {
        std::vector<std::string> out;
        for (const auto &entry : m.installed[id])
            out.push_back(entry.first);
        return out;
    }
};

TEST_F(PackageScan, CreatesThePackagesFolder)
{
    std::string error;
    ASSERT_TRUE(scan_packages(m, &error)) << error;
    EXPECT_TRUE(fs::is_directory(m.root / "packages"));
    EXPECT_TRUE(m.installed.empty());
    EXPECT_TRUE(list_active_features(m).empty());
}

TEST_F(PackageScan, SeveralVersionsAndTheVersionInUse)
{
    install("demo", "1.9.0");
    install("demo", "1.10.0");
    install("old", "9.0");
    install("old", "10.0");
    install("other", "2");
    fs::create_directories(version_folder("demo", "0.1-empty"));                       // no manifest: passed over
    // Left out of `installed`, but not silently: DamagedPackagesAreListedAndLeftOut expects such a
    // folder in `damaged`, unlike a version folder with no manifest at all.
    fs::create_directories(version_folder("demo", "0.2-folder") / "manifest.toml");    // a folder: passed over
    write_file(m.root / "packages" / "README", "not a package");                       // a file: passed over
    write_file(m.root / "packages" / "demo" / "notes.txt", "not a version");

    std::string error;
    ASSERT_TRUE(scan_packages(m, &error)) << error;
    // The strings first differ at the third character, where '1' sorts before '9', so 1.10.0 comes
    // first.
    EXPECT_EQ(versions_of("demo"), (std::vector<std::string>{"1.10.0", "1.9.0"}));
    EXPECT_EQ(m.installed["demo"]["1.9.0"].directory, version_folder("demo", "1.9.0"));

    // Byte order alone: "1.9.0" beats "1.10.0", and "9.0" beats "10.0".
    ASSERT_NE(m.active_package("demo"), nullptr);
    EXPECT_EQ(m.active_package("demo")->version, "1.9.0");
    EXPECT_EQ(m.active_package("old")->version, "9.0");
    // A version named in the state wins over the greatest one, and takes effect without a new
    // scan.
    m.state["demo"].version = "1.10.0";
    EXPECT_EQ(m.active_package("demo")->version, "1.10.0");
    m.state["demo"].version = "3.0";  // no longer installed
    EXPECT_EQ(m.active_package("demo")->version, "1.9.0");
    EXPECT_EQ(m.active_package("absent"), nullptr);
    EXPECT_EQ(m.state.count("absent"), 0u);  // the lookup creates no state

    auto features = list_active_features(m);
    // Five versions are installed but only the one in use per package counts, and manifest_for
    // gives each a single feature. The state still names 3.0 for demo, so its entry comes from the
    // fallback to 1.9.0.
    ASSERT_EQ(features.size(), 3u);
    EXPECT_EQ(features[0].first->id, "demo");
    EXPECT_EQ(features[0].first->version, "1.9.0");
    EXPECT_EQ(features[1].first->id, "old");
    EXPECT_EQ(features[2].first->id, "other");
    EXPECT_EQ(features[2].second->id, "main");

    EXPECT_TRUE(m.installed["demo"]["1.9.0"].supports_target(m));
    // One changed digit is enough, and the result follows the manager's current value rather than
    // one stored during the scan.
    m.target_crc32 = "0123abce";
    EXPECT_FALSE(m.installed["demo"]["1.9.0"].supports_target(m));
}

TEST_F(PackageScan, ManifestNamingAnotherPackage)
{
    // The first manifest disagrees with its folder in the id, the second only in the version, so
    // both halves of the comparison are covered.
    write_file(version_folder("demo", "1.0") / "manifest.toml", manifest_for("renamed", "1.0"));
    write_file(version_folder("other", "1.0") / "manifest.toml", manifest_for("other", "1.1"));
    std::string error;
    ASSERT_TRUE(scan_packages(m, &error)) << error;
    EXPECT_TRUE(m.installed.empty());
    ASSERT_EQ(m.damaged.size(), 2u);
    EXPECT_EQ(m.damaged[0].folder, "packages/demo/1.0");
    EXPECT_EQ(m.damaged[0].reason, "package directory does not match manifest: " +
                                       (version_folder("demo", "1.0") / "manifest.toml").string());
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(m.damaged[1].reason.rfind("package directory does not match manifest: ", 0), 0u);
}

// A damaged package is listed with its reason and left out; it stops nothing else.
TEST_F(PackageScan, DamagedPackagesAreListedAndLeftOut)
{
    install("aaa", "1");
    write_file(version_folder("bbb", "1") / "manifest.toml", "format_version = 3\n");
    install("ccc", "1");
    write_file(version_folder("cut", "1") / "manifest.toml", manifest_for("cut", "1").substr(0, 40));
    fs::create_directories(version_folder("folder", "1") / "manifest.toml");
    fs::create_directories(version_folder("fifo", "1"));
    // Opening a FIFO for reading normally blocks until a writer appears, so a scan that opened the
    // manifest before checking its type would hang here.
    ASSERT_EQ(mkfifo((version_folder("fifo", "1") / "manifest.toml").c_str(), 0600), 0);
    fs::create_directories(version_folder("loop", "1"));
    fs::create_symlink("manifest.toml", version_folder("loop", "1") / "manifest.toml");
    fs::create_directories(version_folder("none", "1"));  // no manifest: not a package, not listed
    std::string error;
    ASSERT_TRUE(scan_packages(m, &error)) << error;
    EXPECT_EQ(m.installed.count("aaa"), 1u);
    EXPECT_EQ(m.installed.count("ccc"), 1u);
    EXPECT_EQ(m.installed.size(), 2u);
    std::vector<std::pair<std::string, std::string>> damaged;
    for (const ModDamagedPackage &d : m.damaged)
        damaged.emplace_back(d.folder, d.reason);
    // Comparing the whole list also proves the order by folder and that "none" is absent.
    EXPECT_EQ(damaged, (std::vector<std::pair<std::string, std::string>>{
                           {"packages/bbb/1", "invalid or unsupported manifest field 'format_version' on line 1"},
                           {"packages/cut/1", "invalid or unsupported manifest field 'version' on line 3"},
                           {"packages/fifo/1", "manifest.toml is a FIFO, not a regular file"},
                           {"packages/folder/1", "manifest.toml is a folder, not a file"},
                           {"packages/loop/1", "manifest.toml is a link, not a file of its own"},
                       }));
}

TEST_F(PackageScan, Links)
{
    ScratchDir elsewhere;
    // A version folder that is a link is followed, like every listed folder.
    write_file(elsewhere.path / "real" / "manifest.toml", manifest_for("linked", "1.0"));
    // Only the parent is created, since making the link fails if the version folder already
    // exists.
    fs::create_directories(m.root / "packages" / "linked");
    fs::create_directory_symlink(elsewhere.path / "real", version_folder("linked", "1.0"));
    // A manifest that is itself a link is passed over.
    write_file(elsewhere.path / "manifest.toml", manifest_for("viafile", "1.0"));
    fs::create_directories(version_folder("viafile", "1.0"));
    fs::create_symlink(elsewhere.path / "manifest.toml", version_folder("viafile", "1.0") / "manifest.toml");
    // A dangling link among the packages is passed over.
    fs::create_directory_symlink(elsewhere.path / "gone", m.root / "packages" / "dangling");

    std::string error;
    ASSERT_TRUE(scan_packages(m, &error)) << error;
    ASSERT_EQ(m.installed.count("linked"), 1u);
    EXPECT_EQ(m.installed.count("viafile"), 0u);
    const ModPackage &linked = m.installed["linked"]["1.0"];
    // The path through the link is kept, not the folder it points to.
    EXPECT_EQ(linked.directory, version_folder("linked", "1.0"));
    // Its files can never be used: the package folder itself is a link.
    fs::path out;
    EXPECT_FALSE(linked.resolve_hd_asset("manifest.toml", out, &error));
    EXPECT_EQ(error, "HD pack asset root is missing or is a link");
}

TEST_F(PackageScan, UnlistableFoldersAndBlockedRoot)
{
    std::string error;
    write_file(dir.path / "blocker", "x");
    ModManager blocked;
    // The root is a regular file, so no folder can be made below it. This fails the whole scan,
    // whereas a damaged package does not.
    blocked.root = dir.path / "blocker";
    EXPECT_FALSE(scan_packages(blocked, &error));
    EXPECT_EQ(error.rfind("cannot create mods directory: ", 0), 0u) << error;

    // A symlink loop among the packages cannot be examined; it is listed as damaged
    // instead of throwing or stopping the scan.
    fs::create_directories(m.root / "packages");
    fs::create_symlink(m.root / "packages" / "loop", m.root / "packages" / "loop");
    ASSERT_TRUE(scan_packages(m, &error)) << error;
    ASSERT_EQ(m.damaged.size(), 1u);
    EXPECT_EQ(m.damaged[0].folder, "packages/loop");
    EXPECT_EQ(m.damaged[0].reason.rfind("cannot scan mods directory: ", 0), 0u) << m.damaged[0].reason;
}

TEST(BoundedRead, LimitAndFailures)
{
    ScratchDir dir;
    std::vector<uint8_t> bytes{1, 2, 3};
    std::string error;
    fs::path limit = dir.path / "limit.bin";
    { std::ofstream(limit, std::ios::binary).put('\0'); }
    // 268435456 is 256 * 1024 * 1024 and is still accepted; one byte more is refused.
    fs::resize_file(limit, 268435456);  // sparse: costs no disk
    ASSERT_TRUE(read_bounded_file(limit, bytes, &error)) << error;
    EXPECT_EQ(bytes.size(), 268435456u);
    // clear() alone keeps the capacity, so shrink_to_fit() asks for the 256 MiB to be given back
    // before the next read.
    bytes.clear();
    bytes.shrink_to_fit();
    fs::resize_file(limit, 268435457);
    EXPECT_FALSE(read_bounded_file(limit, bytes, &error));
    EXPECT_EQ(error, "archive is too large");

    write_file(dir.path / "empty", "");
    EXPECT_TRUE(read_bounded_file(dir.path / "empty", bytes, &error));
    EXPECT_TRUE(bytes.empty());
    write_file(dir.path / "small", "abc");
    EXPECT_TRUE(read_bounded_file(dir.path / "small", bytes, &error));
    EXPECT_EQ(bytes, (std::vector<uint8_t>{'a', 'b', 'c'}));

    EXPECT_FALSE(read_bounded_file(dir.path / "missing", bytes, &error));
    EXPECT_EQ(error, "cannot open " + (dir.path / "missing").string());
    // A folder is told apart from a path that does not exist: the error is about reading, not
    // opening.
    EXPECT_FALSE(read_bounded_file(dir.path, bytes, &error));
    EXPECT_EQ(error, "cannot read " + dir.path.string());
}

}  // namespace
