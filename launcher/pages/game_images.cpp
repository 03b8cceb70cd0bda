// The game image list of hosts that need several images (a game and its
// add-on, a second cartridge): a tab per entry, its picture and status, browse
// and clear, the built-in browse fallback and the entry's native-save row.
#include "launcher/pages/content_pages.h"

#include "launcher/pages/cover_art.h"
#include "launcher/pages/game_section.h"
#include "launcher/services/window.h"
#include "launcher/shell/file_request.h"
#include "launcher/shell/settings_pages.h"
#include "launcher/shell/shell.h"
#include "launcher/launcher.h"
#include "launcher/model/model.h"
#include "launcher/services/services.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

// Draws a tab strip and the details of the selected entry from copies of the model's entries,
// fetched anew on each call, so a pick or a clear shows up the next time the list is drawn. The
// selected tab lives in QuiModel as game_image_index. The two globals hold a single picture and
// the path it was requested by; they change together, so switching to a tab with another picture
// reloads it and staying on a tab does not. Browsing builds a file request whose callback writes
// the chosen path to the model.
QuiTexture qui_entry_picture{};
std::string qui_entry_picture_path;

namespace {

// The failure colour of this list.
const ImVec4 kFail(0.95f, 0.28f, 0.3f, 1.0f);

ImVec4 col(const QuiColor &c) { return qui_theme_vec4(c); }
const char *noun(const QuiModel *m) { return m->media_noun && *m->media_noun ? m->media_noun : "ROM"; }
bool disc_console(const QuiModel *m) { return m->console && m->console->is_disc; }

bool fetch(const QuiModel *m, int i, QuiGameImageEntry *e)
{
    // Zeroed first so that fields the model leaves alone read as null or empty.
    std::memset(e, 0, sizeof *e);
    return qui_model_game_image_get(m, i, e);
}

// Called on each draw, so an unchanged path must return early. The path is recorded before the
// load, so a picture that fails to load is not tried again until the path changes or
// qui_entry_picture_clear runs. A null or empty path just frees the old texture.
void load_entry_picture(const char *path)
{
    const std::string want = path ? path : "";
    if (want == qui_entry_picture_path)
        return;
    qui_texture_free(&qui_entry_picture);
    qui_entry_picture_path = want;
    if (!want.empty())
        qui_entry_picture = qui_texture_load(qui_asset_path(want.c_str()));
}

} // namespace

void qui_entry_picture_clear()
{
    qui_texture_free(&qui_entry_picture);
    qui_entry_picture_path.clear();
}

// The primary entry is set through qui_model_set_image, the others through
// qui_model_set_game_image with their index. The callbacks capture m as a pointer and i by value,
// so both must still be valid when the request ends.
void qui_pick_game_image_entry(QuiModel *m, int i, bool built_in)
{
    QuiGameImageEntry e;
    if (!m || !fetch(m, i, &e))
        return;
    QuiFileRequest r;
    if (e.primary) {
        const char *const *patterns = nullptr;
        int count = 0;
        const char *label = nullptr;
        if (m->image_patterns && m->image_pattern_count >= 1) {
            patterns = m->image_patterns;
            count = m->image_pattern_count;
            label = m->image_filter_text;
        } else if (m->console && m->console->file_patterns && m->console->file_pattern_count >= 1) {
            patterns = m->console->file_patterns;
            count = m->console->file_pattern_count;
            label = m->console->file_filter_text;
        }
        // An entry's own patterns win over both the host's and the console's, and the label is
        // replaced with them so the two stay matched.
        if (e.patterns && e.pattern_count >= 1) {
            patterns = e.patterns;
            count = e.pattern_count;
            label = e.filter_label;
        }
        char title[160];
        std::snprintf(title, sizeof title, "Select %s%s", noun(m), m->sbi_check_fn ? " / SBI" : "");
        qui_game_file_request(&r, m, title, patterns, count, label, false);
        r.on_path = [m](const char *p) {
            if (p)
                qui_model_set_image(m, p);
        };
    } else {
        char title[160];
        std::snprintf(title, sizeof title, "Select %s", e.label[0] ? e.label : "game image");
        qui_game_file_request(&r, m, title, e.patterns, e.pattern_count, e.filter_label, false);
        // Replaces the start path qui_game_file_request took from the main image, so browsing
        // begins at this entry's current file.
        if (e.path[0])
            r.start_path = e.path;
        r.on_path = [m, i](const char *p) {
            if (p)
                qui_model_set_game_image(m, i, p);
        };
    }
    if (built_in)
        qui_browser_open(m, std::move(r));
    else
        qui_file_request_run(m, std::move(r));
}

