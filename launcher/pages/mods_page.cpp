// The mods page: the frame (ROM patch block, presets, packages that failed to
// load, the view switch) and the Features view with its grouped list and the
// details of the selected feature. Every change goes straight to the mod
// provider; nothing reaches the game until PLAY commits the plan.
#include "launcher/pages/mods_page.h"
#include "launcher/pages/page_style.h"

#include "launcher/shell/file_request.h"
#include "launcher/shell/launch_job.h"
#include "launcher/shell/shell.h"
#include "launcher/model/model.h"
#include "launcher/services/services.h"

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Shown when the provider turns down an archive without giving a reason of its own.
constexpr const char *k_failed = "The mod operation failed.";

bool same(const char *a, const char *b) { return std::strcmp(a ? a : "", b ? b : "") == 0; }

// True when the provider can list, read and switch single features. The page picks its view by
// this, and Disable all and the Features view do nothing without it. A null provider gives false.
bool feature_mode(const QuarnModProvider *p) { return p && p->feature_count && p->feature_info && p->set_feature_enabled; }

// File names and paths in these texts stay whole on their line.
void colored_wrapped(const QuiColor &c, const char *text) { qui_text_wrapped_colored(c, text); }

void wrapped(const char *text) { qui_text_wrapped(text); }

// Any kind other than 2 gets the experimental wording, 0 included, so callers first check that the
// kind is 1 or 2.
const char *experimental_title(uint32_t kind) { return kind == 2 ? "DEVELOPER" : "EXPERIMENTAL"; }

const char *experimental_text(uint32_t kind)
{
    return kind == 2 ? "A work-in-progress instrument rather than a player feature. Released builds do not include "
                       "it -- you are seeing it because this is a local build."
                     : "Works, but has not been validated on this game. Expect rough edges, and turn it off if "
                       "something looks wrong.";
}

// The lowered copy the searches compare (ASCII letters only; other bytes stay).
std::string lowered(std::string text)
{
    // Plain range checks keep the result independent of the locale, which tolower would not.
    for (char &c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

} // namespace

// ---------------------------------------------------------------------------
// Shared results

void qui_mods_report(QuiModel *m, const char *text, int32_t kind)
{
    if (!m)
        return;
    // Both the text and its kind go to the model's single status line, so a new report replaces
    // the one before.
    qui_model_set_status(m, text, kind);
    // A message set here is not PLAY's refusal. If the flag stayed on, qui_page_mods would wipe
    // this message as soon as no feature needs attention.
    m->mods_status_from_plan = 0;
}

void qui_mods_clear_report(QuiModel *m)
{
    // An empty text hides the status line, and going through qui_mods_report also drops the link
    // to the plan.
    qui_mods_report(m, "", QUI_STATUS_SUCCESS);
}

// Shared by the remove questions of both views. Call it on each frame with the same title, which
// is both the popup's heading and its ID. It returns true once, in the frame "Remove" is clicked;
// the caller then does the removal.
bool qui_mods_remove_modal(const char *title, const char *question, bool *open_request)
{
    // OpenPopup has to run at the same ID level as BeginPopupModal. That is why buttons inside a
    // row's PushID only raise this flag and leave the opening to this call. Clearing it at once
    // makes one click open the popup once.
    if (*open_request) {
        *open_request = false;
        ImGui::OpenPopup(title);
        const ImGuiViewport *vp = ImGui::GetMainViewport();
        // The pivot of 0.5, 0.5 puts the popup's centre on the point: a 1280 by 720 viewport at 0,
        // 0 gives 640, 360. The condition limits this to the moment it appears, so it is not
        // pulled back on later frames.
        ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x / 2, vp->Pos.y + vp->Size.y / 2), ImGuiCond_Appearing,
                                ImVec2(0.5f, 0.5f));
    }
    // EndPopup belongs only to a popup that BeginPopupModal reported as open, so a closed one
    // returns before it.
    if (!ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize))
        return false;
    ImGui::PushTextWrapPos(420);
    qui_text_wrapped(question);
    ImGui::PopTextWrapPos();
    if (ImGui::Button(qui_text("Cancel"), ImVec2(110, 32)))
        ImGui::CloseCurrentPopup();
    ImGui::SameLine();
    // The click is kept in a variable because EndPopup still has to run before the function
    // returns.
    const bool remove = ImGui::Button(qui_text("Remove"), ImVec2(110, 32));
    if (remove)
        ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return remove;
}

namespace {

// The visible features that need attention, in the order the list shows them.
std::vector<QuiModRow> rows_needing_attention(const QuarnModProvider *p)
{
    std::vector<QuiModRow> rows;
    // A missing provider or callback counts as no features, so the result is an empty list rather
    // than an error.
    const int n = p && p->feature_count && p->feature_info ? p->feature_count(p->context) : 0;
    for (int i = 0; i < n; ++i) {
        QuiModRow row{};
        row.feature_index = i;
        if (p->feature_info(p->context, i, &row.feature) && row.feature.needs_attention &&
            qui_mods_feature_visible(p, &row.feature))
            rows.push_back(row);
    }
    // This is the comparison the Features view sorts by; qui_mods_play_refused takes the front row
    // when the refusal names no feature.
    std::sort(rows.begin(), rows.end(), qui_mod_row_less);
    return rows;
}

} // namespace

