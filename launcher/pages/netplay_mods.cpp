// Lobby mods: the host's editor and the guest's view of the room's mod plan with
// downloads from the host, the "Mod files needed" prompt, and the two readiness
// computations (what this player must still select, what another member needs).
#include "launcher/pages/netplay.h"
#include "launcher/pages/mods_page.h"
#include "launcher/pages/page_style.h"

#include "launcher/model/text_util.h"
#include "launcher/shell/file_request.h"
#include "launcher/shell/shell.h"
#include "launcher/launcher.h"
#include "launcher/model/model.h"
#include "launcher/services/services.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The files still needed at the previous call of qui_lobby_mod_files_modal, as
// "package/feature/resource;" entries run together. It outlives the frame so that the next call
// can tell a longer list from one that shrank.
std::string last_summary;
// Whether the files prompt is wanted. It is kept apart from ImGui's own popup state, so the prompt
// can come back after the file browser has been up.
bool files_open = false;

// The wrap position is measured from the window's left edge, so the cursor's x is added to give
// the text its full width inside an indent too.
void wrapped(const QuiColor &c, const char *text, float width = 520)
{
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    qui_text_wrapped_colored(c, text);
    ImGui::PopTextWrapPos();
}

// Splits without trimming and drops empty items: "a,,b," gives "a" and "b", and a null text gives
// an empty list.
std::vector<std::string> split(const char *text, char sep)
{
    std::vector<std::string> out;
    std::string item;
    for (const char *p = text ? text : ""; ; ++p) {
        if (*p == sep || *p == '\0') {
            if (!item.empty())
                out.push_back(item);
            item.clear();
            // The end of the text takes the separator's branch, so the last item is stored before
            // the loop stops and needs no trailing separator.
            if (!*p)
                break;
        } else {
            item += *p;
        }
    }
    return out;
}

// Ends the text fields a lobby table has filled in, so a field filled to its last byte can still
// be read as a string. Call it after a successful lobby_mod_get and before reading any of them;
// the indices are plain numbers that have to follow the field sizes.
void terminate(QuiNetplayLobbyMod &mod)
{
    mod.package_id[95] = mod.version[31] = mod.name[63] = mod.status[95] = '\0';
    mod.host_runs[191] = mod.features[191] = '\0';
}

// The labels of a feature's required resources.
void collect_resource_names(const QuarnModProvider *p, const std::string &package, const std::string &feature,
                            std::vector<std::string> *names)
{
    // The callbacks are called unchecked here; qui_lobby_needed_files_text tests both before it
    // calls.
    const int n = p->resource_count(p->context, package.c_str(), feature.c_str());
    for (int i = 0; i < n; ++i) {
        ModResourceInfo r;
        std::memset(&r, 0, sizeof r);
        // Unlike qui_lobby_needed_resources, this doesn't look at r.ready: the names describe what
        // another member lacks, and the flag reports on this player's files.
        if (p->resource_info(p->context, package.c_str(), feature.c_str(), i, &r) && r.required)
            names->push_back(r.label);
    }
}

} // namespace

