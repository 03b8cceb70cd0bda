// The DISPLAY section: every picture setting the host lets the player change
// before the game starts. A basic layout for hosts with the simple window
// options only, the full one as soon as an advanced option is offered.
#include "launcher/shell/settings_pages.h"

#include "launcher/shell/file_request.h"
#include "launcher/shell/picture_presets.h"
#include "launcher/shell/shader_presets.h"
#include "launcher/shell/shell.h"
#include "launcher/model/model.h"
#include "launcher/services/services.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

// Draws the display settings page anew each frame with Dear ImGui, working from the has_ flags and
// settings in the model. qui_page_display picks one of two layouts, and the layout draws a row for
// each option the host offers. A row measures its widest text, places its label with that width,
// draws the control, and passes a click or pick to a model setter, toggle or cycle function; the
// thread rows write the settings directly. Choosing a texture pack folder is the one step that
// ends outside the row, in a callback that finds its model through a static pointer.
static const QuiChoiceItem k_window_scales[] = {{1, "1x"}, {2, "2x"}, {3, "3x"}, {4, "4x"}, {5, "5x"}, {6, "6x"}};
static const QuiChoiceItem k_fullscreen[] = {{0, "Off"}, {1, "Borderless"}, {2, "Exclusive"}};
static const QuiChoiceItem k_run_ahead[] = {{0, "Off"}, {1, "1 frame"}, {2, "2 frames"}, {3, "3 frames"}, {4, "4 frames"}};
// Values are mode numbers, not positions: Off is 2 and On is 1. VRR has to stay the last entry,
// because qui_vsync_control_width drops it by measuring one entry fewer.
static const QuiChoiceItem k_vsync[] = {{2, "Off"}, {1, "On"}, {3, "Adaptive"}, {4, "VRR"}};

// Either the host's own flag or the console's hides the row. The console pointer may be null, and
// then the host's flag alone decides.
static bool linear_hidden(const QuiModel *m)
{
    return m->no_linear_filter_row || (m->console && m->console->no_linear_filter);
}

// A name list counts only when it has entries; without one, any bit set in the mode mask is
// enough.
static bool aspect_row_offered(const QuiModel *m)
{
    return (m->aspect_names && m->aspect_count > 0) || m->aspect_mode_mask != 0;
}

// One flag from this list is enough for the full layout. Options left out of it, such as VSync,
// run-ahead or HD textures, do not cause the switch: a host offering only VSync gets the basic
// layout with a plain check box. The model must not be null here.
bool qui_display_uses_full_layout(const QuiModel *m)
{
    return m->has_window_size || qui_model_has_renderer_choice(m) || m->has_resolution_list || m->has_auto_quality ||
           m->has_antialiasing || m->has_texture_filter || m->has_screen_model || m->has_scanlines ||
           m->has_fmv_filter || m->has_frame_interpolation || m->has_skip_fmv || m->has_rewind;
}

// A null model has no options. Window scale, fullscreen and the thread rows do not count, so a
// host with nothing beyond those gets false although the layouts can draw them.
bool qui_display_has_options(const QuiModel *m)
{
    return m && (qui_display_uses_full_layout(m) || aspect_row_offered(m) || m->has_custom_shader ||
                 m->has_scaling_filter || m->has_affine_smoothing || m->has_frame_blend || m->has_vsync ||
                 m->has_run_ahead || m->has_integer_scaling || m->has_hd_textures || m->screen_layout_count > 0);
}

// Dear ImGui 1.86 has no hover delays: help shows at once.
static void hover_help(const char *text, bool allow_disabled = false)
{
    // ImGui reports a disabled item as not hovered unless this flag is given, so rows that can be
    // greyed out pass true. The check concerns the last item drawn, so the call has to follow its
    // control directly.
    const ImGuiHoveredFlags flags = allow_disabled ? ImGuiHoveredFlags_AllowWhenDisabled : ImGuiHoveredFlags_None;
    if (ImGui::IsItemHovered(flags))
        qui_tooltip("%s", qui_text(text));
}

