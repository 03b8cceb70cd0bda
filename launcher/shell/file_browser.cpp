// The built-in file browser: one folder at a time, folders first, files
// filtered by the request's patterns, drawn with ImGui inside the launcher
// window (a modal over the main window, or inline in first-run setup). It
// answers through the request's function objects after its own state is
// reset, so a callback may start the next request.
#include "launcher/shell/file_request.h"

#include "launcher/model/model.h"
#include "launcher/services/services.h"
#include "launcher/services/file_pickers.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

// Holds one pending request in a single global state, lists folders for it and turns a button
// press into an answer. qui_browser_open fills the state from the request, the drawing code edits
// its folder and name fields and asks qui_browser_list for the rows, and qui_browser_accept checks
// the choice. A refused choice leaves a message and keeps the request pending; an accepted one
// goes through qui_browser_finish, which clears the state before it calls back. Opening a request
// over a pending one drops the older one without an answer.
QuiBrowserState qui_browser;

// Copies text that fits; a cut path would name another file, so a longer one is refused.
template <size_t N> static bool copy_whole_text(char (&out)[N], const std::string &text)
{
    // The terminator needs a byte as well: a folder of 1023 bytes fits the 1024-byte field, one of
    // 1024 is refused and the old text stays.
    if (text.size() >= N)
        return false;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return true;
}

bool qui_browser_set_folder(const std::string &path)
{
    return copy_whole_text(qui_browser.folder, path);
}

bool qui_browser_set_name(const std::string &path)
{
    return copy_whole_text(qui_browser.name, path);
}

// The folder is set first because it is the step that can fail: on a refusal the name, message and
// marked row still belong to the old folder. Files ticked in qui_browser.selected are kept, so a
// choice of several files can span folders.
bool qui_browser_enter_folder(const std::string &path)
{
    if (!qui_browser_set_folder(path))
        return false;
    qui_browser.name[0] = '\0';
    qui_browser.message[0] = '\0';
    qui_browser.marked_folder.clear();
    return true;
}

void qui_browser_set_message(const char *text)
{
    std::snprintf(qui_browser.message, sizeof qui_browser.message, "%s", text);
}

