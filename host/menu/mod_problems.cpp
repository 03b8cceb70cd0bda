// What stops the selected mods, as the mod session's plan lists it, in words that
// stand without the launcher's Mods page (where the features are highlighted and
// PLAY is): the in-game menu's toast and the box of a start that skipped the launcher.
#include "host/menu/menu_internal.h"

#include "mods/mod_provider.h"

std::string host_mod_problems(const QuarnModProvider *p, int limit, const char *separator)
{
    if (!p || !p->feature_count || !p->feature_info || !p->diagnostic_count || !p->diagnostic_info)
        return "";
    std::string lines;
    int listed = 0, more = 0;
    const int features = p->feature_count(p->context);
    for (int f = 0; f < features; f++) {
        ModFeatureInfo feature{};
        if (!p->feature_info(p->context, f, &feature) || !feature.enabled || !feature.needs_attention)
            continue;
        const int count = p->diagnostic_count(p->context, feature.package_id, feature.feature_id);
        for (int d = 0; d < count; d++) {
            ModDiagnosticInfo problem{};
            if (!p->diagnostic_info(p->context, feature.package_id, feature.feature_id, d, &problem))
                continue;
            if (listed == limit) {
                more++;
                continue;
            }
            std::string line = problem.message;
            if (line.find(feature.feature_name) == std::string::npos)
                line = std::string(feature.feature_name) + ": " + line;
            // The other side of a conflict, or the plugin this program lacks, as the
            // launcher's status line names them.
            const std::string key = problem.key;
            const std::string other = std::string(problem.other_package) + "/" + problem.other_feature;
            auto then = [&line](const std::string &part) {
                const char last = line.empty() ? '.' : line.back();
                line += (last == '.' || last == '!' || last == '?') ? " " : ". ";
                line += part;
            };
            if (problem.other_feature[0] && line.find(other) == std::string::npos)
                then("With " + other + ".");
            else if (!problem.other_feature[0] && key.rfind("plugin:", 0) == 0)
                then("Plugin: " + key.substr(7) + ".");
            lines += (listed ? separator : "") + line;
            listed++;
        }
    }
    if (more > 0)
        lines += std::string(separator) + "(" + std::to_string(more) + " more)";
    return lines;
}
