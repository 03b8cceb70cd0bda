// The game section: the cover, the verdict on the selected image with its
// explanation, the file name and the button that opens the file request.
// Choosing a file hands it to the model, which identifies it; the section
// reads the verdict back on the next frame.
#include "launcher/pages/game_section.h"

#include "launcher/launcher.h"
#include "launcher/model/model.h"
#include "launcher/services/patches.h"
#include "launcher/services/services.h"
#include "launcher/pages/content_pages.h"
#include "launcher/pages/cover_art.h"
#include "launcher/shell/settings_pages.h"
#include "launcher/shell/shell.h"

#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

// Lays out the game section from the state in QuiModel and sends the user's choices back to it.
// qui_page_game first estimates the height of the parts below the cover, gives the cover what
// remains, then draws the parts in order; WAD titles, secondary game images and the PS2 layout
// leave early. File picks share one path: qui_game_file_request fills a request, the caller adds
// on_path, and the request goes to the file request runner or the built-in browser. The callbacks
// hold the model by plain pointer, so it must outlive an open request. The status mark, cover
// picture and label helpers also serve callers elsewhere.
static const char *noun(const QuiModel *m)
{
    return m->media_noun && *m->media_noun ? m->media_noun : "ROM";
}

// Null, an empty path and a file system error all give false, and the error_code overload keeps
// such errors from throwing.
static bool is_regular_file(const char *p)
{
    std::error_code ec;
    return p && *p && fs::is_regular_file(p, ec);
}

// Resets out completely, so on_path and any other extra field must be set after this call. Null
// patterns or null entries are skipped, and a null filter label becomes empty. Returns out.
QuiFileRequest *qui_game_file_request(QuiFileRequest *out, const QuiModel *m, const char *title,
                                      const char *const *patterns, int count, const char *filter_label,
                                      bool show_inline)
{
    *out = QuiFileRequest();
    out->kind = QUI_FILE_OPEN;
    out->title = title && *title ? title : "Select game file";
    for (int i = 0; patterns && i < count; ++i)
        if (patterns[i])
            out->patterns.push_back(patterns[i]);
    out->filter_label = filter_label ? filter_label : "";
    // The current image is the first choice and the environment hint the second. Each counts only
    // if it is an existing regular file; otherwise start_path keeps its default.
    if (m && is_regular_file(m->image_path))
        out->start_path = m->image_path;
    else if (const char *hint = std::getenv("QUARN_DISC_HINT"); is_regular_file(hint))
        out->start_path = hint;
    out->show_inline = show_inline;
    return out;
}

// Hands the request to qui_file_request_run with a callback that sets the main image. A null path
// leaves the current image as it is.
void qui_pick_game_file(QuiModel *m, const char *title, const char *const *patterns, int count,
                        const char *filter_label, bool show_inline)
{
    QuiFileRequest r;
    qui_game_file_request(&r, m, title, patterns, count, filter_label, show_inline);
    r.on_path = [m](const char *path) {
        if (path)
            qui_model_set_image(m, path);
    };
    qui_file_request_run(m, std::move(r));
}

// Looks for the exact name first, then compares names without regard to case. With name GAME.BIN,
// a folder holding only game.bin still works. A failed search writes job_error and leaves the
// selected image alone; an empty folder path does nothing.
void qui_select_extracted_folder(QuiModel *m, const std::string &name, const char *folder)
{
    if (!folder || !*folder)
        return;
    std::error_code ec;
    const fs::path p = fs::path(folder) / name;
    // symlink_status looks at the link itself, so a link with the exact name is not taken here. It
    // is left to the scan below, whose regular file test follows links.
    if (fs::exists(fs::symlink_status(p, ec)) && !fs::is_directory(fs::symlink_status(p, ec)) &&
        !fs::is_symlink(fs::symlink_status(p, ec))) {
        qui_model_set_image(m, p.string().c_str());
        return;
    }
    auto lower = [](std::string s) {
        // tolower is undefined for negative values other than EOF, which a plain char above 127
        // can be, hence the cast.
        for (char &c : s)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    const std::string want = lower(name);
    std::string found;
    fs::directory_iterator it(folder, ec);
    if (ec) {
        std::snprintf(m->job_error, sizeof m->job_error, "%s", "The extracted folder could not be read.");
        return;
    }
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) {
            std::snprintf(m->job_error, sizeof m->job_error, "%s", "The extracted folder could not be read.");
            return;
        }
        std::error_code t;
        if (!it->is_regular_file(t) || lower(it->path().filename().string()) != want)
            continue;
        // Directory order is unspecified, so taking the first of two matches, such as Game.bin and
        // game.bin, could select a different file from run to run. The search gives up instead and
        // tells the user.
        if (!found.empty()) {
            std::snprintf(m->job_error, sizeof m->job_error,
                          "This folder contains more than one file named %.512s. Select the intended file directly.",
                          name.c_str());
            return;
        }
        found = it->path().string();
    }
    if (found.empty()) {
        std::snprintf(m->job_error, sizeof m->job_error, "The extracted folder does not contain %.560s.", name.c_str());
        return;
    }
    qui_model_set_image(m, found.c_str());
}

