// What every mod list shares: which features a user may see, the order of rows,
// the feature switch with its prompts for required files, the Files section of a
// feature's details with its pickers, folder URLs, and the compact Quick Mods list.
#include "launcher/pages/mods_page.h"

#include "launcher/services/file_pickers.h"
#include "launcher/services/jobs.h"
#include "launcher/shell/file_request.h"
#include "launcher/shell/launch_job.h"
#include "launcher/shell/shell.h"
#include "launcher/model/model.h"
#include "launcher/services/services.h"
#include "mods/provider_cascade.h"

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

namespace {

// Features of this package get no row and no count: the visibility test and the counter both drop
// them before looking at any flag.
constexpr const char *k_runtime_settings = "psx.runtime.settings";

// A null string counts as empty, so null and "" compare equal and callers need no null checks of
// their own.
bool same(const char *a, const char *b) { return std::strcmp(a ? a : "", b ? b : "") == 0; }

// Provider callbacks may be unset, so this has to pass before feature_count or feature_info is
// called.
bool has_feature_slots(const QuarnModProvider *p) { return p && p->feature_count && p->feature_info; }

// A null color keeps the current text colour; the push and the pop hang on the same test so that
// the style stack stays balanced.
void wrapped(const QuiColor *color, const char *text)
{
    if (color)
        ImGui::PushStyleColor(ImGuiCol_Text, qui_theme_vec4(*color));
    // A wrap position of 0 makes ImGui break lines at the right edge of the window or column.
    ImGui::PushTextWrapPos(0.0f);
    qui_text_wrapped(text);
    ImGui::PopTextWrapPos();
    if (color)
        ImGui::PopStyleColor();
}

} // namespace

// ---------------------------------------------------------------------------
// Visibility

bool qui_mods_feature_suppressed(const QuarnModProvider *p, const ModFeatureInfo *f)
{
    // Narrower than "not visible": a restricted feature that is off is invisible even when the
    // provider hides nothing, but it is suppressed only while hide_flagged_features is set.
    return p && f && f->restricted && p->hide_flagged_features;
}

// Unrestricted features show whether on or off. A restricted one shows only while it is enabled
// and the provider does not hide flagged features; a null provider counts as not hiding them.
bool qui_mods_feature_visible(const QuarnModProvider *p, const ModFeatureInfo *f)
{
    if (!f || same(f->package_id, k_runtime_settings))
        return false;
    if (!f->restricted)
        return true;
    return f->enabled && !(p && p->hide_flagged_features);
}

// Applies the rule of qui_mods_feature_visible, written out again here, so a change to one has to
// be made in the other or the count will not match the rows.
int qui_mods_visible_count(const QuarnModProvider *p)
{
    if (!has_feature_slots(p))
        return 0;
    int visible = 0;
    const int n = p->feature_count(p->context);
    for (int i = 0; i < n; ++i) {
        ModFeatureInfo f{};
        // An index the provider cannot describe is skipped, and the scan goes on with the next
        // one.
        if (!p->feature_info(p->context, i, &f) || same(f.package_id, k_runtime_settings))
            continue;
        if (!f.restricted || (f.enabled && !p->hide_flagged_features))
            ++visible;
    }
    return visible;
}

// Hides a package only when flagged features are hidden and every feature found for it is
// restricted. Without a usable provider or an id it answers true.
bool qui_mods_package_visible(const QuarnModProvider *p, const char *package_id)
{
    if (!has_feature_slots(p) || !package_id || !p->hide_flagged_features)
        return true;
    int features = 0, flagged = 0;
    const int n = p->feature_count(p->context);
    for (int i = 0; i < n; ++i) {
        ModFeatureInfo f{};
        if (!p->feature_info(p->context, i, &f) || !same(f.package_id, package_id))
            continue;
        ++features;
        if (f.restricted)
            ++flagged;
    }
    // With three features of which two are restricted, 2 < 3 keeps the package; with three of
    // three it goes. A package with no features at all stays visible.
    return features == 0 || flagged < features;
}

