// What killed installations leave in the mods root, cleared by the next start of the
// mod system: only this user's private folders that no running installation holds,
// removed without following links; a copy moved aside goes back to an empty place.
#include "catalog_support.h"
#include "forked_child.h"
#include "mods/installer.h"
#include "platform/clock.h"
#include "zip_builder.h"

#include <algorithm>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The names directly in `folder` that begin like an installation's private folders.
std::vector<std::string> private_folders(const fs::path &folder)
{
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (name.rfind(".staging-", 0) == 0 || name.rfind(".replaced-", 0) == 0)
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

class InstallLeftovers : public ::testing::Test {
protected:
    ScratchDir dir, outside, downloads;
    fs::path root() const { return dir.path; }

    // Opens the catalog, which clears what it may; the notices it had.
    std::vector<std::string> start()
    {
        std::string error;
        EXPECT_TRUE(ModManager::initialize(root(), test_game_id, test_target_crc, &error)) << error;
        return ModManager::instance().notices;
    }

    // demo 1.0.0 with `files` files of `size` bytes each.
    fs::path archive(size_t files, size_t size)
    {
        std::vector<TestZipEntry> entries(1);
        entries[0].name = "manifest.toml";
        entries[0].data = manifest_for("demo", "1.0.0");
        for (size_t i = 0; i < files; ++i) {
            entries.emplace_back();
            entries.back().name = "art/" + std::to_string(i) + ".bin";
            entries.back().data = std::string(size, char('a' + i % 26));
            entries.back().method = 0;
        }
        const std::vector<uint8_t> zip = build_zip(entries);
        const fs::path file = downloads.path / "demo.zevovu";
        write_file(file, std::string(zip.begin(), zip.end()));
        return file;
    }

    // The installed demo 1.0.0 is whole: its manifest and all its files.
    void expect_whole_package(size_t files, const std::string &when)
    {
        const fs::path folder = root() / "packages" / "demo" / "1.0.0";
        EXPECT_TRUE(fs::is_regular_file(folder / "manifest.toml")) << when;
        size_t count = 0;
        std::error_code ec;
        for (const auto &e : fs::directory_iterator(folder / "art", ec))
            count += fs::file_size(e.path()) == 4096 ? 1 : 0;
        EXPECT_EQ(count, files) << when;
    }
};

// Folders made by hand as a kill or another user would leave them, each with what the
// start does with it.
TEST_F(InstallLeftovers, OnlyThisUsersFoldersNoRunningInstallationHoldsGo)
{
    const bool root_user = geteuid() == 0;
    write_file(root() / "packages" / "demo" / "1.0.0" / "manifest.toml", manifest_for("demo", "1.0.0"));
    write_file(outside.path / "keep.txt", "the player's");
    // Ours, filled: removed, with what is inside.
    write_file(root() / ".staging-11" / "art" / "deep" / "a.bin", "x");
    write_file(root() / ".staging-11" / "manifest.toml", manifest_for("demo", "1.0.0"));
    // A copy moved aside whose new copy is in place: removed.
    write_file(root() / ".replaced-12" / "manifest.toml", manifest_for("demo", "1.0.0"));
    // A copy moved aside whose place is empty: back in its place.
    write_file(root() / ".replaced-13" / "manifest.toml", manifest_for("demo", "2.0.0"));
    write_file(root() / ".replaced-13" / "art.bin", "old art");
    // A copy moved aside that does not say which package it is: left, and said so.
    write_file(root() / ".replaced-14" / "manifest.toml", "format_version = 1\nid = \"demo");
    // A link of such a name to a folder elsewhere, and a file of such a name: left.
    fs::create_directory_symlink(outside.path, root() / ".staging-16");
    write_file(root() / ".staging-18", "a file");
    // Names that are not an installation's: left.
    fs::create_directories(root() / ".staging-x19");
    fs::create_directories(root() / ".staging-");
    // Ours, with a link inside to a folder elsewhere: removed, the link as a link.
    write_file(root() / ".staging-17" / "a.bin", "x");
    fs::create_directory_symlink(outside.path, root() / ".staging-17" / "out");
    // Empty, however new: removed (an installation that had not locked it yet makes it again).
    fs::create_directories(root() / (".staging-" + std::to_string(plat_now_ns())));
    fs::create_directories(root() / ".staging-1");
    // Another user's, and ours with another user's folder inside: theirs stays.
    if (root_user) {
        fs::create_directories(root() / ".staging-15");
        ASSERT_EQ(chown((root() / ".staging-15").c_str(), 65534, 65534), 0);
        write_file(root() / ".staging-21" / "mine.bin", "x");
        write_file(root() / ".staging-21" / "theirs" / "their.bin", "theirs");
        ASSERT_EQ(chown((root() / ".staging-21" / "theirs").c_str(), 65534, 65534), 0);
    }
    // Held by a running installation (another process holds its lock): left.
    fs::create_directories(root() / ".staging-20");
    std::vector<std::string> notices;
    {
        const LockHolder holder(root() / ".staging-20");
        ASSERT_TRUE(holder.holding()) << "the lock could not be taken";
        notices = start();
    }

    std::vector<std::string> left = {".staging-",    ".staging-16", ".staging-18", ".staging-20",
                                     ".staging-x19", ".replaced-14"};
    if (root_user) {
        left.push_back(".staging-15");
        left.push_back(".staging-21");
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(private_folders(root()), left);
    EXPECT_EQ(read_file(outside.path / "keep.txt"), "the player's");
    EXPECT_TRUE(fs::is_symlink(root() / ".staging-16"));
    if (root_user) {
        EXPECT_EQ(read_file(root() / ".staging-21" / "theirs" / "their.bin"), "theirs");
        EXPECT_FALSE(fs::exists(root() / ".staging-21" / "mine.bin"));
    }
    EXPECT_EQ(read_file(root() / "packages" / "demo" / "2.0.0" / "art.bin"), "old art");
    EXPECT_TRUE(fs::exists(root() / "packages" / "demo" / "1.0.0" / "manifest.toml"));
    EXPECT_EQ(ModManager::instance().installed["demo"].size(), 2u);  // the one put back is scanned
    const std::vector<std::string> said = {
        (root() / ".replaced-14").string() +
            " is left as it is: an interrupted installation moved it aside, and which package it is cannot be told "
            "(invalid or unsupported manifest field 'id' on line 2)",
        "mod package demo 2.0.0 is back in its folder: an interrupted installation had moved it aside"};
    EXPECT_EQ(std::set<std::string>(notices.begin(), notices.end()), std::set<std::string>(said.begin(), said.end()));
}

// A running installation's staging folder stays while another program starts.
TEST_F(InstallLeftovers, ARunningInstallationKeepsItsFolder)
{
    const fs::path mod = archive(3, 4096);
    ForkedChild installer([&](ForkedChild &self) {
        const InstallStepHook hook = [&](const char *step) {
            if (std::string(step) == "exists" && !self.pause_for_test())
                _exit(3);
            return std::error_code();
        };
        std::string error;
        return install_mod_package_at(root(), mod, nullptr, nullptr, &error, false, 42, hook) ? 0 : 1;
    });
    ASSERT_TRUE(installer.wait_paused()) << "the installation ended before it looked for the installed copy";
    start();
    EXPECT_EQ(private_folders(root()), std::vector<std::string>{".staging-42"});
    ASSERT_TRUE(installer.go_on());
    const int status = installer.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    expect_whole_package(3, "after the installation");
    EXPECT_TRUE(private_folders(root()).empty());
}

// An installation killed at each of its steps, replacing the installed copy, and then
// killed at times spread over its whole run: the next start leaves no private folder,
// and the package is whole (the old copy or the new one).
TEST_F(InstallLeftovers, AKilledInstallationLeavesNothingAfterTheNextStart)
{
    const size_t files = 64;
    const fs::path mod = archive(files, 4096);
    std::string error;
    ASSERT_TRUE(install_mod_package(root(), mod, nullptr, nullptr, &error, false)) << error;
    for (const char *step : {"exists", "replace", "create-package-folder", "publish"}) {
        EXPECT_TRUE(killed_at_step(step, [&](const InstallStepHook &hook) {
            std::string e;
            install_mod_package_at(root(), mod, nullptr, nullptr, &e, true, plat_now_ns(), hook);
        })) << step;
        EXPECT_FALSE(private_folders(root()).empty()) << step << ": the kill left nothing to clear";
        start();
        EXPECT_EQ(private_folders(root()), std::vector<std::string>()) << step;
        expect_whole_package(files, step);
    }
    // Killed after 0.5 ms to 12 ms: wherever it was, in the extraction or after it.
    size_t left_behind = 0;
    for (int round = 0; round < 24; ++round) {
        killed_after(useconds_t(500 + 500 * round), [&] {
            std::string e;
            install_mod_package(root(), mod, nullptr, nullptr, &e, true);
        });
        left_behind += private_folders(root()).size();
        start();
        const std::string when = "round " + std::to_string(round);
        EXPECT_EQ(private_folders(root()), std::vector<std::string>()) << when;
        expect_whole_package(files, when);
    }
    EXPECT_GT(left_behind, 0u) << "no kill left anything behind";
}

}  // namespace
