// Stand-in: cover art, its gallery and the game-image entry picture.
#include "launcher/pending/pending.h"

void qui_cover_reload(QuiModel *) {}
void qui_cover_gallery_reset() {}
void qui_entry_picture_clear() {}
