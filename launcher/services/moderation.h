// Players ignored (chat hidden) or blocked (hidden everywhere, and the matchmaker is
// asked not to pair them), kept in moderation.ini by the lobby server's account id.
#pragma once

#include <stddef.h>

enum { QUI_MODERATION_MAX = 512, QUI_MODERATION_IGNORED = 1, QUI_MODERATION_BLOCKED = 2 };

struct QuiModerationEntry {
    char account_id[40];
    char label[64];   // the player's last known name; never matched on
    int state;        // 1 ignored, 2 blocked
};

void qui_moderation_load(const char *folder);
int qui_moderation_save();
void qui_moderation_set(const char *account_id, const char *label, int state);
int qui_moderation_count();
bool qui_moderation_get(int index, char *id_out, size_t id_size, char *label_out, size_t label_size, int *state_out);
int qui_moderation_state(const char *account_id);
bool qui_moderation_is_blocked(const char *account_id);
bool qui_moderation_is_listed(const char *account_id);
size_t qui_moderation_blocked_ids(char *buffer, size_t size);
char *qui_moderation_trim(char *text);
