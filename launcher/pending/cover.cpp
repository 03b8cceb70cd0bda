// Stand-in: the game-image entry picture of the game image list.
#include "launcher/pending/pending.h"

void qui_entry_picture_clear() {}
