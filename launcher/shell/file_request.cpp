// File requests: the desktop picker first; when it cannot be shown, and
// always for several files, the built-in browser. The callback contract: one
// call at most, synchronous on the desktop route, from a later frame on the
// browser route; a replaced request never calls back.
#include "launcher/shell/file_request.h"

#include "launcher/services/file_pickers.h"
#include "launcher/model/model.h"

#include <filesystem>
#include <system_error>

bool qui_desktop_picker_missing = false;

// The desktop picker writes its answer here; on_path sees it only during the call.
static char desktop_result[1024];

void qui_file_request_run(QuiModel *model, QuiFileRequest request)
{
    if (request.kind == QUI_FILE_OPEN_MANY) {
        qui_browser_open(model, std::move(request));
        return;
    }
    std::vector<const char *> patterns;
    for (const std::string &p : request.patterns)
        patterns.push_back(p.c_str());
    const char *const *list = patterns.empty() ? nullptr : patterns.data();
    const int count = int(patterns.size());
    const char *title = request.title.empty() ? nullptr : request.title.c_str();
    const char *label = request.filter_label.empty() ? nullptr : request.filter_label.c_str();
    // The desktop dialog starts where the built-in browser would, always in an
    // absolute folder: the request's own file or folder, else the selected ROM's,
    // else the home folder. A file is kept only when it is the request's own or one
    // it asks for: the selected ROM otherwise gives its folder, and a folder
    // request takes the folder of any file.
    std::string start = qui_browser_start_folder(model, request.start_path);
    std::error_code ec;
    const bool own_file = std::filesystem::is_regular_file(request.start_path, ec);
    if (!start.empty() && !qui_browser_is_folder(start) &&
        (request.kind == QUI_FILE_FOLDER ||
         !(own_file || (request.kind == QUI_FILE_OPEN && qui_browser_name_matches(start, request.patterns)))))
        start = std::filesystem::path(start).parent_path().string();
    int answer = -1;
    switch (request.kind) {
    case QUI_FILE_OPEN:
        answer = qui_picker_open_file(title, list, count, label, desktop_result, sizeof desktop_result, start.c_str(),
                                      request.all_files);
        break;
    case QUI_FILE_SAVE:
        answer = qui_picker_save_file(title, list, count, label, desktop_result, sizeof desktop_result, start.c_str(),
                                      request.all_files);
        break;
    case QUI_FILE_FOLDER:
        answer = qui_picker_select_folder(title, start.c_str(), desktop_result, sizeof desktop_result);
        break;
    default:
        break;
    }
    if (answer == 1) {
        if (request.on_path)
            request.on_path(desktop_result);
    } else if (answer == 0) {
        if (request.on_path)
            request.on_path(nullptr);
    } else {
        qui_desktop_picker_missing = true;
        qui_browser_open(model, std::move(request));
    }
}

static QuiFileRequest plain_request(int32_t kind, const char *title, std::vector<std::string> patterns,
                                    const char *filter_label, std::function<void(const char *)> on_path)
{
    QuiFileRequest r;
    r.kind = kind;
    r.title = title ? title : "";
    r.patterns = std::move(patterns);
    r.filter_label = filter_label ? filter_label : "";
    r.on_path = std::move(on_path);
    return r;
}

void qui_file_request_open(QuiModel *model, const char *title, std::vector<std::string> patterns,
                           const char *filter_label, std::function<void(const char *)> on_path)
{
    qui_file_request_run(model, plain_request(QUI_FILE_OPEN, title, std::move(patterns), filter_label, std::move(on_path)));
}

void qui_file_request_save(QuiModel *model, const char *title, std::vector<std::string> patterns,
                           const char *filter_label, std::function<void(const char *)> on_path)
{
    qui_file_request_run(model, plain_request(QUI_FILE_SAVE, title, std::move(patterns), filter_label, std::move(on_path)));
}

void qui_file_request_folder(QuiModel *model, const char *title, std::function<void(const char *)> on_path)
{
    qui_file_request_run(model, plain_request(QUI_FILE_FOLDER, title, {}, nullptr, std::move(on_path)));
}