static void check_row(QuiModel *m, const QuiTheme *t, const char *label, const char *id, bool value,
                      void (*toggle)(QuiModel *), const char *help = nullptr)
{
    // The control is a square box one frame height wide, so that is the width handed to the label.
    qui_row_label_hint(label, t, ImGui::GetFrameHeight());
    // The box works on a copy. The model changes only through the toggle call, and the copy's new
    // value is thrown away.
    bool v = value;
    if (ImGui::Checkbox(id, &v))
        toggle(m);
    if (help)
        hover_help(help);
}

static void cycle_row(QuiModel *m, const QuiTheme *t, const char *label, const char *id, QuiCycleFn cycle,
                      QuiLabelFn label_fn, const char *help = nullptr, bool enabled = true)
{
    // The width comes from the labels the cycle can reach, not just the current one, so the button
    // keeps its size while the player clicks through the values.
    float widest = 0;
    qui_model_measure_cycle_labels(m, cycle, label_fn, qui_measure_label_width, &widest);
    const float w = qui_row_control_width(label, t, widest, false);
    qui_row_label_hint(label, t, w);
    // The button is passed only its visible text, and two rows can both show the same word, such
    // as "Off". The pushed id keeps their ImGui identities apart; the pop below must test the same
    // condition.
    if (id)
        ImGui::PushID(id);
    ImGui::BeginDisabled(!enabled);
    if (qui_cycle_button(qui_text(label_fn(m)), ImVec2(w, 30)))
        cycle(m);
    ImGui::EndDisabled();
    // Help is allowed on a disabled button so the player can still read what a greyed-out row
    // does.
    if (help)
        hover_help(help, true);
    if (id)
        ImGui::PopID();
}

void qui_display_window_scale_row(QuiModel *m, const QuiTheme *t)
{
    // Values below 1 are shown as 1. This only affects the display; the stored setting is not
    // rewritten.
    const int stored = m->settings.window_scale < 1 ? 1 : m->settings.window_scale;
    // A scale of 7 or 8 chosen in the game is shown as it is and kept until the player picks another.
    char kept[16] = "";
    const char *preview = "";
    float widest = 0;
    for (const QuiChoiceItem &c : k_window_scales) {
        if (c.value == stored)
            preview = qui_text(c.label);
        widest = std::max(widest, ImGui::CalcTextSize(qui_text(c.label)).x);
    }
    // The preview is still empty when the stored scale is not in the table. With 7 stored, no
    // entry matches, so the text becomes "7x" and no entry is marked in the open list.
    if (!*preview) {
        std::snprintf(kept, sizeof kept, "%dx", stored);
        preview = kept;
    }
    // Any fullscreen mode other than 0 greys the row out, since the scale then has no effect.
    ImGui::BeginDisabled(m->settings.fullscreen != 0);
    const float w = qui_row_control_width("Window scale", t, widest, true);
    qui_row_label_hint("Window scale", t, w);
    ImGui::SetNextItemWidth(w);
    // Zero can mean "nothing picked" because the table starts at 1. The setter runs only after the
    // combo and the disabled block are closed.
    int picked = 0;
    if (qui_combo_begin("##window_scale", preview)) {
        for (const QuiChoiceItem &c : k_window_scales)
            if (ImGui::Selectable(qui_text(c.label), c.value == stored))
                picked = c.value;
        ImGui::EndCombo();
    }
    hover_help("Window scale applies to windowed mode only.", true);
    ImGui::EndDisabled();
    if (picked)
        qui_model_set_window_scale(m, picked);
}

void qui_display_fullscreen_row(QuiModel *m, const QuiTheme *t)
{
    float widest = 0;
    for (const QuiChoiceItem &c : k_fullscreen)
        widest = std::max(widest, ImGui::CalcTextSize(qui_text(c.label)).x);
    const float w = qui_row_control_width("Fullscreen", t, widest, true);
    qui_row_label_hint("Fullscreen", t, w);
    ImGui::SetNextItemWidth(w);
    // The preview text comes from the model's label function, while the marked entry is found by
    // comparing the table value with the setting.
    if (qui_combo_begin("##fullscreen", qui_text(qui_model_fullscreen_mode_label(m)))) {
        for (const QuiChoiceItem &c : k_fullscreen)
            if (ImGui::Selectable(qui_text(c.label), c.value == m->settings.fullscreen))
                qui_model_set_fullscreen_mode(m, c.value);
        ImGui::EndCombo();
    }
}

