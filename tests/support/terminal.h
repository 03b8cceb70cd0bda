// Runs a program on a pseudo-terminal, as a person at a terminal would: standard
// input, output and error are the terminal, which is the child's controlling
// terminal. The test gets what the terminal showed.
#pragma once

#include "tests/support/child_process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

struct TerminalRun {
    int code = -3;       // exit code; -1 ended by a signal, -2 still going at the time limit, -3 not started
    std::string screen;  // what the terminal received, with its "\r\n" read as "\n"
};

// The master side of a new pseudo-terminal and the name of its slave side; -1 when
// none can be had.
inline int terminal_open_master(std::string *slave_name)
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0)
        return -1;
    if (grantpt(master) != 0 || unlockpt(master) != 0 || !ptsname(master)) {
        close(master);
        return -1;
    }
    *slave_name = ptsname(master);
    return master;
}

// Reads what is there on the master side within `wait_ms`.
inline void terminal_read_some(int master, std::string *screen, int wait_ms)
{
    struct pollfd p = {master, POLLIN, 0};
    if (poll(&p, 1, wait_ms) <= 0)
        return;
    char buf[4096];
    const ssize_t n = read(master, buf, sizeof buf);
    if (n > 0)
        screen->append(buf, size_t(n));
    else
        usleep(wait_ms * 1000);  // no slave side open yet, or none any more
}

// The terminal turns every "\n" it shows into "\r\n".
inline std::string terminal_lines(const std::string &raw)
{
    std::string out;
    for (size_t i = 0; i < raw.size(); i++)
        if (!(raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n'))
            out += raw[i];
    return out;
}

// Starts `exe` with `args` in a session of its own on a new terminal; `prepare` runs in
// the child just before the program starts (environment, working folder).
inline TerminalRun run_on_terminal(const std::string &exe, const std::vector<std::string> &args, int timeout_s,
                                   const std::function<void()> &prepare = {})
{
    TerminalRun run;
    std::string slave;
    const int master = terminal_open_master(&slave);
    if (master < 0)
        return run;
    ChildArgv command(exe, args);
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        setsid();
        const int tty = open(slave.c_str(), O_RDWR);
        if (tty < 0)
            _exit(126);
        ioctl(tty, TIOCSCTTY, 0);
        dup2(tty, 0);
        dup2(tty, 1);
        dup2(tty, 2);
        if (tty > 2)
            close(tty);
        if (prepare)
            prepare();
        command.exec();
    }
    int status = 0;
    bool ended = false;
    const time_t deadline = time(nullptr) + timeout_s;
    while (!ended) {
        terminal_read_some(master, &run.screen, 10);
        ended = waitpid(pid, &status, WNOHANG) == pid;
        if (!ended && time(nullptr) > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            close(master);
            run.code = -2;
            run.screen = terminal_lines(run.screen);
            return run;
        }
    }
    // What the program wrote last is still waiting on the master side, which then
    // reports the slave side gone.
    for (;;) {
        struct pollfd p = {master, POLLIN, 0};
        if (poll(&p, 1, 200) <= 0)
            break;
        char buf[4096];
        const ssize_t n = read(master, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        run.screen.append(buf, size_t(n));
    }
    close(master);
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.screen = terminal_lines(run.screen);
    return run;
}
