// Settings cyclers and labels, toggles and setters, restore defaults.
#include "launcher_harness.h"

#include <string>
#include <vector>

namespace {

using qui_test::Host;
using qui_test::ModelTest;

// Runs the cycler from a start value and returns the values it visits.
std::vector<int> steps(QuiModel *m, int *field, int start, QuiCycleFn cycle, int count)
{
    *field = start;
    // The start value itself is not recorded, only what stands in the field after each call. A
    // full lap from a value in the table therefore ends with that start value, as {2, 4, 8, 0}
    // does from 0.
    std::vector<int> out;
    for (int i = 0; i < count; ++i) {
        cycle(m);
        out.push_back(*field);
    }
    return out;
}

// A case's expected list also sets how often its cycler is called, so adding a value to the list
// adds a step. Starts that are not in a table are here on purpose: they pin where a hand-edited or
// outdated setting lands on the next press.
TEST_F(ModelTest, CyclersStepThroughTheirTables)
{
    QuiModel *m = init();
    QuiGameSettings &s = m->settings;
    // The movie filter's cycler leaves its field alone without this flag, and both of its cases
    // would then fail.
    m->has_fmv_filter = true;
    // Where an unknown value goes differs by setting. Antialiasing 3 drops to 0 and sample rate
    // 22050 starts at 32000, but rewind interval 7 goes to 30: its label reads "15", and 30 is the
    // step after 15. Rewind depth 75 likewise reads as "50" and moves on to 100.
    struct Case {
        const char *what;
        int *field;
        int start;
        QuiCycleFn cycle;
        std::vector<int> expect;
    } cases[] = {
        {"antialiasing", &s.antialiasing, 0, qui_model_cycle_antialiasing, {2, 4, 8, 0}},
        {"antialiasing odd", &s.antialiasing, 3, qui_model_cycle_antialiasing, {0}},
        {"fmv filter", &s.fmv_filter, 1, qui_model_cycle_fmv_filter, {2, 3, 4, 1}},
        {"fmv filter out of range", &s.fmv_filter, 9, qui_model_cycle_fmv_filter, {1}},
        {"sample rate", &s.sample_rate, 32040, qui_model_cycle_sample_rate, {32000, 44100, 48000, 32040}},
        {"sample rate unknown", &s.sample_rate, 22050, qui_model_cycle_sample_rate, {32000, 44100}},
        {"rewind depth", &s.rewind_depth, 50, qui_model_cycle_rewind_depth, {100, 150, 200, 50}},
        {"rewind depth 75", &s.rewind_depth, 75, qui_model_cycle_rewind_depth, {100}},
        {"rewind interval", &s.rewind_interval, 1, qui_model_cycle_rewind_interval, {4, 8, 12, 15, 30, 1}},
        {"rewind interval unknown", &s.rewind_interval, 7, qui_model_cycle_rewind_interval, {30}},
        {"supersampling 0", &s.supersampling, 0, qui_model_cycle_supersampling, {2, 3, 4, 1}},
        {"supersampling 7", &s.supersampling, 7, qui_model_cycle_supersampling, {1}},
        {"present target", &s.present_target, 0, qui_model_cycle_present_target, {90, 120, 144, 165, 240, 0}},
        {"present target unknown", &s.present_target, 77, qui_model_cycle_present_target, {90}},
        {"screen model", &s.screen_model, -2, qui_model_cycle_screen_model, {1, 2, 3, 0}},
        {"texture filter without list", &s.texture_filter, 0, qui_model_cycle_texture_filter, {1, 0}},
    };
    // The cases share one settings record, and steps() rewrites only the field under test. Every
    // other field keeps what earlier cases left in it, so a cycler that depends on a second field
    // needs that field set explicitly.
    for (Case &c : cases)
        EXPECT_EQ(steps(m, c.field, c.start, c.cycle, static_cast<int>(c.expect.size())), c.expect) << c.what;

    // 1000 is not one of the widths stepped to here, so the first call moves up to the next larger
    // one, 1280. This cycler also returns the width it chose, which is why steps() is not used.
    s.internal_width = 1000;
    EXPECT_EQ(qui_model_cycle_internal_resolution(m), 1280);
    EXPECT_EQ(qui_model_cycle_internal_resolution(m), 1600);
}

// A cycler checks for itself that its setting is offered, so a caller that does not hide the
// control still cannot change the value.
TEST_F(ModelTest, GatedCyclersDoNothingWithoutTheirOffer)
{
    QuiModel *m = init();
    m->has_rewind = false;
    // Both start values lie inside their tables: without the gate, 100 would become 150 and the
    // movie filter's 2 would become 3. An unchanged value therefore proves the gate and not a dead
    // end in the table.
    m->settings.rewind_depth = 100;
    qui_model_cycle_rewind_depth(m);
    EXPECT_EQ(m->settings.rewind_depth, 100);
    m->has_fmv_filter = false;
    m->settings.fmv_filter = 2;
    qui_model_cycle_fmv_filter(m);
    EXPECT_EQ(m->settings.fmv_filter, 2);
}

TEST_F(ModelTest, PresentTargetWithA144HzLimit)
{
    // The limit belongs to the host's configuration and is set before init(), unlike the has_
    // flags that other tests change on the finished model.
    host.config.present_target_limit = 144;
    QuiModel *m = init();
    // The limit is inclusive: 144 is still visited, while 165 and 240 are skipped and the lap
    // closes at 0.
    EXPECT_EQ(steps(m, &m->settings.present_target, 0, qui_model_cycle_present_target, 4),
              (std::vector<int>{90, 120, 144, 0}));
    // A stored 240 above the limit is handled like an unknown rate. It goes to 90, the first real
    // rate, and not to 0 as it would when leaving the end of the full table.
    EXPECT_EQ(steps(m, &m->settings.present_target, 240, qui_model_cycle_present_target, 1), (std::vector<int>{90}));
}

TEST_F(ModelTest, AspectCyclerFollowsTheMaskAndTheLock)
{
    QuiModel *m = init();
    // The mask has one bit per aspect index, and 4 is bit 2 alone. From 0 the cycler passes over
    // index 1, reaches 2 and returns to 0, which stays reachable although its own bit is clear.
    m->aspect_mode_mask = 4;
    EXPECT_EQ(steps(m, &m->settings.aspect_index, 0, qui_model_cycle_aspect, 2), (std::vector<int>{2, 0}));
    // With no bit set there is nowhere to go, and the index stays at 1 instead of being reset to
    // 0.
    m->aspect_mode_mask = 0;
    EXPECT_EQ(steps(m, &m->settings.aspect_index, 1, qui_model_cycle_aspect, 1), (std::vector<int>{1}));
    // Bits 1 and 2 give the cycler somewhere to go from 0, so the unchanged index below can only
    // come from the lock.
    m->aspect_mode_mask = 6;
    m->aspect_locked_by_mode = true;
    m->settings.aspect_lock = 1;
    m->settings.fullscreen = 1;
    EXPECT_EQ(steps(m, &m->settings.aspect_index, 0, qui_model_cycle_aspect, 1), (std::vector<int>{0}));
}

TEST_F(ModelTest, LabelsShowTheirValues)
{
    QuiModel *m = init();
    QuiGameSettings &s = m->settings;
    // The setters are lambdas without captures, which convert to plain function pointers. A lambda
    // that captured the record would not compile here, so each one gets the record as its
    // argument.
    struct Case {
        void (*set)(QuiGameSettings &);
        QuiLabelFn label;
        const char *text;
    } cases[] = {
        {[](QuiGameSettings &g) { g.antialiasing = 4; }, qui_model_antialiasing_label, "4x"},
        {[](QuiGameSettings &g) { g.antialiasing = 3; }, qui_model_antialiasing_label, "On"},
        {[](QuiGameSettings &g) { g.rewind_interval = 30; }, qui_model_rewind_interval_label, "30"},
        {[](QuiGameSettings &g) { g.rewind_interval = 7; }, qui_model_rewind_interval_label, "15"},
        {[](QuiGameSettings &g) { g.rewind_depth = 75; }, qui_model_rewind_depth_label, "50"},
        {[](QuiGameSettings &g) { g.sample_rate = 44100; }, qui_model_sample_rate_label, "44100 Hz"},
        {[](QuiGameSettings &g) { g.present_target = 0; }, qui_model_present_target_label, "Display refresh"},
        {[](QuiGameSettings &g) { g.present_target = 144; }, qui_model_present_target_label, "144 fps"},
        {[](QuiGameSettings &g) { g.supersampling = 0; }, qui_model_supersampling_label, "1x"},
        {[](QuiGameSettings &g) { g.supersampling = 7; }, qui_model_supersampling_label, "4x"},
        {[](QuiGameSettings &g) {
             // Index 0 gives a 4:3 picture: 1000 * 3 / 4 = 750. The label shows the stored width
             // even though the cycler would never stop at it.
             g.internal_width = 1000;
             g.aspect_index = 0;
         },
         qui_model_internal_resolution_label, "1000 \u00d7 750"},
        {[](QuiGameSettings &g) {
             // Index 2 is 21:9, and 1920 * 9 / 21 is 822.86. The expected 822 shows that the
             // height is cut and not rounded.
             g.internal_width = 1920;
             g.aspect_index = 2;
         },
         qui_model_internal_resolution_label, "1920 \u00d7 822"},
        {[](QuiGameSettings &g) { g.sharp_filter = 1; }, qui_model_scaling_filter_label, "Sharp fractional"},
        {[](QuiGameSettings &g) {
             // The case before this one left sharp_filter at 1, and sharp wins over linear in the
             // label. Without this line the text would still be "Sharp fractional".
             g.sharp_filter = 0;
             g.linear_filter = 1;
         },
         qui_model_scaling_filter_label, "Linear"},
        {[](QuiGameSettings &g) { g.fullscreen = 7; }, qui_model_fullscreen_mode_label, "Exclusive"},
        {[](QuiGameSettings &g) { g.fullscreen = -1; }, qui_model_fullscreen_mode_label, "Off"},
        {[](QuiGameSettings &g) { g.vsync_mode = 3; }, qui_model_vsync_mode_label, "Adaptive"},
        {[](QuiGameSettings &g) { g.vsync_mode = 9; }, qui_model_vsync_mode_label, "On"},
        {[](QuiGameSettings &g) { g.fmv_filter = 2; }, qui_model_fmv_filter_label, "Bilinear"},
        {[](QuiGameSettings &g) { g.audio_device[0] = 0; }, qui_model_audio_device_label, "(system default)"},
        {[](QuiGameSettings &g) { g.aspect_index = 9; }, qui_model_aspect_label, "21:9 (Ultrawide)"},
        {[](QuiGameSettings &g) { g.screen_model = 1; }, qui_model_screen_model_label, "CRT"},
        {[](QuiGameSettings &g) { g.texture_filter = 1; }, qui_model_texture_filter_label, "Bilinear"},
    };
    // Order matters here: the cases run on one record that is not reset between them, so each
    // setter has to write every field its label depends on.
    for (Case &c : cases) {
        c.set(s);
        EXPECT_STREQ(c.label(m), c.text);
    }
    // A label function called without a model still returns a usable text, so drawing code need
    // not test for null first.
    EXPECT_STREQ(qui_model_scaling_filter_label(nullptr), "Nearest");
    EXPECT_STREQ(qui_model_fmv_filter_label(nullptr), "Bicubic");
    EXPECT_STREQ(qui_model_screen_layout_label(m), "Default");
    EXPECT_STREQ(qui_model_language_label(m), "");
    // A strength of 0 stands for "never chosen" and is read as 50. The getter substitutes the
    // value on reading; the toggle in a later test stores it.
    s.scanline_strength = 0;
    EXPECT_EQ(qui_model_scanline_strength(m), 50);
}

TEST_F(ModelTest, MeasurementCountsDistinctLabelsAndLeavesTheRecordAlone)
{
    QuiModel *m = init();
    m->settings.antialiasing = 2;
    m->settings.sample_rate = 48000;
    // The callback knows nothing of the model. It gets this variable through the user pointer and
    // keeps the longest length seen, the way a page would find the width its button needs.
    int widest = 0;
    auto measure = [](const char *label, void *user) {
        int *w = static_cast<int *>(user);
        if (static_cast<int>(strlen(label)) > *w)
            *w = static_cast<int>(strlen(label));
    };
    // The result counts different labels, here one for each of the values 0, 2, 4 and 8. Labels
    // like "4x" have two characters, so the widest one, with three, is another of them.
    EXPECT_EQ(qui_model_measure_cycle_labels(m, qui_model_cycle_antialiasing, qui_model_antialiasing_label, measure,
                                             &widest),
              4);
    EXPECT_EQ(widest, 3);
    // The cycler works on the model's own settings, so measuring has to put the value back.
    // Otherwise drawing a page would change what the player chose.
    EXPECT_EQ(m->settings.antialiasing, 2);
    EXPECT_EQ(qui_model_measure_cycle_labels(m, qui_model_cycle_sample_rate, qui_model_sample_rate_label, measure,
                                             &widest),
              4);
    EXPECT_EQ(m->settings.sample_rate, 48000);
    // Without a cycler there is nothing to walk through, and the count is 0.
    EXPECT_EQ(qui_model_measure_cycle_labels(m, nullptr, qui_model_sample_rate_label, measure, &widest), 0);
}

TEST_F(ModelTest, TogglesAndSettersKeepTheirGatesAndClamps)
{
    QuiModel *m = init();
    QuiGameSettings &s = m->settings;

    // Out-of-range scales are pulled to the nearest end, 9 to 6 and 0 to 1, and not refused.
    qui_model_set_window_scale(m, 9);
    EXPECT_EQ(s.window_scale, 6);
    qui_model_set_window_scale(m, 0);
    EXPECT_EQ(s.window_scale, 1);
    qui_model_set_fullscreen_mode(m, 1);
    // In a fullscreen mode the window scale is locked, so this valid 4 is ignored and the 1 from
    // above remains.
    qui_model_set_window_scale(m, 4);
    EXPECT_EQ(s.window_scale, 1);
    // The fullscreen setter clamps as well: 5 becomes 2, the highest mode.
    qui_model_set_fullscreen_mode(m, 5);
    EXPECT_EQ(s.fullscreen, 2);

    // Both ends of the volume are crossed: 3 - 5 would be -2 and stops at 0, 98 + 5 would be 103
    // and stops at 100.
    s.volume = 3;
    qui_model_step_volume(m, -5);
    EXPECT_EQ(s.volume, 0);
    s.volume = 98;
    qui_model_step_volume(m, 5);
    EXPECT_EQ(s.volume, 100);

    // Vsync modes are refused rather than clamped. 0 and 5 are outside the range, while 4 is a
    // real mode that needs variable refresh, as the accepted call after the loop shows.
    for (int bad : {0, 5, 4}) {
        s.vsync_mode = 1;
        qui_model_set_vsync_mode(m, bad);
        EXPECT_EQ(s.vsync_mode, 1) << bad;
    }
    m->vsync_has_vrr = true;
    qui_model_set_vsync_mode(m, 4);
    EXPECT_EQ(s.vsync_mode, 4);
    // The toggle knows only modes 1 and 2. From adaptive, 3, it goes to 2 first and then on to 1,
    // so the earlier special mode is not restored.
    s.vsync_mode = 3;
    qui_model_toggle_vsync(m);
    EXPECT_EQ(s.vsync_mode, 2);
    qui_model_toggle_vsync(m);
    EXPECT_EQ(s.vsync_mode, 1);

    m->has_scanlines = true;
    // Switching on with no strength stored fills in 50, so that the effect is visible at once.
    s.scanline_strength = 0;
    qui_model_toggle_scanlines(m);
    EXPECT_EQ(s.scanline_strength, 50);
    // A strength already chosen survives being switched on and then off again; the toggle writes
    // it only when it is 0.
    s.scanlines = 0;
    s.scanline_strength = 30;
    qui_model_toggle_scanlines(m);
    EXPECT_EQ(s.scanline_strength, 30);
    qui_model_toggle_scanlines(m);
    EXPECT_EQ(s.scanlines, 0);
    EXPECT_EQ(s.scanline_strength, 30);

    // Leaving the sharp filter clears its flag. The same start state is used again below with the
    // offer withdrawn, where the flag has to stay.
    s.sharp_filter = 1;
    s.linear_filter = 0;
    qui_model_toggle_linear_filter(m);  // the NES host offers the scaling filter
    EXPECT_EQ(s.sharp_filter, 0);
    m->has_scaling_filter = false;
    s.sharp_filter = 1;
    s.linear_filter = 0;
    qui_model_toggle_linear_filter(m);
    EXPECT_EQ(s.sharp_filter, 1);

    s.hd_pack_enabled = 0;
    qui_model_toggle_hd_pack(m);  // HD textures are not offered by the NES host
    EXPECT_EQ(s.hd_pack_enabled, 0);
    s.integer_scale = 0;
    qui_model_toggle_integer_scale(m);
    EXPECT_EQ(s.integer_scale, 1);
    s.rewind_enabled = 1;
    qui_model_toggle_rewind(m);
    EXPECT_EQ(s.rewind_enabled, 0);

    // The stylus setting has three states: 0 was never set and counts as on, -1 is off and 1 is
    // on. Once toggled it moves between -1 and 1, so an explicit choice can be told from the
    // default.
    m->has_virtual_stylus = true;
    s.virtual_stylus = 0;
    EXPECT_TRUE(qui_model_virtual_stylus_on(m));
    qui_model_toggle_virtual_stylus(m);
    EXPECT_EQ(s.virtual_stylus, -1);
    qui_model_toggle_virtual_stylus(m);
    EXPECT_EQ(s.virtual_stylus, 1);

    // 0.5 is the upper limit, and a float holds it exactly, so the plain comparison is enough.
    qui_model_set_mouse_sensitivity(m, 0.9f);
    EXPECT_EQ(s.mouse_sensitivity, 0.5f);
    // Any negative button becomes -1, so there is one value for "none" to test for.
    qui_model_set_mouse_button(m, 1, -7);
    EXPECT_EQ(s.mouse_buttons[1], -1);
    qui_model_set_mouse_button(m, 3, 2);
    // The device name is cut to 127 characters instead of being refused. A null name clears it,
    // and the label shows an empty one as "(system default)".
    std::string longname(200, 'd');
    qui_model_set_audio_device(m, longname.c_str());
    EXPECT_EQ(strlen(s.audio_device), 127u);
    qui_model_set_audio_device(m, nullptr);
    EXPECT_STREQ(s.audio_device, "");
}

TEST_F(ModelTest, RecordReplayOnlyWhenOfferedAndNotRunning)
{
    host.config.has_record_replay = 1;
    QuiModel *m = init();
    EXPECT_TRUE(qui_model_has_record_replay(m));
    qui_model_toggle_record_replay(m);
    EXPECT_EQ(m->settings.record_replay, 1);
    EXPECT_EQ(qui_model_record_replay_hint(m), nullptr);
    // The setting is 1 at this point, so a toggle that ignored the running game would turn it to
    // 0.
    m->game_running = true;
    qui_model_toggle_record_replay(m);
    EXPECT_EQ(m->settings.record_replay, 1);
}

TEST_F(ModelTest, SkipLauncherAsksBeforeTurningOn)
{
    QuiModel *m = init();
    // Switching on only opens the prompt and leaves the setting at 0; the confirm call is what
    // stores it. Cancel closes the prompt without a trace.
    qui_model_toggle_skip_launcher(m);
    EXPECT_TRUE(m->skip_launcher_prompt);
    EXPECT_EQ(m->settings.skip_launcher, 0);
    qui_model_skip_launcher_cancel(m);
    EXPECT_FALSE(m->skip_launcher_prompt);
    qui_model_toggle_skip_launcher(m);
    qui_model_skip_launcher_confirm(m);
    EXPECT_EQ(m->settings.skip_launcher, 1);
    EXPECT_FALSE(m->skip_launcher_prompt);
    // Switching off takes effect at once, with no prompt, because it brings the launcher back and
    // cannot lock the player out of it.
    qui_model_toggle_skip_launcher(m);
    EXPECT_EQ(m->settings.skip_launcher, 0);
    EXPECT_FALSE(m->skip_launcher_prompt);
}

TEST_F(ModelTest, CustomShaderSwitchesToTheOpenGlOutput)
{
    static const char *const ids[] = {"sdl", "opengl"};
    host.config.renderer_ids = ids;
    host.config.renderer_count = 2;
    QuiModel *m = init();
    // A shader path also selects output method 2 and finds the renderer by its id: "opengl" is the
    // second entry, hence index 1. Index and id are updated together and must agree.
    qui_model_set_custom_shader(m, "/shaders/crt.glslp");
    EXPECT_STREQ(m->settings.custom_shader, "/shaders/crt.glslp");
    EXPECT_EQ(m->settings.output_method, 2);
    EXPECT_EQ(m->settings.renderer_index, 1);
    EXPECT_STREQ(m->settings.renderer_id, "opengl");
    // The method is set back first, so that the empty path can show it does not switch the output
    // again.
    m->settings.output_method = 0;
    qui_model_set_custom_shader(m, "");
    EXPECT_STREQ(m->settings.custom_shader, "");
    EXPECT_EQ(m->settings.output_method, 0);
    qui_model_set_custom_shader(m, "x");
    qui_model_clear_custom_shader(m);
    EXPECT_STREQ(m->settings.custom_shader, "");
}

TEST_F(ModelTest, ZapperSwitchesStoreSignedValuesInTheSettings)
{
    host.config.has_zapper = 1;
    host.live.zapper_mouse = 0;  // never set: counts as on
    QuiModel *m = init();
    EXPECT_TRUE(m->zapper_mouse);
    // The model keeps a plain bool, while the settings get -1 for off and 1 for on. Storing 0 for
    // off would read as "never set" on the next start and turn the switch on again.
    qui_model_toggle_zapper_mouse(m);
    EXPECT_FALSE(m->zapper_mouse);
    EXPECT_EQ(m->settings.zapper_mouse, -1);
    qui_model_toggle_zapper_mouse(m);
    EXPECT_EQ(m->settings.zapper_mouse, 1);
    qui_model_toggle_zapper_crosshair(m);
    EXPECT_EQ(m->settings.zapper_crosshair, -1);
}

TEST_F(ModelTest, ZapperSwitchesWithoutHostBindingsGoToTheKeybindsFile)
{
    std::string keybinds = host.path("keybinds.ini");
    host.config.has_zapper = 1;
    // Without host shortcuts the keybinds file is where the switch lives. The setting therefore
    // still holds 1 at the end, where the test above expects -1.
    host.config.host_shortcuts = 0;
    host.config.keybinds_path = keybinds.c_str();
    QuiModel *m = init();
    qui_model_toggle_zapper_crosshair(m);
    std::string text = Host::read_text(keybinds);
    EXPECT_NE(text.find("crosshair"), std::string::npos) << text;
    EXPECT_NE(text.find("false"), std::string::npos) << text;
    EXPECT_EQ(m->settings.zapper_crosshair, 1);
}

TEST_F(ModelTest, SolarTextsAreTrimmedAndCut)
{
    host.config.has_solar_sensor = 1;
    QuiModel *m = init();
    // Blanks and tabs go from both ends first; then the text is cut to seven characters, so the
    // eighth letter of the next example is lost.
    qui_model_set_solar_country(m, " \tDE \t");
    EXPECT_STREQ(m->settings.solar_country, "DE");
    qui_model_set_solar_country(m, "ABCDEFGH");
    EXPECT_STREQ(m->settings.solar_country, "ABCDEFG");
    // Both numbers are clamped: 50 is raised to the minimum 300, and level 12 is lowered to 8.
    qui_model_set_solar_full_sun(m, 50);
    EXPECT_EQ(m->settings.solar_full_sun, 300);
    qui_model_set_solar_level(m, 12);
    EXPECT_EQ(m->settings.solar_level, 8);
}

TEST_F(ModelTest, RestoreDefaultsKeepsRecordReplayAndRepairsTheTables)
{
    // The host's defaults are not taken on trust. Depth 64 is no step of the cycler and comes back
    // as 50, and run-ahead 9 is limited to 4.
    host.defaults.rewind_depth = 64;
    host.defaults.rewind_interval = 30;
    host.defaults.run_ahead = 9;
    host.defaults.volume = 55;
    host.config.has_record_replay = 1;
    QuiModel *m = init();
    EXPECT_TRUE(qui_model_has_default_settings(m));
    // Record and replay is the exception to the restore: it keeps the player's 1, while the volume
    // goes from 10 to the default 55.
    m->settings.record_replay = 1;
    m->settings.volume = 10;
    qui_model_request_restore_defaults(m);
    EXPECT_TRUE(m->restore_defaults_prompt);
    qui_model_restore_default_settings(m);
    EXPECT_FALSE(m->restore_defaults_prompt);
    EXPECT_EQ(m->settings.volume, 55);
    EXPECT_EQ(m->settings.record_replay, 1);
    EXPECT_EQ(m->settings.rewind_depth, 50);
    EXPECT_EQ(m->settings.rewind_interval, 15);
    EXPECT_EQ(m->settings.run_ahead, 4);
}

TEST_F(ModelTest, WithoutDefaultsNothingIsRestored)
{
    host.config.defaults = nullptr;
    QuiModel *m = init();
    EXPECT_FALSE(qui_model_has_default_settings(m));
    qui_model_request_restore_defaults(m);
    EXPECT_FALSE(m->restore_defaults_prompt);
    // These values stand for the player's own choices. Both reset calls must leave them alone when
    // there are no defaults to copy, rather than fill in zeros.
    m->settings.volume = 12;
    m->settings.key_codes[0][0] = 77;
    qui_model_restore_default_settings(m);
    qui_model_reset_player_bindings(m, 0);
    EXPECT_EQ(m->settings.volume, 12);
    EXPECT_EQ(m->settings.key_codes[0][0], 77);
}

TEST_F(ModelTest, ShortcutResetHonoursTheLocks)
{
    QuiModel *m = init();
    // Every slot gets its own default, 100 + i for keys and 200 + i for pads, so a value copied to
    // the wrong slot would be noticed.
    for (int i = 0; i < 16; ++i) {
        m->shortcut_default_keys[i] = 100 + i;
        m->shortcut_default_pads[i] = 200 + i;
        m->settings.shortcut_keys[i] = 1;
        m->settings.shortcut_pads[i] = 1;
    }
    // Bit 2 locks the key of shortcut 2, which keeps its 1. The lock covers keys only: pad 2 is
    // still reset to 202.
    m->shortcut_locked_mask = 0b100;
    qui_model_reset_shortcuts(m);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(m->settings.shortcut_keys[i], i == 2 ? 1 : 100 + i) << i;
    // Slot 12 lies beyond the keys that are reset and keeps its value, although its pad is reset
    // like the others.
    EXPECT_EQ(m->settings.shortcut_keys[12], 1);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(m->settings.shortcut_pads[i], 200 + i);
    // This flag stops the key reset altogether, whatever the mask says; without it, key 0 would go
    // back to 100.
    m->shortcut_keys_fixed = true;
    m->settings.shortcut_keys[0] = 5;
    qui_model_reset_shortcuts(m);
    EXPECT_EQ(m->settings.shortcut_keys[0], 5);
}

TEST_F(ModelTest, PlayerBindingResetClampsThePlayer)
{
    // Only the last player, index 7, gets defaults here. Asking for player 9 must end on that row:
    // key 5 becomes 30 + 5 = 35 and pad 23 becomes 1 + 23 = 24.
    for (int b = 0; b < 24; ++b) {
        host.defaults.key_codes[7][b] = 30 + b;
        host.defaults.pad_codes[7][b] = 1 + b;
    }
    QuiModel *m = init();
    qui_model_reset_player_bindings(m, 9);
    EXPECT_EQ(m->settings.key_codes[7][5], 35);
    EXPECT_EQ(m->settings.pad_codes[7][23], 24);
}

} // namespace
