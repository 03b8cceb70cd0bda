/*
 * Wraps pthread mutexes and read-write locks held in the caller's own structs; init comes before
 * any other call, destroy once no thread holds or waits.
 */
#include "platform/threads.h"

void plat_mutex_init(PlatMutex *mu)
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    // The holding thread may lock again; two locks need two unlocks before another thread gets in.
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&mu->m, &attr);
    pthread_mutexattr_destroy(&attr);
}

void plat_mutex_destroy(PlatMutex *mu)
{
    pthread_mutex_destroy(&mu->m);
}

void plat_mutex_lock(PlatMutex *mu)
{
    pthread_mutex_lock(&mu->m);
}

void plat_mutex_unlock(PlatMutex *mu)
{
    pthread_mutex_unlock(&mu->m);
}

void plat_rwlock_init(PlatRwLock *rw)
{
    pthread_rwlockattr_t attr;
    pthread_rwlockattr_init(&attr);
    // A waiting writer holds back new readers, so a thread must not take the shared lock twice:
    // with a writer queued between, both wait forever.
    pthread_rwlockattr_setkind_np(&attr, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
    pthread_rwlock_init(&rw->l, &attr);
    pthread_rwlockattr_destroy(&attr);
}

void plat_rwlock_destroy(PlatRwLock *rw)
{
    pthread_rwlock_destroy(&rw->l);
}

void plat_rwlock_lock_shared(PlatRwLock *rw)
{
    pthread_rwlock_rdlock(&rw->l);
}

void plat_rwlock_unlock_shared(PlatRwLock *rw)
{
    // The same pthread call ends a shared or an exclusive hold.
    pthread_rwlock_unlock(&rw->l);
}

void plat_rwlock_lock(PlatRwLock *rw)
{
    pthread_rwlock_wrlock(&rw->l);
}

void plat_rwlock_unlock(PlatRwLock *rw)
{
    pthread_rwlock_unlock(&rw->l);
}
