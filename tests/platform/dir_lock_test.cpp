// Folder locks: one holder at a time, a holder that lets go is waited for, one that
// keeps it only for the time asked, and the folder reached without a link at its end.
#include "platform/files.h"
#include "scratch_dir.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace {

TEST(FolderLock, OneHolderAtATimeAndAWaitOnlyAsLongAsAsked)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string folder = dir.path();
    const int first = plat_dir_open_locked(folder.c_str(), 0);
    ASSERT_GE(first, 0) << std::strerror(errno);
    // Another descriptor of the folder (as another program's) does not get it.
    for (int wait_ms : {0, 50}) {
        errno = 0;
        EXPECT_EQ(plat_dir_open_locked(folder.c_str(), wait_ms), -1) << wait_ms;
        EXPECT_EQ(errno, EWOULDBLOCK) << wait_ms;
    }
    // A holder that lets go meanwhile is waited for.
    std::thread releaser([first] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        close(first);
    });
    const int second = plat_dir_open_locked(folder.c_str(), 60000);
    releaser.join();
    EXPECT_GE(second, 0) << std::strerror(errno);
    // The lock goes with the descriptor.
    if (second >= 0)
        close(second);
    const int third = plat_dir_open_locked(folder.c_str(), 0);
    EXPECT_GE(third, 0) << std::strerror(errno);
    if (third >= 0)
        close(third);
}

TEST(FolderLock, OnlyAFolderIsLocked)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const int file = open(dir.path("file").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(file, 0);
    close(file);
    errno = 0;
    EXPECT_EQ(plat_dir_open_locked(dir.path("file").c_str(), 0), -1);
    EXPECT_EQ(errno, ENOTDIR);
    errno = 0;
    EXPECT_EQ(plat_dir_open_locked(dir.path("missing").c_str(), 0), -1);
    EXPECT_EQ(errno, ENOENT);
    // The player's link to a folder leads there: the folder itself is locked.
    ASSERT_EQ(mkdir(dir.path("real").c_str(), 0700), 0);
    ASSERT_EQ(symlink("real", dir.path("link").c_str()), 0);
    const int through = plat_dir_open_locked(dir.path("link").c_str(), 0);
    ASSERT_GE(through, 0) << std::strerror(errno);
    EXPECT_EQ(plat_dir_open_locked(dir.path("real").c_str(), 0), -1);
    close(through);
}

}  // namespace
