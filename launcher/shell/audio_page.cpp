// The AUDIO section: the rows that change how the game will sound, each shown
// only when the host, the descriptor or the mod catalog offers it, then the
// "Audio Buffer" option of the low-latency audio mod feature.
#include "launcher/pages/content_pages.h"
#include "launcher/pages/mods_page.h"
#include "launcher/pages/system_section.h"
#include "launcher/shell/settings_pages.h"

#include "launcher/shell/file_request.h"
#include "launcher/shell/shell.h"
#include "launcher/launcher.h"
#include "launcher/model/model.h"
#include "launcher/services/services.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// True when at least one optional row has something to offer: a host soundtrack source, a
// non-empty MSU-1 table, HQ SPU, a language or an output device. Arrays count only together with a
// positive count, so a table with zero entries does not qualify. A null model gives false.
bool qui_audio_has_optional_rows(const QuiModel *m)
{
    return m && (m->soundtrack_source || (m->msu1_soundtracks && m->msu1_soundtrack_count > 0) || m->has_hq_spu ||
                 m->language_count > 0 || (m->audio_devices && m->audio_device_count > 0));
}

// The file request callback receives nothing but a path, so the model it belongs to is parked
// here. It has to be set before each request is opened, and a later request overwrites it.
static QuiModel *msu1_model;

// Completion callback shared by the file and the folder request. A null path leaves the stored
// MSU-1 path as it was.
void qui_audio_msu1_path_picked(const char *path)
{
    if (path && msu1_model)
        qui_model_set_msu1_path(msu1_model, path);
}

// Maps a millisecond value to one of 33 slider positions and picks its caption. The caption
// follows the exact value while the position rounds down: 70 gives position 10 and "Recommended",
// but 73 also gives 10 with "More reserve". Values outside 20-180 are pinned to the nearest end.
int qui_audio_buffer_position(int v, const char **caption)
{
    if (v < 20) {
        *caption = "Experimental";
        return 0;
    }
    if (v > 180) {
        *caption = "More reserve";
        return 32;
    }
    *caption = v == 20 ? "Experimental / Unstable" : v < 70 ? "Experimental" : v == 70 ? "Recommended" : "More reserve";
    // Integer division on the 5 ms grid: 20 gives 0, 70 gives 10 and 180 gives 32.
    return (v - 20) / 5;
}

// Edits the value through its position, so a drag can only produce multiples of 5 from 20 to 180.
// A stored value off that grid stays untouched, and is displayed as it is, until the user moves
// the slider or resets it. Returns true when *v was written.
bool qui_audio_buffer_slider(const char *id, int *v)
{
    const char *caption = "";
    int p = qui_audio_buffer_position(*v, &caption);
    char text[96];
    std::snprintf(text, sizeof text, "%d ms - %s", *v, caption);
    bool changed = false;
    ImGui::PushID(id);
    // The finished text serves as the slider's format string, so the bar shows milliseconds
    // instead of the raw position; it must therefore contain no percent sign. NoInput blocks
    // keyboard entry, where a typed number would be taken as a position and not as milliseconds.
    if (ImGui::SliderInt("##slider", &p, 0, 32, text, ImGuiSliderFlags_AlwaysClamp | ImGuiSliderFlags_NoInput)) {
        *v = 20 + 5 * p;
        changed = true;
    }
    // The caller may have disabled the slider, and by default ImGui reports disabled items as not
    // hovered; the flag keeps the explanation reachable.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        qui_tooltip("%s", "20-180 ms target in 5 ms steps. Next game start only. 70 ms: Recommended/default. "
                                "Below 70 ms: Experimental; 20 ms: unstable. Above 70 ms: more buffer reserve. This is "
                                "not measured speaker latency.");
    if (ImGui::SmallButton(qui_text("Reset to Defaults"))) {
        *v = 70;
        // Reported as a change even if the value was already 70, so the caller writes the option
        // again.
        changed = true;
    }
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        qui_tooltip("%s", "Reset Audio Buffer to 70 ms. Applies at the next game start; other settings are "
                                "unchanged.");
    ImGui::PopID();
    return changed;
}

