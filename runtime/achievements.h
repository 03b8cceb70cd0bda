// The achievements link: JSON messages, one per line, between the running game
// and an achievements companion process over its session pipe (QL_SESSION).
// The companion sends achievement, leaderboard and rich-presence definitions,
// which the rules runtime evaluates every frame against game memory; the game
// module reports its own events, scores, presence and casual conditions.
// Without a companion, QL_ACH_TEST turns on a test mode that writes a readable
// line per message to standard error and a log file.
#pragma once
#include <cstdint>

struct cJSON;

// Reads `count` bytes of game memory from `address`; returns the bytes read.
typedef uint32_t (*QlAchMemoryReader)(uint32_t address, uint8_t *buffer, uint32_t count, void *user);

void ql_ach_set_game(const char *game_id, const char *version);
bool ql_ach_init(const char *console, QlAchMemoryReader reader, void *user);
void ql_ach_frame();
void ql_ach_event(const char *name);
void ql_ach_leaderboard(unsigned id, int value);
void ql_ach_presence(const char *text);
void ql_ach_casual(const char *reason);
void ql_ach_save_loaded();
void ql_ach_shutdown();
// The test list QL_ACH_TEST named could not be read: the run must not end as a success.
bool ql_ach_test_failed();
// The one sender; takes ownership of the message.
void ql_ach_send(cJSON *message);