// Draws a tick or a cross in a square one text line high. The optional color replaces the warning
// colour of the cross only; a verified mark is drawn in the theme's good colour whatever is
// passed.
void qui_status_mark(bool verified, const QuiTheme *t, const unsigned *color)
{
    const float h = ImGui::GetTextLineHeight();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float x = p.x, cy = p.y + h / 2;
    const ImU32 col = verified ? ImGui::ColorConvertFloat4ToU32(qui_theme_vec4(t->good))
                      : color  ? ImU32(*color)
                               : ImGui::ColorConvertFloat4ToU32(qui_theme_vec4(t->warn));
    ImDrawList *dl = ImGui::GetWindowDrawList();
    if (verified) {
        // Points are fractions of the line height around its middle. At h = 20 the tick runs from
        // (3.2, 10) down to (8, 15.2) and up to (16.8, 4.8), relative to the cursor.
        dl->AddLine(ImVec2(x + 0.16f * h, cy), ImVec2(x + 0.40f * h, cy + 0.26f * h), col, 2);
        dl->AddLine(ImVec2(x + 0.40f * h, cy + 0.26f * h), ImVec2(x + 0.84f * h, cy - 0.26f * h), col, 2);
    } else {
        dl->AddLine(ImVec2(x + 0.22f * h, cy - 0.24f * h), ImVec2(x + 0.78f * h, cy + 0.24f * h), col, 2);
        dl->AddLine(ImVec2(x + 0.78f * h, cy - 0.24f * h), ImVec2(x + 0.22f * h, cy + 0.24f * h), col, 2);
    }
    // Draw list calls do not move the layout cursor, so the square is reserved here; a caller can
    // then use SameLine to put text beside it.
    ImGui::Dummy(ImVec2(h, h));
}

