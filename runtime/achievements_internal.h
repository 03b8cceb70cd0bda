// The link's state and the helpers its files share: the pipe and its
// outgoing ring (achievements_link.cpp), the rules runtime and the incoming
// messages (achievements_rules.cpp), and the test mode (achievements_test_mode.cpp).
#pragma once
#include "runtime/achievements.h"

#include "platform/threads.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct rc_runtime_t;

constexpr unsigned k_ach_ring_slots = 4096;
constexpr size_t k_ach_receive_size = 262144;
constexpr size_t k_ach_read_chunk = 8192;

struct QlAchLink {
    PlatMutex lock;  // the pipe, the ring and the write pump
    bool lock_ready;
    bool initialised;
    int pipe;                 // -1 while disconnected
    char pipe_name[160];      // empty: no companion named
    uint64_t next_reconnect_ms;
    bool refusal_reported;    // a refused companion was reported and not yet replaced
    char *ring[k_ach_ring_slots];
    unsigned head, count;
    size_t head_written;      // bytes of the head line already written
    char *receive;
    size_t receive_len;
    bool receive_discarding;  // dropping the rest of an over-long line
    char console[16];
    char game_id[96];
    char version[48];
    QlAchMemoryReader reader;
    void *reader_user;
    rc_runtime_t *rules;
    int active_achievements;
    int active_boards;
    bool presence_active;
    uint64_t frame;
    char last_presence[256];
    uint64_t last_presence_frame;
    bool test_mode;
    FILE *test_log;
    cJSON *test_list;
    bool test_list_failed;  // QL_ACH_TEST named a list that could not be read
};
extern QlAchLink ql_ach;

// A fresh, empty rules runtime (counts 0, no presence, empty last presence text).
void ql_ach_rules_reset();
void ql_ach_rules_free();
// One frame of rule evaluation and, every 300 frames, the rich-presence text.
void ql_ach_rules_frame();
// Loads a "list" message's definitions and answers "list_ok".
void ql_ach_handle_list(const cJSON *list);
// One complete incoming line.
void ql_ach_handle_line(const char *line, size_t len);

void ql_ach_test_start();
void ql_ach_test_report(const cJSON *message);
void ql_ach_test_line(const char *format, ...) __attribute__((format(printf, 1, 2)));
void ql_ach_test_stop();

// The longest term of a value expression the link hands to the rules runtime. The
// library overruns its term buffer from 71 characters on; half of that keeps a margin
// and is still far beyond any real term ("0xX12345678*0.0166666" is 21).
constexpr size_t k_ach_value_term_max = 32;
// False when a value term of the leaderboard definition or of a rich-presence macro
// argument is longer than k_ach_value_term_max: the link refuses such a definition.
bool ql_ach_leaderboard_safe(const char *definition);
bool ql_ach_presence_safe(const char *script);

// A message {"t": type} to add keys to; null when memory is short.
cJSON *ql_ach_message(const char *type);
