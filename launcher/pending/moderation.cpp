// Stand-in: the player moderation list; nothing is loaded.
#include "launcher/pending/pending.h"

void qui_moderation_load(const char *) {}