// Walks the room's mods, then the features of each, then each feature's resources, and keeps the
// required ones this player has not supplied. The list is cleared before the callbacks are
// checked, so a missing table or provider reads as "nothing needed" and not as leftovers from the
// last call.
void qui_lobby_needed_resources(std::vector<QuiLobbyNeededResource> *out, const QuiModel *m, const QuiNetplayOps *np)
{
    out->clear();
    const QuarnModProvider *p = m->mods;
    if (!np || !np->lobby_mod_count || !np->lobby_mod_get || !p || !p->resource_count || !p->resource_info)
        return;
    const int n = np->lobby_mod_count(np->user);
    for (int i = 0; i < n; ++i) {
        QuiNetplayLobbyMod mod;
        std::memset(&mod, 0, sizeof mod);
        if (!np->lobby_mod_get(np->user, i, &mod))
            continue;
        terminate(mod);
        // A mod that is not installed is reported as missing by guest_view; its files are asked
        // for once it is here.
        if (!mod.installed)
            continue;
        for (const std::string &feature : split(mod.features, ',')) {
            // A feature key is "package/feature"; a bare id names a feature of the mod itself.
            const size_t slash = feature.find('/');
            // The first slash is the one that splits. In a mod with package id "core", the list
            // "hd,extra/fog" gives core + hd and extra + fog.
            const std::string pkg = slash == std::string::npos ? std::string(mod.package_id) : feature.substr(0, slash);
            const std::string fid = slash == std::string::npos ? feature : feature.substr(slash + 1);
            const int count = p->resource_count(p->context, pkg.c_str(), fid.c_str());
            for (int k = 0; k < count; ++k) {
                ModResourceInfo r;
                std::memset(&r, 0, sizeof r);
                // Optional resources, ones already supplied and ones the provider can't describe
                // ask nothing of the player.
                if (!p->resource_info(p->context, pkg.c_str(), fid.c_str(), k, &r) || !r.required || r.ready)
                    continue;
                // Resources count as the same when their labels match, so two features that want
                // one file give one row. The first feature found keeps the row, and its package
                // and feature ids are the ones later passed to the file picker.
                bool listed = false;
                for (const QuiLobbyNeededResource &e : *out)
                    listed = listed || std::strcmp(e.resource.label, r.label) == 0;
                if (!listed)
                    out->push_back({pkg, fid, mod.name, r});
            }
        }
    }
}

// Turns a member's "package/feature;package/feature" list into readable labels, looked up in this
// player's own provider. With "a/x;a/y", where x requires "Disc 1" and "Disc 2" and y has no known
// resources here, the result is "Disc 1, Disc 2, y".
std::string qui_lobby_needed_files_text(const QuiModel *m, const char *files)
{
    const QuarnModProvider *p = m->mods;
    std::vector<std::string> result;
    for (const std::string &key : split(files, ';')) {
        const size_t slash = key.find('/');
        // A key without a slash names no package to look in, so it is dropped without a trace in
        // the text.
        if (slash == std::string::npos)
            continue;
        const std::string pkg = key.substr(0, slash), fid = key.substr(slash + 1);
        std::vector<std::string> names;
        if (p && p->resource_count && p->resource_info)
            collect_resource_names(p, pkg, fid, &names);
        // The provider may not know a feature another player has, or there may be no provider; the
        // raw feature id is then shown so the text still names something.
        if (names.empty())
            names.push_back(fid);
        // Duplicates are removed across all the keys, and the order of first appearance is kept,
        // so the text does not jump about between frames.
        for (const std::string &n : names)
            if (std::find(result.begin(), result.end(), n) == result.end())
                result.push_back(n);
    }
    std::string joined;
    for (const std::string &n : result) {
        if (!joined.empty())
            joined += ", ";
        joined += n;
    }
    return joined;
}

bool qui_lobby_download_button(const char *id, float size, bool enabled, const QuiTheme *t, const char *tooltip)
{
    bool clicked = false, hovered = false;
    ImU32 color;
    if (enabled) {
        clicked = ImGui::InvisibleButton(id, ImVec2(size, size));
        hovered = ImGui::IsItemHovered();
        if (hovered)
            ImGui::GetWindowDrawList()->AddRectFilled(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
                                                      qui_color_scale_alpha(qui_theme_vec4(t->accent), 0.14f),
                                                      0.2f * size);
        color = ImGui::GetColorU32(qui_theme_vec4(hovered ? t->accent : t->text));
    } else {
        // The dummy takes the same square as the button, so the row keeps its layout and the
        // tooltip can still explain why the download is off.
        ImGui::Dummy(ImVec2(size, size));
        hovered = ImGui::IsItemHovered();
        color = qui_color_scale_alpha(qui_theme_vec4(t->text_muted), 0.45f);
    }
    // Reads the rectangle of the item placed just above, whichever branch made it, so no other
    // item may be submitted in between.
    const ImVec2 a = ImGui::GetItemRectMin();
    const float w = std::max(1.0f, 0.09f * size);
    ImDrawList *dl = ImGui::GetWindowDrawList();
    const float cx = a.x + size / 2;
    // The shaft ends at 0.55, a little below the top of the head at 0.48, so no gap shows between
    // them.
    dl->AddLine(ImVec2(cx, a.y + 0.18f * size), ImVec2(cx, a.y + 0.55f * size), color, w);
    dl->AddTriangleFilled(ImVec2(cx - 0.18f * size, a.y + 0.48f * size), ImVec2(cx + 0.18f * size, a.y + 0.48f * size),
                          ImVec2(cx, a.y + 0.68f * size), color);
    const float tray = a.y + 0.82f * size;
    dl->AddLine(ImVec2(a.x + 0.2f * size, a.y + 0.7f * size), ImVec2(a.x + 0.2f * size, tray), color, w);
    dl->AddLine(ImVec2(a.x + 0.2f * size, tray), ImVec2(a.x + 0.8f * size, tray), color, w);
    dl->AddLine(ImVec2(a.x + 0.8f * size, tray), ImVec2(a.x + 0.8f * size, a.y + 0.7f * size), color, w);
    if (hovered && tooltip && *tooltip)
        qui_tooltip("%s", tooltip);
    return clicked;
}

