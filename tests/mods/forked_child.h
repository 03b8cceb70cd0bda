// Child processes that stand in for another program running at the same time as the
// test: an installation paused at one of its steps, a process holding a folder's lock,
// an operation killed at a step or at some moment. However the test ends (an ASSERT
// that returns early included) each child is killed and reaped when its object goes,
// and none waits on a channel the test still holds or keeps the test's output open.
#pragma once

#include "mods/mod_files.h"
#include "tests/support/child_process.h"

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

class ForkedChild {
public:
    // Forks; the child runs `body` and ends with the code it returns (1 when it throws),
    // never returning into the test.
    explicit ForkedChild(const std::function<int(ForkedChild &)> &body)
    {
        // A socket pair rather than pipes: each side has one end only, and a message to
        // a side that has gone fails instead of raising SIGPIPE.
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            child_of_the_test();
            close(ends[0]);
            end_ = ends[1];
            int code = 1;
            try {
                code = body(*this);
            } catch (...) {
            }
            _exit(code);
        }
        close(ends[1]);
        end_ = ends[0];
        if (pid_ < 0)
            close_end();
    }
    ~ForkedChild()
    {
        close_end();  // a paused child goes on, and finds the test gone
        kill_now();
    }
    ForkedChild(const ForkedChild &) = delete;
    ForkedChild &operator=(const ForkedChild &) = delete;

    // In the child: tells the test it has reached its point and waits until the test
    // lets it go on; false when the test has gone instead.
    bool pause_for_test() { return say() && hear(); }

    // In the test: waits until the child has reached its point; false when it ended first.
    bool wait_paused() { return hear(); }

    // In the test: lets the paused child go on.
    bool go_on() { return say(); }

    // Waits until the child ends and reaps it; its wait status, or -1 when there is no
    // child to wait for.
    int wait()
    {
        int status = -1;
        if (pid_ > 0 && waitpid(pid_, &status, 0) != pid_)
            status = -1;
        pid_ = -1;
        return status;
    }

    // Kills the child wherever it is, and reaps it.
    void kill_now()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            wait();
        }
    }

private:
    bool say()
    {
        const char c = 'p';
        return end_ >= 0 && send(end_, &c, 1, MSG_NOSIGNAL) == 1;
    }
    bool hear()
    {
        char c = 0;
        return end_ >= 0 && recv(end_, &c, 1, 0) == 1;
    }
    void close_end()
    {
        if (end_ >= 0)
            close(end_);
        end_ = -1;
    }

    pid_t pid_ = -1;
    int end_ = -1;
};

// Another process holding the lock on `folder` (flock on the folder itself), as a
// running installation or import holds its staging folder's: held once `holding()`,
// until the object goes.
class LockHolder {
public:
    explicit LockHolder(const std::filesystem::path &folder)
        : child_([path = folder.string()](ForkedChild &self) {
              const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
              if (fd < 0 || flock(fd, LOCK_EX) != 0)
                  return 1;
              self.pause_for_test();  // the lock is held while it waits
              return 0;
          })
    {
        holding_ = child_.wait_paused();
    }

    bool holding() const { return holding_; }

private:
    ForkedChild child_;
    bool holding_ = false;
};

// Runs `operation` in a child, with a step hook that kills the child when it reaches
// `step`; true when the child ended so, false when it ended otherwise.
inline bool killed_at_step(const std::string &step, const std::function<void(const ModStepHook &)> &operation)
{
    ForkedChild child([&](ForkedChild &) {
        operation([&](const char *reached) {
            if (step == reached)
                std::raise(SIGKILL);
            return std::error_code();
        });
        return 0;
    });
    const int status = child.wait();
    return status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// Runs `operation` over and over in a child, and kills the child after `microseconds`
// wherever it is by then.
inline void killed_after(useconds_t microseconds, const std::function<void()> &operation)
{
    ForkedChild child([&](ForkedChild &) -> int {
        for (;;)
            operation();
    });
    usleep(microseconds);
    child.kill_now();
}