// Matches the whole id exactly and returns a string literal, so the result needs no freeing. Null
// means the package is not built in, which is what the Quick Mods list tests for.
const char *qui_mods_builtin_package_group(const char *id)
{
    if (!id)
        return nullptr;
    static const struct {
        const char *id, *group;
    } k_builtin[] = {
        {"psx.enhancement.crt-filter", "Display"},   {"psx.enhancement.image-filtering", "Display"},
        {"psx.enhancement.internal-resolution", "Display"}, {"psx.enhancement.pgxp", "Display"},
        {"psx.enhancement.enhanced-audio", "General"}, {"psx.feature.rewind", "General"},
        {"psx.runtime.settings", "Runtime"},
    };
    for (const auto &b : k_builtin)
        if (std::strcmp(id, b.id) == 0)
            return b.group;
    return nullptr;
}

// Both outputs must be valid pointers; they are reset before any early return, so a missing
// provider gives 0 and null. The name stays valid only until a later call finds another first
// feature, so copy it to keep it.
void qui_mods_enabled_visible(const QuiModel *model, int *count, const char **first_name)
{
    // Static because the name handed back points into this copy; the loop's own ModFeatureInfo is
    // gone after each pass.
    static ModFeatureInfo first;
    *count = 0;
    *first_name = nullptr;
    const QuarnModProvider *p = model ? model->mods : nullptr;
    if (!has_feature_slots(p))
        return;
    const int n = p->feature_count(p->context);
    for (int i = 0; i < n; ++i) {
        ModFeatureInfo f{};
        if (!p->feature_info(p->context, i, &f) || !f.enabled || !qui_mods_feature_visible(p, &f))
            continue;
        if (++*count == 1) {
            first = f;
            *first_name = first.feature_name;
        }
    }
}

// ---------------------------------------------------------------------------
// Row order

bool qui_mod_row_less(const QuiModRow &a, const QuiModRow &b)
{
    // Advanced goes below every other group. When exactly one row is in it, a comes first if b is
    // that row, hence the return of b_adv.
    const bool a_adv = same(a.feature.group, "Advanced"), b_adv = same(b.feature.group, "Advanced");
    if (a_adv != b_adv)
        return b_adv;
    // strcmp orders by byte value, so capitals sort before small letters.
    if (int c = std::strcmp(a.feature.group, b.feature.group))
        return c < 0;
    // Within its group the debug-server feature goes last, whatever its display name.
    const bool a_dbg = same(a.feature.feature_id, "debug-server"), b_dbg = same(b.feature.feature_id, "debug-server");
    if (a_dbg != b_dbg)
        return b_dbg;
    if (int c = std::strcmp(a.feature.feature_name, b.feature.feature_name))
        return c < 0;
    // Names may repeat, so the ids decide the rest. That gives equal names a fixed order, which
    // std::sort does not promise by itself, and two identical rows compare false both ways as
    // std::sort requires.
    if (int c = std::strcmp(a.feature.package_id, b.feature.package_id))
        return c < 0;
    return std::strcmp(a.feature.feature_id, b.feature.feature_id) < 0;
}

// ---------------------------------------------------------------------------
// The feature switch and its prompts for required files

