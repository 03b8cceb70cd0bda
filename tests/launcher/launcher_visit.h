// A launcher visit in a child process on an X display of the test's own, so
// that SDL and GL start fresh each time: its result, standard error and path.
#pragma once

#include "../host/window_support.h"
#include "launcher_harness.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

struct Visit {
    int result = -1;   // the QuiRunResult, -2 timed out, -3 crashed
    std::string err;   // the child's standard error
    std::string out_path;
};

using Env = std::vector<std::pair<std::string, std::string>>;

// Runs body in a child process on the display, so that SDL and GL start fresh
// each time; the body's answer is the child's exit code.
inline Visit run_child(const std::string &display, qui_test::Host &host, const Env &env,
                       const std::function<int(char *, size_t)> &body, int timeout_s = 60)
{
    const std::string err_path = host.path("launcher.err"), out_file = host.path("launcher.out");
    pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL); // never outlives the test
        int e = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(e, 2);
        if (chdir(host.dir.c_str()) != 0)
            _exit(120);
        setenv("DISPLAY", display.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        unsetenv("ZKL_SCRIPT");
        unsetenv("ZKL_SMOKE_FRAMES");
        for (const auto &[k, v] : env)
            setenv(k.c_str(), v.c_str(), 1);
        char out[1024] = "";
        const int r = body(out, sizeof out);
        FILE *f = std::fopen(out_file.c_str(), "wb");
        if (f) {
            std::fputs(out, f);
            std::fclose(f);
        }
        std::fflush(stderr);
        _exit(int(r)); // no exit handlers: the X and GL libraries' leftovers stay theirs
    }
    Visit v;
    if (pid < 0)
        return v;
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
    for (;;) {
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            v.result = -2;
            v.err = window_read_file(err_path);
            return v;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    v.result = WIFEXITED(status) ? WEXITSTATUS(status) : -3;
    v.err = window_read_file(err_path);
    v.out_path = window_read_file(out_file);
    return v;
}

// One launcher visit of the harness host.
inline Visit run_visit(const std::string &display, qui_test::Host &host, const Env &env,
                       const char *initial_image = nullptr)
{
    return run_child(display, host, env, [&](char *out, size_t size) {
        return int(qui_run_standalone("Vorthune - Launcher", &host.live, &host.config, host.dir.c_str(),
                                      initial_image, out, size));
    });
}


} // namespace
