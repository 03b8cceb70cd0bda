// Running another program: an argument vector (never a shell), its standard output
// into a file, standard input and error on the null device, and a time limit.
#pragma once
#include <cstdint>

enum PlatProcessResult {
    PLAT_PROCESS_EXITED = 0,    // it ended on its own; *exit_code holds its status
    PLAT_PROCESS_TIMED_OUT = 1, // still running at the limit: killed and waited for
    PLAT_PROCESS_FAILED = 2,    // could not be started (or ended by a signal)
};

// Runs argv[0] (a full path; argv ends with a null) with `stdout_path` created anew
// as its standard output (null: the null device). Waits up to `timeout_ms`; a program
// still running then is killed and waited for up to `kill_wait_ms` more.
PlatProcessResult plat_process_run(const char *const *argv, const char *stdout_path, uint32_t timeout_ms,
                                   uint32_t kill_wait_ms, int *exit_code);
// The same, and ended early as at the limit once `stop` (checked while waiting;
// may be null) answers true.
PlatProcessResult plat_process_run_until(const char *const *argv, const char *stdout_path, uint32_t timeout_ms,
                                         uint32_t kill_wait_ms, int *exit_code, bool (*stop)());