namespace {

// The provider index of (package, feature), or -1.
int feature_index(const QuarnModProvider *p, const char *package_id, const char *feature_id)
{
    // A provider without the feature callbacks counts as having no features, so the search falls
    // through to -1.
    const int n = has_feature_slots(p) ? p->feature_count(p->context) : 0;
    for (int i = 0; i < n; ++i) {
        ModFeatureInfo f{};
        if (p->feature_info(p->context, i, &f) && same(f.package_id, package_id) && same(f.feature_id, feature_id))
            return i;
    }
    return -1;
}

// "Name (package/feature) cannot run: why." for the first problem the plan finds with a
// feature now on that the list marks, naming the plugin it lacks or the feature on the
// other side; empty when it has none.
std::string feature_problem(const QuarnModProvider *p, const ModFeatureInfo &f)
{
    if (!p || !p->diagnostic_count || !p->diagnostic_info || !f.enabled || !f.needs_attention)
        return {};
    const int n = p->diagnostic_count(p->context, f.package_id, f.feature_id);
    for (int i = 0; i < n; ++i) {
        ModDiagnosticInfo d{};
        // Entries without a message are passed over, so the first problem means the first one with
        // something to say.
        if (!p->diagnostic_info(p->context, f.package_id, f.feature_id, i, &d) || !d.message[0])
            continue;
        // The feature id stands in when the display name is empty.
        std::string text = std::string(f.feature_name[0] ? f.feature_name : f.feature_id) + " (" + f.package_id + "/" +
                           f.feature_id + ") " + qui_text("cannot run:") + " " + d.message;
        // The prefix "plugin:" is 7 characters long, so a key "plugin:abc" adds "Plugin: abc." to
        // the text. When another feature is named, that is added instead, so at most one of the
        // two endings appears.
        if (std::strncmp(d.key, "plugin:", 7) == 0 && !d.other_feature[0])
            text += std::string(" ") + qui_text("Plugin:") + " " + (d.key + 7) + ".";
        if (d.other_feature[0])
            text += std::string(" ") + qui_text("With") + " " + d.other_package + "/" + d.other_feature + ".";
        return text;
    }
    return {};
}

} // namespace

// Records the features, asks the provider to switch, then compares the new state with the old to
// word the report. A refusal reports the provider's error and moves the selection; a success may
// also start the prompts for required files.
void qui_mods_set_feature(QuiModel *m, const ModFeatureInfo *f, bool enable)
{
    if (!m)
        return;
    const QuarnModProvider *p = m->mods;
    // A switch may switch others (a requirement, what needs this one, a group partner):
    // the status line names them.
    const std::vector<ModFeatureInfo> before = quarn_mods_features_now(p);
    // The provider call stands last in this chain, so it runs only when every guard has passed.
    // The else branch can therefore use f and p without checking them again.
    if (!f || !p || !p->set_feature_enabled || !qui_model_mods_editable(m) || !qui_mods_feature_visible(p, f) ||
        !p->set_feature_enabled(p->context, f->package_id, f->feature_id, enable ? 1 : 0)) {
        qui_mods_report_error(m);
        // The details show what the refusal is about: the feature it names, else this one.
        if (f && p && enable) {
            // The name is looked for in the status line, so this has to come after the error
            // report.
            const int named = qui_mods_named_feature(p, m->status_line);
            const int index = named >= 0 ? named : feature_index(p, f->package_id, f->feature_id);
            if (index >= 0)
                m->mods_selected_feature = index;
        }
    } else {
        // The second snapshot must follow the switch and the first must precede it; features
        // changed by the cascade show up only as the difference between them.
        const std::vector<ModFeatureInfo> after = quarn_mods_features_now(p);
        const std::vector<ModFeatureInfo> switched =
            quarn_mods_switched_with(before, after, f->package_id, f->feature_id);
        const std::string also = quarn_mods_cascade_text(after, *f, enable, switched, false);
        // A feature switched on that cannot run says so at once, not first at PLAY, and is
        // the one shown: the switched one first, then what came on with it.
        std::string problem;
        // Stays -1 when nothing has a problem, which leaves the current selection alone.
        int problem_index = -1;
        if (enable) {
            std::vector<ModFeatureInfo> on;
            for (const ModFeatureInfo &a : after)
                if (same(a.package_id, f->package_id) && same(a.feature_id, f->feature_id))
                    on.push_back(a);
            // A cascade can switch features off as well, and those have no reason to be checked
            // for running.
            for (const ModFeatureInfo &a : switched)
                if (a.enabled)
                    on.push_back(a);
            for (const ModFeatureInfo &a : on) {
                problem = feature_problem(p, a);
                if (!problem.empty()) {
                    problem_index = feature_index(p, a.package_id, a.feature_id);
                    break;
                }
            }
        }
        // Joins the two messages with a space, or uses whichever is not empty. If both are empty,
        // the old report is cleared so that it does not seem to belong to this switch.
        const std::string text = problem.empty() ? also : also.empty() ? problem : also + " " + problem;
        if (text.empty())
            qui_mods_clear_report(m);
        else
            qui_mods_report(m, text.c_str(), problem.empty() ? QUI_STATUS_SUCCESS : QUI_STATUS_WARNING);
        if (problem_index >= 0)
            m->mods_selected_feature = problem_index;
        if (enable)
            qui_mods_prompt_managed_files(m, f->package_id, f->feature_id, 0);
    }
    // Reached after a refusal as well as after a success; only a null model skips it.
    qui_mods_bios_recheck(m);
}

