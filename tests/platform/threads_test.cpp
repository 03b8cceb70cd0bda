/*
 * Exercises threads, recursive mutexes, events and reader-writer locks by running small thread
 * bodies against state owned by the test. Each body receives a pointer to a struct that lives on
 * the test's stack or in static storage, so joinable threads are joined before that state goes
 * away. Results come back through a plain counter guarded by the mutex, through atomics, or
 * through an event. Waits inside thread bodies are bounded, so a broken primitive shows up as a
 * failed expectation.
 */
#include "platform/clock.h"
#include "platform/threads.h"

#include <atomic>
#include <gtest/gtest.h>

// Generous limit for "the other thread got there": only a fault makes a wait this long.
constexpr uint32_t k_patience_ms = 10000;

namespace {
struct Counter {
    PlatMutex *mu;
    long *value;
};

void add_many(void *user)
{
    Counter *c = static_cast<Counter *>(user);
    for (int i = 0; i < 20000; i++) {
        plat_mutex_lock(c->mu);
        plat_mutex_lock(c->mu); // the owner may lock again
        // The read and the write are separate steps on a plain long, so two threads inside at once
        // could lose an increment and leave the total short.
        long v = *c->value;
        *c->value = v + 1;
        // Each lock needs its own unlock; other threads can enter only after the second one.
        plat_mutex_unlock(c->mu);
        plat_mutex_unlock(c->mu);
    }
}
} // namespace

TEST(PlatformThreads, StartJoinAndMutualExclusion)
{
    static PlatMutex mu = PLAT_MUTEX_INIT;
    long value = 0;
    Counter c{&mu, &value};
    PlatThread *t[4];
    for (auto &th : t) {
        th = plat_thread_start(add_many, &c, "counter-thread-with-a-long-name");
        ASSERT_NE(th, nullptr);
    }
    // Joining first makes reading value without the mutex sound: no counter thread is still
    // running.
    for (auto *th : t)
        plat_thread_join(th);
    EXPECT_EQ(value, 4 * 20000);
    plat_thread_join(nullptr);
    EXPECT_EQ(plat_thread_start(nullptr, nullptr, "none"), nullptr);

    PlatMutex dynamic;
    plat_mutex_init(&dynamic);
    Counter d{&dynamic, &value};
    PlatThread *one = plat_thread_start(add_many, &d, nullptr);
    plat_thread_join(one);
    // The count carries on from the 80000 above, and the fifth run of 20000 brings it to 100000.
    EXPECT_EQ(value, 5 * 20000);
    plat_mutex_destroy(&dynamic);
}

namespace {
struct Waiter {
    PlatEvent *ev;
    std::atomic<int> *released;
};

void wait_once(void *user)
{
    Waiter *w = static_cast<Waiter *>(user);
    // A wait that times out adds nothing, so a missed wake-up shows as a low count.
    if (plat_event_wait(w->ev, k_patience_ms))
        w->released->fetch_add(1);
}
} // namespace

TEST(PlatformThreads, ManualResetEventReleasesEveryWaiterAndStaysSet)
{
    PlatEvent ev;
    ASSERT_TRUE(plat_event_init(&ev, true, false));
    EXPECT_FALSE(plat_event_wait(&ev, 0));

    std::atomic<int> released{0};
    Waiter w{&ev, &released};
    PlatThread *t[3];
    for (auto &th : t)
        th = plat_thread_start(wait_once, &w, "waiter");
    // Some threads may not have reached their wait yet; they still pass, because a manual-reset
    // event stays set.
    plat_event_set(&ev);
    for (auto *th : t)
        plat_thread_join(th);
    EXPECT_EQ(released.load(), 3);
    EXPECT_TRUE(plat_event_wait(&ev, 0)) << "still set";
    plat_event_reset(&ev);
    EXPECT_FALSE(plat_event_wait(&ev, 0));
    plat_event_destroy(&ev);
}

TEST(PlatformThreads, AutoResetEventReleasesOneWaiterPerSet)
{
    PlatEvent ev;
    ASSERT_TRUE(plat_event_init(&ev, false, true));
    EXPECT_TRUE(plat_event_wait(&ev, 0)) << "initially set";
    EXPECT_FALSE(plat_event_wait(&ev, 0)) << "the wait cleared it";

    // A set with nobody waiting is kept for the next waiter.
    plat_event_set(&ev);
    plat_event_set(&ev);
    EXPECT_TRUE(plat_event_wait(&ev, PLAT_WAIT_FOREVER));
    EXPECT_FALSE(plat_event_wait(&ev, 0)) << "two sets are one";

    std::atomic<int> released{0};
    Waiter w{&ev, &released};
    PlatThread *t[3];
    for (auto &th : t)
        th = plat_thread_start(wait_once, &w, "waiter");
    for (int i = 0; i < 3; i++) {
        plat_event_set(&ev);
        // Each set lets exactly one waiter through before the next set is made.
        uint64_t limit = plat_now_ns() + uint64_t(k_patience_ms) * 1000000u;
        // Sets made with no wait between them merge into one, so the loop polls until this set has
        // been consumed. The limit is 10000 * 1000000 ns, or 10 s, which needs the 64-bit cast
        // above.
        while (released.load() < i + 1 && plat_now_ns() < limit)
            plat_sleep_ns(100000);
        EXPECT_EQ(released.load(), i + 1);
    }
    for (auto *th : t)
        plat_thread_join(th);
    EXPECT_FALSE(plat_event_wait(&ev, 0));
    plat_event_destroy(&ev);
}

