// The PlayStation settings tabs and the picture presets "Faithful" / "Best".
#pragma once

#include <string>
#include <vector>

// Pairs single options with the value each of the two presets gives them, and declares the calls
// that draw the settings, test which rows apply, and read or set the chosen preset. The model,
// theme and mod types are only named here, so a file that includes this header and looks inside
// them must include their definitions itself.
struct QuiModel;
struct QuiTheme;
struct ModFeatureInfo;
struct ModOptionInfo;

// The struct keeps bare pointers and owns nothing, so the strings of a row must outlive it.
struct QuiPicturePresetRow {
    const char *package;
    const char *feature; // null: any feature of the package
    const char *key;
    const char *faithful;
    const char *best;
};

void qui_psx_settings_tab(QuiModel *m, const QuiTheme *theme, int tab);
void qui_psx_settings_group(QuiModel *m, const QuiTheme *theme, const char *group);
std::vector<std::string> qui_psx_extra_groups(const QuiModel *m, const char *category);
void qui_psx_extra_group(QuiModel *m, const char *category, const char *group);
int qui_psx_option_rows(QuiModel *m, const char *feature_id, const char *derived, const char *own, bool draw);
const char *qui_psx_option_group(const QuiModel *m, const char *feature_id, const char *key);
void qui_psx_feature_block(QuiModel *m, const char *package);
bool qui_psx_pgxp_offered(const QuiModel *m);

bool qui_psx_presets_available(const QuiModel *m);
// -1 Custom, 0 Faithful, 1 Best.
int qui_psx_current_picture_preset(const QuiModel *m);
bool qui_psx_apply_picture_preset(QuiModel *m, bool best);
bool qui_psx_preset_row_applies(const QuiModel *m, const QuiPicturePresetRow *row, ModFeatureInfo *out_feature,
                                ModOptionInfo *out_option);
bool qui_psx_option_accepts(const QuiModel *m, const ModFeatureInfo *feature, const ModOptionInfo *option,
                            const char *value);
int qui_psx_preset_row_count(const QuiModel *m);
bool qui_psx_resolution_list_has_presets(const QuiModel *m);
int qui_psx_resolution_preset_index(const QuiModel *m, bool best);

