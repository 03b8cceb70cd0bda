// What the player asks the real program to remove, by a path through a link another user
// planted in a shared folder (sticky, anyone may write, as /tmp is): the launcher's
// removal of a mod package, installed or damaged, from a packages folder the player
// opened to everyone. The kernel would follow the link into a folder only root may enter
// and delete root's files there; the removal is refused in one line instead, and root's
// files keep their bytes. The links the kernel itself would follow (the player's own)
// still are, and a link at the end of the path is removed as a link.
//
// The links belong to the user nobody (planted with `ln -s` under setpriv), so these
// cases need root and are skipped without it.
#include "host_test_support.h"
#include "window_support.h"
#include "tests/support/hostile_files.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The launcher's clicks in a 1000 x 700 window, on the mods page: the damaged package's
// Remove under its reason, or the Installed packages list, the package's Remove, and
// then the question's Remove.
const char *const k_remove_damaged = "size:1000x700;wait:10;view:mods;wait:10;click:66,268;wait:10;click:482,390;"
                                     "wait:10;quit";
const char *const k_remove_installed = "size:1000x700;wait:10;view:mods;wait:10;click:152,148;wait:10;"
                                       "click:406,306;wait:10;click:554,381;wait:10;quit";

const std::string k_link_refusal =
    "a link owned by another user (uid 65534) in a folder anyone may write (sticky); such a link is not followed";

std::vector<std::string> tree_of(const std::string &folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        names.push_back(it->path().lexically_relative(folder).generic_string());
    std::sort(names.begin(), names.end());
    return names;
}

// A mod package whose removal the player asks for: the launcher removes
// MODS/packages/cut/1.0, and the folder `link` of that path (from MODS/packages) is a
// link to the same part of root's folder "victim", which only root may enter. Its owner
// and the sticky folder it stands in decide whether a removal may follow it.
TEST(HostileRemovals, ALinkAnotherUserPlantedOnTheWayToARemovedPackageIsNotFollowed)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "planting a link as another user needs root";
    const std::string good = "format_version = 1\nid = \"cut\"\nversion = \"1.0\"\nname = \"Cut\"\n"
                             "[[target]]\ngame_id = \"vorthune-usa\"\nrom_crc32 = \"" + cartridge_body_crc32() + "\"\n"
                             "[[feature]]\nid = \"mono\"\nname = \"Monochrome\"\n";
    const std::string damaged = "format_version = 1\nid = \"cut\"\nversion = \"1.";
    const struct {
        const char *name;
        bool is_damaged;
        const char *link;   // "cut" (the package's folder) or "cut/1.0" (the version's folder)
        bool of_nobody;     // planted by nobody, else the player's own
        bool refused;       // the removal is refused and root's files stay
        std::vector<std::string> victim_after;
    } cases[] = {
        {"another user's link as the package's folder, an installed package", false, "cut", true, true,
         {"1.0", "1.0/keep.bin", "1.0/manifest.toml"}},
        {"another user's link as the package's folder, a damaged package", true, "cut", true, true,
         {"1.0", "1.0/keep.bin", "1.0/manifest.toml"}},
        // At the end of the path a link is the name removed, never followed.
        {"another user's link as the version's folder", false, "cut/1.0", true, false,
         {"1.0", "1.0/keep.bin", "1.0/manifest.toml"}},
        // The player's own link is followed, as the kernel would: the package behind it goes.
        {"the player's own link as the package's folder", false, "cut", false, false, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Xvfb x("1280x1024x24");
        ASSERT_FALSE(x.display().empty());
        ShortFolder dir;
        ASSERT_FALSE(dir.path.empty());
        const std::string mods = dir.path + "/mods", packages = mods + "/packages", victim = dir.path + "/victim";
        std::filesystem::create_directories(victim + "/1.0");
        host_write_file(victim + "/1.0/manifest.toml", c.is_damaged ? damaged : good);
        host_write_file(victim + "/1.0/keep.bin", "root's own");
        ASSERT_EQ(chmod(victim.c_str(), 0700), 0);
        // The player opened the packages folder (or the package's) to everyone, sticky.
        std::filesystem::create_directories(packages);
        const std::string link = packages + "/" + c.link;
        const std::string shared = std::filesystem::path(link).parent_path().string();
        std::filesystem::create_directories(shared);
        for (const std::string &f : {dir.path, mods, packages})
            ASSERT_EQ(chmod(f.c_str(), 0755), 0);
        ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
        const std::string points = std::string(c.link) == "cut" ? "../../victim" : "../../../victim/1.0";
        if (c.of_nobody) {
            ASSERT_TRUE(plant_link(points, link));
        } else {
            ASSERT_EQ(symlink(points.c_str(), link.c_str()), 0);
        }
        std::vector<std::string> fingerprints;
        for (const char *name : {"/1.0/manifest.toml", "/1.0/keep.bin"})
            fingerprints.push_back(hostile_fingerprint(victim + name));

        x_allocations_unchecked(true);
        const WindowRun r = run_window(x.display(), dir.path,
                                       {demo_cartridge(), "--config", dir.path + "/config.ini", "--exit-after", "30",
                                        "--mods-root", mods},
                                       {{"VURUDOVE_NO_LAUNCHER", "0"},
                                        {"HOME", dir.path},
                                        {"ZKL_SCRIPT", c.is_damaged ? k_remove_damaged : k_remove_installed}});
        x_allocations_unchecked(false);
        ASSERT_EQ(r.code, 0) << r.err;
        if (!c.is_damaged) {
            EXPECT_EQ(r.err.find("cannot be used"), std::string::npos) << r.err;
        }
        const std::string refusal =
            "[Mods] cannot remove " + packages + "/cut/1.0: " + k_link_refusal + "; it is left as it is\n";
        if (c.refused) {
            EXPECT_NE(r.err.find(refusal), std::string::npos) << r.err;
            EXPECT_EQ(hostile_fingerprint(victim + "/1.0/manifest.toml"), fingerprints[0]);
            EXPECT_EQ(hostile_fingerprint(victim + "/1.0/keep.bin"), fingerprints[1]);
            EXPECT_TRUE(std::filesystem::is_symlink(link));
        } else {
            EXPECT_EQ(r.err.find("cannot remove"), std::string::npos) << r.err;
            // The version is gone from the packages folder.
            EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(packages + "/cut/1.0")));
        }
        EXPECT_EQ(tree_of(victim), c.victim_after);
    }
}

}  // namespace