// Finds the first required file without a path from start on, opens one picker for it and returns;
// the picker's answer calls this again with the next index. With files 1 and 2 of three missing,
// the call from 0 asks for 1, a good pick resumes at 2, and the call from 3 finds nothing left.
void qui_mods_prompt_managed_files(QuiModel *m, const char *package_id, const char *feature_id, int start)
{
    const QuarnModProvider *p = m ? m->mods : nullptr;
    if (!p || !p->resource_count || !p->resource_info || (!p->select_resource && !p->import_resource) || !package_id ||
        !feature_id)
        return;
    const int n = p->resource_count(p->context, package_id, feature_id);
    for (int i = std::max(start, 0); i < n; ++i) {
        ModResourceInfo r{};
        // A file that already has a path is not asked for again. Managed files must be skipped
        // here: qui_mods_pick_resource opens no dialog for them, so the return below would end the
        // chain without a question.
        if (!p->resource_info(p->context, package_id, feature_id, i, &r) || !r.required || r.path[0] ||
            same(r.kind, "managed"))
            continue;
        // One dialog at a time: the next file is asked for once this one is answered.
        const std::string package = package_id, feature = feature_id, label = r.label;
        // The answer may come after this function has returned, so the callback holds string
        // copies in place of the caller's pointers. The model is held as a bare pointer and must
        // outlive the dialog.
        qui_mods_pick_resource(m, package_id, feature_id, &r, [m, package, feature, label, i](const char *path, bool ok) {
            if (ok) {
                qui_mods_prompt_managed_files(m, package.c_str(), feature.c_str(), i + 1);
            } else if (!path) {
                // A null path means nothing was picked, and the chain ends with this warning. A
                // path with ok false, from an import or a refused selection, neither continues the
                // chain nor replaces the status.
                char text[256];
                std::snprintf(text, sizeof text, qui_text("%s not selected. Select it under Files before PLAY."),
                              label.c_str());
                qui_mods_report(m, text, QUI_STATUS_WARNING);
            }
        });
        return;
    }
}

// The kind "file-or-directory" is not a folder here: it gets the file picker first, and the Files
// section adds a second button for picking a folder.
bool qui_mods_resource_is_folder(const ModResourceInfo *r)
{
    return r && (same(r->kind, "directory") || same(r->kind, "folder"));
}

