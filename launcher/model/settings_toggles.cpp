// The checkbox rows, sliders and pickers of the settings pages: each operation writes
// one settings field with its own clamp, and does nothing when the host does not offer
// the option.
#include "launcher/model/model.h"

#include "launcher/model/text_util.h"

#include <cstring>

// The NES key-binding file keeps the Zapper switches when the host does not.
void qui_binds_nes_set_zapper(const char *path, int mouse, int crosshair);

namespace {

// Applies one click or drag on a settings page to the model. Most switches test the host's flag
// for the option and then flip a 0/1 field, while pickers clamp or reject the value first. A few
// operations touch more than their own field: the linear filter clears the sharp one, scanlines
// pick a strength, and a custom shader also moves the output and the renderer. The Zapper switches
// live on the model and are written out after each change, and skipping the launcher goes through
// a prompt.
void flip(int32_t &v) { v = v ? 0 : 1; }

float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Blanks and tabs trimmed from both ends, the rest cut to the field.
void set_trimmed(char *field, size_t size, const char *text)
{
    // A null text clears the field, the same result as a text of blanks.
    if (!text) {
        field[0] = '\0';
        return;
    }
    while (*text == ' ' || *text == '\t')
        ++text;
    // Trailing blanks go before the cut, so they do not count against the field's length.
    size_t n = strlen(text);
    while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\t'))
        --n;
    // One byte stays free for the terminator, so a field of 8 holds 7 characters. The size must be
    // at least 1, or size - 1 wraps around.
    if (n > size - 1)
        n = size - 1;
    memcpy(field, text, n);
    field[n] = '\0';
}

// Both switches are written together whichever one changed. In the settings block off is -1, in
// the key-binding file it is 0.
void store_zapper(QuiModel *m)
{
    if (m->host_shortcuts) {
        m->settings.zapper_mouse = m->zapper_mouse ? 1 : -1;
        m->settings.zapper_crosshair = m->zapper_crosshair ? 1 : -1;
    } else {
        const char *path = (m->keybinds_path && *m->keybinds_path) ? m->keybinds_path : "keybinds.ini";
        qui_binds_nes_set_zapper(path, m->zapper_mouse ? 1 : 0, m->zapper_crosshair ? 1 : 0);
    }
}

} // namespace

void qui_model_toggle_integer_scale(QuiModel *m)
{
    if (m && m->has_integer_scaling)
        flip(m->settings.integer_scale);
}

void qui_model_toggle_linear_filter(QuiModel *m)
{
    if (!m)
        return;
    flip(m->settings.linear_filter);
    // The two filters exclude each other, and the scaling label tests sharp first, so a leftover
    // sharp flag would hide the linear choice.
    if (m->settings.linear_filter && m->has_scaling_filter)
        m->settings.sharp_filter = 0;
}

void qui_model_toggle_vsync(QuiModel *m)
{
    // Mode 2 is off. Any other mode, adaptive and VRR included, goes to 2, and the next toggle
    // gives plain 1, so the earlier mode is not remembered.
    if (m && m->has_vsync)
        m->settings.vsync_mode = m->settings.vsync_mode == 2 ? 1 : 2;
}

void qui_model_toggle_rewind(QuiModel *m)
{
    if (m && m->has_rewind)
        flip(m->settings.rewind_enabled);
}

void qui_model_toggle_hd_pack(QuiModel *m)
{
    if (m && m->has_hd_textures)
        flip(m->settings.hd_pack_enabled);
}

void qui_model_toggle_frame_interpolation(QuiModel *m)
{
    if (m)
        flip(m->settings.frame_interpolation);
}

void qui_model_toggle_frame_blend(QuiModel *m)
{
    if (m && m->has_frame_blend)
        flip(m->settings.frame_blend);
}

void qui_model_toggle_affine_smoothing(QuiModel *m)
{
    if (m && m->has_affine_smoothing)
        flip(m->settings.affine_smoothing);
}

void qui_model_toggle_auto_quality(QuiModel *m)
{
    if (m && m->has_auto_quality)
        flip(m->settings.auto_quality);
}