std::string qui_lower_copy(const std::string &text)
{
    std::string out = text;
    for (char &c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}

// Compares the file name alone, ignoring ASCII case, and one matching pattern is enough. Only a
// leading star is a wildcard; the rest of the pattern is literal.
bool qui_browser_name_matches(const std::string &path, const std::vector<std::string> &patterns)
{
    if (patterns.empty())
        return true;
    const std::string name = qui_lower_copy(fs::path(path).filename().string());
    for (const std::string &raw : patterns) {
        const std::string p = qui_lower_copy(raw);
        if (p.empty() || p == "*" || p == "*.*")
            return true;
        if (p.size() >= 2 && p[0] == '*') {
            // For "*.SFC" the tail is ".sfc", so "Game.Sfc" matches on its last four characters;
            // the size test keeps the subtraction from wrapping on a shorter name.
            const std::string tail = p.substr(1);
            if (name.size() >= tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0)
                return true;
        } else if (name == p) {
            return true;
        }
    }
    return false;
}

bool qui_browser_entry_before(const QuiBrowserEntry &a, const QuiBrowserEntry &b)
{
    if (a.is_folder != b.is_folder)
        return a.is_folder;
    return qui_lower_copy(a.name) < qui_lower_copy(b.name);
}

static bool is_file(const std::string &p)
{
    std::error_code ec;
    return !p.empty() && fs::is_regular_file(p, ec);
}

bool qui_browser_is_folder(const std::string &p)
{
    std::error_code ec;
    return !p.empty() && fs::is_directory(p, ec);
}

static std::string current_folder()
{
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    return ec ? std::string(".") : cwd.string();
}

// A start given relative (a ROM named on the command line by its bare name) is
// made absolute: its parent would otherwise be empty, and a desktop dialog
// given no folder opens on a view of its own.
static std::string absolute_text(const std::string &p)
{
    std::error_code ec;
    const fs::path whole = fs::absolute(p, ec);
    return ec ? p : whole.string();
}

// The result may be a file, not only a folder: the request's own file or the model's image comes
// back whole, and the caller takes the parent itself. The sources are tried in the order start
// path, image, QUARN_APPIMAGE_PATH, HOME, working directory.
std::string qui_browser_start_folder(const QuiModel *model, const std::string &start_path)
{
    if (is_file(start_path) || qui_browser_is_folder(start_path))
        return absolute_text(start_path);
    if (model) {
        const std::string image = qui_model_image_path(model);
        if (is_file(image))
            return absolute_text(image);
    }
    if (const char *appimage = std::getenv("QUARN_APPIMAGE_PATH")) {
        const std::string parent = fs::path(absolute_text(appimage)).parent_path().string();
        if (qui_browser_is_folder(parent))
            return parent;
    }
    // HOME is not checked to exist here; qui_browser_open falls back to the working directory when
    // it is no folder.
    if (const char *home = std::getenv("HOME"); home && *home)
        return absolute_text(home);
    return current_folder();
}

static void reset_state()
{
    qui_browser = QuiBrowserState();
}

void qui_browser_open(QuiModel *model, QuiFileRequest request)
{
    reset_state();
    QuiBrowserState &b = qui_browser;
    b.open = true;
    b.kind = request.kind;
    b.show_inline = request.show_inline;
    b.patterns = std::move(request.patterns);
    std::vector<const char *> list;
    // These pointers lead into b.patterns, which must not change until the filter text is built.
    for (const std::string &p : b.patterns)
        list.push_back(p.c_str());
    char filter[768];
    qui_picker_filter_text(request.filter_label.empty() ? nullptr : request.filter_label.c_str(),
                           list.empty() ? nullptr : list.data(), int(list.size()), filter, sizeof filter);
    b.filter_text = filter;
    // With no patterns everything is listed already, and a folder request lists no files, so a
    // second filter would change nothing.
    b.all_files = request.all_files && !b.patterns.empty() && request.kind != QUI_FILE_FOLDER;
    // Kept apart from the filter in use so that qui_browser_choose_all_files can switch back.
    b.own_patterns = b.patterns;
    b.own_filter_text = b.filter_text;
    b.on_path = std::move(request.on_path);
    b.on_paths = std::move(request.on_paths);
    b.allow_folder = request.allow_folder;
    const char *title = !request.title.empty()           ? request.title.c_str()
                        : request.kind == QUI_FILE_FOLDER ? "Select folder"
                        : request.kind == QUI_FILE_SAVE   ? "Save file"
                                                          : "Select file";
    std::snprintf(b.title, sizeof b.title, "%.95s", title);

    std::string start = qui_browser_start_folder(model, request.start_path);
    std::error_code ec;
    if (!start.empty() && fs::exists(start, ec) && !fs::is_directory(start, ec)) {
        // The request's own file fills the name; the game image only gives its
        // folder, unless it is a file this request asks for.
        const bool own = is_file(request.start_path);
        if (request.kind != QUI_FILE_FOLDER && (own || (request.kind == QUI_FILE_OPEN &&
                                                        qui_browser_name_matches(start, b.patterns))))
            copy_whole_text(b.name, start);
        start = fs::path(start).parent_path().string();
    }
    // The working directory steps in when the start is gone or too long for the field.
    if (!qui_browser_is_folder(start) || !copy_whole_text(b.folder, start))
        copy_whole_text(b.folder, current_folder());
    b.focus_name = true;
}

// Empty patterns mean every file, and the empty filter text makes qui_browser_accept word its
// refusal without a pattern list. A request that did not offer the choice is left alone.
void qui_browser_choose_all_files(bool all)
{
    QuiBrowserState &b = qui_browser;
    if (!b.all_files)
        return;
    b.all_files_chosen = all;
    b.patterns = all ? std::vector<std::string>() : b.own_patterns;
    b.filter_text = all ? std::string() : b.own_filter_text;
    b.message[0] = '\0';
}

bool qui_browser_modal_open()
{
    return qui_browser.open && !qui_browser.show_inline;
}

// The function is moved out first, since the reset would destroy it, and called last, so that it
// may open the next request into a fresh state. The path must not point into qui_browser, whose
// buffers the reset clears.
void qui_browser_finish(const char *path)
{
    std::function<void(const char *)> answer = std::move(qui_browser.on_path);
    reset_state();
    if (answer)
        answer(path);
}

void qui_browser_finish_multi(std::vector<std::string> paths)
{
    std::function<void(std::vector<std::string>)> answer = std::move(qui_browser.on_paths);
    reset_state();
    if (answer)
        answer(std::move(paths));
}

bool qui_browser_list(const char *folder, int32_t kind, const std::vector<std::string> &patterns,
                      std::vector<QuiBrowserEntry> *out)
{
    out->clear();
    std::error_code ec;
    // A folder without read permission gives an empty listing and true, because of
    // skip_permission_denied; other failures, such as a missing folder, return false.
    fs::directory_iterator it(folder ? folder : "", fs::directory_options::skip_permission_denied, ec);
    if (ec)
        return false;
    // A read that fails part-way keeps what was listed so far.
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec)
            break;
        std::error_code type_ec;
        // status follows links, so a link to a folder is listed as a folder, and one whose target
        // is gone is skipped.
        const fs::file_status st = it->status(type_ec);
        if (type_ec || st.type() == fs::file_type::none || st.type() == fs::file_type::not_found)
            continue;
        QuiBrowserEntry e;
        e.is_folder = fs::is_directory(st);
        e.path = it->path().string();
        e.name = it->path().filename().string();
        if (kind == QUI_FILE_FOLDER && !e.is_folder)
            continue;
        // Patterns apply to files alone; folders stay listed so that the user can walk through
        // them.
        if (!e.is_folder && !qui_browser_name_matches(e.path, patterns))
            continue;
        out->push_back(std::move(e));
    }
    std::sort(out->begin(), out->end(), qui_browser_entry_before);
    return true;
}

