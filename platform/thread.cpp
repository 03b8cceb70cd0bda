/*
 * Starts pthreads that run a caller's function, either joinable or detached. Function and argument
 * travel to the new thread in a heap record. A joinable thread's record lives until
 * plat_thread_join deletes it; a detached thread deletes its own before calling the function, and
 * a failed start deletes it in the starter.
 */
#include "platform/threads.h"

#include <cstring>
#include <new>

struct PlatThread {
    pthread_t id;
    PlatThreadFn fn;
    void *user;
};

static void *thread_entry(void *arg)
{
    PlatThread *t = static_cast<PlatThread *>(arg);
    t->fn(t->user);
    return nullptr;
}

PlatThread *plat_thread_start(PlatThreadFn fn, void *user, const char *name)
{
    if (!fn)
        return nullptr;
    PlatThread *t = new (std::nothrow) PlatThread{};
    if (!t)
        return nullptr;
    // Filled in before pthread_create, because the new thread may read both fields at once.
    t->fn = fn;
    t->user = user;
    if (pthread_create(&t->id, nullptr, thread_entry, t) != 0) {
        delete t;
        return nullptr;
    }
    if (name && *name) {
        // The kernel keeps 15 characters of a thread name.
        char short_name[16];
        std::strncpy(short_name, name, sizeof short_name - 1);
        // strncpy adds no null when the name has 15 characters or more.
        short_name[sizeof short_name - 1] = '\0';
        pthread_setname_np(t->id, short_name);
    }
    return t;
}

namespace {

struct DetachedStart {
    PlatThreadFn fn;
    void *user;
    char name[16];
};

void *detached_entry(void *arg)
{
    // The start record is the thread's own: nobody else touches it after creation.
    DetachedStart start = *static_cast<DetachedStart *>(arg);
    // Freed before the call, so the record is not held for as long as `fn` runs.
    delete static_cast<DetachedStart *>(arg);
    // Named from inside: a detached thread may be gone before its creator could name it.
    if (start.name[0])
        pthread_setname_np(pthread_self(), start.name);
    start.fn(start.user);
    return nullptr;
}

} // namespace

bool plat_thread_start_detached(PlatThreadFn fn, void *user, const char *name)
{
    if (!fn)
        return false;
    // The empty braces zero the name: a null `name` leaves it empty, and copying at most 15
    // characters keeps the last null.
    DetachedStart *start = new (std::nothrow) DetachedStart{fn, user, {}};
    if (!start)
        return false;
    if (name)
        std::strncpy(start->name, name, sizeof start->name - 1);
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) {
        delete start;
        return false;
    }
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t id;
    const int rc = pthread_create(&id, &attr, detached_entry, start);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        // detached_entry never ran, so the record still belongs to this function.
        delete start;
        return false;
    }
    return true;
}

void plat_thread_join(PlatThread *thread)
{
    if (!thread)
        return;
    // Join first: until the thread has ended, it may still read the record.
    pthread_join(thread->id, nullptr);
    delete thread;
}