// Puts the provider's own error text in the status line. A missing last_error callback, a null
// result and an empty string all fall back to the generic message.
static void report_mod_error(QuiModel *m)
{
    const QuarnModProvider *p = m->mods;
    const char *e = p && p->last_error ? p->last_error(p->context) : nullptr;
    qui_model_set_status(m, e && *e ? e : "The mod operation failed.", QUI_STATUS_ERROR);
}

// Finds the low-latency feature in the mod catalog and draws its options. It draws nothing if one
// of the four callbacks used here is missing or the feature is absent or hidden. No value is
// cached: options are read from the provider on each frame.
void qui_audio_buffer_option(QuiModel *m, const QuiTheme *t)
{
    const QuarnModProvider *p = m->mods;
    if (!p || !p->feature_count || !p->feature_info || !p->option_info || !p->set_option)
        return;
    ModFeatureInfo f{};
    bool found = false;
    // The search ends at the first match. Entries whose info cannot be read are skipped and do not
    // end it.
    for (int i = 0, n = p->feature_count(p->context); i < n && !found; ++i) {
        ModFeatureInfo x{};
        if (!p->feature_info(p->context, i, &x))
            continue;
        if (!qui_mods_feature_visible(p, &x))
            continue;
        if (std::strcmp(x.package_id, "psx.audio.low-latency") == 0 && std::strcmp(x.feature_id, "low-latency-audio") == 0) {
            f = x;
            found = true;
        }
    }
    if (!found)
        return;
    ImGui::PushID("audio_buffer_settings");
    // Disabled scopes nest in ImGui, so a writable option inside this one still stays grey while
    // mods cannot be edited or the feature is off.
    ImGui::BeginDisabled(!qui_model_mods_editable(m) || !f.enabled);
    for (uint32_t i = 0; i < f.option_count; ++i) {
        ModOptionInfo o{};
        if (!p->option_info(p->context, f.package_id, f.feature_id, int32_t(i), &o))
            continue;
        // The slider has 20, 180 and 5 built into its arithmetic, so the option is drawn only if
        // its declared range matches exactly. With another range, positions would translate into
        // values the option does not declare.
        if (std::strcmp(o.id, "target_ms") == 0 && o.min == 20 && o.max == 180 && o.step == 5) {
            ImGui::BeginDisabled(o.read_only != 0);
            qui_row_label_hint("Audio Buffer", t, 150);
            // Option values travel as text. Text that is not a number becomes 0, which the slider
            // shows at its left end without writing anything back.
            int v = std::atoi(o.value);
            ImGui::SetNextItemWidth(150);
            // The slider call has to stand first in the condition: short-circuiting on read_only
            // would stop a read-only option from being drawn at all.
            if (qui_audio_buffer_slider("##buffer", &v) && !o.read_only) {
                char text[16];
                std::snprintf(text, sizeof text, "%d", v);
                if (!p->set_option(p->context, f.package_id, f.feature_id, o.id, text))
                    report_mod_error(m);
            }
            ImGui::EndDisabled();
        } else if (std::strcmp(o.id, "diagnostics") == 0) {
            qui_widget_mod_option(m, &f, &o);
        }
    }
    ImGui::TextDisabled("%s", qui_text("Applies at next game start."));
    ImGui::EndDisabled();
    ImGui::PopID();
}

// Precondition for managed_soundtrack, which calls into the source without checking these
// callbacks again. The note and the two import kind names are optional and are tested where they
// are used.
static bool soundtracks_offered(const QuiSoundtrackOps *o)
{
    return o && o->count && o->get && o->selected && o->select;
}

