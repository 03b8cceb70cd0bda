// What killed Mesen HD pack imports leave in imports/, cleared by the next start of the
// mod system: only this user's staging folders that no running import holds, removed
// without following links; what an import published stays whole.
#include "catalog_support.h"
#include "forked_child.h"
#include "mods/hd/mesen_import.h"
#include "platform/clock.h"
#include "zip_builder.h"

#include <algorithm>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The names directly in `folder` that begin like an import's staging folder.
std::vector<std::string> staging_folders(const fs::path &folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind(".importing-", 0) == 0)
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

constexpr size_t k_tiles = 32;

class MesenImportLeftovers : public ::testing::Test {
protected:
    ScratchDir dir, outside, downloads;
    fs::path root() const { return dir.path; }
    fs::path imports() const { return dir.path / "imports"; }

    // Opens the catalog, which clears what it may.
    void start()
    {
        std::string error;
        EXPECT_TRUE(ModManager::initialize(root(), test_game_id, test_target_crc, &error)) << error;
    }

    // A ZIP download of one pack with k_tiles tiles of 4 KiB and a read-me; `variant`
    // makes the bytes, and so the import's id, differ.
    fs::path download(int variant)
    {
        std::vector<TestZipEntry> entries(2);
        entries[0].name = "Pack/hires.txt";
        entries[0].data = "<ver>106\n";
        entries[1].name = "README.txt";
        entries[1].data = "variant " + std::to_string(variant);
        for (size_t i = 0; i < k_tiles; ++i) {
            entries.emplace_back();
            entries.back().name = "Pack/tiles/" + std::to_string(i) + ".png";
            entries.back().data = std::string(4096, char('a' + i % 26));
            entries.back().method = 0;
        }
        const std::vector<uint8_t> zip = build_zip(entries);
        const fs::path file = downloads.path / ("pack-" + std::to_string(variant) + ".zip");
        write_file(file, std::string(zip.begin(), zip.end()));
        return file;
    }

    // Imports `file` through the manager's entry point, as the mod system does.
    bool import(const fs::path &file, std::string &error)
    {
        ModManager manager;
        manager.root = root();
        ModMesenPack out;
        return manager.import_mesen_download(ModHdPack(), file, out, &error);
    }

    // Every import published is whole: the pack with all its tiles, and the notice.
    void expect_published_whole(const std::string &when)
    {
        std::error_code ec;
        for (auto it = fs::directory_iterator(imports(), ec); !ec && it != fs::directory_iterator();
             it.increment(ec)) {
            const fs::path folder = it->path();
            if (folder.filename().string()[0] == '.')
                continue;
            EXPECT_TRUE(fs::is_regular_file(folder / "pack" / "hires.txt")) << when << ": " << folder;
            EXPECT_TRUE(fs::is_regular_file(folder / "notices" / "0-README.txt")) << when << ": " << folder;
            size_t tiles = 0;
            std::error_code tiles_error;
            for (const auto &tile : fs::directory_iterator(folder / "pack" / "tiles", tiles_error))
                tiles += fs::file_size(tile.path()) == 4096 ? 1 : 0;
            EXPECT_EQ(tiles, k_tiles) << when << ": " << folder;
        }
    }
};

