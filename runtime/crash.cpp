// The crash filter and the dump thread. A fatal signal on any thread writes the CRASH
// line straight into the log's descriptor, wakes the dump thread prepared at session
// start, waits at most 10 s for its ".dmp" report, then lets the signal end the process.
//
// Linux has no minidump format: the ".dmp" is a text report of the signal, the fault
// address, the registers from the signal context, the crashing thread's backtrace and
// the process's memory map (to resolve the module offsets of the backtrace).
#include "platform/files.h"
#include "platform/threads.h"
#include "runtime/crash_text.h"
#include "runtime/diag_session.h"
#include "runtime/diag_state.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

// Turns a fatal signal into a log line and a text report by splitting the work between two
// threads. crash_filter runs on the crashing thread, stores the signal's details in cyc_diag,
// writes the log line and posts crash_sem; the dump thread wakes, writes the report from those
// fields and posts done_sem, after which the filter ends the process. cyc_diag_crash_install must
// have run first, and cyc_diag_crash_remove undoes it in reverse order. The position in this table
// is also the index into cyc_diag.previous, where the earlier handlers are kept.
const int cyc_diag_crash_signals[CYC_DIAG_CRASH_SIGNALS] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

namespace {

constexpr size_t k_altstack_bytes = 64 * 1024;
constexpr int k_dump_wait_seconds = 10;

// The stack the filter runs on, so that a stack overflow can still be reported.
alignas(16) uint8_t g_altstack[k_altstack_bytes];

long current_thread_id()
{
    return long(syscall(SYS_gettid));
}

// Returns only when everything is written or a write fails; on failure errno still holds the
// cause, which dump_thread_main reports. A signal that interrupts the write just repeats it.
bool write_all(int fd, const char *data, size_t len)
{
    while (len) {
        ssize_t n = write(fd, data, len);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // A write may take only part of the data, so go on from the first byte not taken.
        data += n;
        len -= size_t(n);
    }
    return true;
}

bool write_text(int fd, const CycCrashText &t)
{
    return write_all(fd, t.buf, t.len);
}

// Ends the process with the signal's own default action (a core dump where allowed).
[[noreturn]] void die_by_signal(int sig)
{
    struct sigaction dfl;
    std::memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    raise(sig);
    // Inside the handler the signal is blocked, so raise() above only leaves it pending.
    // Unblocking it here delivers it, now with the default action. _exit is the fallback if the
    // process is still alive, with the shell's convention: 128 + 11 = 139 for SIGSEGV.
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, sig);
    pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
    _exit(128 + sig);
}

