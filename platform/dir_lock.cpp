// Folder locks: the turns two programs take at a read-change-replace of files in one
// folder (the settings file, the mod state file), and the hold a running operation
// keeps on its private folder so that no clean-up elsewhere takes it away.
#include "platform/clock.h"
#include "platform/files.h"

#include <cerrno>
#include <sys/file.h>
#include <unistd.h>

bool plat_dir_lock(int fd, int wait_ms)
{
    const uint64_t deadline = plat_now_ns() + uint64_t(wait_ms > 0 ? wait_ms : 0) * 1000000u;
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        if (plat_now_ns() >= deadline) {
            errno = EWOULDBLOCK;
            return false;
        }
        // A holder keeps it for one read and one replacement: a few milliseconds.
        plat_sleep_ns(5000000);
    }
}

int plat_dir_open_locked(const char *path, int wait_ms)
{
    const int fd = plat_dir_open_read(path, nullptr, 0);
    if (fd < 0)
        return -1;
    if (!plat_dir_lock(fd, wait_ms)) {
        const int cause = errno;
        close(fd);
        errno = cause;
        return -1;
    }
    return fd;
}
