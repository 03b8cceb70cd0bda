// The DLC block: what was added so far, a button that picks more packs (files
// or folders holding them), and a warning when some could not be added. The
// picked folders are scanned here; the import itself is the model's job.
#include "launcher/pages/content_pages.h"

#include "launcher/services/jobs.h"
#include "launcher/shell/file_request.h"
#include "launcher/shell/shell.h"
#include "launcher/model/model.h"
#include "launcher/services/services.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Turns a pick of files and folders into one sorted list of distinct paths and hands it to
// qui_model_import_dlc. The button in qui_dlc_block runs qui_pick_dlc_packs, whose callback calls
// qui_dlc_collect, which scans through qui_dlc_collect_paths. Results travel back through
// QuiModel: a failed scan writes the dlc_failed fields, and the block reads them when it is next
// drawn. The model must outlive the file request, since the callback keeps a plain pointer to it.
ImVec4 col(const QuiColor &c) { return qui_theme_vec4(c); }

bool dlc_offered(const QuiModel *m) { return m->dlc_offered || m->dlc_import_fn; }

// Empties dlc_list_text because the block's warning tooltip prefers it over dlc_failed_text; an
// old list would hide the new reason.
void report_failure(QuiModel *m, const char *text)
{
    m->dlc_list_text[0] = '\0';
    m->dlc_failed = 1;
    std::snprintf(m->dlc_failed_text, sizeof m->dlc_failed_text, "%s", text);
}

void tooltip_text(const char *text)
{
    if (!text || !*text || !ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        return;
    qui_tooltip_wrapped(ImGui::GetFontSize() * 32.0f, text);
}

} // namespace

// Returns the number of paths in out, or -1 when a picked path or folder cannot be read, in which
// case out may hold a partial list. Files picked directly skip the pattern test; files found in a
// folder must match, and subfolders are not entered.
int qui_dlc_collect_paths(const std::vector<std::string> &patterns, const std::vector<std::string> &picked,
                          std::vector<std::string> *out)
{
    out->clear();
    for (const std::string &p : picked) {
        std::error_code ec;
        const fs::file_status st = fs::status(p, ec);
        if (ec)
            return -1;
        if (!fs::is_directory(st)) {
            out->push_back(p);
            continue;
        }
        fs::directory_iterator it(p, ec);
        if (ec)
            return -1;
        for (fs::directory_iterator end; it != end; it.increment(ec)) {
            std::error_code t;
            if (it->is_regular_file(t) && qui_browser_name_matches(it->path().string(), patterns))
                out->push_back(it->path().string());
        }
        // A failed increment turns the iterator into the end iterator, so the loop stops as if it
        // had finished; only ec tells the two apart.
        if (ec)
            return -1;
    }
    // unique drops only neighbouring duplicates, so the sort must come first. Picking /a/x.bin
    // together with its folder /a can yield that path twice; it is kept and counted once.
    std::sort(out->begin(), out->end());
    out->erase(std::unique(out->begin(), out->end()), out->end());
    return int(out->size());
}

void qui_dlc_collect(QuiModel *m, const std::vector<std::string> &patterns, const std::vector<std::string> &picked)
{
    if (!m || picked.empty())
        return;
    std::vector<std::string> found;
    const int n = qui_dlc_collect_paths(patterns, picked, &found);
    if (n <= 0) {
        report_failure(m, n < 0 ? "Folder could not be read" : "No DLC files found");
        return;
    }
    // These pointers borrow from found, which must stay unchanged until the import call has
    // returned.
    std::vector<const char *> paths;
    paths.reserve(found.size());
    for (const std::string &f : found)
        paths.push_back(f.c_str());
    qui_model_import_dlc(m, paths.data(), int(paths.size()));
}

void qui_pick_dlc_packs(QuiModel *m)
{
    if (!m || !dlc_offered(m) || m->job_running)
        return;
    QuiFileRequest r;
    r.kind = QUI_FILE_OPEN_MANY;
    r.title = "DLC";
    for (int i = 0; m->dlc_patterns && i < m->dlc_pattern_count; ++i)
        if (m->dlc_patterns[i])
            r.patterns.push_back(m->dlc_patterns[i]);
    r.filter_label = m->dlc_filter_label ? m->dlc_filter_label : "DLC pack";
    r.start_path = m->dlc_path;
    r.allow_folder = true;
    // The callback gets its own copy, as r is moved into the request.
    const std::vector<std::string> patterns = r.patterns;
    r.on_paths = [m, patterns](std::vector<std::string> picked) { qui_dlc_collect(m, patterns, picked); };
    qui_file_request_run(m, std::move(r));
}

void qui_dlc_block(QuiModel *m, const QuiTheme *t, float W)
{
    if (!m || !t || !dlc_offered(m))
        return;
    ImGui::Dummy(ImVec2(0, 12));
    ImGui::TextColored(col(t->accent), "%s", qui_text("DLC"));
    ImGui::SameLine();
    ImGui::TextDisabled("(?)");
    tooltip_text("Optional downloadable content. Features included in these packs will be missing without them. "
                 "Select one or more DLC files, or a folder containing them.");
    const char *hover = m->dlc_list_text[0] ? m->dlc_list_text : m->dlc_path;
    if (m->dlc_count == 1) {
        qui_content_wrapped(qui_path_file_name(m->dlc_path), col(t->text), W);
        tooltip_text(hover);
    } else if (m->dlc_count > 1) {
        ImGui::Text("%zu files", size_t(m->dlc_count));
        tooltip_text(hover);
    }
    const bool key_missing = m->common_key_required && !m->system_source_ready;
    // Fixed before the button: a click may change job_running, and BeginDisabled and EndDisabled
    // must stay paired.
    const bool disabled = m->job_running || key_missing;
    if (disabled)
        ImGui::BeginDisabled();
    if (ImGui::Button(qui_text("Add DLC packs..."), ImVec2(W, 34)))
        qui_pick_dlc_packs(m);
    if (disabled)
        ImGui::EndDisabled();
    if (key_missing && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        qui_tooltip("%s", qui_text("Select the common key in Settings first."));
    if (m->dlc_failed) {
        ImGui::TextColored(col(t->warn), "%s", qui_text("Some files could not be added"));
        tooltip_text(m->dlc_list_text[0] ? m->dlc_list_text : m->dlc_failed_text);
    }
}
