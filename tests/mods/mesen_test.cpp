// Mesen HD packs: inspecting a folder, reading hires.txt, importing downloads (folders,
// hires.txt, ZIPs, nested ZIPs) into imports/ID with their notices, and the source status.
#include "catalog_support.h"
#include "platform/checksum.h"
#include "zip_builder.h"

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// Builds a ZIP in memory from pairs of name and data, in the given order. The data may be another
// ZIP passed through as_text, which is how the nested downloads are made.
std::vector<uint8_t> zip_of(const std::vector<std::pair<std::string, std::string>> &files)
{
    std::vector<TestZipEntry> entries;
    for (const auto &[name, data] : files) {
        TestZipEntry entry;
        entry.name = name;
        entry.data = data;
        // Method 0 is "stored" in the ZIP format: the data goes in uncompressed.
        entry.method = 0;
        entries.push_back(entry);
    }
    return build_zip(entries);
}

// TEXT followed by the number, appended (GCC 12 warns falsely on "x" + std::to_string).
std::string numbered(const char *text, int i)
{
    std::string name = text;
    name += std::to_string(i);
    return name;
}

// Copies by range and not as a C string, so zero bytes inside a ZIP survive and the length stays
// exact.
std::string as_text(const std::vector<uint8_t> &bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// Entries below `root` that are staging folders of an import.
std::vector<std::string> staging_left(const fs::path &imports)
{
    // Looks at direct children and not deeper. Published imports have their id as name, so they do
    // not match the prefix.
    std::vector<std::string> names;
    std::error_code ec;
    // The error_code forms keep a missing folder from throwing. An import refused early may not
    // have created imports yet, and that counts as nothing left. increment(ec) stands in for ++
    // for the same reason, and an error ends the loop.
    for (auto it = fs::directory_iterator(imports, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        // rfind with position 0 can match at the start and nowhere else, which makes this a prefix
        // test.
        if (it->path().filename().string().rfind(".importing-", 0) == 0)
            names.push_back(it->path().filename().string());
    }
    return names;
}

// inspect_mesen_pack walks a folder and gives back the files in it, or refuses the folder as a
// whole. Depth, links and the number of entries share one message; bad names have another, and a
// start folder that is a link has a third.
TEST(MesenInspect, LimitsNamesAndLinks)
{
    ScratchDir dir;
    std::vector<fs::path> files;
    std::string error;
    // An empty folder passes; the lack of a hires.txt is a matter for read_mesen_hires.
    EXPECT_TRUE(inspect_mesen_pack(dir.path, files, &error));
    EXPECT_TRUE(files.empty());
    // A path that does not exist gets the same message as a link.
    EXPECT_FALSE(inspect_mesen_pack(dir.path / "absent", files, &error));
    EXPECT_EQ(error, "Mesen input directory must not be a link");

    // Eight folders deep passes, nine fails.
    fs::path deep = dir.path / "deep";
    // "deep" is the first folder and the loop adds seven more, which makes eight.
    for (int i = 0; i < 7; ++i)
        deep /= "d";
    write_file(deep / "ok.png", "x");
    EXPECT_TRUE(inspect_mesen_pack(dir.path, files, &error)) << error;
    // Files come back with the path of the start folder in front, and the folders between are not
    // listed.
    EXPECT_EQ(files, std::vector<fs::path>{deep / "ok.png"});
    write_file(deep / "d" / "far.png", "x");
    EXPECT_FALSE(inspect_mesen_pack(dir.path, files, &error));
    EXPECT_EQ(error, "Mesen pack has links, unsupported files or too many directory entries");
    fs::remove_all(dir.path / "deep");

    // Linux accepts these names, but Windows reserves them or changes them: device names count in
    // any case and with or without an extension, and a final dot or space is dropped there. A .git
    // entry is refused as well.
    for (const char *name : {"con.png", "Aux", "lpt3.txt", ".git", "dot.", "space ", "what?.png"}) {
        ScratchDir bad;
        write_file(bad.path / name, "x");
        EXPECT_FALSE(inspect_mesen_pack(bad.path, files, &error)) << name;
        EXPECT_EQ(error, "Mesen pack contains an unsafe asset path") << name;
    }
    // The number has to match a reserved one: lpt3 is refused above, while com0 and lpt10 are
    // ordinary names.
    for (const char *name : {"com0.png", "lpt10.txt"}) {
        ScratchDir good;
        write_file(good.path / name, "x");
        files.clear();
        EXPECT_TRUE(inspect_mesen_pack(good.path, files, &error)) << name;
    }

    ScratchDir linked;
    fs::create_directories(linked.path / "inner");
    // The link leads to a folder of the same pack, so staying inside the pack does not make a link
    // acceptable.
    fs::create_directory_symlink(linked.path / "inner", linked.path / "again");
    EXPECT_FALSE(inspect_mesen_pack(linked.path, files, &error));
    EXPECT_EQ(error, "Mesen pack has links, unsupported files or too many directory entries");
    // Now the link is the start folder itself. Its target is an empty folder, which would pass if
    // the link were followed.
    EXPECT_FALSE(inspect_mesen_pack(linked.path / "again", files, &error));
    EXPECT_EQ(error, "Mesen input directory must not be a link");
}

// Both limits are inclusive: 4096 entries and 268435456 bytes pass, and one more of either is
// refused.
TEST(MesenInspect, CountAndSizeLimits)
{
    ScratchDir dir;
    // These 4095 files and the folder below make exactly 4096 entries.
    for (int i = 0; i < 4095; ++i)
        write_file(dir.path / numbered("f", i), "");
    fs::create_directories(dir.path / "sub");  // folders count as entries
    std::vector<fs::path> files;
    std::string error;
    EXPECT_TRUE(inspect_mesen_pack(dir.path, files, &error)) << error;
    // The folder used up an entry but is not among the files.
    EXPECT_EQ(files.size(), 4095u);
    // Entry 4097. It lies in the subfolder, so the count runs over the whole tree and not folder
    // by folder.
    write_file(dir.path / "sub" / "one-more", "");
    EXPECT_FALSE(inspect_mesen_pack(dir.path, files, &error));
    EXPECT_EQ(error, "Mesen pack has links, unsupported files or too many directory entries");

    ScratchDir big;
    write_file(big.path / "a.bin", "");
    write_file(big.path / "b.bin", "");
    // resize_file needs an existing file, hence the empty writes above. No data is written for the
    // added length, so the 256 MiB take hardly any time or disk space.
    fs::resize_file(big.path / "a.bin", 268435456u - 10u);  // sparse
    // Both files together are exactly at the limit. Neither is over it alone, not even after the
    // next resize, so it is the sum that counts.
    fs::resize_file(big.path / "b.bin", 10u);
    files.clear();
    EXPECT_TRUE(inspect_mesen_pack(big.path, files, &error)) << error;
    fs::resize_file(big.path / "b.bin", 11u);
    EXPECT_FALSE(inspect_mesen_pack(big.path, files, &error));
    EXPECT_EQ(error, "Mesen pack exceeds the size limit");
}

TEST(MesenHires, ReadsTagsPatchAndSupportedRoms)
{
    const std::string sha = std::string(40, 'a');
    const std::string upper = std::string(40, 'A');
    struct Case {
        const char *name;
        std::string text;
        std::string error;  // empty: read
        std::string patch;
        std::vector<std::string> roms;
    };
    const std::string bom = "\xEF\xBB\xBF";
    // In the second case the blanks are trimmed, the mark before <supportedRom> is dropped, the
    // patch line is split at its comma and the digests become lower case. Nothing is trimmed after
    // the mark, so a blank between it and <ver> hides the tag. A supported ROM of the wrong length
    // is skipped, but a patch digest of 39 or 41 digits refuses the pack. The last case lacks
    // <ver> too, yet the patch error is the one reported.
    const Case cases[] = {
        {"only ver", "<ver>106\n", "", "", {}},
        {"crlf, blanks, bom", "  <ver>106\r\n" + bom + "<supportedRom>" + upper + "\r\n\t<patch>p.ips, " + upper +
                                  " \r\n",
         "", "p.ips", {sha}},
        {"bom then blank", bom + " <ver>106\n", "Selected download is not a Mesen HD pack", "", {}},
        {"capital tag", "<VER>106\n", "Selected download is not a Mesen HD pack", "", {}},
        {"short rom skipped", "<ver>1\n<supportedRom>abc\n<supportedRom>" + sha + "\n", "", "", {sha}},
        {"two patches", "<ver>1\n<patch>p.ips," + sha + "\n<patch>p.ips," + sha + "\n",
         "The Mesen pack must declare one valid IPS patch", "", {}},
        {"no comma", "<ver>1\n<patch>p.ips\n", "The Mesen pack must declare one valid IPS patch", "", {}},
        {"39 digits", "<ver>1\n<patch>p.ips," + sha.substr(1) + "\n", "The Mesen pack has an invalid or missing IPS patch",
         "", {}},
        {"41 digits", "<ver>1\n<patch>p.ips," + sha + "a\n", "The Mesen pack has an invalid or missing IPS patch", "", {}},
        {"dot dot", "<ver>1\n<patch>../p.ips," + sha + "\n", "The Mesen pack has an invalid or missing IPS patch", "", {}},
        {"a folder", "<ver>1\n<patch>folder," + sha + "\n", "The Mesen pack has an invalid or missing IPS patch", "", {}},
        {"missing", "<ver>1\n<patch>gone.ips," + sha + "\n", "The Mesen pack has an invalid or missing IPS patch", "",
         {}},
        {"patch error before the end", "<patch>gone.ips," + sha + "\n",
         "The Mesen pack has an invalid or missing IPS patch", "", {}},
    };
    for (const Case &c : cases) {
        ScratchDir pack;
        write_file(pack.path / "hires.txt", c.text);
        // An IPS file without records: the PATCH header directly followed by the EOF marker. The
        // digest in the cases is made up, so reading takes it as declared and does not compare it
        // with this file.
        write_file(pack.path / "p.ips", "PATCHEOF");
        // For the case "a folder": the path exists, but a patch has to be a regular file.
        fs::create_directories(pack.path / "folder");
        ModMesenPack out;
        // hires.txt does not contain the import id, so reading it must leave this field as it was.
        out.import_id = "kept";
        std::string error;
        bool ok = read_mesen_hires(pack.path, out, &error);
        // An empty expected error stands for success, so a case that reads when it should not
        // fails here too.
        EXPECT_EQ(ok, c.error.empty()) << c.name << ": " << error;
        if (!ok) {
            EXPECT_EQ(error, c.error) << c.name;
            continue;
        }
        EXPECT_EQ(out.directory, pack.path) << c.name;
        EXPECT_EQ(out.patch, c.patch) << c.name;
        // Without a patch the digest stays empty. The second case gives it in upper case and
        // expects it back in lower case.
        EXPECT_EQ(out.patch_sha1, c.patch.empty() ? "" : sha) << c.name;
        EXPECT_EQ(out.supported_roms, c.roms) << c.name;
        EXPECT_EQ(out.import_id, "kept") << c.name;
    }
    ScratchDir empty;
    ModMesenPack out;
    std::string error;
    EXPECT_FALSE(read_mesen_hires(empty.path, out, &error));
    EXPECT_EQ(error, "The Mesen pack has no hires.txt");
    // One that is there but cannot be read says why.
    fs::create_directories(empty.path / "hires.txt");
    // Something of that name exists now, so the message must differ from the one for a missing
    // hires.txt.
    EXPECT_FALSE(read_mesen_hires(empty.path, out, &error));
    EXPECT_EQ(error, "The Mesen pack's hires.txt cannot be read: a folder, not a regular file");
    // mkfifo fails if the name is taken, so the folder has to go first.
    fs::remove(empty.path / "hires.txt");
    ASSERT_EQ(mkfifo((empty.path / "hires.txt").c_str(), 0600), 0);
    // Nothing writes to this FIFO, so an ordinary open for reading would wait forever. The kind of
    // file has to be known before such an open, or the test hangs here.
    EXPECT_FALSE(read_mesen_hires(empty.path, out, &error));
    EXPECT_EQ(error, "The Mesen pack's hires.txt cannot be read: a FIFO, not a regular file");
}

// Gives each test its own import root, a separate folder for downloads and a manager. The helpers
// imported and import_error run one import, check the expected outcome and check that no staging
// folder is left behind, whether the import worked or not.
class MesenImport : public ::testing::Test {
protected:
    bool import(const fs::path &download, ModMesenPack &out, std::string &error)
    {
        // A descriptor with default values: it does not require a patch, so a pack with nothing
        // but a <ver> line can be imported.
        ModHdPack pack;
        return manager.import_mesen_download(pack, download, out, &error);
    }

    std::string import_error(const fs::path &download)
    {
        ModMesenPack out;
        std::string error;
        EXPECT_FALSE(import(download, out, error)) << download;
        EXPECT_TRUE(staging_left(root.path / "imports").empty()) << download;
        return error;
    }

    ModMesenPack imported(const fs::path &download)
    {
        ModMesenPack out;
        std::string error;
        // EXPECT does not stop the test, so after a failed import the caller gets whatever out
        // holds.
        EXPECT_TRUE(import(download, out, error)) << download << ": " << error;
        EXPECT_TRUE(staging_left(root.path / "imports").empty());
        return out;
    }

    fs::path zip_file(const std::string &name, const std::vector<uint8_t> &bytes)
    {
        // Downloads lie outside the import root, so the listings of imports show nothing but what
        // the import made.
        fs::path file = files.path / name;
        write_file(file, as_text(bytes));
        return file;
    }

    // GoogleTest builds a new fixture and calls this before each test, so packs published by one
    // test are not found by another.
    void SetUp() override { manager.root = root.path; }

    // Members are destroyed in reverse order, so the manager goes first, while both folders still
    // exist.
    ScratchDir root;
    ScratchDir files;
    ModManager manager;
};

TEST_F(MesenImport, FolderAndHiresSelections)
{
    fs::path pack = files.path / "Pack";
    write_file(pack / "hires.txt", "<ver>106\n<supportedRom>" + std::string(40, 'b') + "\n");
    write_file(pack / "tiles" / "a.png", "png");
    write_file(pack / "README.md", "readme");
    ModMesenPack out = imported(pack);
    ASSERT_TRUE(is_sha1_text(out.import_id));
    const fs::path published = root.path / "imports" / out.import_id;
    // The result points at the published copy and not at the folder that was selected.
    EXPECT_EQ(out.directory, published / "pack");
    EXPECT_EQ(out.supported_roms, std::vector<std::string>{std::string(40, 'b')});
    // The README at the top of the pack stays where it is and is also copied to notices, with a
    // number in front.
    EXPECT_EQ(tree_of(published), (std::vector<std::string>{"notices", "notices/0-README.md", "pack",
                                                             "pack/README.md", "pack/hires.txt", "pack/tiles",
                                                             "pack/tiles/a.png"}));

    // The hires.txt of the folder names the same download; the same content, the same id.
    EXPECT_EQ(imported(pack / "hires.txt").import_id, out.import_id);
    // The same files under another folder name: the name of the selected folder does not enter the
    // id.
    fs::path twin = files.path / "Twin";
    fs::copy(pack, twin, fs::copy_options::recursive);
    EXPECT_EQ(imported(twin).import_id, out.import_id);
    // The bytes stay the same and only a name changes, yet the id must change, so the paths inside
    // the pack are part of it.
    fs::rename(twin / "tiles" / "a.png", twin / "tiles" / "b.png");
    EXPECT_NE(imported(twin).import_id, out.import_id);

    fs::path linked = files.path / "Linked";
    fs::copy(pack, linked, fs::copy_options::recursive);
    fs::create_symlink(linked / "hires.txt", linked / "tiles" / "again.txt");
    EXPECT_EQ(import_error(linked), "Mesen pack has links, unsupported files or too many directory entries");
    fs::create_directory_symlink(pack, files.path / "PackLink");
    EXPECT_EQ(import_error(files.path / "PackLink"), "Mesen input directory must not be a link");

    // Selecting a hires.txt means selecting its parent folder, so /hires.txt in the next check
    // comes down to / and is refused with it.
    EXPECT_EQ(import_error("/"), "Select one Mesen pack download");
    EXPECT_EQ(import_error("/hires.txt"), "Select one Mesen pack download");
    // The special name is matched with its case. HIRES.TXT is taken for a download file and fails
    // as a ZIP, although its text would do for a hires.txt.
    write_file(files.path / "HIRES.TXT", "<ver>106\n");
    EXPECT_EQ(import_error(files.path / "HIRES.TXT"), "not a ZIP archive");
}

TEST_F(MesenImport, ZipDownloads)
{
    const std::string ver = "<ver>106\n";
    struct Case {
        const char *name;
        std::vector<uint8_t> zip;
        std::string error;  // empty: one pack imported
    };
    const std::vector<uint8_t> inner = zip_of({{"hires.txt", ver}, {"a.png", "png"}});
    // Holds nothing but another ZIP. Packed once more it gives two nested levels, the deepest that
    // pass; the case with m.zip adds a third.
    const std::vector<uint8_t> middle = zip_of({{"inner.zip", as_text(inner)}});
    // A hires.txt at the top settles the search, so the one in sub is not a second pack. Once a
    // pack is found, a ZIP inside it is an ordinary file: the data of extra.zip is no archive and
    // that does not matter. Without a pack, a nested ZIP is opened, and its ending may be in upper
    // case. nul.png is refused by the path check for ZIP entries, hence a different message from
    // the one for folders.
    const Case cases[] = {
        {"pack at the top", zip_of({{"hires.txt", ver}, {"sub/hires.txt", ver}}), ""},
        {"pack in a folder", zip_of({{"Pack/hires.txt", ver}, {"Pack/extra.zip", "never opened"}}), ""},
        {"two packs", zip_of({{"A/hires.txt", ver}, {"B/hires.txt", ver}}),
         "Download contains multiple HD packs; select the desired inner pack ZIP"},
        {"no pack", zip_of({{"readme.txt", "hello"}}), "No Mesen HD pack found in this download"},
        {"one nested zip", zip_of({{"pack.ZIP", as_text(inner)}}), ""},
        {"two nested zips", zip_of({{"outer.zip", as_text(middle)}}), ""},
        {"three nested zips", zip_of({{"outer.zip", as_text(zip_of({{"m.zip", as_text(middle)}}))}}),
         "Mesen download has too many nested ZIP levels"},
        {"not a pack", zip_of({{"hires.txt", "no version line"}}), "Selected download is not a Mesen HD pack"},
        {"unsafe", zip_of({{"Pack/hires.txt", ver}, {"Pack/nul.png", "x"}}),
         "unsafe ZIP path: Pack/nul.png"},
    };
    int n = 0;
    for (const Case &c : cases) {
        // The name has no .zip ending, so a selected file is recognised as an archive without it.
        fs::path download = zip_file(numbered("download-", ++n), c.zip);
        if (c.error.empty()) {
            ModMesenPack out = imported(download);
            EXPECT_TRUE(fs::is_regular_file(out.directory / "hires.txt")) << c.name;
            // For a ZIP the id is the SHA-1 of the downloaded file, even if the pack sits in a
            // nested ZIP. A folder has no such single file, and its id depends on paths and
            // content as tested above.
            EXPECT_EQ(out.import_id, sha1_hex(c.zip)) << c.name;
        } else {
            EXPECT_EQ(import_error(download), c.error) << c.name;
        }
    }
}

TEST_F(MesenImport, EntryLimitCountsEveryArchive)
{
    // The outer ZIP has 3999 junk files and pack.zip, so 4000 entries. With 96 inner files the
    // total is 4096 and passes; with 97 it is 4097 and fails, although each archive alone is under
    // the limit.
    for (int nested : {96, 97}) {
        std::vector<std::pair<std::string, std::string>> outer_files;
        for (int i = 0; i < 3999; ++i)
            outer_files.push_back({numbered("junk/", i), ""});
        std::vector<std::pair<std::string, std::string>> inner_files{{"hires.txt", "<ver>106\n"}};
        // Starts at 1 because hires.txt already counts as an inner file.
        for (int i = 1; i < nested; ++i)
            inner_files.push_back({numbered("t", i), ""});
        outer_files.push_back({"pack.zip", as_text(zip_of(inner_files))});
        fs::path download = zip_file(numbered("limit-", nested), zip_of(outer_files));
        if (nested == 96)
            imported(download);
        else
            EXPECT_EQ(import_error(download), "Nested Mesen download exceeds the total size/file limit");
    }
}

TEST_F(MesenImport, NoticesAndRepeatedImports)
{
    // The first four entries lie at the top of the download and count as notices, with or without
    // an extension. The two in extra have matching names but lie too deep. The pack is in a folder
    // of its own here, so notices are taken from beside it too.
    const std::vector<uint8_t> zip = zip_of({{"README.txt", "r"},
                                             {"notes.md", "n"},
                                             {"LICENSE", "l"},
                                             {"COPYING", "c"},
                                             {"extra/readme.TXT", "not a notice"},
                                             {"extra/License", "not a notice"},
                                             {"Pack/hires.txt", "<ver>106\n"}});
    fs::path download = zip_file("noticed.zip", zip);
    ModMesenPack out = imported(download);
    const fs::path published = root.path / "imports" / out.import_id;
    std::vector<std::string> notices;
    for (const auto &entry : fs::directory_iterator(published / "notices"))
        notices.push_back(entry.path().filename().string());
    // directory_iterator gives no fixed order. The numbers follow the byte order of the names, in
    // which upper case comes first: COPYING, LICENSE, README.txt and then notes.md.
    std::sort(notices.begin(), notices.end());
    EXPECT_EQ(notices, (std::vector<std::string>{"0-COPYING", "1-LICENSE", "2-README.txt", "3-notes.md"}));

    // The second import finds the published copy and touches nothing.
    write_file(published / "pack" / "marker", "left alone");
    // Publishing the pack again would replace the folder and lose the marker, or leave a second
    // copy; the checks below rule out both.
    ModMesenPack again = imported(download);
    EXPECT_EQ(again.import_id, out.import_id);
    EXPECT_EQ(read_file(published / "pack" / "marker"), "left alone");
    // The one extra entry is the published folder itself, which its own listing leaves out. A
    // second copy or a leftover would raise the count.
    EXPECT_EQ(tree_of(root.path / "imports").size(), tree_of(published).size() + 1);
}

// Asking for the status also does the work: once a path is chosen, hd_source_status imports the
// download, records the id in the state and keeps the loaded pack in mesen_packs. The test follows
// these places while the files on disk are taken away.
TEST(MesenSource, StatusesAndTheCache)
{
    CatalogDir dir;
    // Three features with one pack each, so that one download can serve all of them and still give
    // different answers: the first asks for nothing more, the second names an artwork provider and
    // the third requires a patch.
    dir.add("m", "1",
            feature_section("hd") +
                "[[hd_pack]]\nfeature = \"hd\"\nsource = \"mesen\"\nresource_id = \"pack\"\nlabel = \"Pack\"\n" +
                feature_section("art") +
                "[[hd_pack]]\nfeature = \"art\"\nsource = \"mesen\"\nresource_id = \"art\"\nlabel = \"Art\"\n"
                "artwork_provider = \"native.rules\"\n" +
                feature_section("needs") +
                "[[hd_pack]]\nfeature = \"needs\"\nsource = \"mesen\"\nresource_id = \"need\"\nlabel = \"Need\"\n"
                "require_patch = true\n");
    ModManager &m = dir.open();
    const ModPackage &p = *m.active_package("m");
    ScratchDir files;
    fs::path download = files.path / "pack.zip";
    write_file(download, as_text(zip_of({{"hires.txt", "<ver>106\n"}})));

    EXPECT_EQ(hd_source_status(m, p, p.hd_packs[0], false).text, "Choose your original Mesen pack download");
    // Paths are stored under the resource id, without the feature.
    m.state["m"].resource_paths = {{"pack", download.string()}, {"art", download.string()}, {"need", download.string()}};
    ModResourceStatus ready = hd_source_status(m, p, p.hd_packs[0], false);
    EXPECT_TRUE(ready.ok);
    EXPECT_EQ(ready.text, "Imported and ready");
    // at throws if the status call recorded no import, so a missing id ends the test here.
    const std::string id = m.state.at("m").resource_imports.at("pack");
    // The cache key joins package, feature and resource with colons, while the state of a package
    // uses the resource id alone.
    EXPECT_EQ(m.mesen_packs.at("m:hd:pack").import_id, id);

    // The same download was ready for the first pack, so what is lacking here is the provider.
    EXPECT_EQ(hd_source_status(m, p, p.hd_packs[1], false).text,
              "No native artwork provider is available for this ROM revision");
    // The hires.txt has a <ver> line and no <patch> line, which is enough for a pack but not for
    // this descriptor.
    ModResourceStatus needs = hd_source_status(m, p, p.hd_packs[2], false);
    EXPECT_EQ(needs.text, "The selected Mesen pack is missing its required IPS patch");
    // A refused pack must not stay in the cache, where an unforced call could find it and report
    // it as ready.
    EXPECT_EQ(m.mesen_packs.count("m:needs:need"), 0u);

    // Unforced, the same path answers from the cache; forced, the import is loaded by its id.
    fs::remove_all(m.root / "imports" / id);
    EXPECT_TRUE(hd_source_status(m, p, p.hd_packs[0], false).ok);
    // With the published copy removed above and the download overwritten, nothing on disk can
    // supply the pack. The forced call has to fail and take the old entry out of the cache.
    write_file(download, "no longer a zip");
    EXPECT_FALSE(hd_source_status(m, p, p.hd_packs[0], true).ok);
    EXPECT_EQ(m.mesen_packs.count("m:hd:pack"), 0u);
}

}  // namespace