// Returns the provider's index of the visible feature whose "package/feature" name stands earliest
// in the text, or -1. In "b/y conflicts with a/x" the feature a/x is found at 19 and b/y at 0, so
// b/y wins whichever of them the provider lists first.
int qui_mods_named_feature(const QuarnModProvider *p, const char *text)
{
    if (!p || !p->feature_count || !p->feature_info || !text || !*text)
        return -1;
    const std::string haystack = text;
    // A name stands alone: not the end of a longer package id, nor the start of a longer
    // feature id; a full stop may end it.
    auto boundary = [](char c) {
        // Hyphen, underscore, full stop and slash can be part of an id, so they do not end a name.
        // The cast is needed because isalnum is undefined for negative char values, which bytes
        // outside ASCII can have.
        return !(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.' || c == '/');
    };
    int found = -1;
    size_t earliest = std::string::npos;
    const int n = p->feature_count(p->context);
    for (int i = 0; i < n; ++i) {
        ModFeatureInfo f{};
        if (!p->feature_info(p->context, i, &f) || !qui_mods_feature_visible(p, &f))
            continue;
        const std::string name = std::string(f.package_id) + "/" + f.feature_id;
        // npos is the largest size_t, so the first hit always passes the comparison. Later
        // features stop searching as soon as a hit lies behind the best one so far. A hit inside a
        // longer name is skipped by searching on from the next character.
        for (size_t at = haystack.find(name); at != std::string::npos && at < earliest;
             at = haystack.find(name, at + 1)) {
            const size_t end = at + name.size();
            const bool alone_before = at == 0 || boundary(haystack[at - 1]);
            // A full stop ends the name only at the end of the text or before a space: "a/x." and
            // "a/x. Then" name a/x, while "a/x.y" does not.
            const bool alone_after = end == haystack.size() || boundary(haystack[end]) ||
                                     (haystack[end] == '.' && (end + 1 == haystack.size() || haystack[end + 1] == ' '));
            if (alone_before && alone_after) {
                earliest = at;
                found = i;
                break;
            }
        }
    }
    return found;
}

// Expects the refusal to be in status_line still, since the feature to show is read out of that
// text. It turns the page to the Features view with that feature selected.
void qui_mods_play_refused(QuiModel *m)
{
    if (!m)
        return;
    const std::vector<QuiModRow> rows = rows_needing_attention(m->mods);
    // The flag ties the message to the plan, so qui_page_mods can drop it once no feature needs
    // attention. Without such a feature the message is not tied to anything the page could see
    // being fixed, and view and selection stay.
    m->mods_status_from_plan = rows.empty() ? 0 : 1;
    if (!rows.empty()) {
        // The refusal names its first problem: that feature is the one shown.
        const int named = qui_mods_named_feature(m->mods, m->status_line);
        m->mods_selected_feature = named >= 0 ? named : rows.front().feature_index;
        m->mods_view = 0;
    }
}

void qui_mods_bios_recheck(QuiModel *m)
{
    // Does nothing unless a BIOS is needed and there is a function to verify one, so callers can
    // use it after any change without checking first.
    if (m && m->bios_needed && m->bios_verify_fn)
        qui_model_resolve_bios(m);
}

bool qui_mods_is_ps2(const QuiModel *m)
{
    // A missing model, console or key all answer false.
    return m && m->console && ((m->console->key && std::strcmp(m->console->key, "ps2") == 0));
}

bool qui_mods_url_openable(const char *url)
{
    if (!url)
        return false;
    const std::string lower = lowered(url);
    const size_t scheme = lower.rfind("https://", 0) == 0 ? 8 : lower.rfind("http://", 0) == 0 ? 7 : 0;
    // A web address needs a host after the scheme.
    return scheme && lower.size() > scheme && lower[scheme] != '/';
}

// Draws the label as an underlined link, or as plain muted text if the address may not be opened.
// The hover and click checks refer to the label, so it must stay the last item drawn in this
// window.
void qui_mods_link(const char *label, const char *url, const QuiTheme *t)
{
    if (!qui_mods_url_openable(url)) {
        // Manifests come from anyone: an address that is not a web page is never handed
        // to the system opener.
        qui_text_colored(t->text_muted, label);
        return;
    }
    qui_text_colored(t->accent, label);
    // The rectangle is that of the label just drawn; the underline runs along its bottom edge from
    // left to right.
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    ImGui::GetWindowDrawList()->AddLine(ImVec2(a.x, b.y), b, ImGui::GetColorU32(qui_theme_vec4(t->accent)));
    if (ImGui::IsItemHovered()) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        // The tooltip shows the real address, since the label may say something else.
        qui_tooltip("%s", url);
    }
    if (ImGui::IsItemClicked())
        SDL_OpenURL(url);
}

// ---------------------------------------------------------------------------
// Search, lookup, Disable all

bool qui_mods_feature_matches(const char *search, const ModFeatureInfo *f)
{
    // An empty search matches anything, and this is tested before the null feature.
    if (!search || !*search)
        return true;
    if (!f)
        return false;
    std::string hay;
    // Status, group and ids are searched along with the names, so typing a package id lists all of
    // that package's features.
    for (const char *part : {f->feature_name, f->feature_id, f->group, f->package_author, f->description,
                             f->package_name, f->package_id, f->status}) {
        if (!hay.empty())
            hay += ' ';
        hay += part;
    }
    // The list shows only "EXP" or "DEV", but the full title is searched, so "experimental" or
    // "developer" finds these features. Other kinds add nothing.
    if (f->experimental == 1 || f->experimental == 2) {
        hay += ' ';
        hay += experimental_title(f->experimental);
    }
    return lowered(hay).find(lowered(search)) != std::string::npos;
}

// Looks for a feature by id within the package f belongs to, for example the "osd" beside an
// "inputs" feature. Visibility is not considered. out may be null when only the answer matters,
// and it is written only on success.
bool qui_mods_find_feature(const QuarnModProvider *p, const ModFeatureInfo *f, const char *id, ModFeatureInfo *out)
{
    if (!p || !p->feature_count || !p->feature_info || !f || !id)
        return false;
    const int n = p->feature_count(p->context);
    for (int i = 0; i < n; ++i) {
        ModFeatureInfo x{};
        if (!p->feature_info(p->context, i, &x))
            continue;
        if (same(x.package_id, f->package_id) && same(x.feature_id, id)) {
            if (out)
                *out = x;
            return true;
        }
    }
    return false;
}

