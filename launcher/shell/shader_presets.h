// Shader presets of the DISPLAY section.
#pragma once
#include <string>
#include <vector>

struct QuiModel;
struct QuiTheme;

struct QuiShaderPreset
{
    std::string name; // display text
    std::string path; // as enumerated
};

// Rebuilt from disk by every scan, sorted by name byte-wise.
extern std::vector<QuiShaderPreset> qui_shader_presets;

// "assets/shaders" resolved once through the asset path rules.
const std::string &qui_shader_presets_folder();
void qui_shader_presets_forget_folder(); // for tests: resolve again on the next scan
void qui_shader_presets_scan();
void qui_shader_presets_scan_folder(const std::string &folder);
bool qui_shader_is_preset_file(const std::string &path);
bool qui_shader_path_hidden(const std::string &relative);
std::string qui_shader_preset_name(const std::string &relative);
bool qui_shader_path_matches(const std::string &preset, const std::string &stored);
// The form a chosen preset is stored in: "assets/shaders/REL" for the NES
// (resolved against the asset root again by the host), else relative to the
// current folder; the path unchanged when it cannot be made relative.
std::string qui_shader_stored_form(const QuiModel *model, const std::string &preset);
void qui_shader_file_picked(const char *path);
// Why the game host cannot load the shader or preset at `path`, "" when it can
// (or when the host gives no check).
std::string qui_shader_problem(const QuiModel *model, const std::string &path);
// The combo's preview of `name` with `marker` after it (empty: none) in `width`
// pixels as `measure` gives them: whole when it fits, else the name shortened
// with an ellipsis so that the marker stays whole, else the shortened name
// alone; never a marker cut in the middle.
std::string qui_shader_fit_preview(const std::string &name, const std::string &marker, float width,
                                   float (*measure)(const char *text, void *user), void *user);
void qui_display_shader_row(QuiModel *model, const QuiTheme *theme, float x);
