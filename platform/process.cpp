/*
 * Runs a child through posix_spawn and polls for its end. plat_process_run is
 * plat_process_run_until without a stop callback. The latter prepares the output descriptor and
 * file actions, spawns, releases both, then waits in wait_for. If that wait fails for whatever
 * reason, the child is killed and a timeout reported.
 */
#include "platform/process.h"

#include "platform/files.h"


#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

namespace {

uint64_t now_ms()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
}

// Waits for `pid` up to `ms`, or until `stop` answers true; true with its status
// when it ended.
bool wait_for(pid_t pid, uint32_t ms, int *status, bool (*stop)() = nullptr)
{
    // The sum is 64-bit, so even the largest `ms` cannot wrap it.
    const uint64_t end = now_ms() + ms;
    for (;;) {
        const pid_t r = waitpid(pid, status, WNOHANG);
        if (r == pid)
            return true;
        if (r < 0 && errno != EINTR)
            return false;
        // Tested after waitpid, so a limit of 0 still notices a child that has already ended. An
        // interrupted waitpid also comes through here and cannot outlast the limit.
        if (now_ms() >= end || (stop && stop()))
            return false;
        usleep(5000);
    }
}

} // namespace

PlatProcessResult plat_process_run(const char *const *argv, const char *stdout_path, uint32_t timeout_ms,
                                   uint32_t kill_wait_ms, int *exit_code)
{
    return plat_process_run_until(argv, stdout_path, timeout_ms, kill_wait_ms, exit_code, nullptr);
}

PlatProcessResult plat_process_run_until(const char *const *argv, const char *stdout_path, uint32_t timeout_ms,
                                         uint32_t kill_wait_ms, int *exit_code, bool (*stop)())
{
    // Set before the first return, so -1 remains for every outcome but a normal exit.
    if (exit_code)
        *exit_code = -1;
    if (!argv || !argv[0])
        return PLAT_PROCESS_FAILED;
    // The child's output file is made here, through the checked walk, as every file the
    // program writes; the child only gets the descriptor.
    const int out = stdout_path ? plat_file_open_write(stdout_path, PLAT_OPEN_REPLACE, 0600, nullptr, 0) : -1;
    if (stdout_path && out < 0)
        return PLAT_PROCESS_FAILED;
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        if (out >= 0)
            close(out);
        return PLAT_PROCESS_FAILED;
    }
    bool ok = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) == 0 &&
              posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0) == 0;
    // The duplicate on descriptor 1 survives the exec even if `out` itself is marked
    // close-on-exec.
    if (ok && out >= 0)
        ok = posix_spawn_file_actions_adddup2(&actions, out, 1) == 0;
    else if (ok)
        ok = posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0) == 0;
    pid_t pid = -1;
    // posix_spawn does no PATH search, and the child inherits this process's environment.
    if (ok)
        ok = posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char *const *>(argv), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    // The child holds its own copy by now, so closing this one does not cut off its output.
    if (out >= 0)
        close(out);
    if (!ok)
        return PLAT_PROCESS_FAILED;
    int status = 0;
    if (!wait_for(pid, timeout_ms, &status, stop)) {
        kill(pid, SIGKILL);
        // No stop callback this time: one that keeps answering true would end the wait before the
        // killed child could be reaped.
        if (!wait_for(pid, kill_wait_ms, &status))
            waitpid(pid, &status, WNOHANG);
        return PLAT_PROCESS_TIMED_OUT;
    }
    // A child ended by a signal has no exit status to report.
    if (!WIFEXITED(status))
        return PLAT_PROCESS_FAILED;
    if (exit_code)
        *exit_code = WEXITSTATUS(status);
    return PLAT_PROCESS_EXITED;
}