TEST(PlatformThreads, EventWaitTimesOutNoEarlierThanAsked)
{
    PlatEvent ev;
    ASSERT_TRUE(plat_event_init(&ev, false, false));
    uint64_t start = plat_now_ns();
    EXPECT_FALSE(plat_event_wait(&ev, 30));
    // 30 ms is 30000000 ns. Only the lower bound is checked, since scheduling can delay the
    // return.
    EXPECT_GE(plat_now_ns() - start, 30000000u);
    plat_event_destroy(&ev);
}

namespace {
struct Shared {
    PlatRwLock *rw;
    PlatEvent *inside;
    PlatEvent *leave;
};

void read_while_other_reads(void *user)
{
    Shared *s = static_cast<Shared *>(user);
    plat_rwlock_lock_shared(s->rw);
    plat_event_set(s->inside);
    // Keeps the shared lock held until the test sets leave, so the test decides when the second
    // reader goes.
    plat_event_wait(s->leave, k_patience_ms);
    plat_rwlock_unlock_shared(s->rw);
}

struct Writer {
    PlatRwLock *rw;
    std::atomic<int> *stage;
};

void write_once(void *user)
{
    Writer *w = static_cast<Writer *>(user);
    plat_rwlock_lock(w->rw);
    // Stored while the exclusive lock is held, so a stage of 1 means the writer got in.
    w->stage->store(1);
    plat_rwlock_unlock(w->rw);
}
} // namespace

TEST(PlatformThreads, ReaderWriterLockSharesReadsAndExcludesTheWriter)
{
    PlatRwLock rw;
    plat_rwlock_init(&rw);
    PlatEvent inside, leave;
    ASSERT_TRUE(plat_event_init(&inside, true, false));
    ASSERT_TRUE(plat_event_init(&leave, true, false));

    // A second reader gets in while this thread holds a read lock.
    plat_rwlock_lock_shared(&rw);
    Shared s{&rw, &inside, &leave};
    PlatThread *reader = plat_thread_start(read_while_other_reads, &s, "reader");
    // Once this returns, both readers hold the lock, which must be so before the writer starts.
    EXPECT_TRUE(plat_event_wait(&inside, k_patience_ms));

    // A writer waits until both readers are out.
    std::atomic<int> stage{0};
    Writer w{&rw, &stage};
    PlatThread *writer = plat_thread_start(write_once, &w, "writer");
    // Gives the writer 20 ms to reach the lock. A writer that starts late also leaves stage at 0,
    // so a slow machine cannot fail this check.
    plat_sleep_ns(20000000);
    EXPECT_EQ(stage.load(), 0);
    plat_rwlock_unlock_shared(&rw);
    plat_sleep_ns(20000000);
    EXPECT_EQ(stage.load(), 0) << "the other reader still holds it";
    // Releasing the last reader must come before the joins, as the writer can finish only after
    // it.
    plat_event_set(&leave);
    plat_thread_join(reader);
    plat_thread_join(writer);
    EXPECT_EQ(stage.load(), 1);

    plat_event_destroy(&inside);
    plat_event_destroy(&leave);
    plat_rwlock_destroy(&rw);

    // Covers the static initializer, which needs no plat_rwlock_init call.
    static PlatRwLock fixed = PLAT_RWLOCK_INIT;
    plat_rwlock_lock(&fixed);
    plat_rwlock_unlock(&fixed);
}

namespace {
struct DetachedRun {
    PlatEvent done;
    char name[16];
};

void detached_body(void *user)
{
    DetachedRun *r = static_cast<DetachedRun *>(user);
    pthread_getname_np(pthread_self(), r->name, sizeof r->name);
    // Set last, so the name is complete before the test reads it.
    plat_event_set(&r->done);
}
} // namespace

TEST(PlatformThreads, DetachedThreadRunsWithItsName)
{
    // Static: the thread may still be leaving the event when the wait returns.
    static DetachedRun r{};
    ASSERT_TRUE(plat_event_init(&r.done, true, false));
    ASSERT_TRUE(plat_thread_start_detached(detached_body, &r, "a-detached-worker-name"));
    ASSERT_TRUE(plat_event_wait(&r.done, k_patience_ms));
    // The name field holds 16 bytes including the terminator, so 15 characters of the longer name
    // remain.
    EXPECT_STREQ(r.name, "a-detached-work");
    EXPECT_FALSE(plat_thread_start_detached(nullptr, nullptr, "none"));
}
