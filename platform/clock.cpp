#include "platform/clock.h"

#include <cerrno>
#include <ctime>

uint64_t plat_now_ns()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

static void sleep_until_abs(uint64_t deadline_ns)
{
    timespec ts;
    ts.tv_sec = time_t(deadline_ns / 1000000000u);
    ts.tv_nsec = long(deadline_ns % 1000000000u);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

void plat_sleep_ns(uint64_t ns)
{
    sleep_until_abs(plat_now_ns() + ns);
}

void plat_wait_until_ns(uint64_t deadline_ns)
{
    // The kernel wakes us late by up to a scheduler tick; sleep to 1 ms short, spin the rest.
    const uint64_t spin_margin = 1000000;
    uint64_t now = plat_now_ns();
    if (now >= deadline_ns)
        return;
    if (deadline_ns - now > spin_margin)
        sleep_until_abs(deadline_ns - spin_margin);
    while (plat_now_ns() < deadline_ns) {
    }
}
