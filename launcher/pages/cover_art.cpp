// Cover art: the cover texture's reload from the game folder, the cover
// gallery of disc consoles (the pictures of one game found under artwork/,
// front first, browsed with arrows and enlarged in a modal) and the short
// notice shown over it.
#include "launcher/pages/cover_art.h"

#include "launcher/model/model.h"
#include "launcher/services/cover_fetch.h"
#include "launcher/services/services.h"
#include "launcher/pages/game_section.h"
#include "launcher/shell/shell.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

// Where the folder's cover is read from and where a download is written. Empty while the game
// folder is unknown; the reload and the fetch button both fill it in.
std::string qui_cover_path;
// The one gallery shown at a time. Its key records which serial it was loaded for, which lets the
// drawing code notice a change of disc.
QuiCoverGallery qui_cover_gallery_state;
char qui_cover_notice[200];
double qui_cover_notice_until = -1;

// Adds no separator, so the folder string must already end in one. The folder must not be null
// either, as it is assigned to a std::string; both callers here test for that first. The result is
// out itself.
std::string &qui_game_dir_join(std::string &out, const QuiModel *m, const char *name)
{
    out = qui_model_game_dir(m);
    out += name ? name : "";
    return out;
}

// A missing model, console or id simply means no.
bool qui_console_is_psx(const QuiModel *m)
{
    return m && m->console && m->console->id && std::strcmp(m->console->id, "psx") == 0;
}

// A usable cover file: a PNG or JPEG of at most 32 MiB.
static bool cover_file_usable(const std::string &path)
{
    std::error_code ec;
    const uintmax_t size = fs::file_size(path, ec);
    // Fewer than 8 bytes cannot hold the signature compared below; exactly 32 MiB still passes.
    if (ec || size < 8 || size > 33554432u)
        return false;
    std::ifstream f(path, std::ios::binary);
    unsigned char head[8] = {};
    f.read(reinterpret_cast<char *>(head), 8);
    const bool png = std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0;
    const bool jpeg = head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
    // The contents decide, not the name, so a PNG stored as launcher-cover.jpg is accepted. The
    // stream test refuses a file that could not be opened or read to the full 8 bytes.
    return f && (png || jpeg);
}

// Replaces the cover only after the new one has loaded. A missing, unusable or undecodable file
// leaves the old texture on screen, and so does an unknown game folder, which just clears the
// path.
void qui_cover_reload(QuiModel *m)
{
    const char *dir = qui_model_game_dir(m);
    if (!dir || !*dir) {
        qui_cover_path.clear();
        return;
    }
    qui_game_dir_join(qui_cover_path, m, "launcher-cover.jpg");
    if (!cover_file_usable(qui_cover_path))
        return;
    QuiTexture t = qui_texture_load(qui_cover_path.c_str());
    if (t.id == 0)
        return;
    // The old texture is freed after the load has succeeded, since freeing it earlier would leave
    // no cover after a failed load.
    qui_texture_free(&qui_cover_texture);
    qui_cover_texture = t;
}

// The key becomes a folder name under artwork/, so it must be a single plain name of 1 to 64
// characters. "ABCD-123.45" passes; "a/b" fails on the slash and ".." on its leading dot.
bool qui_cover_key_valid(const std::string &key)
{
    if (key.empty() || key.size() > 64 || key[0] == '.')
        return false;
    for (char c : key)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
              c == '_'))
            return false;
    return true;
}