// Either all eligible features go off or the ones already switched are put back. It returns true
// also when there was nothing to switch off.
bool qui_mods_disable_all(QuiModel *m)
{
    const QuarnModProvider *p = m ? m->mods : nullptr;
    if (!feature_mode(p))
        return false;
    // The records are read before the first switch. A record that cannot be read therefore stops
    // the action with nothing changed, and the old states are at hand for putting them back.
    std::vector<ModFeatureInfo> all;
    const int n = p->feature_count(p->context);
    for (int i = 0; i < n; ++i) {
        ModFeatureInfo f{};
        if (!p->feature_info(p->context, i, &f)) {
            qui_mods_report_error(m);
            return false;
        }
        all.push_back(f);
    }
    std::vector<size_t> switched;
    for (size_t i = 0; i < all.size(); ++i) {
        const ModFeatureInfo &f = all[i];
        // Features of built-in packages, suppressed ones and those already off are left alone, so
        // switched holds only features that were on.
        if (qui_mods_builtin_package_group(f.package_id) || qui_mods_feature_suppressed(p, &f) || !f.enabled)
            continue;
        if (p->set_feature_enabled(p->context, f.package_id, f.feature_id, 0)) {
            switched.push_back(i);
            continue;
        }
        // The error text is copied now because the calls below go to the provider again and could
        // replace it.
        char saved[256] = "";
        const char *e = p->last_error ? p->last_error(p->context) : nullptr;
        std::snprintf(saved, sizeof saved, "%s", e ? e : "");
        // Put back what this click changed, newest first, so nothing is left half-done.
        for (auto it = switched.rbegin(); it != switched.rend(); ++it) {
            const ModFeatureInfo &back = all[*it];
            p->set_feature_enabled(p->context, back.package_id, back.feature_id, back.enabled ? 1 : 0);
        }
        if (saved[0])
            qui_mods_report(m, saved, QUI_STATUS_ERROR);
        else
            qui_mods_report_error(m);
        return false;
    }
    qui_mods_bios_recheck(m);
    // Reported last, so this is the message left in the status line.
    qui_mods_report(m, qui_text("All mod features disabled. Changes apply on PLAY."), QUI_STATUS_SUCCESS);
    return true;
}

// ---------------------------------------------------------------------------
// Install

namespace {

// Every installed version of every package, by package id.
std::map<std::string, std::vector<std::string>> installed_versions(const QuarnModProvider *p)
{
    std::map<std::string, std::vector<std::string>> all;
    // Without these callbacks the map is empty both before and after an installation.
    // qui_mods_install_picked then finds no difference and shows only its general message.
    if (!p || !p->package_count || !p->package_info || !p->version_count || !p->version_info)
        return all;
    const int n = p->package_count(p->context);
    for (int i = 0; i < n; ++i) {
        ModPackageInfo pkg{};
        if (!p->package_info(p->context, i, &pkg))
            continue;
        // The entry is created even if no version can be read, so the package counts as known in a
        // later comparison.
        std::vector<std::string> &versions = all[pkg.id];
        const int count = p->version_count(p->context, pkg.id);
        for (int j = 0; j < count; ++j) {
            ModVersionInfo v{};
            if (p->version_info(p->context, pkg.id, j, &v))
                versions.push_back(v.version);
        }
    }
    return all;
}

} // namespace

// Gives a sentence such as "Foo 1.2 is the active version (also installed: 1.0, 1.1)." The result
// is empty if the package is not installed; package_details relies on that to say that no version
// is left.
std::string qui_mods_version_summary(const QuarnModProvider *p, const char *package_id)
{
    if (!p || !package_id || !p->package_count || !p->package_info)
        return std::string();
    const int n = p->package_count(p->context);
    for (int i = 0; i < n; ++i) {
        ModPackageInfo pkg{};
        if (!p->package_info(p->context, i, &pkg) || std::strcmp(pkg.id, package_id) != 0)
            continue;
        std::string text = std::string(pkg.name[0] ? pkg.name : pkg.id) + " " + pkg.version + " is the active version";
        std::string others;
        // A provider without version callbacks still gets the sentence about the active version,
        // just without the others.
        const int count = p->version_count && p->version_info ? p->version_count(p->context, pkg.id) : 0;
        for (int j = 0; j < count; ++j) {
            ModVersionInfo v{};
            if (p->version_info(p->context, pkg.id, j, &v) && !v.active)
                others += std::string(others.empty() ? "" : ", ") + v.version;
        }
        if (!others.empty())
            text += " (also installed: " + others + ")";
        return text + ".";
    }
    return std::string();
}

void qui_mods_install_picked(QuiModel *m, const QuarnModProvider *p, const char *path)
{
    if (!path || !m || !p || !p->install_archive)
        return;
    // Taken before the installation, because the provider call reports only success or failure and
    // the new package has to be found by comparing.
    const auto before = installed_versions(p);
    if (p->install_archive(p->context, path)) {
        // Installing makes the new version the active one, also when a later one is
        // installed: say which version is in use now.
        std::string text = qui_text("Package installed. Changes apply when you press PLAY.");
        int32_t kind = QUI_STATUS_SUCCESS;
        for (const auto &[id, versions] : installed_versions(p)) {
            const auto was = before.find(id);
            // With "a" at 1.0 before and at 1.0 and 1.1 after, the counts 1 and 2 differ and "a"
            // is reported. Installing a version that was already there changes no count, so the
            // general message stays as it is.
            if (was == before.end() || was->second.size() < versions.size()) {
                // A package made for another game image installs, but nothing of it applies here.
                const char *note = p->package_target_note ? p->package_target_note(p->context, id.c_str()) : nullptr;
                // The shorter text drops the promise about PLAY, which the note appended below
                // would contradict.
                if (note && *note)
                    text = qui_text("Package installed.");
                const std::string summary = qui_mods_version_summary(p, id.c_str());
                if (!summary.empty())
                    text += " " + summary;
                if (note && *note) {
                    text += std::string(" ") + note;
                    kind = QUI_STATUS_WARNING;
                }
                // The first package that gained a version ends the search, so the message speaks
                // of one package only.
                break;
            }
        }
        qui_mods_report(m, text.c_str(), kind);
        return;
    }
    // Asked only after a refusal. A null or an empty error text both lead to the general one.
    const char *e = p->last_error ? p->last_error(p->context) : nullptr;
    qui_mods_report(m, e && *e ? e : qui_text(k_failed), QUI_STATUS_ERROR);
}