// Gives 0 when there is no context or the processor is neither x86-64 nor 64-bit ARM, so callers
// print a zero address rather than fail.
uint64_t instruction_address(const void *context)
{
    const ucontext_t *uc = static_cast<const ucontext_t *>(context);
    if (!uc)
        return 0;
#if defined(__x86_64__)
    return uint64_t(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return uint64_t(uc->uc_mcontext.pc);
#else
    return 0;
#endif
}

// Shared by the log line and the report. The values are those of the last cyc_diag_heartbeat, not
// of the exact moment of the crash. The program counter is padded to four digits, so 0xC05 prints
// as 0C05.
void append_position(CycCrashText *t)
{
    cyc_crash_text_str(t, " frame=");
    cyc_crash_text_dec(t, cyc_diag.last_frame.load(std::memory_order_relaxed));
    cyc_crash_text_str(t, " cycles=");
    cyc_crash_text_dec(t, cyc_diag.last_cycles.load(std::memory_order_relaxed));
    cyc_crash_text_str(t, " pc=");
    cyc_crash_text_hex(t, cyc_diag.last_pc.load(std::memory_order_relaxed) & 0xFFFF, 4);
}

// Formats and writes one register at a time, so the small buffer is reused for each line. Without
// a context the register loops print nothing and the result is still true; false means a write
// failed.
bool write_registers(int fd, const void *context)
{
    char buf[128];
    CycCrashText t;
    const ucontext_t *uc = static_cast<const ucontext_t *>(context);
#if defined(__x86_64__)
    // In the order of the kernel's general register block.
    static const char *const k_names[NGREG] = {"r8",  "r9",  "r10", "r11", "r12",    "r13", "r14",
                                               "r15", "rdi", "rsi", "rbp", "rbx",    "rdx", "rax",
                                               "rcx", "rsp", "rip", "eflags", "csgsfs", "err", "trapno",
                                               "oldmask", "cr2"};
    for (int i = 0; uc && i < NGREG; i++) {
        cyc_crash_text_init(&t, buf, sizeof buf);
        cyc_crash_text_str(&t, "  ");
        cyc_crash_text_str(&t, k_names[i]);
        cyc_crash_text_str(&t, "=");
        cyc_crash_text_ptr(&t, uint64_t(uc->uc_mcontext.gregs[i]));
        cyc_crash_text_str(&t, "\n");
        if (!write_text(fd, t))
            return false;
    }
#elif defined(__aarch64__)
    // Indexes 0 to 30 are x0 to x30, followed by sp (31), pc (32) and pstate (33), which the
    // context keeps in separate fields.
    for (int i = 0; uc && i < 34; i++) {
        cyc_crash_text_init(&t, buf, sizeof buf);
        cyc_crash_text_str(&t, "  ");
        uint64_t v;
        if (i < 31) {
            cyc_crash_text_str(&t, "x");
            cyc_crash_text_dec(&t, uint64_t(i));
            v = uc->uc_mcontext.regs[i];
        } else if (i == 31) {
            cyc_crash_text_str(&t, "sp");
            v = uc->uc_mcontext.sp;
        } else if (i == 32) {
            cyc_crash_text_str(&t, "pc");
            v = uc->uc_mcontext.pc;
        } else {
            cyc_crash_text_str(&t, "pstate");
            v = uc->uc_mcontext.pstate;
        }
        cyc_crash_text_str(&t, "=");
        cyc_crash_text_ptr(&t, v);
        cyc_crash_text_str(&t, "\n");
        if (!write_text(fd, t))
            return false;
    }
#else
    (void)uc;
    cyc_crash_text_init(&t, buf, sizeof buf);
    cyc_crash_text_str(&t, "  (not read on this processor)\n");
    if (!write_text(fd, t))
        return false;
#endif
    return true;
}

// The process's mappings, so that the "+offset" of each backtrace frame can be resolved.
bool write_memory_map(int fd)
{
    int maps = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    // A map that cannot be opened does not fail the report: a placeholder of 16 bytes, newline
    // included, takes its place.
    if (maps < 0)
        return write_all(fd, "  (unavailable)\n", 16);
    char chunk[4096];
    bool ok = true;
    for (;;) {
        ssize_t n = read(maps, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        // A read error ends the copy just as the end of the file does; only a failed write to the
        // report makes the result false.
        if (n <= 0)
            break;
        if (!write_all(fd, chunk, size_t(n))) {
            ok = false;
            break;
        }
    }
    close(maps);
    return ok;
}

// Runs on the dump thread. The signal info and context it reads are pointers the kernel gave to
// the crashing thread's handler, usable because that thread stays inside crash_filter while it
// waits for done_sem.
bool write_report(int fd)
{
    char buf[512];
    CycCrashText t;
    cyc_crash_text_init(&t, buf, sizeof buf);
    const siginfo_t *info = cyc_diag.crash_info;
    int sig = cyc_diag.crash_signal;
    cyc_crash_text_str(&t, "VURUDOVE CRASH REPORT\nprocess=");
    cyc_crash_text_dec(&t, uint64_t(getpid()));
    cyc_crash_text_str(&t, " thread=");
    cyc_crash_text_dec(&t, uint64_t(cyc_diag.crash_thread.load()));
    cyc_crash_text_str(&t, "\nsignal=");
    cyc_crash_text_dec(&t, uint64_t(sig));
    cyc_crash_text_str(&t, " ");
    cyc_crash_text_str(&t, cyc_diag_signal_name(sig));
    cyc_crash_text_str(&t, " code=");
    cyc_crash_text_sdec(&t, info ? info->si_code : 0);
    cyc_crash_text_str(&t, "\nfault_address=");
    cyc_crash_text_ptr(&t, info ? uint64_t(uintptr_t(info->si_addr)) : 0);
    cyc_crash_text_str(&t, "\ninstruction_address=");
    cyc_crash_text_ptr(&t, instruction_address(cyc_diag.crash_context));
    cyc_crash_text_str(&t, "\nmachine");
    append_position(&t);
    cyc_crash_text_str(&t, "\nlog=");
    cyc_crash_text_str(&t, cyc_diag.log_path);
    cyc_crash_text_str(&t, "\n\nregisters:\n");
    if (!write_text(fd, t) || !write_registers(fd, cyc_diag.crash_context))
        return false;

    cyc_crash_text_init(&t, buf, sizeof buf);
    cyc_crash_text_str(&t, "\nbacktrace (crashing thread, innermost first; module(+offset) [address]):\n");
    if (!write_text(fd, t))
        return false;
    // backtrace_symbols_fd writes straight to the descriptor without malloc, unlike
    // backtrace_symbols. It returns nothing, so this step has no result to check.
    if (cyc_diag.crash_frame_count > 0)
        backtrace_symbols_fd(cyc_diag.crash_frames, cyc_diag.crash_frame_count, fd);
    else if (!write_all(fd, "  (unavailable)\n", 16))
        return false;
    if (!write_all(fd, "\nmemory map:\n", 13) || !write_memory_map(fd))
        return false;
    return write_all(fd, "end\n", 4);
}

// Serves one wake-up and then ends. crash_sem is posted both for a crash and for a normal stop,
// and stop_flag tells the two apart.
void dump_thread_main(void *)
{
    while (sem_wait(&cyc_diag.crash_sem) != 0 && errno == EINTR) {
    }
    if (cyc_diag.stop_flag.load()) {
        sem_post(&cyc_diag.done_sem);
        return;
    }
    int err = 0;
    bool written = false;
    // In the folder the session checked when it made the log: nothing is looked up now.
    int fd = plat_file_create_in(cyc_diag.dump_dir, cyc_diag.dump_name, 0600);
    if (fd < 0) {
        err = errno;
    } else {
        written = write_report(fd);
        if (!written)
            err = errno;
        // Write errors can surface as late as fsync or close, so both count. The test of written
        // keeps the first error's errno instead of overwriting it with a later one.
        if (fsync(fd) != 0 && written) {
            written = false;
            err = errno;
        }
        if (close(fd) != 0 && written) {
            written = false;
            err = errno;
        }
        // A report that failed part way is removed, so that no truncated file is left under the
        // report's name.
        if (!written)
            plat_file_remove_in(cyc_diag.dump_dir, cyc_diag.dump_name);
    }
    char buf[128];
    CycCrashText t;
    cyc_crash_text_init(&t, buf, sizeof buf);
    cyc_crash_text_str(&t, "[diagnostics] minidump=");
    cyc_crash_text_str(&t, written ? "written" : "failed");
    cyc_crash_text_str(&t, " errno=");
    cyc_crash_text_dec(&t, uint64_t(written ? 0 : err));
    cyc_crash_text_str(&t, "\n");
    cyc_diag_log_put_closing(t.buf, t.len);
    fsync(cyc_diag.log_fd);
    // Must come last: the filter ends the process as soon as it gets this post, and the result
    // line above has to be in the log by then.
    sem_post(&cyc_diag.done_sem);
}

// Runs on the faulting thread, on the alternate stack: no heap, no stdio, no locks.
void crash_filter(int sig, siginfo_t *info, void *context)
{
    int saved_errno = errno;
    long tid = current_thread_id();
    int expected = 0;
    // Only the first crash moves the flag from 0 to 1 and goes on to report. Any later entry,
    // nested or from another thread, takes this branch and never returns from it.
    if (!cyc_diag.crash_flag.compare_exchange_strong(expected, 1)) {
        // A fault inside our own report ends the process at once; another thread's
        // crash waits for the first report, which ends the process when it is done.
        if (cyc_diag.crash_thread.load() != tid) {
            struct timespec nap = {0, 10 * 1000 * 1000};
            // (10 + 2) * 100 = 1200 naps of 10 ms make 12 s, longer than the 10 s the first crash
            // waits for its report, so this thread does not cut that report short.
            for (int i = 0; i < (k_dump_wait_seconds + 2) * 100; i++)
                nanosleep(&nap, nullptr);
        }
        die_by_signal(sig);
    }
    // All of these fields must be set before crash_sem is posted below, because the dump thread
    // reads them as soon as it wakes.
    cyc_diag.crash_thread.store(tid);
    cyc_diag.crash_signal = sig;
    cyc_diag.crash_info = info;
    cyc_diag.crash_context = context;
    cyc_diag.crash_frame_count = cyc_diag.backtrace_ready ? backtrace(cyc_diag.crash_frames, CYC_DIAG_BACKTRACE_FRAMES) : 0;

    // What the program printed last is still on its way to the terminal and the log.
    cyc_diag_tee_crash_drain(tid);

    char buf[256];
    CycCrashText t;
    cyc_crash_text_init(&t, buf, sizeof buf);
    cyc_crash_text_str(&t, "[diagnostics] CRASH signal=");
    cyc_crash_text_str(&t, cyc_diag_signal_name(sig));
    cyc_crash_text_str(&t, " code=");
    cyc_crash_text_sdec(&t, info ? info->si_code : 0);
    cyc_crash_text_str(&t, " address=");
    cyc_crash_text_ptr(&t, instruction_address(context));
    cyc_crash_text_str(&t, " fault=");
    cyc_crash_text_ptr(&t, info ? uint64_t(uintptr_t(info->si_addr)) : 0);
    cyc_crash_text_str(&t, " thread=");
    cyc_crash_text_dec(&t, uint64_t(tid));
    append_position(&t);
    cyc_crash_text_str(&t, "\n");
    cyc_diag_log_put_closing(t.buf, t.len);
    // The line is flushed to disk before the dump is asked for, so it is kept even if the report
    // hangs or fails.
    fsync(cyc_diag.log_fd);

    sem_post(&cyc_diag.crash_sem);
    struct timespec deadline;
    // The deadline is an absolute time, so repeating the wait after an interruption does not
    // lengthen it. The monotonic clock keeps a change of the system time from moving it.
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += k_dump_wait_seconds;
    while (sem_clockwait(&cyc_diag.done_sem, CLOCK_MONOTONIC, &deadline) != 0 && errno == EINTR) {
    }
    errno = saved_errno;
    die_by_signal(sig);
}

}  // namespace

// Returns constant strings and allocates nothing, so the filter can call it. A signal outside the
// table gets the generic name.
const char *cyc_diag_signal_name(int sig)
{
    switch (sig) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "signal";
    }
}