// The host's managed soundtracks: which one plays, its note, and the import buttons of
// the custom-content kinds that bring music.
static void managed_soundtrack(QuiModel *m)
{
    const QuiSoundtrackOps *o = m->soundtrack_source;
    const char *chosen_text = o->selected(o->user);
    // A private copy keeps the comparisons below steady for the whole frame, even when select() is
    // called halfway through the list. Null and empty both mean the installed pack music.
    const std::string chosen = chosen_text ? chosen_text : "";
    const int n = o->count(o->user);
    char preview[128] = "";
    // Stops once a label has been copied. If the chosen name is not in the list the preview stays
    // empty, and the fallback below tells "nothing chosen" apart from "chosen but not installed".
    for (int i = 0; i < n && !preview[0]; ++i) {
        QuiSoundtrack e;
        if (qui_model_soundtrack_get(m, i, &e) && chosen == e.name)
            std::snprintf(preview, sizeof preview, "%s", e.label);
    }
    if (!preview[0])
        std::snprintf(preview, sizeof preview, "%s",
                      qui_text(chosen.empty() ? "Installed pack music" : "Previously selected soundtrack (not installed)"));
    ImGui::TextUnformatted(qui_text("Soundtrack"));
    ImGui::SetNextItemWidth(-1);
    // The choice is locked while an import is running.
    ImGui::BeginDisabled(qui_model_importer_busy(m));
    if (qui_combo_begin("##managed_soundtrack", preview)) {
        if (ImGui::Selectable(qui_text("Installed pack music"), chosen.empty()))
            o->select(o->user, "");
        for (int i = 0; i < n; ++i) {
            QuiSoundtrack e;
            if (!qui_model_soundtrack_get(m, i, &e))
                continue;
            // Scoping by index keeps two soundtracks with the same label from sharing an ImGui ID.
            ImGui::PushID(i);
            if (ImGui::Selectable(e.label, chosen == e.name))
                o->select(o->user, e.name);
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    ImGui::EndDisabled();
    if (o->note && *o->note)
        qui_text_wrapped(qui_text(o->note));
    const QuiContentImporterOps *importer = m->custom_content;
    if (!importer || !importer->kind_count || !importer->kind_get)
        return;
    for (int i = 0, kinds = importer->kind_count(importer->user); i < kinds; ++i) {
        QuiImportKind k;
        if (!qui_model_importer_kind(m, i, &k))
            continue;
        const bool folder = qui_import_kind_is_folder(&k);
        // A folder kind is compared with the source's music folder kind and any other kind with
        // its music pack kind. A null name on the source hides the matching button.
        const char *music = folder ? o->music_folder_kind : o->music_pack_kind;
        if (!music || std::strcmp(k.id, music) != 0)
            continue;
        ImGui::PushID(i);
        // A second import cannot be started while the file browser or the name prompt is already
        // open.
        ImGui::BeginDisabled(qui_browser.open || m->name_prompt_open);
        if (ImGui::Button(qui_text(folder ? "Import music folder..." : "Import music pack...")))
            qui_custom_content_import_begin(m, &k);
        ImGui::EndDisabled();
        ImGui::PopID();
    }
}

// Draws the page in immediate mode: each widget reads the current setting and applies a click at
// once. Most changes go through qui_model functions, while the sound switch writes its setting
// directly. Rows without backing data are left out. A null model or theme draws nothing.
void qui_page_audio(QuiModel *m, const QuiTheme *t)
{
    if (!m || !t)
        return;
    qui_section_header(qui_text("AUDIO"));
    QuiGameSettings &s = m->settings;

    if (qui_host_folder_table && qui_host_folder_table->sound_switch) {
        qui_row_label_hint("Enable sound", t, ImGui::GetFrameHeight());
        bool on = s.sound_enabled != 0;
        if (ImGui::Checkbox("##host_sound_enabled", &on))
            s.sound_enabled = on ? 1 : 0;
    }

    float rate_w = 0;
    if (s.sample_rate > 0 && !(m->console && m->console->no_sample_rate_row)) {
        float widest = 0;
        // The button is sized for the widest label in the cycle, so its width does not jump as the
        // user clicks through the rates.
        qui_model_measure_cycle_labels(m, qui_model_cycle_sample_rate, qui_model_sample_rate_label,
                                       qui_measure_label_width, &widest);
        rate_w = qui_row_control_width("Sample rate", t, widest, false);
        qui_row_label_hint("Sample rate", t, rate_w);
        if (qui_cycle_button(qui_model_sample_rate_label(m), ImVec2(rate_w, 30)))
            qui_model_cycle_sample_rate(m);
        if (ImGui::IsItemHovered())
            qui_tooltip("%s", qui_text("Choose the host audio output sample rate. Game and music speed stay "
                                             "unchanged."));
    }

    // Volume: "-", the value centred in a 74-pixel slot, "+".
    qui_row_label_hint("Volume", t, 150);
    // The row adds up to the 150 pixels requested above: 32 for "-", 6 of gap, 74 for the value, 6
    // of gap and 32 for "+".
    ImGui::PushID("vol");
    if (ImGui::Button("-", ImVec2(32, 30)))
        qui_model_step_volume(m, -5);
    ImGui::SameLine(0, 6);
    char value[16];
    std::snprintf(value, sizeof value, "%d%s", s.volume, "%");
    const float slot_x = ImGui::GetCursorPosX();
    const float vw = ImGui::CalcTextSize(value).x;
    // Half of the leftover space goes before the text: a 30-pixel value starts 22 pixels into the
    // slot. The lower bound of zero keeps text wider than the slot from sliding back under "-".
    ImGui::SetCursorPosX(slot_x + std::max(0.0f, (74 - vw) / 2));
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(value);
    ImGui::SameLine(0, 0);
    // Measured from the slot's start and not from the end of the text, so "+" stays put when the
    // value goes from two digits to three.
    ImGui::SetCursorPosX(slot_x + 74 + 6);
    if (ImGui::Button("+", ImVec2(32, 30)))
        qui_model_step_volume(m, 5);
    if (ImGui::IsItemHovered())
        qui_tooltip("%s", qui_text("Adjust the game's output volume."));
    ImGui::PopID();

    if (m->audio_devices && m->audio_device_count > 0) {
        qui_row_label("Output device", t, 0);
        ImGui::SetNextItemWidth(-1);
        if (qui_combo_begin("##audiodev", qui_model_audio_device_label(m))) {
            // An empty device name in the settings stands for the system default, and the setter
            // receives null for it.
            if (ImGui::Selectable(qui_text("(system default)"), s.audio_device[0] == '\0'))
                qui_model_set_audio_device(m, nullptr);
            for (int i = 0; i < m->audio_device_count; ++i) {
                const char *d = m->audio_devices[i];
                // Nameless devices are skipped, since an empty name could not be told apart from
                // the default.
                if (!d || !*d)
                    continue;
                ImGui::PushID(i);
                if (ImGui::Selectable(d, std::strcmp(d, s.audio_device) == 0))
                    qui_model_set_audio_device(m, d);
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
    }
    if (m->has_hq_spu) {
        qui_row_label_hint("High-quality SPU", t, ImGui::GetFrameHeight());
        bool on = s.hq_spu != 0;
        if (ImGui::Checkbox("##spuhq", &on))
            qui_model_toggle_hq_spu(m);
        if (ImGui::IsItemHovered())
            qui_tooltip("%s", qui_text("Enhance supported SPU voices after verification. CD/XA movie audio "
                                             "immediately uses the full original mix; other unsupported mixes fall "
                                             "back after verification. No extra delay is added."));
    }
    if (m->has_msu1) {
        bool on = s.msu1_enabled != 0;
        if (ImGui::Checkbox(qui_text("Enable MSU-1 music"), &on))
            qui_model_toggle_msu1(m);
        // The host's soundtrack list appears under the MSU-1 switch and does not depend on
        // msu1_no_soundtrack_choice, which hides only the table and path controls below.
        if (soundtracks_offered(m->soundtrack_source))
            managed_soundtrack(m);
        if (!m->msu1_no_soundtrack_choice) {
            if (m->msu1_soundtracks && m->msu1_soundtrack_count > 0) {
                // Stays in place when no named entry matches, which covers both an empty selection
                // and a name missing from the table.
                const char *preview = "Custom...";
                for (int i = 0; i < m->msu1_soundtrack_count; ++i)
                    if (m->msu1_soundtracks[i].name && *m->msu1_soundtracks[i].name &&
                        std::strcmp(m->msu1_soundtracks[i].name, s.msu1_soundtrack) == 0)
                        preview = m->msu1_soundtracks[i].label;
                ImGui::SetNextItemWidth(-1);
                if (qui_combo_begin("##msu_soundtrack", qui_text(preview))) {
                    for (int i = 0; i < m->msu1_soundtrack_count; ++i) {
                        const QuiMsu1SoundtrackEntry &e = m->msu1_soundtracks[i];
                        // An entry without a name is listed but disabled, because an empty name is
                        // how the custom choice is stored.
                        const bool empty = !e.name || !*e.name;
                        ImGui::PushID(i);
                        if (ImGui::Selectable(e.label ? e.label : "", !empty && std::strcmp(e.name, s.msu1_soundtrack) == 0,
                                              empty ? ImGuiSelectableFlags_Disabled : 0))
                            qui_model_set_msu1_soundtrack(m, e.name);
                        ImGui::PopID();
                    }
                    // Choosing "Custom..." clears the named soundtrack and opens the file request
                    // straight away. The path row below becomes visible as soon as the stored name
                    // is empty.
                    if (ImGui::Selectable(qui_text("Custom..."), s.msu1_soundtrack[0] == '\0')) {
                        qui_model_set_msu1_soundtrack(m, "");
                        msu1_model = m;
                        qui_file_request_open(m, "Select MSU-1 music file", {"*.msu"}, "MSU-1 music",
                                              qui_audio_msu1_path_picked);
                    }
                    ImGui::EndCombo();
                }
            } else {
                ImGui::SameLine(0, 14);
            }
            // The path matters only when there is no table to choose from or the custom entry is
            // active.
            if (!(m->msu1_soundtracks && m->msu1_soundtrack_count > 0) || s.msu1_soundtrack[0] == '\0') {
                char shown[192];
                // Reserves 78 pixels for the Browse button plus the gap: with 400 available and a
                // spacing of 8, the path gets 314. At least 50 is kept in a narrow window.
                const float room = std::max(ImGui::GetContentRegionAvail().x - 78 - t->spacing_small, 50.0f);
                qui_fit_text_start(s.msu1_path[0] ? s.msu1_path : "(not set)", room, shown, sizeof shown);
                ImGui::AlignTextToFramePadding();
                ImGui::TextColored(qui_theme_vec4(t->text_muted), "%s", shown);
                ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 78);
                if (ImGui::Button(qui_text("Browse"), ImVec2(78, 30))) {
                    msu1_model = m;
                    // With a table the custom choice is a single .msu file; without one a whole
                    // folder is requested. Both end in the same callback.
                    if (m->msu1_soundtracks && m->msu1_soundtrack_count > 0)
                        qui_file_request_open(m, "Select MSU-1 music file", {"*.msu"}, "MSU-1 music",
                                              qui_audio_msu1_path_picked);
                    else
                        qui_file_request_folder(m, "Select MSU-1 music folder", qui_audio_msu1_path_picked);
                }
            }
        }
    }
    if (m->language_count > 0) {
        ImGui::Dummy(ImVec2(0, 6));
        qui_section_header(qui_text("LOCALIZATION"));
        float widest = 0;
        qui_model_measure_cycle_labels(m, qui_model_cycle_language, qui_model_language_label, qui_measure_label_width,
                                       &widest);
        const float w = qui_row_control_width("Language", t, widest, false);
        qui_row_label_hint("Language", t, w);
        if (qui_cycle_button(qui_model_language_label(m), ImVec2(w, 30)))
            qui_model_cycle_language(m);
    }
    qui_audio_buffer_option(m, t);
}
