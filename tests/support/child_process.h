// Runs a program as a child process with its output in files, for tests that
// drive the real executables.
#pragma once

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Starts `exe` with `args`, standard output into `out_path` and standard error
// into `err_path`; `prepare` runs in the child just before the program starts
// (environment, working folder). Returns the exit code, -1 for a run ended by
// a signal, or -2 for a run still going after `timeout_s` seconds, which is
// killed.
inline int run_child(const std::string &exe, const std::vector<std::string> &args, const std::string &out_path,
                     const std::string &err_path, int timeout_s, const std::function<void()> &prepare = {})
{
    std::vector<std::string> copy = args;
    std::string program = exe;
    std::vector<char *> argv;
    argv.push_back(program.data());
    for (std::string &a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int o = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(o, 1);
        dup2(e, 2);
        if (prepare)
            prepare();
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    for (int waited_ms = 0;; waited_ms += 10) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            break;
        if (waited_ms >= timeout_s * 1000) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -2;
        }
        usleep(10000);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
