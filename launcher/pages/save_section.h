// The Home page's "save" section and its card panels.
#pragma once
#include <cstddef>

struct QuiModel;
struct QuiTheme;

void qui_page_save(QuiModel *model, const QuiTheme *theme);
void qui_page_save_host_cards(QuiModel *model, const QuiTheme *theme);
void qui_page_save_host_card(QuiModel *model, const QuiTheme *theme, int slot);
void qui_page_save_card(QuiModel *model, const QuiTheme *theme, int card);
void qui_page_save_card_compact(QuiModel *model, const QuiTheme *theme, int card);
void qui_card_block_bar(const QuiTheme *theme, int used_mask);
void qui_card_file_buttons(QuiModel *model, const QuiTheme *theme, int card, float button_width, float button_height);

// The number of used blocks among the low 15 bits of a mask.
int qui_card_used_blocks(int mask);
// A card tab's label "Card N · U/15" (at most 47 characters).
void qui_card_tab_label(int card, int mask, char *out, size_t size);
// A card panel's title: the file-name part of the path, or "Memory Card N".
void qui_card_title(const char *path, int card, char *out, size_t size);
// The grid's column count for `slots` cells in `avail` width, and the cell width.
int qui_card_grid_columns(int slots, float avail, float gap, float *cell_width);
