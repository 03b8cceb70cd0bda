// The kept fuzz corpora, replayed on every test run.
#include "fuzz/fuzz_bodies.h"
#include "mods_test_support.h"

namespace {

// Feeds stored inputs to the fuzz bodies, with one corpus folder per test, and names the file when
// a body returns false. The tests get their files from corpus() and stop if the list is empty,
// since a loop over nothing would pass. The manifest test also parses a few named seeds, which
// must be accepted as valid.
std::vector<std::filesystem::path> corpus(const char *name)
{
    std::vector<std::filesystem::path> files;
    for (const auto &entry : std::filesystem::directory_iterator(std::filesystem::path(VORTHUNE_SOURCE_DIR) /
                                                                 "tests/mods/corpus" / name))
        files.push_back(entry.path());
    // Directory iteration has no defined order; sorting makes runs and their failure output
    // repeatable.
    std::sort(files.begin(), files.end());
    return files;
}

TEST(FuzzCorpus, Manifest)
{
    auto files = corpus("manifest");
    ASSERT_FALSE(files.empty());
    for (const auto &file : files) {
        std::string bytes = read_file(file);
        // The length goes along because the bytes may contain zeros.
        EXPECT_TRUE(fuzz_manifest_one(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size())) << file;
    }
    // The seeds are valid manifests in every variant of line end.
    for (const char *seed : {"minimal.toml", "full.toml", "crlf.toml", "hd.toml"}) {
        // A new package and error text for each seed, so nothing carries over from the one before.
        ModPackage p;
        std::string error;
        auto path = std::filesystem::path(VORTHUNE_SOURCE_DIR) / "tests/mods/corpus/manifest" / seed;
        EXPECT_TRUE(read_manifest(path, p, &error)) << seed << ": " << error;
    }
}

TEST(FuzzCorpus, ZipListing)
{
    auto files = corpus("zip");
    ASSERT_FALSE(files.empty());
    for (const auto &file : files) {
        std::string bytes = read_file(file);
        EXPECT_TRUE(fuzz_zip_listing_one(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size())) << file;
    }
}

TEST(FuzzCorpus, Inflate)
{
    auto files = corpus("inflate");
    ASSERT_FALSE(files.empty());
    for (const auto &file : files) {
        std::string bytes = read_file(file);
        EXPECT_TRUE(fuzz_inflate_one(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size())) << file;
    }
}

}  // namespace
