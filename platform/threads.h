// Threads, events and locks: the few kernel objects the runtime, the host and the
// launcher share between their threads.
#pragma once
#include <cstdint>
#include <pthread.h>

// --- Threads ----------------------------------------------------------------------
struct PlatThread;
typedef void (*PlatThreadFn)(void *user);

// Starts `fn(user)` on a new thread. `name` (may be null) shows in debuggers, cut to
// 15 characters. Null when the thread cannot be created.
PlatThread *plat_thread_start(PlatThreadFn fn, void *user, const char *name);

// Waits for the thread to return and frees its record. Null is allowed.
void plat_thread_join(PlatThread *thread);

// Starts `fn(user)` on a thread nobody joins: it frees its own resources when `fn`
// returns. False when the thread cannot be created (then `fn` never runs).
bool plat_thread_start_detached(PlatThreadFn fn, void *user, const char *name);

// --- Events -----------------------------------------------------------------------
// A flag threads can wait on. A manual-reset event stays set, releasing every waiter,
// until it is reset; an auto-reset event releases one waiter and clears itself.
struct PlatEvent {
    pthread_mutex_t mutex;
    pthread_cond_t cond;
    bool manual_reset;
    bool set;
};

constexpr uint32_t PLAT_WAIT_FOREVER = 0xFFFFFFFFu;

bool plat_event_init(PlatEvent *ev, bool manual_reset, bool initially_set);
void plat_event_destroy(PlatEvent *ev);
void plat_event_set(PlatEvent *ev);
void plat_event_reset(PlatEvent *ev);

// Waits until the event is set or `timeout_ms` passed (PLAT_WAIT_FOREVER: no limit;
// 0: only looks). True when it was set; an auto-reset event is then cleared.
bool plat_event_wait(PlatEvent *ev, uint32_t timeout_ms);

// --- Locks ------------------------------------------------------------------------
// A mutex the owning thread may lock again (as a critical section allows); each lock
// needs its unlock.
struct PlatMutex {
    pthread_mutex_t m;
};
#define PLAT_MUTEX_INIT {PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP}

void plat_mutex_init(PlatMutex *mu);
void plat_mutex_destroy(PlatMutex *mu);
void plat_mutex_lock(PlatMutex *mu);
void plat_mutex_unlock(PlatMutex *mu);

// A reader/writer lock: many readers or one writer, not re-entrant. A waiting writer
// holds back new readers, so a steady stream of readers cannot starve it.
struct PlatRwLock {
    pthread_rwlock_t l;
};
#define PLAT_RWLOCK_INIT {PTHREAD_RWLOCK_WRITER_NONRECURSIVE_INITIALIZER_NP}

void plat_rwlock_init(PlatRwLock *rw);
void plat_rwlock_destroy(PlatRwLock *rw);
void plat_rwlock_lock_shared(PlatRwLock *rw);
void plat_rwlock_unlock_shared(PlatRwLock *rw);
void plat_rwlock_lock(PlatRwLock *rw);
void plat_rwlock_unlock(PlatRwLock *rw);
