// A mods root built by the test: packages from manifest bodies, a state file, and the
// catalog opened on the process's one manager.
#pragma once

#include "mods/mods.h"
#include "mods_test_support.h"

#include <string>

inline const char *test_game_id = "vorthune-usa";
inline const char *test_target_crc = "0123abcd";

// The package lines every test manifest starts with; `body` adds features and the rest.
inline std::string package_manifest(const std::string &id, const std::string &version, const std::string &body,
                                    const std::string &crc = test_target_crc)
{
    return "format_version = 1\nid = \"" + id + "\"\nversion = \"" + version + "\"\nname = \"" + id +
           "\"\n[[target]]\ngame_id = \"vorthune-usa\"\nrom_crc32 = \"" + crc + "\"\n" + body;
}

// One [[feature]] section with the given extra lines.
inline std::string feature_section(const std::string &id, const std::string &extra = "")
{
    return "[[feature]]\nid = \"" + id + "\"\nname = \"" + id + "\"\n" + extra;
}

inline std::string plugin_section(const std::string &feature, const std::string &plugin, const std::string &extra = "")
{
    return "[[plugin]]\nfeature = \"" + feature + "\"\nid = \"" + plugin + "\"\n" + extra;
}

class CatalogDir {
public:
    std::filesystem::path root() const { return dir.path; }

    // Writes packages/ID/VERSION/manifest.toml; returns the version folder.
    std::filesystem::path add(const std::string &id, const std::string &version, const std::string &body,
                              const std::string &crc = test_target_crc)
    {
        std::filesystem::path folder = dir.path / "packages" / id / version;
        write_file(folder / "manifest.toml", package_manifest(id, version, body, crc));
        return folder;
    }

    void state(const std::string &text) { write_file(dir.path / "state.toml", text); }

    // Opens the catalog on ModManager::instance() and expects it ready.
    ModManager &open(const std::string &crc = test_target_crc)
    {
        std::string error;
        EXPECT_TRUE(ModManager::initialize(dir.path, test_game_id, crc, &error)) << error;
        return ModManager::instance();
    }

private:
    ScratchDir dir;
};

// The diagnostics as "package/feature other_package/other_feature key: message" lines.
inline std::vector<std::string> diagnostic_lines(const std::vector<ModDiagnostic> &diagnostics)
{
    std::vector<std::string> lines;
    for (const ModDiagnostic &d : diagnostics) {
        std::string line = d.package + "/" + d.feature;
        if (!d.other_package.empty() || !d.other_feature.empty())
            line += " " + d.other_package + "/" + d.other_feature;
        lines.push_back(line + " " + d.key + ": " + d.message);
    }
    return lines;
}

// The activations as "plugin package/feature" lines, in plan order.
inline std::vector<std::string> activation_lines(const ModPlan &plan)
{
    std::vector<std::string> lines;
    for (const ModActivation &a : plan.activations)
        lines.push_back(a.plugin + " " + a.package + "/" + a.feature);
    return lines;
}
