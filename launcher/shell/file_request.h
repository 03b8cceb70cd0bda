// File requests and the built-in file browser: every page asks for a file or
// folder through one QuiFileRequest; the desktop picker answers first, the
// launcher's own browser when there is none, and the answer comes back
// through the request's function object.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct QuiModel;
struct QuiTheme;

enum QuiFileRequestKind : int32_t {
    QUI_FILE_OPEN = 0,     // one existing file
    QUI_FILE_OPEN_MANY = 1, // several files; always the built-in browser
    QUI_FILE_SAVE = 2,     // a file name to save to
    QUI_FILE_FOLDER = 3,   // a folder
};

// A movable value: moved into qui_file_request_run, never copied. The path
// handed to on_path (null: cancelled) is valid only during the call.
struct QuiFileRequest
{
    int32_t kind = QUI_FILE_OPEN;
    std::string title;
    std::vector<std::string> patterns; // empty: any file
    std::string filter_label;
    std::string start_path;
    bool show_inline = false;
    std::function<void(const char *)> on_path;
    bool allow_folder = false; // kind 1: "Use this folder"
    std::function<void(std::vector<std::string>)> on_paths;
    bool all_files = false;    // a second filter, "All files" (*.*), after the patterns'
};

// Set once the desktop picker could not be shown; never reset.
extern bool qui_desktop_picker_missing;

void qui_file_request_open(QuiModel *model, const char *title, std::vector<std::string> patterns,
                           const char *filter_label, std::function<void(const char *)> on_path);
void qui_file_request_save(QuiModel *model, const char *title, std::vector<std::string> patterns,
                           const char *filter_label, std::function<void(const char *)> on_path);
void qui_file_request_folder(QuiModel *model, const char *title, std::function<void(const char *)> on_path);
void qui_file_request_run(QuiModel *model, QuiFileRequest request);

// ---------------------------------------------------------------------------
// The built-in browser: one for the whole process.

struct QuiBrowserState
{
    bool open = false;
    bool show_inline = false;
    bool focus_name = false;
    int32_t kind = QUI_FILE_OPEN;
    char title[96] = "Select file";
    char folder[1024] = "";
    char name[1024] = "";
    char message[256] = "";
    bool overwrite_armed = false;
    // The folder row clicked once: a click marks it, a double click or Return opens it.
    std::string marked_folder;
    std::vector<std::string> patterns; // the filter in use: empty is any file
    std::string filter_text;
    // With the request's "All files" filter: the request's own, and which one is in use.
    bool all_files = false;
    bool all_files_chosen = false;
    std::vector<std::string> own_patterns;
    std::string own_filter_text;
    std::function<void(const char *)> on_path;
    bool allow_folder = false;
    std::vector<std::string> selected;
    std::function<void(std::vector<std::string>)> on_paths;
};

// One row of the listing, rebuilt every frame.
struct QuiBrowserEntry
{
    std::string path; // full path, UTF-8
    std::string name; // the file-name part
    bool is_folder = false;
};

extern QuiBrowserState qui_browser;

void qui_browser_open(QuiModel *model, QuiFileRequest request);
void qui_browser_draw(QuiModel *model, const QuiTheme *theme, bool in_modal);
// The main window shows the browser as its modal: open and not drawn inline.
bool qui_browser_modal_open();
void qui_browser_finish(const char *path);
void qui_browser_finish_multi(std::vector<std::string> paths);
std::string qui_browser_start_folder(const QuiModel *model, const std::string &start_path);
bool qui_browser_name_matches(const std::string &path, const std::vector<std::string> &patterns);
std::string qui_lower_copy(const std::string &text);
bool qui_browser_entry_before(const QuiBrowserEntry &a, const QuiBrowserEntry &b);
// The entries of `folder` the pending request may choose from, in listing
// order; false when the folder cannot be opened.
bool qui_browser_list(const char *folder, int32_t kind, const std::vector<std::string> &patterns,
                      std::vector<QuiBrowserEntry> *out);
// The action button's press; what the browser's bottom button does.
void qui_browser_accept();
// Folder and name fields take a whole path or nothing: a cut path names
// another file. False when refused.
bool qui_browser_set_folder(const std::string &path);
bool qui_browser_set_name(const std::string &path);
// Lists the folder of a folder row: false (nothing changed) when its path does not fit.
bool qui_browser_enter_folder(const std::string &path);
void qui_browser_set_message(const char *text);
// With a request that offers "All files": the request's own filter (false) or every file.
void qui_browser_choose_all_files(bool all);
bool qui_browser_is_folder(const std::string &path);