// Draws nothing when the provider cannot install archives or the console is a PS2. Otherwise it
// ends with SameLine, so the caller's next widget stands beside the button.
void qui_mods_install_button(QuiModel *m, bool spaced)
{
    const QuarnModProvider *p = m ? m->mods : nullptr;
    if (!p || !p->install_archive || qui_mods_is_ps2(m))
        return;
    // An unset or empty extension falls back to the default; caption and file pattern are both
    // made from it, so ".zip" gives "*.zip".
    const char *ext = p->archive_extension && *p->archive_extension ? p->archive_extension : ".vozoda";
    const char *label = p->archive_description && *p->archive_description ? p->archive_description
                                                                            : "REDIvaze mod package (.vozoda)";
    char caption[96];
    if (spaced)
        std::snprintf(caption, sizeof caption, "%s %s", qui_text("Install"), ext);
    else
        std::snprintf(caption, sizeof caption, qui_text("Install %s"), ext);
    if (ImGui::Button(caption)) {
        char pattern[64];
        std::snprintf(pattern, sizeof pattern, "*%s", ext);
        // The callback keeps the two pointers, not copies, so model and provider must live until
        // the file request is answered.
        qui_file_request_open(m, spaced ? qui_text("Install Mod Package") : "Install Mod Package", {pattern}, label,
                              [m, p](const char *path) { qui_mods_install_picked(m, p, path); });
    }
    ImGui::SameLine();
}

// ---------------------------------------------------------------------------
// Author line and validation

void qui_mods_author_line(const char *text, const ModAuthorLink *links, int count, const QuiTheme *t)
{
    // Author names inside the text become links and the rest stays plain. Each round looks for the
    // link name nearest to pos. For "Ann, Bob" with a link for Bob it is found at 5: "Ann, " is
    // drawn plain, then the link, and pos becomes 8, the end.
    if (!text || !*text)
        return;
    qui_text_colored(t->text_muted, qui_text("by: "));
    const std::string all = text;
    size_t pos = 0;
    // Whatever the caller passes is held to 0 to 8. With 0 links the whole text is drawn plain in
    // the first round.
    count = std::clamp(count, 0, 8);
    while (pos < all.size()) {
        int best = -1;
        size_t best_at = std::string::npos;
        for (int i = 0; links && i < count; ++i) {
            const ModAuthorLink &l = links[i];
            // An empty name would be found at pos itself and move it by nothing, so the loop would
            // never end. A name without an address stays plain text.
            if (!l.name[0] || !l.url[0])
                continue;
            const size_t at = all.find(l.name, pos);
            // If two names start at the same place, the earlier link in the list wins.
            if (at != std::string::npos && at < best_at) {
                best_at = at;
                best = i;
            }
        }
        // Zero spacing joins the pieces into one line, as the separators are part of the text
        // itself.
        ImGui::SameLine(0, 0);
        if (best < 0) {
            qui_text_colored(t->text_muted, all.substr(pos).c_str());
            break;
        }
        if (best_at > pos) {
            qui_text_colored(t->text_muted, all.substr(pos, best_at - pos).c_str());
            ImGui::SameLine(0, 0);
        }
        qui_mods_link(links[best].name, links[best].url, t);
        pos = best_at + std::strlen(links[best].name);
    }
}

void qui_mods_validation_block(QuiModel *m, const QuiTheme *t, const ModFeatureInfo *f)
{
    const QuarnModProvider *p = m ? m->mods : nullptr;
    if (!f)
        return;
    // The status comes from the record, so it is shown even if the provider has no diagnostics to
    // offer.
    if (f->status[0]) {
        ImGui::Spacing();
        colored_wrapped(f->needs_attention ? t->warn : t->text_muted, f->status);
    }
    if (!p || !p->diagnostic_count || !p->diagnostic_info)
        return;
    const int n = p->diagnostic_count(p->context, f->package_id, f->feature_id);
    // Returning here keeps the "Validation" heading from standing over an empty list.
    if (n <= 0)
        return;
    ImGui::Spacing();
    qui_text_colored(t->accent, qui_text("Validation"));
    ImGui::Separator();
    for (int i = 0; i < n; ++i) {
        ModDiagnosticInfo d{};
        if (!p->diagnostic_info(p->context, f->package_id, f->feature_id, i, &d))
            continue;
        ImGui::PushID(i);
        // Only kind 2 is drawn as a warning; other kinds are muted like the details below them.
        colored_wrapped(d.kind == 2 ? t->warn : t->text_muted, d.message);
        char line[700];
        if (d.key[0]) {
            std::snprintf(line, sizeof line, qui_text("Resource: %s"), d.key);
            colored_wrapped(t->text_muted, line);
        }
        if (d.other_feature[0]) {
            // The slash appears only with a package name: "pack / feature", or just "feature"
            // without one.
            std::snprintf(line, sizeof line, qui_text("Also involved: %s%s%s"), d.other_package,
                          d.other_package[0] ? " / " : "", d.other_feature);
            colored_wrapped(t->text_muted, line);
        }
        ImGui::PopID();
    }
}

// ---------------------------------------------------------------------------
// Presets