// Fits the texture into Wm by Hm with its proportions kept and centres it, or draws a cartridge
// shape when there is no usable texture. Both ways end with a Dummy of the drawn size, so the
// picture is the last item when the function returns.
void qui_cover_picture(const QuiTexture *tex, float Hm, float Wm)
{
    const QuiTheme *t = qui_active_theme;
    ImDrawList *dl = ImGui::GetWindowDrawList();
    const ImU32 border = t ? ImGui::ColorConvertFloat4ToU32(qui_theme_vec4(t->border)) : IM_COL32(80, 80, 80, 255);
    // The size tests also keep the divisions below from dividing by zero.
    if (tex && tex->id && tex->width > 0 && tex->height > 0) {
        // Tries the full height first and falls back to the full width. In a 400 by 300 space an
        // 800 by 400 texture would be 600 wide, so it becomes 400 by 200; a 300 by 600 one becomes
        // 150 by 300.
        float f = Hm / float(tex->height) * float(tex->width), h = Hm;
        if (f > Wm) {
            h = Wm / float(tex->width) * float(tex->height);
            f = Wm;
        }
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (Wm - f) / 2);
        const ImVec2 p = ImGui::GetCursorScreenPos();
        dl->AddImageRounded(ImTextureID(uintptr_t(tex->id)), p, ImVec2(p.x + f, p.y + h), ImVec2(0, 0), ImVec2(1, 1),
                            IM_COL32_WHITE, 4);
        dl->AddRect(p, ImVec2(p.x + f, p.y + h), border, 4, 0, 1);
        ImGui::Dummy(ImVec2(f, h));
        return;
    }
    // The cartridge placeholder.
    const float d = std::min(Wm, 0.72f * Hm);
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (Wm - d) / 2);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    auto col = [&](const QuiColor &c) { return ImGui::ColorConvertFloat4ToU32(qui_theme_vec4(c)); };
    // Without an active theme there are no colours to draw with, so only the space is reserved.
    if (t) {
        dl->AddRectFilled(p, ImVec2(p.x + d, p.y + Hm), col(t->panel_hovered), 6);
        dl->AddRect(p, ImVec2(p.x + d, p.y + Hm), border, 6, 0, 1);
        const float L = 0.52f * d, LH = 1.04f * L;
        const ImVec2 l0(p.x + (d - L) / 2, p.y + (Hm - LH) / 2);
        dl->AddRectFilled(l0, ImVec2(l0.x + L, l0.y + LH), col(t->accent_dim), 0.1f * L);
        // The three bars start at 20, 44 and 68 percent of the label's width and are 12 percent
        // wide. The last one ends at 80 percent, which leaves equal margins on both sides.
        for (int i = 0; i < 3; ++i) {
            const float sx = l0.x + (0.2f + 0.24f * i) * L;
            dl->AddRectFilled(ImVec2(sx, l0.y - 0.05f * LH), ImVec2(sx + 0.12f * L, l0.y + 0.1f * LH), col(t->accent),
                              0.03f * L);
        }
        dl->AddRectFilled(ImVec2(l0.x + 0.16f * L, l0.y + 0.3f * LH), ImVec2(l0.x + L - 0.16f * L, l0.y + LH - 0.16f * LH),
                          col(t->panel), 0.04f * L);
    }
    ImGui::Dummy(ImVec2(d, Hm));
}

// With n = 2, the default noun and an SBI check the text is Browse For ROM 2 / SBI, before
// translation; n of 0 or less drops the number. Text too long for the buffer or for out is cut.
void qui_game_browse_label(const QuiModel *m, int n, char *out, size_t size)
{
    char label[48];
    if (n > 0)
        std::snprintf(label, sizeof label, "%s %s %d", qui_text("Browse For"), noun(m), n);
    else
        std::snprintf(label, sizeof label, "%s %s", qui_text("Browse For"), noun(m));
    if (m->sbi_check_fn) {
        // snprintf has terminated label within its size, so used is at most 47 and the remaining
        // size is at least 1.
        const size_t used = std::strlen(label);
        std::snprintf(label + used, sizeof label - used, "%s", " / SBI");
    }
    std::snprintf(out, size, "%s", label);
}

// Unlike the button label, a numbered title leaves out the SBI part: n = 2 gives Select ROM 2,
// while n = 0 gives Select ROM / SBI when an SBI check is set.
void qui_game_browse_title(const QuiModel *m, int n, char *out, size_t size)
{
    char title[64];
    if (n > 0)
        std::snprintf(title, sizeof title, "Select %s %d", noun(m), n);
    else
        std::snprintf(title, sizeof title, "Select %s%s", noun(m), m->sbi_check_fn ? " / SBI" : "");
    std::snprintf(out, size, "%s", title);
}

// The patterns of the game file: the host's, else the descriptor's.
static void game_patterns(const QuiModel *m, const char *const **patterns, int *count, const char **label)
{
    *patterns = nullptr;
    *count = 0;
    *label = nullptr;
    // Patterns, count and label are taken from one source together. If neither source has
    // patterns, the outputs stay null and zero, which qui_game_file_request accepts.
    if (m->image_patterns && m->image_pattern_count >= 1) {
        *patterns = m->image_patterns;
        *count = m->image_pattern_count;
        *label = m->image_filter_text;
    } else if (m->console && m->console->file_patterns && m->console->file_pattern_count >= 1) {
        *patterns = m->console->file_patterns;
        *count = m->console->file_pattern_count;
        *label = m->console->file_filter_text;
    }
}

