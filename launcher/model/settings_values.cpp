// The value lists of the settings rows: each row's cycler steps its field to the next
// value of a fixed list, and its label turns the value into the button's text.
#include "launcher/launcher.h"
#include "launcher/model/model.h"

#include "launcher/model/text_util.h"

#include <cstdio>
#include <cstring>

namespace {

// Pairs a cycler with a label for most rows, both reading the same field of the settings. A cycler
// finds the stored value in its list, steps on and wraps, and a label makes text without changing
// the model. Stored values may be outside the list, so each side has its own fallback, and for
// several rows the two agree on it. Lists given by the host replace the built-in ones where
// present. The last function runs such a pair on a scratch model to measure the texts a row can
// show.
const int kSampleRates[] = {32040, 32000, 44100, 48000};
// The first entry, 0, is shown as "Display refresh". The host's count selects how many entries
// from the front are offered.
const int kPresentTargets[] = {0, 90, 120, 144, 165, 240, 360};
const int kRewindDepths[] = {50, 100, 150, 200};
const int kRewindIntervals[] = {1, 4, 8, 12, 15, 30};
const int kInternalWidths[] = {960, 1280, 1600, 1920};
const char *const kAspectNames[] = {"4:3 (Native)", "16:9 (Widescreen)", "21:9 (Ultrawide)"};
const char *const kScreenModelNames[] = {"Raw", "CRT", "Composite", "Trinitron"};
const char *const kFullscreenNames[] = {"Off", "Borderless", "Exclusive"};

// Gives the first match, or -1, which each caller turns into its own fallback.
int index_of(int v, const int *list, int n)
{
    for (int i = 0; i < n; ++i)
        if (list[i] == v)
            return i;
    return -1;
}

// Next index of a list of n, a negative index counting as the first and one past the
// end as the last.
int next_index(int index, int n)
{
    // With n = 3, index 7 clamps to 2 and wraps to 0, while -5 clamps to 0 and moves on to 1. n
    // must be positive, because the remainder divides by it.
    int i = qui_clamp_int(index, 0, n - 1);
    return (i + 1) % n;
}

// Clamps for display and leaves the stored index alone. next_index clamps the same way, so a click
// moves on from the entry on show.
int label_index(int index, int n) { return qui_clamp_int(index, 0, n - 1); }

// The cycler and the label both take their list from here, so the count used for stepping fits the
// names shown. A null model gets the built-in four.
void screen_models(const QuiModel *m, const char *const **names, int *count)
{
    const QuiConsoleDescriptor *d = m ? m->console : nullptr;
    if (d && d->screen_models && d->screen_model_count > 0) {
        *names = d->screen_models;
        *count = d->screen_model_count;
    } else {
        *names = kScreenModelNames;
        *count = 4;
    }
}

} // namespace

void qui_model_cycle_antialiasing(QuiModel *m)
{
    if (!m)
        return;
    int &v = m->settings.antialiasing;
    // Runs 0, 2, 4, 8 and back to 0; a value outside the chain, such as 3, also goes to 0.
    v = v == 0 ? 2 : v == 2 ? 4 : v == 4 ? 8 : 0;
}

void qui_model_cycle_aspect(QuiModel *m)
{
    if (!m)
        return;
    QuiGameSettings &s = m->settings;
    // The row is frozen when the host ties it to the mode, the lock is set and the game is not
    // windowed; with one of these missing it cycles.
    if (m->aspect_locked_by_mode && s.aspect_lock && s.fullscreen != 0)
        return;
    // Host names take precedence, and the mode mask is then not consulted.
    if (m->aspect_names && m->aspect_count > 0) {
        s.aspect_index = next_index(s.aspect_index, m->aspect_count);
        return;
    }
    if (m->aspect_mode_mask == 0)
        return;
    int i = qui_clamp_int(s.aspect_index, 0, 2);
    do {
        // Skips modes whose bit is clear, but stops at 0 whatever its bit, so the loop ends within
        // three steps. With mask 5, index 0 passes over 1 to 2, and the next click returns to 0.
        i = (i + 1) % 3;
    } while (i != 0 && !(m->aspect_mode_mask & (1u << i)));
    s.aspect_index = i;
}