void qui_model_toggle_skip_fmv(QuiModel *m)
{
    if (m)
        flip(m->settings.skip_fmv);
}

void qui_model_toggle_hq_spu(QuiModel *m)
{
    if (m)
        flip(m->settings.hq_spu);
}

void qui_model_toggle_msu1(QuiModel *m)
{
    if (m && m->has_msu1)
        flip(m->settings.msu1_enabled);
}

void qui_model_toggle_scanlines(QuiModel *m)
{
    if (!m || !m->has_scanlines)
        return;
    flip(m->settings.scanlines);
    // Zero lies outside the 1 to 100 that the slider allows, so switching on picks 50; a strength
    // chosen before is kept.
    if (m->settings.scanlines && m->settings.scanline_strength == 0)
        m->settings.scanline_strength = 50;
}

void qui_model_toggle_record_replay(QuiModel *m)
{
    // Locked while a game runs, the same condition under which qui_model_has_record_replay reports
    // the row as absent.
    if (m && m->has_record_replay && !m->game_running)
        flip(m->settings.record_replay);
}

void qui_model_toggle_virtual_stylus(QuiModel *m)
{
    // The sign carries the state: 0 and above count as on, so an untouched 0 turns to -1 on the
    // first toggle.
    if (m && m->has_virtual_stylus)
        m->settings.virtual_stylus = m->settings.virtual_stylus < 0 ? 1 : -1;
}

void qui_model_toggle_mouse_invert_x(QuiModel *m)
{
    if (m)
        flip(m->settings.mouse_invert_x);
}

void qui_model_toggle_mouse_invert_y(QuiModel *m)
{
    if (m)
        flip(m->settings.mouse_invert_y);
}

void qui_model_toggle_zapper_crosshair(QuiModel *m)
{
    if (!m || !m->has_zapper)
        return;
    m->zapper_crosshair = !m->zapper_crosshair;
    store_zapper(m);
}

void qui_model_toggle_zapper_mouse(QuiModel *m)
{
    if (!m || !m->has_zapper)
        return;
    m->zapper_mouse = !m->zapper_mouse;
    store_zapper(m);
}

void qui_model_toggle_skip_launcher(QuiModel *m)
{
    if (!m)
        return;
    // Turning it off takes effect at once. Turning it on just raises the prompt, and the setting
    // changes when qui_model_skip_launcher_confirm is called.
    if (m->settings.skip_launcher)
        m->settings.skip_launcher = 0;
    else
        m->skip_launcher_prompt = true;
}

void qui_model_skip_launcher_confirm(QuiModel *m)
{
    if (!m)
        return;
    m->settings.skip_launcher = 1;
    m->skip_launcher_prompt = false;
}

void qui_model_skip_launcher_cancel(QuiModel *m)
{
    if (m)
        m->skip_launcher_prompt = false;
}

void qui_model_set_window_scale(QuiModel *m, int scale)
{
    // The scale is left alone in either fullscreen mode, so the windowed size survives there.
    if (m && m->settings.fullscreen == 0)
        m->settings.window_scale = qui_clamp_int(scale, 1, 6);
}

void qui_model_set_fullscreen_mode(QuiModel *m, int mode)
{
    if (m)
        m->settings.fullscreen = qui_clamp_int(mode, 0, 2);
}

void qui_model_step_volume(QuiModel *m, int delta)
{
    // The sum is clamped, so 95 plus a step of 10 stops at 100.
    if (m)
        m->settings.volume = qui_clamp_int(m->settings.volume + delta, 0, 100);
}

void qui_model_set_vsync_mode(QuiModel *m, int mode)
{
    if (!m || !m->has_vsync)
        return;
    // An unsupported mode is ignored, not clamped, and the current one stays; mode 4 also needs
    // the host's VRR flag.
    if ((mode >= 1 && mode <= 3) || (mode == 4 && m->vsync_has_vrr))
        m->settings.vsync_mode = mode;
}

void qui_model_set_run_ahead(QuiModel *m, int frames)
{
    // The same 0 to 4 that restoring the defaults enforces.
    if (m && m->has_run_ahead)
        m->settings.run_ahead = qui_clamp_int(frames, 0, 4);
}

