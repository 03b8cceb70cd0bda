// The game section of Home and its pieces that other content pages reuse:
// the game-file request, the verdict mark and the cover picture.
#pragma once
#include "launcher/shell/file_request.h"

struct QuiModel;
struct QuiTheme;
struct QuiTexture;

void qui_page_game(QuiModel *model, const QuiTheme *theme, bool fills_column);
QuiFileRequest *qui_game_file_request(QuiFileRequest *out, const QuiModel *model, const char *title,
                                      const char *const *patterns, int pattern_count, const char *filter_label,
                                      bool show_inline);
void qui_pick_game_file(QuiModel *model, const char *title, const char *const *patterns, int pattern_count,
                        const char *filter_label, bool show_inline);
void qui_select_extracted_folder(QuiModel *model, const std::string &name, const char *folder);
void qui_status_mark(bool verified, const QuiTheme *theme, const unsigned *color);
void qui_cover_picture(const QuiTexture *texture, float max_height, float width);
// The browse button's label and the dialog title of disc number n (0: none).
void qui_game_browse_label(const QuiModel *model, int n, char *out, size_t size);
void qui_game_browse_title(const QuiModel *model, int n, char *out, size_t size);
