// The "Shader" row of the DISPLAY section: the GLSL presets found under
// assets/shaders, any other shader file through a file request, the presets
// folder and a clear button. The choice is stored as a path the game host
// resolves against the asset root when the game starts.
#include "launcher/shell/shader_presets.h"

#include "launcher/model/model.h"
#include "launcher/services/services.h"
#include "launcher/shell/file_request.h"
#include "launcher/shell/shell.h"
#include "platform/files.h"

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <system_error>

namespace fs = std::filesystem;

// Finds shader preset files, gives them readable names and draws the row that picks one. The row
// rescans the folder into the shared list below on each draw, matches the stored choice against it
// by file identity and asks the host whether a file loads. A pick from the list is turned into a
// relative path where possible, while a browsed file reaches the model through a callback and a
// remembered model pointer. The folder is resolved once and kept until it is explicitly forgotten.
std::vector<QuiShaderPreset> qui_shader_presets;

static std::string presets_folder_cached;
static bool presets_folder_known;

// The reference points at the cached string itself, so qui_shader_presets_forget_folder empties
// what an earlier caller still holds. Copy it if it must outlive that call.
const std::string &qui_shader_presets_folder()
{
    if (!presets_folder_known) {
        const char *resolved = qui_asset_path("assets/shaders");
        presets_folder_cached = resolved ? resolved : "assets/shaders";
        // An asset root without its assets folder would put the presets in
        // ROOT/shaders; the game loads "assets/shaders/..." from ROOT/assets,
        // so the folder offered and made is that one.
        char root[1024];
        if (qui_asset_folder[0] && qui_asset_root(qui_asset_folder, root, sizeof root) > 0) {
            std::error_code ec;
            const fs::path folder = fs::u8path(qui_asset_folder);
            if (!fs::is_directory(folder / "assets", ec)) {
                const std::u8string u = (folder / "assets" / "shaders").u8string();
                // The UTF-8 string type has its own character type and cannot be assigned to
                // std::string directly, so its bytes are copied.
                presets_folder_cached.assign(u.begin(), u.end());
            }
        }
        presets_folder_known = true;
    }
    return presets_folder_cached;
}

// Needed after the asset folder changes; otherwise the next scan would still read the folder
// resolved earlier.
void qui_shader_presets_forget_folder()
{
    presets_folder_known = false;
    presets_folder_cached.clear();
}

// Ignores letter case and looks at the last extension only, so "CRT.GLSLP" passes and
// "crt.glsl.bak" does not. The cast matters because tolower is undefined for negative char values.
bool qui_shader_is_preset_file(const std::string &path)
{
    std::string ext = fs::path(path).extension().string();
    for (char &c : ext)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".glsl" || ext == ".glslp";
}

// One component starting with an underscore or a dot hides the whole path, as in "_lib/blur.glsl".
// The components "." and ".." are exempt because they are navigation and not names.
bool qui_shader_path_hidden(const std::string &relative)
{
    for (const fs::path &part : fs::path(relative)) {
        const std::string s = part.string();
        if (!s.empty() && (s[0] == '_' || s[0] == '.') && s != "." && s != "..")
            return true;
    }
    return false;
}

