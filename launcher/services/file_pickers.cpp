// Desktop file pickers. The desktop's own dialog program shows the dialog:
// zenity, else kdialog, found on PATH and run as a child process from an
// argument vector (never through a shell, so titles and paths reach it as
// they are), its answer read from its standard output. Without a display or
// without either program there is no picker and the launcher's own browser
// serves the request. The pattern description, the extension test and its
// warning (an SDL message box) keep the launcher's wording.
#include "launcher/services/file_pickers.h"

#include "launcher/model/model.h"
#include "launcher/services/services.h"

#include "platform/files.h"
#include "platform/process.h"

#include <SDL.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

static bool ascii_equal_nocase(const char *a, const char *b)
{
    for (; *a && *b; ++a, ++b) {
        char x = *a, y = *b;
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return *a == *b;
}

static bool matches_any(const char *p)
{
    return std::strcmp(p, "*") == 0 || std::strcmp(p, "*.*") == 0;
}

// The listed patterns joined by ", ", or "Any file"; `other` says "*" or "*.*" was among them.
static std::string pattern_list(const char *const *patterns, int count, bool *other)
{
    std::string list;
    std::vector<const char *> seen;
    *other = false;
    for (int i = 0; patterns && i < count; ++i) {
        const char *p = patterns[i];
        if (!p || !*p)
            continue;
        if (matches_any(p)) {
            *other = true;
            continue;
        }
        bool dup = false;
        for (const char *s : seen)
            dup = dup || ascii_equal_nocase(s, p);
        if (dup)
            continue;
        seen.push_back(p);
        if (!list.empty())
            list += ", ";
        list += (p[0] == '*' && p[1] == '.') ? p + 1 : p;
    }
    return list;
}

void qui_picker_filter_text(const char *label, const char *const *patterns, int count, char *out, size_t size)
{
    if (!out || size == 0)
        return;
    bool other = false;
    std::string list = pattern_list(patterns, count, &other);
    if (list.empty())
        list = "Any file";
    else if (other)
        list += " (other filenames also shown)";
    // A label that already ends in its own parenthesised list, such as
    // "GLSL shader (.glsl .glslp)", is shown alone: one list per filter.
    const size_t label_len = label ? std::strlen(label) : 0;
    if (label_len > 0 && label[label_len - 1] == ')' && std::strchr(label, '('))
        std::snprintf(out, size, "%s", label);
    else if (label_len > 0)
        std::snprintf(out, size, "%s (%s)", label, list.c_str());
    else
        std::snprintf(out, size, "%s", list.c_str());
}

static void show_warning_box(const char *title, const char *text)
{
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, title, text, nullptr);
}

QuiPickerWarningFn qui_picker_warning = show_warning_box;

int qui_picker_check_extension(const char *title, const char *const *patterns, int count, char *picked)
{
    if (!patterns || count <= 0 || !picked)
        return 0;
    const char *slash = std::strrchr(picked, '/');
    const char *backslash = std::strrchr(picked, '\\');
    const char *name = slash > backslash ? slash : backslash;
    name = name ? name + 1 : picked;
    const char *ext = std::strrchr(name, '.');
    for (int i = 0; i < count; ++i) {
        const char *p = patterns[i];
        if (!p)
            continue;
        if (matches_any(p))
            return 0;
        if (ext && p[0] == '*' && p[1] == '.' && p[2] && ascii_equal_nocase(p + 1, ext))
            return 0;
    }
    bool other = false;
    std::string list = pattern_list(patterns, count, &other);
    if (list.empty())
        list = "Any file";
    char text[768];
    std::snprintf(text, sizeof text, "This file type is not supported here.\nChoose a file with one of these extensions: %s",
                  list.c_str());
    if (qui_picker_warning)
        qui_picker_warning(title && *title ? title : "Select file", text);
    picked[0] = '\0';
    return 1;
}