// Opens a folder or file dialog and passes its answer to qui_mods_resource_picked. When it returns
// early no dialog opens and done is not called.
void qui_mods_pick_resource(QuiModel *m, const char *package_id, const char *feature_id, const ModResourceInfo *r,
                            QuiModPickDone done)
{
    const QuarnModProvider *p = m ? m->mods : nullptr;
    if (!p || !r || same(r->kind, "managed"))
        return;
    // Import wins when the file allows it and the provider offers it; plain selection is the
    // fallback.
    const bool import = r->importable && p->import_resource;
    if (!import && !p->select_resource)
        return;
    std::vector<std::string> patterns;
    const std::string list = r->filter;
    size_t at = 0;
    // Splits the comma list and drops empty pieces: "a,,b" gives "a" and "b". An empty filter
    // makes one pass, adds nothing and leaves the pattern list empty.
    while (at <= list.size()) {
        size_t comma = list.find(',', at);
        if (comma == std::string::npos)
            comma = list.size();
        if (comma > at)
            patterns.push_back(list.substr(at, comma - at));
        at = comma + 1;
    }
    // Everything the answer needs is copied here, since r may be a local of the caller and gone by
    // then. Copies of the finish callback share this one context; its model and provider are bare
    // pointers that must stay alive.
    auto context = std::make_shared<QuiModPickContext>();
    context->model = m;
    context->provider = p;
    context->package_id = package_id ? package_id : "";
    context->feature_id = feature_id ? feature_id : "";
    context->resource_id = r->id;
    context->label = r->label;
    context->import = import;
    context->done = std::move(done);
    auto finish = [context](const char *path) { qui_mods_resource_picked(*context, path); };
    if (qui_mods_resource_is_folder(r))
        qui_file_request_folder(m, r->label, finish);
    else
        qui_file_request_open(m, r->label, std::move(patterns), r->filter_description[0] ? r->filter_description : nullptr,
                              finish);
}

// Handles the dialog's answer. ok becomes true only when select_resource accepts the path; an
// import is handed to the model and leaves ok false, and a null path changes and reports nothing.
void qui_mods_resource_picked(const QuiModPickContext &c, const char *path)
{
    bool ok = false;
    if (path && c.import) {
        qui_model_import_mod_resource(c.model, c.package_id.c_str(), c.feature_id.c_str(), c.resource_id.c_str(), path);
    } else if (path) {
        const QuarnModProvider *p = c.provider;
        if (p && p->select_resource &&
            p->select_resource(p->context, c.package_id.c_str(), c.feature_id.c_str(), c.resource_id.c_str(), path)) {
            char text[256];
            std::snprintf(text, sizeof text, qui_text("%s verified. Changes apply on PLAY."), c.label.c_str());
            qui_mods_report(c.model, text, QUI_STATUS_SUCCESS);
            ok = true;
        } else {
            qui_mods_report_error(c.model);
        }
    }
    // Called on every outcome, including a null path, because the prompt chain needs to hear of
    // that too. The Files section passes no callback, hence the test.
    if (c.done)
        c.done(path, ok);
}

// ---------------------------------------------------------------------------
// Files section

std::string qui_mods_file_types(const char *patterns)
{
    // Unlike the split in qui_mods_pick_resource, this one keeps empty pieces: "a,,b" gives three
    // items and an empty list gives one empty item.
    std::vector<std::string> pieces;
    const std::string list = patterns ? patterns : "";
    size_t at = 0;
    while (at <= list.size()) {
        size_t comma = list.find(',', at);
        if (comma == std::string::npos)
            comma = list.size();
        pieces.push_back(list.substr(at, comma - at));
        at = comma + 1;
    }
    // The pointers lead into the strings of pieces, so they are collected only once that vector
    // has stopped growing; a reallocation would leave them dangling.
    std::vector<const char *> items;
    for (const std::string &p : pieces)
        items.push_back(p.c_str());
    char out[512];
    qui_picker_filter_text(nullptr, items.data(), int(items.size()), out, sizeof out);
    return out;
}

