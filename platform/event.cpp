#include "platform/threads.h"

#include <cerrno>
#include <ctime>

bool plat_event_init(PlatEvent *ev, bool manual_reset, bool initially_set)
{
    // Timed waits run on the monotonic clock so a change of the wall clock does not
    // stretch or cut them.
    pthread_condattr_t attr;
    if (pthread_condattr_init(&attr) != 0)
        return false;
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    bool ok = pthread_cond_init(&ev->cond, &attr) == 0;
    pthread_condattr_destroy(&attr);
    if (!ok)
        return false;
    if (pthread_mutex_init(&ev->mutex, nullptr) != 0) {
        pthread_cond_destroy(&ev->cond);
        return false;
    }
    ev->manual_reset = manual_reset;
    ev->set = initially_set;
    return true;
}

void plat_event_destroy(PlatEvent *ev)
{
    pthread_cond_destroy(&ev->cond);
    pthread_mutex_destroy(&ev->mutex);
}

void plat_event_set(PlatEvent *ev)
{
    pthread_mutex_lock(&ev->mutex);
    ev->set = true;
    if (ev->manual_reset)
        pthread_cond_broadcast(&ev->cond);
    else
        pthread_cond_signal(&ev->cond);
    pthread_mutex_unlock(&ev->mutex);
}

void plat_event_reset(PlatEvent *ev)
{
    pthread_mutex_lock(&ev->mutex);
    ev->set = false;
    pthread_mutex_unlock(&ev->mutex);
}

bool plat_event_wait(PlatEvent *ev, uint32_t timeout_ms)
{
    timespec deadline{};
    if (timeout_ms != PLAT_WAIT_FOREVER) {
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        deadline.tv_sec += time_t(timeout_ms / 1000);
        deadline.tv_nsec += long(timeout_ms % 1000) * 1000000L;
        if (deadline.tv_nsec >= 1000000000L) {
            deadline.tv_sec += 1;
            deadline.tv_nsec -= 1000000000L;
        }
    }
    pthread_mutex_lock(&ev->mutex);
    // The flag is tested again after every wake-up: wake-ups can be spurious, and with
    // an auto-reset event another waiter may have taken the signal first.
    while (!ev->set) {
        if (timeout_ms == PLAT_WAIT_FOREVER) {
            pthread_cond_wait(&ev->cond, &ev->mutex);
        } else if (pthread_cond_timedwait(&ev->cond, &ev->mutex, &deadline) == ETIMEDOUT) {
            break;
        }
    }
    bool was_set = ev->set;
    if (was_set && !ev->manual_reset)
        ev->set = false;
    pthread_mutex_unlock(&ev->mutex);
    return was_set;
}