void qui_model_cycle_screen_layout(QuiModel *m)
{
    if (m && m->screen_layout_names && m->screen_layout_count > 0)
        m->settings.screen_layout = next_index(m->settings.screen_layout, m->screen_layout_count);
}

void qui_model_cycle_fmv_filter(QuiModel *m)
{
    if (!m || !m->has_fmv_filter)
        return;
    int v = m->settings.fmv_filter;
    // An unknown value counts as 4, which is also how the label shows it, so the next click gives
    // 1.
    if (v < 1 || v > 4)
        v = 4;
    m->settings.fmv_filter = v % 4 + 1;
}

void qui_model_cycle_sample_rate(QuiModel *m)
{
    if (!m)
        return;
    int i = index_of(m->settings.sample_rate, kSampleRates, 4);
    // An unknown rate goes to 32000, not to the first entry of the list.
    m->settings.sample_rate = i < 0 ? 32000 : kSampleRates[(i + 1) % 4];
}

void qui_model_cycle_present_target(QuiModel *m)
{
    if (!m || m->present_target_count < 2)
        return;
    // The table has seven entries, so a larger count is cut to 7. A count of 3 cycles 0, 90 and
    // 120, and a value outside those counts as 0 and moves to 90.
    int n = m->present_target_count > 7 ? 7 : m->present_target_count;
    int i = index_of(m->settings.present_target, kPresentTargets, n);
    m->settings.present_target = kPresentTargets[((i < 0 ? 0 : i) + 1) % n];
}

void qui_model_cycle_language(QuiModel *m)
{
    if (!m || m->language_count <= 0)
        return;
    int v = m->settings.language_index;
    // A negative index would give a negative remainder below -1, so it counts as the first
    // language and the click selects the second, if there is one.
    if (v < 0)
        v = 0;
    m->settings.language_index = (v + 1) % m->language_count;
}

void qui_model_cycle_rewind_depth(QuiModel *m)
{
    if (!m || !m->has_rewind)
        return;
    int i = index_of(m->settings.rewind_depth, kRewindDepths, 4);
    // An unknown depth counts as 50, the number its label shows, so the next click gives 100.
    m->settings.rewind_depth = kRewindDepths[((i < 0 ? 0 : i) + 1) % 4];
}

void qui_model_cycle_rewind_interval(QuiModel *m)
{
    if (!m || !m->has_rewind)
        return;
    int i = index_of(m->settings.rewind_interval, kRewindIntervals, 6);
    // Index 4 is 15, the number the label shows for an unknown interval, so the next click gives
    // 30.
    m->settings.rewind_interval = kRewindIntervals[((i < 0 ? 4 : i) + 1) % 6];
}

void qui_model_cycle_scaling_filter(QuiModel *m)
{
    if (!m || !m->has_scaling_filter)
        return;
    QuiGameSettings &s = m->settings;
    // The order is nearest, linear, sharp and back to nearest. Sharp is tested first, so a model
    // with both flags set returns to nearest, and each step leaves at most one flag on.
    if (s.sharp_filter) {
        s.sharp_filter = 0;
        s.linear_filter = 0;
    } else if (s.linear_filter) {
        s.linear_filter = 0;
        s.sharp_filter = 1;
    } else {
        s.linear_filter = 1;
    }
}

void qui_model_cycle_screen_model(QuiModel *m)
{
    if (!m)
        return;
    const char *const *names;
    int n;
    screen_models(m, &names, &n);
    m->settings.screen_model = next_index(m->settings.screen_model, n);
}

void qui_model_cycle_supersampling(QuiModel *m)
{
    if (!m)
        return;
    // Clamped before stepping, so 0 counts as 1 and moves to 2, and 9 counts as 4 and wraps to 1.
    int v = qui_clamp_int(m->settings.supersampling, 1, 4);
    m->settings.supersampling = v % 4 + 1;
}