// Folders made by hand as a kill or another user would leave them, each with what the
// start does with it.
TEST_F(MesenImportLeftovers, OnlyThisUsersFoldersNoRunningImportHoldsGo)
{
    const bool root_user = geteuid() == 0;
    write_file(outside.path / "keep.txt", "the player's");
    const std::string published(40, 'a');
    write_file(imports() / published / "pack" / "hires.txt", "<ver>106\n");
    // Ours, filled (unpacked and half copied): removed, with what is inside.
    write_file(imports() / ".importing-11" / "input" / "Pack" / "hires.txt", "<ver>106\n");
    write_file(imports() / ".importing-11" / "nested-2" / "deep" / "a.png", "png");
    write_file(imports() / ".importing-11" / "ready" / "pack" / "a.png", "png");
    // Named by a negative clock reading, and empty however new: removed.
    write_file(imports() / ".importing--12" / "input" / "a.png", "png");
    fs::create_directories(imports() / (".importing-" + std::to_string(plat_now_ns())));
    // Ours, with a link inside to a folder elsewhere: removed, the link as a link.
    write_file(imports() / ".importing-14" / "a.png", "png");
    fs::create_directory_symlink(outside.path, imports() / ".importing-14" / "out");
    // A link of such a name to a folder elsewhere, and a file of such a name: left.
    fs::create_directory_symlink(outside.path, imports() / ".importing-16");
    write_file(imports() / ".importing-18", "a file");
    // Names that are not an import's: left.
    fs::create_directories(imports() / ".importing-x19");
    fs::create_directories(imports() / ".importing-");
    // Another user's, and ours with another user's folder inside: theirs stays.
    if (root_user) {
        fs::create_directories(imports() / ".importing-15");
        ASSERT_EQ(chown((imports() / ".importing-15").c_str(), 65534, 65534), 0);
        write_file(imports() / ".importing-21" / "mine.png", "x");
        write_file(imports() / ".importing-21" / "theirs" / "their.png", "theirs");
        ASSERT_EQ(chown((imports() / ".importing-21" / "theirs").c_str(), 65534, 65534), 0);
    }
    // Held by a running import (another process holds its lock): left.
    write_file(imports() / ".importing-20" / "input" / "a.png", "png");
    {
        const LockHolder holder(imports() / ".importing-20");
        ASSERT_TRUE(holder.holding()) << "the lock could not be taken";
        start();
    }

    std::vector<std::string> left = {".importing-", ".importing-16", ".importing-18", ".importing-20",
                                     ".importing-x19"};
    if (root_user) {
        left.push_back(".importing-15");
        left.push_back(".importing-21");
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(staging_folders(imports()), left);
    EXPECT_EQ(read_file(outside.path / "keep.txt"), "the player's");
    EXPECT_TRUE(fs::is_symlink(imports() / ".importing-16"));
    EXPECT_EQ(read_file(imports() / ".importing-20" / "input" / "a.png"), "png");
    EXPECT_EQ(read_file(imports() / published / "pack" / "hires.txt"), "<ver>106\n");
    if (root_user) {
        EXPECT_EQ(read_file(imports() / ".importing-21" / "theirs" / "their.png"), "theirs");
        EXPECT_FALSE(fs::exists(imports() / ".importing-21" / "mine.png"));
    }

    // An imports/ that is a link leads elsewhere: nothing there is touched.
    fs::remove_all(imports());
    write_file(outside.path / ".importing-22" / "a.png", "png");
    fs::create_directory_symlink(outside.path, imports());
    start();
    EXPECT_EQ(read_file(outside.path / ".importing-22" / "a.png"), "png");
}

// A running import's staging folder stays while another program starts.
TEST_F(MesenImportLeftovers, ARunningImportKeepsItsFolder)
{
    const fs::path file = download(0);
    ForkedChild importer([&](ForkedChild &self) {
        const ModStepHook hook = [&](const char *step) {
            if (std::string(step) == "copy-pack" && !self.pause_for_test())
                _exit(3);
            return std::error_code();
        };
        ModManager manager;
        manager.root = root();
        ModMesenPack out;
        std::string error;
        return import_mesen_download_at(manager, ModHdPack(), file, out, &error, 42, hook) ? 0 : 1;
    });
    ASSERT_TRUE(importer.wait_paused()) << "the import ended before it copied the pack";
    start();
    EXPECT_EQ(staging_folders(imports()), std::vector<std::string>{".importing-42"});
    struct stat st = {};
    EXPECT_EQ(stat((imports() / ".importing-42").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "nobody else may open it and hold its lock";
    ASSERT_TRUE(importer.go_on());
    const int status = importer.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(staging_folders(imports()).empty());
    EXPECT_EQ(std::distance(fs::directory_iterator(imports()), fs::directory_iterator()), 1);
    expect_published_whole("after the import");
}

// An import killed at each of its steps, and then killed at times spread over runs of
// imports: the next start leaves no staging folder, every import published is whole,
// and the download imports afterwards.
TEST_F(MesenImportLeftovers, AKilledImportLeavesNothingAfterTheNextStart)
{
    const fs::path file = download(0);
    for (const char *step : {"lock-staging", "prepare", "copy-pack", "copy-notices", "publish"}) {
        EXPECT_TRUE(killed_at_step(step, [&](const ModStepHook &hook) {
            ModManager manager;
            manager.root = root();
            ModMesenPack out;
            std::string e;
            import_mesen_download_at(manager, ModHdPack(), file, out, &e, plat_now_ns(), hook);
        })) << step;
        EXPECT_FALSE(staging_folders(imports()).empty()) << step << ": the kill left nothing to clear";
        start();
        EXPECT_EQ(staging_folders(imports()), std::vector<std::string>()) << step;
        EXPECT_EQ(tree_of(imports()), std::vector<std::string>()) << step << ": nothing was published";
    }
    std::string error;
    EXPECT_TRUE(import(file, error)) << error;
    expect_published_whole("after the steps");

    // Killed after 0.5 ms to 32 ms: wherever it was, unpacking, copying or publishing.
    for (int variant = 1; variant <= 8; ++variant)
        download(variant);
    size_t left_behind = 0;
    for (int round = 0; round < 32; ++round) {
        int variant = 0;
        killed_after(useconds_t(500 + 1000 * round), [&] {
            // Each published import is taken away again, so each run is a whole import.
            variant = variant % 8 + 1;
            std::string e;
            import(downloads.path / ("pack-" + std::to_string(variant) + ".zip"), e);
            std::error_code ec;
            for (auto it = fs::directory_iterator(imports(), ec); !ec && it != fs::directory_iterator();
                 it.increment(ec))
                if (it->path().filename().string()[0] != '.') {
                    fs::remove_all(outside.path / it->path().filename(), ec);
                    fs::rename(it->path(), outside.path / it->path().filename(), ec);
                }
        });
        left_behind += staging_folders(imports()).size();
        start();
        const std::string when = "round " + std::to_string(round);
        EXPECT_EQ(staging_folders(imports()), std::vector<std::string>()) << when;
        expect_published_whole(when);
    }
    EXPECT_GT(left_behind, 0u) << "no kill left anything behind";
}

}  // namespace