// Turns "crt/crt-lottes_fast.glslp" into "Crt Crt Lottes Fast": the extension goes, separators
// become spaces and each word gets a capital. Folder names stay in the result, which helps tell
// apart equal file names in different folders.
std::string qui_shader_preset_name(const std::string &relative)
{
    std::string text = relative;
    // The extension of the last component: from its last dot, unless that dot starts it.
    const size_t slash = text.find_last_of('/');
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    const std::string last = text.substr(start);
    if (last != "." && last != "..") {
        const size_t dot = last.find_last_of('.');
        // Only the last component is searched, so a dot in a folder name such as "v1.2/blur" cuts
        // nothing, and a name like ".glsl" is kept whole.
        if (dot != std::string::npos && dot != 0)
            text.erase(start + dot);
    }
    for (char &c : text)
        if (c == '-' || c == '_' || c == '/')
            c = ' ';
    bool word_start = true;
    for (char &c : text) {
        // Only ASCII letters are raised, which leaves the bytes of multi-byte UTF-8 characters
        // alone.
        if (word_start && c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
        word_start = std::isspace(static_cast<unsigned char>(c)) != 0;
    }
    return text;
}

// Replaces the shared list, so references into it from before the call are invalid. A missing or
// unreadable folder leaves the list empty instead of raising an error.
void qui_shader_presets_scan_folder(const std::string &folder)
{
    qui_shader_presets.clear();
    std::error_code ec;
    if (!fs::is_directory(folder, ec) || ec)
        return;
    // The base is made canonical because each entry is too; comparing a canonical path with one
    // that contains a link or ".." would give a wrong relative path.
    const fs::path base = fs::weakly_canonical(folder, ec);
    if (ec)
        return;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    // Advances with the error-code form because ++ would throw. An error ends the walk but keeps
    // the presets found so far, whereas an error on a single file skips just that file.
    for (fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
        std::error_code file_ec;
        if (!it->is_regular_file(file_ec) || file_ec)
            continue;
        const std::string path = it->path().string();
        if (!qui_shader_is_preset_file(path))
            continue;
        const fs::path canonical = fs::weakly_canonical(it->path(), file_ec);
        if (file_ec)
            continue;
        const fs::path relative = canonical.lexically_relative(base);
        if (relative.empty())
            continue;
        const std::string rel = relative.generic_string();
        if (qui_shader_path_hidden(rel))
            continue;
        // The name comes from the canonical path, so a linked file is named after its target,
        // while the stored path is the one the walk met.
        qui_shader_presets.push_back({qui_shader_preset_name(rel), path});
    }
    // Directory order is unspecified, so sorting keeps the combo's order from depending on the
    // file system.
    std::sort(qui_shader_presets.begin(), qui_shader_presets.end(),
              [](const QuiShaderPreset &a, const QuiShaderPreset &b) { return a.name < b.name; });
}

void qui_shader_presets_scan()
{
    qui_shader_presets_scan_folder(qui_shader_presets_folder());
}

static bool same_file(const std::string &a, const std::string &b)
{
    std::error_code ec;
    // Compares the files themselves, so different spellings of a path match. An empty path, a
    // missing file or an error counts as no match.
    return !a.empty() && !b.empty() && fs::exists(a, ec) && fs::exists(b, ec) && fs::equivalent(a, b, ec) && !ec;
}

// The stored text is tried first as it stands, where a relative path depends on the current
// directory, and then resolved through the asset path.
bool qui_shader_path_matches(const std::string &preset, const std::string &stored)
{
    if (stored.empty())
        return false;
    if (same_file(stored, preset))
        return true;
    const char *resolved = qui_asset_path(stored.c_str());
    return resolved && same_file(resolved, preset);
}

// Two bases are used. For the consoles tested here the result is "assets/shaders/" plus the path
// inside the presets folder, such as "assets/shaders/crt/a.glsl"; for others it is relative to the
// current directory. When no relative path can be formed, for example across Windows drives, the
// preset path is kept unchanged.
std::string qui_shader_stored_form(const QuiModel *model, const std::string &preset)
{
    const bool under_assets = (model->system_name && std::string(model->system_name) == "SUPER NINTENDO") ||
                              (model->console && model->console->key && std::string(model->console->key) == "nes");
    std::error_code ec;
    const fs::path base_dir = under_assets ? fs::path(qui_shader_presets_folder()) : fs::current_path(ec);
    if (ec)
        return preset;
    const fs::path p = fs::weakly_canonical(preset, ec);
    if (ec)
        return preset;
    const fs::path base = fs::weakly_canonical(base_dir, ec);
    if (ec)
        return preset;
    const fs::path relative = p.lexically_relative(base);
    if (relative.empty())
        return preset;
    return under_assets ? (fs::path("assets/shaders") / relative).generic_string() : relative.generic_string();
}

// The callback receives just a path, so the Browse button leaves the model here first. That model
// must stay alive until the request has finished.
static QuiModel *picked_model;

// A null path changes nothing. A picked path is stored as given, without going through
// qui_shader_stored_form.
void qui_shader_file_picked(const char *path)
{
    if (path && picked_model)
        qui_model_set_custom_shader(picked_model, path);
}

// An empty result means that no problem is known, which also covers a host without a check
// function.
std::string qui_shader_problem(const QuiModel *model, const std::string &path)
{
    if (!model || !model->shader_check_fn || path.empty())
        return {};
    // The host reads the files each time it is asked; the row asks every frame,
    // so an answer stands for a second.
    struct Answer {
        uint64_t at;
        std::string why;
    };
    static std::map<std::string, Answer> answers;
    const uint64_t now = SDL_GetTicks64();
    auto it = answers.find(path);
    // An answer from tick 5000 is reused through 5999 and asked again at 6000, so a repaired file
    // loses its marker after about a second.
    if (it != answers.end() && now - it->second.at < 1000)
        return it->second.why;
    char why[256] = "";
    const bool loads = model->shader_check_fn(path.c_str(), why, int32_t(sizeof why)) != 0;
    Answer &a = answers[path];
    a.at = now;
    // A failure without a reason gets a default text, because an empty string would read as
    // success.
    a.why = loads ? "" : why[0] ? why : "it cannot be loaded";
    return a.why;
}

// Where the text may be cut: not inside a UTF-8 sequence.
static size_t char_start_before(const std::string &s, size_t at)
{
    // UTF-8 continuation bytes have 10 as their top two bits. Stepping back over them lands on the
    // character's first byte, so cutting there drops the character whole.
    while (at > 0 && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80)
        --at;
    return at;
}

// Returns the longest form that fits. If each character measured 1, "Lottes Fast" with "(cannot
// load)" at width 20 would keep five letters, the ellipsis and the marker: 5 + 1 + 14. At width 12
// no cut fits beside the marker, so the second pass returns the plain name of 11.
std::string qui_shader_fit_preview(const std::string &name, const std::string &marker, float width,
                                   float (*measure)(const char *text, void *user), void *user)
{
    static const char k_ellipsis[] = "\xE2\x80\xA6";
    // With the marker while it fits whole, then without it (the colour and the
    // hover text still tell).
    const std::string tails[2] = {marker.empty() ? std::string() : " " + marker, std::string()};
    for (const std::string &tail : tails) {
        const std::string whole = name + tail;
        if (measure(whole.c_str(), user) <= width)
            return whole;
        // Starts at the last character, since the whole name has already failed, and drops one
        // character per step.
        for (size_t n = char_start_before(name, name.empty() ? 0 : name.size() - 1); n > 0;
             n = char_start_before(name, n - 1)) {
            std::string kept = name.substr(0, n);
            // Trims spaces so that the ellipsis touches a word: a cut after "Lottes " gives
            // "Lottes" and the ellipsis.
            while (!kept.empty() && kept.back() == ' ')
                kept.pop_back();
            if (kept.empty())
                continue;
            const std::string trial = kept + k_ellipsis + tail;
            if (measure(trial.c_str(), user) <= width)
                return trial;
        }
    }
    return k_ellipsis;
}

// Here x is a cursor position within the window, unlike in qui_row_label, where it is an offset
// from the label's start.
void qui_display_shader_row(QuiModel *model, const QuiTheme *theme, float x)
{
    if (!model || !model->has_custom_shader)
        return;
    // A copy, because the list and the Clear button can change the setting while the row is drawn.
    // Everything in this frame keeps using the old value, and the next frame shows the new one.
    const std::string stored = model->settings.custom_shader;
    // The help of any of the row's controls stands beside the whole row.
    qui_tooltip_row_begin();
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(ImVec4(theme->text_muted.r, theme->text_muted.g, theme->text_muted.b, theme->text_muted.a), "%s",
                       qui_text("Shader"));
    if (x > 0) {
        ImGui::SameLine(0, 0);
        ImGui::SetCursorPosX(x);
    } else {
        ImGui::SameLine(0, theme->spacing);
    }
    qui_shader_presets_scan();

    std::string preview = qui_text(stored.empty() ? "None" : "Custom");
    const bool custom = !stored.empty();
    for (const QuiShaderPreset &p : qui_shader_presets)
        if (qui_shader_path_matches(p.path, stored)) {
            preview = p.name;
            break;
        }
    // True when a shader is stored but matches no listed preset. The open list then ends with a
    // disabled, selected entry for it.
    const bool plain_custom = custom && preview == qui_text("Custom");
    // A choice the game cannot load says so here rather than only in the game.
    const std::string stored_problem = qui_shader_problem(model, stored);
    const std::string cannot = qui_text("cannot load");
    const float W = ImGui::GetContentRegionAvail().x;
    const float s = theme->spacing_small;
    // Subtracts the three button widths and the gaps between the four controls, so a change to a
    // button size below belongs here too. With W 500 and s 4 the combo gets 500 - 214 - 12 = 274.
    const float combo_w = std::max(120.0f, W - 78 - 72 - 64 - 3 * s);
    // Built before preview is shortened, so the entry inside the list shows the full name.
    const std::string listed = stored_problem.empty() ? preview : preview + " (" + cannot + ")";
    // The combo cuts its preview where the frame ends; a marker cut in half says
    // nothing, so the name gives way first.
    const ImGuiStyle &style = ImGui::GetStyle();
    preview = qui_shader_fit_preview(
        preview, stored_problem.empty() ? std::string() : "(" + cannot + ")",
        combo_w - ImGui::GetFrameHeight() - 2 * style.FramePadding.x,
        [](const char *text, void *) { return ImGui::CalcTextSize(text).x; }, nullptr);
    ImGui::SetNextItemWidth(combo_w);
    if (!stored_problem.empty())
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(theme->warn.r, theme->warn.g, theme->warn.b, theme->warn.a));
    const bool combo_open = qui_combo_begin("##shader_preset", preview.c_str());
    // Popped before the list is drawn, so the warning colour of the stored choice does not tint
    // every entry.
    if (!stored_problem.empty())
        ImGui::PopStyleColor();
    if (combo_open) {
        qui_shader_presets_scan();
        if (ImGui::Selectable(qui_text("None"), stored.empty()))
            qui_model_clear_custom_shader(model);
        for (size_t i = 0; i < qui_shader_presets.size(); ++i) {
            const QuiShaderPreset &p = qui_shader_presets[i];
            ImGui::PushID(int(i));
            // Checks each preset while the list is open; the one-second cache keeps this from
            // reading every file on every frame.
            const std::string problem = qui_shader_problem(model, p.path);
            const std::string label = problem.empty() ? p.name : p.name + " (" + cannot + ")";
            if (!problem.empty())
                ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(theme->warn.r, theme->warn.g, theme->warn.b, theme->warn.a));
            // The mark goes by file identity and not by name, so two presets with the same name
            // are not both marked.
            if (ImGui::Selectable(label.c_str(), qui_shader_path_matches(p.path, stored)))
                qui_model_set_custom_shader(model, qui_shader_stored_form(model, p.path).c_str());
            if (!problem.empty())
                ImGui::PopStyleColor();
            if (ImGui::IsItemHovered()) {
                if (problem.empty())
                    qui_tooltip("%s", p.path.c_str());
                else
                    qui_tooltip("%s\n%s", p.path.c_str(), problem.c_str());
            }
            ImGui::PopID();
        }
        if (plain_custom) {
            ImGui::BeginDisabled();
            ImGui::Selectable(listed.c_str(), true);
            ImGui::EndDisabled();
        }
        ImGui::EndCombo();
    }
    if (!stored.empty() && ImGui::IsItemHovered()) {
        if (stored_problem.empty())
            qui_tooltip("%s", stored.c_str());
        else
            qui_tooltip("%s\n%s", stored.c_str(), stored_problem.c_str());
    }

    ImGui::SameLine(0, s);
    if (ImGui::Button(qui_text("Browse"), ImVec2(78, 30))) {
        // Set before the request runs, because the callback ignores the path while no model is
        // remembered.
        picked_model = model;
        // The request starts in the presets folder rather than at the game image.
        QuiFileRequest request;
        request.kind = QUI_FILE_OPEN;
        request.title = "Select GLSL shader";
        request.patterns = {"*.glsl", "*.glslp"};
        request.filter_label = "GLSL shader (.glsl .glslp)";
        request.start_path = qui_shader_presets_folder();
        request.on_path = qui_shader_file_picked;
        qui_file_request_run(model, std::move(request));
    }
    ImGui::SameLine(0, s);
    if (ImGui::Button(qui_text("Folder"), ImVec2(72, 30))) {
        plat_make_dirs(qui_shader_presets_folder().c_str());
        // Dear ImGui 1.86 has no open-in-shell hook, so the folder is only made ready.
    }
    if (ImGui::IsItemHovered())
        qui_tooltip("%s", qui_text("Open assets/shaders to add presets."));
    ImGui::SameLine(0, s);
    // Tests the copy made at the start, so the disabled state agrees with the rest of the row even
    // if the setting changed during this frame.
    ImGui::BeginDisabled(stored.empty());
    if (ImGui::Button(qui_text("Clear"), ImVec2(64, 30)))
        qui_model_clear_custom_shader(model);
    ImGui::EndDisabled();
    qui_tooltip_row_end();
}