void qui_display_run_ahead_row(QuiModel *m, const QuiTheme *t)
{
    // The 5 is the number of entries in k_run_ahead and has to change together with that table.
    const int v = qui_row_choice_combo("Run-ahead", t, "##run_ahead", k_run_ahead, 5, m->settings.run_ahead);
    hover_help("Emulate ahead and show a frame from the future, so\nthe game's own input lag is hidden. Each frame of "
               "depth\ncosts one extra emulated frame -- start at 1.\n\nLocal only: the runtime turns it off during "
               "netplay,\nwhere a peer's input cannot be predicted.");
    // This runs each time the row is drawn, not just after a pick, so the setter has to cope with
    // being given the current value again.
    qui_model_set_run_ahead(m, v);
}

void qui_display_aspect_row(QuiModel *m, const QuiTheme *t)
{
    if (!aspect_row_offered(m))
        return;
    // The host can name this row itself; a null or empty title falls back to the standard one.
    const char *label = m->aspect_title && *m->aspect_title ? m->aspect_title : "Aspect ratio";
    float widest = 0;
    qui_model_measure_cycle_labels(m, qui_model_cycle_aspect, qui_model_aspect_label, qui_measure_label_width, &widest);
    float w = qui_row_control_width(label, t, widest, false);
    // Room for the tag is its text width plus the 8 pixel gap used by the SameLine call below. It
    // is added to the label's width hint but not to the button, so button and tag fit side by
    // side. The two 8s must stay equal.
    const float extra = m->aspect_experimental ? ImGui::CalcTextSize("EXPERIMENTAL").x + 8 : 0.0f;
    qui_row_label_hint(label, t, w + extra);
    ImGui::PushID("aspect_ratio");
    if (qui_cycle_button(qui_model_aspect_label(m), ImVec2(w, 30)))
        qui_model_cycle_aspect(m);
    // The host's help is passed as an argument to "%s", so a percent sign in it is printed and not
    // read as a format.
    if (m->aspect_help && *m->aspect_help && ImGui::IsItemHovered())
        qui_tooltip("%s", m->aspect_help);
    ImGui::PopID();
    if (m->aspect_experimental) {
        ImGui::SameLine(0, 8);
        ImGui::AlignTextToFramePadding();
        ImGui::TextColored(qui_theme_vec4(t->warn), "EXPERIMENTAL");
    }
}

void qui_display_thread_rows(QuiModel *m, const QuiTheme *t)
{
    // Present thread and smooth motion are described as needing the render thread, so without one
    // the whole group is left out.
    if (!qui_model_has_render_thread(m))
        return;
    // Unlike the other check boxes, these write straight into the settings, normalised to 0 or 1.
    // The pointer must refer to a field of the model's settings.
    auto row = [&](const char *label, const char *id, int32_t *value, const char *help) {
        qui_row_label_hint(label, t, ImGui::GetFrameHeight());
        bool v = *value != 0;
        if (ImGui::Checkbox(id, &v))
            *value = v ? 1 : 0;
        hover_help(help, true);
    };
    row("Render thread", "##render_thread", &m->settings.render_thread,
        "Draws on a separate thread so the game keeps running while a frame renders.\nTurn off if you see stutter or "
        "glitches. Applies at next launch.");
    // Present thread and smooth motion share one disabled block: they stay visible but grey when
    // the model reports no present thread, and their help still shows.
    ImGui::BeginDisabled(!qui_model_has_present_thread(m));
    row("Present thread", "##present_thread", &m->settings.present_thread,
        "Shows finished frames from another thread so waiting for the display never stalls drawing.\nNeeds Render "
        "thread. Applies at next launch.");
    // A locked present thread removes only this row; the Present thread row above is still drawn.
    if (!m->present_thread_locked)
        row("Smooth motion", "##frame_generation", &m->settings.smooth_motion,
            "Adds extra in-between frames up to your display's refresh rate, made from the camera.\nAdds up to one frame "
            "of delay. Needs Render thread. Applies at next launch.");
    ImGui::EndDisabled();
}