// Prepares everything the filter relies on before the handlers go in. On failure it may leave some
// parts set up; each has its own flag or pointer in cyc_diag, by which cyc_diag_crash_remove knows
// what to undo.
bool cyc_diag_crash_install()
{
    // The first backtrace() loads the unwinder, which a signal handler must not do.
    void *probe[2];
    cyc_diag.backtrace_ready = backtrace(probe, 2) > 0;

    // Both semaphores start at 0, so each wait blocks until the other side posts.
    if (sem_init(&cyc_diag.crash_sem, 0, 0) != 0)
        return false;
    if (sem_init(&cyc_diag.done_sem, 0, 0) != 0) {
        sem_destroy(&cyc_diag.crash_sem);
        return false;
    }
    cyc_diag.sems_ready = true;
    cyc_diag.dump_thread = plat_thread_start(dump_thread_main, nullptr, "diag-dump");
    if (!cyc_diag.dump_thread)
        return false;

    // sigaltstack works per thread: this sets the stack of the thread that calls install and saves
    // that thread's earlier one.
    stack_t ss;
    ss.ss_sp = g_altstack;
    ss.ss_size = sizeof g_altstack;
    ss.ss_flags = 0;
    cyc_diag.altstack_installed = sigaltstack(&ss, &cyc_diag.previous_altstack) == 0;

    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = crash_filter;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    // With an empty mask only the signal being handled is blocked. A different crash signal raised
    // inside the filter therefore enters it again and is caught by the crash_flag test.
    sigemptyset(&sa.sa_mask);
    for (int i = 0; i < CYC_DIAG_CRASH_SIGNALS; i++)
        sigaction(cyc_diag_crash_signals[i], &sa, &cyc_diag.previous[i]);
    cyc_diag.handlers_installed = true;
    return true;
}

