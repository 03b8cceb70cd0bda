// The shell's process-wide state: the running loop's theme and workers, and
// the launcher pictures it loads.
#include "launcher/shell/shell.h"
#include "launcher/services/services.h"

const QuiTheme *qui_active_theme = nullptr;
QuiLaunchJob *qui_active_launch_job = nullptr;
QuiSaveJob *qui_active_save_job = nullptr;
bool qui_gamepad_used = false;
char qui_asset_folder[1024] = "";

QuiTexture qui_cover_texture{};
QuiTexture qui_fixed_controller_texture{};
QuiTexture qui_pad_textures[3]{};
QuiTexture qui_brand_texture{};
QuiTexture qui_wordmark_texture{};
QuiTexture qui_cart_textures[5]{};
QuiTexture qui_verdict_textures[4]{};
QuiTexture qui_memcard_texture{};

