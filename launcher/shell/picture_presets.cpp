// The PlayStation settings tabs ("General", "Display", "PGXP"): the launcher's own
// sections mixed with the options of "psx.runtime.settings" and the enhancement
// packages, and the picture preset switch "Faithful" / "Best" that writes a fixed set
// of option values and launcher settings in one step.
#include "launcher/launcher.h"
#include "launcher/model/model.h"
#include "launcher/services/services.h"
#include "launcher/pages/input_pages.h"
#include "launcher/pages/mods_page.h"
#include "launcher/pages/page_style.h"
#include "launcher/shell/picture_presets.h"
#include "launcher/shell/settings_pages.h"
#include "launcher/shell/shell.h"

#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

void qui_page_system(QuiModel *model, const QuiTheme *theme);

namespace {

const char kPackage[] = "psx.runtime.settings";

// The last two columns are the Faithful and Best values, and a null feature matches any feature of
// the package. Rows with equal values, such as bloom at 0, still matter: either preset writes them
// back, and any other value makes the picture count as custom.
const QuiPicturePresetRow kRows[16] = {
    {kPackage, nullptr, "video.antialiasing", "false", "true"},
    {kPackage, nullptr, "video.texture_filtering", "nearest", "bilinear"},
    {kPackage, nullptr, "video.fmv_filter", "nearest", "bicubic"},
    {kPackage, nullptr, "video.geometry_correction", "false", "true"},
    {kPackage, nullptr, "video.perspective_texturing", "false", "true"},
    {kPackage, nullptr, "video.antialiasing_mode", "off", "fxaa_hq"},
    {kPackage, nullptr, "video.dithering", "on", "fine"},
    {kPackage, nullptr, "video.texture_lod", "off", "mipmap"},
    {kPackage, nullptr, "video.anisotropic_filtering", "1", "16"},
    {kPackage, nullptr, "video.fmv_chroma_smoothing", "false", "true"},
    {kPackage, nullptr, "video.accurate_blending", "true", "true"},
    {kPackage, nullptr, "video.bloom", "0", "0"},
    {kPackage, nullptr, "video.post_shader", "", ""},
    {kPackage, nullptr, "video.crt_filter", "raw", "raw"},
    {kPackage, nullptr, "video.scanlines", "false", "false"},
    {kPackage, nullptr, "video.supersample", "1", "1"},
};
// Kept out of kRows because it takes part only when the launcher has no resolution list of its
// own. With a list, the resolution is set through the model.
const QuiPicturePresetRow kResolutionRow = {kPackage, nullptr, "video.internal_resolution", "1x", "4x"};

// The group names are compared as exact text in qui_psx_settings_group, so a new name here needs a
// branch there. category is the feature id in the settings package whose extra groups are added
// after the fixed ones.
struct TabLayout {
    const char *name;
    const char *groups[3];
    int group_count;
    const char *category;
};
// The position is the tab number. qui_psx_settings_tab draws the preset buttons for number 1, so
// Display has to stay second.
const TabLayout kTabs[3] = {{"General", {"System", "Audio", "Input"}, 3, "general"},
                            {"Display", {"Display", "Image", "Effects"}, 3, "display"},
                            {"PGXP", {"PGXP", "PGXP CPU", nullptr}, 2, "pgxp"}};

// A null model gives a null provider, so callers can test the result alone.
const QuarnModProvider *service(const QuiModel *m)
{
    return m ? m->mods : nullptr;
}

bool starts(const char *text, const char *prefix)
{
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// Also reports 0 when feature_info is absent, so that loops over the count do not start if no
// feature could be read.
int feature_count(const QuiModel *m)
{
    const QuarnModProvider *p = service(m);
    return p && p->feature_count && p->feature_info ? p->feature_count(p->context) : 0;
}

// The record is cleared before the call, so a failed read does not leave the previous feature's
// data in it.
bool feature_at(const QuiModel *m, int i, ModFeatureInfo *out)
{
    const QuarnModProvider *p = service(m);
    *out = ModFeatureInfo{};
    return p && p->feature_info && p->feature_info(p->context, i, out);
}

// The option is addressed by the ids in f plus its position inside that feature. As in feature_at,
// the record is cleared first.
bool option_at(const QuiModel *m, const ModFeatureInfo &f, int i, ModOptionInfo *out)
{
    const QuarnModProvider *p = service(m);
    *out = ModOptionInfo{};
    return p && p->option_info && p->option_info(p->context, f.package_id, f.feature_id, i, out);
}

// The first feature of the settings package with the given id.
bool settings_feature(const QuiModel *m, const char *feature_id, ModFeatureInfo *out)
{
    // out also serves as the scratch record of the search and is overwritten at each index, so its
    // content counts only when the result is true.
    const int n = feature_count(m);
    for (int i = 0; i < n; ++i)
        if (feature_at(m, i, out) && std::strcmp(out->package_id, kPackage) == 0 &&
            std::strcmp(out->feature_id, feature_id) == 0)
            return true;
    return false;
}

// True when the option names a group other than its feature's group or name. Such options get
// panels of their own through qui_psx_extra_groups; the rest are sorted by qui_psx_option_group.
bool own_group(const ModFeatureInfo &f, const ModOptionInfo &o)
{
    return o.group[0] && std::strcmp(o.group, f.group) != 0 && std::strcmp(o.group, f.feature_name) != 0;
}

// Changes ASCII letters only. The bytes of multi-byte UTF-8 characters lie outside a to z and pass
// through whole.
std::string upper(const char *text)
{
    std::string s = text ? text : "";
    for (char &c : s)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return s;
}

// Current value of a preset row's option, when the row applies.
bool row_value(const QuiModel *m, const QuiPicturePresetRow &row, std::string *value)
{
    ModFeatureInfo f;
    ModOptionInfo o;
    if (!qui_psx_preset_row_applies(m, &row, &f, &o))
        return false;
    if (value)
        *value = o.value;
    return true;
}

// Position of the saved resolution in the launcher's list, or -1 if it is not there. With the list
// 1, 720, 1080 and a setting of 1080 the result is 2.
int resolution_index(const QuiModel *m)
{
    for (int i = 0; m->resolution_values && i < m->resolution_count; ++i)
        if (m->resolution_values[i] == m->settings.internal_resolution)
            return i;
    return -1;
}

// Shows the provider's message, or a general one if that is null or empty. The result is false in
// every case, so a caller can report and fail in one return statement.
bool set_failed(QuiModel *m)
{
    const QuarnModProvider *p = service(m);
    const char *e = p && p->last_error ? p->last_error(p->context) : nullptr;
    qui_model_set_status(m, e && *e ? e : "The mod operation failed.", QUI_STATUS_ERROR);
    return false;
}

} // namespace

// Options of type 1 are checked against their listed choices by exact text. For other types the
// value is not checked here, and any non-null text passes.
bool qui_psx_option_accepts(const QuiModel *m, const ModFeatureInfo *f, const ModOptionInfo *o, const char *value)
{
    if (!m || !f || !o || !value)
        return false;
    if (o->type != 1)
        return true;
    // Without the option_choice callback the list cannot be read, so a type 1 option is refused.
    const QuarnModProvider *p = service(m);
    if (!p || !p->option_choice)
        return false;
    for (uint32_t i = 0; i < o->choice_count; ++i) {
        ModChoiceInfo c{};
        if (p->option_choice(p->context, f->package_id, f->feature_id, o->id, int32_t(i), &c) &&
            std::strcmp(c.value, value) == 0)
            return true;
    }
    return false;
}

// Searches the matching features for the row's key. The first option found with that key decides
// the result, even if a later feature has one too.
bool qui_psx_preset_row_applies(const QuiModel *m, const QuiPicturePresetRow *row, ModFeatureInfo *out_feature,
                                ModOptionInfo *out_option)
{
    if (!m || !row || !service(m) || !service(m)->option_info)
        return false;
    const int n = feature_count(m);
    for (int i = 0; i < n; ++i) {
        ModFeatureInfo f;
        if (!feature_at(m, i, &f) || std::strcmp(f.package_id, row->package) != 0 ||
            (row->feature && std::strcmp(f.feature_id, row->feature) != 0))
            continue;
        for (uint32_t k = 0; k < f.option_count; ++k) {
            ModOptionInfo o;
            if (!option_at(m, f, int(k), &o) || std::strcmp(o.id, row->key) != 0)
                continue;
            // Both values must be accepted, not just the one about to be written, so a row takes
            // part in both presets or in neither. If video.fmv_filter is a type 1 option that
            // lists nearest but not bicubic, Faithful skips it as well.
            const bool ok = !o.read_only && qui_psx_option_accepts(m, &f, &o, row->faithful) &&
                            qui_psx_option_accepts(m, &f, &o, row->best);
            // The outputs are written on success only, so a caller's records stay as they were
            // when the row does not apply.
            if (ok) {
                if (out_feature)
                    *out_feature = f;
                if (out_option)
                    *out_option = o;
            }
            return ok;
        }
    }
    return false;
}

// The list must hold both 1 and 1080, the two values the presets pick. A list of 1 and 720 does
// not qualify, and the presets then leave the resolution alone.
bool qui_psx_resolution_list_has_presets(const QuiModel *m)
{
    if (!m || !m->has_resolution_list || !m->resolution_values)
        return false;
    bool one = false, hd = false;
    for (int i = 0; i < m->resolution_count; ++i) {
        one = one || m->resolution_values[i] == 1;
        hd = hd || m->resolution_values[i] == 1080;
    }
    return one && hd;
}

// Once the list qualifies the search is bound to find its value, so -1 means that the list cannot
// serve the presets.
int qui_psx_resolution_preset_index(const QuiModel *m, bool best)
{
    if (!qui_psx_resolution_list_has_presets(m))
        return -1;
    for (int i = 0; i < m->resolution_count; ++i)
        if (m->resolution_values[i] == (best ? 1080 : 1))
            return i;
    return -1;
}

int qui_psx_preset_row_count(const QuiModel *m)
{
    int n = 0;
    for (const QuiPicturePresetRow &row : kRows)
        n += qui_psx_preset_row_applies(m, &row, nullptr, nullptr) ? 1 : 0;
    // Uses the same condition as the apply and compare functions: the resolution option counts
    // only if the launcher has no list.
    if (m && !m->has_resolution_list && qui_psx_preset_row_applies(m, &kResolutionRow, nullptr, nullptr))
        ++n;
    return n;
}

// The provider test comes first because it also rejects a null model, which the later terms read.
// At least one resolution pair or one applying row is required, so the buttons are not offered
// when there is nothing of that kind to switch.
bool qui_psx_presets_available(const QuiModel *m)
{
    const QuarnModProvider *p = service(m);
    return p && p->option_info && p->set_option && qui_model_mods_editable(m) && m->has_renderer_choice &&
           (qui_psx_resolution_list_has_presets(m) || qui_psx_preset_row_count(m) > 0);
}

// Writes the package options first and the launcher settings after them. A refused option
// therefore returns before the renderer, aspect and motion settings are touched.
bool qui_psx_apply_picture_preset(QuiModel *m, bool best)
{
    if (!qui_psx_presets_available(m))
        return false;
    const QuarnModProvider *p = service(m);
    for (const QuiPicturePresetRow &row : kRows) {
        ModFeatureInfo f;
        ModOptionInfo o;
        // Options the package does not offer, or offers as read-only, are skipped and do not count
        // as a failure.
        if (!qui_psx_preset_row_applies(m, &row, &f, &o))
            continue;
        if (!p->set_option(p->context, f.package_id, f.feature_id, o.id, best ? row.best : row.faithful))
            return set_failed(m);
    }
    // The two ways to set the resolution exclude each other: this one needs the launcher list to
    // be absent, the model call below needs it to be present.
    if (!m->has_resolution_list) {
        ModFeatureInfo f;
        ModOptionInfo o;
        if (qui_psx_preset_row_applies(m, &kResolutionRow, &f, &o) &&
            !p->set_option(p->context, f.package_id, f.feature_id, o.id, best ? kResolutionRow.best : kResolutionRow.faithful))
            return set_failed(m);
    }
    if (qui_psx_resolution_list_has_presets(m))
        qui_model_set_internal_resolution(m, qui_psx_resolution_preset_index(m, best));
    // The values set from here to screen_model must agree with the test in
    // qui_psx_current_picture_preset. Changing one in only one place would make a preset just
    // applied show as Custom.
    qui_model_set_renderer(m, 1);
    m->settings.aspect_index = 0;
    m->settings.frame_interpolation = 0;
    m->settings.smooth_motion = 0;
    m->settings.screen_model = 0;
    if (m->needs_bios && m->bios_verify_fn)
        qui_model_resolve_bios(m);
    return true;
}

// Works out the preset by comparing current values, since no choice is stored: 0 for Faithful, 1
// for Best, -1 for a mixture or when presets are unavailable.
int qui_psx_current_picture_preset(const QuiModel *m)
{
    if (!qui_psx_presets_available(m))
        return -1;
    // Both start as possible and each comparison can only rule one out. Antialiasing at true
    // clears faithful; bloom at 5 clears both, because each preset wants 0.
    bool faithful = true, best = true;
    for (const QuiPicturePresetRow &row : kRows) {
        std::string value;
        // A row that does not apply has no say, in step with the apply function, which skips it
        // too.
        if (!row_value(m, row, &value))
            continue;
        faithful = faithful && value == row.faithful;
        best = best && value == row.best;
    }
    if (!m->has_resolution_list) {
        std::string value;
        if (row_value(m, kResolutionRow, &value)) {
            faithful = faithful && value == kResolutionRow.faithful;
            best = best && value == kResolutionRow.best;
        }
    }
    if (qui_psx_resolution_list_has_presets(m)) {
        // A saved resolution that is not in the list gives -1 and matches neither preset, as both
        // preset positions are 0 or higher here.
        const int index = resolution_index(m);
        faithful = faithful && index == qui_psx_resolution_preset_index(m, false);
        best = best && index == qui_psx_resolution_preset_index(m, true);
    }
    const QuiGameSettings &s = m->settings;
    // The presets share these launcher settings, so a difference in one of them means custom
    // whatever the options say.
    if (s.renderer_index != 1 || s.aspect_index != 0 || s.screen_model != 0 || s.frame_interpolation != 0 ||
        s.smooth_motion != 0)
        return -1;
    // Faithful wins if both are still possible, which happens when no applying row and no
    // resolution list tells the two apart.
    return faithful ? 0 : best ? 1 : -1;
}

bool qui_psx_pgxp_offered(const QuiModel *m)
{
    ModFeatureInfo f;
    return settings_feature(m, "pgxp", &f);
}

// Names the panel for an option that has no group of its own. The tests run in order and the first
// match wins, so a narrow test has to stay above a wider one.
const char *qui_psx_option_group(const QuiModel *m, const char *feature_id, const char *key)
{
    if (feature_id && std::strcmp(feature_id, "pgxp") == 0)
        return "PGXP";
    if (!key)
        return "Effects";
    // When the pgxp feature exists, these keys go to the PGXP tab. Otherwise they fall through to
    // the later test for the same prefix and appear under Display, so they stay reachable either
    // way.
    if (starts(key, "video.pgxp_") && qui_psx_pgxp_offered(m))
        return "PGXP tuning";
    if (starts(key, "audio."))
        return "Audio";
    if (starts(key, "controller."))
        return "Input";
    if (!std::strcmp(key, "video.geometry_correction") || !std::strcmp(key, "video.perspective_texturing"))
        return "Picture";
    if (starts(key, "video.pgxp_"))
        return "Display";
    if (!std::strcmp(key, "video.fast_boot") || !std::strcmp(key, "video.bios_hle") || starts(key, "runtime.") ||
        starts(key, "memcard.") || !std::strcmp(key, "video.low_latency_input"))
        return "System";
    // A key that matches nothing, including this list, ends up in Effects. A new display option
    // shows there until it is added here.
    static const char *const image[] = {"video.fov_scale",          "video.texture_lod",      "video.anisotropic_filtering",
                                        "video.fmv_chroma_smoothing", "video.accurate_blending", "video.dithering"};
    for (const char *k : image)
        if (!std::strcmp(key, k))
            return "Image";
    return "Effects";
}

// With own set, it takes the options whose own group has that name. With own null, it takes those
// without an own group whose derived name equals derived, so no option is picked both ways. With
// draw false it only counts, which lets callers leave out an empty heading.
int qui_psx_option_rows(QuiModel *m, const char *feature_id, const char *derived, const char *own, bool draw)
{
    ModFeatureInfo f;
    if (!settings_feature(m, feature_id, &f))
        return 0;
    if (draw) {
        // The two ids keep widgets of different features apart even if their labels are equal. The
        // EndDisabled and two PopID calls after the loop must mirror these, under the same draw
        // condition.
        ImGui::PushID(f.package_id);
        ImGui::PushID(f.feature_id);
        ImGui::BeginDisabled(!qui_model_mods_editable(m));
    }
    int count = 0;
    for (uint32_t k = 0; k < f.option_count; ++k) {
        ModOptionInfo o;
        if (!option_at(m, f, int(k), &o))
            continue;
        const bool has_own = own_group(f, o);
        const bool take = own ? (has_own && std::strcmp(o.group, own) == 0)
                              : (!has_own && derived && std::strcmp(qui_psx_option_group(m, feature_id, o.id), derived) == 0);
        if (!take)
            continue;
        ++count;
        if (draw)
            qui_widget_mod_option(m, &f, &o);
    }
    if (draw) {
        ImGui::EndDisabled();
        ImGui::PopID();
        ImGui::PopID();
    }
    return count;
}

// Lists each own group once, in the order its first option appears: options in groups A, B, A give
// A, B. Empty when the settings package has no feature with this id.
std::vector<std::string> qui_psx_extra_groups(const QuiModel *m, const char *category)
{
    std::vector<std::string> out;
    ModFeatureInfo f;
    if (!settings_feature(m, category, &f))
        return out;
    for (uint32_t k = 0; k < f.option_count; ++k) {
        ModOptionInfo o;
        if (option_at(m, f, int(k), &o) && own_group(f, o) && std::find(out.begin(), out.end(), o.group) == out.end())
            out.push_back(o.group);
    }
    return out;
}

// The raw group name is used to select the options; only the heading goes through qui_text and
// upper. Passing the changed text on would match nothing if it differs from the stored name. The
// category id keeps groups of the same name in different categories apart.
void qui_psx_extra_group(QuiModel *m, const char *category, const char *group)
{
    ImGui::PushID(category);
    qui_panel_begin(group, ImGui::GetContentRegionAvail().x);
    qui_section_header(upper(qui_text(group)).c_str());
    qui_psx_option_rows(m, category, nullptr, group, true);
    qui_panel_end(qui_active_theme);
    ImGui::PopID();
}

// Draws a collapsible block for each feature of one package, with its switch and options. If the
// package is absent nothing is drawn, so callers need no check of their own.
void qui_psx_feature_block(QuiModel *m, const char *package)
{
    const int n = feature_count(m);
    const bool pgxp = package && std::strcmp(package, "psx.enhancement.pgxp") == 0;
    for (int i = 0; i < n; ++i) {
        ModFeatureInfo f;
        if (!feature_at(m, i, &f) || !package || std::strcmp(f.package_id, package) != 0)
            continue;
        ImGui::PushID(f.package_id);
        ImGui::PushID(f.feature_id);
        if (ImGui::CollapsingHeader(qui_text(f.feature_name), ImGuiTreeNodeFlags_DefaultOpen)) {
            ImGui::BeginDisabled(!qui_model_mods_editable(m));
            qui_row_label_hint(qui_text(pgxp ? "CPU/culling add-on" : "Enabled"), qui_active_theme, ImGui::GetFrameHeight());
            // The checkbox edits a local copy. The change reaches the provider through
            // qui_mods_set_feature, and only in the frame in which the box is clicked.
            bool on = f.enabled != 0;
            if (ImGui::Checkbox("##enabled", &on))
                qui_mods_set_feature(m, &f, on);
            if (pgxp && ImGui::IsItemHovered())
                qui_tooltip("%s", qui_text("The visual vertex and texture corrections work independently. This "
                                                 "add-on also enables its saved CPU propagation and precise-culling "
                                                 "options. Precise culling can change game math."));
            // Two disabled scopes are nested: the outer one covers the whole block when mods
            // cannot be edited, this one covers just the options while the feature is off. The
            // switch stays outside it, or a feature that is off could not be turned on again.
            ImGui::BeginDisabled(!f.enabled);
            for (uint32_t k = 0; k < f.option_count; ++k) {
                ModOptionInfo o;
                if (option_at(m, f, int(k), &o))
                    qui_widget_mod_option(m, &f, &o);
            }
            ImGui::EndDisabled();
            ImGui::EndDisabled();
        }
        if (f.status[0] && ImGui::IsItemHovered())
            qui_tooltip("%s", f.status);
        ImGui::PopID();
        ImGui::PopID();
    }
}

// Each branch runs between one panel begin and one panel end, so a branch must not return early.
// Names without a branch of their own reach the last one, which shows options of the general
// feature.
void qui_psx_settings_group(QuiModel *m, const QuiTheme *t, const char *group)
{
    if (!m || !group)
        return;
    qui_panel_begin(group, ImGui::GetContentRegionAvail().x);
    if (!std::strcmp(group, "Display")) {
        qui_page_display(m, t);
        // A first pass counts without drawing, so the heading appears only when it has content.
        // The derived group Display holds nothing but video.pgxp_ keys when no pgxp feature is
        // offered, hence the heading.
        if (qui_psx_option_rows(m, "display", "Display", nullptr, false) > 0 &&
            ImGui::CollapsingHeader(qui_text("PGXP tuning"), ImGuiTreeNodeFlags_DefaultOpen))
            qui_psx_option_rows(m, "display", "Display", nullptr, true);
    } else if (!std::strcmp(group, "Image")) {
        qui_section_header(qui_text("IMAGE QUALITY"));
        qui_psx_feature_block(m, "psx.enhancement.image-filtering");
        qui_psx_option_rows(m, "display", "Image", nullptr, true);
    } else if (!std::strcmp(group, "Effects")) {
        qui_section_header(qui_text("EFFECTS AND PRESENTATION"));
        qui_psx_option_rows(m, "display", "Effects", nullptr, true);
        qui_psx_feature_block(m, "psx.enhancement.crt-filter");
    } else if (!std::strcmp(group, "PGXP")) {
        qui_section_header(qui_text("PGXP"));
        qui_psx_option_rows(m, "pgxp", "PGXP", nullptr, true);
        // The counterpart of the block under Display: it has rows only when the pgxp feature is
        // offered, so the same options do not show on both tabs.
        if (qui_psx_option_rows(m, "display", "PGXP tuning", nullptr, false) > 0 &&
            ImGui::CollapsingHeader(qui_text("PGXP tuning"), ImGuiTreeNodeFlags_DefaultOpen))
            qui_psx_option_rows(m, "display", "PGXP tuning", nullptr, true);
    } else if (!std::strcmp(group, "PGXP CPU")) {
        qui_section_header(qui_text("PGXP CPU AND CULLING"));
        qui_psx_feature_block(m, "psx.enhancement.pgxp");
    } else {
        if (!std::strcmp(group, "System"))
            qui_page_system(m, t);
        else if (!std::strcmp(group, "Audio"))
            qui_page_audio(m, t);
        else if (!std::strcmp(group, "Input"))
            qui_page_input(m, t);
        // The group name does double duty here: it chose the page above and is also the derived
        // group that selects the matching options.
        qui_psx_option_rows(m, "general", group, nullptr, true);
        if (!std::strcmp(group, "Audio"))
            qui_psx_feature_block(m, "psx.enhancement.enhanced-audio");
        else if (!std::strcmp(group, "System"))
            qui_psx_feature_block(m, "psx.feature.rewind");
    }
    qui_panel_end(t);
}

// Draws one tab: the preset bar on tab 1, then the fixed groups and the extra groups in one table.
// A tab number outside 0 to 2 draws nothing.
void qui_psx_settings_tab(QuiModel *m, const QuiTheme *t, int tab)
{
    if (!m || tab < 0 || tab > 2)
        return;
    if (tab == 1) {
        static const char *const names[3] = {"Custom", "Faithful", "Best"};
        ImGui::TextUnformatted(qui_text("Picture preset"));
        ImGui::SameLine();
        // Adding 1 turns the result into an index: -1 becomes Custom, 0 Faithful and 1 Best.
        ImGui::TextDisabled("%s", qui_text(names[qui_psx_current_picture_preset(m) + 1]));
        const bool available = qui_psx_presets_available(m);
        ImGui::BeginDisabled(!available);
        if (ImGui::Button(qui_text("Faithful")))
            qui_psx_apply_picture_preset(m, false);
        ImGui::SameLine();
        if (ImGui::Button(qui_text("Best")))
            qui_psx_apply_picture_preset(m, true);
        ImGui::EndDisabled();
        // ImGui normally reports no hover for a disabled item, so the flag is needed to show the
        // explanation while presets are unavailable. The test looks at the last item, which is the
        // Best button.
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
            qui_tooltip_wrapped(360, qui_text(
                "Faithful: native resolution, 4:3, original geometry, nearest filtering and PS1 dithering.\nBest: high "
                "resolution, corrected geometry/textures and higher-quality filtering. More GPU work; hardware may "
                "limit resolution.\nBoth use 4:3 and keep original game timing and motion. A preset sets only the "
                "settings this game offers. Audio, bindings, cards and game-specific tuning are retained. Applies next "
                "launch; explicit command-line and environment overrides still win."));
        }
        ImGui::Spacing();
    }
    const float width = ImGui::GetContentRegionAvail().x;
    // A width of 1600 gives three columns, 1000 gives two and 600 gives one.
    const int columns = width >= 1500 ? 3 : width >= 840 ? 2 : 1;
    const TabLayout &layout = kTabs[tab];
    const std::vector<std::string> extra = qui_psx_extra_groups(m, layout.category);
    // A global switch, so it is on only around the table and is cleared afterwards even if
    // BeginTable returns false. Leaving it set would carry over to whatever reads it next.
    qui_settings_compact_rows = true;
    if (ImGui::BeginTable("psx_settings_groups", columns, ImGuiTableFlags_SizingStretchSame)) {
        ImGui::TableNextColumn();
        qui_psx_settings_group(m, t, layout.groups[0]);
        // With a single column the second group simply follows the first in the same cell.
        if (columns >= 2)
            ImGui::TableNextColumn();
        qui_psx_settings_group(m, t, layout.groups[1]);
        if (layout.group_count > 2) {
            // With two columns the third group stays below the second, so the Display tab has
            // Display on the left and Image above Effects on the right. With three columns it gets
            // its own, and with one it starts a new row.
            if (columns != 2)
                ImGui::TableNextColumn();
            qui_psx_settings_group(m, t, layout.groups[2]);
        }
        // Each extra group takes the next cell, and TableNextColumn starts a new row when the
        // current one is full. With two columns the first extra group lands at the left of the
        // second row; on the PGXP tab with three columns it fills the free third cell.
        for (const std::string &g : extra) {
            ImGui::TableNextColumn();
            qui_psx_extra_group(m, layout.category, g.c_str());
        }
        ImGui::EndTable();
    }
    qui_settings_compact_rows = false;
}
