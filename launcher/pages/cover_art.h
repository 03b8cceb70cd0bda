// Cover art and the cover gallery.
#pragma once
#include "launcher/model/model.h"
#include "launcher/services/services.h"

#include <cstdint>
#include <string>
#include <vector>

struct QuiTheme;
struct ImVec2;

struct QuiCoverGallery
{
    std::string key;                // the disc serial the gallery was built for
    std::vector<std::string> paths; // the picture files found, in gallery order
    std::vector<QuiTexture> textures;
    uint64_t index = 0;
    bool enlarged = false;
};

extern std::string qui_cover_path; // GAME_FOLDER + "launcher-cover.jpg", empty while unknown
extern QuiCoverGallery qui_cover_gallery_state;
extern char qui_cover_notice[200];
extern double qui_cover_notice_until;

void qui_cover_reload(QuiModel *model);
std::string &qui_game_dir_join(std::string &out, const QuiModel *model, const char *name);
bool qui_console_is_psx(const QuiModel *model);
void qui_cover_gallery(QuiModel *model, float height, float width);
std::vector<std::string> qui_cover_gallery_scan(const std::string &folder, const std::string &key);
bool qui_cover_gallery_less(const std::string &a, const std::string &b);
int qui_cover_kind(const std::string &path); // 0 front, 1 back, 2 disc, 3 other
bool qui_cover_key_valid(const std::string &key);
std::string &qui_str_lower(std::string &out, std::string s);
bool qui_image_fit_button(const QuiTexture *texture, float width, float height, const char *id);
void qui_cover_gallery_reset();
// Loads the gallery of `key` from `folder`, keeping at most 32 Mi pixels.
void qui_cover_gallery_load(const std::string &folder, const std::string &key);
// The PlayStation cover download: an icon button at the section's top-right corner.
void qui_cover_fetch_button(QuiModel *model, const QuiTheme *theme, ImVec2 section_origin, float width);
bool qui_download_icon_button(const char *id, float size, bool enabled, const QuiTheme *theme);
void qui_cover_notice_set(const char *text);
void qui_cover_notice_draw(const QuiTheme *theme, ImVec2 min, ImVec2 max, float left, float right);
