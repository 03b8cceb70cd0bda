// The diagnostics session's record, shared by the session, its start lines and the
// crash filter. One per process.
#pragma once
#include <atomic>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <pthread.h>
#include <semaphore.h>
#include <sys/types.h>

struct PlatThread;

constexpr int CYC_DIAG_CRASH_SIGNALS = 5;
constexpr int CYC_DIAG_BACKTRACE_FRAMES = 64;
constexpr int CYC_DIAG_TEE_LANES = 2;
// One session's log holds at most this many bytes. Output and log lines stop short of
// it by the closing room, which keeps the line that says where the log was cut and the
// session's closing lines (exit, stop, crash, report).
constexpr uint64_t CYC_DIAG_LOG_LIMIT = 8u << 20;
constexpr uint64_t CYC_DIAG_LOG_CLOSING_ROOM = 4096;

// One console the copier serves.
struct CycDiagTeeLane {
    int read_fd = -1;   // the pipe's read end (non-blocking); -1 for an unused lane
    int write_fd = -1;  // the pipe's write end, kept so that the other stream can join
    int console_fd = -1;  // where the stream wrote before (its saved descriptor)
    dev_t dev = 0;      // that console, to find a stream that writes to it too
    ino_t ino = 0;
    bool ended = false;  // the pipe reported its end
};

struct CycDiagState {
    FILE *log = nullptr;           // unbuffered; null when no session runs
    int log_fd = -1;          // the same file, for single writes from the crash filter
    int saved_stdout = -1;    // the consoles the streams had while the copier tees them, else -1
    int saved_stderr = -1;
    bool stderr_in_log = false;  // then cyc_diag_print does not write its text twice
    // A start found no place for a log: the run goes on without one, and later starts
    // neither try again nor say so again.
    bool no_log = false;
    // What this session's log holds so far; set once output and lines stop going in; the
    // last byte written did not end a line. Atomics: the crash filter writes too.
    std::atomic<uint64_t> log_bytes{0};
    std::atomic<bool> log_cut{false};
    std::atomic<bool> log_line_open{false};
    // The copier: a stream on a console writes into a pipe whose bytes one thread
    // hands to that console and to the log. Both streams share one lane when they
    // are one console, so that their order holds.
    CycDiagTeeLane lanes[CYC_DIAG_TEE_LANES] = {};
    int tee_wake[2] = {-1, -1};  // written by the stop: the copier drains and ends
    PlatThread *tee_thread = nullptr;
    // Who copies or writes into the log while the copier runs (a thread id, 0 for
    // nobody); a plain atomic, since the crash filter takes it too.
    std::atomic<long> tee_owner{0};
    unsigned session_counter = 0;
    bool forced = false;
    bool exit_recorded = false;
    bool at_exit_registered = false;
    // Written after every frame on the machine's thread, read by a crashing thread.
    std::atomic<uint64_t> last_frame{0};
    std::atomic<uint64_t> last_cycles{0};
    std::atomic<unsigned> last_pc{0};
    char log_path[PATH_MAX] = {};
    char dump_path[PATH_MAX] = {};
    // The log's folder as the checked walk reached it when the log was made, and the
    // report's name in it: a crash writes there without looking anything up.
    int dump_dir = -1;
    char dump_name[NAME_MAX + 1] = {};

    // Crash handling.
    bool backtrace_ready = false;     // backtrace() was loaded before any crash could need it
    sem_t crash_sem = {};          // posted by the crash filter (async-signal-safe)
    sem_t done_sem = {};           // posted by the dump thread when the report is written
    bool sems_ready = false;
    PlatThread *dump_thread = nullptr;
    bool handlers_installed = false;
    std::atomic<int> crash_flag{0};  // 0 until the first crash claims it
    std::atomic<int> stop_flag{0};   // tells the dump thread to end without writing
    struct sigaction previous[CYC_DIAG_CRASH_SIGNALS] = {};
    stack_t previous_altstack = {};
    bool altstack_installed = false;
    // Set by the crash filter for the dump thread.
    std::atomic<long> crash_thread{0};
    int crash_signal = 0;
    siginfo_t *crash_info = nullptr;
    void *crash_context = nullptr;
    void *crash_frames[CYC_DIAG_BACKTRACE_FRAMES] = {};
    int crash_frame_count = 0;
};

extern CycDiagState cyc_diag;

// The signals the crash filter takes.
extern const int cyc_diag_crash_signals[CYC_DIAG_CRASH_SIGNALS];

// Prepares the dump thread and installs the crash filter; true when it is in place.
bool cyc_diag_crash_install();
// Restores the previous handlers and ends the dump thread without writing.
void cyc_diag_crash_remove();

// Into the session log within its size limit; async-signal-safe. Output and log lines
// go in while they fit short of the closing room; of the first that does not, the whole
// lines that fit go in, followed by one line that says where the log was cut, and nothing of
// the kind goes in after it. A closing line goes in whole while the log has room for it.
void cyc_diag_log_put(const char *data, size_t len);
void cyc_diag_log_put_closing(const char *data, size_t len);

// The copier. Locks and unlocks the log for one writer (the copier, a log line, a
// crash); not re-entrant.
void cyc_diag_tee_lock();
void cyc_diag_tee_unlock();
// Under the lock: hands what waits in the pipes to the consoles and the log, so that a
// log line written next follows the output printed before it.
void cyc_diag_tee_drain();
// The stop: the streams back on their consoles, the pipes emptied, the copier ended.
void cyc_diag_tee_stop();
// In the crash filter (async-signal-safe): what waits in the pipes, before the CRASH
// line; the log stays locked for the crash lines after it.
void cyc_diag_tee_crash_drain(long thread_id);

// The start lines after the session line: process, CPU, executable, kernel, memory.
void cyc_diag_log_start_facts();

// The signal's name ("SIGSEGV"), or "signal" for one the filter does not take.
const char *cyc_diag_signal_name(int sig);
