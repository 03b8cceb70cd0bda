/*
 * Tests ZIP listing and extraction against archives made in memory, many of them with false
 * fields. Listing comes first and judges what the directory declares: names, flags, methods,
 * attributes and sizes. Extraction takes the listed entries and checks local headers, payloads and
 * checksums while writing below a scratch folder. The helpers turn both steps into an error text,
 * with an empty text for success, so that tables of cases can be compared line by line. A final
 * test reads archives written by Python's zipfile, so the reader is not measured against this
 * builder alone.
 */
#include "mods/mods.h"
#include "mods_test_support.h"
#include "zip_builder.h"

namespace fs = std::filesystem;

namespace {

// Makes an entry with true fields and the default deflate method; the cases then change single
// fields of it.
TestZipEntry file(const std::string &name, const std::string &data = "data")
{
    TestZipEntry e;
    e.name = name;
    e.data = data;
    return e;
}

// Reduces a listing to its error text, empty when it succeeded, so accepted and refused archives
// fit in one table.
std::string list_error(const std::vector<uint8_t> &archive, std::vector<ZipEntry> *out = nullptr)
{
    std::vector<ZipEntry> entries;
    std::string error;
    bool ok = zip_list_entries(archive, entries, &error);
    if (out)
        *out = entries;
    return ok ? "" : error;
}

TEST(ZipListing, TableOfCraftedArchives)
{
    auto one = [](TestZipEntry e) { return build_zip({std::move(e)}); };
    auto named = [&](const std::string &name) { return one(file(name)); };
    // Applies one change to a copy of the entry, so the entry passed in can be reused by other
    // cases.
    auto with = [](TestZipEntry e, auto change) {
        change(e);
        return build_zip({e});
    };
    // Holds one entry more than the limit, f0 to f4096. The accepted case drops the last one to
    // reach exactly 4096.
    std::vector<TestZipEntry> many;
    for (int i = 0; i < 4097; ++i)
        many.push_back(file(std::string(1, 'f').append(std::to_string(i)), ""));
    // The smallest archive, a bare end record of 22 bytes. Dropping its last byte gives the
    // 21-byte case.
    std::vector<uint8_t> end_only = build_zip({});
    auto options = [](auto change) {
        TestZipOptions o;
        change(o);
        return o;
    };

    // Cases come in pairs around a limit where there is one. The longest comment, 65535 bytes,
    // still leaves the end record within reach of the search; one trailing byte more puts it out
    // of reach. The encrypted entry with method 12 shows that encryption is reported before the
    // method. Expected paths show backslashes already turned into slashes, so the path checks see
    // the converted name.
    const struct {
        const char *what;
        std::vector<uint8_t> archive;
        std::string error;
    } cases[] = {
        {"21 bytes", std::vector<uint8_t>(end_only.begin(), end_only.end() - 1), "not a ZIP archive"},
        {"no end record", std::vector<uint8_t>(100, 0), "ZIP end record is missing"},
        {"longest comment", build_zip({file("a")}, options([](TestZipOptions &o) { o.comment = std::string(65535, 'c'); })), ""},
        {"record one byte further back", build_zip({file("a")}, options([](TestZipOptions &o) { o.comment = std::string(65535, 'c'); o.trailing = "x"; })), "ZIP end record is missing"},
        {"4096 entries", build_zip(std::vector<TestZipEntry>(many.begin(), many.end() - 1)), ""},
        {"4097 entries", build_zip(many), "ZIP central directory is invalid"},
        {"directory past the end", build_zip({file("a")}, options([](TestZipOptions &o) { o.directory_offset = 0x7FFFFFF0u; })),
         "ZIP central directory is invalid"},
        {"central signature wrong", build_zip({file("a")}, options([](TestZipOptions &o) { o.central_signature = 0x02014b51u; })),
         "ZIP entry record is invalid"},
        {"more records counted than present", build_zip({file("a")}, options([](TestZipOptions &o) { o.count = 2; })),
         "ZIP entry record is invalid"},
        {"encrypted", with(file("a"), [](TestZipEntry &e) { e.flags = 1; }), "encrypted ZIP entries are not supported"},
        {"encrypted with an odd method", with(file("a"), [](TestZipEntry &e) { e.flags = 1; e.method = 12; }),
         "encrypted ZIP entries are not supported"},
        {"bzip2", with(file("a"), [](TestZipEntry &e) { e.method = 12; }), "ZIP compression method is not supported"},
        {"deflate64", with(file("a"), [](TestZipEntry &e) { e.method = 9; }), "ZIP compression method is not supported"},
        {"stored", with(file("a"), [](TestZipEntry &e) { e.method = 0; }), ""},
        {"name past the end", [] {
             // Counts back from the end: 22 bytes of end record, then 46 fixed bytes and the 3 of
             // "abc" in the central record. This holds only while the archive has one entry and no
             // comment.
             std::vector<uint8_t> z = build_zip({file("abc")});
             // The name length of the central record, raised past the archive's end.
             size_t central = z.size() - 22 - (46 + 3);
             // Bytes 28 and 29 of a central record are the name length, here raised from 3 to
             // 65535.
             z[central + 28] = 0xFF;
             z[central + 29] = 0xFF;
             return z;
         }(), "ZIP entry name is truncated"},
        {"traversal", named("../x"), "unsafe ZIP path: ../x"},
        {"traversal inside", named("a/../../x"), "unsafe ZIP path: a/../../x"},
        {"dot element", named("a/./b"), "unsafe ZIP path: a/./b"},
        {"absolute", named("/etc/passwd"), "unsafe ZIP path: /etc/passwd"},
        {"absolute with a backslash", named("\\etc\\passwd"), "unsafe ZIP path: /etc/passwd"},
        {"drive prefix", named("D:x"), "unsafe ZIP path: D:x"},
        {"drive path", named("c:/windows/x"), "unsafe ZIP path: c:/windows/x"},
        {"reserved name", named("a/nul.png"), "unsafe ZIP path: a/nul.png"},
        {"reserved lpt1", named("lpt1"), "unsafe ZIP path: lpt1"},
        {"reserved com9", named("COM9.txt"), "unsafe ZIP path: COM9.txt"},
        {"trailing space", named("dir /x"), "unsafe ZIP path: dir /x"},
        {"trailing dot", named("x."), "unsafe ZIP path: x."},
        {"control character", named("a\tb"), "unsafe ZIP path: a\tb"},
        {"question mark", named("a?b"), "unsafe ZIP path: a?b"},
        {"empty name", named(""), "unsafe ZIP path: "},
        {"not UTF-8", named("bad\xff"), "unsafe ZIP path: bad\xff"},
        {"513 bytes", named(std::string(513, 'a')), "unsafe ZIP path: " + std::string(513, 'a')},
        {"symbolic link", with(file("link"), [](TestZipEntry &e) { e.external_attributes = 0120777u << 16; }),
         "unsafe ZIP path: link"},
        {"reparse point", with(file("dir/"), [](TestZipEntry &e) { e.external_attributes = 0x410; }),
         "unsafe ZIP path: dir/"},
        {"ordinary Unix file", with(file("f"), [](TestZipEntry &e) { e.external_attributes = 0100644u << 16; }), ""},
        {"duplicate in case", build_zip({file("Dir/a.txt"), file("dir/A.TXT")}), "duplicate ZIP path: dir/A.TXT"},
        {"folder and file of one name", build_zip({file("x/", ""), file("x")}), "duplicate ZIP path: x"},
        {"declared bomb", [] {
             // Listing goes by declared sizes, as the real data is four bytes each. Together they
             // declare 0x10000001 bytes, one more than the accepted case below.
             TestZipEntry a = file("a"), b = file("b");
             a.uncompressed_size = 0x08000000u;
             b.uncompressed_size = 0x08000001u;
             return build_zip({a, b});
         }(), "expanded archive exceeds the size limit"},
        {"exactly the size limit", [] {
             // The sum is 0x10000000, or 268435456 bytes, and still passes, so the limit is
             // inclusive.
             TestZipEntry a = file("a"), b = file("b");
             a.uncompressed_size = 0x08000000u;
             b.uncompressed_size = 0x08000000u;
             return build_zip({a, b});
         }(), ""},
        {"accepted names", build_zip({file("a\\b"), file("com0"), file(".git/config"), file("dir//", ""),
                                      file("x/.hidden/..y")}), ""},
    };
    // Names are compared without regard to case, and "x/" clashes with "x", because either pair
    // would land on one path on some file systems. Mode 0120777 in the upper 16 attribute bits
    // marks a Unix symbolic link, while 0x410 joins the Windows folder bit 0x10 with the reparse
    // bit 0x400.
    for (const auto &c : cases)
        EXPECT_EQ(list_error(c.archive), c.error) << c.what;
}

TEST(ZipListing, EntriesAsListed)
{
    // The mixed separators check that the listing gives one form of path, and the final slash
    // marks the entry as a folder.
    TestZipEntry folder = file("Pack\\Art/", "");
    folder.method = 0;
    TestZipEntry stored = file("Pack\\Art/readme.txt", "hello");
    stored.method = 0;
    std::vector<ZipEntry> entries;
    entries.push_back(ZipEntry{"kept", 0, 0, 0, 0, 0, false});  // the listing appends
    std::vector<uint8_t> archive = build_zip({folder, stored, file("big.bin", std::string(5000, 'z'))});
    // A null error pointer is accepted here, as the caller may not want the text.
    ASSERT_TRUE(zip_list_entries(archive, entries, nullptr));
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[1].name, "Pack/Art/");
    EXPECT_TRUE(entries[1].is_directory);
    EXPECT_EQ(entries[2].name, "Pack/Art/readme.txt");
    EXPECT_FALSE(entries[2].is_directory);
    EXPECT_EQ(entries[2].method, 0);
    EXPECT_EQ(entries[2].uncompressed_size, 5u);
    EXPECT_EQ(entries[2].crc32, 0x3610a686u);  // CRC-32 of "hello"
    EXPECT_EQ(entries[3].method, 8);
    EXPECT_EQ(entries[3].uncompressed_size, 5000u);
    EXPECT_LT(entries[3].compressed_size, 100u);
    // Offsets follow the order of writing. The folder takes 30 + 9 bytes and the text file 30 + 19
    // + 5, so the two headers compared here start at 93 and 39.
    EXPECT_GT(entries[3].local_header_offset, entries[2].local_header_offset);