// Handlers go first, so that no new crash enters the filter while the thread and the semaphores it
// needs are taken down. Parts that were never set up are skipped, and a second call does nothing.
void cyc_diag_crash_remove()
{
    if (cyc_diag.handlers_installed) {
        for (int i = 0; i < CYC_DIAG_CRASH_SIGNALS; i++)
            sigaction(cyc_diag_crash_signals[i], &cyc_diag.previous[i], nullptr);
        cyc_diag.handlers_installed = false;
    }
    if (cyc_diag.altstack_installed) {
        sigaltstack(&cyc_diag.previous_altstack, nullptr);
        cyc_diag.altstack_installed = false;
    }
    if (cyc_diag.dump_thread) {
        // The flag is set before the post, so the woken thread sees a stop and not a crash. The
        // join must finish before the semaphores are destroyed, since the thread uses both.
        cyc_diag.stop_flag.exchange(1);
        sem_post(&cyc_diag.crash_sem);
        plat_thread_join(cyc_diag.dump_thread);
        cyc_diag.dump_thread = nullptr;
    }
    if (cyc_diag.sems_ready) {
        sem_destroy(&cyc_diag.crash_sem);
        sem_destroy(&cyc_diag.done_sem);
        cyc_diag.sems_ready = false;
    }
}
