// The card and single-save file dialogs of the Memory Card Manager. A page
// queues one request; the frame loop runs it between frames. Here the dialogs
// are file requests answered by the built-in browser inside the manager.
#include "launcher/pages/memcard.h"

#include "launcher/shell/file_request.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

struct DialogKind {
    int32_t request_kind;
    const char *title;
    const char *filter;
    std::vector<std::string> patterns;
    const char *extension;
};

const DialogKind &dialog_kind(int32_t kind)
{
    static const DialogKind kinds[4] = {
        {QUI_FILE_OPEN, "Open Card", "PS1 memory cards", {"*.mcd", "*.mcr", "*.mc", "*.srm"}, "mcd"},
        {QUI_FILE_SAVE, "Save Card As", "PS1 memory cards", {"*.mcd", "*.mcr", "*.mc", "*.srm"}, "mcd"},
        {QUI_FILE_SAVE, "Export PS1 save", "PS1 single saves", {"*.mcs"}, "mcs"},
        {QUI_FILE_OPEN, "Import PS1 save", "PS1 single saves", {"*.mcs"}, "mcs"},
    };
    return kinds[kind >= 0 && kind < 4 ? kind : 0];
}

} // namespace

void qui_memcard_request_dialog(int32_t kind, const std::string &default_path,
                                std::function<void(const std::string &)> callback)
{
    auto &d = qui_memcard.dialog;
    if (d.pending)
        throw QuiCardError("A file selection is already pending");
    d.kind = kind;
    d.default_path = default_path;
    d.callback = std::move(callback);
    d.pending = true;
}

void qui_memcard_dialog_start(const std::string &default_path, std::string *folder, std::string *file_name)
{
    folder->clear();
    file_name->clear();
    if (default_path.empty())
        return;
    std::error_code ec;
    if (fs::is_directory(default_path, ec)) {
        *folder = default_path;
        return;
    }
    const fs::path p(default_path);
    *folder = p.parent_path().string();
    *file_name = p.filename().string();
}

void qui_memcard_run_dialog(int32_t kind, const std::string &default_path,
                            std::function<void(const QuiCardDialogResult &)> on_result)
{
    const DialogKind &k = dialog_kind(kind);
    std::string folder, name;
    qui_memcard_dialog_start(default_path, &folder, &name);
    QuiFileRequest r;
    r.kind = k.request_kind;
    r.title = k.title;
    r.patterns = k.patterns;
    r.filter_label = k.filter;
    r.all_files = true; // the second filter pair of every card dialog
    r.start_path = folder;
    r.show_inline = true; // drawn inside the manager, above its open popups
    const bool save = k.request_kind == QUI_FILE_SAVE;
    const std::string extension = k.extension;
    r.on_path = [on_result, save, extension](const char *path) {
        if (!path)
            return; // cancelled
        QuiCardDialogResult out;
        out.path = path;
        if (save && !out.path.empty() && fs::path(out.path).extension().empty()) {
            // The browser asked about overwriting the name as typed, not this one.
            out.path += "." + extension;
            std::error_code ec;
            if (fs::exists(out.path, ec)) {
                out.error = fs::path(out.path).filename().string() +
                            " already exists. Choose it by its full name to replace it. No card was changed.";
                out.path.clear();
            }
        }
        on_result(out);
    };
    qui_file_request_run(qui_memcard.model, std::move(r));
    // The browser starts in the default path's folder with its file name filled in.
    if (qui_browser.open && qui_browser.show_inline) {
        if (!folder.empty())
            qui_browser_set_folder(folder);
        if (!name.empty())
            qui_browser_set_name(name);
    }
}

bool qui_memcard_dialog_pump()
{
    QuiMemcardState &s = qui_memcard;
    auto &d = s.dialog;
    if (d.pending) {
        const int32_t kind = d.kind;
        const std::string path = d.default_path;
        auto callback = std::move(d.callback);
        d = {};
        qui_memcard_run_dialog(kind, path, [callback](const QuiCardDialogResult &r) {
            if (!r.error.empty()) {
                qui_memcard.status = r.error;
                return;
            }
            if (r.path.empty() || !callback)
                return;
            try {
                callback(r.path);
            } catch (const std::exception &e) {
                qui_memcard.status = e.what();
            }
        });
    }
    const bool quit = s.quit_requested;
    s.quit_requested = false;
    return quit;
}