void qui_mods_preset_row(QuiModel *m, const QuiTheme *t)
{
    // Without presets the row is left out altogether, including its hint about single options.
    const int n = qui_model_preset_count(m, nullptr);
    if (n <= 0)
        return;
    const QuarnModProvider *p = m->mods;
    const char *current = p->current_preset(p->context, &m->settings);
    // "Custom" stays in the combo when the provider names no current preset or names one that is
    // not in the list.
    ModPresetInfo preview{};
    std::snprintf(preview.label, sizeof preview.label, "%s", qui_text("Custom"));
    for (int i = 0; i < n; ++i) {
        ModPresetInfo x;
        if (qui_model_preset_get(m, i, &x) && current && same(x.name, current))
            preview = x;
    }
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(qui_text("Preset"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(280);
    if (qui_combo_begin("##mod_preset", preview.label)) {
        for (int i = 0; i < n; ++i) {
            ModPresetInfo x;
            if (!qui_model_preset_get(m, i, &x))
                continue;
            ImGui::PushID(i);
            if (ImGui::Selectable(x.label, current && same(x.name, current))) {
                // A successful preset empties the status line. A refused one shows the model's own
                // reason and falls back to a general text if that is empty.
                if (qui_model_apply_preset(m, x.name))
                    m->status_line[0] = '\0';
                else
                    qui_mods_report(m, m->preset_error[0] ? m->preset_error : "Unable to apply preset",
                                    QUI_STATUS_ERROR);
            }
            if (ImGui::IsItemHovered() && x.description[0])
                qui_tooltip("%s", x.description);
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    qui_text_colored(t->text_muted, qui_text("Individual options remain editable."));
    ImGui::Spacing();
}

// ---------------------------------------------------------------------------
// Packages that could not be loaded: removed after a question, like installed ones.

namespace {

struct DamagedPrompt {
    // Raised by the row's button and lowered by qui_mods_remove_modal, as for installed packages.
    bool open_request;
    // Copied at the click, because the question stays open over many frames while the list's
    // records last for one.
    char key[192];
};
DamagedPrompt damaged_prompt;

void damaged_remove_prompt(QuiModel *m)
{
    const QuarnModProvider *p = m->mods;
    char line[320];
    std::snprintf(line, sizeof line, qui_text("Remove %s from this installation? Its folder is deleted."),
                  damaged_prompt.key);
    // Called on each frame in which the list of damaged packages is drawn, and goes on only in the
    // frame of the confirmation.
    if (!qui_mods_remove_modal("Remove damaged mod package?", line, &damaged_prompt.open_request))
        return;
    // A missing callback is reported like a refusal. Success clears the status line, so no older
    // error is left beside the shortened list.
    if (p && p->remove_load_error && p->remove_load_error(p->context, damaged_prompt.key))
        qui_mods_clear_report(m);
    else
        qui_mods_report_error(m);
}

// Choices state.toml keeps for packages whose folder is not there: which, what is kept,
// and a way to forget them.
struct ForgetPrompt {
    bool open_request;
    // The id alone is kept: it names the package in the question and is what the provider is asked
    // to forget.
    char id[96];
};
ForgetPrompt forget_prompt;

void forget_saved_prompt(QuiModel *m)
{
    const QuarnModProvider *p = m->mods;
    char line[400];
    std::snprintf(line, sizeof line,
                  qui_text("Remove the choices saved for %s? They are gone once you press PLAY; if the package "
                           "comes back, it starts from its defaults."),
                  forget_prompt.id);
    if (!qui_mods_remove_modal("Remove saved mod choices?", line, &forget_prompt.open_request))
        return;
    // As with other changes the message points to PLAY, so it must not claim that the choices are
    // already gone for good.
    if (p->forget_saved_package && p->forget_saved_package(p->context, forget_prompt.id)) {
        char text[256];
        std::snprintf(text, sizeof text, qui_text("The choices saved for %s are removed. Changes apply on PLAY."),
                      forget_prompt.id);
        qui_mods_report(m, text, QUI_STATUS_SUCCESS);
    } else {
        qui_mods_report_error(m);
    }
}

void saved_packages_block(QuiModel *m, const QuarnModProvider *p, const QuiTheme *t)
{
    if (!p->saved_package_count || !p->saved_package_info)
        return;
    const int n = p->saved_package_count(p->context);
    // With nothing saved the function leaves before the prompt and the separator, so the block
    // takes no room on the page.
    if (n <= 0)
        return;
    char caption[128];
    std::snprintf(caption, sizeof caption,
                  n == 1 ? qui_text("%d package with saved choices is not installed")
                         : qui_text("%d packages with saved choices are not installed"),
                  n);
    if (ImGui::CollapsingHeader(caption, ImGuiTreeNodeFlags_DefaultOpen)) {
        colored_wrapped(t->text_muted,
                        qui_text("Their folders are not under packages/ in the mods folder. What you chose for them "
                                 "is kept until a package is back, or until you remove it here."));
        for (int i = 0; i < n; ++i) {
            ModPackageInfo pkg{};
            if (!p->saved_package_info(p->context, i, &pkg))
                continue;
            // Each row has a button called "Remove"; the row number in the ID keeps their clicks
            // apart.
            ImGui::PushID(i);
            char title[160];
            // The space is added only with a version, so a package without one reads "Foo" rather
            // than "Foo ". The id stands in for a missing name.
            std::snprintf(title, sizeof title, "%s%s%s", pkg.name[0] ? pkg.name : pkg.id, pkg.version[0] ? " " : "",
                          pkg.version);
            // One row each: the package, what is kept, and its button.
            if (p->forget_saved_package) {
                if (ImGui::Button(qui_text("Remove"))) {
                    std::snprintf(forget_prompt.id, sizeof forget_prompt.id, "%s", pkg.id);
                    forget_prompt.open_request = true;
                }
                ImGui::SameLine();
            }
            // Lowers the text to the height of the button's caption, so the row reads as one line.
            ImGui::AlignTextToFramePadding();
            qui_text_colored(t->warn, title);
            ImGui::SameLine();
            qui_text_colored(t->text_muted, pkg.status);
            ImGui::PopID();
        }
        ImGui::Spacing();
    }
    // Stands outside the header's branch and the rows' ID scopes. The question therefore survives
    // the header being folded, and it is opened at the level at which it is drawn.
    forget_saved_prompt(m);
    ImGui::Separator();
    ImGui::Spacing();
}

// What opening the catalog changed without the player: a damaged state.toml (what was
// left out, where the original is kept) and features switched off because they cannot
// run. Otherwise only standard error would say so.
void catalog_notices_block(const QuarnModProvider *p, const QuiTheme *t)
{
    if (!p->catalog_notice_count || !p->catalog_notice_info)
        return;
    // The notices are asked for on each frame and cannot be dismissed here; they stay as long as
    // the provider reports them.
    const int n = p->catalog_notice_count(p->context);
    if (n <= 0)
        return;
    if (ImGui::CollapsingHeader(qui_text("Opening the mods changed your choices"), ImGuiTreeNodeFlags_DefaultOpen)) {
        for (int i = 0; i < n; ++i) {
            ModDiagnosticInfo e{};
            if (p->catalog_notice_info(p->context, i, &e))
                colored_wrapped(t->warn, e.message);
        }
        ImGui::Spacing();
    }
    ImGui::Separator();
    ImGui::Spacing();
}

} // namespace

// ---------------------------------------------------------------------------
// The page frame

void qui_page_mods(QuiModel *m, const QuiTheme *t)
{
    if (!m || !t)
        return;
    const QuarnModProvider *p = m->mods;
    // The patch block does not depend on the mod provider, so it comes before the check that may
    // end the page.
    if (m->has_rom_patch) {
        qui_rom_patch_block(m, t);
        if (p)
            ImGui::Dummy(ImVec2(0, 8));
    }
    // From here on p is not null, and the blocks below use it without testing it again.
    if (!p) {
        // A host that started without mods says why, where the player looks for them.
        if (m->mods_off_reason) {
            qui_text_colored(t->accent, qui_text("Mods are off for this run"));
            ImGui::Separator();
            colored_wrapped(t->warn, m->mods_off_reason);
            ImGui::Spacing();
            colored_wrapped(t->text_muted,
                            qui_text("The game starts without mods. They are looked for again at the next start."));
        }
        return;
    }
    // PLAY's refusal over the plan goes with the last problem it named.
    if (m->mods_status_from_plan && rows_needing_attention(p).empty()) {
        m->status_line[0] = '\0';
        m->mods_status_from_plan = 0;
    }
    // Presets, damaged packages, saved choices and notices stand above the view switch, so they
    // are visible in both views.
    qui_mods_preset_row(m, t);
    if (p->load_error_count && p->load_error_info) {
        const int n = p->load_error_count(p->context);
        if (n > 0) {
            char caption[128];
            std::snprintf(caption, sizeof caption,
                          n == 1 ? qui_text("%d mod package could not be loaded")
                                 : qui_text("%d mod packages could not be loaded"),
                          n);
            if (ImGui::CollapsingHeader(caption, ImGuiTreeNodeFlags_DefaultOpen)) {
                colored_wrapped(t->text_muted,
                                p->remove_load_error
                                    ? qui_text("These are not installed, and the game starts without them. Remove "
                                               "one here, or fix its manifest and restart.")
                                    : qui_text("These are not installed, and the game starts without them. Fix the "
                                               "manifest and restart."));
                for (int i = 0; i < n; ++i) {
                    ModDiagnosticInfo e{};
                    if (!p->load_error_info(p->context, i, &e))
                        continue;
                    ImGui::PushID(i);
                    if (e.key[0])
                        wrapped(e.key);
                    colored_wrapped(t->warn, e.message);
                    // The provider removes by key, so an entry without one gets no button. The
                    // order of the tests matters: the button is drawn only if the first two hold.
                    if (p->remove_load_error && e.key[0] && ImGui::Button(qui_text("Remove"))) {
                        std::snprintf(damaged_prompt.key, sizeof damaged_prompt.key, "%s", e.key);
                        damaged_prompt.open_request = true;
                    }
                    ImGui::PopID();
                }
                ImGui::Spacing();
            }
            // Outside the header and the rows, so an open question stays when the header is folded
            // and its ID does not depend on the row clicked.
            damaged_remove_prompt(m);
            ImGui::Separator();
            ImGui::Spacing();
        }
    }
    saved_packages_block(m, p, t);
    catalog_notices_block(p, t);
    // The view is forced again on each frame, so a value left from elsewhere cannot lead to a view
    // this provider or console does not offer. Only the last case gives the player the choice.
    if (!feature_mode(p)) {
        m->mods_view = 1;
    } else if (qui_mods_is_ps2(m)) {
        m->mods_view = 0;
    } else {
        if (ImGui::RadioButton(qui_text("Features"), m->mods_view == 0))
            m->mods_view = 0;
        ImGui::SameLine();
        if (ImGui::RadioButton(qui_text("Installed packages"), m->mods_view == 1))
            m->mods_view = 1;
        ImGui::Spacing();
    }
    if (m->mods_view == 1)
        qui_mods_packages_view(m, t);
    else
        qui_mods_features_view(m, t);
}

// ---------------------------------------------------------------------------
// Features view

namespace {

// Features of these packages are left out of the Features list. The ids are compared as a whole,
// so a longer id with the same beginning is still listed.
constexpr const char *k_runtime_packages[] = {
    "psx.enhancement.crt-filter",       "psx.enhancement.image-filtering", "psx.enhancement.internal-resolution",
    "psx.enhancement.pgxp",             "psx.enhancement.enhanced-audio",  "psx.feature.rewind",
    "psx.runtime.settings",
};

// The list and the detail pane both ask this, so a feature that has no row cannot show details
// either. An "osd" feature is left out only if its own package has an "inputs" feature; on its own
// it gets a normal row.
bool listed_feature(const QuarnModProvider *p, const ModFeatureInfo &f)
{
    if (!qui_mods_feature_visible(p, &f))
        return false;
    for (const char *id : k_runtime_packages)
        if (same(f.package_id, id))
            return false;
    // An input display beside an "inputs" feature is switched from that feature's details.
    return !(same(f.feature_id, "osd") && qui_mods_find_feature(p, &f, "inputs", nullptr));
}

// Draws one row from the record read at the start of the frame. A click on the box goes to the
// provider at once, while the row itself shows the new state only on the next frame.
void list_row(QuiModel *m, const QuiTheme *t, const QuiModRow &row)
{
    const ModFeatureInfo &f = row.feature;
    // A feature id is meant to be unique within its package, so both ids are needed to tell two
    // rows apart.
    ImGui::PushID(f.package_id);
    ImGui::PushID(f.feature_id);
    // The box's help stands beside the whole row, not over the feature's name.
    qui_tooltip_row_begin();
    bool on = f.enabled != 0;
    if (ImGui::Checkbox("##enabled", &on))
        qui_mods_set_feature(m, &f, on);
    if (ImGui::IsItemHovered())
        qui_tooltip("%s %s\n%s%s%s", f.enabled ? qui_text("Disable") : qui_text("Enable"), f.feature_name,
                          f.description, f.status[0] ? "\n" : "", f.status);
    if (f.needs_attention) {
        ImGui::SameLine();
        qui_text_colored(t->warn, "!");
        if (ImGui::IsItemHovered() && f.status[0])
            qui_tooltip("%s", f.status);
    }
    if (f.experimental == 1 || f.experimental == 2) {
        ImGui::SameLine();
        qui_text_colored(f.experimental == 2 ? t->accent2 : t->warn, f.experimental == 2 ? "DEV" : "EXP");
        if (ImGui::IsItemHovered())
            qui_tooltip("%s\n%s", qui_text(experimental_title(f.experimental)),
                              qui_text(experimental_text(f.experimental)));
    }
    ImGui::SameLine();
    char label[320];
    // The second line names the package, and is dropped if it would repeat the feature's name.
    if (f.package_name[0] && !same(f.package_name, f.feature_name))
        std::snprintf(label, sizeof label, "%s\n%s", f.feature_name, f.package_name);
    else
        std::snprintf(label, sizeof label, "%s", f.feature_name);
    // A feature with a problem stands out in the list, not only by its "!".
    if (f.needs_attention)
        ImGui::PushStyleColor(ImGuiCol_Text, qui_theme_vec4(t->warn));
    // feature_index is the provider's index. The rows have been sorted and filtered, so their
    // position in the list would select the wrong feature.
    if (ImGui::Selectable(label, row.feature_index == m->mods_selected_feature, 0, ImVec2(0, 44)))
        m->mods_selected_feature = row.feature_index;
    // The pop tests the same unchanged record as the push, so the two stay paired whatever the
    // click did.
    if (f.needs_attention)
        ImGui::PopStyleColor();
    qui_tooltip_row_end();
    ImGui::PopID();
    ImGui::PopID();
}

// Draws the right-hand pane for the selected feature: its origin and texts, then the special
// controls, the options, its files and the validation.
void feature_details(QuiModel *m, const QuiTheme *t, const ModFeatureInfo &f)
{
    const QuarnModProvider *p = m->mods;
    qui_text_colored(t->accent2, f.feature_name);
    if (m->quick_mods_offered && p->set_quick_mod) {
        bool shown = f.quick_mod != 0;
        // The provider is called only in the frame of a click, because the checkbox stands first
        // in the condition. The box starts from the record again on the next frame, so a refused
        // change does not stay ticked.
        if (ImGui::Checkbox(qui_text("Show in Quick Mods"), &shown) &&
            !p->set_quick_mod(p->context, f.package_id, f.feature_id, shown ? 1 : 0))
            qui_mods_report_error(m);
    }
    if (f.experimental == 1 || f.experimental == 2) {
        ImGui::SameLine();
        qui_text_colored(f.experimental == 2 ? t->accent2 : t->warn, qui_text(experimental_title(f.experimental)));
    }
    if (f.group[0]) {
        ImGui::SameLine();
        qui_text_colored(t->text_muted, f.group);
    }
    char from[320];
    // Gives "From Foo 1.2"; without a package name the id is used, and without a version the space
    // goes too.
    std::snprintf(from, sizeof from, "%s %s%s%s", qui_text("From"), f.package_name[0] ? f.package_name : f.package_id,
                  f.package_version[0] ? " " : "", f.package_version);
    qui_text_colored(t->text_muted, from);
    if (f.package_author[0])
        qui_mods_author_line(f.package_author, f.author_links, int(f.author_link_count), t);
    if (f.source_url[0]) {
        qui_text_colored(t->text_muted, qui_text("Source: "));
        ImGui::SameLine(0, 0);
        qui_mods_link(f.source_label[0] ? f.source_label : qui_text("Project page"), f.source_url, t);
    }
    if (f.experimental == 1 || f.experimental == 2) {
        colored_wrapped(f.experimental == 2 ? t->accent2 : t->warn, qui_text(experimental_text(f.experimental)));
        ImGui::Spacing();
    }
    if (f.description[0]) {
        wrapped(f.description);
        ImGui::Spacing();
    }
    if (f.camera_controls) {
        ImGui::Separator();
        ImGui::Spacing();
        qui_text_colored(t->accent, qui_text("3D camera controls"));
        wrapped(f.enabled ? qui_text("This mod adds live camera input. Review the current right-stick and keyboard "
                                     "bindings before playing.")
                          : qui_text("Enable this feature to expose its camera bindings on the Controller page."));
        // The button exists only while the feature is on, in step with the text above it, which
        // otherwise asks the player to enable it first.
        if (f.enabled && ImGui::Button(qui_text("Review Camera Bindings")))
            qui_model_configure_player(m, 0);
        ImGui::Spacing();
    }
    if (same(f.feature_id, "inputs") && p->feature_count && p->feature_info) {
        ModFeatureInfo osd{};
        // The "osd" feature has no row of its own beside "inputs", so this combo is where the
        // list's player reaches it. Its own record is filled in, and the switch below acts on osd,
        // not on f.
        if (qui_mods_find_feature(p, &f, "osd", &osd)) {
            ImGui::Spacing();
            ImGui::TextUnformatted(qui_text("Input Display"));
            ImGui::SetNextItemWidth(220);
            if (qui_combo_begin("##input_display", osd.enabled ? qui_text("On") : qui_text("Off"))) {
                if (ImGui::Selectable(qui_text("Off"), !osd.enabled))
                    qui_mods_set_feature(m, &osd, false);
                if (ImGui::Selectable(qui_text("On"), osd.enabled != 0))
                    qui_mods_set_feature(m, &osd, true);
                ImGui::EndCombo();
            }
            if (ImGui::IsItemHovered() && osd.description[0])
                qui_tooltip("%s", osd.description);
        }
    }
    // Options are shown only if they can be both read and written, so no widget appears whose
    // change would be lost.
    if (p->option_info && p->set_option && f.option_count > 0) {
        ImGui::Spacing();
        ImGui::Separator();
        std::string group;
        for (uint32_t i = 0; i < f.option_count; ++i) {
            ModOptionInfo o{};
            if (!p->option_info(p->context, f.package_id, f.feature_id, int32_t(i), &o))
                continue;
            // The group starts empty, so leading options without a group get no heading. For "",
            // "Video", "" the headings are none, "Video" and "Configuration".
            if (group != o.group) {
                group = o.group;
                ImGui::Spacing();
                qui_text_colored(t->accent, o.group[0] ? o.group : qui_text("Configuration"));
                ImGui::Separator();
            }
            qui_widget_mod_option(m, &f, &o);
        }
    }
    qui_mods_files_section(m, t, &f);
    qui_mods_validation_block(m, t, &f);
}

} // namespace

// Works in a fixed order: buttons first, then the records are read and the selection is settled,
// then the list, then the details. Nothing is drawn while a job is running.
void qui_mods_features_view(QuiModel *m, const QuiTheme *t)
{
    const QuarnModProvider *p = m ? m->mods : nullptr;
    if (!m || m->job_running || !feature_mode(p))
        return;
    const bool ps2 = qui_mods_is_ps2(m);
    qui_mods_install_button(m, false);
    // Stands before the records are read below, so the list already shows the features as off in
    // the same frame.
    if (ImGui::Button(qui_text("Disable all")))
        qui_mods_disable_all(m);
    if (ImGui::IsItemHovered())
        qui_tooltip("%s", ps2 ? qui_text("Disable every mod feature") : qui_text("Disable every installed mod feature"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(300);
    ImGui::InputTextWithHint("##mod_search",
                             ps2 ? qui_text("Search mods...") : qui_text("Search features, groups, packages..."),
                             m->mods_search, sizeof m->mods_search);
    // An empty line keeps its place: the list does not move under the pointer when a
    // message goes.
    if (m->status_line[0])
        qui_status_line(m, t);
    else
        ImGui::Dummy(ImVec2(0.0f, ImGui::GetTextLineHeight()));
    ImGui::Spacing();

    const int count = p->feature_count(p->context);
    // Keeps the index inside the provider's list after features have gone: with three left, 5
    // becomes 2. An empty list resets it to 0.
    if (count <= 0)
        m->mods_selected_feature = 0;
    else if (m->mods_selected_feature >= count)
        m->mods_selected_feature = count - 1;

    std::vector<QuiModRow> rows;
    // A negative count would turn into a huge size_t, so it is raised to 0 first.
    rows.reserve(size_t(std::max(count, 0)));
    int first_visible = -1;
    bool selected_visible = false;
    for (int i = 0; i < count; ++i) {
        QuiModRow row{};
        row.feature_index = i;
        if (!p->feature_info(p->context, i, &row.feature) || !listed_feature(p, row.feature))
            continue;
        // Noted before the search filter. This is how the empty list can tell "nothing installed"
        // from "nothing matches", and why a search does not move a selection that is merely
        // filtered out.
        if (first_visible < 0)
            first_visible = i;
        if (i == m->mods_selected_feature)
            selected_visible = true;
        if (qui_mods_feature_matches(m->mods_search, &row.feature))
            rows.push_back(row);
    }
    // Needed for the drawing loop below, which takes neighbouring rows of the same group as one
    // block.
    std::sort(rows.begin(), rows.end(), qui_mod_row_less);
    // If the selected feature is no longer listed, the top row of the sorted list takes over, or
    // the first listed feature if the search leaves no rows.
    if (!selected_visible && first_visible >= 0)
        m->mods_selected_feature = rows.empty() ? first_visible : rows.front().feature_index;

    ImGui::BeginChild("##mod_feature_list", ImVec2(330, 0), true);
    // Each round covers one group: for the groups A, A, B the first runs from 0 to 2 and the
    // second from 2 to 3. i moves on to end even when the header is folded.
    for (size_t i = 0; i < rows.size();) {
        size_t end = i;
        while (end < rows.size() && same(rows[end].feature.group, rows[i].feature.group))
            ++end;
        const char *group = rows[i].feature.group;
        // Rows without a group and a group really called "General" can show the same heading; the
        // differing ID keeps their folded states apart.
        ImGui::PushID(group[0] ? group : "##general");
        // During a search the headers are held open, since a folded one would hide its matches.
        if (m->mods_search[0])
            ImGui::SetNextItemOpen(true);
        if (ImGui::CollapsingHeader(group[0] ? group : qui_text("General"), ImGuiTreeNodeFlags_DefaultOpen))
            for (size_t k = i; k < end; ++k)
                list_row(m, t, rows[k]);
        ImGui::PopID();
        i = end;
    }
    if (rows.empty())
        qui_text_colored(t->text_muted, first_visible < 0 ? qui_text("No mod features installed.") : qui_text("No matching features."));
    ImGui::EndChild();

    ImGui::SameLine();
    ImGui::BeginChild("##mod_feature_detail", ImVec2(0, 0), true);
    ModFeatureInfo f{};
    // The index is checked again because a record may fail to load or belong to an unlisted
    // feature. A click in the list above has already changed it, so the details follow in the same
    // frame.
    if (first_visible < 0 || !p->feature_info(p->context, m->mods_selected_feature, &f) || !listed_feature(p, f))
        qui_text_colored(t->text_muted, qui_text("Install or select a feature to configure it."));
    else
        feature_details(m, t, f);
    ImGui::EndChild();
}