void qui_browser_accept()
{
    QuiBrowserState &b = qui_browser;
    if (b.kind == QUI_FILE_FOLDER) {
        if (qui_browser_is_folder(b.folder)) {
            const std::string folder = b.folder;
            qui_browser_finish(folder.c_str());
        } else {
            qui_browser_set_message("Open an existing folder first.");
        }
        return;
    }
    if (b.kind == QUI_FILE_SAVE) {
        fs::path target(b.name);
        // A name ending in a separator, such as "sub/", has no file name part and is refused like
        // an empty one.
        if (target.empty() || target.filename().empty()) {
            qui_browser_set_message("Type a file name to save as.");
            return;
        }
        // With folder "/saves", the name "a.srm" becomes "/saves/a.srm"; an absolute name ignores
        // the folder field.
        if (target.is_relative())
            target = fs::path(b.folder) / target;
        const fs::path parent = target.has_parent_path() ? target.parent_path() : fs::path(b.folder);
        if (!qui_browser_is_folder(parent.string())) {
            qui_browser_set_message("That folder does not exist.");
            return;
        }
        std::error_code ec;
        // Replacing a file takes two presses: the first finds it, arms the flag and returns with
        // the request still open, the second passes. Editing the name field disarms it.
        if (!fs::exists(target, ec) || b.overwrite_armed) {
            const std::string chosen = target.string();
            qui_browser_finish(chosen.c_str());
        } else {
            b.overwrite_armed = true;
            qui_browser_set_message("That file already exists. Press Overwrite to replace it.");
        }
        return;
    }
    // A typed name is one in the listed folder, as the list beside it shows.
    fs::path typed(b.name);
    if (!typed.empty() && typed.is_relative())
        typed = fs::path(b.folder) / typed;
    const std::string chosen = typed.string();
    // The patterns hold for typed names too: a file the filter leaves out of the list is refused.
    if (is_file(chosen) && qui_browser_name_matches(chosen, b.patterns)) {
        qui_browser_finish(chosen.c_str());
        return;
    }
    if (!b.filter_text.empty()) {
        char text[sizeof b.message];
        std::snprintf(text, sizeof text, "Select an existing file matching: %s", b.filter_text.c_str());
        qui_browser_set_message(text);
    } else {
        qui_browser_set_message("Select an existing file of the right type.");
    }
}