// The host names the one file of an extracted game; the user may point at its folder.
static bool extracted_folder_offered(const QuiModel *m)
{
    // qui_select_extracted_folder joins this name to the chosen folder, so it must be a single
    // file name. Values such as disc/GAME.BIN, C:GAME.BIN or .. would lead elsewhere, and the
    // button is then not offered.
    const char *name = m->extracted_file_name;
    return name[0] && !std::strpbrk(name, "/\\:") && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0 &&
           !m->game_running && !m->disc_locked;
}

static float wrapped_height(const char *text, float width)
{
    // Used to reserve room for a text before it is drawn, so width must match the wrap width used
    // later.
    return ImGui::CalcTextSize(text, nullptr, false, width).y;
}

// The host's MSU-1 patch for the selected ROM: patch a copy beside it, or play unpatched.
static void msu1_patch_block(QuiModel *m, const QuiTheme *t, float W)
{
    ImGui::Dummy(ImVec2(0, 10));
    // The two colours are pushed before BeginChild so they apply to the child's background and
    // border, and popped together after EndChild.
    ImGui::PushStyleColor(ImGuiCol_ChildBg, qui_theme_vec4(t->panel_hovered));
    ImGui::PushStyleColor(ImGuiCol_Border, qui_theme_vec4(t->warn));
    if (ImGui::BeginChild("msu1_patch_block", ImVec2(W, 0), true,
                          ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoScrollbar |
                              ImGuiWindowFlags_NoScrollWithMouse)) {
        ImGui::TextColored(qui_theme_vec4(t->warn), "%s", qui_text("MSU-1 patch available"));
        const char *prompt = m->msu1_patch_prompt && *m->msu1_patch_prompt
                                 ? m->msu1_patch_prompt
                                 : "An MSU-1 patch exists for this game. Patch a copy beside your ROM (the original "
                                   "is never modified)?";
        // Sized from the block's width, not from what is left in it: the block fits its contents.
        const float w = std::max(1.0f, W - 2 * ImGui::GetStyle().WindowPadding.x);
        // The wrap position is a window coordinate and not a width, so the cursor's x is added.
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + w);
        qui_text_wrapped_colored(qui_theme_vec4(t->text_muted), qui_text(prompt));
        ImGui::PopTextWrapPos();
        ImGui::Dummy(ImVec2(0, 8));
        if (ImGui::Button(qui_text("Patch ROM"), ImVec2(w, 32)))
            qui_model_apply_msu1_patch(m);
        ImGui::Dummy(ImVec2(0, t->spacing_tiny));
        if (ImGui::Button(qui_text("Skip (Play Unpatched)"), ImVec2(w, 32)))
            qui_model_msu1_patch_skip(m);
    }
    ImGui::EndChild();
    ImGui::PopStyleColor(2);
}

