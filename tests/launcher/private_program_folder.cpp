// The launcher saves its pointer files in the current folder and the program's own
// folder too: for these tests the folder of the test programs, which every test
// running at the same time shares, so that one test's rom.cfg would be another's
// remembered image. Each process of this program therefore gets that folder as an
// empty one of its own (a mount namespace with a fresh tmpfs over it) and works in it.
#include "launcher/services/services.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

class PrivateProgramFolder : public ::testing::Environment {
public:
    void SetUp() override
    {
        char exe[1024];
        if (!qui_exe_dir(exe, sizeof exe))
            return;
        // A mount namespace needs the right to mount, which only root has here.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", exe, "tmpfs", 0, "mode=0755") != 0 || chdir(exe) != 0)
            std::fprintf(stderr, "[test] %s stays shared with the other tests: %s\n", exe, std::strerror(errno));
    }
};

[[maybe_unused]] ::testing::Environment *const g_private_program_folder =
    ::testing::AddGlobalTestEnvironment(new PrivateProgramFolder);

} // namespace