namespace {

enum class DialogKind { none, zenity, kdialog };

struct Dialog {
    DialogKind kind = DialogKind::none;
    std::string program; // full path
};

// A dialog waits for a person; one left open this long is closed as cancelled.
constexpr uint32_t kDialogLimitMs = 30u * 60u * 1000u;
constexpr uint32_t kDialogKillWaitMs = 2000u;

bool has_display()
{
    const char *x = std::getenv("DISPLAY");
    const char *w = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (w && *w);
}

// The program's full path from PATH. Empty entries are skipped: a dialog is never
// run from whatever the current folder holds.
std::string find_on_path(const char *name)
{
    const char *path = std::getenv("PATH");
    if (!path)
        return {};
    std::string list = path;
    size_t from = 0;
    while (from <= list.size()) {
        size_t colon = list.find(':', from);
        if (colon == std::string::npos)
            colon = list.size();
        std::string dir = list.substr(from, colon - from);
        from = colon + 1;
        if (dir.empty())
            continue;
        std::string candidate = dir + "/" + name;
        struct stat st;
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

Dialog find_dialog()
{
    Dialog d;
    if (!has_display())
        return d;
    if (!(d.program = find_on_path("zenity")).empty())
        d.kind = DialogKind::zenity;
    else if (!(d.program = find_on_path("kdialog")).empty())
        d.kind = DialogKind::kdialog;
    return d;
}

// Filter names end at the dialogs' own separators ('|' and line ends).
std::string filter_name(const std::string &text)
{
    std::string out = text;
    for (char &c : out)
        if (c == '|')
            c = '/';
        else if (c == '\n' || c == '\r')
            c = ' ';
    return out;
}

// The patterns a dialog filter can carry: space-separated lists cannot hold a
// pattern with a blank or a separator in it (the extension test still applies).
std::vector<std::string> filter_patterns(const char *const *patterns, int count)
{
    std::vector<std::string> out;
    for (int i = 0; patterns && i < count; ++i) {
        const char *p = patterns[i];
        if (!p || !*p || std::strpbrk(p, " \t|\n\r"))
            continue;
        out.push_back(p);
    }
    return out;
}

// GTK's patterns care about case and the extension test does not: "*.nes"
// becomes "*.[nN][eE][sS]" so that GAME.NES is listed too.
std::string caseless_glob(const std::string &p)
{
    std::string out;
    for (char c : p) {
        const bool lower = c >= 'a' && c <= 'z', upper = c >= 'A' && c <= 'Z';
        if (lower || upper) {
            const char l = lower ? c : char(c - 'A' + 'a');
            out += '[';
            out += l;
            out += char(l - 'a' + 'A');
            out += ']';
        } else {
            out += c;
        }
    }
    return out;
}

void add_zenity_filter(std::vector<std::string> &argv, const std::string &name, const std::vector<std::string> &list)
{
    if (list.empty())
        return;
    std::string f = "--file-filter=" + filter_name(name) + " |";
    std::vector<std::string> globs;
    for (const std::string &p : list) {
        const std::string g = caseless_glob(p);
        if (std::find(globs.begin(), globs.end(), g) != globs.end())
            continue; // "*.nes" and "*.NES" are one pattern here
        globs.push_back(g);
        f += " " + g;
    }
    argv.push_back(f);
}

std::string kdialog_filter(const std::string &name, const std::vector<std::string> &list)
{
    std::string f;
    for (const std::string &p : list)
        f += (f.empty() ? "" : " ") + p;
    return f + "|" + filter_name(name);
}

// The second filter of a request that also takes any file.
void add_zenity_all_files(std::vector<std::string> &argv, bool wanted)
{
    if (wanted)
        argv.push_back("--file-filter=All files | *");
}

std::string kdialog_all_files(bool wanted)
{
    return wanted ? "\n*|All files" : "";
}

// The start is passed as an absolute path: a desktop dialog given a relative one
// opens in its own "Recent" view instead (the dialog's working folder is not the
// program's to rely on). An absolute path never starts like an option.
std::string start_argument(const char *folder)
{
    std::string s = folder ? folder : "";
    if (s.empty() || s[0] == '/')
        return s;
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(s, ec);
    if (!ec)
        return absolute.lexically_normal().string();
    return s[0] == '-' ? "./" + s : s;
}

// zenity opens a folder given with a trailing separator and selects a file given
// by its name; an empty start leaves the dialog where it would open.
void add_zenity_start(std::vector<std::string> &argv, const char *start)
{
    std::string s = start_argument(start);
    if (s.empty())
        return;
    struct stat st;
    if (stat(s.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && s.back() != '/')
        s += '/';
    argv.push_back("--filename=" + s);
}

// Runs the dialog and copies its answer (the first line it printed) into out.
// 1 picked, 0 cancelled or no answer, -1 the program could not show a dialog.
int run_dialog(const std::vector<std::string> &args, char *out, size_t size)
{
    const char *tmp = std::getenv("TMPDIR");
    std::string target = std::string(tmp && *tmp ? tmp : "/tmp") + "/vorthune-picker";
    char answer_path[1100];
    const int fd = plat_file_create_temp(target.c_str(), answer_path, sizeof answer_path);
    if (fd < 0)
        return -1;
    plat_file_close(fd);
    std::vector<const char *> argv;
    for (const std::string &a : args)
        argv.push_back(a.c_str());
    argv.push_back(nullptr);
    int code = -1;
    // A terminate does not wait for the person at the dialog: it goes as a cancel.
    const PlatProcessResult r = plat_process_run_until(argv.data(), answer_path, kDialogLimitMs, kDialogKillWaitMs,
                                                       &code, qui_terminate_requested);
    std::vector<uint8_t> bytes;
    char err[256];
    plat_read_regular_file(answer_path, QUI_TEXT_FILE_MAX, bytes, err, sizeof err);
    plat_file_remove(answer_path);
    if (r == PLAT_PROCESS_FAILED)
        return -1;
    if (r == PLAT_PROCESS_TIMED_OUT)
        return 0;
    // Both programs answer 0 for a choice and 1 for a cancel; anything else is their
    // own failure (no usable display, bad arguments), so the built-in browser serves.
    if (code != 0 && code != 1)
        return -1;
    if (code == 1)
        return 0;
    std::string text(bytes.begin(), bytes.end());
    const size_t end = text.find_first_of("\r\n");
    if (end != std::string::npos)
        text.resize(end);
    if (text.empty())
        return 0;
    std::snprintf(out, size, "%s", text.c_str());
    return 1;
}

} // namespace

bool qui_picker_native_available()
{
    return find_dialog().kind != DialogKind::none;
}

int qui_picker_open_file(const char *title, const char *const *patterns, int count, const char *label, char *out,
                         size_t size, const char *start, bool all_files)
{
    if (!out || size == 0)
        return -1;
    out[0] = '\0';
    const Dialog d = find_dialog();
    if (d.kind == DialogKind::none)
        return -1; // no desktop dialog: the caller opens the built-in browser
    const std::string t = title && *title ? title : "Select file";
    char description[768];
    qui_picker_filter_text(label, patterns, count, description, sizeof description);
    const std::vector<std::string> list = count > 0 ? filter_patterns(patterns, count) : std::vector<std::string>{};
    std::vector<std::string> argv = {d.program};
    if (d.kind == DialogKind::zenity) {
        argv.insert(argv.end(), {"--file-selection", "--title=" + t});
        add_zenity_start(argv, start);
        add_zenity_filter(argv, description, list);
        add_zenity_all_files(argv, all_files && !list.empty());
    } else {
        const std::string from = start_argument(start);
        argv.insert(argv.end(), {"--title=" + t, "--getopenfilename", from.empty() ? "." : from});
        if (!list.empty())
            argv.push_back(kdialog_filter(description, list) + kdialog_all_files(all_files));
    }
    const int r = run_dialog(argv, out, size);
    if (r != 1)
        return r;
    // Under "All files" the dialog may answer any file; the request takes it as it is.
    if (all_files && !list.empty())
        return 1;
    return qui_picker_check_extension(title, patterns, count, out) ? 0 : 1;
}

int qui_picker_save_file(const char *title, const char *const *patterns, int count, const char *label, char *out,
                         size_t size, const char *start, bool all_files)
{
    if (!out || size == 0)
        return -1;
    out[0] = '\0';
    const Dialog d = find_dialog();
    if (d.kind == DialogKind::none)
        return -1;
    const std::string t = title && *title ? title : "Save file";
    // The description goes to the dialog as it is; a filter needs a name, so
    // without one the patterns describe themselves.
    char described[512];
    qui_picker_filter_text(nullptr, patterns, count, described, sizeof described);
    const std::string name = label && *label ? label : described;
    const std::vector<std::string> list = count > 0 ? filter_patterns(patterns, count) : std::vector<std::string>{};
    std::vector<std::string> argv = {d.program};
    if (d.kind == DialogKind::zenity) {
        // The dialog asks before it lets an existing file be chosen for writing.
        argv.insert(argv.end(), {"--file-selection", "--save", "--confirm-overwrite", "--title=" + t});
        add_zenity_start(argv, start);
        add_zenity_filter(argv, name, list);
        add_zenity_all_files(argv, all_files && !list.empty());
    } else {
        const std::string from = start_argument(start);
        argv.insert(argv.end(), {"--title=" + t, "--getsavefilename", from.empty() ? "." : from});
        if (!list.empty())
            argv.push_back(kdialog_filter(name, list) + kdialog_all_files(all_files));
    }
    return run_dialog(argv, out, size);
}

int qui_picker_select_folder(const char *title, const char *start_folder, char *out, size_t size)
{
    if (!out || size == 0)
        return -1;
    out[0] = '\0';
    const Dialog d = find_dialog();
    if (d.kind == DialogKind::none)
        return -1;
    const std::string t = title && *title ? title : "Select folder";
    std::string start = start_argument(start_folder);
    std::vector<std::string> argv = {d.program};
    if (d.kind == DialogKind::zenity) {
        argv.insert(argv.end(), {"--file-selection", "--directory", "--title=" + t});
        // A trailing separator opens the folder itself rather than selecting it in its parent.
        if (!start.empty())
            argv.push_back("--filename=" + start + (start.back() == '/' ? "" : "/"));
    } else {
        argv.insert(argv.end(), {"--title=" + t, "--getexistingdirectory", start.empty() ? "." : start});
    }
    return run_dialog(argv, out, size);
}

bool qui_picker_selftest()
{
    const char *v = std::getenv("QUARN_UI_PICKER_SELFTEST");
    if (!v || !*v || std::strcmp(v, "0") == 0 || std::strcmp(v, "false") == 0)
        return false;
    std::printf("[picker-selftest] native_available=%d\n", qui_picker_native_available() ? 1 : 0);
    char path[4096];
    int result = qui_picker_open_file("Select game file", nullptr, 0, nullptr, path, sizeof path);
    std::printf("[picker-selftest] result=%d path=[%s]\n", result, path);
    std::printf("[picker-selftest] builtin_fallback=%s\n", result == -1 ? "yes" : "no");
    std::fflush(stdout);
    return true;
}