namespace {

// Lists the provider's visible features and applies each click at once; there is no OK step. It
// reads the provider afresh every frame, so a refused change falls back by itself. The provider
// must not be null, which qui_lobby_mods_modal checks.
void host_view(QuiModel *m, const QuiTheme *t, const QuiNetplayOps *np)
{
    const QuarnModProvider *p = m->mods;
    qui_text_muted(t, qui_text("Everyone in this lobby runs the mods you pick here."));
    ImGui::Spacing();
    ImGui::BeginChild("##lobby_mod_list", ImVec2(520, 300), true);
    const int n = p->feature_count ? p->feature_count(p->context) : 0;
    int listed = 0;
    for (int i = 0; i < n; ++i) {
        ModFeatureInfo f;
        std::memset(&f, 0, sizeof f);
        if (!p->feature_info || !p->feature_info(p->context, i, &f) || !qui_mods_feature_visible(p, &f))
            continue;
        ++listed;
        // Every row uses the same "##en" checkbox label, so package and feature ids together have
        // to keep the rows apart.
        ImGui::PushID(f.package_id);
        ImGui::PushID(f.feature_id);
        bool on = f.enabled != 0;
        // The click changes just the local copy. If the provider refuses, f.enabled keeps its old
        // value and the box shows that again next frame.
        if (ImGui::Checkbox("##en", &on) && p->set_feature_enabled) {
            if (p->set_feature_enabled(p->context, f.package_id, f.feature_id, on ? 1 : 0)) {
                // The local record is updated too, so the option list below appears or disappears
                // in this same frame.
                f.enabled = on ? 1 : 0;
                // The room is told after the provider has accepted the change, so a failed toggle
                // sends nothing.
                if (np->lobby_mods_changed)
                    np->lobby_mods_changed(np->user);
                // Files the feature takes from the player's own games are asked for now.
                if (on)
                    qui_mods_prompt_managed_files(m, f.package_id, f.feature_id, 0);
            } else {
                // The provider may have no last_error, or return null or an empty text; each case
                // ends in the general message.
                const char *err = p->last_error ? p->last_error(p->context) : nullptr;
                qui_model_set_status(m, err && *err ? err : qui_text("The mod operation failed."), QUI_STATUS_ERROR);
            }
        }
        if (f.needs_attention) {
            ImGui::SameLine();
            qui_text_colored(t->warn, "!");
            if (ImGui::IsItemHovered())
                qui_tooltip("%s", f.status);
        }
        ImGui::SameLine();
        ImGui::TextUnformatted(f.feature_name);
        const char *pkg = f.package_name[0] ? f.package_name : f.package_id;
        if (pkg[0] || f.package_version[0]) {
            ImGui::SameLine();
            char line[192];
            std::snprintf(line, sizeof line, "(%s %s)", pkg, f.package_version);
            qui_text_muted(t, line);
        }
        if (f.enabled && f.option_count > 0 && p->option_info) {
            ImGui::Indent(24);
            for (uint32_t k = 0; k < f.option_count; ++k) {
                ModOptionInfo o;
                std::memset(&o, 0, sizeof o);
                if (p->option_info(p->context, f.package_id, f.feature_id, int32_t(k), &o))
                    qui_widget_mod_option(m, &f, &o);
            }
            ImGui::Unindent(24);
        }
        ImGui::Separator();
        ImGui::PopID();
        ImGui::PopID();
    }
    if (listed == 0)
        qui_text_muted(t, qui_text(qui_mods_visible_count(p) > 0 ? "No mods enabled — vanilla match."
                                                                 : "No mod features installed."));
    ImGui::EndChild();
}

// Shows the plan row by row, then a summary with the bulk download. Row positions come from the
// lobby table, and that same index i asks for progress and starts a download, so it must not be
// replaced by the count of rows shown.
void guest_view(QuiModel *m, const QuiTheme *t, const QuiNetplayOps *np)
{
    qui_text_muted(t, qui_text("The host picks this lobby's mods. You will run this set when the match starts."));
    ImGui::Spacing();
    const int n = np->lobby_mod_count ? np->lobby_mod_count(np->user) : 0;
    // This total comes from the table and is not counted from the rows. It alone decides whether
    // the warning and download part below is drawn.
    const int missing = np->lobby_mods_missing ? np->lobby_mods_missing(np->user) : 0;
    // 0 to 99 means a bulk download is running; -1 stands in when the table can't tell, which
    // leads to the button instead of the bar.
    const int all_state = np->mod_download_state ? np->mod_download_state(np->user) : -1;
    // A table without this callback is taken as able to download.
    const bool can_download = !np->mod_download_supported || np->mod_download_supported(np->user);
    bool other_dump = false;
    int shown = 0;
    ImGui::BeginChild("##lobby_plan_list", ImVec2(520, 260), true);
    for (int i = 0; i < n; ++i) {
        QuiNetplayLobbyMod mod;
        std::memset(&mod, 0, sizeof mod);
        if (!np->lobby_mod_get || !np->lobby_mod_get(np->user, i, &mod))
            continue;
        terminate(mod);
        // Hidden packages are left out when installed, but a missing one is still listed, since it
        // keeps the match from starting.
        if (mod.installed && !qui_mods_package_visible(m->mods, mod.package_id))
            continue;
        ++shown;
        // The test searches the status text itself, so rewording that status where it is made
        // would also switch off the disc image warning below.
        if (!mod.installed && std::strstr(mod.status, "image"))
            other_dump = true;
        ImGui::PushID(i);
        if (mod.installed)
            qui_text_colored(t->good, "OK");
        else
            qui_text_colored(t->warn, "--");
        ImGui::SameLine();
        ImGui::TextUnformatted(mod.name);
        // 0 to 99 is a running transfer and -2 a failed one. Other values, such as the -1 used
        // without a callback, mean there is no transfer to show.
        const int progress = np->mod_download_progress ? np->mod_download_progress(np->user, i) : -1;
        // A failed download hides the mod's own status, and "not installed" is used when there is
        // no status. Version "1.2", missing and without a status, reads "1.2 — not installed".
        const char *word = progress == -2 ? "download failed"
                           : mod.status[0] ? mod.status
                           : !mod.installed ? "not installed"
                                            : "";
        char line[256];
        std::snprintf(line, sizeof line, "%s%s%s%s", mod.version, word[0] ? " — " : "", word,
                      mod.built_in ? "  [built-in]" : "");
        ImGui::SameLine();
        qui_text_muted(t, line);
        const float size = ImGui::GetTextLineHeight();
        // Puts the icon against the right edge, 4 pixels in. In a very narrow list the offset
        // becomes 0, which ImGui takes as "directly after the text".
        ImGui::SameLine(std::max(0.0f, ImGui::GetWindowContentRegionMax().x - size - 4));
        // 100 falls through to the button, so a finished download can be fetched again.
        if (progress >= 0 && progress <= 99) {
            ImGui::ProgressBar(float(progress) / 100.0f, ImVec2(size, size), "");
            if (ImGui::IsItemHovered())
                qui_tooltip(qui_text("Downloading… %d%%"), progress);
        } else {
            char tip[256];
            if (!can_download)
                std::snprintf(tip, sizeof tip, qui_text("%s %s cannot be downloaded from the host in this build"),
                              mod.name, mod.version);
            else if (mod.installed)
                std::snprintf(tip, sizeof tip,
                              qui_text("Get %s %s from the host again (replaces your copy — use this if the mod is not "
                                       "working)"),
                              mod.name, mod.version);
            else
                std::snprintf(tip, sizeof tip, qui_text("Download %s %s from the host"), mod.name, mod.version);
            if (qui_lobby_download_button("##get", size, can_download, t, tip)) {
                // 0 means started and -2 that another download is still running. Everything else,
                // including the -1 for a missing callback, gets the general failure message.
                const int r = np->mod_download ? np->mod_download(np->user, i) : -1;
                char text[256];
                if (r == 0) {
                    m->status_line[0] = '\0';
                } else if (r == -2) {
                    std::snprintf(text, sizeof text, qui_text("Already downloading — let it finish, then get %s."),
                                  mod.name);
                    qui_model_set_status(m, text, QUI_STATUS_WARNING);
                } else {
                    std::snprintf(text, sizeof text, qui_text("Could not start the download for %s."), mod.name);
                    qui_model_set_status(m, text, QUI_STATUS_ERROR);
                }
            }
        }
        ImGui::Indent(24);
        for (const std::string &run : split(mod.host_runs, '\n')) {
            // host_runs holds at most 191 characters, so with the 11 of "host runs: " the longest
            // line is 202 and fits.
            char runs[256];
            std::snprintf(runs, sizeof runs, "host runs: %.*s", int(run.size()), run.c_str());
            wrapped(t->text_muted, runs, 460);
        }
        ImGui::Unindent(24);
        ImGui::Separator();
        ImGui::PopID();
    }
    if (shown == 0)
        qui_text_muted(t, qui_text("The host has not enabled any mods — vanilla match."));
    ImGui::EndChild();
    if (missing > 0) {
        char line[400];
        std::snprintf(line, sizeof line, qui_text("%d mod(s) unavailable. The match cannot start until they are."),
                      missing);
        wrapped(t->warn, line);
        if (other_dump)
            wrapped(t->warn, qui_text("One or more mods target a different dump of this game than yours. Downloading "
                                      "will not help — the host and you need the same disc image."));
        if (can_download) {
            std::snprintf(line, sizeof line,
                          qui_text("Download All fetches the %d missing mod(s) one after another; the arrow beside a "
                                   "row fetches just that one. Downloading runs the host's code on your machine — only "
                                   "accept mods from a host you trust."),
                          missing);
            wrapped(t->text_muted, line);
            if (all_state >= 0 && all_state <= 99) {
                ImGui::ProgressBar(float(all_state) / 100.0f, ImVec2(320, 0));
                ImGui::SameLine();
                if (ImGui::Button(qui_text("Cancel"), ImVec2(100, 0)) && np->mod_download_cancel)
                    np->mod_download_cancel(np->user);
            } else if (ImGui::Button(qui_text(missing > 1 ? "Download All" : "Download"), ImVec2(200, 0))) {
                // A missing callback and a refused start are told to the player in the same words.
                // A good start clears the status line so an older error does not linger.
                if (!np->mod_download_all || np->mod_download_all(np->user) != 0)
                    qui_model_set_status(m,
                                         qui_text("The download did not start. Leave and re-join to be offered "
                                                  "these mods, or install them yourself."),
                                         QUI_STATUS_ERROR);
                else
                    m->status_line[0] = '\0';
            }
        } else {
            wrapped(t->text_muted, qui_text("This build cannot download mods from the host yet. Install them yourself "
                                            "to play. You can stay in the lobby — the match simply will not start "
                                            "until every player has them."));
        }
        char err[256] = {};
        if (np->mod_transfer_error && np->mod_transfer_error(np->user, err, sizeof err) && err[0]) {
            err[255] = '\0';
            char shown_err[300];
            std::snprintf(shown_err, sizeof shown_err, qui_text("Transfer failed: %s"), err);
            wrapped(t->warn, shown_err);
        }
    } else if (shown > 0) {
        // Needs a visible row as well, so an empty plan shows just the "vanilla match" line above.
        qui_text_colored(t->good, qui_text("You have every mod this lobby needs."));
    }
}

} // namespace

