// A headless run told to stop: Ctrl-C (SIGINT), a terminate (SIGTERM) or the
// terminal going away (SIGHUP) ends the run after the frame that is running, so the
// run can take away what it had not finished instead of leaving it half made.
#include "runtime/headless.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <pthread.h>
#include <unistd.h>

namespace {

volatile sig_atomic_t g_signal = 0;

const int k_stop_signals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void on_stop_signal(int sig)
{
    if (!g_signal)
        g_signal = sig;
}

// The last exit handler: once everything else has run (the logs closed, the counters
// printed), the process ends by the signal that stopped it, as it would have without
// the watch, so the shell or supervisor that sent it sees that.
extern "C" void end_by_stop_signal()
{
    const int sig = g_signal;
    if (!sig)
        return;
    std::fflush(nullptr);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, sig);
    pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
    raise(sig);
    _exit(128 + sig);
}

}  // namespace

void cyc_stop_exit_hook()
{
    static bool registered = false;
    if (!registered)
        registered = std::atexit(end_by_stop_signal) == 0;
}

void cyc_stop_watch_begin()
{
    struct sigaction act {};
    act.sa_handler = on_stop_signal;
    sigemptyset(&act.sa_mask);
    // A second signal of the same kind ends the process at once, as without the watch
    // (the temporaries it leaves go at the next write of their targets).
    act.sa_flags = SA_RESTART | SA_RESETHAND;
    for (int sig : k_stop_signals) {
        struct sigaction was;
        // A signal ignored from the start (nohup, a background job) stays ignored.
        if (sigaction(sig, nullptr, &was) == 0 && was.sa_handler == SIG_IGN)
            continue;
        sigaction(sig, &act, nullptr);
    }
}

int cyc_stop_signal()
{
    return g_signal;
}

const char *cyc_stop_signal_name(int sig)
{
    switch (sig) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "a signal";
    }
}