void qui_mods_files_section(QuiModel *m, const QuiTheme *t, const ModFeatureInfo *f)
{
    const QuarnModProvider *p = m ? m->mods : nullptr;
    if (!p || !f || !p->resource_count || !p->resource_info || (!p->select_resource && !p->import_resource))
        return;
    const int n = p->resource_count(p->context, f->package_id, f->feature_id);
    // Leaves before the separator and heading are drawn, so a feature without files shows no empty
    // section.
    if (n <= 0)
        return;
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
    ImGui::TextColored(qui_theme_vec4(t->accent), "%s", qui_text("Files"));
    for (int i = 0; i < n; ++i) {
        ModResourceInfo r{};
        if (!p->resource_info(p->context, f->package_id, f->feature_id, i, &r) || same(r.kind, "managed"))
            continue;
        // A row needs some way to pick: without select_resource, only an importable file with an
        // import callback is shown.
        if (!p->select_resource && !(r.importable && p->import_resource))
            continue;
        // The buttons have the same captions in several rows, so ImGui needs the resource id to
        // tell them apart. Both skips come before this push, which keeps it paired with the PopID
        // at the end of the pass.
        ImGui::PushID(r.id);
        if (r.required)
            ImGui::TextUnformatted(r.label);
        else
            ImGui::Text("%s %s", r.label, qui_text("(optional)"));
        if (r.description[0])
            wrapped(nullptr, r.description);
        const bool folder = qui_mods_resource_is_folder(&r);
        if (!folder) {
            char line[600];
            std::snprintf(line, sizeof line, qui_text("File types: %s"), qui_mods_file_types(r.filter).c_str());
            wrapped(nullptr, line);
        }
        // Recognised by the exact filter description; it changes the colour of the ready state and
        // the button caption.
        const bool hd_pack = same(r.filter_description, "HD texture pack");
        const char *status = r.status[0] ? r.status : qui_text("Not selected");
        // Ready comes first. A status that begins with one of the two "not installed" texts is
        // muted even for a required file; the counts 13 and 25 are the lengths of those texts and
        // must change with them. Anything else warns if the file is required or has a path, and is
        // muted if it is an unset option.
        ImVec4 color;
        if (r.ready)
            color = hd_pack ? ImVec4(0.25f, 0.80f, 0.35f, 1.0f) : qui_theme_vec4(t->accent2);
        else if (std::strncmp(status, "Not installed", 13) == 0 || std::strncmp(status, "No texture pack installed", 25) == 0)
            color = qui_theme_vec4(t->text_muted);
        else
            color = qui_theme_vec4((r.required || r.path[0]) ? t->warn : t->text_muted);
        ImGui::PushStyleColor(ImGuiCol_Text, color);
        ImGui::PushTextWrapPos(0.0f);
        qui_text_wrapped(status);
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
        // Shows only the part after the last separator of either kind, so "C:\mods/pack.bin" reads
        // "pack.bin"; the tooltip has the full path.
        if (r.path[0]) {
            const char *name = r.path;
            for (const char *c = r.path; *c; ++c)
                if (*c == '/' || *c == '\\')
                    name = c + 1;
            ImGui::TextColored(qui_theme_vec4(t->text_muted), "%s", name);
            if (ImGui::IsItemHovered())
                qui_tooltip("%s", r.path);
        }
        const char *caption = hd_pack ? "Select Texture Pack Folder"
                              : folder ? (r.path[0] ? "Change folder" : "Select folder")
                                       : (r.path[0] ? "Change file" : "Select file");
        if (ImGui::Button(qui_text(caption)))
            qui_mods_pick_resource(m, f->package_id, f->feature_id, &r, nullptr);
        if (same(r.kind, "file-or-directory")) {
            ImGui::SameLine();
            if (ImGui::Button(qui_text("Select folder"))) {
                // The kind is changed in a copy, so the same resource id goes through the folder
                // dialog while r keeps its own kind for the rest of the row.
                ModResourceInfo as_folder = r;
                std::snprintf(as_folder.kind, sizeof as_folder.kind, "%s", "directory");
                qui_mods_pick_resource(m, f->package_id, f->feature_id, &as_folder, nullptr);
            }
        }
        // Only an optional file that has a path can be cleared; a required one can only be
        // changed.
        if (!r.required && r.path[0] && p->select_resource) {
            ImGui::SameLine();
            if (ImGui::Button(qui_text("Clear selection"))) {
                if (p->select_resource(p->context, f->package_id, f->feature_id, r.id, "")) {
                    char text[256];
                    std::snprintf(text, sizeof text, qui_text("%s selection cleared. Changes apply on PLAY."), r.label);
                    qui_mods_report(m, text, QUI_STATUS_SUCCESS);
                } else {
                    qui_mods_report_error(m);
                }
            }
        }
        if (folder && r.path[0]) {
            ImGui::SameLine();
            if (ImGui::Button(qui_text("Open folder"))) {
                std::string url, error;
                // On failure qui_folder_url fills error itself. SDL_OpenURL returns 0 on success,
                // and its failures are put into the same string, so one block below reports both.
                if (qui_folder_url(r.path, &url, &error)) {
                    if (SDL_OpenURL(url.c_str()) == 0) {
                        char text[256];
                        std::snprintf(text, sizeof text, qui_text("%s opened."), r.label);
                        qui_mods_report(m, text, QUI_STATUS_SUCCESS);
                    } else {
                        const char *e = SDL_GetError();
                        // The fallback keeps error from being empty, since an empty one would skip
                        // the report below.
                        error = e && *e ? e : qui_text("The system folder opener failed.");
                    }
                }
                if (!error.empty()) {
                    char text[256];
                    std::snprintf(text, sizeof text, qui_text("Could not open folder: %s"), error.c_str());
                    qui_mods_report(m, text, QUI_STATUS_ERROR);
                }
            }
        }
        ImGui::Spacing();
        ImGui::PopID();
    }
}

