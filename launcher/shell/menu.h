// The settings menu model and its overlay: a drawing-free state machine over a
// flat table of setting rows (sections and folders by path, the cursor, value
// changes through the host's callbacks, toasts and a notice), the standard
// runtime rows, and the Dear ImGui overlay that draws it over a running game.
// The game host builds its in-game menu with it; the game module's option rows
// are menu rows too.
#pragma once

#include <cstddef>
#include <cstdint>

// One setting row; the host owns it (the model keeps the array by reference).
struct QuiMenuItem {
    const char *key;      // dotted key; the callbacks tell rows apart by it (null reads as "")
    const char *section;  // "Section", "Section/Folder/..."; empty: "Settings"; a leading '/' hides it
    const char *label;
    const char *help;
    int32_t kind;         // QUI_MENU_TOGGLE ... QUI_MENU_TEXT; any other value steps like a range
    // 64 bits: a mod's integer option keeps its whole range in the in-game menu.
    int64_t min;
    int64_t max;
    int64_t step;         // range step; 0 or less means 1
    const char *const *choices;
    uint64_t choice_count;        // 0: max - min + 1
    const int32_t *choice_values; // null: label i has value min + i
};

constexpr int32_t QUI_MENU_TOGGLE = 0;
constexpr int32_t QUI_MENU_RANGE = 1;
constexpr int32_t QUI_MENU_CHOICE = 2;
constexpr int32_t QUI_MENU_ACTION = 3;
constexpr int32_t QUI_MENU_TEXT = 4;

// Input actions of qui_menu_input.
constexpr int QUI_MENU_INPUT_MENU = 0;
constexpr int QUI_MENU_INPUT_BACK = 1;
constexpr int QUI_MENU_INPUT_UP = 2;
constexpr int QUI_MENU_INPUT_DOWN = 3;
constexpr int QUI_MENU_INPUT_LEFT = 4;
constexpr int QUI_MENU_INPUT_RIGHT = 5;
constexpr int QUI_MENU_INPUT_ACCEPT = 6;

// The host's description of one menu, copied whole into the model.
struct QuiMenuSpec {
    const char *title;    // null: "Settings"
    const char *subtitle; // null or empty: none
    const QuiMenuItem *items;
    uint64_t item_count;
    void *user;
    int (*get_value)(void *user, const QuiMenuItem *item, int64_t *out);
    int (*set_value)(void *user, const QuiMenuItem *item, int64_t value, int64_t old_value);
    int (*run_action)(void *user, const QuiMenuItem *item);
    int (*is_enabled)(void *user, const QuiMenuItem *item);
    void (*on_saved)(void *user);
    void (*on_open)(void *user, int opened);
    int (*get_text)(void *user, const QuiMenuItem *item, char *buffer, size_t size);
    int (*set_text)(void *user, const QuiMenuItem *item, const char *text);
    const char *theme_key;
    const char *select_label; // null: "Select"
    const char *back_label;   // null: "Back"
    uint32_t layout_flags;    // bit 0: touch layout
    uint32_t nav_flags;       // bit 0: up/down skip disabled rows
    // A row whose stored value its setting does not take (a hand-edited file): 1, with
    // that value as it is stored and why it is refused, which the overlay shows in the
    // warning colour in place of the row's value and help. Null: no row is refused.
    int (*get_refusal)(void *user, const QuiMenuItem *item, char *value, size_t value_size, char *why,
                       size_t why_size);
};

// Input of qui_menu_create_runtime.
struct QuiRuntimeMenuOptions {
    QuiMenuSpec desc; // items and count are replaced by the built list
    uint64_t item_flags; // one bit per standard row
    uint32_t view_modes; // bit 1 "16:9 fixed", bit 2 "Adaptive"; "Native" always
    const char *native_label;
    const char *fixed_label;
    const char *adaptive_label;
    int32_t max_window_scale;     // 0 or less: 8
    int32_t max_resolution_scale; // 0 or less: 8
    const QuiMenuItem *extra_items;
    uint64_t extra_count;
    int32_t max_state_slot; // 0 or less: 10
};

constexpr int QUI_MENU_MAX_DEPTH = 8;
constexpr size_t QUI_MENU_FOLDER_SIZE = 192;
// Long enough for a refusal in full: the mod system names what it found.
constexpr size_t QUI_MENU_TOAST_SIZE = 256;
constexpr size_t QUI_MENU_TEXT_SIZE = 128;
constexpr size_t QUI_MENU_NOTICE_TITLE_SIZE = 96;
constexpr size_t QUI_MENU_NOTICE_BODY_SIZE = 320;

// How a toast or a notice reads: a plain status, a success or a problem
// (drawn in the theme's accent, success and warning colours).
enum : int32_t { QUI_MENU_TONE_PLAIN = 0, QUI_MENU_TONE_GOOD = 1, QUI_MENU_TONE_WARN = 2 };

