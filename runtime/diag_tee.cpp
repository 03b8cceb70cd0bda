// The copier between the standard streams and the session log, and the log's size
// limit. A stream that writes to a terminal is given a pipe instead; one thread hands
// every byte from it to that terminal and, in the same order, to the log. So whoever
// typed the command sees what the program prints, and the log keeps it too. A stream
// that goes anywhere else (a disk file, a pipe, /dev/null or another device) is left
// alone: it goes where its reader wanted it. Only a stream that started without any
// place is given /dev/null and the copier, so that the log is where its text is kept.
//
// Everything that writes into the log while the copier runs takes one lock, and a log
// line first empties the pipes, so the log shows output and its own lines in the order
// they were made. The stop and the crash filter empty the pipes too, so nothing printed
// just before the end is lost. The terminal gets everything; the log only up to its
// limit.
#include "platform/threads.h"
#include "runtime/crash_text.h"
#include "runtime/diag_session.h"
#include "runtime/diag_state.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr size_t k_chunk = 4096;
// What one drain hands over at most: a thread that never stops printing cannot hold a
// log line (or the stop) back for ever.
constexpr size_t k_drain_most = 1u << 20;
// How long the crash filter waits for a copier busy with a slow console.
constexpr int k_crash_lock_tries = 1000;  // of 1 ms

long current_thread_id()
{
    return long(syscall(SYS_gettid));
}

// Signal-safe: only write(2).
void write_all(int fd, const char *data, size_t len)
{
    while (len && fd >= 0) {
        ssize_t n = write(fd, data, len);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;  // a console that went away; the log still gets its copy
        }
        data += n;
        len -= size_t(n);
    }
}

// Takes up to `want` bytes of the log's room below `cap`; what was taken.
uint64_t take_room(uint64_t want, uint64_t cap)
{
    uint64_t used = cyc_diag.log_bytes.load();
    for (;;) {
        if (used >= cap)
            return 0;
        const uint64_t take = std::min(want, cap - used);
        if (cyc_diag.log_bytes.compare_exchange_weak(used, used + take))
            return take;
    }
}

void give_back(uint64_t bytes)
{
    cyc_diag.log_bytes.fetch_sub(bytes);
}

void log_raw(const char *data, size_t len)
{
    if (!len)
        return;
    write_all(cyc_diag.log_fd, data, len);
    cyc_diag.log_line_open.store(data[len - 1] != '\n', std::memory_order_relaxed);
}

// The one line that says where the log was cut; the first caller writes it.
void log_cut_line()
{
    if (cyc_diag.log_cut.exchange(true))
        return;
    char buf[256];
    CycCrashText t;
    cyc_crash_text_init(&t, buf, sizeof buf);
    if (cyc_diag.log_line_open.load(std::memory_order_relaxed))
        cyc_crash_text_str(&t, "\n");
    cyc_crash_text_str(&t, "[diagnostics] log cut at ");
    cyc_crash_text_dec(&t, cyc_diag.log_bytes.load());
    cyc_crash_text_str(&t, " bytes (limit ");
    cyc_crash_text_dec(&t, CYC_DIAG_LOG_LIMIT);
    cyc_crash_text_str(&t, ") frame=");
    cyc_crash_text_dec(&t, cyc_diag.last_frame.load(std::memory_order_relaxed));
    cyc_crash_text_str(&t, ": the rest of this session's output and log lines are left out\n");
    cyc_diag_log_put_closing(t.buf, t.len);
}

bool lane_used(const CycDiagTeeLane &lane)
{
    return lane.read_fd >= 0;
}