float qui_vsync_control_width(const QuiModel *m, const QuiTheme *t)
{
    float widest = 0;
    // VRR is the fourth and last entry of k_vsync, so measuring 3 leaves it out where the host
    // does not offer it. The override row and the real combo both use this width and therefore
    // line up.
    const int n = m->vsync_has_vrr ? 4 : 3;
    for (int i = 0; i < n; ++i)
        widest = std::max(widest, ImGui::CalcTextSize(qui_text(k_vsync[i].label)).x);
    return qui_row_control_width("VSync", t, widest, true);
}

bool qui_display_vsync_overridden_row(QuiModel *m, const QuiTheme *t)
{
    // A null name means no mod overrides VSync. Nothing is drawn then, and the false result tells
    // the layout to draw its normal VSync control; true means this row has taken its place.
    const char *mod = qui_model_vsync_override_mod(m);
    if (!mod)
        return false;
    const float w = qui_vsync_control_width(m, t);
    qui_row_label_hint("VSync", t, w);
    ImGui::SetNextItemWidth(w);
    // The combo is only a picture of the forced state. The stored VSync mode is not touched, so
    // the player's choice is still there once the mod is off.
    ImGui::BeginDisabled();
    // ImGui requires EndCombo exactly when the begin call returned true, even in a combo that has
    // no entries.
    if (qui_combo_begin("##vsync_overridden", qui_text("Off"), ImGuiComboFlags_NoArrowButton))
        ImGui::EndCombo();
    ImGui::EndDisabled();
    ImGui::PushStyleColor(ImGuiCol_Text, qui_theme_vec4(t->text_muted));
    qui_text_wrapped((std::string(qui_text("Off while this mod is on:")) + " " + mod).c_str());
    ImGui::PopStyleColor();
    return true;
}

