// The diagnostics session: one text log per run (8 MiB at most), standard output and
// error copied into it while they are a terminal (they still reach the terminal),
// heartbeats of the machine's position, and a crash filter that leaves a CRASH line and
// a ".dmp" report beside the log.
#pragma once
#include <cstdint>
#include <cstdio>

struct QuarnModProvider;

// Before main: registers the built-in plugin "vurudove.diagnostics" with the mod system.
void cyc_diag_register_feature();
// The plugin's start function.
void cyc_diag_feature_on();

// The first statement of the program: forces the session on and logs the start of main.
void cyc_diag_begin_main();
// Starts or stops the session after the mod features changed (forced stays on).
void cyc_diag_sync_feature();

// Starts a session unless one runs; false when no log could be created.
bool cyc_diag_start();
void cyc_diag_stop();
bool cyc_diag_active();

// "[diagnostics] " + text + newline into the log only.
void cyc_diag_log(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// The text into the log (unless standard error is copied there already) and to standard error.
int cyc_diag_print(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// After every frame: keeps the position for the crash and exit lines.
void cyc_diag_heartbeat(uint64_t frame, uint64_t cycles, unsigned pc);
// main's result, recorded before the process exits.
void cyc_diag_exit_record(int code);
// Registered with atexit by the first session start.
void cyc_diag_at_exit();

// When `stream` writes to a terminal (or had no descriptor at all), gives it a pipe whose
// bytes the copier writes to that terminal and to the log; `saved_fd` gets the
// terminal's descriptor, or -1 when the stream was left alone.
void cyc_diag_redirect_stream(FILE *stream, int log_fd, int *saved_fd);

// A copy of the mod table whose PLAY and feature switch log through the session; the
// copy lives for the process. Null for null.
const QuarnModProvider *cyc_diag_wrap_mod_provider(const QuarnModProvider *provider);
// The copy's replacements of prepare_play and set_feature_enabled.
int32_t cyc_diag_play_commit(void *ctx, const char *rom_path);
int32_t cyc_diag_feature_toggle(void *ctx, const char *package, const char *feature, int32_t enabled);
// One line per enabled feature of the wrapped table.
void cyc_diag_log_enabled_mods();
