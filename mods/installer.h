// The installer's inner form, with the clock reading and a step observer passed in so
// that tests can name the private folders and stop any step.
#pragma once

#include "mods/mod_files.h"
#include "mods/mods.h"

#include <cstdint>
#include <functional>
#include <system_error>

// Called before each file-system step of an installation with the step's name
// ("create-staging", "lock-staging", "exists", "replace", "create-package-folder",
// "publish"). A non-zero result makes that step fail with that error instead of
// running; a staging folder that could not be locked is made again under the next name.
using InstallStepHook = ModStepHook;

bool install_mod_package_at(const std::filesystem::path &root, const std::filesystem::path &archive,
                            std::string *id_out, std::string *version_out, std::string *error, bool replace,
                            uint64_t stamp, const InstallStepHook &hook);