// Needs a model and a theme, else it draws nothing. Each return after BeginChild has its own
// EndChild, which a new early exit must keep.
void qui_page_game(QuiModel *m, const QuiTheme *t, bool fills_column)
{
    if (!m || !t)
        return;
    const ImGuiWindowFlags flags = fills_column ? 0 : ImGuiWindowFlags_AlwaysAutoResize;
    // ImGui requires EndChild even when BeginChild returns false.
    if (!ImGui::BeginChild("game", ImVec2(0, fills_column ? 0.0f : 0.0f), true, flags)) {
        ImGui::EndChild();
        return;
    }
    // Width and origin are taken before anything is drawn; the cover notice and the fetch button
    // are placed from them after the cursor has moved on.
    const float W = ImGui::GetContentRegionAvail().x;
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    if (m->wad_title) {
        qui_page_wad(m, t, W);
        ImGui::EndChild();
        return;
    }
    // The entry is fetched after the list has run, because a click on a tab there may have changed
    // game_image_index. Secondary entries end here; the primary one goes on to the verdict, file
    // row and browse button below.
    if (m->game_images) {
        qui_game_image_list(m, t, W);
        QuiGameImageEntry entry{};
        if (!qui_model_game_image_get(m, m->game_image_index, &entry) || !entry.primary) {
            ImGui::EndChild();
            return;
        }
    }
    const bool disc = m->console && m->console->is_disc;
    const bool cards = m->console && m->console->has_memory_cards;
    const bool ps2 = m->console && m->console->id && std::strcmp(m->console->id, "ps2") == 0;
    const ImVec4 muted = qui_theme_vec4(t->text_muted);

    // The cover area, left out when the body is too short.
    float R = disc ? 372.0f : 198.0f;
    // R adds up estimated heights of the parts drawn later. A part added below, or one whose
    // condition changes, needs the matching term here, or the cover takes room that the part
    // needs.
    if (m->disc_count >= 2)
        R += disc && cards ? 92.0f : 62.0f;
    if (m->dlc_offered || m->dlc_import_fn) {
        R += 88;
        if (m->dlc_path[0])
            R += ImGui::GetTextLineHeightWithSpacing();
        if (m->dlc_failed_text[0])
            R += wrapped_height(m->dlc_failed_text, W);
    }
    if (m->battery_save[0] || m->has_save_file)
        R += 96;
    if ((m->password_text_path && *m->password_text_path) || (m->password_save_path && *m->password_save_path))
        R += 96;
    if (m->bios_noun && qui_model_bios_not_chosen(m))
        R += 110;
    if (m->msu1_patch_offer)
        R += 198;
    if (qui_desktop_picker_missing)
        R += 84;
    if (m->job_error[0])
        R += wrapped_height(m->job_error, W) + ImGui::GetStyle().ItemSpacing.y;
    if (!disc && m->image_message[0])
        R += wrapped_height(m->image_message, W) + 40;
    // A cartridge game with a battery save has R = 198 + 96 = 294. With a body of 700 and padding
    // of 8 that leaves 390, which is cut to 368. For a disc with no extras R is 372 and H is 312.
    const float H = std::min(368.0f, qui_home_body_height - 2 * ImGui::GetStyle().WindowPadding.y - R);
    // Below 96 the cover is dropped rather than squeezed. In game_images mode qui_game_image_list
    // has already drawn the picture.
    if (H >= 96 && !m->game_images) {
        if (disc) {
            qui_cover_gallery(m, H, W);
            if (qui_console_is_psx(m)) {
                // Reads the gallery's rectangle from the last item, so it must come straight after
                // qui_cover_gallery.
                qui_cover_notice_draw(t, ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), origin.x, origin.x + W);
                qui_cover_fetch_button(m, t, origin, W);
            }
        } else {
            qui_cover_picture(&qui_cover_texture, H, W);
        }
        ImGui::Dummy(ImVec2(0, 10));
    }

    // PS2 titles get this shorter page and return from it, so the verdict, DLC block, save rows
    // and job error further down are not drawn for them.
    if (ps2) {
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + W);
        qui_text_wrapped(m->title ? m->title : "");
        ImGui::PopTextWrapPos();
        ImGui::Dummy(ImVec2(0, 12));
        if (ImGui::BeginTable("ps2_game_facts", 3, ImGuiTableFlags_SizingStretchProp)) {
            ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, 84);
            ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
            ImGui::TableSetupColumn("status", ImGuiTableColumnFlags_WidthFixed, 1);
            auto row = [&](const char *k, const char *v) {
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                ImGui::TextColored(muted, "%s", qui_text(k));
                ImGui::TableNextColumn();
                // TextUnformatted takes the value literally, so a percent sign in a file name is
                // not read as a format.
                ImGui::TextUnformatted(v);
            };
            row("Platform", m->system_name ? m->system_name : "PLAYSTATION 2");
            if (m->region[0])
                row("Region", m->region);
            if (m->image_selected)
                row("Game ID", m->image_file_name);
            ImGui::EndTable();
        }
        // Only the host's patterns count here; the fallback to the console's patterns in
        // game_patterns is not used.
        if (!m->game_running && m->image_patterns && m->image_pattern_count >= 1) {
            ImGui::Dummy(ImVec2(0, 12));
            if (ImGui::Button(qui_text("Change Game..."), ImVec2(W, 34)))
                qui_pick_game_file(m, "Select game image", m->image_patterns, m->image_pattern_count,
                                   m->image_filter_text, false);
        }
        ImGui::EndChild();
        return;
    }

    // The verdict line, centred with its mark; disc consoles show the disc verdict block.
    if (disc)
        qui_disc_verdict(m, t, W, !cards, true);
    const bool verified = qui_model_image_verified(m);
    char status[64];
    qui_model_image_status_text(m, status, sizeof status);
    const float line = ImGui::GetTextLineHeight();
    // Measures the translated text, since that is what is drawn; the untranslated one would put
    // the line off centre.
    const float tw = ImGui::CalcTextSize(qui_text(status)).x;
    if (!disc) {
        // Mark, gap of 6 and text are centred as one group. With W = 400, a line height of 17 and
        // text 120 wide the indent is (400 - 143) / 2 = 128.5. Text wider than the column starts
        // at the left edge instead of moving out of it.
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (W - (line + 6 + tw)) / 2));
        qui_status_mark(verified, t, nullptr);
        ImGui::SameLine(0, 6);
        ImGui::TextColored(qui_theme_vec4(verified ? t->good : t->warn), "%s", qui_text(status));
    }
    if (!disc && m->image_message[0]) {
        ImGui::Dummy(ImVec2(0, 4));
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + W);
        qui_text_wrapped_colored(muted, m->image_message);
        ImGui::PopTextWrapPos();
        // The copy says it was done for a moment, beside the button.
        static double copied_until = 0;
        if (ImGui::SmallButton(qui_text("Copy details"))) {
            char details[2048];
            qui_model_image_details(m, details, sizeof details);
            ImGui::SetClipboardText(details);
            // Static, so the deadline survives from frame to frame. It also goes to
            // qui_redraw_until, because the note can disappear only when a frame is drawn after
            // the two seconds have passed.
            copied_until = ImGui::GetTime() + 2.0;
            qui_redraw_until(copied_until);
        }
        // Refers to the button just submitted, so no other item may come between them.
        if (ImGui::IsItemHovered())
            qui_tooltip("%s", qui_text("Copy this file's checksums and the required ROM"));
        if (ImGui::GetTime() < copied_until) {
            ImGui::SameLine(0, 10);
            ImGui::TextColored(qui_theme_vec4(t->good), "%s", qui_text("Copied to the clipboard"));
        }
    }

    if (qui_model_save_refused(m)) {
        // The battery save the game refused: the player stays here and chooses.
        ImGui::Dummy(ImVec2(0, 6));
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + W);
        // The joined text is kept in a named string so that the pointer from c_str stays valid
        // while it is drawn.
        const std::string refusal = std::string(qui_text("The battery save cannot be used:")) + " " +
                                    m->save_refusal_reason;
        qui_text_wrapped_colored(t->warn, refusal.c_str());
        if (m->save_refusal_note[0])
            qui_text_wrapped_colored(qui_theme_vec4(t->warn), m->save_refusal_note);
        ImGui::PopTextWrapPos();
        if (ImGui::Button(qui_text("Start without this save..."), ImVec2(W, 30)))
            qui_model_ask_start_without_save(m);
    }

    ImGui::Dummy(ImVec2(0, 10));
    if (ImGui::BeginTable("meta", 2, ImGuiTableFlags_SizingStretchProp)) {
        ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, 76);
        ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
        auto row = [&](const char *k, const char *v) {
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::TextColored(muted, "%s", qui_text(k));
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(v);
        };
        if (!disc && m->region[0])
            row("Region", m->region);
        // Shows (none) both when nothing is selected and when a selected image has no file name.
        row("File", m->image_selected && m->image_file_name[0] ? m->image_file_name : "(none)");
        ImGui::EndTable();
    }
    ImGui::Dummy(ImVec2(0, 12));

    // A locked disc removes the desktop and the built-in browse buttons alike, leaving only the
    // explanation.
    if (m->disc_locked) {
        ImGui::TextDisabled("%s", qui_text("This disc was chosen before the game started. To change it, quit and "
                                           "start again."));
    } else {
        // The number is used only with two or more discs; otherwise n is 0 and the label and title
        // carry none.
        const int n = qui_model_disc_count(m) >= 2 ? qui_model_disc_number(m, qui_model_current_disc(m)) : 0;
        const char *const *patterns;
        int count;
        const char *label;
        game_patterns(m, &patterns, &count, &label);
        char button[48];
        qui_game_browse_label(m, n, button, sizeof button);
        if (ImGui::Button(button, ImVec2(W, 34))) {
            char title[64];
            qui_game_browse_title(m, n, title, sizeof title);
            qui_pick_game_file(m, title, patterns, count, label, false);
        }
        if (qui_desktop_picker_missing) {
            ImGui::TextColored(muted, "%s", qui_text("The desktop file picker could not run."));
            char builtin[64];
            // ImGui derives a button's identity from its label, so the added suffix also keeps
            // this button distinct from the one above.
            std::snprintf(builtin, sizeof builtin, "%s %s (built-in)", qui_text("Browse For"), noun(m));
            if (ImGui::Button(builtin, ImVec2(W, 28))) {
                char title[64];
                std::snprintf(title, sizeof title, "Select %s", noun(m));
                // Repeats what qui_pick_game_file sets up, because that function ends in
                // qui_file_request_run and this request has to go to the built-in browser.
                QuiFileRequest r;
                qui_game_file_request(&r, m, title, patterns, count, label, false);
                r.on_path = [m](const char *path) {
                    if (path)
                        qui_model_set_image(m, path);
                };
                qui_browser_open(m, std::move(r));
            }
        }
    }

    if (m->image_pending && m->job_status[0]) {
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + W);
        qui_text_wrapped_colored(muted, m->job_status);
        ImGui::PopTextWrapPos();
    }
    // The test comes first in the condition, so the button is not even drawn when the folder
    // choice is not offered.
    if (extracted_folder_offered(m) && ImGui::Button(qui_text("Choose extracted folder..."), ImVec2(W, 30))) {
        QuiFileRequest r;
        r.kind = QUI_FILE_FOLDER;
        r.title = "Select extracted game folder";
        r.start_path = m->image_path;
        // Copied into a string that the callback owns, so it searches for the name that applied at
        // the click even if the model's field changes before a folder is chosen.
        const std::string name = m->extracted_file_name;
        r.on_path = [m, name](const char *path) { qui_select_extracted_folder(m, name, path); };
        qui_file_request_run(m, std::move(r));
    }
    if (disc && (m->game_images || cards))
        qui_disc_choice(m, t, W, cards);
    // Called without a condition because the block checks for itself whether DLC is offered.
    qui_dlc_block(m, t, W);
    if (m->bios_noun && qui_model_bios_not_chosen(m)) {
        ImGui::Dummy(ImVec2(0, 10));
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + W);
        char required[256];
        // Capping the noun at 180 bytes leaves 74 for the translated word after it in the 256 byte
        // buffer, so a long noun does not push that word out.
        std::snprintf(required, sizeof required, "%.180s %s", m->bios_noun, qui_text("required"));
        qui_text_wrapped_colored(t->warn, required);
        if (m->bios_status[0])
            qui_text_wrapped_colored(muted, m->bios_status);
        qui_text_wrapped_colored(muted, qui_text("Select it in Settings > System."));
        ImGui::PopTextWrapPos();
    }
    if (m->job_error[0]) {
        // A wrap position of 0 means the right edge of the content area, so no width is added
        // here.
        ImGui::PushTextWrapPos(0);
        qui_text_wrapped_colored(qui_theme_vec4(t->warn), m->job_error);
        ImGui::PopTextWrapPos();
    }
    if (m->msu1_patch_offer)
        msu1_patch_block(m, t, W);
    // One battery page covers all four kinds of save data, so any of them brings it up. It is left
    // out altogether when the model has native_saves set.
    if (!m->native_saves && (m->battery_save[0] || m->has_save_file || (m->password_text_path && *m->password_text_path) ||
                             (m->password_save_path && *m->password_save_path))) {
        ImGui::Dummy(ImVec2(0, 8));
        // The separator is painted on the draw list and takes no layout space; the spacers of 8
        // and 6 around it provide the gap.
        const ImVec2 a = ImGui::GetCursorScreenPos();
        ImGui::GetWindowDrawList()->AddLine(a, ImVec2(a.x + W, a.y), ImGui::ColorConvertFloat4ToU32(qui_theme_vec4(t->border)));
        ImGui::Dummy(ImVec2(0, 6));
        qui_page_save_battery(m, t);
    }
    ImGui::EndChild();
}