    std::vector<ZipEntry> none;
    EXPECT_TRUE(zip_list_entries(build_zip({}), none, nullptr)) << "22 bytes, no entries";
    EXPECT_TRUE(none.empty());
}

// Gives each extraction test its own scratch folder and a helper that runs listing and extraction
// in turn.
class ZipExtract : public ::testing::Test {
protected:
    ScratchDir dir;

    // Lists, then extracts into a fresh "out" folder, and returns the extraction error or an empty
    // text. The listing is expected to succeed, so a case that should fail at listing does not
    // belong here.
    std::string extract_error(const std::vector<uint8_t> &archive)
    {
        std::vector<ZipEntry> entries;
        std::string error;
        EXPECT_TRUE(zip_list_entries(archive, entries, &error)) << error;
        // Clears what the previous case wrote, since a table runs many archives through the same
        // folder. Extraction has to create the folder itself.
        fs::remove_all(dir.path / "out");
        if (zip_extract_entries(archive, entries, dir.path / "out", &error))
            return "";
        return error;
    }
};

TEST_F(ZipExtract, WritesFilesAndFolders)
{
    TestZipEntry stored = file("stored.txt", "plain");
    stored.method = 0;
    std::string big(300000, '\0');
    // The low byte of i * 31 repeats every 256 bytes while i >> 7 changes every 128, so
    // neighbouring 256-byte stretches differ and a misplaced one would show up in the comparison.
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = char((i * 31) ^ (i >> 7));
    ASSERT_EQ(extract_error(build_zip({file("a/b/", ""), stored, file("a/b/c/deep.bin", big), file("empty", ""),
                                       file("win\\style.txt", "bs")})),
              "");
    // The folders "a", "a/b/c" and "win" have no entries of their own; they exist because
    // extraction creates the parents of each file.
    EXPECT_EQ(tree_of(dir.path / "out"),
              (std::vector<std::string>{"a", "a/b", "a/b/c", "a/b/c/deep.bin", "empty", "stored.txt", "win",
                                        "win/style.txt"}));
    EXPECT_EQ(read_file(dir.path / "out" / "stored.txt"), "plain");
    EXPECT_EQ(read_file(dir.path / "out" / "a/b/c/deep.bin"), big);
    EXPECT_EQ(read_file(dir.path / "out" / "empty"), "");
    EXPECT_EQ(read_file(dir.path / "out" / "win/style.txt"), "bs");
}

