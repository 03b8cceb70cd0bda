// The Installed packages view of the mods page: the package list, and for the
// selected package its description, license, installed versions with rollback
// and removal; for a provider that configures whole packages also the package
// switch and its options.
#include "launcher/pages/mods_page.h"
#include "launcher/pages/page_style.h"

#include "launcher/shell/launch_job.h"
#include "launcher/shell/shell.h"
#include "launcher/model/model.h"
#include "launcher/services/services.h"

#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// A null pointer counts as an empty string, so same(nullptr, "") is true and strcmp is never
// handed a null.
bool same(const char *a, const char *b) { return std::strcmp(a ? a : "", b ? b : "") == 0; }

// Works on its own copy, so the caller's string stays as it is. Only A to Z change: "Mod-A1"
// becomes "mod-a1", and bytes of other scripts pass through.
std::string lowered(std::string text)
{
    for (char &c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

// The remove prompt's package: copied when "Remove" is clicked so the prompt does not
// depend on the frame's record.
struct RemovePrompt {
    // Set for one frame by the "Remove" button; qui_mods_remove_modal clears it when it opens the
    // popup.
    bool open_request;
    char id[96];
    char name[128];
    char version[32];
};
RemovePrompt remove_prompt;

// The package "Remove" was refused for while its features are on: the refusal speaks of
// "this package", so it goes once another package is shown.
char removal_refused_for[96];
// The refusal is put up with this text and later recognised by comparing the status line with it,
// so both places must take it from here.
const char *removal_refusal() { return qui_text("Disable this package's features before removing it."); }

void refused(QuiModel *m) { qui_mods_report_error(m); }

// A package whose features are on cannot be removed: the provider would refuse
// after the question, so the question is not asked.
bool has_enabled_feature(const QuarnModProvider *p, const char *package_id)
{
    // Without the feature callbacks the answer is false, and the decision is left to the
    // provider's remove_version.
    if (!p->feature_count || !p->feature_info)
        return false;
    const int n = p->feature_count(p->context);
    for (int i = 0; i < n; ++i) {
        ModFeatureInfo f{};
        if (p->feature_info(p->context, i, &f) && f.enabled && std::strcmp(f.package_id, package_id) == 0)
            return true;
    }
    return false;
}

// Draws one option of a package with the widget for its type. The buffer starts as the current
// value, a widget that reports an edit leaves the new value there as text, and only then is
// set_package_option called.
void package_option(QuiModel *m, const ModPackageInfo &pkg, const ModOptionInfo &o)
{
    const QuarnModProvider *p = m->mods;
    // Options share inner labels such as "##choice", so each one needs its own ID scope; the PopID
    // at the end must be reached on each path.
    ImGui::PushID(o.id);
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, "%s", o.value);
    bool changed = false;
    switch (o.type) {
    case 0: {
        // Only the exact text "true" ticks the box. With any other value it shows as off, and a
        // click writes "true".
        bool on = same(o.value, "true");
        if (ImGui::Checkbox(o.label, &on)) {
            std::snprintf(buffer, sizeof buffer, "%s", on ? "true" : "false");
            changed = true;
        }
        break;
    }
    case 1: {
        qui_mod_option_label(o.label);
        // The stored value is the fallback preview, so a value that none of the offered choices
        // has is still shown to the player.
        std::string preview = o.value;
        // A missing callback gives zero choices, which keeps both loops below from calling it.
        const int n = p->package_option_choice ? int(o.choice_count) : 0;
        for (int i = 0; i < n; ++i) {
            ModChoiceInfo c{};
            if (p->package_option_choice(p->context, pkg.id, o.id, i, &c) && same(c.value, o.value)) {
                preview = c.label[0] ? c.label : c.value;
                break;
            }
        }
        if (qui_combo_begin("##choice", preview.c_str())) {
            for (int i = 0; i < n; ++i) {
                ModChoiceInfo c{};
                if (!p->package_option_choice(p->context, pkg.id, o.id, i, &c))
                    continue;
                ImGui::PushID(i);
                const bool selected = same(c.value, o.value);
                if (ImGui::Selectable(c.label, selected)) {
                    // The choice's value is stored, not the label the player sees. Clicking the
                    // choice that is already selected writes the same value again.
                    std::snprintf(buffer, sizeof buffer, "%s", c.value);
                    changed = true;
                }
                if (selected)
                    ImGui::SetItemDefaultFocus();
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        break;
    }
    case 4:
        changed = qui_widget_mod_binding(&o, buffer, sizeof buffer);
        break;
    case 3: {
        qui_mod_option_label(o.label);
        const bool buttons = qui_mods_cached_option(p, pkg.id, nullptr, o.id, nullptr);
        // The result holds flags: bit 0 means that the text in the buffer was edited, 0x100 that a
        // file is to be picked. In the second case an edited text goes along to the picker and
        // nothing is written here, because changed stays false.
        const uint16_t r = qui_widget_text_browse(o.value, buffer, sizeof buffer, buttons);
        if (r & 0x100)
            qui_mods_option_pick_file(p, pkg.id, nullptr, o.id, o.label, m, m, (r & 1) ? buffer : nullptr);
        else
            changed = (r & 1) != 0;
        break;
    }
    default:
        // Each type without a case of its own, 2 among them, is edited as an integer.
        changed = qui_widget_mod_integer(&o, buffer, sizeof buffer, false);
        break;
    }
    // This asks about the last item the switch drew, so nothing else may be drawn in between.
    if (ImGui::IsItemHovered() && o.description[0]) {
        qui_tooltip_wrapped(420, o.description);
    }
    if (changed) {
        // A provider without set_package_option is treated like one that refused the value, so the
        // player gets an error instead of an edit that silently goes nowhere.
        if (!p->set_package_option || !p->set_package_option(p->context, pkg.id, o.id, buffer))
            refused(m);
        qui_mods_bios_recheck(m);
    }
    ImGui::PopID();
}

// Draws the right-hand pane for one package. With features set it leaves out the package switch
// and stops before the options, since feature_details shows those per feature. The remove prompt
// is handled here too, and it works from remove_prompt, not from pkg.
void package_details(QuiModel *m, const QuiTheme *t, const ModPackageInfo &pkg, bool features)
{
    const QuarnModProvider *p = m->mods;
    qui_text_colored(t->accent2, pkg.name);
    ImGui::SameLine();
    qui_text_colored(t->text_muted, pkg.version);
    if (pkg.author[0])
        qui_mods_author_line(pkg.author, pkg.author_links, int(pkg.author_link_count), t);
    if (pkg.description[0]) {
        ImGui::PushTextWrapPos(0.0f);
        qui_text_wrapped(pkg.description);
        ImGui::PopTextWrapPos();
    }
    if (pkg.source_url[0]) {
        qui_text_colored(t->text_muted, qui_text("Source: "));
        ImGui::SameLine(0, 0);
        qui_mods_link(pkg.source_label[0] ? pkg.source_label : qui_text("Project page"), pkg.source_url, t);
    }
    if (pkg.license[0]) {
        char line[96];
        // The text returned by qui_text is the format string, so each wording of it has to keep
        // its single %s.
        std::snprintf(line, sizeof line, qui_text("License: %s"), pkg.license);
        qui_text_colored(t->text_muted, line);
    }
    if (const char *note = p->package_target_note ? p->package_target_note(p->context, pkg.id) : nullptr; note && *note) {
        ImGui::PushStyleColor(ImGuiCol_Text, qui_theme_vec4(t->warn));
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextUnformatted(note);
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
    }
    ImGui::Spacing();
    bool line_started = false; // the version combo and "Remove" follow what this line holds
    if (!features) {
        line_started = true;
        // The checkbox changes a local copy. The record is read again on the next frame, so after
        // a refusal the box shows what the provider holds.
        bool on = pkg.enabled != 0;
        if (ImGui::Checkbox(qui_text("Enabled"), &on)) {
            if (!p->set_package_enabled || !p->set_package_enabled(p->context, pkg.id, on ? 1 : 0))
                refused(m);
            qui_mods_bios_recheck(m);
        }
    }
    // With a single installed version there is nothing to switch to, so the combo needs at least
    // two as well as all three callbacks.
    if (p->version_count && p->version_info && p->select_version && p->version_count(p->context, pkg.id) > 1) {
        if (line_started)
            ImGui::SameLine();
        line_started = true;
        ImGui::SetNextItemWidth(170);
        if (qui_combo_begin("##mod_version", pkg.version)) {
            const int n = p->version_count(p->context, pkg.id);
            for (int i = 0; i < n; ++i) {
                ModVersionInfo v{};
                if (!p->version_info(p->context, pkg.id, i, &v))
                    continue;
                ImGui::PushID(i);
                if (ImGui::Selectable(v.version, v.active != 0)) {
                    // A successful switch empties the status line, so an older error does not stay
                    // beside the new version.
                    if (p->select_version(p->context, pkg.id, v.version))
                        qui_mods_clear_report(m);
                    else
                        refused(m);
                }
                if (v.active)
                    ImGui::SetItemDefaultFocus();
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        if (ImGui::IsItemHovered())
            qui_tooltip("%s", qui_text("Select an installed version (rollback)"));
    }
    if (pkg.installed) {
        if (line_started)
            ImGui::SameLine();
        if (ImGui::Button(qui_text("Remove"))) {
            // With features on and one of them enabled, !(true && true) is false: no prompt opens
            // and the refusal is reported instead. For a provider that switches whole packages the
            // flag is always true here.
            remove_prompt.open_request = !(features && has_enabled_feature(p, pkg.id));
            if (!remove_prompt.open_request) {
                qui_mods_report(m, removal_refusal(), QUI_STATUS_WARNING);
                // The id is kept so that qui_mods_packages_view can take the refusal down once
                // another package is shown.
                std::snprintf(removal_refused_for, sizeof removal_refused_for, "%s", pkg.id);
            }
            std::snprintf(remove_prompt.id, sizeof remove_prompt.id, "%s", pkg.id);
            std::snprintf(remove_prompt.name, sizeof remove_prompt.name, "%s", pkg.name);
            std::snprintf(remove_prompt.version, sizeof remove_prompt.version, "%s", pkg.version);
        }
    }
    char question[256];
    // Rebuilt on each frame because the popup redraws its text while it is open. Before the first
    // click the names are empty, but then no popup is open to show them.
    std::snprintf(question, sizeof question, qui_text("Remove %s %s from this installation?"), remove_prompt.name,
                  remove_prompt.version);
    // This must run on each frame, not just after the click: ImGui closes a popup that is no
    // longer submitted. It returns true only in the frame in which the player confirms.
    if (qui_mods_remove_modal("Remove mod package?", question, &remove_prompt.open_request)) {
        if (p->remove_version && p->remove_version(p->context, remove_prompt.id, remove_prompt.version)) {
            // Removing a version may hand the package to another one: say which.
            std::string summary = qui_mods_version_summary(p, remove_prompt.id);
            if (summary.empty())
                summary = std::string("No version of ") + remove_prompt.name + " is installed now.";
            const std::string text = std::string("Removed ") + remove_prompt.name + " " + remove_prompt.version +
                                     ". " + summary;
            qui_mods_report(m, text.c_str(), QUI_STATUS_SUCCESS);
            // Steps back one so that removing the last package does not leave the index past the
            // end: of three packages with index 2 selected, two remain and the index becomes 1.
            // Index 0 stays.
            if (m->mods_selected_package > 0)
                --m->mods_selected_package;
        } else {
            refused(m);
        }
    }
    ImGui::Separator();
    if (features)
        return;
    std::string group;
    bool any = false;
    for (uint32_t i = 0; i < pkg.option_count; ++i) {
        ModOptionInfo o{};
        if (!p->package_option_info || !p->package_option_info(p->context, pkg.id, int32_t(i), &o))
            continue;
        if (m->mods_search[0]) {
            // The package matcher is reused on a copy that carries the option's label as name and
            // its description and group as description. Id and author remain the package's own, so
            // a search that hits either of them keeps all of its options.
            ModPackageInfo probe = pkg;
            std::snprintf(probe.name, sizeof probe.name, "%s", o.label);
            const std::string text = std::string(o.description) + " " + o.group;
            std::snprintf(probe.description, sizeof probe.description, "%s", text.c_str());
            if (!qui_mods_package_matches(m->mods_search, &probe))
                continue;
        }
        // Only the previous option's group is compared, so a group that comes back later gets a
        // second heading. For the groups "", "Video", "" the first option has no heading, the
        // second gets "Video" and the third "General".
        if (!any || group != o.group) {
            // "General" heads options without a group only after a named group.
            if (o.group[0] || any) {
                ImGui::Spacing();
                qui_text_colored(t->accent, o.group[0] ? o.group : qui_text("General"));
                ImGui::Separator();
            }
            group = o.group;
            any = true;
        }
        package_option(m, pkg, o);
    }
}

} // namespace

// An empty search matches anything, even a null package. Otherwise the whole search text must
// occur as one piece, ignoring ASCII case, in name, id, author and description joined by spaces.
bool qui_mods_package_matches(const char *search, const ModPackageInfo *pkg)
{
    if (!search || !*search)
        return true;
    if (!pkg)
        return false;
    const std::string hay = std::string(pkg->name) + " " + pkg->id + " " + pkg->author + " " + pkg->description;
    return lowered(hay).find(lowered(search)) != std::string::npos;
}

// The list is drawn first and settles mods_selected_package; the details are drawn after it from
// that index, so a click on a row shows its package in the same frame.
void qui_mods_packages_view(QuiModel *m, const QuiTheme *t)
{
    const QuarnModProvider *p = m ? m->mods : nullptr;
    if (!m || !t || m->job_running || !p || !p->package_count || !p->package_info)
        return;
    // The same three callbacks decide in mods_page.cpp whether there is a Features view. If they
    // differed, a package could end up without any switch.
    const bool features = p->feature_count && p->feature_info && p->set_feature_enabled;
    qui_mods_install_button(m, true);
    ImGui::SetNextItemWidth(300);
    ImGui::InputTextWithHint("##mod_search", qui_text("Search mods and options..."), m->mods_search,
                             sizeof m->mods_search);
    if (m->status_line[0]) {
        // Wrapped beside the search box: a long message keeps its end in the window.
        ImGui::SameLine();
        qui_status_line(m, t);
    }
    ImGui::Spacing();

    const int count = p->package_count(p->context);
    ImGui::BeginChild("##mod_list", ImVec2(300, 0), true);
    int first_visible = -1;
    bool selected_visible = false;
    if (count < 1) {
        qui_text_colored(t->text_muted, qui_text("No matching packages."));
    } else {
        bool drawn = false;
        for (int j = 0; j < count; ++j) {
            ModPackageInfo pkg{};
            if (!p->package_info(p->context, j, &pkg) || !qui_mods_package_visible(p, pkg.id) ||
                qui_mods_builtin_package_group(pkg.id))
                continue;
            // First visible row and visible selection are noted before the search filter, so
            // typing a search does not move the selection.
            if (first_visible < 0)
                first_visible = j;
            if (j == m->mods_selected_package)
                selected_visible = true;
            if (!qui_mods_package_matches(m->mods_search, &pkg))
                continue;
            drawn = true;
            // j is the provider's index, not the row's place in the list: skipped packages leave
            // gaps, and the selection stores j as well.
            ImGui::PushID(j);
            char label[196];
            if (features)
                std::snprintf(label, sizeof label, "%s\n%s", pkg.name, pkg.version);
            else
                std::snprintf(label, sizeof label, "%s\n%s  %s", pkg.name, pkg.version,
                              pkg.enabled ? qui_text("[enabled]") : qui_text("[disabled]"));
            if (ImGui::Selectable(label, j == m->mods_selected_package, 0, ImVec2(0, 52)))
                m->mods_selected_package = j;
            if (pkg.needs_attention)
                qui_text_colored(t->warn, pkg.status);
            ImGui::PopID();
        }
        if (!drawn)
            qui_text_colored(t->text_muted, qui_text("No matching packages."));
        if (!selected_visible && first_visible >= 0)
            m->mods_selected_package = first_visible;
    }
    ImGui::EndChild();

    ImGui::SameLine();
    ImGui::BeginChild("##mod_detail", ImVec2(0, 0), true);
    ModPackageInfo pkg{};
    // The list's visibility tests are repeated because the index can still point at a hidden
    // package, for instance when no row was visible and the selection was left alone.
    const bool shown = p->package_info(p->context, m->mods_selected_package, &pkg) &&
                       qui_mods_package_visible(p, pkg.id) && !qui_mods_builtin_package_group(pkg.id);
    // The status line is compared first: if another message stands there, only the memory of the
    // refusal goes. Clearing the report in that case would wipe a message that has nothing to do
    // with it.
    if (removal_refused_for[0]) {
        if (std::strcmp(m->status_line, removal_refusal()) != 0)
            removal_refused_for[0] = '\0'; // another message took its place
        else if (!shown || std::strcmp(pkg.id, removal_refused_for) != 0) {
            qui_mods_clear_report(m);
            removal_refused_for[0] = '\0';
        }
    }
    if (!shown)
        qui_text_colored(t->text_muted, qui_text("Install or select a package to configure it."));
    else
        package_details(m, t, pkg, features);
    // ImGui wants EndChild after each BeginChild, whatever BeginChild returned, so neither branch
    // above may return early.
    ImGui::EndChild();
}
