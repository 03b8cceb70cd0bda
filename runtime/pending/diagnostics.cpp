// Diagnostics session stand-in: no session is ever open.
#include "runtime/pending/diagnostics.h"

#include <cstdarg>
#include <cstdio>

// Lets the runtime make its diagnostics calls with no session behind them: logging, heartbeats and
// exit records do nothing, while printing still reaches stderr and is flushed at once.
void cyc_diag_begin_main() {}

void cyc_diag_log(const char *, ...) {}

int cyc_diag_print(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int n = std::vfprintf(stderr, fmt, ap);
    va_end(ap);
    std::fflush(stderr);
    return n;
}

bool cyc_diag_active()
{
    return false;
}

void cyc_diag_heartbeat(uint64_t, uint64_t, unsigned) {}

void cyc_diag_exit_record(int) {}

void cyc_diag_sync_feature() {}