// Each archive here passes the listing, whose checks do not look at local headers or payloads, and
// must be stopped during extraction.
TEST_F(ZipExtract, RefusesLyingEntries)
{
    auto with = [](TestZipEntry e, auto change) {
        change(e);
        return build_zip({e});
    };
    // 48 bytes long. The cases declare 4 or 500 instead, to be wrong in either direction.
    TestZipEntry text = file("t.txt", "some text that deflates, some text that deflates");
    // The expected texts also fix which check answers. An entry that inflates to more or less than
    // its declared size is a failed inflation, not a checksum error; the checksum text appears
    // where the sizes are right. The payload of 0xff bytes fails at once, because its first bits
    // name a reserved deflate block type.
    const struct {
        const char *what;
        std::vector<uint8_t> archive;
        std::string error;
    } cases[] = {
        {"local header elsewhere", with(text, [](TestZipEntry &e) { e.local_header_offset = 7; }), "ZIP local entry is invalid"},
        {"local header past the end", with(text, [](TestZipEntry &e) { e.local_header_offset = 0x00FFFFFF; }),
         "ZIP local entry is invalid"},
        {"payload past the end", with(text, [](TestZipEntry &e) { e.compressed_size = 0x00FFFFFF; }),
         "ZIP entry payload is invalid"},
        {"stored sizes differ", with(text, [](TestZipEntry &e) { e.method = 0; e.uncompressed_size = 4; }),
         "stored ZIP entry has inconsistent size"},
        {"bad CRC", with(text, [](TestZipEntry &e) { e.crc32 = 0x12345678; }), "ZIP entry checksum failed: t.txt"},
        {"stored bad CRC", with(text, [](TestZipEntry &e) { e.method = 0; e.crc32 = 1; }), "ZIP entry checksum failed: t.txt"},
        {"bomb larger than declared", with(file("bomb", std::string(1 << 20, 'z')),
                                           [](TestZipEntry &e) { e.uncompressed_size = 1000; }),
         "cannot inflate ZIP entry: bomb"},
        {"smaller than declared", with(text, [](TestZipEntry &e) { e.uncompressed_size = 500; }),
         "cannot inflate ZIP entry: t.txt"},
        {"not deflate data", with(text, [](TestZipEntry &e) { e.payload = std::string("\xff\xff\xff\xff", 4); }),
         "cannot inflate ZIP entry: t.txt"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(extract_error(c.archive), c.error) << c.what;
}

// Places ordinary files where extraction needs folders. It calls the extractor directly, since
// extract_error would remove the obstacle along with "out".
TEST_F(ZipExtract, FolderFailures)
{
    // A file that is in the way of a later entry's folder.
    std::vector<uint8_t> archive = build_zip({file("thing", "x"), file("thing2/inner/x")});
    std::vector<ZipEntry> listed;
    ASSERT_TRUE(zip_list_entries(archive, listed, nullptr));
    fs::create_directories(dir.path / "out");
    // "thing" can be written, but "thing2/inner" cannot be created below a file.
    write_file(dir.path / "out" / "thing2", "a file where a folder should be");
    std::string error;
    EXPECT_FALSE(zip_extract_entries(archive, listed, dir.path / "out", &error));
    // rfind with position 0 matches only at the start, so this tests the prefix and leaves the
    // rest of the message open.
    EXPECT_EQ(error.rfind("cannot create archive parent directory: ", 0), 0u) << error;

    write_file(dir.path / "blocker", "x");
    // Here the output folder itself cannot be created, because its parent is a file; this fails
    // before any entry is handled.
    EXPECT_FALSE(zip_extract_entries(archive, listed, dir.path / "blocker" / "out", &error));
    EXPECT_EQ(error.rfind("cannot create staging directory: ", 0), 0u) << error;

    std::vector<uint8_t> folders = build_zip({file("d/", "")});
    // Listing appends, so the entries of the first archive have to go before the vector is reused.
    listed.clear();
    ASSERT_TRUE(zip_list_entries(folders, listed, nullptr));
    fs::remove_all(dir.path / "out");
    write_file(dir.path / "out" / "d", "x");
    // The entry is itself a folder, so the message differs from the one for a file's missing
    // parent.
    EXPECT_FALSE(zip_extract_entries(folders, listed, dir.path / "out", &error));
    EXPECT_EQ(error.rfind("cannot create archive directory: ", 0), 0u) << error;
}

// Has Python write one ordinary archive, which must extract, and one with a symbolic link, which
// must be refused.
TEST(ZipPython, ArchivesOfAnotherWriter)
{
    ScratchDir dir;
    fs::path script = dir.path / "make.py";
    // create_system 3 declares a Unix writer, which gives the upper 16 attribute bits their
    // meaning as a file mode.
    write_file(script,
               "import sys, zipfile\n"
               "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
               "    z.writestr('notes/', '')\n"
               "    z.writestr('notes/a.txt', 'alpha ' * 1000)\n"
               "    z.writestr(zipfile.ZipInfo('raw.bin'), bytes(range(256)) * 4, zipfile.ZIP_STORED)\n"
               "with zipfile.ZipFile(sys.argv[2], 'w') as z:\n"
               "    info = zipfile.ZipInfo('escape')\n"
               "    info.create_system = 3\n"
               "    info.external_attr = 0o120777 << 16\n"
               "    z.writestr(info, '/etc')\n");
    std::string command = "python3 " + script.string() + " " + (dir.path / "good.zip").string() + " " +
                          (dir.path / "link.zip").string() + " 2>/dev/null";
    // Any failure of the command skips the test, whether the interpreter is absent or the script
    // stops with an error.
    if (std::system(command.c_str()) != 0)
        GTEST_SKIP() << "python3 with zipfile is not available";
    std::vector<uint8_t> good;
    ASSERT_TRUE(read_bounded_file(dir.path / "good.zip", good, nullptr));
    std::vector<ZipEntry> entries;
    std::string error;
    ASSERT_TRUE(zip_list_entries(good, entries, &error)) << error;
    ASSERT_TRUE(zip_extract_entries(good, entries, dir.path / "out", &error)) << error;
    std::string alpha;
    // Rebuilds the 6000 bytes the script wrote, so the inflated text is compared in full.
    for (int i = 0; i < 1000; ++i)
        alpha += "alpha ";
    EXPECT_EQ(read_file(dir.path / "out/notes/a.txt"), alpha);
    // 256 byte values four times over; only the length is compared.
    EXPECT_EQ(read_file(dir.path / "out/raw.bin").size(), 1024u);

    std::vector<uint8_t> link;
    ASSERT_TRUE(read_bounded_file(dir.path / "link.zip", link, nullptr));
    entries.clear();
    // The link is refused while listing, before anything could be written to disk.
    EXPECT_FALSE(zip_list_entries(link, entries, &error));
    EXPECT_EQ(error, "unsafe ZIP path: escape");
}

}  // namespace
