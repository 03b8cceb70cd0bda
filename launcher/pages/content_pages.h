// The content pages of other console editions: first-run setup, custom
// content, the disc verdict and disc choice, the game image list, the save
// import and battery-save rows, DLC packs and the WAD installer page. The NES
// host supplies none of the tables these pages need, so it never shows them.
#pragma once
#include "launcher/launcher.h"
#include "launcher/model/model.h"
#include "launcher/services/services.h"

#include <imgui.h>

#include <string>
#include <vector>

struct QuiTheme;

// Small helpers shared by these pages.
void qui_content_wrapped(const char *text, const ImVec4 &color, float width);
const char *qui_path_file_name(const char *path); // after the last '/' or '\'
void qui_help_marker(const char *text);
// Scrolling the main window's body: a span (screen y) into view, or a y to the top.
void qui_content_scroll_request(float top, float bottom);
void qui_content_scroll_to_top(float top);

// The pages and modals the main window draws.
void qui_page_setup(QuiModel *model, const QuiTheme *theme);
void qui_page_custom_content(QuiModel *model, const QuiTheme *theme);
void qui_custom_content_name_modal(QuiModel *model, const QuiTheme *theme);
void qui_save_import_modal(QuiModel *model, const QuiTheme *theme);

// First-run setup.
int qui_platform_family(const char *system_name); // 0 other, 1 PlayStation, 2 GBA, 3 SNES
void qui_setup_progress_modal(QuiModel *model, const QuiTheme *theme);
void qui_setup_disc_list(QuiModel *model, const QuiTheme *theme, const char *const *patterns, int pattern_count,
                         const char *filter_label, const char *help);
// The status line of the progress modal cut to two lines: the longest prefix
// that fits with "…" appended, found by halving. `fits` measures a candidate.
std::string qui_setup_fit_status(const char *text, bool (*fits)(const char *candidate, void *user), void *user);
bool qui_setup_status_is_warning(const char *text);
const char *qui_setup_continue_reason(const QuiModel *model, char *out, size_t size);

// Custom content.
void qui_custom_content_import_begin(QuiModel *model, const QuiImportKind *kind);
// A kind whose content is a folder rather than a file.
bool qui_import_kind_is_folder(const QuiImportKind *kind);
void qui_custom_content_review(QuiModel *model, const QuiTheme *theme);
// The pieces of a kind's comma-separated pattern list, trimmed, empty ones dropped.
std::vector<std::string> qui_import_patterns(const char *list);
// A review row's pattern list, split at its commas as it stands.
std::vector<std::string> qui_review_patterns(const char *list);
// The name proposed for a picked source.
std::string qui_import_proposed_name(const char *path, bool is_folder);
// The answers of the source and review-path requests.
void qui_custom_content_source_answer(QuiModel *model, const char *kind_id, bool is_folder, bool is_music,
                                      const char *path);
void qui_custom_content_review_path_answer(QuiModel *model, const char *row_key, const char *path);

// Disc choice and disc verdict.
void qui_disc_verdict(QuiModel *model, const QuiTheme *theme, float width, bool plain_disc_choice,
                      bool scroll_to_message);
void qui_disc_choice(QuiModel *model, const QuiTheme *theme, float width, bool framed);
void qui_disc_combo(QuiModel *model, int current, int count, float width);
void qui_verdict_row(const char *label, const char *value, const QuiTheme *theme, bool show_mark, bool ok,
                     const unsigned *color);

// Game image list.
extern QuiTexture qui_entry_picture;
extern std::string qui_entry_picture_path;
void qui_entry_picture_clear(); // frees the picture; the loop calls it as it loads and frees its own
void qui_game_image_list(QuiModel *model, const QuiTheme *theme, float width);
void qui_pick_game_image_entry(QuiModel *model, int index, bool built_in);

// Save import and battery saves.
extern bool qui_password_editing;
extern char qui_password_edit[128];
bool qui_native_save_row(QuiModel *model, const QuiTheme *theme, int index, float width);
void qui_pick_native_save(QuiModel *model, int index, bool built_in);
void qui_page_save_battery(QuiModel *model, const QuiTheme *theme);
// A save file name fitted to `room` pixels: cut to 127 characters, then
// shortened from its end with "…".
std::string qui_save_name_fit(const char *name, float room, float (*measure)(const char *text, void *user),
                              void *user);

// DLC packs.
void qui_dlc_block(QuiModel *model, const QuiTheme *theme, float width);
void qui_pick_dlc_packs(QuiModel *model);
// The pack files of a selection: picked files as they are, the matching regular
// files directly inside picked folders, sorted and without duplicates. Answers
// their count, or -1 when a path or folder could not be read.
int qui_dlc_collect_paths(const std::vector<std::string> &patterns, const std::vector<std::string> &picked,
                          std::vector<std::string> *out);
void qui_dlc_collect(QuiModel *model, const std::vector<std::string> &patterns, const std::vector<std::string> &picked);

// WAD installer page and console keys.
void qui_page_wad(QuiModel *model, const QuiTheme *theme, float width);
void qui_console_keys(QuiModel *model, const QuiTheme *theme);
void qui_pick_system_source(QuiModel *model, bool folder, bool nand_backup);
void qui_wad_illustration(float width, float height);