// Hands up to `most` bytes waiting in the lane's pipe to its console and to the log.
// Signal-safe. Returns what it handed over.
size_t copy_lane(CycDiagTeeLane &lane, size_t most)
{
    char buf[k_chunk];
    size_t done = 0;
    while (lane_used(lane) && !lane.ended && done < most) {
        ssize_t n = read(lane.read_fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            lane.ended = true;
        if (n <= 0)
            break;
        write_all(lane.console_fd, buf, size_t(n));
        cyc_diag_log_put(buf, size_t(n));
        done += size_t(n);
    }
    return done;
}

void copy_all(size_t most)
{
    for (CycDiagTeeLane &lane : cyc_diag.lanes)
        copy_lane(lane, most);
}

void copier_main(void *)
{
    for (;;) {
        struct pollfd p[CYC_DIAG_TEE_LANES + 1];
        int n = 0;
        for (const CycDiagTeeLane &lane : cyc_diag.lanes)
            if (lane_used(lane) && !lane.ended)
                p[n++] = {lane.read_fd, POLLIN, 0};
        const int wake = n;
        p[n++] = {cyc_diag.tee_wake[0], POLLIN, 0};
        if (poll(p, nfds_t(n), -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        const bool stop = p[wake].revents != 0;
        cyc_diag_tee_lock();
        copy_all(stop ? k_drain_most : 16 * k_chunk);
        cyc_diag_tee_unlock();
        if (stop)
            return;
    }
}

// The lane already serving this console, or a free one.
CycDiagTeeLane *lane_for(const struct stat &st, bool *shared)
{
    for (CycDiagTeeLane &lane : cyc_diag.lanes)
        if (lane_used(lane) && lane.dev == st.st_dev && lane.ino == st.st_ino) {
            *shared = true;
            return &lane;
        }
    *shared = false;
    for (CycDiagTeeLane &lane : cyc_diag.lanes)
        if (!lane_used(lane))
            return &lane;
    return nullptr;
}

// Our own descriptors stay above the three standard ones, so that a stream started
// closed can never be handed one of them.
int above_standard(int fd)
{
    if (fd < 0 || fd > 2)
        return fd;
    const int high = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    close(fd);
    return high;
}

bool make_pipe(int ends[2])
{
    if (pipe2(ends, O_CLOEXEC) != 0)
        return false;
    ends[0] = above_standard(ends[0]);
    ends[1] = above_standard(ends[1]);
    if (ends[0] >= 0 && ends[1] >= 0)
        return true;
    for (int i = 0; i < 2; i++)
        if (ends[i] >= 0)
            close(ends[i]);
    return false;
}

void close_fd(int *fd)
{
    if (*fd >= 0)
        close(*fd);
    *fd = -1;
}

void free_lane(CycDiagTeeLane &lane)
{
    close_fd(&lane.read_fd);
    close_fd(&lane.write_fd);
    lane.console_fd = -1;
    lane.ended = false;
}

// The copier's thread and its wake pipe, made with the first lane.
bool copier_running()
{
    if (cyc_diag.tee_thread)
        return true;
    if (!make_pipe(cyc_diag.tee_wake)) {
        cyc_diag.tee_wake[0] = cyc_diag.tee_wake[1] = -1;
        return false;
    }
    cyc_diag.tee_thread = plat_thread_start(copier_main, nullptr, "diag-copier");
    if (!cyc_diag.tee_thread) {
        close_fd(&cyc_diag.tee_wake[0]);
        close_fd(&cyc_diag.tee_wake[1]);
        return false;
    }
    return true;
}

}  // namespace

void cyc_diag_log_put(const char *data, size_t len)
{
    if (cyc_diag.log_fd < 0 || !len || cyc_diag.log_cut.load())
        return;
    const uint64_t take = take_room(len, CYC_DIAG_LOG_LIMIT - CYC_DIAG_LOG_CLOSING_ROOM);
    if (take == len) {
        log_raw(data, len);
        return;
    }
    // The whole lines of the part that fits; the rest goes with the cut.
    size_t keep = 0;
    if (const void *end = memrchr(data, '\n', size_t(take)))
        keep = size_t(static_cast<const char *>(end) - data) + 1;
    give_back(take - keep);
    log_raw(data, keep);
    log_cut_line();
}

void cyc_diag_log_put_closing(const char *data, size_t len)
{
    if (cyc_diag.log_fd < 0 || !len)
        return;
    const uint64_t take = take_room(len, CYC_DIAG_LOG_LIMIT);
    if (take != len) {
        give_back(take);  // a closing line goes in whole or not at all
        return;
    }
    log_raw(data, len);
}

void cyc_diag_redirect_stream(FILE *stream, int log_fd, int *saved_fd)
{
    *saved_fd = -1;
    std::fflush(stream);
    struct stat st;
    int fd = fileno(stream);
    bool had_no_place = false;
    if (fd < 0 || fstat(fd, &st) != 0) {
        // A stream without a descriptor writes nowhere; give it one first.
        if (!std::freopen("/dev/null", "w", stream))
            return;
        fd = fileno(stream);
        if (fd < 0 || fstat(fd, &st) != 0)
            return;
        had_no_place = true;
    }
    // Only a terminal is a console: output sent to a file, a pipe or a device such as
    // /dev/null stays where the caller sent it, and none of it goes into the log.
    if (log_fd < 0 || !(had_no_place || isatty(fd)))
        return;
    bool shared = false;
    CycDiagTeeLane *lane = lane_for(st, &shared);
    if (!lane)
        return;
    const int console = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (console < 0)
        return;
    if (!shared) {
        int ends[2];
        if (!make_pipe(ends)) {
            close(console);
            return;
        }
        lane->read_fd = ends[0];
        lane->write_fd = ends[1];
        lane->console_fd = console;
        lane->dev = st.st_dev;
        lane->ino = st.st_ino;
        lane->ended = false;
        // The copier reads what is there and never waits inside a drain.
        if (fcntl(lane->read_fd, F_SETFL, fcntl(lane->read_fd, F_GETFL) | O_NONBLOCK) != 0 || !copier_running()) {
            free_lane(*lane);
            close(console);
            return;
        }
    }
    // The stream's descriptor becomes the pipe; a shared lane keeps writing to the
    // first stream's console, which is this one too.
    if (dup2(lane->write_fd, fd) < 0) {
        if (!shared)
            free_lane(*lane);
        close(console);
        return;
    }
    *saved_fd = console;
    // Every write reaches the pipe at once: nothing waits in a buffer at a crash.
    std::setvbuf(stream, nullptr, _IONBF, 0);
}

void cyc_diag_tee_lock()
{
    const long me = current_thread_id();
    for (int tries = 0;; tries++) {
        long expected = 0;
        if (cyc_diag.tee_owner.compare_exchange_weak(expected, me, std::memory_order_acquire))
            return;
        // A copy takes a moment; one held up by a slow console is waited for asleep.
        if (tries < 100) {
            sched_yield();
        } else {
            struct timespec nap = {0, 1000 * 1000};
            nanosleep(&nap, nullptr);
        }
    }
}

void cyc_diag_tee_unlock()
{
    cyc_diag.tee_owner.store(0, std::memory_order_release);
}

void cyc_diag_tee_drain()
{
    if (cyc_diag.tee_thread)
        copy_all(k_drain_most);
}

void cyc_diag_tee_stop()
{
    std::fflush(stdout);
    std::fflush(stderr);
    // The streams write to their consoles again; what they wrote before is in the pipes.
    int *saved[2] = {&cyc_diag.saved_stdout, &cyc_diag.saved_stderr};
    FILE *streams[2] = {stdout, stderr};
    for (int i = 0; i < 2; i++)
        if (*saved[i] >= 0)
            dup2(*saved[i], fileno(streams[i]));
    if (cyc_diag.tee_thread) {
        write_all(cyc_diag.tee_wake[1], "x", 1);
        plat_thread_join(cyc_diag.tee_thread);
        cyc_diag.tee_thread = nullptr;
        cyc_diag.tee_owner.store(0);
    }
    for (CycDiagTeeLane &lane : cyc_diag.lanes)
        free_lane(lane);
    close_fd(&cyc_diag.tee_wake[0]);
    close_fd(&cyc_diag.tee_wake[1]);
    for (int i = 0; i < 2; i++)
        close_fd(saved[i]);
}

void cyc_diag_tee_crash_drain(long thread_id)
{
    if (!cyc_diag.tee_thread)
        return;
    // A copier stuck on a console that takes nothing is waited for a while only; a
    // crash in the middle of a copy by this very thread goes on from where it was.
    bool mine = cyc_diag.tee_owner.load() == thread_id;
    for (int i = 0; !mine && i < k_crash_lock_tries; i++) {
        long expected = 0;
        if (cyc_diag.tee_owner.compare_exchange_strong(expected, thread_id))
            mine = true;
        else {
            struct timespec nap = {0, 1000 * 1000};
            nanosleep(&nap, nullptr);
        }
    }
    if (mine)
        copy_all(k_drain_most);
    // Held from here on: the copier adds nothing between the crash lines.
}