void qui_game_image_list(QuiModel *m, const QuiTheme *t, float W)
{
    if (!m || !t)
        return;
    const int n = qui_model_game_image_count(m);
    if (n <= 0) {
        qui_content_wrapped("The required game images could not be listed.", col(t->text), W);
        return;
    }
    QuiGameImageEntry entries[8];
    char fallback[8][32];
    const char *labels[8];
    ImU32 marks[8];
    int badges[8];
    bool ready[8];
    const ImU32 fail = ImGui::ColorConvertFloat4ToU32(kFail);
    for (int i = 0; i < n; ++i) {
        // An entry that cannot be fetched still gets a tab: for i = 1 it reads Game 2 and carries
        // status 2, so it is shown in the failure colour.
        if (!fetch(m, i, &entries[i])) {
            std::memset(&entries[i], 0, sizeof entries[i]);
            std::snprintf(entries[i].label, sizeof entries[i].label, "Game %d", i + 1);
            entries[i].status = 2;
        }
        std::snprintf(fallback[i], sizeof fallback[i], "%s", "Game image");
        labels[i] = entries[i].label[0] ? entries[i].label : fallback[i];
        // A tab shows a marker only once its entry has a status.
        const int s = entries[i].status;
        badges[i] = s == 0 ? 1 : 0;
        ready[i] = s != 0;
        marks[i] = s == 1   ? ImGui::ColorConvertFloat4ToU32(col(t->good))
                   : s == 2 ? fail
                            : ImGui::ColorConvertFloat4ToU32(col(t->text_muted));
    }
    // The stored index may be stale, for example 5 when n is now 2, which becomes 1. The strip's
    // result is clamped again before it indexes entries.
    m->game_image_index = std::clamp(m->game_image_index, 0, n - 1);
    QuiTabColors colors;
    qui_theme_pack_colors(&colors, t);
    m->game_image_index =
        qui_tab_strip("game_sources", n, m->game_image_index, labels, ready, W, &colors, 4, 0, badges, marks);
    m->game_image_index = std::clamp(m->game_image_index, 0, n - 1);
    ImGui::Dummy(ImVec2(0, 10));
    const int index = m->game_image_index;
    const QuiGameImageEntry &e = entries[index];

    load_entry_picture(e.picture_path);
    QuiNativeSaveInfo save{};
    const bool has_save_row = qui_model_native_save_info(m, index, &save);
    const char *status_text = e.status_text[0] ? e.status_text
                              : e.status == 1  ? "Original game image verified"
                              : e.status == 2  ? "This game image is not supported"
                                               : "Choose this game image";
    const float B = qui_desktop_picker_missing ? 70.0f : 0.0f;
    const float S = has_save_row ? 88.0f : ((m->battery_save[0] || m->has_save_file) && e.primary) ? 90.0f : 0.0f;
    const float body = qui_home_body_height > 0 ? qui_home_body_height : ImGui::GetContentRegionAvail().y;
    const float P = std::min(320.0f, body - (S + 210 + B + ImGui::CalcTextSize(status_text, nullptr, false, W).y));
    if (P >= (has_save_row ? 64.0f : 96.0f)) {
        const bool own_picture = e.picture_path && *e.picture_path;
        if (!e.primary)
            qui_cover_picture(&qui_entry_picture, P, W);
        else if (disc_console(m)) {
            qui_cover_gallery(m, P, W);
            if (qui_console_is_psx(m)) {
                // The rectangle belongs to the last submitted item, so it must be read before
                // anything follows the gallery.
                const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
                const float left = ImGui::GetCursorScreenPos().x;
                qui_cover_notice_draw(t, a, b, left, left + W);
            }
        } else
            qui_cover_picture(own_picture ? &qui_entry_picture : &qui_cover_texture, P, W);
        ImGui::Dummy(ImVec2(0, 10));
    }

    const ImVec4 status_color = e.status == 1 ? col(t->good) : e.status == 2 ? kFail : col(t->text_muted);
    qui_content_wrapped(status_text, status_color, W);
    ImGui::TextColored(col(t->text_muted), "%s", e.path[0] ? qui_path_file_name(e.path) : qui_text("No file selected"));
    if (e.path[0] && ImGui::IsItemHovered())
        qui_tooltip("%s", e.path);
    ImGui::Dummy(ImVec2(0, 10));

    const bool locked = m->game_running || m->job_running;
    // This disabled scope spans browse, clear and the built-in browse; the one for Clear nests
    // inside it, so the two must end in reverse order.
    if (locked)
        ImGui::BeginDisabled();
    char browse[128];
    std::snprintf(browse, sizeof browse, "%s %s", qui_text("Browse For"), noun(m));
    // The 78 is the gap of 8 plus the Clear button's 70: at W = 400 the row is 322 + 8 + 70. Below
    // W = 158 the button stays 80 wide and the row exceeds W.
    if (ImGui::Button(browse, ImVec2(std::max(W - 78, 80.0f), 34)))
        qui_pick_game_image_entry(m, index, false);
    ImGui::SameLine(0, 8);
    const bool no_path = !e.path[0];
    if (no_path)
        ImGui::BeginDisabled();
    if (ImGui::Button(qui_text("Clear"), ImVec2(70, 34)))
        qui_model_set_game_image(m, index, "");
    if (no_path)
        ImGui::EndDisabled();
    if (qui_desktop_picker_missing) {
        qui_content_wrapped("Use the built-in file browser if the desktop picker is unavailable.", col(t->text), W);
        if (ImGui::Button(qui_text("Browse (built-in)"), ImVec2(W, 28)))
            qui_pick_game_image_entry(m, index, true);
    }
    if (locked)
        ImGui::EndDisabled();
    // Asks about the whole set, so the hint can appear on a tab whose own image is verified.
    if (!qui_model_game_images_ready(m)) {
        ImGui::Dummy(ImVec2(0, 6));
        qui_content_wrapped("Select every required game image to enable Play.", col(t->text), W);
    }
    if (m->job_error[0])
        qui_content_wrapped(m->job_error, col(t->text), W);
    qui_native_save_row(m, t, index, W);
}
