// HD pack staging for the committed plan.
#include "mods/mods.h"

bool stage_hd_pack(ModManager &manager, const ModPlan &plan, const std::filesystem::path &rom, std::string *error)
{
    for (const ModActivation &activation : plan.activations) {
        if (activation.plugin == "vurudove.hd-pack") {
            // Interim until HD pack staging lands; nothing in this program registers the plugin.
            set_error_text(error, "HD pack staging is not available");
            return false;
        }
    }
    return true;
}
