// Stand-in: the player moderation list; nothing is loaded, the list stays empty.
#include "launcher/pending/pending.h"

// Behaves as an empty moderation list: nothing is counted, listed or blocked, and setting an entry
// has no effect. The functions with output parameters still clear those that are usable, so a
// caller never reads stale text from them.
void qui_moderation_load(const char *) {}
int qui_moderation_count() { return 0; }
bool qui_moderation_get(int, char *id, size_t id_size, char *label, size_t label_size, int *state)
{
    if (id && id_size)
        id[0] = '\0';
    if (label && label_size)
        label[0] = '\0';
    if (state)
        *state = 0;
    return false;
}
void qui_moderation_set(const char *, const char *, int) {}
int qui_moderation_state(const char *) { return 0; }
bool qui_moderation_is_blocked(const char *) { return false; }
bool qui_moderation_is_listed(const char *) { return false; }
size_t qui_moderation_blocked_ids(char *out, size_t size)
{
    if (out && size)
        out[0] = '\0';
    return 0;
}
