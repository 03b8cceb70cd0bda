// The launcher's removals of a file the player chose (a keyboard profile, a battery
// save) through a folder link in a shared sticky folder: another user's link is not
// followed, the file behind it stays and the launcher says why in one line on standard
// error; the player's own link is followed as the kernel would.
#include "launcher/input/binding_files.h"
#include "launcher/services/services.h"
#include "../support/scratch.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(LauncherRemovals, AFileBehindAnotherUsersFolderLinkIsNotRemoved)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "links of another user need root to make";
    const struct {
        const char *name;
        const char *file;  // in the folder behind the link
        std::function<bool(const std::string &folder)> remove;
    } removals[] = {
        {"a keyboard profile", "racing.ini",
         [](const std::string &folder) { return qui_profile_delete(folder.c_str(), "racing") == 0; }},
        {"a battery save", "g.sav",
         [](const std::string &folder) { return qui_remove_file((folder + "/g.sav").c_str()) == 0; }},
    };
    for (const auto &r : removals) {
        for (const uid_t owner : {uid_t(65534), uid_t(0)}) {
            const bool others = owner != 0;
            const std::string what = std::string(r.name) + (others ? ", another user's link" : ", the player's link");
            TestScratch dir("vorthune-removals-");
            const std::string shared = dir.path("shared"), victim = dir.path("victim"), link = shared + "/d";
            std::filesystem::create_directories(shared);
            std::filesystem::create_directories(victim);
            ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
            ASSERT_EQ(chmod(victim.c_str(), 0700), 0);
            std::ofstream(victim + "/" + r.file) << "[player1]\n";
            ASSERT_EQ(symlink("../victim", link.c_str()), 0);
            ASSERT_EQ(lchown(link.c_str(), owner, owner), 0);

            testing::internal::CaptureStderr();
            const bool removed = r.remove(link);
            const std::string said = testing::internal::GetCapturedStderr();
            EXPECT_EQ(removed, !others) << what << ": " << said;
            EXPECT_EQ(std::filesystem::exists(victim + "/" + r.file), others) << what;
            EXPECT_EQ(said, others ? "[launcher] cannot remove " + link + "/" + r.file +
                                         ": a link owned by another user (uid 65534) in a folder anyone may write "
                                         "(sticky); such a link is not followed; it is left as it is\n"
                                   : "")
                << what;
            EXPECT_TRUE(std::filesystem::is_symlink(link)) << what;
        }
    }
}

}  // namespace