// The model, allocated zeroed by qui_menu_create and owned by the caller
// until qui_menu_destroy.
struct QuiMenu {
    QuiMenuSpec desc;
    char **sections;
    size_t section_count;
    int32_t section; // current section
    int32_t row;     // among the visible rows of the current section and folder
    uint8_t open;
    uint8_t in_items; // the cursor is in the rows rather than in the sections list
    char folder[QUI_MENU_FOLDER_SIZE]; // folder names below the section joined by '/'
    int32_t depth;
    int32_t folder_rows[QUI_MENU_MAX_DEPTH]; // the row to return to, per level entered
    uint32_t toast_frames;
    uint32_t toast_serial; // toasts given so far
    float toast_fraction;
    char toast[QUI_MENU_TOAST_SIZE];
    QuiMenuItem *built_items;
    const char **view_labels;
    int32_t *view_values;
    const char **confirm; // per built item; null where a row needs no second press
    const QuiMenuItem *pending; // the row whose confirmation toast shows
    uint8_t text_active;
    char text[QUI_MENU_TEXT_SIZE];
    float dim;     // game dimming behind the open menu, 0..1
    float opacity; // menu background opacity, 0..1
    char notice_title[QUI_MENU_NOTICE_TITLE_SIZE];
    char notice_body[QUI_MENU_NOTICE_BODY_SIZE];
    int32_t toast_tone;
    int32_t notice_tone;
};

// Public operations. Every one but qui_menu_activate accepts a null menu and
// then does nothing (0 or null).
QuiMenu *qui_menu_create(const QuiMenuSpec *spec);
QuiMenu *qui_menu_create_runtime(const QuiRuntimeMenuOptions *options);
void qui_menu_destroy(QuiMenu *menu);
void qui_menu_open(QuiMenu *menu);
int qui_menu_close(QuiMenu *menu);
int qui_menu_is_open(const QuiMenu *menu);
int qui_menu_input(QuiMenu *menu, int action, int pressed, int repeat);
void qui_menu_activate(QuiMenu *menu, int step, int accept, int repeat);
// index -1: the number of visible rows; else fills the row's item (item
// rows) or folder name and length (folder rows) and returns the index, -1
// when there is no such row.
int qui_menu_row_at(const QuiMenu *menu, int index, const QuiMenuItem **item, const char **folder_name,
                    size_t *name_length);
void qui_menu_toast(QuiMenu *menu, const char *text);
// As qui_menu_toast and qui_menu_set_notice, in a tone (QUI_MENU_TONE_...).
void qui_menu_toast_tone(QuiMenu *menu, const char *text, int32_t tone);
void qui_menu_set_notice(QuiMenu *menu, const char *title, const char *body);
void qui_menu_set_notice_tone(QuiMenu *menu, const char *title, const char *body, int32_t tone);
int qui_menu_has_notice(const QuiMenu *menu);

// The overlay: inside a Dear ImGui frame, the open menu and then the notice.
void qui_menu_draw_overlay(QuiMenu *menu);
// The menu's colours for the host's own windows beside it (the save-slot browser and
// rewind): the overlay's text, window, child, border, header and button colours of the
// theme key, then frames, sliders, title bars, separators and the selection highlight
// in the same roles. Returns how many were pushed, for ImGui::PopStyleColor.
int qui_menu_push_window_colors(const char *theme_key, float opacity);

// The value text of an item row ("On", a choice label, a number, "OPEN" ...); a
// disabled action row has none.
void qui_menu_value_text(QuiMenu *menu, const QuiMenuItem *item, char *out, size_t size);

// Operations the overlay uses.
int qui_menu_row_count(const QuiMenu *menu);
// The row's item, or null for a folder row, whose name goes into name_out.
const QuiMenuItem *qui_menu_row_info(const QuiMenu *menu, int index, char *name_out, size_t name_size);
int qui_menu_row_enabled(const QuiMenu *menu, const QuiMenuItem *item);
int qui_menu_row_selectable(const QuiMenu *menu, int index);
void qui_menu_select_first_row(QuiMenu *menu);
void qui_menu_select_section(QuiMenu *menu, int index);
int qui_menu_enter_folder(QuiMenu *menu, const char *name, size_t length);
void qui_menu_folder_up(QuiMenu *menu);
void qui_menu_leave_items(QuiMenu *menu);
void qui_menu_breadcrumb(const QuiMenu *menu, char *out, size_t size);
// The row's value through get_value; false when it cannot be read.
int qui_menu_item_value(const QuiMenu *menu, const QuiMenuItem *item, int64_t *out);
// Whether the row's stored value is refused (get_refusal), with the value and why;
// both buffers are emptied first and may be null.
int qui_menu_item_refusal(const QuiMenu *menu, const QuiMenuItem *item, char *value, size_t value_size, char *why,
                          size_t why_size);
int qui_menu_item_text(const QuiMenu *menu, const QuiMenuItem *item, char *out, size_t size);
int qui_menu_commit_text(QuiMenu *menu, const QuiMenuItem *item, const char *text);
void qui_menu_toast_for(QuiMenu *menu, const char *text, uint32_t frames);
// Counts the toast down by `seconds` of elapsed time (frames of 1/60 s).
void qui_menu_toast_advance(QuiMenu *menu, float seconds);