// Changes ASCII letters alone, whatever the locale, and leaves other bytes as they are. The text
// is taken by value, so out may be the same string as the argument.
std::string &qui_str_lower(std::string &out, std::string s)
{
    for (char &c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    out = std::move(s);
    return out;
}

// Ranks a picture for sorting by its file name, ignoring the folder. The tests run in order and
// the first hit counts, so "front_back.png" ranks 0 as a front; names with none of the words rank
// last.
int qui_cover_kind(const std::string &path)
{
    std::string name;
    qui_str_lower(name, fs::path(path).filename().string());
    if (name.find("front") != std::string::npos)
        return 0;
    if (name.find("back") != std::string::npos)
        return 1;
    if (name.find("disc") != std::string::npos)
        return 2;
    return 3;
}

// Rank first, then plain text order of the path: "b_front.png" comes before "a_back.png", and
// "disc10.png" before "disc2.png". Equal paths compare as not less, as std::sort requires.
bool qui_cover_gallery_less(const std::string &a, const std::string &b)
{
    const int ka = qui_cover_kind(a), kb = qui_cover_kind(b);
    return ka != kb ? ka < kb : a < b;
}

std::vector<std::string> qui_cover_gallery_scan(const std::string &folder, const std::string &key)
{
    std::vector<std::string> out;
    // An invalid key, including the empty serial of an unidentified disc, ends here before the
    // disk is touched.
    if (!qui_cover_key_valid(key))
        return out;
    std::error_code ec;
    const fs::path dir = fs::absolute(fs::path(folder) / key, ec).lexically_normal();
    if (ec)
        return out;
    // A game without an artwork folder reports an error here and yields an empty list, which is a
    // normal outcome.
    fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
    if (ec)
        return {};
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec)
            return {};
        // Errors of a single entry go into their own code, so one unreadable file is skipped
        // without ending the loop. Links are tested first because is_regular_file follows them and
        // would accept a link to a file.
        std::error_code t;
        if (it->is_symlink(t) || !it->is_regular_file(t))
            continue;
        std::string name = it->path().filename().string();
        // The extension is judged on the part before the first colon: "front.txt:a.png" counts as
        // "front.txt" and is skipped.
        const size_t colon = name.find(':');
        if (colon != std::string::npos)
            name.resize(colon);
        const size_t dot = name.find_last_of('.');
        std::string ext;
        qui_str_lower(ext, dot == std::string::npos ? "" : name.substr(dot));
        if (ext != ".png" && ext != ".jpg" && ext != ".jpeg" && ext != ".tga")
            continue;
        const uintmax_t size = it->file_size(t);
        if (t || size > 33554432u)
            continue;
        out.push_back(it->path().string());
    }
    // Directory order is unspecified, so sorting is what puts the front first and keeps the order
    // stable between runs.
    std::sort(out.begin(), out.end(), qui_cover_gallery_less);
    return out;
}

void qui_cover_gallery_reset()
{
    QuiCoverGallery &g = qui_cover_gallery_state;
    // Clearing the vector would just drop the handles, so each texture is freed before that.
    for (QuiTexture &t : g.textures)
        qui_texture_free(&t);
    g.textures.clear();
    g.paths.clear();
    g.key.clear();
    g.index = 0;
    g.enlarged = false;
}

// The reset clears the stored key before the parameter is used, so key must not refer to
// qui_cover_gallery_state.key itself.
void qui_cover_gallery_load(const std::string &folder, const std::string &key)
{
    QuiCoverGallery &g = qui_cover_gallery_state;
    qui_cover_gallery_reset();
    // Stored even if the folder turns out to have no pictures; otherwise the drawing code would
    // see a mismatch and scan the disk again on every frame.
    g.key = key;
    g.paths = qui_cover_gallery_scan(folder, key);
    uint64_t pixels = 0;
    // Pictures that fail to load or do not fit are left out of textures but stay in paths, so an
    // index into one does not fit the other.
    for (const std::string &p : g.paths) {
        QuiTexture t = qui_texture_load(p.c_str());
        if (t.id == 0)
            continue;
        const uint64_t area = uint64_t(t.width > 0 ? t.width : 0) * uint64_t(t.height > 0 ? t.height : 0);
        // An oversized picture is skipped, not the rest: a smaller one later may still fit. Two
        // pictures of 4096 x 4096 fill the limit exactly, and any further one is freed again.
        if (pixels + area > 33554432u) { // the gallery keeps at most 32 Mi pixels
            qui_texture_free(&t);
            continue;
        }
        pixels += area;
        g.textures.push_back(t);
    }
}