void qui_model_set_scanline_strength(QuiModel *m, int value)
{
    // The floor is 1 because 0 is the value that makes the scanline toggle choose 50 by itself.
    if (m && m->has_scanlines)
        m->settings.scanline_strength = qui_clamp_int(value, 1, 100);
}

void qui_model_set_gyro_sensitivity(QuiModel *m, float value)
{
    if (m && m->has_gyro)
        m->settings.gyro_sensitivity = clampf(value, 0.25f, 4.0f);
}

void qui_model_set_mouse_sensitivity(QuiModel *m, float value)
{
    if (m)
        m->settings.mouse_sensitivity = clampf(value, 0.01f, 0.5f);
}

void qui_model_set_mouse_button(QuiModel *m, int button, int index)
{
    // Any negative index is stored as -1. There is no upper limit here, so the caller must pass an
    // index that exists.
    if (m && button >= 0 && button <= 2)
        m->settings.mouse_buttons[button] = index < 0 ? -1 : index;
}

void qui_model_set_audio_device(QuiModel *m, const char *name)
{
    if (m)
        qui_copy_into(m->settings.audio_device, name);
}

void qui_model_set_hd_pack_dir(QuiModel *m, const char *path)
{
    if (m)
        qui_copy_into(m->settings.hd_pack_dir, path);
}

void qui_model_set_custom_shader(QuiModel *m, const char *path)
{
    if (!m || !m->has_custom_shader)
        return;
    qui_copy_into(m->settings.custom_shader, path);
    // An empty path has already cleared the shader at this point, and the output and renderer must
    // then stay as they are.
    if (!m->settings.custom_shader[0])
        return;
    // A shader preset runs only on the OpenGL output.
    m->settings.output_method = 2;
    // The index and the id must name the same renderer, so both are set. Without a second entry in
    // the host's list the id is left empty.
    m->settings.renderer_index = 1;
    qui_copy_into(m->settings.renderer_id,
                  (m->renderer_ids && m->renderer_count > 1 && m->renderer_ids[1]) ? m->renderer_ids[1] : "");
}

void qui_model_clear_custom_shader(QuiModel *m)
{
    // The output method and renderer chosen along with the shader are not put back.
    if (m && m->has_custom_shader)
        m->settings.custom_shader[0] = '\0';
}

void qui_model_set_solar_fixed(QuiModel *m, int flag)
{
    if (m && m->has_solar_sensor)
        m->settings.solar_fixed = flag != 0;
}

void qui_model_set_solar_level(QuiModel *m, int level)
{
    if (m && m->has_solar_sensor)
        m->settings.solar_level = qui_clamp_int(level, 0, 8);
}

void qui_model_set_solar_full_sun(QuiModel *m, int value)
{
    if (m && m->has_solar_sensor)
        m->settings.solar_full_sun = qui_clamp_int(value, 300, 1200);
}

void qui_model_set_solar_postal_code(QuiModel *m, const char *text)
{
    if (m && m->has_solar_sensor)
        set_trimmed(m->settings.solar_postal_code, sizeof m->settings.solar_postal_code, text);
}

void qui_model_set_solar_country(QuiModel *m, const char *text)
{
    if (m && m->has_solar_sensor)
        set_trimmed(m->settings.solar_country, sizeof m->settings.solar_country, text);
}

bool qui_model_has_virtual_stylus(const QuiModel *m) { return m && m->has_virtual_stylus; }

// Uses the same sign test as the toggle, so a stored 0 reads as on.
bool qui_model_virtual_stylus_on(const QuiModel *m) { return m && m->has_virtual_stylus && m->settings.virtual_stylus >= 0; }

bool qui_model_has_record_replay(const QuiModel *m) { return m && m->has_record_replay && !m->game_running; }

const char *qui_model_record_replay_hint(const QuiModel *m)
{
    // An empty hint counts as none, so a caller has just null to test for.
    return (m && m->record_replay_hint && *m->record_replay_hint) ? m->record_replay_hint : nullptr;
}