// m->lobby_mods_request is the dialog's real state and the ImGui popup follows it. While the flag
// is set the popup is opened again whenever it is found closed, so every way out has to clear the
// flag as well.
void qui_lobby_mods_modal(QuiModel *m, const QuiTheme *t, const QuiNetplayOps *np, bool host)
{
    if (!m->mods || !np)
        return;
    const char *name = "Lobby Mods";
    // Waits while the file browser is up. Since the flag stays set, the dialog returns once the
    // browser is gone.
    if (m->lobby_mods_request && !qui_browser.open && !ImGui::IsPopupOpen(name)) {
        ImGui::OpenPopup(name);
        ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    }
    bool open = true;
    if (!ImGui::BeginPopupModal(name, &open, ImGuiWindowFlags_AlwaysAutoResize)) {
        // The title bar's close box clears open, and BeginPopupModal can return false in that same
        // frame. Without this check the flag would stay set and the dialog would come straight
        // back.
        if (!open)
            m->lobby_mods_request = false;
        return;
    }
    if (host)
        host_view(m, t, np);
    else
        guest_view(m, t, np);
    // The window sizes itself to its content, so an unwrapped status message would stretch it.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 520);
    qui_status_line(m, t);
    ImGui::PopTextWrapPos();
    ImGui::Spacing();
    if (ImGui::Button(qui_text("Close"), ImVec2(120, 0))) {
        m->lobby_mods_request = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
    if (!open)
        m->lobby_mods_request = false;
}

// Recomputes the needed files on every call and opens the prompt when the list has grown. Picking
// a file shrinks the list, so a prompt put off with "Later" stays away until something more is
// needed.
void qui_lobby_mod_files_modal(QuiModel *m, const QuiTheme *t, const QuiNetplayOps *np, bool host)
{
    std::vector<QuiLobbyNeededResource> need;
    qui_lobby_needed_resources(&need, m, np);
    std::string summary;
    for (const QuiLobbyNeededResource &e : need)
        summary += e.package_id + "/" + e.feature_id + "/" + e.resource.id + ";";
    // Going from "" to "core/hd/disc;" makes the text longer and opens the prompt; going back to
    // "" is just remembered.
    if (summary != last_summary) {
        if (summary.size() > last_summary.size())
            files_open = true;
        last_summary = summary;
    }
    if (need.empty())
        files_open = false;
    const char *name = "Mod files needed";
    if (files_open && !qui_browser.open && !ImGui::IsPopupOpen(name)) {
        ImGui::OpenPopup(name);
        ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    }
    bool open = true;
    if (!ImGui::BeginPopupModal(name, &open, ImGuiWindowFlags_AlwaysAutoResize)) {
        if (!open)
            files_open = false;
        return;
    }
    // The last file may have been supplied while the popup was up. It has to be closed from inside
    // its own Begin/End pair, which is why this comes after BeginPopupModal.
    if (!files_open) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    wrapped(t->text, qui_text(host ? "Mods enabled for this lobby use files from your own copy of other games. Select "
                                     "them before you start the match."
                                   : "The host enabled mods that use files from your own copy of other games. Select "
                                     "them so the match can start."));
    ImGui::Spacing();
    for (const QuiLobbyNeededResource &e : need) {
        // The button labels repeat from row to row, so the full key serves as the ImGui id.
        const std::string key = e.package_id + "/" + e.feature_id + "/" + e.resource.id;
        ImGui::PushID(key.c_str());
        ImGui::Separator();
        ImGui::TextUnformatted(e.resource.label);
        ImGui::SameLine();
        char mod[160];
        std::snprintf(mod, sizeof mod, "(%s)", e.mod_name.c_str());
        qui_text_muted(t, mod);
        if (e.resource.description[0])
            wrapped(t->text_muted, e.resource.description);
        qui_text_colored(t->warn, e.resource.status[0] ? e.resource.status : qui_text("Not selected"));
        if (ImGui::Button(qui_text(e.resource.path[0] ? "Change file" : "Select file")))
            qui_mods_pick_resource(m, e.package_id.c_str(), e.feature_id.c_str(), &e.resource, nullptr);
        ImGui::PopID();
    }
    ImGui::Separator();
    ImGui::Spacing();
    if (ImGui::Button(qui_text("Later"), ImVec2(120, 0))) {
        // last_summary is left as it is, so the same list doesn't open the prompt again on the
        // next frame.
        files_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
    if (!open)
        files_open = false;
}
