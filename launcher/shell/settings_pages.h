// The settings pages: the row widgets every settings row shares, the section
// registry with the Settings page, the DISPLAY and AUDIO sections, Home, the
// footer with PLAY, and the game section's shared pieces.
#pragma once
#include "launcher/model/model.h"

#include <cstdint>

struct QuiTheme;
struct ImVec2;

// ---------------------------------------------------------------------------
// Row widgets

struct QuiChoiceItem
{
    int value;
    const char *label;
};

// True only while the PlayStation settings groups draw their compact rows.
extern bool qui_settings_compact_rows;

void qui_row_label(const char *label, const QuiTheme *theme, float column_x);
void qui_row_label_hint(const char *label, const QuiTheme *theme, float control_width);
float qui_row_control_width(const char *label, const QuiTheme *theme, float content_width, bool has_arrow);
int qui_row_choice_combo(const char *label, const QuiTheme *theme, const char *combo_id, const QuiChoiceItem *items,
                         int count, int current);
void qui_measure_label_width(const char *text, void *widest); // widest: a float
// The built-in help of a row label, or null (exact, untranslated labels).
const char *qui_row_label_help(const char *label);

// ---------------------------------------------------------------------------
// Section registry and the Settings page

struct QuiSettingsTab
{
    const char *id; // null ends the table
    int page;       // 0 Home, 1 Settings, 2 controller page
    int column;
    int (*visible)(const QuiModel *model); // null: always
    void (*draw)(QuiModel *model, const QuiTheme *theme);
};

extern const QuiSettingsTab qui_settings_tabs[];
extern bool qui_settings_two_columns;
extern int qui_settings_tabs_last_frame;

const QuiSettingsTab *qui_settings_tab_find(const char *const *list, const char *id, const QuiModel *model);
void qui_page_settings(QuiModel *model, const QuiTheme *theme);
// Draws one registry section by id from the descriptor's list of its page.
void qui_settings_tab_draw(QuiModel *model, const QuiTheme *theme, const char *id);

int qui_tab_identity_visible(const QuiModel *model);
int qui_tab_save_visible(const QuiModel *model);
int qui_tab_tpak_visible(const QuiModel *model);
int qui_tab_input_visible(const QuiModel *model);
int qui_tab_system_visible(const QuiModel *model);
int qui_tab_solar_visible(const QuiModel *model);

// ---------------------------------------------------------------------------
// DISPLAY and AUDIO

void qui_page_display(QuiModel *model, const QuiTheme *theme);
bool qui_display_has_options(const QuiModel *model);
bool qui_display_uses_full_layout(const QuiModel *model);
void qui_display_window_scale_row(QuiModel *model, const QuiTheme *theme);
void qui_display_fullscreen_row(QuiModel *model, const QuiTheme *theme);
void qui_display_run_ahead_row(QuiModel *model, const QuiTheme *theme);
void qui_display_aspect_row(QuiModel *model, const QuiTheme *theme);
void qui_display_thread_rows(QuiModel *model, const QuiTheme *theme);
bool qui_display_vsync_overridden_row(QuiModel *model, const QuiTheme *theme);
float qui_vsync_control_width(const QuiModel *model, const QuiTheme *theme);
void qui_display_hd_pack_picked(const char *path);

void qui_page_audio(QuiModel *model, const QuiTheme *theme);
bool qui_audio_has_optional_rows(const QuiModel *model);
void qui_audio_buffer_option(QuiModel *model, const QuiTheme *theme);
bool qui_audio_buffer_slider(const char *id, int *target_ms);
// Position 0..32 and caption of a target in ms.
int qui_audio_buffer_position(int target_ms, const char **caption);
void qui_audio_msu1_path_picked(const char *path);

// ---------------------------------------------------------------------------
// Home

extern float qui_home_body_height;
extern bool qui_home_game_fills_column;
extern bool qui_home_save_compact;
void qui_page_home(QuiModel *model, const QuiTheme *theme, float width);
bool qui_begin_clear_child(const char *id, ImVec2 size, int child_flags, int window_flags);