// Scales the picture to fit the box with its proportions kept, centres it horizontally and returns
// whether it was clicked. A 600 x 300 picture in a 200 x 200 box uses the smaller factor, a third,
// and is drawn at 200 x 100. Small pictures are enlarged.
bool qui_image_fit_button(const QuiTexture *t, float Wb, float Hb, const char *id)
{
    ImVec2 drawn(0, 0);
    if (t && t->width > 0 && t->height > 0 && Wb > 0 && Hb > 0) {
        const float s = std::min(Hb / float(t->height), Wb / float(t->width));
        drawn = ImVec2(s * float(t->width), s * float(t->height));
    }
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (Wb - drawn.x) / 2);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    if (drawn.x > 0 && t->id)
        ImGui::GetWindowDrawList()->AddImage(ImTextureID(uintptr_t(t->id)), p, ImVec2(p.x + drawn.x, p.y + drawn.y));
    // ImGui does not accept an invisible button without a size, so an empty picture returns before
    // it.
    if (drawn.x <= 0 || drawn.y <= 0)
        return false;
    return ImGui::InvisibleButton(id, drawn);
}

void qui_cover_gallery(QuiModel *m, float Hb, float Wb)
{
    QuiCoverGallery &g = qui_cover_gallery_state;
    const std::string key = m ? m->disc_identity.serial : "";
    // Loads once per change of serial; on other frames this is just a string comparison.
    if (key != g.key)
        qui_cover_gallery_load(qui_asset_path_string("artwork"), key);
    if (g.textures.empty() && qui_cover_texture.id == 0) {
        qui_cover_picture(nullptr, Hb, Wb);
        ImGui::TextDisabled("%s", qui_text("No readable cover images in this folder."));
        return;
    }
    // The folder's single cover counts as one picture when the gallery is empty, which also keeps
    // the modulo below from dividing by zero.
    const size_t count = g.textures.empty() ? 1 : g.textures.size();
    if (g.index >= count)
        g.index = 0;
    const QuiTexture *pic = g.textures.empty() ? &qui_cover_texture : &g.textures[g.index];
    const float arrows = count >= 2 ? ImGui::GetFrameHeight() + 4 : 0.0f;
    const ImVec2 o = ImGui::GetCursorPos();
    ImGui::SetCursorPosX(o.x + arrows);
    if (qui_image_fit_button(pic, std::max(1.0f, Wb - 2 * arrows), Hb, "##enlarge_cover")) {
        // Both are needed: OpenPopup opens the modal, and the flag passed to BeginPopupModal would
        // close it again if it were false.
        g.enlarged = true;
        ImGui::OpenPopup("Cover gallery");
    }
    if (ImGui::IsItemHovered())
        qui_tooltip("%s", qui_text("Click to enlarge"));
    // The arrows are placed back up at half height, so the position below the picture is kept for
    // the counter.
    const float after_y = ImGui::GetCursorPosY();
    if (count >= 2) {
        ImGui::SetCursorPos(ImVec2(o.x, o.y + Hb / 2));
        // Adding count before subtracting avoids going below zero: from picture 0 of 5, (0 + 5 -
        // 1) % 5 gives 4, the last one.
        if (ImGui::ArrowButton("##cover_previous", ImGuiDir_Left))
            g.index = (g.index + count - 1) % count;
        ImGui::SetCursorPos(ImVec2(o.x + Wb - ImGui::GetFrameHeight(), o.y + Hb / 2));
        if (ImGui::ArrowButton("##cover_next", ImGuiDir_Right))
            g.index = (g.index + 1) % count;
        ImGui::SetCursorPos(ImVec2(o.x, after_y));
        ImGui::TextDisabled("%u / %u", unsigned(g.index + 1), unsigned(count));
    }
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowSize(ImVec2(display.x * 0.8f, display.y * 0.85f), ImGuiCond_Appearing);
    if (ImGui::BeginPopupModal("Cover gallery", &g.enlarged, ImGuiWindowFlags_NoSavedSettings)) {
        const ImVec2 avail = ImGui::GetContentRegionAvail();
        // Leaves two rows of height for the Close button below the picture.
        const float h = std::max(1.0f, avail.y - 2 * ImGui::GetFrameHeightWithSpacing());
        qui_image_fit_button(pic, avail.x, h, "##large_cover");
        if (ImGui::Button(qui_text("Close"))) {
            g.enlarged = false;
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
}

void qui_cover_notice_set(const char *text)
{
    // A null text empties the notice, which the drawing code treats as nothing to show. Longer
    // texts are cut at 199 characters to fit the buffer.
    std::snprintf(qui_cover_notice, sizeof qui_cover_notice, "%.199s", text ? text : "");
    qui_cover_notice_until = ImGui::GetCurrentContext() ? ImGui::GetTime() + 8.0 : 8.0;
}

void qui_cover_notice_draw(const QuiTheme *t, ImVec2 min, ImVec2 max, float left, float right)
{
    (void)min;
    if (!qui_cover_notice[0] || ImGui::GetTime() > qui_cover_notice_until)
        return;
    qui_redraw_until(qui_cover_notice_until);
    // The 12 pixels are the inner margin, 6 on each side. The same width is used to measure and to
    // draw, so the box fits the wrapped text.
    const float wrap = right - left - 12;
    const ImVec2 size = ImGui::CalcTextSize(qui_cover_notice, nullptr, false, wrap);
    // The box stands on the bottom edge and grows upwards: with max.y at 400 and text 30 high, its
    // top is at 360, leaving 5 pixels above and below the text.
    const ImVec2 a(left, max.y - size.y - 10), b(right, max.y);
    ImDrawList *dl = ImGui::GetWindowDrawList();
    QuiColor panel = t->panel;
    panel.a *= 0.92f;
    dl->AddRectFilled(a, b, ImGui::ColorConvertFloat4ToU32(qui_theme_vec4(panel)), 4);
    dl->AddRect(a, b, ImGui::ColorConvertFloat4ToU32(qui_theme_vec4(t->border)), 4, 0, 1);
    dl->AddText(ImGui::GetFont(), ImGui::GetFontSize(), ImVec2(left + 6, a.y + 5),
                ImGui::ColorConvertFloat4ToU32(qui_theme_vec4(t->text)), qui_cover_notice, nullptr, wrap);
}

// -1 until first asked, then whether the download tool is there; asked once.
static int qui_cover_curl_state = -1;

bool qui_download_icon_button(const char *id, float S, bool enabled, const QuiTheme *t)
{
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::BeginDisabled(!enabled);
    const bool clicked = ImGui::InvisibleButton(id, ImVec2(S, S));
    ImGui::EndDisabled();
    // Hover has to be asked for explicitly on a disabled item; without the flag, a disabled button
    // would not react to the pointer.
    const bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
    auto u32 = [](QuiColor c) { return ImGui::ColorConvertFloat4ToU32(qui_theme_vec4(c)); };
    ImDrawList *dl = ImGui::GetWindowDrawList();
    const ImVec2 q(p.x + S, p.y + S);
    dl->AddRectFilled(p, q, u32(hovered && enabled ? t->control_hovered : t->control), t->corner_radius);
    dl->AddRect(p, q, u32(t->border), t->corner_radius, 0, 1);
    QuiColor icon = hovered ? t->accent : enabled ? t->text : t->text_muted;
    if (!hovered && !enabled)
        icon.a *= 0.45f;
    const ImU32 c = u32(icon);
    // The icon is laid out on a grid of 30 units and scaled by k, so at S = 60 each offset and the
    // line width double. Three lines form the arrow, three more the tray under it.
    const float k = S / 30, cx = p.x + S / 2, cy = p.y + S / 2, w = 2 * k;
    dl->AddLine(ImVec2(cx, cy - 8 * k), ImVec2(cx, cy + 3 * k), c, w);
    dl->AddLine(ImVec2(cx - 5 * k, cy - 2 * k), ImVec2(cx, cy + 3.5f * k), c, w);
    dl->AddLine(ImVec2(cx + 5 * k, cy - 2 * k), ImVec2(cx, cy + 3.5f * k), c, w);
    dl->AddLine(ImVec2(cx - 8 * k, cy + 4 * k), ImVec2(cx - 8 * k, cy + 8 * k), c, w);
    dl->AddLine(ImVec2(cx - 8 * k, cy + 8 * k), ImVec2(cx + 8 * k, cy + 8 * k), c, w);
    dl->AddLine(ImVec2(cx + 8 * k, cy + 8 * k), ImVec2(cx + 8 * k, cy + 4 * k), c, w);
    return clicked && enabled;
}

// Polls the download on each draw, reports its end, and lays the button over the picture's top
// right corner when a cover can be fetched.
void qui_cover_fetch_button(QuiModel *m, const QuiTheme *t, ImVec2 origin, float W)
{
    if (!m || !t)
        return;
    // Restored at the end, so the overlaid button does not shift what is drawn next.
    const ImVec2 cursor = ImGui::GetCursorPos();
    if (qui_cover_curl_state < 0)
        qui_cover_curl_state = qui_cover_curl_present() ? 1 : 0;
    char saved[QUI_COVER_SERIAL_SIZE];
    const int state = qui_cover_fetch_poll(saved);
    if (qui_cover_fetch_take_finished()) {
        // The new file is loaded before the notice is set, so picture and message appear together.
        if (state == 2)
            qui_cover_reload(m);
        qui_cover_notice_set(qui_cover_status_text(state));
    }
    const char *dir = qui_model_game_dir(m);
    const bool folder_known = dir && *dir;
    // The download needs a target path even if no reload has run for this game yet.
    if (folder_known && qui_cover_path.empty())
        qui_game_dir_join(qui_cover_path, m, "launcher-cover.jpg");
    const bool have_cover = qui_cover_texture.id != 0 || !qui_cover_gallery_state.textures.empty();
    if (qui_cover_fetch_offered(m->cover_url_template, have_cover)) {
        ImGui::SetCursorScreenPos(ImVec2(origin.x + W - 30, origin.y));
        // State 1 is a download in progress, during which a second click is refused.
        const bool enabled = qui_cover_curl_state == 1 && state != 1 && folder_known;
        if (qui_download_icon_button("##cover_fetch", 30, enabled, t)) {
            // list points into serials, so both live in this scope for the whole call that starts
            // the download.
            char serials[2][QUI_COVER_SERIAL_SIZE];
            const char *list[2];
            int count = 0;
            if (m->disc_identity.serial[0]) {
                std::snprintf(serials[count], sizeof serials[count], "%.15s", m->disc_identity.serial);
                list[count] = serials[count];
                ++count;
            }
            // A later disc of a set may carry no serial of its own: the first disc's stands in.
            if (m->disc_count >= 2 && m->current_disc > 0 && m->disc_identify_fn && m->disc_paths[0][0]) {
                QuiDiscIdentity first{};
                // Runs on a click, not on every frame, since it has to identify another disc. The
                // first disc's serial goes second in the list, after the current disc's own.
                if (m->disc_identify_fn(m->disc_paths[0], &first) && first.serial[0]) {
                    std::snprintf(serials[count], sizeof serials[count], "%.15s", first.serial);
                    list[count] = serials[count];
                    ++count;
                }
            }
            if (count == 0)
                qui_cover_notice_set(qui_cover_status_text(6));
            else if (qui_cover_fetch_start(m->cover_url_template, list, count, qui_cover_path.c_str(), nullptr, nullptr))
                qui_cover_notice_set(qui_cover_status_text(1));
        }
        // Still refers to the icon button, as no other item has been drawn since. The disabled
        // button shows a tooltip too, because that is where the reason is given.
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
            const char *tip = !folder_known ? "The game folder is not known, so a cover cannot be saved."
                              : qui_cover_curl_state == 1
                                  ? "Downloads this game's cover and saves it in the\ngame folder (launcher-cover.jpg)."
                                  : qui_cover_status_text(7);
            qui_tooltip("%s", qui_text(tip));
        }
    }
    ImGui::SetCursorPos(cursor);
}
