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
        short_name[sizeof short_name - 1] = '\0';
        pthread_setname_np(t->id, short_name);
    }
    return t;
}

void plat_thread_join(PlatThread *thread)
{
    if (!thread)
        return;
    pthread_join(thread->id, nullptr);
    delete thread;
}