int qui_model_cycle_internal_resolution(QuiModel *m)
{
    if (!m)
        return 0;
    int i = index_of(m->settings.internal_width, kInternalWidths, 4);
    // An unknown width goes to 1280. A stored 0 is shown as 960, so the click still looks like one
    // step up. The new width is returned, 0 without a model.
    m->settings.internal_width = i < 0 ? 1280 : kInternalWidths[(i + 1) % 4];
    return m->settings.internal_width;
}

void qui_model_cycle_texture_filter(QuiModel *m)
{
    if (!m)
        return;
    if (m->texture_filter_values && m->texture_filter_count > 0) {
        int i = index_of(m->settings.texture_filter, m->texture_filter_values, m->texture_filter_count);
        // The host's values need not run from 0, so the step is made on positions; a value not in
        // the list starts over at the first.
        m->settings.texture_filter =
            i < 0 ? m->texture_filter_values[0] : m->texture_filter_values[(i + 1) % m->texture_filter_count];
    } else {
        m->settings.texture_filter = m->settings.texture_filter ? 0 : 1;
    }
}

const char *qui_model_antialiasing_label(const QuiModel *m)
{
    int v = m ? m->settings.antialiasing : 0;
    switch (v) {
    case 0: return "Off";
    case 2: return "2x";
    case 4: return "4x";
    case 8: return "8x";
    // A sample count outside the cycle, such as 16, still reads as switched on.
    default: return "On";
    }
}

const char *qui_model_aspect_label(const QuiModel *m)
{
    if (!m)
        return kAspectNames[0];
    if (m->aspect_names && m->aspect_count > 0) {
        const char *name = m->aspect_names[label_index(m->settings.aspect_index, m->aspect_count)];
        return name ? name : "";
    }
    return kAspectNames[label_index(m->settings.aspect_index, 3)];
}

const char *qui_model_screen_layout_label(const QuiModel *m)
{
    if (!m || !m->screen_layout_names || m->screen_layout_count <= 0)
        return "Default";
    const char *name = m->screen_layout_names[label_index(m->settings.screen_layout, m->screen_layout_count)];
    return name ? name : "Default";
}

const char *qui_model_fmv_filter_label(const QuiModel *m)
{
    int v = m ? m->settings.fmv_filter : 4;
    return v == 1 ? "Nearest" : v == 2 ? "Bilinear" : v == 3 ? "Sharp" : "Bicubic";
}

const char *qui_model_sample_rate_label(const QuiModel *m)
{
    // The text lives in a static buffer that the next call overwrites, so a caller that needs it
    // longer must copy it.
    static char text[16];
    snprintf(text, sizeof text, "%d Hz", m ? m->settings.sample_rate : 0);
    return text;
}

const char *qui_model_present_target_label(const QuiModel *m)
{
    static char text[24];
    int v = m ? m->settings.present_target : 0;
    if (v == 0)
        return "Display refresh";
    snprintf(text, sizeof text, "%d fps", v);
    return text;
}

const char *qui_model_language_label(const QuiModel *m)
{
    if (!m || !m->language_names || m->language_count <= 0)
        return "";
    const char *name = m->language_names[label_index(m->settings.language_index, m->language_count)];
    return name ? name : "";
}

const char *qui_model_rewind_depth_label(const QuiModel *m)
{
    static char text[16];
    int v = m ? m->settings.rewind_depth : 50;
    // Shows 50 for a depth that is not in the list; the stored value is not corrected here.
    snprintf(text, sizeof text, "%d", index_of(v, kRewindDepths, 4) < 0 ? 50 : v);
    return text;
}

const char *qui_model_rewind_interval_label(const QuiModel *m)
{
    static char text[16];
    int v = m ? m->settings.rewind_interval : 15;
    snprintf(text, sizeof text, "%d", index_of(v, kRewindIntervals, 6) < 0 ? 15 : v);
    return text;
}

const char *qui_model_scaling_filter_label(const QuiModel *m)
{
    if (m && m->settings.sharp_filter)
        return "Sharp fractional";
    if (m && m->settings.linear_filter)
        return "Linear";
    return "Nearest";
}