// ---------------------------------------------------------------------------
// Folder and file URLs

bool qui_folder_url(const char *path, std::string *url, std::string *error)
{
    // Both outputs must be valid pointers. They are cleared first, so after the call a non-empty
    // error means failure.
    url->clear();
    error->clear();
    if (!path || !*path) {
        *error = "No folder selected.";
        return false;
    }
    // The error_code overloads do not cover everything: building the path and turning it back into
    // a string can still throw, and that becomes an error text too.
    try {
        std::error_code ec;
        // A relative path is resolved against the working directory, because the file URL needs a
        // full path.
        const std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(path), ec);
        if (ec) {
            *error = ec.message();
            return false;
        }
        // A link or junction is not followed: only a real folder opens.
        const std::filesystem::file_status st = std::filesystem::symlink_status(absolute, ec);
        // A missing path may also set ec. It is let through here so that the type check below can
        // give its plainer message.
        if (ec && st.type() != std::filesystem::file_type::not_found) {
            *error = ec.message();
            return false;
        }
        if (st.type() != std::filesystem::file_type::directory) {
            *error = "The selected folder does not exist.";
            return false;
        }
        *url = qui_path_to_file_url(absolute.string().c_str());
        return true;
    } catch (const std::exception &e) {
        *error = std::string("Invalid folder path: ") + e.what();
        return false;
    }
}

