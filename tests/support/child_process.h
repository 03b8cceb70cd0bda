// Runs a program as a child process with its output in files, for tests that
// drive the real executables.
#pragma once

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// In a freshly forked child: it ends when the test that started it ends, however
// the test ends, and it does not hold the test's own output open (the test
// runner waits for that output to close before it takes the next test).
inline void child_of_the_test()
{
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
        dup2(null, 1);
        dup2(null, 2);
        if (null > 2)
            close(null);
    }
}

// Asks a child to end with `ask` (0: waits for it to end by itself), and ends
// it after a few seconds if it has not.
inline void child_stop(pid_t pid, int ask = SIGTERM)
{
    if (ask)
        kill(pid, ask);
    for (int waited_ms = 0; waited_ms < 5000; waited_ms += 10) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// A program and its arguments in the form execv takes, made before the fork (the
// child then allocates nothing).
struct ChildArgv {
    std::string program;
    std::vector<std::string> args;
    std::vector<char *> argv;
    ChildArgv(const std::string &exe, const std::vector<std::string> &arguments) : program(exe), args(arguments)
    {
        argv.push_back(program.data());
        for (std::string &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
    }
    // Runs the program in place of this child; ends it with 127 when it cannot.
    [[noreturn]] void exec()
    {
        execv(program.c_str(), argv.data());
        _exit(127);
    }
};

// Starts `exe` with `args`, standard output into `out_path` and standard error
// into `err_path`; `prepare` runs in the child just before the program starts
// (environment, working folder). Returns the exit code, -1 for a run ended by
// a signal, or -2 for a run still going after `timeout_s` seconds, which is
// killed.
inline int run_child(const std::string &exe, const std::vector<std::string> &args, const std::string &out_path,
                     const std::string &err_path, int timeout_s, const std::function<void()> &prepare = {})
{
    ChildArgv command(exe, args);
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int o = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(o, 1);
        dup2(e, 2);
        if (prepare)
            prepare();
        command.exec();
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