const char *qui_model_screen_model_label(const QuiModel *m)
{
    const char *const *names;
    int n;
    screen_models(m, &names, &n);
    const char *name = names[label_index(m ? m->settings.screen_model : 0, n)];
    return name ? name : "";
}

const char *qui_model_supersampling_label(const QuiModel *m)
{
    static char text[24];
    int v = m ? m->settings.supersampling : 1;
    if (v <= 1)
        return "1x";
    snprintf(text, sizeof text, "%dx", v > 4 ? 4 : v);
    return text;
}

const char *qui_model_internal_resolution_label(const QuiModel *m)
{
    static char text[32];
    int w = m ? m->settings.internal_width : 960;
    if (w <= 0)
        w = 960;
    int aspect = m ? m->settings.aspect_index : 0;
    // Multiplies before dividing, so the fraction is lost just once: 1280 gives 960 at 4:3 and 720
    // at 16:9, and 1920 at 21:9 gives 822.
    int h = aspect == 1 ? w * 9 / 16 : aspect >= 2 ? w * 9 / 21 : w * 3 / 4;
    snprintf(text, sizeof text, "%d \u00d7 %d", w, h);
    return text;
}

const char *qui_model_texture_filter_label(const QuiModel *m)
{
    if (m && m->texture_filter_names && m->texture_filter_count > 0) {
        // The position in the host's values picks the name, so both lists must run in the same
        // order. Without values, or for an unknown one, the first name is shown.
        int i = m->texture_filter_values
                    ? index_of(m->settings.texture_filter, m->texture_filter_values, m->texture_filter_count)
                    : -1;
        const char *name = m->texture_filter_names[i < 0 ? 0 : i];
        return name ? name : "";
    }
    return (m && m->settings.texture_filter) ? "Bilinear" : "Nearest";
}

const char *qui_model_fullscreen_mode_label(const QuiModel *m)
{
    int v = m ? m->settings.fullscreen : 0;
    return v < 0 ? "Off" : kFullscreenNames[v > 2 ? 2 : v];
}

const char *qui_model_vsync_mode_label(const QuiModel *m)
{
    int v = m ? m->settings.vsync_mode : 1;
    // Any mode other than 2, 3 and 4 reads as "On", values out of range included.
    return v == 2 ? "Off" : v == 3 ? "Adaptive" : v == 4 ? "VRR" : "On";
}

const char *qui_model_audio_device_label(const QuiModel *m)
{
    return (m && m->settings.audio_device[0]) ? m->settings.audio_device : "(system default)";
}

int qui_model_scanline_strength(const QuiModel *m)
{
    int v = m ? m->settings.scanline_strength : 50;
    // An unset or out-of-range strength reads as 50, the number the scanline toggle stores in
    // place of 0.
    return (v >= 1 && v <= 100) ? v : 50;
}

int qui_model_measure_cycle_labels(const QuiModel *m, QuiCycleFn cycle, QuiLabelFn label, QuiMeasureFn measure,
                                   void *user)
{
    if (!m || !cycle || !label || !measure)
        return 0;
    // The scratch copy keeps the live record untouched; it is large, so it is static.
    static QuiModel scratch;
    static char seen[64][64];
    // A byte copy, so pointers inside still lead to the live data: the cycler passed in must
    // change plain fields alone. Scratch and seen are static, so calls must not overlap or nest.
    memcpy(&scratch, m, sizeof scratch);
    int count = 0;
    while (count < 64) {
        const char *text = label(&scratch);
        if (!text)
            text = "";
        // A repeated label ends the round. An FMV filter at 4 gives Bicubic, Nearest, Bilinear and
        // Sharp, then Bicubic again, and the result is 4. 63 characters are compared because that
        // is what a slot holds beside its terminator.
        for (int i = 0; i < count; ++i)
            if (strncmp(seen[i], text, 63) == 0)
                return count;
        qui_copy_text(seen[count], sizeof seen[count], text);
        ++count;
        // Measures the stored copy, which the next label call cannot overwrite as it can a label's
        // static buffer.
        measure(seen[count - 1], user);
        cycle(&scratch);
    }
    return count;
}
