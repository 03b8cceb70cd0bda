// Diagnostics session entry points used by the runtime.
#pragma once
#include <cstdint>

void cyc_diag_begin_main();
void cyc_diag_log(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
int cyc_diag_print(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
bool cyc_diag_active();
void cyc_diag_heartbeat(uint64_t frame, uint64_t cycles, unsigned pc);
void cyc_diag_exit_record(int code);
void cyc_diag_sync_feature();