std::string qui_path_to_file_url(const char *path)
{
    std::string raw = path ? path : "";
    // Noted before the clean-up, which can reduce the two leading slashes of a network path to
    // one.
    const bool network = raw.size() >= 2 && (raw[0] == '/' || raw[0] == '\\') && (raw[1] == '/' || raw[1] == '\\');
    // Backslashes are separators in the paths this may get, so they become slashes before
    // the lexical clean-up sees the path.
    std::replace(raw.begin(), raw.end(), '\\', '/');
    // Resolves "." and ".." by text alone, without touching the disk: "C:\Mods\..\Packs" becomes
    // "C:/Packs".
    std::string text = std::filesystem::path(raw).lexically_normal().generic_string();
    // Puts back what the clean-up took, so "/server/share" becomes "//server/share" again.
    if (network && text.rfind("//", 0) != 0)
        text = (text.rfind("/", 0) == 0 ? "/" : "//") + text;
    std::string url;
    if (text.rfind("//", 0) == 0)
        url = "file:";
    else if (text.rfind("/", 0) == 0)
        url = "file://";
    else
        url = "file:///";
    static const char k_hex[] = "0123456789ABCDEF";
    for (size_t i = 0; i < text.size(); ++i) {
        // Unsigned, because a byte above 127 in a signed char would give a negative index into the
        // hex digits.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '/' || c == '_' || c == '~';
        // A colon stays as it is only in a drive prefix such as "C:/"; anywhere else it becomes
        // %3A.
        const bool drive = c == ':' && i == 1 && text.size() > 2 && text[2] == '/';
        if (plain || drive) {
            url += char(c);
        } else {
            // Works byte by byte, high half first: a space (0x20) becomes %20, and a character of
            // two UTF-8 bytes becomes two escapes.
            url += '%';
            url += k_hex[c >> 4];
            url += k_hex[c & 15];
        }
    }
    return url;
}

// ---------------------------------------------------------------------------
// Quick Mods

void qui_page_quick_mods(QuiModel *m, const QuiTheme *t)
{
    qui_section_header(qui_text("Quick Mods"));
    const QuarnModProvider *p = m ? m->mods : nullptr;
    if (!has_feature_slots(p) || !p->set_feature_enabled)
        return;
    std::vector<QuiModRow> rows;
    const int n = p->feature_count(p->context);
    for (int i = 0; i < n; ++i) {
        QuiModRow row{};
        row.feature_index = i;
        // Built-in packages are left out even when they are marked as quick mods.
        if (!p->feature_info(p->context, i, &row.feature) || !row.feature.quick_mod ||
            qui_mods_builtin_package_group(row.feature.package_id) || !qui_mods_feature_visible(p, &row.feature))
            continue;
        rows.push_back(row);
    }
    std::sort(rows.begin(), rows.end(), qui_mod_row_less);
    // When the model is not editable the list is still drawn, but greyed out.
    const bool editable = qui_model_mods_editable(m);
    ImGui::BeginDisabled(!editable);
    ImGui::BeginChild("##quick_mod_list", ImVec2(0, 0), false);
    for (const QuiModRow &row : rows) {
        // Two packages may use the same feature id, so both ids go on the stack to make each
        // "##enabled" checkbox unique.
        ImGui::PushID(row.feature.package_id);
        ImGui::PushID(row.feature.feature_id);
        qui_tooltip_row_begin();
        bool on = row.feature.enabled != 0;
        bool toggled = ImGui::Checkbox("##enabled", &on);
        // Disabled items normally do not count as hovered; the flag keeps tooltips working while
        // the list is locked.
        bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
        ImGui::SameLine();
        ImGui::PushTextWrapPos(0.0f);
        qui_text_wrapped(row.feature.feature_name);
        ImGui::PopTextWrapPos();
        hovered = hovered || ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
        // A click on the name works like the checkbox. It flips the local value, and the shared
        // branch below does the switching.
        if (editable && ImGui::IsItemClicked()) {
            on = !on;
            toggled = true;
        }
        // The rows are copies made earlier in this call, so other features switched along with
        // this one show their new state when the list is next built.
        if (toggled)
            qui_mods_set_feature(m, &row.feature, on);
        if (hovered) {
            // The row's own problem goes first; otherwise the tooltip repeats the model's current
            // status line, if there is one.
            if (row.feature.needs_attention && row.feature.status[0])
                qui_tooltip("%s", row.feature.status);
            else if (m->status_line[0])
                qui_tooltip("%s", m->status_line);
        }
        qui_tooltip_row_end();
        ImGui::PopID();
        ImGui::PopID();
    }
    // ImGui requires EndChild whatever BeginChild returned, and the child has to close before the
    // disabled block around it.
    ImGui::EndChild();
    ImGui::EndDisabled();
    (void)t;
}
