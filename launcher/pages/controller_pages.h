// The controller pages: the controller configuration page, the Home page's player
// cards and tabs, the input-source chooser and the host's own controller choice.
#pragma once

#include <cstddef>

struct QuiModel;
struct QuiTheme;
struct QuiTexture;

// A host's choice of player 1's device, exchanged by value with the host.
struct QuiHostControllerChoice
{
    int kind; // 1 keyboard, 3 none, 4 device; 0 and 2 are offered back as 1
    int reserved;
    char guid[33];
    char device_path[1025];
    char name[256];
};

struct QuiHostControllerOps
{
    void *user;
    const char *title;
    const char *description;
    const char *help;
    const void *folder_rows;
    int folder_row_count;
    void *row_fn;
    void (*get_selection)(void *user, QuiHostControllerChoice *out);
    int (*set_selection)(void *user, const QuiHostControllerChoice *choice);
};

// Null unless a host owns player 1's device choice (the NES host never sets it).
extern const QuiHostControllerOps *qui_host_controller_ops;

void qui_source_list(QuiModel *m, int player);
// One row of the direct pad list (nes, ps2, Wii, GameCube): whether player p has pad i,
// whether another player holds it, and its label.
struct QuiPadInfo;
void qui_source_pad_row(const QuiModel *m, int p, const QuiPadInfo *pads, int count, int i, bool *selected,
                        bool *taken, char *label, size_t size);
void qui_page_host_controller(QuiModel *m);
QuiHostControllerChoice *qui_host_controller_get(QuiHostControllerChoice *out);
void qui_host_controller_set_kind(QuiModel *m, int kind);
bool qui_host_controller_connected();
const char *qui_host_controller_label();
void qui_host_controller_choices(QuiModel *m);

void qui_page_controller_config(QuiModel *m, const QuiTheme *theme);
// The question while a captured input is held by another binding: swap, move here or cancel.
void qui_binding_conflict_modal(QuiModel *m);
void qui_page_controller_tab(QuiModel *m, const QuiTheme *theme);
int qui_player_tabs(QuiModel *m, const QuiTheme *theme);
void qui_player_card(QuiModel *m, const QuiTheme *theme, int player, float width);
void qui_player_card_side(QuiModel *m, const QuiTheme *theme, int player, float width);
struct QuiFixedController;
void qui_page_fixed_controller(const QuiFixedController *fc, const QuiTheme *t, float width);
// The card's device status text and whether its dot is lit.
const char *qui_player_card_status(QuiModel *m, int player, bool allow_disconnected, bool *on);
void qui_status_dot(bool on, unsigned on_color, unsigned off_color);
// The pad-type chooser of a player: a combo (side cards, controller page) or a row of
// buttons (general cards); setting a type refreshes the bindings when a mouse comes or goes.
void qui_pad_type_combo(QuiModel *m, int player, float width);
void qui_pad_type_buttons(QuiModel *m, const QuiTheme *theme, int player, float width);
void qui_pad_type_set(QuiModel *m, int player, int entry);

void qui_page_assist_tools(QuiModel *m, const QuiTheme *theme);
void qui_page_assist_shortcuts(QuiModel *m, const QuiTheme *theme);
void qui_assist_binds_table(QuiModel *m, const QuiTheme *theme, const char *table_id, int row_limit, bool reset);
void qui_assist_chord_note(QuiModel *m, const QuiTheme *theme);
void qui_fast_forward_block(QuiModel *m);
// Stores a speed typed or slid as a multiple, clamped to the host's range.
void qui_fast_forward_store(QuiModel *m, float multiple);
bool qui_assist_pad_column_shown(QuiModel *m);