// A combo over a host list: entries named by `name` (empty names are not listed),
// the one at `selected` marked, a pick handed to `set`.
static void list_combo(QuiModel *m, const QuiTheme *t, const char *label, const char *id, const char *preview,
                       int count, int selected, const char *(*name)(const QuiModel *, int),
                       void (*set)(QuiModel *, int))
{
    // The preview is measured too, because its text need not equal any entry name.
    float widest = ImGui::CalcTextSize(qui_text(preview)).x;
    for (int i = 0; i < count; ++i)
        widest = std::max(widest, ImGui::CalcTextSize(qui_text(name(m, i))).x);
    const float w = qui_row_control_width(label, t, widest, true);
    qui_row_label_hint(label, t, w);
    ImGui::SetNextItemWidth(w);
    // Index 0 is a real entry, so -1 stands for "nothing picked".
    int picked = -1;
    if (qui_combo_begin(id, qui_text(preview))) {
        for (int i = 0; i < count; ++i) {
            const char *n = name(m, i);
            // Unnamed entries are skipped without renumbering the rest. With names "A", "" and
            // "C", picking "C" hands 2 to the setter, which is its place in the host's list.
            if (!n || !*n)
                continue;
            // The index as id keeps two entries with the same text apart.
            ImGui::PushID(i);
            if (ImGui::Selectable(qui_text(n), i == selected))
                picked = i;
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    // The setter waits until the loop and the popup are finished, so the list cannot change while
    // it is being walked.
    if (picked >= 0)
        set(m, picked);
}

static void muted_note(const QuiTheme *t, const char *note)
{
    if (!note || !*note)
        return;
    ImGui::PushStyleColor(ImGuiCol_Text, qui_theme_vec4(t->text_muted));
    qui_text_wrapped(qui_text(note));
    ImGui::PopStyleColor();
}

static void renderer_row(QuiModel *m, const QuiTheme *t)
{
    list_combo(m, t, "Renderer", "##renderer", qui_model_renderer_label(m), qui_model_renderer_count(m),
               m->settings.renderer_index, qui_model_renderer_name, qui_model_set_renderer);
    // This has to come before the note, because the hover check looks at the last item drawn. It
    // shows the complete label in case the combo cuts it short.
    if (ImGui::IsItemHovered())
        qui_tooltip("%s", qui_text(qui_model_renderer_label(m)));
    muted_note(t, qui_model_renderer_note(m));
}

static void internal_resolution_row(QuiModel *m, const QuiTheme *t)
{
    list_combo(m, t, "Internal resolution", "##internal_resolution", qui_model_resolution_list_label(m),
               qui_model_resolution_list_count(m), qui_model_resolution_list_index(m), qui_model_resolution_list_name,
               qui_model_set_internal_resolution);
    hover_help("Renders the game at this height, not an upscale.\nCost grows with the square of the scale.\nMatch "
               "display uses your monitor's full resolution.\nApplies when the game starts.\nAuto renders at your "
               "monitor's resolution and steps down\nwhen the game would miss frames, then back up.\nNetplay: your "
               "view only; other players are unaffected.");
    muted_note(t, qui_model_resolution_list_note(m));
}

// The folder callback receives nothing but a path, so the Browse button leaves the model here for
// it. The pointer does not own the model, which must outlive the request.
static QuiModel *hd_pack_model;

void qui_display_hd_pack_picked(const char *path)
{
    // A null path leaves the current folder as it was.
    if (path && hd_pack_model)
        qui_model_set_hd_pack_dir(hd_pack_model, path);
}

static const char *k_vsync_check_help =
    "On: the swap waits for the panel \xE2\x80\x94 no tearing.\nOff: swap immediately \xE2\x80\x94 lowest display "
    "latency, may tear.\n\nThe runtime still paces frames to the console's own rate either way, so Off does not run "
    "the game fast.";

static void basic_layout(QuiModel *m, const QuiTheme *t)
{
    qui_display_window_scale_row(m, t);
    qui_display_thread_rows(m, t);
    qui_display_fullscreen_row(m, t);
    if (m->screen_layout_count > 0)
        cycle_row(m, t, "Screen layout", "screen_layout", qui_model_cycle_screen_layout, qui_model_screen_layout_label);
    qui_display_aspect_row(m, t);
    if (m->has_integer_scaling)
        check_row(m, t, "Integer scaling", "##intscale", m->settings.integer_scale, qui_model_toggle_integer_scale);
    // The scaling filter takes the place of the linear filtering box, so the two are not shown
    // together.
    if (m->has_scaling_filter)
        cycle_row(m, t, "Scaling filter", nullptr, qui_model_cycle_scaling_filter, qui_model_scaling_filter_label);
    else if (!linear_hidden(m))
        check_row(m, t, "Linear filtering", "##filter", m->settings.linear_filter, qui_model_toggle_linear_filter);
    if (m->has_affine_smoothing)
        check_row(m, t, "Affine background smoothing", "##affine_filter", m->settings.affine_smoothing,
                  qui_model_toggle_affine_smoothing);
    if (m->has_frame_blend)
        check_row(m, t, "Frame blending", "##frame_blend", m->settings.frame_blend, qui_model_toggle_frame_blend,
                  "Average each frame with the previous one.\nSteadies alternate-frame flicker transparency\n"
                  "(thrusters, explosions) as a CRT would; costs a\nlittle motion ghosting.");
    if (m->has_run_ahead)
        qui_display_run_ahead_row(m, t);
    // The override row is tried first and suppresses the box when it draws. The box knows only off
    // and not off: mode 2 is unticked, while 1, 3 and 4 all appear ticked.
    if (m->has_vsync && !qui_display_vsync_overridden_row(m, t))
        check_row(m, t, "VSync", "##vsync", m->settings.vsync_mode != 2, qui_model_toggle_vsync, k_vsync_check_help);
    if (m->has_custom_shader)
        qui_display_shader_row(m, t, 0);
    if (m->has_hd_textures) {
        bool on = m->settings.hd_pack_enabled != 0;
        if (ImGui::Checkbox(qui_text("HD texture pack"), &on))
            qui_model_toggle_hd_pack(m);
        ImGui::SameLine(0, 14);
        char shown[192];
        // The path gets what is left after the 78 pixel button and a small gap, but at least 50.
        // With 300 pixels left and a gap of 8 it gets 214; with 100 left the result would be 14,
        // so 50 is used.
        const float room = std::max(50.0f, ImGui::GetContentRegionAvail().x - 78 - t->spacing_small);
        qui_fit_text_start(m->settings.hd_pack_dir[0] ? m->settings.hd_pack_dir : "(not set)", room, shown, sizeof shown);
        ImGui::AlignTextToFramePadding();
        ImGui::TextColored(qui_theme_vec4(t->text_muted), "%s", shown);
        // Starting 78 pixels before the content edge puts the button flush right, however long the
        // path is. The same 78 appears in the room calculation and in the button size.
        ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 78);
        if (ImGui::Button(qui_text("Browse"), ImVec2(78, 30))) {
            // Set before the request is made, so the callback finds the model however soon it is
            // called.
            hd_pack_model = m;
            qui_file_request_folder(m, "Select HD pack folder (contains hires.txt)", qui_display_hd_pack_picked);
        }
    }
}

static void full_layout(QuiModel *m, const QuiTheme *t)
{
    // Hosts with their own window sizes get this row in place of the scale combo. It steps the
    // model's internal resolution setting.
    if (m->has_window_size)
        cycle_row(m, t, "Window size", nullptr, [](QuiModel *x) { qui_model_cycle_internal_resolution(x); },
                  qui_model_internal_resolution_label);
    else
        qui_display_window_scale_row(m, t);
    if (m->has_integer_scaling)
        check_row(m, t, "Integer scaling", "##intscale", m->settings.integer_scale, qui_model_toggle_integer_scale);
    if (qui_model_has_renderer_choice(m))
        renderer_row(m, t);
    qui_display_thread_rows(m, t);
    if (m->has_auto_quality) {
        check_row(m, t, "Automatic quality", "##automatic_quality", m->settings.auto_quality,
                  qui_model_toggle_auto_quality);
        ImGui::PushStyleColor(ImGuiCol_Text, qui_theme_vec4(t->text_muted));
        qui_text_wrapped(qui_text("When enabled, resolution and SSAA are targets. The game may lower them to "
                                          "keep up. Gameplay Graphics settings show the current quality."));
        ImGui::PopStyleColor();
    }
    // A real list of resolutions wins. The flag without a usable list falls back to the
    // supersampling row.
    if (qui_model_has_resolution_list(m))
        internal_resolution_row(m, t);
    else if (m->has_resolution_list)
        cycle_row(m, t, "Supersampling", "supersampling", qui_model_cycle_supersampling, qui_model_supersampling_label,
                  "Internal-resolution SSAA.\nOffline: full software/GL supersampling.\nNetplay (OpenGL): present "
                  "quality via GPU FBO;\nCPU VRAM authority stays at 1x for snaps/digests.");
    qui_display_fullscreen_row(m, t);
    if (m->screen_layout_count > 0)
        cycle_row(m, t, "Screen layout", "screen_layout", qui_model_cycle_screen_layout, qui_model_screen_layout_label);
    qui_display_aspect_row(m, t);
    // Only one filter row appears, in this order of preference: scaling filter, then texture
    // filter, then the linear box unless it is hidden.
    if (m->has_scaling_filter)
        cycle_row(m, t, "Scaling filter", nullptr, qui_model_cycle_scaling_filter, qui_model_scaling_filter_label);
    else if (m->has_texture_filter)
        cycle_row(m, t, "Texture filtering", nullptr, qui_model_cycle_texture_filter, qui_model_texture_filter_label);
    else if (!linear_hidden(m))
        check_row(m, t, "Linear filtering", "##filter", m->settings.linear_filter, qui_model_toggle_linear_filter);
    if (m->has_frame_blend)
        check_row(m, t, "Frame blending", "##frame_blend", m->settings.frame_blend, qui_model_toggle_frame_blend,
                  "Average each frame with the previous one.\nSteadies alternate-frame flicker transparency\n"
                  "(thrusters, explosions) as a CRT would; costs a\nlittle motion ghosting.");
    if (m->has_antialiasing)
        cycle_row(m, t, "Antialiasing", "antialiasing", qui_model_cycle_antialiasing, qui_model_antialiasing_label);
    if (m->has_fmv_filter) {
        // Video is forced to hard pixels only if the host offers antialiasing and it is set to 0.
        // The row then shows a disabled "Nearest" button and leaves the stored FMV filter alone,
        // so that choice returns when antialiasing is turned on.
        const bool hard = m->has_antialiasing && m->settings.antialiasing == 0;
        if (hard) {
            const float w = qui_row_control_width("FMV filtering", t, ImGui::CalcTextSize(qui_text("Nearest")).x, false);
            qui_row_label_hint("FMV filtering", t, w);
            ImGui::PushID("fmv_filter");
            ImGui::BeginDisabled();
            ImGui::Button(qui_text("Nearest"), ImVec2(w, 30));
            ImGui::EndDisabled();
            if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
                qui_tooltip("%s", qui_text("Antialiasing is off, so video is presented with hard pixels."));
            ImGui::PopID();
        } else {
            cycle_row(m, t, "FMV filtering", "fmv_filter", qui_model_cycle_fmv_filter, qui_model_fmv_filter_label);
        }
    }
    if (m->has_affine_smoothing)
        check_row(m, t, "Affine background smoothing", "##affine_filter", m->settings.affine_smoothing,
                  qui_model_toggle_affine_smoothing);
    if (m->has_custom_shader)
        qui_display_shader_row(m, t, 0);
    if (m->has_screen_model)
        cycle_row(m, t, "Screen model", nullptr, qui_model_cycle_screen_model, qui_model_screen_model_label);
    if (m->has_scanlines) {
        qui_row_label("Scanlines", t, 0);
        bool on = m->settings.scanlines != 0;
        if (ImGui::Checkbox("##scanlines", &on))
            qui_model_toggle_scanlines(m);
        hover_help("Darkens the gaps between display lines for a CRT look.\nApplied at the console's own scanline "
                   "pitch; cleanest when the\nwindow is at least twice the console's line count tall.");
        // This reads the setting again after the toggle, not the local copy, so the slider follows
        // what the model actually holds.
        if (m->settings.scanlines) {
            ImGui::AlignTextToFramePadding();
            ImGui::TextColored(qui_theme_vec4(t->text_muted), "%s", qui_text("Scanline strength"));
            ImGui::SameLine(0, t->spacing);
            ImGui::PushID("scanline_strength");
            int v = qui_model_scanline_strength(m);
            ImGui::SetNextItemWidth(150);
            // The doubled percent sign prints one after the number, so 40 reads "40%". The model
            // is written only in frames where the slider value changed.
            if (ImGui::SliderInt("##scanline_strength", &v, 1, 100, "%d%%"))
                qui_model_set_scanline_strength(m, v);
            ImGui::PopID();
        }
    }
    // Where the player can choose a renderer, index 0 hides interpolation and its target row. A
    // host without that choice shows them whatever the index says.
    if (m->has_frame_interpolation && (!qui_model_has_renderer_choice(m) || m->settings.renderer_index != 0)) {
        check_row(m, t, "Frame interpolation", "##fi", m->settings.frame_interpolation,
                  qui_model_toggle_frame_interpolation);
        if (m->settings.frame_interpolation)
            cycle_row(m, t, "Presentation target", nullptr, qui_model_cycle_present_target,
                      qui_model_present_target_label);
    }
    if (m->has_vsync && !qui_display_vsync_overridden_row(m, t)) {
        const float w = qui_vsync_control_width(m, t);
        qui_row_label_hint("VSync", t, w);
        ImGui::SetNextItemWidth(w);
        if (qui_combo_begin("##vsync_mode", qui_text(qui_model_vsync_mode_label(m)))) {
            for (const QuiChoiceItem &c : k_vsync) {
                // VRR is skipped where the host does not offer it, matching the three entries
                // measured for the width.
                if (c.value == 4 && !m->vsync_has_vrr)
                    continue;
                if (ImGui::Selectable(qui_text(c.label), c.value == m->settings.vsync_mode))
                    qui_model_set_vsync_mode(m, c.value);
            }
            ImGui::EndCombo();
        }
        hover_help("VRR: software-paced presentation for variable-refresh displays.\nOn: the swap waits for the panel "
                   "\xE2\x80\x94 no tearing.\nOff: swap immediately \xE2\x80\x94 lowest display latency, may tear.\n"
                   "Adaptive: vsync while the game keeps up, immediate when it drops below the refresh rate.\n\nThe "
                   "runtime still paces frames to the console's own rate either way, so Off does not run the game "
                   "fast.");
    }
    if (m->has_skip_fmv)
        check_row(m, t, "Skip FMVs", "##skipfmv", m->settings.skip_fmv, qui_model_toggle_skip_fmv);
    if (m->has_rewind) {
        check_row(m, t, "Rewind", "##rewind_enabled", m->settings.rewind_enabled, qui_model_toggle_rewind,
                  "Preview earlier moments and continue from one (F8, or Select+R3).\nTurning rewind off clears the "
                  "stored history.");
        // The buttons follow the box's value in the same frame.
        const bool on = m->settings.rewind_enabled != 0;
        // Both rewind rows stay visible while rewind is off, but greyed out, and cycle_row still
        // shows their help.
        cycle_row(m, t, "Rewind buffer", nullptr, qui_model_cycle_rewind_depth, qui_model_rewind_depth_label,
                  "How many local rewind snapshots to keep (50 / 100 / 150 / 200).\nKeeping more history uses more "
                  "memory.\nTakes effect on the next launch.",
                  on);
        cycle_row(m, t, "Rewind interval", nullptr, qui_model_cycle_rewind_interval, qui_model_rewind_interval_label,
                  "Frames between rewind snapshots (1 / 4 / 8 / 12 / 15 / 30).\nSmaller intervals give finer control "
                  "when choosing a moment.\nTakes effect on the next launch.",
                  on);
    }
    if (m->has_run_ahead)
        qui_display_run_ahead_row(m, t);
    if (m->has_hd_textures) {
        bool on = m->settings.hd_pack_enabled != 0;
        if (ImGui::Checkbox(qui_text("HD textures"), &on))
            qui_model_toggle_hd_pack(m);
        ImGui::SameLine(0, 14);
        const char *dir = m->settings.hd_pack_dir;
        const char *last = dir;
        // Finds the last folder name, accepting both kinds of slash. A slash at the very end does
        // not count, because no character follows it: "/packs/hd/" moves the start to "packs/hd/",
        // then to "hd/", and stays there. A path without slashes is shown whole.
        for (const char *p = dir; *p; ++p)
            if ((*p == '/' || *p == '\\') && p[1])
                last = p + 1;
        char shown[192];
        qui_fit_text_start(dir[0] ? last : "(none selected)", ImGui::GetContentRegionAvail().x, shown, sizeof shown);
        ImGui::AlignTextToFramePadding();
        ImGui::TextColored(qui_theme_vec4(t->text_muted), "%s", shown);
        // Only the last folder name is visible, so the tooltip gives the full path.
        if (dir[0] && ImGui::IsItemHovered())
            qui_tooltip("%s", dir);
    }
}

void qui_page_display(QuiModel *m, const QuiTheme *t)
{
    // The rows below use both pointers without checking them, so this is the guard for the whole
    // page.
    if (!m || !t)
        return;
    qui_section_header(qui_text("DISPLAY"));
    // The PlayStation settings groups draw this page in compact rows: their picture
    // features and options come first.
    if (qui_settings_compact_rows) {
        // The feature block stands in for the internal resolution row, which the full layout draws
        // when the model has a list; this avoids offering the setting twice.
        if (!qui_model_has_resolution_list(m))
            qui_psx_feature_block(m, "psx.enhancement.internal-resolution");
        qui_psx_option_rows(m, "display", "Picture", nullptr, true);
        if (!qui_psx_pgxp_offered(m))
            qui_psx_feature_block(m, "psx.enhancement.pgxp");
    }
    // For this console id the page ends after the fullscreen row and neither layout is drawn. The
    // compact rows above come before this test, so they still appear when enabled.
    if (m->console && m->console->id && std::strcmp(m->console->id, "ps2") == 0) {
        qui_display_fullscreen_row(m, t);
        return;
    }
    if (qui_display_uses_full_layout(m))
        full_layout(m, t);
    else
        basic_layout(m, t);
}
